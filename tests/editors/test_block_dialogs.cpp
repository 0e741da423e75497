// The electrostatics and magnetostatics block dialogs through the real
// dialog loop: the entry rules ("None", 0, anisotropy, the relative-change
// rule), relative and absolute values, the sources and what OK writes.
#include "editor_fixture.h"
#include "shell/block_dialogs.h"
#include "problem/curve.h"

namespace {

// The chunks are compared with exact float equality, so the expected permittivity has to be the
// very float the dialog stores. The case that types a relative 1 starts without a material and
// must end with this value.
const float EPS0F = DEFAULT_PERMITTIVITY;

// One dialog run: the label starts with the chunks in before, the keys in script are played, and
// the call must return result (0 after OK, -1 after Esc) and leave exactly the chunks in after.
// The order of chunks counts, because the vectors are compared element by element.
struct block_case {
    const char *what;
    std::vector<test_chunk> before;
    const char *script;
    int result;
    std::vector<test_chunk> after;
    const char *status;  // a status line the run must show, or nullptr
};

}  // namespace

// Plays each script against a new label and checks the return value, the chunks, the store's
// changed flag and, where given, a status line. Tag 0 carries the pair of permittivities and tag
// 20 the charge density. An invalid entry keeps the dialog open, so those scripts need a closing
// Esc, and their labels must come out as they went in.
TEST_F(editor_test, electrostatic_block_entries) {
    // The multiplication comes before the conversion to float. Multiplying an already rounded
    // float could give a neighbouring value, and the exact comparison would then fail.
    const float rel2 = float(2 * EPSILON_0);
    // In the case "None, then 2" the four Backspaces remove the four letters of the typed word.
    // Typing 2 then brings back not only the pair {rel2, rel2} but also the source 5 that the
    // label had before, although the script never types it.
    const block_case cases[] = {
        {"no chunks: None, and OK keeps none", {}, "key Enter\n", 0, {}, nullptr},
        {"none typed makes the material absent",
         {{0, {rel2, rel2}}, {20, {5}}},
         "text \"none\"\nkey Enter\n",
         0,
         {},
         nullptr},
        {"None, then 2: relative 2 along both axes, the source refilled",
         {{0, {rel2, rel2}}, {20, {5}}},
         "text \"none\"\nkey Backspace Backspace Backspace Backspace\ntext \"2\"\nkey Enter\n",
         0,
         {{0, {rel2, rel2}}, {20, {5}}},
         nullptr},
        {"0 without Anisotropic: absent",
         {{0, {rel2, rel2}}},
         "text \"0\"\nkey Enter\n",
         0,
         {},
         nullptr},
        {"0 with Anisotropic is invalid",
         {{0, {rel2, float(3 * EPSILON_0)}}},
         "text \"0\"\nkey Enter\nkey Esc\n",
         -1,
         {{0, {rel2, float(3 * EPSILON_0)}}},
         "!Invalid value of parameter"},
        {"a negative charge density is written",
         {{0, {EPS0F, EPS0F}}},
         "key Tab Tab Tab Tab\ntext \"-3\"\nkey Enter\n",
         0,
         {{0, {EPS0F, EPS0F}}, {20, {-3}}},
         nullptr},
        {"a zero charge density writes no tag 20",
         {{0, {EPS0F, EPS0F}}, {20, {7}}},
         "key Tab Tab Tab Tab\ntext \"0\"\nkey Enter\n",
         0,
         {{0, {EPS0F, EPS0F}}},
         nullptr},
        {"relative 1 is the float nearest eps0",
         {},
         "text \"1\"\nkey Enter\n",
         0,
         {{0, {EPS0F, EPS0F}}},
         nullptr},
        {"absolute and back store the same floats",
         {{0, {rel2, rel2}}},
         "key Alt-b\nkey Alt-r\nkey Alt-b\nkey Enter\n",
         0,
         {{0, {rel2, rel2}}},
         nullptr},
        {"an absolute entry is stored as typed",
         {},
         "key Alt-b\nkey Alt-x\ntext \"2.03646e-11\"\nkey Enter\n",
         0,
         {{0, {2.03646e-11f, 2.03646e-11f}}},
         nullptr},
        {"Anisotropic keeps two values",
         {},
         "text \"2\"\nkey Alt-a\nkey Alt-y\ntext \"3\"\nkey Enter\n",
         0,
         {{0, {rel2, float(3 * EPSILON_0)}}},
         nullptr},
        {"the second field follows the first",
         {{0, {rel2, float(3 * EPSILON_0)}}},
         "key Alt-a\nkey Enter\n",
         0,
         {{0, {rel2, rel2}}},
         nullptr},
        {"text after the number is invalid",
         {{0, {rel2, rel2}}},
         "text \"2 x\"\nkey Tab\nkey Esc\n",
         -1,
         {{0, {rel2, rel2}}},
         "!Invalid value of parameter"},
        {"Cancel changes nothing",
         {{0, {rel2, rel2}}},
         "text \"5\"\nkey Esc\n",
         -1,
         {{0, {rel2, rel2}}},
         nullptr},
    };
    // Sets a plane problem in metres through the default arguments. The store was tied to this
    // problem state in SetUp, so the header has to be filled in before the first dialog opens.
    problem(PROBLEM_ELECTROSTATICS);
    for (const block_case &c : cases) {
        char *row = label_with("Polyethylene", c.before);
        // Cleared after the label has been given its chunks, so that the check below sees only
        // what the dialog itself did to the flag.
        store.changed = 0;
        // Several cases expect the same status text. A mark taken anew for each case keeps a line
        // from an earlier run from satisfying a later one.
        std::streamoff mark = dialog_trace_mark();
        // The keys must be in place before the edit call, which returns only once the dialog has
        // closed.
        script(c.script);
        EXPECT_EQ(edit_block_electrostatics(store, row), c.result) << c.what;
        EXPECT_EQ(chunks(row), c.after) << c.what;
        // OK alone must not mark the store as changed. Switching to absolute and back returns 0
        // with the same floats, so the flag has to stay 0, while typing "none" over a material
        // returns 0 with different chunks and must set it. After Esc the flag stays 0 as well.
        EXPECT_EQ(store.changed != 0, c.result == 0 && c.after != c.before) << c.what;
        if (c.status) {
            EXPECT_TRUE(saw(mark, std::string("status ") + c.status)) << c.what;
        }
        // The store outlives the loop, so each case gives its chunks back, and only after they
        // have been read and compared.
        free_label_chunks(store, row);
    }
}

