// Message boxes, the colour scheme dialog and the fatal error box.
#include "lib/message_box.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "lib/colour_scheme.h"
#include "tests/dialog/dialog_fixture.h"

using message_box_test = dialog_test;

enum { CODE_OK = 10, CODE_CANCEL = 11, CODE_MAYBE = 12 };

static const menu_item ok_cancel[] = {
    {0, CODE_OK, "OK", "Accept"},
    {0, CODE_CANCEL, "Cancel", "Leave it"},
    {MENU_END, 0, nullptr, nullptr},
};

static const menu_item with_disabled[] = {
    {0, CODE_OK, "&Yes", "Accept"},
    {MENU_DISABLED, CODE_MAYBE, "&Maybe", "Not now"},
    {0, CODE_CANCEL, "&No", "Leave it"},
    {MENU_END, 0, nullptr, nullptr},
};

static const menu_item all_disabled[] = {
    {MENU_DISABLED, CODE_OK, "OK", nullptr},
    {MENU_END, 0, nullptr, nullptr},
};

// The number of text lines of the last box shown, from its saved rectangle:
// button height + 4 ch + lines ch, plus the 3-D frame on both sides.
static int box_lines(int ch) {
    const gfx_rect &r = saved_rects.back();
    int inner = r.y2 - r.y1 + 1 - 2 * screen_params.frame_thickness;
    return (inner - screen_params.button_height - 4 * ch) / ch;
}

static std::vector<std::string> only(const std::vector<std::string> &lines, const char *kind) {
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.compare(0, std::strlen(kind), kind) == 0) out.push_back(l);
    return out;
}

TEST_F(message_box_test, a_carriage_return_breaks_only_where_the_line_is_too_wide) {
    use_test_save_under();
    // The text width is 34 cells; 5/4 of it hold 42 characters.
    std::string half(20, 'a');
    keys({"Enter"});
    message_box(ok_cancel, CODE_OK, "%s\r%s", half.c_str(), half.c_str());   // 41: one line
    EXPECT_EQ(box_lines(ch), 1);
    keys({"Enter"});
    message_box(ok_cancel, CODE_OK, "%s\r%s!!", half.c_str(), half.c_str());   // 43: two
    EXPECT_EQ(box_lines(ch), 2);
    keys({"Enter"});
    message_box(ok_cancel, CODE_OK, "one\ntwo\rthree\n");   // line feeds always break
    EXPECT_EQ(box_lines(ch), 3);
}

TEST_F(message_box_test, the_default_button_has_the_focus_and_arrows_move_it) {
    std::streamoff mark = dialog_trace_mark();
    keys({"Enter"});
    EXPECT_EQ(message_box(ok_cancel, CODE_CANCEL, "Save %s?", "coax.pbm"), CODE_CANCEL);
    keys({"Right", "Enter"});   // nothing on the right of Cancel
    EXPECT_EQ(message_box(ok_cancel, CODE_CANCEL, "Save?"), CODE_CANCEL);
    keys({"Left", "Enter"});
    EXPECT_EQ(message_box(ok_cancel, CODE_CANCEL, "Save?"), CODE_OK);
    keys({"Esc"});
    EXPECT_EQ(message_box(ok_cancel, CODE_OK, "Save?"), -1);
    std::vector<std::string> trace = dialog_trace_since(mark);
    EXPECT_EQ(only(trace, "message"),
              (std::vector<std::string>{"message Save coax.pbm?", "message Save?",
                                        "message Save?", "message Save?"}));
    EXPECT_EQ(only(trace, "button"),
              (std::vector<std::string>{"button Cancel", "button Cancel", "button OK",
                                        "button Esc"}));
    // The focused button's help is on the status line, and follows the focus.
    std::vector<std::string> status = only(trace, "status");
    ASSERT_GE(status.size(), 5u);
    EXPECT_EQ(status[0], "status Leave it");
    EXPECT_NE(std::find(status.begin(), status.end(), "status Accept"), status.end());
    // The box is gone, and the screen under it painted again.
    EXPECT_EQ(open_dialog_count(), 0);
}

