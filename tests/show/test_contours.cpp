// Table files, the contour's records, its trace through the mesh, its drawing
// and its editor, in-process on fixture problems; dialogs run headless by
// script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/rom_font.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/keymap.h"
#include "platform/video.h"
#include "show/contour.h"
#include "show/contour_draw.h"
#include "show/contour_edit.h"
#include "show/integrals.h"
#include "show/integrals_menu.h"
#include "show/loaders.h"
#include "show/scales.h"
#include "show/setup.h"
#include "show/show_state.h"
#include "show/table.h"
#include "show/trace.h"
#include "show/values.h"
#include "show/xy_plot.h"
#include "show/zoom.h"
#include "show_harness.h"

namespace {

constexpr double UA = 0.5, UB = 2, UC = -3;  // U = a + b x + c y
const float EPS0 = 8.8541878128e-12f;

double exact_u(double x, double y) {
    return UA + UB * x + UC * y;
}

// The unit square in two blocks of different permittivity (an interface edge
// at x = 0.5) carrying one linear field; with gap set the middle columns
// 1 and 2 hold a block without material between them.
fx_problem linear_problem(bool gap = false) {
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            p.cells[size_t(j * 4 + i)] = gap ? (i == 1 ? 2 : i < 1 ? 0 : 1) : (i < 2 ? 0 : 1);
    p.regions.push_back(fx_linear_region("a", UA, UB, UC, EPS0));
    p.regions.push_back(fx_linear_region("b", UA, UB, UC, 3 * EPS0));
    if (gap) {
        fx_region off;
        off.label = "off";
        off.material.present = false;
        p.regions.push_back(off);
    }
    return p;
}

struct loaded {
    fx_dir dir;
    fx_files f;
    loaded(const fx_problem &p, const std::string &events) {
        harness_screen(events);
        contour_reset();
        f = fx_write_problem(p, dir.path, "ct");
        harness_load(f.pbm);
        layout_show_windows();
    }
    ~loaded() {
        table_files_shutdown();
        contour_reset();
    }
};

// A free segment or arc appended to the last piece (a new one when none).
contour_fragment *add_free(double sx, double sy, double ex, double ey, double cx = 0, double cy = 0,
                           double r = 0, bool cw = false) {
    if (!contour.first) append_contour_piece();
    last_piece();
    contour_fragment *f = append_contour_fragment();
    f->sx = float(sx), f->sy = float(sy), f->ex = float(ex), f->ey = float(ey);
    f->cx = float(cx), f->cy = float(cy), f->radius = float(r);
    f->flags = FRAG_FREE | FRAG_COMPLETE | (cw ? FRAG_CLOCKWISE : 0);
    f->start_ref = locate_model_point(&f->sx, &f->sy, show_state.snap_tolerance, false);
    f->end_ref = locate_model_point(&f->ex, &f->ey, show_state.snap_tolerance, false);
    return f;
}

std::vector<std::string> read_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The rows of a table file after its header: ten numbers each.
std::vector<std::vector<double>> table_rows(const std::vector<std::string> &lines, size_t first) {
    std::vector<std::vector<double>> rows;
    for (size_t i = first; i < lines.size(); i++) {
        std::istringstream in(lines[i]);
        std::vector<double> row;
        for (double v; in >> v;) row.push_back(v);
        EXPECT_EQ(row.size(), 10u) << lines[i];
        rows.push_back(row);
    }
    return rows;
}

std::string type_name(const std::string &path) {
    return "text \"" + path + "\"\nkey Enter\n";
}

}  // namespace

TEST(Tables, PadFieldPlacesTextAndBlanksAroundIt) {
    struct {
        int width, alignment;
        char fill;
        const char *text, *expected;
    } cases[] = {
        {13, 1, '-', "ab", " --- ab ---- "}, {10, 0, '-', "abc", "abc ----- "},
        {10, 2, ' ', "abc", "       abc"},   {10, 2, '-', "abc", " ----- abc"},
        {4, 1, '-', "abcdef", " -- "},  // too long: left out
        {6, 1, ' ', "ab", "  ab  "},
    };
    for (auto &c : cases) {
        char field[64];
        pad_field(field, c.width, c.alignment, c.fill, c.text);
        EXPECT_STREQ(field, c.expected) << c.text << " " << c.width;
    }
}

TEST(Tables, ValuesAndTabulateRowsAreReadBackAndEqualTheLinearField) {
    fx_dir out;
    std::string values = out.path + "/values.tbl", tab = out.path + "/trace.tbl";
    // Values table; the tabulation's file; the Values table again, appended.
    loaded l(linear_problem(),
             type_name(values) + type_name(tab) + type_name(values) + "key Tab\nkey Enter\n");
    std::string none;
    ASSERT_EQ(open_table_file(TABLE_VALUES, none, 2), 1);
    point_record p;
    ASSERT_EQ(values_at_point(0.3, 0.6, &p), 1);
    EXPECT_EQ(write_point_row(0.3, 0.6, p), 0);
    close_table_file(TABLE_VALUES);

    // A segment across the interface edge and through block boundaries.
    add_free(0.05, 0.1, 0.95, 0.85);
    finish_contour_piece(contour.first);
    update_contour_totals();
    ASSERT_EQ(tabulate_contour(), 21);

    std::string again;
    ASSERT_EQ(open_table_file(TABLE_VALUES, again, 2), 1);
    ASSERT_EQ(values_at_point(0.8, 0.2, &p), 1);
    write_point_row(0.8, 0.2, p);
    close_table_file(TABLE_VALUES);

    std::vector<std::string> v = read_lines(values);
    ASSERT_GE(v.size(), 7u);
    EXPECT_EQ(v[0], "");
    EXPECT_EQ(v[1].size(), 130u);
    EXPECT_NE(v[1].find("Co-ordinates"), std::string::npos);
    EXPECT_NE(v[3].find("x (m)"), std::string::npos);
    EXPECT_EQ(v[4], "");
    auto vrows = table_rows(v, 5);  // the appended file has no second header
    ASSERT_EQ(vrows.size(), 2u);
    EXPECT_NEAR(vrows[0][2], exact_u(0.3, 0.6), 5e-4 * std::abs(exact_u(0.3, 0.6)));
    EXPECT_NEAR(vrows[1][2], exact_u(0.8, 0.2), 5e-4 * std::abs(exact_u(0.8, 0.2)));

    auto rows = table_rows(read_lines(tab), 5);
    ASSERT_EQ(rows.size(), 21u);
    for (size_t k = 0; k < rows.size(); k++) {
        double f = k / 20.0, x = 0.05 + 0.9 * f, y = 0.1 + 0.75 * f;
        const auto &r = rows[k];
        EXPECT_NEAR(r[0], x, 5e-4 * x) << k;
        EXPECT_NEAR(r[1], y, 5e-4 * y) << k;
        EXPECT_NEAR(r[2], exact_u(x, y), 5e-4 * std::abs(exact_u(x, y)) + 1e-6) << k;
        EXPECT_NEAR(r[4], -UB, 5e-4 * UB) << k;  // E_x
        EXPECT_NEAR(r[5], -UC, 5e-4 * std::abs(UC)) << k;
        double eps = x < 0.5 ? EPS0 : 3 * EPS0;  // D_x jumps at the interface
        if (std::abs(x - 0.5) > 1e-6) {
            EXPECT_NEAR(r[7], -UB * eps, 5e-4 * UB * eps) << k;
        }
    }
}

