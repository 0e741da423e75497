// List box and scroll bar.
//
// A list box (control type 6) shows a column of strings, one a row, with one
// selected row, a vertical scroll bar that appears only when the items do not
// fit, type-ahead by first letter, paging and selection by mouse. A one-row
// list box with CONTROL_DROP_DOWN opens a temporary list of up to six rows
// under itself (run_dropdown_list). While the list has the focus,
// dialog_get_event runs list_box_key_loop.
//
// Scroll-bar clicks, served by the waits of dialog.h wherever a dialog waits:
// an arrow moves the view one row (the arrow flashes), a click on the track
// above or below the thumb moves it one page (the visible rows less one, at
// least one); the selection stays where it is. The thumb is not dragged.
//
// The item array belongs to the list (list_grow_items makes it, list_free_items
// frees it); the strings stay the caller's. A temporary drop-down list shares
// its list's array.
#pragma once

#include <cstdint>

#include "lib/dialog.h"

struct list_box_record {
    control_record control;    // first: a list box is a control
    const char **items;        // capacity entries, the first last + 1 used; nullptr when none
    int32_t capacity;          // entries allocated
    int32_t last;              // index of the last item, -1 when empty
    int32_t selected;          // selected index, -1 for none
    int32_t top;               // index of the first visible row
    int32_t rows_minus_one;    // visible rows - 1
    control_record up_arrow;   // scroll bar's up arrow (character DBh)
    control_record down_arrow; // scroll bar's down arrow (DCh), or a drop-down's arrow (DAh)
    window_record scroll_bar;  // type 7, at the list's right; disabled when never used
    window_record thumb;       // child of the scroll bar
};

inline list_box_record *as_list_box(control_record *c) {
    return reinterpret_cast<list_box_record *>(c);
}

// List box, child of the current window. Rows are ch + 1 pixels; a list of
// more than one row is cut to whole rows. Shorter than three button heights,
// it never shows a scroll bar (a drop-down gets its arrow instead). Empty, no
// selection; drawn at once with STYLE_SHOWN.
void create_list_box(list_box_record *list, unsigned style, int x, int y, int width, int height);
int list_box_width_for_chars(int n);     // n cw + scroll bar width + 4
int32_t list_box_height_for_rows(int n); // n (ch + 1)

void draw_list_box(list_box_record *list);
// Draws the list anew whole, its scroll bar or drop-down arrow included, for
// a screen area that could not be saved.
void redraw_list_box_whole(list_box_record *list);
// Redraws row index when it is visible.
void draw_list_row(list_box_record *list, int32_t index);
// Selects index (-1: none), scrolling it into view, with the least redrawing.
void list_set_selection(list_box_record *list, int32_t index);
// Makes new_top the first visible row (moving the image for one row).
void list_scroll_to(list_box_record *list, int32_t new_top);
// Makes room for one more item pointer. Raises ERR_OUT_OF_MEMORY.
void list_grow_items(list_box_record *list);
// Appends an item (the string stays the caller's). Raises ERR_OUT_OF_MEMORY.
void list_append_item(list_box_record *list, const char *item);
// Empties the list: last -1, no selection, top 0 (the array is kept).
void list_clear_items(list_box_record *list);
// Frees the item array (the list is then empty).
void list_free_items(list_box_record *list);
// Shows or hides the scroll bar as the items need and places its thumb.
void update_list_scroll_bar(list_box_record *list);

// The list's loop: keys, clicks and type-ahead. Returns DIALOG_ACTIVATED after
// a selection, Enter and Esc as keys, and what dialog_key_loop made of keys
// the list does not use.
dialog_event list_box_key_loop(list_box_record *list);
// Opens a drop-down's temporary list and runs it; returns the event that
// ended it (for the list itself, or for another control).
dialog_event run_dropdown_list(list_box_record *list);

// Serves a left click at (x, y) when it lies on a shown scroll bar (arrow or
// track) inside window; true when it did.
bool list_serve_scroll_bar_click(window_record *window, int x, int y);
