// List boxes and scroll bars, driven through dialog_get_event.
#include "lib/list_box.h"

#include <string>

#include "lib/error.h"
#include "lib/mem.h"
#include "platform/conv_memory.h"
#include "tests/dialog/dialog_fixture.h"

class list_box_test : public dialog_test {
protected:
    list_box_record list{};
    control_record button{};
    std::vector<std::string> names;
    control_record *focused = &list.control;

    // A list of rows visible rows holding count items "item 0", "item 1", ...
    // (or the given ones), with a button beside it.
    void make(int rows, int count, unsigned style = 0, std::vector<std::string> given = {}) {
        open_dialog();
        names = given;
        for (int i = 0; given.empty() && i < count; i++)
            names.push_back("item " + std::to_string(i));
        create_list_box(&list, style, 20, 20, list_box_width_for_chars(12),
                        list_box_height_for_rows(rows));
        for (const std::string &n : names) list_append_item(&list, n.c_str());
        redraw_control(&list.control);
        create_push_button(&button, STYLE_SHOWN, 300, 20, -1, -1, "&Next");
    }
    void TearDown() override {
        if (dialog.parent) destroy_window(&dialog);
        list_free_items(&list);
        dialog_test::TearDown();
    }
    dialog_event run(std::initializer_list<const char *> names_) {
        keys(names_);
        return dialog_get_event(focused);
    }
    // The row of the visible rows that is drawn selected (slot 10), -1 none.
    int highlighted_row() const {
        for (int r = 0; r <= list.rows_minus_one; r++)
            if (pixel(list.control.window.x1 + 1, list.control.window.y1 + r * (ch + 1) + 1) ==
                colour_slots[SLOT_SELECTION_BACKGROUND])
                return r;
        return -1;
    }
};

