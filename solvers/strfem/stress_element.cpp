// Element formulas of the stress solver (see stress_element.h).
#include "solvers/strfem/stress_element.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

bool sym2_inverse(const sym2 &s, sym2 *out) {
    const double det = s.a11 * s.a22 - s.a12 * s.a12;
    const double scale = std::fabs(s.a11 * s.a22);
    if (!(s.a11 > 0.0) || !(s.a22 > 0.0) || !(det > 1e-14 * scale) || !std::isfinite(det))
        return false;
    *out = {s.a22 / det, s.a11 / det, -s.a12 / det};
    return true;
}

namespace {

bool positive_finite(double v) {
    return v > 0.0 && std::isfinite(v);
}

}  // namespace

bool stress_material_of(stress_form f, const stress_constants &c, stress_material *out) {
    const double ex = c.ex, ey = c.ey, ez = c.ez;
    const double nxy = c.nu_xy, nxz = c.nu_xz, nyz = c.nu_yz;
    if (!positive_finite(ex) || !positive_finite(ey) || !positive_finite(c.g_xy)) return false;
    if (!std::isfinite(nxy) || !std::isfinite(nxz) || !std::isfinite(nyz)) return false;
    stress_material m{};
    m.g = c.g_xy;
    if (f == STRESS_PLANE_STRESS) {
        // Plane stress inverts the 2x2 compliance (1/Ex, -nu_xy/Ey; -nu_xy/Ey, 1/Ey).
        const double q = 1.0 - nxy * nxy * ex / ey;
        if (!(q > 0.0)) return false;
        const double v = 1.0 / q;
        m.d11 = ex * v;
        m.d12 = nxy * m.d11;
        m.d22 = ey * v;
    } else {
        // Plane strain and axisymmetry invert the 3x3 compliance of the normal
        // components; Delta is its determinant times Ex Ey Ez.
        if (!positive_finite(ez)) return false;
        const double delta =
            (nxz * (-2.0 * nxy * nyz - nxz) * ex - nyz * nyz * ey) / ez - nxy * nxy * ex / ey + 1.0;
        if (!(delta > 0.0)) return false;
        const double z = 1.0 / delta;
        m.d11 = ex * z * (1.0 - ey * nyz * nyz / ez);
        m.d22 = ey * z * (1.0 - ex * nxz * nxz / ez);
        m.d33 = ez * z * (1.0 - ex * nxy * nxy / ey);
        m.d12 = ex * z * (nxy + ey * nxz * nyz / ez);
        m.d13 = ex * z * (nxz + nxy * nyz);
        m.d23 = ey * z * (nyz + ex * nxy * nxz / ey);
    }
    // Positive definite: the leading minors of (d11 d12 d13; d12 d22 d23; d13 d23 d33).
    const double m2 = m.d11 * m.d22 - m.d12 * m.d12;
    if (!(m.d11 > 0.0) || !(m2 > 0.0)) return false;
    if (f != STRESS_PLANE_STRESS) {
        const double m3 = m.d11 * (m.d22 * m.d33 - m.d23 * m.d23) -
                          m.d12 * (m.d12 * m.d33 - m.d23 * m.d13) +
                          m.d13 * (m.d12 * m.d23 - m.d22 * m.d13);
        if (!(m3 > 0.0)) return false;
    }
    const double ax = c.alpha_x, ay = c.alpha_y, az = f == STRESS_PLANE_STRESS ? 0.0 : c.alpha_z;
    m.t_x = m.d11 * ax + m.d12 * ay + m.d13 * az;
    m.t_y = m.d12 * ax + m.d22 * ay + m.d23 * az;
    m.t_z = m.d13 * ax + m.d23 * ay + m.d33 * az;
    for (double v : {m.d11, m.d22, m.d33, m.d12, m.d13, m.d23, m.t_x, m.t_y, m.t_z})
        if (!std::isfinite(v)) return false;
    *out = m;
    return true;
}

double stress_twice_area(stress_point r, stress_point s, stress_point m) {
    return (s.y - m.y) * (r.x - m.x) - (s.x - m.x) * (r.y - m.y);
}

