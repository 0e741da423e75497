// The stress element formulas alone: the material matrices, what the three
// visits of one triangle add up to, and the loads along a segment.
#include <gtest/gtest.h>

#include <cmath>

#include "solvers/strfem/block_elim.h"
#include "solvers/strfem/chain_matrix.h"
#include "solvers/strfem/stress_element.h"

namespace {

stress_constants isotropic(float e, float nu) {
    return {e, e, e, nu, nu, nu, e / (2 * (1 + nu)), 0, 0, 0};
}

TEST(StressMaterial, IsotropicPlaneStressAndPlaneStrain) {
    const double e = 2e11, nu = 0.3;
    stress_material m;
    ASSERT_TRUE(stress_material_of(STRESS_PLANE_STRESS, isotropic(2e11f, 0.3f), &m));
    EXPECT_NEAR(m.d11, e / (1 - nu * nu), 1e-6 * m.d11);
    EXPECT_NEAR(m.d12, nu * e / (1 - nu * nu), 1e-6 * m.d11);
    EXPECT_NEAR(m.d22, m.d11, 1e-6 * m.d11);
    EXPECT_EQ(m.d13, 0.0);
    ASSERT_TRUE(stress_material_of(STRESS_PLANE_STRAIN, isotropic(2e11f, 0.3f), &m));
    EXPECT_NEAR(m.d11, e * (1 - nu) / ((1 + nu) * (1 - 2 * nu)), 1e-6 * m.d11);
    EXPECT_NEAR(m.d12, e * nu / ((1 + nu) * (1 - 2 * nu)), 1e-6 * m.d11);
    EXPECT_NEAR(m.d13, m.d12, 1e-6 * m.d11);
    EXPECT_NEAR(m.d33, m.d11, 1e-6 * m.d11);
}

// Constants that describe no stable material are refused in the forms where
// they matter.
TEST(StressMaterial, UnstableConstantsAreRefused) {
    struct row {
        const char *what;
        stress_form form;
        stress_constants c;
        bool ok;
    };
    const row rows[] = {
        {"nu 0.5 in plane strain (Delta = 0)", STRESS_PLANE_STRAIN, isotropic(1e9f, 0.5f), false},
        {"nu 0.5 in plane stress", STRESS_PLANE_STRESS, isotropic(1e9f, 0.5f), true},
        {"nu 0.49 in plane strain", STRESS_PLANE_STRAIN, isotropic(1e9f, 0.49f), true},
        {"nu_xy^2 Ex / Ey = 1 in plane stress",
         STRESS_PLANE_STRESS,
         {4e9f, 1e9f, 1e9f, 0.5f, 0.1f, 0.1f, 1e9f, 0, 0, 0},
         false},
        {"nu_xy^2 Ex / Ey below 1",
         STRESS_PLANE_STRESS,
         {4e9f, 1e9f, 1e9f, 0.4f, 0.1f, 0.1f, 1e9f, 0, 0, 0},
         true},
        {"Ex zero", STRESS_PLANE_STRESS, {0, 1e9f, 1e9f, 0.3f, 0.3f, 0.3f, 1e9f, 0, 0, 0}, false},
        {"G zero", STRESS_PLANE_STRESS, {1e9f, 1e9f, 1e9f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0}, false},
        {"Ez zero, axisymmetric",
         STRESS_AXISYMMETRIC,
         {1e9f, 1e9f, 0, 0.3f, 0.3f, 0.3f, 1e9f, 0, 0, 0},
         false},
        {"Ez zero, plane stress (not used)",
         STRESS_PLANE_STRESS,
         {1e9f, 1e9f, 0, 0.3f, 0.3f, 0.3f, 1e9f, 0, 0, 0},
         true},
        {"negative Ey",
         STRESS_AXISYMMETRIC,
         {1e9f, -1e9f, 1e9f, 0.3f, 0.3f, 0.3f, 1e9f, 0, 0, 0},
         false},
        {"NaN ratio",
         STRESS_PLANE_STRESS,
         {1e9f, 1e9f, 1e9f, NAN, 0.3f, 0.3f, 1e9f, 0, 0, 0},
         false},
    };
    for (const row &r : rows) {
        stress_material m;
        EXPECT_EQ(stress_material_of(r.form, r.c, &m), r.ok) << r.what;
    }
}

// The three visits of a triangle (one from each edge) assembled into its 6x6
// stiffness and its loads.
struct element {
    double k[6][6] = {};
    double f[6] = {};
};

element assemble(stress_form form, const stress_material &m, const stress_point p[3],
                 const visit_loads &loads) {
    element el;
    for (int i = 0; i < 3; i++) {
        const int r = i, s = (i + 1) % 3, o = (i + 2) % 3;
        const double d = stress_twice_area(p[r], p[s], p[o]);
        const visit_terms t = stress_visit(form, m, p[r], p[s], p[o], d, loads);
        const double kb[2][2] = {{t.coupling.k11, t.coupling.k12},
                                 {t.coupling.k21, t.coupling.k22}};
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                el.k[2 * r + a][2 * s + b] += kb[a][b];
                el.k[2 * s + b][2 * r + a] += kb[a][b];
            }
        const sym2 dr = t.diagonal_r, ds = t.diagonal_s;
        auto add_diag = [&](int n, const sym2 &q) {
            el.k[2 * n][2 * n] += q.a11;
            el.k[2 * n + 1][2 * n + 1] += q.a22;
            el.k[2 * n][2 * n + 1] += q.a12;
            el.k[2 * n + 1][2 * n] += q.a12;
        };
        add_diag(r, dr);
        add_diag(s, ds);
        el.f[2 * r] += t.load_r.x;
        el.f[2 * r + 1] += t.load_r.y;
        el.f[2 * s] += t.load_s.x;
        el.f[2 * s + 1] += t.load_s.y;
    }
    return el;
}