TEST_F(list_box_test, its_height_becomes_whole_rows) {
    // A configuration with 16-row cells: 100 pixels become 5 rows of 17.
    forget_everything();
    std::string path = dialog_test_file("screen16") + ".cfg";
    {
        std::ifstream in(std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg",
                         std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes[6 + 147 + 12] = 16;   // the cell height of the screen parameters
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ASSERT_EQ(load_screen_config_file(path), 0);
    ASSERT_EQ(screen_params.cell_height, 16);
    open_dialog();
    create_list_box(&list, STYLE_SHOWN, 10, 10, 100, 100);
    EXPECT_EQ(list.control.window.y2 - list.control.window.y1 + 1, 85);
    EXPECT_EQ(list.rows_minus_one, 4);
    EXPECT_EQ(list_box_height_for_rows(5), 85);
    std::remove(path.c_str());
}

TEST_F(list_box_test, paging_and_the_scroll_bar) {
    make(5, 10);
    const window_record &w = list.control.window;
    EXPECT_TRUE(list.scroll_bar.style & STYLE_SHOWN);
    EXPECT_TRUE(w.style & LIST_SIDE_SHOWN);
    EXPECT_EQ(w.x2, list.scroll_bar.x1 - 2);   // narrowed by the bar and one pixel
    dialog_event ev = run({"Home"});
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(highlighted_row(), 0);
    run({"PgDn"});
    EXPECT_EQ(list.top, 4);
    EXPECT_EQ(list.selected, 4);
    EXPECT_EQ(highlighted_row(), 0);
    run({"PgDn"});   // not beyond the last page
    EXPECT_EQ(list.top, 5);
    EXPECT_EQ(list.selected, 5);
    run({"End"});
    EXPECT_EQ(list.selected, 9);
    EXPECT_EQ(highlighted_row(), 4);
    run({"PgUp"});
    EXPECT_EQ(list.top, 1);
    EXPECT_EQ(list.selected, 5);
    // The thumb moves down the track as the view does.
    int thumb_at_1 = list.thumb.y1;
    run({"End"});
    EXPECT_GT(list.thumb.y1, thumb_at_1);
    EXPECT_EQ(list.thumb.y2, list.down_arrow.window.y1 - 2);
    run({"Home"});
    EXPECT_EQ(list.thumb.y1, list.up_arrow.window.y2 + 2);

    // Fewer items: the bar goes and the list is wide again.
    list.last = 3;
    list_set_selection(&list, 0);
    update_list_scroll_bar(&list);
    EXPECT_FALSE(list.scroll_bar.style & STYLE_SHOWN);
    EXPECT_FALSE(w.style & LIST_SIDE_SHOWN);
    EXPECT_EQ(w.x2, list.scroll_bar.x2);
}

TEST_F(list_box_test, held_keys_move_by_all_the_repeats) {
    make(5, 10);
    run({"Home"});
    run({"Down", "Down", "Down", "Down"});
    EXPECT_EQ(list.selected, 4);
    run({"Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    EXPECT_EQ(list.selected, 9);   // not past the last
    run({"Up", "Up", "Up"});
    EXPECT_EQ(list.selected, 6);
    EXPECT_EQ(list.top, 5);
}

TEST_F(list_box_test, type_ahead_looks_past_brackets_and_signs) {
    make(5, 0, 0, {"[-a-]", "[-d-]", "[data]", "model.mod", "", "[", "-"});
    run({"d"});
    EXPECT_EQ(list.selected, 1);
    run({"D"});
    EXPECT_EQ(list.selected, 2);
    run({"d"});
    EXPECT_EQ(list.selected, 1);   // round again
    run({"m"});
    EXPECT_EQ(list.selected, 3);
    run({"z"});                   // nothing: the selection stays
    EXPECT_EQ(list.selected, 3);
}

TEST_F(list_box_test, entering_selects_and_leaving_takes_the_focus_mark) {
    make(5, 3);
    script("key Tab\n");
    // On entry with nothing waiting the first item is selected.
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(list.selected, 0);
    EXPECT_TRUE(list.control.window.style & CONTROL_FOCUS);
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_FOCUS_MOVED);
    EXPECT_EQ(ev.control, &button);
    EXPECT_FALSE(list.control.window.style & CONTROL_FOCUS);
    // With a key waiting the entry selects nothing; Enter and Esc come back.
    EXPECT_EQ(run({"Enter"}).code, EV_ENTER);
    EXPECT_EQ(run({"Esc"}).code, EV_ESC);
}

TEST_F(list_box_test, clicks_select_and_a_second_click_is_enter) {
    make(5, 8, LIST_CLICK_SELECTED_ENTERS);
    set_mouse_mode(MOUSE_MODE_POINTER);
    const window_record &w = list.control.window;
    std::string row2 = "click left " + std::to_string(w.x1 + 10) + " " +
                       std::to_string(w.y1 + 2 * (ch + 1) + 3) + "\n";
    script(row2 + row2);
    list.control.window.style |= CONTROL_FOCUS;   // already focused: no entry selection
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(list.selected, 2);
    ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, EV_ENTER);
    EXPECT_EQ(list.selected, 2);
}

TEST_F(list_box_test, scroll_bar_clicks_move_a_row_or_a_page) {
    make(5, 20);
    set_mouse_mode(MOUSE_MODE_POINTER);
    list.control.window.style |= CONTROL_FOCUS;
    list_set_selection(&list, 0);
    int bx = (list.scroll_bar.x1 + list.scroll_bar.x2) / 2;
    auto at = [&](int y) {
        return "click left " + std::to_string(bx) + " " + std::to_string(y) + "\n";
    };
    std::string track_below = at(list.down_arrow.window.y1 - 3);
    script(click_on(list.down_arrow.window) + click_on(list.down_arrow.window) + track_below +
           click_on(list.up_arrow.window) + "key Enter\n");
    // The clicks are served while the list waits; only Enter ends the loop.
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, EV_ENTER);
    EXPECT_EQ(list.top, 2 + 4 - 1);   // two rows down, a page of 4 down, a row up
    EXPECT_EQ(list.selected, 0);      // the selection stays
    EXPECT_EQ(highlighted_row(), -1);
    // Up from the selection brings it back into view.
    run({"Down"});
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.top, 1);
}

