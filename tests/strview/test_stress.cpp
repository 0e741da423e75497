// Stresses, principal values and the strength criteria against closed forms:
// the stiffness against the inverted compliance, uniaxial and thermal states,
// the criteria's special cases, and the material of the current block.
#include <gtest/gtest.h>

#include <cmath>

#include "show/show_state.h"
#include "strview/stress.h"
#include "strview/sv_loaders.h"
#include "strview/sv_records.h"
#include "sv_harness.h"

namespace {

sv_material orthotropic() {
    sv_material m{};
    m.flags = SV_MATERIAL_ELASTIC;
    const float e[7] = {1.4e10f, 1.0e10f, 1.2e10f, 0.3f, 0.25f, 0.4f, 5e9f};
    for (int i = 0; i < 7; i++) m.elastic[i] = e[i];
    return m;
}

// A loaded one-block problem with the given chunks, its block current.
void load_block(const std::vector<uint8_t> &chunks, int problem_class = 0, int flags = 0) {
    static fx_dir dir;
    static int count = 0;
    fx_files f = fx_write_problem(
        sv_problem({sv_linear_region("m", chunks, {0, 0}, 0, 0, 0, 0)}, problem_class, flags),
        dir.path, "b" + std::to_string(count++));
    ASSERT_EQ(sv_harness_load_message(f.pbm), "");
    forget_stress_material();
    select_block_stress_material(int16_t(f.region_block[0]));
}

stress_point point(double ex, double ey, double exy, double y = 1, double uy = 0) {
    return stress_point{0.5, y, 0, uy, {ex, ey, exy}};
}

}  // namespace

TEST(Stress, StiffnessInvertsTheCompliance) {
    // Plane stress: S = [[1/E1, -n12/E2], [-n12/E2, 1/E2]].
    sv_material m = orthotropic();
    const double e1 = m.elastic[0], e2 = m.elastic[1], e3 = m.elastic[2];
    const double n12 = m.elastic[3], n13 = m.elastic[4], n23 = m.elastic[5];
    stress_material d;
    ASSERT_TRUE(stress_coefficients(m, false, false, d));
    double s2[2][2] = {{1 / e1, -n12 / e2}, {-n12 / e2, 1 / e2}};
    double d2[2][2] = {{d.d11, d.d12}, {d.d12, d.d22}};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            double p = d2[i][0] * s2[0][j] + d2[i][1] * s2[1][j];
            EXPECT_NEAR(p, i == j ? 1 : 0, 1e-6) << i << j;
        }
    EXPECT_EQ(d.d33, 0);
    // Plane strain and axisymmetric: the 3 x 3 compliance with S_ij = -n_ij / E_j.
    for (bool axi : {false, true}) {
        ASSERT_TRUE(stress_coefficients(m, !axi, axi, d));
        double s3[3][3] = {{1 / e1, -n12 / e2, -n13 / e3},
                           {-n12 / e2, 1 / e2, -n23 / e3},
                           {-n13 / e3, -n23 / e3, 1 / e3}};
        double d3[3][3] = {{d.d11, d.d12, d.d13}, {d.d12, d.d22, d.d23}, {d.d13, d.d23, d.d33}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double p = 0;
                for (int k = 0; k < 3; k++) p += d3[i][k] * s3[k][j];
                EXPECT_NEAR(p, i == j ? 1 : 0, 1e-6) << axi << i << j;
            }
    }
    // A zero modulus gives no stiffness rather than infinities.
    sv_material bad = orthotropic();
    bad.elastic[1] = 0;
    EXPECT_FALSE(stress_coefficients(bad, false, false, d));
    EXPECT_EQ(d.d11, 0);
}

TEST(Stress, UniaxialStateAndRigidTranslation) {
    const double e = 2e11, nu = 0.3, sigma = 1.5e8;
    load_block(sv_isotropic(float(e), float(nu)));
    // Uniaxial sigma along x in plane stress.
    point_record13 p = point_quantities13(point(sigma / e, -nu * sigma / e, 0));
    EXPECT_NEAR(p.q[SV_SIGMA_X], sigma, sigma * 1e-5);
    EXPECT_NEAR(p.q[SV_SIGMA_Y], 0, sigma * 1e-5);
    EXPECT_EQ(p.q[SV_SIGMA_Z], 0);
    EXPECT_NEAR(p.q[SV_SIGMA_1], sigma, sigma * 1e-5);
    EXPECT_NEAR(p.q[SV_TRESCA], sigma, sigma * 1e-5);
    EXPECT_NEAR(p.q[SV_VON_MISES], sigma, sigma * 1e-5);
    // Without allowable stresses Mohr-Coulomb is Tresca and Drucker-Prager von Mises.
    EXPECT_EQ(p.q[SV_MOHR_COULOMB], p.q[SV_TRESCA]);
    EXPECT_EQ(p.q[SV_DRUCKER_PRAGER], p.q[SV_VON_MISES]);
    // Pure shear tau: von Mises sqrt(3) tau, Tresca 2 tau.
    const double tau = 4e7, g = e / (2 * (1 + nu));
    p = point_quantities13(point(0, 0, tau / (2 * g)));
    EXPECT_NEAR(p.q[SV_TAU_XY], tau, tau * 1e-5);
    EXPECT_NEAR(p.q[SV_VON_MISES], std::sqrt(3.0) * tau, tau * 1e-5);
    EXPECT_NEAR(p.q[SV_TRESCA], 2 * tau, tau * 1e-5);
    // A rigid translation: no stress, |u| the translation.
    stress_point t{0.2, 0.7, 3e-3, -4e-3, {0, 0, 0}};
    p = point_quantities13(t);
    for (int k = SV_TRESCA; k <= SV_TAU_XY; k++) EXPECT_EQ(p.q[k], 0) << k;
    EXPECT_FLOAT_EQ(p.q[SV_DISPLACEMENT], 5e-3f);
    EXPECT_FLOAT_EQ(p.q[SV_UX], 3e-3f);
}

