// The Edit Contour menu: builds and edits the contour over the model picture
// with Add Line (free straight segments and circular arcs), Add Edge (chains
// of model edges), Add Block (the boundary of a block group), Clear, Change
// Direction and Undo, keeping the contour's derived data up to date.
#pragma once

#include <cstdint>

// The menu. With standalone non-zero it first draws every model edge over a
// cleared drawing window and the contour, and erases the contour and turns the
// interior edges off again when the user leaves (the caller redraws).
void contour_edit_menu(int standalone);

// The commands, for the menu and the tests.
void contour_add_line();
void contour_add_edge();
void contour_add_block();
void contour_clear();
void contour_change_direction();
void contour_undo();

// Adds the block's group boundary to the contour, or removes it when it lies
// inside the contour already.
void add_block_to_contour(int16_t block);

// The end edge-uses of the user edge (a chain over auxiliary vertices) through
// the edge: end[0] walking forward from its side 0, end[1] from its side 1.
void walk_edge_chain(int16_t edge, int16_t end[2], void (*callback)(int16_t edge, int colour),
                     int colour);

// Draws every non-auxiliary model edge in the model edge colour (slot 33) in
// the drawing window, over which the contour's edge fragments show.
void draw_model_edges();
