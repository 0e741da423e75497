// Colour scales, band polygons, the legend, equal-value lines, vectors and the
// picture's layers, checked through the recorded drawing operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "lib/input.h"
#include "lib/screen_config.h"
#include "show/draw_ops.h"
#include "show/equilines.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/picture.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/vectors.h"
#include "show_harness.h"

namespace {

// The shoelace sum: half the sum of the cross products of neighbouring points, with xy holding x
// and y in turn. The sign gives the turning direction, positive for counter-clockwise with y
// upwards, so callers that want a size take the absolute value. The points (0,0), (1,0), (0,1)
// give 0.5. An empty list gives 0, because the loop with its modulo by n never runs.
double polygon_area(const std::vector<float> &xy) {
    double a = 0;
    size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; i++) {
        // The modulo closes the polygon: the last point is paired with the first, so the caller
        // must not repeat the first point at the end.
        size_t j = (i + 1) % n;
        // One factor of each product is widened to double, otherwise the products would be rounded
        // to float before the subtraction and small polygons would lose their area.
        a += double(xy[2 * i]) * xy[2 * j + 1] - double(xy[2 * j]) * xy[2 * i + 1];
    }
    return 0.5 * a;
}

// Fills the colour map with n bands: the count goes into byte 0 and two bytes per band follow, so
// n = 12 writes bytes 0 to 24. Both bytes of band i are i + 1, which gives the bands distinct
// entries. The count is stored in a byte, so n must stay below 256.
void set_bands(int n) {
    colour_map_colours[0] = uint8_t(n);
    for (int i = 0; i < n; i++) {
        colour_map_colours[1 + 2 * i] = uint8_t(i + 1);
        colour_map_colours[2 + 2 * i] = uint8_t(i + 1);
    }
}

}  // namespace

// With 12 bands the first and last take the values outside the range and the other 10 divide it,
// hence the step (10 - 0) / 10 = 1.
TEST(Scales, SlotRangeAndBandOfAValue) {
    harness_reset();
    set_bands(12);
    select_scale_slot(3);
    set_scale_range(0, 10);
    double lo, hi;
    get_scale_range(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);
    EXPECT_DOUBLE_EQ(show_state.scales[3].step, 1.0);
    set_scale_range(5, 5);  // not above the minimum: unchanged
    set_scale_range(7, 2);
    get_scale_range(&lo, &hi);
    EXPECT_EQ(hi, 10);
    // Inside the range a band includes its upper boundary but not its lower one: 1 is in band 1
    // and 1.0001 in band 2. The ends differ: the minimum itself falls in band 0, and the maximum
    // 10 already belongs to band 11. NaN must land in a valid band too, here 0, since the result
    // serves as an index.
    struct {
        double v;
        int band;
    } cases[] = {{-1, 0},    {0, 0},   {0.0001, 1}, {1, 1},   {1.0001, 2},
                 {9.99, 10}, {10, 11}, {11, 11},    {NAN, 0}, {INFINITY, 11}};
    for (auto &c : cases) EXPECT_EQ(colour_index(c.v), c.band) << c.v;
    // Selecting a slot returns the one selected before, here 3, which lets a caller restore it.
    EXPECT_EQ(select_scale_slot(0), 3);
}

