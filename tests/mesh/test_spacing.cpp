// Spacing interpolation: the graph, the sparse factorisation and the results.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model/geometry.h"
#include "model/mesher.h"
#include "model/model.h"
#include "model/spacing.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

TEST(Spacing, OneFixedValuePropagates) {
    std::vector<spacing_site> s;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 10);
    for (int i = 0; i < 40; i++) s.push_back({u(rng), u(rng), 0, false});
    s[17].fixed = true;
    s[17].spacing = 1;
    interpolate_spacing_sites(&s);
    for (const auto &x : s) EXPECT_NEAR(x.spacing, 1, 1e-9);
}

TEST(Spacing, ChainIsMonotone) {
    std::vector<spacing_site> s;
    for (int i = 0; i <= 10; i++) s.push_back({i * 1.0, 0, 0, false});
    s[0] = {0, 0, 1, true};
    s[10] = {10, 0, 3, true};
    interpolate_spacing_sites(&s);
    for (int i = 1; i <= 10; i++) EXPECT_GT(s[i].spacing, s[i - 1].spacing) << i;
    // On a chain of equal steps every free node is the mean of its two neighbours:
    // the values are linear.
    for (int i = 0; i <= 10; i++) EXPECT_NEAR(s[i].spacing, 1 + 0.2 * i, 1e-9);
}

TEST(Spacing, NoFixedValueGivesZero) {
    std::vector<spacing_site> s{{0, 0, 0.5, false}, {1, 0, 0.7, false}};
    interpolate_spacing_sites(&s);
    EXPECT_EQ(s[0].spacing, 0);
    EXPECT_EQ(s[1].spacing, 0);
}

TEST(Spacing, AllFixedUnchanged) {
    std::vector<spacing_site> s{{0, 0, 0.5, true}, {1, 0, 0.7, true}};
    interpolate_spacing_sites(&s);
    EXPECT_EQ(s[0].spacing, 0.5);
    EXPECT_EQ(s[1].spacing, 0.7);
}

TEST(Spacing, CoincidentVerticesStayFinite) {
    std::vector<spacing_site> s{
        {0, 0, 2, true}, {0, 0, 0, false}, {1, 0, 0, false}, {2, 0, 1, true}};
    interpolate_spacing_sites(&s);
    for (const auto &x : s) EXPECT_TRUE(std::isfinite(x.spacing));
    EXPECT_NEAR(s[1].spacing, 2, 1e-3);
}

// The sparse factorisation with its minimum-degree order and mass elimination
// solves the same system as a dense elimination of the assembled matrix.
TEST(Spacing, SparseSolveMatchesDenseSolve) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 20; trial++) {
        int n = 5 + trial * 7;
        std::vector<spacing_site> s;
        for (int i = 0; i < n; i++) s.push_back({u(rng) * 10, u(rng) * 10, 0, false});
        // A grid part gives indistinguishable nodes for the mass elimination.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) s.push_back({20.0 + i, j * 1.0, 0, false});
        for (int k = 0; k < 3; k++) {
            int i = static_cast<int>(u(rng) * static_cast<double>(s.size()));
            s[i].fixed = true;
            s[i].spacing = 0.1 + u(rng);
        }
        spacing_system sys;
        sys.sites = &s;
        build_spacing_graph(&sys);
        // Dense copy of the system over the free nodes.
        std::vector<int> idx(s.size(), -1);
        std::vector<int> free_nodes;
        for (int v = sys.node[sys.head].next; v != sys.head; v = sys.node[v].next) {
            idx[v] = static_cast<int>(free_nodes.size());
            free_nodes.push_back(v);
        }
        int m = static_cast<int>(free_nodes.size());
        std::vector<double> a(m * m, 0), b(m, 0);
        for (int i = 0; i < m; i++) {
            a[i * m + i] = sys.node[free_nodes[i]].diagonal;
            b[i] = sys.node[free_nodes[i]].rhs;
        }
        for (const auto &c : sys.coupling) {
            int i = idx[c.node[0]], j = idx[c.node[1]];
            ASSERT_GE(i, 0);
            ASSERT_GE(j, 0);
            a[i * m + j] += c.coefficient;
            a[j * m + i] += c.coefficient;
        }
        for (int k = 0; k < m; k++) {
            for (int i = k + 1; i < m; i++) {
                double f = a[i * m + k] / a[k * m + k];
                for (int j = k; j < m; j++) a[i * m + j] -= f * a[k * m + j];
                b[i] -= f * b[k];
            }
        }
        std::vector<double> x(m);
        for (int i = m - 1; i >= 0; i--) {
            double r = b[i];
            for (int j = i + 1; j < m; j++) r -= a[i * m + j] * x[j];
            x[i] = r / a[i * m + i];
        }
        solve_spacing_system(&sys);
        apply_interpolated_spacings(&sys);
        ASSERT_EQ(static_cast<int>(sys.order.size()), m);
        for (int i = 0; i < m; i++)
            EXPECT_NEAR(sys.node[free_nodes[i]].rhs, x[i], 1e-9 * (1 + std::fabs(x[i])));
    }
}

