#include "lib/input.h"

#include <csignal>

#include "lib/menu.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "platform/video.h"

static int input_pending = 0;             // the pending event, 0 when none
static bool input_mouse = false;          // a mouse driver answered the reset
static int input_mode = MOUSE_MODE_NONE;
static pixel_pair input_last{0, 0};       // the driver's position at the last poll
static pixel_pair input_pointer{0, 0};    // pointer position pair (modes 1 and 2)
static pixel_pair input_delta{0, 0};      // mode 1: movement of the last 200h
static bool input_enter_owed = false;     // mode 1: a left press whose move came first
static bool input_visible = false;        // we showed the pointer (driver count 0)
static bool input_hidden_for_drawing = false;
static bool input_frozen = false;
static int input_ega_hides = 0;
// The last poll found no key, press or movement, and the machine's input word
// was input_quiet_seq before it looked: until input arrives, or the program
// moves, confines or resets the pointer, another look finds nothing either.
static bool input_quiet = false;
static uint32_t input_quiet_seq = 0;

bool pointer_driver_reset() {
    input_quiet = false;
    int buttons = 0;
    input_visible = false;
    return mouse_reset(&buttons);
}

pixel_pair pointer_driver_state(unsigned *buttons) {
    mouse_status s = mouse_state();
    if (buttons) *buttons = s.buttons;
    return pixel_pair{s.x, s.y};
}

unsigned pointer_button_presses(int button, pixel_pair *where) {
    mouse_press_info p = mouse_presses(button);
    if (where) *where = pixel_pair{p.x, p.y};
    return p.count;
}

void pointer_move_to_stored() {
    input_quiet = false;
    mouse_set_position(input_pointer.x, input_pointer.y);
}

static void input_show_pointer(bool show) {
    if (show == input_visible) return;
    if (show) mouse_show();
    else mouse_hide();
    input_visible = show;
}

void input_init(bool mode_changed) {
    input_quiet = false;
    // Ctrl-C must reach the program as key 3, not end it.
    std::signal(SIGINT, SIG_IGN);
    input_last = pointer_driver_state(nullptr);
    input_mouse = pointer_driver_reset();
    if (mode_changed) input_last = pointer_driver_state(nullptr);
    input_pointer = input_last;
    input_mode = MOUSE_MODE_NONE;
    // Take and discard every event already waiting.
    input_pending = 0;
    while (kbd_count() > 0) kbd_read(kbd_enhanced);
    if (input_mouse) {
        pointer_button_presses(MOUSE_LEFT, nullptr);
        pointer_button_presses(MOUSE_RIGHT, nullptr);
    }
}

// The event code of a BIOS key word.
static int input_key_event(uint16_t word) {
    int character = word & 0xFF, scan = word >> 8;
    int code = (character == 0 || (character == 0xE0 && scan != 0)) ? 0x100 + scan : character;
    return code == EV_ALT_F4 ? EV_ESC : code;
}

// The event of a button press counted since the last poll (it becomes the
// pending one), or 0. A right press wins; a left press of the same moment
// stays counted for the next poll.
static int input_button_event() {
    if (pointer_button_presses(MOUSE_RIGHT, nullptr) > 0) return input_pending = EV_ESC;
    pixel_pair where;
    if (pointer_button_presses(MOUSE_LEFT, &where) == 0) return 0;
    if (input_mode == MOUSE_MODE_POINTER) {
        input_pointer = where;
        return input_pending = EV_MOUSE_CLICK;
    }
    if (input_mode == MOUSE_MODE_RELATIVE &&
        (where.x != input_last.x || where.y != input_last.y)) {
        // First the move to where the press was, then the press.
        input_delta = pixel_pair{where.x - input_last.x, where.y - input_last.y};
        input_pointer = input_last = where;
        input_enter_owed = true;
        return input_pending = EV_MOUSE_MOVE;
    }
    return input_pending = EV_ENTER;
}

