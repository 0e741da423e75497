// Element formulas of the linear field solvers.
//
// The field solvers discretise -div(k grad u) = q with first-order triangles,
// assembled edge by edge: each mesh edge gets one coupling from the one or two
// triangles beside it, and a node's diagonal is the sum of its couplings. On a
// block's boundary the coupling of two consecutive nodes is split into a chain
// part G, which the preconditioner keeps along the model edges, and the block
// part c - G. This module holds each of those formulas as one function, with its
// derivation; it keeps no state and knows nothing of where the numbers go
// (block_level.h, edge_chain.h put them into records).
//
// All arithmetic is in double, whatever the value type of the build.
//
// Units: coordinates in metres; materials as the data file stores them
// (permittivity F/m, reluctivity m/H, conductivity W/(m K)); sources per unit
// volume, area or length, or per point, in the problem's SI units.
#pragma once

#include <cstdint>

// The problem types and classes the formulas tell apart (the values of the
// problem descriptor).
enum : int { FIELD_ELECTROSTATICS = 0, FIELD_MAGNETOSTATICS = 1, FIELD_HEAT = 2 };
enum : int { FIELD_PLANE = 0, FIELD_AXISYMMETRIC = 1 };

struct field_point {
    double x, y;  // metres; y is the radius in axisymmetric problems
};

// What a block's material contributes: f multiplies the x-derivative, g the
// y-derivative. Magnetostatics swaps the data's components (f = nu_y,
// g = nu_x): with B = (dA/dy, -dA/dx) the energy nu_x Bx^2 + nu_y By^2 is
// nu_y (dA/dx)^2 + nu_x (dA/dy)^2.
struct field_material {
    double f;  // coefficient of (du/dx)^2
    double g;  // coefficient of (du/dy)^2
};

// The kind of problem, as the formulas need it.
struct field_kind {
    int type;           // FIELD_ELECTROSTATICS, FIELD_MAGNETOSTATICS, FIELD_HEAT
    int problem_class;  // FIELD_PLANE, FIELD_AXISYMMETRIC
};

// True in axisymmetric magnetostatics, where the unknown is r A and the
// stiffness carries 1/r, taken per mesh edge at its middle.
inline bool field_is_axisymmetric_magnetic(field_kind k) {
    return k.type == FIELD_MAGNETOSTATICS && k.problem_class == FIELD_AXISYMMETRIC;
}

// True in axisymmetric electrostatics and heat transfer, where the stiffness
// and the sources carry the radius r.
inline bool field_is_radius_weighted(field_kind k) {
    return k.type != FIELD_MAGNETOSTATICS && k.problem_class == FIELD_AXISYMMETRIC;
}

// The material of a block from the data's two components (x, y). Returns false
// when either is not a positive finite number: such a block has no
// conductivity along one direction and the system would be singular.
bool field_material_of(field_kind k, double material_x, double material_y, field_material *out);

// Twice the signed area of the triangle (R, S, T):
//   D = (yS - yT)(xR - xT) - (yR - yT)(xS - xT),
// positive when R, S, T run counter-clockwise.
double field_twice_area(field_point r, field_point s, field_point t);

// The coupling of R and S in the triangle (R, S, T), the negated stiffness entry
// -K_RS of a P1 triangle: with b_i = y_j - y_k, c_i = x_k - x_j and 4A = 2D,
//   c = ((yS - yT)(yR - yT) f + (xS - xT)(xR - xT) g) / (2 |D|),
// which is k cot(theta_T) / 2 for an isotropic material. d2 is D of (R, S, T);
// its magnitude is used, so that a triangle on either side of R -> S gives its
// own positive-area coupling. d2 must not be 0.
double field_coupling(field_point r, field_point s, field_point t, double d2, field_material m);

// The chain part of a boundary segment R -> S in a triangle of twice the area d2:
//   G = d2 / (3 ((yS - yR)^2 / g + (xS - xR)^2 / f)),
// k D / (3 L^2) for an isotropic material: two thirds of the triangle's energy
// in the segment's tangential derivative, so that the rest (c - G) stays
// positive semi-definite. R and S must differ.
double field_chain_part(field_point r, field_point s, double d2, field_material m);

// The radius weight of a triangle in axisymmetric electrostatics and heat: the
// centroid radius (yR + yS + yT) / 3, which is exact for P1 stiffness.
double field_centroid_radius(field_point r, field_point s, field_point t);

// The weight of a mesh edge R - S in axisymmetric magnetostatics: 1 / r at its
// middle, r = (yR + yS) / 2, and 0 for an edge on the axis (r = 0).
double field_inverse_mid_radius(field_point r, field_point s);

// The load of a volume source q at R from one triangle (R, S, T) of twice the
// area d2 (magnitude used): plane problems and magnetostatics q |D| / 12 (a third
// of q A); radius-weighted problems the exact integral of q N_R r over the
// triangle, q |D| (2 yR + yS + yT) / 48.
double field_volume_load(field_kind k, field_point r, field_point s, field_point t, double d2,
                         double q);

// The load at R and at S of a coercive force (hx, hy) from the boundary segment
// R -> S of a magnet block (the block on its left): the integral of
// Hc . curl N over the block turned into its boundary,
//   0.5 (hx (xR - xS) + hy (yR - yS)),
// the same at both ends.
double field_coercive_load(field_point r, field_point s, double hx, double hy);

// The loads at P and P' of a surface source s on the segment P -> P' of length
// L: half of s L each; radius-weighted problems the exact integral of s N r,
// A (2/3 yP + 1/3 yP') and A (1/3 yP + 2/3 yP') with A = s L / 2.
struct field_pair {
    double at_p, at_q;
};
field_pair field_surface_load(field_kind k, field_point p, field_point q, double s);

// The convection term of a segment P -> P' with coefficient alpha and ambient
// T0: B = alpha L / 3 (times the segment's middle radius in radius-weighted
// problems) goes to both chain diagonals, B / 2 to the chain link (the
// consistent boundary mass), and 1.5 B T0 to both right-hand sides.
struct field_convection {
    double diagonal;  // added to the chain diagonal of P and of P'
    double link;      // added to the chain link of P toward P'
    double load;      // added to the right-hand side of P and of P'
};
field_convection field_convection_of(field_kind k, field_point p, field_point q, double alpha,
                                     double t0);

// The load of a point source Q at a vertex: Q, or Q / (2 pi) in axisymmetric
// electrostatics and heat (the equations there are per radian).
double field_point_load(field_kind k, double q);
