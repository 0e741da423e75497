// Meshing the blocks of the model: see mesher.h.
#include "model/mesher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/pool.h"
#include "model/discretise.h"
#include "model/mesh_store.h"
#include "model/removal.h"
#include "model/spacing.h"
#include "model/split.h"
#include "model/topology.h"

namespace {

static_assert(MESH_NODE_LIMIT == 500, "the limit message names 500");

// Indexed by the mesh error code, so the order must follow the MESH_ constants, with
// MESH_TOO_COARSE last; mesh_error_message checks the range against that.
const char *const mesh_messages[] = {
    "",
    "$Cancelled",
    "!Discretization of the block boundary is not defined",
    "!Out of memory",
    "!Disk full",
    "!I/O error",
    "!Internal error",
    "!Mesh limit (500 nodes) exceeded",  // "%ld" of MESH_NODE_LIMIT
    "!Discretization of the block boundary is too coarse",
};

// ---- keeping the model aside ----

// A copy of a pool: the same records at the same indices.
pool *clone_pool(const pool *p) {
    pool *c = pool_create(p->slot_size);
    with_handler_frame(
        [&] {
            // Whole chunks are copied, free slots included, and that is what keeps each record at
            // its old index.
            for (uint32_t n = 0; n < p->chunk_count; n++) {
                void *chunk = c->source->take();
                std::memcpy(chunk, p->chunks[n], POOL_CHUNK_SIZE);
                // Until it is appended the chunk belongs to no pool, so it is given back here if
                // appending raises; the outer handler then destroys the chunks already in c.
                with_handler_frame([&] { pool_append_chunk(c, chunk); },
                                   [&](int code) {
                                       c->source->give_back(chunk);
                                       raise_error_code(code);
                                   });
            }
            pool_relink(c);
        },
        [&](int code) {
            pool_destroy(c);
            raise_error_code(code);
        });
    return c;
}

// The records and counts a mesh attempt may change.
struct model_snapshot {
    // Owns the three cloned pools until snapshot_free destroys them or snapshot_restore hands them
    // to the model. Stored meshes are not copied: the block records just carry their page handles.
    pool *vertices = nullptr, *edges = nullptr, *blocks = nullptr;
    uint16_t vertex_count = 0, edge_count = 0, block_count = 0;
    int32_t node_total = 0;
    int32_t outer_block = -1;
    uint16_t model_dirty = 0, full_write_needed = 0, spacings_stale = 0;
    uint16_t selected_vertices = 0, selected_edges = 0, selected_blocks = 0;
};

// Also runs after a snapshot_take that failed halfway, when some of the pointers are still null.
// The reset at the end leaves no stale pointers behind.
void snapshot_free(model_snapshot *s) {
    pool_destroy(s->vertices);
    pool_destroy(s->edges);
    pool_destroy(s->blocks);
    *s = model_snapshot{};
}

// Raises 1 with nothing kept.
void snapshot_take(const model_state *m, model_snapshot *s) {
    // The copies that can raise come first; the plain fields are filled once all three pools
    // exist.
    with_handler_frame(
        [&] {
            s->vertices = clone_pool(m->vertices);
            s->edges = clone_pool(m->edges);
            s->blocks = clone_pool(m->blocks);
        },
        [&](int code) {
            snapshot_free(s);
            raise_error_code(code);
        });
    s->vertex_count = m->vertex_count;
    s->edge_count = m->edge_count;
    s->block_count = m->block_count;
    s->node_total = m->node_total;
    s->outer_block = m->outer_block;
    s->model_dirty = m->model_dirty;
    s->full_write_needed = m->full_write_needed;
    s->spacings_stale = m->spacings_stale;
    s->selected_vertices = m->selected_vertices;
    s->selected_edges = m->selected_edges;
    s->selected_blocks = m->selected_blocks;
}

// Puts the kept records back. Stored meshes made since the snapshot are freed.
void snapshot_restore(model_state *m, model_snapshot *s) {
    // Blocks meshed before the snapshot share their stored pages with the cloned records, so the
    // handles to keep are gathered first. Freeing one of them would leave a restored block
    // pointing at freed pages.
    std::set<int16_t> kept;
    for (int32_t i = 0; pool_element_at(s->blocks, i); i++) {
        const auto *k = static_cast<const editor_block *>(pool_element_at(s->blocks, i));
        // The pool is walked slot by slot, so free slots turn up too; the mark in their first byte
        // tells them apart.
        if (*reinterpret_cast<const uint8_t *>(k) & POOL_FREE_MARK) continue;
        kept.insert(k->node_pages);
        kept.insert(k->edge_pages);
    }
    // Must come before the model's pools are destroyed, because the handles of the newer meshes
    // are found just in those block records.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (!kept.count(k->node_pages)) mesh_store_free(k->node_pages);
        if (!kept.count(k->edge_pages)) mesh_store_free(k->edge_pages);
    }
    pool_destroy(m->vertices);
    pool_destroy(m->edges);
    pool_destroy(m->blocks);
    // The model takes over the cloned pools, and the snapshot is cleared so that it no longer
    // refers to them. Record pointers taken from the model before this call are no longer valid.
    m->vertices = s->vertices;
    m->edges = s->edges;
    m->blocks = s->blocks;
    m->vertex_count = s->vertex_count;
    m->edge_count = s->edge_count;
    m->block_count = s->block_count;
    m->node_total = s->node_total;
    m->outer_block = s->outer_block;
    m->model_dirty = s->model_dirty;
    m->full_write_needed = s->full_write_needed;
    m->spacings_stale = s->spacings_stale;
    m->selected_vertices = s->selected_vertices;
    m->selected_edges = s->selected_edges;
    m->selected_blocks = s->selected_blocks;
    *s = model_snapshot{};
}

