// Edit fields and the line editor.
//
// An edit field is the dialog control (type 5) in which the user types a
// value or a name: a one-line text buffer with a blinking cursor, horizontal
// scrolling, and a first keystroke that replaces the whole text
// (EDIT_REPLACE). Its line editor runs while the field has the focus and
// hands every key it does not use to the dialog loop, so that Tab, hot keys
// and arrows between controls work from inside a field.
//
// The buffer belongs to the caller: the field's record names it (text) and
// the characters it holds (max_chars; the buffer has one byte more). The
// editor keeps the text NUL-terminated within max_chars.
#pragma once

#include "lib/dialog.h"

// Edit field, child of the current window; text and max_chars must be set in
// the record. The width is rounded to whole characters ((width - 2) / cw of
// them, at least one); height -1: ch + 2. Thin frame; drawn at once with
// STYLE_SHOWN.
void create_edit_field(control_record *field, unsigned style, int x, int y, int width,
                       int height);
int edit_field_width_for_chars(int n);   // n cw + 2
int edit_field_height();                 // ch + 2

// Draws the field and its whole text in slot 6 (not selected).
void draw_edit_field(control_record *field);

// The line editor. A fresh entry (saved cursor -1) selects the text
// (EDIT_REPLACE) and puts the cursor at its end; an entry after a key the
// dialog consumed without moving the focus resumes where it was. Returns
// Enter, Esc, (with EDIT_UP_DOWN_END) Up and Down as their key codes;
// DIALOG_ACTIVATED after each change with EDIT_RETURN_EACH_CHANGE; else what
// dialog_key_loop made of a key the editor does not use.
dialog_event edit_field_run(control_record *field);

// Blinks the cursor of the current window (an edit field) at text column
// column (relative to the first visible character) over the character (0
// past the end of the text) until an event is pending; the cell is left
// showing its character.
void edit_cursor_blink_wait(int column, int character);
