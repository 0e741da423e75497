// The geometry kernel: see geometry.h.
#include "model/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "lib/error.h"
#include "lib/pool.h"
#include "model/spatial_index.h"
#include "model/topology.h"

namespace {

constexpr double GEOMETRY_TWO_PI = 6.28318530717958647692;

// An edge as a shape: straight from a to b, or an arc about c running
// counter-clockwise from a to b. va and vb are the end vertices.
struct edge_shape {
    double ax, ay, bx, by;
    double radius;  // 0 straight
    double cx, cy;
    int32_t va, vb;
};

edge_shape shape_between(const model_state *m, int32_t e, int32_t va, int32_t vb) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, va), *b = model_vertex(m, vb);
    return {a->x, a->y, b->x, b->y, r->radius, r->cx, r->cy, va, vb};
}

// The shape of edge e from its side-0 origin to its side-0 destination.
edge_shape shape_of(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    return shape_between(m, e, r->half[1].vertex, r->half[0].vertex);
}

double dist2(double ax, double ay, double bx, double by) {
    double dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy;
}

// The span test of a shape: the projection falls between the ends, or the
// direction from the centre lies within the arc.
bool shape_span(const edge_shape &s, double x, double y) {
    if (s.radius == 0) {
        double dx = s.bx - s.ax, dy = s.by - s.ay;
        double t = (x - s.ax) * dx + (y - s.ay) * dy;
        return t >= 0 && t <= dx * dx + dy * dy;
    }
    double ax = s.ax - s.cx, ay = s.ay - s.cy, bx = s.bx - s.cx, by = s.by - s.cy;
    double px = x - s.cx, py = y - s.cy;
    double c = ax * by - ay * bx;
    bool from_a = ax * py - ay * px >= 0, to_b = px * by - py * bx >= 0;
    return c > 0 ? (from_a && to_b) : (from_a || to_b);
}

// Tolerance of the tests whether a computed point lies on an edge: the model's
// tolerance, but never below a few float steps of the coordinates, so that a
// crossing far from the origin still finds the edges it was computed from.
double settle_tolerance(const model_state *m, double x, double y) {
    double mag = std::fmax(std::fabs(x), std::fabs(y));
    return std::fmax(m->tolerance, 8.0 * FLT_EPSILON * mag);
}

struct point_list {
    double x[2], y[2];
    int n = 0;
    void add(double px, double py) {
        x[n] = px;
        y[n] = py;
        n++;
    }
};

void line_line(const edge_shape &p, const edge_shape &q, point_list *out) {
    if (p.va == q.va || p.va == q.vb || p.vb == q.va || p.vb == q.vb) return;
    double dx = p.bx - p.ax, dy = p.by - p.ay;
    double sc = dx * (q.ay - p.ay) - dy * (q.ax - p.ax);
    double sd = dx * (q.by - p.ay) - dy * (q.bx - p.ax);
    if (!((sc > 0 && sd < 0) || (sc < 0 && sd > 0))) return;
    double ex = q.bx - q.ax, ey = q.by - q.ay;
    double den = dx * ey - dy * ex;
    if (den == 0) return;
    double t = ((q.ax - p.ax) * ey - (q.ay - p.ay) * ex) / den;
    if (t > 0 && t < 1) out->add(p.ax + t * dx, p.ay + t * dy);
}

