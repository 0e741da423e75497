// The advancing front and its smoothing: see front.h.
#include "model/front.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "lib/error.h"
#include "lib/numfmt.h"

namespace {

// Angle codes: pi is 30000 units; a key is twice the code.
constexpr double FRONT_UNITS_PER_RADIAN = 9549.29658551373;
constexpr double FRONT_PI = 3.14159265358979;
constexpr uint16_t KEY_CLOSE_ABOVE = 25000;   // 75 degrees: sharper corners are closed
constexpr uint16_t KEY_EXTEND_ABOVE = 29900;  // about 89.7 degrees: wider ones get a node
constexpr uint16_t BASE_ANGLE_MIN = 5000;     // 30 degrees

int32_t front_new_edge(piece_mesh *pm) {
    int32_t e = mesh_edge_count(*pm);
    pm->next.resize(pm->next.size() + 2, -1);
    pm->dest.resize(pm->dest.size() + 2, -1);
    return e;
}

// Puts half-edge h, leaving node v, into v's ring directly after half-edge after.
void front_link_after(piece_mesh *pm, int32_t after, int32_t h) {
    pm->next[h] = pm->next[after];
    pm->next[after] = h;
}

uint16_t front_key_at(const piece_mesh &pm, int32_t s) {
    int32_t l = front_prev(pm, s), r = front_next(pm, s);
    return static_cast<uint16_t>(2 * front_angle(pm.node[l], pm.node[s], pm.node[r]));
}

// Side, projection and bounding-box codes of a front node against segment
// p2 -> p1 (see segment_crosses_front).
struct front_probe {
    double c, t;
    int xcode, ycode;
};

front_probe front_probe_node(mesh_xy x, mesh_xy p1, mesh_xy p2) {
    double dx = static_cast<double>(p1.x) - p2.x, dy = static_cast<double>(p1.y) - p2.y;
    double rx = static_cast<double>(x.x) - p2.x, ry = static_cast<double>(x.y) - p2.y;
    front_probe f;
    f.c = dy * rx - dx * ry;
    f.t = rx * dx + ry * dy;
    float lox = std::fmin(p1.x, p2.x), hix = std::fmax(p1.x, p2.x);
    float loy = std::fmin(p1.y, p2.y), hiy = std::fmax(p1.y, p2.y);
    f.xcode = x.x < lox ? -1 : x.x > hix ? 1 : 0;
    f.ycode = x.y < loy ? -1 : x.y > hiy ? 1 : 0;
    return f;
}

void front_check_break(front_run *run) {
    if (run->break_requested && run->break_requested(run->ctx))
        raise_error_code(ERR_USER_INTERRUPT);
}

}  // namespace

double twice_signed_area(mesh_xy a, mesh_xy b, mesh_xy c) {
    double ax = a.x, ay = a.y;
    return (static_cast<double>(b.x) - ax) * (static_cast<double>(c.y) - ay) -
           (static_cast<double>(b.y) - ay) * (static_cast<double>(c.x) - ax);
}

int32_t front_prev(const piece_mesh &pm, int32_t s) {
    return pm.dest[pm.node_half[s]];
}

int32_t front_next(const piece_mesh &pm, int32_t s) {
    return pm.dest[pm.next[pm.node_half[s]]];
}

void start_piece_front(piece_mesh *pm, front_run *run, std::span<const mesh_xy> boundary) {
    int32_t n = static_cast<int32_t>(boundary.size());
    if (n < 3) {
        run->mesh_error = 8;
        raise_error_code(ERR_INVALID_DATA);
    }
    pm->boundary_count = n;
    pm->node.assign(boundary.begin(), boundary.end());
    pm->node_half.assign(n, -1);
    pm->key.assign(n, 0);
    pm->next.assign(2 * n, -1);
    pm->dest.assign(2 * n, -1);
    for (int32_t i = 0; i < n; i++) {
        int32_t j = (i + 1) % n;
        pm->dest[2 * i] = j;      // forward, i -> i + 1
        pm->dest[2 * i + 1] = i;  // backward, i + 1 -> i
    }
    for (int32_t i = 0; i < n; i++) {
        int32_t fwd = 2 * i, back = 2 * ((i + n - 1) % n) + 1;
        pm->next[fwd] = back;
        pm->next[back] = fwd;
        pm->node_half[i] = back;
    }
    for (int32_t i = 0; i < n; i++) pm->key[i] = front_key_at(*pm, i);
}

uint16_t front_angle(mesh_xy p1, mesh_xy p2, mesh_xy p3) {
    double ax = static_cast<double>(p1.x) - p2.x, ay = static_cast<double>(p1.y) - p2.y;
    double bx = static_cast<double>(p3.x) - p2.x, by = static_cast<double>(p3.y) - p2.y;
    double dot = ax * bx + ay * by;
    double cross = bx * ay - by * ax;
    double theta = polar_angle(dot, cross);
    if (theta >= FRONT_PI || theta == 0) return FRONT_ANGLE_STRAIGHT;
    return static_cast<uint16_t>(std::floor(theta * FRONT_UNITS_PER_RADIAN + 0.5));
}

