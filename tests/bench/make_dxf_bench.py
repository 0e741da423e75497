#!/usr/bin/python3
"""Writes the drawings of the DXF import benchmark with ezdxf.

Usage: make_dxf_bench.py OUTDIR CELLS [CELLS ...]

For each CELLS = k, OUTDIR/grid_k.dxf holds a k by k grid of unit cells drawn
as one LINE per cell side, each cell with a CIRCLE and a quarter ARC about its
lower left corner whose ends cut the cell's bottom and left sides and which
crosses the circle twice. The model has 11 k^2 + 2 k edges (per cell 4 line
pieces, 3 pieces of the quarter arc, 4 of the circle); k = 38 gives 15,960
edges, the largest such drawing under the 16,383-edge cap. Prints each file's
name and the model's edge count.
"""
import os
import sys

import ezdxf


def grid(out, k):
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    for i in range(k + 1):
        for j in range(k):
            msp.add_line((j, i), (j + 1, i))
            msp.add_line((i, j), (i, j + 1))
    for i in range(k):
        for j in range(k):
            msp.add_circle((j + 0.5, i + 0.5), 0.3)
            msp.add_arc((j, i), 0.6, 0, 90)
    doc.header["$EXTMIN"] = (0, 0, 0)
    doc.header["$EXTMAX"] = (k, k, 0)
    path = os.path.join(out, "grid_%d.dxf" % k)
    doc.saveas(path)
    return path, 11 * k * k + 2 * k


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for k in map(int, sys.argv[2:]):
        path, edges = grid(out, k)
        print(path, edges)


if __name__ == "__main__":
    main()
