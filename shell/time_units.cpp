/*
 * Runs two dialogs and does the arithmetic behind them. In the time dialog, leaving an edited
 * field or accepting checks and rounds the typed number, then moves the other three times to fit
 * it; the caller's record is written only on acceptance. fit_time_step supplies the calculation
 * step when a typed time has to stay as it is. The length dialog turns the stored unit code into a
 * button position and back through two small tables. Both loops save the control states before an
 * event and restore them before going round again.
 */
#include "shell/time_units.h"

#include <cmath>
#include <cstring>
#include <string>

#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "problem/label_order.h"
#include "shell/property_kit.h"

// These values already satisfy the grid rules of the dialog: one calculation step per output step,
// and one output step from start to finish.
void default_time_parameters(time_parameters &t) {
    t.calc_step = 1;
    t.output_step = 1;
    t.start_output = 0;
    t.finish = 1;
}

double fit_time_step(double a, double b) {
    // Written as !(x > 0) so that a NaN also returns here, before the logarithms are taken.
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return a;
    if (std::fmod(b, a) == 0) return a;
    // The working grid lies four decades below the leading digit of the smaller number. For a =
    // 0.3 and b = 1 the exponents are -1 and 0, so n = -5, t = 100000 and v = 30000.
    double n = std::fmin(std::floor(std::log10(b)), std::floor(std::log10(a))) - 4;
    double p = std::pow(10.0, n);
    // Adding 0.5 before floor rounds to the nearest whole number; a quotient such as 1 / 1e-5 can
    // come out just below it.
    double t = std::floor(b / p + 0.5), v = std::floor(a / p + 0.5);
    // Beyond 2^53 the digits are no longer whole numbers: nothing to fit.
    if (!(t >= 1) || !(v >= 1) || t > 9007199254740992.0) return a;
    // No step above t divides t: the count-down starts at t at most, so
    // that it ends after t steps whatever the ratio of a to b.
    if (v > t) v = t;
    // Dropping shared trailing zeros shortens the count-down and keeps the result a round decimal:
    // 100000 and 30000 become 10 and 3 with n = -1. The search then tries 3 and stops at 2, which
    // divides 10, so the step is 0.2.
    while (n < 0 && std::fmod(t, 10) == 0 && std::fmod(v, 10) == 0) {
        t *= 0.1;
        v *= 0.1;
        n += 1;
    }
    while (v >= 1 && std::fmod(t, v) != 0) v -= 1;
    if (v < 1) return a;
    return v * std::pow(10.0, n);
}

namespace {

// Creating, showing and comparing a field must use the same format: show_changed compares texts,
// and a second format could make an untouched value look changed.
constexpr int TIME_WIDTH = -8;
constexpr int TIME_DIGITS = 5;

// A step rounded to the grid, or the grid itself when that gives 0.
double round_or_step(double x, double step) {
    double r = round_to_step(x, step);
    // The output step is the grid for the finish in the next calls, so it must not drop to 0.
    return r == 0 ? step : r;
}

}  // namespace