TEST(Tables, TabulateSkipsTheGapOutsideTheMeshedBlocks) {
    fx_dir out;
    std::string tab = out.path + "/gap.tbl";
    loaded l(linear_problem(true), type_name(tab));
    add_free(0.05, 0.5, 0.95, 0.5);
    finish_contour_piece(contour.first);
    int rows = tabulate_contour();
    auto r = table_rows(read_lines(tab), 5);
    ASSERT_EQ(int(r.size()), rows);
    EXPECT_LT(rows, 21);
    for (const auto &row : r) {
        EXPECT_FALSE(row[0] > 0.2501 && row[0] < 0.4999) << row[0];
        EXPECT_NEAR(row[2], exact_u(row[0], row[1]),
                    5e-4 * std::abs(exact_u(row[0], row[1])) + 1e-6);
    }
}

// A coaxial line's upper half, 2 <= r <= 5, its conductors' edges true arcs:
// the mesh sides along the outer arc are chords inside it. A free line along
// the y axis that starts or ends on the outer arc leaves the mesh a little
// before its end there, and its sample at that end is written all the same.
TEST(Tables, TabulateWritesTheSampleAtAnEndOnACurvedBoundary) {
    const double a = 2, b = 5, u0 = 100;
    fx_problem p = fx_coax_problem(a, b, u0, 12, 9, EPS0);
    p.map = [=](double u, double v) {
        double r = a + (b - a) * u / 12, t = M_PI * v / 9;
        return fx_point{r * std::cos(t), r * std::sin(t)};
    };
    p.edge_arc = [=](fx_point s, fx_point e) -> std::array<double, 3> {
        double rs = std::hypot(s[0], s[1]), re = std::hypot(e[0], e[1]);
        bool ccw = s[0] * e[1] - s[1] * e[0] > 0 || (s[0] > 0 && e[0] < 0);
        if (std::abs(rs - re) < 1e-9 && (std::abs(rs - a) < 1e-9 || std::abs(rs - b) < 1e-9))
            return {0, 0, ccw ? rs : 0};
        return {0, 0, 0};
    };
    struct {
        double y1, y2;
    } lines[] = {{a, b}, {b, a}};
    for (const auto &c : lines) {
        fx_dir out;
        std::string tab = out.path + "/axis.tbl";
        loaded l(p, type_name(tab));
        int outer_arcs = 0;
        for (int32_t e = 0; e < show_state.edges.count; e++)
            outer_arcs += std::abs(show_state.edges[e].radius - b) < 1e-6;
        ASSERT_EQ(outer_arcs, 1);
        contour_fragment *f = add_free(0, c.y1, 0, c.y2);
        ASSERT_NE(f->start_ref.kind, REF_OUTSIDE);
        ASSERT_NE(f->end_ref.kind, REF_OUTSIDE);
        finish_contour_piece(contour.first);
        update_contour_totals();
        ASSERT_EQ(tabulate_contour(), 21) << c.y1;
        auto rows = table_rows(read_lines(tab), 5);
        ASSERT_EQ(rows.size(), 21u);
        for (size_t k = 0; k < rows.size(); k++) {
            double y = c.y1 + (c.y2 - c.y1) * double(k) / 20;
            EXPECT_NEAR(rows[k][0], 0, 1e-6) << k;
            EXPECT_NEAR(rows[k][1], y, 5e-4 * y) << k;
            // U = u0 ln(b / r) / ln(b / a), interpolated linearly in triangles
            // whose sides cut across its circles by up to 0.08 (at r = 5).
            EXPECT_NEAR(rows[k][2], u0 * std::log(b / y) / std::log(b / a), 0.025 * u0) << k;
        }
    }
}

