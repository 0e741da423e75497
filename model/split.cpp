// Hole bridging and block splitting: see split.h.
#include "model/split.h"

#include <algorithm>
#include <cmath>

#include "lib/error.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/removal.h"
#include "model/topology.h"

namespace {

constexpr double SPLIT_COMPACT_ENOUGH = 0.115;  // C of a piece kept as it is (square 0.125)
constexpr double SPLIT_NEAR_CHORD = 0.7;        // points nearer than this times their
                                                // segment length make a chord invalid

void split_check_break(const model_state *m) {
    if (m->hooks.break_requested && m->hooks.break_requested(m->hooks.ctx))
        raise_error_code(ERR_USER_INTERRUPT);
}

double sq(double v) {
    return v * v;
}

// The breaking points of edge e, from its side-0 origin to its destination.
std::vector<mesh_point> edge_points(const model_state *m, int32_t e) {
    std::vector<mesh_point> out;
    pool *pts = pool_create(sizeof(mesh_point));
    with_handler_frame(
        [&] {
            int n = discretise_edge(m, e, pts);
            for (int i = 0; i < n; i++)
                out.push_back(*static_cast<const mesh_point *>(pool_element_at(pts, i)));
        },
        [&](int code) {
            pool_destroy(pts);
            raise_error_code(code);
        });
    pool_destroy(pts);
    return out;
}

// Builds the points of piece k in contour order from its start; returns true
// when an edge of the contour has k on both sides.
bool build_split_points(const model_state *m, int32_t k, split_piece *sp) {
    sp->pt.clear();
    if (sp->block != k) sp->refused.clear();
    sp->block = k;
    bool self_touching = false;
    const editor_block *r = model_block(m, k);
    int32_t h = r->start;
    int guard = 0;
    do {
        const editor_vertex *o = model_vertex(m, half_origin(m, h));
        sp->pt.push_back({1, 0, o->x, o->y, 0, 0, half_origin(m, h), h});
        std::vector<mesh_point> bp = edge_points(m, half_edge_of(h));
        size_t n = bp.size();
        for (size_t i = 0; i < n; i++) {
            const mesh_point &p = bp[(h & 1) ? n - 1 - i : i];
            sp->pt.push_back({0, 0, p.x, p.y, 0, 0, -1, h});
        }
        if (model_half(m, half_twin(h))->block == k) self_touching = true;
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    return self_touching;
}

// Step d: indices, running perimeter and cross sums, and the candidate list of
// every vertex and every m-th breaking point since the last candidate.
std::vector<int32_t> build_sums_and_candidates(split_piece *sp, int m_step,
                                               const std::vector<mesh_point> &excluded) {
    int32_t n = static_cast<int32_t>(sp->pt.size());
    double per = 0, cross = 0;
    std::vector<int32_t> cand;
    int since = 0;
    for (int32_t i = 0; i < n; i++) {
        split_point &p = sp->pt[i];
        const split_point &q = sp->pt[(i + 1) % n];
        p.index = i;
        p.perimeter = per;
        p.cross_sum = cross;
        per += std::hypot(static_cast<double>(q.x) - p.x, static_cast<double>(q.y) - p.y);
        cross += static_cast<double>(p.x) * q.y - static_cast<double>(p.y) * q.x;
        if (p.kind > 0) {
            cand.push_back(i);
            since = 0;
        } else if (++since >= m_step) {
            bool skip = false;
            for (const mesh_point &e : excluded) skip |= e.x == p.x && e.y == p.y;
            if (!skip) {
                cand.push_back(i);
                since = 0;
            }
        }
    }
    sp->perimeter = per;
    sp->cross_total = cross;
    return cand;
}

// Step e: the reflex weight of every vertex point is added to its kind.
void add_reflex_weights(split_piece *sp) {
    int32_t n = static_cast<int32_t>(sp->pt.size());
    for (int32_t i = 0; i < n; i++) {
        split_point &p = sp->pt[i];
        if (p.kind == 0) continue;
        const split_point &nx = sp->pt[(i + 1) % n], &pv = sp->pt[(i + n - 1) % n];
        double ax = static_cast<double>(nx.x) - p.x, ay = static_cast<double>(nx.y) - p.y;
        double bx = static_cast<double>(pv.x) - p.x, by = static_cast<double>(pv.y) - p.y;
        double theta = ccw_angle(ax, ay, bx, by);
        if (theta == 0) theta = 2 * M_PI;
        if (theta > M_PI) p.kind += static_cast<int>(std::floor((theta - M_PI) * 6.36619772367582));
    }
}

// Segment length leaving point i: the perimeter step, or at the wrap the
// straight distance back to point 0.
double segment_leaving(const split_piece &sp, int32_t i) {
    int32_t n = static_cast<int32_t>(sp.pt.size());
    if (i + 1 < n) return sp.pt[i + 1].perimeter - sp.pt[i].perimeter;
    return std::hypot(static_cast<double>(sp.pt[0].x) - sp.pt[i].x,
                      static_cast<double>(sp.pt[0].y) - sp.pt[i].y);
}

bool chord_pass_valid(const split_piece &sp, int32_t a, int32_t b) {
    int32_t n = static_cast<int32_t>(sp.pt.size());
    const split_point &pa = sp.pt[a], &pb = sp.pt[b];
    double dx = static_cast<double>(pb.x) - pa.x, dy = static_cast<double>(pb.y) - pa.y;
    double dd = dx * dx + dy * dy;
    double k = SPLIT_NEAR_CHORD * std::sqrt(dd);
    double cq = 0, tq = 0, qx = 0, qy = 0;
    bool first = true;
    for (int32_t p = (a + 1) % n, guard = 0; p != b && guard < n; p = (p + 1) % n, guard++) {
        double rx = static_cast<double>(sp.pt[p].x) - pa.x,
               ry = static_cast<double>(sp.pt[p].y) - pa.y;
        double c = rx * dy - ry * dx;
        double t = rx * dx + ry * dy;
        double s = segment_leaving(sp, p);
        if (first) {
            if (std::fabs(c) < k * s && t >= 0 && t <= dd) return false;
        } else {
            if (std::fabs(c) < k * s && t > 0 && t < dd) return false;
            if (!((cq > 0 && c > 0) || (cq < 0 && c < 0))) {
                if ((std::fabs(c) < s && cq == 0) || cq == c) {
                    if (!((tq < 0 && t < 0) || (tq > dd && t > dd))) return false;
                } else {
                    double u = (qx * ry - qy * rx) / (cq - c);
                    if (u >= 0 && u <= 1) return false;
                }
            }
        }
        first = false;
        cq = c, tq = t, qx = rx, qy = ry;
    }
    return true;
}

// Index distance from a forwards to b along the contour, in [0, n).
int32_t forward_distance(int32_t a, int32_t b, int32_t n) {
    int32_t d = (b - a) % n;
    return d < 0 ? d + n : d;
}

struct chord_score {
    double score;
    double c1, c2;
};

// Score of the chord a-b (a before b going forwards), or score 0 when the
// chord is not allowed.
chord_score score_chord(const split_piece &sp, int32_t a, int32_t b, int mode, int t) {
    int32_t n = static_cast<int32_t>(sp.pt.size());
    chord_score none{0, 0, 0};
    int32_t min_dist = mode == SPLIT_FALLBACK ? 1 : t / 2;
    int32_t dab = forward_distance(a, b, n), dba = n - dab;
    if (dab < min_dist || dba < min_dist) return none;
    // A cut must leave each side at least three points, so that both shrink.
    if (dab < 2 || dba < 2) return none;
    const split_point &pa = sp.pt[a], &pb = sp.pt[b];
    double chord = std::hypot(static_cast<double>(pb.x) - pa.x, static_cast<double>(pb.y) - pa.y);
    if (!(chord > 0)) return none;
    double cross_ab = pb.cross_sum - pa.cross_sum, per_ab = pb.perimeter - pa.perimeter;
    if (b < a) cross_ab += sp.cross_total, per_ab += sp.perimeter;
    double a1 = static_cast<double>(pb.x) * pa.y - static_cast<double>(pb.y) * pa.x + cross_ab;
    double a2 = sp.cross_total - a1;
    if (!(a1 > 0 && a2 > 0)) return none;
    double p1 = chord + per_ab, p2 = chord + sp.perimeter - per_ab;
    chord_score s;
    s.c1 = a1 / (p1 * p1);
    s.c2 = a2 / (p2 * p2);
    s.score = s.c1 * s.c2;
    if (pa.kind > 0) s.score *= pa.kind * 0.1 + 1.0;
    if (pb.kind > 0) s.score *= pb.kind * 0.1 + 1.0;
    if (dab < t) s.score *= static_cast<double>(dab) / t;
    if (dba < t) s.score *= static_cast<double>(dba) / t;
    return s;
}

// The parameter of point (x, y) along edge e from its side-0 origin.
double along_edge(const model_state *m, int32_t e, double x, double y) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    if (r->radius == 0) {
        const editor_vertex *b = model_vertex(m, r->half[0].vertex);
        return (x - a->x) * (static_cast<double>(b->x) - a->x) +
               (y - a->y) * (static_cast<double>(b->y) - a->y);
    }
    return ccw_angle(a->x - r->cx, a->y - r->cy, x - r->cx, y - r->cy);
}

// The edge of piece k's contour that (x, y) lies inside, -1 when none.
int32_t contour_edge_at(const model_state *m, int32_t k, double x, double y) {
    const editor_block *r = model_block(m, k);
    int32_t h = r->start;
    int guard = 0;
    int32_t best = -1;
    double bd = 0;
    do {
        int32_t e = half_edge_of(h);
        double px, py;
        double d = nearest_point_on_edge(m, x, y, e, &px, &py);
        if (best < 0 || d < bd) best = e, bd = d;
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    return best;
}

// Splits edge e at its breaking point (x, y) with a new auxiliary vertex. When
// the edge carries the mesh of a neighbouring block, its two pieces must give
// the same nodes as the whole edge did; when they would not, the split is
// undone and -1 returned.
int32_t split_edge_at_node(model_state *m, int32_t e, float x, float y) {
    const bool meshed = model_edge(m, e)->flags & EDGE_MESH;
    int before = meshed ? discretise_edge(m, e, nullptr) : 0;
    int32_t v = new_vertex_record(m, x, y);
    model_vertex(m, v)->flags |= VERTEX_AUX | (meshed ? VERTEX_MESH : 0);
    int32_t d = half_edge_of(insert_vertex_in_edge(m, e, v));
    model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    if (meshed) {
        int n1 = discretise_edge(m, e, nullptr), n2 = discretise_edge(m, d, nullptr);
        if (n1 < 0 || n2 < 0 || n1 + n2 + 1 != before) {
            model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_MESH);
            remove_auxiliary_vertex(m, v);
            return -1;
        }
    }
    return v;
}

// The record a new straight half-edge leaving vertex v towards (tx, ty) would
// have on its left: the record of the ring member it would go in front of, by
// the ring order the topology keeps (the vertex's own record when isolated).
int32_t record_towards(const model_state *m, int32_t v, double tx, double ty) {
    const editor_vertex *vr = model_vertex(m, v);
    if (vr->flags & VERTEX_ISOLATED) return vr->entry;
    edge_direction dh{tx - vr->x, ty - vr->y, 0, 0};
    int32_t entry = vr->entry, p = entry, c = model_half(m, entry)->next;
    for (int guard = 0; c != entry && guard <= 2 * m->edge_count; guard++) {
        edge_direction dp = departure_direction(m, p, v), dc = departure_direction(m, c, v);
        int cp = compare_edge_directions(m, dc, dp);
        int hc = compare_edge_directions(m, dh, dc), hp = compare_edge_directions(m, dh, dp);
        if (cp > 0 ? (hc < 0 && hp > 0) : (hc < 0 || hp > 0)) break;
        p = c;
        c = model_half(m, c)->next;
    }
    return model_half(m, c)->block;
}

// True when a straight edge between vertices a and b would leave both into the
// records expected there.
bool lands_in(const model_state *m, int32_t a, int32_t b, int32_t at_a, int32_t at_b) {
    const editor_vertex *av = model_vertex(m, a), *bv = model_vertex(m, b);
    return record_towards(m, a, bv->x, bv->y) == at_a && record_towards(m, b, av->x, av->y) == at_b;
}

// A new straight auxiliary edge from vertex from (its side-1 destination) to
// vertex to, linked into the model.
int32_t add_aux_edge(model_state *m, int32_t from, int32_t to) {
    int32_t e = model_new_edge(m);
    editor_edge *r = model_edge(m, e);
    r->flags = EDGE_AUX;
    r->radius = 0;
    r->half[0].vertex = to;
    r->half[1].vertex = from;
    insert_edge_topology(m, e);
    m->model_dirty = DIRTY_ALL;
    return e;
}

// A node where a bridge may end: a vertex, or a breaking point of an edge.
struct bridge_node {
    double x, y;
    int32_t vertex;  // the vertex, -1 for a breaking point
    int32_t edge;    // the edge of a breaking point
};

// The end vertices and breaking points of edge e, nearest to (x, y) first.
std::vector<bridge_node> edge_nodes_by_distance(const model_state *m, int32_t e, double x,
                                                double y) {
    const editor_edge *r = model_edge(m, e);
    std::vector<bridge_node> nodes;
    for (int s = 1; s >= 0; s--) {
        const editor_vertex *v = model_vertex(m, r->half[s].vertex);
        nodes.push_back({v->x, v->y, r->half[s].vertex, e});
    }
    for (const mesh_point &p : edge_points(m, e)) nodes.push_back({p.x, p.y, -1, e});
    std::stable_sort(nodes.begin(), nodes.end(), [&](const bridge_node &a, const bridge_node &b) {
        return sq(a.x - x) + sq(a.y - y) < sq(b.x - x) + sq(b.y - y);
    });
    return nodes;
}

// The vertex at a bridge node: the node's vertex, or a new auxiliary vertex
// on its edge (-1 when the edge cannot take one there, see split_edge_at_node).
int32_t bridge_node_vertex(model_state *m, const bridge_node &n, bool *created) {
    *created = false;
    if (n.vertex >= 0) return n.vertex;
    const editor_edge *r = model_edge(m, n.edge);
    for (int s = 0; s < 2; s++) {
        const editor_vertex *v = model_vertex(m, r->half[s].vertex);
        if (v->x == static_cast<float>(n.x) && v->y == static_cast<float>(n.y))
            return r->half[s].vertex;
    }
    int32_t v = split_edge_at_node(m, n.edge, static_cast<float>(n.x), static_cast<float>(n.y));
    *created = v >= 0;
    return v;
}

int32_t chain_length(const model_state *m, int32_t b) {
    int32_t n = 0;
    for (int32_t c = model_block(m, b)->next; c >= 0 && n <= m->block_count;
         c = model_block(m, c)->next)
        n++;
    return n;
}

// Distance from (x, y) to edge e with its nearest point; *inside is set when
// the point falls within the edge (not beyond an end).
double nearest_on_edge(const model_state *m, double x, double y, int32_t e, double *px, double *py,
                       bool *inside) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                        *b = model_vertex(m, r->half[0].vertex);
    *inside = true;
    if (r->radius == 0) {
        double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
        double t = dx * (x - a->x) + dy * (y - a->y);
        double dd = dx * dx + dy * dy;
        if (t >= 0 && t <= dd && dd > 0) {
            *px = a->x + dx * t / dd;
            *py = a->y + dy * t / dd;
            return std::hypot(x - *px, y - *py);
        }
    } else {
        double d = std::hypot(x - r->cx, y - r->cy);
        if (d > 0 && point_in_edge_span(m, x, y, e)) {
            *px = r->cx + r->radius * (x - r->cx) / d;
            *py = r->cy + r->radius * (y - r->cy) / d;
            return std::fabs(d - r->radius);
        }
    }
    *inside = false;
    double da = std::hypot(x - a->x, y - a->y), db = std::hypot(x - b->x, y - b->y);
    if (db < da) {
        *px = b->x, *py = b->y;
        return db;
    }
    *px = a->x, *py = a->y;
    return da;
}