TEST(Stress, FreeThermalExpansionIsStressFree) {
    const float alpha = 1.2e-5f, dt = 80;
    const double et = double(alpha) * dt;
    struct kind {
        int problem_class, flags;
    };
    for (kind k : {kind{0, 0}, kind{0, 1}, kind{1, 0}}) {
        load_block(sv_join({sv_isotropic(7e10f, 0.33f), sv_thermal(alpha, alpha, alpha, dt)}),
                   k.problem_class, k.flags);
        // Axisymmetric: u_r = et r gives the hoop strain et too. Plane strain
        // holds e_z = 0: the free body strains (1 + nu) et in the plane and
        // carries sigma_z = -E et.
        const bool strain = k.flags == 1;
        const double e = strain ? (1 + 0.33) * et : et;
        point_record13 p = point_quantities13(point(e, e, 0, 0.5, e * 0.5));
        for (int q : {SV_SIGMA_1, SV_SIGMA_2, SV_SIGMA_X, SV_SIGMA_Y, SV_TAU_XY})
            EXPECT_NEAR(p.q[q], 0, 7e10 * et * 1e-5) << k.problem_class << k.flags << " " << q;
        EXPECT_NEAR(p.q[SV_SIGMA_Z], strain ? -7e10 * et : 0, 7e10 * et * 1e-5);
        // The same strains without the thermal chunk would be stressed.
        EXPECT_GT(current_stress_material().s0x, 0);
    }
}

TEST(Stress, HoopStrainOnAndOffTheAxis) {
    load_block(sv_isotropic(1e9f, 0.25f), 1);
    EXPECT_DOUBLE_EQ(hoop_strain(point(0, 2e-3, 0, 0, 5e-3)), 2e-3);
    EXPECT_DOUBLE_EQ(hoop_strain(point(0, 2e-3, 0, 0.5, 5e-4)), 1e-3);
    // Uniform radial expansion u_r = a r, u_z = 0: sigma_r = sigma_theta = E a / (1 - nu).
    const double a = 1e-4;
    stress_point p = point(0, a, 0, 0.5, a * 0.5);
    stress_components s = stresses_from_strains(p);
    EXPECT_NEAR(s.sy, 1e9 * a / (1 - 0.25 - 2 * 0.25 * 0.25) * 1.0, 1e9 * a * 1e-4);
    // The hoop stress equals the radial one; the axial one is
    // lambda (e_r + e_theta) = 2 E nu a / ((1 + nu)(1 - 2 nu)).
    EXPECT_NEAR(out_of_plane_stress(p), s.sy, 1e9 * a * 1e-4);
    EXPECT_NEAR(s.sx, 0.8e9 * a, 1e9 * a * 1e-4);
}

