// The model's consistency checker: every invariant of model.h, one fault a line.
#include <cmath>
#include <cstdio>
#include <vector>

#include "lib/check.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/mesh_store.h"
#include "model/model.h"
#include "model/topology.h"

namespace {

// One past the highest live index of a pool's records, walking with `next`.
template <class First, class Next>
int32_t index_bound(const model_state *m, First first, Next next, int32_t *live) {
    // Since iteration runs in index order, the last live index plus one is the bound. With slots
    // 0, 1 and 4 live the bound is 5 and the live count 3. Tables indexed by record need the
    // bound, because freed slots leave gaps until the pools are compacted.
    int32_t bound = 0;
    *live = 0;
    for (int32_t i = first(m); i >= 0; i = next(m, i)) {
        bound = i + 1;
        (*live)++;
    }
    return bound;
}

// Finds the representative of i's set in the union-find forest that counts connected components. A
// root is an entry that is its own parent.
int32_t find_root(std::vector<int32_t> &parent, int32_t i) {
    while (parent[i] != i) {
        // Each step links i to its grandparent, which shortens the path for later searches and
        // leaves the root unchanged.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The clockwise angle from direction a to b, its successor in a ring. Where
// the two leave with one tangent, the rounding of arc centres may put either
// side of the other: their curvatures say which comes first, as in the ring
// insertion, and the step turns by nothing in that order, a full turn out of
// it.
double ring_step_turn(const model_state *m, const edge_direction &a, const edge_direction &b) {
    // The dot product keeps opposite directions out of this branch, so only two half-edges leaving
    // the same way are ordered by curvature.
    if (directions_coincide(m, a, b) && a.dx * b.dx + a.dy * b.dy > 0)
        return compare_edge_directions(m, a, b) < 0 ? 0.0 : 2.0 * M_PI;
    // The clockwise angle from a to b equals the counter-clockwise angle from b to a, hence b is
    // passed first. With a pointing north and b east, the result is a quarter turn.
    return ccw_angle(b.dx, b.dy, a.dx, a.dy);
}

}  // namespace

// Runs in an order where each stage makes the next one possible: counts and index bounds, then
// edge links, rings, contours, owner chains, node total and Euler's formula. Faults are logged and
// checking goes on, except when a pool is missing or an edge link is unusable, since the later
// walks follow those links without testing them again. The model is only read.
int model_check(const model_state *m) {
    check_log c{"model_check"};
    if (m->vertices == nullptr || m->edges == nullptr || m->blocks == nullptr ||
        m->labels == nullptr) {
        c.fault("a record pool is missing");
        return c.faults;
    }
    int32_t nv, ne, nb, nl;
    const int32_t vbound = index_bound(m, model_first_vertex, model_next_vertex, &nv);
    const int32_t ebound = index_bound(m, model_first_edge, model_next_edge, &ne);
    const int32_t bbound = index_bound(m, model_first_block, model_next_block, &nb);
    index_bound(m, model_first_label, model_next_label, &nl);
    if (nv != m->vertex_count) c.fault("vertex count %u, live vertices %d", m->vertex_count, nv);
    if (ne != m->edge_count) c.fault("edge count %u, live edges %d", m->edge_count, ne);
    if (nb != m->block_count) c.fault("block count %u, live blocks %d", m->block_count, nb);
    if (nl != m->label_count) c.fault("label count %u, live labels %d", m->label_count, nl);
    // A ring or contour cannot hold more than the 2 * ne half-edges of the model, so a walk that
    // exceeds this limit has failed to come back to its start.
    const int walk_limit = 2 * ne + 2;

    auto label_ok = [&](int16_t label) { return label == -1 || model_label(m, label) != nullptr; };
    auto half_ok = [&](int32_t h) {
        // References of pending edges carry the pending bit shifted by one, and they may not
        // appear in linked records. The bound test also guarantees that an accepted reference is a
        // valid index into ring_of and contour_of, which have 2 * ebound entries.
        return h >= 0 && !(h & (EDGE_IN_PENDING << 1)) && half_edge_of(h) < ebound &&
               model_half(m, h) != nullptr;
    };

    // Labels.
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l))
        if (model_label(m, l)->name[LABEL_NAME_SIZE] != 0)
            c.fault("label %d: name not terminated", l);

