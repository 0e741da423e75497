/*
 * Walks a free contour fragment through the model at two levels and evaluates the field at the
 * places found. trace_contour_piece cuts the fragment at model vertices and edges and hands each
 * stretch in a meshed block to a block callback; trace_block_callback pages that block in, cuts
 * again at nodes and mesh sides and hands the triangle pieces to an element callback. Both levels
 * collect stops, merge those within the snap tolerance and use the midpoint between neighbours to
 * find where a piece lies. Paging overwrites the node buffer in show_state, so a location's ref
 * holds only while its block is paged in.
 */
#include "show/trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "lib/input.h"
#include "lib/numfmt.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/show_state.h"

int trace_lost_stretches = 0;

namespace {

constexpr double FULL_TURN = 6.283185307179586;

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// The turning angle from vector a to vector b in the arc's direction, [0, 2 pi).
double turn(const trace_piece &p, double ax, double ay, double bx, double by) {
    // Negating the cross product mirrors the angle for a clockwise arc: from (1, 0) to (0, 1) is a
    // quarter turn counterclockwise and three quarters clockwise.
    double dot = ax * bx + ay * by, cr = cross(ax, ay, bx, by);
    return p.clockwise ? polar_angle(dot, -cr) : polar_angle(dot, cr);
}

// The distance along the piece from its start to a point on (or near) it; a
// point a tolerance before the start counts as the start.
double along_of(const trace_piece &p, double x, double y) {
    // The projection is not clamped: a point before the start gives a negative distance, one past
    // the end more than total. Callers check the range.
    if (p.r <= 0) {
        double dx = p.ex - p.sx, dy = p.ey - p.sy, len = std::hypot(dx, dy);
        return len > 0 ? ((x - p.sx) * dx + (y - p.sy) * dy) / len : 0;
    }
    double a = turn(p, p.sx - p.cx, p.sy - p.cy, x - p.cx, y - p.cy) * p.r;
    // A turn is not negative, so a point just before the start comes out almost a full circle on.
    // With r 10 and a tolerance of 0.01, a point 0.004 before the start gives about 62.828 and is
    // returned as 0. On a full circle a does not exceed total, so points near its end keep their
    // distance.
    if (a > p.total && FULL_TURN * p.r - a <= show_state.snap_tolerance) return 0;
    return a;
}

// A cut of the piece: where, what, and which object.
struct stop {
    double along;
    int16_t kind;  // model level: REF_*; block level: TRACE_*; 0 an end of the stretch
    int16_t ref;
    double x, y;
};

void sort_stops(std::vector<stop> &stops) {
    std::stable_sort(stops.begin(), stops.end(),
                     [](const stop &a, const stop &b) { return a.along < b.along; });
}

// Merges stops within t of each other: a node (or vertex) wins over a side (or
// edge), which wins over a plain end; the first and the last stop keep their
// distance.
std::vector<stop> merge_stops(std::vector<stop> stops, double t, int16_t point_kind,
                              int16_t line_kind) {
    sort_stops(stops);
    std::vector<stop> out;
    auto rank = [&](int16_t k) { return k == point_kind ? 2 : k == line_kind ? 1 : 0; };
    for (const stop &s : stops) {
        // The gap is measured from the stop kept last, which moves when a higher rank replaces it.
        // With t 0.01, a side at 5.000, a node at 5.004 and a side at 5.008, none of them the
        // first stop, leave one node stop at 5.004.
        if (!out.empty() && s.along - out.back().along <= t) {
            stop &b = out.back();
            if (rank(s.kind) > rank(b.kind)) {
                double keep = b.along;
                bool first = out.size() == 1;
                b = s;
                if (first) b.along = keep;
            }
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// Points where the piece crosses the chord a-b (at most two), as stops.
void intersect_chord(const trace_piece &p, double ax, double ay, double bx, double by, int16_t kind,
                     int16_t ref, std::vector<stop> &out) {
    const double t = show_state.snap_tolerance;
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    if (len2 <= 0) return;
    if (p.r <= 0) {
        double px = p.ex - p.sx, py = p.ey - p.sy;
        double den = cross(px, py, dx, dy);
        if (den == 0) return;  // parallel: the chord's ends are found as points
        // u is the fraction along the piece and v along the chord. For a piece from (0, 0) to (10,
        // 0) and a chord from (4, -1) to (4, 3), den is 40, u 0.4 and v 0.25, which gives a stop
        // at distance 4.
        double u = cross(ax - p.sx, ay - p.sy, dx, dy) / den;
        double v = cross(ax - p.sx, ay - p.sy, px, py) / den;
        double len = std::sqrt(len2);
        if (v * len < -t || (v - 1) * len > t) return;
        if (u * p.total < -t || (u - 1) * p.total > t) return;
        out.push_back(stop{u * p.total, kind, ref, p.sx + u * px, p.sy + u * py});
        return;
    }
    double len = std::sqrt(len2);
    double ux = dx / len, uy = dy / len;
    // foot is where the centre projects onto the chord's line, measured from a, and h is the
    // centre's distance from that line; the crossings lie half to either side of foot. With r 5
    // and h 3, half is 4.
    double foot = (p.cx - ax) * ux + (p.cy - ay) * uy;
    double h = std::abs(cross(ux, uy, p.cx - ax, p.cy - ay));
    if (h > p.r + t) return;
    // A line that misses the circle by up to the tolerance counts as touching it, at one point.
    double half = h >= p.r ? 0 : std::sqrt(p.r * p.r - h * h);
    for (int k = 0; k < (half > 0 ? 2 : 1); k++) {
        double w = foot + (k == 0 ? -half : half);
        if (w < -t || w > len + t) continue;
        double x = ax + w * ux, y = ay + w * uy;
        double a = along_of(p, x, y);
        if (a > p.total + t) continue;
        out.push_back(stop{a, kind, ref, x, y});
    }
}

// The node chain of an edge as points (node buffer entries after page_in_edge).
std::vector<std::array<double, 2>> edge_chain(int16_t edge) {
    int n = page_in_edge(edge);
    // The points are copied out because the next page-in overwrites the buffer.
    std::vector<std::array<double, 2>> pts(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) pts[size_t(k)] = {show_state.nodes[k].x, show_state.nodes[k].y};
    return pts;
}

// Accepts a negative block number, which stands for no block, and gives false.
bool meshed(int16_t block) {
    return block >= 0 && (show_state.blocks[block].flags & VB_ACTIVE) &&
           show_state.blocks[block].mesh_edges >= 0;
}

}  // namespace

trace_piece make_trace_piece(const contour_fragment *f) {
    trace_piece p{};
    p.clockwise = (f->flags & FRAG_CLOCKWISE) ? 1 : 0;
    p.sx = f->sx;
    p.sy = f->sy;
    p.ex = f->ex;
    p.ey = f->ey;
    p.cx = f->cx;
    p.cy = f->cy;
    p.r = f->radius;
    p.total = fragment_length(f);
    return p;
}

// On an arc the order of the points counts: swapping them gives the rest of the full circle. At
// radius 2 a quarter turn is 3.14 one way and 9.42 the other.
double piece_length(const trace_piece &p, double x1, double y1, double x2, double y2) {
    if (p.r <= 0) return std::hypot(x2 - x1, y2 - y1);
    return p.r * turn(p, x1 - p.cx, y1 - p.cy, x2 - p.cx, y2 - p.cy);
}

// Not clamped: a distance outside 0 to total runs on along the line or circle.
void piece_point_at(const trace_piece &p, double along, double *x, double *y) {
    if (p.r <= 0) {
        double f = p.total > 0 ? along / p.total : 0;
        *x = p.sx + f * (p.ex - p.sx);
        *y = p.sy + f * (p.ey - p.sy);
        return;
    }
    // The start radius is turned by along / r, negatively for a clockwise arc. With r 2, along
    // 3.14 is a quarter turn, counterclockwise from (cx + 2, cy) to (cx, cy + 2).
    double a = along / p.r * (p.clockwise ? -1 : 1);
    double rx = p.sx - p.cx, ry = p.sy - p.cy, c = std::cos(a), s = std::sin(a);
    *x = p.cx + rx * c - ry * s;
    *y = p.cy + rx * s + ry * c;
}

double distance_to_piece(const trace_piece &p, double x, double y) {
    double ends = std::min(std::hypot(x - p.sx, y - p.sy), std::hypot(x - p.ex, y - p.ey));
    if (p.r <= 0) {
        double dx = p.ex - p.sx, dy = p.ey - p.sy, len2 = dx * dx + dy * dy;
        if (len2 <= 0) return ends;
        double u = ((x - p.sx) * dx + (y - p.sy) * dy) / len2;
        if (u < 0 || u > 1) return ends;
        return std::abs(cross(dx, dy, x - p.sx, y - p.sy)) / std::sqrt(len2);
    }
    double a = p.r * turn(p, p.sx - p.cx, p.sy - p.cy, x - p.cx, y - p.cy);
    if (a > p.total) return ends;
    return std::abs(std::hypot(x - p.cx, y - p.cy) - p.r);
}

void piece_midpoint(const trace_piece &p, const trace_point &from, const trace_point &to, double *x,
                    double *y) {
    piece_point_at(p, 0.5 * (from.along + to.along), x, y);
}

int trace_block_callback(const trace_piece &piece, const trace_point &from, const trace_point &to,
                         int16_t block, int, double *accumulator,
                         const trace_element_callback &element_callback) {
    show_record &s = show_state;
    const double t = s.snap_tolerance;
    page_in_block(block);
    select_block_material(block);
    const view_block &b = s.blocks[block];
    std::vector<stop> stops;
    // Kind 0 ranks lowest in merge_stops, so a node or side found at an end of the stretch takes
    // its place, and the element callback sees that end as the node or side.
    stops.push_back(stop{from.along, 0, -1, from.x, from.y});
    stops.push_back(stop{to.along, 0, -1, to.x, to.y});
    int32_t node_count = b.boundary_nodes + b.interior_nodes;
    for (int32_t k = 0; k < node_count; k++) {
        const view_node &n = s.nodes[k];
        if (distance_to_piece(piece, n.x, n.y) > t) continue;
        double a = along_of(piece, n.x, n.y);
        if (a < from.along - t || a > to.along + t) continue;
        stops.push_back(stop{a, TRACE_NODE, static_cast<int16_t>(k), n.x, n.y});
    }
    for (int32_t k = 0; k < b.mesh_edges; k++) {
        const view_node &n1 = s.nodes[s.half_edges[2 * k + 1].node];
        const view_node &n2 = s.nodes[s.half_edges[2 * k].node];
        std::vector<stop> cut;
        // ref is the even half-edge of the side; value_at_location finds the same two end nodes
        // again from it and its twin.
        intersect_chord(piece, n1.x, n1.y, n2.x, n2.y, TRACE_SIDE, static_cast<int16_t>(2 * k),
                        cut);
        for (const stop &c : cut)
            if (c.along > from.along - t && c.along < to.along + t) stops.push_back(c);
    }
    // The accumulator comes in at the distance of from, so taking off from.along gives the contour
    // distance of the fragment's start. With 34 on entry and from.along 4, origin is 30, and a
    // piece starting at 5.5 is reported at 35.5.
    const double origin = *accumulator - from.along;
    std::vector<stop> cuts = merge_stops(stops, t, TRACE_NODE, TRACE_SIDE);
    // The stretch's own ends bound the walk.
    cuts.front().along = from.along;
    if (cuts.size() > 1) cuts.back().along = to.along;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        const stop &a = cuts[i], &c = cuts[i + 1];
        if (c.along - a.along <= t) continue;
        double mx, my;
        // The ends may sit on sides or nodes that several triangles share, so the midpoint decides
        // the triangle.
        piece_point_at(piece, 0.5 * (a.along + c.along), &mx, &my);
        int16_t h = find_element_in_block(mx, my, block);
        if (h < 0) {
            // Returning 0 lets the trace go on with the next stretch. trace_contour_piece works
            // out its distances from base, so the length given up here still counts.
            trace_lost_stretches++;
            return 0;
        }
        auto location = [&](const stop &st) {
            int16_t kind = st.kind ? st.kind : int16_t(TRACE_INSIDE);
            return trace_point{kind, block, st.kind ? st.ref : h, h, st.x, st.y, st.along};
        };
        trace_point p1 = location(a), p2 = location(c);
        *accumulator = origin + a.along;
        if (element_callback && element_callback(piece, p1, p2, accumulator) < 0) return -1;
        if (user_break_requested()) return -1;
    }
    return 0;
}

int trace_contour_piece(const contour_fragment *f, double *accumulator, int16_t block,
                        const trace_block_function &block_callback,
                        const trace_element_callback &element_callback) {
    if (!(f->flags & FRAG_FREE)) return -1;
    show_record &s = show_state;
    const double t = s.snap_tolerance;
    trace_piece piece = make_trace_piece(f);
    const double base = *accumulator;
    std::vector<stop> stops;
    stops.push_back(stop{0, 0, -1, piece.sx, piece.sy});
    stops.push_back(stop{piece.total, 0, -1, piece.ex, piece.ey});
    for (int32_t e = 0; e < s.edges.count; e++) {
        const view_edge &edge = s.edges[e];
        bool m0 = meshed(edge.use[0].block), m1 = meshed(edge.use[1].block);
        if (!m0 && !m1) continue;
        for (int side = 0; side < 2; side++) {
            int16_t v = use_origin(static_cast<int16_t>(2 * e + side));
            const view_vertex &vx = s.vertices[v];
            // A vertex turns up once for each of its edges tested here; merge_stops folds the
            // copies into one.
            if (distance_to_piece(piece, vx.x, vx.y) <= t)
                stops.push_back(stop{along_of(piece, vx.x, vx.y), REF_VERTEX, v, vx.x, vx.y});
        }
        auto chain = edge_chain(static_cast<int16_t>(e));
        for (size_t k = 0; k + 1 < chain.size(); k++)
            intersect_chord(piece, chain[k][0], chain[k][1], chain[k + 1][0], chain[k + 1][1],
                            REF_EDGE, static_cast<int16_t>(e), stops);
    }
    // Crossings found up to a tolerance outside the piece are pulled onto its ends, so no stretch
    // starts before 0 or ends past total.
    for (stop &st : stops) st.along = std::clamp(st.along, 0.0, piece.total);
    std::vector<stop> cuts = merge_stops(stops, t, REF_VERTEX, REF_EDGE);
    cuts.front().along = 0;
    if (cuts.size() > 1) cuts.back().along = piece.total;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        const stop &a = cuts[i], &c = cuts[i + 1];
        if (c.along - a.along <= t) continue;
        double mx, my;
        piece_point_at(piece, 0.5 * (a.along + c.along), &mx, &my);
        int16_t in = find_block_at_point(mx, my);
        if (in >= 0 && !meshed(in)) in = -1;
        *accumulator = base + a.along;
        if (in >= 0 && (block < 0 || in == block) && block_callback) {
            trace_point from{a.kind, in, a.ref, -1, a.x, a.y, a.along};
            trace_point to{c.kind, in, c.ref, -1, c.x, c.y, c.along};
            if (block_callback(piece, from, to, in, block >= 0, accumulator, element_callback) < 0)
                return -1;
        }
    }
    *accumulator = base + piece.total;
    return 0;
}

bool point_on_model_edge(float *x, float *y, int16_t edge, double tolerance, bool snap) {
    const show_record &s = show_state;
    const view_edge &e = s.edges[edge];
    if ((e.flags & VE_ACTIVE) && e.store_position >= 0 && e.node_count > 0) {
        int n = page_in_edge(edge);
        // The chain's first and last nodes are left out; locate_model_point tests the vertices
        // before it comes to the edges.
        for (int k = 1; k + 1 < n; k++) {
            const view_node &nd = s.nodes[k];
            if (std::hypot(double(*x) - nd.x, double(*y) - nd.y) <= 2 * tolerance) {
                if (snap) {
                    *x = nd.x;
                    *y = nd.y;
                }
                return true;
            }
        }
    }
    const view_vertex &a = s.vertices[use_origin(static_cast<int16_t>(2 * edge))];
    const view_vertex &b = s.vertices[use_origin(static_cast<int16_t>(2 * edge + 1))];
    if (!point_within_edge_span(*x, *y, edge)) return false;
    if (e.radius > 0) {
        double dx = *x - e.cx, dy = *y - e.cy, d = std::hypot(dx, dy);
        // The centre has no direction in which to move onto the arc, and d = 0 would divide by
        // zero below.
        if (d == 0 || std::abs(d - e.radius) > tolerance) return false;
        // Scaling the offset by radius / d keeps its direction: with centre (0, 0), radius 5 and
        // point (3.03, 4.04), d is 5.05 and the point moves to (3, 4).
        if (snap) {
            *x = static_cast<float>(e.cx + dx * e.radius / d);
            *y = static_cast<float>(e.cy + dy * e.radius / d);
        }
        return true;
    }
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len == 0) return false;
    double u = ((*x - a.x) * dx + (*y - a.y) * dy) / (len * len);
    double px = a.x + u * dx, py = a.y + u * dy;
    if (std::hypot(*x - px, *y - py) > tolerance) return false;
    if (snap) {
        *x = static_cast<float>(px);
        *y = static_cast<float>(py);
    }
    return true;
}

