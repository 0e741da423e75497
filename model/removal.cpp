// Removal of meshes, edges and vertices: see removal.h.
#include "model/removal.h"

#include <cmath>
#include <vector>

#include "lib/error.h"
#include "model/discretise.h"
#include "model/geometry.h"
#include "model/topology.h"

namespace {

bool block_has_mesh_parts(const model_state *m, int32_t b) {
    const editor_block *k = model_block(m, b);
    return k && (k->flags & (BLOCK_MESHED | BLOCK_AUX));
}

// Removes the meshes of the records on both sides of edge e until neither has
// one. Such a removal may join e with the other piece of its model edge, so
// the caller must look e up again.
void clear_meshes_beside(model_state *m, int32_t e) {
    for (int guard = 0; guard <= m->block_count + 1; guard++) {
        const editor_edge *r = model_edge(m, e);
        if (r == nullptr) return;
        int32_t b = -1;
        for (int s = 0; s < 2 && b < 0; s++) {
            if (block_has_mesh_parts(m, r->half[s].block)) b = r->half[s].block;
        }
        if (b < 0) return;
        remove_block_mesh(m, b);
    }
}

// A point inside edge e, away from its ends.
void edge_mid_point(const model_state *m, int32_t e, double *x, double *y) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex),
                        *b = model_vertex(m, r->half[0].vertex);
    if (r->radius == 0) {
        *x = 0.5 * (a->x + b->x);
        *y = 0.5 * (a->y + b->y);
        return;
    }
    double ax = a->x - r->cx, ay = a->y - r->cy, bx = b->x - r->cx, by = b->y - r->cy;
    double sweep = ccw_angle(ax, ay, bx, by);
    double start = std::atan2(ay, ax) + 0.5 * sweep;
    *x = r->cx + r->radius * std::cos(start);
    *y = r->cy + r->radius * std::sin(start);
}

// Takes half-edge h out of the ring of the vertex it leaves, on behalf of
// record rec: alone in its ring, the vertex becomes isolated with rec as its
// contour record; otherwise the ring closes over it and rec starts at its ring
// successor.
void unlink_half(model_state *m, int32_t h, int32_t rec) {
    half_edge *hh = model_half(m, h);
    int32_t v = half_origin(m, h);
    editor_vertex *vr = model_vertex(m, v);
    editor_block *k = model_block(m, rec);
    if (hh->next == h) {
        vr->flags |= VERTEX_ISOLATED;
        vr->entry = rec;
        k->start = v;
        k->flags |= BLOCK_ISOLATED | BLOCK_EMPTY;
    } else {
        model_half(m, ring_head(m, h))->next = hh->next;
        if (vr->entry == h) vr->entry = hh->next;
        k->start = hh->next;
    }
    hh->next = -1;
}

void redraw_block(model_state *m, int32_t b) {
    if (m->hooks.draw_block_contours && b >= 0) m->hooks.draw_block_contours(m->hooks.ctx, m, b);
}

// The first auxiliary edge of record k's contour, -1 when none.
int32_t first_aux_edge(const model_state *m, int32_t k) {
    const editor_block *r = model_block(m, k);
    if (r->start < 0 || (r->flags & BLOCK_ISOLATED)) return -1;
    int32_t h = r->start;
    int guard = 0;
    do {
        if (model_edge(m, half_edge_of(h))->flags & EDGE_AUX) return half_edge_of(h);
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
    return -1;
}

// Joins the two ordinary edges at auxiliary vertex v (a leaving v along the
// first, b along the second) back into the first: it takes over the second's
// far end q with its ring links, vertex entry and block starts; the vertex
// and the second edge are freed.
void join_at_auxiliary_vertex(model_state *m, int32_t v, int32_t a, int32_t b) {
    int32_t eb = half_edge_of(b);
    // The first edge takes over eb's far end q: its half-edge arriving at v
    // now arrives at q, and a (leaving v) now leaves q in place of b's twin.
    int32_t tb = half_twin(b);
    int32_t q = model_half(m, b)->vertex;
    model_half(m, half_twin(a))->vertex = q;
    half_edge *ha = model_half(m, a);
    half_edge *htb = model_half(m, tb);
    if (htb->next == tb) {
        ha->next = a;
    } else {
        model_half(m, ring_head(m, tb))->next = a;
        ha->next = htb->next;
    }
    editor_vertex *qr = model_vertex(m, q);
    if (qr->entry == tb) qr->entry = a;
    for (int32_t from : {tb, b}) {
        int32_t to = from == tb ? a : half_twin(a);
        editor_block *k = model_block(m, model_half(m, from)->block);
        if (k && !(k->flags & BLOCK_ISOLATED) && k->start == from) k->start = to;
    }
    model_free_edge(m, eb);
    model_free_vertex(m, v);
    m->model_dirty = DIRTY_ALL;
}

}  // namespace