    // Edges: links in range, before any walk relies on them.
    bool links_ok = true;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        // Bit 0 is the pool's free mark, so a live record must not carry it. A pending edge
        // belongs in the pending pool and not here.
        if (r->flags & (EDGE_PENDING | 1)) c.fault("edge %d: flags 0x%x", e, r->flags);
        // Written as a negated comparison so that a NaN radius is reported as well as a negative
        // one.
        if (!(r->radius >= 0.0f)) c.fault("edge %d: radius %g", e, r->radius);
        if (!label_ok(r->label)) c.fault("edge %d: label %d names no label", e, r->label);
        for (int s = 0; s < 2; s++) {
            const half_edge *h = &r->half[s];
            if (h->side != s) c.fault("edge %d: side byte %d of side %d", e, h->side, s);
            // Only a bad successor, destination or record clears links_ok, because the ring,
            // contour and component walks use these three as indices. The other faults of an edge
            // do not hinder those walks.
            if (!half_ok(h->next)) {
                c.fault("edge %d side %d: ring successor %d", e, s, h->next);
                links_ok = false;
            }
            if (model_vertex(m, h->vertex) == nullptr) {
                c.fault("edge %d side %d: destination %d", e, s, h->vertex);
                links_ok = false;
            }
            const editor_block *k = model_block(m, h->block);
            if (k == nullptr) {
                c.fault("edge %d side %d: block %d", e, s, h->block);
                links_ok = false;
            } else if (h->block == m->outer_block || (k->flags & BLOCK_ISOLATED)) {
                c.fault("edge %d side %d: lies on record %d, which has no edges", e, s, h->block);
            } else if ((r->flags & EDGE_AUX) && !(k->flags & (BLOCK_MESHED | BLOCK_AUX))) {
                c.fault("edge %d: auxiliary edge in unmeshed block %d", e, h->block);
            }
        }
        if (r->half[0].vertex == r->half[1].vertex) c.fault("edge %d: both ends at one vertex", e);
    }
    // Going on with a broken link would make the walks below read through a null record or index
    // outside their tables.
    if (!links_ok) return c.faults;

    // Rings.
    std::vector<int32_t> ring_of(2 * ebound, -1);
    // Walks the ring of each vertex and writes the vertex into ring_of for every half-edge met. An
    // entry still at -1 afterwards belongs to a half-edge that no ring reached.
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        if (r->flags & 1) c.fault("vertex %d: flags 0x%x", v, r->flags);
        if (!label_ok(r->label)) c.fault("vertex %d: label %d names no label", v, r->label);
        // Here entry is a contour record and not a half-edge, so the link is checked in both
        // directions and the ring walk is skipped.
        if (r->flags & VERTEX_ISOLATED) {
            const editor_block *k = model_block(m, r->entry);
            if (k == nullptr || !(k->flags & BLOCK_ISOLATED) || k->start != v)
                c.fault("isolated vertex %d: contour record %d does not name it", v, r->entry);
            continue;
        }
        if (!half_ok(r->entry)) {
            c.fault("vertex %d: entry %d is no half-edge", v, r->entry);
            continue;
        }
        int32_t h = r->entry;
        int members = 0;
        double turn = 0.0;
        do {
            if (half_origin(m, h) != v) {
                c.fault("vertex %d: ring member %d leaves vertex %d", v, h, half_origin(m, h));
                break;
            }
            // A mark already set means either a half-edge shared by two rings or a walk caught in
            // a loop that does not contain its entry. In the second case both vertices in the
            // message are the same.
            if (ring_of[h] >= 0) {
                c.fault("half-edge %d: in the rings of vertices %d and %d", h, ring_of[h], v);
                break;
            }
            ring_of[h] = v;
            int32_t n = model_half(m, h)->next;
            edge_direction a = departure_direction(m, h, v);
            edge_direction b = departure_direction(m, n, v);
            // A lone half-edge is its own successor and adds no turn. Four edges linked north,
            // east, south, west add four quarter turns, 2 pi in all. Linked north, south, east,
            // west they add pi, 1.5 pi, pi and 0.5 pi, which is 4 pi. The limit of 3 pi lies
            // midway, so rounding cannot confuse the two.
            if (n != h) turn += ring_step_turn(m, a, b);
            h = n;
            members++;
        } while (h != r->entry && members <= walk_limit);
        // A walk that broke off at a later member also ends here, so one bad link can yield two
        // faults.
        if (h != r->entry) {
            c.fault("vertex %d: ring does not close", v);
        } else if (members > 1 && turn > 3.0 * M_PI) {
            // A ring in clockwise order turns once; out of order, it turns at
            // least twice.
            c.fault("vertex %d: ring of %d is not in clockwise order (turns %.9g)", v, members,
                    turn);
        }
    }
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        for (int s = 0; s < 2; s++)
            if (ring_of[half_ref(e, s)] < 0)
                c.fault("half-edge %d: in no vertex's ring", half_ref(e, s));

    // Contour records and chains.
    std::vector<int32_t> contour_of(2 * ebound, -1);
    std::vector<int> chain_seen(bbound, 0);
    int outer_regions = 0, faces = 0;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->flags & 1) c.fault("block %d: flags 0x%x", b, k->flags);
        if (!label_ok(k->label)) c.fault("block %d: label %d names no label", b, k->label);
        // Counts faces for Euler's formula. A record without owner is a face, the outer region
        // included, and so is each owned piece with auxiliary edges. Other owned records are inner
        // contours or isolated vertices, which bound their owner's face and add none.
        if (k->owner < 0 || (k->flags & BLOCK_AUX)) faces++;
        // The stored pages must hold as many elements as the record claims. A record that is not
        // meshed must have zero counts and both page handles at -1.
        if (k->flags & BLOCK_MESHED) {
            int32_t nodes = mesh_store_count(k->node_pages, sizeof(editor_mesh_node));
            int32_t edges = mesh_store_count(k->edge_pages, sizeof(editor_mesh_edge));
            if (nodes != k->interior_nodes)
                c.fault("block %d: %u interior nodes, %d stored", b, k->interior_nodes, nodes);
            if (edges != k->mesh_edges)
                c.fault("block %d: %u mesh edges, %d stored", b, k->mesh_edges, edges);
        } else if (k->interior_nodes || k->mesh_edges || k->node_pages != -1 ||
                   k->edge_pages != -1) {
            c.fault("block %d: not meshed but holds a mesh", b);
        }
        if (k->owner >= 0) {
            const editor_block *o = model_block(m, k->owner);
            // Ownership is one level deep: an owner must itself have no owner.
            if (o == nullptr || o->owner >= 0) {
                c.fault("block %d: owner %d is no block proper", b, k->owner);
            }
        }
        // Tested before start is used as a half-edge, because here start is a vertex index.
        if (k->flags & BLOCK_ISOLATED) {
            const editor_vertex *v = model_vertex(m, k->start);
            if (v == nullptr || !(v->flags & VERTEX_ISOLATED) || v->entry != b)
                c.fault("isolated record %d: vertex %d does not name it", b, k->start);
            if (!(k->flags & BLOCK_EMPTY)) c.fault("isolated record %d: not flagged empty", b);
            if (k->owner < 0) c.fault("isolated record %d: has no owner", b);
            continue;
        }
        // Of the records that are not isolated, only the outer region may lack a start.
        if (k->start < 0) {
            outer_regions++;
            if (b != m->outer_block) c.fault("block %d: a second record without contour", b);
            if (k->owner >= 0) c.fault("outer region %d: has an owner", b);
            continue;
        }
        if (!half_ok(k->start)) {
            c.fault("block %d: start %d is no half-edge", b, k->start);
            continue;
        }
        int32_t h = k->start;
        int steps = 0;
        bool aux = false, empty = true, broken = false;
        do {
            // Checked before the half-edge is marked, so contour_of never credits a record with a
            // half-edge that names another one.
            if (model_half(m, h)->block != b) {
                c.fault("block %d: contour half-edge %d names block %d", b, h,
                        model_half(m, h)->block);
                broken = true;
                break;
            }
            if (contour_of[h] >= 0) {
                c.fault("half-edge %d: on the contours of %d and %d", h, contour_of[h], b);
                broken = true;
                break;
            }
            contour_of[h] = b;
            if (model_edge(m, half_edge_of(h))->flags & EDGE_AUX) aux = true;
            // The contour encloses nothing only if it passes along both sides of every edge. One
            // twin on another record is enough to make it enclose area.
            if (model_half(m, half_twin(h))->block != b) empty = false;
            // For a lone edge e, the walk goes from 2e to its twin 2e + 1, which is its own ring
            // successor, and from there back to 2e. The contour closes after two steps with both
            // sides on one record, so it counts as empty.
            h = contour_next(m, h);
            steps++;
        } while (h != k->start && steps <= walk_limit);
        // After an incomplete walk, aux and empty cover only part of the contour, so comparing
        // them with the flags would mean nothing.
        if (broken) continue;
        if (h != k->start) {
            c.fault("block %d: contour does not close", b);
            continue;
        }
        // The cast turns the masked bit, 0x40 when set, into true, so that it compares correctly
        // with a bool.
        if (aux != static_cast<bool>(k->flags & BLOCK_AUX))
            c.fault("block %d: auxiliary flag %d, contour %s auxiliary edges", b,
                    (k->flags & BLOCK_AUX) != 0, aux ? "has" : "has no");
        if (empty != static_cast<bool>(k->flags & BLOCK_EMPTY))
            c.fault("block %d: empty flag %d, contour %s", b, (k->flags & BLOCK_EMPTY) != 0,
                    empty ? "encloses nothing" : "encloses area");
        // An empty contour runs along each edge in both directions, so its area has no sign to
        // test.
        if (!empty) {
            double area = contour_area(m, b);
            bool ccw_expected = k->owner < 0 || (k->flags & BLOCK_AUX);
            // The negated comparisons also report an area of zero or NaN. Pieces with auxiliary
            // edges must run counter-clockwise like a block proper, although they have an owner.
            if (ccw_expected ? !(area > 0) : !(area < 0))
                c.fault("block %d: contour area %.9g, expected %s", b, area,
                        ccw_expected ? "counter-clockwise" : "clockwise");
        }
    }
    if (outer_regions != 1) c.fault("%d outer regions", outer_regions);
    const editor_block *outer = model_block(m, m->outer_block);
    if (outer == nullptr || outer->start >= 0 || (outer->flags & BLOCK_ISOLATED))
        c.fault("outer region %d: no such record", m->outer_block);
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        for (int s = 0; s < 2; s++)
            if (contour_of[half_ref(e, s)] < 0)
                c.fault("half-edge %d: on no record's contour", half_ref(e, s));

    // Chains: every owned record once in its owner's chain, nothing else there.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        // Only records without an owner head a chain, so the walks start there.
        const editor_block *k = model_block(m, b);
        if (k->owner >= 0) continue;
        int32_t n = k->next;
        int steps = 0;
        // A chain cannot hold more than nb records. If the links run in a circle, the step limit
        // ends the walk with n still valid, and that is reported below.
        while (n >= 0 && steps <= nb) {
            const editor_block *nk = model_block(m, n);
            if (nk == nullptr) {
                c.fault("block %d: chain holds %d, no record", b, n);
                break;
            }
            if (nk->owner != b) c.fault("block %d: chain holds %d owned by %d", b, n, nk->owner);
            if (n < bbound) chain_seen[n]++;
            n = nk->next;
            steps++;
        }
        if (n >= 0) c.fault("block %d: chain does not end", b);
    }
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        // A count of 0 means the owner's chain has lost the record, and 2 or more that it is
        // linked more than once.
        if (k->owner >= 0 && chain_seen[b] != 1)
            c.fault("block %d: in its owner's chain %d times", b, chain_seen[b]);
        // An inner contour lies within its owner's outer contour (pieces of a
        // split block share the owner's boundary and are not tested).
        if (k->owner >= 0 && !(k->flags & BLOCK_AUX) && k->start >= 0 && chain_seen[b] == 1) {
            // One vertex stands for the whole contour: the isolated vertex itself, or the
            // destination of the start half-edge.
            const editor_vertex *p = (k->flags & BLOCK_ISOLATED)
                                         ? model_vertex(m, k->start)
                                         : model_vertex(m, model_half(m, k->start)->vertex);
            if (p && point_in_contour(m, p->x, p->y, k->owner) == 0)
                c.fault("block %d: lies outside its owner %d", b, k->owner);
        }
    }

    // Node total.
    int64_t nodes = 0;
    // The total is the sum of flagged vertices, breaking points of flagged edges and interior
    // nodes. Nodes on a boundary between two meshed pieces are counted once, because they are
    // taken from the vertex or edge and not from the pieces.
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        if (model_vertex(m, v)->flags & VERTEX_MESH) nodes++;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        if (model_edge(m, e)->flags & EDGE_MESH) {
            // Only the returned number of breaking points is wanted, so no output is passed. A
            // result of zero or less adds nothing.
            int n = discretise_edge(m, e, nullptr);
            if (n > 0) nodes += n;
        }
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        nodes += model_block(m, b)->interior_nodes;
    if (nodes != m->node_total)
        c.fault("node total %d, counted %lld", m->node_total, static_cast<long long>(nodes));

    // Euler's formula for a planar graph with C components and F faces (the
    // outer region included): V - E + F = 1 + C.
    std::vector<int32_t> parent(vbound);
    // Every vertex starts as its own component, and each edge then merges the sets of its two
    // ends. Unused slots also stay their own roots, which is why the count below visits live
    // vertices only.
    for (int32_t i = 0; i < vbound; i++) parent[i] = i;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        int32_t a = find_root(parent, r->half[0].vertex), b = find_root(parent, r->half[1].vertex);
        if (a != b) parent[a] = b;
    }
    int components = 0;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        if (find_root(parent, v) == v) components++;
    // A single triangle gives 3 - 3 + 2 = 1 + 1, its faces being the inside and the outer region.
    // An empty model gives 0 - 0 + 1 = 1 + 0. An isolated vertex adds one to V and one to C, so
    // the balance holds.
    if (nv - ne + faces != 1 + components)
        c.fault("Euler: V %d - E %d + F %d != 1 + C %d", nv, ne, faces, components);
    return c.faults;
}
