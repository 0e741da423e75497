/*
 * Turns typed text into checked numbers, converts label chunks to and from floats, and runs the
 * common steps of a modal dialog. Nothing is kept between calls: state lives in the caller's
 * prop_entry, label store and prop_dialog_frame. Creation and every later rewrite of a field fill
 * its text and shown buffers alike, which is what lets prop_text_typed detect typing. Lookup and
 * snapshot both walk a label through prop_label_chunks, and a found chunk can go straight to
 * prop_read_floats.
 */
#include "shell/property_kit.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"

int prop_parse_number(const char *text, double *value) {
    double v = 0;
    char after = 0;
    // The %c catches the first non-blank after the number, so "5 " gives 1 and is taken, while "5
    // x" gives 2 and is refused; *value is then left alone.
    if (std::sscanf(text, "%lf %c", &v, &after) != 1) return 0;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return 0;
    *value = v;
    return 1;
}

// Needs a positive bound, because of the logarithms. An upper bound of 123.456 gives p = 0.01 and
// 12345.6 steps, hence "123.45"; as a lower bound it gives "123.46".
std::string prop_bound_text(double shown_bound, bool lower) {
    // The bounds are floats: 1e12f is 999999995904, and the 1e12 it stands for
    // is what is named (and taken, being stored as that float).
    double p7 = std::pow(10.0, std::floor(std::log10(shown_bound)) - 6);
    shown_bound = std::floor(shown_bound / p7 + 0.5) * p7;
    double p = std::pow(10.0, std::floor(std::log10(shown_bound)) - 4);
    double steps = shown_bound / p;
    // The 1e-9 keeps a quotient that is whole but for rounding error from losing or gaining a full
    // step.
    double v = (lower ? std::ceil(steps - 1e-9) : std::floor(steps + 1e-9)) * p;
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", v);
    return text;
}

// What a reader compares with its bound: the float the value is stored as.
static double prop_stored_magnitude(double stored) {
    return std::fabs(double(float(stored)));
}

std::string prop_bound_fault(double shown, double factor, float bound) {
    // The range test comes first because converting a double beyond float range to float is
    // undefined. A NaN fails the comparison and so counts as a fault.
    if (std::fabs(shown * factor) <= FLT_MAX && prop_stored_magnitude(shown * factor) <= bound)
        return "";
    return "!Value too large: " + prop_bound_text(double(bound) / std::fabs(factor), false) +
           " at most";
}

std::string prop_reciprocal_bound_fault(double shown, double factor, float bound) {
    // A shown value of 0 makes this infinite, which the test below refuses. With factor 2 and
    // bound 1000 the smallest value allowed is 1 / 2000, named as "0.0005".
    double stored = 1 / (shown * factor);
    if (std::isfinite(stored) && std::fabs(stored) <= FLT_MAX &&
        prop_stored_magnitude(stored) <= bound)
        return "";
    return "!Value too small: " + prop_bound_text(1 / (double(bound) * std::fabs(factor)), true) +
           " at least";
}

int prop_take_value(double &value, double typed) {
    // An old value of 0 makes the threshold 0, so any nonzero number replaces it. The negated
    // comparison also leaves the value alone when typed is NaN.
    if (!(std::fabs(typed - value) > 1e-7 * std::fabs(value))) return 0;
    value = typed;
    return 1;
}

static void prop_copy_text(prop_entry &e, const std::string &text) {
    std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
    // Copied from the buffer, not from the argument, so that a text cut to 14 characters still
    // compares as untouched.
    std::memcpy(e.shown, e.text, sizeof e.shown);
    e.edit.window.style |= CONTROL_REDRAW;
}

void prop_show_value(prop_entry &e, int width, int digits) {
    prop_copy_text(e, format_double_in_width(e.value, width, digits));
}

void prop_clear_text(prop_entry &e) {
    prop_copy_text(e, "");
}

void prop_create_entry(prop_entry &e, unsigned style, int x, int y, int chars, const char *label,
                       int label_x, double value, bool filled, int width, int digits) {
    e.value = value;
    e.to_stored = 1;
    e.bound = 0;
    e.text[0] = '\0';
    if (filled)
        std::snprintf(e.text, sizeof e.text, "%s",
                      format_double_in_width(value, width, digits).c_str());
    std::memcpy(e.shown, e.text, sizeof e.shown);
    // The control points into the entry itself, so the entry must stay at the same address while
    // the control is in use.
    e.edit.text = e.text;
    e.edit.max_chars = PROP_TEXT_CHARS;
    create_labelled_control(&e.edit, WINDOW_EDIT_FIELD, style, x, y,
                            edit_field_width_for_chars(chars), -1, label, label ? label_x : -1, -1);
}

void prop_enable(control_record &c, bool enabled) {
    if (enabled)
        c.window.style &= ~STYLE_DISABLED;
    else
        c.window.style |= STYLE_DISABLED;
}

