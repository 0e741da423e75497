// The editing menus' rules in process: label names and the label dialog's
// results, selection by label, the zoom windows, the attraction radius, the
// Info panel's lines for each kind of object, picking by keys and by the
// mouse, and the Label pull-down's dialogs played by scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/cursor_input.h"
#include "lib/world_draw.h"
#include "model/discretise.h"
#include "modeler/edit_menus.h"
#include "model/geometry.h"
#include "modeler/info_menu.h"
#include "modeler/label_menu.h"
#include "modeler/mesh_menu.h"
#include "model/mesher.h"
#include "modeler/model_draw.h"
#include "modeler/picking.h"
#include "model/spacing.h"
#include "tests/dialog/dialog_fixture.h"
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

namespace {

// A model in a window of 0..1 drawn nowhere, on a headless screen that plays
// event scripts: for picking with the graphic cursor.
class modeler_pick_test : public dialog_test {
protected:
    model_state m;
    void SetUp() override {
        dialog_test::SetUp();
        layout_main_windows(0, 0, 1, 1);
        model_init(&m);
        model_set_window(&m, 0, 0, 1, 1);
        apply_model_window(&m);
        cursor_step_and_precision();
        picking_forget_for_test();
    }
    void TearDown() override {
        model_free(&m);
        picking_forget_for_test();
        dialog_test::TearDown();
    }
    // What pick picks after the script: the arrow keys that move the cursor
    // from the view's centre to (x, y) in coarse steps, or a click on the
    // pixel of (x, y); each starts from a fresh cursor.
    template <typename P>
    std::pair<int32_t, int32_t> by_keys_and_mouse(P pick, double x, double y) {
        const cursor_steps &s = cursor_current_steps();
        int nx = int(std::lround((x - 0.5) / s.coarse_x));
        int ny = int(std::lround((y - 0.5) / s.coarse_y));
        EXPECT_NEAR(0.5 + nx * s.coarse_x, x, 1e-9) << "not on the key grid";
        EXPECT_NEAR(0.5 + ny * s.coarse_y, y, 1e-9) << "not on the key grid";
        std::string keys = "key";
        for (int i = 0; i < std::abs(nx); i++) keys += nx > 0 ? " Right" : " Left";
        for (int i = 0; i < std::abs(ny); i++) keys += ny > 0 ? " Up" : " Down";
        picking_forget_for_test();
        script((keys == "key" ? "" : keys + "\n") + "key Enter\n");
        int32_t by_keys = pick(&m, "$Pick");
        picking_forget_for_test();
        gfx_point at = world_to_pixel(x, y);
        script("click left " + std::to_string(at.x) + " " + std::to_string(at.y) + "\n");
        int32_t by_mouse = pick(&m, "$Pick");
        return {by_keys, by_mouse};
    }
};

}  // namespace

// Two triangles side by side (a vertex between them, an arc on the right):
// at points of the key grid near each vertex, edge and block, the pick by
// keys and the click on the point's pixel give the same object, the one
// nearest (or containing) the point.
TEST_F(modeler_pick_test, MouseAndKeysPickTheSameObject) {
    int32_t a = insert_vertex_at(&m, 0.2f, 0.2f), b = insert_vertex_at(&m, 0.5f, 0.2f);
    int32_t c = insert_vertex_at(&m, 0.8f, 0.2f), d = insert_vertex_at(&m, 0.5f, 0.8f);
    add_edge_between(&m, a, b, 0);
    add_edge_between(&m, b, c, 0);
    add_edge_between(&m, c, d, -M_PI / 4);
    add_edge_between(&m, d, a, 0);
    add_edge_between(&m, b, d, 0);
    ASSERT_NEAR(cursor_current_steps().coarse_x, 0.05, 1e-12);
    struct point_case {
        double x, y;
    };
    for (point_case p : {point_case{0.2, 0.25}, {0.45, 0.2}, {0.55, 0.75}, {0.85, 0.2}}) {
        auto [keys, mouse] = by_keys_and_mouse(pick_vertex, p.x, p.y);
        EXPECT_EQ(keys, nearest_vertex(&m, float(p.x), float(p.y))) << p.x << " " << p.y;
        EXPECT_EQ(mouse, keys) << p.x << " " << p.y;
    }
    for (point_case p : {point_case{0.35, 0.25}, {0.55, 0.5}, {0.3, 0.45}, {0.75, 0.55}}) {
        auto [keys, mouse] = by_keys_and_mouse(pick_edge, p.x, p.y);
        EXPECT_EQ(keys, nearest_edge(&m, float(p.x), float(p.y))) << p.x << " " << p.y;
        EXPECT_EQ(mouse, keys) << p.x << " " << p.y;
    }
    std::vector<int32_t> blocks;
    for (point_case p : {point_case{0.4, 0.35}, {0.6, 0.35}, {0.1, 0.9}}) {
        auto [keys, mouse] = by_keys_and_mouse(pick_block, p.x, p.y);
        EXPECT_EQ(keys, find_block_at_point(&m, float(p.x), float(p.y))) << p.x << " " << p.y;
        EXPECT_EQ(mouse, keys) << p.x << " " << p.y;
        blocks.push_back(keys);
    }
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_EQ(blocks[2], m.outer_block);
}

