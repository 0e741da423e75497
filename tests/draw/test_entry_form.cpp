// Numeric entry forms: formats, initial texts, the one-number rule, forms run
// by event scripts with good and bad entries, and typed points.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/entry_form.h"
#include "tests/draw/draw_fixture.h"

// Checks entry forms at three levels: the helpers that parse a format, make a field's first text
// and check or store an entry, then the layout, then whole forms driven by keys. A form is a table
// of form_item rows, ended by a row with a null format, whose typed pointers reach the caller's
// variables. A form test queues its keys with play before the call that consumes them, then looks
// at the return value, the variables and the trace written since a mark. The fixture runs the base
// setup first and then calls entry_form_forget_for_test, ahead of each test.
class form_test : public draw_test {
protected:
    void SetUp() override {
        draw_test::SetUp();
        entry_form_forget_for_test();
    }
    // Counts the trace lines that are exactly "tone 880", the line a refused entry leaves, so
    // status lines and other traced output don't disturb the number. The mark has to be taken
    // before the entries are tried.
    static int beeps_since(std::streamoff mark) {
        std::vector<std::string> lines = trace_since(mark);
        return static_cast<int>(std::count(lines.begin(), lines.end(), "tone 880"));
    }
};

// Parts left out of a numeric format take defaults, width 8 and precision 4, while %s uses 14 for
// both. So "%5d" gives 5 and 4, and "%20s" gives 20 and 14. A minus sign is accepted and leaves
// the width positive: "%-10.2e" gives 10 and 2. Text around the conversion, or a second
// conversion, makes the format invalid.
TEST(form_format, parts_of_a_field_format) {
    struct {
        const char *format;
        bool valid;
        int width, precision;
        // A size of 0 means that the format has no l or L before its conversion letter.
        char size, conversion;
    } cases[] = {
        {"%8.3g", true, 8, 3, 0, 'g'},  {"%.6g", true, 8, 6, 0, 'g'},
        {"%lg", true, 8, 4, 'l', 'g'},  {"%.6lg", true, 8, 6, 'l', 'g'},
        {"%Lf", true, 8, 4, 'L', 'f'},  {"%-10.2e", true, 10, 2, 0, 'e'},
        {"%5d", true, 5, 4, 0, 'd'},    {"%ld", true, 8, 4, 'l', 'd'},
        {"%X", true, 8, 4, 0, 'X'},     {"%s", true, 14, 14, 0, 's'},
        {"%20s", true, 20, 14, 0, 's'}, {"%g%d", false, 0, 0, 0, 0},
        {"x=%g", false, 0, 0, 0, 0},    {"%q", false, 0, 0, 0, 0},
        {"%", false, 0, 0, 0, 0},       {"%8.3gx", false, 0, 0, 0, 0},
        {"%n", false, 0, 0, 0, 0},      {"", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        form_format f = parse_form_format(c.format);
        EXPECT_EQ(f.valid, c.valid) << c.format;
        // The parts of an invalid format are not compared, so the zeros in those rows only fill
        // the columns.
        if (!c.valid) continue;
        EXPECT_EQ(f.width, c.width) << c.format;
        EXPECT_EQ(f.precision, c.precision) << c.format;
        EXPECT_EQ(f.size, c.size) << c.format;
        EXPECT_EQ(f.conversion, c.conversion) << c.format;
    }
    EXPECT_FALSE(parse_form_format(nullptr).valid);
}

// A null initial text means the variable's value is printed with the field's format, and padding
// is kept: 42 under "%5d" becomes three blanks and "42". A given text wins over the value. Text
// too long for a field yields an empty string, not a cut number, which would read as a different
// value: 14 characters are kept, 15 are not.
TEST(form_format, initial_texts) {
    float small = 0.000123456f, third = 0.3f;
    double big = 1e300, tiny = 1.5e-10, e = 12345.678;
    // The variable's type has to fit the format: plain d goes with 16 bits and ld with 32, just as
    // g goes with float and lg with double.
    int16_t n = 42, m = -7;
    int32_t big_n = 123456789;
    uint16_t u = 255;
    uint32_t hex = 0xBEEF;
    char name[16] = "hello";
    struct {
        form_item item;
        const char *text;
    } cases[] = {
        {{"%8.3g", "", &small, nullptr, nullptr}, "0.000123"},
        {{"%.6g", "", &third, nullptr, nullptr}, "0.3"},
        {{"%lf", "", &big, nullptr, nullptr}, ""},  // 300 digits: the field stays empty
        {{"%lG", "", &tiny, nullptr, nullptr}, "1.5E-10"},
        {{"%10.2le", "", &e, nullptr, nullptr}, "  1.23e+04"},
        {{"%.1Lf", "", &e, nullptr, nullptr}, "12345.7"},  // L is taken as l
        {{"%5d", "", &n, nullptr, nullptr}, "   42"},
        {{"%d", "", &m, nullptr, nullptr}, "-7"},
        {{"%ld", "", &big_n, nullptr, nullptr}, "123456789"},
        {{"%x", "", &u, nullptr, nullptr}, "ff"},
        {{"%lX", "", &hex, nullptr, nullptr}, "BEEF"},
        {{"%s", "", form_text{name, 16}, nullptr, nullptr}, "hello"},
        {{"%s", "", form_text{name, 16}, "given", nullptr}, "given"},
        {{"%lg", "", &e, "", nullptr}, ""},  // an empty initial text: an empty field
        {{"%lg", "", &e, "123456789012345", nullptr}, ""},
        {{"%lg", "", &e, "12345678901234", nullptr}, "12345678901234"},
    };
    for (const auto &c : cases) EXPECT_EQ(form_initial_text(c.item), c.text) << c.item.format;
}

// The limits come from the variable's type as well as the text. 40000 fails for %d, whose 16 bits
// end at 32767, but passes for %ld; 1e39 passes for a double but not for a float, which ends near
// 3.4e38. A %s field takes text that would fail as a number.
TEST_F(form_test, a_field_takes_exactly_one_number) {
    float f = 0;
    double d = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    char text[8] = "";
    struct {
        form_item item;
        const char *text;
        bool ok;
    } cases[] = {
        {{"%lg", "", &d, nullptr, nullptr}, "1.5e3", true},
        {{"%lg", "", &d, nullptr, nullptr}, "1.5e3x", false},
        {{"%lg", "", &d, nullptr, nullptr}, "  -2.5  ", true},  // blanks around it
        {{"%lg", "", &d, nullptr, nullptr}, "1 2", false},
        {{"%lg", "", &d, nullptr, nullptr}, "", false},
        {{"%lg", "", &d, nullptr, nullptr}, "   ", false},
        {{"%lg", "", &d, nullptr, nullptr}, "nan", false},
        {{"%lg", "", &d, nullptr, nullptr}, "inf", false},
        {{"%lg", "", &d, nullptr, nullptr}, "1e400", false},
        {{"%lg", "", &d, nullptr, nullptr}, "1e39", true},
        {{"%g", "", &f, nullptr, nullptr}, "1e39", false},  // beyond a float
        {{"%g", "", &f, nullptr, nullptr}, "3.25", true},
        {{"%d", "", &i16, nullptr, nullptr}, "32767", true},
        {{"%d", "", &i16, nullptr, nullptr}, "40000", false},
        {{"%d", "", &i16, nullptr, nullptr}, "-32768", true},
        {{"%d", "", &i16, nullptr, nullptr}, "12.5", false},
        {{"%ld", "", &i32, nullptr, nullptr}, "40000", true},
        {{"%ld", "", &i32, nullptr, nullptr}, "99999999999", false},
        {{"%u", "", &u16, nullptr, nullptr}, "-1", false},
        {{"%u", "", &u16, nullptr, nullptr}, "65535", true},
        {{"%x", "", &u16, nullptr, nullptr}, "1F", true},
        {{"%lx", "", &u32, nullptr, nullptr}, "0xFFFFFFFF", true},
        {{"%s", "", form_text{text, 8}, nullptr, nullptr}, "1.5e3x", true},
    };
    // Taken before the loop so that the beeps counted afterwards come from these checks alone.
    std::streamoff mark = trace_mark();
    int failures = 0;
    for (const auto &c : cases) {
        // check_field_value answers 0 or -1, unlike store_field_value below, which answers true or
        // false.
        EXPECT_EQ(check_field_value(c.item, c.text), c.ok ? 0 : -1) << c.text;
        // Adds one for each row expected to fail, twelve in this table, so rows can be added
        // without changing the beep count by hand.
        failures += !c.ok;
    }
    EXPECT_EQ(beeps_since(mark), failures);  // every refusal beeps
    // Stored through the typed pointers.
    struct {
        form_item item;
        const char *text;
    } stores[] = {
        {{"%lg", "", &d, nullptr, nullptr}, "1.5e3"},
        {{"%g", "", &f, nullptr, nullptr}, "0.1"},
        {{"%i", "", &i16, nullptr, nullptr}, "0x10"},
        {{"%li", "", &i32, nullptr, nullptr}, "010"},
        {{"%o", "", &u16, nullptr, nullptr}, "17"},
        {{"%lu", "", &u32, nullptr, nullptr}, "4000000000"},
        {{"%s", "", form_text{text, 8}, nullptr, nullptr}, "a longer text"},
    };
    // The conversion letter sets the number base. %i and %li go by the prefix, so "0x10" is 16 and
    // "010" is octal 8, while %o reads "17" as 1 * 8 + 7 = 15 without one.
    for (const auto &s : stores) EXPECT_TRUE(store_field_value(s.item, s.text)) << s.text;
    EXPECT_EQ(d, 1500);
    // Exact comparison works because the stored value must be the float nearest to 0.1, the same
    // as the literal.
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(i16, 16);
    EXPECT_EQ(i32, 8);
    EXPECT_EQ(u16, 15);
    // 4000000000 is above the signed 32-bit limit of 2147483647, so this fails if the entry passes
    // through a signed 32-bit type.
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_STREQ(text, "a longe");  // cut to the buffer
    // A refused entry must leave the variable as it was, which the 16 stored earlier shows on the
    // next line.
    EXPECT_FALSE(store_field_value({"%d", "", &i16, nullptr, nullptr}, "x"));
    EXPECT_EQ(i16, 16);
}

// Typed text replaces the initial text of a field just entered, since the value ends as 1500 with
// nothing left of the "1". A refused entry stays in its field for editing: one Backspace turns
// "1.5e3x" into 1.5e3, and another turns 40000 into 4000.
TEST_F(form_test, a_form_run_by_script_refuses_bad_entries_and_stores_good_ones) {
    play(
        "text \"1.5e3x\"\nkey Enter\n"  // refused on Enter: a beep
        "key Tab\n"                     // refused when leaving: a beep, no move
        "key Backspace\nkey Tab\n"      // 1.5e3 passes; on to the count
        "text \"40000\"\nkey Enter\n"   // too large for 16 bits: a beep
        "key Backspace\nkey Tab\n"      // 4000; on to the name
        "text \"new name\"\nkey Enter\n");
    std::streamoff mark = trace_mark();
    double a = 1;
    int16_t n = 3;
    char name[16] = "old";
    const form_item items[] = {
        {"%lg", "&Value:", &a, nullptr, "Enter the value"},
        {"%d", "&Count:", &n, nullptr, "Enter the count"},
        {"%s", "&Name:", form_text{name, static_cast<int>(sizeof name)}, nullptr, "Enter the name"},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    // Copied before the form opens, as the reference for checking what closing it restores.
    std::vector<uint8_t> before = screen_copy();
    EXPECT_EQ(run_value_form(items), 0);
    EXPECT_EQ(a, 1500);
    EXPECT_EQ(n, 4000);
    EXPECT_STREQ(name, "new name");
    // One beep each for Enter on "1.5e3x", Tab on the same text, and Enter on 40000. The corrected
    // entries add none.
    EXPECT_EQ(beeps_since(mark), 3);
    std::vector<std::string> lines = trace_since(mark);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status Enter the value"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status Enter the count"), lines.end());
    EXPECT_EQ(current_mouse_mode(), MOUSE_MODE_NONE);
    // The form is gone and the screen under it is back (but the status line).
    std::vector<uint8_t> after = screen_copy();
    // The copy holds one byte per pixel in rows of 640, so this is the number of bytes above the
    // status window. The rows from there on are left out because the help texts were written to
    // them.
    size_t end = static_cast<size_t>(status_window.y1) * 640;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + end, after.begin()));
}