TEST(Tables, TabulatingIntoTheValuesTableSuspendsAndResumesIt) {
    fx_dir out;
    std::string values = out.path + "/shared.tbl";
    // The Values table; the tabulation into its file, appended.
    loaded l(linear_problem(), type_name(values) + type_name(values) + "key Tab\nkey Enter\n");
    std::string none;
    ASSERT_EQ(open_table_file(TABLE_VALUES, none, 2), 1);
    point_record p;
    ASSERT_EQ(values_at_point(0.3, 0.6, &p), 1);
    write_point_row(0.3, 0.6, p);
    add_free(0.1, 0.1, 0.2, 0.1);
    finish_contour_piece(contour.first);
    update_contour_totals();
    ASSERT_EQ(tabulate_contour(), 21);
    EXPECT_EQ(table_sharing_state(), 0);
    ASSERT_EQ(table_file_open(), 1);  // the Values table goes on in the same file
    write_point_row(0.3, 0.6, p);
    close_table_file(TABLE_VALUES);
    EXPECT_EQ(table_file_open(), 0);
    auto rows = table_rows(read_lines(values), 5);  // one header
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_DOUBLE_EQ(rows[0][0], 0.3);
    EXPECT_NEAR(rows[1][0], 0.1, 1e-6);
    EXPECT_NEAR(rows[21][0], 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(rows[22][0], 0.3);
    // The relative permittivity has no unit: its title is the symbol and blanks.
    std::string title = table_column_title(DISPLAY_PROPERTY);
    EXPECT_EQ(title.find('('), std::string::npos) << title;
    EXPECT_EQ(title.back(), ' ');
    EXPECT_EQ(table_column_title(-2), "x (m)");
    EXPECT_EQ(table_column_title(DISPLAY_VALUE), "U (V)");
}

TEST(Contour, LengthsAreasReversalAndInsideTest) {
    loaded l(linear_problem(), "");
    EXPECT_EQ(contour.flags, 0);
    EXPECT_EQ(contour.length, 0);
    // A counter-clockwise square of free segments.
    add_free(0.1, 0.1, 0.6, 0.1);
    add_free(0.6, 0.1, 0.6, 0.6);
    add_free(0.6, 0.6, 0.1, 0.6);
    add_free(0.1, 0.6, 0.1, 0.1);
    contour_piece *p = contour.first;
    finish_contour_piece(p);
    update_contour_totals();
    EXPECT_EQ(contour.flags, CONTOUR_FREE | CONTOUR_CLOSED);
    EXPECT_NEAR(contour.length, 2.0, 1e-6);
    EXPECT_NEAR(contour.area, 0.25, 1e-6);
    set_current_piece(p);
    EXPECT_EQ(point_in_piece(0.3, 0.3), 2);
    EXPECT_EQ(point_in_piece(0.8, 0.3), 0);
    EXPECT_EQ(point_in_piece(0.1f, 0.1f), 1);
    EXPECT_EQ(point_in_piece(0.35f, 0.1f), 1);
    // The blocks it crosses are region candidates.
    mark_contour_region();
    EXPECT_TRUE(show_state.blocks[l.f.region_block[0]].flags & VB_CONTOUR_B);
    EXPECT_TRUE(show_state.blocks[l.f.region_block[1]].flags & VB_CONTOUR_B);
    reverse_contour_piece(p);
    finish_contour_piece(p);
    update_contour_totals();
    EXPECT_NEAR(contour.area, -0.25, 1e-6);
    EXPECT_NEAR(contour.length, 2.0, 1e-6);
    EXPECT_EQ(point_in_piece(0.3, 0.3), 2);
    clear_contour();
    EXPECT_EQ(contour.first, nullptr);

    // A half disc: a counter-clockwise semicircle and its diameter; the arc's
    // length and the area of the segment term. A clockwise arc back encloses
    // nothing but negative area.
    add_free(0.7, 0.5, 0.3, 0.5, 0.5, 0.5, 0.2);
    add_free(0.3, 0.5, 0.7, 0.5);
    p = contour.first;
    finish_contour_piece(p);
    EXPECT_NEAR(p->length, M_PI * 0.2 + 0.4, 1e-6);
    EXPECT_NEAR(p->area, M_PI * 0.02, 1e-6);
    set_current_piece(p);
    EXPECT_EQ(point_in_piece(0.5, 0.6), 2);
    EXPECT_EQ(point_in_piece(0.5, 0.4), 0);
    EXPECT_EQ(point_in_piece(0.5, 0.8), 0);
    reverse_contour_piece(p);
    finish_contour_piece(p);
    EXPECT_NEAR(p->area, -M_PI * 0.02, 1e-6);
    EXPECT_NEAR(p->length, M_PI * 0.2 + 0.4, 1e-6);
    // An open piece has area 0.
    clear_contour();
    add_free(0.1, 0.1, 0.6, 0.1);
    finish_contour_piece(contour.first);
    EXPECT_FALSE(contour.first->flags & PIECE_CLOSED);
    EXPECT_EQ(contour.first->area, 0);
}

TEST(Trace, PiecesCarryTheFieldAndSumToTheLength) {
    loaded l(linear_problem(), "");
    struct {
        double sx, sy, ex, ey, cx, cy, r;
        bool cw;
    } cases[] = {
        {0.05, 0.1, 0.95, 0.85, 0, 0, 0, false},     // across the interface edge
        {0.1, 0.25, 0.9, 0.25, 0, 0, 0, false},      // along mesh nodes of a grid row
        {0.125, 0.5, 0.625, 0.5, 0, 0, 0, false},    // through nodes where sides meet
        {0.8, 0.5, 0.2, 0.5, 0.5, 0.5, 0.3, false},  // an arc over the top
        {0.2, 0.5, 0.8, 0.5, 0.5, 0.5, 0.3, true},   // clockwise
    };
    for (auto &c : cases) {
        clear_contour();
        contour_fragment *f = add_free(c.sx, c.sy, c.ex, c.ey, c.cx, c.cy, c.r, c.cw);
        double acc = 0, walked = 0;
        int pieces = 0;
        int r = trace_contour_piece(
            f, &acc, -1, trace_block_callback,
            [&](const trace_piece &p, const trace_point &from, const trace_point &to, double *a) {
                EXPECT_NEAR(*a, walked, 1e-5);
                EXPECT_NEAR(value_at_location(from), exact_u(from.x, from.y), 2e-5);
                EXPECT_NEAR(value_at_location(to), exact_u(to.x, to.y), 2e-5);
                show_vector v = vector_at_location(to);
                EXPECT_NEAR(v.x, -UB, 1e-4);
                EXPECT_NEAR(v.y, -UC, 1e-4);
                EXPECT_NE(from.kind, to.kind == 0 ? -1 : 0);
                walked += to.along - from.along;
                double mx, my;
                piece_midpoint(p, from, to, &mx, &my);
                EXPECT_LE(distance_to_piece(p, mx, my), 1e-6);
                pieces++;
                return 0;
            });
        EXPECT_EQ(r, 0);
        double total = fragment_length(f);
        EXPECT_NEAR(acc, total, 1e-6);
        EXPECT_NEAR(walked, total, 1e-5);
        EXPECT_GE(pieces, 3);
    }
    // A segment through a node is cut at the node: no piece ends beside it.
    clear_contour();
    contour_fragment *f = add_free(0.125, 0.5, 0.625, 0.5);
    double acc = 0;
    std::vector<trace_point> ends;
    trace_contour_piece(
        f, &acc, -1, trace_block_callback,
        [&](const trace_piece &, const trace_point &, const trace_point &to, double *) {
            ends.push_back(to);
            return 0;
        });
    bool at_node = false;
    for (const trace_point &t : ends) {
        if (std::abs(t.x - 0.25) < 1e-6) at_node = at_node || t.kind == TRACE_NODE;
        EXPECT_FALSE(std::abs(t.x - 0.25) > 1e-9 && std::abs(t.x - 0.25) < 1e-3);
    }
    EXPECT_TRUE(at_node);
    EXPECT_EQ(ends.back().kind, TRACE_INSIDE);  // the end lies inside a triangle
}

TEST(Trace, WhollyOutsideAddsTheLengthAndCallsNothing) {
    loaded l(linear_problem(true), "");
    contour_fragment *f = add_free(0.3, 0.1, 0.45, 0.9);
    EXPECT_EQ(f->start_ref.kind, REF_OUTSIDE);
    double acc = 1;
    int calls = 0;
    trace_contour_piece(
        f, &acc, -1, trace_block_callback,
        [&](const trace_piece &, const trace_point &, const trace_point &, double *) {
            calls++;
            return 0;
        });
    EXPECT_EQ(calls, 0);
    EXPECT_NEAR(acc, 1 + std::hypot(0.15, 0.8), 1e-6);
    // Locations: a vertex, an edge, a block.
    float x = 0.0001f, y = 0.0001f;
    EXPECT_EQ(locate_model_point(&x, &y, show_state.pick_tolerance, true).kind, REF_VERTEX);
    EXPECT_EQ(x, 0);
    x = 0.5f, y = 0.3f;
    EXPECT_EQ(locate_model_point(&x, &y, show_state.snap_tolerance, true).kind, REF_EDGE);
    x = 0.8f, y = 0.3f;
    EXPECT_EQ(locate_model_point(&x, &y, show_state.snap_tolerance, true).kind, REF_BLOCK);
}

TEST(ContourDrawing, DrawingTwiceRestoresTheScreen) {
    loaded l(linear_problem(), "");
    auto screen = [] {
        std::vector<int> px;
        for (int y = 0; y < video_height(); y++)
            for (int x = 0; x < video_width(); x++) px.push_back(gfx_get_pixel(x, y));
        return px;
    };
    auto before = screen();
    toggle_contour_drawing();  // empty: nothing drawn
    EXPECT_EQ(screen(), before);
    add_free(0.05, 0.1, 0.95, 0.85);
    add_free(0.95, 0.85, 0.3, 0.7, 0.6, 0.6, 0.4);
    add_free(0.3, 0.7, 0.31, 0.71);  // too short for an arrow
    add_free(0.31, 0.71, 0.1, 0.9, 0.2, 0.8, 0.15, true);
    toggle_contour_drawing();
    auto drawn = screen();
    EXPECT_NE(drawn, before);
    toggle_contour_drawing();
    EXPECT_EQ(screen(), before);
}

TEST(ContourEditor, AddLineArcUndoAndDirection) {
    // Add Line: angle 0, a start and two ends typed, then an end within the
    // pick tolerance, which is dropped and ends the command; then an arc of
    // -90 degrees from the last end, and Esc.
    auto point = [](const char *x, const char *y) {
        return std::string("key Tab\ntext \"") + x + "\"\nkey Tab\ntext \"" + y + "\"\nkey Enter\n";
    };
    std::string arc = "key End Backspace\ntext \"-90\"\nkey Enter\n";
    loaded l(linear_problem(), "key Enter\n" + point("0.1", "0.2") + point("0.7", "0.2") +
                                   point("0.7", "0.8") + point("0.701", "0.8") + arc +
                                   point("0.1", "0.8") + "key Esc\n" +
                                   "key End Backspace Backspace Backspace\ntext \"1e-9\"\n"
                                   "key Enter\n" +
                                   point("0.3", "0.3") + "key Esc\n");
    contour_add_line();
    ASSERT_NE(contour.first, nullptr);
    EXPECT_EQ(contour.undo_kind, UNDO_ADD_LINE);
    int n = 0;
    for (contour_fragment *f = contour.first->first; f; f = f->next) n++;
    EXPECT_EQ(n, 2);  // the end within the pick tolerance was dropped
    EXPECT_NEAR(contour.length, 1.2, 1e-6);
    contour_add_line();  // a clockwise quarter arc
    EXPECT_EQ(contour.arc_angle, -90);
    contour_fragment *a = contour.first->first->next->next;
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->flags & FRAG_CLOCKWISE);
    EXPECT_NEAR(a->radius, 0.6 / std::sqrt(2.0), 1e-6);
    // Travelling west, a clockwise arc has its centre on the right (north).
    EXPECT_NEAR(a->cx, 0.4, 1e-6);
    EXPECT_NEAR(a->cy, 1.1, 1e-6);
    EXPECT_NEAR(fragment_length(a), a->radius * M_PI / 2, 1e-5);
    EXPECT_NEAR(contour.length, 1.2 + a->radius * M_PI / 2, 1e-5);
    contour_undo();  // the arc goes
    EXPECT_NEAR(contour.length, 1.2, 1e-6);
    contour_change_direction();
    EXPECT_NEAR(contour.length, 1.2, 1e-6);
    EXPECT_NEAR(contour.first->first->sx, 0.7, 1e-6);
    EXPECT_NEAR(contour.first->first->sy, 0.8, 1e-6);
    // A tiny arc angle gives a straight segment, not a huge radius.
    contour_add_line();
    EXPECT_EQ(contour.arc_angle, 1e-9);
    contour_fragment *t = last_fragment();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->radius, 0);
    EXPECT_FALSE(t->flags & FRAG_CLOCKWISE);
    EXPECT_NEAR(contour.length, 1.2 + std::hypot(0.2, 0.1), 1e-6);
}

