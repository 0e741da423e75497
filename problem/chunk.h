// Data chunks: the tag table of the physical data file and the chains of chunk
// nodes that hold a label's chunks in memory.
//
// A label's physical data is a list of chunks: int16 size (2 + data bytes),
// uint16 tag (low byte the chunk id, bit 15 nonlinear data, bit 14 a material
// curve, set only with bit 15; bits 8 to 13 zero), then the data, 32-bit
// floats or a curve. chunk_spec_of tells the size of every known id.
//
// In memory a label's chunks run through one chain of 32-byte pool records
// (chunk nodes), in file order. A first node holds a chunk's size and tag and
// its first 22 data bytes, each continuation node 26 more:
//    0  byte   flags: bit 0 the pool's free mark, bit 1 (CHUNK_NODE_FIRST) first node
//    1  byte   spare, 0
//    2  uint32 link to the next node: the chunk's continuation, or the first
//              node of the label's next chunk, or 0 at the chain's end
//    6  int16  size  \  first node only; a continuation's data starts at 6
//    8  uint16 tag   /
//   10  22 data bytes (first node)
// A link is the node's running index in its pool plus 1 (0 for none). The
// cursor functions read and write chunk data across the nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/pool.h"

enum label_kind : int {
    KIND_BLOCK = 0,
    KIND_EDGE = 1,
    KIND_VERTEX = 2,
    LABEL_KIND_COUNT = 3,
};

constexpr uint16_t CHUNK_NONLINEAR = 0x8000;  // tag bit: nonlinear data
constexpr uint16_t CHUNK_CURVE = 0x4000;      // tag bit: a material curve (with CHUNK_NONLINEAR)
constexpr uint16_t CHUNK_ID_MASK = 0x00FF;    // tag bits of the chunk id

// Chunk ids; values are 32-bit floats, lengths in metres (see chunk_spec_of
// for the sizes).
enum : uint8_t {
    CHUNK_MATERIAL = 0,          // block: permittivity / reluctivity / conductivity x, y; or a curve
    CHUNK_SOURCE = 20,           // block: charge / current density / heat power; heat: or a curve
    CHUNK_SPECIFIC_HEAT = 30,    // block, heat: specific heat per volume
    CHUNK_COERCIVE_FORCE = 40,   // block, magnetostatics: coercive force x, y
    CHUNK_ELASTIC = 50,          // block, stress: E1 E2 E3 nu12 nu13 nu23 G12
    CHUNK_EXPANSION = 60,        // block, stress: alpha1 alpha2 alpha3 dT and a kept float
    CHUNK_BODY_FORCE = 70,       // block, stress: c0, c1, c2 of both components
    CHUNK_ALLOWABLE = 90,        // block, stress: allowable tensile and compressive stress
    CHUNK_EDGE_VALUE = 100,      // edge: prescribed U0, a, b of U0 + a first + b second
    CHUNK_SURFACE_SOURCE = 110,  // edge: surface charge, current, heat flux
    CHUNK_CONVECTION = 120,      // edge, heat: T0, alpha, beta (nonlinear when beta != 0)
    CHUNK_NO_DATA = 140,         // edge: constant potential, zero flux, constant temperature
    CHUNK_DISPLACEMENT_1 = 150,  // edge, stress: first displacement law c0, c1, c2
    CHUNK_DISPLACEMENT_2 = 151,  // edge, stress: second displacement law
    CHUNK_SURFACE_FORCE = 160,   // edge, stress: surface force, both components
    CHUNK_PRESSURE = 170,        // edge, stress: P0, Px, Py
    CHUNK_VERTEX_VALUE = 200,    // vertex: prescribed potential or temperature
    CHUNK_POINT_SOURCE = 210,    // vertex: charge, linear current, heat source
    CHUNK_FIXED_1 = 220,         // vertex, stress: fixed first displacement
    CHUNK_FIXED_2 = 221,         // vertex, stress: fixed second displacement
    CHUNK_FORCE = 230,           // vertex, stress: force, both components
    CHUNK_SUPPORT_1 = 240,       // vertex, stress: elastic support k, d0 of the first component
    CHUNK_SUPPORT_2 = 241,       // vertex, stress: elastic support of the second component
};