namespace {

// A triangle a (0.2, 0.2), b (0.8, 0.2), c (0.5, 0.8) in the picking
// fixture: ab labelled Core, bc Shield, ca unlabelled, vertex a Pin; the
// model also knows the labels Air and Zinc. Its Label pull-down runs on
// scripts.
class modeler_label_test : public modeler_pick_test {
protected:
    int32_t a = -1, b = -1, c = -1, ab = -1, bc = -1, ca = -1;
    void SetUp() override {
        modeler_pick_test::SetUp();
        a = insert_vertex_at(&m, 0.2f, 0.2f);
        b = insert_vertex_at(&m, 0.8f, 0.2f);
        c = insert_vertex_at(&m, 0.5f, 0.8f);
        add_edge_between(&m, a, b, 0);
        add_edge_between(&m, b, c, 0);
        add_edge_between(&m, c, a, 0);
        ab = nearest_edge(&m, 0.5, 0.2);
        bc = nearest_edge(&m, 0.65, 0.5);
        ca = nearest_edge(&m, 0.35, 0.5);
        for (const char *name : {"Air", "Zinc"}) find_label_by_name(&m, name);
        set_edge_label(&m, ab, find_label_by_name(&m, "Core"));
        set_edge_label(&m, bc, find_label_by_name(&m, "Shield"));
        model_vertex(&m, a)->label = int16_t(find_label_by_name(&m, "Pin"));
    }
    // Runs the Label pull-down on the script; the script ends by leaving it.
    void label_menu_on(const std::string &events) {
        picking_forget_for_test();
        script(events + "key Esc\n");
        label_menu(&m);
    }
    std::string edge_label(int32_t e) {
        int16_t l = model_edge(&m, e)->label;
        return l < 0 ? "" : model_label(&m, l)->name;
    }
    bool edge_selected(int32_t e) { return model_edge(&m, e)->flags & EDGE_SELECTED; }
};

}  // namespace

// Typing in the label dialog moves the list to the first row not before the
// typed name: with "Sh" typed, Up and Down in the list come back to Shield
// (from a list that stayed at its top they would give Core; Tab goes to
// the list), and the row
// chosen becomes the name. Choosing "  (unlabelled)" removes the label.
TEST_F(modeler_label_test, TheListFollowsWhatIsTyped) {
    EXPECT_EQ(fill_label_list(&m, LABEL_KIND_EDGE),
              (std::vector<std::string>{"  (unlabelled)", "Core", "Shield"}));
    // Label Edges: three steps left of the centre lies ca.
    label_menu_on("key e\nkey Left Left Left\nkey Enter\ntext \"Sh\"\nkey Tab\nkey Up\n"
                  "key Down\nkey Enter\nkey Esc\n");
    EXPECT_EQ(edge_label(ca), "Shield");
    EXPECT_EQ(edge_label(ab), "Core");
    // The list's first row, chosen, empties the name: ab loses its label.
    label_menu_on("key e\nkey Down Down Down Down Down Down\nkey Enter\n"
                  "key Tab\nkey Home\nkey Enter\nkey Esc\n");
    EXPECT_EQ(edge_label(ab), "");
    EXPECT_EQ(fill_label_list(&m, LABEL_KIND_EDGE),
              (std::vector<std::string>{"  (unlabelled)", "Shield"}));
}

