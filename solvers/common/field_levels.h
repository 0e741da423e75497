// The three levels of the linear field solver and their build.
//
// After the checks the unknowns of a field problem fall into three levels:
// the interior nodes of each block (the micro level), eliminated once per
// block in minimum-degree order, their factor and the block's boundary rows
// kept in the work store; the nodes along each model edge (the macro level),
// whose chain couplings form a tridiagonal system per edge, factorised by the
// Thomas recurrence; and the model vertices (the framework), whose Schur
// couplings are eliminated like a block's interior. Vertices joined by
// constant-potential edges form one framework unknown, a conductor group.
// The chain matrix M (chain parts and convection, with the framework) is the
// preconditioner of the conjugate gradients (field_iteration.h); everything
// else of the stiffness matrix is applied block by block.
//
// This module owns the levels' own state (`field_levels`, one per run): what
// the model records have no room for (the row counts of vertex records, the
// elimination orders, the conductor groups, the block work buffer and the
// factor buffer) and `build_levels`. The records of the model and of the edge
// nodes are the framework's (solver_model.h, edge_nodes.h); the element
// formulas are field_element.h.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/stream.h"
#include "solvers/common/edge_nodes.h"
#include "solvers/common/solver_model.h"
#include "solvers/common/field_element.h"
#include "solvers/common/sparse_elim.h"

// Bytes of one factor entry and of one interior record in the work store: the
// value type's size and a 16-bit node (6 bytes in FIELDLIN, 10 in FIELDHP);
// two values, a 32-bit ring and four small fields (20 and 28 bytes).
constexpr int32_t FACTOR_ENTRY_BYTES = int32_t(sizeof(solver_value)) + 2;
constexpr int32_t INTERIOR_NODE_BYTES = 2 * int32_t(sizeof(solver_value)) + 12;

// Where a boundary record of the block work buffer came from.
struct boundary_origin {
    int32_t vertex;  // the vertex of a vertex record, -1 for an edge node
    int32_t side;    // the block's side this record lies on (a vertex record: the side it starts)
    int32_t node;    // an edge node's index along its edge (its own direction), -1 a vertex
};

// One boundary record of the block work buffer: the fields of an edge node
// that a block reads and adds to. During the build the value fields hold this
// block's contributions only (they start at 0 and are added to the records
// when the block is stored, so a node met twice along one contour loses
// nothing); during the iterations they hold what the block reads and the
// products it makes.
struct boundary_record {
    boundary_origin origin;
    bool dirichlet;  // the node's value is prescribed
    uint16_t rows;   // entries of its row in the block's store
    solver_value chain_diagonal;
    solver_value chain_link;  // toward the next record along the contour
    solver_value block_link;  // toward the next record along the contour
    solver_value prescribed;  // prescribed value; the work value z during the iterations
    solver_value product;     // the operator's accumulator during the iterations
};

// The block work buffer: one block's boundary records and all its nodes as an
// elimination graph (boundary records first, then the interior nodes in the
// model file's order; a node's index is its place here).
struct block_buffer {
    std::vector<boundary_record> boundary;       // B records in contour order
    std::vector<elim_node<solver_value>> nodes;  // B + I nodes
    std::vector<int32_t> mesh_slots;             // coupling slot of each mesh edge of the file
    std::vector<solver_value> work;              // the solves' work value of each node, by index
    std::vector<uint8_t> file_bytes;             // a part of the block's mesh as read
    std::vector<uint8_t> entry_bytes;            // its rows and factor entries as stored
    int32_t boundary_count = 0;                  // B
    int32_t interior_count = 0;                  // I
};

// A block's factor, loaded for a solve (or the framework's).
struct loaded_factor {
    std::vector<factor_entry<solver_value>> entries;  // rows, then the factor
    std::vector<uint32_t> row_first;                  // first entry of each boundary record's row
    std::vector<int16_t> order;
    std::vector<uint32_t> first;
    std::vector<uint16_t> count;
    std::vector<solver_value> inverse_pivot;
    std::vector<elim_node<solver_value>> interior;  // a block's interior records as stored
    std::vector<boundary_record> boundary;          // a block's boundary records as first loaded
    factor_view<solver_value> view() const { return {order, first, count, inverse_pivot, entries}; }
};

struct field_levels;

// What a program that solves a correction system in every step of an outer
// iteration (the Newton driver) puts in place of the linear solver's own
// terms. Each hook left nullptr keeps the linear solver's behaviour.
struct field_level_hooks {
    // Assembles block b's element terms into the block work buffer (its mesh
    // read, nothing else done yet) in place of the linear element terms.
    void (*assemble_block)(field_levels *lv, int32_t b);
    // Adds edge e's own nonlinear terms to its chain buffer (the pseudo
    // records hold the end vertices' coordinates and sums), after the
    // surface sources and convection and before constant-potential merging.
    void (*edge_terms)(field_levels *lv, int32_t e);
    // The progress window's line and bar of the build: the build shows
    // build_text on build_line and the block level's progress on build_bar,
    // without making a bar of its own.
    int build_line;
    const char *build_text;
    int build_bar;
};

