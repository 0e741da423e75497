/*
 * Supplies the drawing operations that put a picture on the screen, by passing each one on to the
 * world-coordinate routines. install_screen_picture_ops registers them as a table, after which
 * picture code reaches the screen through it.
 */
#include "show/screen_ops.h"

#include <vector>

#include "lib/poly_fill.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "show/draw_ops.h"

static void screen_line(void *, double x1, double y1, double x2, double y2) {
    world_line(x1, y1, x2, y2);
}

static void screen_xor_line(void *, double x1, double y1, double x2, double y2, int mark_end) {
    if (mark_end)
        world_xor_line_mark(x1, y1, x2, y2);
    else
        world_xor_line(x1, y1, x2, y2);
}

static void screen_polygon(void *, int colour, int second, int n, const float *xy) {
    if (n < 3) return;
    // Small polygons fit the fixed array on the stack; larger ones go to the scan fill, which
    // takes its edges one by one.
    if (n <= WORLD_POLYGON_MAX) {
        world_vertex v[WORLD_POLYGON_MAX];
        for (int k = 0; k < n; k++) v[k] = world_vertex{xy[2 * k], xy[2 * k + 1]};
        fill_world_polygon(colour, second, n, v);
        return;
    }
    // A block's whole boundary: the scan fill, by parity, so that a contour
    // running along a bridge twice leaves its hole open.
    scanfill_state s;
    scanfill_begin(&s);
    for (int k = 0; k < n; k++) {
        // The wrap closes the outline: with 100 points, the last edge joins point 99 to point 0.
        int j = (k + 1) % n;
        scanfill_add_world_edge(&s, xy[2 * k], xy[2 * k + 1], xy[2 * j], xy[2 * j + 1]);
    }
    scanfill_draw(&s, 0, colour, second);
}

static void screen_marker(void *, double x, double y) {
    // The marker style is shared state, so the earlier one is put back after drawing.
    int previous = set_marker_style(MARKER_BLOCK);
    world_point_marker(x, y);
    set_marker_style(previous);
}

static int screen_colour(void *, int colour) {
    return set_draw_colour(colour);
}

void install_screen_picture_ops() {
    // Static because its address is handed over and must stay valid after this function returns.
    static const picture_ops ops{screen_line,   screen_xor_line, screen_polygon,
                                 screen_marker, screen_colour,   nullptr};
    set_picture_ops(&ops);
}
