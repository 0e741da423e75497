/*
 * Keeps the first slot of the three display grids: a cell, a scale that is cell times K, and an
 * origin tied to the view window. A cell enters through sv_set_grid, which checks it, or changes
 * with a zoom in sv_rescale_grids; both then place the origin again, as it depends on the cell.
 * sv_default_scales reads the global ranges and the model window, so those must be filled first.
 */
#include "strview/sv_grids.h"

#include <algorithm>
#include <cmath>

#include "lib/numfmt.h"
#include "show/scales.h"

static void place_origin(int kind, grid_slot &g) {
    const float *v = show_state.view_window;
    double d = (kind == SV_GRID_TENSOR ? 0.50001 : -0.50001) * g.cell;
    g.origin_x = v[0] + d;
    g.origin_y = v[1] + d;
}

// The smallest cell a grid takes: a finer one would draw more lines per block
// than a picture can hold.
static double smallest_cell() {
    return show_state.model_width * 1e-4;
}

bool sv_set_grid(int kind, double cell, double k) {
    bool k_ok = kind == SV_GRID_SHAPE ? k >= 0 : k > 0;
    // Written as negated comparisons so that a NaN cell or K is refused as well.
    if (!(cell > 0) || !k_ok || !std::isfinite(cell) || !std::isfinite(k)) return false;
    if (cell < smallest_cell()) return false;
    grid_slot &g = strview_state.grids[kind][0];
    g.scale = cell * k;
    g.cell = g.user_cell = cell;
    place_origin(kind, g);
    return true;
}

void sv_get_grid(int kind, double *cell, double *k) {
    const grid_slot &g = strview_state.grids[kind][0];
    *cell = g.cell;
    *k = g.cell > 0 ? g.scale / g.cell : 0;
}

const grid_slot &sv_grid(int kind) {
    return strview_state.grids[kind][0];
}

void sv_rescale_grids(double zoom_factor) {
    if (!(zoom_factor > 0) || !std::isfinite(zoom_factor)) return;
    for (int kind = 0; kind < SV_GRID_KINDS; kind++) {
        grid_slot &g = strview_state.grids[kind][0];
        // The unrounded cell carries the zoom from one call to the next; dividing the rounded cell
        // instead would add up rounding errors.
        g.user_cell /= zoom_factor;
        double cell = round_one_digit(g.user_cell);
        if (!(cell > 0) || !(g.cell > 0)) continue;
        g.scale = g.scale / g.cell * cell;
        g.cell = cell;
        place_origin(kind, g);
    }
}

// 0.5 / m rounded to one digit, 1 when m is 0.
static double default_factor(double m) {
    // With m = 0.004, 0.5 / m is 125 and rounds to 100, so the longest arrow takes 100 * 0.004 =
    // 0.4 of a cell.
    return round_one_digit(m > 0 && std::isfinite(m) ? 0.5 / m : 1.0);
}

void sv_default_scales() {
    show_record &s = show_state;
    for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
        double low = s.global_minimum[t], high = s.global_maximum[t];
        snap_negligible_to_zero(&low, &high);
        round_scale_range(t, low, high);
    }
    double cell = round_one_digit((s.model_window[2] - s.model_window[0]) * 0.05);
    double u_max = s.global_maximum[SV_DISPLACEMENT];
    sv_set_grid(SV_GRID_VECTOR, cell, default_factor(u_max));
    double m = std::max<double>(s.global_maximum[SV_SIGMA_1], -s.global_minimum[SV_SIGMA_2]);
    sv_set_grid(SV_GRID_TENSOR, cell, default_factor(m));
    sv_set_grid(SV_GRID_SHAPE, cell, default_factor(u_max));
    select_scale_slot(s.display_type);
}
