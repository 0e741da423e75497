// The bundled examples, from Solve to the picture: MONITOR runs the solver,
// POSTCALC and SHOW; the script turns on the colour map, the equal-value lines
// and the vectors, and picks points with Values. The screenshots are compared
// with the references (looked at when they were made); the coaxial cable is
// checked against its closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "show/trace.h"
#include "show/values.h"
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

// The X-Y plot of each example along the line between its two points, and the
// same line tabulated: the rows equal Values at their points (the results
// loaded in-process from the run's files).
TEST_P(ShowExamples, PlottedAndTabulatedAlongALine) {
    const example &e = GetParam();
    show_chain c;
    std::string pbm = c.example(e.name);
    std::string name = std::string("example-") + e.name;
    std::string table = c.work + "/line.tbl";
    std::string s = e.heat ? "key Enter\n" : "";
    s += "key p\nkey e\nkey l\nkey Enter\n" + typed_point(e.points[0][0], e.points[0][1]) +
         typed_point(e.points[1][0], e.points[1][1]) + "key Esc\nkey Esc\n";
    s += "shot " + name + "-plot\nkey t\ntext \"" + table + "\"\nkey Enter\n";
    // Leaving X-Y Plot redraws the picture (the colour map of heat transfer
    // waits for a key again).
    s += std::string("key Esc\n") + (e.heat ? "key Enter\n" : "") + "key Esc\nkey Enter\n";
    run_result r = c.run(s, {}, e.solver);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_reference(c.path(name + "-plot.png"), name + "-plot");
    std::FILE *f = std::fopen(table.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::array<double, 10>> rows;
    char line[512];
    for (int n = 0; std::fgets(line, sizeof line, f); n++) {
        std::array<double, 10> v;
        if (n >= 5 && std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1],
                                  &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) == 10)
            rows.push_back(v);
    }
    std::fclose(f);
    // 21 samples at the twentieths of the line; one at an end that lies on a
    // conductor outside the field is not written.
    ASSERT_GE(rows.size(), 20u);
    ASSERT_LE(rows.size(), 21u);
    harness_screen("");
    harness_load(pbm);
    const double x0 = e.points[0][0], y0 = e.points[0][1];
    const double dx = e.points[1][0] - x0, dy = e.points[1][1] - y0;
    const double length = std::hypot(dx, dy);
    for (const auto &row : rows) {
        // The sample's own point: the twentieth of the line nearest to the
        // printed one.
        double k = std::round(((row[0] - x0) * dx + (row[1] - y0) * dy) / (length * length) * 20);
        double x = x0 + k / 20 * dx, y = y0 + k / 20 * dy;
        EXPECT_NEAR(row[0], x, 1e-3 * length);
        EXPECT_NEAR(row[1], y, 1e-3 * length);
        // At a model edge the two sides differ; Values takes the first block.
        float fx = float(x), fy = float(y);
        int16_t kind = locate_model_point(&fx, &fy, 1e-6 * length, false).kind;
        if (kind == REF_EDGE || kind == REF_VERTEX) continue;
        point_record p;
        ASSERT_EQ(values_at_point(x, y, &p), 1) << x << " " << y;
        for (int t = 0; t < DISPLAY_TYPE_COUNT; t++)
            EXPECT_NEAR(row[size_t(2 + t)], p.q[t], 5e-4 * std::abs(double(p.q[t])) + 1e-12)
                << e.name << " " << t << " at " << x << " " << y;
    }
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

// The field strength at the centre of a thin rectangular magnet, magnetised
// along y, in a box whose sides hold A = 0 (no flux crosses them). The
// magnetisation is taken uniform: its pole sheets (+sigma at y = +b, -sigma at
// y = -b, across |x| < a) and their mirror images in the box's sides (a wall
// where B.n = 0 mirrors a pole with its own sign) give H = -N sigma at the
// centre. With B = mu0 mur (H + Hc) inside, sigma = mur Hc + (mur - 1) H, so
// H = -N mur Hc / (1 + N (mur - 1)). Lengths in any one unit.
static double magnet_centre_strength(double a, double b, double half_width, double half_height,
                                     double mur, double hc) {
    // H_y at the origin of a sheet of unit density at height y0 across |x - xc| < a.
    auto sheet = [&](double xc, double y0) {
        return -(std::atan((xc + a) / y0) - std::atan((xc - a) / y0)) / (2 * M_PI);
    };
    const double px = 4 * half_width, py = 4 * half_height;  // periods of the images
    const double y_images[4][2] = {
        {+1, b}, {+1, 2 * half_height - b}, {-1, -b}, {-1, 2 * half_height + b}};
    double h = 0;  // each period holds no net dipole: the sum converges fast
    for (int k = -8; k <= 8; k++)
        for (int j = -8; j <= 8; j++)
            for (const auto &im : y_images)
                for (double xc : {px * j, px * j + 2 * half_width})
                    h += im[0] * sheet(xc, im[1] + py * k);
    double n = -h;
    return -n * mur * hc / (1 + n * (mur - 1));
}

