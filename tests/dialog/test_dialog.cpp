// Controls and the dialog loop: focus moves by Tab, arrows, hot keys and
// clicks, activation rules, and redrawing what changed.
#include "lib/edit_field.h"
#include "lib/list_box.h"
#include "tests/dialog/dialog_fixture.h"

using dialog_loop_test = dialog_test;

static const char *const some_items[] = {"one", "two", "three", "four"};

// Three buttons in a row with a list below them.
struct buttons_over_list {
    control_record open{}, save{}, quit{};
    list_box_record list{};

    explicit buttons_over_list(int cw) {
        create_push_button(&open, STYLE_SHOWN, 20, 20, -1, -1, "&Open");
        create_push_button(&save, STYLE_SHOWN, 20 + 10 * cw, 20, -1, -1, "&Save");
        create_push_button(&quit, STYLE_SHOWN, 20 + 20 * cw, 20, -1, -1, "&Quit");
        create_list_box(&list, STYLE_SHOWN, 20, 80, 28 * cw, list_box_height_for_rows(4));
        for (const char *s : some_items) list_append_item(&list, s);
        redraw_control(&list.control);   // enabled now that it has items
    }
    ~buttons_over_list() { list_free_items(&list); }
};

TEST_F(dialog_loop_test, arrows_go_to_the_nearest_control_in_their_direction) {
    open_dialog();
    buttons_over_list d(cw);
    for (control_record *b : {&d.open, &d.save, &d.quit})
        EXPECT_EQ(find_control_in_direction(b, EV_DOWN), &d.list.control);
    EXPECT_EQ(find_control_in_direction(&d.quit, EV_RIGHT), &d.quit);
    EXPECT_EQ(find_control_in_direction(&d.open, EV_RIGHT), &d.save);
    EXPECT_EQ(find_control_in_direction(&d.save, EV_LEFT), &d.open);
    EXPECT_EQ(find_control_in_direction(&d.list.control, EV_UP), &d.open);   // the first found

    // Through the loop: Down from the last button focuses the list; Right
    // from it stays (nothing happened).
    control_record *focused = &d.quit;
    set_focus(focused, nullptr);
    keys({"Right"});
    dialog_event ev = step(focused);
    EXPECT_EQ(ev.code, DIALOG_NOTHING);
    EXPECT_EQ(ev.control, &d.quit);
    keys({"Ctrl-Down"});
    ev = step(focused);
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(focused, &d.list.control);
    EXPECT_FALSE(d.quit.window.style & (CONTROL_FOCUS | CONTROL_DEFAULT));
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, of_two_at_the_same_distance_the_larger_overlap_wins) {
    open_dialog();
    control_record left{}, right{}, below{};
    create_push_button(&left, STYLE_SHOWN, 10, 10, 100, -1, "A");
    create_push_button(&right, STYLE_SHOWN, 120, 10, 100, -1, "B");
    // Overlaps left by 31 pixels and right by 61.
    create_push_button(&below, STYLE_SHOWN, 80, 100, 100, -1, "C");
    EXPECT_EQ(find_control_in_direction(&below, EV_UP), &right);
    move_window(&below.window, dialog.x1 + 50, below.window.y1, dialog.x1 + 149, below.window.y2);
    EXPECT_EQ(find_control_in_direction(&below, EV_UP), &left);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, tab_leaves_a_radio_group_and_arrows_move_the_check_with_the_focus) {
    open_dialog();
    control_record before{}, radios[3], after{};
    create_check_box(&before, STYLE_SHOWN, 10, 10, -1, -1, "&Before");
    for (int i = 0; i < 3; i++)
        create_radio_button(&radios[i], STYLE_SHOWN | (i == 1 ? CONTROL_CHECKED : 0), 10,
                            40 + 20 * i, -1, -1, i == 0 ? "&One" : i == 1 ? "&Two" : "T&hree",
                            7);
    create_push_button(&after, STYLE_SHOWN, 200, 40, -1, -1, "&After");

    control_record *focused = &before;
    set_focus(focused, nullptr);
    keys({"Tab"});
    step(focused);
    EXPECT_EQ(focused, &radios[1]);   // the checked one, not the first
    keys({"Tab"});
    step(focused);
    EXPECT_EQ(focused, &after);
    keys({"Shift-Tab", "Shift-Tab"});
    step(focused);
    EXPECT_EQ(focused, &radios[1]);
    step(focused);
    EXPECT_EQ(focused, &before);

    // Down into the group focuses its checked radio; Down inside it moves
    // the check and the focus together.
    keys({"Down"});
    dialog_event ev = step(focused);
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(focused, &radios[1]);
    keys({"Down"});
    ev = step(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(focused, &radios[2]);
    EXPECT_TRUE(radios[2].window.style & CONTROL_CHECKED);
    EXPECT_FALSE(radios[1].window.style & CONTROL_CHECKED);
    EXPECT_EQ(checked_radio_in_group(&radios[0]), &radios[2]);
    // The dot is drawn in the checked radio only.
    auto dot = [&](const control_record &r) {
        const window_record &w = r.window;
        int cy = w.y1 + (w.y2 - w.y1 + 1 - screen_params.radio_height) / 2 +
                 screen_params.radio_height / 2;
        return pixel(w.x1 + screen_params.radio_width / 2, cy);
    };
    EXPECT_EQ(dot(radios[2]), colour_slots[SLOT_TEXT]);
    EXPECT_EQ(dot(radios[1]), colour_slots[SLOT_WINDOW]);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, hot_keys_press_buttons_and_unknown_keys_come_back) {
    open_dialog();
    control_record field{}, open{}, group{}, radio{};
    char text[9] = "abc";
    field.text = text;
    field.max_chars = 8;
    create_labelled_control(&field, WINDOW_EDIT_FIELD, STYLE_SHOWN, 100, 10,
                            edit_field_width_for_chars(8), -1, "&Name:", 10, -1);
    create_push_button(&open, STYLE_SHOWN, 10, 50, -1, -1, "&Open");
    create_group_box(&group, STYLE_SHOWN, 10, 90, 200, 60, "&Kind");
    create_radio_button(&radio, STYLE_SHOWN | CONTROL_CHECKED, 20, 110, -1, -1, "&Plane", 1);

    control_record *focused = &field;
    set_focus(focused, nullptr);
    keys({"Alt-o"});
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(ev.control, &open);
    EXPECT_TRUE(open.window.style & CONTROL_PRESSED);
    open.window.style &= ~CONTROL_PRESSED;
    set_focus(&open, focused);
    focused = &open;

    keys({"Alt-x"});
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, 0x12D);
    EXPECT_EQ(ev.control, &open);
    keys({"F1"});
    EXPECT_EQ(dialog_get_event(focused).code, EV_F1);

    // A plain letter works as its Alt key from a button; the group box's key
    // focuses the control after it; the focused control's own key is found too.
    keys({"k"});
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(ev.control, &radio);
    keys({"Alt-n"});
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(ev.control, &field);
    keys({"Alt-o"});
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(ev.control, &open);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, enter_space_and_esc) {
    open_dialog();
    control_record button{}, box{};
    create_push_button(&button, STYLE_SHOWN, 10, 10, -1, -1, "&Go");
    create_check_box(&box, STYLE_SHOWN, 10, 50, -1, -1, "&Grid");
    control_record *focused = &box;
    set_focus(focused, nullptr);
    keys({"Space", "Enter", "Esc"});
    EXPECT_EQ(dialog_get_event(focused).code, DIALOG_ACTIVATED);
    EXPECT_TRUE(box.window.style & CONTROL_CHECKED);
    EXPECT_EQ(dialog_get_event(focused).code, EV_ENTER);
    EXPECT_EQ(dialog_get_event(focused).code, EV_ESC);
    set_focus(&button, focused);
    focused = &button;
    keys({"Space"});
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_TRUE(button.window.style & CONTROL_PRESSED);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, clicks_focus_activate_or_beep_outside) {
    open_dialog(300, 200);
    control_record button{}, box{};
    create_push_button(&button, STYLE_SHOWN, 10, 10, -1, -1, "&Go");
    create_check_box(&box, STYLE_SHOWN, 10, 60, -1, -1, "&Grid");
    control_record *focused = &button;
    set_focus(focused, nullptr);
    set_mouse_mode(MOUSE_MODE_POINTER);
    // Outside: a beep and no change, the loop waits on; then a click on the
    // check box toggles it; a click on the focused button presses it, and a
    // click on a pressed button is Enter.
    script("click left 5 5\n" + click_on(box.window) + click_on(button.window) +
           click_on(button.window));
    std::streamoff mark = dialog_trace_mark();
    dialog_event ev = step(focused);
    EXPECT_EQ(dialog_beeps(dialog_trace_since(mark)), 1);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(ev.control, &box);
    EXPECT_TRUE(box.window.style & CONTROL_CHECKED);
    EXPECT_FALSE(button.window.style & CONTROL_PRESSED);
    ev = step(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(ev.control, &button);
    EXPECT_TRUE(button.window.style & CONTROL_PRESSED);
    ev = step(focused);
    EXPECT_EQ(ev.code, EV_ENTER);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, a_disabled_check_box_is_grey_and_skipped) {
    open_dialog();
    control_record first{}, off{}, last{};
    create_check_box(&first, STYLE_SHOWN, 10, 10, -1, -1, "&First");
    create_check_box(&off, STYLE_SHOWN | STYLE_DISABLED, 10, 40, -1, -1, "&Off");
    create_check_box(&last, STYLE_SHOWN, 10, 70, -1, -1, "&Last");
    control_record *focused = &first;
    set_focus(focused, nullptr);
    keys({"Tab", "Alt-o", "Down"});
    step(focused);
    EXPECT_EQ(focused, &last);
    EXPECT_EQ(step(focused).code, 0x118);   // its hot key finds nothing
    EXPECT_EQ(find_control_in_direction(&first, EV_DOWN), &last);
    step(focused);

    // The label of the disabled box is drawn in the disabled colour (slot 8),
    // the others in slot 6.
    auto label_colours = [&](const control_record &c) {
        std::vector<int> seen(16);
        const window_record &w = c.window;
        for (int y = w.y1; y <= w.y2; y++)
            for (int x = w.x1 + c.label_x; x < w.x1 + c.label_x + 3 * cw; x++) seen[pixel(x, y)]++;
        return seen;
    };
    EXPECT_GT(label_colours(off)[colour_slots[SLOT_DISABLED_TEXT]], 10);
    EXPECT_EQ(label_colours(off)[colour_slots[SLOT_TEXT]], 0);
    EXPECT_GT(label_colours(first)[colour_slots[SLOT_TEXT]], 10);
    EXPECT_EQ(label_colours(first)[colour_slots[SLOT_DISABLED_TEXT]], 0);
    // Enabling it and restoring redraws the label in the text colour.
    std::vector<uint16_t> saved = save_control_states();
    off.window.style &= ~STYLE_DISABLED;
    restore_control_states(saved);
    EXPECT_EQ(label_colours(off)[colour_slots[SLOT_DISABLED_TEXT]], 0);
    EXPECT_GT(label_colours(off)[colour_slots[SLOT_TEXT]], 10);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, paired_controls_are_no_targets) {
    open_dialog();
    control_record a{}, partner{}, b{};
    create_push_button(&a, STYLE_SHOWN, 10, 10, -1, -1, "&A");
    create_push_button(&partner, STYLE_SHOWN | CONTROL_PAIRED, 10, 50, -1, -1, "&P");
    create_push_button(&b, STYLE_SHOWN, 10, 90, -1, -1, "&B");
    EXPECT_EQ(find_control_in_direction(&a, EV_DOWN), &b);
    control_record *focused = &a;
    set_focus(focused, nullptr);
    keys({"Alt-p"});
    EXPECT_EQ(step(focused).code, 0x119);
    // Tab from the paired control goes round but stops before its partner.
    focused = &partner;
    keys({"Tab"});
    step(focused);
    EXPECT_EQ(focused, &b);
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, restore_redraws_the_default_button_that_moved) {
    open_dialog();
    control_record ok{}, cancel{};
    create_push_button(&ok, STYLE_SHOWN, 10, 10, -1, -1, "OK");
    create_push_button(&cancel, STYLE_SHOWN, 100, 10, -1, -1, "Cancel");
    control_record *focused = &ok;
    set_focus(focused, nullptr);
    draw_push_button(&ok);
    // The default button's label is drawn in slot 20, the other's in slot 6.
    auto has_colour = [&](const control_record &c, int colour) {
        for (int y = c.window.y1 + 2; y < c.window.y2 - 2; y++)
            for (int x = c.window.x1 + 10; x < c.window.x2 - 10; x++)
                if (pixel(x, y) == colour) return true;
        return false;
    };
    int label20 = colour_slots[SLOT_DEFAULT_BUTTON_LABEL];
    EXPECT_TRUE(has_colour(ok, label20));
    EXPECT_FALSE(has_colour(cancel, label20));
    keys({"Tab"});
    step(focused);
    EXPECT_EQ(focused, &cancel);
    EXPECT_TRUE(cancel.window.style & CONTROL_DEFAULT);
    EXPECT_FALSE(ok.window.style & CONTROL_DEFAULT);
    EXPECT_FALSE(has_colour(ok, label20));
    EXPECT_TRUE(has_colour(cancel, label20));
    destroy_window(&dialog);
}

TEST_F(dialog_loop_test, poll_until_returns_the_event_or_nothing_after_the_time) {
    open_dialog();
    script("wait 1000\nkey b\n");   // nothing comes for a second
    uint64_t start = headless_now_us();
    EXPECT_EQ(poll_event_until(300), 0);
    EXPECT_GE(headless_now_us() - start, 300000u);
    keys({"a"});
    EXPECT_EQ(poll_event_until(300), 'a');
    EXPECT_EQ(wait_event(), 'a');   // still pending
    // A push button flashes for 150 ms and ends released.
    control_record b{};
    create_push_button(&b, STYLE_SHOWN, 10, 10, -1, -1, "&Go");
    start = headless_now_us();
    flash_push_button(&b);
    EXPECT_GE(headless_now_us() - start, 150000u);
    EXPECT_FALSE(b.window.style & CONTROL_PRESSED);
    destroy_window(&dialog);
}