struct field_levels {
    solver_state *s = nullptr;
    field_kind kind{};
    const field_level_hooks *hooks = nullptr;  // nullptr: the linear solver

    // Per block.
    std::vector<int16_t> first_eliminated;   // first node of its elimination order, -1 none
    std::vector<int32_t> interior_position;  // store position of its interior records
    int32_t largest_block_entries = 0;

    // Per side: the row count of the vertex record that starts the side, in
    // the block on that side.
    std::vector<uint16_t> side_rows;

    // Conductor groups (per vertex, per edge).
    std::vector<int32_t> group_head;        // a member's head; -1 for heads and ungrouped vertices
    std::vector<int32_t> next_member;       // a head's first member / a member's next, -1 ends
    std::vector<int32_t> first_group_edge;  // a head's first constant-potential edge, -1 none
    std::vector<int32_t> next_group_edge;   // next edge of the same group, -1 ends
    std::vector<int32_t> heads;             // the heads in table order

    // The framework.
    int32_t framework_position = 0;  // store position of its factor entries
    int32_t framework_entries = 0;
    std::vector<int16_t> framework_order;    // eliminated vertices in order
    std::vector<uint16_t> framework_degree;  // factor entries of each, by vertex
    int32_t regularised_vertices = 0;        // framework pivots that were made positive

    // Buffers.
    block_buffer block;
    coupling_pool<solver_value> couplings;
    loaded_factor factor;  // the factor of factor_owner

    // Unpacked factors kept for the iterations, so that each is unpacked from
    // the work store once: by block, the framework's last. The store keeps
    // the packed bytes and all of the accounting of what a model may hold.
    std::vector<loaded_factor> resident;
    std::vector<uint8_t> resident_ready;  // its factor was unpacked
    int32_t factor_owner = -1;            // the slot whose factor is in `factor`, -1 none
    int32_t pending_slot = -1;            // the slot being unpacked into `factor`
    std::vector<edge_node> chain;         // an edge's nodes between its two vertex pseudo records

    // The edge nodes' records kept unpacked while the iterations run, which
    // read and write every edge's records several times a step; the store
    // has them back when the iterations end.
    std::vector<edge_node> edge_records;  // every present edge's records, edge after edge
    std::vector<int32_t> edge_first;      // by edge: its first record there, -1 absent
    bool edges_resident = false;
};

// The levels of the current run (one per program).
field_levels *field_levels_current();

// Builds the three levels from the mesh section (the model stream at its
// start): the work store, the edge nodes, each present block assembled,
// stored and its interior eliminated, the edge chains built and factorised,
// the vertex conditions, the conductor groups and the framework. Closes the
// model stream after the last block. Raises 1 when memory or the work store
// runs out, 3 for a mesh that is no valid triangulation (a reference outside
// its block, a ring that does not close, a triangle without area) and 2 for a
// failed read; ends through fail_with_message for a block whose material is
// no positive number, or a node below the axis of an axisymmetric problem.
void build_levels(solver_state *s, xfile &model);

// The slot of the framework's factor among the resident ones.
int32_t field_framework_slot(const field_levels *lv);

// Puts the unpacked factor of slot (a block, or field_framework_slot) into
// lv->factor, giving the factor there back to its own slot. Returns true when
// it is in place; false when it has never been unpacked: the caller unpacks
// it into lv->factor now and then calls field_factor_unpacked.
bool field_factor_resident(field_levels *lv, int32_t slot);
void field_factor_unpacked(field_levels *lv);

// Forgets the unpacked factor of one slot (a block's build and the
// framework's build do), or of every slot (build_levels does). Anything else
// that rewrites a factor in the work store must do the same.
void field_factor_drop(field_levels *lv, int32_t slot);
void field_factor_forget(field_levels *lv);

// Reads the records of every present edge from the work store and keeps them
// unpacked: from then on field_edge_read and field_edge_write (and so the
// chain buffer's reads and writes) use them. field_edges_flush writes them
// back to the store and goes back to reading the store.
void field_edges_keep(field_levels *lv);
void field_edges_flush(field_levels *lv);

// Reads the n records of edge e into nodes, and writes them back: the kept
// records while the iterations run, else the work store.
void field_edge_read(field_levels *lv, int32_t e, edge_node *nodes, int32_t n);
void field_edge_write(field_levels *lv, int32_t e, const edge_node *nodes, int32_t n);

// The kind of problem of a state.
field_kind field_kind_of(const solver_state *s);