const stress_point triangle[3] = {{0.1, 0.2}, {0.4, 0.25}, {0.2, 0.6}};

// The plane stiffness leaves rigid motions without force; the axisymmetric
// one leaves the axial translation without force, resists a radial one, and
// is symmetric and positive on a stretch.
TEST(StressVisit, RigidMotionsCarryNoForce) {
    stress_material m;
    stress_constants c{2e9f, 1e9f, 1.5e9f, 0.2f, 0.25f, 0.3f, 6e8f, 0, 0, 0};
    for (stress_form form : {STRESS_PLANE_STRESS, STRESS_PLANE_STRAIN, STRESS_AXISYMMETRIC}) {
        ASSERT_TRUE(stress_material_of(form, c, &m));
        const element el = assemble(form, m, triangle, {});
        std::vector<std::vector<double>> motions = {{1, 0, 1, 0, 1, 0}};
        if (form != STRESS_AXISYMMETRIC) {
            motions.push_back({0, 1, 0, 1, 0, 1});
            std::vector<double> rot;
            for (const auto &p : triangle) rot.insert(rot.end(), {-p.y, p.x});
            motions.push_back(rot);
        }
        for (const auto &u : motions)
            for (int i = 0; i < 6; i++) {
                double f = 0;
                for (int j = 0; j < 6; j++) f += el.k[i][j] * u[j];
                EXPECT_NEAR(f, 0.0, 1e-6 * el.k[0][0]) << "form " << form << " row " << i;
            }
        for (int i = 0; i < 6; i++)
            for (int j = 0; j < 6; j++) EXPECT_NEAR(el.k[i][j], el.k[j][i], 1e-9 * el.k[0][0]);
        if (form == STRESS_AXISYMMETRIC) {
            double f = 0;
            for (int j = 1; j < 6; j += 2) f += el.k[1][j];
            EXPECT_GT(std::fabs(f), 1e-3 * el.k[1][1]) << "a radial translation strains the hoop";
        }
    }
}

