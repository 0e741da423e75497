#include "derivs/calc_lsq.h"

#include <cmath>

#include "lib/float_bits.h"

// Relative size of the determinant below which the fit counts as singular:
// det / trace^2 is 4 l1 l2 / (l1 + l2)^2 for the two eigenvalues, about the
// square of the neighbours' angular spread; float sums cannot resolve it much
// below this.
constexpr double LSQ_SINGULAR = 1e-6;

namespace {

// The sums in a fixed order: sxx, syy, sxy, then (sxu, syu) per component.
constexpr int LSQ_TERMS = 3 + 2 * CALC_MAX_COMPONENTS;

// Adds each term, rounded to a float, to its float sum, when every term and
// every new sum stays within the bound; otherwise changes nothing.
bool lsq_add_terms(lsq_sums *s, int components, const double *t) {
    float *sum[LSQ_TERMS] = {&s->sxx, &s->syy, &s->sxy};
    for (int c = 0; c < components; c++) {
        sum[3 + 2 * c] = &s->sxu[c];
        sum[4 + 2 * c] = &s->syu[c];
    }
    const int n = 3 + 2 * components;
    for (int k = 0; k < n; k++) {
        if (!std::isfinite(t[k]) || std::fabs(t[k]) > LSQ_SUM_BOUND) return false;
        if (std::fabs(double{*sum[k]} + double{static_cast<float>(t[k])}) > LSQ_SUM_BOUND)
            return false;
    }
    for (int k = 0; k < n; k++) *sum[k] += static_cast<float>(t[k]);
    return true;
}

}  // namespace

bool lsq_add_neighbour(lsq_sums *s, int components, double dx, double dy, const double *du) {
    const double d2 = dx * dx + dy * dy;
    if (d2 == 0.0) return true;
    // d^3 below 1e-250 gives a weight whose sums no float holds (each is at
    // least about 1 / d); refused before the weight, or its product with a
    // difference of values, can leave the double range.
    const double cube = d2 * std::sqrt(d2);
    if (cube < 1e-250) return false;
    const double w = 1.0 / cube;
    double t[LSQ_TERMS] = {w * dx * dx, w * dy * dy, w * dx * dy};
    for (int c = 0; c < components; c++) {
        t[3 + 2 * c] = w * du[c] * dx;
        t[4 + 2 * c] = w * du[c] * dy;
    }
    return lsq_add_terms(s, components, t);
}

bool lsq_sums_add(lsq_sums *to, const lsq_sums &from, int components) {
    double t[LSQ_TERMS] = {from.sxx, from.syy, from.sxy};
    for (int c = 0; c < components; c++) {
        t[3 + 2 * c] = from.sxu[c];
        t[4 + 2 * c] = from.syu[c];
    }
    return lsq_add_terms(to, components, t);
}

bool lsq_record_value(double v, float *out) {
    if (!std::isfinite(v) || std::fabs(v) > double{FLOAT_BOUND_DERIVATIVE}) return false;
    *out = static_cast<float>(v);
    return true;
}

lsq_gradient lsq_solve(const lsq_sums &s, int c) {
    const double sxx = s.sxx, syy = s.syy, sxy = s.sxy, sxu = s.sxu[c], syu = s.syu[c];
    const double det = syy * sxx - sxy * sxy;
    const double trace = sxx + syy;
    if (det > LSQ_SINGULAR * trace * trace)
        return {(syy * sxu - sxy * syu) / det, (sxx * syu - sxy * sxu) / det};
    // Rank one or none: M = trace e e^T, whose pseudo-inverse is M / trace^2,
    // gives the slope along e and none across it.
    if (trace > 0.0) {
        const double t2 = trace * trace;
        return {(sxx * sxu + sxy * syu) / t2, (sxy * sxu + syy * syu) / t2};
    }
    if (std::isfinite(trace) && std::isfinite(sxu) && std::isfinite(syu)) return {0.0, 0.0};
    return {NAN, NAN};
}
