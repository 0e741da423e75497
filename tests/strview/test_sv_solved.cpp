// STRVIEW on what STRFEM and STRCALC really wrote: its stresses against the
// closed forms of the thick cylinder, free thermal expansion, a bar pulled
// uniaxially and the plate with a hole.
#include <gtest/gtest.h>

#include <cmath>

#include "strview/stress.h"
#include "strview/sv_commands.h"
#include "strview/sv_records.h"
#include "sv_harness.h"
#include "tests/strfem/stress_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

constexpr float E = 2e11f, NU = 0.3f;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// Solves p with STRFEM and STRCALC and loads the results into STRVIEW.
void solve_and_load(runner &run, const problem &p) {
    outcome o = run.solve(p, true);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    ASSERT_EQ(sv_harness_load_message(run.dir.dir + "/p.pbm"), "");
}

// The values at (x, y), moved 1e-7 towards the first quadrant's inside so
// that a point on a side or an arc's chord lies in a triangle.
point_record13 at(double x, double y) {
    point_record13 r{};
    const double d = 1e-7;
    x += x < 0.05 ? d : -d;
    y += y < 0.05 ? d : -d;
    EXPECT_EQ(sv_values_at_point(x, y, &r), 1) << x << " " << y;
    return r;
}

}  // namespace

// The thick cylinder a = 0.1, b = 0.2 under p = 1e8 inside, plane strain:
// sigma_r = A - B / r^2, sigma_theta = A + B / r^2 with A = p a^2 / (b^2 - a^2),
// B = A b^2; on the x axis sigma_x = sigma_r. The calculator's strains at a
// boundary node come from a one-sided fit, first order in the spacing there:
// with 9 even rings the radial stress at the bore comes out about 30 % low
// (the error is about (1 - nu) / (1 - 2 nu) B h / a^3 for a ring spacing h), so
// the 240 nodes are 19 rings growing by 1.1 outwards and 11 cells along the arc.
TEST(StrviewSolved, LameCylinder) {
    problem p = quarter_cylinder(true, E, NU);
    std::vector<double> radii = {0.1};
    double h = 0.1 * (1.1 - 1) / (std::pow(1.1, 19) - 1);
    for (int i = 0; i < 19; i++, h *= 1.1) radii.push_back(radii.back() + h);
    radii.back() = 0.2;
    p.model.m = sector_mesh(radii, 0, M_PI / 2, 11, [](double, double) { return 0; });
    runner run;
    solve_and_load(run, p);
    const double A = 1e8 * 0.01 / 0.03, B = A * 0.04;
    // First-order elements and nodal strains: the hoop stress within 6 % of
    // itself, the radial one within 7 % of the pressure at the bore and 5 %
    // elsewhere.
    struct probe {
        double r, tolerance;  // the radial stress's, relative to the pressure
    };
    for (probe q : {probe{0.1, 0.07}, probe{0.15, 0.05}, probe{0.2, 0.05}}) {
        // Just inside the annulus, on the x axis and on the y axis.
        const double r = q.r * (q.r < 0.15 ? 1 + 1e-6 : 1 - 1e-6);
        point_record13 v{}, w{};
        ASSERT_EQ(sv_values_at_point(r, 1e-7, &v), 1) << q.r;
        ASSERT_EQ(sv_values_at_point(1e-7, r, &w), 1) << q.r;
        double radial = A - B / (q.r * q.r), hoop = A + B / (q.r * q.r);
        EXPECT_NEAR(v.q[SV_SIGMA_Y], hoop, 0.06 * hoop) << q.r;
        EXPECT_NEAR(w.q[SV_SIGMA_X], hoop, 0.06 * hoop) << q.r;
        RecordProperty("sigma_r_" + std::to_string(q.r), std::to_string(v.q[SV_SIGMA_X]));
        EXPECT_NEAR(v.q[SV_SIGMA_X], radial, q.tolerance * 1e8) << q.r;
        EXPECT_NEAR(w.q[SV_SIGMA_Y], radial, q.tolerance * 1e8) << q.r;
        // Plane strain: sigma_z = nu (sigma_r + sigma_theta).
        EXPECT_NEAR(v.q[SV_SIGMA_Z], NU * (radial + hoop), q.tolerance * 1e8) << q.r;
    }
}

