// Zoom, Scaling, Values and the material evaluation, in-process: numbers
// checked directly, dialogs run headless by script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/draw_ops.h"
#include "show/equilines.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/picking.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/scaling.h"
#include "show/show_state.h"
#include "show/values.h"
#include "show/vectors.h"
#include "show/zoom.h"
#include "show_harness.h"

namespace {

fx_problem two_blocks() {
    fx_problem p;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    const float eps0 = 8.8541878128e-12f;
    p.regions.push_back(fx_linear_region("a", 0, 1, 0, eps0));
    p.regions.push_back(fx_linear_region("b", 0, 1, 0, 3 * eps0));
    return p;
}

struct loaded {
    fx_dir dir;
    picture_recorder rec;
    fx_files f;
    loaded(const fx_problem &p, const std::string &events) {
        harness_screen(events);
        f = fx_write_problem(p, dir.path, "cmd");
        harness_load(f.pbm);
        layout_show_windows();
        rec.install();
    }
    ~loaded() { set_picture_ops(nullptr); }
};

}  // namespace

TEST(Zoom, FitRangeToLength) {
    struct {
        float low, high, mlow, mhigh;
        double length;
        float new_low;
    } cases[] = {
        {4, 6, 0, 10, 4, 3},      // widened about its middle
        {0.5, 2.5, 0, 10, 4, 0},  // kept inside the model: starts at its edge
        {8, 9.5, 0, 10, 4, 6},    // ends at the model's edge
        {2, 3, 0, 2, 6, -1.5},    // longer than model and candidate: centred
        {-1, 1, 0, 1, 2, -1},     // the candidate itself as long: kept
    };
    for (auto &c : cases) {
        float low = c.low, high = c.high;
        fit_range_to_length(&low, &high, c.mlow, c.mhigh, c.length);
        EXPECT_FLOAT_EQ(low, c.new_low) << c.low << " " << c.high;
        EXPECT_FLOAT_EQ(high - low, float(c.length)) << c.low << " " << c.high;
    }
    // A magnitude at 2^-23 of the length becomes exactly 0.
    float low = 1e-9f, high = 2;
    fit_range_to_length(&low, &high, 0, 10, 4);
    EXPECT_EQ(low, 0);
}

