// The element terms of nonlinear heat transfer statics (HEATITER.OVL).
//
// HEATITER solves -div(k(T) grad T) = q(T) with convection and radiation
// boundaries by the Newton driver (newton_driver.h). In every outer step it
// assembles, at the current temperatures, the residual r = loads - (conduction
// and boundary terms)(T) and the matrix of the correction system:
//
//   conductivity  a constant (kx, ky), or a curve k(T) taken at the mean of a
//                 triangle's three temperatures; the matrix is the conduction
//                 matrix at the current k (dk/dT is not used: a fixed-point
//                 step in correction form)
//   source        a constant, or a curve q(T) at the triangle's mean: its value
//                 D w q / 12 to each end of a mesh edge, its (non-positive)
//                 slope through the consistent mass D w q' / 24
//   convection    alpha (T0 - T) along an edge, in residual form
//   radiation     beta (T0^4 - T^4) along an edge, integrated exactly for T
//                 linear along each segment, with its exact derivative
//
// with w the centroid radius of a triangle in axisymmetric problems (1 in
// plane ones) and the segment's middle radius along edges.
//
// This module owns HEATITER's data readers (curves for tags 0 and 20), its
// data checks and its terms; the loop is the driver's.
#pragma once

#include <cstdint>

#include "solvers/common/physical_data.h"
#include "solvers/newton/newton_driver.h"

// Block data flags of HEATITER beyond the field solvers'.
enum : uint8_t {
    HEAT_CONDUCTIVITY_CURVE = 0x08,  // the conductivity is curve_table()[index].material
    HEAT_SOURCE_CURVE = 0x10,        // the source is curve_table()[index].source
};

// HEATITER's readers: tag 0 conductivity (kx, ky or a curve), tag 20 source
// (one float or a curve); other block tags skipped. Edges and vertices as the
// field solvers'.
extern const label_data_readers heat_data_readers;

// The frame's model checks, then the data: constant conductivities positive
// and finite, convection and radiation coefficients at least 0 and finite.
void heat_check_model(solver_state *s);

// The terms for the driver.
extern const newton_terms heat_terms;
