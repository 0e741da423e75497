// Which block and which triangle hold a point, linear interpolation inside a
// triangle, the nearest model edge to a point, and the axis range widening of
// the X-Y plot.
#pragma once

#include <cstdint>

#include "show/material.h"

// The value and the field vector at (x, y), interpolated linearly in h's
// triangle of the paged-in block. The triangle's nodes: A = the node h arrives
// at, C = the node its twin arrives at, B = the node the next half-edge of the
// twin's ring arrives at.
double interpolate_value(int16_t h, double x, double y);
show_vector interpolate_vector(int16_t h, double x, double y);

// 0 outside the block, 1 on its boundary, 2 inside (a half-open ray crossing
// test over the node chains of its boundary edges). Uses the node buffer.
int point_in_block(double x, double y, int16_t block);

// The first active block, in block order, that holds the point or has it on its
// boundary; -1 when none.
int16_t find_block_at_point(double x, double y);

// A half-edge of the paged-in block's triangle that holds the point (the first
// one tested when it lies on a shared side); -1 when none.
int16_t find_element_in_block(double x, double y, int16_t block);

// Whether the point lies in h's triangle or on its sides.
bool point_in_element(int16_t h, double x, double y);

// The edge nearest to the point over the non-auxiliary edges, measured to
// straight edges and arcs within their span and to the vertices; nearer to a
// vertex than to any edge, the edge at that vertex whose angular sector holds
// the point. -1 when the model has no edge.
int16_t find_nearest_edge(double x, double y);

// Whether the point lies within the edge's extent: between the perpendiculars
// at its ends (straight), or within its angular span (arc).
bool point_within_edge_span(double x, double y, int16_t edge);

// Orders the pair; an empty pair is widened (0, 0 to 0 .. 1; others by 10 %),
// and a range tiny against its values once more by 2^-24 times ten of each.
void widen_axis_range(float *low, float *high);
