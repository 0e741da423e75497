#!/usr/bin/python3
"""Writes the DXF fixtures of the import tests into OUTDIR with ezdxf.

Usage: make_fixtures.py OUTDIR

The drawings are made by ezdxf (an independent writer); the variants that a
writer of another kind produces (CRLF line ends, 999 comments, over-long
lines, a file cut short, blocks that insert themselves) are made from them by
small edits of the text (and a UTF-8 byte order mark). Each fixture's name says what it holds.
"""
import os
import sys

import ezdxf


def extents(doc, x1, y1, x2, y2):
    # ezdxf writes the header anew on saving; the model space's extents are
    # what ends up in $EXTMIN and $EXTMAX.
    doc.modelspace().dxf.extmin = (x1, y1, 0)
    doc.modelspace().dxf.extmax = (x2, y2, 0)


def cell_block(doc, name="CELL"):
    """A block of every curve kind, base point (5, 5)."""
    blk = doc.blocks.new(name, base_point=(5, 5))
    blk.add_line((5, 5), (9, 5))
    blk.add_arc((7, 7), 2, 0, 90)
    blk.add_circle((12, 6), 1)
    blk.add_polyline2d([(5, 9, 0, 0, 0.5), (8, 9, 0, 0, 0), (8, 11, 0, 0, -1)],
                       format="xyseb", close=True)
    blk.add_point((6, 10))
    return blk


def r12_bulges(out):
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    msp.add_polyline2d([(0, 0, 0, 0, 0), (10, 0, 0, 0, 0.4142135623730951),
                        (10, 10, 0, 0, 0), (0, 10, 0, 0, 1)], format="xyseb", close=True)
    msp.add_polyline2d([(20, 0, 0, 0, -0.5), (30, 0, 0, 0, 0), (30, 5, 0, 0, 0)],
                       format="xyseb")
    extents(doc, -5, -5, 35, 15)
    doc.saveas(os.path.join(out, "r12_bulges.dxf"))
    return os.path.join(out, "r12_bulges.dxf")


def r2000_lwpolyline(out):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 0))
    msp.add_arc((5, 0), 5, 0, 180)
    msp.add_lwpolyline([(0, 20), (10, 20), (10, 30)])
    extents(doc, 0, 0, 10, 30)
    doc.saveas(os.path.join(out, "r2000_lwpolyline.dxf"))


