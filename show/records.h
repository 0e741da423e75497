// SHOW's memory records of the model and its mesh.
//
// The whole model lives in arrays of linked records: vertices, edges with their
// two edge-uses, blocks (one per contour record of the model file, the outer
// region included) and labels, plus one material per block label. Links are
// 16-bit indices into those arrays, -1 for none; an edge-use is named by the
// reference edge * 2 + side, as in the model file. The mesh and the nodal
// results of the active edges and blocks lie in the large store (loaders.h),
// from which one block's mesh or one edge's node chain at a time is paged into
// the two buffers below.
//
// Every length in these records is in the descriptor's length unit (the files
// hold metres; the readers multiply by the length factor).
//
// This module owns the record layouts, the flag bits, the typed arrays that
// draw on the package's memory budget, and the byte layouts in which node
// chains, mesh edges and interior nodes are kept in the large store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/error.h"
#include "lib/mem.h"

// Limits of the arrays: each of them fitted one 64 KB segment.
enum : int32_t {
    SHOW_MAX_VERTICES = 3640,  // 18 bytes each
    SHOW_MAX_EDGES = 1260,     // 52 bytes each
    SHOW_MAX_BLOCKS = 618,     // 106 bytes each
};

// Number of display types (quantities.h).
constexpr int DISPLAY_TYPE_COUNT = 8;
// Room for the display types of either postprocessor: STRVIEW, which runs on
// these records, has thirteen (show_state.display_type_count says how many).
constexpr int MAX_DISPLAY_TYPES = 13;

// Vertex flags.
enum : uint16_t {
    VV_ACTIVE = 0x02,        // an edge at it is active; it has a value
    VV_AUX = 0x08,           // auxiliary vertex made by meshing
    VV_MULTI_SECTOR = 0x10,  // one derivative per sector of blocks around it
};

// Edge flags; 0x01 and 0x04 belong to the contour code.
enum : uint16_t {
    VE_CONTOUR_A = 0x01,
    VE_ACTIVE = 0x02,      // a block on one of its sides is active
    VE_IN_CONTOUR = 0x04,  // part of the contour being edited
    VE_AUX = 0x08,         // auxiliary edge made by meshing
    VE_TWO_SIDED = 0x10,   // two derivatives per node (an interface edge)
};

// Block flags; 0x01, 0x08 and 0x100 belong to the contour code.
enum : uint16_t {
    VB_CONTOUR_A = 0x01,
    VB_ACTIVE = 0x02,  // its label has a material
    VB_SOURCE = 0x04,  // its label has a volume source
    VB_CONTOUR_B = 0x08,
    VB_NONLINEAR = 0x80,  // its material is a curve
    VB_CONTOUR_C = 0x100,
};

// Label flags: which kinds of object carry it.
enum : uint8_t { VL_VERTEX = 0x01, VL_EDGE = 0x02, VL_BLOCK = 0x04 };

// Material flags.
enum : uint16_t {
    MATERIAL_PRESENT = 0x01,    // a material chunk was read: the block is active
    MATERIAL_NONLINEAR = 0x02,  // the material is a curve
};

// One side of an edge. The side-0 edge-use runs from the edge's start vertex to
// its end vertex, the side-1 edge-use back; the twin is the other side.
struct view_edge_use {
    uint8_t side;         // 0 or 1
    int16_t next;         // next edge-use leaving the same vertex (ring), -1 none
    int16_t vertex;       // the vertex it arrives at, -1 none
    int16_t block;        // the block on its left, -1 none
    float derivative[2];  // derivative of the vertex it leaves, for the sector it borders
};

struct view_vertex {
    float x, y;         // position
    float value;        // nodal value (active vertices only)
    int16_t first_use;  // an edge-use leaving the vertex, -1 for an isolated vertex
    uint16_t flags;     // VV_*
    int16_t label;      // label index, -1 none (also for inactive vertices after loading)
};

struct view_edge {
    uint16_t flags;          // VE_*
    float radius;            // 0 for a straight edge
    float cx, cy;            // arc centre
    int16_t node_count;      // mesh nodes strictly inside the edge, -1 when not meshed
    int32_t store_position;  // node chain in the large store, -1 when inactive
    int16_t label;           // label index, -1 none (also for inactive edges after loading)
    view_edge_use use[2];    // side 0, side 1
};

