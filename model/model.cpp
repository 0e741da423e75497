// Records, pools, chains, labels and compaction of the model.
#include "model/model.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/error.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/mesh_store.h"
#include "model/spatial_index.h"
#include "model/topology.h"

// ---- pool access ----

static bool model_slot_live(const void *slot) {
    // A slot is live while bit 0 of its first byte is clear, so whatever a record keeps in its
    // first byte must leave that bit zero while the record is in use.
    return (*static_cast<const uint8_t *>(slot) & 1) == 0;
}

// The live record at index i of pool p, or null.
static void *model_slot(const pool *p, int32_t i) {
    // A missing pool, a negative index, an index the pool does not hold and a freed slot all give
    // null, so the accessors below can be handed -1 for "no link".
    if (p == nullptr || i < 0) return nullptr;
    void *slot = pool_element_at(p, i);
    if (slot == nullptr || !model_slot_live(slot)) return nullptr;
    return slot;
}

// Index of the first live record after index i (i = -1: from the start).
static int32_t model_next_live(const pool *p, int32_t i) {
    if (p == nullptr) return -1;
    // Freed slots are stepped over by index. The walk therefore survives the freeing of the
    // current record, which model_update_labels relies on.
    for (int32_t k = i + 1;; k++) {
        void *slot = pool_element_at(p, k);
        if (slot == nullptr) return -1;
        if (model_slot_live(slot)) return k;
    }
}

// Records are named by index and not by address. A pointer into a pool goes stale once
// model_compact moves the record, while the stored indices are repaired.
static int32_t model_alloc_in(pool *p) {
    void *slot = pool_alloc(p);
    return pool_index_of(p, slot);
}

editor_vertex *model_vertex(const model_state *m, int32_t v) {
    return static_cast<editor_vertex *>(model_slot(m->vertices, v));
}

editor_edge *model_edge(const model_state *m, int32_t e) {
    // The sign test has to come first: -1 has every bit set, so without it "no edge" would be read
    // as an index into the pending pool.
    if (e >= 0 && (e & EDGE_IN_PENDING))
        return static_cast<editor_edge *>(model_slot(m->pending, e & ~EDGE_IN_PENDING));
    return static_cast<editor_edge *>(model_slot(m->edges, e));
}

editor_block *model_block(const model_state *m, int32_t b) {
    return static_cast<editor_block *>(model_slot(m->blocks, b));
}

editor_label *model_label(const model_state *m, int32_t l) {
    return static_cast<editor_label *>(model_slot(m->labels, l));
}

// The low bit of h picks the half and half_edge_of gives the edge, including its pending tag, so
// half-edges of pending edges resolve here too.
half_edge *model_half(const model_state *m, int32_t h) {
    if (h < 0) return nullptr;
    editor_edge *e = model_edge(m, half_edge_of(h));
    return e ? &e->half[h & 1] : nullptr;
}

// A half-edge stores only the vertex it runs to, so its origin is read from its twin. Both
// functions dereference without a test, so h must belong to a live edge.
int32_t half_origin(const model_state *m, int32_t h) {
    return model_half(m, half_twin(h))->vertex;
}
int32_t half_dest(const model_state *m, int32_t h) {
    return model_half(m, h)->vertex;
}

int32_t model_first_vertex(const model_state *m) {
    return model_next_live(m->vertices, -1);
}
int32_t model_next_vertex(const model_state *m, int32_t v) {
    return model_next_live(m->vertices, v);
}
// Only the main edge pool is walked. Pending edges are not visited by this pair and have to be
// reached through links or tagged indices.
int32_t model_first_edge(const model_state *m) {
    return model_next_live(m->edges, -1);
}
int32_t model_next_edge(const model_state *m, int32_t e) {
    return model_next_live(m->edges, e);
}
int32_t model_first_block(const model_state *m) {
    return model_next_live(m->blocks, -1);
}
int32_t model_next_block(const model_state *m, int32_t b) {
    return model_next_live(m->blocks, b);
}
int32_t model_first_label(const model_state *m) {
    return model_next_live(m->labels, -1);
}
int32_t model_next_label(const model_state *m, int32_t l) {
    return model_next_live(m->labels, l);
}

// ---- life cycle ----

static pool *model_make_pool(size_t size) {
    return pool_create(static_cast<unsigned>(size));
}

