// The vector plot: arrows of the field vector (E, B) or, in heat transfer, of
// the heat flux, at the points of a square grid aligned with the view window.
// Each grid point is drawn by exactly one triangle: a point on a side shared by
// two triangles is claimed by the one that walks the side with decreasing x
// (or downwards when the side is vertical).
#pragma once

#include <cstdint>
#include <functional>

#include "lib/stream.h"

enum : int32_t {
    VECTOR_BLOCK_BYTES = 80,          // the two grid slots in setup files
    VECTOR_MAX_PER_TRIANGLE = 65536,  // more grid points in one triangle draw none
};

// Ignored unless both are > 0: scale = cell * k, origin 0.50001 cells below
// and left of the view window's lower-left corner, cell = user cell = cell.
void set_vector_grid(double cell, double k);
void get_vector_grid(double *cell, double *k);

// After a zoom by the factor: the user cell / factor rounded to one digit is
// the new cell; K is kept; the origin follows the view window.
void rescale_vector_grid(double zoom_factor);

void select_vector_slot(int slot);
void write_vector_settings(xfile &f);
void read_vector_settings(xfile &f);

// Whether the grid point belongs to h's triangle (see above).
bool point_in_triangle(int16_t h, double x, double y);

// Calls visit for every point of grid g that belongs to h's triangle; returns
// their number (none when the cell is not above 0 or the triangle would hold
// more than VECTOR_MAX_PER_TRIANGLE points).
struct grid_slot;
int for_each_grid_point(int16_t h, const grid_slot &g,
                        const std::function<void(double x, double y)> &visit);

// Draws the markers and arrows of h's triangle in the current drawing colour;
// the block's material must be current. Returns the number of arrows drawn.
int draw_vectors_in_triangle(int16_t h);