// Entries stay in the form until Enter accepts them. The 2 has already passed its check when Tab
// leaves the field, yet Esc drops it too, and neither "zz" nor the initial text reaches the name.
TEST_F(form_test, esc_changes_nothing) {
    play("text \"2\"\nkey Tab\ntext \"zz\"\nkey Esc\n");
    double a = 1;
    char name[16] = "old";
    const form_item items[] = {
        {"%lg", "Value:", &a, nullptr, nullptr},
        {"%s", "Name:", form_text{name, static_cast<int>(sizeof name)}, "initial", nullptr},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    EXPECT_EQ(run_value_form(items), -1);
    EXPECT_EQ(a, 1);
    EXPECT_STREQ(name, "old");
    // A table without a shown field ends at once.
    const form_item hidden[] = {
        {"", "Hidden:", &a, nullptr, nullptr},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    EXPECT_EQ(run_value_form(hidden), -1);
}

TEST_F(form_test, enter_checks_every_field_and_moves_to_the_one_that_fails) {
    // The second field starts empty: Enter on the first beeps and moves there.
    play("key Enter\ntext \"7\"\nkey Enter\n");
    std::streamoff mark = trace_mark();
    double a = 1, b = 2;
    const form_item items[] = {
        {"%lg", "A:", &a, nullptr, nullptr},
        {"%lg", "B:", &b, "", nullptr},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    // The 7 lands in the second field only because the failed Enter moved there. Had the cursor
    // stayed, a would not still be 1 and the second Enter would fail again.
    EXPECT_EQ(run_value_form(items), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(beeps_since(mark), 1);
}

// Positions are checked in character cells, so the test does not depend on the font size. A field
// starts one cell in plus the visible label length plus two: "Short:" has 6 characters, which
// gives 1 + 8 cells. Its box is one character wider than the format's width, plus two pixels.
TEST_F(form_test, the_layout_follows_the_labels_and_the_reference_rectangle) {
    double v = 0;
    const form_item items[] = {
        {"%lg", "Short:", &v, nullptr, nullptr},
        {"%lg", "A label much too long to leave room for its field beside it in the form", &v,
         nullptr, nullptr},
        {"", "hidden", &v, nullptr, nullptr},
        {"%12.3lf", "{-sub}x:", &v, nullptr, nullptr},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    form_layout l = measure_value_form(items);
    // Stops the test on a wrong count, because the checks below index the three layout slots.
    ASSERT_EQ(l.count, 3);
    const window_record &main = main_area_window;
    EXPECT_EQ(l.form.x1, main.x1 + cw);
    EXPECT_EQ(l.form.x2, main.x2 - cw);
    // The tolerance of one pixel allows for halving odd heights in whole pixels.
    EXPECT_NEAR((l.form.y1 + l.form.y2) / 2.0, (main.y1 + main.y2) / 2.0, 1);
    // "Short:" takes 8 cells from one cell in; the field holds 9 characters.
    EXPECT_FALSE(l.under_label[0]);
    EXPECT_EQ(l.fields[0].x1 - l.form.x1, cw + 8 * cw);
    EXPECT_EQ(l.fields[0].x2 - l.fields[0].x1 + 1, 9 * cw + 2);
    EXPECT_EQ(l.fields[0].y2 - l.fields[0].y1 + 1, ch + 2);
    EXPECT_TRUE(l.under_label[1]);
    EXPECT_EQ(l.fields[1].x1 - l.form.x1, cw);
    EXPECT_GE(l.fields[1].y1 - l.fields[0].y2, ch);      // room for the label line
    EXPECT_FALSE(l.under_label[2]);                      // markup counts visible characters
    EXPECT_EQ(l.fields[2].x1 - l.form.x1, cw + 7 * cw);  // sub, x and :
    // Width 12 from the format plus one character gives 13 cells; the precision of 3 plays no
    // part.
    EXPECT_EQ(l.fields[2].x2 - l.fields[2].x1 + 1, 13 * cw + 2);
    // Both edges belong to their fields, so the extra 1 leaves the number of free rows between
    // them, a quarter of a cell.
    EXPECT_EQ(l.fields[2].y1 - l.fields[1].y2 - 1, ch / 4);
    // Layout slots count shown fields, so slot 2 is table row 3 once the hidden row is skipped.
    // The slot points into the caller's table, which must therefore outlive the layout.
    EXPECT_EQ(l.items[2], &items[3]);
    // Below a reference rectangle in the upper half, above one in the lower half.
    gfx_rect upper{100, 40, 400, 120}, lower{100, 300, 400, 380};
    // The rectangle stays in force for later measurements until another call replaces it. The form
    // takes its left and right edges from it and keeps clear of it vertically.
    set_form_reference_rect(&upper);
    l = measure_value_form(items);
    EXPECT_EQ(l.form.x1, 100);
    EXPECT_EQ(l.form.x2, 400);
    EXPECT_GT(l.form.y1, 120 + 1);
    set_form_reference_rect(&lower);
    l = measure_value_form(items);
    EXPECT_LT(l.form.y2, 300 - 1);
    // At most ten fields.
    std::vector<form_item> many(12, form_item{"%lg", "v", &v, nullptr, nullptr});
    // The end row has to follow the twelve fields, as in the fixed tables. Sharing one variable
    // among them is harmless because measuring stores nothing.
    many.push_back(form_item{nullptr, nullptr, {}, nullptr, nullptr});
    // Null removes the reference rectangle, so the count is measured without one.
    set_form_reference_rect(nullptr);
    EXPECT_EQ(measure_value_form(many.data()).count, FORM_MAX_FIELDS);
}

// One script serves four calls in turn, each taking up where the last one stopped. Tab switches
// from the cursor to the typed form, and the point left by one call is the start of the next.
TEST_F(form_test, a_point_is_picked_by_keyboard_or_typed_in) {
    play(
        "key Right\nkey Enter\n"  // picked: (5.5, 3)
        "key Tab\nkey Enter\n"    // the form holds the current point: kept
        "key Tab\ntext \"2.5\"\nkey Tab\ntext \"1.25\"\nkey Enter\n"
        "key Tab\nkey Esc\nkey Left\nkey Esc\n");  // Esc in the form: back to the cursor
    layout_main_windows(0, 0, 10, 6);
    // Taken after the windows are laid out, so the first line traced from here on must be the
    // prompt.
    std::streamoff mark = trace_mark();
    float x = 5, y = 3;
    EXPECT_EQ(enter_point(&x, &y, "Locate the point", "Enter point co-ordinates"), 0);
    EXPECT_FLOAT_EQ(x, 5.5f);
    EXPECT_FLOAT_EQ(y, 3);
    EXPECT_EQ(enter_point(&x, &y, "Locate the point", "Enter point co-ordinates"), 0);
    EXPECT_FLOAT_EQ(x, 5.5f);
    EXPECT_FLOAT_EQ(y, 3);
    EXPECT_EQ(enter_point(&x, &y, "Locate the point", "Enter point co-ordinates"), 0);
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FLOAT_EQ(y, 1.25f);
    EXPECT_EQ(enter_point(&x, &y, "Locate the point", "Enter point co-ordinates"), -1);
    // Esc returns -1, but the cursor's movement still shows in x: Left took it one step of 0.5
    // from 2.5 to 2.0. A caller that needs the old point after a cancel must keep its own copy.
    EXPECT_FLOAT_EQ(x, 2.0f);
    std::vector<std::string> lines = trace_since(mark);
    EXPECT_EQ(lines.front(), "status Locate the point");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status Enter point co-ordinates"),
              lines.end());
}

// The second call starts from the stored 0.25 and is left with Esc, so it returns -1 and the value
// stays.
TEST_F(form_test, enter_value_edits_one_double) {
    play("text \"0.25\"\nkey Enter\nkey Esc\n");
    double v = 45;
    EXPECT_EQ(enter_value("Arc angle:", "Enter degree measure of the arc", &v), 0);
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(enter_value("Arc angle:", "Enter degree measure of the arc", &v), -1);
    EXPECT_EQ(v, 0.25);
}
