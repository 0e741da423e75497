/*
 * Draws the frame of a plot in the current window: axis lines, ticks, grid, numbers and titles.
 * draw_plot_axes fills the shared plot_axes pair and repeats the layout until the margins settle.
 * In each pass axis_tick_step picks a round step and trims the axis to whole intervals,
 * axis_common_exponent may scale the tick values, and axis_label_width and axis_layout decide
 * where numbers go; each relies on the results before it. Tick and title drawing then read
 * plot_axes, working in pixels from the window's lower left corner.
 */
#include "lib/plot_frame.h"

#include <algorithm>
#include <cmath>

#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"

// Index 0 is the horizontal axis, 1 the vertical one. Both are rebuilt by every draw_plot_axes
// call and keep their values after it.
plot_axis plot_axes[2];

static const double PLOT_TOLERANCE = 1.1920928955078125e-07;  // 2^-23
static const int PLOT_MIN_INTERVAL = 16;                      // pixels between ticks
static const int PLOT_MAX_PASSES = 10;                        // layout passes

// Nudges x up by a relative 2^-23 first, so that a quotient just short of a whole number counts as
// that number: 2.9999999 gives 3, not 2.
double floor_tolerant(double x) {
    return std::floor(x + std::fabs(x) * PLOT_TOLERANCE);
}
double ceil_tolerant(double x) {
    return std::ceil(x - std::fabs(x) * PLOT_TOLERANCE);
}

// Clamps to the 16-bit range before the cast, which would be undefined for a value out of range.
// The negated test also catches NaN, which becomes -32768.
static int16_t plot_short(double v) {
    if (!(v > -32768)) return -32768;
    if (v > 32767) return 32767;
    return static_cast<int16_t>(v);
}

// Remainder in 0 .. b - 1 even for a negative a, where % alone would give a negative one:
// plot_mod(-3, 5) is 2. A b of 0 or less gives 0 instead of a division by zero.
static int plot_mod(int a, int b) {
    return b > 0 ? ((a % b) + b) % b : 0;
}

static window_record *plot_window() {
    window_record *w = current_window();
    return w ? w : &root_window;
}

// x and y count from the window's lower left corner with y upward, hence the subtraction from y2:
// screen rows grow downward.
void axis_moveto(int x, int y) {
    const window_record *w = plot_window();
    gfx_moveto(w->x1 + x, w->y2 - y);
}

void axis_lineto(int x, int y) {
    const window_record *w = plot_window();
    gfx_lineto(w->x1 + x, w->y2 - y);
}

// A nonzero exponent needs the title row even without title and unit, since the power of ten is
// written there. The height can therefore change once axis_common_exponent has run.
int plot_title_height(const plot_axis *a) {
    bool title = a->title && a->title[0], unit = a->unit && a->unit[0];
    return title || unit || a->exponent != 0 ? screen_params.cell_height : 0;
}

// Gives a range of zero width some width: about its middle by a millionth of
// its magnitude, or by 1 at zero.
static void plot_widen_empty(double &lo, double &hi) {
    if (hi > lo) return;
    // Halving before adding keeps the sum of two huge ends from overflowing.
    double mid = lo / 2 + hi / 2;
    double half = mid != 0 ? std::fabs(mid) * 1e-6 : 1.0;
    lo = mid - half;
    hi = mid + half;
    if (!(hi > lo)) {  // beyond what a double can widen
        lo = 0;
        hi = 1;
    }
}

