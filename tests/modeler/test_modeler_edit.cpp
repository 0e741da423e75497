// The editing menus' rules in process: label names and the label dialog's
// results, selection by label, the zoom windows, the attraction radius, and
// the Info panel's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modeler/edit_menus.h"
#include "modeler/geometry.h"
#include "modeler/info_menu.h"
#include "modeler/label_menu.h"
#include "modeler/spacing.h"
#include "tests/support/headless_machine.h"
#include "tests/support/screen_tests.h"

namespace {

// A model in the default window without drawing hooks, on a headless screen
// (selections and messages draw).
struct plain_model {
    model_state m;
    plain_model() {
        forget_everything();
        headless_machine_start();
        load_screen_config_file(std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg");
        layout_main_windows(0, 0, 1, 1);
        model_init(&m);
    }
    ~plain_model() {
        model_free(&m);
        machine_detach_for_test();
    }
    int32_t v(float x, float y) { return insert_vertex_at(&m, x, y); }
};

bool contains(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &l : lines)
        if (l == text) return true;
    return false;
}

}  // namespace

TEST(ModelerLabelRules, NamesTheDialogAccepts) {
    struct name_case {
        const char *name;
        bool valid;
    };
    const name_case cases[] = {
        {"Iron", true},
        {"", true},
        {" Iron", false},
        {"a*b", false},
        {"?", true},
        {"*?*", true},
        {"Iron?", false},
        {"0123456789abcdef", true},
        {"0123456789abcdefg", false},
    };
    for (const name_case &c : cases) EXPECT_EQ(label_name_valid(c.name), c.valid) << c.name;
}

TEST(ModelerLabelRules, WhatTheDialogsResultDoes) {
    plain_model p;
    model_state *m = &p.m;
    int32_t iron = label_dialog_result(m, LABEL_NONE, "Iron");
    ASSERT_GE(iron, 0);
    EXPECT_EQ(m->model_dirty & DIRTY_LABELS, DIRTY_LABELS);
    EXPECT_EQ(label_dialog_result(m, LABEL_NONE, "Iron"), iron);  // found again, bytes equal
    int32_t lower = label_dialog_result(m, LABEL_NONE, "iron");   // another letter case
    EXPECT_GE(lower, 0);
    EXPECT_NE(lower, iron);
    EXPECT_EQ(label_dialog_result(m, iron, "Iron"), LABEL_NO_CHANGE);  // the initial text
    EXPECT_EQ(label_dialog_result(m, iron, ""), LABEL_NONE);           // removes the label
    EXPECT_EQ(label_dialog_result(m, LABEL_MIXED, "?"), LABEL_NO_CHANGE);
    EXPECT_EQ(label_dialog_result(m, LABEL_MIXED, "*?"), LABEL_NO_CHANGE);
    EXPECT_EQ(label_dialog_result(m, LABEL_MIXED, "Iron"), iron);
    EXPECT_EQ(m->label_count, 2);
}

TEST(ModelerLabelRules, ListsAndSelectionByLabel) {
    plain_model p;
    model_state *m = &p.m;
    int32_t a = p.v(0.1f, 0.1f), b = p.v(0.9f, 0.1f), c = p.v(0.5f, 0.8f);
    add_edge_between(m, a, b, 0);
    add_edge_between(m, b, c, 0);
    add_edge_between(m, c, a, 0);
    int32_t shield = find_label_by_name(m, "Shield"), core = find_label_by_name(m, "core");
    int32_t e = nearest_edge(m, 0.5, 0.05);
    set_edge_label(m, e, shield);
    set_edge_label(m, nearest_edge(m, 0.75, 0.5), core);
    EXPECT_EQ(fill_label_list(m, LABEL_KIND_EDGE),
              (std::vector<std::string>{"  (unlabelled)", "core", "Shield"}));
    EXPECT_EQ(fill_label_list(m, LABEL_KIND_BLOCK), (std::vector<std::string>{"  (unlabelled)"}));
    select_objects_by_label(m, LABEL_KIND_EDGE, shield);
    EXPECT_EQ(m->selected_edges, 1);
    EXPECT_TRUE(model_edge(m, e)->flags & EDGE_SELECTED);
    select_objects_by_label(m, LABEL_KIND_EDGE, LABEL_NONE);
    EXPECT_EQ(m->selected_edges, 1);
    EXPECT_FALSE(model_edge(m, e)->flags & EDGE_SELECTED);
    unselect_all(m);
    EXPECT_EQ(m->selected_edges, 0);
}

