// Equal-value lines: in each triangle, the lines on which the nodal value
// (display type 0: potential, vector potential or temperature) takes one of the
// levels base + k * step, base = step / 2. Each line is computed from the
// triangle's values sorted, so the segments of neighbouring triangles meet on
// their shared side.
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "show/triangles.h"

enum : int32_t {
    EQUILINE_BLOCK_BYTES = 48,        // the two spacing slots in setup files
    EQUILINE_MAX_PER_TRIANGLE = 4096  // more levels in one triangle draw nothing
};

// Ignored unless step > 0; otherwise user step = step = step, base = step / 2.
void set_equiline_spacing(double step);
double get_equiline_spacing();

// After a zoom by the factor: user step / factor, rounded to one significant
// digit, becomes the step; returns it.
double rescale_equiline_spacing(double zoom_factor);

void select_equiline_slot(int slot);
void write_equiline_settings(xfile &f);
void read_equiline_settings(xfile &f);

// The segments of the levels in a triangle with sorted values, handed to line.
// Returns the number of segments. A triangle spanning more than
// EQUILINE_MAX_PER_TRIANGLE levels gives none (its lines would fill it).
template <class Line>
int equiline_segments(const triangle_nodes &p, double base, double step, Line &&line);

// Draws the lines of h's triangle in the current drawing colour.
void draw_equilines_in_triangle(int16_t h);

// ---------------------------------------------------------------------------

#include <cmath>

template <class Line>
int equiline_segments(const triangle_nodes &p, double base, double step, Line &&line) {
    if (!(step > 0)) return 0;
    double q0 = p[0].value, q1 = p[1].value, q2 = p[2].value;
    if (!(q2 > q0)) return 0;
    double l0 = base + std::ceil((q0 - base) / step) * step;
    double n = std::ceil((q2 - l0) / step);
    if (!(n > 0)) return 0;
    if (n > double(EQUILINE_MAX_PER_TRIANGLE)) return 0;
    double m = std::ceil((q1 - l0) / step);
    if (m < 0) m = 0;
    if (m > n) m = n;
    int count = 0;
    auto along = [&](const triangle_node &a, const triangle_node &b, double level, double *x,
                     double *y) {
        double t = (level - a.value) / (b.value - a.value);
        *x = a.x + t * (b.x - a.x);
        *y = a.y + t * (b.y - a.y);
    };
    for (int k = 0; k < int(n); k++) {
        double level = l0 + k * step;
        double xa, ya, xb, yb;
        along(p[0], p[2], level, &xa, &ya);
        if (k < int(m))
            along(p[0], p[1], level, &xb, &yb);
        else
            along(p[1], p[2], level, &xb, &yb);
        line(xa, ya, xb, yb);
        count++;
    }
    return count;
}