// Needs data_min, data_max, length and margin_after set. Besides the ticks it changes length and
// margin_after, so a caller must set both afresh before calling again and read margin_after back
// afterwards.
void axis_tick_step(plot_axis *a) {
    int length = a->length;
    double lo = a->data_min, hi = a->data_max;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    }
    // The most intervals that fit at 16 pixels each; 0 or less also covers a negative length, left
    // when the margins exceed the window.
    int q = length / PLOT_MIN_INTERVAL;
    if (q <= 0) {
        // Too short for two ticks 16 pixels apart: one interval over the axis.
        plot_widen_empty(lo, hi);
        a->first_tick = lo;
        a->last_tick = hi;
        a->tick_step = hi - lo;
        a->interval_pixels = plot_short(std::max(length, 0));
        a->interval_count = 1;
        a->long_every = 1;
        return;
    }
    // A range narrower than g, relative to its magnitude, is replaced by one 2g wide about its
    // middle. Near 1000 with q = 20, g is about 0.024. Without this the step could fall below what
    // float data can resolve.
    double g = 1.1920928955078125e-06 * q * max_of(hi, -lo);
    if (hi < lo + g) {
        double mid = lo / 2 + hi / 2;
        lo = mid - g;
        hi = mid + g;
    }
    plot_widen_empty(lo, hi);
    // The first step is half a power of ten. For 0 .. 7 over 320 pixels, q is 20 and the range per
    // interval 0.35, so s = 0.5; that gives 14 intervals of 22 pixels, and the loop ends in its
    // first round.
    double s = 0.5 * std::pow(10.0, ceil_tolerant(std::log10((hi - lo) / q)));
    int multiplications = 0;
    double first = lo, last = hi;
    int n = 1, pixels = length;
    // Each round multiplies the step by 2 or 5; within 64 rounds (10^32) the
    // whole range is one interval, so the cap only guards against the absurd.
    for (int round = 0; round < 64; round++) {
        first = s * floor_tolerant(lo / s);
        last = s * ceil_tolerant(hi / s);
        double intervals = (last - first) / s + 0.5;
        n = intervals >= 1 && intervals < 1e9 ? static_cast<int>(intervals) : 1;
        pixels = length / n;
        if (pixels >= PLOT_MIN_INTERVAL) break;
        lo = first;
        hi = last;
        // Multiplying by 2 and 5 in turn walks through 0.5, 1, 5, 10, so the step is always 1 or 5
        // times a power of ten.
        s *= multiplications % 2 == 0 ? 2 : 5;
        multiplications++;
    }
    if (pixels < 1) pixels = length;
    // An even number of multiplications leaves a step of 5 times a power of ten, where every
    // second tick falls on a multiple of the next power and is long. Otherwise every tick is.
    a->long_every = multiplications % 2 == 0 ? 2 : 1;
    // Intervals are whole pixels, and the rest goes to the far margin: 320 pixels at 22 make 14
    // intervals and leave 12. The count may exceed n (1000 / 60 is 16 pixels, which makes 62), so
    // last_tick is computed from count.
    int count = length / pixels;
    int remainder = length - count * pixels;
    a->margin_after = plot_short(a->margin_after + remainder);
    a->length = plot_short(length - remainder);
    a->interval_pixels = plot_short(pixels);
    a->interval_count = plot_short(count);
    a->first_tick = first;
    a->last_tick = first + count * s;
    a->tick_step = s;
}

// Divides the ticks in place, so it may run only once after each axis_tick_step. Ticks 0 .. 250000
// with step 50000 become 0 .. 2.5 with step 0.5 and exponent 5.
void axis_common_exponent(plot_axis *a) {
    double b = max_of(a->last_tick, -a->first_tick);
    a->exponent = 0;
    if (!(b > 0) || !std::isfinite(b)) return;
    if (b > 100000 || a->tick_step < 1e-05 || b < 0.01) {
        double e = floor_tolerant(std::log10(b));
        a->exponent = static_cast<int16_t>(std::clamp(e, -300.0, 300.0));
    }
    if (a->exponent != 0) {
        double p = std::pow(10.0, a->exponent);
        a->first_tick /= p;
        a->last_tick /= p;
        a->tick_step /= p;
    }
}

int axis_label_width(const plot_axis *a) {
    double l = a->long_every * a->tick_step;
    double c = std::min(l, 1.0);
    if (!(c > 0)) return 1;
    int negative = -a->first_tick >= l ? 1 : 0;
    double digits =
        std::max(floor_tolerant(std::log10(std::max(a->last_tick, 1.0) / c)),
                 floor_tolerant(std::log10(std::max(-a->first_tick, 1.0) / c)) + negative);
    return static_cast<int>(std::clamp(digits, 0.0, 300.0)) + (c < 1 ? 1 : 0) + 1;
}

