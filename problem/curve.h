// Material curves: point lists, the weighted cubic fit, evaluation, and the
// curve chunk of the physical data file.
//
// A material curve (a B-H curve, a conductivity or a heat source as a function
// of temperature) is a run of measured points in increasing x, each carrying
// the three cubic coefficients of the interval that follows it. SHELL keeps a
// curve being edited as a point list and refits it after every change; the
// data file stores points and coefficients together, so the solvers and SHOW
// evaluate the stored cubics without refitting (curve_segments_value works on
// a plain array of segments for them). Nothing here draws or asks.
//
// Curve chunk (a data chunk with tag bits 15 and 14, id 0 or 20), size word
// 20 * (n + 1), data:
//    0  int16     n, the number of points
//    2  4 floats  view window of the curve editor: x1, y1, x2, y2
//   18  n * 20    curve_segment records in increasing x: x, y, c1, c2, c3
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/pool.h"
#include "problem/chunk.h"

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

// ---------------------------------------------------------------------------
// Point lists

constexpr int CURVE_POINT_SIZE = 34;     // pool element of a point
constexpr int CURVE_HEADER_SIZE = 18;    // n and the view window of a curve chunk
constexpr int CURVE_SEGMENT_SIZE = 20;   // one stored segment
// Points a list takes at most, so that a label with two full curves (heat:
// conductivity and source) still fits the 16-bit length of its data record.
constexpr int16_t CURVE_MAX_POINTS = 800;

using curve_link = uint32_t;  // a point: its running index in the pool + 1; 0 = none
constexpr curve_link CURVE_BEFORE_FIRST = 0xFFFFFFFFu;  // curve_find_segment: below every point

// A curve in SHELL's memory. Its points are pool records, a circular doubly
// linked list in increasing x (the last point's next is the first, the first
// point's previous the last):
//    0  byte   flags: bit 0 the pool's free mark, others 0
//    1  byte   spare
//    2  5 floats x, y, c1, c2, c3
//   22  uint32 previous point's link
//   26  uint32 next point's link
//   30  4 bytes spare
struct point_list {
    pool *points;        // the points' records, nullptr before the first point
    curve_link first;    // smallest-x point, 0 when empty
    int16_t count;       // number of points
    float constant;      // the property's value while the list is empty or not used
    float view[4];       // x1, y1, x2, y2 of the editor's plot
    int16_t view_flags;  // bit 0 zoomed in, bit 1 zoomed out; cleared when loaded
    int16_t modified;    // 1 after any change of the points, 0 after loading
};

// An empty list without a pool; constant, window and flags zero.
void curve_list_init(point_list &list);

// Frees the points and their pool; the list is empty (constant, window and
// flags stay).
void curve_free_points(point_list &list);

// Sets the point at x to y: a point with exactly this x gets the new y,
// otherwise a new point goes before the first point of larger x (at the end
// when there is none). Marks the list modified and refits it. Returns the
// point's index, or -1 without any change when x or y is not finite or a new
// point would exceed CURVE_MAX_POINTS. Raises ERR_OUT_OF_MEMORY when the pool cannot grow (the
// list is then unchanged).
int curve_set_point(point_list &list, float x, float y);

// Deletes the index-th point (from the first); out of range does nothing.
// Marks the list modified and refits it.
void curve_delete_point(point_list &list, int index);

// Index of the first point whose x is nearly equal to x (nearly_equal(x,
// point's x), x the reference), or -1.
int curve_find_point(const point_list &list, double x);

// The index-th point (from the first), 0 when out of range.
curve_link curve_point_at(const point_list &list, int index);

// The point's x, y and coefficients; and replacing them (the caller keeps the
// list in increasing x and the coefficients consistent).
curve_segment curve_point_get(const point_list &list, curve_link point);
void curve_point_put(point_list &list, curve_link point, const curve_segment &values);

// The next and previous points in the circular list.
curve_link curve_point_next(const point_list &list, curve_link point);
curve_link curve_point_prev(const point_list &list, curve_link point);

// The points in order, as segments.
std::vector<curve_segment> curve_list_segments(const point_list &list);

// The point that starts the segment holding x: walking back from the last
// point, the first whose x is not greater than x; CURVE_BEFORE_FIRST when x
// is below every point; 0 for an empty list.
curve_link curve_find_segment(const point_list &list, double x);

// The curve's value at x: the constant for an empty list; below the first
// point straight with its slope; otherwise the cubic of the segment (found
// when segment is 0), straight with the end slope beyond the last point.
double curve_value(const point_list &list, double x, curve_link segment = 0);

// The least and greatest value of the curve over [a, b] (a < b): the values
// at a and b, at the points inside, and at the stationary points of every
// segment's cubic inside both the segment and (a, b).
void curve_value_range(const point_list &list, double a, double b, double *minimum,
                       double *maximum);

// Checks the list: the ring holds count points each way round, in strictly
// increasing x, with consistent links, in a sound pool. Prints each fault on
// standard error and returns their number.
int curve_list_check(const point_list &list);

// Refits every point's coefficients (curve_fit_segments).
void compute_curve_coefficients(point_list &list);

// Writes the curve chunk's data (n, the view window, the segments) at the
// cursor; the caller has written the chunk's size (curve_chunk_size) and tag.
// Raises ERR_OUT_OF_MEMORY when a node cannot be had.
void store_curve_chunk(const point_list &list, pool *nodes, chunk_cursor &cursor);

// Replaces the list's points by the curve chunk's at the cursor (the start of
// a curve chunk's data), coefficients as stored, not refitted; clears the view
// flags and the modified mark. Raises ERR_INVALID_DATA when n is negative or
// does not match the chunk's size, or the points are not in increasing x;
// after any raise the list is empty and has no pool.
void load_curve_chunk(point_list &list, pool *nodes, chunk_cursor &cursor);
