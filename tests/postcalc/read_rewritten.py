#!/usr/bin/env python3
"""An independent reader of KARVO results files rewritten by the derivative
calculator (signature "KR 300", field problems).

Written from the layouts of the problem descriptor, the model file, the
physical data file and the results file alone: it finds the active blocks
(their label's data has a chunk with id 0), edges and vertices, the interface
edges and the records of every vertex, walks the body in the node order and
checks that its size is exact and that every derivative record is the one a
linear field u = a + b x + c y gives.

Usage: read_rewritten.py DESCRIPTOR [B C [TOLERANCE]]
The expected record is (-b, -c) in electrostatics and heat transfer, (c, -b)
in plane magnetostatics. TOLERANCE is relative to |(b, c)| (default 1e-5).
Without B and C only the layout is checked, and that every number is finite.
Prints one summary line "nodes N records R interface-nodes I sector-vertices S"
and exits with 0 when everything matches, 1 with the differences otherwise.
"""
import math
import os
import struct
import sys

MODEL_HEADER = struct.Struct("<6sIHHHHHI4fdHI8sH")  # 64 bytes
EDGE = struct.Struct("<HfffHhhh")                   # 22 bytes
VERTEX = struct.Struct("<Hffhfh")                   # 18 bytes
BLOCK = struct.Struct("<HHHhhhh")                   # 14 bytes
LABEL = struct.Struct("<H16s")                      # 18 bytes
DATA_HEADER = struct.Struct("<6sIhhHIHIHIH")        # 34 bytes


def fail(message):
    print(message)
    sys.exit(1)


def read_descriptor(path):
    data = open(path, "rb").read()
    if data[:2] != b"KP":
        fail("descriptor: bad signature")
    ptype, pclass = struct.unpack_from("<hh", data, 10)
    names = []
    for k in range(3):
        raw = data[40 + 64 * k:104 + 64 * k]
        names.append(raw.split(b"\0", 1)[0].decode())
    folder = os.path.dirname(path)
    full = [n if n.startswith("/") else os.path.join(folder, n) for n in names]
    return ptype, pclass, full


def read_model(path):
    data = open(path, "rb").read()
    h = MODEL_HEADER.unpack_from(data, 0)
    if h[0][:2] != b"KM":
        fail("model: bad signature")
    ne, nv, nb, nl, label_offset = h[3], h[4], h[5], h[6], h[7]
    at = 64 + h[-1]
    edges = []
    for _ in range(ne):
        flags, radius, cx, cy, points, label, next0, next1 = EDGE.unpack_from(data, at)
        edges.append({"points": points, "label": label, "next": [next0, next1]})
        at += EDGE.size
    vertices = []
    for _ in range(nv):
        flags, x, y, half, spacing, label = VERTEX.unpack_from(data, at)
        vertices.append({"x": x, "y": y, "half": half})
        at += VERTEX.size
    blocks = []
    for _ in range(nb):
        flags, interior, mesh_edges, boundary, owner, start, label = BLOCK.unpack_from(data, at)
        blocks.append({"flags": flags, "interior": interior, "mesh_edges": mesh_edges,
                       "boundary": boundary, "start": start, "label": label})
        at += BLOCK.size
    labels = []
    for k in range(nl):
        flags, name = LABEL.unpack_from(data, label_offset + LABEL.size * k)
        labels.append(name.split(b"\0", 1)[0])
    # Destinations: the twin of every half-edge of a vertex's ring ends there.
    dest = [-1] * (2 * ne)
    for v, vertex in enumerate(vertices):
        h0 = vertex["half"]
        if h0 < 0:
            continue
        h1 = h0
        while True:
            dest[h1 ^ 1] = v
            h1 = edges[h1 >> 1]["next"][h1 & 1]
            if h1 == h0:
                break
    # The block on the left of each half-edge, from the contours.
    left = [-1] * (2 * ne)
    for b, block in enumerate(blocks):
        if block["start"] < 0 or block["flags"] & 0x08:
            continue
        h0 = block["start"]
        h1 = h0
        while True:
            left[h1] = b
            twin = h1 ^ 1
            h1 = edges[twin >> 1]["next"][twin & 1]
            if h1 == h0:
                break
    return edges, vertices, blocks, labels, dest, left


