// The bundled examples, from Solve to the picture: MONITOR runs the solver,
// POSTCALC and SHOW; the script turns on the colour map, the equal-value lines
// and the vectors, and picks points with Values. The screenshots are compared
// with the references (looked at when they were made); the coaxial cable is
// checked against its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/loaders.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show_chain.h"
#include "show_harness.h"
#include "show_process.h"

namespace fs = std::filesystem;

namespace {

struct example {
    const char *name;
    const char *solver;
    int heat;             // the colour map is on at start (heat transfer)
    double points[2][2];  // two points in the field, in the example's unit
};

class ShowExamples : public ::testing::TestWithParam<example> {};

}  // namespace

TEST_P(ShowExamples, SolvedAndShown) {
    const example &e = GetParam();
    show_chain c;
    c.example(e.name);
    std::string name = std::string("example-") + e.name;
    // Heat transfer starts with the colour map, which waits for a key.
    std::string s = "shot " + name + "-first\n" + (e.heat ? "key Enter\n" : "");
    // The colour map with the equal-value lines and the vectors.
    s += e.heat ? "key v\nkey e\nkey v\nkey Esc\n" : "key v\nkey c\nkey v\nkey Esc\n";
    s += "shot " + name + "-all\nkey Enter\n";
    // Values at the view's centre and at a typed point.
    s += "key a\n" + typed_point(e.points[0][0], e.points[0][1]) +
         typed_point(e.points[1][0], e.points[1][1]) + "shot " + name + "-values\nkey Esc\n";
    s += "key Esc\nkey Enter\n";
    run_result r = c.run(s, {}, e.solver);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(c.ends(), (std::vector<std::string>{std::string(e.solver) + " 0", "POSTCALC.OVL 0",
                                                  "SHOW.OVL 0"}));
    EXPECT_EQ(c.trace("values").size(), 16u);  // two points, eight lines each
    for (const char *shot : {"-first", "-all", "-values"})
        expect_reference(c.path(name + shot + ".png"), name + shot);
}

INSTANTIATE_TEST_SUITE_P(
    Bundled, ShowExamples,
    ::testing::Values(example{"coax", "FIELDLIN.OVL", 0, {{0, 2}, {1.5, 1.5}}},
                      example{"slab", "FIELDLIN.OVL", 1, {{120, 150}, {290, 150}}},
                      example{"magnet", "FIELDLIN.OVL", 0, {{0, 0}, {30, 20}}},
                      example{"microstrip", "FIELDLIN.OVL", 0, {{6, 0.8}, {6, 5}}},
                      example{"capacitor", "FIELDHP.OVL", 0, {{0, 10}, {0, 0}}},
                      example{"furnace", "HEATITER.OVL", 1, {{60, 150}, {200, 150}}},
                      example{"electromagnet", "MAGNITER.OVL", 0, {{-30, 0}, {30, 0}}}),
    [](const auto &test) { return std::string(test.param.name); });

// The bundled coaxial cable (core 1 mm at 100 V, shield 3.5 mm at 0): the
// whole annulus is in view, and in the colour map alone the band of the pixel
// at radius r contains U(r) all the way round; Values at picked points
// between 1.3 and 2.9 mm, above and below the axis, give U(r) to 1 % of U0
// and |E| = U0 / (r ln(b / a)) to 1 % (nearer the shield the example's mesh
// is too coarse for 1 %; the finer fixture of test_show_chain.cpp holds 1 %
// of U(r) and |E| throughout).
TEST(ShowExamplesClosedForm, CoaxialCable) {
    const double a = 1, b = 3.5, u0 = 100;  // millimetres, volts
    auto u = [&](double r) { return u0 * std::log(b / r) / std::log(b / a); };
    auto field = [&](double r) { return u0 / (r * 1e-3 * std::log(b / a)); };  // V/m
    const double radii[] = {1.3, 1.8, 2.2, 2.6, 2.9};
    show_chain c;
    std::string pbm = c.example("coax");
    std::string s = "key v\nkey c\nkey e\nkey Esc\nshot example-coax-map\nkey Enter\nkey a\n";
    const double angles[] = {1.1, 4.4};  // above and below the axis
    for (double t : angles)
        for (double r : radii) s += typed_point(r * std::cos(t), r * std::sin(t));
    s += "key Esc\nkey Esc\nkey Enter\n";
    run_result run = c.run(s);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = c.trace("values");
    std::vector<double> us = traced_values(lines, "U{-}"), es = traced_values(lines, "E{-}");
    const size_t n = std::size(radii);
    ASSERT_EQ(us.size(), 2 * n);
    ASSERT_EQ(es.size(), 2 * n);
    for (size_t i = 0; i < 2 * n; i++) {
        double r = radii[i % n];
        EXPECT_NEAR(us[i], u(r), 0.01 * u0) << r << " " << angles[i / n];
        EXPECT_NEAR(es[i], field(r), 0.01 * field(r)) << r << " " << angles[i / n];
    }
    harness_screen("");
    harness_load(pbm);
    harness_layout();
    shot_image map;
    ASSERT_TRUE(read_shot(c.path("example-coax-map.png"), &map));
    rounded_range range = rounded_scale_range(
        show_state.global_minimum[0], show_state.global_maximum[0], colour_band_count() - 2);
    for (double r : {1.3, 1.8, 2.2, 2.9, 3.3}) {
        for (double t : {0.4, 1.5, 2.6, 3.7, 4.8, 5.9}) {
            gfx_point px =
                view_world_to_pixel(&view_transforms[0], r * std::cos(t), r * std::sin(t));
            int band = -1;
            for (int k = 0; k < colour_band_count(); k++)
                if (colour_map_colours[1 + 2 * k] == map.at(px.x, px.y)) band = k;
            ASSERT_GE(band, 1) << r << " " << t;
            double low = range.lower + (band - 1) * range.step;
            EXPECT_GT(u(r), low) << r << " " << t;
            EXPECT_LE(u(r), low + range.step) << r << " " << t;
        }
    }
    expect_reference(c.path("example-coax-map.png"), "example-coax-map");
}
