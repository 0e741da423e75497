// STRVIEW.OVL as a process, alone and headless, on a fixture-written stress
// problem: its start, its fatal messages, and its pictures as screenshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "show_chain.h"
#include "show_process.h"
#include "sv_harness.h"

namespace {

// A beam of 2 m x 1 m bent about its middle line y = 0.5 in plane stress:
// ux = -k (y - 0.5) x, uy = k x^2 / 2, so ex = -k (y - 0.5), ey = exy = 0.
fx_problem beam_problem() {
    const double k = 2e-3;
    fx_region r;
    r.label = "steel";
    r.material.raw = sv_isotropic(2e11f, 0.3f);
    r.displacement = [k](double x, double y) {
        return std::array<float, 2>{float(-k * (y - 0.5) * x), float(k * x * x / 2)};
    };
    r.strain = [k](double, double y) { return std::array<float, 3>{float(-k * (y - 0.5)), 0, 0}; };
    fx_problem p = sv_problem({r}, 0, 0, 8, 4);
    p.map = [](double u, double v) { return fx_point{u * 0.25, v * 0.25}; };
    const float window[4] = {-0.25f, -0.75f, 2.25f, 1.75f};
    std::copy(window, window + 4, p.window);
    return p;
}

const char *const leave = "key Esc\nkey Enter\n";

}  // namespace

TEST(StrviewProcess, StartsAndEnds) {
    show_process sp;
    sp.problem(beam_problem(), "beam", false);
    EXPECT_EQ(sp.run_alone({}).status, 1);
    EXPECT_EQ(sp.run("STRVIEW.OVL", leave, BLOCK_TOKEN_BAD).status, 8);
    sp.settings("beam.pbm");
    EXPECT_EQ(sp.run("STRVIEW.OVL", leave).status, 0);
    sp.settings("none.pbm");
    EXPECT_EQ(sp.run("STRVIEW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "Unable to open file " + sp.path("none.pbm"));
}

TEST(StrviewProcess, PicturesOfTheLayers) {
    show_process sp;
    sp.problem(beam_problem(), "beam", false);
    sp.settings("beam.pbm");
    // The start: the deformed shape; then von Mises as a colour map; then
    // tensors and vectors alone.
    const char *events =
        "shot start\n"
        "key v\nkey s\nkey m\nkey i\nkey Esc\nshot mises\nkey Enter\n"
        "key v\nkey m\nkey t\nkey v\nkey Esc\nshot tensors\n"
        "key Esc\nkey Enter\n";
    EXPECT_EQ(sp.run("STRVIEW.OVL", events).status, 0);
    for (const char *name : {"start", "mises", "tensors"})
        expect_reference(sp.path(std::string(name) + ".png"), std::string("beam-") + name);
}

// The View menu's Other submenu opens in a window of its own: wide enough for
// "Displacement dx" and "Displacement dy", and nothing of the View menu's
// highlighted "Other..." below it.
TEST(StrviewProcess, OtherSubmenuHasItsOwnWindow) {
    show_process sp;
    sp.problem(beam_problem(), "beam", false);
    sp.settings("beam.pbm");
    // The colour map makes the quantities choosable; its picture waits for a key.
    const std::string events =
        std::string("key v\nkey m\nkey o\nshot other\nkey Esc\nkey Esc\nkey Enter\n") + leave;
    run_result r = sp.run("STRVIEW.OVL", events);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_reference(sp.path("other.png"), "beam-other");
    // The highlighted first item's band, seen near the menu's right end: 20
    // cells wide (the 15 characters of "Displacement dx" and five cells), and
    // the only band of its colour in that column.
    shot_image img;
    ASSERT_TRUE(read_shot(sp.path("other.png"), &img));
    const int x = img.width - 30, band = img.at(x, 1);
    int left = x, right = x;
    while (left > 0 && img.at(left - 1, 1) == band) left--;
    while (right + 1 < img.width && img.at(right + 1, 1) == band) right++;
    EXPECT_EQ(right - left + 1, 20 * 8);
    int runs = 0;
    for (int y = 0; y < img.height; y++)
        if (img.at(x, y) == band && (y == 0 || img.at(x, y - 1) != band)) runs++;
    EXPECT_EQ(runs, 1);
}

// Options, Save Setup, then Load Setup: a file with SHOW's tail is refused as
// another program's, and the saved one is loaded.
TEST(StrviewProcess, SetupSavedAndSHOWsFileRefused) {
    show_process sp;
    sp.problem(beam_problem(), "beam", false);
    sp.settings("beam.pbm");
    const std::string good = sp.path("view.sst"), show_file = sp.path("show.sst");
    run_result r = sp.run("STRVIEW.OVL", "key o\nkey s\ntext \"" + good + "\"\nkey Enter\n" +
                                             leave);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> bytes = fx_read_file(good);
    ASSERT_EQ(bytes.size(), 43u + 20u + 312u + 240u);
    std::vector<uint8_t> show_bytes(bytes.begin(), bytes.begin() + 63);
    show_bytes.resize(63 + 320, 0);
    fx_write_file(show_file, show_bytes);
    r = sp.run("STRVIEW.OVL", "key o\nkey l\ntext \"" + show_file + "\"\nkey Enter\ntext \"" +
                                  good + "\"\nkey Enter\n" + leave);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    auto has = [&](const std::string &m) {
        return std::find(status.begin(), status.end(), m) != status.end();
    };
    EXPECT_TRUE(has("!Setup file " + show_file + " belongs to another program"));
    EXPECT_FALSE(has("!Invalid setup file " + good));
}