TEST(Scales, DefaultRangesAreRoundedAndCoverTheData) {
    // 3.2 .. 8.7 over 14 bands: s = 0.5, span 7, lower 3.0.
    rounded_range r = rounded_scale_range(3.2, 8.7, 14);
    EXPECT_DOUBLE_EQ(r.lower, 3.0);
    EXPECT_DOUBLE_EQ(r.upper, 10.0);
    EXPECT_DOUBLE_EQ(r.step, 0.5);
    // 0.3 .. 7.2 would end at 7 with s = 0.5: the next step covers it.
    r = rounded_scale_range(0.3, 7.2, 14);
    EXPECT_LE(r.lower, 0.3);
    EXPECT_GE(r.upper, 7.2);
    // The span of 7 is exactly 14 steps of 0.5, but rounding the lower end down to 0.5 would put
    // the upper end at 7.5, below 7.9. Choosing the step from the span alone is therefore not
    // enough.
    r = rounded_scale_range(0.9, 7.9, 14);
    EXPECT_GE(r.upper, 7.9);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1000, 1000);
    for (int i = 0; i < 2000; i++) {
        // The power of ten runs from -3 to 3, so the spans go from tiny to about a million while a
        // stays within 1000. That covers narrow ranges far from zero, where rounding the lower end
        // costs the most steps.
        double a = d(rng), b = a + std::abs(d(rng)) * std::pow(10, int(rng() % 7) - 3);
        for (int n : {1, 3, 10, 14}) {
            rounded_range q = rounded_scale_range(a, b, n);
            EXPECT_LE(q.lower, a);
            EXPECT_GE(q.upper, b);
            EXPECT_NEAR(q.upper - q.lower, n * q.step, 1e-9 * std::abs(q.upper));
        }
    }
    // An end that is negligible beside the other becomes exactly 0, and the other end keeps its
    // value. Both directions are tried: first a tiny maximum, then a tiny minimum.
    double lo = -2, hi = 1e-9;
    snap_negligible_to_zero(&lo, &hi);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(lo, -2);
    lo = 1e-12, hi = 3;
    snap_negligible_to_zero(&lo, &hi);
    EXPECT_EQ(lo, 0);
}