// Find Label opened again and again, each time with its kind and row: the
// edges of Core, then the vertices of Pin, then the unlabelled edges; each
// selection replaces the last.
TEST_F(modeler_label_test, FindLabelSelectsByKindAndRowEachTime) {
    label_menu_on("key n\nkey Alt-e\nkey Tab\nkey Down\nkey Enter\n");
    EXPECT_TRUE(edge_selected(ab));
    EXPECT_EQ(m.selected_edges, 1);
    EXPECT_EQ(m.selected_vertices, 0);
    label_menu_on("key n\nkey Alt-v\nkey Tab\nkey Down\nkey Enter\n");
    EXPECT_EQ(m.selected_edges, 0);
    EXPECT_EQ(m.selected_vertices, 1);
    EXPECT_TRUE(model_vertex(&m, a)->flags & VERTEX_SELECTED);
    label_menu_on("key n\nkey Alt-e\nkey Enter\n");
    EXPECT_EQ(m.selected_vertices, 0);
    EXPECT_EQ(m.selected_edges, 1);
    EXPECT_TRUE(edge_selected(ca));
    // Esc in the dialog keeps the selection.
    label_menu_on("key n\nkey Alt-b\nkey Esc\n");
    EXPECT_TRUE(edge_selected(ca));
}

// Info on each kind over a labelled, meshed square with an isolated vertex:
// the counts, a straight edge's ends, the label lines (the name in the label
// colour), a block's own nodes and the model's total.
TEST(ModelerInfo, EachKindListsItsCountsAndData) {
    plain_model p;
    model_state *m = &p.m;
    int32_t v[4] = {p.v(0.1f, 0.1f), p.v(0.7f, 0.1f), p.v(0.7f, 0.7f), p.v(0.1f, 0.7f)};
    for (int i = 0; i < 4; i++) add_edge_between(m, v[i], v[(i + 1) % 4], 0);
    int32_t alone = p.v(0.9f, 0.9f);
    for (int32_t k : v) ASSERT_EQ(set_vertex_spacing(m, k, 0.1), 0);
    recalc_spacings(m);
    int32_t base = nearest_edge(m, 0.4, 0.1), block = find_block_at_point(m, 0.4, 0.4);
    set_edge_label(m, base, find_label_by_name(m, "Base"));
    set_block_label(m, block, find_label_by_name(m, "Iron"));
    model_vertex(m, v[0])->label = int16_t(find_label_by_name(m, "Pin"));
    mesh_hooks hooks;
    ASSERT_EQ(mesh_block(m, block, &hooks), 0);
    const std::string in_label_colour(1, LABEL_COLOUR_MARK);

    std::vector<std::string> vertex = vertex_info_lines(m, v[0]);
    EXPECT_EQ(std::vector<std::string>(vertex.begin(), vertex.begin() + 4),
              (std::vector<std::string>{"  5 vertices", "  1 isolated", "  1 labelled",
                                        "  4 with spacing"}));
    EXPECT_TRUE(contains(vertex, "label:"));
    EXPECT_TRUE(contains(vertex, in_label_colour + "Pin"));
    EXPECT_TRUE(contains(vertex_info_lines(m, alone), "no label"));

    std::vector<std::string> edge = edge_info_lines(m, base);
    EXPECT_EQ(edge[0], "  4 edges");
    EXPECT_EQ(edge[1], "  1 labelled");
    EXPECT_TRUE(contains(edge, "line segment"));
    EXPECT_FALSE(contains(edge, "centre:"));
    // The ends, each a title and x, y lines right-aligned in 8 characters.
    auto point_at = [&](const char *title) {
        for (size_t i = 0; i + 2 < edge.size(); i++)
            if (edge[i] == title) return edge[i + 1].substr(0, 8) + "|" + edge[i + 2].substr(0, 8);
        return std::string("none");
    };
    EXPECT_EQ(point_at("start:"), "    x = |    y = ");
    EXPECT_EQ(point_at("end:"), "    x = |    y = ");
    EXPECT_TRUE(contains(edge, in_label_colour + "Base"));

    // The square is one piece: its nodes are the total less those on its
    // boundary, the four corners and the breaking points between them.
    long boundary = 4;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        boundary += discretise_edge(m, e, nullptr);
    ASSERT_GT(m->node_total, boundary);
    std::vector<std::string> blocks = block_info_lines(m, block);
    char total[48], own[48];
    std::snprintf(total, sizeof total, "Total %3ld %cnodes", long(m->node_total), LABEL_COLOUR_MARK);
    std::snprintf(own, sizeof own, "%ld nodes", long(m->node_total) - boundary);
    EXPECT_EQ(std::vector<std::string>(blocks.begin(), blocks.begin() + 4),
              (std::vector<std::string>{"  1 blocks", "  1 labelled", "  1 meshed", total}));
    EXPECT_TRUE(contains(blocks, own)) << own;

    EXPECT_TRUE(contains(blocks, in_label_colour + "Iron"));
}

