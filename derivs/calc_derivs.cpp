#include "derivs/calc_derivs.h"

#include <cmath>
#include <cstring>

#include "lib/bigstore.h"
#include "lib/error.h"
#include "lib/float_bits.h"

[[noreturn]] static void calc_invalid() {
    raise_error_code(ERR_INVALID_DATA);
}

// ---------------------------------------------------------------------------
// Sizes of the body

// Calls node(kind, count) for every group of nodes of the body, in its
// order: kind 0 a vertex with count its records, 1 the count nodes of an
// ordinary edge, 2 those of an interface edge, 3 the interior nodes of a block.
template <class Group>
static void calc_body_groups(const calc_state *s, Group &&group) {
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & CALC_VERTEX_ACTIVE)
            group(0, calc_vertex_record_count(s, static_cast<int32_t>(v)));
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const calc_edge &edge = s->edges[e];
        if (!(edge.flags & CALC_EDGE_ACTIVE) || edge.node_count == MODEL_COUNT_NONE) continue;
        group((edge.flags & CALC_EDGE_INTERFACE) ? 2 : 1, edge.node_count);
    }
    for (uint32_t b = 0; b < s->blocks.count; b++)
        if (s->blocks[b].flags & CALC_BLOCK_ACTIVE) group(3, s->blocks[b].interior_nodes);
}

int64_t calc_plain_body_bytes(const calc_state *s) {
    const int64_t value = 4 * s->flavour->components;
    int64_t bytes = 0;
    calc_body_groups(s, [&](int kind, int64_t count) { bytes += value * (kind == 0 ? 1 : count); });
    return bytes;
}

int64_t calc_rewritten_body_bytes(const calc_state *s) {
    const int64_t value = 4 * s->flavour->components, record = 4 * s->flavour->record_floats;
    int64_t bytes = 0;
    calc_body_groups(s, [&](int kind, int64_t count) {
        switch (kind) {
            case 0:
                bytes += value + record * count;
                break;
            case 2:
                bytes += (value + 2 * record) * count;
                break;
            default:
                bytes += (value + record) * count;
                break;
        }
    });
    return bytes;
}

calc_results_kind check_results_file(const calc_state *s, xfile &results,
                                     uint8_t header[RESULTS_HEADER_SIZE]) {
    xfread(header, 1, RESULTS_HEADER_SIZE, results);
    if (std::memcmp(header, "KR", 2) != 0 || std::memcmp(header + 2, " 300", 4) > 0) calc_invalid();
    const int64_t body = xfsize(results) - RESULTS_HEADER_SIZE;
    if (body != calc_plain_body_bytes(s)) {
        if (body == calc_rewritten_body_bytes(s)) return CALC_RESULTS_REWRITTEN;
        calc_invalid();
    }
    // The solvers never write a value that is not finite; the bits decide, so
    // that a signalling NaN is refused like any other.
    for (int64_t i = 0; i < body / 4; i++)
        if (!float_bits_within(xfread_u32(results), FLOAT_BOUND_NODE_VALUE)) calc_invalid();
    xfseek(results, RESULTS_HEADER_SIZE, 0);
    return CALC_RESULTS_PLAIN;
}

// True when the block's record says its mesh is in the mesh section (as the
// solvers' readers take it).
static bool model_block_has_mesh_counts(const calc_block &b) {
    return b.mesh_edges != 0 && b.mesh_edges != MODEL_COUNT_NONE;
}

// ---------------------------------------------------------------------------
// The computation's working state

namespace {

struct calc_work {
    calc_state *s;
    xfile *model;
    xfile *results;
    int components;
    solver_table<calc_node> nodes;              // the block's boundary nodes
    solver_table<calc_interior_node> interior;  // the block's interior nodes
    solver_table<calc_mesh_edge> mesh;          // the block's mesh edges
    solver_table<calc_node> chain;              // one edge's chain from the store
    uint32_t boundary_count = 0;                // boundary nodes of the block in the buffer
};

}  // namespace

// The large store holds the records as they are in memory.
template <class T>
static int32_t store_append(const T *records, uint32_t n) {
    bigstore_seek(0, 2);
    const int32_t position = bigstore_tell();
    if (n > 0) bigstore_write(records, static_cast<int32_t>(sizeof(T) * n));
    return position;
}

template <class T>
static void store_read(int32_t position, T *records, uint32_t n) {
    if (n == 0) return;
    const int32_t bytes = static_cast<int32_t>(sizeof(T) * n);
    if (bigstore_seek(position, 0) != 0 || bigstore_read(records, bytes) != bytes)
        raise_error_code(ERR_IO);
}

