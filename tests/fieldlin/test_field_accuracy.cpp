// The field solvers against analytic solutions: patch tests that first-order
// triangles reproduce exactly, and smooth fields with the discretisation's
// calibrated tolerance.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fieldlin/field_run.h"

using namespace field_fixture;
using namespace field_run;

namespace {

constexpr double MU0 = 4e-7 * M_PI;

struct both_programs : ::testing::TestWithParam<program> {
    runner run;
    // What the solver's own tolerance leaves: FIELDLIN computes in floats at
    // normal precision; FIELDHP in doubles at high precision, its results
    // stored as floats (a float's resolution is 6e-8).
    double tolerance(double scale) const { return (GetParam() == FIELDLIN ? 2e-5 : 2e-7) * scale; }
    outcome solve(problem p) {
        p.precision = GetParam() == FIELDLIN ? 1 : 2;
        return run.solve(GetParam(), p);
    }
};

// Two dielectric layers between plates at x = 0 (U = 0) and x = 1 (U = 100):
// eps 1 in x < 0.5, eps 3 beyond. U is linear in each layer, 75 at the
// interface, which the elements reproduce exactly.
TEST_P(both_programs, TwoLayerDielectricIsExact) {
    problem p;
    p.model.m =
        rectangle_mesh(0, 1, 8, 0, 0.5, 3, [](double x, double) { return x < 0.5 ? 0 : 1; });
    p.model.region_label = {0, 1};
    p.model.labels = {"Eps1", "Eps3", "Zero", "Hundred"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 2;
        if (a.x == 1 && b.x == 1) return 3;
        return -1;
    };
    p.data.blocks = {{"Eps1", {material(1)}}, {"Eps3", {material(3)}}};
    p.data.edges = {{"Zero", {law(0)}}, {"Hundred", {law(100)}}};
    outcome o = solve(p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    ASSERT_TRUE(o.has_results);
    ASSERT_EQ(o.values.size(), o.model.node_order.size());
    for (size_t i = 0; i < p.model.m.points.size(); i++) {
        double x = p.model.m.points[i].x;
        double expected = x < 0.5 ? 150 * x : 75 + 50 * (x - 0.5);
        EXPECT_NEAR(o.at_point[i], expected, tolerance(100)) << "x=" << x;
    }
}

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// The largest difference between the values and f at the mesh points that
// have a node.
template <class F>
double max_error(const outcome &o, const mesh &m, F &&f) {
    double e = 0;
    for (size_t i = 0; i < m.points.size(); i++)
        if (!std::isnan(o.at_point[i])) e = std::max(e, std::fabs(o.at_point[i] - f(m.points[i])));
    return e;
}

#define ASSERT_SOLVED(o)                                \
    ASSERT_EQ((o).status, 0) << (o).message << (o).err; \
    ASSERT_TRUE((o).has_results);                       \
    ASSERT_EQ((o).values.size(), (o).model.node_order.size())

// Both plates at 50 V: the solution is constant, and the first step may find
// nothing left to do.
TEST_P(both_programs, AConstantSolution) {
    problem p;
    p.model.m = rectangle_mesh(0, 1, 6, 0, 0.5, 3, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Air", "Plates"};
    p.model.edge_label = [](point a, point b, int, int) {
        return (a.x == 0 && b.x == 0) || (a.x == 1 && b.x == 1) ? 1 : -1;
    };
    p.data.blocks = {{"Air", {material(1)}}};
    p.data.edges = {{"Plates", {law(50)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    EXPECT_LE(max_error(o, p.model.m, [](point) { return 50.0; }), tolerance(50));
}

// Coaxial capacitor, a quarter of the annulus a < r < b, U(a) = 100, U(b) = 0,
// natural conditions on the cuts: U = 100 ln(b/r) / ln(b/a), 275 nodes.
TEST_P(both_programs, CoaxialCapacitorPlane) {
    const double a = 0.01, b = 0.03;
    problem p;
    p.model.m = sector_mesh(a, b, 10, 0, M_PI / 2, 24, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Gap", "Inner", "Outer"};
    p.model.edge_label = [&](point u, point v, int, int) {
        double ru = std::hypot(u.x, u.y), rv = std::hypot(v.x, v.y);
        if (near(ru, a) && near(rv, a)) return 1;
        if (near(ru, b) && near(rv, b)) return 2;
        return -1;
    };
    p.model.arc_radius = [&](point u, point) {
        double r = std::hypot(u.x, u.y);
        return near(r, a) ? float(a) : near(r, b) ? float(b) : 0.0f;
    };
    p.data.blocks = {{"Gap", {material(8.854e-12f)}}};
    p.data.edges = {{"Inner", {law(100)}}, {"Outer", {law(0)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    EXPECT_LE(max_error(o, p.model.m,
                        [&](point q) {
                            return 100 * std::log(b / std::hypot(q.x, q.y)) / std::log(b / a);
                        }),
              0.1);
}

// The same gap as an axisymmetric cylinder, z in [0, 0.02] along x, r in
// [a, b] along y, 231 nodes: the radius weight makes it logarithmic (plane
// weighting would give a straight line, 50 at r = 0.02).
TEST_P(both_programs, CoaxialCapacitorAxisymmetric) {
    const double a = 0.01, b = 0.03;
    problem p;
    p.problem_class = p.model.problem_class = 1;
    p.model.m = rectangle_mesh(0, 0.02, 10, a, b, 20, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Gap", "Inner", "Outer"};
    p.model.edge_label = [&](point u, point v, int, int) {
        if (near(u.y, a) && near(v.y, a)) return 1;
        if (near(u.y, b) && near(v.y, b)) return 2;
        return -1;
    };
    p.data.blocks = {{"Gap", {material(8.854e-12f)}}};
    p.data.edges = {{"Inner", {law(100)}}, {"Outer", {law(0)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    EXPECT_LE(
        max_error(o, p.model.m, [&](point q) { return 100 * std::log(b / q.y) / std::log(b / a); }),
        0.1);
}

// A 'U = const' line across a box between 0 and 100: an equipotential there
// anyway, so U stays linear, 50 on the line.
TEST_P(both_programs, ConstantPotentialLineAcrossTheField) {
    problem p;
    p.model.m =
        rectangle_mesh(0, 1, 8, 0, 0.5, 4, [](double x, double) { return x < 0.5 ? 0 : 1; });
    p.model.region_label = {0, 0};
    p.model.labels = {"Air", "Left", "Right", "Line"};
    p.model.edge_label = [](point u, point v, int, int) {
        if (u.x == 0 && v.x == 0) return 1;
        if (u.x == 1 && v.x == 1) return 2;
        if (u.x == 0.5 && v.x == 0.5) return 3;
        return -1;
    };
    p.data.blocks = {{"Air", {material(1)}}};
    p.data.edges = {{"Left", {law(0)}}, {"Right", {law(100)}}, {"Line", {const_potential()}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    EXPECT_LE(max_error(o, p.model.m, [](point q) { return 100 * q.x; }), tolerance(100));
}

// A floating 'U = const' conductor, a square hole in the middle of a box held
// at 0 on the left and 100 on the right, natural above and below; the mesh is
// mirror-symmetric, so the conductor takes exactly 50, every one of its nodes.
TEST_P(both_programs, FloatingConductorTakesTheMiddlePotential) {
    problem p;
    // Air around the hole in four simply connected pieces.
    p.model.m = rectangle_mesh(
        0, 3, 24, 0, 1, 8,
        [](double x, double y) {
            if (x > 1.25 && x < 1.75 && y > 0.25 && y < 0.75) return 4;  // the conductor
            if (x < 1.25) return 0;
            if (x > 1.75) return 1;
            return y < 0.5 ? 2 : 3;
        },
        true);
    p.model.region_label = {0, 0, 0, 0, -1};
    p.model.labels = {"Air", "Left", "Right", "Conductor"};
    p.model.edge_label = [](point u, point v, int l, int r) {
        if (u.x == 0 && v.x == 0) return 1;
        if (u.x == 3 && v.x == 3) return 2;
        if (l == 4 || r == 4) return 3;
        return -1;
    };
    p.data.blocks = {{"Air", {material(1)}}};
    p.data.edges = {{"Left", {law(0)}}, {"Right", {law(100)}}, {"Conductor", {const_potential()}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    int on_conductor = 0;
    for (size_t i = 0; i < p.model.m.points.size(); i++) {
        point q = p.model.m.points[i];
        if (q.x >= 1.25 && q.x <= 1.75 && q.y >= 0.25 && q.y <= 0.75 &&
            !std::isnan(o.at_point[i])) {
            EXPECT_NEAR(o.at_point[i], 50.0, tolerance(100)) << q.x << "," << q.y;
            on_conductor++;
        }
    }
    EXPECT_EQ(on_conductor, 16);  // the hole's boundary nodes; its inside has none
}

// Heat slab 0 < x < L, k = 50, T(0) = 100, convection alpha = 500 to T0 = 20 at
// x = L: T = 100 - 400 x, T(L) = 60; with a source Q = 1e5 W/m^3 T = 100 - 250 x
// - 1000 x^2, T(L) = 65, T(L/2) = 85, on 126 nodes within 0.01 K.
TEST_P(both_programs, HeatSlabWithConvectionAndSource) {
    for (float q : {0.0f, 1e5f}) {
        problem p;
        p.type = 2;
        p.model.m = rectangle_mesh(0, 0.1, 20, 0, 0.025, 5, [](double, double) { return 0; });
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Hot", "Cooled"};
        p.model.edge_label = [](point u, point v, int, int) {
            if (u.x == 0 && v.x == 0) return 1;
            if (near(u.x, 0.1) && near(v.x, 0.1)) return 2;
            return -1;
        };
        p.data.blocks = {{"Steel", {material(50)}}};
        if (q != 0) p.data.blocks[0].chunks.push_back(volume_source(q));
        p.data.edges = {{"Hot", {law(100)}}, {"Cooled", {convection(20, 500)}}};
        outcome o = solve(p);
        ASSERT_SOLVED(o);
        EXPECT_LE(max_error(o, p.model.m,
                            [&](point r) {
                                return q == 0 ? 100 - 400 * r.x
                                              : 100 - 250 * r.x - 1000 * r.x * r.x;
                            }),
                  0.01)
            << "Q = " << q;
    }
}

// A magnet slab: the lower half of a 0.02 m square magnetised along x with
// Hc = 1e6 A/m, A = 0 at y = 0 and y = 0.02, air reluctivity throughout:
// A(0.01) = mu0 Hc t / 2 = 6.2832e-3 Wb/m, linear in each half.
TEST_P(both_programs, MagnetSlab) {
    problem p;
    p.type = 1;
    p.model.m =
        rectangle_mesh(0, 0.02, 8, 0, 0.02, 8, [](double, double y) { return y < 0.01 ? 0 : 1; });
    p.model.region_label = {0, 1};
    p.model.labels = {"Magnet", "Air", "Zero"};
    p.model.edge_label = [](point u, point v, int, int) {
        return (u.y == 0 && v.y == 0) || (near(u.y, 0.02) && near(v.y, 0.02)) ? 2 : -1;
    };
    p.data.blocks = {{"Magnet", {material(float(1 / MU0)), coercive(1e6f, 0)}},
                     {"Air", {material(float(1 / MU0))}}};
    p.data.edges = {{"Zero", {law(0)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    const double peak = MU0 * 1e6 * 0.01 / 2;
    EXPECT_LE(max_error(o, p.model.m,
                        [&](point r) {
                            return r.y <= 0.01 ? peak * r.y / 0.01 : peak * (0.02 - r.y) / 0.01;
                        }),
              tolerance(peak) + 1e-6 * peak);
}

// A line current: a wire of radius a = 5 mm with J = 1e6 A/m^2 in a quarter
// disk of radius R = 50 mm, A = 0 at R, natural cuts: A(0) = mu0 I / (2 pi)
// (ln(R/a) + 1/2) with I = J pi a^2, within 2 % (the polygon's area).
TEST_P(both_programs, LineCurrent) {
    const double a = 0.005, R = 0.05;
    std::vector<double> radii;
    for (int i = 1; i <= 5; i++) radii.push_back(a * i / 5);
    for (int i = 1; i <= 15; i++) radii.push_back(a * std::pow(R / a, i / 15.0));
    radii.back() = R;
    problem p;
    p.type = 1;
    p.model.m =
        disk_sector_mesh(radii, 0, M_PI / 2, 12, [&](double r, double) { return r < a ? 0 : 1; });
    p.model.region_label = {0, 1};
    p.model.labels = {"Wire", "Air", "Far"};
    p.model.edge_label = [&](point u, point v, int, int) {
        return near(std::hypot(u.x, u.y), R) && near(std::hypot(v.x, v.y), R) ? 2 : -1;
    };
    p.data.blocks = {{"Wire", {material(float(1 / MU0)), volume_source(1e6f)}},
                     {"Air", {material(float(1 / MU0))}}};
    p.data.edges = {{"Far", {law(0)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    const double i_total = 1e6 * M_PI * a * a;
    const double expected = MU0 * i_total / (2 * M_PI) * (std::log(R / a) + 0.5);
    EXPECT_NEAR(o.at_point[0], expected, 0.02 * expected);
}

// An ideal solenoid, axisymmetric: z in [0, 0.02], r in [0, 0.05], a coil
// 0.02 <= r <= 0.03 with J = 1e6; the axis is the only condition. Inside the
// coil psi = r A = mu0 J (b - a) r^2 / 2, beyond it constant, 3.9794e-6.
TEST_P(both_programs, SolenoidAxisymmetric) {
    const double a = 0.02, b = 0.03;
    problem p;
    p.type = 1;
    p.problem_class = p.model.problem_class = 1;
    p.model.m = rectangle_mesh(0, 0.02, 4, 0, 0.05, 25, [&](double, double y) {
        return y < a ? 0 : y < b ? 1 : 2;
    });
    p.model.region_label = {0, 1, 0};
    p.model.labels = {"Air", "Coil"};
    p.data.blocks = {{"Air", {material(float(1 / MU0))}},
                     {"Coil", {material(float(1 / MU0)), volume_source(1e6f)}}};
    outcome o = solve(p);
    ASSERT_SOLVED(o);
    const double k = MU0 * 1e6;
    auto psi = [&](point q) {
        double r = std::min(q.y, b);
        if (r <= a) return k * (b - a) * r * r / 2;
        return k * ((b - a) * a * a / 2 + b * (r * r - a * a) / 2 - (r * r * r - a * a * a) / 3);
    };
    const double top = psi({0, b});
    EXPECT_NEAR(top, 3.9794e-6, 1e-9);
    EXPECT_LE(max_error(o, p.model.m, psi), 0.01 * top);
}

std::string program_name(const ::testing::TestParamInfo<program> &p) {
    return p.param == FIELDLIN ? "FIELDLIN" : "FIELDHP";
}

INSTANTIATE_TEST_SUITE_P(Programs, both_programs, ::testing::Values(FIELDLIN, FIELDHP),
                         program_name);

}  // namespace