TEST(ContourEditor, AddBlockJoinsNeighboursAndRemovesABlockInside) {
    loaded l(linear_problem(), "");
    int16_t b0 = int16_t(l.f.region_block[0]), b1 = int16_t(l.f.region_block[1]);
    auto add = [](int16_t b) {
        add_block_to_contour(b);
        for (contour_piece *p = contour.first; p; p = p->next) finish_contour_piece(p);
        mark_contour_region();
        update_contour_totals();
    };
    add(b0);
    EXPECT_EQ(contour.count, 1);
    EXPECT_EQ(contour.flags, CONTOUR_CLOSED);
    EXPECT_NEAR(contour.area, 0.5, 1e-6);
    EXPECT_NEAR(contour.length, 3.0, 1e-6);
    EXPECT_TRUE(show_state.blocks[b0].flags & VB_CONTOUR_B);
    EXPECT_FALSE(show_state.blocks[b1].flags & VB_CONTOUR_B);
    // The neighbour joins: the shared edge cancels, one piece round both.
    add(b1);
    EXPECT_EQ(contour.count, 1);
    EXPECT_NEAR(contour.area, 1.0, 1e-6);
    EXPECT_NEAR(contour.length, 4.0, 1e-6);
    EXPECT_TRUE(show_state.blocks[b1].flags & VB_CONTOUR_B);
    // Adding a block already inside removes it again (the undo of Add Block).
    add(b1);
    EXPECT_EQ(contour.count, 1);
    EXPECT_NEAR(contour.area, 0.5, 1e-6);
    EXPECT_NEAR(contour.length, 3.0, 1e-6);
    EXPECT_FALSE(show_state.blocks[b1].flags & VB_CONTOUR_B);
}

