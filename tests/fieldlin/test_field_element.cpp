// The element formulas against hand-worked triangles and exact integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solvers/common/field_element.h"

namespace {

constexpr field_kind PLANE_ES{FIELD_ELECTROSTATICS, FIELD_PLANE};
constexpr field_kind AXI_HEAT{FIELD_HEAT, FIELD_AXISYMMETRIC};
constexpr field_kind AXI_MAG{FIELD_MAGNETOSTATICS, FIELD_AXISYMMETRIC};
constexpr field_kind PLANE_MAG{FIELD_MAGNETOSTATICS, FIELD_PLANE};

field_material iso(double k) {
    return {k, k};
}

TEST(FieldElement, UnitRightTrianglesGiveCotangentCouplings) {
    const field_point o{0, 0}, ex{1, 0}, ey{0, 1}, down{0, -1};
    const double d = field_twice_area(o, ex, ey);
    EXPECT_DOUBLE_EQ(d, 1.0);
    // Opposite the right angle the coupling vanishes; opposite 45 degrees it
    // is cot(45)/2.
    EXPECT_NEAR(field_coupling(ex, ey, o, field_twice_area(ex, ey, o), iso(1)), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(field_coupling(o, ex, ey, d, iso(1)), 0.5);
    EXPECT_DOUBLE_EQ(field_coupling(o, ex, ey, d, iso(3)), 1.5);
    // The second triangle of the mesh edge o -> ex lies to its right: its area
    // formula is negative and its coupling still +1/2.
    const double d2 = field_twice_area(o, ex, down);
    EXPECT_LT(d2, 0.0);
    EXPECT_DOUBLE_EQ(field_coupling(o, ex, down, d2, iso(1)), 0.5);
}

TEST(FieldElement, CouplingsOfATriangleAreMinusItsStiffness) {
    // A general triangle: the three couplings with the diagonal as their sums
    // give zero row sums and the energy k A |grad u|^2 of a linear field.
    const field_point p[3] = {{0.1, 0.2}, {1.3, 0.4}, {0.5, 1.7}};
    const field_material m{2.0, 0.5};
    const double d = field_twice_area(p[0], p[1], p[2]);
    ASSERT_GT(d, 0.0);
    double c[3][3] = {};
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        c[i][j] = c[j][i] = field_coupling(p[i], p[j], p[k], d, m);
    }
    // u = 3x - 2y: energy = A (f ux^2 + g uy^2) = sum over pairs c_ij (u_i - u_j)^2.
    auto u = [](field_point q) { return 3 * q.x - 2 * q.y; };
    double energy = 0;
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++) energy += c[i][j] * std::pow(u(p[i]) - u(p[j]), 2);
    EXPECT_NEAR(energy, 0.5 * d * (2.0 * 9 + 0.5 * 4), 1e-12);
}

TEST(FieldElement, ChainPartIsTwoThirdsOfTheTangentialEnergy) {
    const field_point r{0, 0}, s{2, 0}, t{1, 1.5};
    const double d = field_twice_area(r, s, t);
    EXPECT_DOUBLE_EQ(field_chain_part(r, s, d, iso(4)), 4 * d / (3 * 4.0));
    // Anisotropic: a segment along x sees f only.
    EXPECT_DOUBLE_EQ(field_chain_part(r, s, d, {4, 100}), 4 * d / 12.0);
}

TEST(FieldElement, MaterialsSwapInMagnetostaticsAndRefuseWhatIsNotPositive) {
    field_material m;
    ASSERT_TRUE(field_material_of(PLANE_ES, 2, 3, &m));
    EXPECT_EQ(m.f, 2);
    EXPECT_EQ(m.g, 3);
    ASSERT_TRUE(field_material_of(PLANE_MAG, 2, 3, &m));
    EXPECT_EQ(m.f, 3);
    EXPECT_EQ(m.g, 2);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, inf, std::nan("")}) {
        EXPECT_FALSE(field_material_of(PLANE_ES, bad, 1, &m)) << bad;
        EXPECT_FALSE(field_material_of(PLANE_ES, 1, bad, &m)) << bad;
    }
}

TEST(FieldElement, AxisymmetricWeights) {
    EXPECT_DOUBLE_EQ(field_centroid_radius({0, 1}, {0, 2}, {1, 3}), 2.0);
    EXPECT_DOUBLE_EQ(field_inverse_mid_radius({0, 1}, {1, 3}), 0.5);
    EXPECT_EQ(field_inverse_mid_radius({0, 0}, {1, 0}), 0.0);  // a segment on the axis
}