// Reports the nodes added since start and the total: start 120 and total 150 give 30 and 150.
void mesh_progress(const mesh_hooks *hooks, int32_t start, int32_t total) {
    if (hooks && hooks->progress) hooks->progress(hooks->ctx, total - start, total);
}

// Hooks of the front for one piece.
struct piece_context {
    // Passed to the front as its ctx and cast back in the three callbacks below, so it has to
    // outlive the front's run.
    const model_state *m;
    const mesh_hooks *hooks;
    int32_t start_total;
};

// The break question goes to the model's own hooks, not to the mesh hooks; without such a hook the
// meshing is not interrupted from here.
int piece_break(void *ctx) {
    const model_state *m = static_cast<piece_context *>(ctx)->m;
    return m->hooks.break_requested ? m->hooks.break_requested(m->hooks.ctx) : 0;
}

void piece_progress(void *ctx, int32_t total) {
    auto *pc = static_cast<piece_context *>(ctx);
    mesh_progress(pc->hooks, pc->start_total, total);
}

void piece_draw_line(void *ctx, mesh_xy a, mesh_xy b) {
    auto *pc = static_cast<piece_context *>(ctx);
    if (pc->hooks && pc->hooks->draw_line && (pc->m->display_options & SHOW_MESH))
        pc->hooks->draw_line(pc->hooks->ctx, a, b);
}