// The same procedure for magnetic materials, where tag 0 holds reluctivities, tag 20 the current
// density and tag 40 the two components of the coercive force. Tag 40 is left out only when both
// components are 0: (0, 0) writes nothing, (0, 5) writes the pair.
TEST_F(editor_test, magnetostatic_block_sources_and_nonlinearity) {
    // Reluctivity is the reciprocal of permeability, so a typed relative value of 2 is stored as 1
    // / (2 * MU_0), half the vacuum value and not twice.
    const float nu2 = float(1 / (2 * MU_0));
    const float nu0 = DEFAULT_RELUCTIVITY;
    // In the Nonlinear cases Alt-n opens the curve editor, Esc closes that editor and not the
    // block dialog, and the final Enter is the OK of the block dialog. This is why they return 0
    // in spite of the Esc.
    const block_case cases[] = {
        {"relative 2", {}, "text \"2\"\nkey Enter\n", 0, {{0, {nu2, nu2}}}, nullptr},
        {"coercive force (0, 0) writes no tag 40",
         {{0, {nu0, nu0}}},
         "key Alt-m\ntext \"0\"\nkey Tab\ntext \"0\"\nkey Enter\n",
         0,
         {{0, {nu0, nu0}}},
         nullptr},
        {"coercive force (0, 5) writes tag 40",
         {{0, {nu0, nu0}}},
         "key Alt-m\ntext \"0\"\nkey Tab\ntext \"5\"\nkey Enter\n",
         0,
         {{0, {nu0, nu0}}, {40, {0, 5}}},
         nullptr},
        {"current density",
         {{0, {nu0, nu0}}},
         "key Alt-c\ntext \"1e6\"\nkey Enter\n",
         0,
         {{0, {nu0, nu0}}, {20, {1e6f}}},
         nullptr},
        {"Nonlinear left with the origin alone falls back to linear",
         {{0, {nu2, nu2}}},
         "key Alt-n\nkey Esc\nkey Enter\n",
         0,
         {{0, {nu2, nu2}}},
         "Edit B-H curve"},
        {"Nonlinear on an absent material takes the default reluctivity",
         {},
         "key Alt-n\nkey Esc\nkey Enter\n",
         0,
         {{0, {nu0, nu0}}},
         nullptr},
    };
    problem(PROBLEM_MAGNETOSTATICS);
    for (const block_case &c : cases) {
        char *row = label_with("Iron", c.before);
        std::streamoff mark = dialog_trace_mark();
        script(c.script);
        EXPECT_EQ(edit_block_magnetics(store, row), c.result) << c.what;
        EXPECT_EQ(chunks(row), c.after) << c.what;
        // For the Nonlinear case that starts from nu2 the chunks are the same before and after, so
        // the status line is what shows that the curve editor really opened.
        if (c.status) {
            EXPECT_TRUE(saw(mark, std::string("status ") + c.status)) << c.what;
        }
        free_label_chunks(store, row);
    }
}

