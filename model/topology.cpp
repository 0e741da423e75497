// Rings, contour records, traversals and measures of the model's half-edge graph.
#include "model/topology.h"

#include <cmath>
#include <vector>

#include "lib/error.h"
#include "lib/numfmt.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/spatial_index.h"

static constexpr double TWO_PI = 6.28318530717958;

// The dot and cross products are the coordinates of b in a frame whose x axis lies along a, so
// neither vector has to be normalised. For a = (1, 0) and b = (0, 1) the call is polar_angle(0,
// 1), a quarter turn.
double ccw_angle(double ax, double ay, double bx, double by) {
    return polar_angle(ax * bx + ay * by, ax * by - ay * bx);
}

// Walks the ring to find the member whose next is h, since rings are linked one way only. A
// half-edge alone in its ring is its own predecessor and is returned itself.
int32_t ring_head(const model_state *m, int32_t h) {
    int32_t g = h;
    for (int guard = 0; guard <= 2 * m->edge_count + 2; guard++) {
        int32_t n = model_half(m, g)->next;
        if (n == h) return g;
        g = n;
    }
    return h;  // a broken ring; model_check reports it
}

// The twin leaves the vertex that h arrives at, so its ring successor is the next half-edge of the
// contour. At a dangling end the twin is alone in its ring and the walk turns back along the other
// side of the same edge.
int32_t contour_next(const model_state *m, int32_t h) {
    return model_half(m, half_twin(h))->next;
}

int32_t new_vertex_record(model_state *m, float x, float y) {
    int32_t v = model_new_vertex(m);
    editor_vertex *r = model_vertex(m, v);
    // VERTEX_NEW is what insert_vertex_in_edge looks at to decide whether to free the vertex when
    // it fails.
    r->flags = VERTEX_ISOLATED | VERTEX_NEW;
    r->x = x;
    r->y = y;
    r->spacing = 0.0f;
    r->label = -1;
    // For an isolated vertex entry is a contour record, for a linked one a half-edge of its ring;
    // -1 means no record has been attached yet.
    r->entry = -1;
    m->model_dirty = DIRTY_ALL;
    return v;
}

// v must be the vertex h leaves. The vector is not normalised: its length is the chord length for
// a straight edge and the radius for an arc. Curvature is 1 when the path bends left, -1 when it
// bends right and 0 when it is straight.
edge_direction departure_direction(const model_state *m, int32_t h, int32_t v) {
    const editor_edge *e = model_edge(m, half_edge_of(h));
    const editor_vertex *o = model_vertex(m, v);
    edge_direction d{};
    if (e->radius == 0.0f) {
        const editor_vertex *t = model_vertex(m, model_half(m, h)->vertex);
        d.dx = static_cast<double>(t->x) - o->x;
        d.dy = static_cast<double>(t->y) - o->y;
        return d;
    }
    int c = (h & 1) ? -1 : 1;
    // The tangent is the vector from v to the centre turned by a quarter turn. With the centre at
    // (0, 0) and v at (1, 0), side 0 gives (0, 1), counterclockwise travel; side 1 runs the arc
    // backwards and gets the opposite sign.
    d.dx = (static_cast<double>(e->cy) - o->y) * c;
    d.dy = -(static_cast<double>(e->cx) - o->x) * c;
    d.curvature = c;
    d.radius = e->radius;
    return d;
}

// Tells whether two directions are too close for their cross product to order them, so that
// curvature must decide. Opposite directions pass the test as well; the caller separates them by
// the dot product. Two straight edges never coincide here, because they have no curvature to fall
// back on.
bool directions_coincide(const model_state *m, const edge_direction &a, const edge_direction &b) {
    if (a.curvature == 0 && b.curvature == 0) return false;
    double cross = a.dx * b.dy - a.dy * b.dx;
    if (a.curvature == 0 || b.curvature == 0) {
        const edge_direction &arc = a.curvature ? a : b;
        const edge_direction &line = a.curvature ? b : a;
        double line_sq = line.dx * line.dx + line.dy * line.dy;
        // The arc's vector has the radius as its length, so this amounts to radius * sin^2 <=
        // tolerance. With tolerance 0.01 and radius 1 the sine may reach 0.1.
        return !(cross * cross > line_sq * m->tolerance * arc.radius);
    }
    double vx, vy;
    // Either way (vx, vy) has the length of the distance between the two centres: the tangents are
    // centre vectors turned the same way for equal curvature and opposite ways otherwise, hence
    // difference or sum.
    if (a.curvature == b.curvature) {
        vx = a.dx - b.dx;
        vy = a.dy - b.dy;
    } else {
        vx = a.dx + b.dx;
        vy = a.dy + b.dy;
    }
    double vlen = std::sqrt(vx * vx + vy * vy);
    // The negated comparison makes arcs on the same circle, where both sides are zero, count as
    // coinciding.
    return !(cross * cross > m->tolerance * a.radius * b.radius * 2.0 * vlen);
}

