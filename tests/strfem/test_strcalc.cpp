// STRCALC after STRFEM on plates whose whole boundary is prescribed by
// linear laws, so that the solved field is that linear field: a rigid motion
// has no strain, a stretch and a shear have theirs.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/strfem/stress_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

TEST(Strcalc, StrainsOfLinearFields) {
    struct row {
        const char *what;
        float ux[3], uy[3];  // c0, c1 x, c2 y
        double ex, ey, exy;
    };
    const float t = 1e-4f;  // a small rotation
    const row rows[] = {
        {"translation and rotation", {2e-3f, 0, -t}, {-1e-3f, t, 0}, 0, 0, 0},
        {"stretch along x", {0, 3e-4f, 0}, {0, 0, 0}, 3e-4, 0, 0},
        {"stretch and shear", {0, 1e-4f, 2e-4f}, {0, 4e-4f, -5e-5f}, 1e-4, -5e-5, 3e-4},
    };
    for (const row &r : rows) {
        problem p;
        p.model.m = rectangle_mesh(0, 0.1, 6, 0, 0.05, 4, [](double, double) { return 0; });
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Rim"};
        p.model.edge_label = [](point, point, int, int) { return 1; };
        p.data.blocks = {{"Steel", {moduli(2e11f, 0.3f)}}};
        p.data.edges = {
            {"Rim", {law_x(r.ux[0], r.ux[1], r.ux[2]), law_y(r.uy[0], r.uy[1], r.uy[2])}}};
        runner run;
        outcome o = run.solve(p, true);
        ASSERT_EQ(o.status, 0) << r.what << ": " << o.message << o.err;
        const double scale = 1e-4;
        for (size_t i = 0; i < o.strain.size(); i++) {
            EXPECT_NEAR(o.strain[i][0], r.ex, 1e-3 * scale) << r.what << " point " << i;
            EXPECT_NEAR(o.strain[i][1], r.ey, 1e-3 * scale) << r.what << " point " << i;
            EXPECT_NEAR(o.strain[i][2], r.exy, 1e-3 * scale) << r.what << " point " << i;
        }
    }
}

}  // namespace