void line_arc(const model_state *m, const edge_shape &l, const edge_shape &a, point_list *out) {
    int shared = 0;
    double shared_t = 0;
    if (l.va == a.va || l.va == a.vb) shared++, shared_t = 0;
    if (l.vb == a.va || l.vb == a.vb) shared++, shared_t = 1;
    if (shared == 2) return;
    double dx = l.bx - l.ax, dy = l.by - l.ay;
    double dd = dx * dx + dy * dy;
    if (dd == 0) return;
    double t0 = ((a.cx - l.ax) * dx + (a.cy - l.ay) * dy) / dd;
    double fx = l.ax + t0 * dx, fy = l.ay + t0 * dy;
    double r = a.radius;
    double mm = r * r - dist2(a.cx, a.cy, fx, fy);
    double rt = r * m->tolerance;
    if (mm + rt < 0) return;
    double ts[2];
    int nt = 0;
    if (mm <= rt) {
        if (shared) return;
        ts[nt++] = t0;
    } else {
        double dt = std::sqrt(mm / dd);
        ts[nt++] = t0 - dt;
        ts[nt++] = t0 + dt;
        if (shared) {
            // Only the crossing away from the shared end counts.
            if (std::fabs(ts[0] - shared_t) > std::fabs(ts[1] - shared_t))
                nt = 1;
            else
                ts[0] = ts[1], nt = 1;
        }
    }
    for (int i = 0; i < nt; i++) {
        double t = ts[i];
        if (t < 0 || t > 1) continue;
        double x = l.ax + t * dx, y = l.ay + t * dy;
        if (shape_span(a, x, y)) out->add(x, y);
    }
}

void arc_arc(const model_state *m, const edge_shape &p, const edge_shape &q, point_list *out) {
    double tol = m->tolerance;
    double ddx = q.cx - p.cx, ddy = q.cy - p.cy;
    double d = std::hypot(ddx, ddy);
    double r1 = p.radius, r2 = q.radius;
    if (d <= tol || d > r1 + r2 + tol || d < std::fabs(r1 - r2) - tol) return;
    int32_t shared = -1;
    int shared_count = 0;
    for (int32_t v : {p.va, p.vb}) {
        if (v == q.va || v == q.vb) shared = v, shared_count++;
    }
    if (shared_count == 2) return;
    point_list cand;
    if (d < r1 + r2 - tol && d > std::fabs(r1 - r2) + tol) {
        double d2 = d * d;
        double a = (d2 + r1 * r1 - r2 * r2) / (2 * d2);
        double h =
            std::sqrt((d2 - (r1 - r2) * (r1 - r2)) * ((r1 + r2) * (r1 + r2) - d2)) / (2 * d2);
        double mx = p.cx + a * ddx, my = p.cy + a * ddy;
        cand.add(mx - h * ddy, my + h * ddx);
        cand.add(mx + h * ddy, my - h * ddx);
        if (shared >= 0) {
            const editor_vertex *s = model_vertex(m, shared);
            double e0 = dist2(cand.x[0], cand.y[0], s->x, s->y);
            double e1 = dist2(cand.x[1], cand.y[1], s->x, s->y);
            if (e0 > e1) {
                cand.n = 1;
            } else {
                cand.x[0] = cand.x[1], cand.y[0] = cand.y[1], cand.n = 1;
            }
        }
    } else {
        if (shared >= 0) return;
        if (d >= std::fabs(r1 - r2) + tol || r1 >= r2) {
            // External touching, or the second circle inside the first: the
            // point lies at r1 from the first centre towards (or beyond) the second.
            cand.add(p.cx + r1 * ddx / d, p.cy + r1 * ddy / d);
        } else {
            cand.add(q.cx - r2 * ddx / d, q.cy - r2 * ddy / d);
        }
    }
    for (int i = 0; i < cand.n; i++) {
        if (shape_span(p, cand.x[i], cand.y[i]) && shape_span(q, cand.x[i], cand.y[i]))
            out->add(cand.x[i], cand.y[i]);
    }
}

// Intersections of two shapes, leaving out points that coincide with an end
// vertex of either (those are found as vertices on edges, or are touchings at
// an end).
int intersect_shapes(const model_state *m, const edge_shape &p, const edge_shape &q, float pts[4]) {
    point_list out;
    if (p.radius == 0 && q.radius == 0)
        line_line(p, q, &out);
    else if (p.radius != 0 && q.radius != 0)
        arc_arc(m, p, q, &out);
    else if (p.radius == 0)
        line_arc(m, p, q, &out);
    else
        line_arc(m, q, p, &out);
    int n = 0;
    for (int i = 0; i < out.n; i++) {
        double x = out.x[i], y = out.y[i];
        double tol = settle_tolerance(m, x, y);
        bool at_end = false;
        for (const edge_shape *s : {&p, &q}) {
            at_end |=
                dist2(x, y, s->ax, s->ay) <= tol * tol || dist2(x, y, s->bx, s->by) <= tol * tol;
        }
        if (at_end) continue;
        pts[2 * n] = static_cast<float>(x);
        pts[2 * n + 1] = static_cast<float>(y);
        n++;
    }
    return n;
}

