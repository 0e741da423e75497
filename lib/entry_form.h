// Numeric entry forms: labelled edit fields bound to the caller's variables.
//
// A form is a table of form_item, one a field, ended by an item whose format
// is nullptr (at most 10 fields are shown; an item with an empty format is
// hidden). Each field edits one variable through a typed pointer; the printf
// format gives the field's width and precision and the conversion (s e E f g
// G d i o u x X) by which its value is shown and read. The bound type decides
// how the value is stored: float or double for the floating conversions,
// int16_t, int32_t, uint16_t or uint32_t for the integer ones, a text buffer
// for s; a size letter l or L in the format must agree with it (double, or a
// 32-bit integer) and only checks that it does.
//
// A numeric field accepts exactly one number of its conversion and nothing
// after it but blanks: "1.5e3" is a number, "1.5e3x", "" and "1 2" are not,
// nor is a value outside the bound type's range or not finite. Enter checks
// the fields and, when all pass, stores every value and ends the form; Esc
// ends it and changes nothing; leaving a field that does not pass beeps and
// keeps the focus there.
//
// enter_point couples the graphic cursor (cursor_input.h) with a form for
// typed coordinates; enter_value is a form of one double.
//
// This module owns the reference rectangle that forms follow.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/gfx.h"

// A text buffer a field edits: size bytes, the terminating zero included. The
// field holds at most min(size - 1, 14) characters.
struct form_text {
    char *buffer;
    int size;
};

// The variable of a field; std::monostate binds nothing (the item must then
// be hidden or end the table).
using form_target = std::variant<std::monostate, form_text, float *, double *, int16_t *, int32_t *,
                                 uint16_t *, uint32_t *>;

struct form_item {
    const char *format;   // printf format of the value; nullptr ends the table, "" hides it
    const char *label;    // markup text left of (or above) the field; nullptr: none
    form_target target;   // the variable
    const char *initial;  // initial text instead of the formatted value; nullptr: none
    const char *help;     // status line text while the field has the focus; nullptr: none
};

constexpr int FORM_MAX_FIELDS = 10;
constexpr int FORM_FIELD_CHARS = 14;  // characters a field holds

// The parts of a field's format: "%[flags][width][.precision][size]conversion".
struct form_format {
    bool valid;            // false when the text is not one such conversion
    char flags[6];         // the flags (- + blank # 0), zero-terminated
    int width;             // characters; 8 when not given (14 for s)
    bool width_given;      // the format names the width
    int precision;         // 4 when not given (14 for s)
    bool precision_given;  // the format names the precision
    char size;             // 'l', 'L', 'h' or 0
    char conversion;       // s e E f g G d i o u x X
};
form_format parse_form_format(const char *format);

// The text a field starts with: the item's initial text, or its variable
// formatted (e, E, f and the integers with the format, g and G fitted into the
// width with the precision's significant digits); "" when that is 15
// characters or more.
std::string form_initial_text(const form_item &item);

// 0 when the text converts to exactly one value of the item's conversion and
// type with nothing after it but blanks; else a beep and -1.
int check_field_value(const form_item &item, const char *text);

// Converts the text into the item's variable; false (the variable unchanged)
// when it does not pass check_field_value's test (no beep).
bool store_field_value(const form_item &item, const char *text);

// Where a form and its fields go: the first pass of run_value_form.
struct form_layout {
    int count;                                // fields shown, 0 to FORM_MAX_FIELDS
    const form_item *items[FORM_MAX_FIELDS];  // their items, in table order
    gfx_rect form;                            // the form window, absolute pixels
    gfx_rect fields[FORM_MAX_FIELDS];         // each edit field, absolute pixels
    bool under_label[FORM_MAX_FIELDS];        // the field lies under its label, not beside
};
form_layout measure_value_form(const form_item *items);

// Runs the form in the main area (see the top of this file): 0 when confirmed,
// -1 for Esc or when the table shows no field. The mouse mode is restored.
int run_value_form(const form_item *items);

// Forms are placed below the rectangle (absolute pixels), as wide as it, or
// above it when it lies in the lower half of the main area; nullptr: forms are
// centred in the main area one cell in from its sides.
void set_form_reference_rect(const gfx_rect *rect);

// The prompt on the status line, then pick_point in the drawing window. Tab
// opens a form of two fields ("%.6g", labels "x =" and "y =" with the
// coordinate letters) whose help line is form_help; Esc there goes back to the
// cursor. Returns 0 with the point written, or -1 for Esc.
int enter_point(float *x, float *y, const char *prompt, const char *form_help);

// A one-field form with the format "%lg": the label beside the field, the
// help on the status line. Returns 0 with the value written, or -1.
int enter_value(const char *label, const char *help, double *value);

// Testing: forgets the reference rectangle. Not for programs.
void entry_form_forget_for_test();