namespace {

// A closed polygon of free segments (a new piece), finished.
void free_polygon(const std::vector<std::array<double, 2>> &p) {
    append_contour_piece();
    for (size_t k = 0; k < p.size(); k++) {
        const auto &a = p[k], &b = p[(k + 1) % p.size()];
        add_free(a[0], a[1], b[0], b[1]);
    }
    finish_contour_piece(last_piece());
    update_contour_totals();
    mark_contour_region();
}

// Area and first moments of a polygon.
void polygon_moments(const std::vector<std::array<double, 2>> &p, double *area, double *sx,
                     double *sy) {
    *area = *sx = *sy = 0;
    for (size_t k = 0; k < p.size(); k++) {
        const auto &a = p[k], &b = p[(k + 1) % p.size()];
        double c = a[0] * b[1] - b[0] * a[1];
        *area += c / 2;
        *sx += (a[0] + b[0]) * c / 6;
        *sy += (a[1] + b[1]) * c / 6;
    }
}

}  // namespace

TEST(Integrals, LinearFieldClosedForms) {
    loaded l(linear_problem(), "");
    const double ex = -UB, ey = -UC;
    // Tangential field along open segments (across the interface edge, and an
    // arc) equals U(A) - U(B); reversed, the sign changes; U ds is kept.
    struct {
        double sx, sy, exx, eyy, cx, cy, r;
    } open_cases[] = {
        {0.05, 0.1, 0.95, 0.85, 0, 0, 0},
        {0.8, 0.5, 0.2, 0.5, 0.5, 0.5, 0.3},
    };
    for (auto &c : open_cases) {
        clear_contour();
        add_free(c.sx, c.sy, c.exx, c.eyy, c.cx, c.cy, c.r);
        finish_contour_piece(contour.first);
        update_contour_totals();
        integral_result t = begin_contour_integral(KIND_FIELD_T);
        EXPECT_NEAR(t.x, exact_u(c.sx, c.sy) - exact_u(c.exx, c.eyy), 1e-5);
        EXPECT_NEAR(t.length, contour.length, 1e-2 * contour.length);
        double u_ds = begin_contour_integral(KIND_U_DS).x;
        if (c.r == 0) {
            double len = std::hypot(c.exx - c.sx, c.eyy - c.sy);
            EXPECT_NEAR(u_ds, 0.5 * (exact_u(c.sx, c.sy) + exact_u(c.exx, c.eyy)) * len, 1e-5);
        }
        reverse_contour_piece(contour.first);
        EXPECT_NEAR(begin_contour_integral(KIND_FIELD_T).x, -t.x, 1e-5);
        EXPECT_NEAR(begin_contour_integral(KIND_U_DS).x, u_ds, 1e-5);
    }
    // A closed polygon cutting triangles across the interface: the normal
    // field sums to 0; the region integral of U is exact.
    std::vector<std::array<double, 2>> tri = {{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.8}};
    clear_contour();
    free_polygon(tri);
    EXPECT_NEAR(begin_contour_integral(KIND_FIELD_N).x, 0, 1e-6);
    double area, sx, sy;
    polygon_moments(tri, &area, &sx, &sy);
    integral_result u = integrate_over_contour_region(KIND_U_DV);
    EXPECT_FALSE(u.incomplete);
    EXPECT_NEAR(u.area, area, 1e-7);
    EXPECT_NEAR(u.x, UA * area + UB * sx + UC * sy, 1e-6);
    integral_result e2 = integrate_over_contour_region(KIND_FIELD2_DV);
    EXPECT_NEAR(e2.x, (ex * ex + ey * ey) * area, 1e-5);
    integral_result ev = integrate_over_contour_region(KIND_FIELD_DV);
    EXPECT_NEAR(ev.x, ex * area, 1e-5);
    EXPECT_NEAR(ev.y, ey * area, 1e-5);
    // Inside one block: energy, force and charge of a sourceless square.
    std::vector<std::array<double, 2>> sq = {{0.1, 0.15}, {0.4, 0.15}, {0.4, 0.35}, {0.1, 0.35}};
    clear_contour();
    free_polygon(sq);
    integral_result w = integrate_over_contour_region(KIND_ENERGY_ELECTRIC);
    EXPECT_NEAR(w.x / (0.5 * EPS0 * (ex * ex + ey * ey) * 0.06), 1, 1e-5);
    integral_result f = begin_contour_integral(KIND_FORCE_ELECTRIC);
    EXPECT_NEAR(f.x / EPS0, 0, 1e-5);
    EXPECT_NEAR(f.y / EPS0, 0, 1e-5);
    EXPECT_NEAR(begin_contour_integral(KIND_TORQUE).x / EPS0, 0, 1e-5);
    EXPECT_NEAR(begin_contour_integral(KIND_NORMAL_FLUX).x / EPS0, 0, 1e-5);
    // A hole: the same square reversed inside a larger one.
    std::vector<std::array<double, 2>> big = {
        {0.05, 0.05}, {0.45, 0.05}, {0.45, 0.45}, {0.05, 0.45}};
    clear_contour();
    free_polygon(big);
    std::vector<std::array<double, 2>> hole(sq.rbegin(), sq.rend());
    free_polygon(hole);
    EXPECT_NEAR(integrate_over_contour_region(KIND_U_DV).area, 0.16 - 0.06, 1e-7);
}

