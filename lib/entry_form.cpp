/*
 * Turns a table of labelled variables into a small dialog in which their values are edited as
 * text. Each item carries a printf-like format that sets the field's width, the initial text and
 * the way the typed text is parsed. run_value_form measures the layout, fills private edit
 * buffers, runs the dialog loop and writes the variables once every field has passed, so Esc
 * leaves them untouched. enter_value and enter_point build such tables for one number and for a
 * point. The reference rectangle is state kept between calls: while set, it fixes the form's width
 * and left edge and puts the form above or below it.
 */
#include "lib/entry_form.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/cursor_input.h"
#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"

// While this is false, the rectangle below is not read and the form is centred vertically in the
// main area.
static bool form_reference_set = false;
static gfx_rect form_reference{0, 0, -1, -1};  // absolute pixels

// The rectangle is copied, so the caller's may go away; nullptr returns to the default placement.
void set_form_reference_rect(const gfx_rect *rect) {
    form_reference_set = rect != nullptr;
    if (rect) form_reference = *rect;
}

// Accepts one conversion and nothing else: %, flags, width, precision, one size letter, conversion
// letter. "%-8.3lf" gives flags "-", width 8, precision 3, size l and conversion f. On failure
// valid stays false and the other fields may be half filled, so test valid first.
form_format parse_form_format(const char *format) {
    form_format f{};
    f.valid = false;
    if (!format || format[0] != '%') return f;
    const char *p = format + 1;
    int flags = 0;
    while (*p && std::strchr("-+ #0", *p) && flags < 5) f.flags[flags++] = *p++;
    f.flags[flags] = 0;
    int width = -1, precision = -1;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        width = 0;
        // The limit keeps the number from overflowing. Of "12345" it reads 1234 and leaves the 5,
        // which is no conversion letter, so the format is refused.
        while (std::isdigit(static_cast<unsigned char>(*p)) && width < 1000)
            width = width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        p++;
        precision = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && precision < 1000)
            precision = precision * 10 + (*p++ - '0');
    }
    if (*p == 'l' || *p == 'L' || *p == 'h') f.size = *p++;
    // The end of the string is tested first because strchr would also find the terminating NUL.
    // Text after the conversion letter makes the format invalid.
    if (!*p || !std::strchr("seEfgGdiouxX", *p) || p[1] != 0) return f;
    f.conversion = *p;
    bool text = f.conversion == 's';
    // The defaults serve the layout and the g conversion; width_given and precision_given tell
    // form_printf_format to leave them out.
    f.width = width > 0 ? width : text ? FORM_FIELD_CHARS : 8;
    f.width_given = width > 0;
    f.precision_given = precision >= 0;
    f.precision = precision >= 0 ? precision : text ? FORM_FIELD_CHARS : 4;
    f.valid = true;
    return f;
}

static bool form_is_floating(char c) {
    return std::strchr("eEfgG", c) != nullptr;
}
static bool form_is_signed(char c) {
    return c == 'd' || c == 'i';
}

// The conversion and its size letter agree with the bound variable's type.
static bool form_consistent(const form_item &item, const form_format &f) {
    // An h counts as no letter at all: "%d" and "%hd" both belong to an int16_t, and an int32_t
    // needs "%ld". In the same way "%g" is for a float and "%lg" for a double.
    bool wide = f.size == 'l' || f.size == 'L';
    if (f.conversion == 's') return std::holds_alternative<form_text>(item.target);
    if (form_is_floating(f.conversion)) {
        if (std::holds_alternative<float *>(item.target)) return !wide;
        return std::holds_alternative<double *>(item.target) && wide;
    }
    bool sign = form_is_signed(f.conversion);
    if (std::holds_alternative<int16_t *>(item.target)) return sign && !wide;
    if (std::holds_alternative<int32_t *>(item.target)) return sign && wide;
    if (std::holds_alternative<uint16_t *>(item.target)) return !sign && !wide;
    if (std::holds_alternative<uint32_t *>(item.target)) return !sign && wide;
    return false;
}

// The variable's value as a double or a 64-bit integer.
static double form_floating_value(const form_target &t) {
    if (auto p = std::get_if<float *>(&t)) return **p;
    if (auto p = std::get_if<double *>(&t)) return **p;
    return 0;
}

