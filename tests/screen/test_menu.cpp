// Pop-up menus, the status line and its message kinds, the progress bar.
#include <algorithm>

#include "tests/screen/screen_fixture.h"

using menu_test = screen_test;

enum { CODE_OPEN = 1, CODE_SAVE = 2, CODE_EXTRA = 3, CODE_QUIT = 4, CODE_GRID = 5 };

static const menu_item file_menu[] = {
    {0, CODE_OPEN, "&Open", "Open a file"},
    {0, CODE_SAVE, "&Save", "Save the file"},
    {MENU_DISABLED, CODE_EXTRA, "E&xtra", "Not now"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {MENU_KEEP_OPEN | MENU_CHECKED, CODE_GRID, "&Grid", "Show the grid"},
    {0, 0, nullptr, nullptr},
    {0, CODE_QUIT, "&Quit", "Leave"},
    {MENU_END, 0, nullptr, nullptr},
};

static int run_menu(std::initializer_list<const char *> keys, int default_code = 99) {
    for (const char *k : keys) {
        uint16_t word = keymap_named_key(k);
        EXPECT_NE(word, 0) << k;
        kbd_store(word);
    }
    return popup_menu(file_menu, default_code);
}

TEST_F(menu_test, keys_move_wrap_and_choose) {
    EXPECT_EQ(run_menu({"Enter"}), CODE_OPEN);        // no default matches: the first
    EXPECT_EQ(run_menu({"Up", "Enter"}), CODE_QUIT);  // up from the first: the last
    EXPECT_EQ(run_menu({"Down", "Down", "Enter"}), CODE_GRID);  // the disabled entry is passed
    EXPECT_EQ(run_menu({"Enter"}, CODE_SAVE), CODE_SAVE);
    EXPECT_EQ(run_menu({"Down", "Enter"}, CODE_QUIT), CODE_OPEN);  // down from the last
    EXPECT_EQ(run_menu({"End", "Home", "Right", "Enter"}), CODE_SAVE);
    EXPECT_EQ(run_menu({"PgDn", "Ctrl-Up", "Enter"}), CODE_GRID);
    EXPECT_EQ(run_menu({"Esc"}), -1);
    EXPECT_FALSE(menu_window()->style & STYLE_SHOWN);
}

TEST_F(menu_test, hot_keys_choose_at_once_but_not_disabled_entries) {
    EXPECT_EQ(run_menu({"x", "s"}), CODE_SAVE);   // x belongs to the disabled entry
    EXPECT_EQ(run_menu({"Alt-q"}), CODE_QUIT);
    EXPECT_EQ(run_menu({"Q"}), CODE_QUIT);
    EXPECT_EQ(run_menu({"z", "Enter"}), CODE_OPEN);  // no entry's key: nothing happens
}

TEST_F(menu_test, the_menu_window_and_its_drawing) {
    // An entry that keeps the menu open: the window stays, drawn selected.
    EXPECT_EQ(run_menu({"g"}), CODE_GRID);
    window_record *m = menu_window();
    ASSERT_TRUE(m->style & STYLE_SHOWN);
    int ch = 14, cw = 8;
    int entry = ch + ch / 4, gap = 2 * (ch / 5) + 1;
    EXPECT_EQ(m->x2 - m->x1 + 1, (10 + 5) * cw);
    EXPECT_EQ(m->y2 - m->y1 + 1, 5 * entry + 2 * gap);
    EXPECT_EQ(m->y1, main_area_window.y1);
    EXPECT_EQ(m->parent, &main_area_window);
    EXPECT_EQ(m->style, STYLE_SHOWN | STYLE_THIN_FRAME);
    // The Grid entry (fourth band, after a gap) in the selection colour.
    int grid_top = m->y1 + 3 * entry + gap;
    EXPECT_EQ(pixel(m->x1 + 1, grid_top + 1), colour_slots[SLOT_SELECTION_BACKGROUND]);
    EXPECT_EQ(pixel(m->x1 + 1, m->y1 + 1), m->colour);
    // The separator line in slot 6, ch / 5 below the gap's top.
    EXPECT_EQ(pixel(m->x1 + 5, m->y1 + 3 * entry + ch / 5), colour_slots[SLOT_TEXT]);
    // A click on an entry chooses it; the window is reused as it is.
    set_mouse_mode(MOUSE_MODE_POINTER);
    EXPECT_EQ(poll_event(), 0);  // idle: the pointer, frozen while drawing, moves again
    mouse_host_move_to(m->x1 + 20, m->y1 + entry + 3);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    EXPECT_EQ(popup_menu(file_menu, 0), CODE_SAVE);
    EXPECT_FALSE(m->style & STYLE_SHOWN);
    EXPECT_EQ(current_mouse_mode(), MOUSE_MODE_POINTER);
    // The window closes when asked.
    EXPECT_EQ(run_menu({"g"}), CODE_GRID);
    EXPECT_EQ(popup_menu(nullptr, 0), -1);
    EXPECT_FALSE(m->style & STYLE_SHOWN);
    EXPECT_EQ(pixel(m->x1 + 1, m->y1 + 1), colour_slots[SLOT_ROOT]);
}

TEST_F(menu_test, a_menu_without_selectable_entries_returns_at_once) {
    static const menu_item none[] = {
        {MENU_DISABLED, 1, "&One", nullptr},
        {MENU_INERT, 2, "Two", nullptr},
        {MENU_END, 0, nullptr, nullptr},
    };
    EXPECT_EQ(popup_menu(none, 1), -1);
    EXPECT_FALSE(menu_window()->style & STYLE_SHOWN);
}

static std::vector<std::string> status_lines(std::streamoff mark) {
    std::vector<std::string> status;
    for (const std::string &l : trace_since(mark))
        if (l.rfind("status ", 0) == 0) status.push_back(l.substr(7));
    return status;
}

TEST_F(menu_test, the_selected_entrys_help_is_on_the_status_line) {
    std::streamoff mark = trace_mark();
    EXPECT_EQ(run_menu({"Enter"}, CODE_SAVE), CODE_SAVE);
    EXPECT_EQ(status_lines(mark), (std::vector<std::string>{"Save the file"}));
    // Keys already waiting: the moves are not drawn until they stop.
    mark = trace_mark();
    EXPECT_EQ(run_menu({"Down", "Down", "Enter"}), CODE_GRID);
    EXPECT_EQ(status_lines(mark), (std::vector<std::string>{"Open a file"}));
}

// The kinds of status messages and their lock, seen in the trace.
class status_test : public screen_test {
protected:
    std::vector<std::string> shown_since(std::streamoff mark) {
        std::vector<std::string> out;
        for (const std::string &l : trace_since(mark))
            if (l.rfind("status ", 0) == 0 || l.rfind("tone ", 0) == 0) out.push_back(l);
        return out;
    }
    static int status_pixel_colour() { return pixel(2, status_window.y1 + 1); }
};

TEST_F(status_test, an_error_beeps_and_stays_until_the_next_event) {
    recolour_main_windows();
    std::streamoff mark = trace_mark();
    status_printf("!Out of memory");
    EXPECT_EQ(status_pixel_colour(), colour_slots[SLOT_STATUS_ERROR_BACKGROUND]);
    status_printf("Plain message");                  // dropped: the error stays
    status_printf("$Sticky");                        // dropped too
    status_printf("+more");
    EXPECT_EQ(shown_since(mark), (std::vector<std::string>{"status !Out of memory", "tone 880",
                                                           "tone 750", "tone 0"}));
    EXPECT_EQ(status_pixel_colour(), colour_slots[SLOT_STATUS_ERROR_BACKGROUND]);
    key("a");
    wait_event();
    mark = trace_mark();
    status_printf("Plain message");
    EXPECT_EQ(shown_since(mark), (std::vector<std::string>{"status Plain message"}));
    EXPECT_EQ(status_pixel_colour(), colour_slots[SLOT_STATUS_BACKGROUND]);
}

TEST_F(status_test, sticky_messages_keep_the_line_but_not_the_right_field) {
    recolour_main_windows();
    std::streamoff mark = trace_mark();
    status_printf("$Choose a point");
    status_printf("\tx=1.5");
    status_printf("+ appended");                      // dropped while the lock holds
    status_printf("Plain");                           // dropped
    status_printf("!Invalid point");                  // an error is never lost
    EXPECT_EQ(shown_since(mark),
              (std::vector<std::string>{"status $Choose a point", "status \\tx=1.5",
                                        "status !Invalid point", "tone 880", "tone 750",
                                        "tone 0"}));
    key("a");
    wait_event();
    mark = trace_mark();
    status_printf("Ready");
    status_printf("+ now");
    EXPECT_EQ(shown_since(mark), (std::vector<std::string>{"status Ready", "status + now"}));
    status_printf(nullptr);
}

TEST_F(status_test, fields_and_pen_positions) {
    recolour_main_windows();
    int cw = 8, ch = 14, baseline = status_window.y2 - ch / 8;
    int text = colour_slots[SLOT_STATUS_TEXT];
    auto column_has_text = [&](int x1, int x2) {
        for (int y = status_window.y1; y <= status_window.y2; y++)
            for (int x = x1; x <= x2; x++)
                if (pixel(x, y) == text) return true;
        return false;
    };
    status_printf("AB");
    EXPECT_FALSE(column_has_text(0, cw - 1));         // one cell in
    EXPECT_TRUE(column_has_text(cw, 3 * cw - 1));
    status_printf("+CD");                             // after the last text
    EXPECT_TRUE(column_has_text(3 * cw, 5 * cw - 1));
    EXPECT_TRUE(column_has_text(cw, 3 * cw - 1));     // not cleared
    int right = status_window.x2 - 15 * cw + 1;
    status_printf("\tRIGHT");
    EXPECT_TRUE(column_has_text(right, right + 5 * cw - 1));
    EXPECT_TRUE(column_has_text(cw, 3 * cw - 1));
    std::vector<uint8_t> before = screen_copy();
    status_printf("%s", std::string(100, 'W').c_str());   // a long left text stops at the field
    EXPECT_TRUE(column_has_text(right - cw, right - 1));
    std::vector<uint8_t> after = screen_copy();
    for (int y = status_window.y1; y <= status_window.y2; y++)
        for (int x = right; x < 640; x++)
            ASSERT_EQ(before[y * 640 + x], after[y * 640 + x]) << x << "," << y;
    // The text's bottom row is ch / 8 above the status window's bottom.
    int lowest = 0;
    for (int y = status_window.y1; y <= status_window.y2; y++)
        for (int x = cw; x < right; x++)
            if (pixel(x, y) == text) lowest = y;
    EXPECT_LE(lowest, baseline);
}

TEST_F(menu_test, progress_draws_only_when_it_grows) {
    window_record bar;
    init_window(&bar, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 100, 100, 200, 20);
    draw_progress(&bar, 0);
    draw_progress(&bar, 0.5);
    std::vector<uint8_t> half = screen_copy();
    int fill = colour_slots[SLOT_PROGRESS];
    EXPECT_EQ(pixel(101, 101), fill);
    EXPECT_EQ(pixel(199, 101), fill);
    EXPECT_EQ(pixel(200, 101), bar.colour);
    draw_progress(&bar, 0.4);                      // less: nothing drawn
    EXPECT_EQ(screen_copy(), half);
    draw_progress(&bar, 0.5);                      // the same: nothing drawn
    EXPECT_EQ(screen_copy(), half);
    draw_progress(&bar, 0);                        // starts over
    EXPECT_EQ(pixel(101, 101), bar.colour);
    draw_progress(&bar, 0.3);
    EXPECT_EQ(pixel(159, 101), fill);
    EXPECT_EQ(pixel(160, 101), bar.colour);
    // The percentage is written across both parts, each in the other's colour.
    int text_on_bar = 0, text_on_rest = 0;
    for (int y = 100; y < 120; y++)
        for (int x = 100; x < 300; x++) {
            if (x < 160 && pixel(x, y) == bar.colour) text_on_bar++;
            if (x >= 160 && pixel(x, y) == fill) text_on_rest++;
        }
    EXPECT_GT(text_on_bar + text_on_rest, 0);
    draw_progress(&bar, 7);                        // beyond 1: a full bar
    EXPECT_EQ(pixel(299, 119), fill);
    destroy_window(&bar);
}
