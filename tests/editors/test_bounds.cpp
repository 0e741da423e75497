// Values beyond what the data file's readers take are refused where they are
// typed, with the bound in the units shown: material values and sources 1e15,
// boundary values 1e12 (in the solvers' units, so 1e9 per millimetre for a
// coefficient per length), curve points 1e30, times 1e15. A value at the
// bound itself is taken.
#include "editor_fixture.h"
#include "shell/block_dialogs.h"
#include "problem/curve.h"
#include "shell/edge_dialogs.h"
#include "shell/stress_block_dialog.h"
#include "shell/time_units.h"
#include "shell/vertex_dialogs.h"

namespace {

using dialog_fn = int (*)(label_store &, char *);

struct bound_case {
    const char *what;
    dialog_fn dialog;
    int type, unit;
    std::vector<test_chunk> before;
    const char *script;  // types the value and leaves the field; Esc follows
    const char *status;  // the refusal, or nullptr when the value is taken
};

}  // namespace

TEST_F(editor_test, values_beyond_the_readers_bounds_are_refused_where_typed) {
    const int M = UNIT_METERS, MM = UNIT_MILLIMETERS;
    const int ES = PROBLEM_ELECTROSTATICS, MS = PROBLEM_MAGNETOSTATICS, HT = PROBLEM_HEAT_STATICS,
              SA = PROBLEM_STRESS;
    const float eps = float(EPSILON_0), nu = DEFAULT_RELUCTIVITY;
    const bound_case cases[] = {
        {"an elastic support of 1e16",
         edit_vertex_stress,
         SA,
         M,
         {},
         "key Alt-k\ntext \"1e16\"\nkey Tab\n",
         "!Value too large: 1e+12 at most"},
        {"an elastic support of 1e12 is taken",
         edit_vertex_stress,
         SA,
         M,
         {},
         "key Alt-k\ntext \"1e12\"\nkey Tab\n",
         nullptr},
        {"a convection coefficient of 1e13",
         edit_edge_heat,
         HT,
         M,
         {{120, {300, 10, 0}}},
         "key Tab\ntext \"1e13\"\nkey Tab\n",
         "!Value too large: 1e+12 at most"},
        {"a law coefficient per millimetre",
         edit_edge_electrostatics,
         ES,
         MM,
         {{100, {0, 0, 0}}},
         "key Tab\ntext \"2e9\"\nkey Tab\n",
         "!Value too large: 1e+09 at most"},
        {"a displacement in millimetres",
         edit_vertex_stress,
         SA,
         MM,
         {{220, {0}}},
         "text \"2e15\"\nkey Tab\n",
         "!Value too large: 1e+15 at most"},
        {"a point current",
         edit_vertex_magnetics,
         MS,
         M,
         {{210, {1}}},
         "text \"-5e12\"\nkey Tab\n",
         "!Value too large: 1e+12 at most"},
        {"a charge density",
         edit_block_electrostatics,
         ES,
         M,
         {{0, {eps, eps}}},
         "key Alt-c\ntext \"1e16\"\nkey Tab\n",
         "!Value too large: 1e+15 at most"},
        {"a relative permittivity",
         edit_block_electrostatics,
         ES,
         M,
         {{0, {eps, eps}}},
         "text \"2e26\"\nkey Tab\n",
         "!Value too large: 1.1294e+26 at most"},
        {"a permeability stored as a reluctivity beyond 1e15",
         edit_block_magnetics,
         MS,
         M,
         {{0, {nu, nu}}},
         "text \"1e-10\"\nkey Tab\n",
         "!Value too small: 7.9578e-10 at least"},
        {"the smallest permeability named is taken",
         edit_block_magnetics,
         MS,
         M,
         {{0, {nu, nu}}},
         "text \"7.9578e-10\"\nkey Tab\n",
         nullptr},
        {"a heat source",
         edit_block_heat,
         HT,
         M,
         {{0, {1, 1}}},
         "key Alt-p\ntext \"3e15\"\nkey Tab\n",
         "!Value too large: 1e+15 at most"},
        {"a Young's modulus",
         edit_block_stress,
         SA,
         M,
         {},
         "text \"2e15\"\nkey Tab\n",
         "!Value too large: 1e+15 at most"},
    };
    for (const bound_case &c : cases) {
        problem(c.type, PROBLEM_PLANE, c.unit);
        char *row = label_with("B", c.before);
        std::vector<uint8_t> before = prop_snapshot(store, row);
        std::streamoff mark = dialog_trace_mark();
        script(std::string(c.script) + "key Esc\n");
        EXPECT_EQ(c.dialog(store, row), -1) << c.what;
        std::vector<std::string> lines = dialog_trace_since(mark);
        bool refused = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
            return l.rfind("status !Value too", 0) == 0;
        });
        if (c.status)
            EXPECT_TRUE(saw(mark, std::string("status ") + c.status))
                << c.what << ::testing::PrintToString(lines);
        else
            EXPECT_FALSE(refused) << c.what;
        EXPECT_EQ(prop_snapshot(store, row), before) << c.what;
        free_label_chunks(store, row);
    }
}

