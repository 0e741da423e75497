// The block label dialog of stress analysis problems.
//
// Nineteen fields on two pages: the orthotropic elastic moduli (Young's
// moduli E1..E3, Poisson's ratios nu12, nu13, nu23, shear modulus G12) and
// the allowable stresses on the first; the thermal expansion coefficients
// with a temperature difference, and the body force c0 + c1 first + c2
// second of both components, on the second. While a page's "Anisotropic" is
// clear the material is isotropic: the moduli follow the first of each
// kind and G = E / (2 (1 + nu)). Poisson's ratio nu12 is the one of
// eps1 = sigma1 / E1 - nu12 sigma2 / E2.
//
// Chunks written, in this order, each in a new node, only with a material:
//   50 (30: E1 E2 E3 nu12 nu13 nu23 G12), 60 (22: alpha1..3, dT and a fifth
//   float carried over), 70 (26: c0 of both components, c1 of both, c2 of
//   both; N/m^3), 90 (10: allowable tensile and compressive stress, both
//   not 0). The body force's coefficients are per metre: shown per length
//   unit (stored x L, L the unit's length in metres).
#pragma once

#include "problem/datafile.h"

// E / (nu + 1) x 0.5.
double shear_modulus_from_young_poisson(double e, double nu);
// E / G x 0.5 - 1.
double poisson_from_young_shear(double e, double g);

// The dialog on the block label row. Returns 0 after OK (the chunks
// replaced, s.changed set when they differ from what was read), -1 after
// Cancel or Esc. Raises ERR_OUT_OF_MEMORY from writing chunks.
int edit_block_stress(label_store &s, char *row);
