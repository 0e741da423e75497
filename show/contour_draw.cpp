/*
 * Walks the contour's pieces and draws their complete fragments in exclusive-or mode, free ones by
 * their own geometry and edge ones along the edge's node chain. draw_contour selects the window
 * first, because the colours, the arrow size and the window pixels come from the current window or
 * view. A fragment with room for an arrow gets a head, and the drawing of its end depends on
 * whether a complete fragment follows. Contour and view must stay unchanged between the drawing
 * that shows and the one that erases.
 */
#include "show/contour_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib/screen_config.h"
#include "lib/world_draw.h"
#include "show/contour.h"
#include "show/loaders.h"
#include "show/show_state.h"

namespace {

// The arrow size o in world units for the current view: 8 pixels.
double arrow_size() {
    // Gives 0 without a view or with a zero scale, which callers take as no room for an arrow. At
    // 2 pixels per unit the size is 8 / 2 = 4 units.
    const view_transform *v = current_view();
    return v && v->x_scale != 0 ? 8.0 / std::abs(v->x_scale) : 0;
}

// Subtracting the window corner x1, y1 turns world_to_pixel's results into the window pixels that
// the win_ calls in draw_direction_arrow take; the arrow's window must already be current.
void set_pixels(contour_arrow &a) {
    window_record *w = current_window();
    gfx_point b = world_to_pixel(a.bx, a.by), p = world_to_pixel(a.px, a.py);
    a.bpx = static_cast<int16_t>(b.x - w->x1);
    a.bpy = static_cast<int16_t>(b.y - w->y1);
    a.ppx = static_cast<int16_t>(p.x - w->x1);
    a.ppy = static_cast<int16_t>(p.y - w->y1);
}

int free_colour() {
    return current_window()->colour ^ colour_slots[SLOT_CONTOUR];
}

void xor_segment(double x1, double y1, double x2, double y2, bool mark) {
    if (mark)
        world_xor_line_mark(x1, y1, x2, y2);
    else
        world_xor_line(x1, y1, x2, y2);
}

void xor_arc(double sx, double sy, double ex, double ey, double cx, double cy, bool cw, bool mark) {
    // The arc routine runs counter-clockwise: a clockwise arc is drawn from its
    // end back to its start, with the start marked in its place.
    if (!cw) {
        if (mark)
            world_xor_arc_mark(float(sx), float(sy), float(ex), float(ey), float(cx), float(cy));
        else
            world_xor_arc(float(sx), float(sy), float(ex), float(ey), float(cx), float(cy));
        return;
    }
    world_xor_arc(float(ex), float(ey), float(sx), float(sy), float(cx), float(cy));
    // The CCW arc XORs its end pixel (our start) and not its start pixel (our end);
    // toggle both so that the pixels lit match the counter-clockwise drawing.
    gfx_point s = world_to_pixel(sx, sy), e = world_to_pixel(ex, ey);
    if (!(s.x == e.x && s.y == e.y)) {
        xor_pixel(s.x, s.y);
        xor_pixel(e.x, e.y);
    }
    if (mark) xor_pixel(e.x, e.y);
}

void draw_free_fragment(const contour_fragment *f, bool followed, bool arrows) {
    set_draw_colour(free_colour());
    double o = arrow_size();
    double length = fragment_length(f);
    bool with_arrow = arrows && o > 0 && 0.125 * length >= o;
    if (f->radius <= 0) {
        if (!with_arrow) {
            xor_segment(f->sx, f->sy, f->ex, f->ey, !followed);
            return;
        }
        // The line is split at the arrow: start to B, the shaft from B to P drawn by
        // draw_direction_arrow, then P to the end. From (0,0) to (100,0) with o = 4, P is (75,0)
        // and B is (71,0).
        double dx = f->ex - f->sx, dy = f->ey - f->sy, len = std::hypot(dx, dy);
        contour_arrow a{};
        a.ux = float(dx / len);
        a.uy = float(dy / len);
        a.px = float(f->sx + 0.75 * dx);
        a.py = float(f->sy + 0.75 * dy);
        a.ax = float(o * a.ux);
        a.ay = float(o * a.uy);
        a.bx = a.px - a.ax;
        a.by = a.py - a.ay;
        set_pixels(a);
        world_xor_line_mark(f->sx, f->sy, a.bx, a.by);
        xor_segment(a.px, a.py, f->ex, f->ey, !followed);
        draw_direction_arrow(a, 0);
        return;
    }
    bool cw = (f->flags & FRAG_CLOCKWISE) != 0;
    if (!with_arrow) {
        xor_arc(f->sx, f->sy, f->ex, f->ey, f->cx, f->cy, cw, !followed);
        return;
    }
    // The tip is found by turning a radius counter-clockwise through a fixed angle in radians:
    // 0.75 from the start of a counter-clockwise arc, or 0.45 from the end of a clockwise one,
    // which goes back against its travel.
    double rx, ry, turn;
    if (!cw) {
        rx = f->sx - f->cx;
        ry = f->sy - f->cy;
        turn = 0.75;
    } else {
        rx = f->ex - f->cx;
        ry = f->ey - f->cy;
        turn = 0.45;
    }
    double c = std::cos(turn), s = std::sin(turn);
    double qx = rx * c - ry * s, qy = rx * s + ry * c;
    double r = std::hypot(qx, qy);
    contour_arrow a{};
    a.px = float(f->cx + qx);
    a.py = float(f->cy + qy);
    // The tangent in the direction of travel.
    double tx = cw ? qy / r : -qy / r, ty = cw ? -qx / r : qx / r;
    a.ux = float(tx);
    a.uy = float(ty);
    a.ax = float(o * tx);
    a.ay = float(o * ty);
    a.bx = a.px - a.ax;
    a.by = a.py - a.ay;
    set_pixels(a);
    xor_arc(f->sx, f->sy, a.bx, a.by, f->cx, f->cy, cw, true);
    xor_arc(a.px, a.py, f->ex, f->ey, f->cx, f->cy, cw, !followed);
    draw_direction_arrow(a, 0);
}

void draw_edge_fragment(const contour_fragment *f, bool followed, bool arrows) {
    const show_record &s = show_state;
    int16_t edge = static_cast<int16_t>(f->edge_use >> 1);
    if (!(s.edges[edge].flags & VE_ACTIVE) || s.edges[edge].store_position < 0) {
        // An edge without a node chain: its straight or arc geometry.
        set_draw_colour(colour_slots[SLOT_MODEL_EDGE] ^ colour_slots[SLOT_CONTOUR]);
        const view_edge &e = s.edges[edge];
        if (e.radius > 0)
            xor_arc(f->sx, f->sy, f->ex, f->ey, e.cx, e.cy, (f->edge_use & 1) != 0, !followed);
        else
            xor_segment(f->sx, f->sy, f->ex, f->ey, !followed);
        return;
    }
    int n = page_in_edge(edge);
    set_draw_colour(colour_slots[SLOT_MODEL_EDGE] ^ colour_slots[SLOT_CONTOUR]);
    // The stored nodes run in the direction of side 0, so a fragment on side 1 reads them from the
    // far end: with n = 5 its k = 0 is node 4.
    bool reverse = (f->edge_use & 1) != 0;
    auto node = [&](int k) -> const view_node & { return s.nodes[reverse ? n - 1 - k : k]; };
    for (int k = 0; k + 1 < n; k++) {
        const view_node &a = node(k), &b = node(k + 1);
        xor_segment(a.x, a.y, b.x, b.y, k + 2 < n || !followed);
    }
    // Auxiliary vertices cut one user edge into several fragments; the chain-end flag keeps the
    // arrow to the fragment that finishes the chain.
    if (!arrows || !(f->flags & FRAG_CHAIN_END)) return;
    double o = arrow_size();
    if (o <= 0 || 0.125 * fragment_length(f) < o) return;
    int sides = n - 1;
    // The search starts near three quarters of the chain and moves toward its end until a side is
    // long enough. With n = 9, 0.75 * 7 + 0.5 is cut to 5, so first is 4 among sides 0 to 7; with
    // n = 2 the max keeps it at 0.
    int first = std::max(0, int(0.75 * (n - 2) + 0.5) - 1);
    for (int k = first; k < sides; k++) {
        const view_node &a = node(k), &b = node(k + 1);
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        if (len < o) continue;  // the head does not fit on this side
        contour_arrow ar{};
        ar.ux = float(dx / len);
        ar.uy = float(dy / len);
        ar.px = float(a.x + 0.75 * dx);
        ar.py = float(a.y + 0.75 * dy);
        ar.ax = float(o * ar.ux);
        ar.ay = float(o * ar.uy);
        ar.bx = ar.px - ar.ax;
        ar.by = ar.py - ar.ay;
        set_pixels(ar);
        draw_direction_arrow(ar, 1);
        break;
    }
}

}  // namespace