// Overwrites the state without freeing anything, so a model already in use must go through
// model_free first. The pools are made inside a handler frame, and the block pool must exist
// before the outer block is taken from it.
void model_init(model_state *m) {
    *m = model_state{};
    with_handler_frame(
        [&] {
            m->vertices = model_make_pool(sizeof(editor_vertex));
            m->edges = model_make_pool(sizeof(editor_edge));
            m->blocks = model_make_pool(sizeof(editor_block));
            m->labels = model_make_pool(sizeof(editor_label));
            m->outer_block = model_new_block(m);
        },
        [&](int code) {
            // A failure part way leaves some pools made. They are released and the state is reset
            // before the same error code goes on to the caller.
            model_free(m);
            raise_error_code(code);
        });
    model_set_window(m, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Frees the stored meshes of every meshed record.
static void model_free_stored_meshes(model_state *m) {
    // The block pool is still null when model_init failed before creating it.
    if (m->blocks == nullptr) return;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        editor_block *k = model_block(m, b);
        mesh_store_free(k->node_pages);
        mesh_store_free(k->edge_pages);
        k->node_pages = k->edge_pages = -1;
    }
}

void model_free(model_state *m) {
    // The page references live in the block records, so the stored meshes must be freed before the
    // block pool is destroyed.
    model_free_stored_meshes(m);
    pool *pools[] = {m->vertices, m->edges,          m->blocks,     m->labels,
                     m->pending,  m->boundary_nodes, m->mesh_nodes, m->mesh_edges};
    for (pool *p : pools) pool_destroy(p);
    spatial_index_remove(m);
    *m = model_state{};
}

// Sets the window and the two distances derived from it. Both take only the horizontal extent as
// the width, so a window 200 wide has an attraction radius of 1, whatever its height.
void model_set_window(model_state *m, float x1, float y1, float x2, float y2) {
    m->window[0] = x1;
    m->window[1] = y1;
    m->window[2] = x2;
    m->window[3] = y2;
    double width = static_cast<double>(x2) - x1;
    // The corners may come in either horizontal order.
    if (width < 0) width = -width;
    m->attraction_radius = 0.005 * width;
    // Relative to the width, but never below a few float steps of the window's
    // coordinates: far from the origin the float grid of the coordinates is
    // coarser than the width alone would say, and a crossing computed there
    // must still be found on both of its edges.
    double far = std::fmax(std::fmax(std::fabs(x1), std::fabs(x2)),
                           std::fmax(std::fabs(y1), std::fabs(y2)));
    // The first term is ten times FLT_EPSILON times the width, so the second wins once the largest
    // coordinate exceeds 1.25 widths. For x from 0 to 1 and y from 0 to 1 the tolerance is about
    // 1.19e-6; for x from 1000 to 1001 with small y it is about 9.5e-4.
    m->tolerance = std::fmax(width * 1.1920928955078125e-6, 8.0 * FLT_EPSILON * far);
}

// ---- records ----

int32_t model_new_vertex(model_state *m) {
    int32_t v = model_alloc_in(m->vertices);
    editor_vertex *r = model_vertex(m, v);
    // Zero is a valid index, so the zeroed slot would otherwise claim a link to record 0 and label
    // 0.
    r->entry = -1;
    r->label = -1;
    m->vertex_count++;
    spatial_index_note_vertex(m, v);
    return v;
}

// Sets every link of a fresh edge to "none" and lets each half record which side of the edge it
// is. The flags are left to the caller.
static void model_clear_edge(editor_edge *r) {
    r->label = -1;
    for (int s = 0; s < 2; s++) {
        r->half[s].side = static_cast<uint8_t>(s);
        r->half[s].next = -1;
        r->half[s].vertex = -1;
        r->half[s].block = -1;
    }
}

int32_t model_new_edge(model_state *m) {
    int32_t e = model_alloc_in(m->edges);
    model_clear_edge(model_edge(m, e));
    m->edge_count++;
    spatial_index_note_edge(m, e);
    return e;
}

// Pending edges live in a pool of their own, made on first use. They count neither in edge_count
// nor in the spatial index, and the tag in the returned index is what tells them from ordinary
// edges.
int32_t model_new_pending_edge(model_state *m) {
    if (m->pending == nullptr) m->pending = model_make_pool(sizeof(editor_edge));
    int32_t e = model_alloc_in(m->pending) | EDGE_IN_PENDING;
    editor_edge *r = model_edge(m, e);
    model_clear_edge(r);
    r->flags = EDGE_PENDING;
    return e;
}

int32_t model_new_block(model_state *m) {
    int32_t b = model_alloc_in(m->blocks);
    editor_block *r = model_block(m, b);
    r->node_pages = r->edge_pages = -1;
    // An owner of -1 makes the new record a block proper, the head of a chain that so far has no
    // other members.
    r->owner = r->next = r->start = -1;
    r->label = -1;
    m->block_count++;
    return b;
}

// Gives back the slot only. Edges, blocks or rings that still name the vertex are not touched, so
// the caller has to unlink it first.
void model_free_vertex(model_state *m, int32_t v) {
    pool_free(m->vertices, model_vertex(m, v));
    m->vertex_count--;
}

void model_free_edge(model_state *m, int32_t e) {
    // Pending edges were never added to edge_count, so they must not be subtracted from it.
    if (e & EDGE_IN_PENDING) {
        pool_free(m->pending, model_edge(m, e));
        return;
    }
    pool_free(m->edges, model_edge(m, e));
    m->edge_count--;
}

// Frees the block with its stored mesh, but leaves its chain and node_total as they are.
// Unchaining is the work of model_unchain_block, and the node count is corrected by
// model_forget_block_mesh, so both come before this call where they apply.
void model_free_block(model_state *m, int32_t b) {
    editor_block *k = model_block(m, b);
    mesh_store_free(k->node_pages);
    mesh_store_free(k->edge_pages);
    pool_free(m->blocks, k);
    m->block_count--;
}

// Drops all pending edges at once, after which no index carrying the pending tag may be used.
// Clearing comes first because it is what leaves the chunks empty and ready for release.
void model_empty_pending(model_state *m) {
    if (m->pending == nullptr) return;
    pool_clear(m->pending);
    pool_release_empty_chunks(m->pending);
}

// Chains are singly linked, so the predecessor is found by walking from the owner. With the chain
// 3, 5, 8, taking out 5 finds that 3 points to it and makes 3 point to 8. A block proper has no
// owner and is left alone.
void model_unchain_block(model_state *m, int32_t b) {
    editor_block *k = model_block(m, b);
    if (k->owner < 0) return;
    int32_t p = k->owner;
    // A chain is at most as long as the pool; a longer walk means a broken chain.
    for (int guard = 0; p >= 0 && guard <= m->block_count; guard++) {
        editor_block *pk = model_block(m, p);
        if (pk->next == b) {
            pk->next = k->next;
            break;
        }
        p = pk->next;
    }
    k->next = -1;
    k->owner = -1;
}

// Inserts b directly behind the owner, not at the end: adding 5 to the chain 3, 8 gives 3, 5, 8.
// The block must not be in another chain, because its old links are overwritten.
void model_chain_behind(model_state *m, int32_t owner, int32_t b) {
    editor_block *o = model_block(m, owner);
    editor_block *k = model_block(m, b);
    k->owner = owner;
    k->next = o->next;
    o->next = b;
}

// ---- compaction ----

// Move routines of the compaction: each copies its record and repairs every
// link to it.
static void model_move_vertex(model_state *m, void *dst, const void *src) {
    std::memcpy(dst, src, sizeof(editor_vertex));
    int32_t from = pool_index_of(m->vertices, src);
    int32_t to = pool_index_of(m->vertices, dst);
    const editor_vertex *v = static_cast<const editor_vertex *>(dst);
    if (v->flags & VERTEX_ISOLATED) {
        // The entry of an isolated vertex is a block index, not a half-edge, and that block's
        // start names the vertex in return.
        if (v->entry >= 0) model_block(m, v->entry)->start = to;
        return;
    }
    if (v->entry < 0) return;
    int32_t h = v->entry;
    int guard = 0;
    // Following next visits the half-edges that leave this vertex. The vertex is stored in their
    // twins, so those are what gets changed. The guard ends the walk after about as many steps as
    // there are half-edges, should the ring be broken.
    do {
        half_edge *twin = model_half(m, half_twin(h));
        if (twin->vertex == from) twin->vertex = to;
        h = model_half(m, h)->next;
    } while (h != v->entry && ++guard <= 2 * m->edge_count);
}

static void model_move_edge(model_state *m, void *dst, const void *src) {
    std::memcpy(dst, src, sizeof(editor_edge));
    int32_t from = pool_index_of(m->edges, src);
    int32_t to = pool_index_of(m->edges, dst);
    // The source slot is still readable and not yet marked free, but every walk
    // below goes through the copy: references to the old half-edges are
    // redirected as they are met.
    const editor_edge *e = static_cast<const editor_edge *>(dst);
    for (int s = 0; s < 2; s++) {
        int32_t h_old = half_ref(from, s), h_new = half_ref(to, s);
        const half_edge *h = &e->half[s];
        // Ring predecessor.
        if (h->next == h_old) {
            // A half-edge that is alone in its ring points to itself, so the copy must point to
            // its own new place.
            model_half(m, h_new)->next = h_new;
        } else {
            int32_t g = h->next;
            for (int guard = 0; g >= 0 && guard <= 2 * m->edge_count; guard++) {
                half_edge *gh = model_half(m, g);
                if (gh->next == h_old) {
                    gh->next = h_new;
                    break;
                }
                g = gh->next;
            }
        }
        // The vertex it leaves, and the record on its left.
        editor_vertex *v = model_vertex(m, e->half[s ^ 1].vertex);
        // An isolated vertex is left out because its entry is a block index, which could equal the
        // half-edge number by chance. The test on the block's start below has the same reason, as
        // an isolated block starts at a vertex.
        if (v && !(v->flags & VERTEX_ISOLATED) && v->entry == h_old) v->entry = h_new;
        editor_block *k = model_block(m, h->block);
        if (k && !(k->flags & BLOCK_ISOLATED) && k->start == h_old) k->start = h_new;
    }
}

static void model_move_block(model_state *m, void *dst, const void *src) {
    std::memcpy(dst, src, sizeof(editor_block));
    int32_t from = pool_index_of(m->blocks, src);
    int32_t to = pool_index_of(m->blocks, dst);
    const editor_block *k = static_cast<const editor_block *>(dst);
    if (k->flags & BLOCK_ISOLATED) {
        editor_vertex *v = model_vertex(m, k->start);
        if (v && v->entry == from) v->entry = to;
    } else if (k->start >= 0) {
        int32_t h = k->start;
        int guard = 0;
        // This walk follows the block's boundary: from h it goes to the twin, which leaves h's far
        // end, and takes the next half-edge of the ring there. Each half met names the block on
        // its left.
        do {
            half_edge *hh = model_half(m, h);
            if (hh->block == from) hh->block = to;
            h = model_half(m, half_twin(h))->next;
        } while (h != k->start && ++guard <= 2 * m->edge_count);
    }
    // A chain member is named by its predecessor's next, found from the owner. A block proper has
    // no predecessor but is named as owner by each member, so the other branch changes them all.
    if (k->owner >= 0) {
        int32_t p = k->owner;
        for (int guard = 0; p >= 0 && guard <= m->block_count; guard++) {
            editor_block *pk = model_block(m, p);
            if (pk->next == from) {
                pk->next = to;
                break;
            }
            p = pk->next;
        }
    } else {
        int32_t c = k->next;
        for (int guard = 0; c >= 0 && guard <= m->block_count; guard++) {
            editor_block *ck = model_block(m, c);
            if (ck->owner == from) ck->owner = to;
            c = ck->next;
        }
    }
    if (m->outer_block == from) m->outer_block = to;
}

// Packs vertices, edges and blocks one pool after another. Each move repairs its links at once, so
// the next move can walk a consistent model. Indices held by callers are invalid afterwards;
// labels are packed separately in model_update_labels.
void model_compact(model_state *m) {
    spatial_index_remove(m);  // it names records by the indices that change
    pool_compact(m->vertices, [m](void *d, const void *s) { model_move_vertex(m, d, s); });
    pool_compact(m->edges, [m](void *d, const void *s) { model_move_edge(m, d, s); });
    pool_compact(m->blocks, [m](void *d, const void *s) { model_move_block(m, d, s); });
}

// ---- labels ----

int32_t intern_label_name(model_state *m, const char *name) {
    char key[LABEL_NAME_SIZE + 1] = {};
    // The name is cut to LABEL_NAME_SIZE before the search, as it is when stored. Names that
    // differ only beyond that length therefore share one label, and the extra zero byte keeps the
    // key terminated.
    std::strncpy(key, name, LABEL_NAME_SIZE);
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l))
        if (std::strcmp(model_label(m, l)->name, key) == 0) return l;
    return model_new_label(m, key);
}

