// STRVIEW's X-Y plot along a contour through SHOW's code: samples of a traced
// line and of model edges tabulated in fifteen columns, read back against
// Values at the same points; and the bundled plate plotted along a line,
// headless, against its reference screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "show/contour.h"
#include "show/contour_edit.h"
#include "show/records.h"
#include "show/show_state.h"
#include "show/table.h"
#include "show/trace.h"
#include "show/xy_plot.h"
#include "show_chain.h"
#include "show_process.h"
#include "strview/sv_commands.h"
#include "strview/sv_records.h"
#include "strview/sv_grids.h"
#include "sv_harness.h"

namespace fs = std::filesystem;

namespace {

const int column_order[13] = {0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1, 3, 4};

// The rows of a table file after its five header lines.
std::vector<std::vector<double>> table_rows(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    int n = 0;
    for (std::string l; std::getline(in, l); n++) {
        if (n < 5) continue;
        std::istringstream s(l);
        std::vector<double> row;
        for (double v; s >> v;) row.push_back(v);
        EXPECT_EQ(row.size(), 15u) << l;
        rows.push_back(row);
    }
    return rows;
}

// The 21 rows of the line from (x0, y0) to (x1, y1) tabulated: each at its
// twentieth of the line (to within tolerance) and holding STRVIEW's Values
// there in the row's column order.
void expect_line_rows(const std::vector<std::vector<double>> &rows, double x0, double y0,
                      double x1, double y1, double tolerance, double smallest) {
    ASSERT_EQ(rows.size(), 21u);
    for (size_t k = 0; k < rows.size(); k++) {
        SCOPED_TRACE(k);
        double t = double(k) / 20, x = x0 + t * (x1 - x0), y = y0 + t * (y1 - y0);
        const std::vector<double> &r = rows[k];
        ASSERT_EQ(r.size(), 15u);
        EXPECT_NEAR(r[0], x, tolerance);
        EXPECT_NEAR(r[1], y, tolerance);
        point_record13 v{};
        ASSERT_EQ(sv_values_at_point(x, y, &v), 1);
        for (int c = 0; c < 13; c++) {
            double want = v.q[column_order[c]];
            EXPECT_NEAR(r[size_t(2 + c)], want, 5e-4 * std::abs(want) + smallest) << c;
        }
    }
}

// u = (1e-3 + 1e-3 x, 1e-4 x + 2e-4 y) on the 2 m x 1 m plate.
double exact_ux(double x) {
    return 1e-3 + 1e-3 * x;
}
double exact_uy(double x, double y) {
    return 1e-4 * x + 2e-4 * y;
}

struct plate_contour {
    fx_dir dir;
    explicit plate_contour(const std::string &events) {
        contour_reset();
        sv_load_plate(dir, events, {1e-3, 0}, 1e-3, 0, 1e-4, 2e-4);
    }
    ~plate_contour() {
        table_files_shutdown();
        contour_reset();
    }
};

}  // namespace

TEST(StrviewXyPlot, TabulatedLineRowsEqualValuesAtTheirPoints) {
    fx_dir out;
    const std::string name = out.path + "/line.tbl";
    plate_contour p("text \"" + name + "\"\nkey Enter\n");
    const double x0 = 0.1, y0 = 0.15, x1 = 1.85, y1 = 0.8;
    append_contour_piece();
    contour_fragment *f = append_contour_fragment();
    f->sx = float(x0), f->sy = float(y0), f->ex = float(x1), f->ey = float(y1);
    f->flags = FRAG_FREE | FRAG_COMPLETE;
    f->start_ref = locate_model_point(&f->sx, &f->sy, show_state.snap_tolerance, false);
    f->end_ref = locate_model_point(&f->ex, &f->ey, show_state.snap_tolerance, false);
    finish_contour_piece(contour.first);
    update_contour_totals();
    ASSERT_EQ(tabulate_contour(), 21);
    expect_line_rows(table_rows(name), x0, y0, x1, y1, 5e-4 * x1, 1e-12);
}

// A bar of steel (x < 1) and aluminium beyond, pulled along x by 1e8 Pa in
// plane stress: tabulated along a line across both blocks, drawn either way,
// every row holds the stresses of its own block's material.
TEST(StrviewXyPlot, TabulatedRowsTakeTheirOwnBlocksMaterial) {
    fx_dir dir, out;
    contour_reset();
    const std::string names[2] = {out.path + "/right.tbl", out.path + "/left.tbl"};
    harness_screen("text \"" + names[0] + "\"\nkey Enter\ntext \"" + names[1] +
                   "\"\nkey Enter\n");
    const double pull = 1e8, es = 2e11, ea = 7e10, nu = 0.3;
    fx_problem p = sv_problem({sv_linear_region("steel", sv_isotropic(float(es), float(nu)), {0, 0},
                                                pull / es, 0, 0, -nu * pull / es),
                               sv_linear_region("alu", sv_isotropic(float(ea), float(nu)), {0, 0},
                                                pull / ea, 0, 0, -nu * pull / ea)},
                              0, 0, 8, 4);
    p.map = [](double u, double v) { return fx_point{u * 0.25, v * 0.25}; };
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 8; i++) p.cells.push_back(i < 4 ? 0 : 1);
    sv_harness_load(fx_write_problem(p, dir.path, "bar").pbm);
    harness_layout();
    sv_default_scales();
    struct line {
        double x0, y0, x1, y1;
    };
    const line lines[2] = {{0.1, 0.3, 1.9, 0.7}, {1.9, 0.7, 0.1, 0.3}};
    for (int k = 0; k < 2; k++) {
        const line l = lines[k];
        SCOPED_TRACE(k);
        contour_reset();
        append_contour_piece();
        contour_fragment *f = append_contour_fragment();
        f->sx = float(l.x0), f->sy = float(l.y0), f->ex = float(l.x1), f->ey = float(l.y1);
        f->flags = FRAG_FREE | FRAG_COMPLETE;
        f->start_ref = locate_model_point(&f->sx, &f->sy, show_state.snap_tolerance, false);
        f->end_ref = locate_model_point(&f->ex, &f->ey, show_state.snap_tolerance, false);
        finish_contour_piece(contour.first);
        update_contour_totals();
        ASSERT_EQ(tabulate_contour(), 21);
        std::vector<std::vector<double>> rows = table_rows(names[k]);
        expect_line_rows(rows, l.x0, l.y0, l.x1, l.y1, 1e-3, 1e-12);
        // And the closed form: sigma_x is the pull in both halves.
        for (const std::vector<double> &r : rows) EXPECT_NEAR(r[5], pull, 1e-4 * pull) << r[0];
        table_files_shutdown();
    }
    contour_reset();
}

