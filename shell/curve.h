// Material curves: the weighted cubic fit and its evaluation.
//
// A material curve (a B-H curve, a conductivity or a heat source as a function
// of temperature) is a run of measured points in increasing x, each carrying
// the three cubic coefficients of the interval that follows it. This module
// owns the fit that computes those coefficients and the evaluation of the
// stored cubics; SHELL's point lists and the curve chunk of the data file build
// on it (curve_list.h), and the solvers and SHOW evaluate stored curves with it
// without refitting. Nothing here draws or asks.
#pragma once

#include <cstdint>
#include <span>

// One point of a curve and the cubic of the interval [x, next x) that starts
// there: y + c1 t + c2 t^2 + c3 t^3 with t = v - x. The last point's c1 is the
// end slope (the curve goes on straight beyond it) and its c2 and c3 are 0.
// The same five floats, in this order, are a curve segment of the data file.
struct curve_segment {
    float x;   // abscissa (B in T, or T in K)
    float y;   // ordinate at x (H in A/m, or the property's value)
    float c1;  // slope at x
    float c2;  // half the second derivative at x
    float c3;  // a sixth of the third derivative on the interval
};

// The weight of the interval that starts at point i: (s^2 + u)^(-5/2) with s
// the interval's slope and u the curve's tension. The interval after the last
// point closes over the first one (slope from the last point to the first).
// Steep intervals get small weights, which damps the overshoot of the fit.
double curve_interval_weight(std::span<const curve_segment> points, size_t i, double u);

// Fits the cubic coefficients of points in strictly increasing x, keeping x
// and y. One point: a constant (all coefficients 0). Two or more: the weighted
// cubic spline that passes through every point with a continuous first
// derivative, w * y'' continuous at the inner points (w the interval weights)
// and y'' = 0 at both ends; collinear points give their straight line. All
// arithmetic in double precision, every result stored as a float.
void curve_fit_segments(std::span<curve_segment> points);

// Index of the segment that holds v: the last point whose x is not greater
// than v; -1 when v lies below the first point (or there is no point).
int curve_segment_index(std::span<const curve_segment> points, double v);

// The stored curve's value at v. Below the first point it goes on straight
// with the first point's slope; beyond the last point straight with the end
// slope; in between the cubic of the segment that holds v. An empty curve
// has no value: 0.
double curve_segments_value(std::span<const curve_segment> points, double v);

// The value of one segment's cubic at v (any v, also outside the segment).
double curve_segment_value(const curve_segment &segment, double v);
