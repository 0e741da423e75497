// Curves for the nonlinear solvers' tests: points fitted as SHELL's curve
// editors fit them, as a data file's curve chunk.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "shell/curve.h"
#include "tests/fieldlin/field_fixture.h"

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
    return fitted({{0, 0}, {0.4f, 80}, {0.8f, 170}, {1.2f, 400}, {1.5f, 1800}, {1.7f, 8000},
                   {2.0f, 60000}});
}

}  // namespace nonlinear_fixture
