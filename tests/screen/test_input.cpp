// Event codes of keys and mouse, hot keys, the break test, beeps and delays.
#include "platform/headless.h"
#include "platform/timer.h"
#include "tests/screen/screen_fixture.h"

using input_test = screen_test;

// Takes the event a key gives.
static int event_of(const char *name) {
    uint16_t word = keymap_named_key(name);
    EXPECT_NE(word, 0) << name;
    kbd_store(word);
    int e = poll_event();
    push_back_event(0);
    return e;
}

TEST_F(input_test, every_special_key_gives_its_event_code) {
    struct {
        const char *key;
        int code;
    } cases[] = {
        {"F1", 0x13B}, {"F2", 0x13C}, {"F9", 0x143}, {"F10", 0x144}, {"F11", 0x185},
        {"F12", 0x186}, {"Alt-F4", EV_ESC}, {"Esc", EV_ESC}, {"Enter", EV_ENTER},
        {"Tab", EV_TAB}, {"Shift-Tab", EV_SHIFT_TAB}, {"Backspace", EV_BACKSPACE},
        {"Ctrl-c", EV_CTRL_C}, {"Up", EV_UP}, {"Down", EV_DOWN}, {"Left", EV_LEFT},
        {"Right", EV_RIGHT}, {"Home", EV_HOME}, {"End", EV_END}, {"PgUp", EV_PGUP},
        {"PgDn", EV_PGDN}, {"Ins", EV_INS}, {"Del", EV_DEL}, {"Center", EV_CENTRE},
        {"Ctrl-Left", EV_CTRL_LEFT}, {"Ctrl-Right", EV_CTRL_RIGHT}, {"Ctrl-Home", EV_CTRL_HOME},
        {"Ctrl-End", EV_CTRL_END}, {"Ctrl-PgUp", EV_CTRL_PGUP}, {"Ctrl-PgDn", EV_CTRL_PGDN},
        {"Ctrl-Up", EV_CTRL_UP}, {"Ctrl-Down", EV_CTRL_DOWN},
        // The grey keys report character E0h: the same codes as the keypad's.
        {"Grey-Up", EV_UP}, {"Grey-Down", EV_DOWN}, {"Grey-Left", EV_LEFT},
        {"Grey-Right", EV_RIGHT}, {"Grey-Home", EV_HOME}, {"Grey-End", EV_END},
        {"Grey-PgUp", EV_PGUP}, {"Grey-PgDn", EV_PGDN}, {"Grey-Ins", EV_INS},
        {"Grey-Del", EV_DEL}, {"Alt-Grey-Up", EV_ALT_UP}, {"Alt-Grey-Down", EV_ALT_DOWN},
        {"Alt-Grey-Left", EV_ALT_LEFT}, {"Alt-Grey-Right", EV_ALT_RIGHT},
        {"a", 'a'}, {"Shift-a", 'A'}, {"7", '7'}, {"-", '-'},
    };
    for (const auto &c : cases) EXPECT_EQ(event_of(c.key), c.code) << c.key;
    // The Cyrillic letters arrive as their code page 866 characters.
    kbd_store(keymap_text_key(0xE0, 0));
    EXPECT_EQ(poll_event(), 0xE0);
}

TEST_F(input_test, hot_keys_of_all_letters_and_digits_are_their_alt_keys) {
    for (char c = 'a'; c <= 'z'; c++) {
        std::string alt = std::string("Alt-") + c;
        int code = event_of(alt.c_str());
        EXPECT_EQ(hotkey_code(c), code) << c;
        EXPECT_EQ(hotkey_code(c - 'a' + 'A'), code) << c;
        char label[3] = {'&', c, 0};
        EXPECT_EQ(label_hotkey(label), code) << c;
    }
    for (char c = '0'; c <= '9'; c++) {
        std::string alt = std::string("Alt-") + c;
        EXPECT_EQ(hotkey_code(c), event_of(alt.c_str())) << c;
    }
    EXPECT_EQ(hotkey_code('f'), 0x121);
    EXPECT_EQ(hotkey_code('F'), 0x121);
    EXPECT_EQ(hotkey_code('0'), 0x181);
    EXPECT_EQ(hotkey_code('1'), 0x178);
    EXPECT_EQ(hotkey_code('-'), '-');
    EXPECT_EQ(hotkey_code(0xA0), 0xA0);  // a Cyrillic letter has no Alt code
    EXPECT_EQ(label_hotkey("&Open"), 0x118);
    EXPECT_EQ(label_hotkey("Open"), 0);
    EXPECT_EQ(label_hotkey("Save &as"), 0x11E);
    EXPECT_EQ(label_hotkey("Trailing&"), 0);
}

