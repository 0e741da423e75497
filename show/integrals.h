// Line and region integrals over the contour.
//
// Line integrals cut each fragment into pieces between two points of known
// field data (the mesh sides of a model edge, or the triangle pieces of a
// traced free fragment). A straight piece is integrated exactly for linearly
// interpolated nodal data: the Maxwell-stress force and torque, the normal
// flux (charge, heat), and the raw integrals of the potential, its square and
// the normal and tangential field and flux. An arc piece is integrated along
// the arc itself, with the field of its triangle at points of the arc (Gauss
// rules over parts of the arc, exact to rounding for these integrands) and the
// arc's own length. Along a model edge the field is taken on the side across
// the edge when that block has results, else on the edge-use's own side.
//
// Region integrals are taken over the area the closed contour encloses:
// every triangle of a block with results that no piece of the contour runs
// through is integrated whole when its centroid lies inside (a piece along
// one of its sides does not run through it); a triangle a piece runs through
// is integrated over its part inside, by the fan rule over that part's
// boundary: the contour's pieces in the triangle (an arc by its chords plus
// the circular segments between chords and arc) and the parts of its sides
// that lie inside. All of it takes the field of the triangle in question, so
// that a region bounded by straight pieces and arcs gets the exact integral
// of a field linear in each triangle.
//
// Results are in SI units (lengths in metres); axisymmetric problems carry
// the factor 2 pi rho. An integral is marked cancelled after Esc and
// incomplete when a stretch of the contour could not be followed through a
// mesh; its numbers then are not to be shown.
#pragma once

#include <cstdint>

// Integrand kinds.
enum : int16_t {
    KIND_FORCE_MAGNETIC = 0,
    KIND_FORCE_ELECTRIC = 1,
    KIND_TORQUE = 2,
    KIND_MEAN_POTENTIAL = 3,  // region: U, divided by the area afterwards
    KIND_NORMAL_FLUX = 4,     // charge, heat flux
    KIND_ENERGY_MAGNETIC = 5,
    KIND_ENERGY_ELECTRIC = 6,
    KIND_U_DS = 9,
    KIND_U2_DS = 10,
    KIND_FIELD_T = 11,
    KIND_FIELD_N = 12,
    KIND_FLUX_T = 13,
    KIND_FLUX_N = 14,
    KIND_U_DV = 15,
    KIND_U2_DV = 16,
    KIND_FIELD_DV = 17,
    KIND_FIELD2_DV = 18,
    KIND_FLUX_DV = 19,
    KIND_FLUX2_DV = 20,
    KIND_FIELD_FLUX_DV = 21,
};

struct integral_result {
    double x, y;      // the result (a scalar in x)
    double length;    // integrated length, metres
    double area;      // integrated area, square metres
    bool cancelled;   // Esc stopped it
    bool incomplete;  // a stretch could not be located
};

// The integral of the kind along every fragment of every piece.
integral_result begin_contour_integral(int kind);

// The integral of the kind over the region the closed contour encloses.
integral_result integrate_over_contour_region(int kind);

// One straight piece between two points with their value and field vector
// (display units), the block's material current: the piece's contribution,
// its length (metres) added to *length.
struct integral_node {
    double x, y, value, ex, ey;
};
void line_integrand(int kind, const integral_node &a, const integral_node &b, double out[2],
                    double *length);

// The signed triangle (A, P, Q), values at its corners: its contribution and
// its signed area (square metres) added to *area.
void region_integrand(int kind, const integral_node t[3], double out[2], double *area);
