// The curve editors: the closing checks and the B-H end-slope adjustment
// against values worked out by hand, and curves typed point by point through
// the block dialogs, read back from the chunk's bytes as the file holds them
// (n, the view window, then x, y, c1, c2, c3 per point).
#include <cmath>
#include <cstring>

#include "editor_fixture.h"
#include "shell/block_dialogs.h"
#include "problem/curve_rules.h"

namespace {

struct stored_curve {
    uint16_t tag = 0;
    int n = -1;
    float view[4] = {};
    std::vector<curve_segment> points;
};

// The curve chunk with the id of a label, from its bytes.
stored_curve curve_chunk(label_store &s, const char *row, unsigned id) {
    stored_curve c;
    std::vector<uint8_t> b = prop_snapshot(s, row);
    for (size_t at = 0; at + 4 <= b.size();) {
        int size = b[at] | b[at + 1] << 8;
        uint16_t tag = uint16_t(b[at + 2] | b[at + 3] << 8);
        if ((tag & 0xFF) == id && (tag & CHUNK_CURVE)) {
            c.tag = tag;
            c.n = int16_t(b[at + 4] | b[at + 5] << 8);
            std::memcpy(c.view, &b[at + 6], 16);
            if (size != 20 * (c.n + 1)) return c;
            for (int i = 0; i < c.n; i++) {
                curve_segment p;
                std::memcpy(&p, &b[at + 22 + 20 * size_t(i)], 20);
                c.points.push_back(p);
            }
            return c;
        }
        at += 2 + size_t(size);
    }
    return c;
}

void set_points(point_list &l, std::initializer_list<std::pair<float, float>> points) {
    for (auto [x, y] : points) curve_set_point(l, x, y);
}

}  // namespace

// The last point (2, 1100) of a B-H curve has H/B = 550, more than the fitted
// end slope: the end slope becomes 550 and the segment before is the Hermite
// cubic from (1, 1000) with its own slope m0 to (2, 1100) with slope 550:
// c2 = 3 f - 2 m0 - 550 and c3 = (f - m0) - c2 with f = 100 and h = 1.
TEST(CurveRules, TheBHEndSlopeAdjustment) {
    point_list l;
    curve_list_init(l);
    set_points(l, {{0, 0}, {1, 1000}, {2, 1100}});
    curve_link last = curve_point_prev(l, l.first), before = curve_point_prev(l, last);
    ASSERT_LT(curve_point_get(l, last).c1, 550);
    float m0 = curve_point_get(l, before).c1;
    adjust_bh_curve_end(l);
    curve_segment p = curve_point_get(l, last), q = curve_point_get(l, before);
    EXPECT_FLOAT_EQ(p.c1, 550);
    EXPECT_FLOAT_EQ(q.c1, m0);
    EXPECT_NEAR(q.c2, 3 * 100 - 2 * m0 - 550, 1e-3);
    EXPECT_NEAR(q.c3, (100 - m0) - (3 * 100 - 2 * m0 - 550), 1e-3);
    // Continuous value and slope at the last point.
    EXPECT_NEAR(curve_segment_value(q, 2), 1100, 1e-2);
    EXPECT_NEAR(q.c1 + 2 * q.c2 + 3 * q.c3, 550, 1e-2);
    // A steep end is left alone.
    point_list m;
    curve_list_init(m);
    set_points(m, {{0, 0}, {1, 100}, {2, 1000}});
    std::vector<curve_segment> before_adjust = curve_list_segments(m);
    adjust_bh_curve_end(m);
    std::vector<curve_segment> after = curve_list_segments(m);
    EXPECT_EQ(std::memcmp(before_adjust.data(), after.data(), 60), 0);
    curve_free_points(l);
    curve_free_points(m);
}

