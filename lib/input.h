// Keyboard, mouse, speaker and timing.
//
// All user input arrives as one stream of 16-bit event codes: keys from the
// machine's keyboard queue and mouse movement and button presses translated
// into the same code space. One event can be pending: routines peek at it
// (poll_event), take it (wait_event) or push one back. The module also hides
// the mouse pointer while the screen is drawn under it, beeps, and waits for
// given milliseconds.
//
// Event codes:
//   1..255        the character of a key (ASCII or code page 866); 3 is Ctrl-C
//   100h + scan   an extended key (function, cursor and Alt keys), also for the
//                 grey keys that report character E0h
//   27            Esc; also Alt-F4 and any right mouse button press
//   13            Enter; also a left press when the mouse mode is not 2
//   200h          mouse moved, in mode 1; the movement is in mouse_delta(), the
//                 pointer's pixel in pointer_position()
//   201h          left press in mode 2; the position is in pointer_position()
//   0             no event (only from polling)
// Mouse modes: 0 none (pointer hidden, movement ignored), 1 relative
// (movement becomes 200h, the pointer hidden), 2 pointer (visible, left
// presses become 201h). The host's pointer is absolute: in mode 1 it stays
// where the user moves it (it is not pulled back to a centre), so that the
// graphic cursor can stand on the pixel under it; a left press in mode 1 at
// a place the program has not yet seen the pointer at gives 200h for the move
// there first, then 13.
//
// This module owns the pending event and the mouse mode and positions. The
// status line's lock, which wait_event clears, is the menu module's.
#pragma once

#include <cstdint>

enum event_code : int {
    EV_NONE = 0,
    EV_CTRL_C = 3,
    EV_BACKSPACE = 8,
    EV_TAB = 9,
    EV_ENTER = 13,
    EV_ESC = 27,
    EV_BREAK = 255,
    EV_SHIFT_TAB = 0x10F,
    EV_F1 = 0x13B,
    EV_F10 = 0x144,
    EV_HOME = 0x147,
    EV_UP = 0x148,
    EV_PGUP = 0x149,
    EV_LEFT = 0x14B,
    EV_CENTRE = 0x14C,
    EV_RIGHT = 0x14D,
    EV_END = 0x14F,
    EV_DOWN = 0x150,
    EV_PGDN = 0x151,
    EV_INS = 0x152,
    EV_DEL = 0x153,
    EV_ALT_F4 = 0x16B,     // never delivered: it becomes EV_ESC
    EV_CTRL_LEFT = 0x173,
    EV_CTRL_RIGHT = 0x174,
    EV_CTRL_END = 0x175,
    EV_CTRL_PGDN = 0x176,
    EV_CTRL_HOME = 0x177,
    EV_CTRL_PGUP = 0x184,
    EV_F11 = 0x185,
    EV_F12 = 0x186,
    EV_CTRL_UP = 0x18D,
    EV_CTRL_DOWN = 0x191,
    EV_ALT_UP = 0x198,
    EV_ALT_LEFT = 0x19B,
    EV_ALT_RIGHT = 0x19D,
    EV_ALT_DOWN = 0x1A0,
    EV_MOUSE_MOVE = 0x200,
    EV_MOUSE_CLICK = 0x201,
};

enum mouse_mode : int { MOUSE_MODE_NONE = 0, MOUSE_MODE_RELATIVE = 1, MOUSE_MODE_POINTER = 2 };

struct pixel_pair {
    int x, y;
};

// Starts input (the first screen configuration load calls it): the terminal's
// interrupt signal is ignored, so that Ctrl-C arrives as key 3; the mouse
// driver is reset (its answer is the mouse present flag); every event already
// waiting is discarded. mode_changed says whether the load set the video mode.
void input_init(bool mode_changed);

// The pending event, or a new one read now (then pending), or 0.
int poll_event();
// Waits for an event, takes it (nothing is pending after), clears the status
// line's lock and returns it.
int wait_event();
void push_back_event(int code);
// When an event is waiting, takes it and returns 1 for 3, 27 or 255, else 0.
int user_break_requested();

// Switches the mouse mode; returns the previous one.
int set_mouse_mode(int mode);
int current_mouse_mode();
bool mouse_present();
// Stores the pointer position (moving the pointer there in mode 2), then polls
// and returns the event, taking it when it is 201h.
int set_mouse_position(int x, int y);
// Modes 1 and 2: the pointer's last position (mode 2: or the last left press).
pixel_pair pointer_position();
pixel_pair mouse_delta();        // mode 1: movement of the last 200h event

// Modes 1 and 2: moves the pointer to the pixel (within its range) without
// an event: the program put it there.
void pointer_place(int x, int y);
// The pointer's range (functions 7 and 8), ends in either order; the pointer
// is kept inside it. pointer_full_range gives the whole screen again.
void pointer_set_range(int x1, int y1, int x2, int y2);

// In mode 2: freezes the pointer and hides it while it lies inside the
// rectangle widened to whole 8-pixel columns, until input is polled again.
void pointer_exclude_area(int x1, int y1, int x2, int y2);
void pointer_freeze();        // the pointer's range becomes its position
void pointer_full_range();    // range: the whole screen
// Counted hide and show around drawing; only an EGA adapter needs them.
void pointer_hide_for_drawing();
void pointer_show_after_drawing();

// The Alt code of a letter (either case) or digit: 100h plus the scan code of
// its key (A 11Eh ... Z 12Ch; 1..9 178h..180h, 0 181h); any other code as it is.
int hotkey_code(int character);
// hotkey_code of the character after the first '&' of label; 0 without one.
int label_hotkey(const char *label);

// 880 Hz for 9 ms, 750 Hz for 18 ms, then silence.
void beep();
// A tone of the frequency (the PC timer's divisor kept within 16 bits), 0 off.
void speaker_tone(unsigned frequency);
// The BIOS tick count (18.2065 Hz of elapsed time, 32-bit).
uint32_t read_tick_count();
// Measures the delay loop. Waits here are sleeps on the elapsed-time clock, so
// there is nothing to measure; kept so that start-up reads as designed.
void calibrate_delay();
void delay_ms(int ms);

// Mouse driver functions 0 (reset: true when a mouse is there), 3 (position
// and buttons), 5 (presses of a button since the last call, and where the
// last one was) and 4 (the pointer to the stored pointer position).
bool pointer_driver_reset();
pixel_pair pointer_driver_state(unsigned *buttons);
unsigned pointer_button_presses(int button, pixel_pair *where);
void pointer_move_to_stored();

// Testing: forgets the pending event and the mouse state. Not for programs.
void input_forget_for_test();
