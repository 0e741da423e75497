/*
 * Moves the world rectangle seen in the drawing window and keeps the side window, its view frame
 * and the scale-dependent settings in step. zoom_menu turns a choice into a candidate rectangle;
 * apply_zoom squares it, rescales, sets the views and redraws. Rectangles are four floats in the
 * order x1, y1, x2, y2. The frame is drawn by exclusive-or from the current views, so it must be
 * toggled off before either view changes and on again afterwards. show_state.view_window and
 * zoom_side_rect copy the two views and must follow them.
 */
#include "show/zoom.h"

#include <algorithm>
#include <cmath>

#include "lib/cursor_input.h"
#include "lib/entry_form.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "show/equilines.h"
#include "show/picture.h"
#include "show/show_state.h"
#include "show/vectors.h"

void (*zoom_rescale_hook)(double zoom_factor) = nullptr;

namespace {

const menu_item zoom_items[] = {
    {0, ZOOM_DEFAULT, "&Default", "Set window to default dimensions"},
    {0, ZOOM_KEYBOARD, "&Keyboard...", "Type in new limits of the window"},
    {0, ZOOM_LARGE, "&Large Window", "Select new window in the large one"},
    {0, ZOOM_SMALL, "&Small Window", "Select new window in the small one"},
    {MENU_END, 0, nullptr, nullptr},
};

// The rectangle last given to the side window (its view holds the same).
float zoom_side_rect[4];

void view_rect(const view_transform &v, float r[4]) {
    r[0] = v.wx1;
    r[1] = v.wy1;
    r[2] = v.wx2;
    r[3] = v.wy2;
}

bool rect_equal(const float a[4], const float b[4]) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool rect_inside(const float inner[4], const float outer[4]) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] &&
           inner[3] <= outer[3];
}

// Leaves w selected, so a caller that goes on drawing elsewhere has to select its own window
// again.
void set_window_rect(window_record *w, const float r[4]) {
    select_window(w);
    set_view_world_rect(r[0], r[1], r[2], r[3]);
}

