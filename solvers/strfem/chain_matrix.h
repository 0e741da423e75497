// The chain matrix M: the stress solver's preconditioner over the nodes of
// the model's edges and vertices.
//
// M holds, along every model edge, the chain parts of its boundary segments
// (per component the stiffness of each triangle's strip along the segment: a
// block tridiagonal system between the edge's two vertices), at the vertices
// the stiffness of a macro triangle at every block corner scaled by
// 2 / (3 N), the springs, and identity rows for prescribed components. Its
// factor eliminates the edge nodes first, chain by chain (the block form of
// the Thomas recurrence, which leaves one coupling between an edge's two
// vertices), then the vertices in minimum-degree order.
//
// A contour that no support holds (a hole, an inclusion) can leave M a rigid
// motion, so that a pivot vanishes. Such a pivot takes the node's whole
// diagonal of the stiffness: M stays positive definite, and since the
// iteration's solution does not depend on M, only its speed does.
//
// Nodes are numbered by the caller: the vertices first (0 .. vertex_nodes -
// 1), then each edge's nodes in the edge's own direction.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "solvers/strfem/block_elim.h"
#include "solvers/strfem/stress_element.h"

// Prescribed components of a node.
enum : uint8_t { CHAIN_FIXED_X = 0x01, CHAIN_FIXED_Y = 0x02 };

struct chain_matrix {
    block_graph graph;                                       // M while it is built
    std::vector<int32_t> order;                              // elimination order
    std::vector<sym2> pivot;                                 // inverse pivots, by position in order
    std::vector<std::vector<block_multiplier>> multipliers;  // by position in order
    int32_t regularised = 0;  // pivots that were made positive definite
};

// An empty M of n nodes.
void chain_create(chain_matrix *M, int32_t n);

// The chain part g = (G_x, G_y) of a boundary segment from node a to node b:
// on both diagonals, and negated between them.
void chain_add_segment(chain_matrix *M, int32_t a, int32_t b, pair2 g);

// The macro triangle of a block corner at p[1] between p[0] and p[2]
// (nodes node[0..2]), N nodes along the corner's two edges with their ends:
// its element stiffness (material mat, form f) times 2 / (3 N), measured by
// twice its area or, for a nearly straight corner (area / L^2 at most 1e-6,
// L the distance of p[0] and p[2]), by L^2. A corner whose outer points
// coincide, or that lies on the axis, adds nothing.
void chain_add_macro_triangle(chain_matrix *M, stress_form f, const stress_material &mat,
                              const stress_point p[3], const int32_t node[3], int32_t n);

// A spring (kx, ky) at a node.
void chain_add_spring(chain_matrix *M, int32_t node, double kx, double ky);

// Takes the prescribed components out (fixed[i]: CHAIN_FIXED_* of node i)
// and factorises M; full[i] is node i's whole diagonal block of the
// stiffness, for the pivots that need it.
void chain_factor(chain_matrix *M, const std::vector<uint8_t> &fixed, const std::vector<sym2> &full,
                  int32_t vertex_nodes);

// z = M^-1 z, prescribed components 0.
void chain_solve(const chain_matrix &M, const std::vector<uint8_t> &fixed, std::vector<pair2> &z);
