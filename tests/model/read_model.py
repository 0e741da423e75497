#!/usr/bin/env python3
"""An independent reader of KARVO model files (signature "KM 300").

Reads a model file with nothing but the layout of the format, rebuilds the
vertex rings, the destinations of the half-edges, the contour of every block
record and the stored breaking points, and compares them with a description
written by the test from the model in memory.

Usage: read_model.py MODEL EXPECTED
Lines of EXPECTED (numbers in metres):
    dest E D0 D1            destinations of edge E's side-0 and side-1 half-edges
    ring V H H ...          ring of vertex V from its stored half-edge
    isolated V B            vertex V is isolated, record B
    contour B OWNER H H ... contour of record B from its start
    outer B                 the outer region
    points E X Y X Y ...    stored breaking points of edge E
    mesh B EDGES NODES      a meshed block's mesh edge and interior node counts
    label L NAME            label record L
Exit status 0 when every line matches, 1 with the differences otherwise.
"""
import struct
import sys

HEADER = struct.Struct("<6sIHHHHHI4fdHI8sH")  # 64 bytes
EDGE = struct.Struct("<HfffHhhh")             # 22 bytes
VERTEX = struct.Struct("<HffhfH")             # 18 bytes (label read signed below)
BLOCK = struct.Struct("<HHHhhhh")             # 14 bytes
POINT = struct.Struct("<ff")
MESH_EDGE = struct.Struct("<hh")
MESH_NODE = struct.Struct("<ffh")
LABEL = struct.Struct("<H16s")


def read_model(path):
    data = open(path, "rb").read()
    (sig, _time, _cls, ne, nv, nb, nl, label_offset, x1, y1, x2, y2, _factor,
     _carried, _nodes, _zero, extra) = HEADER.unpack_from(data, 0)
    if sig != b"KM 300":
        raise ValueError("signature %r" % sig)
    pos = 64 + extra
    edges = []
    for _ in range(ne):
        flags, radius, cx, cy, count, label, next0, next1 = EDGE.unpack_from(data, pos)
        edges.append(dict(flags=flags, radius=radius, count=count, next=[next0, next1]))
        pos += EDGE.size
    vertices = []
    for _ in range(nv):
        flags, x, y, half, spacing, label = VERTEX.unpack_from(data, pos)
        vertices.append(dict(flags=flags, x=x, y=y, half=half))
        pos += VERTEX.size
    blocks = []
    for _ in range(nb):
        flags, interior, mesh_edges, boundary, owner, start, label = BLOCK.unpack_from(data, pos)
        blocks.append(dict(flags=flags, interior=interior, mesh_edges=mesh_edges,
                           owner=owner, start=start))
        pos += BLOCK.size

    lines = set()
    # Destinations: every half-edge met on the ring of vertex v leaves v, so its
    # twin (the other side of the same edge) arrives at v.
    dest = [[None, None] for _ in edges]
    for v, vert in enumerate(vertices):
        if vert["half"] == -1:
            continue
        ring = []
        h = vert["half"]
        while True:
            ring.append(h)
            e, s = divmod(h, 2)
            dest[e][1 - s] = v
            h = edges[e]["next"][s]
            if h == vert["half"] or len(ring) > 2 * ne:
                break
        lines.add("ring %d %s" % (v, " ".join(map(str, ring))))
    for e in range(ne):
        lines.add("dest %d %s %s" % (e, dest[e][0], dest[e][1]))

    # Contours: the successor of h is the ring successor of its twin.
    for b, blk in enumerate(blocks):
        if blk["flags"] & 0x08:
            lines.add("isolated %d %d" % (blk["start"], b))
            continue
        if blk["start"] == -1:
            lines.add("outer %d" % b)
            continue
        contour = []
        h = blk["start"]
        while True:
            contour.append(h)
            e, s = divmod(h, 2)
            h = edges[e]["next"][1 - s]
            if h == blk["start"] or len(contour) > 2 * ne:
                break
        lines.add("contour %d %d %s" % (b, blk["owner"], " ".join(map(str, contour))))

    # Mesh section: breaking points of the mesh edges, then the block meshes.
    for e, edge in enumerate(edges):
        if not edge["flags"] & 0x02:
            continue
        pts = []
        for _ in range(edge["count"]):
            pts.extend(POINT.unpack_from(data, pos))
            pos += POINT.size
        lines.add("points %d %s" % (e, " ".join("%.6g" % p for p in pts)))
    for b, blk in enumerate(blocks):
        if not blk["flags"] & 0x04:
            continue
        for _ in range(blk["mesh_edges"]):
            MESH_EDGE.unpack_from(data, pos)
            pos += MESH_EDGE.size
        for _ in range(blk["interior"]):
            MESH_NODE.unpack_from(data, pos)
            pos += MESH_NODE.size
        lines.add("mesh %d %d %d" % (b, blk["mesh_edges"], blk["interior"]))
    if pos != label_offset:
        raise ValueError("mesh section ends at %d, labels at %d" % (pos, label_offset))
    for l in range(nl):
        _flags, name = LABEL.unpack_from(data, label_offset + l * LABEL.size)
        lines.add("label %d %s" % (l, name.rstrip(b"\0").decode("latin-1")))
    if label_offset + nl * LABEL.size != len(data):
        raise ValueError("file length %d, labels end at %d" % (len(data), label_offset + nl * 18))
    return lines


def same_line(a, b):
    ta, tb = a.split(), b.split()
    if len(ta) != len(tb):
        return False
    for x, y in zip(ta, tb):
        if x == y:
            continue
        try:
            fx, fy = float(x), float(y)
        except ValueError:
            return False
        if abs(fx - fy) > 1e-5 * max(1.0, abs(fx), abs(fy)):
            return False
    return True


def main():
    got = read_model(sys.argv[1])
    expected = set(l.strip() for l in open(sys.argv[2]) if l.strip())
    missing = [l for l in expected if not any(same_line(l, g) for g in got)]
    extra = [g for g in got if not any(same_line(l, g) for l in expected)]
    for l in sorted(missing):
        print("expected, not read:", l)
    for l in sorted(extra):
        print("read, not expected:", l)
    print("%d lines compared" % len(expected))
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
