// Meshing the blocks of the model.
//
// mesh_block meshes one block proper: it removes the block's old mesh, bridges
// its holes, splits it into pieces (split.h) and meshes every piece with the
// advancing front (front.h) on the piece's boundary nodes, the breaking points
// of its edges (discretise.h). Each piece's interior nodes and mesh edges are
// put aside in the mesh store under the piece's record. The whole model holds
// at most MESH_NODE_LIMIT nodes, counted on the boundaries and inside.
//
// A mesh that fails or is cancelled leaves the model exactly as it was before
// the attempt (after its old mesh was removed): the records are kept aside
// before meshing starts and put back after a failure, so that neither bridges
// nor chords nor node counts are left over. Other blocks keep their meshes.
#pragma once

#include <cstdint>

#include "model/front.h"
#include "model/model.h"

// Mesh error words: the outcome of mesh_block.
enum : int {
    MESH_OK = 0,
    MESH_CANCELLED = 1,
    MESH_NO_SPACING = 2,  // a boundary edge has an end without spacing
    MESH_OUT_OF_MEMORY = 3,
    MESH_DISK_FULL = 4,
    MESH_IO_ERROR = 5,
    MESH_INTERNAL = 6,
    MESH_LIMIT = 7,       // the model would have more than MESH_NODE_LIMIT nodes
    MESH_TOO_COARSE = 8,  // a piece's boundary has fewer than three nodes
};

constexpr int32_t MESH_NODE_LIMIT = 500;

// The status-line message of a mesh error (the first character its kind; the
// limit message names MESH_NODE_LIMIT). "" for MESH_OK.
const char *mesh_error_message(int error);

// What a mesh run tells the editor; every hook may be null.
struct mesh_hooks {
    void *ctx = nullptr;
    // node_total has changed: nodes added since the run started, and the total.
    void (*progress)(void *ctx, int32_t current, int32_t total) = nullptr;
    // A new mesh edge of the piece being meshed.
    void (*draw_line)(void *ctx, mesh_xy a, mesh_xy b) = nullptr;
};

// The model's break hook (model_hooks::break_requested) for the editor: Esc,
// Ctrl-C or 255 taken from the keyboard by user_break_requested. Splitting,
// the front and smoothing poll the hook between their steps.
int mesh_keyboard_break(void *ctx);

// Meshes block proper b (see the module comment). Returns the mesh error word
// after showing its message on the status line (through the model's hooks).
int mesh_block(model_state *m, int32_t b, const mesh_hooks *hooks);

// Meshes one piece, already bridged and split, into the mesh store. Raises 3
// with *mesh_error set (2 no spacing, 6 internal, 7 limit, 8 too coarse), 4 on
// a break, 1 when memory runs out; the work pools are then empty.
void mesh_piece(model_state *m, int32_t k, const mesh_hooks *hooks, int32_t start_total,
                int *mesh_error);

// The stored mesh of meshed piece k as a piece mesh: its boundary nodes
// rebuilt from the breaking points, then its interior nodes. Returns 0, or -1
// when the piece is not meshed or its boundary does not match the stored mesh
// (nothing is filled then). Raises 1. The work pools are left empty.
int load_piece_mesh(model_state *m, int32_t k, piece_mesh *pm);

// The node count the model's records give: meshed vertices, the breaking points
// of meshed edges, and every meshed piece's interior nodes.
int32_t count_model_nodes(const model_state *m);
