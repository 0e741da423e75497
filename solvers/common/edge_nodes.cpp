#include "solvers/common/edge_nodes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/float_bits.h"
#include "solvers/common/solver_checks.h"

// The store form of one record: the fields in their order, packed.
static uint8_t *edge_node_put(uint8_t *p, solver_value v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
static const uint8_t *edge_node_get(const uint8_t *p, solver_value &v) {
    std::memcpy(&v, p, sizeof v);
    return p + sizeof v;
}

static void edge_node_pack(const edge_node &n, uint8_t *p) {
    for (solver_value v : {n.block_diagonal, n.rhs, n.residual, n.x, n.y, n.dirichlet,
                           n.chain_link})
        p = edge_node_put(p, v);
    std::memcpy(p, n.rows, sizeof n.rows);
    p += sizeof n.rows;
    for (solver_value v : {n.chain_diagonal, n.block_link, n.prescribed, n.product})
        p = edge_node_put(p, v);
}

static void edge_node_unpack(const uint8_t *p, edge_node &n) {
    for (solver_value *v : {&n.block_diagonal, &n.rhs, &n.residual, &n.x, &n.y, &n.dirichlet,
                            &n.chain_link})
        p = edge_node_get(p, *v);
    std::memcpy(n.rows, p, sizeof n.rows);
    p += sizeof n.rows;
    for (solver_value *v : {&n.chain_diagonal, &n.block_link, &n.prescribed, &n.product})
        p = edge_node_get(p, *v);
}

// Records go through the store a batch at a time, through a buffer on the
// stack: the iterations read and write every edge's nodes at every step.
static constexpr int32_t EDGE_NODE_BATCH = 32;

void edge_nodes_write(work_store *ws, const edge_node *nodes, int32_t n) {
    uint8_t bytes[EDGE_NODE_BATCH * EDGE_NODE_BYTES];
    for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(EDGE_NODE_BATCH, n - done);
        for (int32_t i = 0; i < k; i++)
            edge_node_pack(nodes[done + i], bytes + i * EDGE_NODE_BYTES);
        work_store_write(ws, bytes, k * EDGE_NODE_BYTES);
        done += k;
    }
}

void edge_nodes_read(work_store *ws, edge_node *nodes, int32_t n) {
    uint8_t bytes[EDGE_NODE_BATCH * EDGE_NODE_BYTES];
    for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(EDGE_NODE_BATCH, n - done);
        work_store_read(ws, bytes, k * EDGE_NODE_BYTES);
        for (int32_t i = 0; i < k; i++)
            edge_node_unpack(bytes + i * EDGE_NODE_BYTES, nodes[done + i]);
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
