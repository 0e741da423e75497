// Picking an edge or a block of the model with the graphic cursor, for the
// contour editor; the pick point is where the next pick starts.
#pragma once

#include <cstdint>

// The point where the next pick starts.
void set_pick_point(double x, double y);

// Lets the user pick points in the drawing window (diagonal cursor, the
// prompt on the status line) until one lies nearest to an edge, or Esc.
// Returns the edge, -1 after Esc; "!There are no edges" and -1 for a model
// without edges.
int16_t pick_edge(const char *prompt);

// The same for the active block that holds the point; -1 at once for a model
// without vertices.
int16_t pick_block(const char *prompt);