TEST(Integrals, AlongModelEdgesTheFieldIsTakenAcrossTheEdge) {
    loaded l(linear_problem(), "");
    add_block_to_contour(int16_t(l.f.region_block[0]));
    for (contour_piece *p = contour.first; p; p = p->next) finish_contour_piece(p);
    mark_contour_region();
    update_contour_totals();
    // D n: the outer edges take the block itself (nothing across), the
    // interface edge the block across it (3 eps0): 2 eps0 - 6 eps0.
    EXPECT_NEAR(begin_contour_integral(KIND_NORMAL_FLUX).x / EPS0, -4, 1e-4);
    integral_result u = integrate_over_contour_region(KIND_U_DV);
    EXPECT_NEAR(u.area, 0.5, 1e-7);
    EXPECT_NEAR(u.x, UA * 0.5 + UB * 0.125 + UC * 0.25, 1e-6);
    std::vector<std::string> lines = characteristic_lines(2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Charge (C/m)");
    EXPECT_EQ(lines[2].rfind("Q  = ", 0), 0u) << lines[2];
    std::vector<std::string> force = characteristic_lines(0);
    ASSERT_EQ(force.size(), 5u);
    EXPECT_EQ(force[0], "Force (N/m)");
    EXPECT_EQ(force[3].rfind("f{-x} = ", 0), 0u) << force[3];
    std::vector<std::string> raw = raw_integral_lines(KIND_FLUX_N);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[1].rfind("D{-n}\xF9"
                           "ds = ",
                           0),
              0u)
        << raw[1];
}

TEST(Integrals, MillimetresGiveTheIntegralsOfMetres) {
    auto run = [](int unit, double k) {
        fx_problem p = linear_problem();
        p.unit = unit;
        loaded l(p, "");
        std::vector<std::array<double, 2>> tri = {
            {0.1 * k, 0.1 * k}, {0.9 * k, 0.2 * k}, {0.4 * k, 0.8 * k}};
        free_polygon(tri);
        return std::array<double, 3>{begin_contour_integral(KIND_U2_DS).x,
                                     integrate_over_contour_region(KIND_U2_DV).x,
                                     integrate_over_contour_region(KIND_ENERGY_ELECTRIC).x};
    };
    auto m = run(0, 1), mm = run(1, 1000);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(mm[size_t(i)] / m[size_t(i)], 1, 1e-5) << i;
}

TEST(Setup, SavedAndAppliedRestoresViewScalesAndContour) {
    for (int unit : {0, 1}) {
        double k = unit ? 1000 : 1;
        fx_problem p = linear_problem();
        p.unit = unit;
        loaded l(p, "");
        default_scales();  // as the start-up: every slot a range and its step
        show_record &s = show_state;
        // A contour: a block's boundary, then a free piece with a clockwise arc.
        add_block_to_contour(int16_t(l.f.region_block[1]));
        finish_contour_piece(contour.first);
        append_contour_piece();
        add_free(0.1 * k, 0.1 * k, 0.3 * k, 0.1 * k);
        add_free(0.3 * k, 0.1 * k, 0.1 * k, 0.3 * k, 0.1 * k, 0.1 * k, 0.2 * k, false);
        for (contour_piece *q = contour.first; q; q = q->next) finish_contour_piece(q);
        update_contour_totals();
        float drawing[4] = {float(0.1 * k), float(0.2 * k), float(0.6 * k), float(0.7 * k)};
        float side[4] = {0, 0, float(k), float(k)};
        set_view_rects(drawing, side);
        s.layers = LAYER_COLOUR_MAP | LAYER_VECTORS;
        s.display_type = DISPLAY_DERIVED_X;
        s.scales[3] = scale_slot{-1, 2, 0.25};
        s.grids[0].origin_x = 0.05 * k;
        std::vector<uint8_t> saved = setup_bytes();
        double length = contour.length, area = contour.area;
        int pieces = contour.count;

        // Everything changed, then the setup applied.
        contour_reset();
        float other[4] = {0, 0, float(k), float(k)};
        set_view_rects(other, other);
        s.layers = LAYER_EQUILINES;
        s.display_type = 0;
        s.scales[3] = scale_slot{0, 1, 0.1};
        s.grids[0].origin_x = 0;
        ASSERT_TRUE(apply_setup_bytes(saved)) << unit;
        EXPECT_EQ(s.layers, LAYER_COLOUR_MAP | LAYER_VECTORS);
        EXPECT_EQ(s.display_type, DISPLAY_DERIVED_X);
        EXPECT_EQ(s.scales[3].minimum, -1);
        EXPECT_EQ(s.scales[3].step, 0.25);
        EXPECT_NEAR(s.grids[0].origin_x, 0.05 * k, 1e-9 * k);
        float got[4], got_side[4];
        get_view_rects(got, got_side);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], drawing[i], 1e-6 * k) << unit;
        EXPECT_EQ(contour.count, pieces);
        EXPECT_NEAR(contour.length, length, 1e-6 * k);
        EXPECT_NEAR(contour.area, area, 1e-6 * k * k);
        contour_fragment *arc = contour.first->next->first->next;
        ASSERT_NE(arc, nullptr);
        EXPECT_NEAR(arc->radius, 0.2 * k, 1e-6 * k);
        EXPECT_FALSE(arc->flags & FRAG_CLOCKWISE);
        if (unit == 0) {
            EXPECT_EQ(setup_bytes(), saved);  // metres: exactly the same
        }
        // A setup whose contour is empty keeps the contour shown.
        std::vector<uint8_t> empty = saved;
        contour_reset();
        std::vector<uint8_t> no_contour = setup_bytes();
        ASSERT_TRUE(apply_setup_bytes(empty));
        int shown = contour.count;
        ASSERT_TRUE(apply_setup_bytes(no_contour));
        EXPECT_EQ(contour.count, shown);
    }
}