// Counts the boundary of piece k into node_total: every edge not yet in a
// mesh adds its breaking points, every vertex not yet in a mesh adds 1, and
// both get their mesh flags. Raises 3 with mesh error 2 for an edge without
// discretisation.
void count_piece_boundary(model_state *m, int32_t k, int *mesh_error) {
    const editor_block *r = model_block(m, k);
    int32_t h = r->start;
    int guard = 0;
    // The flags make shared parts count once. A square piece with 2 breaking points on each edge
    // adds 8 + 4 = 12 nodes; a second square sharing one edge then adds 3 * 2 + 2 = 8.
    do {
        editor_edge *e = model_edge(m, half_edge_of(h));
        if (!(e->flags & EDGE_MESH)) {
            int n = discretise_edge(m, half_edge_of(h), nullptr);
            if (n < 0) {
                *mesh_error = MESH_NO_SPACING;
                // Flags and counts already changed for earlier edges stay as they are; mesh_block
                // undoes them by restoring its snapshot.
                raise_error_code(ERR_INVALID_DATA);
            }
            e->flags |= EDGE_MESH;
            m->node_total += n;
        }
        editor_vertex *v = model_vertex(m, model_half(m, h)->vertex);
        if (!(v->flags & VERTEX_MESH)) {
            v->flags |= VERTEX_MESH;
            m->node_total++;
        }
        h = contour_next(m, h);
    } while (h != r->start && ++guard <= 2 * m->edge_count);
}

// Nodes the boundary of block b and of its chain would add to node_total:
// breaking points of edges not yet in a mesh, vertices not yet in a mesh.
// Edges without discretisation count nothing here.
int64_t uncounted_boundary_nodes(const model_state *m, int32_t b) {
    int64_t n = 0;
    // Sets, because a contour can pass both sides of an edge and contours can share a vertex, and
    // each must count once. Nothing is flagged here, so the later count by piece is not disturbed.
    std::set<int32_t> vertices, edges;
    for (int32_t c = b, g = 0; c >= 0 && g <= m->block_count; c = model_block(m, c)->next, g++) {
        const editor_block *r = model_block(m, c);
        // For an isolated block start is a vertex index, not a half-edge, so there is no contour
        // to walk.
        if (r->flags & BLOCK_ISOLATED) {
            vertices.insert(r->start);
            continue;
        }
        int32_t h = r->start;
        int guard = 0;
        do {
            edges.insert(half_edge_of(h));
            vertices.insert(model_half(m, h)->vertex);
            h = contour_next(m, h);
        } while (h != r->start && ++guard <= 2 * m->edge_count);
    }
    for (int32_t e : edges) {
        if (model_edge(m, e)->flags & EDGE_MESH) continue;
        int k = discretise_edge(m, e, nullptr);
        if (k > 0) n += k;
    }
    for (int32_t v : vertices)
        if (!(model_vertex(m, v)->flags & VERTEX_MESH)) n++;
    return n;
}

}  // namespace

int mesh_keyboard_break(void *) {
    return user_break_requested();
}

// A code outside the table gets the internal error text, so the result can be shown without a
// check.
const char *mesh_error_message(int error) {
    if (error < 0 || error > MESH_TOO_COARSE) return mesh_messages[MESH_INTERNAL];
    return mesh_messages[error];
}

