// The material curves of the nonlinear solvers: what the reader refuses, the
// segment search, and the three evaluators with their continuations, the
// source's clipped slope and the reluctivity's limited derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lib/error.h"
#include "solvers/newton/material_curve.h"

namespace {

// A curve chunk's data: n, four floats of view window, the segments.
std::vector<uint8_t> chunk_bytes(int16_t n, const std::vector<curve_segment> &g) {
    std::vector<uint8_t> b(2 + 16);
    std::memcpy(b.data(), &n, 2);
    for (const curve_segment &s : g) {
        const float v[5] = {s.x, s.y, s.c1, s.c2, s.c3};
        const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
        b.insert(b.end(), p, p + 20);
    }
    return b;
}

// Reads the bytes as a curve chunk; the error code raised (NO_ERROR_RAISED
// when none) and the curve.
int read(const std::vector<uint8_t> &bytes, bool b_h, std::vector<curve_segment> *out) {
    FILE *fp = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
    xfile f(fp);
    return catch_error_code([&] { read_curve(f, int32_t(bytes.size()), b_h, out); });
}

TEST(MaterialCurve, TheReaderRefusesWhatIsNoCurve) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const curve_segment a{0, 0, 1, 0, 0}, b{1, 1, 1, 0, 0};
    struct bad {
        const char *what;
        std::vector<uint8_t> bytes;
        bool b_h;
    };
    std::vector<uint8_t> short_one = chunk_bytes(2, {a, b});
    short_one.resize(short_one.size() - 20);
    const bad cases[] = {
        {"no point", chunk_bytes(0, {}), false},
        {"a negative count", chunk_bytes(-1, {a}), false},
        {"a count the length does not match", short_one, false},
        {"a count below the length", chunk_bytes(1, {a, b}), false},
        {"a length below the header", {0, 0, 0}, false},
        {"a number that is not finite", chunk_bytes(2, {a, {1, nan, 1, 0, 0}}), false},
        {"points out of order", chunk_bytes(2, {b, a}), false},
        {"two points at one x", chunk_bytes(2, {a, {0, 1, 1, 0, 0}}), false},
        {"a B-H curve not starting at B = 0", chunk_bytes(1, {b}), true},
    };
    for (const bad &c : cases) {
        std::vector<curve_segment> out;
        EXPECT_EQ(read(c.bytes, c.b_h, &out), ERR_INVALID_DATA) << c.what;
    }
    std::vector<curve_segment> out;
    ASSERT_EQ(read(chunk_bytes(2, {a, b}), true, &out), NO_ERROR_RAISED);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[1].c1, 1.0f);
}

TEST(MaterialCurve, TheSearchFindsTheSegmentThatHoldsAValue) {
    const std::vector<curve_segment> g = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {5, 0, 0, 0, 0}, {9, 0, 0, 0, 0}};
    const std::pair<double, int> cases[] = {{0, 0},   {0.5, 0}, {1, 1},   {1.99, 1}, {2, 2},
                                            {4.9, 2}, {5, 3},   {8.9, 3}, {9, 4},    {100, 4}};
    for (auto [v, i] : cases) EXPECT_EQ(find_curve_segment(g, v), i) << v;
    const std::vector<curve_segment> one = {{3, 0, 0, 0, 0}};
    EXPECT_EQ(find_curve_segment(one, 7), 0);
}

// Conductivity: below the first point straight with its slope (at the point
// itself too, giving its value); from a point on its own cubic.
TEST(MaterialCurve, ConductivityContinuesStraightBelowTheFirstPoint) {
    const std::vector<curve_segment> one = {{100, 5, 0.01f, 0.001f, 0}};
    curve_eval e = eval_conductivity_curve(one, 50);
    EXPECT_NEAR(e.value, 5 + 0.01 * -50, 1e-6);
    EXPECT_FLOAT_EQ(float(e.derivative), 0.01f);
    e = eval_conductivity_curve(one, 100);
    EXPECT_FLOAT_EQ(float(e.value), 5);
    e = eval_conductivity_curve(one, 110);  // the cubic: 5 + 0.1 + 0.1
    EXPECT_NEAR(e.value, 5.2, 1e-6);
    EXPECT_NEAR(e.derivative, 0.01 + 2 * 0.001 * 10, 1e-7);
    // At an inner point the next segment's cubic holds.
    const std::vector<curve_segment> two = {{0, 1, 1, 0, 0}, {1, 7, 3, 0, 0}};
    e = eval_conductivity_curve(two, 1);
    EXPECT_DOUBLE_EQ(e.value, 7);
    EXPECT_DOUBLE_EQ(e.derivative, 3);
}

TEST(MaterialCurve, ASourceKeepsAFallingSlopeAndDropsARisingOne) {
    const std::vector<curve_segment> falling = {{0, 100, -2, 0, 0}};
    const std::vector<curve_segment> rising = {{0, 100, 2, 0, 0}};
    curve_eval f = eval_source_curve(falling, 10), r = eval_source_curve(rising, 10);
    EXPECT_DOUBLE_EQ(f.value, 80);
    EXPECT_DOUBLE_EQ(f.derivative, -2);
    EXPECT_DOUBLE_EQ(r.value, 120);  // its value counts
    EXPECT_DOUBLE_EQ(r.derivative, 0);
}

TEST(MaterialCurve, Reluctivity) {
    // A straight line H = 500 B: nu = 500 and no derivative, at any B.
    const std::vector<curve_segment> line = {{0, 0, 500, 0, 0}, {2, 1000, 500, 0, 0}};
    for (double b : {0.0, 0.3, 1.0, 2.0, 3.5}) {
        curve_eval e = eval_reluctivity_curve(line, b * b);
        EXPECT_NEAR(e.value, 500, 1e-9) << b;
        EXPECT_NEAR(e.derivative, 0, 1e-9) << b;
    }
    // B = 0: the initial slope, whatever the cubic does.
    const std::vector<curve_segment> curved = {{0, 0, 150, 40, 30}};
    curve_eval e = eval_reluctivity_curve(curved, 0);
    EXPECT_EQ(e.value, 150);
    EXPECT_EQ(e.derivative, 0);
    // Rising slope (saturation): nu = H / B, dnu/ds = (H' - nu) / (2 s).
    const double b = 0.8, h = 150 * b + 40 * b * b + 30 * b * b * b;
    e = eval_reluctivity_curve(curved, b * b);
    EXPECT_NEAR(e.value, h / b, 1e-9);
    EXPECT_NEAR(e.derivative, (150 + 80 * b + 90 * b * b - h / b) / (2 * b * b), 1e-9);
    // H bending down (a curve no magnet material has, as after a bad fit):
    // the derivative is limited so that nu + 5 s dnu/ds = 0.
    const std::vector<curve_segment> bending = {{0, 0, 1000, -900, 0}};
    const double s = 0.25;
    e = eval_reluctivity_curve(bending, s);
    EXPECT_NEAR(e.value + 5 * s * e.derivative, 0, 1e-9);
    EXPECT_LT(e.derivative, 0);
}

}  // namespace
