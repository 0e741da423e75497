// Nodal derivatives of a solved field, block by block, and the results body
// they are computed from.
//
// The solver's results body holds the nodes' values only, in the node order
// (active vertices, then the nodes of active edges in the edges' own
// direction, then the interior nodes of active blocks in the model file's
// order). Each node gets its least-squares gradient (calc_lsq.h) over its mesh
// neighbours, one block at a time, so that the fit never reaches across an
// edge where the derivative may jump:
// - an interior node fits over its whole ring;
// - a node of an interface edge gets one fit for each of its two blocks;
// - a node of any other edge, and a vertex, sums the fits of its blocks (a
//   multi-sector vertex per sector, calc_model.h).
//
// One block's mesh is in memory at a time. The edges' node chains and the
// blocks' interior nodes live in the large store (lib/bigstore.h); the
// records are kept there as they are in memory, since nothing but this
// program reads them.
//
// The results body must have exactly the size the model gives it: a body
// that already holds derivatives (written by a calculator before) is
// recognised by its size and left alone, any other size is an invalid file.
//
// This module owns the block pass, the final pass and the layout of the
// rewritten body.
#pragma once

#include <cstdint>

#include "derivs/calc_model.h"
#include "lib/stream.h"

constexpr int RESULTS_HEADER_SIZE = 44;  // "KR 300", time stamp, 34 zero bytes

// A node on a block's boundary (a vertex or an edge node) in the block
// buffer, and an edge node in its chain in the large store.
struct calc_node {
    int32_t ring;                          // in the block buffer: a mesh side leaving it, -1 none
    float x, y;                            // metres
    float value[CALC_MAX_COMPONENTS];      // the calculator's value
    lsq_sums sums;                         // in a chain: the sums of the blocks passed so far
    lsq_sums block_sums;                   // in the block buffer: its sums over this block
    float derivative[2][CALC_MAX_RECORD];  // derivative for side 0, for side 1 (once finished;
                                           //   an edge that is no interface has both the same)
};

// An interior node of the block being computed, and in the large store.
struct calc_interior_node {
    int32_t ring;                       // a mesh side leaving it
    float x, y;                         // metres
    float value[CALC_MAX_COMPONENTS];   // the calculator's value
    float derivative[CALC_MAX_RECORD];  // its derivative record
};

// One side of a mesh edge of the block being computed. Sides are named like
// edge-uses: mesh edge index times 2 plus the side.
struct calc_mesh_side {
    int32_t next;      // next side leaving the same node
    int32_t far_node;  // the node it leads to: boundary nodes first, then interior nodes
};

struct calc_mesh_edge {
    calc_mesh_side sides[2];  // side 0 of boundary mesh edge k leads from boundary node k to k + 1
};

// What the computation reports while it runs; both may be nullptr.
struct calc_progress {
    void (*set_fraction)(double fraction);  // 0..1 of the blocks done
    void (*poll)();                         // the cancel key; may end the program
};

// Bytes of the body after the header: as the solver writes it, and as the
// calculator rewrites it. Use the activity and sector flags.
int64_t calc_plain_body_bytes(const calc_state *s);
int64_t calc_rewritten_body_bytes(const calc_state *s);

// How a results file's header and size were found.
enum calc_results_kind {
    CALC_RESULTS_PLAIN,      // the solver's body: to be rewritten
    CALC_RESULTS_REWRITTEN,  // the body already holds the derivatives
};

// Checks the results stream's header ("KR", a version not above " 300") and
// its length, and leaves the stream after the header; header is filled with
// the 44 bytes. Raises 3 for a bad header, a length that is neither the plain
// nor the rewritten body's, or a plain body with a value that is not finite;
// 2 for a failed read.
calc_results_kind check_results_file(const calc_state *s, xfile &results,
                                     uint8_t header[RESULTS_HEADER_SIZE]);

// Reads the node values from the results stream (after its header, a plain
// body) and the meshes from the model stream (at its mesh section), and
// computes every node's derivatives into the records and the large store.
// Raises 3 for a mesh that does not hold together, an active block without a
// mesh, no active block, or a derivative that is not finite; 1 when
// memory is short; 2 for a failed read or store transfer.
void compute_derivatives(calc_state *s, xfile &model, xfile &results,
                         const calc_progress &progress);

// Writes the rewritten body (vertices, edges, blocks) to out, positioned
// after the header. Raises 2 for a failed write or store read.
void write_derivatives(const calc_state *s, xfile &out);