// A uniform temperature change gives forces that balance over the triangle
// and push its corners outwards; a uniform body force gives each corner a
// third of the triangle's force.
TEST(StressVisit, ThermalLoadsBalanceAndBodyForceIsShared) {
    stress_material m;
    stress_constants c{2e11f, 2e11f, 2e11f, 0.3f, 0.3f, 0.3f, 7.7e10f, 1.2e-5f, 1.2e-5f, 1.2e-5f};
    ASSERT_TRUE(stress_material_of(STRESS_PLANE_STRESS, c, &m));
    visit_loads heat{};
    heat.thermal = true;
    heat.temperature_change = 100;
    const element el = assemble(STRESS_PLANE_STRESS, m, triangle, heat);
    double fx = 0, fy = 0;
    const double cx = (triangle[0].x + triangle[1].x + triangle[2].x) / 3,
                 cy = (triangle[0].y + triangle[1].y + triangle[2].y) / 3;
    for (int n = 0; n < 3; n++) {
        fx += el.f[2 * n];
        fy += el.f[2 * n + 1];
        EXPECT_GT(el.f[2 * n] * (triangle[n].x - cx) + el.f[2 * n + 1] * (triangle[n].y - cy), 0);
    }
    EXPECT_NEAR(fx, 0, 1e-9 * std::fabs(el.f[0]));
    EXPECT_NEAR(fy, 0, 1e-9 * std::fabs(el.f[0]));

    visit_loads body{};
    body.body = true;
    body.fx = 3000;
    body.fy = -6000;
    const element eb = assemble(STRESS_PLANE_STRESS, m, triangle, body);
    const double area = 0.5 * stress_twice_area(triangle[0], triangle[1], triangle[2]);
    for (int n = 0; n < 3; n++) {
        EXPECT_NEAR(eb.f[2 * n], 3000 * area / 3, 1e-9);
        EXPECT_NEAR(eb.f[2 * n + 1], -6000 * area / 3, 1e-9);
    }
}

// A constant pressure gives each end of a segment half its force along the
// normal into the block; a linear one the consistent split; a surface force
// half of itself times the length; axisymmetric loads carry the radius.
TEST(StressSegment, PressureAndSurfaceForce) {
    pair2 a{0, 0}, b{0, 0};
    // Block on the right of (0,0) -> (0,2): the +x side; pressure pushes +x.
    stress_segment_load(STRESS_PLANE_STRESS, {0, 0}, {0, 2}, 0, 0, 5, 0, 0, 1.0, &a, &b);
    EXPECT_DOUBLE_EQ(a.x, 5.0);
    EXPECT_DOUBLE_EQ(b.x, 5.0);
    EXPECT_DOUBLE_EQ(a.y, 0.0);
    a = b = {0, 0};
    stress_segment_load(STRESS_PLANE_STRESS, {0, 0}, {0, 2}, 0, 0, 0, 0, 3, -1.0, &a, &b);
    // P = 3 y along the segment: the ends get -(1/3 * 0 + 1/6 * 2) 3 * 2 and -(2/3) 3 * 2.
    EXPECT_DOUBLE_EQ(a.x, -2.0);
    EXPECT_DOUBLE_EQ(b.x, -4.0);
    a = b = {0, 0};
    stress_segment_load(STRESS_AXISYMMETRIC, {0, 1}, {2, 1}, 4, 6, 0, 0, 0, 1.0, &a, &b);
    EXPECT_DOUBLE_EQ(a.x, 4.0);
    EXPECT_DOUBLE_EQ(a.y, 6.0);
    EXPECT_DOUBLE_EQ(b.y, 6.0);
}

TEST(Sym2, InverseRefusesSingularBlocks) {
    sym2 inv;
    ASSERT_TRUE(sym2_inverse({4, 3, 1}, &inv));
    EXPECT_NEAR(inv.a11, 3.0 / 11, 1e-15);
    EXPECT_NEAR(inv.a12, -1.0 / 11, 1e-15);
    EXPECT_FALSE(sym2_inverse({1, 1, 1}, &inv));
    EXPECT_FALSE(sym2_inverse({0, 1, 0}, &inv));
}

}  // namespace

