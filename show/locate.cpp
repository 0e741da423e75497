/*
 * Finds the block, mesh element or model edge at a given point, and interpolates nodal results
 * there. A lookup normally runs from find_block_at_point to find_element_in_block, whose half-edge
 * is then passed to the interpolation functions. The stages share the node buffer in show_state:
 * the block test pages edge chains into it, so the block found must be paged in before its
 * elements are searched or interpolated. The nearest-edge search uses only edge and vertex
 * records. A separate helper keeps an axis range from collapsing to nothing.
 */
#include "show/locate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "show/loaders.h"
#include "show/show_state.h"
#include "show/triangles.h"

namespace {

struct interp_nodes {
    const view_node *a, *b, *c;
};

// The corners come from the ring links: h runs from c to a, and the half-edge after its twin in
// the ring around a arrives at b. That is the triangle on the left of h, so h must bound a
// triangle on that side.
interp_nodes interp_of(int16_t h) {
    const show_record &s = show_state;
    int16_t t = twin_of(h);
    return interp_nodes{&s.nodes[s.half_edges[h].node],
                        &s.nodes[s.half_edges[s.half_edges[t].next].node],
                        &s.nodes[s.half_edges[t].node]};
}

// The explicit barycentric formula for one nodal quantity.
double interp(const interp_nodes &n, double ua, double ub, double uc, double x, double y) {
    // The values define a plane through the three nodes, so a point outside the triangle is
    // extrapolated. With a (0,0), b (1,0), c (0,1) and the point (0.25,0.5), det is 1 and the
    // result is ua + 0.5(uc - ua) + 0.25(ub - ua).
    double dxb = n.b->x - n.a->x, dyb = n.b->y - n.a->y;
    double dxc = n.c->x - n.a->x, dyc = n.c->y - n.a->y;
    double dx = x - n.a->x, dy = y - n.a->y;
    double det = dxb * dyc - dyb * dxc;
    // Corners on one line define no plane; the value at a stands in and the division by zero is
    // avoided.
    if (det == 0) return ua;
    return ua + ((uc - ua) * (dy * dxb - dx * dyb) - (ub - ua) * (dy * dxc - dx * dyc)) / det;
}

// Positive when b is counter-clockwise of a, zero when they are parallel or either is null. The
// side tests below rest on this sign.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

}  // namespace

double interpolate_value(int16_t h, double x, double y) {
    interp_nodes n = interp_of(h);
    return interp(n, n.a->value, n.b->value, n.c->value, x, y);
}

show_vector interpolate_vector(int16_t h, double x, double y) {
    interp_nodes n = interp_of(h);
    return show_vector{interp(n, n.a->derivative[0], n.b->derivative[0], n.c->derivative[0], x, y),
                       interp(n, n.a->derivative[1], n.b->derivative[1], n.c->derivative[1], x, y)};
}

// Returns 0 outside, 1 on the boundary and 2 inside, by counting the boundary segments crossed by
// a ray from the point toward +x. The block must be active, because its edges are paged in.
int point_in_block(double x, double y, int16_t block) {
    const view_block &b = show_state.blocks[block];
    if (x < b.box[0] || y < b.box[1] || x > b.box[2] || y > b.box[3]) return 0;
    if (b.first_use < 0) return 0;
    int crossings = 0;
    int16_t u = b.first_use;
    do {
        // Overwrites the start of the node buffer, so a block mesh paged in earlier is no longer
        // usable after this call.
        int n = page_in_edge(u >> 1);
        for (int k = 0; k + 1 < n; k++) {
            const view_node &a = show_state.nodes[k], &c = show_state.nodes[k + 1];
            double da = a.y - y, dc = c.y - y;
            if (da * dc > 0) continue;
            // Ordering the ends by height makes the test independent of the direction in which the
            // chain is stored.
            const view_node &l = dc < da ? c : a;
            const view_node &up = dc < da ? a : c;
            double dl = l.y - y, du = up.y - y, el = l.x - x, eu = up.x - x;
            // A segment counts only if its lower end is strictly below the ray. A chain passing
            // through a node at exactly this height is thus counted once, and a local peak or dip
            // there changes the count by an even number.
            if (dl != 0) {
                // Positive when the crossing lies right of the point, zero when the point is on
                // the segment. For a segment from (1,-1) to (1,1) relative to the point, side is
                // 1*1 - (-1)*1 = 2, a crossing.
                double side = du * el - dl * eu;
                if (side > 0)
                    crossings++;
                else if (side == 0)
                    return 1;
            } else if (el == 0 || (du == 0 && el * eu <= 0)) {
                return 1;
            }
        }
        u = edge_use(twin_of(u)).next;
    } while (u != b.first_use);
    return (crossings & 1) ? 2 : 0;
}

