// The minimum-degree elimination and its solves against dense Gaussian
// elimination, and its order and fill-in on small graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solvers/common/sparse_elim.h"

namespace {

template <class V>
struct test_graph {
    std::vector<elim_node<V>> nodes;
    coupling_pool<V> pool;
    elim_graph<V> g;
    std::vector<factor_entry<V>> entries;
    int live_couplings = 0;

    // A graph of n nodes from a symmetric matrix given by its diagonal and
    // its upper off-diagonal entries.
    test_graph(int n, const std::vector<double> &diag,
               const std::vector<std::tuple<int, int, double>> &off) {
        nodes.resize(size_t(n));
        for (int i = 0; i < n; i++) {
            nodes[size_t(i)] = elim_node<V>{};
            nodes[size_t(i)].diagonal = V(diag[size_t(i)]);
            nodes[size_t(i)].ring = -1;
            nodes[size_t(i)].prev = nodes[size_t(i)].next = -1;
        }
        coupling_pool_create(&pool);
        g = elim_graph<V>{nodes, &pool};
        for (auto [a, b, v] : off) new_fill_entry(&g, a, b, v);
        for (int i = 0; i < n; i++) elim_add_remaining(&g, i);
    }
    ~test_graph() { coupling_pool_destroy(&pool); }

    static void put(void *ctx, double l, int node) {
        static_cast<test_graph *>(ctx)->entries.push_back({V(l), int16_t(node)});
    }

    void eliminate() { eliminate_min_degree(&g, factor_sink{put, this}); }

    std::vector<int> order() const {
        std::vector<int> o;
        for (int n = g.eliminated_first; n >= 0; n = nodes[size_t(n)].next) o.push_back(n);
        return o;
    }

    std::vector<double> solve(const std::vector<double> &b) {
        std::vector<int16_t> ord;
        std::vector<uint32_t> first;
        std::vector<uint16_t> count;
        std::vector<V> inv;
        uint32_t at = 0;
        for (int n : order()) {
            ord.push_back(int16_t(n));
            first.push_back(at);
            count.push_back(nodes[size_t(n)].degree);
            inv.push_back(nodes[size_t(n)].diagonal);
            at += nodes[size_t(n)].degree;
        }
        EXPECT_EQ(at, entries.size());
        factor_view<V> f{ord, first, count, inv, entries};
        std::vector<V> w(b.begin(), b.end());
        factor_solve(f, [&](int n) -> V & { return w[size_t(n)]; });
        return std::vector<double>(w.begin(), w.end());
    }
};

std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    size_t n = b.size();
    for (size_t k = 0; k < n; k++) {
        for (size_t i = k + 1; i < n; i++) {
            double f = a[i][k] / a[k][k];
            for (size_t j = k; j < n; j++) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; j++) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// A grid Laplacian with some grounded nodes and random weights: symmetric
// positive definite, with the fill-in of a real mesh.
template <class V>
void check_grid(int nx, int ny, double tolerance) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> w(0.5, 2.0);
    int n = nx * ny;
    std::vector<std::vector<double>> a(size_t(n), std::vector<double>(size_t(n), 0.0));
    std::vector<std::tuple<int, int, double>> off;
    auto couple = [&](int i, int j) {
        double c = w(rng);
        off.emplace_back(i, j, -c);
        a[size_t(i)][size_t(j)] = a[size_t(j)][size_t(i)] = -c;
        a[size_t(i)][size_t(i)] += c;
        a[size_t(j)][size_t(j)] += c;
    };
    for (int y = 0; y < ny; y++)
        for (int x = 0; x < nx; x++) {
            int i = y * nx + x;
            if (x + 1 < nx) couple(i, i + 1);
            if (y + 1 < ny) couple(i, i + nx);
            if (x + 1 < nx && y + 1 < ny) couple(i, i + nx + 1);  // a triangulated grid
        }
    for (int i = 0; i < n; i += 5) a[size_t(i)][size_t(i)] += 1.0;
    std::vector<double> diag(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        diag[size_t(i)] = a[size_t(i)][size_t(i)];
        b[size_t(i)] = std::sin(i * 0.7);
    }
    test_graph<V> t(n, diag, off);
    t.eliminate();
    EXPECT_EQ(int(t.order().size()), n);
    EXPECT_EQ(t.g.remaining_first, -1);
    std::vector<double> x = t.solve(b), expected = dense_solve(a, b);
    double scale = 0;
    for (double v : expected) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < n; i++) EXPECT_NEAR(x[size_t(i)], expected[size_t(i)], tolerance * scale);
}

TEST(SparseElim, SolvesAGridLikeDenseGaussianElimination) {
    check_grid<double>(9, 7, 1e-11);
    check_grid<float>(9, 7, 2e-4);
}

TEST(SparseElim, PathIsEliminatedFromItsFirstEnd) {
    // Degrees 1 2 2 2 1: the first pass starts at node 0 and takes every node
    // in turn, each of degree 1 by the time it is reached.
    test_graph<double> t(5, {2, 2, 2, 2, 2}, {{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 4, -1}});
    t.eliminate();
    EXPECT_EQ(t.order(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.entries.size(), 4u);  // no fill-in
}

TEST(SparseElim, TiesGoToTheFirstNodeInListOrderAndLaterNodesOfNoLargerDegree) {
    // A star: centre 2 of degree 4, leaves of degree 1. The pass of degree 1
    // takes the leaves in list order; the centre comes last.
    test_graph<double> t(5, {5, 5, 5, 5, 5}, {{2, 0, -1}, {2, 1, -1}, {2, 3, -1}, {2, 4, -1}});
    t.eliminate();
    std::vector<int> o = t.order();
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 1);
    EXPECT_EQ(o.back(), 2);
    EXPECT_EQ(t.entries.size(), 4u);
}

