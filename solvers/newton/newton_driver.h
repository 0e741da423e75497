// The Newton driver of the nonlinear field solvers (HEATITER, MAGNITER).
//
// K(U) U = f is solved by outer steps, each of which assembles at the current
// values U the residual r = f - K(U) U and the matrix J of the correction
// system (the program's element terms, given as hooks of the linear solver's
// levels), builds and factorises the three levels for J, solves J dU = r by
// the conjugate gradients to an inner tolerance that tightens as the outer
// iteration converges, and adds the whole correction to U. The correction
// system is the linear solver's own: its Dirichlet values are the prescribed
// values' corrections (those of the first step, 0 afterwards), and its
// sources, point sources, surface sources, constant-potential edges and
// conductor groups are built as in the linear solver.
//
// Outer tolerance: the sum of the squared corrections relative to the sum of
// the squared values, 1e-7, 1e-12 or 1e-17 by precision. A measure relative
// to the first correction would let a run that starts far from its solution
// stop as soon as its corrections are small beside that first one, and
// report success far from the solution. The free values start at the
// program's start value (newton_terms::start_value): in HEATITER the mean of
// the prescribed temperatures, or where nothing is prescribed the mean
// ambient temperature of the convection and radiation edges, else 0; in
// MAGNITER 0, whatever is prescribed.
// Five outer steps in a row whose correction did not fall below the last
// one's, or 500 outer steps, end the run with "Newton's process cannot
// converge" (a run moving away from any solution keeps its relative
// correction nearly constant, so the failures count the corrections
// themselves).
//
// Values U are kept in node order (the results file's order); the driver
// gives the element terms each node's value. Nothing is written before the
// iteration has converged; no value that is not finite reaches the results.
//
// This module owns the outer loop, the values and their place in node order.
// The element terms are the programs' (heat_terms.h, magnetic_terms.h); the
// levels and the conjugate gradients are the linear solver's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"
#include "solvers/common/field_levels.h"
#include "solvers/newton/material_curve.h"

// What a program gives the driver.
struct newton_terms {
    // Assembles block b: for each triangle the matrix couplings and chain
    // parts of J into the block work buffer and r into its work values (the
    // driver's values by newton_block_value). Returns the sum of the squared
    // residuals of the block's interior nodes.
    double (*assemble_block)(field_levels *lv, int32_t b);
    // Adds edge e's nonlinear terms (residual form) to its chain buffer;
    // nullptr none.
    void (*edge_terms)(field_levels *lv, int32_t e);
    // The start value of the values that nothing prescribes.
    double (*start_value)(solver_state *s);
};

// The outer loop, in the build step of the frame: the model stream stands at
// the start of the mesh section. Leaves the converged values for
// newton_save_results.
void newton_solve(solver_state *s, xfile &model, const newton_terms &terms);

// The frame's iterate-and-save step: writes the converged values as floats,
// in node order, and says "Saving solution".
void newton_save_results(solver_state *s, xfile &results);

// The current value of node k of the block work buffer (boundary records,
// then the block's interior nodes) while block b is assembled.
double newton_block_value(const field_levels *lv, int32_t b, int k);

// The current values of chain buffer entry k of edge e (0 the start vertex,
// 1..n its nodes, n + 1 the end vertex) while its terms are built.
double newton_chain_value(const solver_state *s, int32_t e, int32_t k);

// The mean prescribed value of the present Dirichlet vertices; false when
// there is none.
bool newton_mean_prescribed(const solver_state *s, double *mean);

// The outer tolerance of a precision code: 0 1e-7, 1 1e-12, other 1e-17.
double newton_tolerance(int precision);

// Ends the run with "The block labelled '%s' has invalid material
// properties" for a present block whose constant material is no positive
// finite number, or whose material curve (block flag curve_flag, the curve in
// curve_table()) curve_valid refuses (nullptr: every curve is valid).
void newton_check_block_materials(solver_state *s, uint8_t curve_flag,
                                  bool (*curve_valid)(std::span<const curve_segment> c));

// The name of the label whose data of a kind (LABEL_BLOCK, LABEL_EDGE) has
// data index index; "" when none (the labels are known until the checks end).
const char *newton_label_name(const solver_state *s, uint8_t kind, int32_t index);

// One mesh edge of the block in the work buffer, with its triangles: R -> S,
// the first triangle (R, S, t1) on its left (counter-clockwise, twice its
// area d1 > 0); for an interior mesh edge the second (R, S, t2) on its right
// (d2 < 0). A boundary segment runs from boundary record index to the next.
struct newton_mesh_edge {
    int32_t index;               // mesh edge of the file, boundary segments first
    bool boundary;               // a boundary segment (one triangle)
    int r, s, t1, t2;            // nodes of the block work buffer; t2 -1 for a segment
    field_point pr, ps, p1, p2;  // their points
    double d1, d2;               // twice the signed areas
    mesh_edge<solver_value> *edge;
};

// Calls f(const newton_mesh_edge &) for every mesh edge of the block in the
// work buffer (its mesh read). Raises 3 for a triangle without area or a
// boundary segment out of contour order; ends through fail_with_message for a
// node below the axis of an axisymmetric problem.
void newton_for_mesh_edges(field_levels *lv, void (*f)(void *ctx, const newton_mesh_edge &),
                           void *ctx);
template <class F>
void newton_each_mesh_edge(field_levels *lv, F &&f) {
    newton_for_mesh_edges(
        lv, [](void *ctx, const newton_mesh_edge &me) { (*static_cast<F *>(ctx))(me); }, &f);
}

// Adds v to a value field.
inline void newton_add(solver_value &field, double v) {
    field = solver_value(double(field) + v);
}

// Adds mesh edge me's terms to the block work buffer of the block being
// assembled: a boundary segment's
// chain part chain (to both chain diagonals, its negative to R's chain link)
// and the rest of its matrix coupling (matrix - chain) to the block
// diagonals and R's block link; an interior mesh edge's matrix coupling to
// both diagonals, its negative as the mesh edge's coefficient. The residual
// flux residual (U_R - U_S) goes from R to S; load_r and load_s add to R's
// and S's residuals.
void newton_add_mesh_edge(field_levels *lv, const newton_mesh_edge &me, double chain, double matrix,
                          double residual, double load_r, double load_s);

// The loads at R and S of a constant volume source q from the triangles of
// mesh edge me (field_volume_load).
void newton_volume_loads(field_kind kind, const newton_mesh_edge &me, double q, double *load_r,
                         double *load_s);

// The sum of the squared work values (residuals) of the interior nodes of
// the block in the work buffer.
double newton_interior_residual(const field_levels *lv);

// What the last newton_solve did, for the tests and the benchmark.
struct newton_report {
    int32_t outer_steps;         // correction systems solved (the first included)
    int32_t inner_steps;         // conjugate-gradient steps over all of them
    double last_relative;        // the last relative correction
    std::vector<double> values;  // the converged values, node order
    // Per outer step (the first included): the inner tolerance it was solved
    // to, the sum of its squared residuals and its relative correction (0
    // for the first, which has none).
    std::vector<double> inner_tolerances, residuals, relatives;
};
const newton_report &newton_last_report();