// Live slots of the pending pool are visited by index; pieces appended while
// walking are visited too.
bool pending_slot_exists(const model_state *m, int32_t i) {
    return m->pending && pool_element_at(m->pending, i) != nullptr;
}

bool is_pending(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    return r && (r->flags & EDGE_PENDING);
}

// ---- searches ----
//
// Each search finds the first record, in index order, that passes a test.
// Without a spatial index it walks the pool; with one it tests the index's
// candidates near the place, which hold every record that can pass, in the
// same order, so that both find the same record.

// The box b widened by d on every side.
spatial_box widened(spatial_box b, double d) {
    return {b.x1 - d, b.y1 - d, b.x2 + d, b.y2 + d};
}

// A margin for the boxes of the searches: the distance d of the test, with
// the tolerance and a few float steps of the place's coordinates on top.
double search_margin(const model_state *m, const spatial_box &b, double d) {
    double mag = std::fmax(std::fmax(std::fabs(b.x1), std::fabs(b.x2)),
                           std::fmax(std::fabs(b.y1), std::fabs(b.y2)));
    return d + 2 * settle_tolerance(m, mag, 0) + 16 * FLT_EPSILON * mag;
}

// The first vertex (index order) within box b that passes test, -1 for none.
template <class Test>
int32_t first_vertex_where(model_state *m, const spatial_box &b, Test test) {
    if (m->index == nullptr) {
        for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
            if (test(v)) return v;
        return -1;
    }
    std::vector<int32_t> found;
    spatial_index_vertices(m, b, &found);
    for (int32_t v : found)
        if (model_vertex(m, v) && test(v)) return v;
    return -1;
}

// The model edges (index order) whose extent may meet box b: every edge
// without a spatial index.
void edges_near(model_state *m, const spatial_box &b, std::vector<int32_t> *out) {
    if (m->index) {
        spatial_index_edges(m, b, out);
        size_t live = 0;
        for (int32_t e : *out)
            if (model_edge(m, e)) (*out)[live++] = e;
        out->resize(live);
        return;
    }
    out->clear();
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) out->push_back(e);
}

// The first non-auxiliary vertex, not an end of pending edge p, that lies on p
// within min(attraction radius, 0.1 * its distance to the nearer end); -1.
int32_t vertex_on_pending(model_state *m, int32_t p) {
    const editor_edge *r = model_edge(m, p);
    int32_t a = r->half[1].vertex, b = r->half[0].vertex;
    const editor_vertex *av = model_vertex(m, a), *bv = model_vertex(m, b);
    spatial_box box = spatial_edge_box(m, p);
    box = widened(box, search_margin(m, box, m->attraction_radius));
    return first_vertex_where(m, box, [&](int32_t v) {
        const editor_vertex *vr = model_vertex(m, v);
        if (v == a || v == b || (vr->flags & VERTEX_AUX)) return false;
        double near = std::sqrt(
            std::fmin(dist2(vr->x, vr->y, av->x, av->y), dist2(vr->x, vr->y, bv->x, bv->y)));
        double tol = std::fmin(m->attraction_radius, 0.1 * near);
        return point_on_edge(m, vr->x, vr->y, p, tol) != 0;
    });
}

// Removes the mesh of one meshed (or bridged and split) record beside edge e;
// true when it removed one. The removal may join e with the other piece of its
// model edge and free it.
bool remove_mesh_beside(model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    for (int s = 0; s < 2; s++) {
        const editor_block *k = model_block(m, r->half[s].block);
        if (k && (k->flags & (BLOCK_MESHED | BLOCK_AUX))) {
            model_remove_block_mesh(m, r->half[s].block);
            return true;
        }
    }
    return false;
}