// Rows of the temporary list whose rectangle (frame included) was saved.
static int saved_rows(int ch) {
    const gfx_rect &r = saved_rects.back();
    return (r.y2 - r.y1 + 1 - 2) / (ch + 1);
}

TEST_F(list_box_test, a_drop_down_opens_six_rows_and_esc_keeps_the_last_choice) {
    open_dialog(400, 330);
    for (int i = 0; i < 20; i++) names.push_back("choice " + std::to_string(i));
    create_list_box(&list, CONTROL_DROP_DOWN, 20, 20, list_box_width_for_chars(12),
                    list_box_height_for_rows(1));
    for (const std::string &n : names) list_append_item(&list, n.c_str());
    list_set_selection(&list, 3);
    redraw_control(&list.control);
    EXPECT_TRUE(list.down_arrow.window.style & STYLE_SHOWN);
    EXPECT_EQ(list.rows_minus_one, 0);
    ASSERT_GE((dialog.y2 - list.control.window.y2 - 1) / (ch + 1), 9);
    list.control.window.style |= CONTROL_FOCUS;
    use_test_save_under();
    std::vector<uint8_t> before(video_pixels(), video_pixels() + video_width() * video_height());

    // While it is open the list follows the temporary list at once; Esc
    // closes it with the list on the last item reached.
    script("key Alt-Grey-Down\nkey Down Down\nkey Esc\n");
    window_record *after = list.control.window.next_sibling;
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(ev.control, &list.control);
    ASSERT_EQ(saved_rects.size(), 1u);
    EXPECT_EQ(saved_rows(ch), 6);
    EXPECT_GT(saved_rects[0].y1, list.control.window.y2);   // below the list
    EXPECT_EQ(list.selected, 5);
    EXPECT_EQ(list.top, 5);
    EXPECT_EQ(list.control.window.next_sibling, after);     // the temporary list is gone
    EXPECT_FALSE(list.down_arrow.window.style & CONTROL_PRESSED);
    // The screen under it is back; only the list's own row changed.
    std::vector<uint8_t> now(video_pixels(), video_pixels() + video_width() * video_height());
    int changed_below = 0;
    for (int y = saved_rects[0].y1 + 1; y <= saved_rects[0].y2; y++)
        for (int x = saved_rects[0].x1; x <= saved_rects[0].x2; x++)
            changed_below += before[y * video_width() + x] != now[y * video_width() + x];
    EXPECT_EQ(changed_below, 0);
}

TEST_F(list_box_test, clicks_in_an_open_drop_down_go_to_it_over_other_controls) {
    open_dialog(400, 330);
    for (int i = 0; i < 20; i++) names.push_back("choice " + std::to_string(i));
    // A list under where the drop-down opens, before it in the child order.
    list_box_record beneath{};
    create_list_box(&beneath, 0, 10, 40, list_box_width_for_chars(20), list_box_height_for_rows(8));
    for (const std::string &n : names) list_append_item(&beneath, n.c_str());
    redraw_control(&beneath.control);
    create_list_box(&list, CONTROL_DROP_DOWN, 20, 20, list_box_width_for_chars(12),
                    list_box_height_for_rows(1));
    for (const std::string &n : names) list_append_item(&list, n.c_str());
    list_set_selection(&list, 3);
    redraw_control(&list.control);
    list.control.window.style |= CONTROL_FOCUS;
    set_mouse_mode(MOUSE_MODE_POINTER);
    use_test_save_under();
    // The open list: below the list, six rows, its scroll bar at its right.
    int top = list.control.window.y2 + 2, right = list.down_arrow.window.x2;
    std::string down_arrow = "click left " + std::to_string(right - 8) + " " +
                             std::to_string(top + 6 * (ch + 1) - 6) + "\n";
    std::string fourth_row = "click left " + std::to_string(list.control.window.x1 + 10) + " " +
                             std::to_string(top + 3 * (ch + 1) + 5) + "\n";
    script("key Alt-Grey-Down\n" + down_arrow + fourth_row);
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(list.selected, 1 + 3);   // the view one row down, then its fourth row
    EXPECT_EQ(beneath.top, 0);
    EXPECT_EQ(beneath.selected, -1);
    destroy_window(&dialog);
    list_free_items(&beneath);
}

