// SHOW.OVL run headless: the contour editor reached from the X-Y Plot menu
// builds a contour from a line, an edge, an arc and a block, undoes and does
// again; the plot along it is drawn and the Tabulate command writes its rows; screenshots are
// compared with each other and with references that were looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lib/window.h"
#include "show/contour.h"
#include "show/show_state.h"
#include "show/zoom.h"
#include "show_chain.h"
#include "show_harness.h"
#include "show_process.h"

namespace {

fx_problem two_dielectrics() {
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    const float eps0 = 8.8541878128e-12f;
    p.regions.push_back(fx_linear_region("a", 0.5, 2, -3, eps0));
    p.regions.push_back(fx_linear_region("b", 0.5, 2, -3, 3 * eps0));
    return p;
}

// The drawing window's pixels (its view's rectangle) and the side window's,
// from click_at.
int view_rect[4], side_rect[4];

// The pixel of a world point in SHOW's drawing window for the problem.
std::string click_at(const fx_problem &p, double x, double y) {
    fx_dir dir;
    harness_screen("");
    fx_files f = fx_write_problem(p, dir.path, "px");
    harness_load(f.pbm);
    layout_show_windows();
    const view_transform &v = view_transforms[0];
    view_rect[0] = v.px1, view_rect[1] = v.py1, view_rect[2] = v.px2, view_rect[3] = v.py2;
    const window_record &w = overview_window;
    side_rect[0] = w.x1, side_rect[1] = w.y1, side_rect[2] = w.x2, side_rect[3] = w.y2;
    gfx_point at = view_world_to_pixel(&v, x, y);
    return "click left " + std::to_string(at.x) + " " + std::to_string(at.y) + "\n";
}

// The pixels in which two screenshots differ inside the rectangle; -1 when
// they cannot be read.
int pixels_differing(const std::string &a, const std::string &b, const int *rect) {
    shot_image x, y;
    if (!read_shot(a, &x) || !read_shot(b, &y) || x.width != y.width) return -1;
    int differ = 0;
    for (int py = rect[1]; py <= rect[3]; py++)
        for (int px = rect[0]; px <= rect[2]; px++)
            differ += x.palette[x.at(px, py)] != y.palette[y.at(px, py)];
    return differ;
}

// Whether two screenshots show the same drawing window.
bool same_picture(const std::string &a, const std::string &b) {
    return pixels_differing(a, b, view_rect) == 0;
}

}  // namespace

TEST(ContourRuns, EditorBuildsFromEachKindOfPieceUndoesAndDoesAgain) {
    fx_problem p = two_dielectrics();
    std::string edge_click = click_at(p, 0.5, 0.6);    // the interface edge
    std::string block_click = click_at(p, 0.75, 0.5);  // the right block
    std::string top_click = click_at(p, 0.75, 1);      // an edge away from the end
    show_process sp;
    sp.problem(p, "two", false);
    std::string table = sp.path("along.tbl");
    std::string script =
        "shot first\n"
        "key p\nkey e\nshot empty\n"
        // Add Line: a straight segment to the interface's lower vertex.
        "key l\nkey Enter\n" +
        typed_point(0.1, 0.1) + typed_point(0.5, 0) + "key Esc\n" +
        "shot line\n"
        // Add Edge: the top edge does not touch the line's end; the interface
        // edge continues it; Esc at the next pick.
        "key e\n" +
        top_click + edge_click + "key Esc\nshot edge\n" +
        // Add Line: a clockwise arc of 90 degrees back to the start closes it.
        "key l\nkey End Backspace\ntext \"-90\"\nkey Enter\n" + typed_point(0.1, 0.1) +
        "shot closed\n"
        // Undo the arc, then add it again.
        "key u\nshot undone\n"
        "key l\nkey End Backspace Backspace Backspace\ntext \"-90\"\nkey Enter\n" +
        typed_point(0.1, 0.1) + "shot redone\n" +
        // Clear and Add Block: the right block alone.
        "key c\nshot cleared\nkey b\n" + block_click + "key Esc\nshot block\n" +
        // Leave the editor, tabulate along the block's boundary, leave X-Y Plot.
        "key Esc\nshot edited\nkey t\ntext \"" + table + "\"\nkey Enter\n" +
        "key Esc\nshot after\nkey Esc\nkey Enter\n";
    run_result r = sp.run("SHOW.OVL", script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    EXPECT_EQ(std::count(status.begin(), status.end(), "!This edge is illegal"), 1);
    // The arc undone leaves the picture of the open contour; done again, the
    // closed one; cleared, the empty one; the contour erased when leaving
    // X-Y Plot leaves the first picture.
    EXPECT_TRUE(same_picture(sp.path("undone.png"), sp.path("edge.png")));
    EXPECT_TRUE(same_picture(sp.path("redone.png"), sp.path("closed.png")));
    EXPECT_TRUE(same_picture(sp.path("cleared.png"), sp.path("empty.png")));
    EXPECT_TRUE(same_picture(sp.path("after.png"), sp.path("first.png")));
    EXPECT_FALSE(same_picture(sp.path("line.png"), sp.path("empty.png")));
    for (const char *name : {"line", "edge", "closed", "block"})
        expect_reference(sp.path(std::string(name) + ".png"), std::string("contour-") + name);
    // The X-Y plot of the potential along the block's boundary: four straight
    // pieces of the linear field, a drop line at each chain's end.
    expect_reference(sp.path("edited.png"), "contour-plot");
    // The block's boundary: four chains of 20 steps, a chain's first point
    // being the last one of the chain before.
    EXPECT_NE(std::find(status.begin(), status.end(), "$81 points written to file along.tbl"),
              status.end());
    std::ifstream in(table);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 86u);
    for (size_t i = 5; i < lines.size(); i++) {
        double x, y, u;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &x, &y, &u), 3) << lines[i];
        double exact = 0.5 + 2 * x - 3 * y;
        EXPECT_NEAR(u, exact, 5e-4 * std::abs(exact) + 1e-6) << lines[i];
        EXPECT_TRUE(std::abs(x - 0.5) < 1e-6 || std::abs(x - 1) < 1e-6 || std::abs(y) < 1e-6 ||
                    std::abs(y - 1) < 1e-6)
            << lines[i];
    }
}

