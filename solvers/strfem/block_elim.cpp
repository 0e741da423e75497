// Sparse symmetric elimination of 2x2 blocks (see block_elim.h).
#include "solvers/strfem/block_elim.h"

std::vector<block_multiplier> block_elim_node(block_graph &g, int32_t p, const sym2 &P) {
    std::vector<block_multiplier> L;
    for (const auto &[n, K] : g.coupling[size_t(p)]) L.push_back({n, sym2_times_mat2(P, K)});
    for (const auto &[n, Ln] : L) {
        const mat2 &Kpn = g.coupling[size_t(p)][n];
        for (const auto &[m, Lm] : L) {
            const mat2 u = mat2_t_times_mat2(Kpn, Lm);  // K_np P K_pm
            // The loops meet each pair in both orders, so both stored halves of a coupling are
            // updated. Indexing creates the entry where two neighbours of p were not yet coupled.
            if (m == n)
                sym2_add(g.diagonal[size_t(n)], mat2_symmetric_part(u), -1.0);
            else
                mat2_add(g.coupling[size_t(n)][m], u, -1.0);
        }
    }
    for (const auto &nl : L) g.coupling[size_t(nl.first)].erase(p);
    g.coupling[size_t(p)].clear();
    return L;
}

int32_t block_elim_least_degree(const block_graph &g, const std::vector<uint8_t> &done,
                                int32_t first, int32_t last) {
    int32_t p = -1;
    // A tie goes to the lowest index, and -1 means nothing is left in the range. The sizes count
    // remaining neighbours only because block_elim_node erases p from them.
    for (int32_t i = first; i < last; i++)
        if (!done[size_t(i)] &&
            (p < 0 || g.coupling[size_t(i)].size() < g.coupling[size_t(p)].size()))
            p = i;
    return p;
}
