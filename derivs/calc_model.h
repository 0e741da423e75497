// The derivative calculators' picture of a solved problem: their own compact
// records of the model, which blocks, edges and vertices carry results, where
// a node gets more than one derivative, and the order of a vertex's sectors.
//
// The model and the descriptor are read by the solvers' readers
// (solvers/common/solver_model.h), which check every count, reference and
// walk; `read_model` then keeps what the calculators need in the records
// below and frees the solver's tables.
//
// Activity is the solvers' presence: a block is active when its label's data
// has a material, an edge when a block beside it is active, a vertex when an
// edge at it is active. The calculator counts on these rules giving the
// solver's sets of nodes, since the results file holds no counts.
//
// Where the field's derivative may jump the calculator keeps one derivative
// per side or per sector:
// - an interface edge is an active edge whose two blocks are both active and
//   which is labelled or separates blocks of different data; each of its
//   nodes gets a derivative for side 0 and one for side 1;
// - a multi-sector vertex is an active vertex where n interface edges meet
//   and, g = 1 when an edge-use of its ring borders an inactive block (else
//   0), n + g >= 2; it gets one derivative per sector (n + g of them).
//
// Edge-uses are the two sides of an edge, named by side references (edge
// index times 2 plus the side, -1 none) as in the model file. The ring of a
// vertex (the uses leaving it, linked by `next`) runs clockwise, and the block
// on the left of a use is the wedge between the use before it in the ring
// and the use itself.
//
// This module owns the records, the flags and the sector walk. The sums and
// derivatives at the nodes are calc_derivs.h's.
#pragma once

#include <cstdint>
#include <string>

#include "derivs/calc_lsq.h"
#include "lib/stream.h"
#include "solvers/common/solver_model.h"

struct calc_state;

// What one calculator computes; POSTCALC's is in postcalc.h.
struct calc_flavour {
    int components;        // values per node in the results (1 potential, 2 displacements)
    int record_floats;     // floats of one derivative record (2 gradient, 3 strains)
    uint8_t material_tag;  // data chunk id that makes a block active
    solver_limits limits;  // model records accepted (more is "Out of memory")
    // Turns the solver's value of a node at height y into the calculator's
    // value, in place. Returns false, the value unchanged, when that value is
    // beyond the node values' bound (FLOAT_BOUND_NODE_VALUE).
    bool (*adjust_value)(const calc_state *s, float y, float *value);
    // The derivative record of a node at height y with value value from the
    // sums over its neighbours. Returns false when a record is not finite.
    bool (*derivative_record)(const calc_state *s, const lsq_sums &sums, float y,
                              const float *value, float *record);
};

enum : uint8_t {
    CALC_VERTEX_ACTIVE = 0x01,   // an edge at it is active: it has a node
    CALC_VERTEX_SECTORS = 0x02,  // multi-sector: one derivative per sector
};

struct calc_vertex {
    float x, y;                        // metres
    float value[CALC_MAX_COMPONENTS];  // the calculator's value (see adjust_value)
    int32_t first_use;                 // a use of its ring, -1 isolated; after activity
                                       //   the first use of an active edge
    uint8_t flags;                     // CALC_VERTEX_*
};

enum : uint8_t {
    CALC_EDGE_ACTIVE = 0x01,     // a block beside it is active: its nodes have values
    CALC_EDGE_LABELLED = 0x02,   // the model edge has a label (cleared on inactive edges)
    CALC_EDGE_INTERFACE = 0x04,  // one derivative per side
};

struct calc_edge_use {
    int32_t next;                       // next use around its start vertex (clockwise)
    int32_t far_vertex;                 // the vertex it leads to
    int32_t block;                      // the block on its left, -1 none
    float derivative[CALC_MAX_RECORD];  // when finished: the derivative of its start
                                        //   vertex over its sector (or the vertex's only one)
};

struct calc_edge {
    uint8_t flags;           // CALC_EDGE_*
    uint16_t node_count;     // mesh nodes along it, ends excluded; MODEL_COUNT_NONE none
    int32_t store_position;  // large store position of its node chain, -1 inactive
    calc_edge_use uses[2];   // side 0 runs from its start vertex to its end vertex
};

enum : uint8_t {
    CALC_BLOCK_ACTIVE = 0x01,  // its label's data has a material
};

struct calc_block {
    uint8_t flags;            // CALC_BLOCK_*
    int32_t first_use;        // a use of its contour, -1 none (outer region, isolated vertex)
    uint16_t interior_nodes;  // interior mesh nodes
    uint16_t mesh_edges;      // mesh edges, boundary segments first
    uint16_t boundary_nodes;  // nodes along its contour, MODEL_COUNT_NONE when not meshed
    int32_t store_position;   // large store position of its interior nodes, -1 inactive
    int32_t label;            // label index, -1 none; after activity its block data index
};

