// The scan-line polygon fill of the world views.
//
// Fills one polygon, or any set of closed contours, inside the current view's
// pixel rectangle, with a write mode (set, XOR, OR, AND) and an optional second
// colour painted over the first through a fill pattern. The caller owns a
// scanfill_state: scanfill_begin gives it one empty row bucket per pixel row of
// the view, scanfill_add_edge (or _world_edge) files the edges of the contours
// under their first row, and scanfill_draw fills and frees the buckets.
//
// A row is filled where it lies inside an odd number of edges: the crossings of
// the row are sorted and taken in pairs, each span running from the left
// crossing's x + 1 to the right one's x, so coincident crossings count once
// each. A contour that runs along a slit or a bridge twice, a notch at a
// concave vertex and polygons that share an edge therefore fill as they look:
// the pixels of a shared edge belong to the polygon on their left only, and
// filling two neighbours in XOR mode leaves no doubled pixels.
//
// The crossing of an edge from p (the upper end) to q with row y, for p.y <= y
// < q.y, is p.x + round((y - p.y) dx / dy), halves rounded up: the same pixels
// as the platform's polygon fill. Edges are walked with exact 64-bit terms, so
// long edges and far (saturated) points never overflow.
//
// This module owns nothing between fills; the state record is the caller's.
#pragma once

#include <cstdint>

#include "platform/gfx.h"

// One edge in a fill. Its rows run from first_row to last_row.
struct scanfill_edge {
    int32_t next;            // next edge of the same bucket, -1 at the end
    int32_t first_row;       // first pixel row covered (clipped to the view)
    int32_t last_row;        // last pixel row covered (q.y - 1)
    int64_t x;               // crossing with the current row
    int64_t remainder;       // of the crossing's rounding, 0 <= remainder < 2 dy
    int64_t step;            // floor(dx / dy): whole pixels per row
    int64_t step_remainder;  // 2 dx - 2 dy step, 0 <= step_remainder < 2 dy
    int64_t two_dy;          // 2 dy, > 0
};

// A fill in progress. Default-constructed empty; frees what it holds when it
// goes out of scope (also when a raise unwinds past it).
struct scanfill_state {
    scanfill_edge *edges = nullptr;  // memory block, count used of capacity
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t *buckets = nullptr;  // rows heads (edge index, -1 empty); nullptr before begin
    int32_t rows = 0;            // buckets: one per view row py1..py2
    int32_t px1 = 0, py1 = 0, px2 = -1, py2 = -1;  // the view's pixel rectangle at begin

    scanfill_state() = default;
    ~scanfill_state();
    scanfill_state(const scanfill_state &) = delete;
    scanfill_state &operator=(const scanfill_state &) = delete;
};

// Forgets any earlier fill of s and allocates the row buckets for the current
// view's pixel rectangle. Raises ERR_OUT_OF_MEMORY when memory is short (s is
// then empty).
void scanfill_begin(scanfill_state *s);

// Adds the edge between two pixels. Horizontal edges add nothing, nor do edges
// wholly above or below the view's rows; an edge starting above the view starts
// at its first row. Raises ERR_OUT_OF_MEMORY when the edge array cannot grow.
void scanfill_add_edge(scanfill_state *s, gfx_point p, gfx_point q);

// Converts the world points through the current view (far points saturate)
// and adds the edge unless it is horizontal in pixels.
void scanfill_add_world_edge(scanfill_state *s, double x1, double y1, double x2, double y2);

// Fills the rows of the view and frees the buckets and edges. Each span is a
// line in colour with the write mode (0 set, 1 XOR, 2 OR, 3 AND; others set);
// when second differs from colour, the span is painted again in second's low
// nibble through fill pattern (second >> 4) mod 6 (window.h). The mouse
// pointer is hidden meanwhile; colour, write mode, line style and fill mask
// are restored. Without scanfill_begin it draws nothing.
void scanfill_draw(scanfill_state *s, int mode, int colour, int second);

// Fills the pixel polygon in set mode with the two colours (as scanfill_draw).
void build_polygon_edges(const gfx_point *points, int count, int colour, int second);