TEST(Zoom, DraggedRectangleIsSquaredAndRescalesTheSettings) {
    loaded l(two_blocks(), "");
    show_record &s = show_state;
    s.layers = LAYER_EQUILINES | LAYER_VECTORS;
    set_equiline_spacing(0.3);
    set_vector_grid(0.1, 2);
    double pick = s.pick_tolerance;
    // Twice as wide as high: a square of the same width, centred on it.
    float c[4] = {0.2f, 0.4f, 0.6f, 0.6f};
    ASSERT_EQ(apply_zoom(c, ZOOM_LARGE), 1);
    EXPECT_FLOAT_EQ(s.view_window[0], 0.2f);
    EXPECT_FLOAT_EQ(s.view_window[2], 0.6f);
    EXPECT_FLOAT_EQ(s.view_window[1], 0.3f);
    EXPECT_FLOAT_EQ(s.view_window[3], 0.7f);
    // J = 2.5: the step and the cell follow, rounded to one digit; K stays.
    EXPECT_DOUBLE_EQ(get_equiline_spacing(), 0.1);
    double cell, k;
    get_vector_grid(&cell, &k);
    EXPECT_DOUBLE_EQ(cell, 0.04);
    EXPECT_DOUBLE_EQ(k, 2);
    EXPECT_NEAR(s.pick_tolerance, pick / 2.5, 1e-6 * pick);
    EXPECT_NEAR(show_state.grids[0].origin_x, 0.2 - 0.50001 * 0.04, 1e-7);
    // Zooming in by 10 and more: the tolerances stop at the floor.
    for (int i = 0; i < 12; i++) {
        float v[4] = {s.view_window[0], s.view_window[1],
                      s.view_window[0] + (s.view_window[2] - s.view_window[0]) / 10,
                      s.view_window[1] + (s.view_window[3] - s.view_window[1]) / 10};
        apply_zoom(v, ZOOM_LARGE);
    }
    EXPECT_DOUBLE_EQ(s.snap_tolerance, 1.1920928955078125e-6 * s.model_width);
    EXPECT_DOUBLE_EQ(s.pick_tolerance, 1.1920928955078125e-6 * s.model_width);
    // An empty rectangle changes nothing.
    float before[4] = {s.view_window[0], s.view_window[1], s.view_window[2], s.view_window[3]};
    float empty[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(apply_zoom(empty, ZOOM_KEYBOARD), 0);
    EXPECT_EQ(s.view_window[0], before[0]);
    float nan[4] = {0, 0, NAN, 1};
    EXPECT_EQ(apply_zoom(nan, ZOOM_KEYBOARD), 0);
}

TEST(Zoom, DefaultOnTheWholeModelLeavesTheSideWindow) {
    loaded l(two_blocks(), "");
    float side[4] = {view_transforms[1].wx1, view_transforms[1].wy1, view_transforms[1].wx2,
                     view_transforms[1].wy2};
    float c[4] = {show_state.model_window[0], show_state.model_window[1],
                  show_state.model_window[2], show_state.model_window[3]};
    l.rec.clear();
    ASSERT_EQ(apply_zoom(c, ZOOM_DEFAULT), 1);
    EXPECT_EQ(view_transforms[1].wx1, side[0]);
    EXPECT_EQ(view_transforms[1].wx2, side[2]);
    // Only the picture was drawn: the outline once, in the drawing window.
    size_t drawn = l.rec.lines.size();
    l.rec.clear();
    show_state.layers = 0;
    float beyond[4] = {-1, -1, 2, 2};  // outside the side window: it is redrawn too
    ASSERT_EQ(apply_zoom(beyond, ZOOM_KEYBOARD), 1);
    EXPECT_FLOAT_EQ(view_transforms[1].wx1, -1);
    EXPECT_FLOAT_EQ(view_transforms[1].wx2, 2);
    EXPECT_GT(l.rec.lines.size(), drawn);
}

TEST(Zoom, KeyboardFormPutsTheLimitsInOrder) {
    loaded l(two_blocks(), "");
    // Typed: left 0.8, right 0.2, bottom 0.6, top 0.2.
    harness_screen(
        "key k\ntext \"0.8\"\nkey Tab\ntext \"0.2\"\nkey Tab\ntext \"0.6\"\nkey Tab\n"
        "text \"0.2\"\nkey Enter\n");
    layout_show_windows();
    ASSERT_EQ(zoom_menu(), 1);
    EXPECT_FLOAT_EQ(show_state.view_window[0], 0.2f);
    EXPECT_FLOAT_EQ(show_state.view_window[2], 0.8f);
    EXPECT_FLOAT_EQ(show_state.view_window[1], 0.1f);
    EXPECT_FLOAT_EQ(show_state.view_window[3], 0.7f);
    // Cancel changes nothing.
    harness_screen("key k\nkey Esc\n");
    layout_show_windows();
    float before = show_state.view_window[0];
    EXPECT_EQ(zoom_menu(), 0);
    EXPECT_EQ(show_state.view_window[0], before);
}

TEST(Scaling, DialogSetsWhatItShowsAndIgnoresRefusedEntries) {
    loaded l(two_blocks(), "");
    show_record &s = show_state;
    s.layers = LAYER_COLOUR_MAP | LAYER_EQUILINES;
    s.display_type = 0;
    select_scale_slot(0);
    set_scale_range(0, 1);
    set_equiline_spacing(0.1);
    // Minimum 0.2, maximum 0.9, step 0.05.
    harness_screen("text \"0.2\"\nkey Tab\ntext \"0.9\"\nkey Tab\ntext \"0.05\"\nkey Enter\n");
    layout_show_windows();
    EXPECT_EQ(scaling_dialog(0), 1);
    double lo, hi;
    get_scale_range(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.2);
    EXPECT_DOUBLE_EQ(hi, 0.9);
    EXPECT_DOUBLE_EQ(get_equiline_spacing(), 0.05);
    // A minimum not below the maximum and a step of 0 leave them as they were.
    harness_screen("text \"5\"\nkey Tab\ntext \"3\"\nkey Tab\ntext \"0\"\nkey Enter\n");
    layout_show_windows();
    EXPECT_EQ(scaling_dialog(0), 1);
    get_scale_range(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.2);
    EXPECT_DOUBLE_EQ(get_equiline_spacing(), 0.05);
    // Cancel.
    harness_screen("text \"0.5\"\nkey Esc\n");
    layout_show_windows();
    EXPECT_EQ(scaling_dialog(0), 0);
    get_scale_range(&lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.2);
    // Vectors only: cell and K.
    s.layers = LAYER_VECTORS;
    harness_screen("text \"0.05\"\nkey Tab\ntext \"3\"\nkey Enter\n");
    layout_show_windows();
    EXPECT_EQ(scaling_dialog(0), 1);
    double cell, k;
    get_vector_grid(&cell, &k);
    EXPECT_DOUBLE_EQ(cell, 0.05);
    EXPECT_DOUBLE_EQ(k, 3);
}

TEST(Scaling, DefaultsOfALoadedProblem) {
    loaded l(two_blocks(), "");
    default_scales();
    double lo, hi;
    select_scale_slot(0);
    get_scale_range(&lo, &hi);
    EXPECT_LE(lo, show_state.global_minimum[0]);
    EXPECT_GE(hi, show_state.global_maximum[0]);
    EXPECT_DOUBLE_EQ(get_equiline_spacing(), 0.05);  // 0.05 of the range 0 .. 1
    double cell, k;
    get_vector_grid(&cell, &k);
    EXPECT_DOUBLE_EQ(cell, 0.05);
    EXPECT_DOUBLE_EQ(k, 0.5);  // 0.5 / max |E| = 0.5 / 1
    // A field of modulus 0 everywhere: K = 1.
    show_state.global_maximum[DISPLAY_FIELD] = 0;
    default_scales();
    get_vector_grid(&cell, &k);
    EXPECT_DOUBLE_EQ(k, 1);
}

TEST(Values, PointsOnBoundariesAndOutsideTheField) {
    loaded l(two_blocks(), "");
    // On the interface the first active block in block order holds the point.
    int16_t first = -1;
    for (int16_t b = 0; b < show_state.blocks.count && first < 0; b++)
        if ((show_state.blocks[b].flags & VB_ACTIVE) && point_in_block(0.5, 0.5, b)) first = b;
    EXPECT_EQ(point_in_block(0.5, 0.5, first), 1);
    EXPECT_EQ(find_block_at_point(0.5, 0.5), first);
    EXPECT_EQ(point_in_block(0.2, 0.5, int16_t(l.f.region_block[0])), 2);
    EXPECT_EQ(point_in_block(0.7, 0.5, int16_t(l.f.region_block[0])), 0);
    EXPECT_EQ(find_block_at_point(1.2, 0.5), -1);
    EXPECT_EQ(find_block_at_point(1.0, 1.0), find_block_at_point(0.9, 0.9));
    point_record p;
    ASSERT_EQ(values_at_point(0.25, 0.3, &p), 1);
    EXPECT_NEAR(p.q[DISPLAY_VALUE], 0.25, 1e-6);
    EXPECT_NEAR(p.q[DISPLAY_PROPERTY], 1, 1e-5);
    EXPECT_EQ(values_at_point(-0.1, 0.3, &p), 0);
    // On a mesh side both triangles interpolate the same value.
    int16_t b = find_block_at_point(0.25, 0.25);
    page_in_block(b);
    int16_t h = find_element_in_block(0.125, 0.125, b);  // on a diagonal
    ASSERT_GE(h, 0);
    EXPECT_NEAR(interpolate_value(h, 0.125, 0.125), 0.125, 1e-6);
    // The window's lines.
    char lines[DISPLAY_TYPE_COUNT][96];
    ASSERT_EQ(values_at_point(0.75, 0.5, &p), 1);
    int n = values_lines(p, 20, lines);
    EXPECT_EQ(n, 8);
    EXPECT_STREQ(lines[0], "U{-} =   0.75000 V");
    EXPECT_STREQ(lines[7], "\xB4{-r} =   3.0000 ");
}

TEST(Values, AClickShowsTheValuesOfThePointUnderItsPixel) {
    loaded l(two_blocks(), "click left 300 150\nkey Esc\n");
    const view_transform &v = view_transforms[0];
    ASSERT_TRUE(300 >= v.px1 && 300 <= v.px2 && 150 >= v.py1 && 150 <= v.py2);
    point_values();
    gfx_point p = view_world_to_pixel(&v, show_state.pick_point[0], show_state.pick_point[1]);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 150);
}