// Refused values keep the focus: the text is mended in place and OK stores
// the mended value.
TEST_F(editor_test, a_refused_value_keeps_its_field_until_mended) {
    problem(PROBLEM_STRESS);
    char *row = label("Support");
    script(
        "key Alt-k\ntext \"1e16\"\nkey Enter\nkey Backspace Backspace\ntext \"11\"\n"
        "key Enter\n");
    EXPECT_EQ(edit_vertex_stress(store, row), 0);
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{240, {1e11f, 0}}}));
}

TEST_F(editor_test, times_and_curve_points_have_their_bounds) {
    std::streamoff mark = dialog_trace_mark();
    time_parameters t = time_parameters_default();
    script("key Tab Tab Tab\ntext \"2e15\"\nkey Enter\nkey Esc\n");
    time_parameters_dialog(t);
    EXPECT_TRUE(saw(mark, "status !Value too large: 1e+15 at most"));
    EXPECT_EQ(t.finish, 1);
    // Each typed time within the bound, but the finish put on the output
    // grid past it: output step 9e14, start 5e14, finish 1e15 (the start
    // moves to 1e14), start 5e14 again: the finish becomes 5e14 + 9e14.
    mark = dialog_trace_mark();
    script(
        "key Tab\ntext \"9e14\"\nkey Tab\ntext \"5e14\"\nkey Tab\ntext \"1e15\"\n"
        "key Shift-Tab\ntext \"5e14\"\nkey Enter\nkey Esc\n");
    time_parameters_dialog(t);
    EXPECT_TRUE(saw(mark, "status !Value too large: 1e+15 at most"));
    EXPECT_EQ(t.finish, 1);

    problem(PROBLEM_HEAT_STATICS);
    char *row = label("Steel", {{0, {40, 40}}});
    mark = dialog_trace_mark();
    script(
        "key Alt-n\ntext \"300\"\nkey Tab\ntext \"2e30\"\nkey Enter\nkey Esc\nkey Esc\n"
        "key Esc\n");
    edit_block_heat(store, row);
    EXPECT_TRUE(saw(mark, "status !Value too large: 1e+30 at most"));
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{0, {40, 40}}}));

    // Points each within the bound whose fit is not: a rise of 1e29 over
    // 0.01 K is a slope of 1e31. The second point is refused, the first kept
    // (one point: the conductivity stays constant, 40).
    mark = dialog_trace_mark();
    script(
        "key Alt-n\ntext \"300\"\nkey Tab\ntext \"40\"\nkey Enter\n"
        "text \"300.01\"\nkey Tab\ntext \"1e29\"\nkey Enter\nkey Esc\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    EXPECT_TRUE(
        saw(mark, "status !Curve too steep between these points: its coefficients exceed 1e+30"));
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{0, {40, 40}}}));
}

// A constant the dialog takes over from a curve given up is held to the
// bound at OK: a conductivity curve of one point at 1e20 W/(K m), made
// constant.
TEST_F(editor_test, a_constant_from_a_curve_given_up_is_held_to_the_bound) {
    problem(PROBLEM_HEAT_STATICS);
    point_list l;
    curve_list_init(l);
    curve_set_point(l, 300, 1e20f);
    char *row = label("Steel");
    chunk_cursor cursor = label_append_chunk(store, row, int16_t(curve_chunk_size(l.count)),
                                             CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    store_curve_chunk(l, store.nodes, cursor);
    curve_free_points(l);
    std::vector<uint8_t> before = prop_snapshot(store, row);
    std::streamoff mark = dialog_trace_mark();
    script("key Alt-n\nkey Enter\nkey Esc\n");
    EXPECT_EQ(edit_block_heat(store, row), -1);
    EXPECT_TRUE(saw(mark, "status !Value too large: 1e+15 at most"));
    EXPECT_EQ(prop_snapshot(store, row), before);
}