// Adds a label without looking for an equal name; intern_label_name does that search before
// calling this.
int32_t model_new_label(model_state *m, const char *name) {
    int32_t l = model_alloc_in(m->labels);
    // The slot comes zeroed, so the name stays terminated.
    std::memcpy(model_label(m, l)->name, name, strnlen(name, LABEL_NAME_SIZE));
    m->label_count++;
    return l;
}

// Label index of an object after renumbering: -1 stays -1, an index that names
// no label becomes -1.
static int16_t model_renumber(int16_t label, const std::vector<int32_t> &map) {
    if (label < 0 || label >= static_cast<int32_t>(map.size())) return -1;
    return static_cast<int16_t>(map[label]);
}

// Works by mark and sweep: clear the flags, mark every label in use with the kinds of object using
// it, delete the unmarked ones, pack the pool and renumber the references. Renumbering has to come
// last, since the marking still needs the old indices.
void model_update_labels(model_state *m) {
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l))
        model_label(m, l)->flags = 0;
    auto mark = [&](int16_t label, uint16_t kind) {
        // An object without a label passes -1, which gives a null record and marks nothing.
        editor_label *r = model_label(m, label);
        if (r) r->flags |= kind;
    };
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        // Only blocks proper keep a label alive. A label used by nothing but other chain members
        // is deleted, and their reference becomes -1 below.
        if (k->owner < 0) mark(k->label, LABEL_BLOCK);
    }
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        const editor_vertex *d = model_vertex(m, r->half[0].vertex);
        // An edge whose first half runs to an auxiliary vertex does not keep its label alive.
        if (d && !(d->flags & VERTEX_AUX)) mark(r->label, LABEL_EDGE);
    }
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        mark(model_vertex(m, v)->label, LABEL_VERTEX);

    // Delete the unused labels, then pack the pool, recording where each moved.
    int32_t capacity = 0;
    // Ends as the last live index plus one, so the map covers every label. With labels 0, 2 and 5
    // live it has six entries; if 2 is unused, packing moves 5 to 1, and the map then sends 0 to
    // 0, 5 to 1 and the rest to -1.
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l)) capacity = l + 1;
    std::vector<int32_t> map(capacity, -1);
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l)) {
        if (model_label(m, l)->flags == 0) {
            pool_free(m->labels, model_label(m, l));
            m->label_count--;
            m->model_dirty |= DIRTY_LABELS;
        } else {
            // Labels that packing leaves in place keep this identity entry; the moved ones are
            // overwritten in the callback below.
            map[l] = l;
        }
    }
    pool_compact(m->labels, [&](void *dst, const void *src) {
        std::memcpy(dst, src, sizeof(editor_label));
        int32_t from = pool_index_of(m->labels, src);
        if (from >= 0 && from < static_cast<int32_t>(map.size()))
            map[from] = pool_index_of(m->labels, dst);
    });
    pool_release_empty_chunks(m->labels);

    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        editor_block *k = model_block(m, b);
        k->label = model_renumber(k->label, map);
    }
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        editor_edge *r = model_edge(m, e);
        r->label = model_renumber(r->label, map);
    }
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        editor_vertex *r = model_vertex(m, v);
        r->label = model_renumber(r->label, map);
    }
}

