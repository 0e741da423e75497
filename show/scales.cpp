/*
 * Keeps one colour range and band step per display type in show_state.scales, and maps values to
 * bands with them. The range functions and colour_index work on the slot named by scale_index, so
 * select_scale_slot has to come first. Default ranges pass from the global minima and maxima
 * through snapping and rounding into set_scale_range, which derives the step.
 */
#include "show/scales.h"

#include <algorithm>
#include <cmath>

#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "show/equilines.h"
#include "show/vectors.h"

// The lower limit matters to set_scale_range, which divides by the count less 2.
int colour_band_count() {
    int n = colour_map_colours[0];
    return std::clamp(n, COLOUR_MAP_MIN_BANDS, COLOUR_MAP_MAX_BANDS);
}

int select_scale_slot(int slot) {
    int previous = show_state.scale_index;
    show_state.scale_index =
        static_cast<int16_t>(std::clamp(slot, 0, show_state.display_type_count - 1));
    return previous;
}

void set_scale_range(double minimum, double maximum) {
    // Written as a negation so that a NaN is refused too. An empty range would give a zero step,
    // by which colour_index divides.
    if (!(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum)) return;
    scale_slot &s = show_state.scales[show_state.scale_index];
    s.minimum = minimum;
    s.maximum = maximum;
    // With 12 bands, a range of 0 to 50 gets a step of 5.
    s.step = (maximum - minimum) / (colour_band_count() - 2);
}

void get_scale_range(double *minimum, double *maximum) {
    const scale_slot &s = show_state.scales[show_state.scale_index];
    *minimum = s.minimum;
    *maximum = s.maximum;
}

int colour_index(double value) {
    const scale_slot &s = show_state.scales[show_state.scale_index];
    int n = colour_band_count();
    if (std::isnan(value) || value <= s.minimum) return 0;  // isnan: a comparison would trap
    if (value >= s.maximum) return n - 1;
    // Each band includes its upper end: with minimum 0 and step 5, 10 falls in band 2 and 12 in
    // band 3.
    double band = std::ceil((value - s.minimum) / s.step);
    // Rounding in the quotient could push a value just inside the range into an outer band.
    return static_cast<int>(std::clamp(band, 1.0, double(n - 2)));
}

void write_scales(xfile &f) {
    for (int t = 0; t < show_state.display_type_count; t++) {
        const scale_slot &s = show_state.scales[t];
        xfwrite_f64(f, s.minimum);
        xfwrite_f64(f, s.maximum);
        xfwrite_f64(f, s.step);
    }
}

// Reads in the order write_scales uses; the number of slots must match as well, or whatever
// follows in the stream is misread.
void read_scales(xfile &f) {
    for (int t = 0; t < show_state.display_type_count; t++) {
        scale_slot &s = show_state.scales[t];
        s.minimum = xfread_f64(f);
        s.maximum = xfread_f64(f);
        s.step = xfread_f64(f);
    }
}

// For 0.05 and 1000 the limit is 0.1, so the low end becomes 0. Two zeros stay as they are.
void snap_negligible_to_zero(double *low, double *high) {
    if (std::abs(*high) < 0.0001 * std::abs(*low))
        *high = 0;
    else if (std::abs(*low) < 0.0001 * std::abs(*high))
        *low = 0;
}

rounded_range rounded_scale_range(double low, double high, int n) {
    double m = std::max(std::abs(low), std::abs(high));
    // All-zero data would otherwise make the smallest allowed step zero.
    if (m == 0) m = 1;
    double s = nice_ceil((high - low) / n);
    // Nearly constant data gets a small step in proportion to its size: a constant 5 with n = 10
    // uses 0.0005, rounded up.
    if (s < 1.1920928955078125e-6 * m) s = nice_ceil(m / n * 0.001);
    for (int tries = 0; tries < 64; tries++) {
        double span = n * s;
        // A multiple of the whole span is tried first, then a multiple of the step. With step 5
        // and n = 10, data from 3 to 47 gives 0 to 50, while 48 to 92 does not fit there and gives
        // 45 to 95.
        double lower = std::floor(low / span) * span;
        if (high > lower + span) lower = std::floor(low / s) * s;
        // A range that still ends below the data's maximum would clamp the top
        // values into the last band: take the next nice step.
        if (high <= lower + span) return rounded_range{lower, lower + span, s};
        // The small factor lifts s off its present nice value, so that nice_ceil moves on to the
        // next.
        s = nice_ceil(s * 1.000001);
    }
    return rounded_range{low, high, (high - low) / n};
}

void round_scale_range(int t, double low, double high) {
    select_scale_slot(t);
    // Equal ends are accepted here, unlike in set_scale_range, because the rounding widens them.
    // Slot t stays current even when the range is refused.
    if (!(high >= low) || !std::isfinite(low) || !std::isfinite(high)) return;
    rounded_range r = rounded_scale_range(low, high, colour_band_count() - 2);
    set_scale_range(r.lower, r.upper);
}

void default_scales() {
    show_record &s = show_state;
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        double low = s.global_minimum[t], high = s.global_maximum[t];
        snap_negligible_to_zero(&low, &high);
        round_scale_range(t, low, high);
    }
    // Subtracted as doubles, since the difference of two extreme floats could overflow.
    double range = double(s.global_maximum[0]) - s.global_minimum[0];
    set_equiline_spacing(
        range != 0 && std::isfinite(range) && range > 0 ? round_one_digit(range * 0.05) : 1.0);
    // Heat transfer scales its vectors by the heat flux modulus, the other classes by the field
    // modulus. A maximum of 20 gives 0.025 before rounding.
    double field_max = s.global_maximum[s.class_index == CLASS_HEAT ? 4 : 1];
    double k = field_max == 0 ? 1.0 : 0.5 / field_max;
    k = round_one_digit(k);
    double cell = round_one_digit((s.model_window[2] - s.model_window[0]) * 0.05);
    set_vector_grid(cell, k);
    // The loop has left the last slot current.
    select_scale_slot(s.display_type);
}

// Starts from each slot's own range rather than the global one, so a range entered by the user is
// kept, rounded outward.
void rescale_all_scales() {
    for (int t = 0; t < show_state.display_type_count; t++) {
        select_scale_slot(t);
        double low, high;
        get_scale_range(&low, &high);
        round_scale_range(t, low, high);
    }
    select_scale_slot(show_state.display_type);
}
