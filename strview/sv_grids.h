// STRVIEW's three grids (displacement vectors, deformed shape, stress
// tensors), each two grid slots of which the first is current, and the
// default scales of the thirteen display types and the grids.
//
// A grid point (i, j) lies at origin + (i, j) * cell; the vector and shape
// grids start 0.50001 cells below and left of the view window's lower-left
// corner, the tensor grid 0.50001 cells above and right of it. scale = cell *
// K: an arrow of u is scale * |u| long, a deformed point lies at P + scale * u,
// a tensor bar of sigma is scale * |sigma| long.
#pragma once

#include "show/show_state.h"
#include "strview/sv_records.h"

// Sets the current slot of a kind. Refused (false, nothing changes) unless
// cell > 0 and K > 0 (K >= 0 for the shape grid), or when the cell would give
// more lines across the model than the grids allow (below 1e-4 of its width).
bool sv_set_grid(int kind, double cell, double k);
void sv_get_grid(int kind, double *cell, double *k);
const grid_slot &sv_grid(int kind);

// After a zoom by the factor: each user cell / factor rounded to one digit,
// K kept, the origin by its kind's rule.
void sv_rescale_grids(double zoom_factor);

// The start-up scales: every display type's rounded global range, the cell
// round_one_digit(0.05 * model width) for the three grids, K = 0.5 / max |u|
// for the vector and shape grids, 0.5 / max(sigma1 max, -sigma2 min) for the
// tensor grid (1 when that maximum is 0), rounded to one digit.
void sv_default_scales();