// Needs label_size and the results of axis_tick_step. The label spacing is a multiple of
// long_every, so a number always stands at a long tick.
void axis_layout(plot_axis *a, int gap) {
    double unit = static_cast<double>(a->interval_pixels) * a->long_every;
    if (!(unit > 0)) {
        a->label_every = std::max<int16_t>(a->long_every, 1);
        a->first_labelled = 0;
        return;
    }
    double k = nice_ceil(a->label_size * 2.5 / unit);
    // The roomy spacing of 2.5 label sizes would leave too few numbers on this axis, so they go
    // about half the axis apart, but never closer than a label plus gap.
    if (a->interval_count / 2 < k) {
        double v = std::max(a->length * 0.5 - a->label_size, static_cast<double>(gap));
        k = nice_ceil((a->label_size + v) / unit);
    }
    a->label_every = plot_short(std::max(1.0, std::min(a->long_every * std::max(k, 1.0), 32767.0)));
    double s = a->tick_step * a->label_every;
    // Index of the first tick whose value is a multiple of the label spacing: from -1.5 in steps
    // of 0.5 with label_every 2, the value is -1 and the index 1.
    double first = (ceil_tolerant(a->first_tick / s) * s - a->first_tick) / a->tick_step + 0.5;
    a->first_labelled = plot_short(std::isfinite(first) ? first : 0);
    // Where every tick would be long, only the numbered ones stay so.
    if (a->long_every == 1) a->long_every = a->label_every;
}

// The value of tick j, with the noise of a sum that should be zero removed.
static double plot_tick_value(const plot_axis *a, int j) {
    double v = j * a->tick_step + a->first_tick;
    return std::fabs(v) < a->tick_step * 1e-9 ? 0.0 : v;
}

// A step of 0.05 gives one decimal, not two, because its numbers stand on every second tick, at
// multiples of 0.1.
static int plot_decimals(double step) {
    return step < 1 ? static_cast<int>(0.5 - std::log10(step)) : 0;
}

void draw_axis_titles(const plot_axis *axes) {
    const window_record *w = plot_window();
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    for (int i = 0; i < 2; i++) {
        const plot_axis *a = &axes[i];
        if (!plot_title_height(a)) continue;
        const char *title = a->title ? a->title : "";
        const char *unit = a->unit ? a->unit : "";
        const char *before = title[0] ? "" : "*";
        const char *after = unit[0] ? " " : "";
        if (i == 0) {
            // Right-aligned and drawn from its end: unit, power, title.
            set_text_align(2, 0);
            axis_moveto(w->x2 - w->x1 + 1 - a->title_offset, ch / 3);
            draw_formatted_text("%s", unit);
            if (a->exponent) draw_formatted_text("%s10{+%d}%s", before, a->exponent, after);
            draw_formatted_text("%s", title);
        } else {
            set_text_align(0, 0);
            axis_moveto(cw / 2 + 1, w->y2 - w->y1 - a->title_offset + 4);
            draw_formatted_text("%s", title);
            if (a->exponent) draw_formatted_text("%s10{+%d}%s", before, a->exponent, after);
            draw_formatted_text("%s", unit);
        }
    }
}