// ---- meshes ----

void model_mesh_pools(model_state *m) {
    // Pools that already exist are kept with their contents, so repeated calls are harmless;
    // emptying them is the job of model_empty_mesh_pools.
    if (m->boundary_nodes == nullptr) m->boundary_nodes = model_make_pool(sizeof(editor_mesh_node));
    if (m->mesh_nodes == nullptr) m->mesh_nodes = model_make_pool(sizeof(editor_mesh_node));
    if (m->mesh_edges == nullptr) m->mesh_edges = model_make_pool(sizeof(editor_mesh_edge));
}

void model_empty_mesh_pools(model_state *m) {
    pool *pools[] = {m->boundary_nodes, m->mesh_nodes, m->mesh_edges};
    for (pool *p : pools)
        if (p) pool_clear(p);
}

// True when some half-edge of v's ring has a meshed record on its left.
static bool model_vertex_touches_mesh(const model_state *m, int32_t v) {
    const editor_vertex *r = model_vertex(m, v);
    // An isolated vertex has no ring, only the block named by its entry.
    if (r->flags & VERTEX_ISOLATED) {
        const editor_block *k = model_block(m, r->entry);
        return k && (k->flags & BLOCK_MESHED);
    }
    int32_t h = r->entry;
    int guard = 0;
    do {
        const editor_block *k = model_block(m, model_half(m, h)->block);
        if (k && (k->flags & BLOCK_MESHED)) return true;
        h = model_half(m, h)->next;
    } while (h != r->entry && ++guard <= 2 * m->edge_count);
    return false;
}