template <class T>
static void store_overwrite(int32_t position, const T *records, uint32_t n) {
    if (n == 0) return;
    if (bigstore_seek(position, 0) != 0) raise_error_code(ERR_IO);
    bigstore_write(records, static_cast<int32_t>(sizeof(T) * n));
}

// Reads one node's values from the results and makes them the calculator's.
static void read_node_value(calc_work &w, float y, float *value) {
    for (int c = 0; c < w.components; c++)
        value[c] = xfread_f32_within(*w.results, FLOAT_BOUND_NODE_VALUE);
    if (!w.s->flavour->adjust_value(w.s, y, value)) calc_invalid();
}

static void derivatives_or_invalid(const calc_work &w, const lsq_sums &sums, float y,
                                   const float *value, float *record) {
    if (!w.s->flavour->derivative_record(w.s, sums, y, value, record)) calc_invalid();
}

// ---------------------------------------------------------------------------
// Vertices and edges

// Vertex values, in model order.
static void read_vertex_values(calc_work &w) {
    for (uint32_t v = 0; v < w.s->vertices.count; v++) {
        calc_vertex &vertex = w.s->vertices[v];
        if (vertex.flags & CALC_VERTEX_ACTIVE) read_node_value(w, vertex.y, vertex.value);
    }
}

// The edge part of the mesh section: every active edge's nodes with their
// values become its chain in the large store; an inactive edge's points are
// skipped.
static void read_edge_values(calc_work &w) {
    for (uint32_t e = 0; e < w.s->edges.count; e++) {
        calc_edge &edge = w.s->edges[e];
        if (!(edge.flags & CALC_EDGE_ACTIVE)) {
            if (edge.node_count != MODEL_COUNT_NONE)
                xfseek(*w.model, 8 * int64_t{edge.node_count}, 1);
            edge.store_position = -1;
            continue;
        }
        if (edge.node_count == MODEL_COUNT_NONE) calc_invalid();
        for (uint32_t i = 0; i < edge.node_count; i++) {
            calc_node &node = w.chain[i];
            node = calc_node{};
            node.ring = -1;
            node.x = xfread_f32_within(*w.model, FLOAT_BOUND_COORDINATE);
            node.y = xfread_f32_within(*w.model, FLOAT_BOUND_COORDINATE);
            read_node_value(w, node.y, node.value);
        }
        edge.store_position = store_append(w.chain.items, edge.node_count);
    }
}

// ---------------------------------------------------------------------------
// One block

// Position and value of node i of the block: boundary nodes first.
struct node_point {
    float x, y;
    const float *value;
};

static node_point block_node(const calc_work &w, int32_t i) {
    if (static_cast<uint32_t>(i) < w.boundary_count) {
        const calc_node &n = w.nodes[i];
        return {n.x, n.y, n.value};
    }
    const calc_interior_node &n = w.interior[i - w.boundary_count];
    return {n.x, n.y, n.value};
}

static calc_mesh_side &mesh_side(calc_work &w, int32_t side) {
    return w.mesh[side_edge(side)].sides[side_number(side)];
}

// Gives node i as the far end to the opposite of every side in its ring. A
// ring that does not close within the block's sides, or a side that another
// ring already holds, is an invalid file.
static void attach_node_to_ring(calc_work &w, int32_t i, int32_t ring) {
    const uint32_t sides = 2 * w.mesh.count;
    uint32_t steps = 0;
    int32_t side = ring;
    do {
        if (++steps > sides) calc_invalid();
        calc_mesh_side &opposite = mesh_side(w, side_opposite(side));
        if (opposite.far_node != -1) calc_invalid();
        opposite.far_node = i;
        side = mesh_side(w, side).next;
    } while (side != ring);
}

// The sums of node i over its ring in this block.
static lsq_sums lsq_sums_at_node(calc_work &w, int32_t i, int32_t ring) {
    lsq_sums sums{};
    const node_point n = block_node(w, i);
    int32_t side = ring;
    do {
        const node_point p = block_node(w, mesh_side(w, side).far_node);
        double du[CALC_MAX_COMPONENTS];
        for (int c = 0; c < w.components; c++) du[c] = double{p.value[c]} - double{n.value[c]};
        if (!lsq_add_neighbour(&sums, w.components, double{p.x} - double{n.x},
                               double{p.y} - double{n.y}, du))
            calc_invalid();
        side = mesh_side(w, side).next;
    } while (side != ring);
    return sums;
}

