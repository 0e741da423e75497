// SHELL's menu bar and its pull-down menus.
//
// Five menus on a bar across the top of the screen, each a static table of
// items; a bar entry's code is its menu's code (a multiple of 16) and an
// item's code is the menu's code plus the item's number, so that code & 0xFFF0
// names an item's menu. Items can be disabled (while no problem is open, for
// instance); a title whose items are all disabled is drawn disabled and
// skipped. The current entry's help text is on the status line.
//
// Keys: Left and Right move along the bar (wrapping), Down and Up through an
// open pull-down (wrapping, opening a closed one), Enter opens a pull-down or
// chooses its current item, Esc closes an open pull-down or leaves the bar,
// a letter chooses the open pull-down's item with that hot key or opens the
// title with it, Alt and a letter opens that title. Mouse: a click on a title
// opens it, a click on an item chooses it.
//
// Layout with the character cell cw x ch: bar height ch + ch / 4; a title
// takes its label's characters times cw plus 2 (cw + 1); pull-down rows are a
// bar height each, separators 2 (ch / 4) + 1 with a line across their middle,
// width max(10, longest label) cw + 2 (5 cw / 2), left edge one pixel right of
// the title's first column, top just below the bar.
//
// This module owns the menu tables, the bar window and the pull-down window.
#pragma once

#include <cstdint>

#include "lib/menu.h"

// One entry of a bar or of a pull-down. Flag bits as lib/menu.h's MENU_*:
// MENU_END ends a table, MENU_SEPARATOR (with no label) is a line, MENU_INERT
// is not selectable, MENU_DISABLED is greyed and not selectable, MENU_CHECKED
// has a check mark.
struct shell_menu_entry {
    uint8_t flags;            // MENU_* bits
    uint8_t code;             // menu code (bar) or command code (item)
    const char *label;        // markup with '&' before the hot key; nullptr for a separator
    shell_menu_entry *items;  // the pull-down's table (bar entries), nullptr for items
    const char *help;         // status-line text while the entry is current
    int16_t first, last;      // pixels: x range in the bar, y range in the pull-down
};

// Pixels of the bar's height: ch + ch / 4.
int menu_bar_height();

// Lays the bar out (titles' columns, items' rows), creates its window and
// draws it.
void layout_menu_bar();

// Draws the bar again with every title plain (after a change of colours).
void draw_menu_bar();

// Runs the bar from the menu of start_code (code & 0xFFF0; the first enabled
// menu when that one is disabled or unknown). Returns the chosen item's code,
// or -1 for Esc with no pull-down open.
int run_menu(int start_code);

// Opens the pull-down of a bar entry and returns the index of its first
// selectable item, -1 when it has none.
int draw_pulldown(shell_menu_entry *bar_entry);

// Draws a bar title, highlighted or plain.
void draw_menu_title(shell_menu_entry *entry, bool highlighted);

// Sets (on) or clears flag bits of one item (a code whose low nibble is not 0)
// or of every item of a menu (low nibble 0).
void set_menu_state(int code, int bits, bool on);

// The entry of a menu or item code, nullptr when there is none (for tests and
// the menu state).
const shell_menu_entry *find_menu_entry(int code);

// True when the title of a menu is drawn disabled: all its items are disabled.
bool menu_title_disabled(int menu_code);
