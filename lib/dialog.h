// Dialog controls and the dialog loop.
//
// A dialog is a window whose children are controls: labels, push buttons,
// radio buttons, check boxes, group boxes, edit fields (edit_field.h) and list
// boxes (list_box.h). Every control record begins with a window_record, so a
// control is a window of the window tree and the window module draws, hides
// and hit-tests it.
//
// One control has the focus. dialog_get_event runs the focused control's own
// loop (the line editor, the list box's loop, or the generic key loop here)
// until something happens, and returns a dialog_event: a key the dialog must
// handle, a focus move or an activation. Focus moves by Tab and Shift-Tab in
// child-list order, by the arrow keys to the nearest control in that
// direction, by Alt hot keys (the '&' letters of the labels) and by clicks.
//
// A dialog runs its own loop:
//     auto saved = save_control_states();
//     dialog_event ev = dialog_get_event(focused);
//     ... react (check boxes are already toggled, radio selections made,
//         edit buffers changed) ...
//     if (ev.control != focused) { set_focus(ev.control, focused); focused = ev.control; }
//     restore_control_states(saved);        // redraws what changed
// and ends on Esc, Enter or an activated OK or Cancel button.
//
// Control records belong to their callers, like every window record; a
// dialog destroys its window (and so its controls) before the records go out
// of scope. This module keeps no state of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/window.h"

// Control style bits, besides the window bits of window.h (0008h, 0200h,
// 0400h, 0800h, 2000h apply to controls as to windows). A bit may mean
// different things for different control types.
// Push buttons:
constexpr uint16_t CONTROL_PRESSED = 0x0001;     // pressed (drawn sunk)
constexpr uint16_t CONTROL_DEFAULT = 0x0100;     // the default button (Enter presses it)
// Radio buttons and check boxes:
constexpr uint16_t CONTROL_CHECKED = 0x0001;
// Edit fields:
constexpr uint16_t EDIT_RETURN_EACH_CHANGE = 0x0001;  // the editor returns after every change
constexpr uint16_t EDIT_UP_DOWN_END = 0x0002;    // Up and Down end the editing, returned
constexpr uint16_t EDIT_REPLACE = 0x0100;        // the next typed character replaces the text
// List boxes:
constexpr uint16_t LIST_CLICK_SELECTED_ENTERS = 0x0001;  // a click on the selected row: Enter
constexpr uint16_t LIST_SYSTEM_NAMES = 0x0004;   // the items are file names as the system has
                                                 // them, shown in the package's characters
constexpr uint16_t LIST_SIDE_SHOWN = 0x0008;     // scroll bar or drop-down arrow at the right
// All controls:
constexpr uint16_t CONTROL_DROP_DOWN = 0x0010;   // list box: a drop-down list; a push button
                                                 // in a window with it reports that window
constexpr uint16_t CONTROL_PAIRED = 0x0020;      // paired with the control before it in the
                                                 // child list: no hot-key or arrow target,
                                                 // and walks from it never land on its partner
constexpr uint16_t CONTROL_REDRAW = 0x0040;      // redraw needed; cleared by its draw routine
constexpr uint16_t CONTROL_FOCUS = 0x0080;       // has the focus (dotted focus box)

// Dialog event codes besides key codes.
enum dialog_code : int {
    DIALOG_NOTHING = 0x300,      // nothing happened; the control keeps the focus
    DIALOG_FOCUS_MOVED = 0x301,  // the focus moved to the event's control
    DIALOG_ACTIVATED = 0x302,    // the control was activated: button pressed, box toggled,
                                 // radio selected, text or selection changed
};

// A control: the window record first, then the fields of the control types.
struct control_record {
    window_record window;     // first: a control is a window (see as_control)
    const char *label;        // markup text, '&' before the hot key; nullptr: none; caller's
    int16_t label_x;          // label start, pixels, relative to the parent (edit fields, list
                              // boxes, labels) or to the control (radio, check and group
                              // boxes); -1 at creation: automatic
    int16_t label_y;          // label baseline, likewise
    int16_t group;            // radio button: radios of one parent and group exclude each other
    char *text;               // edit field: buffer of max_chars + 1 bytes, the caller's
    int32_t max_chars;        // edit field: characters the buffer holds, at least 1
    int32_t saved_cursor;     // edit field: cursor kept between two runs, -1 none (fresh entry)
    int32_t saved_first;      // edit field: first visible position kept with it
};

// What dialog_get_event reports: a dialog_code or a key code, and the control
// it concerns (for a focus move, the control that takes the focus).
struct dialog_event {
    int code;
    control_record *control;
};

// The control whose record begins with this window (the window must be a
// control's: type 1 to 8).
inline control_record *as_control(window_record *w) {
    return reinterpret_cast<control_record *>(w);
}