TEST(Material, CurvesAndProperties) {
    harness_reset();
    show_record &s = show_state;
    static view_curve_point curve[3] = {
        {0, 0, 100, 0, 0}, {1, 100, 300, 50, 0}, {2, 450, 400, 0, 0}};
    s.material = current_material{-1, {0, 0}, 1, 3, curve, {0, 0}};
    // Magnetostatics: H / B, and at B = 0 the first point's slope.
    s.class_index = CLASS_MAGNETIC;
    EXPECT_DOUBLE_EQ(show_curve_value(0), 100);
    EXPECT_DOUBLE_EQ(show_curve_value(0.5), 50 / 0.5);
    EXPECT_DOUBLE_EQ(show_curve_value(1.5), (100 + 0.5 * (300 + 0.5 * 50)) / 1.5);
    EXPECT_DOUBLE_EQ(show_curve_value(3), (450 + 400.0) / 3);  // the last cubic goes on
    EXPECT_EQ(find_curve_segment(1), 1);
    EXPECT_EQ(find_curve_segment(0.999), 0);
    EXPECT_EQ(find_curve_segment(7), 2);
    // Heat transfer: the value itself, straight below the first point.
    s.class_index = CLASS_HEAT;
    EXPECT_DOUBLE_EQ(show_curve_value(-2), -200);
    EXPECT_DOUBLE_EQ(show_curve_value(1.5), 100 + 0.5 * (300 + 0.5 * 50));
    // Relative permeability 1 / (mu0 nu); an orthotropic material shows the
    // larger of its two permeabilities.
    s.material = current_material{
        -1, {1.0 / 4e-7 / std::numbers::pi / 2, 1.0 / 4e-7 / std::numbers::pi / 5}, 0, 0, nullptr,
        {0, 0}};
    s.class_index = CLASS_MAGNETIC;
    float field[2] = {1, 0};
    EXPECT_NEAR(material_property_at(0, field), 5, 1e-6);
    show_vector h = flux_from_field(0, field);
    EXPECT_DOUBLE_EQ(h.x, s.material.coefficient[0]);
    // In a magnet H = nu B - Hc, also on a curve (nu at |B|, here 150 / 1.5).
    s.material.coercive[0] = 3e5;
    s.material.coercive[1] = 9e5;
    h = flux_from_field(0, field);
    EXPECT_DOUBLE_EQ(h.x, s.material.coefficient[0] - 3e5);
    EXPECT_DOUBLE_EQ(h.y, -9e5);
    s.material.nonlinear = 1;
    s.material.curve_count = 3;
    s.material.curve = curve;
    const float b[2] = {0.9f, 1.2f};
    h = flux_from_field(0, b);
    EXPECT_NEAR(h.x, show_curve_value(1.5) * 0.9f - 3e5, 1e-6 * 3e5);
    EXPECT_NEAR(h.y, show_curve_value(1.5) * 1.2f - 9e5, 1e-6 * 9e5);
    s.material = current_material{-1, {0, 0}, 0, 0, nullptr, {0, 0}};
    s.class_index = CLASS_ELECTRIC;
    s.material.coefficient[0] = 2 * 8.8541878128e-12;
    s.material.coefficient[1] = 3 * 8.8541878128e-12;
    EXPECT_NEAR(material_property_at(0, field), 3, 1e-6);
    // Widening an empty axis range.
    float lo = 0, hi = 0;
    widen_axis_range(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    lo = 5, hi = 5;
    widen_axis_range(&lo, &hi);
    EXPECT_FLOAT_EQ(lo, 4.5f);
    EXPECT_FLOAT_EQ(hi, 5.5f);
    lo = 3, hi = 1;
    widen_axis_range(&lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
}

TEST(Picking, NearestEdgeAndPicks) {
    loaded l(two_blocks(), "key Enter\nkey Esc\n");
    // The interface x = 0.5 between y = 0 and 1, and the square's sides.
    auto edge_at = [](double x, double y) {
        int16_t e = find_nearest_edge(x, y);
        const view_vertex &a = show_state.vertices[use_origin(int16_t(2 * e))];
        const view_vertex &b = show_state.vertices[use_origin(int16_t(2 * e + 1))];
        return std::array<float, 4>{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                    std::max(a.y, b.y)};
    };
    EXPECT_EQ(edge_at(0.48, 0.3), (std::array<float, 4>{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(edge_at(0.2, 0.02), (std::array<float, 4>{0, 0, 0.5f, 0}));
    EXPECT_EQ(edge_at(0.8, 1.05), (std::array<float, 4>{0.5f, 1, 1, 1}));
    EXPECT_TRUE(point_within_edge_span(0.3, 5, find_nearest_edge(0.2, 0.02)));
    EXPECT_FALSE(point_within_edge_span(0.7, 5, find_nearest_edge(0.2, 0.02)));
    // Near a corner vertex: the edge whose sector holds the point.
    EXPECT_EQ(edge_at(-0.1, 0.05)[0], 0);
    set_pick_point(0.52, 0.6);
    int16_t e = pick_edge("Pick an edge");
    ASSERT_GE(e, 0);
    EXPECT_EQ(edge_at(0.52, 0.6), edge_at(show_state.pick_point[0], show_state.pick_point[1]));
    EXPECT_EQ(pick_block("Pick a block"), -1);  // Esc
}
