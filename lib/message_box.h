// Message boxes.
//
// A modal alert that shows a formatted message, centred line by line, over a
// row of push buttons taken from a static menu_item table (the labelled
// entries, at most five; a disabled entry gives a disabled button). The
// focused button's help text is on the status line, and the chosen button's
// code is returned. The message and the chosen button are written to the
// trace ("message" and "button" lines).
//
// Layout of the text: a line feed always breaks the line; a carriage return
// breaks it only where the line would be wider than 5/4 of the text width
// (the button row, at least 34 characters), and otherwise stands for a blank.
// The text is markup ('&', braces; a leading '~' shows it as it is).
#pragma once

#include <cstdarg>

#include "lib/menu.h"

// Returns the code of the chosen button, or -1 for Esc (or when every button
// is disabled). The button of default_code has the focus first (else the
// first enabled one).
int message_box(const menu_item *items, int default_code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vmessage_box(const menu_item *items, int default_code, const char *format, va_list args);

// The same in other colours: the box's background and its text (the fatal
// error box shows the error colours of the screen configuration).
int vmessage_box_coloured(const menu_item *items, int default_code, int background, int text,
                          const char *format, va_list args);