// True when segment p1-p2 crosses edge e away from the segment's ends (within
// tol of them nothing counts).
bool segment_crosses_edge(const model_state *m, int32_t e, double x1, double y1, double x2,
                          double y2, double tol, bool arcs_only) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                        *b = model_vertex(m, r->half[0].vertex);
    double dx = x2 - x1, dy = y2 - y1;
    double len = std::hypot(dx, dy);
    if (!(len > 2 * tol)) return false;
    double t_lo = tol / len, t_hi = 1 - tol / len;  // parameters away from the ends
    if (r->radius == 0) {
        if (arcs_only) return false;
        double ex = static_cast<double>(b->x) - a->x, ey = static_cast<double>(b->y) - a->y;
        double den = dx * ey - dy * ex;
        if (den == 0) return false;  // parallel: the points test covers overlaps
        double t = ((a->x - x1) * ey - (a->y - y1) * ex) / den;
        double u = ((a->x - x1) * dy - (a->y - y1) * dx) / den;
        return t > t_lo && t < t_hi && u >= 0 && u <= 1;
    }
    double fx = x1 - r->cx, fy = y1 - r->cy;
    double qa = dx * dx + dy * dy, qb = 2 * (fx * dx + fy * dy),
           qc = fx * fx + fy * fy - sq(r->radius);
    double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return false;
    double root = std::sqrt(disc);
    for (double t : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)}) {
        if (t <= t_lo || t >= t_hi) continue;
        if (point_in_edge_span(m, x1 + t * dx, y1 + t * dy, e)) return true;
    }
    return false;
}

}  // namespace

