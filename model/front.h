// The advancing-front triangulation of one piece, and its smoothing.
//
// A piece is a simply connected region bounded by a closed ring of boundary
// nodes, counter-clockwise, the region on its left. The ring is the first
// front. At every step the front node with the sharpest corner is taken: the
// corner is either closed by one triangle (a new edge from its left to its right
// neighbour) or a new interior node is placed in front of it (three new edges,
// two triangles), until three nodes remain, which make the last triangle. The
// interior nodes are then moved towards the centres of their neighbours by
// Laplacian sweeps, never so far that a triangle turns over.
//
// The mesh is a half-edge graph with the conventions of the model's meshes:
// mesh edge e has the half-edges 2e (side 0) and 2e + 1 (side 1); each half-edge
// names the node it arrives at and its successor in the ring of half-edges
// leaving the same node, the rings running clockwise; the contour successor of
// half-edge h (the next edge of the face on h's left) is the ring successor of
// h's twin. Boundary node i owns mesh edge i, whose side-0 half-edge runs from
// node i to node i + 1 (the last to node 0). Triangles are the faces of this
// graph and are not stored.
//
// This module knows nothing of the model: it takes boundary positions and gives
// back the graph. It never draws; a hook may show the new lines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct mesh_xy {
    float x, y;  // length unit of the problem
};

// Front keys: twice the front angle, in units where pi is 30000.
enum : uint16_t {
    FRONT_ANGLE_STRAIGHT = 32000,  // front_angle of a straight or reflex corner (and of 0)
    FRONT_KEY_REFLEX = 64000,      // key of such a node: never chosen
    FRONT_KEY_PARKED = 65000,      // a node that could be neither extended nor closed
};

// The triangulation of one piece while it is built, and after.
struct piece_mesh {
    int32_t boundary_count = 0;      // nodes 0 .. boundary_count - 1 are the boundary,
                                     // in contour order; interior nodes follow
    std::vector<mesh_xy> node;       // node positions, length unit
    std::vector<int32_t> node_half;  // per node: a half-edge leaving it; on the front,
                                     // its backward half-edge (to its predecessor)
    std::vector<uint16_t> key;       // per node: front key while on the front
    std::vector<int32_t> next;       // per half-edge: ring successor around its origin
    std::vector<int32_t> dest;       // per half-edge: the node it arrives at
};

inline int32_t mesh_edge_count(const piece_mesh &pm) {
    return static_cast<int32_t>(pm.dest.size() / 2);
}
inline int32_t mesh_interior_count(const piece_mesh &pm) {
    return static_cast<int32_t>(pm.node.size()) - pm.boundary_count;
}

// What the front asks of its caller. Every hook may be null.
struct front_run {
    int32_t node_total = 0;    // mesh nodes of the whole model, counted so far:
                               // each new interior node adds 1
    int32_t node_limit = 500;  // more nodes than this raise (mesh error 7)
    int mesh_error = 0;        // set before a raise: 6 internal, 7 node limit,
                               // 8 boundary too coarse
    void *ctx = nullptr;
    int (*break_requested)(void *ctx) = nullptr;  // nonzero when Esc or Ctrl-C is pending
    void (*progress)(void *ctx, int32_t node_total) = nullptr;     // every tenth node
    void (*draw_line)(void *ctx, mesh_xy a, mesh_xy b) = nullptr;  // a new mesh edge
};

// Starts the mesh of a piece from its boundary ring (counter-clockwise): one
// mesh edge per boundary node, each node's ring its forward and backward
// half-edge, and every node's key twice its front angle. A ring of fewer than 3
// nodes (a boundary too coarse to mesh) raises 3 with mesh error 8.
void start_piece_front(piece_mesh *pm, front_run *run, std::span<const mesh_xy> boundary);

// The counter-clockwise angle at p2 from p3 - p2 to p1 - p2 in units where pi is
// 30000, rounded; FRONT_ANGLE_STRAIGHT when it is pi or more, or 0.
uint16_t front_angle(mesh_xy p1, mesh_xy p2, mesh_xy p3);

// Neighbours of a front node: its predecessor L and successor R.
int32_t front_prev(const piece_mesh &pm, int32_t s);
int32_t front_next(const piece_mesh &pm, int32_t s);