void prop_set_checked(control_record &c, bool checked) {
    if (checked)
        c.window.style |= CONTROL_CHECKED;
    else
        c.window.style &= ~CONTROL_CHECKED;
}

std::vector<prop_chunk> prop_label_chunks(label_store &s, const char *row) {
    std::vector<prop_chunk> out;
    for (chunk_link c = label_first_chunk(row); c != 0; c = chunk_after(s.nodes, c))
        out.push_back({c, chunk_node_size(s.nodes, c), chunk_node_tag(s.nodes, c)});
    return out;
}

prop_chunk prop_find_chunk(label_store &s, const char *row, unsigned id) {
    for (const prop_chunk &c : prop_label_chunks(s, row))
        if ((c.tag & CHUNK_ID_MASK) == id) return c;
    // Size 0 makes prop_read_floats return all zeros, so a missing chunk reads as zero values.
    return {0, 0, 0};
}

void prop_read_floats(label_store &s, const prop_chunk &c, float *out, int n) {
    for (int i = 0; i < n; i++) out[i] = 0;
    // The size word counts 2 bytes besides the data: size 14 holds 3 floats, so n = 4 leaves
    // out[3] at 0.
    int held = c.size > 2 ? (c.size - 2) / 4 : 0;
    if (held > n) held = n;
    chunk_cursor cursor{c.node, 0};
    for (int i = 0; i < held; i++) {
        uint8_t b[4];
        chunk_read_bytes(s.nodes, b, 4, cursor);
        // Assembled low byte first, so the stored format does not depend on the machine's byte
        // order.
        uint32_t bits =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&out[i], &bits, 4);
    }
}

void prop_write_floats(label_store &s, char *row, uint16_t tag, const float *values, int n) {
    // The size is fixed here, before the data, so the loop must write exactly n floats; n up to
    // 8191 fits the signed 16-bit size.
    chunk_cursor cursor = label_append_chunk(s, row, int16_t(2 + 4 * n), tag);
    for (int i = 0; i < n; i++) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                        uint8_t(bits >> 24)};
        chunk_write_bytes(s.nodes, b, 4, cursor);
    }
}

int eval_enable_rule(int code, int first, int second) {
    int r;
    switch (code & 15) {
        case 0:
            r = first != 0;
            break;
        case 1:
            r = second != 0;
            break;
        case 2:
            r = first && second;
            break;
        default:
            r = first || second;
            break;
    }
    // Code 18 is "both", negated: flags 1 and 0 give 0, returned as 1.
    return (code & 16) ? !r : r;
}

const char *prop_length_unit_text(int16_t unit) {
    switch (unit) {
        case UNIT_MILLIMETERS:
            return "(mm)";
        case UNIT_CENTIMETERS:
            return "(cm)";
        case UNIT_KILOMETERS:
            return "(km)";
        default:
            return "(m)";
    }
}

prop_dialog_frame::prop_dialog_frame(int width, int height, const std::string &title) : window{} {
    previous = open_dialog_window(&window, width, height, 0);
    print_centered_line(3 * screen_params.cell_height / 2, "%s", title.c_str());
    mouse = set_mouse_mode(MOUSE_MODE_POINTER);
}

// Undoes the constructor; the previous window is selected only once the dialog's own is gone, and
// not at all if there was none.
prop_dialog_frame::~prop_dialog_frame() {
    set_mouse_mode(mouse);
    destroy_window(&window);
    if (previous) select_window(previous);
}

std::string prop_title(const char *format, const char *name) {
    std::string line = format;
    size_t at = line.find("%s");
    // Plain replacement instead of printf formatting, so a percent sign in the name stays literal.
    if (at != std::string::npos) line.replace(at, 2, name);
    return line;
}

// Node links are left out, so equal data rewritten into other nodes compares equal, while a
// changed chunk order does not.
std::vector<uint8_t> prop_snapshot(label_store &s, const char *row) {
    std::vector<uint8_t> out;
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        out.push_back(uint8_t(c.size));
        out.push_back(uint8_t(c.size >> 8));
        out.push_back(uint8_t(c.tag));
        out.push_back(uint8_t(c.tag >> 8));
        std::vector<uint8_t> data(c.size > 2 ? size_t(c.size - 2) : 0);
        chunk_cursor cursor{c.node, 0};
        if (!data.empty()) chunk_read_bytes(s.nodes, data.data(), data.size(), cursor);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

void prop_move_focus(control_record *&focused, control_record *target, control_record &ok) {
    if (target && target != focused && !(target->window.style & STYLE_DISABLED)) {
        // set_focus is given the control losing the focus, so focused is updated only afterwards.
        set_focus(target, focused);
        focused = target;
    }
    if (focused->window.type == WINDOW_PUSH_BUTTON && focused != &ok)
        ok.window.style &= ~CONTROL_DEFAULT;
    else
        ok.window.style |= CONTROL_DEFAULT;
}