bool segment_crosses_contours(const model_state *m, const std::vector<int32_t> &records, double x1,
                              double y1, double x2, double y2, bool arcs_only) {
    double tol = std::fmax(m->tolerance, 1e-6 * std::fmax(std::fabs(x1) + std::fabs(y1),
                                                          std::fabs(x2) + std::fabs(y2)));
    for (int32_t k : records) {
        const editor_block *r = model_block(m, k);
        if (r->start < 0 || (r->flags & BLOCK_ISOLATED)) continue;
        int32_t h = r->start;
        int guard = 0;
        do {
            if (segment_crosses_edge(m, half_edge_of(h), x1, y1, x2, y2, tol, arcs_only))
                return true;
            h = contour_next(m, h);
        } while (h != r->start && ++guard <= 2 * m->edge_count);
    }
    return false;
}

double nearest_point_on_edge(const model_state *m, double x, double y, int32_t e, double *px,
                             double *py) {
    bool inside;
    return nearest_on_edge(m, x, y, e, px, py, &inside);
}

double nearest_points_between_edges(const model_state *m, int32_t e1, int32_t e2, double p1[2],
                                    double p2[2]) {
    const editor_edge *r1 = model_edge(m, e1), *r2 = model_edge(m, e2);
    bool swapped = false;
    if ((r1->radius != 0 && r2->radius == 0) ||
        (r1->radius != 0 && r2->radius != 0 && r2->radius > r1->radius)) {
        std::swap(e1, e2);
        std::swap(r1, r2);
        swapped = true;
    }
    double q1[2], q2[2], best;
    bool done = false;
    if (r2->radius != 0) {
        double qx, qy;
        bool inside;
        double dc = nearest_on_edge(m, r2->cx, r2->cy, e1, &qx, &qy, &inside);
        if (inside && dc >= r2->radius && point_in_edge_span(m, qx, qy, e2) && dc > 0) {
            q1[0] = qx, q1[1] = qy;
            q2[0] = r2->cx + r2->radius * (qx - r2->cx) / dc;
            q2[1] = r2->cy + r2->radius * (qy - r2->cy) / dc;
            best = dc - r2->radius;
            done = true;
        }
    }
    if (!done) {
        best = 0;
        bool any = false;
        for (int which = 0; which < 2; which++) {
            int32_t from = which == 0 ? e1 : e2, to = which == 0 ? e2 : e1;
            const editor_edge *fr = model_edge(m, from);
            for (int s = 1; s >= 0; s--) {
                const editor_vertex *v = model_vertex(m, fr->half[s].vertex);
                double px, py;
                double d = nearest_point_on_edge(m, v->x, v->y, to, &px, &py);
                if (!any || d < best) {
                    any = true;
                    best = d;
                    double *own = which == 0 ? q1 : q2, *other = which == 0 ? q2 : q1;
                    own[0] = v->x, own[1] = v->y;
                    other[0] = px, other[1] = py;
                }
            }
        }
    }
    if (swapped) std::swap(q1, q2);
    p1[0] = q1[0], p1[1] = q1[1];
    p2[0] = q2[0], p2[1] = q2[1];
    return best;
}