void draw_direction_arrow(contour_arrow &a, int mode) {
    int previous = -1;
    if (mode == 1) previous = set_draw_colour(free_colour());
    // The wings B +- 0.375 n with n = a turned by 90 degrees, made symmetric
    // about B's pixel.
    double nx = -a.ay, ny = a.ax;
    gfx_point w1 = world_to_pixel(a.bx + 0.375 * nx, a.by + 0.375 * ny);
    gfx_point w2 = world_to_pixel(a.bx - 0.375 * nx, a.by - 0.375 * ny);
    window_record *w = current_window();
    int bx = a.bpx, by = a.bpy;
    int d1x = w1.x - w->x1 - bx, d1y = w1.y - w->y1 - by;
    int d2x = w2.x - w->x1 - bx, d2y = w2.y - w->y1 - by;
    // Rounding can give the two wings unequal offsets from B, so both take the larger size and
    // opposite signs: (3,-2) and (-2,3) become (3,-3) and (-3,3). A zero offset takes the sign
    // opposite to the other wing's.
    int mx = std::max(std::abs(d1x), std::abs(d2x)), my = std::max(std::abs(d1y), std::abs(d2y));
    int s1x = d1x < 0 ? -1 : 1, s1y = d1y < 0 ? -1 : 1;
    int s2x = d2x < 0 ? -1 : (d2x > 0 ? 1 : -s1x), s2y = d2y < 0 ? -1 : (d2y > 0 ? 1 : -s1y);
    if (d1x == 0) s1x = -s2x;
    if (d1y == 0) s1y = -s2y;
    int x1 = bx + s1x * mx, y1 = by + s1y * my, x2 = bx + s2x * mx, y2 = by + s2y * my;
    win_moveto(x1, y1);
    win_xor_lineto(a.ppx, a.ppy);
    win_moveto(x2, y2);
    win_xor_lineto(a.ppx, a.ppy);
    if (mode == 0) {
        win_moveto(bx, by);
        win_xor_lineto_mark(a.ppx, a.ppy);
    }
    if (mode == 1) set_draw_colour(previous);
}