TEST(CurveRules, ClosingChecks) {
    struct row {
        const char *what;
        std::initializer_list<std::pair<float, float>> points;
        int x_rule, y_rule;
        bool bad;
    } rows[] = {
        {"flat conductivity", {{300, 2}, {600, 2}, {900, 2}}, 1, 2, false},
        {"rising from a positive value at 0 K", {{300, 40}, {600, 50}, {900, 60}}, 1, 2, false},
        {"falling: the continuation turns negative", {{300, 50}, {600, 40}}, 1, 2, true},
        {"rising: negative at 0 K", {{300, 1}, {600, 10}}, 1, 2, true},
        {"any sign allowed", {{300, 1}, {600, -10}}, 1, 0, false},
        {"one point", {{300, -1}}, 1, 2, false},
    };
    for (const row &r : rows) {
        point_list l;
        curve_list_init(l);
        set_points(l, r.points);
        EXPECT_EQ(curve_sign_fault(l, r.x_rule, r.y_rule) >= 0, r.bad) << r.what;
        curve_free_points(l);
    }
    point_list b;
    curve_list_init(b);
    set_points(b, {{0, 0}, {0.5, 400}, {1, 1000}, {1.5, 3000}});
    EXPECT_EQ(bh_single_valued_fault(b), -1);
    curve_set_point(b, 2, 2500);              // H falls
    EXPECT_GE(bh_single_valued_fault(b), 2);  // the segment before turns back too
    curve_free_points(b);
}

TEST(CurveRules, StaleListsAgreeWithTheConstant) {
    point_list l;
    curve_list_init(l);
    set_points(l, {{300, 2}, {600, 3}});
    l.constant = 2;
    reset_stale_curve(l);
    EXPECT_EQ(l.count, 2);
    l.constant = 5;
    reset_stale_curve(l);
    EXPECT_EQ(l.count, 0);
    l.constant = 1000;  // a reluctivity: the B-H curve H = 1000 B
    reset_stale_bh_curve(l);
    ASSERT_EQ(l.count, 1);
    curve_segment o = curve_point_get(l, l.first);
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.y, 0);
    EXPECT_EQ(o.c1, 1000);
    EXPECT_EQ(l.modified, 0);
    curve_free_points(l);
}

// Points typed into the B-H editor from the magnetostatics dialog: the
// origin first, the end slope at least H/B, the stored chunk as described.
TEST_F(editor_test, a_bh_curve_typed_point_by_point) {
    problem(PROBLEM_MAGNETOSTATICS);
    char *row = label("Core", {{0, {1000, 1000}}});
    script(
        "key Alt-n\n"
        "text \"0.5\"\nkey Tab\ntext \"400\"\nkey Enter\n"
        "text \"1\"\nkey Tab\ntext \"1000\"\nkey Enter\n"
        "text \"1.5\"\nkey Tab\ntext \"3000\"\nkey Enter\n" +
        shot("bh-editor") + "key Esc\nkey Alt-c\nkey Enter\n");
    EXPECT_EQ(edit_block_magnetics(store, row), 0);
    stored_curve c = curve_chunk(store, row, 0);
    EXPECT_EQ(c.tag, CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    ASSERT_EQ(c.n, 4);
    ASSERT_EQ(c.points.size(), 4u);
    const float xs[] = {0, 0.5f, 1, 1.5f}, ys[] = {0, 400, 1000, 3000};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c.points[i].x, xs[i]) << i;
        EXPECT_EQ(c.points[i].y, ys[i]) << i;
    }
    EXPECT_GE(c.points[3].c1, 2000 * 0.99999f);
    EXPECT_NEAR(curve_segment_value(c.points[2], 1.5), 3000, 0.05);
    check_shot("bh-editor");
}

TEST_F(editor_test, a_multiple_valued_bh_curve_asks_before_it_is_kept) {
    problem(PROBLEM_MAGNETOSTATICS);
    char *row = label("Core", {{0, {1000, 1000}}});
    std::streamoff mark = dialog_trace_mark();
    script(
        "key Alt-n\n"
        "text \"0.5\"\nkey Tab\ntext \"400\"\nkey Enter\n"
        "text \"1\"\nkey Tab\ntext \"300\"\nkey Enter\n"
        "key Esc\nkey Right\nkey Enter\nkey Alt-c\nkey Enter\n");
    EXPECT_EQ(edit_block_magnetics(store, row), 0);
    std::vector<std::string> lines = dialog_trace_since(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "message Multiple-valued B(H) function has no physical sense.\\rDo you "
                        "want to continue editing?"),
              lines.end());
    EXPECT_EQ(curve_chunk(store, row, 0).n, 3);
}