// The order of the tests sets the priority, and within a kind the lowest index that fits wins, not
// the nearest. A point in a block that is not meshed comes out as REF_OUTSIDE. Testing edges can
// page them in, so node buffer contents do not survive a call.
contour_reference locate_model_point(float *x, float *y, double tolerance, bool snap) {
    const show_record &s = show_state;
    for (int32_t v = 0; v < s.vertices.count; v++) {
        const view_vertex &vx = s.vertices[v];
        if (vx.first_use < 0) continue;
        if (std::hypot(double(*x) - vx.x, double(*y) - vx.y) <= 2 * tolerance) {
            if (snap) {
                *x = vx.x;
                *y = vx.y;
            }
            return contour_reference{REF_VERTEX, static_cast<int16_t>(v)};
        }
    }
    for (int32_t e = 0; e < s.edges.count; e++)
        if (point_on_model_edge(x, y, static_cast<int16_t>(e), tolerance, snap))
            return contour_reference{REF_EDGE, static_cast<int16_t>(e)};
    int16_t b = find_block_at_point(*x, *y);
    if (b >= 0 && meshed(b)) return contour_reference{REF_BLOCK, b};
    return contour_reference{REF_OUTSIDE, -1};
}

double value_at_location(const trace_point &at) {
    const show_record &s = show_state;
    if (at.kind == TRACE_NODE) return s.nodes[at.ref].value;
    if (at.kind == TRACE_SIDE) {
        const view_node &a = s.nodes[s.half_edges[twin_of(at.ref)].node];
        const view_node &b = s.nodes[s.half_edges[at.ref].node];
        double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // Linear by distance from a: with values 10 and 20, a point a quarter of the way along
        // gives 12.5. A side of zero length gives the value of a.
        double f = len > 0 ? std::hypot(at.x - a.x, at.y - a.y) / len : 0;
        return a.value + f * (double(b.value) - a.value);
    }
    return interpolate_value(at.triangle >= 0 ? at.triangle : at.ref, at.x, at.y);
}

