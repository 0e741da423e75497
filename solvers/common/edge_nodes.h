// The nodes along the model edges and their records in the work store.
//
// Every present model edge keeps its mesh nodes (the edge's breaking points,
// its end vertices excluded) as a group of `edge_node` records in the work
// store, in the edge's own direction; the edge's store position names the
// group. `load_edge_nodes` makes them from the model file's mesh section at
// the start of the build, with the prescribed values of Dirichlet edges.
//
// In the store a record takes `EDGE_NODE_BYTES`: its eleven values in the
// program's value type and its two 16-bit row counts, field by field in the
// order below (48 bytes in FIELDLIN, 92 in FIELDHP), so that the store's fixed
// capacity holds the same number of nodes as it was sized for.
//
// This module owns the record and its store form. The meaning of the fields
// during the build and the iterations belongs to the levels and the iteration.
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"

struct edge_node {
    solver_value block_diagonal;  // block part of the diagonal
    solver_value rhs;             // right-hand side; the iterate during the iterations
    solver_value residual;        // the residual during the iterations
    solver_value x;               // metres while the levels are built; then the previous residual
    solver_value y;               // metres while the levels are built; then the previous iterate
    solver_value dirichlet;       // 1 for a prescribed node (block level); after the chain's
                                  //   factorisation the multiplier toward the start vertex
    solver_value chain_link;      // chain part of the coupling to the next node (or end vertex)
    uint16_t rows[2];             // rows stored for the blocks on side 0 and on side 1
    solver_value chain_diagonal;  // chain part of the diagonal; later its inverse pivot
    solver_value block_link;      // block part of the coupling to the next node
    solver_value prescribed;      // prescribed value; the work value, at the end the solution
    solver_value product;         // the operator's accumulator during the iterations
};

constexpr int32_t EDGE_NODE_BYTES = 11 * static_cast<int32_t>(sizeof(solver_value)) + 4;

// Appends the n records to the store at its position (one write), and reads n
// records from it. Raise like work_store_write and work_store_read.
void edge_nodes_write(work_store *ws, const edge_node *nodes, int32_t n);
void edge_nodes_read(work_store *ws, edge_node *nodes, int32_t n);

// Sets the prescribed value of each of the n nodes of edge e from the edge's
// Dirichlet law at the node.
void set_edge_dirichlet_values(const solver_state *s, int32_t e, edge_node *nodes, int32_t n);

// Reads the edge part of the mesh section (the stream at its start): for every
// present edge its nodes' x and y become a new group of records in the work
// store, whose position the edge keeps; the nodes of an absent edge are
// skipped and it keeps -1. A present edge without nodes still gets a position.
// Raises 1 when the store is full, 2 for a failed read (a short file: the end
// of the file).
void load_edge_nodes(solver_state *s, xfile &f);
