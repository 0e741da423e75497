#!/usr/bin/python3
"""Compares a model file imported from a DXF file with what ezdxf reads there.

Usage: dxf_oracle.py FILE.dxf MODEL.mod [--subset] [--ignore TYPE,TYPE]

ezdxf expands the block references of the model space into world-coordinate
entities and flattens every curve into a fine polyline. Every edge of the
model is sampled: each sample must lie on that geometry. Unless --subset is
given, the reverse holds too: every sample of ezdxf's geometry lies on an edge
of the model, and every POINT is a vertex. --ignore leaves entity types out
of ezdxf's side (those the import skips on purpose). The model's edges are read
from the file with nothing but its layout: vertices, edges and the rings that
give each edge its two end vertices; an arc runs counter-clockwise about its
centre from the end of its side-1 half-edge to that of its side-0 half-edge.

Exit status 0 when everything matches, 1 with the faults printed.
"""
import math
import struct
import sys

import ezdxf
from ezdxf import disassemble

HEADER = struct.Struct("<6sIHHHHHI4fdHI8sH")
EDGE = struct.Struct("<HfffHhhh")
VERTEX = struct.Struct("<HffhfH")


def read_model(name):
    data = open(name, "rb").read()
    head = HEADER.unpack_from(data, 0)
    ne, nv, factor, extra = head[3], head[4], head[12], head[16]
    pos = 64 + extra
    edges = []
    for _ in range(ne):
        _f, radius, cx, cy, _n, _l, next0, next1 = EDGE.unpack_from(data, pos)
        edges.append([radius * factor, cx * factor, cy * factor, [next0, next1]])
        pos += EDGE.size
    verts = []
    for _ in range(nv):
        _f, x, y, half, _s, _l = VERTEX.unpack_from(data, pos)
        verts.append((x * factor, y * factor, half))
        pos += VERTEX.size
    dest = [[None, None] for _ in edges]
    for v, (_x, _y, half) in enumerate(verts):
        h, guard = half, 0
        while h != -1 and guard <= 2 * ne:
            e, s = divmod(h, 2)
            dest[e][1 - s] = v
            h = edges[e][3][s]
            guard += 1
            if h == half:
                break
    out = []
    for (radius, cx, cy, _n), (d0, d1) in zip(edges, dest):
        b, a = verts[d0][:2], verts[d1][:2]
        out.append((a, b, radius, (cx, cy)))
    isolated = [(x, y) for x, y, half in verts if half == -1]
    return out, isolated, [(x, y) for x, y, _h in verts]


def edge_samples(edge, n=16):
    a, b, radius, c = edge
    if radius == 0:
        return [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n)
                for i in range(n + 1)]
    t0 = math.atan2(a[1] - c[1], a[0] - c[0])
    t1 = math.atan2(b[1] - c[1], b[0] - c[0])
    span = (t1 - t0) % (2 * math.pi)
    angles = [t0 + span * i / n for i in range(n + 1)]
    return [(c[0] + radius * math.cos(t), c[1] + radius * math.sin(t)) for t in angles]


def seg_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    dd = dx * dx + dy * dy
    t = 0 if dd == 0 else max(0, min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / dd))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def edge_distance(p, edge):
    a, b, radius, c = edge
    if radius == 0:
        return seg_distance(p, a, b)
    t0 = math.atan2(a[1] - c[1], a[0] - c[0])
    span = (math.atan2(b[1] - c[1], b[0] - c[0]) - t0) % (2 * math.pi)
    tp = (math.atan2(p[1] - c[1], p[0] - c[0]) - t0) % (2 * math.pi)
    if tp <= span:
        return abs(math.hypot(p[0] - c[0], p[1] - c[1]) - radius)
    return min(math.hypot(p[0] - a[0], p[1] - a[1]), math.hypot(p[0] - b[0], p[1] - b[1]))


def flatten(e, sagitta, out):
    """Appends the polylines of entity e (world coordinates, every vertex on
    the curve) to out."""
    kind = e.dxftype()
    if kind == "LINE":
        out.append([(e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y)])
    elif kind in ("ARC", "CIRCLE", "ELLIPSE"):
        out.append([(v.x, v.y) for v in e.flattening(sagitta)])
    elif kind in ("POLYLINE", "LWPOLYLINE"):
        for part in e.virtual_entities():
            flatten(part, sagitta, out)


def oracle(name, ignore):
    doc = ezdxf.readfile(name)
    polylines, points = [], []
    for e in disassemble.recursive_decompose(doc.modelspace()):
        kind = e.dxftype()
        if kind in ignore:
            continue
        if kind == "POINT":
            points.append((e.dxf.location.x, e.dxf.location.y))
        else:
            flatten(e, 5e-5, polylines)
    return polylines, points


def main():
    args = sys.argv[1:]
    subset = "--subset" in args
    ignore = set()
    if "--ignore" in args:
        ignore = set(args[args.index("--ignore") + 1].split(","))
    dxf_name, model_name = args[0], args[1]
    edges, isolated, verts = read_model(model_name)
    lines, points = oracle(dxf_name, ignore)
    # The tolerance: a small part of the drawing's size, plus a few float
    # steps of its coordinates (the model file holds floats).
    xs = [p[0] for pl in lines for p in pl] + [p[0] for p in points] or [0.0]
    ys = [p[1] for pl in lines for p in pl] + [p[1] for p in points] or [0.0]
    span = max(max(xs) - min(xs), max(ys) - min(ys), 1.0)
    tol = 2e-5 * span + 4 * 2.0 ** -23 * max(map(abs, xs + ys))
    boxes = [(min(x for x, _ in pl) - tol, min(y for _, y in pl) - tol,
              max(x for x, _ in pl) + tol, max(y for _, y in pl) + tol) for pl in lines]
    faults = 0

    def near_oracle(p):
        for pl, (x1, y1, x2, y2) in zip(lines, boxes):
            if x1 <= p[0] <= x2 and y1 <= p[1] <= y2 and \
                    any(seg_distance(p, a, b) <= tol for a, b in zip(pl, pl[1:])):
                return True
        return any(math.hypot(p[0] - q[0], p[1] - q[1]) <= tol for q in points)

    for i, e in enumerate(edges):
        for p in edge_samples(e):
            if not near_oracle(p):
                print("edge %d: sample (%.6g, %.6g) lies on nothing ezdxf read" % (i, p[0], p[1]))
                faults += 1
                break
    for p in isolated:
        if not near_oracle(p):
            print("vertex (%.6g, %.6g) is no point of the drawing" % p)
            faults += 1
    if not subset:
        for k, pl in enumerate(lines):
            for p in pl[::max(1, len(pl) // 40)] + pl[-1:]:
                if not any(edge_distance(p, e) <= tol for e in edges):
                    print("drawing piece %d: (%.6g, %.6g) is on no edge" % (k, p[0], p[1]))
                    faults += 1
                    break
        for p in points:
            if not any(math.hypot(p[0] - v[0], p[1] - v[1]) <= tol for v in verts):
                print("point (%.6g, %.6g) is no vertex" % p)
                faults += 1
    print("%d edges, %d vertices, %d drawing pieces, %d points; %d faults" %
          (len(edges), len(verts), len(lines), len(points), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