def read_materials(paths):
    """Block label name -> has material, data file first, then library."""
    found = {}
    for path in paths:
        try:
            data = open(path, "rb").read()
        except OSError:
            continue
        h = DATA_HEADER.unpack_from(data, 0)
        count, offset = h[4], h[5]
        at = offset
        for _ in range(count):
            length, = struct.unpack_from("<H", data, at)
            name = data[at + 2:at + 18].split(b"\0", 1)[0]
            chunks = data[at + 18:at + 2 + length]
            at += 2 + length
            material = False
            k = 0
            while k + 4 <= len(chunks):
                size, tag = struct.unpack_from("<HH", chunks, k)
                if tag & 0xFF == 0:
                    material = True
                k += 2 + size
            found.setdefault(name, material)
    return found


def main():
    if len(sys.argv) not in (2, 4, 5):
        fail(__doc__)
    descriptor = sys.argv[1]
    linear = len(sys.argv) >= 4
    b, c = (float(sys.argv[2]), float(sys.argv[3])) if linear else (0.0, 0.0)
    tolerance = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-5
    ptype, pclass, (model_path, data_path, library_path) = read_descriptor(descriptor)
    edges, vertices, blocks, labels, dest, left = read_model(model_path)
    materials = read_materials([data_path, library_path])

    block_active = [blk["label"] >= 0 and materials.get(labels[blk["label"]], False)
                    for blk in blocks]
    block_name = [labels[blk["label"]] if blk["label"] >= 0 else None for blk in blocks]

    def active_side(h):
        return left[h] >= 0 and block_active[left[h]]

    edge_active = [active_side(2 * e) or active_side(2 * e + 1) for e in range(len(edges))]
    interface = [edge_active[e] and active_side(2 * e) and active_side(2 * e + 1) and
                 (edges[e]["label"] >= 0 or block_name[left[2 * e]] != block_name[left[2 * e + 1]])
                 for e in range(len(edges))]
    vertex_records = []
    for v, vertex in enumerate(vertices):
        ring = []
        h0 = vertex["half"]
        if h0 >= 0:
            h1 = h0
            while True:
                ring.append(h1)
                h1 = edges[h1 >> 1]["next"][h1 & 1]
                if h1 == h0:
                    break
        if not any(edge_active[h >> 1] for h in ring):
            vertex_records.append(0)
            continue
        n = sum(1 for h in ring if interface[h >> 1])
        g = 1 if any(not interface[h >> 1] and not active_side(h) for h in ring) else 0
        vertex_records.append(n + g if n + g >= 2 else 1)

    if ptype == 1:
        expected = (c, -b)
    else:
        expected = (-b, -c)
    limit = tolerance * math.hypot(b, c)

    body = open(os.path.splitext(descriptor)[0] + ".res", "rb").read()
    if body[:2] != b"KR":
        fail("results: bad signature")
    at = 44
    problems = []
    records = interface_nodes = sector_vertices = nodes = 0

    def node(what, count):
        nonlocal at, records, nodes
        if at + 4 + 8 * count > len(body):
            fail("results: the body ends inside %s" % what)
        value, = struct.unpack_from("<f", body, at)
        at += 4
        nodes += 1
        if not math.isfinite(value):
            problems.append("%s: value %g" % (what, value))
        for k in range(count):
            ex, ey = struct.unpack_from("<ff", body, at)
            at += 8
            records += 1
            if not (math.isfinite(ex) and math.isfinite(ey)):
                problems.append("%s record %d: (%g, %g)" % (what, k, ex, ey))
            elif linear and (abs(ex - expected[0]) > limit or abs(ey - expected[1]) > limit):
                problems.append("%s record %d: (%g, %g), expected (%g, %g)"
                                % (what, k, ex, ey, expected[0], expected[1]))

    for v, count in enumerate(vertex_records):
        if count:
            node("vertex %d" % v, count)
            if count > 1:
                sector_vertices += 1
    for e, edge in enumerate(edges):
        if edge_active[e]:
            for k in range(edge["points"]):
                node("edge %d node %d" % (e, k), 2 if interface[e] else 1)
                if interface[e]:
                    interface_nodes += 1
    for blk_index, blk in enumerate(blocks):
        if block_active[blk_index]:
            for k in range(blk["interior"]):
                node("block %d node %d" % (blk_index, k), 1)
    if at != len(body):
        problems.append("results: %d bytes after the last node" % (len(body) - at))
    print("nodes %d records %d interface-nodes %d sector-vertices %d"
          % (nodes, records, interface_nodes, sector_vertices))
    for p in problems[:20]:
        print(p)
    sys.exit(1 if problems else 0)


main()