TEST(ModelerZoom, WindowsTypedAndFitted) {
    struct window_case {
        double in[4];
        double out[4];
    };
    const window_case cases[] = {
        {{10, 0, 0, 5}, {0, 0, 10, 5 + 5}},  // left 10, right 0: ordered, made square upward
        {{0, 0, 2, 8}, {0, 0, 8, 8}},        // extended rightward
        {{3, 3, 3, 3}, {3, 3, 4, 4}},        // zero size grows by 1
    };
    for (const window_case &c : cases) {
        double w[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        square_window(w);
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(w[i], c.out[i]);
    }
    // The larger side 0.953: steps of 0.01, lower limits down, upper ones up.
    double w[4] = {0.123, -0.041, 0.876, 0.912};
    round_window_step(w);
    EXPECT_NEAR(w[0], 0.12, 1e-12);
    EXPECT_NEAR(w[1], -0.05, 1e-12);
    EXPECT_NEAR(w[2], 0.88, 1e-12);
    EXPECT_NEAR(w[3], 0.92, 1e-12);

    plain_model p;
    int32_t a = p.v(0.2f, 0.5f), b = p.v(0.6f, 0.5f);
    // Counter-clockwise from a to b: a half circle of radius 0.2 below the line.
    add_edge_between(&p.m, a, b, M_PI);
    fit_window_to_model(&p.m, w);
    EXPECT_LE(w[0], 0.2);
    EXPECT_GE(w[2], 0.6);
    EXPECT_LE(w[1], 0.3);
    EXPECT_GE(w[3], 0.5);
    EXPECT_NEAR(w[2] - w[0], w[3] - w[1], 1e-9);
}

TEST(ModelerOptions, TheAttractionRadiusIsPositiveAndBelowHalfTheWindow) {
    plain_model p;
    double before = p.m.attraction_radius;
    for (double bad : {0.0, -0.01, 0.5, 2.0, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(set_attraction_radius(&p.m, bad), -1) << bad;
        EXPECT_EQ(p.m.attraction_radius, before);
    }
    EXPECT_EQ(set_attraction_radius(&p.m, 0.02), 0);
    EXPECT_EQ(p.m.attraction_radius, 0.02);
}

TEST(ModelerInfo, PanelLines) {
    plain_model p;
    model_state *m = &p.m;
    int32_t a = p.v(0.5f, 0.2f), b = p.v(0.8f, 0.5f), c = p.v(0.2f, 0.5f);
    add_edge_between(m, a, b, M_PI / 2);  // a quarter circle about (0.5, 0.5)
    add_edge_between(m, b, c, 0);
    add_edge_between(m, c, a, 0);
    model_vertex(m, a)->spacing = 0.05f;
    model_vertex(m, a)->flags |= VERTEX_USER_SPACING;
    m->spacings_stale = 1;
    recalc_spacings(m);
    std::vector<std::string> arc =
        edge_info_lines(m, nearest_edge(m, 0.5 + 0.3 * M_SQRT1_2, 0.5 - 0.3 * M_SQRT1_2));
    EXPECT_TRUE(contains(arc, "arc 90\xF8")) << arc[3];
    EXPECT_TRUE(contains(arc, "radius: 0.3"));
    std::vector<std::string> set = vertex_info_lines(m, a), free = vertex_info_lines(m, b);
    EXPECT_TRUE(contains(set, "spacing: 0.05"));
    EXPECT_FALSE(contains(set, "     (interpolated)"));
    EXPECT_TRUE(contains(free, "     (interpolated)"));
    EXPECT_EQ(free[0], "  3 vertices");
    EXPECT_EQ(free[3], "  1 with spacing");
    std::vector<std::string> block = block_info_lines(m, find_block_at_point(m, 0.5, 0.45));
    EXPECT_TRUE(contains(block, "no mesh"));
    EXPECT_TRUE(contains(block, "no label"));
    EXPECT_EQ(block[0], "  1 blocks");
}
