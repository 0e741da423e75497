// The least-squares gradient on its own: exact for a plane, defined for the
// singular fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "derivs/calc_lsq.h"

namespace {

lsq_sums sums_of(const std::vector<std::pair<double, double>> &offsets, double b, double c) {
    lsq_sums s{};
    for (auto [dx, dy] : offsets) {
        double du = b * dx + c * dy;
        lsq_add_neighbour(&s, 1, dx, dy, &du);
    }
    return s;
}

TEST(Lsq, PlaneIsExactForAnyNeighbours) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-1.0, 1.0), scale(-6.0, 0.0);
    for (int trial = 0; trial < 2000; trial++) {
        const double h = std::pow(10.0, scale(rng));  // neighbours from 1e-6 m to 1 m away
        std::vector<std::pair<double, double>> offsets;
        int n = 3 + trial % 6;
        for (int i = 0; i < n; i++) offsets.push_back({h * pos(rng), h * pos(rng)});
        const double b = 3.0 * pos(rng), c = 3.0 * pos(rng);
        lsq_gradient g = lsq_solve(sums_of(offsets, b, c), 0);
        double magnitude = std::hypot(b, c);
        // Three random points can lie almost on a line; the fit is then
        // less sure across it, but never wrong along it.
        double d01x = offsets[1].first - offsets[0].first,
               d01y = offsets[1].second - offsets[0].second;
        double d02x = offsets[2].first - offsets[0].first,
               d02y = offsets[2].second - offsets[0].second;
        if (n == 3 && std::fabs(d01x * d02y - d01y * d02x) < 0.05 * h * h) continue;
        EXPECT_NEAR(g.gx, b, 1e-4 * magnitude) << trial;
        EXPECT_NEAR(g.gy, c, 1e-4 * magnitude) << trial;
    }
}

TEST(Lsq, SumsAddAcrossBlocks) {
    lsq_sums a = sums_of({{1, 0}, {0, 1}}, 2.0, -1.0);
    lsq_sums b = sums_of({{-1, 0}, {0, -1}, {-1, -1}}, 2.0, -1.0);
    lsq_sums_add(&a, b, 1);
    lsq_gradient g = lsq_solve(a, 0);
    EXPECT_NEAR(g.gx, 2.0, 1e-6);
    EXPECT_NEAR(g.gy, -1.0, 1e-6);
}

// Collinear neighbours: the slope along their line, none across it.
TEST(Lsq, CollinearNeighboursGiveTheSlopeAlongTheirLine) {
    struct {
        double ex, ey;  // direction of the line
    } lines[] = {{1, 0}, {0, 1}, {0.6, 0.8}, {-0.28, 0.96}};
    for (auto l : lines) {
        std::vector<std::pair<double, double>> offsets = {
            {l.ex, l.ey}, {-2 * l.ex, -2 * l.ey}, {0.5 * l.ex, 0.5 * l.ey}};
        const double b = 1.5, c = -4.0;  // along the line: b ex + c ey
        lsq_gradient g = lsq_solve(sums_of(offsets, b, c), 0);
        ASSERT_TRUE(std::isfinite(g.gx) && std::isfinite(g.gy));
        const double along = b * l.ex + c * l.ey;
        EXPECT_NEAR(g.gx, along * l.ex, 1e-5);
        EXPECT_NEAR(g.gy, along * l.ey, 1e-5);
    }
}

TEST(Lsq, NoNeighboursOrOnlyCoincidentOnesGiveZero) {
    lsq_sums none{};
    lsq_gradient g = lsq_solve(none, 0);
    EXPECT_EQ(g.gx, 0.0);
    EXPECT_EQ(g.gy, 0.0);
    lsq_sums s{};
    double du = 5.0;
    lsq_add_neighbour(&s, 1, 0.0, 0.0, &du);  // a node on top of the node
    g = lsq_solve(s, 0);
    EXPECT_EQ(g.gx, 0.0);
    EXPECT_EQ(g.gy, 0.0);
    // A coincident node among real ones changes nothing.
    lsq_sums a = sums_of({{1, 0}, {0, 1}, {-1, -1}}, 1.0, 2.0);
    lsq_add_neighbour(&a, 1, 0.0, 0.0, &du);
    g = lsq_solve(a, 0);
    EXPECT_NEAR(g.gx, 1.0, 1e-6);
    EXPECT_NEAR(g.gy, 2.0, 1e-6);
}

TEST(Lsq, TwoComponentsAreFittedApart) {
    lsq_sums s{};
    for (auto [dx, dy] : std::vector<std::pair<double, double>>{{1, 0}, {0, 1}, {-1, 0.5}}) {
        double du[2] = {2 * dx - dy, 7 * dy};
        lsq_add_neighbour(&s, 2, dx, dy, du);
    }
    lsq_gradient g0 = lsq_solve(s, 0), g1 = lsq_solve(s, 1);
    EXPECT_NEAR(g0.gx, 2.0, 1e-6);
    EXPECT_NEAR(g0.gy, -1.0, 1e-6);
    EXPECT_NEAR(g1.gx, 0.0, 1e-6);
    EXPECT_NEAR(g1.gy, 7.0, 1e-6);
}

TEST(Lsq, NonFiniteSumsAreReportedNotHidden) {
    lsq_sums s = sums_of({{1, 0}, {0, 1}}, 1.0, 1.0);
    s.sxu[0] = INFINITY;
    lsq_gradient g = lsq_solve(s, 0);
    EXPECT_FALSE(std::isfinite(g.gx) && std::isfinite(g.gy));
}

}  // namespace

// A neighbour that all but coincides with the node: its weight's sums pass
// what a float holds (at d = 1e-20 the slope term alone is du / d^2 = 1e40),
// so it is refused and the sums stay as they were; so is a sum of sums that
// would pass the bound, and a record value beyond the derivatives' bound.
TEST(Lsq, SumsBeyondTheBoundAreRefusedUnchanged) {
    lsq_sums a = sums_of({{1, 0}, {0, 1}, {-1, -1}}, 1.0, 2.0);
    const lsq_sums before = a;
    double du = 1.0;
    EXPECT_FALSE(lsq_add_neighbour(&a, 1, 1e-20, 0.0, &du));
    EXPECT_FALSE(lsq_add_neighbour(&a, 1, 1e-90, 1e-90, &du));
    EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
    EXPECT_TRUE(lsq_add_neighbour(&a, 1, 1e-7, 0.0, &du));  // 1e14: a fine mesh
    lsq_sums big{};
    big.sxx = 6e35f;
    lsq_sums twice = big;
    EXPECT_FALSE(lsq_sums_add(&twice, big, 1));
    EXPECT_EQ(twice.sxx, big.sxx);
    float r = 7.0f;
    EXPECT_FALSE(lsq_record_value(2e30, &r));
    EXPECT_EQ(r, 7.0f);
    EXPECT_TRUE(lsq_record_value(-1e30, &r));
    EXPECT_EQ(r, -1e30f);
}
