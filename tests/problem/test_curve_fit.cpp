// The weighted cubic fit, checked by its properties, and the evaluation of
// stored curves.
#include "problem/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<curve_segment> points_of(std::initializer_list<std::pair<float, float>> xy) {
    std::vector<curve_segment> p;
    for (auto [x, y] : xy) p.push_back({x, y, 0, 0, 0});
    return p;
}

// The interval weights as the fit defines them, computed here from scratch:
// tension u = sum s^2 h / (x_last - x_first) (1 when the sum is 0) and
// w = (s^2 + u)^-2.5, the last interval closing over the first point.
std::vector<double> weights_of(const std::vector<curve_segment> &p) {
    size_t n = p.size();
    double sum = 0;
    for (size_t i = 0; i + 1 < n; i++) {
        double h = double(p[i + 1].x) - p[i].x, s = (double(p[i + 1].y) - p[i].y) / h;
        sum += s * s * h;
    }
    double u = sum == 0 ? 1.0 : sum / (double(p[n - 1].x) - p[0].x);
    std::vector<double> w(n);
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        double s = (double(p[j].y) - p[i].y) / (double(p[j].x) - p[i].x);
        w[i] = std::pow(s * s + u, -2.5);
    }
    return w;
}

// Checks every property the fit promises on fitted points, to float precision:
// each cubic ends on the next point, the slope is continuous at inner points
// and at the last point (whose c1 is the end slope), w y'' is continuous, and
// y'' is 0 at both ends.
void expect_spline_properties(const std::vector<curve_segment> &p) {
    size_t n = p.size();
    std::vector<double> w = weights_of(p);
    const double eps = 1e-6;  // a few float roundings
    EXPECT_EQ(p[n - 1].c2, 0.0f);
    EXPECT_EQ(p[n - 1].c3, 0.0f);
    EXPECT_EQ(p[0].c2, 0.0f);  // y'' = 0 at the first point
    for (size_t i = 0; i + 1 < n; i++) {
        const curve_segment &g = p[i];
        double h = double(p[i + 1].x) - g.x;
        double t1 = std::fabs(g.c1 * h), t2 = std::fabs(g.c2 * h * h), t3 = std::fabs(g.c3 * h * h * h);
        double end = curve_segment_value(g, p[i + 1].x);
        EXPECT_NEAR(end, p[i + 1].y, eps * (std::fabs(g.y) + t1 + t2 + t3 + std::fabs(p[i + 1].y)))
            << "point " << i + 1;
        // The slopes' scale includes the data slopes on both sides of the point.
        double slope_end = g.c1 + 2.0 * g.c2 * h + 3.0 * g.c3 * h * h;
        double s0 = (double(p[i + 1].y) - g.y) / h;
        double s1 = i + 2 < n ? (double(p[i + 2].y) - p[i + 1].y) / (double(p[i + 2].x) - p[i + 1].x)
                              : 0.0;
        EXPECT_NEAR(slope_end, p[i + 1].c1,
                    eps * (std::fabs(g.c1) + 2 * t2 / h + 3 * t3 / h + std::fabs(p[i + 1].c1) +
                           std::fabs(s0) + std::fabs(s1)))
            << "slope at point " << i + 1;
        double ypp_end = 2.0 * g.c2 + 6.0 * g.c3 * h;
        double ypp_next = i + 2 < n ? 2.0 * p[i + 1].c2 : 0.0;  // y'' = 0 at the last point
        double scale = std::fabs(2.0 * g.c2) + std::fabs(6.0 * g.c3 * h) + std::fabs(ypp_next);
        EXPECT_NEAR(w[i] * ypp_end, w[i + 1 < n - 1 ? i + 1 : i] * ypp_next,
                    eps * std::max(w[i], w[i + 1]) * scale)
            << "w y'' at point " << i + 1;
    }
}

}  // namespace

TEST(CurveFit, OnePointIsAConstant) {
    auto p = points_of({{2.0f, 5.0f}});
    p[0].c1 = p[0].c2 = p[0].c3 = 7.0f;  // stale coefficients are cleared
    curve_fit_segments(p);
    EXPECT_EQ(p[0].c1, 0.0f);
    EXPECT_EQ(p[0].c2, 0.0f);
    EXPECT_EQ(p[0].c3, 0.0f);
    for (double x : {-100.0, 1.999, 2.0, 3.0, 1e6}) EXPECT_EQ(curve_segments_value(p, x), 5.0);
}

TEST(CurveFit, TwoPointsGiveTheirLineBeyondBothEnds) {
    auto p = points_of({{1.0f, 2.0f}, {3.0f, 8.0f}});
    curve_fit_segments(p);
    EXPECT_EQ(p[0].c1, 3.0f);
    EXPECT_EQ(p[0].c2, 0.0f);
    EXPECT_EQ(p[0].c3, 0.0f);
    EXPECT_EQ(p[1].c1, 3.0f);
    for (double x : {-5.0, 0.0, 1.0, 2.0, 3.0, 10.0})
        EXPECT_DOUBLE_EQ(curve_segments_value(p, x), 2.0 + 3.0 * (x - 1.0)) << x;
}