TEST_F(input_test, mouse_modes_translate_buttons_and_moves) {
    ASSERT_TRUE(mouse_present());
    for (int mode : {MOUSE_MODE_NONE, MOUSE_MODE_RELATIVE, MOUSE_MODE_POINTER}) {
        set_mouse_mode(mode);
        mouse_host_button(MOUSE_RIGHT, true);
        mouse_host_button(MOUSE_RIGHT, false);
        EXPECT_EQ(wait_event(), EV_ESC) << mode;  // a right click is Esc in every mode
        mouse_host_button(MOUSE_LEFT, true);
        mouse_host_button(MOUSE_LEFT, false);
        EXPECT_EQ(wait_event(), mode == MOUSE_MODE_POINTER ? EV_MOUSE_CLICK : EV_ENTER) << mode;
    }
    // Pointer mode: the click's position is kept.
    mouse_host_move_to(200, 150);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_EQ(pointer_position().x, 200);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    EXPECT_EQ(wait_event(), EV_MOUSE_CLICK);
    EXPECT_EQ(pointer_position().y, 150);
    // Relative mode: a move of 5 counts right gives its delta, and the hidden
    // pointer stays where it went, so that its pixel is known.
    EXPECT_EQ(set_mouse_mode(MOUSE_MODE_RELATIVE), MOUSE_MODE_POINTER);
    mouse_host_move_by(5, 0);
    EXPECT_EQ(wait_event(), EV_MOUSE_MOVE);
    EXPECT_EQ(mouse_delta().x, 5);
    EXPECT_EQ(mouse_delta().y, 0);
    EXPECT_EQ(mouse_state().x, 205);
    EXPECT_EQ(pointer_position().x, 205);
    EXPECT_EQ(pointer_position().y, 150);
    mouse_host_move_by(0, -150);
    EXPECT_EQ(wait_event(), EV_MOUSE_MOVE);
    EXPECT_EQ(mouse_delta().y, -150);
    // A press after which the pointer moved on: the move to the press first.
    mouse_host_move_to(300, 20);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    mouse_host_move_to(400, 30);
    EXPECT_EQ(wait_event(), EV_MOUSE_MOVE);
    EXPECT_EQ(pointer_position().x, 300);
    EXPECT_EQ(pointer_position().y, 20);
    EXPECT_EQ(wait_event(), EV_ENTER);
    EXPECT_EQ(wait_event(), EV_MOUSE_MOVE);
    EXPECT_EQ(pointer_position().x, 400);
    // The program places the pointer without an event.
    pointer_place(10, 10);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_EQ(mouse_state().x, 10);
    // Mode none ignores movement.
    set_mouse_mode(MOUSE_MODE_NONE);
    mouse_host_move_by(7, 7);
    EXPECT_EQ(poll_event(), 0);
}

TEST_F(input_test, both_buttons_between_polls_give_esc_then_enter) {
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    mouse_host_button(MOUSE_RIGHT, true);
    mouse_host_button(MOUSE_RIGHT, false);
    EXPECT_EQ(wait_event(), EV_ESC);
    EXPECT_EQ(wait_event(), EV_ENTER);
    EXPECT_EQ(poll_event(), 0);
}

TEST_F(input_test, pending_event_is_peeked_taken_and_pushed_back) {
    key("x");
    EXPECT_EQ(poll_event(), 'x');
    EXPECT_EQ(poll_event(), 'x');  // still pending
    EXPECT_EQ(wait_event(), 'x');
    EXPECT_EQ(poll_event(), 0);
    push_back_event(EV_F1);
    EXPECT_EQ(wait_event(), EV_F1);
    // The break test eats what it sees.
    key("x");
    EXPECT_EQ(user_break_requested(), 0);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_EQ(user_break_requested(), 0);
    for (const char *k : {"Esc", "Ctrl-c"}) {
        key(k);
        EXPECT_EQ(user_break_requested(), 1) << k;
    }
    push_back_event(255);
    EXPECT_EQ(user_break_requested(), 1);
}

