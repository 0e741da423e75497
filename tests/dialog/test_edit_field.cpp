// Edit fields and the line editor, driven through dialog_get_event.
#include "lib/edit_field.h"

#include <cstring>

#include "tests/dialog/dialog_fixture.h"

class edit_field_test : public dialog_test {
protected:
    char text[41] = {};
    control_record field{}, other{};
    control_record *focused = &field;

    // A field of chars visible characters holding at most max, and a button
    // after it.
    void make(const char *initial, int max, int chars, unsigned style = 0) {
        open_dialog();
        std::strcpy(text, initial);
        field.text = text;
        field.max_chars = max;
        create_edit_field(&field, STYLE_SHOWN | style, 20, 20, edit_field_width_for_chars(chars),
                          -1);
        create_push_button(&other, STYLE_SHOWN, 20, 60, -1, -1, "&Other");
        set_focus(focused, nullptr);
    }
    void TearDown() override {
        if (dialog.parent) destroy_window(&dialog);
        dialog_test::TearDown();
    }
    // Runs the editor once with the keys queued; returns its event.
    dialog_event edit(std::initializer_list<const char *> names) {
        keys(names);
        return dialog_get_event(focused);
    }
    // The colour of the first text cell's top-left pixel.
    int first_cell() const { return pixel(field.window.x1 + 2, field.window.y1 + 2); }
};

TEST_F(edit_field_test, a_full_field_drops_its_last_character) {
    make("abcdefgh", 8, 8);
    dialog_event ev = edit({"Home", "Right", "Right", "Right", "X", "Enter"});
    EXPECT_EQ(ev.code, EV_ENTER);
    EXPECT_EQ(ev.control, &field);
    EXPECT_STREQ(text, "abcXdefg");
    // At the last position of a full field the cursor stays on the last cell.
    edit({"End", "Y", "Z", "Enter"});
    EXPECT_STREQ(text, "abcXdefZ");
}

TEST_F(edit_field_test, typing_on_entry_replaces_and_end_keeps) {
    make("model", 20, 20);
    EXPECT_EQ(edit({"x", "Enter"}).code, EV_ENTER);
    EXPECT_STREQ(text, "x");
    std::strcpy(text, "model");
    edit({"End", "s", "Enter"});
    EXPECT_STREQ(text, "models");
    // Delete at entry empties the text; on a kept text it removes one.
    edit({"Del", "Enter"});
    EXPECT_STREQ(text, "");
    std::strcpy(text, "model");
    edit({"Home", "Del", "Right", "Backspace", "Enter"});
    EXPECT_STREQ(text, "del");
}

TEST_F(edit_field_test, changes_come_back_one_by_one_with_return_each_change) {
    make("", 20, 20, EDIT_RETURN_EACH_CHANGE | EDIT_UP_DOWN_END);
    keys({"a", "b", "Backspace", "Up", "Down"});
    EXPECT_EQ(dialog_get_event(focused).code, DIALOG_ACTIVATED);
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(dialog_get_event(focused).code, DIALOG_ACTIVATED);
    EXPECT_EQ(dialog_get_event(focused).code, DIALOG_ACTIVATED);
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(dialog_get_event(focused).code, EV_UP);
    EXPECT_EQ(dialog_get_event(focused).code, EV_DOWN);
}

TEST_F(edit_field_test, keys_it_does_not_use_go_to_the_dialog) {
    make("abc", 20, 20);
    dialog_event ev = edit({"End", "Up"});   // without EDIT_UP_DOWN_END: a focus move
    EXPECT_EQ(ev.code, DIALOG_NOTHING);      // nothing above
    EXPECT_EQ(field.saved_cursor, 3);
    ev = edit({"Left", "z", "Tab"});         // resumed where it was
    EXPECT_STREQ(text, "abzc");
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(ev.control, &other);
    // Left at the start and Right at the end move between controls too.
    ev = edit({"Home", "Left"});
    EXPECT_EQ(ev.code, DIALOG_NOTHING);
    ev = edit({"End", "Right"});
    EXPECT_EQ(ev.code, DIALOG_NOTHING);   // the button is below, not to the right
    EXPECT_EQ(field.saved_cursor, 4);
    // A key the dialog takes ends the selection of a fresh entry: plain again.
    EXPECT_EQ(first_cell(), field.window.colour);
}

TEST_F(edit_field_test, long_text_scrolls_and_a_click_places_the_cursor) {
    make("", 40, 5);
    edit({"1", "2", "3", "4", "5", "6", "7", "8", "F3"});
    EXPECT_STREQ(text, "12345678");
    EXPECT_EQ(field.saved_first, 4);   // the cursor after the 8 is the fifth visible cell
    EXPECT_EQ(field.saved_cursor, 8);
    // The view shows "5678" and the cursor cell.
    set_mouse_mode(MOUSE_MODE_POINTER);
    int x = field.window.x1 + 2 + 1 * cw + 3;   // the second visible cell: position 5
    script("click left " + std::to_string(x) + " " + std::to_string(field.window.y1 + 5) +
           "\nkey X\nkey Enter\n");
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, EV_ENTER);
    EXPECT_STREQ(text, "12345X678");
    // Backspace at the left edge of the view brings back two characters.
    keys({"F4"});
    dialog_get_event(focused);
    keys({"Home", "End"});
    field.saved_cursor = -1;
    edit({"End", "Left", "Left", "Left", "Left", "Left", "F5"});
    EXPECT_EQ(field.saved_cursor, 4);
    EXPECT_EQ(field.saved_first, 4);
    edit({"Backspace", "F6"});
    EXPECT_STREQ(text, "1235X678");
    EXPECT_EQ(field.saved_first, 2);
}