def blocks(out):
    """Nested, scaled, rotated, mirrored and extruded block references."""
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    cell_block(doc)
    outer = doc.blocks.new("MY BLOCK", base_point=(0, 0))
    outer.add_blockref("CELL", (0, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})
    outer.add_line((0, 0), (0, -6))
    doc.blocks.new("MY OTHER").add_line((100, 100), (101, 101))  # never inserted
    msp.add_blockref("CELL", (0, 0))
    msp.add_blockref("CELL", (40, 0), dxfattribs={"rotation": 45})
    msp.add_blockref("CELL", (0, 40), dxfattribs={"xscale": -1, "yscale": 1})
    msp.add_blockref("CELL", (40, 40), dxfattribs={"xscale": 1.5, "yscale": -1.5,
                                                    "rotation": 10})
    msp.add_blockref("MY BLOCK", (80, 0), dxfattribs={"rotation": -20})
    msp.add_blockref("CELL", (80, 40), dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((60, 80), 5, 30, 120, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_circle((70, 80), 3, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((80, 80), 4, 350, 10)
    msp.add_polyline2d([(90, 80, 0, 0, 1), (95, 80, 0, 0, 0)], format="xyseb",
                       dxfattribs={"extrusion": (0, 0, -1)})
    # Paper space is no part of the model.
    doc.layouts.get("Layout1").add_line((500, 500), (600, 600))
    extents(doc, -30, -30, 120, 100)
    path = os.path.join(out, "blocks.dxf")
    doc.saveas(path)
    return path


def unequal(out):
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    cell_block(doc)
    msp.add_blockref("CELL", (0, 0), dxfattribs={"xscale": 2, "yscale": 1})
    extents(doc, -10, -10, 40, 20)
    doc.saveas(os.path.join(out, "unequal.dxf"))


def linetypes(out):
    doc = ezdxf.new("R12")
    doc.linetypes.new("DASHED", dxfattribs={"description": "Dashed __ __",
                                             "pattern": [0.75, 0.5, -0.25]})
    msp = doc.modelspace()
    # The dashed vertex 1 drops the segments ending at vertices 1 and 2;
    # "Continuous" at vertex 3 draws again, "BYLAYER" and "BYBLOCK" stay solid.
    pl = msp.add_polyline2d([(0, 0), (10, 0), (20, 0), (30, 0), (40, 0), (50, 0)], close=True)
    types = [None, "DASHED", None, "Continuous", "BYLAYER", "BYBLOCK"]
    for v, t in zip(pl.vertices, types):
        if t:
            v.dxf.linetype = t
    extents(doc, 0, -10, 50, 10)
    doc.saveas(os.path.join(out, "linetypes.dxf"))


def default_extents(out):
    doc = ezdxf.new("R12")
    doc.modelspace().add_line((100, 100), (200, 150))
    doc.saveas(os.path.join(out, "default_extents.dxf"))


def large_offsets(out):
    """A rectangle far from the origin, within what a model file holds."""
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    x0, y0 = 612345.0, 987654.0
    pts = [(x0, y0), (x0 + 10.3, y0), (x0 + 10.3, y0 + 7.1), (x0, y0 + 7.1)]
    for a, b in zip(pts, pts[1:] + pts[:1]):
        msp.add_line(a, b)
    doc.saveas(os.path.join(out, "large_offsets.dxf"))


def survey(out):
    """A 10 m square in survey coordinates, beyond what a model file holds."""
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    pts = [(500000, 5400000), (500010, 5400000), (500010, 5400010), (500000, 5400010)]
    for a, b in zip(pts, pts[1:] + pts[:1]):
        msp.add_line(a, b)
    extents(doc, 500000, 5400000, 500010, 5400010)
    doc.saveas(os.path.join(out, "survey.dxf"))


def arrays(out):
    """Array inserts (MINSERT) of a block named in another case, and arcs that
    fall short of a whole turn by less than their ends' merge distance."""
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    blk = doc.blocks.new("BOLT", base_point=(0, 0))
    blk.add_line((0, 0), (1, 0))
    blk.add_line((1, 0), (1, 1))
    blk.add_circle((0.5, 0.5), 0.25)
    msp.add_blockref("bolt", (0, 0), dxfattribs={
        "row_count": 5, "column_count": 5, "row_spacing": 3, "column_spacing": 2,
        "rotation": 30, "xscale": 1.5, "yscale": 1.5})
    msp.add_blockref("Bolt", (30, 0), dxfattribs={
        "row_count": 2, "column_count": 2, "row_spacing": -2, "column_spacing": 4})
    msp.add_arc((50, 0), 2, 0, 359.9999)
    msp.add_arc((60, 0), 2, 10, 9.99995)
    extents(doc, -20, -5, 65, 20)
    doc.saveas(os.path.join(out, "arrays.dxf"))


def text_variants(out, source):
    text = open(source, newline="").read()
    name = lambda n: os.path.join(out, n)
    with open(name("crlf.dxf"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n"))
    with open(name("comments.dxf"), "w", newline="") as f:
        body = text.replace("  2\nENTITIES\n", "  2\nENTITIES\n999\nan entity follows\n", 1)
        assert body != text
        f.write("999\nwritten by a program that comments its files\n" + body)
    # A comment and a text value longer than 254 characters.
    long = text.replace("  2\nENTITIES\n", "  2\nENTITIES\n  0\nTEXT\n  1\n" +
                        "long text " * 40 + "\n 10\n0.0\n 20\n0.0\n 40\n1.0\n", 1)
    assert long != text
    with open(name("long_line.dxf"), "w", newline="") as f:
        f.write("999\n" + "x" * 300 + "\n" + long)
    with open(name("bom.dxf"), "w", newline="", encoding="utf-8-sig") as f:
        f.write(text)
    with open(name("truncated.dxf"), "w", newline="") as f:
        f.write(text[:text.index("ENTITIES") + len(text[text.index("ENTITIES"):]) // 2])
    with open(name("no_entities.dxf"), "w", newline="") as f:
        f.write(text[:text.index("  0\nSECTION\n  2\nENTITIES")] + "  0\nEOF\n")


def recursive_blocks(out):
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    a = doc.blocks.new("SELF")
    a.add_line((0, 0), (1, 0))
    a.add_blockref("SELF", (0, 1))
    b = doc.blocks.new("PING")
    b.add_line((0, 0), (0, 1))
    b.add_blockref("PONG", (1, 0))
    c = doc.blocks.new("PONG")
    c.add_line((0, 0), (1, 1))
    c.add_blockref("PING", (0, 1))
    msp.add_blockref("SELF", (0, 0))
    msp.add_blockref("PING", (10, 0))
    msp.add_blockref("NOWHERE", (20, 0))
    msp.add_line((30, 0), (40, 0))
    extents(doc, 0, 0, 40, 10)
    doc.saveas(os.path.join(out, "recursive_blocks.dxf"))


def coax(out):
    """The bundled coaxial cable's geometry (millimetres): core and shield."""
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    msp.add_circle((0, 0), 1)
    msp.add_circle((0, 0), 3.5)
    extents(doc, -4.2, -4.2, 4.2, 4.2)
    doc.saveas(os.path.join(out, "coax.dxf"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    r12_bulges(out)
    r2000_lwpolyline(out)
    text_variants(out, blocks(out))
    unequal(out)
    linetypes(out)
    default_extents(out)
    large_offsets(out)
    survey(out)
    arrays(out)
    recursive_blocks(out)
    coax(out)


if __name__ == "__main__":
    main()
