// HEATITER against closed forms: slabs whose exact temperatures the
// first-order elements reproduce at the nodes (or nearly), with radiation,
// a conductivity curve, and a flux balanced by radiation alone; and against
// FIELDHP where its curves are constants.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fieldlin/field_run.h"
#include "tests/nonlinear/nonlinear_fixture.h"

using namespace field_fixture;
using namespace field_run;

namespace {

constexpr double SIGMA = 5.670374e-8;  // Stefan-Boltzmann, W/(m^2 K^4)
constexpr double L = 0.1;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A slab 0 <= x <= L, 0.02 high, nx by 2 cells, insulated along y; the face
// x = 0 carries label "Left", x = L label "Right".
problem slab(int nx, const std::vector<chunk> &material_chunks, const std::vector<chunk> &left,
             const std::vector<chunk> &right) {
    problem p;
    p.type = 2;
    p.precision = 1;
    p.model.m = rectangle_mesh(0, L, nx, 0, 0.02, 2, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Slab", "Left", "Right"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 1;
        if (near(a.x, L) && near(b.x, L)) return 2;
        return -1;
    };
    p.data.blocks = {{"Slab", material_chunks}};
    p.data.edges = {{"Left", left}, {"Right", right}};
    return p;
}

// The largest difference of the values from f(x) over the mesh points.
template <class F>
double worst(const outcome &o, const problem &p, F &&f) {
    double e = 0;
    for (size_t i = 0; i < p.model.m.points.size(); i++)
        e = std::max(e, std::fabs(o.at_point[i] - f(p.model.m.points[i].x)));
    return e;
}

// T(0) = 1000 K, radiation to 300 K with emissivity 0.8 from x = L, k = 1:
// the profile is linear and T(L) solves k (1000 - T) / L = beta (T^4 - 300^4).
TEST(HeatIter, RadiationSlab) {
    runner run;
    problem p = slab(10, {material(1)}, {law(1000)}, {third_kind(300, 0, float(0.8 * SIGMA))});
    outcome o = run.solve(HEATITER, p);
    ASSERT_SOLVED(o);
    const double tl = 567.2074;
    EXPECT_LT(worst(o, p, [&](double x) { return 1000 + (tl - 1000) * x / L; }), 0.01);
}

// k(T) = 10 (1 + 0.002 T) as a two-point curve, T(0) = 500, T(L) = 100: the
// Kirchhoff transform gives T + 0.001 T^2 linear in x. A P0 conductivity
// per triangle leaves the nodal values within a few hundredths of a kelvin.
TEST(HeatIter, ConductivityCurveSlab) {
    runner run;
    // k = 10 + 0.02 T through (0, 10) and (1000, 30), straight on.
    chunk k = curve(0, {{{0, 10, 0.02f, 0, 0}}, {{1000, 30, 0.02f, 0, 0}}});
    problem p = slab(40, {k}, {law(500)}, {law(100)});
    outcome o = run.solve(HEATITER, p);
    ASSERT_SOLVED(o);
    auto exact = [](double x) {
        const double c0 = 500 + 0.001 * 500 * 500, c1 = 100 + 0.001 * 100 * 100;
        const double w = c0 + (c1 - c0) * x / L;  // T + 0.001 T^2
        return (-1 + std::sqrt(1 + 0.004 * w)) / 0.002;
    };
    EXPECT_NEAR(exact(L / 4), 416.515, 1e-3);
    EXPECT_NEAR(exact(L / 2), 324.621, 1e-3);
    EXPECT_NEAR(exact(3 * L / 4), 221.110, 1e-3);
    EXPECT_LT(worst(o, p, exact), 0.05);
}

// A heat flux of 2e4 W/m^2 into x = 0 and radiation to 300 K from x = L,
// nothing prescribed: T(L) = (q / beta + 300^4)^(1/4) and T(0) = T(L) + q L / k.
// The first correction from any start is huge beside the last ones; the run
// must still end at the solution.
TEST(HeatIter, FluxBalancedByRadiationAlone) {
    runner run;
    const double beta = 0.8 * SIGMA, q = 2e4;
    problem p =
        slab(10, {material(1)}, {surface_source(float(q))}, {third_kind(300, 0, float(beta))});
    for (int precision : {0, 1}) {
        p.precision = int16_t(precision);
        outcome o = run.solve(HEATITER, p);
        ASSERT_SOLVED(o);
        const double tl = std::pow(q / beta + std::pow(300.0, 4), 0.25);
        EXPECT_NEAR(tl, 818.575, 1e-3);
        EXPECT_LT(worst(o, p, [&](double x) { return tl + q * (L - x); }), 0.05)
            << "precision " << precision;
    }
}

// A flux balanced by radiation to 0 K, nothing prescribed: every value
// starts at 0, where the first step evaluates the radiation at 1 K and still
// gets a matrix; the next steps come down from far above the solution
// T(L) = (q / beta)^(1/4), T(0) = T(L) + q L / k.
TEST(HeatIter, RadiationToZeroKelvinFromZero) {
    runner run;
    const double beta = 0.8 * SIGMA, q = 2e4;
    problem p =
        slab(10, {material(1)}, {surface_source(float(q))}, {third_kind(0, 0, float(beta))});
    outcome o = run.solve(HEATITER, p);
    ASSERT_SOLVED(o);
    const double tl = std::pow(q / beta, 0.25);
    EXPECT_LT(worst(o, p, [&](double x) { return tl + q * (L - x); }), 0.05);
}

// Convection and radiation from one face, with zero ambient. The
// balance k (T0 - T) / L = alpha T + beta T^4 at x = L.
TEST(HeatIter, ConvectionAndRadiationToZeroAmbient) {
    runner run;
    const double alpha = 20, beta = 0.9 * SIGMA;
    problem p = slab(8, {material(2)}, {law(800)}, {third_kind(0, float(alpha), float(beta))});
    outcome o = run.solve(HEATITER, p);
    ASSERT_SOLVED(o);
    double t = 400;  // Newton on the balance
    for (int i = 0; i < 50; i++)
        t -= (2 * (800 - t) / L - alpha * t - beta * std::pow(t, 4)) /
             (-2 / L - alpha - 4 * beta * std::pow(t, 3));
    EXPECT_LT(worst(o, p, [&](double x) { return 800 + (t - 800) * x / L; }), 0.01);
}

// One-point curves are constants: HEATITER then gives FIELDHP's temperatures
// for a heated, convection-cooled plate, plane and axisymmetric (the source
// curve's load is D w q / 12, the constant source's the exact integral, which
// agree in plane problems; axisymmetric ones use constant sources here).
TEST(HeatIter, ConstantCurvesGiveTheLinearSolution) {
    for (int axisymmetric : {0, 1}) {
        problem p;
        p.type = 2;
        p.precision = 2;
        p.problem_class = p.model.problem_class = int16_t(axisymmetric);
        p.model.m = rectangle_mesh(0, 0.2, 12, 0.05, 0.15, 8, [](double x, double y) {
            if (x > 0.06 && x < 0.12 && y > 0.0925 && y < 0.1175) return 2;
            return y < 0.1 ? 0 : 1;
        });
        p.model.region_label = {0, 0, 1};
        p.model.labels = {"Plate", "Heater", "Held", "Cooled"};
        p.model.edge_label = [](point a, point b, int, int) {
            if (a.x == 0 && b.x == 0) return 2;
            if (near(a.x, 0.2) && near(b.x, 0.2)) return 3;
            return -1;
        };
        p.data.edges = {{"Held", {law(20)}}, {"Cooled", {convection(25, 300)}}};
        p.data.blocks = {{"Plate", {material(40)}},
                         {"Heater", {material(200), volume_source(2e6)}}};
        runner run;
        outcome linear = run.solve(FIELDHP, p);
        ASSERT_SOLVED(linear);
        p.data.blocks[0] = {"Plate", {curve(0, {{{300, 40, 0, 0, 0}}})}};
        if (!axisymmetric)
            p.data.blocks[1] = {"Heater", {material(200), curve(20, {{{0, 2e6f, 0, 0, 0}}})}};
        outcome o = run.solve(HEATITER, p);
        ASSERT_SOLVED(o);
        double scale = 0, diff = 0;
        for (size_t i = 0; i < o.values.size(); i++) {
            scale = std::max(scale, std::fabs(double(linear.values[i])));
            diff = std::max(diff, std::fabs(double(o.values[i]) - double(linear.values[i])));
        }
        EXPECT_LT(diff, 1e-6 * scale) << "axisymmetric " << axisymmetric;
    }
}

// A thick tube (axisymmetric: the radius is y, from a = 0.02 to b = 0.06)
// held at 900 K inside and radiating to 300 K from its outer face, its ends
// insulated: T = 900 - (900 - T(b)) ln(r / a) / ln(b / a), with T(b) from
// k (900 - T(b)) / (b ln(b / a)) = beta (T(b)^4 - T0^4). The elements follow
// the logarithm to about a tenth of a kelvin on this mesh, as the linear
// solver does.
TEST(HeatIter, RadiationFromATube) {
    const double beta = 0.7 * SIGMA, t0 = 300, k = 1.5, a = 0.02, b = 0.06;
    problem p;
    p.type = 2;
    p.precision = 1;
    p.problem_class = p.model.problem_class = 1;
    p.model.m = rectangle_mesh(
        0, 0.02, 2, a, b, 48, [](double, double) { return 0; }, true);
    p.model.region_label = {0};
    p.model.labels = {"Tube", "Inner", "Outer"};
    p.model.edge_label = [](point u, point v, int, int) {
        if (near(u.y, 0.02) && near(v.y, 0.02)) return 1;
        if (near(u.y, 0.06) && near(v.y, 0.06)) return 2;
        return -1;
    };
    p.data.blocks = {{"Tube", {material(float(k))}}};
    p.data.edges = {{"Inner", {law(900)}}, {"Outer", {third_kind(float(t0), 0, float(beta))}}};
    runner run;
    outcome o = run.solve(HEATITER, p);
    ASSERT_SOLVED(o);
    const double g = k / (b * std::log(b / a));
    double tb = 600;
    for (int i = 0; i < 50; i++)
        tb -= (g * (900 - tb) - beta * (std::pow(tb, 4) - std::pow(t0, 4))) /
              (-g - 4 * beta * std::pow(tb, 3));
    // The linear solver with the convection coefficient that carries the
    // same heat at T(b), beta (T(b)^2 + T0^2)(T(b) + T0), must agree: the
    // radiation terms are the only difference.
    p.data.edges[1] = {"Outer",
                       {convection(float(t0), float(beta * (tb * tb + t0 * t0) * (tb + t0)))}};
    outcome linear = run.solve(FIELDHP, p);
    ASSERT_SOLVED(linear);
    double worst = 0, apart = 0;
    for (size_t i = 0; i < p.model.m.points.size(); i++) {
        const double r = p.model.m.points[i].y;
        const double exact = 900 - (900 - tb) * std::log(r / a) / std::log(b / a);
        worst = std::max(worst, std::fabs(o.at_point[i] - exact));
        apart = std::max(apart, std::fabs(o.at_point[i] - linear.at_point[i]));
    }
    EXPECT_LT(apart, 0.01);
    EXPECT_LT(worst, 0.15) << "T(b) = " << tb;
}

}  // namespace