// Meshes one piece: counts its boundary into node_total, copies the boundary nodes into a ring,
// runs the front on it and stores the interior. On failure it raises with the reason in
// *mesh_error where one is known, and leaves flags and counts to be undone by the caller.
void mesh_piece(model_state *m, int32_t k, const mesh_hooks *hooks, int32_t start_total,
                int *mesh_error) {
    model_mesh_pools(m);
    with_handler_frame(
        [&] {
            editor_block *kr = model_block(m, k);
            if (kr->start < 0 || (kr->flags & BLOCK_ISOLATED)) {
                *mesh_error = MESH_INTERNAL;
                raise_error_code(ERR_INVALID_DATA);
            }
            // The boundary is counted before it is built, so that a boundary
            // beyond the limit is never allocated.
            count_piece_boundary(m, k, mesh_error);
            if (m->node_total > MESH_NODE_LIMIT) {
                // Reported before refusing, so that the progress display gets the total that went
                // over the limit.
                mesh_progress(hooks, start_total, m->node_total);
                *mesh_error = MESH_LIMIT;
                raise_error_code(ERR_INVALID_DATA);
            }
            int32_t nb = collect_block_boundary_nodes(m, k);
            if (nb < 0) {
                *mesh_error = MESH_NO_SPACING;
                raise_error_code(ERR_INVALID_DATA);
            }
            std::vector<mesh_xy> ring(nb);
            for (int32_t i = 0; i < nb; i++) {
                const auto *bn =
                    static_cast<const editor_mesh_node *>(pool_element_at(m->boundary_nodes, i));
                ring[i] = {bn->x, bn->y};
            }
            // Set before the mesh exists; if the front raises, the flag goes away with the
            // caller's restore.
            model_block(m, k)->flags |= BLOCK_MESHED;
            piece_context pc{m, hooks, start_total};
            front_run run;
            // The front starts from the model's total, which already includes this boundary, so
            // the limit holds for all pieces together and not for each one.
            run.node_total = m->node_total;
            run.node_limit = MESH_NODE_LIMIT;
            run.ctx = &pc;
            run.break_requested = piece_break;
            run.progress = piece_progress;
            run.draw_line = piece_draw_line;
            piece_mesh pm;
            // The front leaves its reason in run.mesh_error, which would be lost with run. When it
            // is 0 the caller's value stays, and mesh_block derives a reason from the raised code.
            with_handler_frame(
                [&] {
                    start_piece_front(&pm, &run, ring);
                    advance_front(&pm, &run);
                    smooth_mesh(&pm, &run);
                    improve_mesh(&pm, &run);
                },
                [&](int code) {
                    if (run.mesh_error) *mesh_error = run.mesh_error;
                    raise_error_code(code);
                });
            m->node_total = run.node_total;
            // Into the work pools in the stored form, then into the mesh store.
            for (int32_t i = nb; i < static_cast<int32_t>(pm.node.size()); i++) {
                auto *r = static_cast<editor_mesh_node *>(pool_alloc(m->mesh_nodes));
                r->key = 0;
                r->x = pm.node[i].x;
                r->y = pm.node[i].y;
                r->half = pm.node_half[i];
            }
            for (int32_t e = 0; e < mesh_edge_count(pm); e++) {
                auto *r = static_cast<editor_mesh_edge *>(pool_alloc(m->mesh_edges));
                for (int s = 0; s < 2; s++) {
                    int32_t to = pm.dest[2 * e + s];
                    r->half[s].side = static_cast<uint8_t>(s);
                    r->half[s].next = pm.next[2 * e + s];
                    // Boundary nodes keep their index with a flag bit, interior ones count from 0.
                    // With nb = 12, node 5 is stored as 5 with the flag and node 15 as 3;
                    // load_piece_mesh reverses this.
                    r->half[s].node = to < nb ? (to | MESH_BOUNDARY_NODE) : to - nb;
                }
            }
            kr = model_block(m, k);
            kr->interior_nodes = static_cast<uint16_t>(mesh_interior_count(pm));
            kr->mesh_edges = static_cast<uint16_t>(mesh_edge_count(pm));
            // Each handle goes into the record at once. If storing the edges raises,
            // snapshot_restore finds the node handle there and frees its pages.
            kr->node_pages = mesh_store_put(m->mesh_nodes);
            kr->edge_pages = mesh_store_put(m->mesh_edges);
            // Drawn before the work pools are emptied, while they still hold this mesh.
            if ((m->display_options & SHOW_MESH) && m->hooks.draw_block_mesh)
                m->hooks.draw_block_mesh(m->hooks.ctx, m, k);
            model_empty_mesh_pools(m);
        },
        [&](int code) {
            model_empty_mesh_pools(m);
            raise_error_code(code);
        });
}

