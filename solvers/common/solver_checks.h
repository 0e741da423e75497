// The checks of a resolved model, and the prescribed values of its vertices
// and edge nodes.
//
// After the labels are resolved (physical_data.h) the solver refuses the
// problems it cannot solve, each with a message that SHELL shows: too many
// mesh nodes, no block with a material, a vertex both fixed and part of a
// constant-potential group, prescribed values that disagree at a vertex, and a
// part of the model that nothing fixes. It also settles the prescribed value
// of every Dirichlet vertex from the edges' linear laws; the values of the
// nodes along Dirichlet edges are set from the same laws when the edge nodes
// are loaded (edge_nodes.h).
//
// The steps run in this order: `check_mesh_and_conditions`, then, once the
// label table is freed, `check_dirichlet_conflicts` and
// `check_enough_conditions`. Each ends the program through fail_with_message
// (exit code 2); nothing is corrected silently but the conditions of objects
// that take no part.
#pragma once

#include <cstdint>
#include <vector>

#include "solvers/common/solver_model.h"

// Counts the mesh nodes of the present blocks, edges and vertices against the
// program's node limit ("Mesh limit (%ld nodes) exceeded", the limit printed),
// asks for a present block ("None labelled block"), takes the conditions away
// from edges and vertices that take no part, and refuses a Dirichlet vertex
// that ends a constant-potential edge ("... cannot contact", by problem type).
void check_mesh_and_conditions(solver_state *s);

// Settles the prescribed value of every Dirichlet vertex: its label's value
// and the laws of its Dirichlet edges, met in ring order, must agree
// ("Dirichlet conditions conflict at (%g, %g)"); the last one met gives the
// value. A vertex that none of them gives a value takes the law of an edge at
// it whose label made it Dirichlet although the edge takes no part, or 0 (a
// vertex on the axis of an axisymmetric magnetostatic problem).
void check_dirichlet_conflicts(solver_state *s);

// Asks for a condition that fixes the level of the potential in every
// connected part of the present model: a Dirichlet vertex, or an edge with a
// convection condition whose coefficient alpha is above 0. Without one in some
// part: "Not enough boundary conditions".
void check_enough_conditions(solver_state *s);

// The same, where an edge whose radiation coefficient beta is above 0 also
// fixes its part (the nonlinear heat solver).
void check_enough_conditions_with_radiation(solver_state *s);

// The value of edge data index's Dirichlet law at (x, y): U0 + a x + b y, in
// axisymmetric magnetostatics U0 + y (a x + 0.5 b y) (a law for r A, y being
// the radius); 0 for index -1 or a label without a law. Computed in double.
float edge_dirichlet_value(const solver_state *s, float x, float y, int32_t index);

// The nodes of one connected part of the present model: for every vertex the
// number of its part (0, 1, ...), -1 for a vertex that takes no part. Parts
// meet through shared vertices; an edge joins its two ends. This is how a
// potential spreads: one shared node fixes it on both sides.
std::vector<int32_t> present_model_parts(solver_state *s, int32_t *part_count);

// The present blocks in parts joined through shared edges only: for every
// block the number of its part (0, 1, ...), -1 for a block that is not
// present. A present edge with a present block on each side joins them; a
// vertex alone joins nothing, so two blocks that touch at one vertex lie in
// two parts (a single node holds a body's translation, not its turn).
std::vector<int32_t> present_block_parts(solver_state *s, int32_t *part_count);