void insert_new_edges_body(model_state *m) {
    // 1. Duplicates go; the vertices lying on a pending edge cut it.
    for (int32_t i = 0; pending_slot_exists(m, i); i++) {
        int32_t p = i | EDGE_IN_PENDING;
        if (!is_pending(m, p)) continue;
        if (edge_is_duplicate(m, p)) {
            model_edge(m, p)->flags &= static_cast<uint16_t>(~EDGE_PENDING);
            continue;
        }
        for (int guard = 0; is_pending(m, p) && guard <= m->vertex_count; guard++) {
            int32_t v = vertex_on_pending(m, p);
            if (v < 0) break;
            insert_vertex_in_edge(m, p, v);
        }
    }
    // 2. Crossings with existing edges, each taken whole through its auxiliary
    // vertices, become new vertices.
    bool made = false;
    std::vector<int32_t> near, made_vertices;
    for (int32_t i = 0; pending_slot_exists(m, i); i++) {
        int32_t p = i | EDGE_IN_PENDING;
        if (!is_pending(m, p)) continue;
        spatial_box box = spatial_edge_box(m, p);
        edges_near(m, widened(box, search_margin(m, box, m->attraction_radius)), &near);
        for (int32_t s : near) {
            const editor_edge *sr = model_edge(m, s);
            if ((sr->flags & EDGE_AUX) || (model_vertex(m, sr->half[1].vertex)->flags & VERTEX_AUX))
                continue;
            edge_shape ss =
                shape_between(m, s, sr->half[1].vertex, true_edge_end(m, half_ref(s, 0)));
            float pts[4];
            int n = intersect_shapes(m, shape_of(m, p), ss, pts);
            for (int k = 0; k < n; k++) {
                made_vertices.push_back(new_vertex_record(m, pts[2 * k], pts[2 * k + 1]));
                m->spacings_stale = 1;
                made = true;
            }
        }
    }
    // 3. Each new vertex splits the edges it lies on.
    if (made) {
        // The new vertices are those just made (with an index, the list of
        // them stands for the walk over the pool that finds them).
        std::sort(made_vertices.begin(), made_vertices.end());
        size_t next_made = 0;
        for (int32_t v = m->index ? -1 : model_first_vertex(m);;) {
            if (m->index) {
                if (next_made == made_vertices.size()) break;
                v = made_vertices[next_made++];
            } else if (v < 0) {
                break;
            }
            editor_vertex *vr = model_vertex(m, v);
            int32_t after = m->index ? -1 : model_next_vertex(m, v);
            if (!(vr->flags & VERTEX_NEW)) {
                v = after;
                continue;
            }
            double x = vr->x, y = vr->y;
            double tol = settle_tolerance(m, x, y);
            spatial_box at{x, y, x, y};
            edges_near(m, widened(at, search_margin(m, at, tol)), &near);
            for (size_t k = 0; k < near.size(); k++) {
                int32_t s = near[k];
                const editor_edge *sr = model_edge(m, s);
                if (sr == nullptr || (sr->flags & EDGE_AUX)) continue;
                if (sr->half[0].vertex == v || sr->half[1].vertex == v) continue;
                if (!point_on_edge(m, x, y, s, tol)) continue;
                if (remove_mesh_beside(m, s)) {
                    // The edges may have been joined: look again from the start.
                    edges_near(m, widened(at, search_margin(m, at, tol)), &near);
                    k = static_cast<size_t>(-1);
                    continue;
                }
                insert_vertex_in_edge(m, s, v);
            }
            model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
            for (int32_t i = 0; pending_slot_exists(m, i); i++) {
                int32_t p = i | EDGE_IN_PENDING;
                if (!is_pending(m, p)) continue;
                const editor_edge *pr = model_edge(m, p);
                if (pr->half[0].vertex == v || pr->half[1].vertex == v) continue;
                if (point_on_edge(m, x, y, p, tol)) insert_vertex_in_edge(m, p, v);
            }
            v = after;
        }
    }
    // 4. The pieces enter the model.
    for (int32_t i = 0; pending_slot_exists(m, i); i++) {
        int32_t p = i | EDGE_IN_PENDING;
        if (!is_pending(m, p)) continue;
        int32_t e = model_new_edge(m);
        editor_edge *er = model_edge(m, e);
        *er = *model_edge(m, p);
        er->flags &= static_cast<uint16_t>(~EDGE_PENDING);
        for (auto &h : er->half) h.next = -1, h.block = -1;
        model_edge(m, p)->flags &= static_cast<uint16_t>(~EDGE_PENDING);
        insert_edge_topology(m, e);
        m->model_dirty = DIRTY_ALL;
    }
}

}  // namespace

