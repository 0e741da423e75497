#include "derivs/strcalc.h"

#include <cmath>

static void strcalc_adjust_value(const calc_state *, float, float *) {}

bool strains_from_sums(const calc_state *, const lsq_sums &sums, float, const float *,
                       float *record) {
    const lsq_gradient gu = lsq_solve(sums, 0);
    const lsq_gradient gv = lsq_solve(sums, 1);
    record[0] = static_cast<float>(gu.gx);
    record[1] = static_cast<float>(gv.gy);
    record[2] = static_cast<float>(0.5 * (gu.gy + gv.gx));
    return std::isfinite(record[0]) && std::isfinite(record[1]) && std::isfinite(record[2]);
}

// The stress solver's tables: 397 vertices and 3276 blocks (each in one
// 64 KB segment); the edges are not limited that way.
const calc_flavour strcalc_flavour = {
    2,                         // components
    3,                         // record_floats
    50,                        // material_tag: elastic moduli
    {397, 65535, 3276, 0, 0},  // vertices, edges, blocks
    strcalc_adjust_value,
    strains_from_sums,
};