// The next key, press or movement from the drivers, 0 when there is none;
// script_played: a headless script was already played on for this poll.
static int input_poll_devices(bool script_played) {
    int key = script_played ? kbd_peek_queued(kbd_enhanced) : kbd_peek(kbd_enhanced);
    if (key >= 0) {
        input_pending = input_key_event(kbd_read(kbd_enhanced));
        if (input_pending) return input_pending;
    }
    if (input_enter_owed) {
        input_enter_owed = false;
        return input_pending = EV_ENTER;
    }
    // Mode 1 takes the presses first: a click picks the place where it was
    // made, also when the pointer moved on before this poll.
    bool presses_first = input_mode == MOUSE_MODE_RELATIVE;
    if (presses_first) {
        int event = input_button_event();
        if (event) return event;
    }
    if (input_mode == MOUSE_MODE_RELATIVE || input_mode == MOUSE_MODE_POINTER) {
        pixel_pair at = pointer_driver_state(nullptr);
        if (at.x != input_last.x || at.y != input_last.y) {
            // The host's pointer is absolute and stays where the user puts
            // it: mode 1 reports the movement and keeps the position, so that
            // a cursor can follow the pointer pixel for pixel.
            input_delta = pixel_pair{at.x - input_last.x, at.y - input_last.y};
            input_pointer = input_last = at;
            if (input_mode == MOUSE_MODE_RELATIVE) return input_pending = EV_MOUSE_MOVE;
        }
    }
    if (!presses_first) {
        int event = input_button_event();
        if (event) return event;
    }
    return 0;
}

int poll_event() {
    if (input_pending) return input_pending;
    if (!input_mouse) {
        if (kbd_peek(kbd_enhanced) >= 0) input_pending = input_key_event(kbd_read(kbd_enhanced));
        return input_pending;
    }
    // Drawing loops poll for Esc at every step: while nothing arrives, the
    // drivers' state is not read again.
    bool script_played = false;
    if (!input_quiet || !machine_input_unchanged(input_quiet_seq, &script_played)) {
        uint32_t seq = machine_input_seq();
        input_quiet = false;
        int event = input_poll_devices(script_played);
        if (event) return event;
        input_quiet = true;
        input_quiet_seq = seq;
    }
    // Nothing happened: the pointer comes back after drawing.
    if (input_hidden_for_drawing && input_mode == MOUSE_MODE_POINTER) {
        mouse_show();
        input_visible = true;
        input_hidden_for_drawing = false;
    }
    if (input_frozen) {
        pointer_full_range();
        input_frozen = false;
    }
    return 0;
}

int wait_event() {
    int event;
    while ((event = poll_event()) == 0) machine_wait_input(-1);
    input_pending = 0;
    status_clear_lock();
    return event;
}

void push_back_event(int code) { input_pending = code; }

int user_break_requested() {
    int event = poll_event();
    if (!event) return 0;
    input_pending = 0;
    return event == EV_CTRL_C || event == EV_ESC || event == EV_BREAK;
}

int current_mouse_mode() { return input_mode; }
bool mouse_present() { return input_mouse; }
pixel_pair pointer_position() { return input_pointer; }
pixel_pair mouse_delta() { return input_delta; }

int set_mouse_mode(int mode) {
    input_quiet = false;
    int previous = input_mode;
    if (mode == previous) return previous;
    input_mode = mode;
    input_enter_owed = false;
    if (!input_mouse) return previous;
    if (previous == MOUSE_MODE_RELATIVE) pointer_full_range();
    switch (mode) {
    case MOUSE_MODE_RELATIVE:
        // The pointer is hidden and stays where it is; its movement becomes
        // 200h events (see poll_event).
        input_show_pointer(false);
        input_last = pointer_driver_state(nullptr);
        input_pointer = input_last;
        break;
    case MOUSE_MODE_POINTER:
        if (previous == MOUSE_MODE_RELATIVE) pointer_move_to_stored();
        input_last = pointer_driver_state(nullptr);
        input_pointer = input_last;
        input_show_pointer(true);
        break;
    default:
        input_show_pointer(false);
        break;
    }
    return previous;
}