void remove_piece_mesh(model_state *m, int32_t piece) {
    model_forget_block_mesh(m, piece);
}

// True when record b exists and is not the contour of an isolated vertex.
static bool live_contour(const model_state *m, int32_t b) {
    const editor_block *k = b >= 0 ? model_block(m, b) : nullptr;
    return k != nullptr && !(k->flags & BLOCK_ISOLATED);
}

int32_t remove_block_mesh(model_state *m, int32_t b) {
    if (b < 0) return -1;
    editor_block *k = model_block(m, b);
    if (k == nullptr || !(k->flags & (BLOCK_MESHED | BLOCK_AUX))) return b;
    m->model_dirty = DIRTY_ALL;
    if (k->flags & BLOCK_MESHED) {
        // The pieces become separate records again until the chords are gone.
        int32_t r = k->owner >= 0 ? k->owner : b;
        editor_block *rr = model_block(m, r);
        uint16_t sel = rr->flags & BLOCK_SELECTED;
        int32_t c = rr->next;
        rr->next = -1;
        std::vector<int32_t> pieces{r};
        for (int guard = 0; c >= 0 && guard <= m->block_count; guard++) {
            editor_block *ck = model_block(m, c);
            int32_t after = ck->next;
            ck->flags = static_cast<uint16_t>((ck->flags & ~BLOCK_SELECTED) | sel);
            ck->owner = -1;
            ck->next = -1;
            pieces.push_back(c);
            c = after;
        }
        // Every piece loses its mesh before any chord goes: a joined edge
        // then never carries the mesh of a piece still to be reached.
        remove_piece_mesh(m, b);
        for (int32_t piece : pieces) remove_piece_mesh(m, piece);
    }
    int32_t cur = b;
    for (int guard = 0; guard <= 4 * (m->edge_count + m->block_count) + 4; guard++) {
        editor_block *ck = model_block(m, cur);
        if (ck->flags & BLOCK_AUX) {
            int32_t e = first_aux_edge(m, cur);
            if (e < 0) {
                assign_contour_block(m, cur);  // a stale flag
                continue;
            }
            const editor_edge *er = model_edge(m, e);
            for (int s = 0; s < 2; s++) {
                int32_t other = er->half[s].block;
                const editor_block *ok = model_block(m, other);
                if (other != cur && ok && (ok->flags & BLOCK_MESHED)) remove_piece_mesh(m, other);
            }
            int32_t ends[2] = {er->half[0].vertex, er->half[1].vertex};
            int32_t sides[2] = {er->half[0].block, er->half[1].block};
            cur = remove_edge(m, e);
            for (int32_t v : ends) {
                const editor_vertex *vr = model_vertex(m, v);
                if (vr && (vr->flags & VERTEX_AUX)) remove_auxiliary_vertex(m, v);
            }
            // The record left beside the edge may have become the contour of
            // an auxiliary vertex that was isolated by the removal and is gone
            // now: go on from a side that still stands.
            if (!live_contour(m, cur)) {
                int32_t alive = -1;
                for (int32_t sb : sides)
                    if (alive < 0 && live_contour(m, sb)) alive = sb;
                if (alive < 0) {
                    cur = alive;
                    break;
                }
                cur = alive;
            }
            continue;
        }
        if (ck->owner >= 0) {
            cur = ck->owner;
            if (model_block(m, cur)->flags & BLOCK_AUX) continue;
        }
        int32_t next_aux = -1;
        for (int32_t c = model_block(m, cur)->next, g = 0; c >= 0 && g <= m->block_count;
             c = model_block(m, c)->next, g++) {
            if (model_block(m, c)->flags & BLOCK_AUX) {
                next_aux = c;
                break;
            }
        }
        if (next_aux < 0) break;
        cur = next_aux;
    }
    if (cur < 0) return m->outer_block;
    int32_t result = model_block(m, cur)->owner >= 0 ? model_block(m, cur)->owner : cur;
    redraw_block(m, result);
    return result;
}

void remove_block_mesh_hook(void *, model_state *m, int32_t b) {
    remove_block_mesh(m, b);
}