int chord_is_valid(const model_state *m, const split_piece &sp, int32_t a, int32_t b) {
    split_check_break(m);
    for (size_t i = 0; i + 1 < sp.refused.size(); i += 2) {
        const mesh_point &p = sp.refused[i], &q = sp.refused[i + 1];
        auto at = [](const split_point &x, const mesh_point &y) {
            return x.x == y.x && x.y == y.y;
        };
        if ((at(sp.pt[a], p) && at(sp.pt[b], q)) || (at(sp.pt[a], q) && at(sp.pt[b], p))) return 0;
    }
    if (!chord_pass_valid(sp, a, b) || !chord_pass_valid(sp, b, a)) return 0;
    if (sp.block >= 0 && segment_crosses_contours(m, {sp.block}, sp.pt[a].x, sp.pt[a].y, sp.pt[b].x,
                                                  sp.pt[b].y, true))
        return 0;
    return 1;
}

int choose_split_chord(const model_state *m, const split_piece &sp,
                       const std::vector<int32_t> &list1, const std::vector<int32_t> *list2,
                       double c, int mode, int t, int32_t *a, int32_t *b) {
    for (int pass = 0; pass < 2; pass++) {
        double best = 0;
        int32_t ba = -1, bb = -1;
        for (size_t i = 0; i < list1.size(); i++) {
            split_check_break(m);
            const std::vector<int32_t> &second = list2 ? *list2 : list1;
            for (size_t j = list2 ? 0 : i + 1; j < second.size(); j++) {
                chord_score s = score_chord(sp, list1[i], second[j], mode, t);
                if (!(s.score > best)) continue;
                if (mode == SPLIT_NORMAL && !(s.c1 > c && s.c2 > c)) continue;
                if (pass == 1 && !chord_is_valid(m, sp, list1[i], second[j])) continue;
                best = s.score;
                ba = list1[i];
                bb = second[j];
            }
        }
        if (ba < 0) return 0;
        if (pass == 1 || chord_is_valid(m, sp, ba, bb)) {
            *a = ba;
            *b = bb;
            return 1;
        }
    }
    return 0;
}

