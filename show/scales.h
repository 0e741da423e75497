// Colour scales: one range and band step per display type, the band of a
// value, and the default ranges (rounded to nice numbers for the screen
// configuration's N colour bands: band 0 below the range, bands 1 .. N - 2 in
// equal steps across it, band N - 1 above it).
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "show/show_state.h"

enum : int32_t { SCALE_BLOCK_BYTES = 192 };  // 8 slots of 3 doubles in setup files

// N, the number of colour bands of the screen configuration (3 .. 12).
int colour_band_count();

// Makes slot 0..7 current; returns the previous one.
int select_scale_slot(int slot);

// Stores the range and step (maximum - minimum) / (N - 2) in the current slot
// when maximum > minimum; otherwise nothing changes.
void set_scale_range(double minimum, double maximum);
void get_scale_range(double *minimum, double *maximum);

// The band of a value for the current slot: 0 at or below the minimum (and
// for NaN), N - 1 at or above the maximum, else ceil((value - minimum) / step).
int colour_index(double value);

// The slot block of setup files: 24 bytes per display type (192 in SHOW,
// 312 in STRVIEW).
void write_scales(xfile &f);
void read_scales(xfile &f);

// |high| < 1e-4 |low| makes high 0; otherwise |low| < 1e-4 |high| makes low 0.
void snap_negligible_to_zero(double *low, double *high);

// The rounded range for n bands inside it: lower, upper = lower + n * step.
struct rounded_range {
    double lower, upper, step;
};
rounded_range rounded_scale_range(double low, double high, int n);

// Makes slot t current and sets it to the rounded range of low .. high.
void round_scale_range(int t, double low, double high);

// At start-up: every slot's range from the global ranges, the equal-value
// step, the vector grid; then the current display type's slot.
void default_scales();

// Rounds every slot's current range again (after a change of colour scheme).
void rescale_all_scales();
