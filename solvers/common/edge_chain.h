// The edge chains (macro level) and the vertex framework of the linear field
// solver.
//
// The nodes of each model edge form a tridiagonal chain between its two end
// vertices: their chain couplings (the tangential parts G of the block
// boundaries) and convection terms. `build_edge_chain` adds the edge's own
// terms (surface sources, convection, prescribed values at its ends,
// constant-potential merging); `factor_edge_chain` eliminates the chain by the
// Thomas recurrence, which leaves one Schur coupling between the two end
// vertices. The vertices then form the framework, factorised by the same
// minimum-degree elimination as a block's interior. Vertices joined by
// constant-potential edges are one framework unknown, kept at the group's
// head (its first vertex in table order).
//
// A part of the framework that nothing anchors (a closed loop of edges with no
// prescribed value and no convection: an inclusion's boundary, a magnet in
// air, a floating conductor) makes the chain matrix singular. The framework's
// elimination therefore tests each pivot against the vertex's whole diagonal;
// a pivot that has vanished gets that diagonal moved into the chain matrix
// from the vertex's block part (a pivot far below zero, which only a
// correction system that is not positive definite gives, as much as makes it
// that diagonal). The stiffness matrix, and so the solution, does not change;
// the preconditioner stays positive definite. A chain or framework pivot
// whose inverse is no finite value ends the run with "Solution is not
// finite" (solver_numbers.h).
//
// The chain buffer of an edge (field_levels::chain) holds a pseudo record of
// its start vertex, its n nodes and a pseudo record of its end vertex. After
// the factorisation each node holds its inverse pivot (chain_diagonal), its
// multiplier toward the start vertex (dirichlet) and toward the next node
// (chain_link); the edge's start chain link holds the end vertices' coupling.
#pragma once

#include <cstdint>

#include "solvers/common/field_levels.h"

// Reads edge e's nodes from the store into the chain buffer between the two
// pseudo records (chain[1 .. n]), and writes them back.
void chain_read(field_levels *lv, int32_t e);
void chain_write(field_levels *lv, int32_t e);

// The edge's own terms (its nodes in the chain buffer): prescribed values of a
// Dirichlet edge, surface source, convection, constant-potential merging into
// the start vertex, prescribed end vertices moved to the right-hand side.
// Adds what changed to the two end vertices and the edge's start links.
void build_edge_chain(field_levels *lv, int32_t e);

// Eliminates the chain of edge e (nodes in the chain buffer) by the Thomas
// recurrence; the end vertices' chain diagonals take their Schur parts and the
// edge's start chain link their coupling. An edge without nodes is left as it
// is.
void factor_edge_chain(field_levels *lv, int32_t e);

// Apply the chain factor to the work values (the nodes' and the vertices'
// prescribed fields): forward elimination toward the vertices, and back
// substitution from the vertices' solved values.
void edge_forward_sweep(field_levels *lv, int32_t e);
void edge_backward_sweep(field_levels *lv, int32_t e);
// The same on the edge's n nodes at nodes (node 0 first), wherever they lie.
void edge_forward_sweep_at(field_levels *lv, int32_t e, edge_node *nodes);
void edge_backward_sweep_at(field_levels *lv, int32_t e, edge_node *nodes);

// A Dirichlet vertex's row becomes the identity with its value; a point source
// adds its load.
void apply_vertex_condition(field_levels *lv, int32_t v);

// Forms the conductor group headed by vertex head (flags 0x08 and 0x10):
// every vertex reached over present constant-potential edges becomes a
// member, its diagonals and right-hand side added to the head's.
void build_conductor_groups(field_levels *lv, int32_t head);

// Builds and eliminates the framework of the free vertices and group heads;
// its factor entries go to the work store (from lv->framework_position).
void build_framework(field_levels *lv);

// Loads the framework's entries into the factor buffer and solves with them
// on the vertices' work values.
void framework_solve_step(field_levels *lv);

// Move values between the groups' heads and their members and nodes.
void sum_conductor_group(field_levels *lv);
void gather_group_products(field_levels *lv);
void spread_group_value(field_levels *lv);

// The head of a vertex's group: the vertex itself when it is a head or in no
// group.
int32_t group_head_of(const field_levels *lv, int32_t v);
