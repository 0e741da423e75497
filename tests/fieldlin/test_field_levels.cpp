// The levels and the iteration's constants in process: the framework's guard
// against a preconditioner made singular by a floating loop of edges, and the
// tolerances and the step cap.
#include <gtest/gtest.h>

#include <cmath>

#include "solvers/common/work_store.h"
#include "solvers/common/edge_chain.h"
#include "solvers/common/field_iteration.h"
#include "solvers/common/field_levels.h"

namespace {

TEST(FieldIteration, TolerancesByPrecisionAndTheStepCap) {
    EXPECT_EQ(field_tolerance(0), 1e-8);
    EXPECT_EQ(field_tolerance(1), 1e-14);
    EXPECT_EQ(field_tolerance(2), 1e-22);
    EXPECT_EQ(field_tolerance(7), 1e-22);
    EXPECT_EQ(field_iteration_cap(0), 1000);
    EXPECT_EQ(field_iteration_cap(99), 1000);
    EXPECT_EQ(field_iteration_cap(400), 4000);
}

// A loop of n free vertices joined by n edges whose chains left only the
// couplings -g between neighbours and 2 g on each diagonal: the chain matrix
// of a floating inclusion's boundary, singular (the constant vector is in its
// kernel). The framework's last pivot vanishes; the guard moves the vertex's
// whole diagonal from its block part into the chain matrix.
struct floating_loop : ::testing::Test {
    solver_state s;
    field_levels *lv = field_levels_current();
    static constexpr int N = 5;
    static constexpr double G = 0.75, BLOCK = 3.0;

    void SetUp() override {
        s.vertices.allocate(N);
        s.edges.allocate(N);
        for (int v = 0; v < N; v++) {
            model_vertex &vx = s.vertices[v];
            vx.flags = VERTEX_PRESENT;
            vx.chain_diagonal = solver_value(2 * G);
            vx.block_diagonal = solver_value(BLOCK);
            model_edge &e = s.edges[v];
            e.flags = EDGE_PRESENT;
            e.start_chain_link = solver_value(-G);
            e.sides[1].end_vertex = v;            // the edge starts at v
            e.sides[0].end_vertex = (v + 1) % N;  // and ends at the next vertex
        }
        work_store_create(&s.store, 10000);
        lv->s = &s;
        lv->group_head.assign(N, -1);
        lv->next_member.assign(N, -1);
        lv->first_group_edge.assign(N, -1);
        lv->next_group_edge.assign(N, -1);
        lv->heads.clear();
        lv->regularised_vertices = 0;
        work_store_seek(&s.store, 0, 2);
        lv->framework_position = work_store_tell(&s.store);
        build_framework(lv);
        lv->framework_entries =
            (work_store_tell(&s.store) - lv->framework_position) / FACTOR_ENTRY_BYTES;
    }
};

TEST_F(floating_loop, TheVanishedPivotIsReplacedAndTheFactorSolvesTheRegularisedSystem) {
    EXPECT_EQ(lv->regularised_vertices, 1);
    // The regularised vertex gave its whole diagonal from its block part.
    int moved = -1;
    for (int v = 0; v < N; v++)
        if (s.vertices[v].block_diagonal != solver_value(BLOCK)) moved = v;
    ASSERT_GE(moved, 0);
    const double delta = 2 * G + BLOCK;
    EXPECT_NEAR(s.vertices[moved].block_diagonal, BLOCK - delta, 1e-5);
    // Solve M' z = b with M' = the loop's Laplacian + delta at that vertex.
    const double b[N] = {1, -2, 0.5, 3, 0};
    for (int v = 0; v < N; v++) s.vertices[v].prescribed = solver_value(b[v]);
    framework_solve_step(lv);
    for (int v = 0; v < N; v++) {
        double z = s.vertices[v].prescribed, zl = s.vertices[(v + N - 1) % N].prescribed,
               zr = s.vertices[(v + 1) % N].prescribed;
        double mz = 2 * G * z - G * (zl + zr) + (v == moved ? delta * z : 0.0);
        EXPECT_NEAR(mz, b[v], 1e-4 * 3) << v;
        EXPECT_TRUE(std::isfinite(z));
    }
}

}  // namespace
