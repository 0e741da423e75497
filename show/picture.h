// SHOW's picture in the drawing window: the colour map of the displayed
// quantity, the mesh, the equal-value lines, the vectors and the model
// outline, layer by layer and block by block, with Esc stopping the drawing;
// the outline routines other parts reuse; and the legend window.
//
// Colours (slots of the screen configuration): outline 40, mesh 37,
// equal-value lines 42, vectors 41, text 6, highlighted edges 33 and 34, the
// drawing window's background 11; the colour map's bands from the
// configuration's band table.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/window.h"
#include "show/triangles.h"

enum : int {
    SLOT_OUTLINE = 40,
    SLOT_MESH = 37,
    SLOT_EQUILINES = 42,
    SLOT_VECTORS = 41,
    SLOT_EDGE_HIGHLIGHT = 33,
    SLOT_EDGE_CONTOUR = 34,
};

// Draws the whole picture (see the layers above). Returns 1 when it ran to
// the end, 0 when Esc stopped it.
int draw_picture();

// When set, draw_picture runs it instead: STRVIEW's own picture, so that the
// shared commands (zoom, colour scheme) redraw the program's picture.
extern int (*picture_driver)();

// Whether the block's bounding box overlaps the view window.
bool block_visible(int16_t block);

// Marks h's triangle visited; whether its bounding box overlaps the view window.
bool triangle_visible(int16_t h);

// Draws the mesh edges of the paged-in block vb whose triangles are visible,
// in the current colour, asking go_on() after each edge; false when go_on
// stopped the drawing.
bool picture_block_mesh_edges(const view_block &vb, bool (*go_on)());

// The band of the block's range for the displayed quantity when the whole
// range falls in one band, else -1.
int block_uniform_colour(int16_t block);

// Fills the polygon through all boundary nodes of the block in the band.
void fill_block(int16_t block, int band);

// The band polygons of a triangle with its nodes' values, in band order: each
// a polygon of 3 to 5 corners (x, y pairs) with its band. Numerics only.
void triangle_band_polygons(const triangle_nodes &nodes,
                            const std::function<void(int band, int n, const float *xy)> &out);

// Fills h's triangle with its colour bands.
void fill_triangle_bands(int16_t h);

// The block's boundary edges that separate it from something else: a labelled
// edge, an inactive block, or a block of another material earlier in the
// block array (so that each shared edge is drawn once).
void draw_block_boundary(int16_t block);

// Every active edge that separates different things (all non-auxiliary ones
// while the draw-all flag is set).
void draw_all_edges();

// One edge's node chain: kind 2 in the background colour (erasing it), kind 1
// or an edge of the contour in slot 34, otherwise slot 33.
void draw_edge_highlighted(int16_t edge, int kind);

// Lines through count chain nodes of the node buffer from first: mode 0 plain,
// mode 1 XOR with each end pixel re-XORed but the last, mode 2 XOR with every
// end pixel re-XORed.
void draw_edge_polyline(int first, int count);

// When set, draw_block_boundary and draw_edge_polyline take the position of
// node k of the node buffer from it (STRVIEW's deformed outlines).
extern void (*outline_position)(int32_t node, double *x, double *y);
// The colour slot draw_block_boundary and draw_all_edges draw in (the outline,
// 40, unless STRVIEW draws a deformed outline).
extern int outline_slot;

void set_draw_all_edges(int flag);
void set_polyline_mode(int mode);

// The legend of the current colour scale in a window of the side window,
// shown; the caller destroys it (which restores what was under it).
window_record *draw_legend();

// The legend's texts, for tests and the drawing: the exponent of the factor
// (0 none), the heading's second line, the boundary labels.
struct legend_texts {
    int exponent;
    char heading[80];
    int width, precision;
    char labels[12][32];
    int label_count;
};
legend_texts legend_layout();
