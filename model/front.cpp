// The advancing front and its smoothing: see front.h.
#include "model/front.h"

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

// Flips interior edge e (half-edges h = u->v, t = v->u) to the diagonal a-b of
// its two triangles (u, v, a) and (v, u, b) when the quadrilateral is convex
// and b lies inside the circumcircle of (u, v, a). Returns true after a flip.
bool flip_if_not_delaunay(piece_mesh *pm, int32_t e) {
    int32_t h = 2 * e, t = 2 * e + 1;
    int32_t u = pm->dest[t], v = pm->dest[h];
    int32_t va = pm->next[t];       // v -> a, after h in the face left of h
    int32_t au = pm->next[va ^ 1];  // a -> u
    int32_t ub = pm->next[h];       // u -> b, after t in the face left of t
    int32_t bv = pm->next[ub ^ 1];  // b -> v
    int32_t a = pm->dest[va], b = pm->dest[ub];
    if (pm->dest[au] != u || pm->dest[bv] != v || a == b) return false;
    const auto &n = pm->node;
    if (twice_signed_area(n[a], n[u], n[b]) <= 0 || twice_signed_area(n[b], n[v], n[a]) <= 0)
        return false;
    if (incircle_measure(n[u], n[v], n[a], n[b]) <= FLIP_MARGIN) return false;
    // Out of the rings of u and v: u's ring runs u->a, u->v, u->b; v's ring
    // v->b, v->u, v->a.
    pm->next[au ^ 1] = ub;
    pm->next[bv ^ 1] = va;
    if (pm->node_half[u] == h) pm->node_half[u] = ub;
    if (pm->node_half[v] == t) pm->node_half[v] = va;
    // The edge becomes a -> b (side 0) and b -> a (side 1), between a->v and
    // a->u in a's ring and between b->u and b->v in b's.
    pm->dest[h] = b;
    pm->dest[t] = a;
    pm->next[h] = au;
    pm->next[va ^ 1] = h;
    pm->next[t] = bv;
    pm->next[ub ^ 1] = t;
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

// The smallest angle of the triangle a, b, c in radians; 0 when it is not
// counter-clockwise.
double smallest_angle(mesh_xy a, mesh_xy b, mesh_xy c) {
    double cross = twice_signed_area(a, b, c);
    if (cross <= 0) return 0;
    const mesh_xy p[3] = {a, b, c};
    double least = FRONT_PI;
    for (int i = 0; i < 3; i++) {
        const mesh_xy &o = p[i], &q = p[(i + 1) % 3], &r = p[(i + 2) % 3];
        double ux = static_cast<double>(q.x) - o.x, uy = static_cast<double>(q.y) - o.y;
        double vx = static_cast<double>(r.x) - o.x, vy = static_cast<double>(r.y) - o.y;
        least = std::fmin(least, std::atan2(cross, ux * vx + uy * vy));
    }
    return least;
}

// The smallest angle of the triangles around interior node k with k at p.
double ring_smallest_angle(const piece_mesh &pm, int32_t k, mesh_xy p) {
    double least = FRONT_PI;
    int32_t first = pm.node_half[k], hh = first;
    do {
        int32_t a = pm.dest[hh];
        int32_t b = pm.dest[pm.next[hh ^ 1]];
        least = std::fmin(least, smallest_angle(p, pm.node[a], pm.node[b]));
        hh = pm.next[hh];
    } while (hh != first);
    return least;
}

// A move must raise the smallest angle around the node by this much (radians,
// about 0.006 degrees) to count, so that the sweeps come to an end.
constexpr double ANGLE_GAIN_MIN = 1e-4;
// Halvings of the search step, from a quarter of the node's mean edge.
constexpr int ANGLE_SEARCH_STEPS = 6;
// Nodes whose triangles all have angles of 35 degrees or more keep the place
// the Laplacian smoothing gave them.
constexpr double ANGLE_GOOD = FRONT_PI * 7 / 36;

// One sweep of angle-raising moves over the interior nodes in creation order:
// each node tries the mean of its neighbours, the area-weighted centre of its
// triangles, and then steps in eight directions, halving the step, and keeps
// the position with the largest smallest angle of its triangles. Returns true
// when some node raised its smallest angle by more than ANGLE_GAIN_MIN.
bool angle_sweep(piece_mesh *pm) {
    static const double dirs[8][2] = {{1, 0},  {0.7071, 0.7071},  {0, 1},  {-0.7071, 0.7071},
                                      {-1, 0}, {-0.7071, -0.7071}, {0, -1}, {0.7071, -0.7071}};
    int32_t nb = pm->boundary_count, nn = static_cast<int32_t>(pm->node.size());
    bool raised = false;
    for (int32_t k = nb; k < nn; k++) {
        mesh_xy old = pm->node[k];
        double sx = 0, sy = 0, ax = 0, ay = 0, area = 0, len = 0;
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
            area += w;
            len += std::hypot(static_cast<double>(q.x) - old.x, static_cast<double>(q.y) - old.y);
            count++;
            hh = pm->next[hh];
        } while (hh != first);
        double start = ring_smallest_angle(*pm, k, old), best = start;
        if (start >= ANGLE_GOOD) continue;
        mesh_xy at = old;
        mesh_xy tries[2] = {{static_cast<float>(sx / count), static_cast<float>(sy / count)},
                            {static_cast<float>(area > 0 ? ax / area : old.x),
                             static_cast<float>(area > 0 ? ay / area : old.y)}};
        for (const mesh_xy &p : tries) {
            double a = ring_smallest_angle(*pm, k, p);
            if (a > best) best = a, at = p;
        }
        double step = 0.25 * len / count;
        for (int i = 0; i < ANGLE_SEARCH_STEPS; i++, step *= 0.5) {
            bool better = true;
            while (better) {
                better = false;
                mesh_xy from = at;
                for (const auto &d : dirs) {
                    mesh_xy p{static_cast<float>(from.x + step * d[0]),
                              static_cast<float>(from.y + step * d[1])};
                    double a = ring_smallest_angle(*pm, k, p);
                    if (a > best + 1e-12) best = a, at = p, better = true;
                }
            }
        }
        if (best > start) pm->node[k] = at;
        if (best > start + ANGLE_GAIN_MIN) raised = true;
    }
    return raised;
}

// Rounds of flips and angle sweeps before the pass gives up: each round
// raises some node's smallest angle, which cannot go on for ever in floats.
constexpr int IMPROVE_ROUND_LIMIT = 50;

}  // namespace

void improve_mesh(piece_mesh *pm, front_run *run) {
    flip_to_delaunay(pm, run);
    smooth_mesh(pm, run);
    for (int round = 0; round < IMPROVE_ROUND_LIMIT; round++) {
        int32_t flips = flip_to_delaunay(pm, run);
        front_check_break(run);
        if (!angle_sweep(pm) && flips == 0) break;
    }
}

void mesh_polygon(piece_mesh *pm, front_run *run, std::span<const mesh_xy> boundary) {
    start_piece_front(pm, run, boundary);
    advance_front(pm, run);
    smooth_mesh(pm, run);
}