void join_block_contours(model_state *m, int32_t b, int *mesh_error) {
    for (int round = 0; model_block(m, b)->next >= 0; round++) {
        int32_t before = chain_length(m, b);
        double best = 3.4028234663852886e+38;
        int32_t out_edge = -1, in_edge = -1, in_vertex = -1, in_record = -1;
        double po[2] = {0, 0}, pi[2] = {0, 0};
        const editor_block *br = model_block(m, b);
        int32_t h = br->start;
        int guard = 0;
        do {
            split_check_break(m);
            int32_t eo = half_edge_of(h);
            for (int32_t c = model_block(m, b)->next, g = 0; c >= 0 && g <= m->block_count;
                 c = model_block(m, c)->next, g++) {
                const editor_block *cr = model_block(m, c);
                if (cr->flags & BLOCK_ISOLATED) {
                    const editor_vertex *v = model_vertex(m, cr->start);
                    double px, py;
                    double d = nearest_point_on_edge(m, v->x, v->y, eo, &px, &py);
                    if (d < best) {
                        best = d, out_edge = eo, in_edge = -1, in_vertex = cr->start, in_record = c;
                        po[0] = px, po[1] = py, pi[0] = v->x, pi[1] = v->y;
                    }
                    continue;
                }
                int32_t g2 = cr->start;
                int walk = 0;
                do {
                    double q1[2], q2[2];
                    double d = nearest_points_between_edges(m, eo, half_edge_of(g2), q1, q2);
                    if (d < best) {
                        best = d, out_edge = eo, in_edge = half_edge_of(g2), in_vertex = -1,
                        in_record = c;
                        po[0] = q1[0], po[1] = q1[1], pi[0] = q2[0], pi[1] = q2[1];
                    }
                    g2 = contour_next(m, g2);
                } while (g2 != cr->start && ++walk <= 2 * m->edge_count);
            }
            h = contour_next(m, h);
        } while (h != br->start && ++guard <= 2 * m->edge_count);
        if (out_edge < 0) break;

        // The nearest and second nearest node of each end, the shortest of the
        // four pairs first; the other nodes of the edges only when an edge
        // shared with a neighbour's mesh cannot take a vertex there.
        std::vector<bridge_node> outer = edge_nodes_by_distance(m, out_edge, po[0], po[1]);
        std::vector<bridge_node> inner;
        if (in_vertex >= 0) {
            const editor_vertex *v = model_vertex(m, in_vertex);
            inner.push_back({v->x, v->y, in_vertex, -1});
        } else {
            inner = edge_nodes_by_distance(m, in_edge, pi[0], pi[1]);
        }
        struct pair_choice {
            size_t o, i;
            double len;
            bool preferred;
        };
        std::vector<pair_choice> pairs;
        for (size_t o = 0; o < outer.size(); o++) {
            for (size_t i = 0; i < inner.size(); i++) {
                bool preferred = o < 2 && (i < 2 || in_vertex >= 0);
                pairs.push_back(
                    {o, i, sq(outer[o].x - inner[i].x) + sq(outer[o].y - inner[i].y), preferred});
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const pair_choice &x, const pair_choice &y) {
                             if (x.preferred != y.preferred) return x.preferred;
                             return x.len < y.len;
                         });
        std::vector<int32_t> records;
        for (int32_t c = b, g = 0; c >= 0 && g <= m->block_count; c = model_block(m, c)->next, g++)
            records.push_back(c);
        bool bridged = false;
        for (const pair_choice &pc : pairs) {
            // A bridge that crosses an edge (an arc it leaves nearly along its
            // tangent, or a contour between) is not taken.
            if (segment_crosses_contours(m, records, outer[pc.o].x, outer[pc.o].y, inner[pc.i].x,
                                         inner[pc.i].y, false))
                continue;
            bool made_o, made_i;
            int32_t vo = bridge_node_vertex(m, outer[pc.o], &made_o);
            if (vo < 0) continue;
            int32_t vi = bridge_node_vertex(m, inner[pc.i], &made_i);
            if (vi < 0 || vi == vo || !lands_in(m, vo, vi, b, in_record)) {
                if (made_i) remove_auxiliary_vertex(m, vi);
                if (made_o) remove_auxiliary_vertex(m, vo);
                continue;
            }
            add_aux_edge(m, vo, vi);
            bridged = true;
            break;
        }
        if (!bridged || chain_length(m, b) >= before) {
            *mesh_error = 6;
            raise_error_code(ERR_INVALID_DATA);
        }
    }
}

