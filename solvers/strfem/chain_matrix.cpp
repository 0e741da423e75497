// The chain matrix M (see chain_matrix.h).
#include "solvers/strfem/chain_matrix.h"

#include <cmath>

namespace {

// Adds the general block K between nodes a (rows) and b.
void add_coupling(block_graph &g, int32_t a, int32_t b, const mat2 &K) {
    // When a and b are one node, K and its transpose both fall on the diagonal block, hence 2 k11,
    // 2 k22 and k12 + k21. A segment that starts and ends at the same node thus adds g twice and
    // takes 2 g away, which leaves 0.
    if (a == b) {
        sym2_add(g.diagonal[size_t(a)], {2 * K.k11, 2 * K.k22, K.k12 + K.k21});
        return;
    }
    mat2_add(g.coupling[size_t(a)][b], K);
    mat2_add(g.coupling[size_t(b)][a], mat2_transpose(K));
}

// A diagonal block with its prescribed components as identity rows.
sym2 masked(uint8_t fixed, sym2 d) {
    // The off-diagonal entry goes when either component is fixed: with x fixed, {5, 7, 2} becomes
    // {1, 7, 0}.
    if (fixed & CHAIN_FIXED_X) d.a11 = 1.0;
    if (fixed & CHAIN_FIXED_Y) d.a22 = 1.0;
    if (fixed) d.a12 = 0.0;
    return d;
}

}  // namespace

void chain_create(chain_matrix *M, int32_t n) {
    *M = chain_matrix{};
    // The blocks start at zero because the chain_add functions accumulate into them.
    M->graph.diagonal.assign(size_t(n), sym2{0, 0, 0});
    M->graph.coupling.assign(size_t(n), {});
}

void chain_add_segment(chain_matrix *M, int32_t a, int32_t b, pair2 g) {
    sym2_add(M->graph.diagonal[size_t(a)], {g.x, g.y, 0.0});
    sym2_add(M->graph.diagonal[size_t(b)], {g.x, g.y, 0.0});
    add_coupling(M->graph, a, b, {-g.x, -g.y, 0.0, 0.0});
}

void chain_add_macro_triangle(chain_matrix *M, stress_form f, const stress_material &mat,
                              const stress_point p[3], const int32_t node[3], int32_t n) {
    const double area = std::fabs(stress_twice_area(p[0], p[1], p[2]));
    const double l2 = (p[0].x - p[2].x) * (p[0].x - p[2].x) + (p[0].y - p[2].y) * (p[0].y - p[2].y);
    // The negated test also turns away a NaN distance; l2 and n are divisors below.
    if (!(l2 > 0.0) || n <= 0) return;
    if (f == STRESS_AXISYMMETRIC && !(p[0].y + p[1].y + p[2].y > 0.0)) return;
    const double measure = area / l2 <= 1e-6 ? l2 : area;
    const double scale = 2.0 / (3.0 * n);
    // The three visits of the triangle give its element stiffness; a
    // clockwise corner flips the signs of all b and c alike, which leaves
    // their products as they are.
    for (int i = 0; i < 3; i++) {
        // Each visit covers the side r-q, so over the three visits every corner gets two diagonal
        // parts and every pair of corners one coupling.
        const int r = i, q = (i + 1) % 3, o = (i + 2) % 3;
        const visit_terms t = stress_visit(f, mat, p[r], p[q], p[o], measure, {});
        sym2_add(M->graph.diagonal[size_t(node[r])], t.diagonal_r, scale);
        sym2_add(M->graph.diagonal[size_t(node[q])], t.diagonal_s, scale);
        const mat2 &k = t.coupling;
        add_coupling(M->graph, node[r], node[q],
                     {scale * k.k11, scale * k.k22, scale * k.k12, scale * k.k21});
    }
}

void chain_add_spring(chain_matrix *M, int32_t node, double kx, double ky) {
    sym2_add(M->graph.diagonal[size_t(node)], {kx, ky, 0.0});
}

void chain_factor(chain_matrix *M, const std::vector<uint8_t> &fixed, const std::vector<sym2> &full,
                  int32_t vertex_nodes) {
    block_graph &g = M->graph;
    const int32_t n = int32_t(g.diagonal.size());
    for (int32_t a = 0; a < n; a++) {
        const uint8_t fa = fixed[size_t(a)];
        g.diagonal[size_t(a)] = masked(fa, g.diagonal[size_t(a)]);
        for (auto &[b, K] : g.coupling[size_t(a)]) {
            const uint8_t fb = fixed[size_t(b)];
            // Rows go by a's flags and columns by b's. Each coupling is stored in both directions
            // and each copy is masked here, so the two stay transposes of each other.
            if (fa & CHAIN_FIXED_X) K.k11 = K.k12 = 0.0;
            if (fa & CHAIN_FIXED_Y) K.k21 = K.k22 = 0.0;
            if (fb & CHAIN_FIXED_X) K.k11 = K.k21 = 0.0;
            if (fb & CHAIN_FIXED_Y) K.k12 = K.k22 = 0.0;
        }
    }
    std::vector<uint8_t> done(size_t(n), 0);
    auto eliminate = [&](int32_t p) {
        sym2 S = g.diagonal[size_t(p)];
        const sym2 whole = masked(fixed[size_t(p)], full[size_t(p)]);
        const double eps = 1e-6;
        // A pivot is weak when an entry or its determinant has shrunk to a millionth of the
        // unreduced block's: with whole.a11 = 2e5, S.a11 must exceed 0.2. The negated comparisons
        // make a NaN weak too.
        const bool weak = !(S.a11 > eps * whole.a11) || !(S.a22 > eps * whole.a22) ||
                          !(S.a11 * S.a22 - S.a12 * S.a12 >
                            eps * (whole.a11 * whole.a22 - whole.a12 * whole.a12));
        if (weak) {
            sym2_add(S, whole);
            M->regularised++;
        }
        sym2 P;
        if (!sym2_inverse(S, &P) && !sym2_inverse(whole, &P))
            P = {1.0 / whole.a11, 1.0 / whole.a22, 0};
        M->multipliers.push_back(block_elim_node(g, p, P));
        done[size_t(p)] = 1;
        M->order.push_back(p);
        M->pivot.push_back(P);
    };
    // Edge nodes go in number order, which follows each chain; the degree search then sees the
    // vertices with the fill this left.
    for (int32_t a = vertex_nodes; a < n; a++) eliminate(a);
    for (int32_t step = 0; step < vertex_nodes; step++)
        eliminate(block_elim_least_degree(g, done, 0, vertex_nodes));
    // The solve needs just order, pivot and multipliers, so the graph is released; another
    // factorisation needs M built again.
    g = block_graph{};
}

void chain_solve(const chain_matrix &M, const std::vector<uint8_t> &fixed, std::vector<pair2> &z) {
    block_factor_solve(M.order, M.pivot, M.multipliers,
                       [&](int32_t n) -> pair2 & { return z[size_t(n)]; });
    // A fixed component has no couplings, so its right-hand side reaches no other node and can be
    // cleared after the solve.
    for (size_t i = 0; i < z.size(); i++) {
        if (fixed[i] & CHAIN_FIXED_X) z[i].x = 0.0;
        if (fixed[i] & CHAIN_FIXED_Y) z[i].y = 0.0;
    }
}
