// The boundary-condition dialogs of edge labels, one per problem type.
//
// Field problems (electrostatics, magnetostatics, heat transfer) give an edge
// at most one condition: a prescribed value U0 + a first + b second (tag 100),
// a surface source (110), convection and radiation (120, heat transfer; tag
// bit 15 when the radiation coefficient is not 0) or a constant value without
// data (140). Stress analysis combines per displacement component a fixed
// displacement law c0 + c1 first + c2 second (150, 151), a normal pressure
// P0 + Px first + Py second (170) and a surface force (160).
//
// Lengths are shown in the problem's length unit and stored in metres: with
// L the unit's length in metres, a length (c0) shows as stored / L and a
// coefficient per length (a, b, Px, Py) as stored x L; the displacement
// coefficients c1, c2 have no unit.
#pragma once

#include "problem/datafile.h"

// Each returns 0 after OK (the label's chunks replaced, s.changed set when
// they differ from what was read) and -1 after Cancel or Esc. Raises
// ERR_OUT_OF_MEMORY from writing chunks.
int edit_edge_electrostatics(label_store &s, char *row);
int edit_edge_heat(label_store &s, char *row);
int edit_edge_magnetics(label_store &s, char *row);
int edit_edge_stress(label_store &s, char *row);
