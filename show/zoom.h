// The Zoom menu: the world window of the drawing window (the whole model,
// typed limits, or a rectangle dragged in the drawing window or in the side
// window), the side window's overview with an exclusive-or frame of the view,
// and the rescaling that zooming brings (equal-value step, vector grid,
// picking tolerances).
#pragma once

#include <cstdint>

enum : int {
    ZOOM_DEFAULT = 0,
    ZOOM_KEYBOARD = 1,
    ZOOM_LARGE = 2,
    ZOOM_SMALL = 3,
};

// The Zoom menu; redraws when the window changed. Returns 1 when it did.
int zoom_menu();

// Applies a zoom to the candidate rectangle (x1, y1, x2, y2) as the menu does
// after a choice: squares it, rescales, updates the side window and the view
// frame, and redraws. choice is the menu code (Default resets the side window
// when it differs). Returns 0, doing nothing, for an empty or non-finite
// rectangle.
int apply_zoom(float candidate[4], int choice);

// Changes one axis range [low, high] of a candidate in place to length L,
// keeping it within the model's range [model_low, model_high] where possible.
void fit_range_to_length(float *low, float *high, float model_low, float model_high, double length);

// Squares the candidate to the drawing window's shape: the longer side wins.
void square_candidate(float candidate[4]);

// Draws or erases (XOR) the drawing window's world rectangle in the side window.
void toggle_view_frame();

// The drawing window's world rectangle into show_state.view_window.
void sync_view_window();

// Lays the drawing and side windows out around the model window at start-up
// and after a scheme change; draws the side window's outline and view frame.
void layout_show_windows();

// Draws the model outline into the side window and the view frame in it.
void draw_side_window();

// The world rectangles of the drawing and the side window as a setup gives
// them: both views set, the picking tolerances rescaled with the drawing
// window's width; nothing is drawn. get_view_rects reads them back.
void set_view_rects(const float drawing[4], const float side[4]);
void get_view_rects(float drawing[4], float side[4]);
// When set, a zoom calls it with the zoom factor after rescaling SHOW's grids
// (STRVIEW rescales its own three).
extern void (*zoom_rescale_hook)(double zoom_factor);
