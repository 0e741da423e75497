// Drawing the model: edges with their breaking points, vertex marks, spacing
// circles, block fills and meshes, in the drawing window and in the small
// overview window.
//
// Drawing modes (model.h): DRAW_NORMAL, DRAW_HIGHLIGHT, DRAW_ERASE (drawn in
// the windows' background). Colours are slots of the screen configuration:
//   11 background, and the fill of an unselected, unmeshed block
//   31 vertex mark, 32 mark of a selected or highlighted vertex and spacing
//      circle of a selected vertex, 33 edge and the overview's vertex marks,
//   34 selected or highlighted edge, 35 spacing circle, 36 fill of a selected
//      or highlighted block (a meshed block is filled in exclusive-or with
//      36 xor 11), 37 auxiliary edges and vertices, breaking points and mesh
//      lines, 38 the frame of the drawing window's world rectangle in the
//      overview window (exclusive-or with 38 xor the background).
//
// What is drawn follows the model's display options (SHOW_SPACING,
// SHOW_BREAKING_POINTS, SHOW_MESH). The overview window is drawn only while
// it is shown (modeler_state::overview_shown). This module owns the state of
// the overview frame (drawn or not); it never changes the model.
#pragma once

#include <cstdint>

#include "model/model.h"

// Colour slots of the model drawing.
enum : int {
    SLOT_MODEL_VERTEX = 31,
    SLOT_MODEL_VERTEX_SELECTED = 32,
    SLOT_MODEL_EDGE = 33,
    SLOT_MODEL_EDGE_SELECTED = 34,
    SLOT_MODEL_SPACING = 35,
    SLOT_MODEL_BLOCK_SELECTED = 36,
    SLOT_MODEL_AUX = 37,
    SLOT_MODEL_FRAME = 38,
};

// Makes these routines the model's drawing hooks (and removal of block meshes
// through removal.h, the break poll through the keyboard).
void install_model_drawing(model_state *m);

// Sets the overview's view transform to the model's window and the drawing
// window's to the zoomed view (modeler_state::view) or the model's window.
void apply_model_window(const model_state *m);

// Clears the drawing window (and the overview when shown) and draws the whole
// model; with mesh display the meshes of every meshed block (Esc stops that
// part); then the overview frame. The model reader's redraw hook sets the
// views to the model's window first.
void redraw_model(model_state *m);

void draw_edge(model_state *m, int32_t e, int mode);
// An edge with its continuations through auxiliary vertices.
void draw_whole_edge(model_state *m, int32_t e, int mode);
void draw_vertex(model_state *m, int32_t v, int mode);
void draw_spacing_circle(model_state *m, int32_t v, int mode);
// The mesh of piece k: unless loaded, its boundary nodes are rebuilt and its
// two stored pools loaded (and emptied again); then every mesh edge in slot 37
// and the piece's contours. Raises 1.
void draw_block_mesh(model_state *m, int32_t k, bool loaded);
// The edges and vertex marks of block b's contour and of the contours of its
// chain (a whole block proper when whole, else up to the first record with
// auxiliary edges).
void draw_block_contours(model_state *m, int32_t b, bool whole);
// Fills block b (its owner when it has one): see the colour table above.
void draw_block_area(model_state *m, int32_t b, int mode);
// draw_block_area, then, unless erasing, draw_block_contours.
void draw_block(model_state *m, int32_t b, int mode);
// Scan fill of every contour of block b (the whole chain when whole) with the
// write mode and colour; the outer region is bounded by the view's sides.
// Arcs are approximated by their breaking points. Raises 1.
void fill_block_area(model_state *m, int32_t b, bool whole, int write_mode, int colour);

// Draws (or, drawn a second time, erases) the frame of the drawing window's
// world rectangle in the overview window.
void toggle_overview_frame();
// Forgets that the frame is drawn (after the overview was cleared).
void forget_overview_frame();
// Keeps the frame off the screen for a run of many drawings (a model's pieces
// as they are read), so that they do not each erase and redraw it; the frame
// is drawn again when the last hold is released, if it is then meant to be
// drawn. The pixels at the end are those of drawing each piece between
// erasing and redrawing the frame.
void hold_overview_frame();
void release_overview_frame();