// A B-H curve of two points is no nonlinear material: the dialog opens on
// the curve's button, and closing its editor falls back to the linear
// material of the curve's constant, the first slope.
TEST_F(editor_test, a_two_point_curve_falls_back_to_linear) {
    problem(PROBLEM_MAGNETOSTATICS);
    char *row = label("Core");
    point_list curve;
    curve_list_init(curve);
    curve_set_point(curve, 0, 0);
    curve_set_point(curve, 1, 1000);
    // The chunk's size comes from the point count, so both points must be set before it is
    // appended. The returned cursor is where store_curve_chunk then writes the curve.
    chunk_cursor cursor = label_append_chunk(store, row, int16_t(curve_chunk_size(curve.count)),
                                             CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    store_curve_chunk(curve, store.nodes, cursor);
    // Read before the points are freed below. Taking the slope from the curve itself gives the
    // exact float that the fallback is expected to store.
    float slope = curve_point_get(curve, curve.first).c1;
    curve_free_points(curve);
    // The first Enter presses the curve's button, which has the focus when the dialog opens, and
    // Esc leaves the curve editor. The second picture therefore shows the block dialog after the
    // fallback, and the last Enter is OK.
    script(shot("magnetics-nonlinear") + "key Enter\nkey Esc\n" + shot("magnetics-fallback") +
           "key Enter\n");
    EXPECT_EQ(edit_block_magnetics(store, row), 0);
    // The nonlinear curve chunk must be gone, replaced by a plain tag 0 chunk with the slope for
    // both axes.
    EXPECT_EQ(chunks(row), (std::vector<test_chunk>{{0, {slope, slope}}}));
    // The pictures are written while the script runs, so they can be compared only after the
    // dialog has returned.
    check_shot("magnetics-nonlinear");
    check_shot("magnetics-fallback");
}

// Compares pictures of the block dialogs in several states. Every script ends with Esc, so the
// runs return -1.
TEST_F(editor_test, block_dialog_pictures) {
    problem(PROBLEM_ELECTROSTATICS);
    // 2.03646e-11 is about 2.3 times the vacuum permittivity of 8.854e-12, so the two pictures
    // show one stored value in its relative and its absolute form.
    char *row = label("Polyethylene", {{0, {2.03646e-11f, 2.03646e-11f}}});
    script(shot("electrostatics-block") + "key Alt-b\n" + shot("electrostatics-absolute") +
           "key Esc\n");
    EXPECT_EQ(edit_block_electrostatics(store, row), -1);
    check_shot("electrostatics-block");
    check_shot("electrostatics-absolute");
    char *none = label("Air");
    script(shot("electrostatics-none") + "key Esc\n");
    EXPECT_EQ(edit_block_electrostatics(store, none), -1);
    check_shot("electrostatics-none");

    // The same store goes on under another problem type and class; only the header changes between
    // the two halves.
    problem(PROBLEM_MAGNETOSTATICS, PROBLEM_AXISYMMETRIC);
    // Two unequal reluctivities bring up the anisotropic state, and the coercive force (0, 5)
    // fills the source fields.
    char *iron = label("Iron", {{0, {1000, 2000}}, {40, {0, 5}}});
    script(shot("magnetics-block") + "key Esc\n");
    EXPECT_EQ(edit_block_magnetics(store, iron), -1);
    check_shot("magnetics-block");
}

// Heat cases mix steady and transient problems, because the specific heat, tag 30, may be left
// empty only in the first. In the refused dynamics case the first Enter leaves the dialog open
// with the focus on that field: the script types 4e6 without moving there, and the second Enter
// stores it as tag 30.
TEST_F(editor_test, heat_block_specific_heat_and_curves) {
    struct heat_case {
        const char *what;
        int type;
        std::vector<test_chunk> before;
        const char *script;
        int result;
        std::vector<test_chunk> after;
        const char *status;
    } cases[] = {
        {"statics: an empty specific heat writes no tag 30",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 2}}},
         "key Enter\n",
         0,
         {{0, {2, 2}}},
         nullptr},
        {"statics: a specific heat of 0 typed is invalid",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 2}}},
         "key Alt-s\ntext \"0\"\nkey Enter\nkey Esc\n",
         -1,
         {{0, {2, 2}}},
         "!Invalid value of parameter"},
        {"statics: specific heat and a negative source",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 2}}},
         "key Alt-s\ntext \"3e6\"\nkey Alt-p\ntext \"-5\"\nkey Enter\n",
         0,
         {{0, {2, 2}}, {20, {-5}}, {30, {3e6f}}},
         nullptr},
        {"dynamics: OK without a specific heat is refused",
         PROBLEM_HEAT_DYNAMICS,
         {{0, {2, 2}}},
         "key Enter\ntext \"4e6\"\nkey Enter\n",
         0,
         {{0, {2, 2}}, {30, {4e6f}}},
         "!Invalid value of parameter"},
        // Emptying the field is no way around it: empty is 0 only in statics.
        {"dynamics: an emptied specific heat is invalid on leaving",
         PROBLEM_HEAT_DYNAMICS,
         {{0, {2, 2}}, {30, {5}}},
         "key Alt-s\nkey End\nkey Backspace\nkey Tab\nkey Esc\n",
         -1,
         {{0, {2, 2}}, {30, {5}}},
         "!Invalid value of parameter"},
        {"statics: an emptied specific heat is 0",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 2}}, {30, {5}}},
         "key Alt-s\nkey End\nkey Backspace\nkey Tab\nkey Enter\n",
         0,
         {{0, {2, 2}}},
         nullptr},
        {"dynamics: no material, nothing written",
         PROBLEM_HEAT_DYNAMICS,
         {},
         "key Enter\n",
         0,
         {},
         nullptr},
        {"None removes every chunk",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 3}}, {30, {1}}},
         "text \"none\"\nkey Enter\n",
         0,
         {},
         nullptr},
        {"Nonlinear left without points stays constant",
         PROBLEM_HEAT_STATICS,
         {{0, {2, 2}}},
         "key Alt-n\nkey Esc\nkey Enter\n",
         0,
         {{0, {2, 2}}},
         "Edit \u03bb(T) curve"},
    };
    for (const heat_case &c : cases) {
        // The type differs from row to row, so it is set before the dialog of each case opens.
        problem(c.type);
        char *row = label_with("Slab", c.before);
        std::streamoff mark = dialog_trace_mark();
        script(c.script);
        EXPECT_EQ(edit_block_heat(store, row), c.result) << c.what;
        EXPECT_EQ(chunks(row), c.after) << c.what;
        if (c.status) {
            EXPECT_TRUE(saw(mark, std::string("status ") + c.status)) << c.what;
        }
        free_label_chunks(store, row);
    }
}