int32_t edge_continuation(const model_state *m, int32_t g) {
    const editor_vertex *vr = model_vertex(m, model_half(m, g)->vertex);
    if (!(vr->flags & VERTEX_AUX) || (vr->flags & VERTEX_ISOLATED)) return -1;
    int32_t back = half_twin(g);
    int32_t c = model_half(m, back)->next;
    for (int k = 0; c != back && k <= 2 * m->edge_count; k++) {
        if (!(model_edge(m, half_edge_of(c))->flags & EDGE_AUX)) return c;
        c = model_half(m, c)->next;
    }
    return -1;
}

int32_t true_edge_end(const model_state *m, int32_t g) {
    for (int guard = 0; guard <= m->edge_count; guard++) {
        int32_t next = edge_continuation(m, g);
        if (next < 0) break;
        g = next;
    }
    return model_half(m, g)->vertex;
}

int point_on_edge(const model_state *m, double x, double y, int32_t e, double tol) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                        *b = model_vertex(m, r->half[0].vertex);
    auto near_aux_end = [&] {
        for (const editor_vertex *v : {a, b}) {
            if ((v->flags & VERTEX_AUX) && dist2(x, y, v->x, v->y) <= tol * tol) return true;
        }
        return false;
    };
    if (r->radius != 0) {
        double d = std::hypot(x - r->cx, y - r->cy);
        if (std::fabs(d - r->radius) > tol) return 0;
        if (near_aux_end()) return 1;
        return point_in_edge_span(m, x, y, e) ? 1 : 0;
    }
    if (x < std::fmin(a->x, b->x) - tol || x > std::fmax(a->x, b->x) + tol ||
        y < std::fmin(a->y, b->y) - tol || y > std::fmax(a->y, b->y) + tol)
        return 0;
    if (near_aux_end()) return 1;
    double pax = a->x - x, pay = a->y - y, pbx = b->x - x, pby = b->y - y;
    if (pax * pbx + pay * pby > 0) return 0;
    double cross = pax * pby - pay * pbx;
    return cross * cross <= dist2(a->x, a->y, b->x, b->y) * tol * tol ? 1 : 0;
}

int intersect_edge_pair(const model_state *m, int32_t p, int32_t q, float points[4]) {
    return intersect_shapes(m, shape_of(m, p), shape_of(m, q), points);
}