TEST(Setup, DamagedFilesChangeNothing) {
    loaded l(linear_problem(), "");
    add_block_to_contour(int16_t(l.f.region_block[0]));
    finish_contour_piece(contour.first);
    update_contour_totals();
    const std::vector<uint8_t> good = setup_bytes();
    // Offsets: version 2, scheme 6, drawing rectangle 7, layers 39, type 41,
    // contour 43 (its first fragment's edge-use at 43 + 20 + 20 + 2).
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    std::vector<std::vector<uint8_t>> bad = {
        patched(2, {' ', '2', '8', '9'}),
        patched(2, {' ', '2', '9', '1'}),
        patched(0, {'K', 'X'}),
        patched(6, {'z'}),
        patched(7 + 8, {0, 0, 0, 0}),                        // x2 = 0 = x1: no extent
        patched(39, {0x40, 0}),                              // layers beyond the four
        patched(41, {8, 0}),                                 // display type 8
        patched(43 + 40 + 2, {0xFF, 0x7F}),                  // an edge-use beyond the edges
        patched(43 + 2, {0xFF, 0xFF}),                       // a piece count that lies
        std::vector<uint8_t>(good.begin(), good.end() - 1),  // short
        patched(good.size() - 80 - 48 - 192 + 16, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}),  // step -1
        patched(good.size() - 80 - 48 - 192, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}),       // infinite
        // Signalling NaNs, float and double: refused on their bits, never trapped on.
        patched(7, {0, 0, 0xA0, 0x7F}),
        patched(good.size() - 80 - 48 - 192, {0, 0, 0, 0, 0, 0, 0xF4, 0x7F}),
    };
    for (size_t i = 0; i < bad.size(); i++) {
        EXPECT_FALSE(apply_setup_bytes(bad[i])) << i;
        EXPECT_EQ(setup_bytes(), good) << i;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(apply_setup_bytes(longer));
}

TEST(Integrals, CoaxChargeAndAxisymmetricWeights) {
    {
        // The coaxial line's quarter: the flux of D through an arc between the
        // conductors is a quarter of the charge per metre 2 pi eps V / ln(b/a).
        const double a = 0.01, b = 0.03, v = 100;
        const float eps = 4 * EPS0;
        loaded l(fx_coax_problem(a, b, v, 8, 24, eps), "");
        for (double c : {0.015, 0.022}) {
            clear_contour();
            add_free(c, 0, 0, c, 0, 0, c);
            finish_contour_piece(contour.first);
            update_contour_totals();
            integral_result q = begin_contour_integral(KIND_FLUX_N);
            EXPECT_FALSE(q.incomplete || q.cancelled);
            double exact = 0.25 * 2 * M_PI * eps * v / std::log(b / a);
            EXPECT_NEAR(q.x / exact, 1, 0.01) << c;
        }
    }
    {
        // Axisymmetric (z horizontal, r vertical), U = 1: the region integral of
        // U is 2 pi times the first moment about the axis; U ds along a line
        // is 2 pi times the integral of r.
        fx_problem p;
        p.problem_class = 1;
        p.regions.push_back(fx_linear_region("a", 1, 0, 0, EPS0));
        loaded l(p, "");
        std::vector<std::array<double, 2>> sq = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}};
        free_polygon(sq);
        EXPECT_NEAR(integrate_over_contour_region(KIND_U_DV).x, 2 * M_PI * 0.16 * 0.4, 1e-6);
        clear_contour();
        add_free(0.1, 0.2, 0.7, 0.5);
        finish_contour_piece(contour.first);
        update_contour_totals();
        double len = std::hypot(0.6, 0.3);
        EXPECT_NEAR(begin_contour_integral(KIND_U_DS).x, 2 * M_PI * len * 0.35, 1e-6);
        std::vector<std::string> force = characteristic_lines(0);
        EXPECT_EQ(force[0], "Force (N)");  // no "/m" in axisymmetric problems
    }
}