// Ticks, grid lines and numbers of both axes, in the 8-row font.
static void plot_draw_ticks(unsigned flags) {
    const plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
    const screen_params_record &p = screen_params;
    int cw = p.cell_width, ch = p.cell_height;
    int left = ax.margin_before, bottom = ay.margin_before;
    int right_x = left + ax.length, top_y = bottom + ay.length;
    bool closed = flags & PLOT_CLOSED, grid = flags & PLOT_GRID;
    int aspect_x = std::max<int>(p.aspect_x, 1);
    // 6 scaled by the pixel aspect and rounded; an aspect of 1:1 gives 6, the length of the long
    // ticks on the vertical axis.
    int tick = (aspect_x / 2 + 6 * p.aspect_y) / aspect_x;

    auto dotted = [](int x1, int y1, int x2, int y2) {
        gfx_set_line_style(0x2222);
        axis_moveto(x1, y1);
        axis_lineto(x2, y2);
        gfx_set_line_style(GFX_SOLID_LINE);
    };

    select_font(8);
    int decimals = plot_decimals(ax.tick_step);
    set_text_align(1, 2);
    for (int j = 0; j <= ax.interval_count; j++) {
        int x = left + j * ax.interval_pixels;
        if ((j - ax.first_labelled) % ax.long_every != 0) {
            axis_moveto(x, bottom);
            axis_lineto(x, bottom + tick / 2);
            if (closed) {
                axis_moveto(x, top_y);
                axis_lineto(x, top_y - tick / 2);
            }
            continue;
        }
        axis_moveto(x, bottom);
        axis_lineto(x, bottom + tick);
        if (closed) {
            axis_moveto(x, top_y);
            axis_lineto(x, top_y - tick);
        }
        if (grid) dotted(x, bottom, x, top_y);
        if ((j - ax.first_labelled) % ax.label_every == 0) {
            axis_moveto(x, bottom - ch / 2);
            draw_formatted_text("%.*f", decimals, plot_tick_value(&ax, j));
        }
    }
    decimals = plot_decimals(ay.tick_step);
    set_text_align(2, 1);
    for (int j = 0; j <= ay.interval_count; j++) {
        int y = bottom + j * ay.interval_pixels;
        // The length also serves as the mark of a short tick, which gets neither grid line nor
        // number.
        int length = (j - ay.first_labelled) % ay.long_every != 0 ? 3 : 6;
        axis_moveto(left, y);
        axis_lineto(left + length, y);
        if (closed) {
            axis_moveto(right_x, y);
            axis_lineto(right_x - length, y);
        }
        if (length == 3) continue;
        if (grid) dotted(left, y, right_x, y);
        if ((j - ay.first_labelled) % ay.label_every == 0) {
            axis_moveto(left - cw / 2, y);
            draw_formatted_text("%.*f", decimals, plot_tick_value(&ay, j));
        }
    }
    select_font(ch);
}