// Index in the block buffer of node j (in the edge's own order) of the edge
// of use, whose start vertex lies at index k.
static uint32_t chain_index(const calc_edge &edge, int32_t use, uint32_t k, uint32_t j) {
    return k + 1 + (side_number(use) == 0 ? j : edge.node_count - 1 - j);
}

// Walks the block's contour: visit(use, k) with k the buffer index of the
// use's start vertex, the use's edge nodes following it.
template <class Visit>
static void walk_block_boundary(calc_work &w, const calc_block &block, Visit &&visit) {
    const uint32_t sides = 2 * w.s->edges.count;
    uint32_t steps = 0, k = 0;
    int32_t use = block.first_use;
    do {
        if (++steps > sides) calc_invalid();
        visit(use, k);
        k += 1u + w.s->edges[side_edge(use)].node_count;
        use = calc_use(w.s, side_opposite(use)).next;
    } while (use != block.first_use);
}

// The boundary buffer: per contour use its start vertex, then its edge's
// chain from the large store (reversed along side 1).
static void gather_block_boundary_nodes(calc_work &w, const calc_block &block) {
    w.boundary_count = 0;
    walk_block_boundary(w, block, [&](int32_t use, uint32_t k) {
        const calc_edge &edge = w.s->edges[side_edge(use)];
        if (k + 1u + edge.node_count > block.boundary_nodes) calc_invalid();
        const calc_vertex &vertex = w.s->vertices[calc_use_start_vertex(w.s, use)];
        calc_node &start = w.nodes[k];
        start = calc_node{};
        start.x = vertex.x;
        start.y = vertex.y;
        std::memcpy(start.value, vertex.value, sizeof start.value);
        store_read(edge.store_position, w.chain.items, edge.node_count);
        for (uint32_t j = 0; j < edge.node_count; j++) {
            calc_node &n = w.nodes[chain_index(edge, use, k, j)];
            n = w.chain[j];
            n.block_sums = lsq_sums{};
        }
        w.boundary_count = k + 1u + edge.node_count;
    });
    if (w.boundary_count != block.boundary_nodes) calc_invalid();
    for (uint32_t k = 0; k < w.boundary_count; k++) w.nodes[k].ring = static_cast<int32_t>(2 * k);
}

// Per contour use: the start vertex's sums over this block; each node of the
// edge its one-sided derivative on an interface edge, else its sums.
static void block_boundary_sums(calc_work &w, const calc_block &block) {
    walk_block_boundary(w, block, [&](int32_t use, uint32_t k) {
        const calc_edge &edge = w.s->edges[side_edge(use)];
        calc_node &start = w.nodes[k];
        start.block_sums = lsq_sums_at_node(w, static_cast<int32_t>(k), start.ring);
        for (uint32_t j = 0; j < edge.node_count; j++) {
            const uint32_t i = chain_index(edge, use, k, j);
            calc_node &n = w.nodes[i];
            const lsq_sums r = lsq_sums_at_node(w, static_cast<int32_t>(i), n.ring);
            if (edge.flags & CALC_EDGE_INTERFACE)
                derivatives_or_invalid(w, r, n.y, n.value, n.derivative[side_number(use)]);
            else
                n.block_sums = r;
        }
    });
}

static void block_derivatives(calc_work &w, const calc_block &block) {
    block_boundary_sums(w, block);
    for (uint32_t i = 0; i < block.interior_nodes; i++) {
        calc_interior_node &n = w.interior[i];
        const lsq_sums r = lsq_sums_at_node(w, static_cast<int32_t>(w.boundary_count + i), n.ring);
        derivatives_or_invalid(w, r, n.y, n.value, n.derivative);
    }
}

// Gives each contour use its start vertex's sums, and adds the block's part
// to each edge's chain in the store: its sums, or on an interface edge the
// derivative of this side. The chain is read again for each use, so that an
// edge that meets the block on both sides keeps both parts.
static void store_block_boundary_nodes(calc_work &w, const calc_block &block) {
    walk_block_boundary(w, block, [&](int32_t use, uint32_t k) {
        const calc_edge &edge = w.s->edges[side_edge(use)];
        w.s->accumulators[use] = w.nodes[k].block_sums;
        store_read(edge.store_position, w.chain.items, edge.node_count);
        for (uint32_t j = 0; j < edge.node_count; j++) {
            const calc_node &n = w.nodes[chain_index(edge, use, k, j)];
            calc_node &c = w.chain[j];
            if (edge.flags & CALC_EDGE_INTERFACE)
                std::memcpy(c.derivative[side_number(use)], n.derivative[side_number(use)],
                            sizeof c.derivative[0]);
            else
                if (!lsq_sums_add(&c.sums, n.block_sums, w.components)) calc_invalid();
        }
        store_overwrite(edge.store_position, w.chain.items, edge.node_count);
    });
}

