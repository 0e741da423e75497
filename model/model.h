// The model of the geometry editor: a planar half-edge graph in element pools.
//
// Vertices, edges (straight or circular arcs) whose two sides are half-edges,
// contour records (one per contour of a face: a block's own record holds its
// outer contour, records owned by it hold its inner contours, its isolated
// vertices and, after meshing, its pieces), labels, and per meshed piece its
// interior mesh nodes and mesh edges, kept aside in paged memory by the mesh
// store (mesh_store.h).
//
// Every record lives in a pool slot and is named by its running index in that
// pool; links between records are these 32-bit indices, never pointers, so a
// pool chunk or a stored mesh means the same wherever it lies. A half-edge is
// named by a reference: edge index times 2 plus side, -1 for none (the same
// numbering the model file uses). The pools are compacted before a save, so
// the indices of live records are then 0 .. count - 1 and are the file's
// indices.
//
// Invariants (checked by model_check):
// - The half-edges leaving a vertex form a ring through `next`, clockwise by
//   departure direction. A ring of one half-edge points at itself.
// - The contour successor of half-edge h is the ring successor of h's twin;
//   the contour's record lies on the left. A block proper's outer contour runs
//   counter-clockwise, its inner contours clockwise.
// - Every half-edge of a contour names the contour's record; the record's start
//   is one of them. Owned records sit in their owner's chain.
// - An isolated vertex has BLOCK_ISOLATED|BLOCK_EMPTY on its own contour record,
//   whose start is the vertex; the vertex's link names that record.
// - The outer region is a record with no contour and no owner; it always exists.
// - Auxiliary vertices and edges exist only in blocks that are meshed or being
//   meshed.
//
// This module owns the records, the model state, the label list and the hooks
// through which the topology asks for drawing and mesh removal. It does not
// draw, and it does not know the file format (model_file.h).
#pragma once

#include <cstdint>
#include <string>

#include "problem/label_name.h"

struct pool;
struct spatial_index;

// Vertex flags (bit 0 of the first byte is the pool's free mark).
enum : uint16_t {
    VERTEX_SELECTED = 0x02,
    VERTEX_MESH = 0x04,          // a node of a mesh, counted in node_total
    VERTEX_USER_SPACING = 0x08,  // spacing set by the user
    VERTEX_ISOLATED = 0x10,      // no edge: `entry` names its contour record
    VERTEX_AUX = 0x20,           // end of a splitting chord or hole bridge
    VERTEX_NEW = 0x40,           // made by the current insertion, not settled
};

// Edge flags.
enum : uint16_t {
    EDGE_SELECTED = 0x02,
    EDGE_MESH = 0x04,     // its breaking points belong to a mesh (counted)
    EDGE_AUX = 0x08,      // a splitting chord or hole bridge made by meshing
    EDGE_PENDING = 0x10,  // a new edge not yet linked into the model
};

// Contour record flags.
enum : uint16_t {
    BLOCK_SELECTED = 0x02,
    BLOCK_RESERVED = 0x04,  // carried from file to file unchanged
    BLOCK_MESHED = 0x08,
    BLOCK_EMPTY = 0x10,     // every edge of the contour has this record on both sides
    BLOCK_ISOLATED = 0x20,  // the contour is an isolated vertex
    BLOCK_AUX = 0x40,       // the contour contains auxiliary edges
};

// Label flags (recomputed before every save).
enum : uint16_t {
    LABEL_BLOCK = 0x02,
    LABEL_EDGE = 0x04,
    LABEL_VERTEX = 0x08,
};

// An edge index with this bit names a slot of the pending pool instead of the
// edge pool; half-edge references of pending edges carry it shifted by one.
constexpr int32_t EDGE_IN_PENDING = 0x20000000;

// A mesh half-edge's node with this bit names a boundary node (its index in the
// boundary node pool) instead of an interior node.
constexpr int32_t MESH_BOUNDARY_NODE = 0x40000000;

struct editor_vertex {
    uint16_t flags;  // VERTEX_*
    float x, y;      // length unit of the problem
    int32_t entry;   // a half-edge leaving the vertex; with VERTEX_ISOLATED its
                     // contour record; -1 while neither exists
    float spacing;   // mesh spacing, length unit; 0 = not set
    int16_t label;   // label index, -1 none
};

struct half_edge {
    uint8_t side;    // 0 or 1: which half of its edge this is
    int32_t next;    // ring successor: next half-edge leaving the same vertex
    int32_t vertex;  // destination vertex; the origin is the twin's destination
    int32_t block;   // contour record on the left, -1 none
};

// An arc runs counter-clockwise about its centre from the destination of its
// side-1 half-edge to the destination of its side-0 half-edge.
struct editor_edge {
    uint16_t flags;     // EDGE_*
    float radius;       // 0 straight, else the arc's radius (> 0), length unit
    float cx, cy;       // arc centre, length unit (arcs only)
    int16_t label;      // label index, -1 none
    half_edge half[2];  // side 0 then side 1
};

