// The screen side of picking: the user points at a vertex, an edge or a block
// with the graphic cursor in the drawing window.
//
// Each pick shows its prompt on the status line and runs the cursor (diagonal
// shape) until Enter on a point that has such an object (the nearest vertex,
// the nearest edge, the block containing the point) or Esc. The cursor starts
// where the last pick left it; a picked vertex moves it onto the vertex.
#pragma once

#include <cstdint>

#include "model/model.h"

// The vertex picked, or -1 after Esc or when there is none ("!There are no
// vertices").
int32_t pick_vertex(model_state *m, const char *prompt);
// The edge picked, or -1 after Esc or when there is none ("!There are no
// edges").
int32_t pick_edge(model_state *m, const char *prompt);
// The block picked (a block proper, or the outer region), -1 after Esc. With
// no vertices the outer region at once.
int32_t pick_block(model_state *m, const char *prompt);

// Testing: forgets the remembered cursor position.
void picking_forget_for_test();