// A boundary point counts as a hit, so on an edge shared by two active blocks the lower index
// wins.
int16_t find_block_at_point(double x, double y) {
    for (int32_t i = 0; i < show_state.blocks.count; i++) {
        if (!(show_state.blocks[i].flags & VB_ACTIVE)) continue;
        if (point_in_block(x, y, static_cast<int16_t>(i))) return static_cast<int16_t>(i);
    }
    return -1;
}

// The corners are taken relative to the point; it is inside when each turn from one corner to the
// next is counter-clockwise or zero. Points on a side or corner therefore belong to the element.
bool point_in_element(int16_t h, double x, double y) {
    double px[3], py[3];
    for (int k = 0; k < 3; k++) {
        const view_node &n = show_state.nodes[show_state.half_edges[h].node];
        px[k] = n.x - x;
        py[k] = n.y - y;
        h = triangle_next(h);
    }
    return cross(px[0], py[0], px[1], py[1]) >= 0 && cross(px[1], py[1], px[2], py[2]) >= 0 &&
           cross(px[2], py[2], px[0], py[0]) >= 0;
}

// The block's mesh must already be in the buffers. Returns one half-edge of the element found, or
// -1. A point on a side shared by two elements gets the one met first.
int16_t find_element_in_block(double x, double y, int16_t block) {
    const view_block &b = show_state.blocks[block];
    reset_visited_marks(block);
    for (int32_t k = 0; k < b.mesh_edges; k++) {
        for (int side = 0; side < 2; side++) {
            int16_t h = static_cast<int16_t>(2 * k + side);
            if (half_visited(h)) continue;
            // Marking the triangle before testing it keeps its other half-edges from testing it
            // again.
            mark_triangle(h);
            if (point_in_element(h, x, y)) return h;
        }
    }
    return -1;
}

// Tells whether the point lies alongside the edge rather than beyond its ends; its distance from
// the edge is not looked at.
bool point_within_edge_span(double x, double y, int16_t edge) {
    const view_edge &e = show_state.edges[edge];
    const view_vertex &a = show_state.vertices[use_origin(static_cast<int16_t>(2 * edge))];
    const view_vertex &b = show_state.vertices[use_origin(static_cast<int16_t>(2 * edge + 1))];
    if (e.radius > 0) {
        // The arc runs counter-clockwise about its centre from a to b: the point
        // lies on the arc's side of both chords from the centre to the ends.
        double tol = show_state.snap_tolerance;
        double ax = a.x - e.cx, ay = a.y - e.cy, bx = b.x - e.cx, by = b.y - e.cy;
        double px = x - e.cx, py = y - e.cy;
        // Each product is the radius times the point's distance from the line through the centre
        // and one end, so the bound -tol * r lets the point overshoot an end by the snap
        // tolerance.
        double ca = cross(ax, ay, px, py), cb = cross(px, py, bx, by);
        double r = e.radius;
        if (cross(ax, ay, bx, by) >= 0 && ax * bx + ay * by > -r * r)  // sweep below 180 degrees
            return ca >= -tol * r && cb >= -tol * r;
        // For a sweep of 180 degrees or more the excluded sector is the narrow one, so passing
        // either end's test is enough.
        return ca >= -tol * r || cb >= -tol * r;
    }
    double dx = b.x - a.x, dy = b.y - a.y;
    // The projection onto the chord must fall between the ends, both included. A zero-length edge
    // accepts every point.
    return (x - a.x) * dx + (y - a.y) * dy >= 0 && (x - b.x) * dx + (y - b.y) * dy <= 0;
}

// The departure direction of an edge-use at the vertex it leaves: toward the
// other end for a straight edge, the arc's tangent for an arc.
static void departure(int16_t u, double *dx, double *dy) {
    const view_edge &e = show_state.edges[u >> 1];
    const view_vertex &from = show_state.vertices[use_origin(u)];
    const view_vertex &to = show_state.vertices[edge_use(u).vertex];
    if (e.radius > 0) {
        // Side 0 runs counter-clockwise about the centre, side 1 clockwise.
        double rx = from.x - e.cx, ry = from.y - e.cy;
        if ((u & 1) == 0) {
            *dx = -ry;
            *dy = rx;
        } else {
            *dx = ry;
            *dy = -rx;
        }
        return;
    }
    *dx = to.x - from.x;
    *dy = to.y - from.y;
}

