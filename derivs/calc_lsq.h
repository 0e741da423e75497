// Least-squares gradients at a mesh node.
//
// A node's gradient is the plane through its own value that fits the values
// of its mesh neighbours best, each neighbour weighted by 1 / d^3 (d its
// distance), so that the closest neighbours count most. With dx, dy the
// neighbour's offset and du its difference in value, the fit minimises
// sum w (du - gx dx - gy dy)^2, whose normal equations are
//
//     | Sxx Sxy | |gx|   |Sxu|        Sxx = sum w dx^2, Syy = sum w dy^2,
//     | Sxy Syy | |gy| = |Syu|,       Sxy = sum w dx dy, Sxu = sum w du dx, ...
//
// The sums of several blocks or sectors add, so a fit over a union of blocks
// is the sum of the blocks' sums. Distances and weights are computed in
// double, the sums kept in floats.
//
// The sums carry one (Sxu, Syu) pair per value component: one for a potential,
// two for a displacement.
//
// A singular fit has a defined answer: when the neighbours lie on one line
// (or nearly so, det <= 1e-6 trace^2), the gradient is the pseudo-inverse
// solution, the derivative along that line with nothing across it; a node
// without neighbours gets the gradient 0. No fit gives NaN.
//
// The float sums are kept within LSQ_SUM_BOUND: two nodes that all but
// coincide (a model changed after the solve) give weights of 1 / d^3 that no
// float holds, and such a neighbour is refused rather than summed, so that
// nothing here overflows. The callers treat the refusal as an invalid mesh.
//
// This module owns the sums and their solution; walking a node's mesh ring and
// the meaning of the derivative record (field, flux, induction) belong to the
// calculator (calc_derivs.h).
#pragma once

#include <cstdint>

constexpr int CALC_MAX_COMPONENTS = 2;  // values per node: potential 1, displacement 2
constexpr int CALC_MAX_RECORD = 3;      // floats of a derivative record: 2, strains 3

// The weighted sums of one node over some of its neighbours. All zero: none.
struct lsq_sums {
    float sxx, syy, sxy;             // sum w dx^2, w dy^2, w dx dy (w = 1/d^3; 1/m)
    float sxu[CALC_MAX_COMPONENTS];  // sum w du dx per component (value units / m^2)
    float syu[CALC_MAX_COMPONENTS];  // sum w du dy per component
};

// The gradient of one component.
struct lsq_gradient {
    double gx, gy;  // du/dx, du/dy (value units / m)
};

// Largest magnitude of a sum (1/m or value units / m^2): far above what any
// mesh the mesher makes gives, far below the float range, so that adding a
// few such sums and their products in lsq_solve stay finite.
constexpr double LSQ_SUM_BOUND = 1e36;

// Adds one neighbour at offset (dx, dy) from the node whose values differ by
// du[0 .. components - 1]. A neighbour at distance 0 carries no slope and is
// left out. Returns false, leaving s unchanged, when a sum would pass
// LSQ_SUM_BOUND (the neighbour lies all but on the node).
bool lsq_add_neighbour(lsq_sums *s, int components, double dx, double dy, const double *du);

// to += from. Returns false, leaving to unchanged, when a sum would pass
// LSQ_SUM_BOUND.
bool lsq_sums_add(lsq_sums *to, const lsq_sums &from, int components);

// The least-squares gradient of component c from the sums (see above for the
// singular case). Non-finite sums give a non-finite gradient, which the caller
// must refuse.
lsq_gradient lsq_solve(const lsq_sums &s, int c);

// v as one float of a derivative record, in *out; false, *out unchanged,
// when v is not finite or beyond what the readers of results files accept
// (FLOAT_BOUND_DERIVATIVE). Never converts a value that would overflow.
bool lsq_record_value(double v, float *out);
