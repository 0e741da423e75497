// The block level (micro level) of the linear field solver.
//
// Each present block is loaded into the block work buffer once during the
// build: its boundary records are gathered from the vertices and edge nodes
// along its contour, its mesh is read, its element terms assembled, its
// prescribed boundary values removed from the interior equations, its
// boundary contributions added back to the vertices and edge nodes, and its
// interior eliminated in minimum-degree order. The work store then holds, from
// the block's store position: the row of every boundary node that is not
// prescribed (its couplings to interior nodes and to later boundary nodes
// across the interior), the factor entries of every interior node in
// elimination order, and the block's interior records. The iterations load a
// block again from there to apply its Schur complement without forming it.
//
// This module owns those steps and the store form of the interior records and
// factor entries. The levels' state is field_levels.h; the formulas are
// field_element.h; the elimination is sparse_elim.h.
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "solvers/common/field_levels.h"

// Validates what the formulas divide by, while the label names are known:
// every present block's material must be positive and finite, every
// convection coefficient of a present edge must be at least 0. Ends through
// fail_with_message ("The block labelled '%s' has invalid material
// properties", "The edge labelled '%s' has a negative convection
// coefficient").
void check_field_data(solver_state *s);

// Builds the block level for every block in table order (present blocks
// loaded, assembled, stored and eliminated; the meshes of absent ones skipped),
// updating the progress bar and polling after each. Raises like build_levels.
void build_block_level(field_levels *lv, xfile &model);

// Loads block b for a solve: its boundary records with the iteration fields
// (the vertices' work values, the edge nodes' from their records, products
// 0), its rows and factor into the factor buffer, and as the interior nodes'
// work values (lv->block.work) the interior right-hand sides of the build,
// or 0 when interior_rhs is false.
void load_block(field_levels *lv, int32_t b, bool interior_rhs = true);

// Adds the block's products back to its vertices and edge nodes (those that
// are not prescribed).
void scatter_block_boundary(field_levels *lv, int32_t b);

// Solves the block's interior system with its loaded factor: the interior
// nodes' work values (lv->block.work) hold the right-hand side on entry, the
// solution on return.
void block_interior_solve(field_levels *lv);

// Number of sides in the ring of a block node after its two boundary segments
// that name an interior node or a later boundary record that is not
// prescribed: the length of its row.
int count_ring_from(field_levels *lv, int record);