// Picks the closest non-auxiliary edge whose span holds the point, then lets a vertex take over if
// it is strictly closer, as happens beyond the ends of edges. The vertex is turned back into one
// of its edges by direction. Returns -1 when nothing qualifies.
int16_t find_nearest_edge(double x, double y) {
    const show_record &s = show_state;
    double best = HUGE_VAL;
    int16_t best_edge = -1;
    for (int32_t i = 0; i < s.edges.count; i++) {
        const view_edge &e = s.edges[i];
        if (e.flags & VE_AUX) continue;
        int16_t edge = static_cast<int16_t>(i);
        if (!point_within_edge_span(x, y, edge)) continue;
        double d;
        if (e.radius > 0) {
            d = std::abs(std::hypot(x - e.cx, y - e.cy) - e.radius);
        } else {
            const view_vertex &a = s.vertices[use_origin(static_cast<int16_t>(2 * i))];
            const view_vertex &b = s.vertices[use_origin(static_cast<int16_t>(2 * i + 1))];
            double len = std::hypot(b.x - a.x, b.y - a.y);
            // The cross product over the length is the distance to the edge's line; an edge of
            // zero length is measured as a point.
            d = len > 0 ? std::abs(cross(b.x - a.x, b.y - a.y, x - a.x, y - a.y)) / len
                        : std::hypot(x - a.x, y - a.y);
        }
        if (d < best) {
            best = d;
            best_edge = edge;
        }
    }
    int16_t best_vertex = -1;
    for (int32_t v = 0; v < s.vertices.count; v++) {
        int16_t first = s.vertices[v].first_use;
        if (first < 0 || (s.edges[first >> 1].flags & VE_AUX)) continue;
        double d = std::hypot(x - s.vertices[v].x, y - s.vertices[v].y);
        if (d < best) {
            best = d;
            best_vertex = static_cast<int16_t>(v);
        }
    }
    if (best_vertex < 0) return best_edge;
    // The point's direction from the vertex lies between two consecutive edges
    // of the ring (clockwise); the sector's first edge is taken.
    const view_vertex &v = s.vertices[best_vertex];
    double px = x - v.x, py = y - v.y;
    int16_t first = v.first_use, u = first;
    int16_t only = -1;
    do {
        // Auxiliary edges are passed over, so a sector may span several ring steps. The search
        // stops at u itself when no other edge qualifies.
        int16_t next = edge_use(u).next;
        while (next != u && (s.edges[next >> 1].flags & VE_AUX)) next = edge_use(next).next;
        if (!(s.edges[u >> 1].flags & VE_AUX)) {
            if (only < 0) only = u;
            double ax, ay, bx, by;
            departure(u, &ax, &ay);
            departure(next, &bx, &by);
            // Clockwise from a to b: the point is inside when it is clockwise of
            // a and counter-clockwise of b (for a sector above 180 degrees, not
            // counter-clockwise of a or not clockwise of b).
            double ca = cross(ax, ay, px, py), cb = cross(px, py, bx, by);
            // With a (0,1) and b (1,0) the cross product is -1, a narrow sector, and the point
            // (1,1) gives ca = cb = -1, inside. When next is u the sector is the full turn, and
            // the wide test accepts every direction.
            bool wide = cross(ax, ay, bx, by) > 0 || (next == u);
            if ((!wide && ca <= 0 && cb <= 0) || (wide && (ca <= 0 || cb <= 0)))
                return static_cast<int16_t>(u >> 1);
        }
        u = edge_use(u).next;
    } while (u != first);
    return only >= 0 ? static_cast<int16_t>(only >> 1) : best_edge;
}

// Puts the ends in order and guarantees a visible span: 0..0 becomes 0..1, and 5..5 becomes
// 4.5..5.5.
void widen_axis_range(float *low, float *high) {
    if (*low > *high) std::swap(*low, *high);
    if (*low == *high) {
        if (*low == 0) {
            *high = 1;
        } else {
            *low = *low - 0.1f * std::abs(*low);
            *high = *high + 0.1f * std::abs(*high);
        }
    }
    // With the ends in order this is the larger magnitude, against which the span is measured. A
    // span of 0.001 near 1000 is a ratio of about 1e-6, under the limit, so each end moves outward
    // by about 0.0006.
    double m = std::max(double(*high), double(-*low));
    if (m > 0 && (double(*high) - *low) / m < 1.1920928955078125e-6) {
        *low = static_cast<float>(*low - 5.960464477539062e-7 * std::abs(*low));
        *high = static_cast<float>(*high + 5.960464477539062e-7 * std::abs(*high));
    }
}
