// The stress solver's levels, iteration and results.
//
// With the supports taken out, the unknowns of a stress problem are the free
// components of the displacement pairs. They fall into levels: the interior
// nodes of each block (the micro level), eliminated once per block by a
// 2x2-block Gaussian elimination in minimum-degree order; the nodes along the
// model's edges (the macro level) and the model's vertices (the framework),
// on which the conjugate gradients run. The stiffness of that interface is
// K = D + sum over blocks of (B_b - R_b^T A_b^-1 R_b): D the assembled
// diagonal blocks of the interface nodes (with springs), B_b a block's
// couplings between its boundary nodes, R_b those from its boundary to its
// interior and A_b its interior; it is applied block by block from the work
// store and never formed.
//
// The preconditioner is the chain matrix M: along each model edge the chain
// parts of its boundary segments (the stiffness of each triangle's strip
// along the segment, per component), a block tridiagonal system between the
// edge's two vertices; at the vertices the stiffness of a macro triangle at
// every block corner, scaled by 2 / (3 N); springs; identity rows for the
// prescribed components. Its factor eliminates each edge's chain (the block
// Thomas recurrence, which leaves one coupling between the edge's vertices)
// and then the vertices in minimum-degree order. A pivot that is not clearly
// positive definite (a contour that no support holds leaves M a rigid
// motion) takes the node's whole diagonal of K, so M stays positive definite;
// the solution does not depend on M, only the number of steps does.
//
// The work store holds, per present block from its store position, 34-byte
// entries (a 2x2 block as four doubles and a 16-bit local node): the rows of
// its boundary nodes that are not fully prescribed (towards interior nodes
// and later boundary nodes), then for each interior node in elimination order
// its inverse pivot and its multipliers, then the interior right-hand sides.
//
// The iteration stops when the sum of the squared residual components has
// fallen to the precision's tolerance relative to its value after the first
// step (1e-8 draft, 1e-14 normal, 1e-22 high); it has a cap (10 steps per
// unknown, at least 1000) and ends on a value that is not finite, both with a
// message. It never reports success on a system that is not positive
// definite: a direction without stiffness (p.Kp <= 0) ends the run with "Not
// enough boundary conditions", and a stop whose true residual b - K x has
// not fallen with the carried one (a singular system, whose iterate grows
// along a free motion) with "No convergence after %d iterations".
//
// The results body holds 8 bytes per node: (u_x, u_y) as floats for the
// present vertices, then the present edges' nodes in each edge's own
// direction, then the present blocks' interior nodes in the model file's
// order; a prescribed component is written as prescribed.
//
// This module owns the levels' state and the build, the iteration and the
// results. The formulas are stress_element.h's, the data stress_data.h's.
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"

// Bytes of one entry in the work store.
constexpr int32_t STRESS_ENTRY_BYTES = 34;

// Builds the levels from the mesh section (the model stream at its start) and
// closes the model stream. Raises 1 when memory or the work store runs out
// (or one block needs a work buffer over 65535 bytes), 3 for a mesh that is
// no valid triangulation, 2 for a failed read; ends through
// fail_with_message for a triangle without area ("The block labelled '%s'
// has a mesh triangle without area") or a node below the axis of an
// axisymmetric problem ("The model extends below the axis of symmetry").
void stress_build_levels(solver_state *s, xfile &model);

// Iterates and writes the results body. Ends through fail_with_message:
// "No convergence after %d iterations", "Solution is not finite", "Not
// enough boundary conditions".
void stress_iterate_and_save(solver_state *s, xfile &results);

// What the last run did, for tests and the benchmark.
struct stress_report {
    int32_t steps;           // conjugate-gradient steps
    int32_t unknowns;        // free interface components
    double last_ratio;       // the stop ratio reached
    uint32_t store_bytes;    // work store high-water mark
    int32_t largest_buffer;  // bytes the largest block's work buffer needs
    int32_t regularised;     // pivots of the chain matrix made positive definite
};
stress_report stress_last_report();
