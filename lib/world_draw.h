// Drawing in world coordinates through the current view transform.
//
// Pen moves and lines (a line wholly beyond one side of the view is not drawn
// at all, the platform clips the rest), point markers, rectangles, exclusive-or
// lines, points and arcs for interactive feedback, and filled polygons of up
// to five vertices with an optional patterned second colour. World points map
// to pixels as window.h says, floor(x * x_scale + x_offset); points far outside
// the view saturate and are clipped, never wrapped.
//
// Exclusive-or drawing is reversible: drawing the same thing twice leaves the
// screen as it was. The "_mark" forms XOR the end pixel once more, so that a
// chain of marked segments lights each joint exactly once.
//
// This module owns the last point (the world point of the last pen move or
// line) and the marker style. Drawing uses the caller's colour and clip.
#pragma once

#include "lib/window.h"

// A world vertex of a filled polygon.
struct world_vertex {
    float x, y;  // world units
};

enum marker_style : int {
    MARKER_PIXEL = 0,  // the pixel alone (default)
    MARKER_PLUS = 1,   // the pixel and its four orthogonal neighbours
    MARKER_BLOCK = 2,  // a 3 x 3 block
};

constexpr int WORLD_POLYGON_MAX = 5;  // fill_world_polygon fills at most this many vertices

// The pixel of a world point in the current view.
gfx_point world_to_pixel(double x, double y);

// Pen to the pixel of the point; the point becomes the last point.
void world_moveto_f(float x, float y);
void world_moveto(double x, double y);

// Pen to the pixel of the point, drawing a line from the pen unless the last
// point and this one both lie beyond the same side of the view's world
// rectangle widened by one pixel; the point becomes the last point. The double
// forms convert to floats first (values beyond the float range saturate).
void world_lineto_f(float x, float y);
void world_lineto(double x, double y);
void world_line_f(float x1, float y1, float x2, float y2);
void world_line(double x1, double y1, double x2, double y2);

// Returns the previous style; values other than 1 and 2 mean 0.
int set_marker_style(int style);
// The marker in the drawing colour, only when the point lies inside the view's
// world rectangle.
void world_point_marker(double x, double y);
// Rectangle outline between the pixels of the two corners.
void world_rect(double x1, double y1, double x2, double y2);

// Exclusive-or drawing in the drawing colour. The line forms leave the pen at
// the end point; the write mode is restored.
void world_xor_line(double x1, double y1, double x2, double y2);
void world_xor_line_mark(double x1, double y1, double x2, double y2);
void world_xor_lineto(double x, double y);
void world_xor_lineto_mark(double x, double y);
void world_xor_point(double x, double y);
// The same with coordinates relative to the current window's top-left corner.
void win_xor_point(int x, int y);
void win_xor_lineto(int x, int y);
void win_xor_lineto_mark(int x, int y);
// One pixel XORed with the drawing colour, in screen pixels (clipped).
void xor_pixel(int32_t x, int32_t y);

// The circular arc around the centre from the start point counter-clockwise to
// the end point (a full circle when both radius vectors are equal), as a chain
// of XOR segments about a pixel long; drawing it twice erases it. The _mark
// form XORs the end pixel once more.
void world_xor_arc(float sx, float sy, float ex, float ey, float cx, float cy);
void world_xor_arc_mark(float sx, float sy, float ex, float ey, float cx, float cy);

// Fills the polygon of the first min(count, 5) vertices in colour and, when
// second differs, in second's low nibble through fill pattern (second >> 4)
// mod 6 over it. A triangle wholly inside the view's pixel rectangle goes to
// the platform's fill, everything else to the scan fill (poly_fill.h); both
// light the same pixels. Raises ERR_OUT_OF_MEMORY when the scan fill's rows
// cannot be had.
void fill_world_polygon(int colour, int second, int count, const world_vertex *vertices);

// Testing: forgets the last point and the marker style. Not for programs.
void world_draw_forget_for_test();