// Where a new node in front of s goes: at the distance r = (|L - R| / sqrt 3 +
// |L - s| + |R - s|) / 3 along the sum of the unit vectors towards L and R (at a
// corner of 120 degrees this gives two equilateral triangles).
mesh_xy ideal_node_position(const piece_mesh &pm, int32_t s);

// -1 when the segment p1-p2 crosses a front segment strictly between front nodes
// a and b (the segments at a and b are not tested), else 0.
int segment_crosses_front(const piece_mesh &pm, mesh_xy p1, mesh_xy p2, int32_t a, int32_t b);

// -1 when a new node at p in front of s would lie outside the front angles at L
// or R, or its edges to L or R would cross the front, or a new triangle would
// not be counter-clockwise; else 0.
int new_node_is_invalid(const piece_mesh &pm, mesh_xy p, int32_t s);

// -1 when the edge L-R that closes s would leave the front angles at L or R or
// cross the front, or the triangle L-s-R (or, on a front of four, the triangle
// that remains) would not be counter-clockwise; 0 when it may be added (always
// 0 for a front of 3 nodes).
int close_is_invalid(const piece_mesh &pm, int32_t s);

// Closes s with the edge L-R (s leaves the front); returns R.
int32_t close_front_node(piece_mesh *pm, front_run *run, int32_t s);

// Adds a new interior node N at p in front of s, with edges from L, s and R (N
// replaces s on the front); returns R. Counts the node; raises 3 with mesh
// error 7 when the count exceeds the limit.
int32_t add_front_node(piece_mesh *pm, front_run *run, int32_t s, mesh_xy p);

// Advances the front from boundary node 0 until three nodes remain. Raises 4
// when a break is requested, 3 with mesh error 6 when no node can be taken (all
// reflex or parked), 3 with mesh error 7 at the node limit.
void advance_front(piece_mesh *pm, front_run *run);

// Laplacian sweeps over the interior nodes in creation order: each moves to the
// mean of the nodes its ring reaches, unless that would turn one of its
// triangles over or flatten it. Sweeps repeat until none moves a node by more
// than 0.05 times the shortest boundary segment (measured |dx| + |dy|), at most
// SMOOTH_SWEEP_LIMIT times. Raises 4 when a break is requested.
constexpr int SMOOTH_SWEEP_LIMIT = 200;
void smooth_mesh(piece_mesh *pm, front_run *run);

// The quality pass after the smoothing: it keeps the nodes in number and
// place on the boundary, and changes triangles and interior positions. Every
// interior mesh edge (not one of the boundary's, which hold the piece's
// outline, its chords and bridges) whose two triangles form a convex
// quadrilateral may be flipped to the other diagonal. First the edges are
// flipped by the Delaunay criterion (the node across lies inside the
// circumcircle of the triangle on the first side) until none is, and the
// smoothing runs again; then by valence (the flip brings the edge counts of
// the four nodes nearer those of equilateral triangles: 6 inside, one more than
// the 60-degree wedges of the inner angle on the boundary, while no new
// triangle gets an angle under 30 degrees unless the old ones had one), and
// the smoothing runs again. Then rounds of Delaunay flips and shape sweeps
// follow until a round changes nothing: each interior node moves to where the
// smallest angle of its triangles, counted up to 40 degrees, is largest, and
// among such places to where the sum of their radius ratios is largest (the
// mean of its neighbours, the area-weighted centre of its triangles, the
// area-weighted mean of their circumcentres, or a point found by a shrinking
// search in eight directions), never to one that lowers that capped angle or
// turns a triangle over. Last come rounds of trial flips: each interior edge is
// flipped, the interior nodes of its quadrilateral moved, and the flip kept
// only when the triangles around the four nodes are better by that measure,
// each round followed by shape sweeps. The node and edge counts stay; the edge
// slots are reused. Raises 4 when a break is requested.
void improve_mesh(piece_mesh *pm, front_run *run);

// Flips interior edges by the Delaunay criterion until none is flipped (the
// first half of improve_mesh). Returns the number of flips.
int32_t flip_to_delaunay(piece_mesh *pm, front_run *run);

// start_piece_front, advance_front and smooth_mesh in turn.
void mesh_polygon(piece_mesh *pm, front_run *run, std::span<const mesh_xy> boundary);

// Twice the signed area of the triangle a, b, c (positive counter-clockwise),
// computed in double from the float positions.
double twice_signed_area(mesh_xy a, mesh_xy b, mesh_xy c);
