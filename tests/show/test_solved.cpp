// Problems written by the fixture, solved by FIELDLIN and differentiated by
// POSTCALC, then loaded as SHOW loads them: the loaders agree with the files
// the real programs write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/quantities.h"
#include "show/show_state.h"
#include "show_chain.h"
#include "show_fixture.h"
#include "show_harness.h"
#include "tests/support/block_run.h"

namespace {

// Writes the problem, solves and differentiates it; returns the files.
fx_files solve(const fx_problem &p, const fx_dir &dir, const std::string &name) {
    fx_files f = fx_write_problem(p, dir.path, name);
    // The results written with the fixture are removed, so the ones loaded later can only come
    // from the two programs run below.
    std::remove(f.res.c_str());
    std::string ini = "[karvo]\nProblem=" + name + ".pbm\n";
    fx_write_file(dir.path + "/karvo.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    // FIELDLIN must run first, since POSTCALC differentiates its solution. The checks are EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value; after a failure
    // the caller still goes on to load the files.
    EXPECT_EQ(run_chain_program("FIELDLIN.OVL", dir.path), 0);
    EXPECT_EQ(run_chain_program("POSTCALC.OVL", dir.path), 0);
    return f;
}

}  // namespace

// The exact solution is U = x on a rectangle 1 by 0.6 (5 and 3 cells of 0.2), so values, field and
// limits are known at every node without a reference file.
TEST(Solved, LinearFieldBetweenTwoPlates) {
    fx_dir dir;
    fx_problem p;
    p.nx = 5;
    p.ny = 3;
    p.map = [](double u, double v) { return fx_point{u * 0.2, v * 0.2}; };
    p.regions.push_back(fx_linear_region("air", 0, 1, 0, 8.8541878128e-12f));
    // Only the sides x = 0 and x = 1 get a label and a fixed potential; the empty label leaves top
    // and bottom without data, which keeps U independent of y. Zero times 0.2 is exact and can be
    // compared directly, while the far side is given a tolerance for rounding.
    p.edge_label = [](fx_point a, fx_point b) {
        if (a[0] == 0 && b[0] == 0) return std::string("ground");
        if (std::abs(a[0] - 1) < 1e-9 && std::abs(b[0] - 1) < 1e-9) return std::string("plate");
        return std::string();
    };
    p.edge_data = {{"ground", fx_dirichlet(0)}, {"plate", fx_dirichlet(1)}};
    fx_files f = solve(p, dir, "plates");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    EXPECT_NEAR(show_state.global_minimum[DISPLAY_VALUE], 0, 1e-5);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_VALUE], 1, 1e-5);
    // The field is uniform, so its minimum and maximum are both 1.
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_FIELD], 1, 1e-4);
    EXPECT_NEAR(show_state.global_minimum[DISPLAY_FIELD], 1, 1e-4);
    EXPECT_NEAR(show_state.global_maximum[DISPLAY_PROPERTY], 1, 1e-5);
    int16_t b = int16_t(f.region_block[0]);
    // The node array is read for the block paged in last, so this call has to come before the
    // loop.
    page_in_block(b);
    const view_block &vb = show_state.blocks[b];
    for (int i = 0; i < vb.boundary_nodes + vb.interior_nodes; i++) {
        EXPECT_NEAR(show_state.nodes[i].value, show_state.nodes[i].x, 1e-5);
        // The stored derivative is the field, minus the gradient: U = x gives -1 in the x
        // component.
        EXPECT_NEAR(show_state.nodes[i].derivative[0], -1, 1e-4);
    }
}

// Checks interpolation inside elements, away from the nodes. For r = 0.02 the closed form gives U
// = 100 ln(1.5) / ln(3), about 36.9, and a field of about 4551.
TEST(Solved, CoaxialLineAgainstItsClosedForm) {
    fx_dir dir;
    const double a = 0.01, b = 0.03, u0 = 100;
    fx_problem p = fx_coax_problem(a, b, u0, 8, 16, 8.8541878128e-12f);
    fx_files f = solve(p, dir, "coax");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    double l = std::log(b / a);
    for (double r : {0.012, 0.015, 0.02, 0.025, 0.028}) {
        // The angles stay inside the first quadrant (below pi / 2, about 1.57) and the radii
        // strictly between a and b, so each point should fall in a block.
        for (double t : {0.2, 0.7, 1.3}) {
            double x = r * std::cos(t), y = r * std::sin(t);
            // The order matters: the block is found first and paged in, and only then can its
            // elements be searched and interpolated.
            int16_t block = find_block_at_point(x, y);
            ASSERT_GE(block, 0);
            page_in_block(block);
            int16_t h = find_element_in_block(x, y, block);
            ASSERT_GE(h, 0);
            double u = interpolate_value(h, x, y);
            show_vector e = interpolate_vector(h, x, y);
            double exact = u0 * std::log(b / r) / l, field = u0 / (r * l);
            // The potential may be off by 1 percent of the full voltage, the field by 5 percent of
            // its own local value, as differentiation loses accuracy.
            EXPECT_NEAR(u, exact, 0.01 * u0) << r << " " << t;
            EXPECT_NEAR(std::hypot(e.x, e.y), field, 0.05 * field) << r << " " << t;
        }
    }
}

