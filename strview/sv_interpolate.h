// Displacements and strains between the nodes: linear in a triangle of the
// paged-in block (its nodes' first strain triples, the block's side), and the
// stress point there.
#pragma once

#include <cstdint>

#include "strview/stress.h"

// One component at P from its values at the triangle's corners n0, n1, n2:
// f0 + ((dy ax - dx ay)(f2 - f0) - (dy bx - dx by)(f1 - f0)) / (ax by - ay bx),
// a = n1 - n0, b = n2 - n0, d = P - n0; f0 for a degenerate triangle.
double interpolate_linear(const double n0[2], const double n1[2], const double n2[2], double f0,
                          double f1, double f2, double px, double py);

// The stress point at (x, y) (descriptor units) in h's triangle of the paged-in
// block: interpolated displacement, strains and linked temperature, position in
// metres.
stress_point triangle_stress_point(int16_t h, double x, double y);
