// The material of the current block and what it derives from the field: the
// derived vector (electric displacement D = eps E, magnetic field strength
// H = nu B - Hc, with Hc the coercive force of a magnet and 0 elsewhere, heat
// flux q = lambda times the stored vector, the negative gradient) and the material
// property shown (relative permittivity, relative permeability, conductivity),
// for constant materials and for curves of the data file.
//
// The current material is part of show_state; making a block current again
// does nothing. Callers that page a block in make its material current before
// they evaluate derived quantities.
#pragma once

#include <cstdint>

#include "show/records.h"

// 1 / mu0 in A/(T m) and 1 / eps0 in m/F.
constexpr double SHOW_INV_MU0 = 795774.7154594775;
constexpr double SHOW_INV_EPS0 = 112940906675.81459;

// Makes the block's material current: its two coefficients, or its curve for a
// nonlinear block; an inactive block (or -1) has coefficients 0.
void select_block_material(int16_t block);

// Forgets the current material (the next selection reads it again).
void forget_block_material();

// The index of the curve point that starts the segment holding x: the last
// point at or beyond the last x, else by bisection (the first point below it).
int find_curve_segment(double x);

// The nonlinear coefficient at x on the current curve: heat transfer takes the
// curve's value (conductivity at the temperature x), continued straight below
// the first point; the other classes take f(x) / x (reluctivity H(B) / B at
// the flux density x), and the first point's slope at x = 0.
double show_curve_value(double x);

// The derived vector of a field vector at a node of the given value, with the
// current material: D = eps E; H = nu B - Hc (nu of the curve at |B| for a
// nonlinear material, whose curve holds H shifted by Hc); q = lambda (-grad T).
// Every display of D, H or q (values, ranges, vectors, integrals) derives it here.
struct show_vector {
    double x, y;
};
show_vector flux_from_field(double value, const float field[2]);

// The material property at a node: relative permittivity (class 0), relative
// permeability (class 1) or conductivity (class 2).
double material_property_at(double value, const float field[2]);
