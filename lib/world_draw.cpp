/*
 * Maps world points through the current view to pixels and draws lines, markers, XOR figures and
 * filled polygons there with the gfx layer. Two positions are kept: the gfx pen in pixels, and a
 * last world point that the plain move and line calls update along with it and that decides
 * whether the next line can be skipped. The XOR line calls move the pen alone, so a plain line
 * after them needs a fresh world_moveto. The drawing colour is the one already set, except in the
 * polygon fill, which takes its own.
 */
#include "lib/world_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lib/input.h"
#include "lib/numfmt.h"
#include "lib/poly_fill.h"

static float world_last_x = 0, world_last_y = 0;  // the last point, world units
static int world_marker = MARKER_PIXEL;

// A double as a float, saturating beyond the float range (NaN stays NaN).
static float world_float(double v) {
    // C++ leaves an out-of-range double to float conversion undefined, hence the clamp before the
    // cast. NaN fails both tests and reaches it unchanged.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

gfx_point world_to_pixel(double x, double y) {
    return view_world_to_pixel(current_view(), x, y);
}

void world_moveto_f(float x, float y) {
    gfx_point p = world_to_pixel(x, y);
    gfx_moveto(p.x, p.y);
    world_last_x = x;
    world_last_y = y;
}

void world_moveto(double x, double y) {
    world_moveto_f(world_float(x), world_float(y));
}

// Which sides of the view's world rectangle, widened by one pixel, the point
// lies beyond: bits 1 left, 2 right, 4 below, 8 above.
static int world_outcode(const view_transform *v, double x, double y) {
    // The world corners may come in either order, so they are sorted first. With wx1 = 0 and
    // x_scale = 2 the margin is 0.5: x = -0.3 still counts as inside, x = -1 gives code 1.
    double left = std::min(v->wx1, v->wx2), right = std::max(v->wx1, v->wx2);
    double bottom = std::min(v->wy1, v->wy2), top = std::max(v->wy1, v->wy2);
    double px = std::fabs(v->x_scale), py = std::fabs(v->y_scale);
    // One pixel in world units; a degenerate scale widens without end.
    double wx = px > 0 ? 1 / px : INFINITY, wy = py > 0 ? 1 / py : INFINITY;
    int code = 0;
    if (x < left - wx) code |= 1;
    if (x > right + wx) code |= 2;
    if (y < bottom - wy) code |= 4;
    if (y > top + wy) code |= 8;
    return code;
}

void world_lineto_f(float x, float y) {
    const view_transform *v = current_view();
    gfx_point p = world_to_pixel(x, y);
    // A shared bit puts both ends beyond the same side, so the segment cannot cross the view and
    // only the pen moves. This must run before the last point is overwritten below.
    if (world_outcode(v, world_last_x, world_last_y) & world_outcode(v, x, y))
        gfx_moveto(p.x, p.y);
    else
        gfx_lineto(p.x, p.y);
    world_last_x = x;
    world_last_y = y;
}

void world_lineto(double x, double y) {
    world_lineto_f(world_float(x), world_float(y));
}

void world_line_f(float x1, float y1, float x2, float y2) {
    world_moveto_f(x1, y1);
    world_lineto_f(x2, y2);
}

void world_line(double x1, double y1, double x2, double y2) {
    world_moveto(x1, y1);
    world_lineto(x2, y2);
}

int set_marker_style(int style) {
    int previous = world_marker;
    // An unknown style falls back to the single pixel.
    world_marker = style == MARKER_PLUS || style == MARKER_BLOCK ? style : MARKER_PIXEL;
    return previous;
}

void world_point_marker(double x, double y) {
    const view_transform *v = current_view();
    // Written as a negated inside test so that NaN coordinates are rejected too. Only the centre
    // is tested, without the one-pixel margin that lines get.
    if (!(x >= std::min(v->wx1, v->wx2) && x <= std::max(v->wx1, v->wx2) &&
          y >= std::min(v->wy1, v->wy2) && y <= std::max(v->wy1, v->wy2)))
        return;
    gfx_point p = world_to_pixel(x, y);
    gfx_put_pixel(p.x, p.y);
    if (world_marker == MARKER_PIXEL) return;
    gfx_put_pixel(p.x - 1, p.y);
    gfx_put_pixel(p.x + 1, p.y);
    gfx_put_pixel(p.x, p.y - 1);
    gfx_put_pixel(p.x, p.y + 1);
    if (world_marker == MARKER_PLUS) return;
    gfx_put_pixel(p.x - 1, p.y - 1);
    gfx_put_pixel(p.x + 1, p.y - 1);
    gfx_put_pixel(p.x - 1, p.y + 1);
    gfx_put_pixel(p.x + 1, p.y + 1);
}

void world_rect(double x1, double y1, double x2, double y2) {
    gfx_point p = world_to_pixel(x1, y1), q = world_to_pixel(x2, y2);
    gfx_rect_outline(p.x, p.y, q.x, q.y);
}

// XOR write mode for a scope.
struct world_xor_mode {
    world_xor_mode() : previous(gfx_write_mode()) { gfx_set_write_mode(GFX_XOR); }
    ~world_xor_mode() { gfx_set_write_mode(previous); }
    int previous;
};

void xor_pixel(int32_t x, int32_t y) {
    // Applying it twice with the same colour restores the pixel: 5 ^ 3 = 6, then 6 ^ 3 = 5.
    gfx_put_pixel_colour(x, y, gfx_get_pixel(x, y) ^ gfx_colour());
}

// XOR line from the pen to the pixel (the pen moves there), and with mark the
// end pixel once more.
static void world_xor_to_pixel(gfx_point q, bool mark) {
    {
        world_xor_mode xor_mode;
        gfx_lineto(q.x, q.y);
    }
    // Cancels the line's own change to its end pixel, so that a next segment starting there lights
    // it once instead of erasing it.
    if (mark) xor_pixel(q.x, q.y);
}

void world_xor_line(double x1, double y1, double x2, double y2) {
    gfx_point p = world_to_pixel(x1, y1);
    gfx_moveto(p.x, p.y);
    world_xor_to_pixel(world_to_pixel(x2, y2), false);
}

void world_xor_line_mark(double x1, double y1, double x2, double y2) {
    gfx_point p = world_to_pixel(x1, y1);
    gfx_moveto(p.x, p.y);
    world_xor_to_pixel(world_to_pixel(x2, y2), true);
}

void world_xor_lineto(double x, double y) {
    world_xor_to_pixel(world_to_pixel(x, y), false);
}
void world_xor_lineto_mark(double x, double y) {
    world_xor_to_pixel(world_to_pixel(x, y), true);
}

void world_xor_point(double x, double y) {
    gfx_point p = world_to_pixel(x, y);
    xor_pixel(p.x, p.y);
}

static gfx_point world_window_pixel(int x, int y) {
    const window_record *w = current_window();
    // Without a current window the coordinates count as absolute.
    return gfx_point{x + (w ? w->x1 : 0), y + (w ? w->y1 : 0)};
}

void win_xor_point(int x, int y) {
    gfx_point p = world_window_pixel(x, y);
    xor_pixel(p.x, p.y);
}

void win_xor_lineto(int x, int y) {
    world_xor_to_pixel(world_window_pixel(x, y), false);
}
void win_xor_lineto_mark(int x, int y) {
    world_xor_to_pixel(world_window_pixel(x, y), true);
}

// Segments of an arc are capped: beyond this many the chords of a sweep are
// far below a pixel's deviation on any screen, and a huge radius cannot make
// the loop endless.
static const int WORLD_ARC_MAX_SEGMENTS = 65536;

static void world_arc(float sx, float sy, float ex, float ey, float cx, float cy, bool mark) {
    const view_transform *v = current_view();
    // Widened before subtracting, so that the radius vectors are not rounded to float.
    double ux = static_cast<double>(sx) - cx, uy = static_cast<double>(sy) - cy;
    double wx = static_cast<double>(ex) - cx, wy = static_cast<double>(ey) - cy;
    double r = std::hypot(ux, uy);
    // The angle step shrinks as the pixel radius grows: at 40 pixels it is 1/9 radian, so a full
    // circle gives 56.5 segments and n = 56.
    double a = 1 / std::sqrt(2 * r * std::fabs(v->x_scale) + 1);
    bool full = ux == wx && uy == wy;
    // The dot and cross products give the turn from start to end directly: from (1, 0) to (0, 1)
    // they are 0 and 1, a quarter turn. Equal ends would give no turn, so the full circle is set
    // apart.
    double sweep = full ? 6.28318530717958 : polar_angle(ux * wx + uy * wy, ux * wy - uy * wx);
    double segments = sweep / a;
    int n = 0;
    // A non-finite count leaves n at 0, and the arc becomes one straight line to the end point.
    // The cap is tested before the cast, so the value fits an int.
    if (std::isfinite(segments)) {
        if (segments >= WORLD_ARC_MAX_SEGMENTS) {
            n = WORLD_ARC_MAX_SEGMENTS;
            a = sweep / n;
        } else {
            n = static_cast<int>(segments);
        }
    }
    world_moveto_f(sx, sy);
    // Each intermediate joint: lit by the segment ending there, XORed again,
    // lit by the next one, so it shows once.
    for (int k = 1; k < n; k++) {
        // Each joint is turned from the start vector by k * a, not from the joint before, so
        // rounding errors do not build up. The loop stops at n - 1; the closing segment takes up
        // the remaining fraction of a step.
        double c = std::cos(k * a), s = std::sin(k * a);
        world_xor_lineto_mark(cx + (ux * c - uy * s), cy + (ux * s + uy * c));
    }
    // A full circle ends on its start pixel, which the first segment lit.
    world_xor_to_pixel(world_to_pixel(ex, ey), full);
    // Takes the end pixel back out, so that an XOR line continuing from there lights it once.
    if (mark) world_xor_point(ex, ey);
}

void world_xor_arc(float sx, float sy, float ex, float ey, float cx, float cy) {
    world_arc(sx, sy, ex, ey, cx, cy, false);
}

void world_xor_arc_mark(float sx, float sy, float ex, float ey, float cx, float cy) {
    world_arc(sx, sy, ex, ey, cx, cy, true);
}

void fill_world_polygon(int colour, int second, int count, const world_vertex *vertices) {
    if (count <= 0 || !vertices) return;
    // The pixel array has a fixed size, so vertices beyond the limit are dropped.
    count = std::min(count, WORLD_POLYGON_MAX);
    const view_transform *v = current_view();
    gfx_point p[WORLD_POLYGON_MAX];
    bool inside = true;
    for (int i = 0; i < count; i++) {
        p[i] = view_world_to_pixel(v, vertices[i].x, vertices[i].y);
        inside =
            inside && p[i].x >= v->px1 && p[i].x <= v->px2 && p[i].y >= v->py1 && p[i].y <= v->py2;
    }
    // Only shapes of up to three vertices lying wholly in the view's pixel rectangle are filled
    // directly. The others leave here before any gfx state is changed, so there is nothing to
    // restore.
    if (count > 3 || !inside) {
        build_polygon_edges(p, count, colour, second);
        return;
    }
    // Colour, mask and solid flag are read before the first change and put back at the end. No
    // return may come between hiding the pointer and showing it again.
    int previous = gfx_colour();
    uint8_t mask[8];
    gfx_get_fill_mask(mask);
    bool solid = gfx_fill_is_solid();
    pointer_hide_for_drawing();
    gfx_set_solid_fill();
    gfx_set_colour(colour);
    gfx_fill_polygon(p, count);
    // Only the low bytes are compared. A second colour of 0x7C lays pattern 7 % 6 = 1 in colour 12
    // over the first fill.
    if ((second & 0xFF) != (colour & 0xFF)) {
        gfx_set_fill_mask(window_fill_patterns[((second >> 4) & 0x0F) % 6]);
        gfx_set_colour(second & 0x0F);
        gfx_fill_polygon(p, count);
    }
    // Solid fill is restored by its own call, since the flag and not the saved mask tells which
    // kind was active.
    if (solid)
        gfx_set_solid_fill();
    else
        gfx_set_fill_mask(mask);
    gfx_set_colour(previous);
    pointer_show_after_drawing();
}

void world_draw_forget_for_test() {
    world_last_x = world_last_y = 0;
    world_marker = MARKER_PIXEL;
}
