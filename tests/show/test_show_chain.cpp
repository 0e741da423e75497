// The whole road of Analyze after Solve: MONITOR runs FIELDLIN, POSTCALC and
// SHOW from the block; the script chooses the colour map, equal-value lines
// and vectors, and picks points with Values. The coaxial line's picture and
// values are checked against the closed form U(r) = U0 ln(b / r) / ln(b / a),
// |E| = U0 / (r ln(b / a)); the screenshots are compared with the references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show_chain.h"
#include "show_harness.h"
#include "show_process.h"

namespace fs = std::filesystem;

namespace {

const double A = 0.01, B = 0.03, U0 = 100;
const double RADII[] = {0.012, 0.015, 0.02, 0.025, 0.028};

double coax_u(double r) {
    return U0 * std::log(B / r) / std::log(B / A);
}
double coax_e(double r) {
    return U0 / (r * std::log(B / A));
}

// The script: the first picture; the colour map alone; the colour map with
// lines and vectors; Values at four points (typed after Tab); exit.
std::string coax_script() {
    // Shots are named relative to SHOW's working folder.
    std::string s = "shot coax-lines\n";
    s += "key v\nkey c\nkey e\nkey Esc\nshot coax-map\nkey Enter\n";
    s += "key v\nkey e\nkey v\nkey Esc\nshot coax-all\nkey Enter\n";
    s += "key a\n";
    for (double r : {0.013, 0.017, 0.022, 0.027}) {
        s += typed_point(r * std::cos(0.6), r * std::sin(0.6));
    }
    s += "shot coax-values\nkey Esc\n";
    s += "key Esc\nkey Enter\n";
    return s;
}

}  // namespace

TEST(ShowChain, CoaxialLineFromSolveToPicture) {
    show_chain c;
    fx_files f = c.problem(fx_coax_problem(A, B, U0, 20, 22, 8.8541878128e-12f), "coax");
    run_result r = c.run(coax_script());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(c.ends(),
              (std::vector<std::string>{"FIELDLIN.OVL 0", "POSTCALC.OVL 0", "SHOW.OVL 0"}));
    EXPECT_EQ(c.trace("message"), (std::vector<std::string>{"Exit to the KARVO Shell?"}));

    // The Values window at the four points.
    std::vector<std::string> values = c.trace("values");
    std::vector<double> u = traced_values(values, "U{-}"), e = traced_values(values, "E{-}");
    ASSERT_EQ(u.size(), 4u);
    ASSERT_EQ(e.size(), 4u);
    int k = 0;
    for (double radius : {0.013, 0.017, 0.022, 0.027}) {
        EXPECT_NEAR(u[k], coax_u(radius), 0.01 * coax_u(radius)) << radius;
        EXPECT_NEAR(e[k], coax_e(radius), 0.01 * coax_e(radius)) << radius;
        k++;
    }

    // The colour map alone: at each radius the pixel's band contains U(r).
    harness_screen("");
    harness_load(f.pbm);
    harness_layout();
    shot_image map;
    ASSERT_TRUE(read_shot(c.path("coax-map.png"), &map));
    rounded_range range = rounded_scale_range(
        show_state.global_minimum[0], show_state.global_maximum[0], colour_band_count() - 2);
    for (double radius : RADII) {
        for (double t : {0.3, 0.8, 1.3}) {
            gfx_point px = view_world_to_pixel(&view_transforms[0], radius * std::cos(t),
                                               radius * std::sin(t));
            int colour = map.at(px.x, px.y);
            int band = -1;
            for (int b = 0; b < colour_band_count(); b++)
                if (colour_map_colours[1 + 2 * b] == colour) band = b;
            ASSERT_GE(band, 1) << radius << " " << t << " colour " << colour;
            double low = range.lower + (band - 1) * range.step, high = low + range.step;
            EXPECT_GT(coax_u(radius), low) << radius;
            EXPECT_LE(coax_u(radius), high) << radius;
        }
    }
    for (const char *shot : {"coax-lines", "coax-map", "coax-all", "coax-values"})
        expect_reference(c.path(std::string(shot) + ".png"), shot);
}
