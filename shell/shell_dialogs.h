// SHELL's use of the library's modal dialogs: the message box and the file
// selection dialog, in the forms SHELL's commands call.
#pragma once

#include <string>

#include "lib/menu.h"

// A message box with the formatted text (a carriage return breaks a line only
// where it would not fit) and the buttons of a static table; the one whose code
// is default_code has the focus. Returns the chosen button's code, -1 for Esc.
int shell_message_box(const menu_item *buttons, int default_code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The file selection dialog on path (a full path or a folder with a trailing
// '/'; it receives the chosen file's full path), listing pattern. Returns 0
// when a file was chosen, -1 when cancelled.
int shell_file_dialog(std::string &path, const char *pattern, const char *title,
                      const char *ok_label);

// Options, Colors: the colour scheme dialog; a new scheme redraws the screen
// (banner, menu bar, status line) and asks for the summary again.
void shell_cmd_colors();

// The fatal box with text and the single button OK; ends SHELL with exit code 1.
[[noreturn]] void shell_fatal_box(const char *text);