// Band polygons tile every triangle, each in the band of its centroid.
TEST(Picture, BandPolygonsTileTheTriangle) {
    harness_reset();
    set_bands(12);
    select_scale_slot(0);
    set_scale_range(0, 10);
    std::mt19937 rng(11);
    // Values reach 2 beyond either end of the 0 to 10 range, so the outermost bands get polygons
    // as well.
    std::uniform_real_distribution<double> c(-1, 1), v(-2, 12);
    for (int round = 0; round < 3000; round++) {
        triangle_nodes t;
        for (auto &n : t) n = triangle_node{float(c(rng)), float(c(rng)), v(rng), 0};
        // Equal corner values are the degenerate cases of the cut: a side along which the value is
        // constant has no crossing to interpolate, and a division by the difference of its ends
        // would fail.
        if (round % 7 == 0) t[1].value = t[0].value;
        if (round % 11 == 0) t[2].value = t[1].value;
        if (round % 13 == 0) t[2].value = double(int(t[2].value));  // on a boundary
        double area = std::abs(polygon_area({t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y}));
        // Slivers are skipped because the plane through the corners is found below by dividing by
        // twice the signed area.
        if (area < 1e-4) continue;
        double sum = 0;
        int previous_band = -1, sign = 0;
        triangle_band_polygons(t, [&](int band, int n, const float *xy) {
            // A band cuts the triangle with two parallel lines, which leaves at most 5 corners.
            // The bands must arrive in rising order, at most one polygon for each. A failed ASSERT
            // leaves only this callback, so the remaining bands are still visited.
            ASSERT_GE(n, 3);
            ASSERT_LE(n, 5);
            ASSERT_GT(band, previous_band);
            previous_band = band;
            std::vector<float> p(xy, xy + 2 * n);
            double a = polygon_area(p);
            // All polygons turn the same way (none folds over).
            if (std::abs(a) > 1e-9) {
                // The first polygon of noticeable area fixes the sign for the whole triangle.
                // Nearly empty polygons are left out since rounding alone could flip their sign.
                int sg = a > 0 ? 1 : -1;
                if (sign == 0) sign = sg;
                EXPECT_EQ(sg, sign) << "round " << round;
            }
            sum += std::abs(a);
            if (std::abs(a) > 1e-4) {
                // The mean of the corners is not the true centroid, but it lies inside any convex
                // polygon, which is enough to sample a value that belongs to the band. Tiny
                // polygons are excluded because there a rounding error could move the sample
                // across a boundary.
                double cx = 0, cy = 0;
                for (int k = 0; k < n; k++) {
                    cx += p[2 * k];
                    cy += p[2 * k + 1];
                }
                cx /= n;
                cy /= n;
                // The value at the centroid, by the plane through the corners.
                double det =
                    (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
                // l1 and l2 are the weights of corners 1 and 2 by Cramer's rule, with corner 0
                // taking the rest. At corner 1 they are 1 and 0, so the formula below returns
                // t[1].value.
                double l1 =
                    ((cx - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (cy - t[0].y)) / det;
                double l2 =
                    ((t[1].x - t[0].x) * (cy - t[0].y) - (cx - t[0].x) * (t[1].y - t[0].y)) / det;
                double value =
                    t[0].value + l1 * (t[1].value - t[0].value) + l2 * (t[2].value - t[0].value);
                EXPECT_EQ(colour_index(value), band) << "round " << round;
            }
        });
        // Together with the common turning direction and the band check, an equal total area shows
        // that the polygons leave no gap and do not overlap.
        EXPECT_NEAR(sum, area, 1e-4 * (1 + area)) << "round " << round;
    }
}

TEST(Picture, LegendLabelsAndExponent) {
    harness_reset();
    set_bands(12);
    show_state.class_index = CLASS_ELECTRIC;
    select_class_tables();
    show_state.display_type = 0;
    select_scale_slot(0);
    // The 10 inner bands have 11 boundaries, hence 11 labels. The factor 10^-3 is moved to the
    // heading, so -0.002 is printed as -2.0 and 0.003 as 3.0. Labels are padded on the left to a
    // common width, which is why the last one starts with a space.
    set_scale_range(-0.002, 0.003);
    legend_texts t = legend_layout();
    EXPECT_EQ(t.exponent, -3);
    EXPECT_STREQ(t.heading, "U{-} (10{+-3}V)");
    ASSERT_EQ(t.label_count, 11);
    EXPECT_STREQ(t.labels[0], "-2.0");
    EXPECT_STREQ(t.labels[10], " 3.0");
    set_scale_range(0, 100);
    t = legend_layout();
    EXPECT_EQ(t.exponent, 0);
    EXPECT_STREQ(t.heading, "U{-} (V)");
    EXPECT_STREQ(t.labels[0], "  0");
    EXPECT_STREQ(t.labels[10], "100");
    // An empty unit and no factor: no parentheses.
    show_state.display_type = DISPLAY_PROPERTY;
    select_scale_slot(DISPLAY_PROPERTY);
    // The step is (6 - 1) / 10 = 0.5, so one decimal is needed even though both ends are whole
    // numbers.
    set_scale_range(1, 6);
    t = legend_layout();
    EXPECT_STREQ(t.heading, "\xB4{-r} ");
    EXPECT_STREQ(t.labels[0], "1.0");
    EXPECT_STREQ(t.labels[1], "1.5");
    // Large values: the exponent of the maximum.
    select_scale_slot(0);
    show_state.display_type = 0;
    set_scale_range(0, 50000);
    t = legend_layout();
    EXPECT_EQ(t.exponent, 4);
    EXPECT_STREQ(t.labels[10], "5.0");
}

TEST(Equilines, SpacingAndLevels) {
    harness_reset();
    // The base is half the step, so the levels for step 1 are ..., -0.5, 0.5, 1.5, ... and 0
    // itself is never a level.
    set_equiline_spacing(1);
    EXPECT_EQ(get_equiline_spacing(), 1);
    // Zero and negative spacings are ignored, and the last valid one stays in force.
    set_equiline_spacing(0);
    set_equiline_spacing(-2);
    EXPECT_EQ(get_equiline_spacing(), 1);
    EXPECT_EQ(show_state.equilines[0].base, 0.5);
    // Zooming by 10: a tenth of the user step, rounded to one digit.
    set_equiline_spacing(0.37);
    EXPECT_DOUBLE_EQ(rescale_equiline_spacing(10), 0.04);
    EXPECT_DOUBLE_EQ(show_state.equilines[0].user_step, 0.037);
    EXPECT_DOUBLE_EQ(show_state.equilines[0].base, 0.02);

    // U = x on a triangle from x = -1.2 to 2.7: lines at -0.5, 0.5, 1.5, 2.5.
    triangle_nodes t{triangle_node{-1.2f, 0, -1.2, 0}, triangle_node{2.7f, 0, 2.7, 1},
                     triangle_node{0.5f, 1, 0.5, 2}};
    // The corners are given out of order, so they are put in order of value before the segments
    // are asked for. The triangles below that skip this call are already in order.
    sort_by_value(t);
    std::vector<double> xs;
    // Since U = x, each segment is vertical and its x equals its level. The returned count must
    // match the number of callbacks, and the levels come in rising order.
    int n = equiline_segments(t, 0.5, 1, [&](double x1, double, double x2, double) {
        EXPECT_NEAR(x1, x2, 1e-6);
        xs.push_back(x1);
    });
    ASSERT_EQ(n, 4);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(xs[size_t(k)], -0.5 + k, 1e-6);
    // Values spanning no level draw nothing; a flat triangle nothing.
    triangle_nodes none{triangle_node{0, 0, 0.6, 0}, triangle_node{1, 0, 0.7, 1},
                        triangle_node{0, 1, 0.9, 2}};
    // The values 0.6 to 0.9 lie between the neighbouring levels 0.5 and 1.5.
    EXPECT_EQ(equiline_segments(none, 0.5, 1, [](double, double, double, double) {}), 0);
    triangle_nodes flat{triangle_node{0, 0, 0.5, 0}, triangle_node{1, 0, 0.5, 1},
                        triangle_node{0, 1, 0.5, 2}};
    // The whole triangle sits exactly on level 0.5, so there is no single line that could be
    // drawn.
    EXPECT_EQ(equiline_segments(flat, 0.5, 1, [](double, double, double, double) {}), 0);
    // A boundary held at 0 gets no line along it.
    triangle_nodes zero{triangle_node{0, 0, 0, 0}, triangle_node{1, 0, 0, 1},
                        triangle_node{0, 1, 0.8, 2}};
    sort_by_value(zero);
    EXPECT_EQ(equiline_segments(zero, 0.5, 1, [](double, double, double, double) {}), 1);
    // A step absurdly small against the triangle draws nothing instead of hanging.
    EXPECT_EQ(equiline_segments(t, 0, 1e-9, [](double, double, double, double) {}), 0);
}

TEST(Vectors, GridSettingAndZoom) {
    harness_reset();
    show_state.view_window[0] = 1;
    show_state.view_window[1] = 2;
    set_vector_grid(0.5, 3);
    double cell, k;
    get_vector_grid(&cell, &k);
    EXPECT_EQ(cell, 0.5);
    EXPECT_DOUBLE_EQ(k, 3);
    // The origin lies slightly more than half a cell outside the window corner: 1 - 0.250005 =
    // 0.749995. The first grid point inside is then at 1.249995, about half a cell from the edge.
    EXPECT_DOUBLE_EQ(show_state.grids[0].origin_x, 1 - 0.50001 * 0.5);
    EXPECT_DOUBLE_EQ(show_state.grids[0].origin_y, 2 - 0.50001 * 0.5);
    // A call with one bad argument is refused as a whole: the second passes a usable cell of 0.2,
    // yet the cell stays 0.5.
    set_vector_grid(0, 3);
    set_vector_grid(0.2, 0);
    get_vector_grid(&cell, &k);
    EXPECT_EQ(cell, 0.5);
    // Zooming by 2 halves the cell to 0.25, which user_cell keeps exactly while the grid uses 0.3.
    // The arrow scale does not change.
    rescale_vector_grid(2);
    get_vector_grid(&cell, &k);
    EXPECT_DOUBLE_EQ(cell, 0.3);  // 0.25 rounded to one digit
    EXPECT_DOUBLE_EQ(k, 3);
    EXPECT_DOUBLE_EQ(show_state.grids[0].user_cell, 0.25);
}

// Pictures of a loaded problem through the recorder.
class PictureTest : public ::testing::Test {
protected:
    fx_dir dir;
    picture_recorder rec;
    // Writes the problem into the temporary directory, loads it and lays out the screen. The
    // recorder is installed last, so drawing done during these steps does not appear in its lists.
    void load(const fx_problem &p, const std::string &events = "") {
        harness_screen(events);
        fx_files f = fx_write_problem(p, dir.path, "pic");
        harness_load(f.pbm);
        harness_layout();
        rec.install();
    }
    // The recorder is a member of the fixture and dies with it, so the drawing operations must be
    // detached first. TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override { set_picture_ops(nullptr); }
};

TEST_F(PictureTest, EquilinesOfALinearFieldLieOnTheirLevelsAndMeet) {
    fx_problem p;
    p.nx = p.ny = 6;
    p.map = [](double u, double v) { return fx_point{u / 6, v / 6}; };
    p.regions.push_back(fx_linear_region("air", 0, 3, 0));  // U = 3 x on the unit square
    load(p);
    show_state.layers = LAYER_EQUILINES;
    set_equiline_spacing(0.5);
    EXPECT_EQ(draw_picture(), 1);
    std::map<double, int> count;
    int outline = 0;
    // The outline runs along the square's sides (the colours may be the same).
    auto on_outline = [](const recorded_line &l) {
        // Exact comparison is enough here: the lines of equal value are vertical, and the levels
        // 0.25 to 2.75 put them at x from about 0.083 to 0.917, never on a side of the square.
        return (l.x1 == l.x2 && (l.x1 == 0 || l.x1 == 1)) ||
               (l.y1 == l.y2 && (l.y1 == 0 || l.y1 == 1));
    };
    for (const recorded_line &l : rec.lines) {
        if (on_outline(l)) {
            outline++;
            continue;
        }
        ASSERT_EQ(l.colour, colour_slots[SLOT_EQUILINES]);
        double u1 = 3 * l.x1, u2 = 3 * l.x2;
        EXPECT_NEAR(u1, u2, 1e-5);
        // Turns the value back into a level number: 0.25 gives 0 and 0.75 gives 1. Anything that
        // is not nearly whole lies off the levels.
        double k = (u1 - 0.25) / 0.5;
        EXPECT_NEAR(k, std::round(k), 1e-5);
        // Rounding can produce -0.0 for the first level, but it compares equal to 0.0, so the map
        // still holds one key for it.
        count[std::round(k)]++;
    }
    // Levels 0.25, 0.75, ..., 2.75 across 0 .. 3: 6 lines, each crossing 6
    // rows of 2 triangles.
    EXPECT_EQ(count.size(), 6u);
    for (auto &[level, n] : count) EXPECT_EQ(n, 12) << level;
    EXPECT_GT(outline, 0);
    // Segments of neighbouring triangles meet: every inner end point is shared.
    std::map<std::pair<long, long>, int> ends;
    for (const recorded_line &l : rec.lines) {
        if (on_outline(l)) continue;
        // End points are compared on a raster of 1e-5, so that the same crossing computed from two
        // neighbouring triangles gives the same key in spite of rounding.
        ends[{std::lround(l.x1 * 1e5), std::lround(l.y1 * 1e5)}]++;
        ends[{std::lround(l.x2 * 1e5), std::lround(l.y2 * 1e5)}]++;
    }
    int single = 0;
    for (auto &[pt, n] : ends)
        if (n == 1) single++;
    EXPECT_EQ(single, 12);  // the two ends of each level on the model's outline
}

TEST_F(PictureTest, VectorsOnceEachWithTheirArrows) {
    fx_problem p;
    p.nx = p.ny = 4;
    p.regions.push_back(fx_linear_region("air", 0, -2, 1));  // E = (2, -1)
    load(p);
    show_state.layers = LAYER_VECTORS;
    set_vector_grid(0.1, 0.25);
    EXPECT_EQ(draw_picture(), 1);
    // The grid points in the unit square, each drawn by exactly one triangle.
    const grid_slot &g = show_state.grids[0];
    auto inside = [&](double origin) {
        int n = 0;
        // Counts the grid positions along one axis that fall within 0 to 1, adding the comparison
        // as 0 or 1. The product of both axes is the expected number of markers.
        for (int i = -100; i < 100; i++) n += origin + i * g.cell >= 0 && origin + i * g.cell <= 1;
        return n;
    };
    size_t expected = size_t(inside(g.origin_x) * inside(g.origin_y));
    EXPECT_EQ(rec.markers.size(), expected);
    EXPECT_GE(expected, 81u);
    std::set<std::pair<long, long>> seen;
    for (auto &m : rec.markers)
        EXPECT_TRUE(seen.insert({std::lround(m[0] * 1e4), std::lround(m[1] * 1e4)}).second);
    // Each marker is followed by its arrow from the grid point.
    int arrows = 0;
    // The index in rec.lines of the next line to come: it advances as each 'l' in the order list
    // is passed. At a marker it therefore points to the line drawn straight after it.
    size_t line = 0;
    for (size_t k = 0; k < rec.order.size(); k++) {
        if (rec.order[k] == 'l') line++;
        if (rec.order[k] != 'm') continue;
        ASSERT_LT(k + 1, rec.order.size());
        ASSERT_EQ(rec.order[k + 1], 'l');
        const recorded_line &l = rec.lines[line];
        EXPECT_EQ(l.colour, colour_slots[SLOT_VECTORS]);
        arrows++;
        // An arrow's length is cell times scale times field: 0.1 * 0.25 * 2 = 0.05 in x, and
        // -0.025 in y.
        EXPECT_NEAR(l.x2 - l.x1, 0.1 * 0.25 * 2, 1e-6);
        EXPECT_NEAR(l.y2 - l.y1, 0.1 * 0.25 * -1, 1e-6);
    }
    EXPECT_EQ(size_t(arrows), expected);
}

// A grid point exactly on a mesh side is claimed by one triangle only.
TEST_F(PictureTest, GridPointOnASharedSideIsDrawnOnce) {
    fx_problem p;
    p.nx = p.ny = 2;
    p.map = [](double u, double v) { return fx_point{u / 2, v / 2}; };
    p.regions.push_back(fx_linear_region("air", 0, 1, 1));
    load(p);
    int16_t b = int16_t(1);
    for (int16_t i = 0; i < show_state.blocks.count; i++)
        if (show_state.blocks[i].flags & VB_ACTIVE) b = i;
    page_in_block(b);
    // Points on the diagonal x = y of cell (0, 0), on the vertical side x = 0.5,
    // on the horizontal side y = 0.5, and inside.
    for (auto [x, y] : std::vector<std::pair<double, double>>{
             {0.2, 0.2}, {0.5, 0.3}, {0.3, 0.5}, {0.7, 0.6}, {0.5, 0.5}}) {
        int claims = 0;
        const view_block &vb = show_state.blocks[b];
        // The marks are cleared for each point, otherwise the second point would find all
        // triangles already visited and count no claims.
        reset_visited_marks(b);
        // Two halves per mesh edge are scanned, and several halves lead to the same triangle.
        // Marking the triangle makes the loop skip its other halves, so its claim is counted once.
        for (int16_t h = 0; h < 2 * vb.mesh_edges; h++) {
            if (half_visited(h)) continue;
            mark_triangle(h);
            claims += point_in_triangle(h, x, y);
        }
        // This point is the mesh node in the middle, where several triangles meet. Only coverage
        // is required there, not a single claim.
        if (x == 0.5 && y == 0.5) {
            EXPECT_GE(claims, 1);
        } else {
            EXPECT_EQ(claims, 1) << x << " " << y;
        }
    }
}

TEST_F(PictureTest, WithoutLayersTheOutlineIsDrawn) {
    fx_problem p;
    // The cells are stored row by row, four to a row. Columns 2 and 3 go to the second region,
    // which puts the interface at x = 0.5.
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    p.regions.push_back(fx_linear_region("a", 0, 1, 0, 1));
    p.regions.push_back(fx_linear_region("b", 0, 1, 0, 2));
    load(p);
    show_state.layers = 0;
    EXPECT_EQ(draw_picture(), 1);
    EXPECT_TRUE(rec.polygons.empty());
    // The four sides add 4 and the interface 1. Drawing the interface once for each region would
    // give 6.
    double length = 0;
    for (const recorded_line &l : rec.lines) {
        EXPECT_EQ(l.colour, colour_slots[SLOT_OUTLINE]);
        length += std::hypot(l.x2 - l.x1, l.y2 - l.y1);
    }
    // The square's four sides and the interface.
    EXPECT_NEAR(length, 5.0, 1e-5);
}

TEST_F(PictureTest, ColourMapFillsUniformBlocksWholeAndOthersByTriangle) {
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    p.regions.push_back(fx_linear_region("a", 5, 0, 0, 1));   // U = 5
    p.regions.push_back(fx_linear_region("b", 0, 10, 0, 1));  // 5 .. 10 across x = .5 .. 1
    p.regions[1].value = [](double x, double) { return 10 * x; };
    p.regions[0].value = [](double, double) { return 5.0; };
    load(p, "key Enter\n");
    show_state.layers = LAYER_COLOUR_MAP;
    show_state.display_type = 0;
    select_scale_slot(0);
    set_scale_range(0, 10);
    EXPECT_EQ(draw_picture(), 1);
    // Region a in one polygon through its 12 boundary nodes; region b by
    // triangles; together they cover the unit square.
    double area = 0;
    int whole = 0;
    for (const recorded_polygon &pg : rec.polygons) {
        area += std::abs(polygon_area(pg.xy));
        // 24 floats are the 12 boundary nodes of the block of 2 by 4 cells, 2 * (2 + 4). Band
        // polygons have at most 5 corners, or 10 floats, so they cannot be mistaken for it.
        if (pg.xy.size() == 24) whole++;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_NEAR(area, 1.0, 1e-5);
}

TEST_F(PictureTest, EscInTheColourMapLeavesThePartialFillWithTheOutline) {
    fx_problem p;
    p.regions.push_back(fx_linear_region("a", 0, 10, 0, 1));
    load(p);
    show_state.layers = LAYER_COLOUR_MAP;
    select_scale_slot(0);
    set_scale_range(0, 10);
    // The event must be waiting before the picture starts, so that the fill meets it on the way.
    // The return value 0 tells an interrupted picture from a completed one.
    push_back_event(EV_ESC);
    EXPECT_EQ(draw_picture(), 0);
    ASSERT_FALSE(rec.polygons.empty());
    EXPECT_LT(rec.polygons.size(), 32u);  // stopped after the first mesh edge
    ASSERT_FALSE(rec.lines.empty());
    // The outline has to come after the partial fill, so the last recorded operation is a line in
    // the outline colour.
    EXPECT_EQ(rec.order.back(), 'l');
    EXPECT_EQ(rec.lines.back().colour, colour_slots[SLOT_OUTLINE]);
}

// The setup file's blocks of the scales, the spacing and the grid: 192, 48
// and 80 bytes, read back as written.
TEST(Scales, SettingsBlocksRoundTrip) {
    harness_reset();
    set_bands(12);
    // Each slot gets its own range, for example -2.5 to 7 for t = 2, so a slot stored in the wrong
    // place would be noticed.
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        select_scale_slot(t);
        set_scale_range(-t - 0.5, t * 3 + 1);
    }
    set_equiline_spacing(0.25);
    set_vector_grid(0.125, 4);
    fx_dir dir;
    std::string path = dir.path + "/blocks";
    {
        // The file is closed before its size is checked, since buffered data might otherwise not
        // have reached the disk.
        xfile f = xfopen(path.c_str(), "wb");
        write_scales(f);
        write_equiline_settings(f);
        write_vector_settings(f);
        xfclose(f);
    }
    EXPECT_EQ(fx_read_file(path).size(), size_t(SCALE_BLOCK_BYTES) + size_t(EQUILINE_BLOCK_BYTES) +
                                             size_t(VECTOR_BLOCK_BYTES));
    // The expected values are copied out before harness_reset, so the comparison is with what was
    // written and not with whatever the state holds later.
    scale_slot before[DISPLAY_TYPE_COUNT];
    std::copy(show_state.scales, show_state.scales + DISPLAY_TYPE_COUNT, before);
    equiline_slot lines = show_state.equilines[0];
    grid_slot grid = show_state.grids[0];
    harness_reset();
    xfile f = xfopen(path.c_str(), "rb");
    // The blocks follow one another without any seeking here, so they must be read in the order in
    // which they were written.
    read_scales(f);
    read_equiline_settings(f);
    read_vector_settings(f);
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        EXPECT_EQ(show_state.scales[t].minimum, before[t].minimum);
        EXPECT_EQ(show_state.scales[t].step, before[t].step);
    }
    EXPECT_EQ(show_state.equilines[0].step, lines.step);
    EXPECT_EQ(show_state.grids[0].scale, grid.scale);
    EXPECT_EQ(show_state.grids[0].origin_y, grid.origin_y);
}