namespace {

// Set Spacing on a selection in the picking fixture: a vertex a, and edges
// pq (0.1 long) and rs (0.6 long) apart from it.
class modeler_spacing_test : public modeler_pick_test {
protected:
    int32_t a = -1, p = -1, q = -1, r = -1, s = -1, pq = -1, rs = -1;
    void SetUp() override {
        modeler_pick_test::SetUp();
        a = insert_vertex_at(&m, 0.1f, 0.9f);
        p = insert_vertex_at(&m, 0.2f, 0.7f);
        q = insert_vertex_at(&m, 0.3f, 0.7f);
        r = insert_vertex_at(&m, 0.2f, 0.3f);
        s = insert_vertex_at(&m, 0.8f, 0.3f);
        add_edge_between(&m, p, q, 0);
        add_edge_between(&m, r, s, 0);
        pq = nearest_edge(&m, 0.25, 0.7);
        rs = nearest_edge(&m, 0.5, 0.3);
    }
    void choose_vertex(int32_t v) {
        model_vertex(&m, v)->flags |= VERTEX_SELECTED;
        m.selected_vertices++;
    }
    void choose_edge(int32_t e) {
        model_edge(&m, e)->flags |= EDGE_SELECTED;
        m.selected_edges++;
    }
    // Runs Set Spacing with the value typed into its form; the trace lines
    // written meanwhile.
    std::vector<std::string> set_spacing(const std::string &value) {
        std::streamoff mark = dialog_trace_mark();
        script("text \"" + value + "\"\nkey Enter\n");
        set_spacing_command(&m);
        return dialog_trace_since(mark);
    }
    bool selected(int32_t v) { return model_vertex(&m, v)->flags & VERTEX_SELECTED; }
    // The spacing the user set at v, 0 for none (interpolated ones are not).
    float spacing(int32_t v) {
        const editor_vertex *vr = model_vertex(&m, v);
        return (vr->flags & VERTEX_USER_SPACING) ? vr->spacing : 0.0f;
    }
};

bool any_line_contains(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// With a vertex and an edge selected, the edge's end vertices get the spacing
// too; the vertex chosen stays selected, the ends it brought in do not.
TEST_F(modeler_spacing_test, SelectedEdgesBringInTheirEndsBesideSelectedVertices) {
    choose_vertex(a);
    choose_edge(pq);
    set_spacing("0.02");
    for (int32_t v : {a, p, q}) EXPECT_FLOAT_EQ(spacing(v), 0.02f) << v;
    for (int32_t v : {r, s}) EXPECT_FLOAT_EQ(spacing(v), 0.0f) << v;
    EXPECT_TRUE(selected(a));
    EXPECT_FALSE(selected(p) || selected(q));
    EXPECT_EQ(m.selected_vertices, 1);
    EXPECT_EQ(m.selected_edges, 1);
}

// A value too small for the long edge's ends is refused at every vertex: none
// of them changes, and none the user did not choose is left selected. A value
// that suits every end is taken by all. With the two edges selected, and with
// the vertex a as well.
TEST_F(modeler_spacing_test, AValueTooSmallAtOneVertexIsGivenToNone) {
    for (bool with_vertex : {false, true}) {
        SCOPED_TRACE(with_vertex ? "vertex and edges" : "edges");
        for (int32_t v : {a, p, q, r, s}) {
            model_vertex(&m, v)->flags &= ~(VERTEX_SELECTED | VERTEX_USER_SPACING);
            model_vertex(&m, v)->spacing = 0;
        }
        for (int32_t e : {pq, rs}) model_edge(&m, e)->flags &= ~EDGE_SELECTED;
        m.selected_vertices = m.selected_edges = 0;
        if (with_vertex) choose_vertex(a);
        choose_edge(pq);
        choose_edge(rs);
        // 0.6 / 1.5e-5 = 40000 segments on rs, more than a model file counts;
        // 0.1 / 1.5e-5 = 6667 on pq.
        std::vector<std::string> said = set_spacing("1.5e-05");
        EXPECT_TRUE(any_line_contains(said, "!Mesh spacing 1.5e-05 is too small"));
        for (int32_t v : {a, p, q, r, s}) EXPECT_FLOAT_EQ(spacing(v), 0.0f) << v;
        EXPECT_EQ(m.selected_vertices, with_vertex ? 1 : 0);
        set_spacing("0.05");
        for (int32_t v : {p, q, r, s}) EXPECT_FLOAT_EQ(spacing(v), 0.05f) << v;
        EXPECT_FLOAT_EQ(spacing(a), with_vertex ? 0.05f : 0.0f);
        EXPECT_EQ(m.selected_vertices, with_vertex ? 1 : 0);
        EXPECT_EQ(m.selected_edges, 2);
    }
}
