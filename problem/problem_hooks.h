// The questions and messages of the problem data modules.
//
// The descriptor and data file modules are linked by programs without a user
// interface, so they never draw: what they tell or ask the user goes through
// one hook record, which SHELL fills with its status line, message boxes and
// file selection dialog. A null record, or a null hook in it, gets the default
// answer: a message goes to standard error and every question is refused, so
// that without a person nothing is ever created or overwritten.
#pragma once

#include <string>

// One button of a message box.
struct problem_button {
    int code;          // returned when the button is chosen
    const char *label;  // button text, '&' before the hot key
    const char *help;   // status-line help while the button has the focus
};

struct problem_hooks {
    // Shows a status-line message. The first character is its kind ('!' an
    // error, '$' a message that stays, anything else a plain message).
    void (*status)(void *ctx, const char *text);

    // A message box with the text (carriage returns break long lines) and the
    // buttons, the one with default_code focused. Returns the chosen button's
    // code, or -1 for Esc.
    int (*message_box)(void *ctx, const char *text, const problem_button *buttons, int count,
                       int default_code);

    // The file selection dialog for a name to write, repeated until the name
    // is accepted (a new file, the name passed in, or an existing one the user
    // agrees to replace). name holds the proposed name and receives the
    // accepted one. Returns 0 when accepted, -1 when cancelled.
    int (*ask_file_name)(void *ctx, std::string *name, const char *pattern, const char *title,
                         const char *prompt, const char *cancel_help);

    // "Do you want to save changes to ..." for path with Yes, No and Cancel
    // (cancel_help is Cancel's help line). Returns 0 Yes, 1 No, -1 Cancel or Esc.
    int (*ask_save_changes)(void *ctx, const char *path, const char *cancel_help);

    void *ctx;  // passed to every hook
};

// The hooks' answers, with the defaults for a null record or hook: status
// writes the text (without its kind character) and a line end to standard
// error; message_box returns -1; ask_file_name returns -1 and leaves the name;
// ask_save_changes returns -1.
void problem_status(const problem_hooks *h, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int problem_message_box(const problem_hooks *h, const char *text, const problem_button *buttons,
                        int count, int default_code);
int problem_ask_file_name(const problem_hooks *h, std::string *name, const char *pattern,
                          const char *title, const char *prompt, const char *cancel_help);
int problem_ask_save_changes(const problem_hooks *h, const char *path, const char *cancel_help);