TEST(SparseElim, CliqueCreatesNoFillAndItsMembersFollowAtOnce) {
    // Four mutually coupled nodes: after the first every other is a candidate
    // (all its neighbours are the pivot's); eliminating them makes no coupling.
    std::vector<std::tuple<int, int, double>> off;
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) off.emplace_back(i, j, -1.0);
    test_graph<double> t(4, {4, 4, 4, 4}, off);
    t.eliminate();
    EXPECT_EQ(t.order().size(), 4u);
    EXPECT_EQ(t.entries.size(), 6u);  // 3 + 2 + 1 + 0: the clique's own couplings
    std::vector<double> x = t.solve({1, 2, 3, 4});
    // (4I - (J - I)) x = b, i.e. 5 x - sum(x) = b: sum(x) = 10, x = (b + 10) / 5.
    for (int i = 0; i < 4; i++) EXPECT_NEAR(x[size_t(i)], (i + 1 + 10) / 5.0, 1e-12);
}

TEST(SparseElim, FillInIsMadeWhereNeighboursWereNotCoupled) {
    // A cycle of four: eliminating node 0 couples 1 and 3.
    test_graph<double> t(4, {3, 3, 3, 3}, {{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 0, -1}});
    t.eliminate();
    EXPECT_EQ(t.order()[0], 0);
    EXPECT_EQ(t.entries.size(), 5u);  // 2, then 2 (one of them the fill), then 1 and 0
    std::vector<std::vector<double>> a = {
        {3, -1, 0, -1}, {-1, 3, -1, 0}, {0, -1, 3, -1}, {-1, 0, -1, 3}};
    std::vector<double> b = {1, -2, 0.5, 3}, x = t.solve(b), e = dense_solve(a, b);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(x[size_t(i)], e[size_t(i)], 1e-12);
}

TEST(SparseElim, GuardReplacesAVanishedPivot) {
    // A floating pair: the Laplacian [1 -1; -1 1] is singular; the guard gives
    // the last pivot a value and the factor solves the regularised system.
    test_graph<double> t(2, {1, 1}, {{0, 1, -1}});
    struct ctx_t {
        int calls = 0;
    } ctx;
    eliminate_min_degree(
        &t.g, factor_sink{test_graph<double>::put, &t},
        [](void *c, int, double pivot) {
            static_cast<ctx_t *>(c)->calls++;
            return pivot < 1e-9 ? pivot + 1.0 : pivot;
        },
        &ctx);
    EXPECT_EQ(ctx.calls, 2);
    std::vector<double> x = t.solve({1, 0});
    // [1 -1; -1 2] x = (1, 0): x = (2, 1).
    EXPECT_NEAR(x[0], 2.0, 1e-12);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
}

// The couplings' slots lie in one block that grows and may move: a coupling
// is found by its slot index before and after; freed slots come back last
// freed first; clearing starts again from the first slot.
TEST(SparseElim, CouplingPoolKeepsSlotsByIndexAcrossGrowth) {
    coupling_pool<float> cp;
    coupling_pool_create(&cp);
    std::vector<int32_t> slots;
    for (int i = 0; i < 1000; i++) {
        int32_t slot = coupling_new(&cp);
        EXPECT_EQ(coupling_at(&cp, slot)->coefficient, 0.0f);
        EXPECT_EQ(coupling_at(&cp, slot)->next[0], -1);
        EXPECT_EQ(coupling_at(&cp, slot)->node[1], -1);
        coupling_at(&cp, slot)->coefficient = float(i);
        coupling_at(&cp, slot)->node[0] = int16_t(i);
        slots.push_back(slot);
    }
    EXPECT_GE(cp.capacity, 1000);
    for (int i = 0; i < 1000; i++) {
        EXPECT_EQ(coupling_at(&cp, slots[size_t(i)])->coefficient, float(i));
        EXPECT_EQ(coupling_at(&cp, slots[size_t(i)])->node[0], i);
    }
    coupling_free(&cp, slots[10]);
    coupling_free(&cp, slots[500]);
    EXPECT_EQ(coupling_new(&cp), slots[500]);
    EXPECT_EQ(coupling_new(&cp), slots[10]);
    EXPECT_EQ(coupling_at(&cp, slots[10])->coefficient, 0.0f);  // given out zeroed
    const int32_t capacity = cp.capacity;
    coupling_pool_clear(&cp);
    EXPECT_EQ(coupling_new(&cp), 0);
    EXPECT_EQ(cp.capacity, capacity);
    coupling_pool_destroy(&cp);
    EXPECT_EQ(cp.slots, nullptr);
}

TEST(SparseElim, RingHelpers) {
    test_graph<double> t(3, {1, 1, 1}, {{0, 1, -1}, {0, 2, -1}});
    EXPECT_EQ(count_ring(&t.pool, t.nodes[0].ring), 2);
    EXPECT_EQ(count_ring(&t.pool, t.nodes[1].ring), 1);
    EXPECT_EQ(count_ring(&t.pool, -1), 0);
    int32_t s = t.nodes[0].ring;
    EXPECT_EQ(coupling_at(&t.pool, coupling_slot(find_ring_predecessor(&t.pool, s)))
                  ->next[find_ring_predecessor(&t.pool, s) & 1],
              s);
    unlink_mesh_edge(&t.g, coupling_slot(t.nodes[1].ring));
    EXPECT_EQ(t.nodes[1].ring, -1);
    EXPECT_EQ(count_ring(&t.pool, t.nodes[0].ring), 1);
}

}  // namespace
