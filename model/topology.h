// Topology of the model: rings, contour records, traversals and measures.
//
// Keeps the half-edge graph consistent while edges and vertices are inserted:
// half-edges go into the rings of their vertices in clockwise order of
// departure, an edge is split at a vertex, contour records are created when an
// edge closes a loop and merged when it joins two contours, and the inner
// contours that a new loop encloses move to the block it makes. Also the walks
// and measures the rest of the editor uses: point in contour, span test, edge
// length, contour area, and the boundary nodes of a piece for the mesher.
//
// Drawing and mesh removal go through the model's hooks. Lengths are in the
// problem's length unit.
#pragma once

#include <cstdint>

#include "model/model.h"

// Departure direction of a half-edge at the vertex it leaves.
struct edge_direction {
    double dx, dy;  // straight: vector to the destination; arc: tangent of length r
    int curvature;  // 0 straight, 1 side-0 arc (turning left), -1 side-1 arc
    double radius;  // arc radius, 0 for a straight edge
};

// A new isolated vertex at (x, y): flags isolated and new, spacing 0, label -1,
// no contour record yet. model_dirty = 15. Raises 1.
int32_t new_vertex_record(model_state *m, float x, float y);

// Departure direction of half-edge h at vertex v (the vertex h leaves).
edge_direction departure_direction(const model_state *m, int32_t h, int32_t v);

// True when a and b, not both straight, lie so nearly on one line (the same
// or opposite ways) that only their curvature can order them: their cross
// product is within the model's tolerance, which absorbs the rounding of arc
// centres to floats. Two straight edges never coincide.
bool directions_coincide(const model_state *m, const edge_direction &a, const edge_direction &b);

// -1, 0 or 1: the sign of a x b for the two directions; for directions that
// coincide, the sign that their curvatures give (the side each arc bends to).
// The rings and the model checker order half-edges by it.
int compare_edge_directions(const model_state *m, const edge_direction &a, const edge_direction &b);

// Puts half-edge h into the ring of the vertex it leaves, in clockwise order.
// A meshed block that the half-edge enters loses its mesh first (unless the
// edge is auxiliary). h takes the block of its ring successor when it has none.
void insert_into_ring(model_state *m, int32_t h);

// Links edge e (already in the edge pool, destinations set, no ring links) into
// the rings of its two end vertices and updates the contour records: a loop
// splits a record, an edge between two contours merges them, and inner
// contours enclosed by a new loop move to its block. Draws the edge. Raises 1
// with the edge taken out again, freed and the edge count lowered.
void insert_edge_topology(model_state *m, int32_t e);

// Splits edge s (existing or pending) at vertex v: s keeps the part from its
// side-0 origin to v, a new edge d the part from v to the old end. Returns d's
// side-0 half-edge. A pending piece that duplicates an existing edge stops
// being pending. Raises 1, freeing v when it was new.
int32_t insert_vertex_in_edge(model_state *m, int32_t s, int32_t v);

// Moves an arc's centre onto the perpendicular bisector of its end vertices and
// resets the radius to the distance from the centre to the side-1 destination.
void refit_arc_centre(model_state *m, int32_t e);

// Writes record k into every half-edge of its contour and recomputes its flags
// BLOCK_AUX and BLOCK_EMPTY; for an isolated-vertex record sets the vertex link.
void assign_contour_block(model_state *m, int32_t k);

// 0 outside, 1 on a vertex or straight edge of the contour, 2 inside. The outer
// region contains everything (2); a contour enclosing nothing contains nothing.
int point_in_contour(const model_state *m, double x, double y, int32_t k);

// 1 when (x, y) lies within the extent of edge e: for a straight edge its
// projection falls between the ends, for an arc its direction from the centre
// falls within the arc's angular span.
int point_in_edge_span(const model_state *m, double x, double y, int32_t e);

// Length of edge e (arcs: radius times the counter-clockwise angle), and the
// signed area enclosed by contour record k (positive counter-clockwise; 0 for
// the outer region and for isolated-vertex records).
double edge_length(const model_state *m, int32_t e);
double contour_area(const model_state *m, int32_t k);

// The ring predecessor of h (h itself in a ring of one).
int32_t ring_head(const model_state *m, int32_t h);

// Contour successor of h: the ring successor of h's twin.
int32_t contour_next(const model_state *m, int32_t h);

// Builds the boundary nodes of piece k in the boundary node pool (vertices and
// breaking points in contour order) and readies one mesh edge slot per node;
// returns the number of nodes, or -1 when an edge's discretisation is not
// defined (the pools are then empty). Raises 1.
int32_t collect_block_boundary_nodes(model_state *m, int32_t k);

// -1 when an existing edge already joins the same two vertices as pending edge p
// with the same shape, else 0.
int edge_is_duplicate(model_state *m, int32_t p);

// The counter-clockwise angle from vector (ax, ay) to (bx, by), in [0, 2 pi).
double ccw_angle(double ax, double ay, double bx, double by);