// The bundled magnet (20 x 10 mm, Hc = 900 kA/m along y, mur = 1.05, box 100
// x 60 mm): inside, H points against B and against Hc: about -658 kA/m at the
// centre, where B = mu0 mur (H + Hc); outside, in the air, H = B / mu0.
TEST(ShowExamplesClosedForm, FieldStrengthInsideTheMagnet) {
    const double mu0 = 4e-7 * M_PI, mur = 1.05, hc = 9e5;
    const double h = magnet_centre_strength(10, 5, 50, 30, mur, hc);
    show_chain c;
    c.example("magnet");
    std::string s = "key a\n" + typed_point(0, 0) + typed_point(30, 20) + "key Esc\nkey Esc\n";
    s += "key Enter\n";
    run_result run = c.run(s);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = c.trace("values");
    std::vector<double> hx = traced_values(lines, "H{-x}"), hy = traced_values(lines, "H{-y}");
    std::vector<double> bx = traced_values(lines, "B{-x}"), by = traced_values(lines, "B{-y}");
    ASSERT_EQ(hy.size(), 2u);
    ASSERT_EQ(by.size(), 2u);
    EXPECT_NEAR(hy[0], h, 0.02 * std::abs(h));
    EXPECT_NEAR(hx[0], 0, 0.005 * std::abs(h));
    EXPECT_NEAR(by[0], mu0 * mur * (h + hc), 0.05 * mu0 * mur * (h + hc));
    EXPECT_NEAR(hy[0], by[0] / (mu0 * mur) - hc, 1e-3 * std::abs(h));  // nu B - Hc
    // The air point: no coercive force.
    EXPECT_NEAR(hx[1], bx[1] / mu0, 1e-3 * std::abs(hx[1]) + 1);
    EXPECT_NEAR(hy[1], by[1] / mu0, 1e-3 * std::abs(hy[1]) + 1);
}

// The bundled wall slab: one-dimensional conduction through brick (240 mm,
// 0.7 W/(K m)) and insulation (100 mm, 0.04 W/(K m)) between room air (293 K,
// 8 W/(K m2)) and outside air (263 K, 23 W/(K m2)). The heat flux q = dT /
// (sum of the resistances) runs along +x in both layers, and the temperature
// falls along x: the gradient G = -q / lambda is negative in each layer.
TEST(ShowExamplesClosedForm, WallSlabGradientAndHeatFlux) {
    const double lambda[2] = {0.7, 0.04};
    const double q = (293.0 - 263.0) / (1 / 8.0 + 0.24 / lambda[0] + 0.1 / lambda[1] + 1 / 23.0);
    const double inner = 293 - q / 8;  // the inside surface's temperature
    const double t[2] = {inner - q * 0.12 / lambda[0],
                         inner - q * 0.24 / lambda[0] - q * 0.05 / lambda[1]};
    show_chain c;
    c.example("slab");
    // The colour map comes first and waits for a key.
    std::string s = "key Enter\nkey a\n" + typed_point(120, 150) + typed_point(290, 150);
    s += "key Esc\nkey Esc\nkey Enter\n";
    run_result run = c.run(s);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = c.trace("values");
    std::vector<double> ts = traced_values(lines, "T{-}");
    std::vector<double> gx = traced_values(lines, "G{-x}"), gy = traced_values(lines, "G{-y}");
    // The heat flux's symbol, code page 866 0x94, is traced in UTF-8.
    std::vector<double> fx = traced_values(lines, "\u0424{-x}"),
                        fy = traced_values(lines, "\u0424{-y}");
    ASSERT_EQ(gx.size(), 2u);
    ASSERT_EQ(fx.size(), 2u);
    for (int i : {0, 1}) {
        double g = -q / lambda[i];
        EXPECT_NEAR(ts[i], t[i], 1e-3 * 30) << i;
        EXPECT_NEAR(gx[i], g, 5e-3 * std::abs(g)) << i;
        EXPECT_NEAR(gy[i], 0, 5e-3 * std::abs(g)) << i;
        EXPECT_NEAR(fx[i], q, 5e-3 * q) << i;
        EXPECT_NEAR(fy[i], 0, 5e-3 * q) << i;
    }
}