// The Keyboard form: four limits, put in order. False for Cancel.
bool zoom_keyboard_limits(float c[4]) {
    // The form edits these locals, so Cancel leaves c as it was.
    float x1 = c[0], x2 = c[2], y1 = c[1], y2 = c[3];
    const form_item items[] = {
        {"%g", "&Left:  ", &x1, nullptr, "Enter left edge position"},
        {"%g", "&Right: ", &x2, nullptr, "Enter right edge position"},
        {"%g", "&Bottom:", &y1, nullptr, "Enter bottom edge position"},
        {"%g", "&Top:   ", &y2, nullptr, "Enter top edge position"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    if (run_value_form(items) != 0) return false;
    c[0] = std::min(x1, x2);
    c[2] = std::max(x1, x2);
    c[1] = std::min(y1, y2);
    c[3] = std::max(y1, y2);
    return true;
}

}  // namespace

void sync_view_window() {
    float r[4];
    view_rect(view_transforms[0], r);
    std::copy(r, r + 4, show_state.view_window);
}

void fit_range_to_length(float *low, float *high, float model_low, float model_high,
                         double length) {
    double lo = std::min<double>(*low, model_low), hi = std::max<double>(*high, model_high);
    double new_low;
    if (hi - lo >= length) {
        // e is the growth wanted at each end; an end that would pass the limit is stopped there
        // and the other takes the rest. With limits 0 to 10 and length 6, 2..4 gives 0..6, 7..9
        // gives 4..10 and 1..3 gives 0..6.
        double e = (length - (double(*high) - *low)) * 0.5;
        if (*low - lo >= e)
            new_low = *high + e > hi ? hi - length : *low - e;
        else
            new_low = lo;
    } else {
        // Too long for the limits, so they are centred in it: 0 to 10 with length 14 gives -2..12.
        new_low = 0.5 * (lo + hi - length);
    }
    double new_high = new_low + length;
    // An end within one float epsilon of the length from zero is rounding residue and becomes
    // exactly 0.
    double tiny = length * 1.1920928955078125e-7;
    if (std::abs(new_low) <= tiny) new_low = 0;
    if (std::abs(new_high) <= tiny) new_high = 0;
    *low = static_cast<float>(new_low);
    *high = static_cast<float>(new_high);
}

void square_candidate(float c[4]) {
    const float *m = show_state.model_window;
    double w = double(c[2]) - c[0], h = double(c[3]) - c[1];
    // Only the shorter side changes, so a rectangle of zero width but some height still becomes a
    // proper square.
    if (h >= w)
        fit_range_to_length(&c[0], &c[2], m[0], m[2], h);
    else
        fit_range_to_length(&c[1], &c[3], m[1], m[3], w);
}

void toggle_view_frame() {
    float view[4], side[4];
    view_rect(view_transforms[0], view);
    window_record *previous = select_window(&overview_window);
    view_rect(view_transforms[1], side);
    // When both views agree no frame is drawn; the erasing call sees the same views and skips it
    // too.
    if (!rect_equal(view, side)) {
        int colour = set_cursor_xor_colour();
        world_xor_rect(view[0], view[1], view[2], view[3]);
        set_draw_colour(colour);
    }
    select_window(previous);
}

void draw_side_window() {
    select_window(&overview_window);
    // Clearing also removes any old frame, so the single toggle below draws one and cannot erase
    // it.
    clear_current_window();
    draw_all_edges();
    toggle_view_frame();
}

void layout_show_windows() {
    const float *m = show_state.model_window;
    layout_main_windows(m[0], m[1], m[2], m[3]);
    std::copy(m, m + 4, zoom_side_rect);
    sync_view_window();
}

int apply_zoom(float c[4], int choice) {
    show_record &s = show_state;
    for (int k = 0; k < 4; k++)
        if (!std::isfinite(c[k])) return 0;
    // An empty rectangle would make an empty world window.
    if (!(c[2] > c[0]) && !(c[3] > c[1])) return 0;
    // The old width has to be read before the drawing window gets its new view.
    double w0 = double(view_transforms[0].wx2) - view_transforms[0].wx1;
    square_candidate(c);
    // Squaring can still leave an empty side: a very short length added to a large co-ordinate is
    // lost in the conversion to float.
    if (!(c[2] > c[0]) || !(c[3] > c[1])) return 0;
    // Above 1 when zooming in: going from width 10 to width 5 gives 2, which halves the
    // tolerances.
    double j = w0 / (double(c[2]) - c[0]);
    // The tolerances shrink with the view, but not below the resolution of
    // the model's float co-ordinates.
    double floor = 1.1920928955078125e-6 * s.model_width;
    s.pick_tolerance = std::max(floor, s.pick_tolerance / j);
    s.snap_tolerance = std::max(floor, s.snap_tolerance / j);
    toggle_view_frame();
    // Keeps the view being left, before sync_view_window overwrites view_window.
    std::copy(s.view_window, s.view_window + 4, s.zoom_window);

    float side[4];
    std::copy(zoom_side_rect, zoom_side_rect + 4, side);
    bool redraw_side = false;
    // A view inside the side window leaves that window alone, except that Default shrinks it back
    // to the view. Otherwise it grows to hold both view and model: x from 8 to 14 with a model
    // from 0 to 10 gives 0 to 14.
    if (rect_inside(c, side)) {
        if (choice == ZOOM_DEFAULT && !rect_equal(c, side)) {
            std::copy(c, c + 4, side);
            redraw_side = true;
        }
    } else {
        const float *m = s.model_window;
        side[0] = std::min(c[0], m[0]);
        side[1] = std::min(c[1], m[1]);
        side[2] = std::max(c[2], m[2]);
        side[3] = std::max(c[3], m[3]);
        square_candidate(side);
        redraw_side = true;
    }
    set_window_rect(&drawing_window, c);
    sync_view_window();
    rescale_vector_grid(j);
    rescale_equiline_spacing(j);
    if (zoom_rescale_hook) zoom_rescale_hook(j);
    if (redraw_side) {
        std::copy(side, side + 4, zoom_side_rect);
        set_window_rect(&overview_window, side);
        select_window(&overview_window);
        clear_current_window();
        draw_all_edges();
    }
    toggle_view_frame();
    select_window(&drawing_window);
    draw_picture();
    return 1;
}

// Unlike apply_zoom, takes both rectangles as given, without squaring them, and leaves the vector
// grid, the equal-value spacing and the hook alone.
void set_view_rects(const float drawing[4], const float side[4]) {
    show_record &s = show_state;
    double w0 = double(view_transforms[0].wx2) - view_transforms[0].wx1;
    double w1 = double(drawing[2]) - drawing[0];
    // A view without positive width gives no usable ratio; the tolerances then stay as they are.
    if (w0 > 0 && w1 > 0) {
        double j = w0 / w1;
        double floor = 1.1920928955078125e-6 * s.model_width;
        s.pick_tolerance = std::max(floor, s.pick_tolerance / j);
        s.snap_tolerance = std::max(floor, s.snap_tolerance / j);
    }
    std::copy(s.view_window, s.view_window + 4, s.zoom_window);
    set_window_rect(&drawing_window, drawing);
    sync_view_window();
    std::copy(side, side + 4, zoom_side_rect);
    set_window_rect(&overview_window, side);
    select_window(&drawing_window);
}

void get_view_rects(float drawing[4], float side[4]) {
    view_rect(view_transforms[0], drawing);
    std::copy(zoom_side_rect, zoom_side_rect + 4, side);
}

int zoom_menu() {
    show_record &s = show_state;
    select_window(&drawing_window);
    float c[4];
    view_rect(view_transforms[0], c);
    int code = popup_menu(zoom_items, s.zoom_choice);
    switch (code) {
        case ZOOM_DEFAULT:
            // A copy, because apply_zoom changes the candidate in place and model_window must stay
            // intact. Default is not stored in zoom_choice, which keeps the last other choice.
            std::copy(s.model_window, s.model_window + 4, c);
            break;
        case ZOOM_KEYBOARD:
            s.zoom_choice = static_cast<int16_t>(code);
            if (!zoom_keyboard_limits(c)) return 0;
            break;
        case ZOOM_LARGE:
        case ZOOM_SMALL:
            s.zoom_choice = static_cast<int16_t>(code);
            // The rectangle is dragged in the window selected here; each way out selects the
            // drawing window again.
            select_window(code == ZOOM_LARGE ? &drawing_window : &overview_window);
            if (drag_rectangle(&c[0], &c[1], &c[2], &c[3]) != EV_ENTER) {
                select_window(&drawing_window);
                return 0;
            }
            select_window(&drawing_window);
            break;
        default:
            return 0;
    }
    if (!apply_zoom(c, code)) {
        beep();
        return 0;
    }
    return 1;
}