// The 2x2-block elimination against a dense solve: a ring of eight nodes with
// chords (so that the elimination makes fill), positive definite, eliminated
// in least-degree order.
TEST(BlockElim, SolvesLikeADenseSolve) {
    const int n = 8;
    double dense[16][16] = {};
    block_graph g;
    g.diagonal.assign(n, sym2{0, 0, 0});
    g.coupling.resize(n);
    auto couple = [&](int a, int b, mat2 K) {
        mat2_add(g.coupling[size_t(a)][b], K);
        mat2_add(g.coupling[size_t(b)][a], mat2_transpose(K));
        const double k[2][2] = {{K.k11, K.k12}, {K.k21, K.k22}};
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) {
                dense[2 * a + i][2 * b + j] += k[i][j];
                dense[2 * b + j][2 * a + i] += k[i][j];
            }
    };
    for (int a = 0; a < n; a++) {
        couple(a, (a + 1) % n, {-1.0 - 0.1 * a, -0.7, 0.3, -0.2});
        if (a % 3 == 0) couple(a, (a + 4) % n, {-0.5, -0.4 - 0.05 * a, 0.1, 0.25});
    }
    // Diagonals that dominate their rows: positive definite.
    for (int r = 0; r < 2 * n; r++) {
        double sum = 0;
        for (int c = 0; c < 2 * n; c++) sum += std::fabs(dense[r][c]);
        dense[r][r] = sum + 1.0 + 0.1 * r;
    }
    for (int a = 0; a < n; a++) {
        dense[2 * a][2 * a + 1] = dense[2 * a + 1][2 * a] = 0.2;
        g.diagonal[size_t(a)] = {dense[2 * a][2 * a], dense[2 * a + 1][2 * a + 1], 0.2};
    }
    std::vector<int32_t> order;
    std::vector<sym2> pivot;
    std::vector<std::vector<block_multiplier>> l;
    std::vector<uint8_t> done(n, 0);
    for (int step = 0; step < n; step++) {
        const int32_t p = block_elim_least_degree(g, done, 0, n);
        ASSERT_GE(p, 0);
        sym2 P;
        ASSERT_TRUE(sym2_inverse(g.diagonal[size_t(p)], &P));
        l.push_back(block_elim_node(g, p, P));
        done[size_t(p)] = 1;
        order.push_back(p);
        pivot.push_back(P);
    }
    EXPECT_EQ(block_elim_least_degree(g, done, 0, n), -1);
    std::vector<pair2> x(n);
    double b[16];
    for (int i = 0; i < 2 * n; i++) b[i] = std::sin(1.0 + i);
    for (int a = 0; a < n; a++) x[size_t(a)] = {b[2 * a], b[2 * a + 1]};
    block_factor_solve(order, pivot, l, [&](int32_t m) -> pair2 & { return x[size_t(m)]; });
    for (int r = 0; r < 2 * n; r++) {
        double ax = 0;
        for (int a = 0; a < n; a++)
            ax += dense[r][2 * a] * x[size_t(a)].x + dense[r][2 * a + 1] * x[size_t(a)].y;
        EXPECT_NEAR(ax, b[r], 1e-12) << "row " << r;
    }
}

// A closed loop of edges that no support holds (the contour of a hole or an
// inclusion) leaves the chain matrix a rigid translation: its last pivot
// vanishes and takes the node's whole diagonal, so that M stays positive
// definite; held at one vertex, nothing needs that.
TEST(ChainMatrix, AFloatingLoopStaysPositiveDefinite) {
    for (bool held : {false, true}) {
        // Four vertices 0..3 on a square, one node on each edge (4..7).
        chain_matrix M;
        chain_create(&M, 8);
        const int loop[8] = {0, 4, 1, 5, 2, 6, 3, 7};
        for (int k = 0; k < 8; k++) chain_add_segment(&M, loop[k], loop[(k + 1) % 8], {2e9, 1e9});
        std::vector<uint8_t> fixed(8, 0);
        if (held) fixed[0] = CHAIN_FIXED_X | CHAIN_FIXED_Y;
        const std::vector<sym2> full(8, sym2{8e9, 6e9, 1e9});
        chain_factor(&M, fixed, full, 4);
        EXPECT_EQ(M.regularised > 0, !held) << (held ? "held" : "floating");
        std::vector<pair2> z(8, pair2{1.0, -2.0});
        chain_solve(M, fixed, z);
        double zr = 0;
        for (const pair2 &v : z) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
            zr += v.x * 1.0 + v.y * -2.0;
        }
        EXPECT_GT(zr, 0.0);  // r . M^-1 r > 0
        if (held) {
            EXPECT_EQ(z[0].x, 0.0);
        }
    }
}
