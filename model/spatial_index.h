// A grid over the plane that finds the vertices and edges of a model near a
// point, a box or a ray without walking all of them: the geometry kernel's
// searches use it while a bulk insertion (the DXF import) keeps one.
//
// The index answers with candidates: every live record whose place meets the
// question is among them, in ascending index order, and so may be others
// (records freed since, or edges that have since been cut shorter); the
// caller tests each candidate as it would have tested every record, so that
// the first record that passes is the same as in a walk over the pool. For
// that to hold, the index is told of every record whose place is new: the
// model does so for each new vertex and edge while an index is installed,
// and the kernel for a vertex it moves. Records are indexed by their place
// when the next question comes, so a new record may be filled in first.
// Edges that grow (joined by the removal of a mesh) are not followed: an
// index is installed only on a model without meshes, and an insertion adds
// none.
//
// The module owns the grid; it does not change the model.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

struct spatial_index;

// A box, x1 <= x2 and y1 <= y2 (the length unit); sides may be infinite.
struct spatial_box {
    double x1, y1, x2, y2;
};

// Installs an index on m (none may be installed) with a grid over the box of
// about `records` cells, and indexes every vertex and edge of m. Raises 1.
void spatial_index_install(model_state *m, const spatial_box &over, int32_t records);

// Takes the index off m and frees it; nothing when none is installed.
void spatial_index_remove(model_state *m);

// True when m has meshed or auxiliary records, which an index cannot follow.
bool spatial_index_refused(const model_state *m);

// Called by the model and the kernel: vertex v, or edge e, is new or has
// moved. Raises 1.
void spatial_index_note_vertex(model_state *m, int32_t v);
void spatial_index_note_edge(model_state *m, int32_t e);

// With an index installed: true, and in out (ascending) every model edge that
// joins vertices a and b, found in a's ring (with an index there are no
// auxiliary vertices to pass through). False without an index, or when a's
// ring does not close: the caller must then look at every edge.
bool spatial_index_joining_edges(const model_state *m, int32_t a, int32_t b,
                                 std::vector<int32_t> *out);

// Candidates (see the module comment) among the vertices within the box, or
// the edges whose extent meets it, into out (cleared first). Raises 1.
void spatial_index_vertices(model_state *m, const spatial_box &b, std::vector<int32_t> *out);
void spatial_index_edges(model_state *m, const spatial_box &b, std::vector<int32_t> *out);

// The box of edge e (a model or a pending edge): its ends and, for an arc,
// the points where it is leftmost, lowest, rightmost or highest.
spatial_box spatial_edge_box(const model_state *m, int32_t e);