// Integral of q N_R r over a triangle by a 7-point rule exact for cubics
// (the integrand is quadratic).
double radius_weighted_load(field_point r, field_point s, field_point t, double q) {
    static const double w[7] = {0.225,
                                0.12593918054482717,
                                0.12593918054482717,
                                0.12593918054482717,
                                0.13239415278850619,
                                0.13239415278850619,
                                0.13239415278850619};
    static const double a[7][3] = {
        {1.0 / 3, 1.0 / 3, 1.0 / 3},
        {0.79742698535308731, 0.10128650732345634, 0.10128650732345634},
        {0.10128650732345634, 0.79742698535308731, 0.10128650732345634},
        {0.10128650732345634, 0.10128650732345634, 0.79742698535308731},
        {0.059715871789769820, 0.47014206410511509, 0.47014206410511509},
        {0.47014206410511509, 0.059715871789769820, 0.47014206410511509},
        {0.47014206410511509, 0.47014206410511509, 0.059715871789769820}};
    double area = 0.5 * std::fabs(field_twice_area(r, s, t)), sum = 0;
    for (int i = 0; i < 7; i++) {
        double y = a[i][0] * r.y + a[i][1] * s.y + a[i][2] * t.y;
        sum += w[i] * q * a[i][0] * y;
    }
    return sum * area;
}

TEST(FieldElement, VolumeLoads) {
    const field_point r{0.1, 0.2}, s{1.3, 0.4}, t{0.5, 1.7};
    const double d = field_twice_area(r, s, t);
    // Plane: a third of q A per node, from the node's two edges.
    EXPECT_DOUBLE_EQ(2 * field_volume_load(PLANE_ES, r, s, t, d, 6.0), 6.0 * d / 6.0);
    // Axisymmetric: the two edges at R together give the exact integral.
    double two_edges =
        field_volume_load(AXI_HEAT, r, s, t, d, 5.0) + field_volume_load(AXI_HEAT, r, t, s, d, 5.0);
    EXPECT_NEAR(two_edges, radius_weighted_load(r, s, t, 5.0), 1e-12);
    // Magnetostatics is plane-weighted in both classes (the unknown is r A).
    EXPECT_DOUBLE_EQ(field_volume_load(AXI_MAG, r, s, t, d, 6.0), 6.0 * d / 12.0);
}

TEST(FieldElement, CoerciveLoadsBalanceAroundAMagnet) {
    // A unit square magnet, magnetised along x: its bottom edge pulls, its top
    // edge pushes, its sides carry nothing; the loads of a closed contour sum to 0.
    const field_point p[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double sum = 0;
    for (int i = 0; i < 4; i++) sum += 2 * field_coercive_load(p[i], p[(i + 1) % 4], 1e6, 0);
    EXPECT_EQ(sum, 0.0);
    EXPECT_DOUBLE_EQ(field_coercive_load(p[0], p[1], 1e6, 0), -0.5e6);
    EXPECT_DOUBLE_EQ(field_coercive_load(p[2], p[3], 1e6, 0), 0.5e6);
    EXPECT_DOUBLE_EQ(field_coercive_load(p[1], p[2], 1e6, 0), 0.0);
}

TEST(FieldElement, EdgeTerms) {
    const field_point p{0, 1}, q{3, 5};  // length 5
    field_convection c = field_convection_of(PLANE_ES, p, q, 6.0, 20.0);
    EXPECT_DOUBLE_EQ(c.diagonal, 10.0);  // alpha L / 3
    EXPECT_DOUBLE_EQ(c.link, 5.0);       // alpha L / 6
    EXPECT_DOUBLE_EQ(c.load, 300.0);     // alpha T0 L / 2
    field_convection ca = field_convection_of(AXI_HEAT, p, q, 6.0, 20.0);
    EXPECT_DOUBLE_EQ(ca.diagonal, 10.0 * 3.0);  // times the middle radius
    field_pair s = field_surface_load(PLANE_ES, p, q, 2.0);
    EXPECT_DOUBLE_EQ(s.at_p, 5.0);
    EXPECT_DOUBLE_EQ(s.at_q, 5.0);
    // Axisymmetric: the exact integrals of s N r along the segment.
    field_pair sa = field_surface_load(AXI_HEAT, p, q, 2.0);
    EXPECT_NEAR(sa.at_p, 2.0 * 5.0 * (1.0 / 3 * 1 + 1.0 / 6 * 5), 1e-12);
    EXPECT_NEAR(sa.at_q, 2.0 * 5.0 * (1.0 / 6 * 1 + 1.0 / 3 * 5), 1e-12);
    EXPECT_DOUBLE_EQ(field_point_load(AXI_HEAT, 2 * M_PI), 1.0);
    EXPECT_DOUBLE_EQ(field_point_load(AXI_MAG, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(field_point_load(PLANE_ES, 2.0), 2.0);
}

}  // namespace
