// Walking the triangles of the paged-in block's mesh. From a half-edge the
// next half-edge of its triangle (the face on its left) is the next half-edge
// of its twin's ring; the three nodes of a triangle are the nodes its three
// half-edges arrive at. The outside of the boundary (the side-1 half-edges of
// the boundary mesh edges) belongs to no triangle.
#pragma once

#include <array>
#include <cstdint>

#include "show/records.h"

struct triangle_node {
    float x, y;    // position
    double value;  // the value of the display type asked for
    int16_t node;  // index in the node buffer
};
using triangle_nodes = std::array<triangle_node, 3>;

// The next half-edge of h's triangle.
int16_t triangle_next(int16_t h);

// The triangle's three nodes in walking order (h's node first) with the value
// of the display type (the current one is switched for the evaluation and
// restored); the block's material must be current.
triangle_nodes triangle_node_values(int16_t h, int display_type);

// Orders three nodes by ascending value (stable).
void sort_by_value(triangle_nodes &t);

// Clears the visited marks of the paged-in block's half-edges and sets them on
// the outer half-edges of its boundary mesh edges.
void reset_visited_marks(int16_t block);

// Marks the three half-edges of h's triangle visited.
void mark_triangle(int16_t h);
bool half_visited(int16_t h);
