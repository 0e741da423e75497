// STRCALC, the strain calculator of the stress problems: what it takes from
// the results and what its derivative records mean.
//
// The value of a node is its displacement pair (u_x, u_y) as the stress
// solver wrote it. The derivative record of a node holds the strains from the
// least-squares gradients of both components:
//
//   e_x = du_x/dx,   e_y = du_y/dy,   e_xy = (du_x/dy + du_y/dx) / 2
//
// e_xy is the tensor shear strain, half the engineering strain. There is no
// hoop strain (u_y / r) in the record and nothing is divided by the radius:
// the postprocessor forms what it needs from the displacement. A block is
// active when its label's data has elastic moduli (chunk 50).
#pragma once

#include "derivs/calc_model.h"

extern const calc_flavour strcalc_flavour;

// The strain record of a node from its sums (y and value unused).
bool strains_from_sums(const calc_state *s, const lsq_sums &sums, float y, const float *value,
                       float *record);