int32_t insert_vertex_at(model_state *m, float x, float y) {
    double snap = 2 * m->attraction_radius;
    spatial_box at{x, y, x, y};
    int32_t found = first_vertex_where(m, widened(at, search_margin(m, at, snap)), [&](int32_t v) {
        const editor_vertex *vr = model_vertex(m, v);
        return !(vr->flags & VERTEX_AUX) && dist2(vr->x, vr->y, x, y) < snap * snap;
    });
    if (found >= 0) return found;
    int32_t v = new_vertex_record(m, x, y);
    m->spacings_stale = 1;
    std::vector<int32_t> near;
    for (int guard = 0; guard <= m->block_count + 1; guard++) {
        edges_near(m, widened(at, search_margin(m, at, m->attraction_radius)), &near);
        int32_t e = -1;
        for (int32_t s : near) {
            const editor_edge *r = model_edge(m, s);
            if (!(r->flags & EDGE_AUX) && point_on_edge(m, x, y, s, m->attraction_radius)) {
                e = s;
                break;
            }
        }
        if (e < 0) break;
        // The meshes beside the edge go first: their removal may join the edge
        // with the rest of its model edge, so the search is made again.
        if (remove_mesh_beside(m, e)) continue;
        const editor_edge *r = model_edge(m, e);
        const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                            *b = model_vertex(m, r->half[0].vertex);
        double px, py;
        if (r->radius == 0) {
            double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
            double t = (dx * (x - a->x) + dy * (y - a->y)) / (dx * dx + dy * dy);
            px = a->x + t * dx;
            py = a->y + t * dy;
        } else {
            double d = std::hypot(x - r->cx, y - r->cy);
            px = r->cx + r->radius * (x - r->cx) / d;
            py = r->cy + r->radius * (y - r->cy) / d;
        }
        editor_vertex *vr = model_vertex(m, v);
        vr->x = static_cast<float>(px);
        vr->y = static_cast<float>(py);
        spatial_index_note_vertex(m, v);  // it moved
        insert_vertex_in_edge(m, e, v);
        break;
    }
    if (model_vertex(m, v)->flags & VERTEX_ISOLATED) {
        with_handler_frame(
            [&] {
                int32_t owner = find_block_at_point(m, x, y);
                const editor_block *ok = model_block(m, owner);
                if (ok->flags & (BLOCK_MESHED | BLOCK_AUX)) {
                    model_remove_block_mesh(m, owner);
                    owner = find_block_at_point(m, x, y);
                }
                int32_t k = model_new_block(m);
                editor_block *kr = model_block(m, k);
                kr->flags = BLOCK_ISOLATED | BLOCK_EMPTY;
                kr->start = v;
                model_vertex(m, v)->entry = k;
                model_chain_behind(m, owner, k);
            },
            [&](int code) {
                model_free_vertex(m, v);
                raise_error_code(code);
            });
    }
    model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    model_draw_vertex(m, v, DRAW_NORMAL);
    return v;
}

void insert_new_edges(model_state *m) {
    with_handler_frame([&] { insert_new_edges_body(m); },
                       [&](int code) {
                           for (int32_t v = model_first_vertex(m); v >= 0;
                                v = model_next_vertex(m, v)) {
                               if (!(model_vertex(m, v)->flags & VERTEX_NEW)) continue;
                               model_draw_vertex(m, v, DRAW_ERASE);
                               model_free_vertex(m, v);
                           }
                           model_empty_pending(m);
                           raise_error_code(code);
                       });
    model_empty_pending(m);
}

void add_edge_between(model_state *m, int32_t a, int32_t b, double angle) {
    if (a == b) return;
    int32_t p = model_new_pending_edge(m);
    editor_edge *r = model_edge(m, p);
    int32_t s = a, e = b;
    if (angle != 0) {
        if (angle < 0) s = b, e = a;
        double theta = std::fabs(angle);
        const editor_vertex *sv = model_vertex(m, s), *ev = model_vertex(m, e);
        double dx = static_cast<double>(ev->x) - sv->x, dy = static_cast<double>(ev->y) - sv->y;
        double k = std::tan(M_PI / 2 - theta / 2);
        double cx = sv->x + (dx - k * dy) / 2, cy = sv->y + (dy + k * dx) / 2;
        r->cx = static_cast<float>(cx);
        r->cy = static_cast<float>(cy);
        r->radius = static_cast<float>(std::hypot(cx - sv->x, cy - sv->y));
    }
    r->half[0].vertex = e;
    r->half[1].vertex = s;
    insert_new_edges(m);
}

int32_t nearest_vertex(const model_state *m, double x, double y) {
    int32_t best = -1;
    double bd = 0;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *vr = model_vertex(m, v);
        if (vr->flags & VERTEX_AUX) continue;
        double d = dist2(vr->x, vr->y, x, y);
        if (best < 0 || d < bd) best = v, bd = d;
    }
    return best;
}

edge_tangent edge_tangent_and_curvature(const model_state *m, int32_t h, int32_t v) {
    const editor_edge *r = model_edge(m, half_edge_of(h));
    const editor_vertex *o = model_vertex(m, v);
    edge_tangent t{0, 0, 0};
    double dx, dy;
    if (r->radius == 0) {
        const editor_vertex *d = model_vertex(m, model_half(m, h)->vertex);
        dx = static_cast<double>(d->x) - o->x;
        dy = static_cast<double>(d->y) - o->y;
    } else {
        double c = (h & 1) ? -1 : 1;
        dx = -(static_cast<double>(o->y) - r->cy) * c;
        dy = (static_cast<double>(o->x) - r->cx) * c;
        t.curvature = c / r->radius;
    }
    double len = std::hypot(dx, dy);
    if (len > 0) t.dx = dx / len, t.dy = dy / len;
    return t;
}

