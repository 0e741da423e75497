// Menus, the status line and the progress bar.
//
// Interactive programs are driven by vertical pop-up menus built from static
// tables of menu_item; one menu window at the top of the main area is reused
// by every menu call. Messages, prompts and errors go to the status line at
// the bottom of the screen, whose first character selects the kind:
//   '!'  an error: error colours, a beep, and a lock until the next event is
//        taken (wait_event); plain messages meanwhile do not replace it
//   '$'  a message that stays, locked likewise
//   '+'  text appended after the last message
//   tab  the right-hand field of the last 15 cells
//   any other first character: a plain message, drawn whole.
// A progress bar fills a window in proportion, with the percentage across it.
//
// This module owns the menu window, the status line's state (kind of the last
// message, length of the last text, the lock) and the progress bar's last
// value (one for all bars: callers draw 0 before a bar's first value).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "lib/window.h"

enum menu_item_flag : uint8_t {
    MENU_KEEP_OPEN = 0x01,     // the menu stays open after this entry is chosen
    MENU_CHECKED = 0x02,       // a check mark (character FBh) before the label
    MENU_DISABLED = 0x04,      // drawn greyed, not selectable
    MENU_INERT = 0x08,         // drawn normally, not selectable
    MENU_SEPARATOR = 0x10,     // with no label: a line instead of a gap
    MENU_END = 0x80,           // ends the table
};

// One entry of a static menu table; the table ends with an entry flagged MENU_END.
struct menu_item {
    uint8_t flags;          // menu_item_flag bits
    uint8_t code;           // returned when chosen
    const char *label;      // markup text with an '&' hot key; nullptr: a gap (or a line)
    const char *help;       // status line text while the entry is selected; nullptr: none
};

// Runs the menu: returns the chosen entry's code, or -1 for Esc or when no
// entry is selectable. nullptr closes the open menu window and returns -1.
// The entry whose code is default_code starts selected (else the first).
int popup_menu(const menu_item *items, int default_code);
// Draws one entry of the current (menu) window: its band from y, height rows,
// width pixels; the text on y + baseline.
void draw_menu_item(const menu_item *item, int y, int width, int height, int baseline,
                    int selected);
// The menu window (shown while a menu is open).
window_record *menu_window();

// Formats and shows a status message (see above); nullptr does nothing.
void status_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void status_vprintf(const char *format, va_list args);
// Clears the status line's lock; wait_event calls it.
void status_clear_lock();
bool status_locked();

// Fills the window's left fraction (0..1) in slot 54 with the percentage
// centred across the bar. Draws only when the percentage grew since the last
// call; a fraction below 1% starts over.
void draw_progress(window_record *window, double fraction);

// Testing: forgets the menu window, the status state and the progress value.
void menu_forget_for_test();