// A plate 0.1 x 0.05 held at one corner and in x at another, heated freely,
// and the same plate pulled by 1e8 Pa on x = 0.1.
TEST(StrviewSolved, FreeExpansionAndUniaxialPull) {
    auto plate = [](int16_t problem_class, bool plane_strain, chunk load) {
        problem p;
        p.problem_class = p.model.problem_class = problem_class;
        p.plane_strain = plane_strain;
        p.model.m = rectangle_mesh(0, 0.1, 10, 0, 0.05, 5, [](double, double) { return 0; });
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Rim", "Pin", "Slide", "End"};
        p.model.edge_label = [](point a, point b, int, int) {
            return near(a.x, 0.1) && near(b.x, 0.1) ? 4 : 1;
        };
        p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}, {point_at(p.model.m, 0, 0.05), 3}};
        p.data.blocks = {{"Steel", {moduli(E, NU)}}};
        p.data.edges = {{"Rim", {}}, {"End", {load}}};
        p.data.vertices = {{"Pin", {fixed_x(0), fixed_y(0)}}, {"Slide", {fixed_x(0)}}};
        return p;
    };
    const float alpha = 1.2e-5f, dT = 100;
    struct kind {
        int16_t problem_class;
        bool plane_strain;
    };
    for (kind k : {kind{0, false}, kind{0, true}, kind{1, false}}) {
        problem p = plate(k.problem_class, k.plane_strain, chunk{160, {0, 0}});
        p.data.blocks = {{"Steel", {moduli(E, NU), expansion(alpha, dT)}}};
        runner run;
        solve_and_load(run, p);
        const double free_stress = E * double(alpha) * dT;
        for (double x : {0.0, 0.05, 0.1})
            for (double y : {0.0, 0.03}) {
                point_record13 v = at(x, y);
                for (int t : {SV_SIGMA_X, SV_SIGMA_Y, SV_TAU_XY})
                    EXPECT_NEAR(v.q[t], 0, 5e-3 * free_stress) << k.problem_class << x << y << t;
                // Plane strain holds the body at e_z = 0: sigma_z = -E alpha dT.
                EXPECT_NEAR(v.q[SV_SIGMA_Z], k.plane_strain ? -free_stress : 0, 5e-3 * free_stress);
                if (!k.plane_strain) {
                    EXPECT_NEAR(v.q[SV_VON_MISES], 0, 5e-3 * free_stress);
                }
            }
    }
    // Pulled: x = 0 held in x, its lower corner in y too.
    problem p = plate(0, false, surface_force(1e8f, 0));
    p.model.labels.push_back("Left");
    p.model.edge_label = [](point a, point b, int, int) {
        if (near(a.x, 0.1) && near(b.x, 0.1)) return 4;
        return near(a.x, 0) && near(b.x, 0) ? 5 : 1;
    };
    p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}};
    p.data.edges.push_back({"Left", {law_x(0)}});
    p.data.vertices = {{"Pin", {fixed_y(0)}}, {"Slide", {}}};
    runner run;
    solve_and_load(run, p);
    for (double x : {0.0, 0.05, 0.1})
        for (double y : {0.0, 0.02, 0.05}) {
            point_record13 v = at(x, y);
            EXPECT_NEAR(v.q[SV_VON_MISES], 1e8, 1e8 * 1e-3) << x << " " << y;
            EXPECT_NEAR(v.q[SV_TRESCA], 1e8, 1e8 * 1e-3) << x << " " << y;
            EXPECT_NEAR(v.q[SV_SIGMA_1], 1e8, 1e8 * 1e-3) << x << " " << y;
        }
}

// The plate with a hole (a quarter of 0.2 x 0.2 with a hole of radius 0.01,
// pulled by 1e8 Pa, 13 x 19 nodes): sigma_x at the top of the hole is about
// three times the pull, and the pull itself far from it.
TEST(StrviewSolved, PlateWithAHole) {
    problem p;
    p.model.m = plate_with_hole(12, 18);
    p.model.region_label = {0};
    p.model.labels = {"Plate", "XSym", "YSym", "Pull"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.y == 0 && b.y == 0) return 1;
        if (a.x == 0 && b.x == 0) return 2;
        if (near(a.x, 0.1) && near(b.x, 0.1)) return 3;
        return -1;
    };
    p.data.blocks = {{"Plate", {moduli(E, NU)}}};
    p.data.edges = {{"XSym", {law_y(0)}}, {"YSym", {law_x(0)}}, {"Pull", {surface_force(1e8f, 0)}}};
    runner run;
    solve_and_load(run, p);
    point_record13 top = at(0, 0.01);
    RecordProperty("concentration", std::to_string(top.q[SV_SIGMA_X] / 1e8));
    EXPECT_GT(top.q[SV_SIGMA_X], 2.6e8);
    EXPECT_LT(top.q[SV_SIGMA_X], 3.2e8);
    // At the side of the hole the pull's direction is compressed: about -p.
    point_record13 side = at(0.01, 0);
    EXPECT_LT(side.q[SV_SIGMA_Y], -0.6e8);
    point_record13 far = at(0.1, 0.1);
    EXPECT_NEAR(far.q[SV_SIGMA_X], 1e8, 0.1e8);
}