int32_t nearest_edge(const model_state *m, double x, double y) {
    int32_t best = -1;
    double bd = 0;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        if (r->flags & EDGE_AUX) continue;
        double d;
        if (r->radius == 0) {
            const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                                *b = model_vertex(m, r->half[0].vertex);
            double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
            double dd = dx * dx + dy * dy;
            double t = dd > 0 ? ((x - a->x) * dx + (y - a->y) * dy) / dd : -1;
            if (t < 0 || t > 1) continue;
            d = dist2(x, y, a->x + t * dx, a->y + t * dy);
        } else {
            if (!point_in_edge_span(m, x, y, e)) continue;
            double g = std::hypot(x - r->cx, y - r->cy) - r->radius;
            d = g * g;
        }
        if (best < 0 || d < bd) best = e, bd = d;
    }
    int32_t vbest = -1;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *vr = model_vertex(m, v);
        if (vr->flags & VERTEX_ISOLATED || vr->entry < 0) continue;
        if (model_edge(m, half_edge_of(vr->entry))->flags & EDGE_AUX) continue;
        double d = dist2(vr->x, vr->y, x, y);
        if ((best < 0 && vbest < 0) || d < bd) vbest = v, bd = d;
    }
    if (vbest < 0) return best;
    // The sector of the vertex's ring that holds the point; of its two edges
    // the one angularly nearer to the point.
    const editor_vertex *vr = model_vertex(m, vbest);
    std::vector<int32_t> ring;
    std::vector<double> dir;
    int32_t h = vr->entry;
    int guard = 0;
    do {
        if (!(model_edge(m, half_edge_of(h))->flags & EDGE_AUX)) {
            edge_tangent t = edge_tangent_and_curvature(m, h, vbest);
            ring.push_back(h);
            dir.push_back(std::atan2(t.dy, t.dx));
        }
        h = model_half(m, h)->next;
    } while (h != vr->entry && ++guard <= 2 * m->edge_count);
    if (ring.empty()) return best;
    double ap = std::atan2(y - vr->y, x - vr->x);
    auto cw = [](double from, double to) {  // clockwise turn from `from` to `to`, in [0, 2 pi)
        double d = std::fmod(from - to, GEOMETRY_TWO_PI);
        if (d < 0) d += GEOMETRY_TWO_PI;
        return d;
    };
    size_t n = ring.size();
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        double sector = n == 1 ? GEOMETRY_TWO_PI : cw(dir[i], dir[j]);
        double to_p = cw(dir[i], ap);
        if (to_p <= sector || i + 1 == n) {
            double from_p = sector - to_p;
            return half_edge_of(to_p <= from_p ? ring[i] : ring[j]);
        }
    }
    return best;
}