// A conductivity curve read from the file: the dialog opens on its button,
// the fields hidden; OK writes the curve back unchanged.
TEST_F(editor_test, a_conductivity_curve_opens_on_its_button) {
    problem(PROBLEM_HEAT_STATICS, PROBLEM_AXISYMMETRIC);
    char *row = label("Steel");
    point_list curve;
    curve_list_init(curve);
    curve_set_point(curve, 300, 50);
    curve_set_point(curve, 600, 40);
    curve_set_point(curve, 900, 35);
    chunk_cursor cursor = label_append_chunk(store, row, int16_t(curve_chunk_size(curve.count)),
                                             CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    store_curve_chunk(curve, store.nodes, cursor);
    curve_free_points(curve);
    // Taken once the curve is stored and before the dialog runs. The comparison afterwards is by
    // bytes, as chunks() would read the whole curve chunk as plain floats.
    std::vector<uint8_t> before = prop_snapshot(store, row);
    // Enter on the focused curve button would open the curve editor, so Alt-s moves the focus away
    // first and Enter then means OK.
    script(shot("heat-curve") + "key Alt-s\nkey Enter\n");
    EXPECT_EQ(edit_block_heat(store, row), 0);
    EXPECT_EQ(prop_snapshot(store, row), before);
    check_shot("heat-curve");
    // Leaving out the class also puts the problem back from axisymmetric to plane for the second
    // picture.
    problem(PROBLEM_HEAT_DYNAMICS);
    char *slab = label("Slab", {{0, {2, 3}}, {20, {100}}, {30, {4e6f}}});
    script(shot("heat-block") + "key Esc\n");
    EXPECT_EQ(edit_block_heat(store, slab), -1);
    check_shot("heat-block");
}
