// The conjugate-gradient iteration of the linear field solver and its results.
//
// With the block interiors condensed, the unknowns left are the free vertices
// (a conductor group counted once, at its head) and the nodes of the free model
// edges. Their stiffness matrix is K = M + S': M the chain matrix whose factor
// the levels hold (edge chains and framework), S' the rest (block diagonals and
// block links along the edges, the couplings across each block's interior and
// its Schur complement), applied block by block and never formed. K x = g is
// solved as K M^-1 y = g, y = M x, by the three-term (Rutishauser) form of
// the conjugate-gradient method, self-adjoint in the inner product of M^-1:
// each step applies M^-1 once and S' once, since K M^-1 v = v + S' M^-1 v.
// The iteration stops when the sum of the squared residual components has
// fallen to the tolerance of the descriptor's precision relative to its value
// after the first step (1e-8 draft, 1e-14 normal, 1e-22 high).
//
// Mended here: the iteration has a cap (10 steps per unknown, at least 1000)
// and stops on a value that is not finite (a breakdown of the recurrence, or
// data that gave one); both end the run with a message, and no value that is
// not finite, or not representable as a float, is ever written. Its
// divisions (by rho and q) and its new values stay within the value limit
// (solver_numbers.h), so that a recurrence breaking down on a system that is
// not positive definite ends with that message, never with a trap.
//
// Iteration fields (edge_node and model_vertex): the iterate y in rhs, the
// residual v in residual, the previous residual in x, the previous iterate in
// y, the work value z in prescribed, the product w = -S' z in product.
//
// This module owns the iteration and the results body: after the 44-byte
// header, one float per node in node order (present vertices, present edges'
// nodes in each edge's own direction, present blocks' interior nodes in the
// model file's order). The header is the frame's.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"

// The tolerance of a precision code: 0 gives 1e-8, 1 gives 1e-14, any other
// 1e-22.
double field_tolerance(int precision);

// The most steps the iteration takes for a number of unknowns.
int32_t field_iteration_cap(int32_t unknowns);

// Iterates to the tolerance and writes the node values to results (after its
// header). Ends through fail_with_message when the iteration does not
// converge within its cap or meets a value that is not finite.
void iterate_and_save(solver_state *s, xfile &results);

// Where an iteration shows its steps: what shows step k (1, 2, ...) and the
// progress bar.
struct field_cg_display {
    void (*show_step)(int32_t step);
    int bar;
};

// Iterates the built levels to the tolerance (a squared-residual ratio),
// showing the steps on display, and returns the solution in node order (the
// results file's order) in values. The outer iterations of the nonlinear
// solvers call it once per step, on the correction system. Ends through
// fail_with_message like iterate_and_save.
void field_solve_to_values(solver_state *s, double tolerance, const field_cg_display &display,
                           std::vector<solver_value> *values);

// What the last iterate_and_save or field_solve_to_values did, for the tests and the benchmark.
struct field_iteration_report {
    int32_t steps;      // conjugate-gradient steps taken
    int32_t unknowns;   // free vertices and free edge nodes
    double last_ratio;  // the stop ratio reached
};
field_iteration_report field_last_iteration();
