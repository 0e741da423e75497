// The time parameters dialog (its coupling of the four times and
// fit_time_step) and the length units dialog.
#include <cmath>
#include <cstring>
#include <limits>

#include "editor_fixture.h"
#include "shell/time_units.h"

// The fitted step goes into b a whole number of times and is not above a, yet it need not be the
// largest such step: for 0.3 and 1 the table expects 0.2, although 0.25 would fit too. When a or b
// is zero or negative, a is expected back as it was.
TEST(FitTimeStep, ClosedCases) {
    struct row {
        double a, b, fitted;
    } rows[] = {{0.3, 1, 0.2}, {0.7, 2, 0.5}, {3, 10, 2}, {0.25, 1, 0.25}, {1, 1, 1},
                {0, 1, 0},     {-1, 1, -1},   {1, 0, 1},  {1, -2, 1}};
    for (const row &r : rows)
        EXPECT_NEAR(fit_time_step(r.a, r.b), r.fitted, 1e-12) << r.a << " " << r.b;
}

TEST(FitTimeStep, EndsForExtremeRatios) {
    const double inf = std::numeric_limits<double>::infinity();
    // Some of these quotients leave the range of a double, such as 1e300 / 1e-300, so a search
    // that steps through candidates has to end here as well.
    const double big[][2] = {{1e-300, 1e300}, {1e300, 1e-300}, {1e-20, 3.7e15}, {7.3e15, 1e-3},
                             {inf, 1},        {1, inf},        {1e-5, 1e5}};
    for (const auto &r : big) {
        double t = fit_time_step(r[0], r[1]);
        // A step that divides b, or a itself.
        if (t != r[0]) {
            EXPECT_GT(t, 0) << r[0] << " " << r[1];
            // The small factor leaves room for rounding when the fitted step equals a.
            EXPECT_LE(t, r[0] * 1.0000001) << r[0] << " " << r[1];
        }
    }
    EXPECT_TRUE(std::isnan(fit_time_step(std::nan(""), 1)));
}

// Each row starts from the defaults 1, 1, 0, 1 and plays its keys. Where Enter must be refused, an
// Esc follows, so the result -1 proves that the dialog was still open. With a calculation step of
// 0.3, three steps fit into the output step 1, which gives 0.9.
TEST_F(editor_test, time_parameters_follow_each_other) {
    struct row {
        const char *what;
        const char *script;
        int result;
        float a, o, s, f;
    } rows[] = {
        {"defaults kept", "key Enter\n", 0, 1, 1, 0, 1},
        {"a finer calculation step keeps the others", "text \"0.3\"\nkey Enter\n", 0, 0.3f, 0.9f, 0,
         0.9f},
        {"an output step fits the calculation step", "key Tab\ntext \"0.7\"\nkey Enter\n", 0, 0.7f,
         0.7f, 0, 0.7f},
        {"output step 0 is invalid", "key Tab\ntext \"0\"\nkey Enter\nkey Esc\n", -1, 1, 1, 0, 1},
        {"start 0 leaves the calculation step", "key Tab Tab\ntext \"0\"\nkey Enter\n", 0, 1, 1, 0,
         1},
        {"a negative time is invalid", "key Tab Tab Tab\ntext \"-1\"\nkey Tab\nkey Esc\n", -1, 1, 1,
         0, 1},
        {"a finish below the start moves the start",
         "key Tab Tab\ntext \"4\"\nkey Tab\ntext "
         "\"2\"\nkey Enter\n",
         0, 1, 1, 2, 2},
        {"five significant digits", "text \"0.1234567\"\nkey Enter\n", 0, 0.12346f, 0.98768f, 0,
         0.98768f},
        {"Cancel stores nothing", "text \"0.5\"\nkey Tab\nkey Esc\n", -1, 1, 1, 0, 1},
    };
    for (const row &r : rows) {
        time_parameters t;
        default_time_parameters(t);
        // The keys must be queued first, because the dialog consumes them while it runs.
        script(r.script);
        EXPECT_EQ(time_parameters_dialog(t), r.result) << r.what;
        EXPECT_FLOAT_EQ(t.calc_step, r.a) << r.what;
        EXPECT_FLOAT_EQ(t.output_step, r.o) << r.what;
        EXPECT_FLOAT_EQ(t.start_output, r.s) << r.what;
        EXPECT_FLOAT_EQ(t.finish, r.f) << r.what;
    }
    time_parameters t;
    default_time_parameters(t);
    script(shot("time-parameters") + "key Esc\n");
    time_parameters_dialog(t);
    check_shot("time-parameters");
}

TEST_F(editor_test, length_units_order_and_the_changed_flag) {
    // The two conversions must undo each other for the four positions in the list.
    for (int i = 0; i < 4; i++) EXPECT_EQ(length_unit_position(length_unit_of_position(i)), i);
    EXPECT_EQ(length_unit_of_position(0), UNIT_MILLIMETERS);
    EXPECT_EQ(length_unit_of_position(2), UNIT_METERS);
    struct row {
        const char *script;
        // A new unit turns changed from 0 into -1, but a 1 that was already there must survive.
        int changed_before, unit, changed, redraw;
    } rows[] = {
        {"key Alt-l\nkey Enter\n", 0, UNIT_MILLIMETERS, -1, 1},  // saved, no new solve
        {"key Alt-l\nkey Enter\n", 1, UNIT_MILLIMETERS, 1, 1},
        {"key Enter\n", 0, UNIT_METERS, 0, 0},  // the same unit
        {"key Alt-k\nkey Esc\n", 0, UNIT_METERS, 0, 0},
    };
    for (const row &r : rows) {
        // The rows share the fixture's p, so the unit and the flag are set again for each one.
        p.header.length_unit = UNIT_METERS;
        p.changed = int16_t(r.changed_before);
        bool redraw = false;
        script(r.script);
        length_units_dialog(p, &redraw);
        EXPECT_EQ(p.header.length_unit, r.unit) << r.script;
        EXPECT_EQ(p.changed, r.changed) << r.script;
        EXPECT_EQ(redraw, r.redraw != 0) << r.script;
    }
    p.header.length_unit = UNIT_CENTIMETERS;
    script(shot("length-units") + "key Esc\n");
    length_units_dialog(p, nullptr);
    check_shot("length-units");
}

// Opening the dialog and confirming it keeps times that 5 digits do not show
// whole, also after a field was entered and left.
TEST_F(editor_test, time_parameters_confirmed_unchanged_keep_every_bit) {
    // With five digits 0.1234567 reads 0.12346, so storing the shown text back would alter the
    // value.
    const time_parameters stored = {0.1234567f, 0.2469134f, 0.1234567f, 1.2345670f};
    for (const char *keys : {"key Enter\n", "key Tab\nkey Tab\nkey Enter\n"}) {
        time_parameters t = stored;
        script(keys);
        time_parameters_dialog(t);
        // The bytes are compared because EXPECT_FLOAT_EQ would let a difference in the last bits
        // pass.
        EXPECT_EQ(std::memcmp(&t, &stored, sizeof t), 0) << keys;
    }
}