// Positive when b lies counterclockwise of a by less than half a turn, negative when clockwise.
// Where the tangents coincide, the way the edges bend away from them decides, and the dot product
// tells equal directions from opposite ones.
int compare_edge_directions(const model_state *m, const edge_direction &a,
                            const edge_direction &b) {
    double cross = a.dx * b.dy - a.dy * b.dx;
    double dot = a.dx * b.dx + a.dy * b.dy;
    int s = sign_of(cross);
    if (!directions_coincide(m, a, b)) return s;
    if (a.curvature == 0 || b.curvature == 0) {
        // One arc: A is the arc; exchanging the pair negates the arc's sign.
        int arc_sign = a.curvature ? a.curvature : -b.curvature;
        // An arc that bends left lies counterclockwise of a line leaving the same way, so with a
        // the arc, curvature 1 and a positive dot product the result is -1.
        return -sign_of(dot) * arc_sign;
    }
    int s2 = sign_of(dot) * b.curvature;
    if (a.curvature != b.curvature) return s2;
    // With equal curvature the smaller radius bends away faster. For two left-bending arcs leaving
    // the same way, a.radius 5 and b.radius 3 give 1: b is counterclockwise of a.
    return sign_of(a.radius - b.radius) * s2;
}

// True when h belongs between ring members p and c (p's successor is c).
static bool ring_gap_takes(const model_state *m, int32_t v, int32_t p, int32_t c, int32_t h) {
    edge_direction dp = departure_direction(m, p, v);
    edge_direction dc = departure_direction(m, c, v);
    edge_direction dh = departure_direction(m, h, v);
    // Rings run clockwise, so cp > 0 means that the gap from p to c is less than half a turn.
    int cp = compare_edge_directions(m, dc, dp);
    int hc = compare_edge_directions(m, dh, dc);
    int hp = compare_edge_directions(m, dh, dp);
    // In a narrow gap h must be clockwise of p and counterclockwise of c; in one of half a turn or
    // more either condition is enough. For p = (0, 1), c = (1, 0) and h = (1, 1), cp = 1, hc = -1
    // and hp = 1, so the gap takes h.
    if (cp > 0) return hc < 0 && hp > 0;
    return hc < 0 || hp > 0;
}

// Links h into the clockwise ring of its origin and, unless h already has a block, gives it that
// of the corner it enters. The vertices of the edge must be set beforehand, since both the origin
// and the direction are read from them.
void insert_into_ring(model_state *m, int32_t h) {
    half_edge *hh = model_half(m, h);
    int32_t v = half_origin(m, h);
    editor_vertex *vr = model_vertex(m, v);
    if (vr->flags & VERTEX_ISOLATED) {
        // The record has to be read from entry before entry is overwritten with h. The record's
        // start changes meaning in the same way, from vertex index to half-edge.
        if (hh->block < 0) hh->block = vr->entry;
        if (editor_block *k = model_block(m, vr->entry)) k->start = h;
        hh->next = h;
        vr->entry = h;
        vr->flags &= static_cast<uint16_t>(~VERTEX_ISOLATED);
        return;
    }
    const bool aux = model_edge(m, half_edge_of(h))->flags & EDGE_AUX;
    int32_t p = -1, c = -1;
    // Removing a mesh may take auxiliary edges out of this very ring, so the
    // place is searched again afterwards; each pass unmeshes one block.
    for (int pass = 0; pass <= m->block_count + 1; pass++) {
        // The entry is read anew on each pass, because a mesh removal may have unlinked the
        // half-edge it named.
        int32_t entry = vr->entry;
        p = entry;
        c = model_half(m, entry)->next;
        if (c != entry) {
            for (int guard = 0; guard <= 2 * m->edge_count; guard++) {
                if (ring_gap_takes(m, v, p, c, h)) break;
                p = c;
                c = model_half(m, c)->next;
                // The last gap, from the final member back to entry, is accepted without a test:
                // if no other gap took h, it belongs there, and p and c are left standing on it.
                if (c == entry) break;
            }
        }
        editor_block *succ = model_block(m, model_half(m, c)->block);
        // The corner between p and c belongs to the block of c, so that is the mesh a new real
        // edge would cut. Auxiliary edges are inserted without disturbing it.
        if (aux || succ == nullptr || !(succ->flags & BLOCK_MESHED)) break;
        model_remove_block_mesh(m, model_half(m, c)->block);
        // A block still flagged as meshed after the removal ends the search instead of repeating
        // it.
        if (model_block(m, model_half(m, c)->block)->flags & BLOCK_MESHED) break;
    }
    model_half(m, p)->next = h;
    hh->next = c;
    if (hh->block < 0) hh->block = model_half(m, c)->block;
}

