// POSTCALC, the derivative calculator of the field problems: what it takes
// from the results and what its derivative records mean.
//
// The value of a node is the solver's, except in axisymmetric
// magnetostatics, where the solver's value is r A and the calculator keeps
// A = value / r (0 on the axis, r = y). The derivative record of a node, from
// the gradient (gx, gy) of its value:
//
//   electrostatics, heat transfer     (-gx, -gy)             field strength, heat flux
//                                                             per conductivity
//   magnetostatics, plane             (gy, -gx)              B = curl A
//   magnetostatics, axisymmetric      (gy + A / y, -gx)      B; on the axis (2 gy, -gx)
//
// The records are the field the postprocessor scales by the material.
#pragma once

#include "derivs/calc_model.h"

extern const calc_flavour postcalc_flavour;

// The record of a node at height y with value value from its sums.
bool derivatives_from_sums(const calc_state *s, const lsq_sums &sums, float y, const float *value,
                           float *record);