struct editor_block {
    uint16_t flags;           // BLOCK_*
    uint16_t interior_nodes;  // interior mesh node count
    uint16_t mesh_edges;      // mesh edge count (boundary and interior)
    int16_t node_pages;       // first page of the stored interior nodes, -1 none
    int16_t edge_pages;       // first page of the stored mesh edges, -1 none
    int32_t owner;            // the block proper it belongs to, -1 for a block proper
    int32_t next;             // next record in the owner's chain, -1 none
    int32_t start;            // a half-edge of the contour; with BLOCK_ISOLATED the
                              // vertex; -1 for the outer region
    int16_t label;            // label index, -1 none
};

struct editor_label {
    uint16_t flags;                  // LABEL_*
    char name[LABEL_NAME_SIZE + 1];  // zero-terminated
};

// A node of the mesh of the piece being meshed, loaded or drawn. Boundary nodes
// are copied from the vertices and breaking points of the piece's contour.
struct editor_mesh_node {
    uint16_t key;  // front key (twice the front angle), 65000 parks; for a boundary
                   // node copied from a vertex, first the vertex's flags
    float x, y;    // length unit
    int32_t half;  // a mesh half-edge leaving the node (mesh edge * 2 + side), -1 none
};

struct mesh_half_edge {
    uint8_t side;  // 0 or 1
    int32_t next;  // ring successor around the node it leaves, -1 none
    int32_t node;  // node it arrives at: interior index, or boundary index |
                   // MESH_BOUNDARY_NODE; -1 none
};

struct editor_mesh_edge {
    mesh_half_edge half[2];
};

struct mesh_point {
    float x, y;  // a breaking point, length unit
};

struct model_state;

// Drawing modes of the drawing hooks.
enum { DRAW_NORMAL = 0, DRAW_HIGHLIGHT = 1, DRAW_ERASE = 2 };

// What the model asks of the editor around it. Any hook may be null: drawing
// and messages are then skipped. remove_block_mesh null falls back to
// model_forget_block_mesh, which cannot take out auxiliary edges.
struct model_hooks {
    void *ctx;
    void (*draw_edge)(void *ctx, model_state *m, int32_t edge, int mode);
    void (*draw_vertex)(void *ctx, model_state *m, int32_t vertex, int mode);
    void (*redraw_model)(void *ctx, model_state *m);
    void (*draw_block_mesh)(void *ctx, model_state *m, int32_t block);  // loaded pools
    void (*draw_block_contours)(void *ctx, model_state *m, int32_t block);
    void (*remove_block_mesh)(void *ctx, model_state *m, int32_t block);
    void (*status)(void *ctx, const char *text);    // status line, first char = kind
    int (*break_requested)(void *ctx);              // nonzero when Esc or Ctrl-C is pending
    int (*confirm_cancel_mesh_loading)(void *ctx);  // nonzero for "Yes"
};

// Display options.
enum : uint16_t { SHOW_SPACING = 1, SHOW_BREAKING_POINTS = 2, SHOW_MESH = 4 };

// model_dirty values: bits of what changed since the last save.
enum : uint16_t { DIRTY_RECORDS = 2, DIRTY_LABELS = 4, DIRTY_ALL = 15 };

struct model_state {
    pool *vertices = nullptr;        // editor_vertex
    pool *edges = nullptr;           // editor_edge
    pool *blocks = nullptr;          // editor_block
    pool *labels = nullptr;          // editor_label
    pool *pending = nullptr;         // editor_edge, created on first use
    pool *boundary_nodes = nullptr;  // editor_mesh_node, contour order of one piece
    pool *mesh_nodes = nullptr;      // editor_mesh_node, interior nodes of one piece
    pool *mesh_edges = nullptr;      // editor_mesh_edge of one piece
    int32_t outer_block = -1;        // the outer region's record

    uint16_t vertex_count = 0, edge_count = 0, block_count = 0, label_count = 0;
    int32_t node_total = 0;          // mesh nodes of the whole model
    uint16_t model_dirty = 0;        // DIRTY_* bits; 15 rewrites everything
    uint16_t full_write_needed = 0;  // nonzero: the next save writes the whole file
    double length_factor = 1.0;      // memory value = metres * factor
    double attraction_radius = 0.0;  // length unit: 0.005 * window width
    double tolerance = 0.0;          // length unit: see model_set_window
    float window[4] = {0, 0, 1, 1};  // view window x1, y1, x2, y2, length unit
    uint16_t problem_class = 0;      // 0 plane, 1 axisymmetric (from the descriptor)
    std::string file_name;           // the model file
    uint16_t display_options = 0;    // SHOW_*
    uint16_t carried_word = 0;       // header word carried from file to file
    uint16_t selected_vertices = 0, selected_edges = 0, selected_blocks = 0;
    uint16_t spacings_stale = 0;    // 1: spacings must be interpolated again
    int16_t label_names_page = -1;  // page chain of the label names of the data files
    model_hooks hooks{};
    spatial_index *index = nullptr;  // the kernel's search grid while a bulk insertion
                                     // keeps one (spatial_index.h), else none
};