// The interpolated values are weighted means: they stay between the smallest
// and the largest fixed value.
TEST(Spacing, MaximumPrinciple) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<spacing_site> s;
    for (int i = 0; i < 200; i++) s.push_back({u(rng), u(rng), 0, false});
    double lo = 1e9, hi = 0;
    for (int i = 0; i < 200; i += 23) {
        s[i].fixed = true;
        s[i].spacing = 0.01 + u(rng);
        lo = std::fmin(lo, s[i].spacing);
        hi = std::fmax(hi, s[i].spacing);
    }
    interpolate_spacing_sites(&s);
    for (const auto &x : s) {
        EXPECT_GE(x.spacing, lo - 1e-12);
        EXPECT_LE(x.spacing, hi + 1e-12);
    }
}

}  // namespace

namespace {

// On the model: fixed spacings are the user's and those of mesh vertices;
// results are rounded to 5 significant digits.
TEST(ModelSpacing, RoundedToFiveDigits) {
    fixture_model fm;
    model_state *m = &fm.m;
    int32_t a = insert_vertex_at(m, 0.1f, 0.1f), b = insert_vertex_at(m, 0.9f, 0.1f);
    model_vertex(m, a)->spacing = 0.123456f;
    model_vertex(m, a)->flags |= VERTEX_USER_SPACING;
    recalc_spacings(m);
    EXPECT_EQ(m->spacings_stale, 0);
    EXPECT_FLOAT_EQ(model_vertex(m, b)->spacing, 0.12346f);
    EXPECT_FALSE(model_vertex(m, b)->flags & VERTEX_USER_SPACING);
    EXPECT_FLOAT_EQ(model_vertex(m, a)->spacing, 0.123456f);
}

TEST(ModelSpacing, NoSpacingAnywhere) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(
        build_fixture("vertex a 0 0\nvertex b 1 0\nvertex c 0 1\nedge a b\nedge b c\nedge c a\n",
                      &fm, &p),
        "");
    EXPECT_EQ(p.mesh_error, MESH_NO_SPACING);
    for (int32_t v = model_first_vertex(&fm.m); v >= 0; v = model_next_vertex(&fm.m, v))
        EXPECT_EQ(model_vertex(&fm.m, v)->spacing, 0.0f);
}

TEST(ModelSpacing, MeshVerticesActAsFixed) {
    fixture_model fm;
    fixture_problem p;
    // Two squares side by side; only the left one's corners have spacings.
    ASSERT_EQ(build_fixture(
                  "vertex a 0 0 spacing 0.2\nvertex b 1 0 spacing 0.2\nvertex c 1 1 spacing 0.2\n"
                  "vertex d 0 1 spacing 0.2\nedge a b\nedge b c\nedge c d\nedge d a\n",
                  &fm, &p),
              "");
    model_state *m = &fm.m;
    int32_t b = nearest_vertex(m, 1, 0);
    // The user clears b's spacing: b keeps it, being a node of the mesh.
    model_vertex(m, b)->flags &= static_cast<uint16_t>(~VERTEX_USER_SPACING);
    int32_t far = insert_vertex_at(m, 3, 0);
    model_vertex(m, far)->spacing = 0.6f;
    model_vertex(m, far)->flags |= VERTEX_USER_SPACING;
    int32_t mid = insert_vertex_at(m, 2, 0.5f);
    recalc_spacings(m);
    EXPECT_FLOAT_EQ(model_vertex(m, b)->spacing, 0.2f);
    float s = model_vertex(m, mid)->spacing;
    EXPECT_GT(s, 0.2f);
    EXPECT_LT(s, 0.6f);
}

}  // namespace