// A conductivity curve typed in the property editor from the heat dialog;
// a nearly equal temperature changes a point instead of adding one; Zoom
// Out widens the view by half its span, Zoom In after it returns to the
// automatic view.
TEST_F(editor_test, a_conductivity_curve_typed_point_by_point) {
    problem(PROBLEM_HEAT_STATICS);
    char *row = label("Steel", {{0, {40, 40}}});
    script(
        "key Alt-n\n"
        "text \"300\"\nkey Tab\ntext \"41\"\nkey Enter\n"
        "text \"600\"\nkey Tab\ntext \"50\"\nkey Enter\n"
        "text \"900\"\nkey Tab\ntext \"60\"\nkey Enter\n"
        "text \"300.001\"\nkey Tab\ntext \"40\"\nkey Enter\n" +
        shot("property-editor") + "key Alt-o\nkey Alt-o\n" + shot("property-zoomed-out") +
        "key Esc\nkey Alt-s\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    stored_curve c = curve_chunk(store, row, 0);
    ASSERT_EQ(c.n, 3);
    EXPECT_EQ(c.points[0].x, 300);
    EXPECT_EQ(c.points[0].y, 40);
    EXPECT_EQ(c.points[2].y, 60);
    // Automatic: x from 0 to 1.1 x 900 = 990, widened twice by half: 990 x 2.25.
    EXPECT_FLOAT_EQ(c.view[0], 0);
    EXPECT_FLOAT_EQ(c.view[2], 990 * 2.25f);
    check_shot("property-editor");
    check_shot("property-zoomed-out");

    script("key Enter\nkey Alt-o\nkey Alt-i\nkey Esc\nkey Alt-s\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    c = curve_chunk(store, row, 0);
    EXPECT_FLOAT_EQ(c.view[2], 990);
}

TEST_F(editor_test, a_falling_conductivity_warns_and_No_keeps_it) {
    problem(PROBLEM_HEAT_STATICS);
    char *row = label("Steel", {{0, {50, 50}}});
    std::streamoff mark = dialog_trace_mark();
    script(
        "key Alt-n\n"
        "text \"300\"\nkey Tab\ntext \"50\"\nkey Enter\n"
        "text \"600\"\nkey Tab\ntext \"40\"\nkey Enter\n"
        "key Esc\n" +
        shot("property-warning") + "key Right\nkey Enter\nkey Alt-s\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    std::vector<std::string> lines = dialog_trace_since(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "message The \u03bb(T) function takes negative or zero values.\\rDo you "
                        "want to continue editing?"),
              lines.end());
    EXPECT_EQ(curve_chunk(store, row, 0).n, 2);
    check_shot("property-warning");
}

// Cancel after the curve was changed asks first; No stays in the dialog.
TEST_F(editor_test, cancelling_a_changed_curve_asks_first) {
    problem(PROBLEM_MAGNETOSTATICS);
    char *row = label("Core", {{0, {1000, 1000}}});
    std::streamoff mark = dialog_trace_mark();
    script(
        "key Alt-n\n"
        "text \"0.5\"\nkey Tab\ntext \"400\"\nkey Enter\n"
        "text \"1\"\nkey Tab\ntext \"1000\"\nkey Enter\nkey Esc\n"
        "key Esc\nkey Right\nkey Enter\nkey Esc\nkey Enter\n");
    EXPECT_EQ(edit_block_magnetics(store, row), -1);
    std::vector<std::string> lines = dialog_trace_since(mark);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "message You have made changes in B-H curve.\\rDo you want to discard "
                         "these changes?"),
              2);
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{0, {1000, 1000}}}));
}

