// Taking things out of the model: meshes, edges and vertices.
//
// Every removal keeps the half-edge graph, the contour records and the node
// count consistent: removing a block's mesh also takes out the bridges and
// chords made to mesh it and the auxiliary vertices at their ends, so that the
// model edges are whole again; removing an edge merges the records on its two
// sides (or splits one record into two loops); removing a vertex removes its
// edges first. Drawing goes through the model's hooks.
#pragma once

#include <cstdint>

#include "model/model.h"

// Forgets the mesh of one piece: its interior nodes and mesh edges, and the
// mesh flags (and node count) of the boundary edges and vertices no meshed
// block borders any more.
void remove_piece_mesh(model_state *m, int32_t piece);

// Removes the mesh of block b (a block proper or one of its pieces) with every
// chord and bridge and every auxiliary vertex between two ordinary edges.
// Nothing when b is -1 or neither meshed nor holding auxiliary edges. Returns
// the record that holds the block afterwards (b, or the piece that took its
// place), -1 for b = -1.
int32_t remove_block_mesh(model_state *m, int32_t b);

// The same as a model hook (model_hooks::remove_block_mesh): an editor or a
// tool that meshes installs it, so that the topology's own mesh removals take
// out chords and bridges too.
void remove_block_mesh_hook(void *ctx, model_state *m, int32_t b);

// Removes edge e. The meshes on both sides go first (unless e is auxiliary).
// Two records on its sides merge into one (label -1 when their labels
// differ); one record on both sides becomes two loops. Returns the record on
// e's side-0 side afterwards (the survivor of a merge). Raises 1 when the
// second record cannot be had (the model is then unchanged).
int32_t remove_edge(model_state *m, int32_t e);

// Removes vertex v with all its edges and its contour record.
void remove_vertex(model_state *m, int32_t v);

// Removes an auxiliary vertex: an isolated one like any vertex; one between
// exactly two ordinary edges by joining them back into one; any other stays.
void remove_auxiliary_vertex(model_state *m, int32_t v);
