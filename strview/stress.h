// Stresses from the stored strains and displacements and the material of the
// block: the stiffness of plane stress, plane strain and axisymmetric
// problems, thermal initial stresses, principal stresses with their
// directions, the four equivalent stresses and the thirteen values of a point.
//
// Every stress is computed on demand; the material of one block is current at
// a time (select_block_stress_material). Results that the Parts' convention
// returns in a static cell are returned by value here.
#pragma once

#include <cstdint>

#include "strview/sv_records.h"

// Bounds that keep the stress arithmetic in range. With the reader's bounds
// (moduli and thermal data 1e15, strains 1e30, displacements 1e20) stresses
// are computed in doubles that cannot overflow once every stiffness
// coefficient is within STRESS_COEFFICIENT_BOUND; the values of a node (its
// thirteen display quantities) must be within STRESS_BOUND, which the loader
// checks, so that ranges, scales and drawing stay far inside the float range.
inline constexpr double STRESS_COEFFICIENT_BOUND = 1e100;  // stiffness and initial stress terms
inline constexpr float STRESS_BOUND = 1e30f;               // a node's stresses (Pa), criteria and
                                                           // displacements (m)

// The current stress material: coefficients of the block last made current.
struct stress_material {
    int16_t block;  // the current block, -1 none (also after an inactive block)
    double d11, d12, d22, d13, d23, d33;
    double shear;          // 2 G12
    double s0x, s0y, s0z;  // thermal initial stresses of its own dT (current: 0 under a link)
    double t0x, t0y, t0z;  // the same per kelvin (current: a heat-linked block's alone, else 0)
    double delta_t;        // dT: the temperature change, or a heat-linked block's reference
    double tensile, compressive;
};

// A position and displacement with the strains on one side.
struct stress_point {
    double x, y;  // metres; y is the radius in axisymmetric problems
    double ux, uy;
    double strain[3];  // ex, ey, exy (tensor shear strain)
    double t = 0;      // the linked heat problem's temperature there (K), 0 without one
};

struct stress_components {
    double sx, sy, txy;
};

struct principal_pair {
    double larger, smaller;
    double larger_dir[2], smaller_dir[2];  // unit vectors
};

struct point_record13 {
    float q[SV_DISPLAY_TYPES];
};

// Makes the block's material current. The same block again does nothing; any
// other clears the coefficients and the current block first, so that an
// inactive block (every stress 0) never leaves a stale block current. A
// material without stiffness (a zero modulus, a determinant not above 0)
// leaves every coefficient 0. Under a thermal link (sv_thermal.h) the
// block's thermal stress is that of its point's temperature less dT when the
// block is heat-linked, and none otherwise, as STRFEM loaded it.
void select_block_stress_material(int16_t block);
void forget_stress_material();
const stress_material &current_stress_material();

// Computes the coefficients of a material for the problem kind (numerics only;
// for tests and select_block_stress_material), with its thermal stress per
// kelvin (t0) and for its own dT (s0 = dT t0). Returns false for a modulus not
// above 0, a stiffness that is not positive definite or a coefficient beyond
// STRESS_COEFFICIENT_BOUND (then every coefficient is 0).
bool stress_coefficients(const sv_material &m, bool plane_strain, bool axisymmetric,
                         stress_material &out);

// The hoop strain of an axisymmetric point: uy / y, or ey on the axis (y == 0).
double hoop_strain(const stress_point &p);

// The in-plane stresses (rounded to floats) and the out-of-plane one, each
// saturated at the ends of the float range.
stress_components stresses_from_strains(const stress_point &p);
double out_of_plane_stress(const stress_point &p);

// Principal values of [a c; c b]; the smaller value's direction is (c, smaller
// - a) when a > b, else (smaller - b, c), normalised, and the larger's that
// turned by +90 degrees. Equal values take (1, 0) for the smaller.
principal_pair principal_values_2x2(double a, double b, double c);

void sort3_descending(double &s1, double &s2, double &s3);

// Equivalent stresses of (sigma1, sigma2, sigmaz) with the current material's
// allowable stresses.
double tresca_stress(double a, double b, double c);
// sqrt(((s1 - s2)^2 + (s2 - s3)^2 + (s3 - s1)^2) / 2): a uniaxial stress gives itself.
double von_mises_stress(double a, double b, double c);
// s1 - k s3, k = tensile / compressive; Tresca without a usable k (compressive
// 0, or k <= 0).
double mohr_coulomb_stress(double a, double b, double c);
// The linear (cone) criterion through the tensile and compressive strengths,
// with m = compressive / tensile: ((m - 1) I1 + (m + 1) sqrt(3 J2)) / (2 m),
// in units of the tensile strength (uniaxial tension sigma gives sigma,
// compression -sigma gives sigma / m); von Mises for m = 1 and without a
// usable k (compressive 0, or k <= 0).
double drucker_prager_stress(double a, double b, double c);

// The thirteen values of a point with the current material; a value beyond
// the float range is the largest float of its sign.
point_record13 point_quantities13(const stress_point &p);

// The value of one display type (0..12) alone; false outside 0..12.
bool quantity_value13(const stress_point &p, int display_type, double *value);

// A node of the node buffer (index) with the strains of the block's side.
stress_point node_stress_point(int32_t node);
