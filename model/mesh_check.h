// The checker of piece meshes and the measures of mesh quality.
//
// mesh_check takes one piece's triangulation (front.h) apart and tests what
// every sound mesh holds, independently of how it was built:
// - structure: every half-edge leaves the node its ring belongs to, every ring
//   closes, every half-edge lies in exactly one ring;
// - faces (walked as contour successors): one exterior face made of the
//   boundary edges backwards, every other face a triangle of positive area;
// - counts: T = Nb + 2 Ni - 2 triangles and E = 2 Nb + 3 Ni - 3 mesh edges
//   (Euler's formula for a simply connected piece);
// - area: the triangles add up to the area of the boundary polygon, which with
//   the positive faces rules out overlaps and gaps;
// - containment: every interior node lies strictly inside the boundary;
// - the node limit.
// Each fault is printed on standard error; the count of faults is returned.
//
// The quality measures are those the comparison with other meshers reports:
// angles, the shape quality q = 4 sqrt 3 A / (l1^2 + l2^2 + l3^2) and the
// radius ratio 2 r_in / r_circ (both 1 for an equilateral triangle).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/front.h"

struct mesh_triangle {
    int32_t a, b, c;  // node indices, counter-clockwise
};

// The triangles of a piece mesh: every face but the exterior one, in the order
// of their first half-edge. Faces that are not triangles are left out (the
// checker reports them).
std::vector<mesh_triangle> mesh_triangles(const piece_mesh &pm);

// Checks one piece mesh (see above); name prefixes the messages. node_limit < 0
// skips the limit test. Returns the number of faults.
int mesh_check(const piece_mesh &pm, const char *name, int32_t node_limit = 500);

// Quality figures of a set of triangles.
struct mesh_quality {
    int32_t triangles = 0;
    double min_angle = 180;          // degrees, smallest angle of any triangle
    double max_angle = 0;            // degrees, largest angle of any triangle
    double share_under_20 = 0;       // fraction of triangles with an angle under 20 degrees
    double q_mean = 0, q_p5 = 0;     // shape quality: mean and 5th percentile
    double rr_min = 1, rr_mean = 0;  // radius ratio: smallest and mean
    int32_t angle_bins[12] = {};     // triangles by smallest angle, 5-degree bins 0-5 .. 55-60
};

struct mesh_tri_xy {
    mesh_xy a, b, c;
};

// Quality of the triangles (positions in any unit; degenerate triangles count
// with angle 0 and quality 0).
mesh_quality measure_mesh_quality(std::span<const mesh_tri_xy> tris);

// The triangles of pm as positions.
std::vector<mesh_tri_xy> mesh_triangle_positions(const piece_mesh &pm);

struct model_state;

// Checks every mesh of the model: each meshed piece's stored mesh as above
// (rebuilt on its boundary nodes, so that every interior node lies inside the
// polygon of the piece's boundary nodes, the region the mesh covers), its
// counts against its record, the pieces on the two sides of every edge
// seeing the same nodes on it, node_total against the nodes the records give,
// and the node limit; and the model itself (model_check). Returns the
// number of faults. Uses the model's mesh work pools, which it leaves empty.
int mesh_check_model(model_state *m, int32_t node_limit = 500);

// The triangles of every meshed piece of the model.
std::vector<mesh_tri_xy> model_mesh_triangles(model_state *m);
