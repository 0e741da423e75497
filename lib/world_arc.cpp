#include "lib/world_arc.h"

#include <cmath>

#include "lib/numfmt.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "platform/gfx.h"

namespace {

constexpr double ARC_PRIMITIVE_LIMIT = 16383;  // pixel radius beyond which arcs are polylines
constexpr int SMALL_CIRCLE = 20;               // pixel radius below which circles are boxed
constexpr double ARC_MAX_STEPS = 65536;        // polyline steps of one arc at most

// The polyline form: steps of delta = 1 / sqrt(2 r + 1) radians, which keep
// the sagitta r (1 - cos(delta / 2)) below a quarter of a pixel.
void arc_polyline(double x1, double y1, double x2, double y2, double cx, double cy, double r_px) {
    double sx = x1 - cx, sy = y1 - cy;
    double theta =
        (sx == x2 - cx && sy == y2 - cy)
            ? 2 * M_PI
            : std::fmod(polar_angle(x2 - cx, y2 - cy) - polar_angle(sx, sy) + 4 * M_PI, 2 * M_PI);
    double delta = 1.0 / std::sqrt(2.0 * r_px + 1.0);
    // A radius far beyond any screen would take millions of invisible steps.
    if (theta / delta > ARC_MAX_STEPS) delta = theta / ARC_MAX_STEPS;
    long steps = long(std::floor(theta / delta));
    double c = std::cos(delta), s = std::sin(delta);
    world_moveto(x1, y1);
    for (long i = 0; i < steps; i++) {
        double nx = sx * c - sy * s;
        sy = sx * s + sy * c;
        sx = nx;
        world_lineto(cx + sx, cy + sy);
    }
    world_lineto(x2, y2);
}

}  // namespace

void draw_arc_world(double x1, double y1, double x2, double y2, double cx, double cy) {
    for (double v : {x1, y1, x2, y2, cx, cy})
        if (!std::isfinite(v)) return;
    const view_transform *view = current_view();
    double r = std::hypot(x1 - cx, y1 - cy);
    double r_px = r * std::fabs(view->x_scale);
    if (!std::isfinite(r_px)) return;
    if (r_px > ARC_PRIMITIVE_LIMIT) {
        arc_polyline(x1, y1, x2, y2, cx, cy, r_px);
        return;
    }
    bool full = x1 == x2 && y1 == y2;
    long rounded = long(std::floor(r_px + 0.5));
    if (full && rounded < SMALL_CIRCLE) {
        // Small circles: a box of whole pixels around the rounded centre, so
        // that a circle looks round however its centre falls on the grid.
        gfx_point c = view_world_to_pixel(view, cx, cy);
        long ry = long(std::floor(r * std::fabs(view->y_scale) + 0.5));
        gfx_ellipse(c.x - rounded, c.y - ry, c.x + rounded, c.y + ry);
        return;
    }
    gfx_point a = view_world_to_pixel(view, cx - r, cy + r);
    gfx_point b = view_world_to_pixel(view, cx + r, cy - r);
    gfx_point s = view_world_to_pixel(view, x1, y1);
    gfx_point e = view_world_to_pixel(view, x2, y2);
    if (!full && s.x == e.x && s.y == e.y) {
        // Both ends on one pixel: to the primitive that would be a full
        // circle. A short arc is that pixel; a nearly full one the circle.
        double theta = std::fmod(
            polar_angle(x2 - cx, y2 - cy) - polar_angle(x1 - cx, y1 - cy) + 4 * M_PI, 2 * M_PI);
        if (theta < M_PI) {
            gfx_line(s.x, s.y, e.x, e.y);
            return;
        }
        full = true;
    }
    if (full) {
        gfx_ellipse(a.x, a.y, b.x, b.y);
        return;
    }
    gfx_arc(a.x, a.y, b.x, b.y, s.x, s.y, e.x, e.y);
}