int32_t remove_edge(model_state *m, int32_t e) {
    if (!(model_edge(m, e)->flags & EDGE_AUX)) {
        double mx, my;
        edge_mid_point(m, e, &mx, &my);
        clear_meshes_beside(m, e);
        const editor_edge *r = model_edge(m, e);
        if (r == nullptr ||
            !point_on_edge(m, mx, my, e,
                           std::fmax(m->tolerance, 1e-6 * std::fabs(mx) + 1e-6 * std::fabs(my)))) {
            // The edge was joined with the rest of its model edge: take the whole.
            e = -1;
            for (int32_t s = model_first_edge(m); s >= 0; s = model_next_edge(m, s)) {
                if (!(model_edge(m, s)->flags & EDGE_AUX) &&
                    point_on_edge(m, mx, my, s, m->attraction_radius)) {
                    e = s;
                    break;
                }
            }
            if (e < 0) return -1;
            clear_meshes_beside(m, e);
        }
    }
    editor_edge *er = model_edge(m, e);
    const bool aux = er->flags & EDGE_AUX;
    int32_t b0 = er->half[0].block, b1 = er->half[1].block;
    int32_t rec0, rec1;
    int32_t split_record = -1;
    if (b0 == b1) {
        split_record = model_new_block(m);  // raises 1 with nothing changed
        editor_block *n = model_block(m, split_record);
        const editor_block *k0 = model_block(m, b0);
        *n = *k0;
        n->flags &= static_cast<uint16_t>(~BLOCK_MESHED);
        n->interior_nodes = n->mesh_edges = 0;
        n->node_pages = n->edge_pages = -1;
        if (k0->owner < 0) {
            n->owner = b0;
            n->label = -1;
        } else {
            n->owner = k0->owner;
        }
        n->next = k0->next;
        model_block(m, b0)->next = split_record;
        rec0 = b0;
        rec1 = split_record;
    } else {
        editor_block *k1 = model_block(m, b1);
        int32_t s = k1->owner >= 0 ? b1 : b0;
        int32_t v = s == b1 ? b0 : b1;
        editor_block *sk = model_block(m, s);
        editor_block *vk = model_block(m, v);
        int32_t r = sk->owner >= 0 ? sk->owner : s;
        // The records owned by v join r's chain, at its end.
        int32_t moved = -1;
        if (vk->owner >= 0) {
            model_unchain_block(m, v);
        } else {
            moved = vk->next;
            vk->next = -1;
        }
        int32_t tail = r;
        for (int guard = 0; model_block(m, tail)->next >= 0 && guard <= m->block_count; guard++)
            tail = model_block(m, tail)->next;
        model_block(m, tail)->next = moved;
        for (int32_t c = moved, guard = 0; c >= 0 && guard <= m->block_count;
             c = model_block(m, c)->next, guard++)
            model_block(m, c)->owner = r;
        if (sk->label != vk->label) sk->label = -1;
        model_free_block(m, v);
        rec0 = rec1 = s;
    }
    unlink_half(m, half_ref(e, 0), rec0);
    unlink_half(m, half_ref(e, 1), rec1);
    if (split_record < 0) {
        assign_contour_block(m, rec0);
    } else {
        assign_contour_block(m, b0);
        editor_block *k0 = model_block(m, b0);
        editor_block *n = model_block(m, split_record);
        if (k0->owner < 0) {
            n->flags &= static_cast<uint16_t>(~BLOCK_SELECTED);
            // B0 keeps the outer loop, N takes the inner one: the hole's
            // boundary (clockwise, of negative area), a tree or an isolated
            // vertex. The outer loop of a sound record encloses more area
            // than the inner one even where a damaged file has moved a
            // vertex of the inner loop outside it, so the areas decide, not
            // where a vertex lies. An isolated vertex is always the inner
            // loop.
            bool swap = (k0->flags & BLOCK_ISOLATED) != 0;
            if (!(k0->flags & BLOCK_ISOLATED) && !(n->flags & BLOCK_ISOLATED))
                swap = contour_area(m, b0) < contour_area(m, split_record);
            if (swap) {
                std::swap(k0->start, n->start);
                const uint16_t kept = BLOCK_ISOLATED | BLOCK_EMPTY;
                n->flags = static_cast<uint16_t>((n->flags & ~kept) | (k0->flags & kept));
                k0->flags &= static_cast<uint16_t>(~BLOCK_ISOLATED);
                assign_contour_block(m, b0);
            }
        }
        assign_contour_block(m, split_record);
    }
    if (!aux) model_draw_edge(m, e, DRAW_ERASE);
    model_free_edge(m, e);
    m->model_dirty = DIRTY_ALL;
    return rec0;
}