// Meshes a whole block or leaves the model as it was at the snapshot. Errors come back as a MESH_
// code with the message shown; what the steps inside raise is turned into such a code.
int mesh_block(model_state *m, int32_t b, const mesh_hooks *hooks) {
    int error = MESH_OK;
    editor_block *k = model_block(m, b);
    if (k == nullptr || b == m->outer_block || k->owner >= 0 || k->start < 0 ||
        (k->flags & BLOCK_ISOLATED)) {
        // Only a block proper with a contour is meshed.
        model_status(m, mesh_error_message(MESH_INTERNAL));
        return MESH_INTERNAL;
    }
    // Done before the snapshot, so the block stays deselected even when meshing fails.
    if (k->flags & BLOCK_SELECTED) {
        k->flags &= static_cast<uint16_t>(~BLOCK_SELECTED);
        if (m->selected_blocks) m->selected_blocks--;
        if (m->hooks.draw_block_contours) m->hooks.draw_block_contours(m->hooks.ctx, m, b);
    }
    model_snapshot snap;
    // The snapshot keeps the changed marks as they were, so that a cancelled
    // or failed attempt leaves a model that was saved counting as saved.
    int code = catch_error_code([&] {
        // An old mesh is removed before the snapshot is taken, so a failed attempt ends with the
        // block unmeshed and does not bring the old mesh back. The removal may also give the block
        // another index, which is used from here on.
        if (model_block(m, b)->flags & (BLOCK_MESHED | BLOCK_AUX)) {
            b = remove_block_mesh(m, b);
            recalc_spacings(m);
        }
        snapshot_take(m, &snap);
        // Set after the snapshot, which therefore still holds the earlier mark.
        m->model_dirty = DIRTY_ALL;
    });
    // No snapshot needs freeing here, as snapshot_take releases its own partial copies when it
    // raises.
    if (code != NO_ERROR_RAISED) {
        error = code == ERR_USER_INTERRUPT ? MESH_CANCELLED : MESH_OUT_OF_MEMORY;
        model_status(m, mesh_error_message(error));
        return error;
    }
    // Taken after the old mesh is gone, so progress counts from the model without it.
    const int32_t start = m->node_total;
    mesh_progress(hooks, start, m->node_total);
    std::vector<int32_t> pieces;
    with_handler_frame(
        [&] {
            // A boundary beyond the node limit is refused before it is split.
            if (m->node_total + uncounted_boundary_nodes(m, b) > MESH_NODE_LIMIT) {
                error = MESH_LIMIT;
                raise_error_code(ERR_INVALID_DATA);
            }
            model_status(m, "Splitting block. Press <ESC> to cancel");
            pieces.push_back(b);
            join_block_contours(m, b, &error);
            split_block_into_pieces(m, &pieces);
            model_status(m, "Building the mesh. Press <ESC> to cancel");
            // Meshing begins once the splitting is finished, with the same start for all pieces,
            // so progress accumulates over the block.
            for (int32_t piece : pieces) mesh_piece(m, piece, hooks, start, &error);
            // The pieces form the block's chain, the block first.
            for (size_t i = pieces.size(); i-- > 0;) {
                editor_block *pk = model_block(m, pieces[i]);
                pk->next = i + 1 < pieces.size() ? pieces[i + 1] : -1;
                pk->owner = i == 0 ? -1 : b;
            }
        },
        [&](int raised) {
            // A reason already recorded is more exact than the raised code and is kept. Otherwise
            // the code decides, and errno tells a full disk from other I/O errors; codes that are
            // neither memory nor I/O count as cancelled.
            if (error == MESH_OK) {
                if (raised == ERR_OUT_OF_MEMORY)
                    error = MESH_OUT_OF_MEMORY;
                else if (raised == ERR_IO)
                    error = errno == ENOSPC ? MESH_DISK_FULL : MESH_IO_ERROR;
                else
                    error = MESH_CANCELLED;
            }
        });
    mesh_progress(hooks, start, m->node_total);
    if (error == MESH_OK) {
        snapshot_free(&snap);
        return error;
    }
    // The snapshot does not cover the work pools or the pending edges, so they are emptied
    // separately.
    model_empty_mesh_pools(m);
    model_empty_pending(m);
    snapshot_restore(m, &snap);
    model_status(m, mesh_error_message(error));
    // b is still right after the restore, because the snapshot was taken after the old mesh was
    // removed.
    if (m->hooks.draw_block_contours) m->hooks.draw_block_contours(m->hooks.ctx, m, b);
    return error;
}