struct view_block {
    uint16_t flags;          // VB_*
    int16_t inner_list;      // owner: its first inner block; inner block: the next one
    int16_t owner;           // the block that contains this one, -1 none
    int16_t first_use;       // an edge-use of its boundary ring, -1 none (isolated vertex)
    int16_t crossed;         // contour code only
    int16_t interior_nodes;  // counts from the model
    int16_t mesh_edges;      // -1 when the block is not meshed
    int16_t boundary_nodes;
    int32_t store_position;  // its mesh edges and interior nodes in the store, -1 inactive
    int16_t material;        // material index, -1 none (the model's label index until loaded)
    float box[4];            // x min, y min, x max, y max of its boundary nodes
    float minimum[MAX_DISPLAY_TYPES];  // per display type, over its nodes
    float maximum[MAX_DISPLAY_TYPES];
};

struct view_label {
    uint8_t flags;         // VL_*
    int16_t block_index;   // material index once resolved, -1 unresolved
    int16_t edge_index;    // unused, -1
    int16_t vertex_index;  // unused, -1
    char name[17];         // 16 characters and a NUL
};

// One point of a material curve and the cubic of the interval that follows.
struct view_curve_point {
    float x, y, c1, c2, c3;
};

struct label_material {
    uint16_t flags;           // MATERIAL_*
    float property[2];        // the two floats of a constant material (x, y)
    int16_t curve_count;      // points of a curve material, 0 otherwise
    view_curve_point *curve;  // its points (lib/mem), nullptr otherwise
    float source;             // 1 when the label has a volume source, else 0
    float coercive[2];        // coercive force of a magnet along x, y (A/m), 0 0 for none
};

// A mesh half-edge in the mesh-edge buffer: mesh edge k is half-edges 2k (side 0)
// and 2k + 1 (side 1).
struct view_half_edge {
    uint8_t side;  // 0 or 1
    uint8_t mark;  // bit 1: visited in the current pass (picture.h)
    int16_t next;  // next half-edge leaving the same node, -1 none
    int16_t node;  // node it arrives at (index into the node buffer), -1 none
};
constexpr uint8_t HALF_VISITED = 0x02;

// A node in the node buffer. A paged-in block holds its boundary nodes first
// (in boundary order), then its interior nodes; a paged-in edge holds its start
// vertex, its nodes and its end vertex.
struct view_node {
    int16_t first_half;    // a half-edge leaving the node, -1 none
    float x, y;            // position
    float value;           // nodal value
    float derivative[2];   // derivative on the block's side
    float derivative2[2];  // the other side's on a two-sided edge, else a copy
};

// Byte layouts in the large store.
enum : int32_t {
    STORE_CHAIN_NODE = 30,     // first half-edge, x, y, value, derivative, second derivative
    STORE_MESH_EDGE = 12,      // two half-edges of 6 bytes: side, mark, next, node
    STORE_INTERIOR_NODE = 22,  // first half-edge, x, y, value, derivative
};

void store_put_chain_node(uint8_t *p, const view_node &n);
view_node store_get_chain_node(const uint8_t *p);
void store_put_interior_node(uint8_t *p, const view_node &n);
view_node store_get_interior_node(const uint8_t *p);
void store_put_mesh_edge(uint8_t *p, const view_half_edge &h0, const view_half_edge &h1);
void store_get_mesh_edge(const uint8_t *p, view_half_edge &h0, view_half_edge &h1);

// The twin of an edge-use or a mesh half-edge reference.
inline int16_t twin_of(int16_t ref) {
    return static_cast<int16_t>(ref ^ 1);
}

// An array of trivially copyable records in one memory block of lib/mem, so
// that it draws on the package's memory budget. Zero-filled; freed with its
// record. Move-only.
template <class T>
struct mem_array {
    T *data = nullptr;
    int32_t count = 0;  // records

    mem_array() = default;
    mem_array(const mem_array &) = delete;
    mem_array &operator=(const mem_array &) = delete;
    mem_array(mem_array &&o) noexcept : data(o.data), count(o.count) {
        o.data = nullptr;
        o.count = 0;
    }
    mem_array &operator=(mem_array &&o) noexcept {
        if (this != &o) {
            release();
            data = o.data;
            count = o.count;
            o.data = nullptr;
            o.count = 0;
        }
        return *this;
    }
    ~mem_array() { release(); }

    // n zero-filled records (any earlier ones freed). Raises ERR_OUT_OF_MEMORY.
    void allocate(int32_t n) {
        release();
        uint64_t bytes = static_cast<uint64_t>(n > 0 ? n : 0) * sizeof(T);
        if (bytes > 0xFFFFFFF0u) raise_error_code(1);
        data = static_cast<T *>(xalloc(static_cast<uint32_t>(bytes)));
        std::memset(static_cast<void *>(data), 0, static_cast<size_t>(bytes));
        count = n;
    }
    void release() {
        mem_free(data);
        data = nullptr;
        count = 0;
    }
    T &operator[](int32_t i) { return data[i]; }
    const T &operator[](int32_t i) const { return data[i]; }
};