// Two dielectrics in series: the interface carries one derivative per side and
// its ends on the outline two sectors; just either side of it the fields obey
// eps1 E1 = eps2 E2.
TEST(Solved, TwoDielectricsInSeries) {
    fx_dir dir;
    fx_problem p;
    p.nx = 6;
    p.ny = 3;
    p.map = [](double u, double v) { return fx_point{u / 6, v / 6}; };
    p.cells.assign(18, 0);
    // Cells are stored row by row; columns 3 to 5 start at x = 3/6, so the interface lies at x =
    // 0.5.
    for (int j = 0; j < 3; j++)
        for (int i = 3; i < 6; i++) p.cells[size_t(j * 6 + i)] = 1;
    const float eps0 = 8.8541878128e-12f;
    p.regions.push_back(fx_linear_region("glass", 0, 1, 0, 4 * eps0));
    p.regions.push_back(fx_linear_region("air", 0, 1, 0, eps0));
    p.edge_label = [](fx_point a, fx_point b) {
        if (a[0] == 0 && b[0] == 0) return std::string("ground");
        if (std::abs(a[0] - 1) < 1e-9 && std::abs(b[0] - 1) < 1e-9) return std::string("plate");
        return std::string();
    };
    p.edge_data = {{"ground", fx_dirichlet(0)}, {"plate", fx_dirichlet(1)}};
    fx_files f = solve(p, dir, "layers");
    harness_load(f.pbm);
    EXPECT_EQ(show_model_check(), 0);
    // U = 0.4 x on the glass, E1 = 0.4; the air takes E2 = 1.6: U(0.5) = 0.2.
    for (auto [x, expect] : {std::pair{0.49, 0.4}, std::pair{0.51, 1.6}}) {
        int16_t block = find_block_at_point(x, 0.25);
        ASSERT_GE(block, 0);
        page_in_block(block);
        // The flux depends on the material, so that of the block holding the point is selected
        // before flux_from_field is called.
        select_block_material(block);
        int16_t h = find_element_in_block(x, 0.25, block);
        ASSERT_GE(h, 0);
        show_vector e = interpolate_vector(h, x, 0.25);
        EXPECT_NEAR(e.x, -expect, 1e-3) << x;  // E = -grad U
        float field[2] = {float(e.x), float(e.y)};
        show_vector d = flux_from_field(interpolate_value(h, x, 0.25), field);
        // Both sides are held to one number: 4 eps0 times 0.4 in the glass equals eps0 times 1.6
        // in the air.
        EXPECT_NEAR(d.x, -4 * eps0 * 0.4, 1e-3 * 4 * eps0 * 0.4) << x;  // D continuous
    }
    int sectors = 0;
    for (int32_t v = 0; v < show_state.vertices.count; v++)
        if (show_state.vertices[v].flags & VV_MULTI_SECTOR) sectors++;
    // The interface runs from (0.5, 0) to (0.5, 0.5), and only its two ends may carry the flag.
    EXPECT_EQ(sectors, 2);
}

// A vertex where two interface edges meet the border of an inactive block has
// three sectors: the reader takes exactly as many derivatives as POSTCALC
// wrote (the results' exact size proves it) and gives each sector its own.
TEST(Solved, TwoInterfacesAndAGapAtOneVertex) {
    fx_dir dir;
    fx_problem p;
    p.nx = p.ny = 4;
    p.map = [](double u, double v) { return fx_point{u / 4, v / 4}; };
    p.cells.assign(16, 0);
    // Quadrants by region number: 0 lower left, 1 lower right, 2 upper left, 3 upper right. Cell i
    // = 3, j = 1 gives 1; i = 2, j = 2 gives 3, the void.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            p.cells[size_t(j * 4 + i)] = (i >= 2 ? 1 : 0) + (j >= 2 ? 2 : 0);
    const float eps0 = 8.8541878128e-12f;
    p.regions.push_back(fx_linear_region("a", 0, 1, 0, eps0));
    p.regions.push_back(fx_linear_region("b", 0, 1, 0, 2 * eps0));
    p.regions.push_back(fx_linear_region("c", 0, 1, 0, 4 * eps0));
    fx_region hole = fx_linear_region("void", 0, 0, 0);
    hole.material.present = false;
    p.regions.push_back(hole);
    p.edge_label = [](fx_point a, fx_point b) {
        if (a[0] == 0 && b[0] == 0) return std::string("ground");
        // The plate covers only the lower half of the right side, because the upper half borders
        // the void.
        if (std::abs(a[0] - 1) < 1e-9 && std::abs(b[0] - 1) < 1e-9 && a[1] <= 0.5 && b[1] <= 0.5)
            return std::string("plate");
        return std::string();
    };
    p.edge_data = {{"ground", fx_dirichlet(0)}, {"plate", fx_dirichlet(1)}};
    fx_files f = solve(p, dir, "gap3");
    ASSERT_EQ(harness_load_message(f.pbm), "");
    EXPECT_EQ(show_model_check(), 0);
    int centre = -1;
    // Exact comparison works here: the centre is 2/4, which binary floating point holds without
    // rounding.
    for (size_t v = 0; v < f.vertex_position.size(); v++)
        if (f.vertex_position[v][0] == 0.5 && f.vertex_position[v][1] == 0.5) centre = int(v);
    ASSERT_GE(centre, 0);
    EXPECT_TRUE(show_state.vertices[centre].flags & VV_MULTI_SECTOR);
    EXPECT_EQ(vertex_record_count(int16_t(centre)), 3);
    // The three active blocks around it see three different derivatives.
    std::vector<std::array<float, 2>> seen;
    // The uses around a vertex form a ring linked by next, so the walk ends when it is back at the
    // first one.
    int16_t u = show_state.vertices[centre].first_use;
    do {
        const view_edge_use &eu = edge_use(u);
        if (show_state.blocks[eu.block].flags & VB_ACTIVE) {
            std::array<float, 2> d{eu.derivative[0], eu.derivative[1]};
            // Equal pairs are kept once, so several uses in one sector count as one. If two
            // sectors were handed the same record, fewer than three pairs would remain.
            if (std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
        }
        u = eu.next;
    } while (u != show_state.vertices[centre].first_use);
    EXPECT_EQ(seen.size(), 3u);
}