// Along the block's model edges: the samples come from the edge chains; the
// field is linear, so every sample holds the closed form at its point.
TEST(StrviewXyPlot, TabulatedModelEdgesHoldTheLinearField) {
    fx_dir out;
    const std::string name = out.path + "/edges.tbl";
    plate_contour p("text \"" + name + "\"\nkey Enter\n");
    int16_t block = -1;
    for (int16_t b = 0; b < show_state.blocks.count && block < 0; b++)
        if (show_state.blocks[b].flags & VB_ACTIVE) block = b;
    ASSERT_GE(block, 0);
    add_block_to_contour(block);
    ASSERT_NE(contour.first, nullptr);
    for (contour_piece *c = contour.first; c; c = c->next) finish_contour_piece(c);
    update_contour_totals();
    int written = tabulate_contour();
    ASSERT_GE(written, 20);
    point_record13 centre{};
    ASSERT_EQ(sv_values_at_point(1.0, 0.5, &centre), 1);
    auto rows = table_rows(name);
    ASSERT_EQ(int(rows.size()), written);
    for (const std::vector<double> &r : rows) {
        ASSERT_EQ(r.size(), 15u);
        double x = r[0], y = r[1];
        // On the outline of the plate.
        EXPECT_TRUE(std::abs(x) < 1e-3 || std::abs(x - 2) < 1e-3 || std::abs(y) < 1e-3 ||
                    std::abs(y - 1) < 1e-3)
            << x << " " << y;
        EXPECT_NEAR(r[3], exact_ux(x), 2e-6) << x << " " << y;
        EXPECT_NEAR(r[4], exact_uy(x, y), 2e-7) << x << " " << y;
        // Stresses are those of the centre (constant strains).
        for (int c : {5, 6, 7, 11})
            EXPECT_NEAR(r[size_t(c)], centre.q[column_order[c - 2]],
                        5e-4 * std::abs(centre.q[column_order[c - 2]]) + 1)
                << c;
    }
}

// The bundled plate solved by STRFEM and STRCALC; STRVIEW plots |u| along a
// line across the plate, a little above its lower edge from beside the hole
// to the far side, and tabulates it: the plot against its reference, the
// rows against Values at their points.
TEST(StrviewXyPlot, BundledPlatePlottedAndTabulatedAlongALine) {
    show_process sp;
    for (const char *file : {"plate.pbm", "plate.mod", "plate.dsa"})
        fs::copy_file(fs::path(KARVO_SOURCE_DIR) / "examples" / "plate" / file, sp.path(file));
    sp.settings("plate.pbm");
    for (const char *program : {"STRFEM.OVL", "STRCALC.OVL"})
        ASSERT_EQ(sp.run(program, "").status, 0) << program << " " << sp.message();
    sv_harness_reset();
    harness_screen("");
    sv_harness_load(sp.path("plate.pbm"));
    // The plate's extent from its vertices.
    double w[4] = {1e30, 1e30, -1e30, -1e30};
    for (int32_t i = 0; i < show_state.vertices.count; i++) {
        const view_vertex &v = show_state.vertices[i];
        w[0] = std::min(w[0], double(v.x)), w[1] = std::min(w[1], double(v.y));
        w[2] = std::max(w[2], double(v.x)), w[3] = std::max(w[3], double(v.y));
    }
    const double width = w[2] - w[0], height = w[3] - w[1];
    const double x0 = w[0] + 0.2 * width, y0 = w[1] + 0.03 * height;
    const double x1 = w[0] + 0.97 * width, y1 = y0;
    const std::string table = sp.path("line.tbl");
    std::string s = "key p\nkey e\nkey l\nkey Enter\n" + typed_point(x0, y0) +
                    typed_point(x1, y1) + "key Esc\nkey Esc\n";
    s += "shot plot\nkey t\ntext \"" + table + "\"\nkey Enter\n";
    s += "key Esc\nkey Esc\nkey Enter\n";
    run_result r = sp.run("STRVIEW.OVL", s);
    ASSERT_EQ(r.status, 0) << r.err << sp.message();
    expect_reference(sp.path("plot.png"), "plate-plot");
    expect_line_rows(table_rows(table), x0, y0, x1, y1, 1e-3 * width, 1e-9);
}
