/*
 * Forwards each drawing call to the table installed last, handing it that table's ctx; with no
 * table, or a null entry in it, the call draws nothing.
 */
#include "show/draw_ops.h"

// Only the pointer is kept, so the installed table must outlive its use here.
static const picture_ops *draw_current = nullptr;

void set_picture_ops(const picture_ops *ops) {
    draw_current = ops;
}
const picture_ops *current_picture_ops() {
    return draw_current;
}

void picture_line(double x1, double y1, double x2, double y2) {
    if (draw_current && draw_current->line) draw_current->line(draw_current->ctx, x1, y1, x2, y2);
}

void picture_xor_line(double x1, double y1, double x2, double y2, int mark_end) {
    if (draw_current && draw_current->xor_line)
        draw_current->xor_line(draw_current->ctx, x1, y1, x2, y2, mark_end);
}

void picture_polygon(int colour, int second, int n, const float *xy) {
    if (draw_current && draw_current->polygon)
        draw_current->polygon(draw_current->ctx, colour, second, n, xy);
}

void picture_marker(double x, double y) {
    if (draw_current && draw_current->marker) draw_current->marker(draw_current->ctx, x, y);
}

int picture_set_colour(int colour) {
    if (draw_current && draw_current->set_colour)
        return draw_current->set_colour(draw_current->ctx, colour);
    // With no operation to ask, the previous colour is reported as 0.
    return 0;
}