// Up in a field moves the table's selection; Delete deletes the selected
// point and the selection moves to the point that took its place.
TEST_F(editor_test, up_selects_and_delete_deletes) {
    problem(PROBLEM_HEAT_STATICS);
    char *row = label("Steel", {{0, {40, 40}}});
    script(
        "key Alt-n\n"
        "text \"300\"\nkey Tab\ntext \"40\"\nkey Enter\n"
        "text \"600\"\nkey Tab\ntext \"50\"\nkey Enter\n"
        "text \"900\"\nkey Tab\ntext \"60\"\nkey Enter\n"
        "key Up\nkey Alt-d\nkey Esc\nkey Alt-s\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    stored_curve c = curve_chunk(store, row, 0);
    ASSERT_EQ(c.n, 2);
    EXPECT_EQ(c.points[0].x, 300);
    EXPECT_EQ(c.points[1].x, 900);
}

// A B-H curve whose first segment turns back: after Yes to "continue
// editing" the point that ends that segment is selected (the origin never
// is), so Del deletes it and the curve left is the straight line to
// (1, 1000), which closes without a question.
TEST_F(editor_test, a_fault_in_the_first_bh_segment_selects_the_point_after_the_origin) {
    problem(PROBLEM_MAGNETOSTATICS);
    point_list l;
    curve_list_init(l);
    set_points(l, {{0, 0}, {0.5f, 400}, {1, 1000}});
    // The origin's cubic made to turn back: H(t) = 1000 t - 6000 t^2 +
    // 11200 t^3 still reaches 400 at t = 0.5, and H' = 1000 - 12000 t +
    // 33600 t^2 is 0 at t = (12000 -+ sqrt(9.6e6)) / 67200, 0.133 and 0.225.
    curve_segment o = curve_point_get(l, l.first);
    o.c1 = 1000, o.c2 = -6000, o.c3 = 11200;
    curve_point_put(l, l.first, o);
    ASSERT_EQ(bh_single_valued_fault(l), 0);
    char *row = label("Core");
    chunk_cursor cursor = label_append_chunk(store, row, int16_t(curve_chunk_size(l.count)),
                                             CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    store_curve_chunk(l, store.nodes, cursor);
    curve_free_points(l);
    std::streamoff mark = dialog_trace_mark();
    // The B-H button has the focus; Close, Yes, Delete, Close; then No should
    // a question come again, and OK.
    script(
        "key Enter\nkey Esc\nkey Enter\nkey Alt-d\nkey Esc\nkey Right\nkey Enter\n"
        "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_block_magnetics(store, row), 0);
    std::vector<std::string> lines = dialog_trace_since(mark);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "message Multiple-valued B(H) function has no physical sense.\\rDo you "
                         "want to continue editing?"),
              1);
    // Two points are no B-H curve: the material turns linear, with the
    // curve's constant, the origin's slope read: 1000 A/m per T.
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{0, {1000, 1000}}}));
}

// A curve holds at most 800 points: the 801st is refused with the message of
// memory running out, and the curve stays as it was.
TEST_F(editor_test, the_801st_point_is_refused_with_a_message) {
    problem(PROBLEM_HEAT_STATICS);
    point_list l;
    curve_list_init(l);
    for (int i = 0; i < CURVE_MAX_POINTS; i++) curve_set_point(l, float(300 + i), 40);
    l.constant = 40;
    char *row = label("Steel");
    chunk_cursor cursor = label_append_chunk(store, row, int16_t(curve_chunk_size(l.count)),
                                             CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    store_curve_chunk(l, store.nodes, cursor);
    curve_free_points(l);
    std::streamoff mark = dialog_trace_mark();
    // The lambda(T) button has the focus: a point at 2000 K, Close, Cancel.
    script("key Enter\ntext \"2000\"\nkey Tab\ntext \"45\"\nkey Enter\nkey Esc\nkey Esc\n");
    EXPECT_EQ(edit_block_heat(store, row), -1);
    EXPECT_TRUE(saw(mark, "status !Out of memory"));
    EXPECT_EQ(curve_chunk(store, row, 0).n, CURVE_MAX_POINTS);
}
