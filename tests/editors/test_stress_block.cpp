// The stress analysis block dialog: the isotropic coupling of the moduli,
// the range checks and their messages, the allowable stresses, the body
// force's coefficients per length unit, the carried fifth float of the
// thermal strain, and both pages.
#include <cmath>

#include "editor_fixture.h"
#include "shell/stress_block_dialog.h"

namespace {

const float E = 2e11f, NU = 0.3f;
// Computed by the dialog's own formula from the float values and then narrowed, to match a stored
// float: about 2e11 / 2.6 = 7.69e10.
const float G = float(shear_modulus_from_young_poisson(E, NU));

// An isotropic material as tag 50 stores it: three equal Young's moduli, three equal Poisson's
// ratios, then the shear modulus.
test_chunk steel() {
    return {50, {E, E, E, NU, NU, NU, G}};
}

}  // namespace

// The relation is G = E / (2 (1 + ν)), so 0.3 gives a divisor of 2.6, and G = E / 2 gives a ratio
// of exactly 0. The way back through a rounded G gets a small tolerance.
TEST(StressFormulas, ShearModulusAndPoissonRatio) {
    EXPECT_DOUBLE_EQ(shear_modulus_from_young_poisson(2e11, 0.3), 2e11 / 2.6);
    EXPECT_DOUBLE_EQ(poisson_from_young_shear(2e11, 1e11), 0);
    EXPECT_NEAR(poisson_from_young_shear(2e11, 2e11 / 2.6), 0.3, 1e-15);
}

