/*
 * Keeps the two vector grids and draws field arrows at the grid points inside a triangle. The
 * setters work on the slot chosen by grid_index, and each change of cell also moves the origin
 * with the view window. Drawing goes from draw_vectors_in_triangle through for_each_grid_point,
 * which lists candidates from the triangle's bounding box and lets point_in_triangle decide which
 * ones belong to it.
 */
#include "show/vectors.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "lib/numfmt.h"
#include "show/draw_ops.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/show_state.h"
#include "show/triangles.h"

static grid_slot &grid_current() {
    return show_state.grids[show_state.grid_index];
}

static void grid_place_origin(grid_slot &g) {
    // The first column inside the view thus lies 0.49999 cells from its left edge, and the first
    // row likewise from the bottom.
    g.origin_x = show_state.view_window[0] - 0.50001 * g.cell;
    g.origin_y = show_state.view_window[1] - 0.50001 * g.cell;
}

void set_vector_grid(double cell, double k) {
    // The negated comparisons reject NaN as well as zero and negative values.
    if (!(cell > 0) || !(k > 0) || !std::isfinite(cell) || !std::isfinite(k)) return;
    grid_slot &g = grid_current();
    g.scale = cell * k;
    g.cell = g.user_cell = cell;
    grid_place_origin(g);
}

void get_vector_grid(double *cell, double *k) {
    const grid_slot &g = grid_current();
    *cell = g.cell;
    *k = g.cell > 0 ? g.scale / g.cell : 0;
}

void rescale_vector_grid(double zoom_factor) {
    grid_slot &g = grid_current();
    if (!(zoom_factor > 0) || !std::isfinite(zoom_factor)) return;
    // The unrounded user cell carries the zoom history, so rounding does not pile up: 5 zoomed by
    // 4 is kept as 1.25 and shown as 1, and zooming back by 0.25 gives 5 again, not 4.
    g.user_cell /= zoom_factor;
    double cell = round_one_digit(g.user_cell);
    if (!(cell > 0)) return;
    // Uses the old cell, so it must run before the cell is replaced; scale / cell, which is K,
    // stays the same.
    g.scale = g.scale / g.cell * cell;
    g.cell = cell;
    grid_place_origin(g);
}

void select_vector_slot(int slot) {
    show_state.grid_index = static_cast<int16_t>(slot & 1);
}

void write_vector_settings(xfile &f) {
    // Five doubles for each of the two slots make the 80 bytes of VECTOR_BLOCK_BYTES; the reader
    // must keep this order.
    for (const grid_slot &g : show_state.grids)
        for (double v : {g.origin_x, g.origin_y, g.cell, g.user_cell, g.scale}) xfwrite_f64(f, v);
}

void read_vector_settings(xfile &f) {
    for (grid_slot &g : show_state.grids) {
        g.origin_x = xfread_f64(f);
        g.origin_y = xfread_f64(f);
        g.cell = xfread_f64(f);
        g.user_cell = xfread_f64(f);
        g.scale = xfread_f64(f);
    }
}

bool point_in_triangle(int16_t h, double x, double y) {
    double nx[3], ny[3];
    for (int k = 0; k < 3; k++) {
        const view_node &n = show_state.nodes[show_state.half_edges[h].node];
        nx[k] = n.x;
        ny[k] = n.y;
        h = triangle_next(h);
    }
    double c[3];
    for (int k = 0; k < 3; k++) {
        int j = (k + 1) % 3;
        double ax = nx[k] - x, ay = ny[k] - y, bx = nx[j] - x, by = ny[j] - y;
        // Positive when the point lies left of the side from node k to node j, so the test expects
        // the nodes in counter-clockwise order.
        c[k] = ax * by - ay * bx;
    }
    if (c[0] < 0 || c[1] < 0 || c[2] < 0) return false;
    if (c[0] > 0 && c[1] > 0 && c[2] > 0) return true;
    // The point is on a side. Two triangles walk a shared side in opposite directions, so only one
    // of them accepts a point between its ends: for the side (0,0)-(4,0), the triangle below walks
    // it from x = 4 to 0 and takes the point.
    int k = c[0] == 0 ? 0 : c[1] == 0 ? 1 : 2;
    int j = (k + 1) % 3;
    return nx[j] < nx[k] || (nx[j] == nx[k] && ny[k] > ny[j]);
}

int for_each_grid_point(int16_t h, const grid_slot &g,
                        const std::function<void(double x, double y)> &visit) {
    if (!(g.cell > 0)) return 0;
    double x_min = 1e300, y_min = 1e300, x_max = -1e300, y_max = -1e300;
    int16_t w = h;
    for (int k = 0; k < 3; k++) {
        const view_node &n = show_state.nodes[show_state.half_edges[w].node];
        x_min = std::min(x_min, double(n.x));
        x_max = std::max(x_max, double(n.x));
        y_min = std::min(y_min, double(n.y));
        y_max = std::max(y_max, double(n.y));
        w = triangle_next(w);
    }
    // Index range of the grid lines crossing the bounding box. With origin 0.5, cell 1 and x from
    // 1 to 3 it is 1 to 2, the columns at 1.5 and 2.5.
    double i0 = std::ceil((x_min - g.origin_x) / g.cell),
           i1 = std::floor((x_max - g.origin_x) / g.cell);
    double j0 = std::ceil((y_min - g.origin_y) / g.cell),
           j1 = std::floor((y_max - g.origin_y) / g.cell);
    if (!(i1 >= i0) || !(j1 >= j0)) return 0;
    // A cell far smaller than the triangle would take forever, and indexes
    // beyond 2^52 no longer step: such a triangle is left without arrows.
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > double(VECTOR_MAX_PER_TRIANGLE)) return 0;
    if (std::max(std::abs(i0), std::abs(i1)) > 4.5e15 ||
        std::max(std::abs(j0), std::abs(j1)) > 4.5e15)
        return 0;
    int drawn = 0;
    // The limit above keeps both counts within 65536, so the casts fit.
    int ni = static_cast<int>(i1 - i0) + 1, nj = static_cast<int>(j1 - j0) + 1;
    for (int a = 0; a < ni; a++) {
        for (int b = 0; b < nj; b++) {
            double gx = g.origin_x + (i0 + a) * g.cell, gy = g.origin_y + (j0 + b) * g.cell;
            if (!point_in_triangle(h, gx, gy)) continue;
            visit(gx, gy);
            drawn++;
        }
    }
    return drawn;
}

int draw_vectors_in_triangle(int16_t h) {
    const grid_slot &g = grid_current();
    bool heat = show_state.class_index == CLASS_HEAT;
    return for_each_grid_point(h, g, [&](double gx, double gy) {
        show_vector v = interpolate_vector(h, gx, gy);
        if (heat) {
            // In heat transfer the arrow shows the flux, computed from the field and the
            // interpolated value at the same point.
            float field[2] = {float(v.x), float(v.y)};
            v = flux_from_field(interpolate_value(h, gx, gy), field);
        }
        picture_marker(gx, gy);
        // The arrow starts at the grid point and is scale times the vector long: cell 2 and K 0.5
        // give scale 1, so a vector (3, 0) reaches 3 units to the right.
        picture_line(gx, gy, gx + g.scale * v.x, gy + g.scale * v.y);
    });
}
