// The edge and vertex dialogs of every problem type through the real dialog
// loop: one condition per field-problem edge or vertex, the stress enabling
// rules, the zeroed forces of fixed components, and lengths entered in the
// problem's unit stored in metres (lengths as shown x L, coefficients per
// length as shown / L, L the unit's length in metres).
#include "editor_fixture.h"
#include "shell/edge_dialogs.h"
#include "shell/property_kit.h"
#include "shell/vertex_dialogs.h"

namespace {

using dialog_fn = int (*)(label_store &, char *);

// One row of the table: the test sets the problem, gives a label the chunks in before, runs the
// dialog under the script, then compares the return value, the label's chunks and the store's
// changed flag.
struct boundary_case {
    const char *what;
    dialog_fn dialog;
    // Both go to problem() ahead of the dialog. The dialog itself receives only the store and the
    // label, so the unit its fields convert by has to be set there.
    int type, unit;
    // Empty for a label that starts with no condition at all.
    std::vector<test_chunk> before;
    // Must end by closing the dialog. Where Enter is refused, as for "1x", an Esc has to follow.
    const char *script;
    // 0 when OK stored the entries, -1 when the dialog was left with Esc.
    int result;
    // Compared as a vector, so the order of the chunks counts as well as their values: with the
    // first component fixed, 170 is expected ahead of 160 although the label started with them the
    // other way round.
    std::vector<test_chunk> after;
};

// Chunk id 120 with bit 15 set, 0x8078. The convection row without a radiation coefficient expects
// plain 120 and a third value of 0; the row that types 1e-8 expects this tag.
const uint16_t RADIATION = 120 | 0x8000;

}  // namespace