TEST_F(editor_test, stress_block_entries) {
    // Tab runs through the three Young's moduli, the three Poisson's ratios and the shear modulus,
    // so three Tabs reach the first ratio and six reach G. For E = 2e11 the lower limit of G is
    // about 6.67e10, which is why 6e10 is refused.
    struct stress_case {
        const char *what;
        int unit;
        std::vector<test_chunk> before;
        // A refused value keeps the dialog open, so those scripts need a final Esc. The ratio of
        // 0.5 is already reported when Tab leaves its field.
        const char *script;
        int result;
        // The label's full set of chunks, so an unwanted extra chunk fails as well. In the
        // millimetre case a typed 1 per mm is expected as 1000 per metre.
        std::vector<test_chunk> after;
        // With nullptr the trace is not looked at.
        const char *status;  // as the trace has it (UTF-8)
    } cases[] = {
        {"isotropic: the moduli follow the first, G = E / 2.6",
         UNIT_METERS,
         {},
         "text \"2e11\"\nkey Tab Tab Tab\ntext \"0.3\"\nkey Enter\n",
         0,
         {steel()},
         nullptr},
        {"G = E / 2 makes every Poisson's ratio 0",
         UNIT_METERS,
         {steel()},
         "key Tab Tab Tab Tab Tab Tab\ntext \"1e11\"\nkey Enter\n",
         0,
         {{50, {E, E, E, 0, 0, 0, 1e11f}}},
         nullptr},
        {"G below E / 3 is out of range",
         UNIT_METERS,
         {steel()},
         "key Tab Tab Tab Tab Tab Tab\ntext \"6e10\"\nkey Enter\nkey Esc\n",
         -1,
         {steel()},
         "!Shear modulus must be in range (E/3 < G ≤ E/2)"},
        {"Poisson's ratio 0.5 is out of range",
         UNIT_METERS,
         {steel()},
         "key Tab Tab Tab\ntext \"0.5\"\nkey Tab\nkey Esc\n",
         -1,
         {steel()},
         "!Poisson's ratio must be in range (0 ≤ ν < 1/2)"},
        {"Poisson's ratio 0 is valid",
         UNIT_METERS,
         {steel()},
         "key Tab Tab Tab\ntext \"0\"\nkey Enter\n",
         0,
         {{50, {E, E, E, 0, 0, 0, float(shear_modulus_from_young_poisson(E, 0))}}},
         nullptr},
        {"a Young's modulus below 0",
         UNIT_METERS,
         {steel()},
         "text \"-1\"\nkey Enter\nkey Esc\n",
         -1,
         {steel()},
         "!Young's modulus must be positive"},
        {"a negative allowable stress",
         UNIT_METERS,
         {steel()},
         "key Alt-t\ntext \"-1\"\nkey Enter\nkey Esc\n",
         -1,
         {steel()},
         "!Allowable stress must be positive"},
        {"one allowable stress alone writes no tag 90",
         UNIT_METERS,
         {steel()},
         "key Alt-t\ntext \"100\"\nkey Enter\n",
         0,
         {steel()},
         nullptr},
        {"both allowable stresses",
         UNIT_METERS,
         {steel()},
         "key Alt-t\ntext \"100\"\nkey Alt-c\ntext \"300\"\nkey Enter\n",
         0,
         {steel(), {90, {100, 300}}},
         nullptr},
        {"None leaves no chunk",
         UNIT_METERS,
         {steel(), {90, {1, 2}}},
         "text \"none\"\nkey Enter\n",
         0,
         {},
         nullptr},
        {"a body-force coefficient typed per millimetre",
         UNIT_MILLIMETERS,
         {steel(), {70, {0, 0, 1, 0, 0, 0}}},
         "key PgDn\nkey Alt-f\nkey Tab\ntext \"1\"\nkey Enter\n",
         0,
         {steel(), {70, {0, 0, 1000, 0, 0, 0}}},
         nullptr},
        {"the fifth float of the thermal strain is kept",
         UNIT_METERS,
         {steel(), {60, {1e-5f, 1e-5f, 1e-5f, 10, 7}}},
         "key Enter\n",
         0,
         {steel(), {60, {1e-5f, 1e-5f, 1e-5f, 10, 7}}},
         nullptr},
        {"also with no expansion and no temperature difference",
         UNIT_METERS,
         {steel(), {60, {0, 0, 0, 0, 7}}},
         "key Enter\n",
         0,
         {steel(), {60, {0, 0, 0, 0, 7}}},
         nullptr},
        {"isotropic expansion: the others follow",
         UNIT_METERS,
         {steel()},
         "key PgDn\ntext \"1.2e-5\"\nkey Enter\n",
         0,
         {steel(), {60, {1.2e-5f, 1.2e-5f, 1.2e-5f, 0, 0}}},
         nullptr},
    };
    for (const stress_case &c : cases) {
        problem(PROBLEM_STRESS, PROBLEM_PLANE, c.unit);
        char *row = label_with("Steel", c.before);
        std::streamoff mark = dialog_trace_mark();
        script(c.script);
        EXPECT_EQ(edit_block_stress(store, row), c.result) << c.what;
        // Checked after a cancel too: with a result of -1 the label must still hold the chunks it
        // started with.
        EXPECT_EQ(chunks(row), c.after) << c.what;
        if (c.status) {
            EXPECT_TRUE(saw(mark, std::string("status ") + c.status)) << c.what;
        }
        // Each case builds its own label, so the chunks of this one are released before the next.
        free_label_chunks(store, row);
    }
}

TEST_F(editor_test, stress_block_pages) {
    problem(PROBLEM_STRESS, PROBLEM_PLANE, UNIT_MILLIMETERS);
    // The second modulus and the second ratio differ from the others, so the elastic page is
    // pictured with an orthotropic material, and the remaining tags give the second page values to
    // show.
    char *row = label("Steel", {{50, {E, 1e11f, E, NU, 0.25f, NU, 7e10f}},
                                {60, {1e-5f, 1e-5f, 1e-5f, 10, 0}},
                                {70, {0, -9810, 0, 0, 0, 1}},
                                {90, {4e8f, 6e8f}}});
    script(shot("stress-elastic") + "key PgDn\n" + shot("stress-thermal") + "key Esc\n");
    EXPECT_EQ(edit_block_stress(store, row), -1);
    check_shot("stress-elastic");
    check_shot("stress-thermal");
    // A label without chunks shows the dialog for a block with no material, here in an
    // axisymmetric problem.
    char *none = label("Air");
    problem(PROBLEM_STRESS, PROBLEM_AXISYMMETRIC);
    script(shot("stress-none") + "key Esc\n");
    EXPECT_EQ(edit_block_stress(store, none), -1);
    check_shot("stress-none");
}