// One active block: its mesh from the model, its interior values from the
// results, its derivatives, and its share of the edges and vertices.
static void read_block_mesh(calc_work &w, calc_block &block) {
    const uint32_t edges = block.mesh_edges;
    const int32_t sides = static_cast<int32_t>(2 * edges);
    for (uint32_t m = 0; m < edges; m++) {
        for (int k = 0; k < 2; k++) {
            const int16_t next = xfread_i16(*w.model);
            if (next < 0 || next >= sides) calc_invalid();
            w.mesh[m].sides[k] = {next, -1};
        }
    }
    gather_block_boundary_nodes(w, block);
    for (uint32_t i = 0; i < block.interior_nodes; i++) {
        calc_interior_node &n = w.interior[i];
        n = calc_interior_node{};
        n.x = xfread_f32_within(*w.model, FLOAT_BOUND_COORDINATE);
        n.y = xfread_f32_within(*w.model, FLOAT_BOUND_COORDINATE);
        n.ring = xfread_i16(*w.model);
        if (n.ring < 0 || n.ring >= sides) calc_invalid();
        read_node_value(w, n.y, n.value);
    }
    if (w.boundary_count > edges) calc_invalid();
    for (uint32_t k = 0; k < w.boundary_count; k++)
        attach_node_to_ring(w, static_cast<int32_t>(k), w.nodes[k].ring);
    for (uint32_t i = 0; i < block.interior_nodes; i++)
        attach_node_to_ring(w, static_cast<int32_t>(w.boundary_count + i), w.interior[i].ring);
    // Every side has its far end, and the boundary segments run along the
    // boundary nodes in order.
    for (int32_t side = 0; side < sides; side++)
        if (mesh_side(w, side).far_node < 0) calc_invalid();
    for (uint32_t k = 0; k < w.boundary_count; k++)
        if (mesh_side(w, static_cast<int32_t>(2 * k)).far_node !=
            static_cast<int32_t>((k + 1) % w.boundary_count))
            calc_invalid();

    block_derivatives(w, block);
    store_block_boundary_nodes(w, block);
    block.store_position = store_append(w.interior.items, block.interior_nodes);
}

// ---------------------------------------------------------------------------
// The final pass

// Vertices: one fit over all their blocks, or one per sector; edges that are
// no interface: one fit over both their blocks.
static void finish_vertex_and_edge_derivatives(calc_work &w) {
    calc_state *s = w.s;
    const int rf = s->flavour->record_floats;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const calc_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & CALC_VERTEX_ACTIVE)) continue;
        if (!(vertex.flags & CALC_VERTEX_SECTORS)) {
            lsq_sums sums{};
            int32_t use = vertex.first_use;
            do {
                if (!lsq_sums_add(&sums, s->accumulators[use], w.components)) calc_invalid();
                use = calc_use(s, use).next;
            } while (use != vertex.first_use);
            float record[CALC_MAX_RECORD] = {};
            derivatives_or_invalid(w, sums, vertex.y, vertex.value, record);
            do {
                std::memcpy(calc_use(s, use).derivative, record, sizeof(float) * rf);
                use = calc_use(s, use).next;
            } while (use != vertex.first_use);
            continue;
        }
        calc_vertex_sectors(s, static_cast<int32_t>(v), [&](int32_t first, int32_t end) {
            lsq_sums sums{};
            for (int32_t use = first;; use = calc_use(s, use).next) {
                if (!lsq_sums_add(&sums, s->accumulators[use], w.components)) calc_invalid();
                if (use == end) break;
            }
            float record[CALC_MAX_RECORD] = {};
            derivatives_or_invalid(w, sums, vertex.y, vertex.value, record);
            for (int32_t use = first;; use = calc_use(s, use).next) {
                std::memcpy(calc_use(s, use).derivative, record, sizeof(float) * rf);
                if (use == end) break;
            }
        });
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const calc_edge &edge = s->edges[e];
        if (!(edge.flags & CALC_EDGE_ACTIVE) || (edge.flags & CALC_EDGE_INTERFACE)) continue;
        store_read(edge.store_position, w.chain.items, edge.node_count);
        for (uint32_t j = 0; j < edge.node_count; j++) {
            calc_node &n = w.chain[j];
            derivatives_or_invalid(w, n.sums, n.y, n.value, n.derivative[0]);
            std::memcpy(n.derivative[1], n.derivative[0], sizeof n.derivative[0]);
        }
        store_overwrite(edge.store_position, w.chain.items, edge.node_count);
    }
}

