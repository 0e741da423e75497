// The solvers' picture of a problem: the problem descriptor, the model's
// vertices, edges, blocks and labels, the physical data of the labels, and the
// readers of the descriptor and the model file.
//
// A solver reads three things before it builds anything: the problem
// descriptor (.pbm), which names the other files and gives the problem type,
// class and precision; the model file (.mod), of which it keeps vertices,
// edges, blocks and labels in memory, leaving the stream at the start of the
// mesh section; and the physical data of the labels (physical_data.h). All of
// it lives in one `solver_state` per program, which the frame (solver_frame.h)
// owns and hands to every step.
//
// Links between records are 32-bit indices. A side reference names one of the
// two sides of an edge: edge index times 2 plus the side number, -1 for none;
// the files use the same numbering. Each side's `next` rings the sides leaving
// the same vertex; the contour successor of a side is the ring successor of
// its opposite side, and a block lies on the left of its contour's sides.
//
// The tables are memory blocks (lib/mem.h), so that the program's memory
// budget covers them and their lack is "Out of memory". Every count, size,
// offset and reference read from a file is checked before it is used; ring
// and contour walks that do not close are an invalid file, never followed.
//
// This module owns the records and the two readers. It does not own the data
// records' meaning (physical_data.h), the checks (solver_checks.h) or the
// nodes along the edges (edge_nodes.h).
#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

#include "lib/mem.h"
#include "lib/stream.h"
#include "solvers/common/solver_value.h"
#include "solvers/common/work_store.h"

// ---------------------------------------------------------------------------
// What one solver program accepts

struct solver_limits {
    uint32_t max_vertices;         // vertex records accepted; more is "Out of memory"
    uint32_t max_edges;            // edge records accepted
    uint32_t max_blocks;           // block records accepted
    uint32_t node_limit;           // mesh nodes accepted ("Mesh limit (%ld nodes) exceeded")
    uint32_t work_store_capacity;  // bytes of the work store
};

// The limits of the five solvers.
inline constexpr solver_limits FIELDLIN_LIMITS = {1422, 1927, 3640, 500, 37500};
inline constexpr solver_limits FIELDHP_LIMITS = {838, 1560, 3640, 500, 60000};
inline constexpr solver_limits NONLINEAR_LIMITS = {680, 1560, 3276, 500, 60000};
inline constexpr solver_limits STRFEM_LIMITS = {397, 65535, 3276, 250, 75000};

// ---------------------------------------------------------------------------
// The problem

enum : int16_t {
    PROBLEM_ELECTROSTATICS = 0,
    PROBLEM_MAGNETOSTATICS = 1,
    PROBLEM_HEAT = 2,
    PROBLEM_HEAT_DYNAMICS = 3,
    PROBLEM_STRESS = 4,
};
enum : int16_t { CLASS_PLANE = 0, CLASS_AXISYMMETRIC = 1 };

constexpr int DESCRIPTOR_HEADER_SIZE = 40;
constexpr int DESCRIPTOR_NAME_SIZE = 64;

struct solver_problem {
    uint8_t header[DESCRIPTOR_HEADER_SIZE] = {};  // the descriptor's header as read
    int16_t type = 0;           // PROBLEM_*
    int16_t problem_class = 0;  // CLASS_*
    int16_t precision = 0;      // 0 draft, 1 normal, 2 high
    int16_t flags = 0;          // bit 0 plane strain, bit 1 nonlinear
    std::string descriptor_path;  // full path of the descriptor, as the messages name it
    std::string model_path;       // model file, completed with the descriptor's folder
    std::string data_path;        // physical data file, likewise
    std::string library_path;     // library data file, likewise; the bare folder when none
};

// True for axisymmetric magnetostatics, where potentials are r times A and the
// axis carries conditions of its own.
inline bool problem_is_axisymmetric_magnetostatics(const solver_problem &p) {
    return p.type == PROBLEM_MAGNETOSTATICS && p.problem_class == CLASS_AXISYMMETRIC;
}

// ---------------------------------------------------------------------------
// Model records

// Side references.
inline int32_t side_edge(int32_t side) { return side >> 1; }
inline int32_t side_number(int32_t side) { return side & 1; }
inline int32_t side_opposite(int32_t side) { return side ^ 1; }

struct model_side {
    uint8_t side;        // 0 or 1: which side of its edge this is
    int32_t next;        // next side in the ring around this side's start vertex
    int32_t end_vertex;  // the vertex this side leads to
    int32_t block;       // the block on this side (on its left), -1 none
};

enum : uint8_t {
    EDGE_PRESENT = 0x01,         // set on reading; after resolution: a block beside it is present
    EDGE_DIRICHLET = 0x02,       // prescribed values from its label's law (or the axis)
    EDGE_SURFACE_SOURCE = 0x04,  // surface source from its label
    EDGE_THIRD_KIND = 0x08,      // convection condition from its label
    EDGE_STRAIGHT = 0x10,        // radius 0; set only in axisymmetric magnetostatics
    EDGE_CONST_POTENTIAL = 0x20, // 'U = const', 'Zero flux', 'T = const'
    EDGE_GROUPED = 0x40,         // visited while conductor groups are built
};

