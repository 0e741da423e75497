#include "derivs/calc_lsq.h"

#include <cmath>

// Relative size of the determinant below which the fit counts as singular:
// det / trace^2 is 4 l1 l2 / (l1 + l2)^2 for the two eigenvalues, about the
// square of the neighbours' angular spread; float sums cannot resolve it much
// below this.
constexpr double LSQ_SINGULAR = 1e-6;

void lsq_add_neighbour(lsq_sums *s, int components, double dx, double dy, const double *du) {
    const double d2 = dx * dx + dy * dy;
    if (d2 == 0.0) return;
    const double w = 1.0 / (d2 * std::sqrt(d2));
    s->sxx += static_cast<float>(w * dx * dx);
    s->syy += static_cast<float>(w * dy * dy);
    s->sxy += static_cast<float>(w * dx * dy);
    for (int c = 0; c < components; c++) {
        s->sxu[c] += static_cast<float>(w * du[c] * dx);
        s->syu[c] += static_cast<float>(w * du[c] * dy);
    }
}

void lsq_sums_add(lsq_sums *to, const lsq_sums &from, int components) {
    to->sxx += from.sxx;
    to->syy += from.syy;
    to->sxy += from.sxy;
    for (int c = 0; c < components; c++) {
        to->sxu[c] += from.sxu[c];
        to->syu[c] += from.syu[c];
    }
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
