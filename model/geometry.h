// The geometry kernel: adding vertices and edges, intersections, and the
// geometric questions about the model that picking and meshing ask.
//
// Every change of geometry goes through here. A new vertex reuses an existing
// vertex within twice the attraction radius, or lands on an edge within the
// attraction radius and splits it. A new edge (straight, or a circular arc given
// by its angular span) is first built as a pending edge, cut at every existing
// vertex that lies on it and at every crossing with existing edges, and then
// linked into the model, splitting the blocks it crosses (topology.h).
//
// Lengths are in the problem's length unit. The interactive side of picking
// (cursor, prompts) belongs to the editor; the questions it asks are here.
#pragma once

#include <cstdint>

#include "model/model.h"

// The vertex at (x, y): an existing non-auxiliary vertex within twice the
// attraction radius (the first in pool order), else a new one, moved onto the
// first edge within the attraction radius and splitting it, or isolated with
// its own contour record in the block that contains it (whose mesh is
// removed). Raises 1 with the model unchanged.
int32_t insert_vertex_at(model_state *m, float x, float y);

// Adds an edge from vertex a to vertex b: straight for angle 0, else a circular
// arc of angular span |angle| (radians) running counter-clockwise from a to b
// for a positive angle and from b to a for a negative one. The edge is cut at
// every vertex on it and every crossing, and its pieces are linked in. a equal
// to b adds nothing. Raises 1 with the new vertices taken out again.
void add_edge_between(model_state *m, int32_t a, int32_t b, double angle);

// Inserts every pending edge (see the module comment). Raises 1; the vertices
// made for the insertion are then freed and the pending pool emptied.
void insert_new_edges(model_state *m);

// The intersection points (0 to 2) of edges p and q, stored as x, y pairs in
// points[0..3]. Crossings at a shared end vertex are not counted; touching
// counts once. Pending edges may be given.
int intersect_edge_pair(const model_state *m, int32_t p, int32_t q, float points[4]);

// 1 when (x, y) lies on edge e within tol, else 0.
int point_on_edge(const model_state *m, double x, double y, int32_t e, double tol);

// The non-auxiliary vertex nearest to (x, y) (the first on ties), -1 when none.
int32_t nearest_vertex(const model_state *m, double x, double y);

// The non-auxiliary edge nearest to (x, y), measured to its inside (a point
// beyond an edge's ends counts through the vertex there, and of the edges at
// that vertex the one whose direction lies angularly nearest to the point
// wins); -1 when there are no edges.
int32_t nearest_edge(const model_state *m, double x, double y);

// The block the point lies in: a block proper, or the outer region. A piece
// of a block split by meshing stands for its block. No block found (a damaged
// model): "!Internal error" and the outer region.
int32_t find_block_at_point(model_state *m, double x, double y);

// Departure direction and curvature of half-edge h at the vertex v it leaves.
struct edge_tangent {
    double dx, dy;     // unit vector
    double curvature;  // 0 straight; 1 / r on a side-0 arc, -1 / r on a side-1 arc
};
edge_tangent edge_tangent_and_curvature(const model_state *m, int32_t h, int32_t v);

// The half-edge that continues half-edge h through its destination when that
// is an auxiliary vertex (not isolated): the next non-auxiliary edge of its
// ring after h's twin, leaving it. -1 when there is none.
int32_t edge_continuation(const model_state *m, int32_t h);

// Calls visit(k) for every edge that continues edge e through auxiliary
// vertices, on both sides (e itself not included).
template <typename F>
void for_edge_continuations(const model_state *m, int32_t e, F visit) {
    for (int side = 0; side < 2; side++) {
        int32_t h = half_ref(e, side);
        for (int guard = 0; guard <= m->edge_count; guard++) {
            int32_t next = edge_continuation(m, h);
            if (next < 0 || half_edge_of(next) == e) break;
            visit(half_edge_of(next));
            h = next;
        }
    }
}

// The vertex where the edge whose half-edge h is, continued through auxiliary
// vertices, really ends: h's destination, followed while it is auxiliary
// along the next non-auxiliary edge of its ring.
int32_t true_edge_end(const model_state *m, int32_t h);

// The box of what the model holds: its vertices and, of each arc, the points
// of its circle's axis directions that lie in its span. x1 and y1 are
// infinite, x2 and y2 minus infinite when it holds nothing.
void model_extent(const model_state *m, double &x1, double &y1, double &x2, double &y2);

// Copies edge e, shifted by (dx, dy), from its true end to its true end
// (through auxiliary vertices); the copy keeps radius and label and is
// inserted like a new edge. Raises 1.
void copy_edge_shifted(model_state *m, int32_t e, double dx, double dy);