// long long holds the full range of all four types, so neither sign nor value is lost on the way
// to the formatting.
static long long form_integer_value(const form_target &t) {
    if (auto p = std::get_if<int16_t *>(&t)) return **p;
    if (auto p = std::get_if<int32_t *>(&t)) return **p;
    if (auto p = std::get_if<uint16_t *>(&t)) return **p;
    if (auto p = std::get_if<uint32_t *>(&t)) return **p;
    return 0;
}

// The format rebuilt for the argument passed: the flags, width and precision
// of the field with the length letter of that argument's type (none for a
// double, l for a long).
static std::string form_printf_format(const form_format &f, bool long_argument) {
    // The item's own size letter is dropped because the value is passed widened: "%5d" for an
    // int16_t becomes "%5ld" with a long, and "%6.2lf" becomes "%6.2f".
    std::string s = "%";
    s += f.flags;
    if (f.width_given) s += std::to_string(f.width);
    if (f.precision_given) {
        s += '.';
        s += std::to_string(f.precision);
    }
    if (long_argument) s += 'l';
    s += f.conversion;
    return s;
}

// snprintf with a format this module built itself from a checked field
// format (one conversion whose length letter matches the argument passed), so
// the compiler's check of literal formats is not needed here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
static std::string form_sprintf(const std::string &format, T value) {
    // The first call only measures. The second needs one more byte for the NUL, which the resize
    // then cuts off.
    int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(n));
    return text;
}
#pragma GCC diagnostic pop

std::string form_initial_text(const form_item &item) {
    form_format f = parse_form_format(item.format);
    std::string text;
    // A given initial text takes precedence over the variable's present value.
    if (item.initial) {
        text = item.initial;
    } else if (auto t = std::get_if<form_text>(&item.target)) {
        // Reads at most size - 1 characters, so a buffer without a terminator is not overrun.
        if (t->buffer && t->size > 0) text.assign(t->buffer, strnlen(t->buffer, t->size - 1));
    } else if (f.valid && form_is_floating(f.conversion)) {
        double v = form_floating_value(item.target);
        if (f.conversion == 'g' || f.conversion == 'G') {
            text = format_double_in_width(v, -f.width, std::max(f.precision, 1));
            if (f.conversion == 'G')
                for (char &c : text)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            // Formatted whole first: "%f" of 1e300 is 300 digits long.
            text = form_sprintf(form_printf_format(f, false), v);
        }
    } else if (f.valid) {
        // A width may leave blanks in front, as "%5d" does for 42; form_parse skips them when the
        // text is read back.
        std::string fmt = form_printf_format(f, true);
        long long v = form_integer_value(item.target);
        if (form_is_signed(f.conversion))
            text = form_sprintf(fmt, static_cast<long>(v));
        else
            text = form_sprintf(fmt, static_cast<unsigned long>(v));
    }
    // A text too long for the field is dropped, not cut: the first digits of a long number would
    // pass as a different value. An empty number field does not pass form_parse, so something has
    // to be typed.
    if (text.size() > FORM_FIELD_CHARS) text.clear();
    return text;
}