// Rebuilds a piece mesh from its contour and its stored pools. Returns -1, with pm untouched, when
// the block has no mesh or its counts disagree; a failure inside is raised again. The work pools
// are emptied on each way out after the boundary has been collected.
int load_piece_mesh(model_state *m, int32_t k, piece_mesh *pm) {
    const editor_block *kr = model_block(m, k);
    if (!kr || !(kr->flags & BLOCK_MESHED)) return -1;
    int result = 0;
    with_handler_frame(
        [&] {
            int32_t nb = collect_block_boundary_nodes(m, k);
            kr = model_block(m, k);
            // Checked before loading, because the loops below read exactly as many records as the
            // block claims. The boundary edges are the first nb mesh edges, so there cannot be
            // fewer edges than that.
            if (nb < 3 ||
                mesh_store_count(kr->edge_pages, sizeof(editor_mesh_edge)) != kr->mesh_edges ||
                mesh_store_count(kr->node_pages, sizeof(editor_mesh_node)) != kr->interior_nodes ||
                kr->mesh_edges < nb) {
                result = -1;
                model_empty_mesh_pools(m);
                return;
            }
            mesh_store_get(m->mesh_nodes, kr->node_pages);
            mesh_store_get(m->mesh_edges, kr->edge_pages);
            int32_t ni = kr->interior_nodes, ne = kr->mesh_edges;
            pm->boundary_count = nb;
            pm->node.assign(nb + ni, {0, 0});
            pm->node_half.assign(nb + ni, -1);
            pm->key.assign(nb + ni, 0);
            pm->next.assign(2 * ne, -1);
            pm->dest.assign(2 * ne, -1);
            for (int32_t i = 0; i < nb; i++) {
                const auto *bn =
                    static_cast<const editor_mesh_node *>(pool_element_at(m->boundary_nodes, i));
                pm->node[i] = {bn->x, bn->y};
                // Boundary node i is left by side 0 of mesh edge i, so its half-edge follows from
                // its index and needs no storing.
                pm->node_half[i] = half_ref(i, 0);
            }
            for (int32_t i = 0; i < ni; i++) {
                const auto *r =
                    static_cast<const editor_mesh_node *>(pool_element_at(m->mesh_nodes, i));
                pm->node[nb + i] = {r->x, r->y};
                pm->node_half[nb + i] = r->half;
            }
            for (int32_t e = 0; e < ne; e++) {
                const auto *r =
                    static_cast<const editor_mesh_edge *>(pool_element_at(m->mesh_edges, e));
                for (int s = 0; s < 2; s++) {
                    int32_t to = r->half[s].node;
                    pm->next[2 * e + s] = r->half[s].next;
                    // With nb = 12, a flagged 5 becomes node 5 and an unflagged 3 becomes node 15.
                    // The next links need no change, as the edges keep their indices.
                    pm->dest[2 * e + s] =
                        (to & MESH_BOUNDARY_NODE) ? (to & ~MESH_BOUNDARY_NODE) : nb + to;
                }
            }
            model_empty_mesh_pools(m);
        },
        [&](int code) {
            model_empty_mesh_pools(m);
            raise_error_code(code);
        });
    return result;
}

// Recounts from the records alone, to compare with the running node_total. Shared parts count once
// because edges and vertices are visited, not pieces: two squares sharing an edge, with 2 breaking
// points on each edge, give 6 + 7 * 2 = 20 plus their interior nodes.
int32_t count_model_nodes(const model_state *m) {
    int32_t total = 0;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        if (model_vertex(m, v)->flags & VERTEX_MESH) total++;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        if (!(model_edge(m, e)->flags & EDGE_MESH)) continue;
        int n = discretise_edge(m, e, nullptr);
        if (n > 0) total += n;
    }
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->flags & BLOCK_MESHED) total += k->interior_nodes;
    }
    return total;
}