TEST_F(message_box_test, disabled_buttons_are_passed_over) {
    keys({"Right", "Enter"});   // from Yes over the disabled Maybe to No
    EXPECT_EQ(message_box(with_disabled, CODE_MAYBE, "Go on?"), CODE_CANCEL);
    keys({"Alt-m", "Enter"});   // its hot key does nothing either
    EXPECT_EQ(message_box(with_disabled, CODE_OK, "Go on?"), CODE_OK);
    std::streamoff mark = dialog_trace_mark();
    EXPECT_EQ(message_box(all_disabled, CODE_OK, "Nothing to choose"), -1);
    EXPECT_EQ(only(dialog_trace_since(mark), "button"),
              std::vector<std::string>{"button none enabled"});
}

TEST_F(message_box_test, a_click_chooses_a_button) {
    // Where the No button will be: the box is centred, its buttons one cell
    // height above its bottom.
    int b = 8 * cw, gap = 4 * cw, row = 3 * b + 2 * gap;
    int width = 34 * cw > row ? 34 * cw + 4 * cw : row + 4 * cw;
    int height = screen_params.button_height + 5 * ch;
    int t = screen_params.frame_thickness;
    int x0 = t + (640 - 2 * t - width) / 2, y0 = t + (root_window.y2 + 1 - 2 * t - height) / 2;
    int no_x = x0 + (width - row) / 2 + 2 * (b + gap) + b / 2;
    int no_y = y0 + height - ch - screen_params.button_height / 2;
    script("click left " + std::to_string(no_x) + " " + std::to_string(no_y) + "\n");
    EXPECT_EQ(message_box(with_disabled, CODE_OK, "Go on?"), CODE_CANCEL);
    EXPECT_EQ(current_mouse_mode(), MOUSE_MODE_NONE);   // the box's pointer mode is over
}

TEST_F(message_box_test, the_colour_scheme_dialog) {
    std::streamoff mark = dialog_trace_mark();
    EXPECT_STREQ(current_color_scheme(), "");
    keys({"Enter"});   // the current scheme: nothing changes
    EXPECT_EQ(choose_color_scheme(), nullptr);
    keys({"Down", "Esc"});
    EXPECT_EQ(choose_color_scheme(), nullptr);
    keys({"Down", "Down", "Enter"});
    EXPECT_STREQ(choose_color_scheme(), "l");
    keys({"Alt-h", "Tab", "Space"});   // Hardcopy, then the OK button
    EXPECT_STREQ(choose_color_scheme(), "g");
    keys({"Alt-c", "Tab", "Tab", "Enter"});   // Full Color, then Cancel
    EXPECT_EQ(choose_color_scheme(), nullptr);
    std::vector<std::string> status = only(dialog_trace_since(mark), "status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0], "status Select one of available color schemes");
    EXPECT_EQ(colour_slots[SLOT_SCHEME], 0);   // choosing loads nothing

    // Options, Colors: nothing chosen, nothing redrawn; a scheme whose file
    // is not there (none lies beside this test program) changes nothing.
    static int redraws = 0;
    keys({"Esc"});
    EXPECT_FALSE(cmd_colors([] { redraws++; }));
    mark = dialog_trace_mark();
    keys({"Down", "Enter"});
    EXPECT_FALSE(cmd_colors([] { redraws++; }));
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(colour_slots[SLOT_SCHEME], 0);
    status = only(dialog_trace_since(mark), "status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().compare(0, 44, "status !Cannot load the screen configuration"), 0)
        << status.back();
}

TEST_F(message_box_test, the_fatal_box_ends_the_program_with_code_1) {
    std::streamoff mark = dialog_trace_mark();
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        keys({"Enter"});
        fatal_error_box("The model file %s is damaged.", "coax.mod");
        _exit(99);   // never reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::vector<std::string> trace = dialog_trace_since(mark);
    EXPECT_EQ(dialog_beeps(trace), 1);
    EXPECT_EQ(only(trace, "message"),
              std::vector<std::string>{"message The model file coax.mod is damaged."});
    EXPECT_EQ(only(trace, "button"), std::vector<std::string>{"button OK"});
    EXPECT_EQ(only(trace, "end"), std::vector<std::string>{"end 1"});
}