namespace {

// With a spatial index: the contour records that may hold (x, y), ascending:
// the records beside the edges that meet the ray from the point towards +x
// (a contour around the point crosses that ray, and one whose arc bulges over
// the point has the point in that arc's box), and the records without a
// contour (the outer region).
void blocks_near_ray(model_state *m, double x, double y, std::vector<int32_t> *out) {
    spatial_box ray{x, y, INFINITY, y};
    std::vector<int32_t> edges;
    edges_near(m, widened(ray, search_margin(m, {x, y, x, y}, 0)), &edges);
    out->clear();
    for (int32_t e : edges)
        for (const half_edge &h : model_edge(m, e)->half)
            if (h.block >= 0) out->push_back(h.block);
    if (m->outer_block >= 0) out->push_back(m->outer_block);
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

// True when record b (k) of a block may hold (x, y) for find_block_at_point:
// a block proper or an auxiliary record, not isolated, whose contour does not
// leave the point out.
bool record_may_hold(model_state *m, const editor_block *k, int32_t b, double x, double y) {
    if (k->owner >= 0 && !(k->flags & BLOCK_AUX)) return false;
    if (k->flags & BLOCK_ISOLATED) return false;
    return point_in_contour(m, x, y, b) != 0;
}

// True when record c (cr), a further contour record of a block, holds (x, y)
// strictly inside: the point is then in a hole. Auxiliary and isolated
// records make no hole.
bool hole_holds(model_state *m, const editor_block *cr, int32_t c, double x, double y) {
    if (cr->flags & (BLOCK_AUX | BLOCK_ISOLATED)) return false;
    return point_in_contour(m, x, y, c) == 2;
}

// find_block_at_point through the spatial index: the same walk over the
// records in index order, over the candidates only (every other record's
// contour leaves the point out); a block proper is in a hole when one of its
// own records that is a candidate holds the point.
int32_t find_block_near(model_state *m, double x, double y) {
    std::vector<int32_t> near;
    blocks_near_ray(m, x, y, &near);
    for (int32_t b : near) {
        const editor_block *k = model_block(m, b);
        if (k == nullptr || !record_may_hold(m, k, b, x, y)) continue;
        if (k->owner >= 0) return k->owner;
        bool in_hole = false;
        for (int32_t c : near) {
            const editor_block *cr = model_block(m, c);
            if (cr == nullptr || cr->owner != b || c == b) continue;
            if (hole_holds(m, cr, c, x, y)) {
                in_hole = true;
                break;
            }
        }
        if (!in_hole) return b;
    }
    model_status(m, "!Internal error");
    return m->outer_block;
}

}  // namespace

int32_t find_block_at_point(model_state *m, double x, double y) {
    if (m->index) return find_block_near(m, x, y);
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (!record_may_hold(m, k, b, x, y)) continue;
        if (k->owner >= 0) return k->owner;
        bool in_hole = false;
        for (int32_t c = k->next, guard = 0; c >= 0 && guard <= m->block_count;
             c = model_block(m, c)->next, guard++) {
            if (hole_holds(m, model_block(m, c), c, x, y)) {
                in_hole = true;
                break;
            }
        }
        if (!in_hole) return b;
    }
    model_status(m, "!Internal error");
    return m->outer_block;
}

void model_extent(const model_state *m, double &x1, double &y1, double &x2, double &y2) {
    x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    auto take = [&](double x, double y) {
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    };
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        take(model_vertex(m, v)->x, model_vertex(m, v)->y);
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        if (r->radius == 0.0f) continue;
        const double px[4] = {r->cx + r->radius, r->cx, r->cx - r->radius, r->cx};
        const double py[4] = {r->cy, r->cy + r->radius, r->cy, r->cy - r->radius};
        for (int i = 0; i < 4; i++)
            if (point_in_edge_span(m, px[i], py[i], e)) take(px[i], py[i]);
    }
}

void copy_edge_shifted(model_state *m, int32_t e, double dx, double dy) {
    with_handler_frame(
        [&] {
            int32_t p = model_new_pending_edge(m);
            *model_edge(m, p) = *model_edge(m, e);
            int32_t ends[2];
            for (int s = 0; s < 2; s++) ends[s] = true_edge_end(m, half_ref(e, s));
            for (int s = 0; s < 2; s++) {
                const editor_vertex *v = model_vertex(m, ends[s]);
                float nx = static_cast<float>(v->x + dx), ny = static_cast<float>(v->y + dy);
                int32_t nv = insert_vertex_at(m, nx, ny);
                model_edge(m, p)->half[s].vertex = nv;
            }
            editor_edge *r = model_edge(m, p);
            r->flags = EDGE_PENDING;
            if (r->radius != 0) {
                r->cx = static_cast<float>(r->cx + dx);
                r->cy = static_cast<float>(r->cy + dy);
            }
            for (auto &h : r->half) h.next = -1, h.block = -1;
            if (r->half[0].vertex == r->half[1].vertex) r->flags = 0;  // both ends snapped together
            insert_new_edges(m);
        },
        [&](int code) {
            model_empty_pending(m);
            raise_error_code(code);
        });
}