TEST(Stress, CriteriaWithAllowableStresses) {
    const double st = 1e8, sc = 3e8;
    load_block(sv_join({sv_isotropic(2e11f, 0.3f), sv_allowable(float(st), float(sc))}));
    // Drucker-Prager meets its allowables: uniaxial tension sigma_t and
    // compression sigma_c both give sigma_t.
    EXPECT_NEAR(drucker_prager_stress(st, 0, 0), st, st * 1e-9);
    EXPECT_NEAR(drucker_prager_stress(0, 0, -sc), st, st * 1e-9);
    // The cone sigma = ((m - 1) I1 + (m + 1) sqrt(3 J2)) / (2 m), m = sc / st = 3,
    // with J2 from the deviator: pure shear tau is 2 tau / sqrt(3) (the
    // paraboloid through the same strengths gives tau), and a general state.
    auto cone = [&](double a, double b, double c) {
        const double m = sc / st, i1 = a + b + c, p = i1 / 3;
        const double j2 = ((a - p) * (a - p) + (b - p) * (b - p) + (c - p) * (c - p)) / 2;
        return ((m - 1) * i1 + (m + 1) * std::sqrt(3 * j2)) / (2 * m);
    };
    const double tau = 5e7;
    EXPECT_NEAR(drucker_prager_stress(tau, -tau, 0), 2 * tau / std::sqrt(3.0), tau * 1e-9);
    EXPECT_NEAR(drucker_prager_stress(-4e7, 9e7, 2.5e7), cone(-4e7, 9e7, 2.5e7), 1);
    EXPECT_NEAR(drucker_prager_stress(-4e7, -9e7, -1e8), cone(-4e7, -9e7, -1e8), 1);
    // Through the point record: the shear strain of tau in plane stress.
    const double g = 2e11 / (2 * (1 + 0.3));
    point_record13 shear = point_quantities13(point(0, 0, tau / (2 * g)));
    EXPECT_NEAR(shear.q[SV_DRUCKER_PRAGER], 2 * tau / std::sqrt(3.0), tau * 1e-5);
    // Mohr-Coulomb: s1 - (st / sc) s3.
    EXPECT_NEAR(mohr_coulomb_stress(5e7, 0, -6e7), 5e7 + 2e7, 1);
    // Equal allowables: Drucker-Prager is von Mises.
    load_block(sv_join({sv_isotropic(2e11f, 0.3f), sv_allowable(2e8f, 2e8f)}));
    for (auto s : {std::array<double, 3>{1e8, -3e7, 0}, std::array<double, 3>{-2e8, 5e7, 1e7}})
        EXPECT_NEAR(drucker_prager_stress(s[0], s[1], s[2]), von_mises_stress(s[0], s[1], s[2]),
                    1e-3);
    // A ratio k <= 0 (a negative allowable) takes the forms without allowables.
    load_block(sv_join({sv_isotropic(2e11f, 0.3f), sv_allowable(-1e8f, 2e8f)}));
    EXPECT_EQ(drucker_prager_stress(1e8, -3e7, 0), von_mises_stress(1e8, -3e7, 0));
    EXPECT_EQ(mohr_coulomb_stress(1e8, -3e7, 0), tresca_stress(1e8, -3e7, 0));
}

TEST(Stress, PrincipalValuesAndDirections) {
    struct tensor {
        double a, b, c;
    };
    for (tensor t :
         {tensor{3, 1, 1}, tensor{1, 3, -2}, tensor{-2, 5, 0}, tensor{4, 4, 0}, tensor{0, 0, 1}}) {
        principal_pair p = principal_values_2x2(t.a, t.b, t.c);
        EXPECT_GE(p.larger, p.smaller);
        for (int k = 0; k < 2; k++) {
            const double *d = k ? p.smaller_dir : p.larger_dir;
            double l = k ? p.smaller : p.larger;
            EXPECT_NEAR(std::hypot(d[0], d[1]), 1, 1e-12);
            EXPECT_NEAR(t.a * d[0] + t.c * d[1], l * d[0], 1e-9) << t.a << t.b << t.c;
            EXPECT_NEAR(t.c * d[0] + t.b * d[1], l * d[1], 1e-9) << t.a << t.b << t.c;
        }
        EXPECT_NEAR(p.larger_dir[0] * p.smaller_dir[0] + p.larger_dir[1] * p.smaller_dir[1], 0,
                    1e-12);
    }
    double s1 = -1, s2 = 5, s3 = 2;
    sort3_descending(s1, s2, s3);
    EXPECT_EQ(s1, 5);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(s3, -1);
}

TEST(Stress, NoStaleMaterialAfterAnInactiveBlock) {
    fx_dir dir;
    fx_problem p =
        sv_problem({sv_linear_region("a", sv_isotropic(1e9f, 0.3f), {0, 0}, 1e-3, 0, 0, 0),
                    sv_linear_region("", {}, {0, 0}, 0, 0, 0, 0)});
    p.cells.assign(16, 0);
    for (int i = 0; i < 4; i++) p.cells[size_t(12 + i)] = 1;
    fx_files f = fx_write_problem(p, dir.path, "stale");
    ASSERT_EQ(sv_harness_load_message(f.pbm), "");
    int16_t a = int16_t(f.region_block[0]), b = int16_t(f.region_block[1]);
    stress_point q = point(1e-3, 0, 0);
    select_block_stress_material(a);
    double first = stresses_from_strains(q).sx;
    EXPECT_GT(first, 0);
    select_block_stress_material(b);
    EXPECT_EQ(stresses_from_strains(q).sx, 0);
    EXPECT_EQ(current_stress_material().block, -1);
    select_block_stress_material(a);
    EXPECT_EQ(stresses_from_strains(q).sx, first);
    double v;
    EXPECT_FALSE(quantity_value13(q, 13, &v));
    EXPECT_TRUE(quantity_value13(q, SV_SIGMA_X, &v));
    EXPECT_FLOAT_EQ(float(v), float(first));
}