void split_block_into_pieces(model_state *m, std::vector<int32_t> *pieces) {
    double est = estimate_total_nodes(m);
    int k = static_cast<int>((est * 3.3333333333333335e-05 + 1.0) * 150.0);
    int t = static_cast<int>(std::sqrt(9.0 * k));
    split_piece sp;
    for (size_t pi = 0; pi < pieces->size(); pi++) {
        int32_t piece = (*pieces)[pi];
        std::vector<mesh_point> excluded;  // breaking points that cannot take a chord end
        int refusals = 0;
        for (int cut = 0;; cut++) {
            int mode = build_split_points(m, piece, &sp) ? SPLIT_SELF_TOUCHING : SPLIT_NORMAL;
            int32_t n = static_cast<int32_t>(sp.pt.size());
            if (mode == SPLIT_NORMAL && n < t) break;
            int m_step =
                n > t ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n - t)) * 0.5))
                      : 1;
            int32_t ca = -1, cb = -1;
            bool accept = false;
            for (;;) {
                std::vector<int32_t> cand = build_sums_and_candidates(&sp, m_step, excluded);
                add_reflex_weights(&sp);
                double c = sp.cross_total / (sp.perimeter * sp.perimeter);
                if (mode == SPLIT_NORMAL) {
                    if (c * n * n > k)
                        mode = SPLIT_FORCED;
                    else if (c >= SPLIT_COMPACT_ENOUGH) {
                        accept = true;
                        break;
                    }
                }
                int found = choose_split_chord(m, sp, cand, nullptr, c, mode, t, &ca, &cb);
                if (!found && m_step == 1 && mode == SPLIT_SELF_TOUCHING) {
                    mode = SPLIT_FALLBACK;
                    found = choose_split_chord(m, sp, cand, nullptr, c, mode, t, &ca, &cb);
                }
                if (!found) {
                    if (m_step > 1 && mode != SPLIT_NORMAL) {
                        m_step /= 2;
                        continue;
                    }
                    accept = true;
                    break;
                }
                if (m_step > 1) {
                    // Refine: the ends may move to any point between their neighbouring
                    // candidates.
                    size_t ia = std::find(cand.begin(), cand.end(), ca) - cand.begin();
                    size_t ib = std::find(cand.begin(), cand.end(), cb) - cand.begin();
                    size_t nc = cand.size();
                    if ((ia + 1) % nc == ib || (ib + 1) % nc == ia) {
                        size_t first = (ia + 1) % nc == ib ? ia : ib;
                        int32_t mid = (cand[first] + m_step / 2) % n;
                        cand.insert(cand.begin() + static_cast<std::ptrdiff_t>(first + 1), mid);
                        nc = cand.size();
                        ia = std::find(cand.begin(), cand.end(), ca) - cand.begin();
                        ib = std::find(cand.begin(), cand.end(), cb) - cand.begin();
                    }
                    auto around = [&](size_t at) {
                        std::vector<int32_t> list;
                        int32_t from = cand[(at + nc - 1) % nc], to = cand[(at + 1) % nc];
                        for (int32_t p = (from + 1) % n; p != to; p = (p + 1) % n)
                            list.push_back(p);
                        return list;
                    };
                    std::vector<int32_t> la = around(ia), lb = around(ib);
                    int32_t ra, rb;
                    if (choose_split_chord(m, sp, la, &lb, c, mode, t, &ra, &rb)) ca = ra, cb = rb;
                }
                break;
            }
            if (accept) break;
            // Cut: breaking-point ends become auxiliary vertices on their edges;
            // when both lie on one edge the one farther along it goes first, so
            // that the other still lies on the edge's first piece.
            split_point ends[2] = {sp.pt[ca], sp.pt[cb]};
            int32_t ev[2] = {ends[0].vertex, ends[1].vertex};
            int order[2] = {0, 1};
            if (ends[0].kind == 0 && ends[1].kind == 0 &&
                half_edge_of(ends[0].half) == half_edge_of(ends[1].half)) {
                int32_t e = half_edge_of(ends[0].half);
                if (along_edge(m, e, ends[1].x, ends[1].y) > along_edge(m, e, ends[0].x, ends[0].y))
                    order[0] = 1, order[1] = 0;
            }
            bool refused = false;
            for (int i : order) {
                if (ends[i].kind > 0) continue;
                int32_t e = contour_edge_at(m, piece, ends[i].x, ends[i].y);
                ev[i] = split_edge_at_node(m, e, ends[i].x, ends[i].y);
                if (ev[i] < 0) {
                    excluded.push_back({ends[i].x, ends[i].y});
                    refused = true;
                    break;
                }
            }
            if (!refused && !lands_in(m, ev[0], ev[1], piece, piece)) {
                // The chord would leave an end into another record: it is not
                // chosen again.
                sp.refused.push_back({ends[0].x, ends[0].y});
                sp.refused.push_back({ends[1].x, ends[1].y});
                refused = true;
            }
            if (refused) {
                for (int i = 0; i < 2; i++) {
                    if (ends[i].kind == 0 && ev[i] >= 0) remove_auxiliary_vertex(m, ev[i]);
                }
                if (++refusals > 64) break;  // keep the piece as it is
                continue;
            }
            int32_t chord = add_aux_edge(m, ev[0], ev[1]);
            const editor_edge *cr = model_edge(m, chord);
            int32_t other = cr->half[0].block == piece ? cr->half[1].block : cr->half[0].block;
            pieces->push_back(other);
            if (cut > 4 * (m->edge_count + 10))
                break;  // cannot happen: every cut shrinks the piece
        }
    }
}