// The title and unit pointers stay in plot_axes after the return, so the strings must outlive any
// later draw_axis_titles on that array.
void draw_plot_axes(unsigned flags, float x_min, float y_min, float x_max, float y_max,
                    const char *x_title, const char *x_unit, const char *y_title,
                    const char *y_unit) {
    if (flags & PLOT_GRID) flags |= PLOT_CLOSED;
    plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
    // Clearing also resets the exponents, which the first pass reads through plot_title_height
    // before they are computed.
    ax = plot_axis{};
    ay = plot_axis{};
    ax.data_min = x_min;
    ax.data_max = x_max;
    ay.data_min = y_min;
    ay.data_max = y_max;
    ax.title = x_title;
    ax.unit = x_unit;
    ay.title = y_title;
    ay.unit = y_unit;
    window_record *w = plot_window();
    clip_to_window_rect(w);
    clear_current_window();
    uint16_t style = gfx_line_style();
    gfx_set_line_style(GFX_SOLID_LINE);
    int saved_background = set_text_background(TEXT_BACKGROUND_NONE);

    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    const int wx = w->x2 - w->x1, wy = w->y2 - w->y1;
    bool numbers = true;
    int min_left = 0, min_right = 0, min_top = 0;
    int left = 0, right = 0, bottom = 0, top = 0;
    // Values no layout produces, so the first pass always counts as changed and a second one
    // confirms it.
    int before[6] = {-32768, -32768, -32768, -32768, -32768, -32768};
    // The vertical axis goes first because the width of its numbers sets the left margin.
    // Exponents and minimum margins found in one pass feed the next; the cap ends a layout that
    // never settles.
    for (int pass = 0; pass < PLOT_MAX_PASSES; pass++) {
        bool switched_off = false;
        if (numbers) {
            bottom = ch / 3 + ch / 2 + plot_title_height(&ax) + 8;
            int t = plot_title_height(&ay);
            top = t ? ch / 3 + t + 2 : ch / 2;
        } else {
            bottom = top = ch / 2;
        }
        ay.title_offset = plot_short(top);
        top = std::max(top, min_top);
        ay.margin_before = plot_short(bottom);
        ay.margin_after = plot_short(top);
        ay.length = plot_short(wy - bottom - top);
        axis_tick_step(&ay);
        if (numbers)
            axis_common_exponent(&ay);
        else
            ay.exponent = 0;
        // Read back because axis_tick_step added the leftover pixels to this margin.
        top = ay.margin_after;

        left = numbers ? axis_label_width(&ay) * cw + (cw / 2) * 2 - 1 : cw / 2;
        left = std::max(left, min_left);
        right = std::max(cw / 2, min_right);
        ax.margin_before = plot_short(left);
        ax.margin_after = plot_short(right);
        ax.length = plot_short(wx - left - right);
        axis_tick_step(&ax);
        if (numbers)
            axis_common_exponent(&ax);
        else
            ax.exponent = 0;
        right = ax.margin_after;

        ax.label_size = plot_short(axis_label_width(&ax) * cw);
        ay.label_size = 8;

        // Margins over 40 percent of the window in either direction drop the numbers for good, and
        // another pass lays the frame out with narrow margins.
        if (numbers && ((wx + 1) * 0.4 < left + right || (wy + 1) * 0.4 < bottom + top)) {
            numbers = false;
            switched_off = true;
        }
        axis_layout(&ax, 3 * cw / 4);
        axis_layout(&ay, 0);

        if (numbers) {
            int k = ax.label_size / 2 + cw / 2;
            // Room for half a number plus half a cell beyond the outermost numbered ticks, less
            // the axis between that tick and the axis end. With 14 intervals and a number on every
            // 4th tick from 0, two intervals remain on the right.
            min_left = k - ax.first_labelled * ax.interval_pixels;
            min_right = k - plot_mod(ax.interval_count - ax.first_labelled, ax.label_every) *
                                ax.interval_pixels;
            min_top = (ay.label_size + 1) / 2 -
                      plot_mod(ay.interval_count - ay.first_labelled, ay.label_every) *
                          ay.interval_pixels +
                      ay.title_offset;
        } else {
            min_left = min_right = min_top = 0;
        }
        int now[6] = {left, right, bottom, top, ax.exponent, ay.exponent};
        bool changed = !std::equal(now, now + 6, before);
        std::copy(now, now + 6, before);
        if (!changed && !switched_off && min_left <= left && min_right <= right && min_top <= top)
            break;
    }
    if (!numbers) ax.exponent = ay.exponent = 0;

    // The title moves away from the axis end only as far as the margin allows after the last
    // number's overhang.
    ax.title_offset = plot_short(right - std::max(0, min_right - cw / 2));
    ay.title_offset = plot_short(top - std::max(0, min_top - ay.title_offset));

    int right_x = left + ax.length, top_y = bottom + ay.length;
    axis_moveto(right_x, bottom);
    axis_lineto(left, bottom);
    axis_lineto(left, top_y);
    if (flags & PLOT_CLOSED) {
        axis_lineto(right_x, top_y);
        axis_lineto(right_x, bottom);
    }
    if (numbers) {
        plot_draw_ticks(flags);
        draw_axis_titles(plot_axes);
    }

    if (w->style & STYLE_WORLD_VIEW) {
        // The tick values were divided by the power of ten, so they are multiplied back: 2.5 with
        // exponent 5 maps as 250000. The world rectangle spans the first to the last tick, not the
        // data range.
        double px = std::pow(10.0, ax.exponent), py = std::pow(10.0, ay.exponent);
        set_view_world_rect_margins(ax.first_tick * px, ay.first_tick * py, ax.last_tick * px,
                                    ay.last_tick * py, left, bottom, right, top);
        current_view()->x_exponent = ax.exponent;
        current_view()->y_exponent = ay.exponent;
    }
    set_text_align(0, 0);
    set_text_background(saved_background);
    gfx_set_line_style(style);
}