TEST_F(input_test, a_pointer_excluded_while_drawing_comes_back_when_polled) {
    set_mouse_mode(MOUSE_MODE_POINTER);
    mouse_host_move_to(100, 100);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_TRUE(mouse_visible());
    pointer_exclude_area(97, 90, 120, 110);  // widened to columns 96..127
    EXPECT_FALSE(mouse_visible());
    mouse_host_move_to(300, 300);            // frozen: the pointer stays
    EXPECT_EQ(mouse_state().x, 100);
    EXPECT_EQ(poll_event(), 0);              // idle: shown and movable again
    EXPECT_TRUE(mouse_visible());
    mouse_host_move_to(300, 300);
    EXPECT_EQ(mouse_state().x, 300);
    // Outside mode 2 nothing is excluded.
    set_mouse_mode(MOUSE_MODE_NONE);
    pointer_exclude_area(0, 0, 639, 479);
    mouse_host_move_to(10, 10);
    EXPECT_EQ(mouse_state().x, 10);
}

// Drawing loops poll at every step: polls that find nothing pass one
// millisecond of script time each, as a look at the empty keyboard queue
// does, and still see whatever arrives after them.
TEST_F(input_test, empty_polls_pass_script_time_and_see_what_arrives_next) {
    set_mouse_mode(MOUSE_MODE_RELATIVE);
    while (poll_event() != 0) push_back_event(0);
    uint64_t start = headless_now_us();
    for (int i = 0; i < 5; i++) EXPECT_EQ(user_break_requested(), 0);
    EXPECT_EQ(headless_now_us() - start, 5000u);
    kbd_store(keymap_named_key("Esc"));
    EXPECT_EQ(user_break_requested(), 1);
    EXPECT_EQ(poll_event(), 0);
    pixel_pair at = pointer_position();
    mouse_host_move_to(at.x + 3, at.y);
    EXPECT_EQ(poll_event(), EV_MOUSE_MOVE);
    EXPECT_EQ(mouse_delta().x, 3);
    push_back_event(0);
    EXPECT_EQ(poll_event(), 0);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    EXPECT_EQ(poll_event(), EV_ENTER);
    push_back_event(0);
    // The program's own changes of mode and position are looked at afresh:
    // in mode 2 a host move made while polls found nothing is no event, the
    // pointer only follows it; a click then picks the new place.
    EXPECT_EQ(poll_event(), 0);
    set_mouse_mode(MOUSE_MODE_POINTER);
    EXPECT_EQ(poll_event(), 0);
    mouse_host_move_to(200, 150);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_EQ(pointer_position().x, 200);
    set_mouse_position(50, 60);
    EXPECT_EQ(poll_event(), 0);
    EXPECT_EQ(pointer_position().x, 50);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    EXPECT_EQ(poll_event(), EV_MOUSE_CLICK);
    EXPECT_EQ(pointer_position().x, 50);
    EXPECT_EQ(pointer_position().y, 60);
    push_back_event(0);
}

TEST_F(input_test, beep_and_delays_run_on_the_elapsed_clock) {
    std::streamoff mark = trace_mark();
    uint64_t start = timer_ms();
    beep();
    EXPECT_GE(timer_ms() - start, 27u);
    std::vector<std::string> tones;
    for (const std::string &line : trace_since(mark))
        if (line.rfind("tone", 0) == 0) tones.push_back(line);
    EXPECT_EQ(tones, (std::vector<std::string>{"tone 880", "tone 750", "tone 0"}));
    start = timer_ms();
    uint32_t ticks = read_tick_count();
    delay_ms(110);
    EXPECT_GE(timer_ms() - start, 110u);
    EXPECT_GE(read_tick_count() - ticks, 2u);  // 18.2 ticks a second
}

TEST_F(input_test, wait_event_clears_the_status_lock) {
    status_printf("!Out of memory");
    EXPECT_TRUE(status_locked());
    key("a");
    EXPECT_EQ(poll_event(), 'a');
    EXPECT_TRUE(status_locked());  // polling leaves it
    EXPECT_EQ(wait_event(), 'a');
    EXPECT_FALSE(status_locked());
}
