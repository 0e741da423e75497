// Drawing the contour over the model in exclusive-or mode, so that drawing it
// a second time erases it.
//
// Free fragments and arrow heads are drawn in the window's background colour
// exclusive-or slot 29 (over the background they appear in slot 29); edge
// fragments in slot 33 exclusive-or slot 29 (over a model edge in slot 33 they
// appear in slot 29). In the picture window each fragment of at least 64
// pixels carries an arrow head showing its direction; the pieces of a drawing
// share no pixel, so that the joints survive the exclusive-or.
#pragma once

#include <cstdint>

#include "lib/window.h"

enum : int { SLOT_CONTOUR = 29, SLOT_MODEL_EDGE = 33, SLOT_ILLEGAL_EDGE = 34 };

// One arrow: base B, tip P, the arrow vector a (o times the direction of
// travel at P), the unit direction, and B and P in window pixels.
struct contour_arrow {
    float bx, by, px, py;
    float ax, ay;
    float ux, uy;
    int16_t bpx, bpy, ppx, ppy;
};

// Draws every complete fragment in the window (nothing for an empty
// contour); the previous window and colour are restored. Arrows only in the
// drawing window.
void draw_contour(window_record *window);

// draw_contour in the drawing window and then in the side window: once to
// show, once to erase.
void toggle_contour_drawing();

// The arrow head: mode 0 with its shaft from B to P, mode 1 the head alone in
// the contour colour set here.
void draw_direction_arrow(contour_arrow &arrow, int mode);

// Draws the edge's node chain in the colour (Add Edge's flashing of a chain).
void draw_chain_edge(int16_t edge, int colour);
