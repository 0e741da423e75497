/*
 * Keeps the spacing slots in show_state and draws a triangle's equal-value lines with the selected
 * one. Setting and rescaling touch only that slot and hold base at half the step, while writing
 * and reading the settings cover both slots in the same field order.
 */
#include "show/equilines.h"

#include "lib/numfmt.h"
#include "show/draw_ops.h"
#include "show/quantities.h"
#include "show/show_state.h"

static equiline_slot &equiline_current() {
    return show_state.equilines[show_state.equiline_index];
}

void set_equiline_spacing(double step) {
    if (!(step > 0) || !std::isfinite(step)) return;
    equiline_slot &e = equiline_current();
    e.user_step = e.step = step;
    e.base = 0.5 * step;
}

double get_equiline_spacing() {
    return equiline_current().step;
}

double rescale_equiline_spacing(double zoom_factor) {
    equiline_slot &e = equiline_current();
    if (!(zoom_factor > 0) || !std::isfinite(zoom_factor)) return e.step;
    // The unrounded user_step carries the zooms, so rounding does not build up: a step of 1 zoomed
    // by 3 and then by 1/3 gives 0.3, then 1 again, not 0.9.
    e.user_step /= zoom_factor;
    double step = round_one_digit(e.user_step);
    if (step > 0) {
        e.step = step;
        e.base = 0.5 * step;
    }
    return e.step;
}

void select_equiline_slot(int slot) {
    show_state.equiline_index = static_cast<int16_t>(slot & 1);
}

void write_equiline_settings(xfile &f) {
    for (const equiline_slot &e : show_state.equilines) {
        xfwrite_f64(f, e.base);
        xfwrite_f64(f, e.step);
        xfwrite_f64(f, e.user_step);
    }
}

void read_equiline_settings(xfile &f) {
    for (equiline_slot &e : show_state.equilines) {
        e.base = xfread_f64(f);
        e.step = xfread_f64(f);
        e.user_step = xfread_f64(f);
    }
}

void draw_equilines_in_triangle(int16_t h) {
    triangle_nodes p = triangle_node_values(h, DISPLAY_VALUE);
    // equiline_segments takes p[0] as the lowest value and p[2] as the highest.
    sort_by_value(p);
    const equiline_slot &e = equiline_current();
    equiline_segments(p, e.base, e.step, [](double x1, double y1, double x2, double y2) {
        picture_line(x1, y1, x2, y2);
    });
}