int time_parameters_dialog(time_parameters &t) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int width = 50 * cw, height = 16 * ch;
    prop_dialog_frame frame(width, height, "Time Parameters");
    static const char *const labels[4] = {"Time step for &calculations:", "Time step for &output:",
                                          "&Start output at:", "&Finish at:"};
    // This order fixes the meaning of k below: 0 and 1 are the steps, 2 and 3 the start and the
    // finish.
    double init[4] = {t.calc_step, t.output_step, t.start_output, t.finish};
    prop_entry fields[4];
    control_record units[4];
    for (int i = 0; i < 4; i++) {
        int y = 5 * ch / 2 + i * 2 * ch;
        prop_create_entry(fields[i], STYLE_SHOWN, 32 * cw, y, 9, labels[i], 2 * cw, init[i], true,
                          TIME_WIDTH, TIME_DIGITS);
        create_labelled_control(&units[i], WINDOW_LABEL, STYLE_SHOWN, -1, -1, -1, -1, "(sec)",
                                42 * cw, y + (edit_field_height() + ch) / 2 - 1);
    }
    control_record ok{}, cancel{};
    create_push_button(&ok, STYLE_SHOWN | CONTROL_DEFAULT, width / 2 - 11 * cw, height - 5 * ch / 2,
                       10 * cw, -1, "OK");
    create_push_button(&cancel, STYLE_SHOWN, width / 2 + cw, height - 5 * ch / 2, 10 * cw, -1,
                       "Cancel");
    control_record *focused = &fields[0].edit;
    set_focus(focused, nullptr);
    redraw_control(focused);
    status_printf("Edit time parameters");

    // References into the fields, so that the switch below changes the very values that
    // show_changed and the final copy read.
    double &a = fields[0].value, &o = fields[1].value, &s = fields[2].value, &f = fields[3].value;
    // Shows each field whose formatted value changed.
    auto show_changed = [&] {
        for (prop_entry &e : fields) {
            std::string text = format_double_in_width(e.value, TIME_WIDTH, TIME_DIGITS);
            if (text != e.text) prop_show_value(e, TIME_WIDTH, TIME_DIGITS);
        }
    };
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &cancel)) return -1;
        bool accept = (ev.code == EV_ENTER && focused != &cancel) ||
                      (ev.code == DIALOG_ACTIVATED && ev.control == &ok);
        // k is the time field with the focus, or -1 when a button has it. A field is checked only
        // when it is left or the dialog is accepted, so a half-typed number raises no message.
        int k = -1;
        for (int i = 0; i < 4; i++)
            if (focused == &fields[i].edit) k = i;
        // A text the dialog wrote itself stands for its value unrounded.
        if (k >= 0 && (accept || ev.control != focused) && prop_text_typed(fields[k])) {
            double typed;
            // Zero is valid for the start and the finish but not for the two steps, which serve as
            // rounding grids.
            bool valid =
                prop_parse_number(fields[k].text, &typed) && typed >= 0 && !(typed == 0 && k < 2);
            std::string fault = "!Invalid value of parameter";
            if (valid) fault = prop_bound_fault(typed, 1, FLOAT_BOUND_TIME);
            if (!fault.empty()) {
                status_printf("%s", fault.c_str());
                // The dialog stays open after a fault, so a button pressed by this event has to be
                // released.
                if (ev.control && ev.control->window.type == WINDOW_PUSH_BUTTON)
                    ev.control->window.style &= ~CONTROL_PRESSED;
                restore_control_states(saved);
                continue;
            }
            fields[k].value = round_significant(typed, TIME_DIGITS);
            prop_show_value(fields[k], TIME_WIDTH, TIME_DIGITS);
            // In each case the value just typed stays and the other three give way.
            switch (k) {
                case 0:
                    // From the defaults 1, 1, 0, 1 a typed calculation step of 0.3 moves the
                    // output step to 0.9 and the finish to 0.9.
                    o = round_or_step(o, a);
                    s = round_to_step(s, a);
                    f = s + round_to_step(f - s, o);
                    break;
                case 1:
                    // Here the calculation step gives way: 0.3 under a typed output step of 1
                    // becomes 0.2, five to each output.
                    a = fit_time_step(a, o);
                    s = round_to_step(s, a);
                    f = s + round_to_step(f - s, o);
                    break;
                case 2:
                    // Zero is a multiple of any step, so a start of 0 leaves the calculation step
                    // alone.
                    if (s != 0) a = fit_time_step(a, s);
                    o = round_or_step(o, a);
                    // A start typed beyond the finish takes the finish along, which leaves a span
                    // of 0.
                    if (f < s) f = s;
                    f = s + round_to_step(f - s, o);
                    break;
                default:
                    if (f != 0) a = fit_time_step(a, f);
                    s = round_to_step(s, a);
                    o = round_or_step(o, a);
                    // A finish below one output step could make the span round to 0, so the output
                    // step shrinks to the finish.
                    if (s < f && f < o) o = f;
                    if (f < s) s = f;
                    // The start is counted back from the finish, because the finish is the typed
                    // value and must not move.
                    s = f - round_to_step(f - s, o);
                    // With a = 0.2, o = 1, s = 0 and a typed finish of 2.8, the span rounds to 3
                    // and the start lands on -0.2. One output step forward gives 0.8, and outputs
                    // at 0.8, 1.8 and 2.8 still end on the finish.
                    if (s < 0) s += o;
                    break;
            }
            show_changed();
        }
        if (accept) {
            // The grid may carry a time past what was typed (a finish put on
            // the output grid): the first one beyond the bound keeps the
            // dialog open on its field.
            int beyond = -1;
            std::string fault;
            for (int i = 0; i < 4 && beyond < 0; i++)
                if (!(fault = prop_bound_fault(fields[i].value, 1, FLOAT_BOUND_TIME)).empty())
                    beyond = i;
            if (beyond >= 0) {
                status_printf("%s", fault.c_str());
                ok.window.style &= ~CONTROL_PRESSED;
                prop_move_focus(focused, &fields[beyond].edit, ok);
                restore_control_states(saved);
                continue;
            }
            if (ev.control == &ok) flash_push_button(&ok);
            // Editing works in double; the values are narrowed to float only here.
            t.calc_step = float(a);
            t.output_step = float(o);
            t.start_output = float(s);
            t.finish = float(f);
            return 0;
        }
        prop_move_focus(focused, ev.control, ok);
        restore_control_states(saved);
    }
}

