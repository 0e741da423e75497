// Boundary discretisation: the breaking points of model edges.
//
// The mesh nodes strictly inside a model edge follow from the mesh spacings of
// its two end vertices by one rule, evaluated wherever they are needed
// (counting nodes, building a piece's boundary, drawing, writing and reading
// the model file), so that two blocks sharing an edge see the same nodes. The
// points are never stored in the model. Also the estimate of the final node
// count that block splitting sizes its pieces by.
#pragma once

#include <cstdint>

#include "model/model.h"

// Number of breaking points of edge e, or -1 when an end vertex has no spacing.
// With a pool of mesh_point slots, appends the points (length unit) in order from
// the edge's side-0 origin to its side-0 destination. Raises 1 (pool growth).
//
// With end spacings sS, sE and length L the spacing grows linearly along the
// edge; the segment count is the integral of 1/s, n = ln(sE/sS) / (2 asinh B)
// with B = (sE - sS) / (2 L) (n = 2 L / (sS + sE) for nearly equal spacings),
// rounded; the N segments then grow geometrically by q = (sE/sS)^(1/N).
int discretise_edge(const model_state *m, int32_t e, pool *points);

// The segment count of an edge of length len > 0 between end spacings s_start
// and s_end (both > 0) before rounding: the integral of 1/s along the edge.
double edge_segment_count(double len, double s_start, double s_end);

// The most segments an edge can have: its breaking point count is a word of
// the model file.
constexpr int32_t EDGE_SEGMENT_LIMIT = 32767;

// Estimated number of mesh nodes of the whole model once every block is meshed:
// node_total plus 1.3 * area / g^2 for each unmeshed block, g the geometric mean
// of its contour vertices' spacings; at most 100000.
double estimate_total_nodes(const model_state *m);