// Integrals: a block added from the menu's Edit Contour, then its charge,
// taken across the interface edge from the other block, shown in the box.
TEST(ContourRuns, IntegralsMenuShowsTheChargeOfABlock) {
    fx_problem p = two_dielectrics();
    std::string block_click = click_at(p, 0.25, 0.5);  // the left block
    show_process sp;
    sp.problem(p, "two", false);
    run_result r = sp.run("SHOW.OVL", "key i\nkey e\nkey b\n" + block_click +
                                          "key Esc\nkey Esc\nkey Down Down Down\nkey Enter\n"
                                          "shot charge\nkey Enter\nkey Esc\nshot left\n"
                                          "key Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> box = sp.trace_lines("integral");
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0], "Charge (C/m)");
    ASSERT_EQ(box[1].rfind("Q  = ", 0), 0u) << box[1];
    double q = std::stod(box[1].substr(5));
    EXPECT_NEAR(q / 8.8541878128e-12, -4, 1e-3);
    expect_reference(sp.path("charge.png"), "integrals-charge");
}

// Esc while a line integral is traced: the box says "cancelled" where the
// number would stand; the next one, left alone, shows U(A) - U(B).
TEST(ContourRuns, EscDuringAnIntegralShowsCancelled) {
    fx_problem p = two_dielectrics();
    show_process sp;
    sp.problem(p, "two", false);
    run_result r = sp.run("SHOW.OVL", "key i\nkey e\nkey l\nkey Enter\n" + typed_point(0.05, 0.1) +
                                          typed_point(0.95, 0.85) +
                                          "key Esc\nkey Esc\nkey l\nkey 1\nwait 2\nkey Esc\n"
                                          "key Enter\nkey 1\nkey Enter\nkey Esc\nkey Esc\n"
                                          "key Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> box = sp.trace_lines("integral");
    ASSERT_EQ(box.size(), 2u);
    // The trace holds the texts in UTF-8: the dot sign is U+2219.
    EXPECT_EQ(box[0], "E{-t}\u2219dl = cancelled");
    ASSERT_EQ(box[1].rfind("E{-t}\u2219dl = ", 0), 0u) << box[1];
    double u = std::stod(box[1].substr(box[1].find("= ") + 2));
    EXPECT_NEAR(u, (0.5 + 2 * 0.05 - 3 * 0.1) - (0.5 + 2 * 0.95 - 3 * 0.85), 1e-4);
}

// Every kind of integral leaves the contour drawn once in the drawing window
// and once in the side window, pixel for pixel as before it: the
// characteristics along the contour (force, torque) and over its region (flux
// linkage, energy), a raw line and a raw volume integral; Edit Contour then
// shows it unchanged, and leaving Integrals leaves the side window as it was
// before. The flux linkage's box names it by psi.
TEST(ContourRuns, TheContourStaysDrawnAfterEveryKindOfIntegral) {
    fx_problem p = two_dielectrics();
    p.type = 1;
    for (fx_region &r : p.regions) r.material.x = r.material.y = 795774.7f;  // 1 / mu0
    std::string block_click = click_at(p, 0.25, 0.5);                        // the left block
    show_process sp;
    sp.problem(p, "two", false);
    const char *const kinds[] = {"force", "torque", "flux", "energy"};
    std::string script =
        "shot first\nkey i\nkey e\nkey b\n" + block_click + "key Esc\nkey Esc\nshot before\n";
    for (const char *k : kinds)
        script += std::string("key Down\nkey Enter\nkey Enter\nshot ") + k + "\n";
    script +=
        "key l\nkey 1\nkey Enter\nshot line\n"
        "key v\nkey 1\nkey Enter\nshot volume\n"
        "key e\nshot edit\nkey Esc\n"
        "key Esc\nshot left\nkey Esc\nkey Enter\n";
    run_result r = sp.run("SHOW.OVL", script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> box = sp.trace_lines("integral");
    EXPECT_EQ(box.size(), 12u);  // 4 + 2 + 2 + 2 lines, and the two raw ones
    auto flux = std::find(box.begin(), box.end(), "Flux linkage (Wb/m)");
    ASSERT_NE(flux, box.end());
    ASSERT_NE(flux + 1, box.end());
    EXPECT_EQ(flux[1].rfind("\u03C8  = ", 0), 0u) << flux[1];
    std::string before = sp.path("before.png");
    EXPECT_GT(pixels_differing(before, sp.path("first.png"), side_rect), 0);  // the contour
    for (const char *shot : {"force", "torque", "flux", "energy", "line", "volume", "edit"}) {
        std::string after = sp.path(std::string(shot) + ".png");
        EXPECT_EQ(pixels_differing(before, after, view_rect), 0) << shot;
        EXPECT_EQ(pixels_differing(before, after, side_rect), 0) << shot;
    }
    EXPECT_EQ(pixels_differing(sp.path("first.png"), sp.path("left.png"), side_rect), 0);
    EXPECT_EQ(pixels_differing(sp.path("first.png"), sp.path("left.png"), view_rect), 0);
}