void pointer_place(int x, int y) {
    input_quiet = false;
    if (!input_mouse || input_mode == MOUSE_MODE_NONE) return;
    mouse_set_position(x, y);
    input_last = input_pointer = pointer_driver_state(nullptr);
}

void pointer_set_range(int x1, int y1, int x2, int y2) {
    input_quiet = false;
    if (!input_mouse) return;
    mouse_set_x_range(x1, x2);
    mouse_set_y_range(y1, y2);
    input_last = input_pointer = pointer_driver_state(nullptr);
}

int set_mouse_position(int x, int y) {
    input_quiet = false;
    input_pointer = pixel_pair{x, y};
    if (input_mouse && input_mode == MOUSE_MODE_POINTER) {
        mouse_set_position(x, y);
        input_last = pointer_driver_state(nullptr);
    }
    int event = poll_event();
    if (event == EV_MOUSE_CLICK) input_pending = 0;
    return event;
}

static int input_floor8(int v) { return v - (((v % 8) + 8) % 8); }

void pointer_exclude_area(int x1, int y1, int x2, int y2) {
    if (!input_mouse || input_mode != MOUSE_MODE_POINTER) return;
    pointer_freeze();
    mouse_conditional_off(input_floor8(x1), y1, input_floor8(x2 + 1 + 7) - 1, y2);
    input_hidden_for_drawing = true;
}

void pointer_freeze() {
    input_quiet = false;
    if (!input_mouse) return;
    pixel_pair at = pointer_driver_state(nullptr);
    mouse_set_x_range(at.x, at.x);
    mouse_set_y_range(at.y, at.y);
    input_frozen = true;
}

void pointer_full_range() {
    input_quiet = false;
    if (!input_mouse) return;
    mouse_set_x_range(0, video_width() - 1);
    mouse_set_y_range(0, video_height() - 1);
}

static bool input_is_ega() { return video_query().adapter != VIDEO_ADAPTER_VGA; }

void pointer_hide_for_drawing() {
    if (!input_is_ega()) return;
    if (input_ega_hides++ == 0 && input_mode == MOUSE_MODE_POINTER)
        set_mouse_mode(MOUSE_MODE_NONE);
}

void pointer_show_after_drawing() {
    if (!input_is_ega() || input_ega_hides == 0) return;
    if (--input_ega_hides == 0) set_mouse_mode(MOUSE_MODE_POINTER);
}

int hotkey_code(int c) {
    // Scan codes of the letter keys A..Z on a PC keyboard.
    static const uint8_t letter_scan[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'a' && c <= 'z') return 0x100 + letter_scan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return 0x100 + letter_scan[c - 'A'];
    if (c == '0') return 0x181;
    if (c >= '1' && c <= '9') return 0x178 + (c - '1');
    return c;
}

int label_hotkey(const char *label) {
    if (!label) return 0;
    for (const char *p = label; *p; p++)
        if (*p == '&') return p[1] ? hotkey_code(static_cast<uint8_t>(p[1])) : 0;
    return 0;
}

void speaker_tone(unsigned frequency) {
    if (frequency == 0) sound_off();
    else sound_tone(frequency);
}

void beep() {
    speaker_tone(880);
    delay_ms(9);
    speaker_tone(750);
    delay_ms(18);
    speaker_tone(0);
}

uint32_t read_tick_count() { return timer_ticks(); }

void calibrate_delay() {}

void delay_ms(int ms) {
    if (ms > 0) timer_delay_ms(ms);
}

void input_forget_for_test() {
    input_pending = 0;
    input_mouse = false;
    input_mode = MOUSE_MODE_NONE;
    input_last = input_pointer = input_delta = pixel_pair{0, 0};
    input_enter_owed = false;
    input_visible = false;
    input_hidden_for_drawing = false;
    input_frozen = false;
    input_ega_hides = 0;
}
