// The dialogs of vertex labels, one per problem type.
//
// Field problems give a vertex a prescribed value (tag 200) or a point source
// (210), at most one of the two; a source of 0 is no condition. Stress
// analysis fixes each displacement component (220, 221), loads the vertex
// with a force (230) and supports each component elastically (240, 241: the
// stiffness k and the reference displacement, F = -k (d - d0)); a fixed
// component carries neither force nor support.
//
// Displacements are shown in the problem's length unit and stored in metres
// (shown = stored / L, L the unit's length in metres); forces and
// stiffnesses are shown as stored.
#pragma once

#include "problem/datafile.h"

// Each returns 0 after OK (the label's chunks replaced, s.changed set when
// they differ from what was read) and -1 after Cancel or Esc. Raises
// ERR_OUT_OF_MEMORY from writing chunks.
int edit_vertex_electrostatics(label_store &s, char *row);
int edit_vertex_heat(label_store &s, char *row);
int edit_vertex_magnetics(label_store &s, char *row);
int edit_vertex_stress(label_store &s, char *row);