// Removes the mesh of record b alone and takes from node_total what no other mesh still uses. A
// triangle with 4 breaking points on each edge, 10 interior nodes and no meshed neighbours gives
// back 12 + 3 + 10 = 25 nodes. An unmeshed or missing block is left alone.
void model_forget_block_mesh(model_state *m, int32_t b) {
    editor_block *k = model_block(m, b);
    if (k == nullptr || !(k->flags & BLOCK_MESHED)) return;
    // The flag must go before the walk. The tests below ask whether a meshed record still touches
    // an edge or vertex, and this block would otherwise answer for itself.
    k->flags &= static_cast<uint16_t>(~BLOCK_MESHED);
    m->model_dirty = DIRTY_ALL;
    if (k->flags & BLOCK_ISOLATED) {
        editor_vertex *v = model_vertex(m, k->start);
        if (v && (v->flags & VERTEX_MESH)) {
            v->flags &= static_cast<uint16_t>(~VERTEX_MESH);
            m->node_total--;
            m->spacings_stale = 1;
        }
    } else if (k->start >= 0) {
        int32_t h = k->start;
        int guard = 0;
        do {
            const editor_block *other = model_block(m, model_half(m, half_twin(h))->block);
            // A boundary edge shared with another meshed record keeps its nodes, since that mesh
            // still rests on them.
            if (!(other && (other->flags & BLOCK_MESHED))) {
                editor_edge *e = model_edge(m, half_edge_of(h));
                // An edge with this block on both sides is met twice in the walk; clearing the
                // flag at the first visit keeps its nodes from being subtracted again.
                if (e->flags & EDGE_MESH) {
                    e->flags &= static_cast<uint16_t>(~EDGE_MESH);
                    // The number of breaking points is worked out anew and not stored, so the
                    // spacings must still be those the mesh was counted with, or node_total
                    // drifts.
                    int n = discretise_edge(m, half_edge_of(h), nullptr);
                    if (n > 0) m->node_total -= n;
                }
                int32_t v = half_origin(m, h);
                editor_vertex *vr = model_vertex(m, v);
                // The vertex may belong to a meshed record that shares no edge with this block, so
                // its whole ring is checked before it is uncounted.
                if ((vr->flags & VERTEX_MESH) && !model_vertex_touches_mesh(m, v)) {
                    vr->flags &= static_cast<uint16_t>(~VERTEX_MESH);
                    m->node_total--;
                    m->spacings_stale = 1;
                }
            }
            h = model_half(m, half_twin(h))->next;
        } while (h != k->start && ++guard <= 2 * m->edge_count);
    }
    m->node_total -= k->interior_nodes;
    k->interior_nodes = 0;
    k->mesh_edges = 0;
    mesh_store_free(k->node_pages);
    mesh_store_free(k->edge_pages);
    k->node_pages = k->edge_pages = -1;
}

void model_remove_block_mesh(model_state *m, int32_t b) {
    // The hook replaces the default removal entirely: a hook that wants the records updated has to
    // see to it itself, for instance by calling model_forget_block_mesh.
    if (m->hooks.remove_block_mesh) {
        m->hooks.remove_block_mesh(m->hooks.ctx, m, b);
        return;
    }
    model_forget_block_mesh(m, b);
}

// ---- hooks ----

void model_draw_edge(model_state *m, int32_t e, int mode) {
    // Drawing and status hooks are optional, so the model can be worked on with no editor
    // attached.
    if (m->hooks.draw_edge) m->hooks.draw_edge(m->hooks.ctx, m, e, mode);
}

void model_draw_vertex(model_state *m, int32_t v, int mode) {
    if (m->hooks.draw_vertex) m->hooks.draw_vertex(m->hooks.ctx, m, v, mode);
}

void model_status(model_state *m, const char *text) {
    if (m->hooks.status) m->hooks.status(m->hooks.ctx, text);
}