mesh_xy ideal_node_position(const piece_mesh &pm, int32_t s) {
    mesh_xy l = pm.node[front_prev(pm, s)], r = pm.node[front_next(pm, s)], p = pm.node[s];
    double lx = static_cast<double>(l.x) - p.x, ly = static_cast<double>(l.y) - p.y;
    double rx = static_cast<double>(r.x) - p.x, ry = static_cast<double>(r.y) - p.y;
    double ll = std::hypot(lx, ly), lr = std::hypot(rx, ry);
    double lrl = std::hypot(static_cast<double>(l.x) - r.x, static_cast<double>(l.y) - r.y);
    double dist = (lrl * 0.5773502683792515 + ll + lr) * 0.3333333333333333;
    double ux = 0, uy = 0;
    if (ll > 0) ux += lx / ll, uy += ly / ll;
    if (lr > 0) ux += rx / lr, uy += ry / lr;
    return {static_cast<float>(p.x + dist * ux), static_cast<float>(p.y + dist * uy)};
}

int segment_crosses_front(const piece_mesh &pm, mesh_xy p1, mesh_xy p2, int32_t a, int32_t b) {
    double dx = static_cast<double>(p1.x) - p2.x, dy = static_cast<double>(p1.y) - p2.y;
    double len2 = dx * dx + dy * dy;
    int32_t first = front_next(pm, a);
    if (first == b) return 0;
    if (front_next(pm, first) == b) {
        // One node between a and b: only a node lying on the segment counts.
        front_probe f = front_probe_node(pm.node[first], p1, p2);
        return (f.xcode == 0 && f.ycode == 0 && f.c == 0 && f.t >= 0 && f.t <= len2) ? -1 : 0;
    }
    int32_t guard = static_cast<int32_t>(pm.node.size());
    int32_t x = first;
    front_probe fx = front_probe_node(pm.node[x], p1, p2);
    while (guard-- > 0) {
        int32_t y = front_next(pm, x);
        if (y == b) return 0;
        front_probe fy = front_probe_node(pm.node[y], p1, p2);
        bool beyond =
            (fx.xcode != 0 && fx.xcode == fy.xcode) || (fx.ycode != 0 && fx.ycode == fy.ycode);
        if (!beyond && !((fx.c > 0 && fy.c > 0) || (fx.c < 0 && fy.c < 0))) {
            if (fx.c == 0 && fy.c == 0) {
                if (!((fx.t < 0 && fy.t < 0) || (fx.t > len2 && fy.t > len2))) return -1;
            } else {
                double xx = static_cast<double>(pm.node[x].x) - p2.x;
                double xy = static_cast<double>(pm.node[x].y) - p2.y;
                double yx = static_cast<double>(pm.node[y].x) - p2.x;
                double yy = static_cast<double>(pm.node[y].y) - p2.y;
                double u = (xx * yy - xy * yx) / (fx.c - fy.c);
                if (u >= 0 && u <= 1) return -1;
            }
        }
        x = y;
        fx = fy;
    }
    assert(!"front ring does not reach b");
    return -1;
}

int new_node_is_invalid(const piece_mesh &pm, mesh_xy p, int32_t s) {
    int32_t l = front_prev(pm, s), r = front_next(pm, s);
    int32_t l2 = front_prev(pm, l), r2 = front_next(pm, r);
    const auto &n = pm.node;
    // The angle codes resolve a ten-thousandth of a radian; the two new
    // triangles must also be counter-clockwise by the exact orientation test.
    if (twice_signed_area(n[l], n[s], p) <= 0 || twice_signed_area(n[s], n[r], p) <= 0) return -1;
    if (front_angle(n[s], n[r], n[r2]) < front_angle(n[s], n[r], p)) return -1;
    if (front_angle(n[l2], n[l], n[s]) < front_angle(p, n[l], n[s])) return -1;
    if (segment_crosses_front(pm, p, n[l], l, l)) return -1;
    if (segment_crosses_front(pm, p, n[r], r, r)) return -1;
    return 0;
}

int close_is_invalid(const piece_mesh &pm, int32_t s) {
    int32_t l = front_prev(pm, s), r = front_next(pm, s);
    int32_t r2 = front_next(pm, r);
    if (r2 == l) return 0;
    int32_t l2 = front_prev(pm, l);
    const auto &n = pm.node;
    // The new triangle, and on a front of four the triangle that remains, must
    // be counter-clockwise by the exact orientation test: nearly straight
    // corners lie below the resolution of the angle codes.
    if (twice_signed_area(n[l], n[s], n[r]) <= 0) return -1;
    if (front_next(pm, r2) == l && twice_signed_area(n[l], n[r], n[r2]) <= 0) return -1;
    if (front_angle(n[s], n[r], n[r2]) < front_angle(n[s], n[r], n[l])) return -1;
    if (front_angle(n[l2], n[l], n[s]) < front_angle(n[r], n[l], n[s])) return -1;
    return segment_crosses_front(pm, n[r], n[l], r, l);
}