// Push button (type 2), child of the current window at (x, y) relative to it;
// width -1: cw times (max(label length, 6) + 2); height -1: the button height.
// Thin frame, colours slot 17; drawn at once when style has STYLE_SHOWN.
void create_push_button(control_record *button, unsigned style, int x, int y, int width,
                        int height, const char *label);
// Draws the button: face, 3-D edges (sunk when pressed), the default ring,
// the focus box and the centred label.
void draw_push_button(control_record *button);
// Draws the button pressed for 150 ms, then released.
void flash_push_button(control_record *button);

// A label (type 1), edit field (5) or list box (6) with a label at (label_x,
// label_y) relative to the current window. A label whose x and y are -1 is
// sized from its text around the label position. An edit field's record must
// carry its buffer (text, max_chars) already; a list box's record must be the
// head of a list_box_record. label_x -1: the control's left edge; label_y -1:
// beside the control when label_x lies left or right of it, else above it.
void create_labelled_control(control_record *control, int type, unsigned style, int x, int y,
                             int width, int height, const char *label, int label_x,
                             int label_y);

// Radio button (type 3) of a group; width -1: radio width + (label length + 1)
// cw + cw / 2; height -1: max(ch + 2, radio height).
void create_radio_button(control_record *radio, unsigned style, int x, int y, int width,
                         int height, const char *label, int group = 0);
void draw_radio_button(control_record *radio);
// Check box (type 4); sizes as for radio buttons with the check box's sizes.
void create_check_box(control_record *box, unsigned style, int x, int y, int width, int height,
                      const char *label);
void draw_check_box(control_record *box);
// Group box (type 8): a frame with its label at the top, never hit.
void create_group_box(control_record *box, unsigned style, int x, int y, int width, int height,
                      const char *label);
void draw_group_box(control_record *box);

// Draws a control's label (greyed when the control is disabled; a focused
// radio or check box gets a focus box round it). Nothing without a label.
void draw_control_label(control_record *control);
// Redraws a control by its type (a label and the label of an edit field or
// list box only when the control was not shown yet).
void redraw_control(control_record *control);
// Hides a control and, for an edit field or list box, paints its label away.
void erase_control(control_record *control);

// Moves the focus marks from old (may be nullptr) to new: the focused push
// button becomes the default button; a list box draws its own focus.
void set_focus(control_record *new_control, control_record *old_control);

// Runs the focused control's loop and returns what happened.
dialog_event dialog_get_event(control_record *focused);
// The generic loop of controls without one of their own: Tab, Shift-Tab,
// Enter, Space, Esc, arrows, clicks and hot keys (see dialog.cpp).
dialog_event dialog_key_loop(control_record *focused);
// The nearest control in the direction of the arrow key (148h, 150h, 14Bh or
// 14Dh) whose extent overlaps the control's across that direction; the
// control itself when there is none.
control_record *find_control_in_direction(control_record *control, int arrow);
// Applies the focus and activation rules of target to the event (its code
// DIALOG_NOTHING or DIALOG_ACTIVATED and the focused control) and returns it.
dialog_event activate_control(dialog_event event, control_record *target);
// The checked radio button of radio's parent and group, else radio itself.
control_record *checked_radio_in_group(control_record *radio);

// The style words of the current window's children, in child order.
std::vector<uint16_t> save_control_states();
// Redraws the current window's shown children whose style changed since the
// copy, or that ask for it (CONTROL_REDRAW). A control the caller hid is the
// caller's to erase.
void restore_control_states(const std::vector<uint16_t> &saved);
// Redraws the shown children of parent that overlap the rectangle (absolute
// pixels), labels included: for an area whose screen could not be saved.
void redraw_controls_in_area(window_record *parent, int x1, int y1, int x2, int y2);

// The text state of control drawing for a scope: text drawn left-aligned with
// its bottom row at the pen, no cell background, full markup, in the colour
// given; the previous state is restored at the end of the scope.
struct control_text_scope {
    explicit control_text_scope(int colour);
    ~control_text_scope();
    control_text_scope(const control_text_scope &) = delete;
    control_text_scope &operator=(const control_text_scope &) = delete;
    int saved_h, saved_v, saved_background, saved_markup, saved_colour;
};

// As window_at_point, but of overlapping children one that saves the screen
// under it (a pop-up, such as a drop-down's open list) wins, for it is drawn
// over the others; nullptr when window itself is not hit.
window_record *control_at_point(int x, int y, window_record *window);

// As wait_event and poll_event, but a left click on a list box's scroll bar
// in the active dialog is served at once (scrolling the list) and never
// returned.
int wait_event_serving_scroll_bars();
int poll_event_serving_scroll_bars();
// Polls (serving scroll bars) until an event is pending or ms milliseconds of
// the clock have passed: the event code (still pending), or 0.
int poll_event_until(int ms);