// Runs every row through its dialog on the fixture's one store, so each row has to reset the
// changed flag and release its label's chunks before the next.
TEST_F(editor_test, boundary_dialogs_write_what_the_conditions_say) {
    const int MM = UNIT_MILLIMETERS, M = UNIT_METERS;
    const int ES = PROBLEM_ELECTROSTATICS, HT = PROBLEM_HEAT_STATICS, MS = PROBLEM_MAGNETOSTATICS,
              SA = PROBLEM_STRESS;
    // In the millimetre rows L is 0.001. A coefficient typed as 1 is stored as 1 / 0.001 = 1000,
    // while its neighbour 2 is shown as 0.002 and must come back as exactly 2. A displacement
    // typed as 1 is stored as 1 x 0.001 = 0.001.
    const boundary_case cases[] = {
        // Field-problem edges.
        {"Dirichlet",
         edit_edge_electrostatics,
         ES,
         M,
         {},
         "key Alt-d\ntext \"100\"\nkey Enter\n",
         0,
         {{100, {100, 0, 0}}}},
        {"Conductor clears Dirichlet",
         edit_edge_electrostatics,
         ES,
         M,
         {{100, {5, 0, 0}}},
         "key Alt-c\nkey Enter\n",
         0,
         {{140, {}}}},
        {"no box, no chunk",
         edit_edge_electrostatics,
         ES,
         M,
         {{110, {3}}},
         "key Alt-n\nkey Enter\n",
         0,
         {}},
        {"an invalid entry keeps the focus",
         edit_edge_electrostatics,
         ES,
         M,
         {},
         "key Alt-d\ntext \"1x\"\nkey Enter\nkey Esc\n",
         -1,
         {}},
        {"a coefficient typed per millimetre",
         edit_edge_electrostatics,
         ES,
         MM,
         {{100, {0, 1, 2}}},
         "key Tab\ntext \"1\"\nkey Enter\n",
         0,
         {{100, {0, 1000, 2}}}},
        {"millimetres shown and stored back unchanged",
         edit_edge_magnetics,
         MS,
         MM,
         {{100, {0.5f, 1, 2}}},
         "key Enter\n",
         0,
         {{100, {0.5f, 1, 2}}}},
        {"convection without radiation",
         edit_edge_heat,
         HT,
         M,
         {},
         "key Tab Tab Space\ntext \"300\"\nkey Tab\ntext \"10\"\nkey Enter\n",
         0,
         {{120, {300, 10, 0}}}},
        {"radiation sets bit 15",
         edit_edge_heat,
         HT,
         M,
         {},
         "key Tab Tab Space\ntext \"300\"\nkey Tab\ntext \"10\"\nkey Tab\ntext \"1e-8\"\n"
         "key Enter\n",
         0,
         {{RADIATION, {300, 10, 1e-8f}}}},
        {"constant temperature",
         edit_edge_heat,
         PROBLEM_HEAT_DYNAMICS,
         M,
         {},
         "key Alt-c\nkey Enter\n",
         0,
         {{140, {}}}},
        // Stress edges.
        {"both fixed: no pressure",
         edit_edge_stress,
         SA,
         M,
         {{170, {5, 0, 0}}},
         "key Alt-x\nkey Alt-y\nkey Enter\n",
         0,
         {{150, {0, 0, 0}}, {151, {0, 0, 0}}}},
        {"first fixed: no first surface force",
         edit_edge_stress,
         SA,
         M,
         {{160, {3, 4}}, {170, {5, 0, 0}}},
         "key Alt-x\nkey Enter\n",
         0,
         {{150, {0, 0, 0}}, {170, {5, 0, 0}}, {160, {0, 4}}}},
        {"a displacement and a pressure gradient in millimetres",
         edit_edge_stress,
         SA,
         MM,
         {},
         "key Alt-x\nkey Tab Tab\ntext \"1\"\nkey Alt-p\nkey Tab\ntext \"1\"\nkey Enter\n",
         0,
         {{150, {0.001f, 0, 0}}, {170, {0, 1000, 0}}}},
        // Field-problem vertices.
        {"a charge of 0 is no condition",
         edit_vertex_electrostatics,
         ES,
         M,
         {},
         "key Alt-c\nkey Enter\n",
         0,
         {}},
        {"Dirichlet clears the charge",
         edit_vertex_electrostatics,
         ES,
         M,
         {{210, {5}}},
         "key Alt-d\nkey Enter\n",
         0,
         {{200, {0}}}},
        {"heat source",
         edit_vertex_heat,
         HT,
         M,
         {},
         "key Alt-s\ntext \"12\"\nkey Enter\n",
         0,
         {{210, {12}}}},
        {"linear current",
         edit_vertex_magnetics,
         MS,
         M,
         {},
         "key Alt-c\ntext \"2\"\nkey Enter\n",
         0,
         {{210, {2}}}},
        // Stress vertices.
        {"a fixed component carries no force",
         edit_vertex_stress,
         SA,
         M,
         {{230, {5, 7}}},
         "key Alt-x\nkey Enter\n",
         0,
         {{220, {0}}, {230, {0, 7}}}},
        {"a support of stiffness 0 is not written",
         edit_vertex_stress,
         SA,
         M,
         {{241, {4, 0.5f}}},
         "key Alt-k\nkey Alt-k\ntext \"0\"\nkey Enter\n",
         0,
         {}},
        {"a displacement typed in millimetres",
         edit_vertex_stress,
         SA,
         MM,
         {{220, {0.001f}}},
         "text \"2\"\nkey Enter\n",
         0,
         {{220, {0.002f}}}},
        {"Cancel changes nothing",
         edit_vertex_stress,
         SA,
         MM,
         {{220, {0.001f}}},
         "text \"2\"\nkey Esc\n",
         -1,
         {{220, {0.001f}}}},
    };
    for (const boundary_case &c : cases) {
        problem(c.type, PROBLEM_PLANE, c.unit);
        char *row = label_with("B", c.before);
        // An earlier row that stored a change leaves the flag set, which would make the check
        // below fail for a row that changes nothing.
        store.changed = 0;
        // The keys are supplied before the call because the dialog function returns only once the
        // dialog has closed.
        script(c.script);
        EXPECT_EQ(c.dialog(store, row), c.result) << c.what;
        EXPECT_EQ(chunks(row), c.after) << c.what;
        // OK alone is not a change: the flag may be set only if the chunks differ too. The row
        // that stores its millimetre values back unchanged returns 0 and must leave the flag at 0,
        // as must the charge of 0 on an empty label and each row left with Esc.
        EXPECT_EQ(store.changed != 0, c.result == 0 && c.after != c.before) << c.what;
        free_label_chunks(store, row);
    }
}

