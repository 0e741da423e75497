// Fixtures of the nonlinear solvers' tests and benchmark: curves fitted as
// SHELL's curve editors fit them, as a data file's curve chunk; saturating
// magnet problems; and FreeFem++ scripts that solve the same weak forms by
// Newton's method on the same mesh.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "problem/curve.h"
#include "tests/fieldlin/field_fixture.h"
#include "tests/fieldlin/field_run.h"

// A run that ended with code 0 and wrote a value for every node.
#define ASSERT_SOLVED(o)                                \
    ASSERT_EQ((o).status, 0) << (o).message << (o).err; \
    ASSERT_TRUE((o).has_results);                       \
    ASSERT_EQ((o).values.size(), (o).model.node_order.size())

namespace nonlinear_fixture {

// The curve through points (x, y), fitted by SHELL's spline.
inline std::vector<curve_segment> fitted(const std::vector<std::pair<float, float>> &points) {
    std::vector<curve_segment> g;
    for (auto [x, y] : points) g.push_back({x, y, 0, 0, 0});
    curve_fit_segments(g);
    return g;
}

// The curve as chunk id (0 material, 20 source) of a block's data.
inline field_fixture::chunk curve_chunk(uint16_t id, const std::vector<curve_segment> &g) {
    std::vector<std::array<float, 5>> points;
    for (const auto &s : g) points.push_back({s.x, s.y, s.c1, s.c2, s.c3});
    return field_fixture::curve(id, points);
}

// Iron that saturates near 1.6 T: mu_r about 4000 at first.
inline std::vector<curve_segment> saturating_iron() {
    return fitted(
        {{0, 0}, {0.4f, 80}, {0.8f, 170}, {1.2f, 400}, {1.5f, 1800}, {1.7f, 8000}, {2.0f, 60000}});
}

// The same iron's curve through more points, so that the fitted H(B) rises
// everywhere and dH/dB never falls below 0.9 H / B: the reluctivity's slope
// is used in full. (The spline through saturating_iron()'s seven points
// overshoots: H falls between 1.13 and 1.27 T, and dH/dB < 0.6 H / B between
// 0.33 and 0.58 T, where the slope is limited.)
inline std::vector<curve_segment> rising_iron() {
    return fitted({{0, 0},
                   {0.2f, 40},
                   {0.4f, 80},
                   {0.6f, 122},
                   {0.8f, 170},
                   {1.0f, 260},
                   {1.2f, 400},
                   {1.3f, 560},
                   {1.4f, 900},
                   {1.5f, 1800},
                   {1.6f, 3700},
                   {1.7f, 8000},
                   {1.85f, 24000},
                   {2.0f, 60000}});
}

constexpr double MU0 = 4e-7 * M_PI;
inline const float NU0 = float(1 / MU0);

// The B-H curve as chunk 0 of a block's data.
inline field_fixture::chunk bh_chunk(const std::vector<curve_segment> &g) {
    return curve_chunk(0, g);
}

// An iron yoke (block "Iron", data iron) beside a coil of current density
// current in air, A = 0 on the outer boundary (edge label "Outer", label index
// 3), plane (nx by ny cells); or a coil around an iron core on the axis, axisymmetric (the
// axis holds r A = 0 by itself). Precision high.
field_run::problem yoke(bool axisymmetric, const field_fixture::chunk &iron, float current,
                        int nx = 16, int ny = 12);

// FreeFem++'s Newton for the plane yoke: P1 potentials, nu and dnu/ds per
// triangle from the segments g, the region of label index 2 the iron and of 1
// the coil; outer the FreeFem++ labels held at 0; it stops when the l2 norm
// of a correction is within tolerance of the values'. Writes values.txt and
// the Newton steps to steps.txt.
std::string freefem_newton_script(const std::vector<curve_segment> &g, double current,
                                  const std::string &outer, double tolerance);

// FreeFem++'s Newton for steady conduction with k = k0 + k1 T per triangle,
// T taken at the triangle's centroid (the mean of its nodes, as HEATITER's
// per-triangle conductivity): T = t_left on the FreeFem++ labels left, t_right
// on right; it stops when the l2 norm of a correction is within tolerance of
// the values'. Writes values.txt and the Newton steps to steps.txt.
std::string freefem_heat_newton_script(double k0, double k1, const std::string &left,
                                       double t_left, const std::string &right, double t_right,
                                       double tolerance);

// The same Newton iteration for the axisymmetric form, whose stiffness takes
// 1 / r at each mesh edge's middle, assembled edge by edge; dirichlet lists
// the nodes held at 0. Writes values.txt.
std::string freefem_axisymmetric_script(const std::vector<curve_segment> &g, double current,
                                        const std::vector<int> &dirichlet);

}  // namespace nonlinear_fixture
