#include "derivs/strcalc.h"

#include <cmath>

static bool strcalc_adjust_value(const calc_state *, float, float *) {
    return true;
}

bool strains_from_sums(const calc_state *, const lsq_sums &sums, float, const float *,
                       float *record) {
    const lsq_gradient gu = lsq_solve(sums, 0);
    const lsq_gradient gv = lsq_solve(sums, 1);
    return lsq_record_value(gu.gx, &record[0]) && lsq_record_value(gv.gy, &record[1]) &&
           lsq_record_value(0.5 * (gu.gy + gv.gx), &record[2]);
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