struct model_edge {
    uint8_t flags;                  // EDGE_*
    solver_value start_chain_link;  // chain part of the coupling of the start vertex and node 0
    solver_value start_block_link;  // block part of that coupling
    uint16_t node_count;            // mesh nodes along the edge, ends excluded; 0xFFFF none
    int32_t store_position;         // work store position of its edge nodes, -1 absent
    int32_t label;                  // label index, -1 none; after resolution its edge data index
    int32_t law_data;               // edge data index of its label's Dirichlet law, -1 none;
                                    //   kept when the checks take an absent edge's label away
    model_side sides[2];            // side 0 runs from the start vertex to the end vertex
};

enum : uint8_t {
    VERTEX_PRESENT = 0x01,      // set on reading; after resolution: an edge at it is present
    VERTEX_DIRICHLET = 0x02,    // prescribed value
    VERTEX_POINT_SOURCE = 0x04, // point source from its label
    VERTEX_CONST_GROUP = 0x08,  // end of a constant-potential edge (with 0x10 a group head)
    VERTEX_GROUP_HEAD = 0x10,   // set with 0x08; members lose it when the groups are built
};

struct model_vertex {
    uint8_t flags;               // VERTEX_*
    float x, y;                  // metres
    int32_t first_side;          // first side of its ring, -1 for an isolated vertex
    int32_t label;               // label index, -1 none; after resolution its vertex data index
    solver_value prescribed;     // prescribed value; the work value during the iterations
    solver_value chain_diagonal; // chain part of the diagonal; later the framework's inverse pivot
    solver_value block_diagonal; // block part of the diagonal
    solver_value rhs;            // right-hand side; the iterate during the iterations
    solver_value residual;       // iteration vectors
    solver_value prev_residual;
    solver_value prev_iterate;
    solver_value product;
};

enum : uint8_t {
    BLOCK_PRESENT = 0x01,         // set on reading; after resolution: its label has a material
    BLOCK_SOURCE = 0x02,          // volume source
    BLOCK_COERCIVE = 0x04,        // coercive force (magnets)
    BLOCK_DATA_08 = 0x08,         // copied from the data; clear in the linear solvers
    BLOCK_DATA_10 = 0x10,
};

constexpr uint16_t MODEL_COUNT_NONE = 0xFFFF;  // a count field that says "none"

struct model_block {
    uint8_t flags;            // BLOCK_*
    int32_t first_side;       // first side of its contour, -1 none (outer region, isolated vertex)
    uint16_t interior_nodes;  // interior mesh nodes
    uint16_t mesh_edges;      // mesh edges, boundary segments first
    uint16_t boundary_nodes;  // nodes along its contour, MODEL_COUNT_NONE when not meshed
    int32_t label;            // label index, -1 none; after resolution its block data index
    int32_t store_position;   // work store position of its rows and factor, -1 absent
    int32_t entry_count;      // entries of its rows and factor in the store
};

// True when the block's record says it has a mesh (mesh edges, none of them
// the "none" count).
inline bool model_block_has_mesh(const model_block &b) {
    return b.mesh_edges != 0 && b.mesh_edges != MODEL_COUNT_NONE;
}

enum : uint8_t {
    LABEL_VERTEX = 0x01,
    LABEL_EDGE = 0x02,
    LABEL_BLOCK = 0x04,
};

constexpr int LABEL_NAME_LENGTH = 16;

struct label_record {
    uint8_t kinds;                     // LABEL_*: the kinds of records that carry it
    int32_t vertex_data;               // index in each kind's data table, -1 unresolved
    int32_t edge_data;
    int32_t block_data;
    char name[LABEL_NAME_LENGTH + 1];  // the name, its case kept, zero-terminated
};

// ---------------------------------------------------------------------------
// Physical data records of the field solvers (filled by physical_data.h)

enum : uint8_t {
    BLOCK_DATA_MATERIAL = 0x01,  // chunk 0: permittivity, reluctivity or conductivity
    BLOCK_DATA_SOURCE = 0x02,    // chunk 20: charge, current or heat power density
    BLOCK_DATA_COERCIVE = 0x04,  // chunk 40: coercive force
};

struct block_label_data {
    uint8_t flags;                   // BLOCK_DATA_*
    float material_x, material_y;    // along x and y, as the data file stores them
    float source;                    // volume source
    float coercive_x, coercive_y;    // A/m
};