TEST(Integrals, PlateForceReversalAndTabulatedSamplesEqualValues) {
    {
        // A parallel-plate gap: U = V y / d on the unit square (d = w = 1). Along
        // a line under the top plate, left to right: F_y = -eps (V/d)^2 w / 2,
        // D_n = eps V w / d; reversed, both change sign.
        const double v = 100;
        fx_problem p;
        p.regions.push_back(fx_linear_region("gap", 0, 0, v, 2 * EPS0));
        loaded l(p, "");
        add_free(0, 0.9, 1, 0.9);
        finish_contour_piece(contour.first);
        update_contour_totals();
        const double eps = 2 * EPS0;
        integral_result f = begin_contour_integral(KIND_FORCE_ELECTRIC);
        EXPECT_NEAR(f.x / eps, 0, 1e-3);
        EXPECT_NEAR(f.y / (-0.5 * eps * v * v), 1, 1e-5);
        double torque = begin_contour_integral(KIND_TORQUE).x;
        EXPECT_NEAR(begin_contour_integral(KIND_FLUX_N).x / (eps * v), 1, 1e-5);
        reverse_contour_piece(contour.first);
        integral_result back = begin_contour_integral(KIND_FORCE_ELECTRIC);
        EXPECT_NEAR(back.y / f.y, -1, 1e-6);
        EXPECT_NEAR(begin_contour_integral(KIND_TORQUE).x / torque, -1, 1e-6);
        EXPECT_NEAR(begin_contour_integral(KIND_FLUX_N).x / (eps * v), -1, 1e-5);
    }
    {
        // Tabulated samples on the coaxial line's curved field equal Values at
        // the same points.
        fx_dir out;
        std::string tab = out.path + "/coax.tbl";
        loaded l(fx_coax_problem(0.01, 0.03, 100, 8, 12, EPS0), type_name(tab));
        add_free(0.012, 0.003, 0.004, 0.025);
        finish_contour_piece(contour.first);
        update_contour_totals();
        ASSERT_EQ(tabulate_contour(), 21);
        auto rows = table_rows(read_lines(tab), 5);
        ASSERT_EQ(rows.size(), 21u);
        for (const auto &r : rows) {
            point_record p;
            ASSERT_EQ(values_at_point(r[0], r[1], &p), 1);
            for (int t = 0; t < DISPLAY_TYPE_COUNT; t++)
                EXPECT_NEAR(r[size_t(2 + t)], p.q[t], 5e-4 * std::abs(p.q[t]) + 1e-20) << t;
        }
    }
}

// The flux linkage's symbol is the psi of the package's font at every height:
// the character whose Unicode is U+03C8, drawn with its registered glyph
// (not the line-drawing glyph of the ROM font).
TEST(Integrals, FluxLinkageSymbolIsThePsiOfTheFont) {
    loaded l(linear_problem(), "");
    const char *symbol = characteristic_table[CLASS_MAGNETIC][2].symbol;
    ASSERT_EQ(std::strlen(symbol), 1u);
    const int code = keymap_from_unicode(0x03C8);
    EXPECT_EQ(uint8_t(symbol[0]), code);
    select_window(nullptr);
    set_text_align(0, 0);
    set_text_background(-1);
    for (int height : {8, 14, 16}) {
        ASSERT_EQ(select_font(height).height, height);
        const font_slot *slot = registered_font(height);
        ASSERT_TRUE(slot && code >= slot->first && code < slot->first + slot->count);
        const uint8_t *psi = slot->glyphs + (code - slot->first) * height;
        const uint8_t *rom = rom_font_glyphs(height) + code * height;
        EXPECT_FALSE(std::equal(psi, psi + height, rom)) << height;
        gfx_clear_screen();
        gfx_set_colour(15);
        gfx_moveto(100, 100);
        draw_text(symbol);
        // The bottom row at the pen; 16-row glyphs one row lower.
        const int top = 100 - height + 1 + (height == 16 ? 1 : 0);
        int differ = 0, lit = 0;
        for (int y = top - 4; y < top + height + 4; y++)
            for (int x = 96; x < 112; x++) {
                int r = y - top, b = x - 100;
                bool want = r >= 0 && r < height && b >= 0 && b < 8 && (psi[r] >> (7 - b) & 1);
                bool on = gfx_get_pixel(x, y) != 0;
                differ += want != on;
                lit += on;
            }
        EXPECT_EQ(differ, 0) << height;
        EXPECT_GT(lit, 0) << height;
    }
}

TEST(Integrals, HeatFluxThroughACutOfASlab) {
    // T = 300 - 100 x, conductivity 5: the heat flux through a cut across the
    // slab, bottom to top, is 5 * 100 W per metre of depth.
    fx_problem p;
    p.type = 2;
    p.regions.push_back(fx_linear_region("slab", 300, -100, 0, 5));
    loaded l(p, "");
    EXPECT_EQ(show_state.class_index, CLASS_HEAT);
    add_free(0.5, 0, 0.5, 1);
    finish_contour_piece(contour.first);
    update_contour_totals();
    EXPECT_NEAR(begin_contour_integral(KIND_NORMAL_FLUX).x, 500, 1e-3);
    std::vector<std::string> lines = characteristic_lines(0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Heat flux (W/m)");
    EXPECT_NE(lines[2].find("500"), std::string::npos) << lines[2];
    for (int k = 1; k < 4; k++)
        EXPECT_FALSE(characteristic_table[CLASS_HEAT][k].flags & CHAR_PRESENT);
}

TEST(Integrals, AmpereLawAroundAWire) {
    // Around a wire of current I on the axis, B = mu0 I / (2 pi r) round it:
    // the tangential H along a quarter circle is I / 4, at any radius.
    const double a = 0.01, b = 0.03, current = 50;
    const double mu0 = 1.25663706212e-6;
    fx_problem p = fx_coax_problem(a, b, 1, 8, 24, 1);
    p.type = 1;
    fx_region &air = p.regions[0];
    air.material.x = air.material.y = float(1 / mu0);
    air.value = [=](double x, double y) {
        return -mu0 * current / (2 * M_PI) * std::log(std::hypot(x, y));
    };
    air.field = [=](double x, double y) {
        double k = mu0 * current / (2 * M_PI * (x * x + y * y));
        return fx_field{float(-k * y), float(k * x)};
    };
    loaded l(p, "");
    ASSERT_EQ(show_state.class_index, CLASS_MAGNETIC);
    for (double c : {0.012, 0.025}) {
        clear_contour();
        add_free(c, 0, 0, c, 0, 0, c);
        finish_contour_piece(contour.first);
        update_contour_totals();
        integral_result h = begin_contour_integral(KIND_FLUX_T);
        EXPECT_NEAR(h.x / (current / 4), 1, 0.01) << c;
        // B's normal flux through the arc is 0: the field runs round it.
        EXPECT_NEAR(begin_contour_integral(KIND_FIELD_N).x, 0, 1e-3 * mu0 * current);
    }
}
