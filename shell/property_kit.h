// What SHELL's property dialogs share: numeric entry fields and their rules,
// reading and writing a label's chunks as floats, and the frame of a modal
// property dialog (its window, OK and Cancel, the pointer, the end).
//
// Entry fields hold at most 14 characters. A text is a number only when it
// holds exactly one number and nothing after it; a number that is not finite
// or does not fit a 32-bit float is no valid entry either, so that nothing a
// dialog writes is ever infinite. A typed value replaces a field's value only
// when it differs from it by more than 1e-7 of the old value's magnitude, so
// that re-reading a shown text never disturbs a value.
//
// This module owns nothing: fields, dialogs and the label store are the
// callers'.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/dialog.h"
#include "problem/datafile.h"

constexpr int PROP_TEXT_CHARS = 14;  // characters an entry field holds

// One numeric entry field.
struct prop_entry {
    control_record edit;             // the edit field
    char text[PROP_TEXT_CHARS + 1];  // its buffer
    char shown[PROP_TEXT_CHARS + 1];  // the text the dialog last wrote into it
    double value;                     // in the units shown
    double to_stored;                 // stored value = shown value x this (1 at creation)
    float bound;                      // largest magnitude stored (prop_bound_fault), 0 none
};

// True when the user has changed the field's text since the dialog last
// wrote it. A text the dialog wrote stands for the value as it is: parsing it
// again would round the value to the digits shown.
inline bool prop_text_typed(const prop_entry &e) {
    return std::strcmp(e.text, e.shown) != 0;
}

// 1 when text holds exactly one finite number that fits a float, and nothing
// after it (blanks aside); the number in *value. 0 otherwise.
int prop_parse_number(const char *text, double *value);

// The bounds of what the dialogs store: a value the readers of the data file
// would refuse is refused where it is typed. Each takes the value as it is
// shown and the factor that makes it the stored value (stored = shown x
// factor), and returns "" when the float stored is at most bound in
// magnitude, else the status message that says so in the units shown
// ("!Value too large: %s at most").
std::string prop_bound_fault(double shown, double factor, float bound);

// A bound as the messages give it: to 5 significant digits, rounded inwards
// (down for an upper bound, up for a lower one) so that the value named is
// allowed.
std::string prop_bound_text(double bound, bool lower);

// The same for a value stored as its reciprocal (a permeability stored as
// reluctivity, stored = 1 / (shown x factor)): "!Value too small: %s at least".
std::string prop_reciprocal_bound_fault(double shown, double factor, float bound);

// The relative-change rule: value becomes typed when they differ by more than
// 1e-7 of |value|. Returns 1 when it changed.
int prop_take_value(double &value, double typed);

// Creates the entry field (text from value through format_double_in_width
// with width and digits, or empty when !filled) with its label at the left,
// in the current window; the field is chars characters wide.
void prop_create_entry(prop_entry &e, unsigned style, int x, int y, int chars, const char *label,
                       int label_x, double value, bool filled, int width, int digits);

// Sets the field's text from its value (or empties it) and asks for a redraw.
void prop_show_value(prop_entry &e, int width, int digits);
void prop_clear_text(prop_entry &e);

// Sets or clears a control's disabled bit.
void prop_enable(control_record &c, bool enabled);
inline bool prop_checked(const control_record &c) {
    return c.window.style & CONTROL_CHECKED;
}
void prop_set_checked(control_record &c, bool checked);

// A chunk of a label: its first node, size word and tag.
struct prop_chunk {
    chunk_link node;  // first node
    int16_t size;     // size word (2 + data bytes)
    uint16_t tag;     // tag word
};

// The label's chunks in chain order.
std::vector<prop_chunk> prop_label_chunks(label_store &s, const char *row);

// The first chunk of the label whose id (tag's low byte) is id; node 0 when none.
prop_chunk prop_find_chunk(label_store &s, const char *row, unsigned id);

// Reads up to n floats from the chunk's data into out (the floats the chunk
// does not hold become 0). Raises ERR_INVALID_DATA for a damaged chain.
void prop_read_floats(label_store &s, const prop_chunk &c, float *out, int n);

// Appends a chunk of n floats with the tag to the label. Raises ERR_OUT_OF_MEMORY.
void prop_write_floats(label_store &s, char *row, uint16_t tag, const float *values, int n);

// 1 when the float read at opening differs from the value to be stored.
inline int prop_float_differs(float read, double value) {
    return read != static_cast<float>(value);
}

// The enabling rule of the stress dialogs: code 0 the first flag, 1 the
// second, 2 both, 3 either; 16 added negates. Returns 1 or 0.
int eval_enable_rule(int code, int first, int second);

// The length unit's text: "(m)", "(mm)", "(cm)" or "(km)".
const char *prop_length_unit_text(int16_t unit);

// A modal property dialog's frame: opens a dialog window of width x height
// with the centred title line, puts the pointer in pointer mode; the
// destructor destroys the window and restores the pointer and the previous
// window.
struct prop_dialog_frame {
    prop_dialog_frame(int width, int height, const std::string &title);
    ~prop_dialog_frame();
    prop_dialog_frame(const prop_dialog_frame &) = delete;
    prop_dialog_frame &operator=(const prop_dialog_frame &) = delete;
    window_record window;     // the dialog
    window_record *previous;  // the window current before
    int mouse;                // the mouse mode before
};

// A dialog's title: format with its "%s" replaced by name (no other
// conversion is made).
std::string prop_title(const char *format, const char *name);

// The label's chunks as their bytes (size, tag and data of each, in chain
// order): what OK compares to tell whether the stored data changed.
std::vector<uint8_t> prop_snapshot(label_store &s, const char *row);

// The end of a dialog round: the focus moves to target when that differs
// and is not disabled, and ok is the default button unless another push
// button has the focus.
void prop_move_focus(control_record *&focused, control_record *target, control_record &ok);