// ---------------------------------------------------------------------------

void compute_derivatives(calc_state *s, xfile &model, xfile &results,
                         const calc_progress &progress) {
    calc_work w;
    w.s = s;
    w.model = &model;
    w.results = &results;
    w.components = s->flavour->components;

    // One accumulator per use, zero: an inactive block's uses keep zero.
    s->accumulators.allocate(2 * s->edges.count);

    // Buffers for the largest active block and edge. Every active block must
    // have a mesh, and there must be one.
    uint32_t max_boundary = 0, max_interior = 0, max_mesh = 0, max_chain = 0;
    bool any_block = false;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const calc_block &block = s->blocks[b];
        if (!(block.flags & CALC_BLOCK_ACTIVE)) continue;
        if (!model_block_has_mesh_counts(block) || block.boundary_nodes == MODEL_COUNT_NONE ||
            block.boundary_nodes == 0 || block.first_use < 0)
            calc_invalid();
        any_block = true;
        if (block.boundary_nodes > max_boundary) max_boundary = block.boundary_nodes;
        if (block.interior_nodes > max_interior) max_interior = block.interior_nodes;
        if (block.mesh_edges > max_mesh) max_mesh = block.mesh_edges;
    }
    if (!any_block) calc_invalid();
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const calc_edge &edge = s->edges[e];
        if ((edge.flags & CALC_EDGE_ACTIVE) && edge.node_count != MODEL_COUNT_NONE &&
            edge.node_count > max_chain)
            max_chain = edge.node_count;
    }
    w.nodes.allocate(max_boundary);
    w.interior.allocate(max_interior);
    w.mesh.allocate(max_mesh);
    w.chain.allocate(max_chain);

    read_vertex_values(w);
    read_edge_values(w);
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        calc_block &block = s->blocks[b];
        if (block.flags & CALC_BLOCK_ACTIVE) {
            read_block_mesh(w, block);
        } else {
            if (model_block_has_mesh_counts(block))
                xfseek(model, 10 * int64_t{block.interior_nodes} + 4 * int64_t{block.mesh_edges},
                       1);
            block.store_position = -1;
        }
        if (progress.set_fraction) progress.set_fraction(double(b + 1) / s->blocks.count);
        if (progress.poll) progress.poll();
    }
    finish_vertex_and_edge_derivatives(w);
}

// ---------------------------------------------------------------------------
// The rewritten body

static void write_values(xfile &out, const float *values, int n) {
    for (int i = 0; i < n; i++) xfwrite_f32(out, values[i]);
}

void write_derivatives(const calc_state *s, xfile &out) {
    const int nc = s->flavour->components, rf = s->flavour->record_floats;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const calc_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & CALC_VERTEX_ACTIVE)) continue;
        write_values(out, vertex.value, nc);
        if (!(vertex.flags & CALC_VERTEX_SECTORS)) {
            write_values(out, calc_use(s, vertex.first_use).derivative, rf);
            continue;
        }
        calc_vertex_sectors(s, static_cast<int32_t>(v), [&](int32_t, int32_t end) {
            write_values(out, calc_use(s, end).derivative, rf);
        });
    }
    calc_node node;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const calc_edge &edge = s->edges[e];
        if (!(edge.flags & CALC_EDGE_ACTIVE)) continue;
        for (uint32_t j = 0; j < edge.node_count; j++) {
            store_read(edge.store_position + static_cast<int32_t>(j * sizeof node), &node, 1);
            write_values(out, node.value, nc);
            write_values(out, node.derivative[0], rf);
            if (edge.flags & CALC_EDGE_INTERFACE) write_values(out, node.derivative[1], rf);
        }
    }
    calc_interior_node inner;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const calc_block &block = s->blocks[b];
        if (!(block.flags & CALC_BLOCK_ACTIVE)) continue;
        for (uint32_t i = 0; i < block.interior_nodes; i++) {
            store_read(block.store_position + static_cast<int32_t>(i * sizeof inner), &inner, 1);
            write_values(out, inner.value, nc);
            write_values(out, inner.derivative, rf);
        }
    }
}
