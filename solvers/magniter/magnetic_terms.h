// The element terms of nonlinear magnetostatics (MAGNITER.OVL).
//
// MAGNITER solves for the vector potential A (r A in axisymmetric problems)
// when some block's reluctivity is a B-H curve, by the Newton driver
// (newton_driver.h). In every outer step a curve block takes, per triangle,
// nu and dnu/ds at s = B^2 = |grad A|^2 (grad (r A) over the centroid radius,
// squared, in axisymmetric problems) and assembles
//
//   residual  r_R -= c (A_R - A_S), c the coupling with nu, and the loads
//   matrix    c - E dnu/ds (g . beta_R)(g . beta_S) / D: the exact tangent of
//             the element's residual in plane problems (g the element
//             gradient, beta_i the gradient of node i's shape function
//             times D); its row sums stay 0, so the mesh-edge form holds
//   chain     the boundary segment's chain part with the differential
//             reluctivity nu + 2 s dnu/ds
//
// with E = 1 in plane problems and 1 / r at the mesh edge's middle in
// axisymmetric ones (0 on the axis). Blocks of constant reluctivity, current
// densities, coercive forces, surface and point currents and the 'Zero flux'
// edges are the linear solver's terms in residual form.
//
// This module owns MAGNITER's readers (a curve for tag 0; convection chunks
// skipped), its data checks and its terms.
#pragma once

#include <cstdint>

#include "solvers/common/physical_data.h"
#include "solvers/newton/newton_driver.h"

// Block data flag of MAGNITER beyond the field solvers': the reluctivity is
// the B-H curve curve_table()[index].material.
enum : uint8_t { MAGNETIC_BH_CURVE = 0x08 };

extern const label_data_readers magnetic_data_readers;

// The frame's model checks, then the data: constant reluctivities positive
// and finite, a B-H curve's initial slope positive.
void magnetic_check_model(solver_state *s);

extern const newton_terms magnetic_terms;