int32_t close_front_node(piece_mesh *pm, front_run *run, int32_t s) {
    int32_t l = front_prev(*pm, s), r = front_next(*pm, s);
    int32_t e = front_new_edge(pm);
    int32_t h0 = 2 * e, h1 = 2 * e + 1;
    pm->dest[h0] = r;
    pm->dest[h1] = l;
    front_link_after(pm, pm->node_half[l], h0);  // L's new forward half-edge
    front_link_after(pm, pm->node_half[r], h1);
    pm->node_half[r] = h1;  // R's new backward half-edge
    pm->key[l] = front_key_at(*pm, l);
    pm->key[r] = front_key_at(*pm, r);
    if (run->draw_line) run->draw_line(run->ctx, pm->node[l], pm->node[r]);
    return r;
}

int32_t add_front_node(piece_mesh *pm, front_run *run, int32_t s, mesh_xy p) {
    int32_t l = front_prev(*pm, s), r = front_next(*pm, s);
    int32_t nn = static_cast<int32_t>(pm->node.size());
    pm->node.push_back(p);
    pm->node_half.push_back(-1);
    pm->key.push_back(0);
    int32_t el = front_new_edge(pm), es = front_new_edge(pm), er = front_new_edge(pm);
    const int32_t from[3] = {l, s, r}, edge[3] = {el, es, er};
    for (int i = 0; i < 3; i++) {
        int32_t h = 2 * edge[i];
        pm->dest[h] = nn;
        pm->dest[h + 1] = from[i];
        front_link_after(pm, pm->node_half[from[i]], h);
    }
    // N's ring: to L, to R, to s; its backward half-edge is the one to L.
    pm->next[2 * el + 1] = 2 * er + 1;
    pm->next[2 * er + 1] = 2 * es + 1;
    pm->next[2 * es + 1] = 2 * el + 1;
    pm->node_half[nn] = 2 * el + 1;
    pm->node_half[r] = 2 * er;
    pm->key[l] = front_key_at(*pm, l);
    pm->key[nn] = front_key_at(*pm, nn);
    pm->key[r] = front_key_at(*pm, r);
    if (run->draw_line) {
        for (int i = 0; i < 3; i++) run->draw_line(run->ctx, pm->node[from[i]], p);
    }
    run->node_total++;
    if (run->node_total % 10 == 0 && run->progress) run->progress(run->ctx, run->node_total);
    if (run->node_total > run->node_limit) {
        if (run->progress) run->progress(run->ctx, run->node_total);
        run->mesh_error = 7;
        raise_error_code(ERR_INVALID_DATA);
    }
    return r;
}

void advance_front(piece_mesh *pm, front_run *run) {
    int32_t cur = 0;
    for (;;) {
        if (front_prev(*pm, front_prev(*pm, front_prev(*pm, cur))) == cur) return;
        front_check_break(run);
        int32_t s = cur;
        for (int32_t x = front_prev(*pm, cur); x != cur; x = front_prev(*pm, x)) {
            if (pm->key[x] < pm->key[s]) s = x;
        }
        uint16_t k = pm->key[s];
        if (k >= FRONT_KEY_REFLEX) {
            run->mesh_error = 6;
            raise_error_code(ERR_INVALID_DATA);
        }
        if (k > KEY_CLOSE_ABOVE) {
            bool extend = k > KEY_EXTEND_ABOVE;
            if (!extend) {
                int32_t l = front_prev(*pm, s), r = front_next(*pm, s);
                const auto &n = pm->node;
                extend = front_angle(n[s], n[r], n[l]) < BASE_ANGLE_MIN ||
                         front_angle(n[r], n[l], n[s]) < BASE_ANGLE_MIN;
            }
            if (extend) {
                mesh_xy p = ideal_node_position(*pm, s);
                if (!new_node_is_invalid(*pm, p, s)) {
                    cur = add_front_node(pm, run, s, p);
                    continue;
                }
            }
        }
        if (close_is_invalid(*pm, s)) {
            pm->key[s] = FRONT_KEY_PARKED;
            cur = s;
        } else {
            cur = close_front_node(pm, run, s);
        }
    }
}