TEST_F(list_box_test, a_drop_down_takes_the_room_there_is) {
    open_dialog(400, 330);
    names = {"plane", "axisymmetric", "strain"};
    int near_bottom = dialog.y2 - dialog.y1 + 1 - 30;
    create_list_box(&list, CONTROL_DROP_DOWN | STYLE_SHOWN, 20, near_bottom,
                    list_box_width_for_chars(12), list_box_height_for_rows(1));
    for (const std::string &n : names) list_append_item(&list, n.c_str());
    list_set_selection(&list, 0);
    redraw_control(&list.control);
    list.control.window.style |= CONTROL_FOCUS;
    use_test_save_under();
    // No room below: it opens above, as high as its three items. Enter there
    // picks the item and is passed on to the dialog.
    script("key Alt-Grey-Down\nkey Down\nkey Enter\n");
    dialog_event ev = dialog_get_event(focused);
    EXPECT_EQ(ev.code, DIALOG_ACTIVATED);
    EXPECT_EQ(list.selected, 1);
    ASSERT_EQ(saved_rects.size(), 1u);
    EXPECT_EQ(saved_rows(ch), 3);
    EXPECT_LT(saved_rects[0].y2, list.control.window.y1);
    EXPECT_EQ(dialog_get_event(focused).code, EV_ENTER);
    // Without a saved screen the controls under it are drawn again: the
    // button it covered looks as before.
    set_save_under_hooks(nullptr, nullptr);
    control_record covered{};
    create_push_button(&covered, STYLE_SHOWN, 24, near_bottom - 40, -1, -1, "&Covered");
    auto look = [&] {
        std::vector<int> p;
        const window_record &w = covered.window;
        for (int y = w.y1 - 1; y <= w.y2 + 1; y++)
            for (int x = w.x1 - 1; x <= w.x2 + 1; x++) p.push_back(pixel(x, y));
        return p;
    };
    std::vector<int> before = look();
    script("key Alt-Grey-Down\nkey Esc\nkey F1\n");
    EXPECT_EQ(dialog_get_event(focused).code, DIALOG_ACTIVATED);
    EXPECT_EQ(dialog_get_event(focused).code, EV_F1);
    EXPECT_EQ(look(), before);
    destroy_window(&dialog);
}

TEST_F(list_box_test, growth_raises_out_of_memory_only_when_nothing_is_left) {
    make(5, 0);
    // A failed growth step halves its request and tries again.
    conv_memory_fail_nth_allocation(1);
    list_grow_items(&list);
    EXPECT_TRUE(conv_memory_failure_fired());
    EXPECT_EQ(list.capacity, 10);
    for (int i = 0; i < 10; i++) list_append_item(&list, "x");
    list_grow_items(&list);
    EXPECT_EQ(list.capacity, 15);
    // With no memory at all the growth raises Out of memory.
    std::vector<void *> hog;
    while (void *p = mem_alloc(4096)) hog.push_back(p);
    while (void *p = mem_alloc(16)) hog.push_back(p);
    for (int i = 0; i < 5; i++) list_append_item(&list, "y");
    EXPECT_EQ(catch_error_code([&] { list_grow_items(&list); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(list.capacity, 15);
    for (void *p : hog) mem_free(p);
    conv_memory_fail_nth_allocation(0);
}