// ---- life cycle ----

// Creates the pools and the outer region of an empty model. Raises 1. A
// program that keeps meshes starts the pager first (mesh_store.h), so that the
// pools take their chunks from its frames.
void model_init(model_state *m);
// Frees every pool and every stored mesh; the state is then as after a
// default construction (model_init may follow).
void model_free(model_state *m);
// Sets the view window and, from its width, the attraction radius (0.005 of
// the width) and the tolerance (1.1920928955078125e-6 of the width, but at
// least 8 float steps of the window's largest coordinate).
void model_set_window(model_state *m, float x1, float y1, float x2, float y2);

// ---- records ----

editor_vertex *model_vertex(const model_state *m, int32_t v);
editor_edge *model_edge(const model_state *m, int32_t e);  // also pending edges
editor_block *model_block(const model_state *m, int32_t b);
editor_label *model_label(const model_state *m, int32_t l);
half_edge *model_half(const model_state *m, int32_t h);
inline int32_t half_twin(int32_t h) {
    return h ^ 1;
}
inline int32_t half_edge_of(int32_t h) {
    return h >> 1;
}
inline int32_t half_ref(int32_t e, int side) {
    return e * 2 + side;
}
// The vertex h leaves (its twin's destination) and the one it arrives at.
int32_t half_origin(const model_state *m, int32_t h);
int32_t half_dest(const model_state *m, int32_t h);

// First live record of a pool, and the next one after index i; -1 at the end.
// Iteration runs in index order.
int32_t model_first_vertex(const model_state *m);
int32_t model_next_vertex(const model_state *m, int32_t v);
int32_t model_first_edge(const model_state *m);
int32_t model_next_edge(const model_state *m, int32_t e);
int32_t model_first_block(const model_state *m);
int32_t model_next_block(const model_state *m, int32_t b);
int32_t model_first_label(const model_state *m);
int32_t model_next_label(const model_state *m, int32_t l);

// New zeroed records (links -1, labels -1, page handles -1); counts plus 1.
// Raise 1. The edge's half-edges have their side bytes set and no links.
int32_t model_new_vertex(model_state *m);
int32_t model_new_edge(model_state *m);
int32_t model_new_pending_edge(model_state *m);  // pending pool, created on first use
int32_t model_new_block(model_state *m);
// Frees records; counts minus 1 (pending edges are not counted).
void model_free_vertex(model_state *m, int32_t v);
void model_free_edge(model_state *m, int32_t e);
void model_free_block(model_state *m, int32_t b);
void model_empty_pending(model_state *m);

// Takes record b out of its owner's chain (nothing when it has no owner).
void model_unchain_block(model_state *m, int32_t b);
// Puts record b into the chain of `owner` directly behind it and sets the owner.
void model_chain_behind(model_state *m, int32_t owner, int32_t b);

// Compacts the vertex, edge and block pools so that live records have indices
// 0 .. count - 1, repairing every link to a moved record.
void model_compact(model_state *m);

// ---- labels ----

// Index of the label named exactly `name` (bytes compared), adding a new label
// when there is none. Names longer than 16 characters are cut. Raises 1.
int32_t intern_label_name(model_state *m, const char *name);
// Appends a label of that name (cut to 16 characters) whether or not one exists,
// as readers do for the label records of a file. Raises 1.
int32_t model_new_label(model_state *m, const char *name);
// Recomputes the kinds of every label from the objects that use it, deletes the
// unused ones (setting DIRTY_LABELS) and renumbers the labels 0 .. count - 1
// in every object.
void model_update_labels(model_state *m);

// ---- meshes ----

// Creates the three mesh work pools when they are missing. Raises 1.
void model_mesh_pools(model_state *m);
// Empties the three mesh work pools (their slots are handed out again in order).
void model_empty_mesh_pools(model_state *m);
// Forgets the mesh of one piece: clears BLOCK_MESHED, frees the stored pools,
// zeroes both counts and takes the piece's interior nodes, and the mesh flags of
// boundary edges and vertices no longer bordered by a meshed block, out of
// node_total. Used when the editor's remove_block_mesh hook is absent; it does
// not remove auxiliary edges.
void model_forget_block_mesh(model_state *m, int32_t block);
// Removes the mesh of block b through the hook (or model_forget_block_mesh).
void model_remove_block_mesh(model_state *m, int32_t b);

// ---- hooks ----

void model_draw_edge(model_state *m, int32_t e, int mode);
void model_draw_vertex(model_state *m, int32_t v, int mode);
void model_status(model_state *m, const char *text);

// ---- checker ----

// Checks every invariant of the model: rings (closed, leaving their vertex,
// clockwise), contours (closed, naming their record, one record per contour),
// isolated vertices, block ownership and chains, the outer region, label
// indices, the counts, node_total, auxiliary objects, and Euler's formula
// V - E + F = 1 + C. Prints each fault on standard error and returns their
// number (0 for a sound model).
int model_check(const model_state *m);