namespace {

// The smoothing tolerance: 0.05 times the shortest boundary segment.
double smooth_tolerance(const piece_mesh &pm) {
    int32_t nb = pm.boundary_count;
    double h = FLT_MAX;
    for (int32_t i = 0; i < nb; i++) {
        mesh_xy a = pm.node[i], b = pm.node[(i + 1) % nb];
        double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
        h = std::fmin(h, dx * dx + dy * dy);
    }
    return std::sqrt(h) * 0.05;
}

// One Laplacian sweep over the interior nodes in creation order (see
// smooth_mesh). Returns true when a node moved by more than tol.
bool smooth_sweep(piece_mesh *pm, double tol) {
    int32_t nb = pm->boundary_count, nn = static_cast<int32_t>(pm->node.size());
    bool moving = false;
    for (int32_t k = nb; k < nn; k++) {
        double sx = 0, sy = 0;
        int count = 0;
        int32_t first = pm->node_half[k], hh = first;
        do {
            mesh_xy q = pm->node[pm->dest[hh]];
            sx += q.x;
            sy += q.y;
            count++;
            hh = pm->next[hh];
        } while (hh != first);
        mesh_xy old = pm->node[k];
        mesh_xy to{static_cast<float>(sx / count), static_cast<float>(sy / count)};
        // The move stands only when every triangle around k stays positive.
        bool sound = true;
        hh = first;
        do {
            int32_t a = pm->dest[hh];
            int32_t b = pm->dest[pm->next[hh ^ 1]];
            if (twice_signed_area(to, pm->node[a], pm->node[b]) <= 0) sound = false;
            hh = pm->next[hh];
        } while (sound && hh != first);
        if (!sound) continue;
        if (std::fabs(static_cast<double>(to.x) - old.x) +
                std::fabs(static_cast<double>(to.y) - old.y) >
            tol)
            moving = true;
        pm->node[k] = to;
    }
    return moving;
}

}  // namespace

void smooth_mesh(piece_mesh *pm, front_run *run) {
    double tol = smooth_tolerance(*pm);
    for (int sweep = 0; sweep < SMOOTH_SWEEP_LIMIT; sweep++) {
        front_check_break(run);
        if (!smooth_sweep(pm, tol)) return;
    }
}

namespace {

// How far the node d lies inside the circumcircle of the counter-clockwise
// triangle a, b, c, relative to the triangle's size: positive inside, 0 on the
// circle, negative outside.
double incircle_measure(mesh_xy a, mesh_xy b, mesh_xy c, mesh_xy d) {
    double adx = static_cast<double>(a.x) - d.x, ady = static_cast<double>(a.y) - d.y;
    double bdx = static_cast<double>(b.x) - d.x, bdy = static_cast<double>(b.y) - d.y;
    double cdx = static_cast<double>(c.x) - d.x, cdy = static_cast<double>(c.y) - d.y;
    double ad = adx * adx + ady * ady, bd = bdx * bdx + bdy * bdy, cd = cdx * cdx + cdy * cdy;
    double det = adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) +
                 ad * (bdx * cdy - bdy * cdx);
    double scale = (ad + bd + cd) * (ad + bd + cd);
    return scale > 0 ? det / scale : 0;
}

// Below this relative margin four nodes count as on one circle: such an edge
// stays, so that flips cannot undo each other.
constexpr double FLIP_MARGIN = 1e-9;

// Interior edge e (half-edges h = u->v, t = v->u) with its two triangles
// (u, v, a) and (v, u, b): the half-edges around them and their far nodes.
struct edge_quad {
    int32_t h, t, u, v, a, b;
    int32_t va, au, ub, bv;  // v->a and a->u after h in the face left of h,
                             // u->b and b->v after t in the face left of t
};

// The quadrilateral around e; false when e does not lie between two triangles
// or the quadrilateral is not strictly convex (its other diagonal would make a
// triangle that is flat or turned over).
bool edge_quad_of(const piece_mesh &pm, int32_t e, edge_quad *q) {
    q->h = 2 * e;
    q->t = 2 * e + 1;
    q->u = pm.dest[q->t];
    q->v = pm.dest[q->h];
    q->va = pm.next[q->t];
    q->au = pm.next[q->va ^ 1];
    q->ub = pm.next[q->h];
    q->bv = pm.next[q->ub ^ 1];
    q->a = pm.dest[q->va];
    q->b = pm.dest[q->ub];
    if (pm.dest[q->au] != q->u || pm.dest[q->bv] != q->v || q->a == q->b) return false;
    const auto &n = pm.node;
    return twice_signed_area(n[q->a], n[q->u], n[q->b]) > 0 &&
           twice_signed_area(n[q->b], n[q->v], n[q->a]) > 0;
}

// Turns the edge of q into the other diagonal a-b, rewiring the rings.
void flip_quad(piece_mesh *pm, const edge_quad &q) {
    // Out of the rings of u and v: u's ring runs u->a, u->v, u->b; v's ring
    // v->b, v->u, v->a.
    pm->next[q.au ^ 1] = q.ub;
    pm->next[q.bv ^ 1] = q.va;
    if (pm->node_half[q.u] == q.h) pm->node_half[q.u] = q.ub;
    if (pm->node_half[q.v] == q.t) pm->node_half[q.v] = q.va;
    // The edge becomes a -> b (side 0) and b -> a (side 1), between a->v and
    // a->u in a's ring and between b->u and b->v in b's.
    pm->dest[q.h] = q.b;
    pm->dest[q.t] = q.a;
    pm->next[q.h] = q.au;
    pm->next[q.va ^ 1] = q.h;
    pm->next[q.t] = q.bv;
    pm->next[q.ub ^ 1] = q.t;
}