static const char *form_skip_blanks(const char *p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// Parses the text as one value of the item's conversion and type (blanks
// around it allowed, nothing else) and, with store, writes it. False when the
// text is not such a value.
static bool form_parse(const form_item &item, const char *text, bool store) {
    // Any text passes for a text target. When stored, it is cut to size - 1 characters and
    // terminated.
    if (auto t = std::get_if<form_text>(&item.target)) {
        if (store && t->buffer && t->size > 0) {
            size_t n = std::min<size_t>(std::strlen(text), static_cast<size_t>(t->size - 1));
            std::memcpy(t->buffer, text, n);
            t->buffer[n] = 0;
        }
        return true;
    }
    form_format f = parse_form_format(item.format);
    if (!f.valid || !text) return false;
    const char *p = form_skip_blanks(text);
    // A blank field is no number; it is not taken as 0.
    if (!*p) return false;
    char *end = nullptr;
    // The strto functions set errno on a range error but do not clear it on success, so an old
    // ERANGE would otherwise refuse a good value.
    errno = 0;
    if (form_is_floating(f.conversion)) {
        double v = std::strtod(p, &end);
        // The finite test refuses "inf" and "nan" as well as overflow, which strtod reports as
        // infinity. Anything but blanks after the number also fails.
        if (end == p || !std::isfinite(v) || *form_skip_blanks(end)) return false;
        if (auto f32 = std::get_if<float *>(&item.target)) {
            // A value such as 1e39 is finite as a double but beyond a float, and has to be caught
            // before the cast.
            if (std::fabs(v) > FLT_MAX) return false;
            if (store) **f32 = static_cast<float>(v);
        } else if (auto f64 = std::get_if<double *>(&item.target)) {
            if (store) **f64 = v;
        } else {
            return false;
        }
        return true;
    }
    // Base 0 takes the base from the prefix: under i, "0x1F" is 31 and "010" is 8, while under d
    // "010" is 10.
    int base = f.conversion == 'i'                            ? 0
               : f.conversion == 'o'                          ? 8
               : (f.conversion == 'x' || f.conversion == 'X') ? 16
                                                              : 10;
    if (form_is_signed(f.conversion)) {
        // Parsed in 64 bits and compared before narrowing, so 40000 for an int16_t is refused
        // instead of wrapping to a negative number.
        long long v = std::strtoll(p, &end, base);
        if (end == p || errno == ERANGE || *form_skip_blanks(end)) return false;
        if (auto i16 = std::get_if<int16_t *>(&item.target)) {
            if (v < INT16_MIN || v > INT16_MAX) return false;
            if (store) **i16 = static_cast<int16_t>(v);
        } else if (auto i32 = std::get_if<int32_t *>(&item.target)) {
            if (v < INT32_MIN || v > INT32_MAX) return false;
            if (store) **i32 = static_cast<int32_t>(v);
        } else {
            return false;
        }
        return true;
    }
    if (*p == '-') return false;  // strtoull would take it and wrap round
    unsigned long long v = std::strtoull(p, &end, base);
    if (end == p || errno == ERANGE || *form_skip_blanks(end)) return false;
    if (auto u16 = std::get_if<uint16_t *>(&item.target)) {
        // 65535 passes and 65536 does not.
        if (v > UINT16_MAX) return false;
        if (store) **u16 = static_cast<uint16_t>(v);
    } else if (auto u32 = std::get_if<uint32_t *>(&item.target)) {
        if (v > UINT32_MAX) return false;
        if (store) **u32 = static_cast<uint32_t>(v);
    } else {
        return false;
    }
    return true;
}

// Tests without storing and beeps on failure; 0 means the text passes, -1 that it does not.
int check_field_value(const form_item &item, const char *text) {
    if (form_parse(item, text, false)) return 0;
    beep();
    return -1;
}

// Silent, unlike check_field_value; on false the variable keeps its old value.
bool store_field_value(const form_item &item, const char *text) {
    return form_parse(item, text, true);
}

// The fields a table shows: not hidden, with a format that parses and
// agrees with its variable, at most FORM_MAX_FIELDS.
static int form_shown_items(const form_item *items, const form_item **shown) {
    int count = 0;
    for (const form_item *it = items; it && it->format && count < FORM_MAX_FIELDS; it++) {
        // An empty format hides its item, while a null format ends the table.
        if (!it->format[0]) continue;
        form_format f = parse_form_format(it->format);
        // A bad table entry stops a build with assertions; in one without them the item is left
        // out.
        assert(f.valid && form_consistent(*it, f));
        if (f.valid && form_consistent(*it, f)) shown[count++] = it;
    }
    return count;
}

form_layout measure_value_form(const form_item *items) {
    form_layout layout{};
    layout.count = form_shown_items(items, layout.items);
    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    const window_record &main = main_area_window;
    // Corners are inclusive, hence the + 1 in each size.
    int main_w = main.x2 - main.x1 + 1, main_h = main.y2 - main.y1 + 1;
    int form_w = form_reference_set ? form_reference.x2 - form_reference.x1 + 1 : main_w - 2 * cw;
    // Fields relative to the form first.
    int y = ch / 2;
    for (int i = 0; i < layout.count; i++) {
        const form_item &item = *layout.items[i];
        int label = item.label ? markup_text_length(item.label) : 0;
        // One cell more than the format's width leaves room for the cursor after a value that
        // fills it.
        int w = edit_field_width_for_chars(parse_form_format(item.format).width + 1);
        // One cell of margin, the label and two cells of gap: with cw 8 and a label of 3
        // characters the field starts at 48.
        int x = cw + (label + 2) * cw;
        // A field that would pass the right edge of the form goes to a row of its own below the
        // label.
        layout.under_label[i] = x + w > form_w;
        if (layout.under_label[i]) {
            x = cw;
            y += ch + ch / 4 + 1;
        }
        // Shrinks the field to leave a margin of one cell at the right, but never below one
        // character, even in a very narrow form.
        w = std::max(std::min(w, form_w - x - cw), edit_field_width_for_chars(1));
        layout.fields[i] = gfx_rect{x, y, x + w - 1, y + edit_field_height() - 1};
        y += edit_field_height() + ch / 4;
    }
    // Swaps the gap after the last field for the bottom margin. With ch 16 and one field beside
    // its label, y ends at 8 + 18 + 4 = 30 and the height is 30 - 4 + 8 = 34.
    int form_h = y - ch / 4 + ch / 2;
    int form_x, form_y;  // absolute
    if (form_reference_set) {
        form_x = form_reference.x1;
        // Compares doubled centres, which avoids halving: a reference in the lower half of the
        // main area gets the form above it, otherwise below.
        bool lower = form_reference.y1 + form_reference.y2 > main.y1 + main.y2;
        // Clear of the reference rectangle and of the form's own frame.
        form_y = lower ? form_reference.y1 - 2 - form_h : form_reference.y2 + 2;
    } else {
        form_x = main.x1 + cw;
        form_y = main.y1 + (main_h - form_h) / 2;
    }
    layout.form = gfx_rect{form_x, form_y, form_x + form_w - 1, form_y + form_h - 1};
    // The form's position depends on its height, which is known only after all fields are placed,
    // so they are moved to absolute pixels last.
    for (int i = 0; i < layout.count; i++) {
        gfx_rect &r = layout.fields[i];
        r = gfx_rect{r.x1 + form_x, r.y1 + form_y, r.x2 + form_x, r.y2 + form_y};
    }
    return layout;
}

// One field of a running form.
struct form_field {
    const form_item *item;
    // Its text pointer leads to the buffer beside it, so a field must not be copied or moved once
    // it is set up.
    control_record control;
    char text[FORM_FIELD_CHARS + 1];  // the edit buffer (text fields edit a copy too)
};

// The form window, the mouse mode and the window selection for one run;
// undone when it ends, also when a raise passes.
struct form_session {
    form_session() : mouse(set_mouse_mode(MOUSE_MODE_POINTER)), previous(current_window()) {}
    ~form_session() {
        // The flag is set after show_window has returned, so a run that ends earlier does not
        // destroy a window that was never shown.
        if (shown) destroy_window(&window);
        if (previous) select_window(previous);
        set_mouse_mode(mouse);
    }
    form_session(const form_session &) = delete;
    form_session &operator=(const form_session &) = delete;
    int mouse;
    window_record *previous;
    window_record window{};
    bool shown = false;
};

// Returns 0 when the values were stored, and -1 on Esc or when the table shows no field.
int run_value_form(const form_item *items) {
    form_layout layout = measure_value_form(items);
    int count = layout.count;
    if (count == 0) return -1;
    // Declared before the session on purpose: locals are destroyed in reverse order, so the window
    // and its controls go while these records still exist.
    form_field fields[FORM_MAX_FIELDS];
    for (int i = 0; i < count; i++) {
        form_field &field = fields[i];
        field.item = layout.items[i];
        field.control = control_record{};
        std::string initial = form_initial_text(*field.item);
        int chars = FORM_FIELD_CHARS;
        if (auto t = std::get_if<form_text>(&field.item->target))
            chars = std::clamp(t->size - 1, 0, FORM_FIELD_CHARS);
        size_t n = std::min(initial.size(), static_cast<size_t>(chars));
        std::memcpy(field.text, initial.data(), n);
        field.text[n] = 0;
        field.control.text = field.text;
        // create_edit_field asserts at least one character, so a text target without room still
        // gets one, which form_parse cuts off when storing.
        field.control.max_chars = std::max(chars, 1);
    }

    // Pass 2: the window and its fields.
    const int cw = screen_params.cell_width;
    const gfx_rect &f = layout.form;
    form_session session;
    init_window(&session.window, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SAVE_UNDER,
                &main_area_window, f.x1 - main_area_window.x1, f.y1 - main_area_window.y1,
                f.x2 - f.x1 + 1, f.y2 - f.y1 + 1);
    session.window.colour = session.window.second_colour = colour_slots[SLOT_FORMS];
    show_window(&session.window);
    session.shown = true;
    // Controls become children of the current window, so the form must be selected before they are
    // created.
    select_window(&session.window);
    for (int i = 0; i < count; i++) {
        const gfx_rect &r = layout.fields[i];
        // The label starts at cw in both layouts. With label_y -1 it lands beside a field that
        // starts further right, and above one that also starts at cw, which is the row
        // measure_value_form left free.
        create_labelled_control(&fields[i].control, WINDOW_EDIT_FIELD, STYLE_SHOWN,
                                r.x1 - session.window.x1, r.y1 - session.window.y1, r.x2 - r.x1 + 1,
                                -1, fields[i].item->label, cw, -1);
    }

    int focus = 0;
    set_focus(&fields[0].control, nullptr);
    int result = -1;
    for (;;) {
        const char *help = fields[focus].item->help;
        // Passing the help through "%s" keeps a percent sign in it from being read as a
        // conversion.
        status_printf("%s", help ? help : "");
        // save_control_states reads the current window's children, so the form has to be selected
        // again on each pass.
        select_window(&session.window);
        std::vector<uint16_t> saved = save_control_states();
        dialog_event event = dialog_get_event(&fields[focus].control);
        select_window(&session.window);
        if (event.code == EV_ESC) break;
        if (event.code == EV_ENTER) {
            // Every field must pass: one that does not takes the focus.
            int failed = -1;
            for (int k = 0; k < count && failed < 0; k++) {
                // The search starts at the focused field and wraps round: with 3 fields and focus
                // 1 the order is 1, 2, 0.
                int i = (focus + k) % count;
                if (!form_parse(*fields[i].item, fields[i].text, false)) failed = i;
            }
            if (failed < 0) {
                // Storing waits for the complete check above, so a bad field cannot leave some
                // variables changed and others not.
                for (int i = 0; i < count; i++) form_parse(*fields[i].item, fields[i].text, true);
                result = 0;
                break;
            }
            beep();
            // When the focused field itself failed, it keeps the focus, and its next run selects
            // the whole text.
            if (failed != focus) {
                set_focus(&fields[failed].control, &fields[focus].control);
                focus = failed;
            }
        } else if (event.control && event.control != &fields[focus].control) {
            // A field is left only with a valid value. Otherwise check_field_value beeps, focus
            // stays as it was and the same field runs again.
            if (check_field_value(*fields[focus].item, fields[focus].text) == 0) {
                for (int i = 0; i < count; i++) {
                    if (&fields[i].control != event.control) continue;
                    set_focus(event.control, &fields[focus].control);
                    focus = i;
                }
            }
        }
        restore_control_states(saved);
    }
    return result;
}

int enter_value(const char *label, const char *help, double *value) {
    // The item with the null format ends the table. The variable is a double, so the format needs
    // its l.
    form_item items[] = {
        {"%lg", label, value, nullptr, help},
        {nullptr, nullptr, {}, nullptr, nullptr},
    };
    return run_value_form(items);
}

// Alternates between picking with the cursor and typing. Returns 0 with the point in x and y, or
// -1 when Esc ends the picking; Esc in the form goes back to picking.
int enter_point(float *x, float *y, const char *prompt, const char *form_help) {
    const char *letters = coordinate_letters();
    char x_label[8], y_label[8];
    std::snprintf(x_label, sizeof x_label, "%c =", letters[0]);
    std::snprintf(y_label, sizeof y_label, "%c =", letters[1]);
    window_record *previous = current_window();
    for (;;) {
        if (prompt) status_printf("%s", prompt);
        int key;
        {
            // The drawing window is selected just for the picking, so the form below does not open
            // with it as the current window.
            window_selection drawing(&drawing_window);
            key = pick_point(x, y);
        }
        if (key == EV_ENTER) return 0;
        if (key == EV_ESC) return -1;
        // Tab: the coordinates typed in.
        float fx = *x, fy = *y;
        form_item items[] = {
            {"%.6g", x_label, &fx, nullptr, form_help},
            {"%.6g", y_label, &fy, nullptr, form_help},
            {nullptr, nullptr, {}, nullptr, nullptr},
        };
        int answer = run_value_form(items);
        if (previous) select_window(previous);
        if (answer == 0) {
            *x = fx;
            *y = fy;
            return 0;
        }
    }
}

// Puts the module's only lasting state back to its starting values.
void entry_form_forget_for_test() {
    form_reference_set = false;
    form_reference = gfx_rect{0, 0, -1, -1};
}