// Takes h out of the ring of the vertex it leaves; a vertex left without edges
// becomes isolated again with h's record as its contour record.
static void ring_unlink(model_state *m, int32_t h) {
    half_edge *hh = model_half(m, h);
    int32_t v = half_origin(m, h);
    editor_vertex *vr = model_vertex(m, v);
    // Covers both a half-edge alone in its ring and one that was never linked.
    if (hh->next == h || hh->next < 0) {
        vr->flags |= VERTEX_ISOLATED;
        vr->entry = hh->block;
        if (editor_block *k = model_block(m, hh->block)) k->start = v;
    } else {
        model_half(m, ring_head(m, h))->next = hh->next;
        // Neither the vertex nor the contour record may go on naming h, so both move to its ring
        // successor.
        if (vr->entry == h) vr->entry = hh->next;
        editor_block *k = model_block(m, hh->block);
        if (k && !(k->flags & BLOCK_ISOLATED) && k->start == h) k->start = hh->next;
    }
    hh->next = -1;
}

// Stamps k on every half-edge reached from the record's start and works out the BLOCK_AUX and
// BLOCK_EMPTY flags afresh. It must run after any change to the course of a contour, and start
// must already lie on the contour meant. A record without a start only loses BLOCK_AUX.
void assign_contour_block(model_state *m, int32_t k) {
    editor_block *r = model_block(m, k);
    r->flags &= static_cast<uint16_t>(~BLOCK_AUX);
    if (r->flags & BLOCK_ISOLATED) {
        model_vertex(m, r->start)->entry = k;
        return;
    }
    if (r->start < 0) return;
    int32_t h = r->start;
    int guard = 0;
    do {
        model_half(m, h)->block = k;
        if (model_edge(m, half_edge_of(h))->flags & EDGE_AUX) r->flags |= BLOCK_AUX;
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    // A contour is empty when both sides of each of its edges belong to it, as with a single edge
    // walked out and back. This needs a second walk, because the twins carry their final block
    // only once the first walk is complete.
    bool empty = true;
    guard = 0;
    do {
        if (model_half(m, half_twin(h))->block != k) empty = false;
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    if (empty)
        r->flags |= BLOCK_EMPTY;
    else
        r->flags &= static_cast<uint16_t>(~BLOCK_EMPTY);
}

// The point that stands for a contour record when it is tested against a new
// loop: its isolated vertex, or the destination of its start half-edge.
static const editor_vertex *representative_vertex(const model_state *m, int32_t k) {
    const editor_block *r = model_block(m, k);
    if (r->flags & BLOCK_ISOLATED) return model_vertex(m, r->start);
    return model_vertex(m, model_half(m, r->start)->vertex);
}

static void delete_block_record(model_state *m, int32_t b) {
    // The record leaves its chain before it is freed, so that no chain still leads to it.
    model_unchain_block(m, b);
    model_free_block(m, b);
}

// Links both halves of edge e and then repairs the contour records. If both halves land in the
// same block the edge has closed a loop and one record becomes two; otherwise it has connected two
// contours and one record goes.
void insert_edge_topology(model_state *m, int32_t e) {
    int32_t h0 = half_ref(e, 0), h1 = half_ref(e, 1);
    insert_into_ring(m, h0);
    insert_into_ring(m, h1);
    int32_t a = model_half(m, h0)->block;
    if (model_half(m, h1)->block == a) {
        // The edge cuts a contour into two loops.
        int32_t n = -1;
        with_handler_frame([&] { n = model_new_block(m); },
                           [&](int code) {
                               // Nothing but the rings has changed at this point, so unlinking the
                               // halves in reverse order and freeing the edge undoes the insertion
                               // before the error is passed on.
                               ring_unlink(m, h1);
                               ring_unlink(m, h0);
                               model_free_edge(m, e);
                               raise_error_code(code);
                           });
        editor_block *ar = model_block(m, a);
        editor_block *nr = model_block(m, n);
        *nr = *ar;
        // The copy took over the links of a, which do not apply to the new record.
        nr->owner = nr->next = -1;
        // A new record never shares the stored mesh of the one it is copied from.
        nr->flags &= static_cast<uint16_t>(~BLOCK_MESHED);
        nr->interior_nodes = nr->mesh_edges = 0;
        nr->node_pages = nr->edge_pages = -1;
        nr->start = h0;
        ar->start = h1;
        // r is the block proper whose chain holds the inner contours: the owner if a is itself an
        // inner contour, otherwise a.
        int32_t r = ar->owner >= 0 ? ar->owner : a;
        if (ar->owner >= 0) {
            // The loop that encloses area becomes the new block proper.
            if (contour_area(m, n) < 0) {
                nr->start = h1;
                ar->start = h0;
            }
            nr->label = model_block(m, r)->label;
        }
        assign_contour_block(m, n);
        assign_contour_block(m, a);
        // Inner contours of r that now lie within the new loop move to the chain of n, while a
        // stays where it is. If r is followed by a, x, y and only x lies in n, the result is r, a,
        // y and n, x.
        int32_t prev = r;
        int32_t c = model_block(m, r)->next;
        for (int guard = 0; c >= 0 && guard <= m->block_count; guard++) {
            editor_block *cr = model_block(m, c);
            // The successor is saved first, because chaining c behind n changes its links.
            int32_t after = cr->next;
            const editor_vertex *p = c == a ? nullptr : representative_vertex(m, c);
            if (p && point_in_contour(m, p->x, p->y, n) != 0) {
                model_block(m, prev)->next = after;
                model_chain_behind(m, n, c);
            } else {
                prev = c;
            }
            c = after;
        }
    } else {
        // The edge joins two contours into one.
        int32_t b0 = a, b1 = model_half(m, h1)->block;
        // The record of an outer contour must survive, as it stands for the block itself. When b0
        // has an owner, b1 is kept, whether it is the outer contour or another inner one.
        if (model_block(m, b0)->owner < 0) {
            delete_block_record(m, b1);
            assign_contour_block(m, b0);
        } else {
            delete_block_record(m, b0);
            // The start of a formerly isolated b1 has already become a half-edge in
            // insert_into_ring. The flag must go before the next call, which would otherwise take
            // start for a vertex index.
            model_block(m, b1)->flags &= static_cast<uint16_t>(~BLOCK_ISOLATED);
            assign_contour_block(m, b1);
        }
    }
    model_draw_edge(m, e, DRAW_NORMAL);
}

// Moves the centre onto the perpendicular bisector of the ends by dropping its offset along the
// chord, then takes the radius from there. Ends (0, 0) and (4, 0) with centre (1, 3) give t =
// -0.5, centre (2, 3) and radius about 3.61. If the ends coincide the centre stays and only the
// radius is renewed.
void refit_arc_centre(model_state *m, int32_t e) {
    editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *b = model_vertex(m, r->half[0].vertex);
    double mx = (static_cast<double>(a->x) + b->x) * 0.5;
    double my = (static_cast<double>(a->y) + b->y) * 0.5;
    double ux = (static_cast<double>(b->x) - a->x) * 0.5;
    double uy = (static_cast<double>(b->y) - a->y) * 0.5;
    double uu = ux * ux + uy * uy;
    double cx = r->cx, cy = r->cy;
    if (uu > 0) {
        double t = ((cx - mx) * ux + (cy - my) * uy) / uu;
        cx -= ux * t;
        cy -= uy * t;
    }
    r->cx = static_cast<float>(cx);
    r->cy = static_cast<float>(cy);
    r->radius = static_cast<float>(std::hypot(cx - a->x, cy - a->y));
}

// Splits edge s at v: s keeps the part from its start to v, and a new edge d takes the part from v
// to the old end. Returns the half of d that leaves v. On an error v is freed if it was new, and
// the error is raised again.
int32_t insert_vertex_in_edge(model_state *m, int32_t s, int32_t v) {
    const bool was_new = model_vertex(m, v)->flags & VERTEX_NEW;
    int32_t d = -1;
    with_handler_frame(
        [&] {
            // The pending state is a bit of the edge reference itself, so it also selects where d
            // is allocated.
            const bool pending = s & EDGE_IN_PENDING;
            const bool aux_vertex = model_vertex(m, v)->flags & VERTEX_AUX;
            if (pending) {
                d = model_new_pending_edge(m);
            } else {
                // A real vertex changes the geometry, so the meshes on both sides go and the edge
                // is erased while it still has its old ends. An auxiliary vertex touches neither
                // mesh nor drawing.
                if (!aux_vertex) {
                    for (int side = 0; side < 2; side++) {
                        int32_t b = model_edge(m, s)->half[side].block;
                        const editor_block *k = model_block(m, b);
                        if (k && (k->flags & BLOCK_MESHED)) model_remove_block_mesh(m, b);
                    }
                    model_draw_edge(m, s, DRAW_ERASE);
                }
                d = model_new_edge(m);
            }
            editor_edge *sr = model_edge(m, s);
            editor_edge *dr = model_edge(m, d);
            *dr = *sr;
            dr->half[1].vertex = v;
            sr->half[0].vertex = v;
            if (pending) {
                if (sr->radius != 0.0f) {
                    refit_arc_centre(m, s);
                    refit_arc_centre(m, d);
                }
                // A pending part that repeats an existing edge loses its pending flag. Pending
                // edges return here, before the ring and contour work.
                if (edge_is_duplicate(m, s)) sr->flags &= static_cast<uint16_t>(~EDGE_PENDING);
                if (edge_is_duplicate(m, d)) dr->flags &= static_cast<uint16_t>(~EDGE_PENDING);
                return;
            }
            editor_vertex *vr = model_vertex(m, v);
            const editor_vertex *start = model_vertex(m, sr->half[1].vertex);
            const editor_vertex *end = model_vertex(m, dr->half[0].vertex);
            // A vertex without a spacing gets one by linear interpolation, the nearer end weighing
            // more. With lengths 1 and 3 and spacings 2 at the start and 6 at the end, the result
            // is (1 * 6 + 3 * 2) / 4 = 3.
            if (vr->spacing == 0.0f && start->spacing != 0.0f && end->spacing != 0.0f) {
                double ls = edge_length(m, s), ld = edge_length(m, d);
                if (ls + ld > 0)
                    vr->spacing =
                        static_cast<float>((ls * end->spacing + ld * start->spacing) / (ls + ld));
            }
            // In the end vertex's ring, d's side-1 half-edge replaces s's.
            int32_t old_h = half_ref(s, 1), new_h = half_ref(d, 1);
            // The copied next equals old_h when the edge was alone at its end vertex; the new half
            // must then point to itself. Otherwise the ring is searched for the predecessor of
            // old_h, which works only while old_h still has its old next, so this comes before v's
            // ring is built.
            if (dr->half[1].next == old_h) {
                dr->half[1].next = new_h;
            } else {
                model_half(m, ring_head(m, old_h))->next = new_h;
            }
            editor_vertex *er = model_vertex(m, dr->half[0].vertex);
            if (er->entry == old_h) er->entry = new_h;
            editor_block *k = model_block(m, dr->half[1].block);
            // Keeps the walk of this contour starting from the same vertex, as old_h now leaves v.
            if (k && !(k->flags & BLOCK_ISOLATED) && k->start == old_h) k->start = new_h;
            // v's ring: s's side-1 half-edge and d's side-0 half-edge.
            if ((vr->flags & VERTEX_ISOLATED) && vr->entry >= 0) {
                // v becomes part of the contours of s, so its own record as an isolated vertex is
                // dropped before entry is reused.
                model_unchain_block(m, vr->entry);
                model_free_block(m, vr->entry);
            }
            // v has exactly two departures, back along s and on along d, each the successor of the
            // other.
            sr->half[1].next = half_ref(d, 0);
            dr->half[0].next = old_h;
            vr->entry = old_h;
            vr->flags &= static_cast<uint16_t>(~VERTEX_ISOLATED);
            if (!aux_vertex) {
                model_draw_edge(m, s, DRAW_NORMAL);
                model_draw_edge(m, d, DRAW_NORMAL);
            }
        },
        [&](int code) {
            if (was_new) model_free_vertex(m, v);
            raise_error_code(code);
        });
    return half_ref(d, 0);
}

// ---- duplicate test ----

// The true end of the edge whose side-0 half-edge is g: its destination,
// followed through auxiliary vertices along the next non-auxiliary edge.
static int32_t true_end(const model_state *m, int32_t g) {
    int32_t v = model_half(m, g)->vertex;
    for (int guard = 0; guard <= m->edge_count; guard++) {
        if (!(model_vertex(m, v)->flags & VERTEX_AUX)) return v;
        int32_t back = half_twin(g);
        // The search starts behind the half-edge that leads back, so the edge just followed is not
        // found again. If only auxiliary edges remain, the auxiliary vertex itself counts as the
        // end.
        int32_t c = model_half(m, back)->next;
        int32_t found = -1;
        for (int k = 0; c != back && k <= 2 * m->edge_count; k++) {
            if (!(model_edge(m, half_edge_of(c))->flags & EDGE_AUX)) {
                found = c;
                break;
            }
            c = model_half(m, c)->next;
        }
        if (found < 0) return v;
        g = found;
        v = model_half(m, g)->vertex;
    }
    return v;
}

static double cross_about(double cx, double cy, const editor_vertex *a, const editor_vertex *b) {
    // Twice the signed area of the triangle from the centre to a and b; positive when b is less
    // than half a turn counterclockwise of a.
    return (a->x - cx) * (b->y - cy) - (a->y - cy) * (b->x - cx);
}

// Returns -1 when p runs so close to an existing edge with the same ends that the two cannot be
// told apart within the attraction radius, otherwise 0. Edges split by auxiliary vertices are
// compared by their true ends.
int edge_is_duplicate(model_state *m, int32_t p) {
    const editor_edge *pe = model_edge(m, p);
    int32_t a = pe->half[1].vertex, b = pe->half[0].vertex;
    const editor_vertex *av = model_vertex(m, a), *bv = model_vertex(m, b);
    const double eps = m->attraction_radius;
    const double chord_sq =
        (static_cast<double>(av->x) - bv->x) * (static_cast<double>(av->x) - bv->x) +
        (static_cast<double>(av->y) - bv->y) * (static_cast<double>(av->y) - bv->y);
    // The edges that join a and b: from a's ring with a spatial index, else
    // every edge.
    std::vector<int32_t> joining;
    const bool ringed = spatial_index_joining_edges(m, a, b, &joining);
    size_t next = 0;
    auto following = [&](int32_t s) {
        if (!ringed) return s < 0 ? model_first_edge(m) : model_next_edge(m, s);
        return next < joining.size() ? joining[next++] : -1;
    };
    for (int32_t s = following(-1); s >= 0; s = following(s)) {
        if (s == p) continue;
        const editor_edge *se = model_edge(m, s);
        if (se->flags & EDGE_AUX) continue;
        int32_t sa = se->half[1].vertex;
        // A part that begins at an auxiliary vertex is a continuation, which true_end covers from
        // the edge's real start.
        if (model_vertex(m, sa)->flags & VERTEX_AUX) continue;
        int32_t sb = true_end(m, half_ref(s, 0));
        bool same = sa == a && sb == b, reverse = sa == b && sb == a;
        if (!same && !reverse) continue;
        const editor_vertex *s_from = model_vertex(m, sa), *s_to = model_vertex(m, sb);
        bool p_arc = pe->radius != 0.0f, s_arc = se->radius != 0.0f;
        if (!p_arc && !s_arc) return -1;
        // Less than a half turn in the arc's own direction.
        bool p_small = p_arc && cross_about(pe->cx, pe->cy, av, bv) > 0;
        bool s_small = s_arc && cross_about(se->cx, se->cy, s_from, s_to) > 0;
        if (p_arc != s_arc) {
            double r = p_arc ? pe->radius : se->radius;
            bool small = p_arc ? p_small : s_small;
            // The height of a shallow arc over its chord is about chord_sq / (8 r), so this limit
            // means a height below about eps / 2. With chord 2 and eps 0.1 the radius must exceed
            // 10, where the height is about 0.05. The longer way round the circle never matches a
            // straight edge.
            if (eps > 0 && r > chord_sq / (4.0 * eps) && small) return -1;
            continue;
        }
        double dist =
            std::hypot(static_cast<double>(pe->cx) - se->cx, static_cast<double>(pe->cy) - se->cy);
        if (reverse) {
            // Opposed small arcs enclose a lens whose thickness is the sum of the radii less the
            // centre distance. Radii of 10 and centres 19.95 apart leave 0.05, a duplicate for eps
            // 0.1.
            if (dist > static_cast<double>(pe->radius) + se->radius - eps && p_small && s_small)
                return -1;
        } else {
            bool larger_is_p = pe->radius >= se->radius;
            double larger_cross = larger_is_p ? cross_about(pe->cx, pe->cy, av, bv)
                                              : cross_about(se->cx, se->cy, s_from, s_to);
            double delta = std::fabs(static_cast<double>(pe->radius) - se->radius);
            // Arcs running the same way are compared by the gap between their midpoints: centre
            // distance minus radius difference, or their sum when the larger circle contributes
            // its long arc. Radii 10 and 9 with centres 1.05 apart leave a gap of 0.05.
            if (larger_cross < 0) delta = -delta;
            if (delta > dist - eps) return -1;
        }
    }
    return 0;
}

// ---- walks and measures ----

int point_in_contour(const model_state *m, double x, double y, int32_t k) {
    // Returns 2 inside, 1 for a point found on a vertex or straight edge, and 0 outside. A record
    // without any contour is unbounded and contains every point, while an empty contour contains
    // none.
    const editor_block *r = model_block(m, k);
    if (r->start < 0 && !(r->flags & BLOCK_ISOLATED)) return 2;
    if (r->flags & BLOCK_EMPTY) return 0;
    int32_t h = r->start;
    const editor_vertex *prev = model_vertex(m, half_origin(m, h));
    // Ties in y are settled by x, so a vertex level with the point counts as above or below
    // consistently and a crossing there is counted once.
    bool prev_above = prev->y > y || (prev->y == y && prev->x > x);
    int count = 0;
    int guard = 0;
    do {
        const half_edge *hh = model_half(m, h);
        const editor_vertex *d = model_vertex(m, hh->vertex);
        if (d->x == x && d->y == y) return 1;
        bool above = d->y > y || (d->y == y && d->x > x);
        // Every crossing of the whole horizontal line through the point adds 1 or -1 by the side
        // the point is on. For a counterclockwise square around the point, the rising and the
        // falling edge each add 1, making 2; from outside they cancel to 0.
        int s = sign_of((prev->x - x) * (d->y - y) - (prev->y - y) * (d->x - x));
        const editor_edge *e = model_edge(m, half_edge_of(h));
        bool change = above != prev_above;
        if (e->radius == 0.0f) {
            if (change) {
                if (s == 0) return 1;
                count += s;
            }
        } else {
            int o = 2 * (h & 1) - 1;
            double px = x - e->cx, py = y - e->cy;
            double rr = static_cast<double>(e->radius) * e->radius;
            // Outside the circle an arc crosses like its chord. Inside it, a point between chord
            // and arc needs a correction of 2 for the area the chord cuts off, and a point exactly
            // on the chord needs half of that.
            if (px * px + py * py >= rr) {
                if (change) count += s;
            } else {
                if (s == 0)
                    count -= o;
                else if (s == o)
                    count -= 2 * o;
                if (change) count += s;
            }
        }
        prev = d;
        prev_above = above;
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    // The sign only reflects the direction of the contour, so either one means inside.
    return (count == 2 || count == -2) ? 2 : 0;
}

// Tests only the position along the edge, not the distance from it: a straight edge by projection
// onto its direction, an arc by the angle about its centre.
int point_in_edge_span(const model_state *m, double x, double y, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *b = model_vertex(m, r->half[0].vertex);
    if (r->radius == 0.0f) {
        double dx = static_cast<double>(b->x) - a->x, dy = static_cast<double>(b->y) - a->y;
        double t = (x - a->x) * dx + (y - a->y) * dy;
        return t >= 0 && t <= dx * dx + dy * dy;
    }
    double ax = a->x - r->cx, ay = a->y - r->cy;
    double bx = b->x - r->cx, by = b->y - r->cy;
    double px = x - r->cx, py = y - r->cy;
    double c = ax * by - ay * bx;
    double ap = ax * py - ay * px;
    double pb = px * by - py * bx;
    // For an arc shorter than half a turn the point must be past the start and before the end; for
    // a longer one either is enough. With a = (1, 0) and b = (0, 1) about the centre, (1, 1) gives
    // ap = pb = 1 and is within the span.
    if (c > 0) return ap >= 0 && pb >= 0;
    return ap >= 0 || pb >= 0;
}

double edge_length(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *b = model_vertex(m, r->half[0].vertex);
    if (r->radius == 0.0f)
        return std::hypot(static_cast<double>(b->x) - a->x, static_cast<double>(b->y) - a->y);
    // Arcs run counterclockwise from half[1].vertex to half[0].vertex, so the order of the
    // arguments selects the right part of the circle.
    return r->radius * ccw_angle(a->x - r->cx, a->y - r->cy, b->x - r->cx, b->y - r->cy);
}

// Adds up the cross products of the chords and, for arcs, the circular segment between chord and
// arc. The result is positive for a counterclockwise contour and negative for a clockwise one; an
// edge walked on both sides contributes nothing.
double contour_area(const model_state *m, int32_t k) {
    const editor_block *r = model_block(m, k);
    if (r->start < 0 || (r->flags & BLOCK_ISOLATED)) return 0.0;
    double sum = 0.0;
    int32_t h = r->start;
    int guard = 0;
    do {
        const editor_vertex *o = model_vertex(m, half_origin(m, h));
        const editor_vertex *d = model_vertex(m, half_dest(m, h));
        sum += static_cast<double>(o->x) * d->y - static_cast<double>(o->y) * d->x;
        const editor_edge *e = model_edge(m, half_edge_of(h));
        if (e->radius != 0.0f) {
            double ox = o->x - e->cx, oy = o->y - e->cy;
            double dx = d->x - e->cx, dy = d->y - e->cy;
            double theta = ccw_angle(ox, oy, dx, dy);
            // Side 1 runs clockwise, so its turn is negative. A quarter arc gives pi/2 on side 0;
            // on side 1 the counterclockwise angle is 3 pi/2, which becomes -pi/2.
            if (h & 1) theta -= TWO_PI;
            sum += static_cast<double>(e->radius) * e->radius * theta - (ox * dy - oy * dx);
        }
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    return 0.5 * sum;
}

// Lists the contour's nodes in walking order, each vertex followed by the inner points of the edge
// that leaves it, and returns their number. Without a contour, or when an edge cannot be
// discretised, the result is -1 and both pools are left empty.
int32_t collect_block_boundary_nodes(model_state *m, int32_t k) {
    model_mesh_pools(m);
    pool_clear(m->boundary_nodes);
    pool_clear(m->mesh_edges);
    const editor_block *piece = model_block(m, k);
    if (piece->start < 0 || (piece->flags & BLOCK_ISOLATED)) return -1;  // no contour to mesh
    pool *points = pool_create(sizeof(mesh_point));
    int32_t count = 0;
    bool undefined = false;
    with_handler_frame(
        [&] {
            const editor_block *r = model_block(m, k);
            int32_t h = r->start;
            int guard = 0;
            do {
                const editor_vertex *o = model_vertex(m, half_origin(m, h));
                auto *node = static_cast<editor_mesh_node *>(pool_alloc(m->boundary_nodes));
                node->key = o->flags;
                node->x = o->x;
                node->y = o->y;
                node->half = o->entry;
                count++;
                int n = discretise_edge(m, half_edge_of(h), points);
                if (n < 0) {
                    undefined = true;
                    // Leaves only the guarded body, so the temporary pool is still destroyed by
                    // the normal path below.
                    return;
                }
                for (int i = 0; i < n; i++) {
                    // The points are stored in the direction of side 0, so side 1 reads them
                    // backwards: with n = 3 the order is 2, 1, 0.
                    int idx = (h & 1) ? n - 1 - i : i;
                    const auto *pt = static_cast<const mesh_point *>(pool_element_at(points, idx));
                    auto *bn = static_cast<editor_mesh_node *>(pool_alloc(m->boundary_nodes));
                    bn->x = pt->x;
                    bn->y = pt->y;
                    bn->half = -1;
                    count++;
                }
                // The scratch pool serves every edge in turn and must hold only the points of the
                // current one.
                pool_clear(points);
                h = contour_next(m, h);
            } while (h != r->start && ++guard <= 2 * m->edge_count);
            // Node i owns mesh edge slot i; the pool is made large enough for
            // them and then emptied, so that the slots come back in order.
            for (int32_t i = 0; i < count; i++) {
                pool_alloc(m->mesh_edges);
                static_cast<editor_mesh_node *>(pool_element_at(m->boundary_nodes, i))->half =
                    half_ref(i, 0);
            }
            pool_alloc(m->mesh_edges);
            pool_clear(m->mesh_edges);
        },
        [&](int code) {
            pool_destroy(points);
            pool_clear(m->boundary_nodes);
            pool_clear(m->mesh_edges);
            raise_error_code(code);
        });
    pool_destroy(points);
    if (undefined) {
        pool_clear(m->boundary_nodes);
        pool_clear(m->mesh_edges);
        return -1;
    }
    return count;
}
