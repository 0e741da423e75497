// Two small dialogs of SHELL: the time parameters of a heat transfer
// dynamics problem and the length unit in which lengths are shown.
//
// The time parameters dialog keeps its four times consistent as the user
// types: the calculation step divides the output step and the other times,
// and the start and finish of output lie on the output grid
// (fit_time_step finds a step near a given one that divides a time exactly).
// The length units dialog lists millimetres, centimetres, metres and
// kilometres, in that order.
#pragma once

#include "problem/descriptor.h"

// The defaults: a = 1, o = 1, s = 0, f = 1 (seconds).
void default_time_parameters(time_parameters &t);

// A step close to a that divides b exactly, in decimal digits: a itself when
// a or b is not above 0, when b is a multiple of a, or when either is not
// finite or their ratio is beyond what the digits can tell. Ends for every
// input.
double fit_time_step(double a, double b);

// Edits t: copied back on OK, unchanged after Cancel or Esc. Returns 0 after
// OK, -1 otherwise.
int time_parameters_dialog(time_parameters &t);

// The descriptor's length unit code of the button at position i (0..3), and
// the position of a code.
int length_unit_of_position(int i);
int length_unit_position(int code);

// Options, Length Units on the problem: a new unit is stored, the summary is
// marked for redrawing (*redraw set) and an unchanged descriptor gets the
// changed flag -1. Returns 0 after OK, -1 otherwise.
int length_units_dialog(problem_state &p, bool *redraw);