enum : uint8_t {
    EDGE_DATA_LAW = 0x01,           // chunk 100: U0 + a x + b y
    EDGE_DATA_SURFACE = 0x02,       // chunk 110: surface source
    EDGE_DATA_THIRD_KIND = 0x04,    // chunk 120: T0, alpha, beta
    EDGE_DATA_CONST = 0x08,         // chunk 140: constant potential
};

// One edge label carries one kind of condition, so the coefficients share
// places: the law's U0, a, b in 0..2, the surface source in 0, the third kind's
// T0, alpha, beta in 1..3.
enum : int { EDGE_U0 = 0, EDGE_A = 1, EDGE_B = 2, EDGE_SURFACE = 0, EDGE_T0 = 1,
             EDGE_ALPHA = 2, EDGE_BETA = 3 };

struct edge_label_data {
    uint8_t flags;    // EDGE_DATA_*
    float coef[4];    // see EDGE_U0 ...
};

enum : uint8_t {
    VERTEX_DATA_VALUE = 0x01,   // chunk 200: prescribed potential or temperature
    VERTEX_DATA_SOURCE = 0x02,  // chunk 210: point source
};

struct vertex_label_data {
    uint8_t flags;  // VERTEX_DATA_*
    float value;    // the prescribed value or the point source: both chunks store here
};

// ---------------------------------------------------------------------------
// Tables

// A table of plain records in one memory block. Its records start zeroed.
template <class T>
struct solver_table {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    T *items = nullptr;  // the records, nullptr when none
    uint32_t count = 0;  // records in the table

    solver_table() = default;
    solver_table(const solver_table &) = delete;
    solver_table &operator=(const solver_table &) = delete;
    ~solver_table() { release(); }

    // Makes a table of n zeroed records (none for 0). Raises 1 when memory is short.
    void allocate(uint32_t n) {
        release();
        if (n == 0) return;
        items = static_cast<T *>(xalloc(static_cast<uint32_t>(sizeof(T) * n)));
        for (uint32_t i = 0; i < n; i++) new (&items[i]) T{};
        count = n;
    }
    void release() {
        mem_free(items);
        items = nullptr;
        count = 0;
    }
    T &operator[](int64_t i) {
        assert(i >= 0 && i < count);
        return items[i];
    }
    const T &operator[](int64_t i) const {
        assert(i >= 0 && i < count);
        return items[i];
    }
};

// ---------------------------------------------------------------------------
// The state of one solver run

struct solver_state {
    solver_limits limits = FIELDLIN_LIMITS;  // what this program accepts
    solver_problem problem;
    solver_table<model_vertex> vertices;
    solver_table<model_edge> edges;
    solver_table<model_block> blocks;
    solver_table<label_record> labels;  // freed after the checks
    solver_table<block_label_data> block_data;
    solver_table<edge_label_data> edge_data;
    solver_table<vertex_label_data> vertex_data;
    work_store store;

    ~solver_state() { work_store_destroy(&store); }
};

// The side of an edge, by reference.
inline model_side &model_side_at(solver_state *s, int32_t side) {
    return s->edges[side_edge(side)].sides[side_number(side)];
}
// The vertex a side leaves (the one its opposite side leads to).
inline int32_t side_start_vertex(solver_state *s, int32_t side) {
    return model_side_at(s, side_opposite(side)).end_vertex;
}
inline int32_t edge_start_vertex(solver_state *s, int32_t e) {
    return s->edges[e].sides[1].end_vertex;
}
inline int32_t edge_end_vertex(solver_state *s, int32_t e) { return s->edges[e].sides[0].end_vertex; }

// ---------------------------------------------------------------------------
// Readers

// Opens path for binary reading; an empty handle when it cannot be opened or
// is empty or ends in '/' (an empty name completed with its folder).
// A path that names a folder, a FIFO or a device ends the program with a
// message that says so ("%s is a folder", "%s is not a regular file").
xfile solver_open_file(const std::string &path);

// Reads the problem descriptor name names: makes it a full path (when it can
// be made one), gives it the extension ".pbm" when it has none, reads the
// header and the three file names, and completes each relative name with the
// descriptor's folder. Never returns on failure: "Unable to open file %s",
// "Problem descriptor file %s has invalid format" or "IO error while reading
// file %s" (fail_with_message, exit code 2).
void read_problem_descriptor(solver_state *s, const char *name);

// Reads the model stream, open at offset 0, into the vertex, edge, block and
// label tables (of s->problem's type for the axis flag) and leaves it at the
// start of the mesh section. Raises 3 for a bad header, a count, offset or
// reference outside the file or its sections, or a walk that does not close;
// 1 for memory or more records than s->limits accepts; 2 for a failed read
// (a short file: 2 with the end of the file, which the caller counts as 3).
void read_model(solver_state *s, xfile &f);

// Checks the links of the tables: every ring closes and its sides leave its
// vertex, every contour closes and its sides name its block, every reference
// lies in its table. Returns the number of faults found and prints each on
// standard error. For tests.
int solver_model_check(solver_state *s);
