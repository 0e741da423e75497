// Sparse symmetric elimination of 2x2 blocks.
//
// The stress solver eliminates two sparse symmetric systems whose every
// coefficient is a 2x2 block: the interior of each block of the model, and
// the chain matrix over the model's edges and vertices. A system is a graph:
// each node has a symmetric diagonal block and couplings to its neighbours
// (general blocks, rows the node, columns the neighbour; both directions are
// kept, one the transpose of the other). Eliminating a node p with inverse
// pivot P turns each coupling K_pn into the multiplier L_n = P K_pn and takes
// K_np P K_pm from every pair of p's neighbours (a new coupling where there
// was none: the fill), which is Gaussian elimination (L D L^T) in block form.
// The order is the caller's: least degree first, or a fixed one.
//
// This module owns the graph, the elimination step and the triangular
// solves; it keeps no state and knows nothing of where the blocks come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "solvers/strfem/stress_element.h"

struct block_graph {
    std::vector<sym2> diagonal;                     // by node
    std::vector<std::map<int32_t, mat2>> coupling;  // by node: rows it, columns the key
};

// A multiplier of an eliminated node: its neighbour and L (rows the pivot).
using block_multiplier = std::pair<int32_t, mat2>;

// Eliminates node p with inverse pivot P (above). Returns its multipliers in
// the order of its neighbours; p leaves the graph (its couplings are gone, and
// so are its neighbours' couplings to it).
std::vector<block_multiplier> block_elim_node(block_graph &g, int32_t p, const sym2 &P);

// The node of first .. last - 1 not yet done with the fewest couplings, the
// first on ties; -1 when all are done.
int32_t block_elim_least_degree(const block_graph &g, const std::vector<uint8_t> &done,
                                int32_t first, int32_t last);

// The forward and backward solves with a factor: order lists the eliminated
// nodes, pivot their inverse pivots and l their multipliers, by position in
// order. work(n) is node n's pair: the right-hand side on entry, the solution
// on return. A node whose pair is exactly 0 in the forward pass is skipped.
template <class Order, class Work>
void block_factor_solve(const std::vector<Order> &order, const std::vector<sym2> &pivot,
                        const std::vector<std::vector<block_multiplier>> &l, Work &&work) {
    const size_t count = order.size();
    for (size_t k = 0; k < count; k++) {
        pair2 &bp = work(int32_t(order[k]));
        if (bp.x == 0.0 && bp.y == 0.0) continue;
        for (const auto &[n, L] : l[k]) pair2_add(work(n), vec_times_mat2(L, bp), -1.0);
        bp = sym2_times_vec(pivot[k], bp);
    }
    for (size_t k = count; k-- > 0;) {
        pair2 &bp = work(int32_t(order[k]));
        for (const auto &[n, L] : l[k]) pair2_add(bp, mat2_times_vec(L, work(n)), -1.0);
    }
}