void draw_contour(window_record *window) {
    if (!contour.first) return;
    window_record *previous = select_window(window);
    int colour = set_draw_colour(0);
    set_draw_colour(colour);
    bool arrows = window == &drawing_window;
    for (contour_piece *p = contour.first; p; p = p->next) {
        for (contour_fragment *f = p->first; f; f = f->next) {
            if (!(f->flags & FRAG_COMPLETE)) continue;
            // The last fragment of a closed piece has a null next, so it counts as not followed
            // although it meets the first one.
            bool followed = f->next && (f->next->flags & FRAG_COMPLETE);
            if (f->flags & FRAG_FREE)
                draw_free_fragment(f, followed, arrows);
            else
                draw_edge_fragment(f, followed, arrows);
        }
    }
    set_draw_colour(colour);
    select_window(previous);
}

void toggle_contour_drawing() {
    draw_contour(&drawing_window);
    draw_contour(&overview_window);
}

// Draws plain lines, not exclusive-or ones, in the window the caller has selected; the signature
// fits walk_edge_chain's callback. An edge that is not active is passed over.
void draw_chain_edge(int16_t edge, int colour) {
    if (!(show_state.edges[edge].flags & VE_ACTIVE)) return;
    int previous = set_draw_colour(colour);
    int n = page_in_edge(edge);
    for (int k = 0; k + 1 < n; k++)
        world_line(show_state.nodes[k].x, show_state.nodes[k].y, show_state.nodes[k + 1].x,
                   show_state.nodes[k + 1].y);
    set_draw_colour(previous);
}