// Flips interior edge e to the other diagonal of its two triangles when the
// quadrilateral is convex and b lies inside the circumcircle of (u, v, a).
// Returns true after a flip.
bool flip_if_not_delaunay(piece_mesh *pm, int32_t e) {
    edge_quad q;
    if (!edge_quad_of(*pm, e, &q)) return false;
    const auto &n = pm->node;
    if (incircle_measure(n[q.u], n[q.v], n[q.a], n[q.b]) <= FLIP_MARGIN) return false;
    flip_quad(pm, q);
    return true;
}

// Sweeps over the interior edges before another flip sweep is given up on:
// Lawson's flips end on their own; this only bounds a float-rounding cycle.
constexpr int FLIP_SWEEP_LIMIT = 100;

}  // namespace

int32_t flip_to_delaunay(piece_mesh *pm, front_run *run) {
    int32_t flips = 0;
    for (int sweep = 0; sweep < FLIP_SWEEP_LIMIT; sweep++) {
        front_check_break(run);
        int32_t flipped = 0;
        for (int32_t e = pm->boundary_count; e < mesh_edge_count(*pm); e++)
            if (flip_if_not_delaunay(pm, e)) flipped++;
        flips += flipped;
        if (flipped == 0) break;
    }
    return flips;
}

namespace {

// The tangent of the smallest angle of the triangle a, b, c (which is at most
// 60 degrees, so that the tangent grows with the angle); 0 when the triangle is
// not counter-clockwise. The angle lies opposite the shortest side.
double smallest_angle_tan(mesh_xy a, mesh_xy b, mesh_xy c) {
    double cross = twice_signed_area(a, b, c);
    if (cross <= 0) return 0;
    // The squared sides opposite a, b and c; the first shortest one names the
    // corner.
    auto squared = [](mesh_xy q, mesh_xy r) {
        double dx = static_cast<double>(q.x) - r.x, dy = static_cast<double>(q.y) - r.y;
        return dx * dx + dy * dy;
    };
    double sa = squared(b, c), sb = squared(c, a), sc = squared(a, b);
    mesh_xy o = a, q = b, r = c;
    if (sb < sa && sb <= sc) {
        o = b, q = c, r = a;
    } else if (sc < sa && sc < sb) {
        o = c, q = a, r = b;
    }
    double ux = static_cast<double>(q.x) - o.x, uy = static_cast<double>(q.y) - o.y;
    double vx = static_cast<double>(r.x) - o.x, vy = static_cast<double>(r.y) - o.y;
    double dot = ux * vx + uy * vy;
    return dot > 0 ? cross / dot : DBL_MAX;
}

// A move must raise the tangent of the smallest angle around the node by this
// much (about 0.003 degrees at 40 degrees) to count, so that the sweeps come to
// an end.
constexpr double ANGLE_GAIN_MIN = 1e-4;
// Halvings of the search step, from an eighth of the node's mean edge: in the
// sweeps, and in the moves that follow a trial flip.
constexpr int SHAPE_SEARCH_STEPS = 6;
constexpr int TRIAL_SEARCH_STEPS = 3;
// Only an edge with a triangle of a radius ratio under this is tried flipped:
// a flip between two well-shaped triangles seldom pays, and the trials cost.
constexpr double TRIAL_RR_BELOW = 0.95;
// The angle the moves and flips raise the smallest angle towards, as its
// tangent (40 degrees); above it they raise the radius ratios instead.
constexpr double SHAPE_ANGLE_TAN = 0.83909963117728;

// The radius ratio 2 r_in / r_circ of the triangle a, b, c: 1 when it is
// equilateral, 0 when it is flat or not counter-clockwise.
double radius_ratio(mesh_xy a, mesh_xy b, mesh_xy c) {
    double area2 = twice_signed_area(a, b, c);
    if (area2 <= 0) return 0;
    auto length = [](mesh_xy p, mesh_xy q) {
        double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    double la = length(b, c), lb = length(c, a), lc = length(a, b);
    double prod = (la + lb + lc) * la * lb * lc;
    return prod > 0 ? 4 * area2 * area2 / prod : 0;
}

// The triangles around interior node k with k at p: their smallest angle and
// the sum of their radius ratios (in the ring's order). The angles are looked
// at first: once the smallest falls below cutoff the walk stops there, with
// least below cutoff and the ratios not summed.
struct ring_measure {
    double least = DBL_MAX, rr_sum = 0;  // least: the tangent of the smallest angle
};
ring_measure measure_ring(const piece_mesh &pm, int32_t k, mesh_xy p, double cutoff = -1) {
    ring_measure r;
    const int32_t first = pm.node_half[k];
    int32_t hh = first;
    do {
        mesh_xy a = pm.node[pm.dest[hh]], b = pm.node[pm.dest[pm.next[hh ^ 1]]];
        double t = smallest_angle_tan(p, a, b);
        if (t < r.least) r.least = t;
        if (r.least < cutoff) return r;
        hh = pm.next[hh];
    } while (hh != first);
    do {
        mesh_xy a = pm.node[pm.dest[hh]], b = pm.node[pm.dest[pm.next[hh ^ 1]]];
        r.rr_sum += radius_ratio(p, a, b);
        hh = pm.next[hh];
    } while (hh != first);
    return r;
}

// A move must raise the sum of the radius ratios around the node by this much
// to count, so that the sweeps come to an end.
constexpr double RR_GAIN_MIN = 1e-5;

// Moves interior node k to a better place for its triangles. A place is
// better when the smallest angle of the triangles, capped at floor, is larger,
// or when it is as large and the sum of their radius ratios is larger: below
// floor the move raises the smallest angle, above it the shapes, and it never
// takes the smallest angle below floor or below what it was, nor turns a
// triangle over or flattens it. The node tries the mean of its neighbours, the
// area-weighted centre of its triangles and the area-weighted mean of their
// circumcentres (the optimal-Delaunay place), then steps in eight directions
// from the best so far, halving the step steps times. Returns true when the
// capped angle rose by more than ANGLE_GAIN_MIN or the sum by more than
// RR_GAIN_MIN.
bool shape_move(piece_mesh *pm, int32_t k, double floor, int steps) {
    static const double dirs[8][2] = {{1, 0},  {0.7071, 0.7071},   {0, 1},  {-0.7071, 0.7071},
                                      {-1, 0}, {-0.7071, -0.7071}, {0, -1}, {0.7071, -0.7071}};
    mesh_xy old = pm->node[k];
    double sx = 0, sy = 0, ax = 0, ay = 0, ox = 0, oy = 0, area = 0, len = 0;
    int count = 0;
    int32_t first = pm->node_half[k], hh = first;
    do {
        mesh_xy q = pm->node[pm->dest[hh]];
        mesh_xy r = pm->node[pm->dest[pm->next[hh ^ 1]]];
        sx += q.x;
        sy += q.y;
        double w = twice_signed_area(old, q, r);
        ax += w * (static_cast<double>(old.x) + q.x + r.x) / 3;
        ay += w * (static_cast<double>(old.y) + q.y + r.y) / 3;
        // The circumcentre, relative to old.
        double bx = static_cast<double>(q.x) - old.x, by = static_cast<double>(q.y) - old.y;
        double cx = static_cast<double>(r.x) - old.x, cy = static_cast<double>(r.y) - old.y;
        double d = 2 * (bx * cy - by * cx);
        if (d != 0) {
            double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
            ox += w * (old.x + (cy * b2 - by * c2) / d);
            oy += w * (old.y + (bx * c2 - cx * b2) / d);
        }
        area += w;
        len += std::sqrt(bx * bx + by * by);
        count++;
        hh = pm->next[hh];
    } while (hh != first);
    ring_measure start = measure_ring(*pm, k, old);
    double best_angle = std::fmin(start.least, floor), best = start.rr_sum;
    mesh_xy at = old;
    // A place whose smallest angle falls below the best so far is turned down
    // whatever its radius ratios, which are then not summed.
    auto consider = [&](mesh_xy p) {
        ring_measure r = measure_ring(*pm, k, p, best_angle);
        if (r.least < best_angle) return false;
        double a = std::fmin(r.least, floor);
        if (a > best_angle + 1e-9 || (a >= best_angle && r.rr_sum > best + 1e-12)) {
            best_angle = a;
            best = r.rr_sum;
            at = p;
            return true;
        }
        return false;
    };
    consider({static_cast<float>(sx / count), static_cast<float>(sy / count)});
    if (area > 0) {
        consider({static_cast<float>(ax / area), static_cast<float>(ay / area)});
        consider({static_cast<float>(ox / area), static_cast<float>(oy / area)});
    }
    double step = 0.125 * len / count;
    for (int i = 0; i < steps; i++, step *= 0.5) {
        bool better = true;
        for (int guard = 0; better && guard < 8; guard++) {
            better = false;
            mesh_xy from = at;
            for (const auto &d : dirs)
                if (consider({static_cast<float>(from.x + step * d[0]),
                              static_cast<float>(from.y + step * d[1])}))
                    better = true;
        }
    }
    if (at.x != old.x || at.y != old.y) pm->node[k] = at;
    return best_angle > std::fmin(start.least, floor) + ANGLE_GAIN_MIN ||
           best > start.rr_sum + RR_GAIN_MIN;
}

// Which nodes the sweeps and trial flips must look at again: a node whose
// neighbourhood has not changed since it was last tried would find what it
// found then.
struct node_marks {
    std::vector<uint8_t> stale;    // 1: the shape sweep tries the node again
    std::vector<uint8_t> changed;  // 1: it or a neighbour moved since the last trial flips
};

// Marks node k and its neighbours after k moved or an edge at k flipped.
void mark_around(const piece_mesh &pm, node_marks *marks, int32_t k) {
    marks->stale[k] = marks->changed[k] = 1;
    int32_t first = pm.node_half[k], hh = first;
    do {
        marks->stale[pm.dest[hh]] = marks->changed[pm.dest[hh]] = 1;
        hh = pm.next[hh];
    } while (hh != first);
}

// One sweep of shape_move over the interior nodes in creation order, but for
// those whose neighbourhood has not changed since they were last tried.
// Returns true when some node's figures rose.
bool shape_sweep(piece_mesh *pm, double floor, node_marks *marks) {
    int32_t nb = pm->boundary_count, nn = static_cast<int32_t>(pm->node.size());
    bool raised = false;
    for (int32_t k = nb; k < nn; k++) {
        if (!marks->stale[k]) continue;
        marks->stale[k] = 0;
        if (shape_move(pm, k, floor, SHAPE_SEARCH_STEPS)) {
            raised = true;
            mark_around(*pm, marks, k);
        }
    }
    return raised;
}

// The triangles around the nodes of q: their smallest angle and the sum of
// their radius ratios (a triangle counted once per node of q it has; the
// same triangles, but for the two of the quadrilateral, before and after a
// flip of q's edge).
ring_measure measure_quad_rings(const piece_mesh &pm, const int32_t (&k)[4]) {
    ring_measure m;
    for (int32_t n : k) {
        int32_t first = pm.node_half[n], hh = first;
        do {
            int32_t a = pm.dest[hh], b = pm.dest[pm.next[hh ^ 1]];
            // Only faces that are triangles: the ring of a boundary node
            // also meets the outside.
            if (pm.dest[pm.next[pm.next[hh ^ 1] ^ 1]] == n) {
                m.least = std::fmin(m.least, smallest_angle_tan(pm.node[n], pm.node[a], pm.node[b]));
                m.rr_sum += radius_ratio(pm.node[n], pm.node[a], pm.node[b]);
            }
            hh = pm.next[hh];
        } while (hh != first);
    }
    return m;
}

// Tries each interior edge flipped, with the interior nodes of its
// quadrilateral moved after the flip (twice each, as shape_move moves them,
// with a shorter search); keeps the flip when the triangles around the four
// nodes are better by the measure of shape_move (their smallest angle capped
// at floor larger, or as large and their sum of radius ratios larger), else
// puts the nodes and the edge back. Only edges next to a triangle of a radius
// ratio under TRIAL_RR_BELOW are tried, and after the first round only those
// whose neighbourhood changed. A flip that alone makes worse triangles
// may so open a better arrangement, which neither the Delaunay flips nor the
// moves reach by themselves. Returns the flips kept.
int32_t flip_with_moves(piece_mesh *pm, front_run *run, double floor, node_marks *marks) {
    int32_t kept = 0;
    const int32_t nb = pm->boundary_count;
    const std::vector<uint8_t> changed = marks->changed;
    std::fill(marks->changed.begin(), marks->changed.end(), 0);
    for (int32_t e = nb; e < mesh_edge_count(*pm); e++) {
        if ((e & 63) == 0) front_check_break(run);
        edge_quad q;
        if (!edge_quad_of(*pm, e, &q)) continue;
        const int32_t k[4] = {q.u, q.v, q.a, q.b};
        // Tried before with the same neighbourhood: it would be turned down again.
        if (!changed[q.u] && !changed[q.v] && !changed[q.a] && !changed[q.b]) continue;
        const auto &pos = pm->node;
        if (std::fmin(radius_ratio(pos[q.u], pos[q.v], pos[q.a]),
                      radius_ratio(pos[q.v], pos[q.u], pos[q.b])) >= TRIAL_RR_BELOW)
            continue;
        ring_measure before = measure_quad_rings(*pm, k);
        mesh_xy saved[4];
        for (int i = 0; i < 4; i++) saved[i] = pm->node[k[i]];
        flip_quad(pm, q);
        for (int pass = 0; pass < 2; pass++)
            for (int32_t n : k)
                if (n >= nb) shape_move(pm, n, floor, TRIAL_SEARCH_STEPS);
        ring_measure after = measure_quad_rings(*pm, k);
        const double was = std::fmin(before.least, floor), now = std::fmin(after.least, floor);
        if (now > was + ANGLE_GAIN_MIN || (now >= was && after.rr_sum > before.rr_sum + 1e-4)) {
            kept++;
            for (int32_t n : k) mark_around(*pm, marks, n);
            continue;
        }
        // With the nodes back in place the flipped pair is the one that was
        // tested convex, so the flip back always applies.
        for (int i = 0; i < 4; i++) pm->node[k[i]] = saved[i];
        edge_quad back;
        if (edge_quad_of(*pm, e, &back)) flip_quad(pm, back);
    }
    return kept;
}

// The number of mesh edges at each node.
std::vector<int32_t> node_valences(const piece_mesh &pm) {
    std::vector<int32_t> val(pm.node.size(), 0);
    for (int32_t d : pm.dest) val[d]++;
    return val;
}

// The valence each node would have in a mesh of equilateral triangles: 6 inside;
// on the boundary one more than the number of 60-degree wedges that fill the
// node's inner angle (at least one).
std::vector<int32_t> ideal_valences(const piece_mesh &pm) {
    int32_t nb = pm.boundary_count;
    std::vector<int32_t> ideal(pm.node.size(), 6);
    for (int32_t i = 0; i < nb; i++) {
        mesh_xy p = pm.node[i], r = pm.node[(i + 1) % nb], l = pm.node[(i + nb - 1) % nb];
        double ux = static_cast<double>(r.x) - p.x, uy = static_cast<double>(r.y) - p.y;
        double vx = static_cast<double>(l.x) - p.x, vy = static_cast<double>(l.y) - p.y;
        double theta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        if (theta <= 0) theta += 2 * FRONT_PI;
        int wedges = static_cast<int>(std::lround(theta / (FRONT_PI / 3)));
        ideal[i] = (wedges < 1 ? 1 : wedges) + 1;
    }
    return ideal;
}

// A valence flip may leave the two new triangles no sharper than this (the
// tangent of 30 degrees) unless the old ones were sharper still.
constexpr double VALENCE_FLIP_TAN = 0.57735026918963;

// Flips interior edges that bring the valences of their four nodes nearer the
// ideal ones (the sum of the squared excesses falls), provided the new
// triangles' smallest angle stays at least the lesser of the old triangles'
// and VALENCE_FLIP_TAN. The sum falls with every flip, so the sweeps end.
// Returns the number of flips.
int32_t flip_to_valence(piece_mesh *pm, front_run *run) {
    std::vector<int32_t> val = node_valences(*pm);
    const std::vector<int32_t> ideal = ideal_valences(*pm);
    int32_t flips = 0;
    for (int sweep = 0; sweep < FLIP_SWEEP_LIMIT; sweep++) {
        front_check_break(run);
        int32_t flipped = 0;
        for (int32_t e = pm->boundary_count; e < mesh_edge_count(*pm); e++) {
            edge_quad q;
            if (!edge_quad_of(*pm, e, &q)) continue;
            auto excess = [&](int32_t k, int32_t change) {
                int32_t d = val[k] + change - ideal[k];
                return d * d;
            };
            int32_t before = excess(q.u, 0) + excess(q.v, 0) + excess(q.a, 0) + excess(q.b, 0);
            int32_t after = excess(q.u, -1) + excess(q.v, -1) + excess(q.a, 1) + excess(q.b, 1);
            if (after >= before || val[q.u] <= 3 || val[q.v] <= 3) continue;
            const auto &n = pm->node;
            double old_least = std::fmin(smallest_angle_tan(n[q.u], n[q.v], n[q.a]),
                                         smallest_angle_tan(n[q.v], n[q.u], n[q.b]));
            double new_least = std::fmin(smallest_angle_tan(n[q.a], n[q.u], n[q.b]),
                                         smallest_angle_tan(n[q.b], n[q.v], n[q.a]));
            if (new_least < std::fmin(old_least, VALENCE_FLIP_TAN)) continue;
            flip_quad(pm, q);
            val[q.u]--;
            val[q.v]--;
            val[q.a]++;
            val[q.b]++;
            flipped++;
        }
        flips += flipped;
        if (flipped == 0) break;
    }
    return flips;
}

// Rounds of Delaunay flips and shape sweeps, of trial flips, and shape sweeps
// after each round of trial flips, before the pass gives up: each round raises
// the mesh's figures, which cannot go on for ever in floats.
constexpr int SHAPE_ROUND_LIMIT = 30;
constexpr int TRIAL_ROUND_LIMIT = 10;
constexpr int TRIAL_SWEEP_LIMIT = 5;

}  // namespace

void improve_mesh(piece_mesh *pm, front_run *run) {
    flip_to_delaunay(pm, run);
    smooth_mesh(pm, run);
    flip_to_valence(pm, run);
    smooth_mesh(pm, run);
    node_marks marks;
    marks.stale.assign(pm->node.size(), 1);
    marks.changed.assign(pm->node.size(), 1);
    for (int round = 0; round < SHAPE_ROUND_LIMIT; round++) {
        int32_t flips = flip_to_delaunay(pm, run);
        if (flips) std::fill(marks.stale.begin(), marks.stale.end(), 1);
        front_check_break(run);
        if (!shape_sweep(pm, SHAPE_ANGLE_TAN, &marks) && flips == 0) break;
    }
    std::fill(marks.changed.begin(), marks.changed.end(), 1);
    for (int round = 0; round < TRIAL_ROUND_LIMIT; round++) {
        int32_t kept = flip_with_moves(pm, run, SHAPE_ANGLE_TAN, &marks);
        for (int sweep = 0; sweep < TRIAL_SWEEP_LIMIT; sweep++) {
            front_check_break(run);
            if (!shape_sweep(pm, SHAPE_ANGLE_TAN, &marks)) break;
        }
        if (kept == 0) break;
    }
}

void mesh_polygon(piece_mesh *pm, front_run *run, std::span<const mesh_xy> boundary) {
    start_piece_front(pm, run, boundary);
    advance_front(pm, run);
    smooth_mesh(pm, run);
}