// With the corners counter-clockwise, b_n = y_n' - y_n'' and c_n = x_n'' - x_n'
// ((n, n', n'') cyclic) make the strains of node n's displacement pair
// eps_x = b_n u_x / d, eps_y = c_n u_y / d, gamma = (c_n u_x + b_n u_y) / d,
// d twice the area; the hoop strain of the radial component at the centroid is
// u_y / (3 r_c) = h_n u_y / d with h_n = d / (3 r_c). The stiffness block
// between r and s is the integral of B_r^T D B_s over the triangle, weighted by
// the radius: w / (2 d) times the products below (w = 1, or r_c).
visit_terms stress_visit(stress_form f, const stress_material &mat, stress_point r, stress_point s,
                         stress_point m, double d, const visit_loads &loads) {
    assert(d > 0.0);
    const bool axi = f == STRESS_AXISYMMETRIC;
    const double br = s.y - m.y, cr = m.x - s.x;
    const double bs = m.y - r.y, cs = r.x - m.x;
    const double rc = (r.y + s.y + m.y) / 3.0;
    const double w = axi ? rc : 1.0;
    const double k = w / (2.0 * d);
    const double D11 = mat.d11, D22 = mat.d22, D12 = mat.d12, G = mat.g;

    visit_terms t{};
    mat2 &K = t.coupling;
    K.k11 = k * (D11 * br * bs + G * cr * cs);
    K.k22 = k * (D22 * cr * cs + G * br * bs);
    K.k12 = k * (D12 * br * cs + G * cr * bs);
    K.k21 = k * (D12 * cr * bs + G * br * cs);
    // The rows of the plane part sum to zero over the element's three nodes,
    // so each end's diagonal takes the negated coupling of each visit.
    t.diagonal_r = {-K.k11, -K.k22, -K.k12};
    t.diagonal_s = {-K.k11, -K.k22, -K.k21};

    double hr = 0.0, hs = 0.0;
    if (axi) {
        // The hoop terms of the element: a node's diagonal part is spread over
        // its two visits in this triangle (halves), the coupling comes whole.
        hr = hs = d / (3.0 * rc);
        const double C = rc / (2.0 * d);
        const double D13 = mat.d13, D23 = mat.d23, D33 = mat.d33;
        t.diagonal_r.a12 += 0.5 * br * hr * D13 * C;
        t.diagonal_r.a22 += (cr * hr * D23 + 0.5 * hr * hr * D33) * C;
        t.diagonal_s.a12 += 0.5 * bs * hs * D13 * C;
        t.diagonal_s.a22 += (cs * hs * D23 + 0.5 * hs * hs * D33) * C;
        K.k12 += br * hs * D13 * C;
        K.k21 += bs * hr * D13 * C;
        K.k22 += ((cr * hs + cs * hr) * D23 + hr * hs * D33) * C;
    }
    if (loads.thermal && loads.temperature_change != 0.0) {
        // The thermal force of node n, integral of B_n^T sigma_0: (b_n t_x,
        // c_n t_y) T / 2 (plus the hoop part d T t_z / 6), a quarter of it
        // per visit, each node taking part in two visits of the triangle.
        const double q = 0.25 * w * loads.temperature_change;
        t.load_r = {q * br * mat.t_x, q * cr * mat.t_y + (axi ? q * hr * mat.t_z : 0.0)};
        t.load_s = {q * bs * mat.t_x, q * cs * mat.t_y + (axi ? q * hs * mat.t_z : 0.0)};
    }
    if (loads.body) {
        // A third of the triangle's force per node, half of that per visit.
        const double share = w * d / 12.0;
        pair2_add(t.load_r, {loads.fx, loads.fy}, share);
        pair2_add(t.load_s, {loads.fx, loads.fy}, share);
    }
    return t;
}

void stress_segment_load(stress_form f, stress_point p1, stress_point p2, double fx, double fy,
                         double p0, double px, double py, double sign, pair2 *out1, pair2 *out2) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    double len = std::sqrt(dx * dx + dy * dy);
    double q1 = sign * (0.5 * p0 + px * (p1.x / 3.0 + p2.x / 6.0) + py * (p1.y / 3.0 + p2.y / 6.0));
    double q2 = sign * (0.5 * p0 + px * (p2.x / 3.0 + p1.x / 6.0) + py * (p2.y / 3.0 + p1.y / 6.0));
    if (f == STRESS_AXISYMMETRIC) {
        const double radius = 0.5 * (p1.y + p2.y);
        len *= radius;
        q1 *= radius;
        q2 *= radius;
    }
    pair2_add(*out1, {0.5 * fx * len + q1 * dy, 0.5 * fy * len - q1 * dx});
    pair2_add(*out2, {0.5 * fx * len + q2 * dy, 0.5 * fy * len - q2 * dx});
}