// The state of one calculator run: the problem, the records, the accumulators
// (two per edge, one per use, indexed by the use's side reference) and the
// readers' state.
struct calc_state {
    const calc_flavour *flavour = nullptr;
    solver_state reader;  // descriptor, then the model as the solvers read it
    solver_table<calc_vertex> vertices;
    solver_table<calc_edge> edges;
    solver_table<calc_block> blocks;
    solver_table<uint8_t> materials;      // per block data index: 1 when it has a material
    solver_table<lsq_sums> accumulators;  // per use: its start vertex's sums over its block
    std::string results_path;             // the results file, for the messages
};

// The use by reference, and its relatives.
inline calc_edge_use &calc_use(calc_state *s, int32_t use) {
    return s->edges[side_edge(use)].uses[side_number(use)];
}
inline const calc_edge_use &calc_use(const calc_state *s, int32_t use) {
    return s->edges[side_edge(use)].uses[side_number(use)];
}
inline int32_t calc_use_start_vertex(const calc_state *s, int32_t use) {
    return calc_use(s, side_opposite(use)).far_vertex;
}
inline bool calc_use_is_interface(const calc_state *s, int32_t use) {
    return s->edges[side_edge(use)].flags & CALC_EDGE_INTERFACE;
}
// True when the use's block is an active block.
bool calc_use_block_active(const calc_state *s, int32_t use);

// ---------------------------------------------------------------------------
// Reading and activity

// Reads the model stream (at offset 0) with the solvers' reader, under the
// flavour's limits, and builds the vertex, edge and block records; the label
// table stays in s->reader for the label resolution. Leaves the stream at the
// mesh section. Raises like the solvers' read_model: 3 for an invalid file,
// 1 for memory or too many records, 2 for a failed read.
void read_model(calc_state *s, xfile &f);

// Matches the block labels against the data file, then the library file (a
// file that cannot be opened is skipped), byte for byte, the first record of
// a name resolving the first unresolved label of that name; each resolved
// label gets the next block data index and its material word. Edge and vertex
// labels are not resolved. Never returns on a fatal message: "%s: invalid
// file format" (the data file), "Unresolved %s label: %s" ("block").
void resolve_block_labels(calc_state *s);

// Reads the chunks of one data record (bytes of them, the stream at the
// first) and returns 1 when one of them has the material tag, else 0. Raises
// 3 for a chunk that does not fit the record.
int has_material_field(xfile &f, uint8_t material_tag, int32_t bytes);

// Resolves the block labels and sets the activity, interface and sector flags
// of all records; each block's label becomes its block data index.
void set_activity_flags(calc_state *s);

// Every edge that is not active loses its labelled flag.
void clear_inactive_edge_flags(calc_state *s);

// 1 when vertex v has an active edge, which then becomes its first use; else 0.
int vertex_is_present(calc_state *s, int32_t v);

// 1 when the active vertex v has sectors (n + g >= 2, above), else 0.
int vertex_has_sectors(const calc_state *s, int32_t v);

// Checks the records against the rules above: every vertex ring closes and
// leaves its vertex, every contour closes and names its block, an active
// vertex starts at a use of an active edge, and the activity, interface and
// sector flags are what the blocks give. Returns the number of faults and
// prints each on standard error. For tests.
int calc_model_check(const calc_state *s);

// ---------------------------------------------------------------------------
// Sectors

// Walks the sectors of multi-sector vertex v in their fixed order: from S,
// the first interface use of its ring from its first use, each sector runs
// clockwise over the uses after the previous sector's end up to and
// including its own end, which is the next interface use or, once per
// vertex, the first use with an inactive block. The last sector ends at S.
// Calls sector(first, end) for each, first being the use after the previous
// end, and returns the number of sectors (n + g).
template <class Sector>
int calc_vertex_sectors(const calc_state *s, int32_t v, Sector &&sector);

// The sector ends of vertex v (the writer's order), or its first use alone
// when it has no sectors; for tests and the writer.
int calc_vertex_record_uses(const calc_state *s, int32_t v, int32_t *uses, int capacity);

// Number of derivative records vertex v writes: its sectors, or 1.
int calc_vertex_record_count(const calc_state *s, int32_t v);

// ---------------------------------------------------------------------------

template <class Sector>
int calc_vertex_sectors(const calc_state *s, int32_t v, Sector &&sector) {
    const int32_t first = s->vertices[v].first_use;
    int32_t start = first;
    while (!calc_use_is_interface(s, start)) {
        start = calc_use(s, start).next;
        assert(start != first);
    }
    const int32_t S = start;
    int count = 0;
    int inactive_met = 0;
    int32_t current = S;
    do {
        const int32_t sector_first = calc_use(s, current).next;
        for (;;) {
            current = calc_use(s, current).next;
            if (calc_use_is_interface(s, current)) break;
            if (calc_use_block_active(s, current)) continue;
            if (inactive_met++ == 0) break;
        }
        sector(sector_first, current);
        count++;
    } while (current != S);
    return count;
}