// Takes the same nodes and weights as value_at_location for a node or side, so value and vector
// belong together there.
show_vector vector_at_location(const trace_point &at) {
    const show_record &s = show_state;
    if (at.kind == TRACE_NODE)
        return show_vector{s.nodes[at.ref].derivative[0], s.nodes[at.ref].derivative[1]};
    if (at.kind == TRACE_SIDE) {
        const view_node &a = s.nodes[s.half_edges[twin_of(at.ref)].node];
        const view_node &b = s.nodes[s.half_edges[at.ref].node];
        double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        double f = len > 0 ? std::hypot(at.x - a.x, at.y - a.y) / len : 0;
        return show_vector{a.derivative[0] + f * (double(b.derivative[0]) - a.derivative[0]),
                           a.derivative[1] + f * (double(b.derivative[1]) - a.derivative[1])};
    }
    return interpolate_vector(at.triangle >= 0 ? at.triangle : at.ref, at.x, at.y);
}

// sample_along_contour applies the same preference itself, so a change to the rule belongs in
// both.
int16_t edge_field_block(int16_t use) {
    const show_record &s = show_state;
    const view_edge &e = s.edges[use >> 1];
    if (!(e.flags & VE_ACTIVE) || e.store_position < 0) return -1;
    int16_t across = edge_use(twin_of(use)).block;
    if (across >= 0 && (s.blocks[across].flags & VB_ACTIVE)) return across;
    int16_t own = edge_use(use).block;
    return own >= 0 && (s.blocks[own].flags & VB_ACTIVE) ? own : -1;
}

const char *length_unit_name() {
    static const char *const names[] = {"m", "mm", "cm", "km"};
    int u = show_state.descriptor_header.length_unit;
    return u >= 0 && u < 4 ? names[u] : "";
}
