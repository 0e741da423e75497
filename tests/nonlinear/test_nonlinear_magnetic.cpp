// MAGNITER against the linear solver with a straight B-H line, and against
// FreeFem++ solving the same weak form by Newton's method on the same mesh
// (P1 potentials, the reluctivity constant per triangle) with a saturating
// B-H curve fitted as SHELL fits it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/nonlinear/nonlinear_fixture.h"

using namespace field_fixture;
using namespace field_run;

namespace {

using namespace nonlinear_fixture;

std::string num(double v) {
    std::ostringstream s;
    s.precision(3);
    s << v;
    return s.str();
}

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

double largest(const std::vector<float> &v) {
    double m = 0;
    for (float x : v) m = std::max(m, std::fabs(double(x)));
    return m;
}

double largest_difference(const std::vector<float> &a, const std::vector<float> &b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::fabs(double(a[i]) - double(b[i])));
    return m;
}

// A straight B-H line through the origin: nu is its slope and dnu/ds 0, so
// MAGNITER gives the linear solver's potentials (FIELDHP: the linear solver
// in doubles), plane and axisymmetric.
TEST(MagnIter, AStraightBHLineGivesTheLinearSolution) {
    const float nu = NU0 / 800;
    const chunk line = curve(0, {{{0, 0, nu, 0, 0}}, {{2, 2 * nu, nu, 0, 0}}});
    // Plane, axisymmetric, and plane with the iron's boundary 'Zero flux':
    // one unknown for the whole group of its edges.
    for (int variant : {0, 1, 2}) {
        const bool axisymmetric = variant == 1;
        runner run;
        problem p = yoke(axisymmetric, material(nu), 3e6f);
        if (variant == 2) {
            p.model.labels.push_back("Flux");
            p.model.edge_label = [](point, point, int l, int r) {
                if (l == -1 || r == -1) return 3;
                return l == 3 || r == 3 ? 4 : -1;
            };
            p.data.edges.push_back({"Flux", {const_potential()}});
        }
        outcome linear = run.solve(FIELDHP, p);
        ASSERT_SOLVED(linear);
        p.data.blocks[2].chunks = {line};
        outcome o = run.solve(MAGNITER, p);
        ASSERT_SOLVED(o);
        EXPECT_LT(largest_difference(o.values, linear.values), 1e-6 * largest(linear.values))
            << "variant " << variant;
        if (variant == 2) {  // the iron's boundary holds one potential
            double low = 1e300, high = -1e300;
            for (size_t i = 0; i < p.model.m.points.size(); i++) {
                const point q = p.model.m.points[i];
                const bool across = q.x > 0.0499 && q.x<0.0751, along = q.y> 0.0199 && q.y < 0.0601;
                const bool on = (across && (near(q.y, 0.02) || near(q.y, 0.06))) ||
                                (along && (near(q.x, 0.05) || near(q.x, 0.075)));
                if (!on) continue;
                low = std::min(low, o.at_point[i]);
                high = std::max(high, o.at_point[i]);
            }
            EXPECT_LT(high - low, 1e-6 * largest(linear.values));
            EXPECT_GT(high, low - 1);  // some node was found
        }
    }
}

// A saturating yoke (plane) or core on the axis (axisymmetric) beside
// FreeFem++'s Newton on the same weak form and mesh, to 1e-4 of the largest
// value. The linear solution with the curve's initial slope is far from it:
// the curve matters.
void compare_with_freefem(bool axisymmetric, float current) {
    if (!mesh_export::freefem_available()) GTEST_SKIP() << "FreeFem++ is not installed";
    const std::vector<curve_segment> iron = saturating_iron();
    runner run;
    problem p = yoke(axisymmetric, bh_chunk(iron), current);
    outcome o = run.solve(MAGNITER, p);
    ASSERT_SOLVED(o);
    mesh_export::exported_mesh m;
    std::string reason;
    ASSERT_TRUE(mesh_export::read_model_mesh(run.dir + "/p.mod", nullptr, &m, &reason)) << reason;
    ASSERT_EQ(m.nodes.size(), o.values.size());
    ASSERT_TRUE(mesh_export::write_freefem_mesh(m, run.dir + "/mesh.msh"));
    std::string script;
    if (!axisymmetric) {
        std::string outer;  // FreeFem++'s labels of the model edges labelled "Outer"
        for (size_t e = 0; e < m.edge_label.size(); e++)
            if (m.edge_label[e] == 3) outer += (outer.empty() ? "" : ", ") + std::to_string(e + 1);
        script = freefem_newton_script(iron, current, outer, 1e-13);
    } else {
        std::vector<int> fixed;  // the axis and the far boundary
        for (size_t i = 0; i < m.nodes.size(); i++)
            if (m.nodes[i].y == 0) fixed.push_back(int(i));
        for (const auto &sg : m.segments)
            if (m.edge_label[size_t(sg[2])] == 3) fixed.push_back(sg[0]), fixed.push_back(sg[1]);
        script = freefem_axisymmetric_script(iron, current, fixed);
    }
    std::vector<double> ff;
    std::string log;
    ASSERT_TRUE(mesh_export::run_freefem(run.dir, script, &ff, &log)) << log;
    ASSERT_EQ(ff.size(), o.values.size()) << log;
    double scale = 0, worst = 0;
    for (size_t i = 0; i < ff.size(); i++) {
        scale = std::max(scale, std::fabs(ff[i]));
        worst = std::max(worst, std::fabs(ff[i] - double(o.values[i])));
    }
    EXPECT_LT(worst, 1e-4 * scale);
    ::testing::Test::RecordProperty("relative_difference", num(worst / scale));

    p.data.blocks[2].chunks = {material(iron[0].c1)};
    outcome linear = run.solve(FIELDHP, p);
    ASSERT_SOLVED(linear);
    EXPECT_GT(largest_difference(o.values, linear.values), 0.02 * scale);
}

TEST(MagnIter, ASaturatingYokeAgreesWithFreeFemNewton) {
    compare_with_freefem(false, 8e7f);
}

TEST(MagnIter, ASaturatingCoreOnTheAxisAgreesWithFreeFemNewton) {
    compare_with_freefem(true, 4e7f);
}

}  // namespace