// The table follows the order of the labels in length_units_dialog; a position outside 0..3 gives
// metres.
int length_unit_of_position(int i) {
    static const int codes[4] = {UNIT_MILLIMETERS, UNIT_CENTIMETERS, UNIT_METERS, UNIT_KILOMETERS};
    return i >= 0 && i < 4 ? codes[i] : UNIT_METERS;
}

// The inverse table, indexed by code: code 0 gives position 2, the metres button, as does a code
// outside 0..3. It depends on the numeric values of the UNIT_ constants.
int length_unit_position(int code) {
    static const int positions[4] = {2, 0, 1, 3};
    return code >= 0 && code < 4 ? positions[code] : 2;
}

int length_units_dialog(problem_state &p, bool *redraw) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int width = 36 * cw, height = 12 * ch;
    prop_dialog_frame frame(width, height, "Length Units");
    static const char *const labels[4] = {"Mi&llimeters", "&Centimeters", "&Meters", "&Kilometers"};
    int current = length_unit_position(p.header.length_unit);
    control_record radios[4], ok{}, cancel{};
    for (int i = 0; i < 4; i++)
        create_radio_button(&radios[i], STYLE_SHOWN | (i == current ? CONTROL_CHECKED : 0), 3 * cw,
                            5 * ch / 2 + i * 2 * ch, -1, -1, labels[i], 1);
    create_push_button(&ok, STYLE_SHOWN | CONTROL_DEFAULT, width - 13 * cw, 5 * ch / 2, 10 * cw, -1,
                       "OK");
    create_push_button(&cancel, STYLE_SHOWN, width - 13 * cw, 5 * ch / 2 + 3 * ch, 10 * cw, -1,
                       "Cancel");
    control_record *focused = &radios[current];
    set_focus(focused, nullptr);
    redraw_control(focused);
    status_printf("Select length measurement units");
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &cancel)) return -1;
        if ((ev.code == EV_ENTER && focused != &cancel) ||
            (ev.code == DIALOG_ACTIVATED && ev.control == &ok)) {
            if (ev.control == &ok) flash_push_button(&ok);
            // If no button reports itself checked, the current unit stands.
            int chosen = current;
            for (int i = 0; i < 4; i++)
                if (prop_checked(radios[i])) chosen = i;
            int code = length_unit_of_position(chosen);
            // OK on the unit already in use touches neither the redraw flag nor the changed flag.
            if (code != p.header.length_unit) {
                p.header.length_unit = int16_t(code);
                if (redraw) *redraw = true;
                // A changed flag that is already non-zero is kept, so -1 does not replace an
                // earlier mark.
                if (p.changed == 0) p.changed = -1;
            }
            return 0;
        }
        prop_move_focus(focused, ev.control, ok);
        restore_control_states(saved);
    }
}
