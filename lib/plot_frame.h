// The plot frame: turns the current window into an X-Y plot.
//
// draw_plot_axes clears the window, chooses margins, tick steps and label
// spacing for both axes so that the numbers fit and do not collide, draws the
// frame, the ticks, optional dotted grid lines, the tick numbers and the two
// axis titles (with a common power of ten factored out of very large or very
// small numbers), and sets the window's world view to the tick range, so that
// the caller then draws its curves with world_draw.h in data units inside the
// frame.
//
// Plot coordinates count x to the right from the window's left column and y
// upwards from its bottom row: the plot point (x, y) is the screen pixel
// (x1 + x, y2 - y) of the current window.
//
// A window too small for numbers (the margins would take more than 40 % of
// it) gets the frame only. An axis shorter than 16 pixels, or a range of zero
// width at zero, gets one interval over the whole axis; nothing loops.
//
// This module owns the two axis records of the last plot.
#pragma once

#include <cstdint>

// One axis of the plot. Pixels unless said otherwise.
struct plot_axis {
    double data_min, data_max;     // the range given by the caller, data units
    double first_tick, last_tick;  // values at the axis ends, divided by 10^exponent
    double tick_step;              // value between neighbouring ticks, likewise divided
    int16_t exponent;              // common power of ten of the numbers, 0 when none
    int16_t interval_pixels;       // between neighbouring ticks
    int16_t interval_count;        // tick intervals along the axis
    int16_t margin_before;         // x: left margin; y: bottom margin
    int16_t margin_after;          // x: right margin; y: top margin
    int16_t title_offset;          // x: title's right end from the window's right edge;
                                   // y: the title's place below the window's top edge
    int16_t length;                // axis length
    int16_t label_size;            // x: width of the widest number; y: 8 (number font height)
    int16_t first_labelled;        // index of the first tick that carries a number
    int16_t label_every;           // a number on every n-th tick
    int16_t long_every;            // a long tick on every n-th tick
    const char *title;             // text before the power of ten; nullptr: none
    const char *unit;              // text after the power of ten; nullptr: none
};

// The two axes of the last plot: [0] x, [1] y.
extern plot_axis plot_axes[2];

enum plot_flag : unsigned {
    PLOT_GRID = 0x0001,    // dotted grid lines at every long tick (implies PLOT_CLOSED)
    PLOT_CLOSED = 0x0002,  // top and right sides drawn, ticks on all four sides
};

// Draws the plot frame in the current window in the drawing colour (see the
// top of this file) and, for a world-view window, sets its view to the tick
// range with the frame's margins and the view's display exponents to the axes'
// powers of ten. Strings may be nullptr (empty). Leaves the text alignment at
// left and bottom.
void draw_plot_axes(unsigned flags, float x_min, float y_min, float x_max, float y_max,
                    const char *x_title, const char *x_unit, const char *y_title,
                    const char *y_unit);

// The cell height when the axis has a title, a unit or a nonzero exponent, else 0.
int plot_title_height(const plot_axis *axis);
// Draws both titles; axes points at the x axis, the y axis follows it.
void draw_axis_titles(const plot_axis *axes);

// The layout steps, for the frame and its tests:
// step, ends, interval pixels, long-tick spacing and interval count from the
// data range and the length (the remainder pixels go to the margin after);
void axis_tick_step(plot_axis *axis);
// the exponent, dividing the tick values by 10 to it;
void axis_common_exponent(plot_axis *axis);
// characters of the widest tick number;
int axis_label_width(const plot_axis *axis);
// label spacing and the first labelled tick, numbers at least gap pixels apart.
void axis_layout(plot_axis *axis, int gap);

// floor(x + |x| 2^-23) and ceil(x - |x| 2^-23): whole numbers that single-
// precision noise moved off by a little.
double floor_tolerant(double x);
double ceil_tolerant(double x);

// Pen move and line in plot coordinates of the current window.
void axis_moveto(int x, int y);
void axis_lineto(int x, int y);