// Checks the message as well as the refusal: leaving the field by way of another box must trigger
// the same check as Enter does.
TEST_F(editor_test, an_invalid_entry_says_so_and_undoes_the_box) {
    problem(PROBLEM_ELECTROSTATICS);
    char *row = label("B", {{100, {1, 0, 0}}});
    // Taken before the dialog runs, so that the search below sees only the trace lines this dialog
    // writes.
    std::streamoff mark = dialog_trace_mark();
    // A bad text, then a click on Conductor's box: the box stays clear.
    script("text \"1..\"\nkey Alt-c\n" + shot("edge-invalid") + "key Esc\n");
    // Esc is the only key that closes the dialog here, hence -1.
    EXPECT_EQ(edit_edge_electrostatics(store, row), -1);
    std::vector<std::string> lines = dialog_trace_since(mark);
    // The whole trace line has to match, including the "!" that stands before a refusal's text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status !Invalid value of parameter"),
              lines.end());
    // The name must be the one given to shot() in the script, which takes the picture while the
    // dialog is still open and the refusal is showing.
    check_shot("edge-invalid");
}

// Opens each dialog on a label that already holds conditions, takes its picture and leaves with
// Esc, so the pictures show stored values as displayed, with nothing typed.
TEST_F(editor_test, boundary_dialog_pictures) {
    struct picture {
        // Names the picture for both shot() and check_shot(), and the row in a failure message, so
        // it must be unique in the table.
        const char *name;
        dialog_fn dialog;
        // Unlike the table of conditions, where every problem is plane, the class varies here: two
        // of the rows are axisymmetric.
        int type, problem_class, unit;
        std::vector<test_chunk> chunks;
    } pictures[] = {
        // A stored Dirichlet coefficient of 1 V/m shows as 0.001 V/mm.
        {"edge-electrostatics-mm",
         edit_edge_electrostatics,
         PROBLEM_ELECTROSTATICS,
         PROBLEM_PLANE,
         UNIT_MILLIMETERS,
         {{100, {100, 1, 0}}}},
        {"edge-heat",
         edit_edge_heat,
         PROBLEM_HEAT_STATICS,
         PROBLEM_PLANE,
         UNIT_METERS,
         {{RADIATION, {300, 10, 1e-8f}}}},
        {"edge-magnetics-rz",
         edit_edge_magnetics,
         PROBLEM_MAGNETOSTATICS,
         PROBLEM_AXISYMMETRIC,
         UNIT_METERS,
         {{100, {0.01f, 2, 3}}}},
        {"edge-stress",
         edit_edge_stress,
         PROBLEM_STRESS,
         PROBLEM_PLANE,
         UNIT_MILLIMETERS,
         {{150, {0.001f, 0.5f, 0}}, {160, {3, 4}}}},
        {"vertex-electrostatics",
         edit_vertex_electrostatics,
         PROBLEM_ELECTROSTATICS,
         PROBLEM_AXISYMMETRIC,
         UNIT_METERS,
         {{210, {1e-9f}}}},
        // A stored fixed displacement of 0.001 m shows as 1 mm.
        {"vertex-stress-mm",
         edit_vertex_stress,
         PROBLEM_STRESS,
         PROBLEM_PLANE,
         UNIT_MILLIMETERS,
         {{220, {0.001f}}, {230, {5, 7}}, {241, {100, 0.002f}}}},
    };
    for (const picture &pic : pictures) {
        problem(pic.type, pic.problem_class, pic.unit);
        char *row = label_with("Boundary", pic.chunks);
        script(shot(pic.name) + "key Esc\n");
        EXPECT_EQ(pic.dialog(store, row), -1) << pic.name;
        check_shot(pic.name);
        // Frees this row's chunks before the next label is built in the same store.
        free_label_chunks(store, row);
    }
}
