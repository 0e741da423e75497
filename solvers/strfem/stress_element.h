// Element formulas of the stress solver: the 2x2 blocks of a displacement
// pair, the elastic matrix of an orthotropic block, and what one visit (a
// mesh edge with one triangle beside it) adds to the stiffness and the loads.
//
// Every unknown is a pair (u_x, u_y); in axisymmetric problems x is the axis
// and y the radius, and every area integral carries the radius (the factor
// 2 pi left out). The triangles are first-order, integrated at the centroid:
// exact for the plane stiffness, one-point for the hoop terms and the loads.
//
// The stiffness is assembled edge by edge, never as an element matrix: each
// mesh edge (r, s) gets the coupling block K_rs of the triangles beside it,
// and each end's diagonal the part that the rows of an element summing to
// zero give it, plus the hoop terms, which do not sum to zero.
//
// This module keeps no state and knows nothing of where the numbers go.
#pragma once

#include <cstdint>

// A symmetric block (a11 a12; a12 a22).
struct sym2 {
    double a11, a22, a12;
};
// A general block with rows (k11 k12) and (k21 k22).
struct mat2 {
    double k11, k22, k12, k21;
};
// A pair: x and y components.
struct pair2 {
    double x, y;
};

// The 2x2 operations.
inline pair2 sym2_times_vec(const sym2 &s, pair2 v) {
    return {s.a11 * v.x + s.a12 * v.y, s.a12 * v.x + s.a22 * v.y};
}
inline pair2 mat2_times_vec(const mat2 &m, pair2 v) {
    return {m.k11 * v.x + m.k12 * v.y, m.k21 * v.x + m.k22 * v.y};
}
// Transpose of m times v.
inline pair2 vec_times_mat2(const mat2 &m, pair2 v) {
    return {m.k11 * v.x + m.k21 * v.y, m.k12 * v.x + m.k22 * v.y};
}
inline mat2 mat2_transpose(const mat2 &m) {
    return {m.k11, m.k22, m.k21, m.k12};
}
inline mat2 sym2_times_mat2(const sym2 &s, const mat2 &m) {
    return {s.a11 * m.k11 + s.a12 * m.k21, s.a12 * m.k12 + s.a22 * m.k22,
            s.a11 * m.k12 + s.a12 * m.k22, s.a12 * m.k11 + s.a22 * m.k21};
}
inline mat2 mat2_times_mat2(const mat2 &a, const mat2 &b) {
    return {a.k11 * b.k11 + a.k12 * b.k21, a.k21 * b.k12 + a.k22 * b.k22,
            a.k11 * b.k12 + a.k12 * b.k22, a.k21 * b.k11 + a.k22 * b.k21};
}
// Transpose of a times b.
inline mat2 mat2_t_times_mat2(const mat2 &a, const mat2 &b) {
    return mat2_times_mat2(mat2_transpose(a), b);
}
inline void mat2_add(mat2 &to, const mat2 &m, double f = 1.0) {
    to.k11 += f * m.k11;
    to.k22 += f * m.k22;
    to.k12 += f * m.k12;
    to.k21 += f * m.k21;
}
inline void sym2_add(sym2 &to, const sym2 &s, double f = 1.0) {
    to.a11 += f * s.a11;
    to.a22 += f * s.a22;
    to.a12 += f * s.a12;
}
inline void pair2_add(pair2 &to, pair2 v, double f = 1.0) {
    to.x += f * v.x;
    to.y += f * v.y;
}
// The symmetric part of a general block that is symmetric by construction
// (a11, a22 and the mean of its off-diagonal entries).
inline sym2 mat2_symmetric_part(const mat2 &m) {
    return {m.k11, m.k22, 0.5 * (m.k12 + m.k21)};
}

// The inverse of a symmetric block. Returns false, leaving out untouched, when
// its determinant a11 a22 - a12^2 is not positive relative to its diagonal
// (the block is no positive definite pivot).
bool sym2_inverse(const sym2 &s, sym2 *out);

// The form of the problem, as the formulas need it.
enum stress_form : int {
    STRESS_PLANE_STRESS = 0,
    STRESS_PLANE_STRAIN = 1,
    STRESS_AXISYMMETRIC = 2,
};

// The constants of a block as its data gives them (N/m2, 1/K, K).
struct stress_constants {
    float ex, ey, ez;                 // Young's moduli along x, y and the third direction
    float nu_xy, nu_xz, nu_yz;        // Poisson's ratios: eps_x = sig_x / Ex - nu_xy sig_y / Ey
    float g_xy;                       // shear modulus
    float alpha_x, alpha_y, alpha_z;  // expansion coefficients, 0 without thermal data
};

// The elastic matrix of a block: stresses (sig_x, sig_y, tau_xy, sig_z) from
// strains (eps_x, eps_y, gamma_xy, eps_z); eps_z is the hoop strain in
// axisymmetric problems and takes no part in plane strain (it is 0) or plane
// stress (sig_z is 0, D13 = D23 = D33 = 0). And the thermal stress per kelvin
// (the stress that a free expansion of one kelvin would meet if held).
struct stress_material {
    double d11, d22, d33, d12, d13, d23;  // N/m2
    double g;                             // shear modulus G_xy
    double t_x, t_y, t_z;                 // thermal stress per kelvin (N/(m2 K))
};

// Forms the material of constants c for form f. Returns false when the
// constants describe no stable material: a modulus that is not a positive
// finite number, plane-stress V = 1 / (1 - nu_xy^2 Ex / Ey) not positive,
// Delta of the three-dimensional compliance not positive, or a matrix that is
// not positive definite.
bool stress_material_of(stress_form f, const stress_constants &c, stress_material *out);

struct stress_point {
    double x, y;  // metres; y the radius in axisymmetric problems
};

// What the thermal and body loads of a visit need.
struct visit_loads {
    double temperature_change;  // K: the triangle's mean temperature less the reference
    bool thermal;               // apply the thermal stress
    bool body;                  // apply the body force
    double fx, fy;              // body force at the triangle's centroid (N/m3)
};

// What one visit of the triangle (r, s, m), counter-clockwise, adds: the
// stiffness block between r (rows) and s (columns), the parts of the two
// diagonals, and the loads of r and s. Over the three visits of a triangle
// (one from each of its edges) these sum to its element stiffness and its
// consistent loads.
struct visit_terms {
    mat2 coupling;    // K_rs
    sym2 diagonal_r;  // added to r's diagonal
    sym2 diagonal_s;  // added to s's diagonal
    pair2 load_r, load_s;
};

// Twice the signed area of (r, s, m): positive for counter-clockwise corners.
double stress_twice_area(stress_point r, stress_point s, stress_point m);

// The terms of one visit; d = stress_twice_area(r, s, m) > 0 (asserted).
visit_terms stress_visit(stress_form f, const stress_material &mat, stress_point r, stress_point s,
                         stress_point m, double d, const visit_loads &loads);

// The loads of one segment p1 -> p2 of a model edge: surface force (fx, fy)
// per unit area and pressure P0 + Px x + Py y, pushing along the normal
// (dy, -dx) times sign (+1 when the block is on the segment's left, -1 on its
// right), consistent for a linear variation; axisymmetric loads carry the
// segment's mean radius. Adds to out1 and out2.
void stress_segment_load(stress_form f, stress_point p1, stress_point p2, double fx, double fy,
                         double p0, double px, double py, double sign, pair2 *out1, pair2 *out2);