// One known chunk id.
struct chunk_spec {
    uint8_t id;         // chunk id
    label_kind kind;    // the kind of label that carries it
    int16_t size;       // the size word of its linear form (2 + data bytes)
    bool curve_allowed; // may also be a curve (tag bits 15 and 14)
};

// The size and kind of chunk id for a label kind, or nullptr when the kind has no such id
// (readers skip such chunks by their size).
const chunk_spec *chunk_spec_of(int kind, unsigned id);

// The size word of a curve chunk of n points: 20 * (n + 1).
constexpr int32_t curve_chunk_size(int32_t n) { return 20 * (n + 1); }

constexpr int CHUNK_NODE_SIZE = 32;        // bytes of a node
constexpr int CHUNK_NODE_FIRST_DATA = 10;  // data start in a first node
constexpr int CHUNK_NODE_NEXT_DATA = 6;    // data start in a continuation
constexpr int CHUNK_FIRST_CAPACITY = CHUNK_NODE_SIZE - CHUNK_NODE_FIRST_DATA;  // 22
constexpr int CHUNK_NEXT_CAPACITY = CHUNK_NODE_SIZE - CHUNK_NODE_NEXT_DATA;    // 26
constexpr uint8_t CHUNK_NODE_FIRST = 0x02;  // flags bit of a first node

using chunk_link = uint32_t;  // node's running index + 1; 0 = none

// Where chunk data is read or written: a node and a byte position in it.
// Position 0 stands for the start of a first node's data (byte 10).
struct chunk_cursor {
    chunk_link node;   // current node, 0 for none
    int16_t position;  // byte position in the node, 0 or 6 .. 32
};

// Nodes a chunk of n data bytes takes: 1 when n <= 22, else 1 + ceil((n - 22) / 26).
int chunk_node_count(int32_t data_bytes);

// A zeroed node from the pool, marked as a first node when first is non-zero,
// with a null link. Raises ERR_OUT_OF_MEMORY when the pool cannot grow.
chunk_link new_chunk_node(pool *nodes, int first);

// The node's bytes (CHUNK_NODE_SIZE of them). link must be a live node.
uint8_t *chunk_node_bytes(pool *nodes, chunk_link link);

// The node's link to the next node; and setting it.
chunk_link chunk_node_next(pool *nodes, chunk_link link);
void chunk_node_set_next(pool *nodes, chunk_link link, chunk_link next);

// 1 for a first node.
int chunk_node_is_first(pool *nodes, chunk_link link);

// The size and tag words of a first node; and setting them.
int16_t chunk_node_size(pool *nodes, chunk_link link);
uint16_t chunk_node_tag(pool *nodes, chunk_link link);
void chunk_node_set_header(pool *nodes, chunk_link link, int16_t size, uint16_t tag);

// Writes count bytes at the cursor and moves it on. At a node's end (byte 32)
// it goes on at byte 6 of the chunk's next continuation node, which is
// appended (linked in right after the current node) when there is none.
// Raises ERR_OUT_OF_MEMORY when a node cannot be had.
void chunk_write_bytes(pool *nodes, const void *source, size_t count, chunk_cursor &cursor);

// Reads count bytes at the cursor and moves it on, following the chunk's
// continuation nodes. Raises ERR_INVALID_DATA when the chunk's nodes end first
// (no next node, or the next node starts another chunk).
void chunk_read_bytes(pool *nodes, void *destination, size_t count, chunk_cursor &cursor);

// Frees every node of a chain from link on (to the chain's end).
void chunk_free_chain(pool *nodes, chunk_link link);

// The link of the node after the last node of the chunk that starts at first
// (the next chunk's first node, or 0).
chunk_link chunk_after(pool *nodes, chunk_link first);
