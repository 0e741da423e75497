#include "solvers/common/edge_nodes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "lib/float_bits.h"
#include "solvers/common/solver_checks.h"

// The store form of one record: the fields in their order, packed. The
// record's leading part (seven values and the row counts) and its trailing
// part (four values) each lie in memory in that same order, so a record
// packs as two copies; only the padding between them, if any, is skipped.
constexpr size_t EDGE_NODE_HEAD = offsetof(edge_node, rows) + sizeof(edge_node::rows);
constexpr size_t EDGE_NODE_TAIL_AT = offsetof(edge_node, chain_diagonal);
constexpr size_t EDGE_NODE_TAIL = 4 * sizeof(solver_value);
static_assert(offsetof(edge_node, block_diagonal) == 0 &&
                  offsetof(edge_node, chain_link) == 6 * sizeof(solver_value) &&
                  offsetof(edge_node, rows) == 7 * sizeof(solver_value),
              "the leading fields lie in store order");
static_assert(offsetof(edge_node, product) == EDGE_NODE_TAIL_AT + 3 * sizeof(solver_value) &&
                  sizeof(edge_node) == EDGE_NODE_TAIL_AT + EDGE_NODE_TAIL,
              "the trailing fields lie in store order");
static_assert(EDGE_NODE_HEAD + EDGE_NODE_TAIL == size_t(EDGE_NODE_BYTES), "the store form");

// Records go through the store a batch at a time, through a buffer on the
// stack: the iterations read and write every edge's nodes at every step.
// Where the record has no padding its memory is its store form, and the
// records go to and from the store directly.
static constexpr int32_t EDGE_NODE_BATCH = 32;
static constexpr bool EDGE_NODE_PACKED = sizeof(edge_node) == size_t(EDGE_NODE_BYTES);

void edge_nodes_write(work_store *ws, const edge_node *nodes, int32_t n) {
    if (EDGE_NODE_PACKED) {
        work_store_write(ws, nodes, n * EDGE_NODE_BYTES);
        return;
    }
    uint8_t bytes[EDGE_NODE_BATCH * EDGE_NODE_BYTES];
    for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(EDGE_NODE_BATCH, n - done);
        uint8_t *p = bytes;
        for (int32_t i = 0; i < k; i++, p += EDGE_NODE_BYTES) {
            const auto *r = reinterpret_cast<const uint8_t *>(&nodes[done + i]);
            std::memcpy(p, r, EDGE_NODE_HEAD);
            std::memcpy(p + EDGE_NODE_HEAD, r + EDGE_NODE_TAIL_AT, EDGE_NODE_TAIL);
        }
        work_store_write(ws, bytes, k * EDGE_NODE_BYTES);
        done += k;
    }
}

void edge_nodes_read(work_store *ws, edge_node *nodes, int32_t n) {
    if (EDGE_NODE_PACKED) {
        work_store_read(ws, nodes, n * EDGE_NODE_BYTES);
        return;
    }
    uint8_t bytes[EDGE_NODE_BATCH * EDGE_NODE_BYTES];
    for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(EDGE_NODE_BATCH, n - done);
        work_store_read(ws, bytes, k * EDGE_NODE_BYTES);
        const uint8_t *p = bytes;
        for (int32_t i = 0; i < k; i++, p += EDGE_NODE_BYTES) {
            auto *r = reinterpret_cast<uint8_t *>(&nodes[done + i]);
            std::memcpy(r, p, EDGE_NODE_HEAD);
            std::memcpy(r + EDGE_NODE_TAIL_AT, p + EDGE_NODE_HEAD, EDGE_NODE_TAIL);
        }
        done += k;
    }
}

void set_edge_dirichlet_values(const solver_state *s, int32_t e, edge_node *nodes, int32_t n) {
    const int32_t index = s->edges[e].label;
    for (int32_t i = 0; i < n; i++)
        nodes[i].prescribed = edge_dirichlet_value(s, static_cast<float>(nodes[i].x),
                                                   static_cast<float>(nodes[i].y), index);
}

void load_edge_nodes(solver_state *s, xfile &f) {
    std::vector<edge_node> nodes;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT)) {
            if (edge.node_count != MODEL_COUNT_NONE && edge.node_count > 0)
                xfseek(f, int64_t{8} * edge.node_count, 1);
            edge.store_position = -1;
            continue;
        }
        const int32_t n = edge.node_count == MODEL_COUNT_NONE ? 0 : edge.node_count;
        nodes.assign(static_cast<size_t>(n), edge_node{});
        for (edge_node &node : nodes) {
            node.x = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
            node.y = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
        }
        if (edge.flags & EDGE_DIRICHLET)
            set_edge_dirichlet_values(s, static_cast<int32_t>(e), nodes.data(), n);
        edge.store_position = work_store_tell(&s->store);
        edge_nodes_write(&s->store, nodes.data(), n);
    }
}