TEST(CurveFit, CollinearPointsGiveTheirLine) {
    // Equal slopes everywhere: every c2 and c3 is exactly 0, every c1 the slope.
    auto p = points_of({{0, 1}, {0.5f, 0}, {1, -1}, {3, -5}, {3.25f, -5.5f}, {7, -13}});
    curve_fit_segments(p);
    for (const curve_segment &g : p) {
        EXPECT_EQ(g.c1, -2.0f);
        EXPECT_EQ(g.c2, 0.0f);
        EXPECT_EQ(g.c3, 0.0f);
    }
    auto flat = points_of({{0, 4}, {1, 4}, {5, 4}});  // zero slopes: tension falls back to 1
    curve_fit_segments(flat);
    for (const curve_segment &g : flat) {
        EXPECT_EQ(g.c1, 0.0f);
        EXPECT_EQ(g.c2, 0.0f);
        EXPECT_EQ(g.c3, 0.0f);
    }
}

TEST(CurveFit, EqualWeightsGiveTheNaturalSpline) {
    // Slopes of equal magnitude make all weights equal; the fit must then be
    // the natural cubic spline, solved here independently (tridiagonal system
    // for the second derivatives M, M = 0 at both ends).
    auto p = points_of({{0, 0}, {1, 2}, {3, -2}, {4, 0}, {6, 4}, {6.5f, 3}, {8, 6}});
    curve_fit_segments(p);
    size_t n = p.size();
    std::vector<double> h(n - 1), s(n - 1);
    for (size_t i = 0; i + 1 < n; i++) {
        h[i] = double(p[i + 1].x) - p[i].x;
        s[i] = (double(p[i + 1].y) - p[i].y) / h[i];
        ASSERT_EQ(std::fabs(s[i]), 2.0);
    }
    std::vector<double> a(n, 0), b(n, 1), c(n, 0), r(n, 0), M(n, 0);
    for (size_t i = 1; i + 1 < n; i++) {
        a[i] = h[i - 1];
        b[i] = 2 * (h[i - 1] + h[i]);
        c[i] = h[i];
        r[i] = 6 * (s[i] - s[i - 1]);
    }
    for (size_t i = 1; i < n; i++) {  // Thomas algorithm
        double m = a[i] / b[i - 1];
        b[i] -= m * c[i - 1];
        r[i] -= m * r[i - 1];
    }
    M[n - 1] = r[n - 1] / b[n - 1];
    for (size_t i = n - 1; i-- > 0;) M[i] = (r[i] - c[i] * M[i + 1]) / b[i];
    for (size_t i = 0; i + 1 < n; i++) {
        EXPECT_NEAR(p[i].c2, M[i] / 2, 1e-5) << i;
        EXPECT_NEAR(p[i].c3, (M[i + 1] - M[i]) / (6 * h[i]), 1e-5) << i;
        EXPECT_NEAR(p[i].c1, s[i] - h[i] * (2 * M[i] + M[i + 1]) / 6, 1e-5) << i;
    }
    expect_spline_properties(p);
}

TEST(CurveFit, RandomCurvesKeepEveryProperty) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> step(0.01f, 10.0f), value(-100.0f, 100.0f);
    for (int trial = 0; trial < 300; trial++) {
        size_t n = 2 + trial % 40;
        std::vector<curve_segment> p;
        float x = value(rng);
        for (size_t i = 0; i < n; i++) {
            p.push_back({x, value(rng), 0, 0, 0});
            x += step(rng);
        }
        curve_fit_segments(p);
        SCOPED_TRACE(trial);
        expect_spline_properties(p);
    }
}

TEST(CurveFit, SaturatingBHCurveKeepsEveryProperty) {
    // A steep B-H curve: small weights on the steep intervals damp the overshoot.
    auto p = points_of({{0, 0}, {0.5f, 80}, {1.0f, 200}, {1.4f, 800}, {1.6f, 3000},
                        {1.8f, 15000}, {2.0f, 60000}});
    curve_fit_segments(p);
    expect_spline_properties(p);
    for (size_t i = 0; i + 1 < p.size(); i++) {  // no overshoot: monotone on each segment
        double prev = p[i].y;
        for (int k = 1; k <= 50; k++) {
            double v = curve_segment_value(p[i], p[i].x + (p[i + 1].x - p[i].x) * k / 50.0);
            EXPECT_GE(v, prev - 1e-3) << i << " " << k;
            prev = v;
        }
    }
}

TEST(CurveEval, SegmentsAndExtrapolation) {
    std::vector<curve_segment> p = {{1, 10, 2, 0.5f, 0.25f}, {3, 20, 4, 0, 0}};
    struct row {
        double x, expected;
    } rows[] = {
        {0, 10 - 2},                                // below: straight with the first slope
        {1, 10},                                    // the first point starts segment 0
        {2, 10 + 2 + 0.5 + 0.25},                   // inside segment 0
        {2.999, 10 + 2 * 1.999 + 0.5 * 1.999 * 1.999 + 0.25 * 1.999 * 1.999 * 1.999},
        {3, 20},                                    // a point starts its own segment
        {5, 28},                                    // beyond: the end slope
    };
    for (const row &r : rows) EXPECT_NEAR(curve_segments_value(p, r.x), r.expected, 1e-9) << r.x;
    EXPECT_EQ(curve_segment_index(p, 0.5), -1);
    EXPECT_EQ(curve_segment_index(p, 1.0), 0);
    EXPECT_EQ(curve_segment_index(p, 3.0), 1);
    EXPECT_EQ(curve_segments_value({}, 1.0), 0.0);
}
