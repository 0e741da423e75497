#include "derivs/postcalc.h"

#include <cmath>

#include "lib/float_bits.h"

static bool axisymmetric_magnetostatics(const calc_state *s) {
    return problem_is_axisymmetric_magnetostatics(s->reader.problem);
}

// A = (r A) / r, formed in double: a node just off the axis may give an A
// that no reader of results files accepts, which is refused.
static bool postcalc_adjust_value(const calc_state *s, float y, float *value) {
    if (!axisymmetric_magnetostatics(s)) return true;
    if (y == 0.0f) {
        value[0] = 0.0f;
        return true;
    }
    const double a = double{value[0]} / double{y};
    if (std::fabs(a) > double{FLOAT_BOUND_NODE_VALUE}) return false;
    value[0] = static_cast<float>(a);
    return true;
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
    return lsq_record_value(r0, &record[0]) && lsq_record_value(r1, &record[1]);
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
