#include "derivs/postcalc.h"

#include <cmath>

static bool axisymmetric_magnetostatics(const calc_state *s) {
    return problem_is_axisymmetric_magnetostatics(s->reader.problem);
}

static void postcalc_adjust_value(const calc_state *s, float y, float *value) {
    if (!axisymmetric_magnetostatics(s)) return;
    value[0] = (y == 0.0f) ? 0.0f : value[0] / y;
}

bool derivatives_from_sums(const calc_state *s, const lsq_sums &sums, float y, const float *value,
                           float *record) {
    const lsq_gradient g = lsq_solve(sums, 0);
    double r0, r1;
    if (s->reader.problem.type == PROBLEM_MAGNETOSTATICS) {
        if (s->reader.problem.problem_class == CLASS_AXISYMMETRIC)
            r0 = (y == 0.0f) ? 2.0 * g.gy : g.gy + double{value[0]} / y;
        else
            r0 = g.gy;
        r1 = -g.gx;
    } else {
        r0 = -g.gx;
        r1 = -g.gy;
    }
    record[0] = static_cast<float>(r0);
    record[1] = static_cast<float>(r1);
    return std::isfinite(record[0]) && std::isfinite(record[1]);
}

// Each table of the original program had to fit in one 64 KB segment.
const calc_flavour postcalc_flavour = {
    1,                         // components
    2,                         // record_floats
    0,                         // material_tag
    {4095, 1638, 4095, 0, 0},  // vertices, edges, blocks
    postcalc_adjust_value,
    derivatives_from_sums,
};