void remove_vertex(model_state *m, int32_t v) {
    editor_vertex *vr = model_vertex(m, v);
    if (!(vr->flags & VERTEX_AUX)) {
        m->spacings_stale = 1;
        // The meshes around v go first, so that its edges are whole model edges.
        for (int guard = 0; guard <= m->block_count + 1; guard++) {
            vr = model_vertex(m, v);
            if (vr->flags & VERTEX_ISOLATED) break;
            int32_t meshed = -1;
            int32_t h = vr->entry;
            int walk = 0;
            do {
                if (block_has_mesh_parts(m, model_half(m, h)->block))
                    meshed = model_half(m, h)->block;
                h = model_half(m, h)->next;
            } while (meshed < 0 && h != vr->entry && ++walk <= 2 * m->edge_count);
            if (meshed < 0) break;
            remove_block_mesh(m, meshed);
        }
    }
    for (int guard = 0; guard <= 2 * m->edge_count + 2; guard++) {
        vr = model_vertex(m, v);
        if (vr->flags & VERTEX_ISOLATED) break;
        remove_edge(m, half_edge_of(vr->entry));
    }
    vr = model_vertex(m, v);
    if (vr->entry >= 0) {
        model_unchain_block(m, vr->entry);
        model_free_block(m, vr->entry);
    }
    model_draw_vertex(m, v, DRAW_ERASE);
    model_free_vertex(m, v);
    m->model_dirty = DIRTY_ALL;
}

// The breaking points edge e would have with the end that half-edge `end`
// arrives at moved to vertex q (the other end stays); -1 when undefined.
static int points_with_end_at(model_state *m, int32_t e, int32_t end, int32_t q) {
    half_edge *h = model_half(m, end);
    int32_t was = h->vertex;
    h->vertex = q;
    int n = discretise_edge(m, e, nullptr);
    h->vertex = was;
    return n;
}

// Breaking points that count for the node total: an edge's own when it
// carries a mesh, else none.
static int mesh_points(const model_state *m, int32_t e, int n) {
    return (model_edge(m, e)->flags & EDGE_MESH) && n > 0 ? n : 0;
}

void remove_auxiliary_vertex(model_state *m, int32_t v) {
    for (int guard = 0; guard <= m->block_count + 1; guard++) {
        editor_vertex *vr = model_vertex(m, v);
        if (vr->flags & VERTEX_ISOLATED) {
            remove_vertex(m, v);
            return;
        }
        int32_t a = vr->entry;
        int32_t b = model_half(m, a)->next;
        if (b == a || model_half(m, b)->next != a) return;
        int32_t ea = half_edge_of(a), eb = half_edge_of(b);
        if ((model_edge(m, ea)->flags & EDGE_AUX) || (model_edge(m, eb)->flags & EDGE_AUX)) return;
        // A mesh beside the two edges has v among its nodes. It keeps them
        // through the join only when the joined edge breaks where the two
        // pieces and v did (a model read from a damaged file need not);
        // otherwise that mesh goes first, and v is looked at again.
        int32_t q = model_half(m, b)->vertex;
        int n1 = discretise_edge(m, ea, nullptr), n2 = discretise_edge(m, eb, nullptr);
        int joined = points_with_end_at(m, ea, half_twin(a), q);
        if (n1 < 0 || n2 < 0 || joined != n1 + n2 + 1) {
            int32_t meshed = -1;
            for (int32_t e : {ea, eb})
                for (int s = 0; s < 2 && meshed < 0; s++) {
                    int32_t k = model_edge(m, e)->half[s].block;
                    if (model_block(m, k)->flags & BLOCK_MESHED) meshed = k;
                }
            if (meshed >= 0) {
                remove_block_mesh(m, meshed);
                continue;
            }
        }
        // What the node total counts of the two edges and v becomes the
        // joined edge's count.
        int before =
            mesh_points(m, ea, n1) + mesh_points(m, eb, n2) + ((vr->flags & VERTEX_MESH) ? 1 : 0);
        join_at_auxiliary_vertex(m, v, a, b);
        m->node_total += mesh_points(m, ea, discretise_edge(m, ea, nullptr)) - before;
        return;
    }
}
