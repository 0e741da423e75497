// Floats read from files: classified by their bits, never by arithmetic.
//
// A file may hold any 32 bits where a float belongs. A signalling NaN traps
// (exit 129) as soon as it is compared, converted to double or passed to
// std::isfinite, so a reader must decide on a float before anything computes
// with it. Every reader of the package's files takes its floats through
// `float_bits_within` (or the reading helpers below), which look at the sign,
// exponent and mantissa bits only: NaNs of both kinds and infinities are
// refused, and so is a finite value beyond the bound of its quantity.
//
// The bounds keep later arithmetic in range: products and squares of two
// quantities within their bounds stay far below the float range, so a value
// that would overflow a computation is refused by the reader that met it, with
// the reader's own message naming the file; the floating-point exit codes stay
// for failures of a computation on sound data.
#pragma once

#include <cstdint>

#include "lib/stream.h"

// Bounds per quantity (absolute values; SI units as the files store them).
inline constexpr float FLOAT_BOUND_COORDINATE = 1e6f;   // coordinates, model window (metres)
inline constexpr float FLOAT_BOUND_ARC = 1e15f;         // arc radii and centres (metres): a
                                                        // nearly straight arc's lie far out
inline constexpr float FLOAT_BOUND_MATERIAL = 1e15f;    // material values, volume sources,
                                                        // coercive forces
inline constexpr float FLOAT_BOUND_CURVE = 1e30f;       // material curves: points and spline
                                                        // coefficients (steep where points
                                                        // lie close)
inline constexpr float FLOAT_BOUND_BOUNDARY = 1e12f;    // boundary values, law coefficients,
                                                        // surface and point sources
inline constexpr float FLOAT_BOUND_NODE_VALUE = 1e20f;  // node values of a results file
inline constexpr float FLOAT_BOUND_DERIVATIVE = 1e30f;  // derivative records of a results file
inline constexpr float FLOAT_BOUND_TIME = 1e15f;        // time parameters (seconds)

// The raw bits of a float and back, without a conversion.
uint32_t float_bits_of(float v);
float float_from_bits(uint32_t bits);

// True when bits hold a finite float (not a NaN of either kind, not an
// infinity).
bool float_bits_finite(uint32_t bits);

// True when bits hold a finite float whose magnitude is at most bound (bound
// finite and not negative); decided on the bits alone.
bool float_bits_within(uint32_t bits, float bound);

// The little-endian float at p, or a raise of 3 ("Invalid data") when it is
// not finite or beyond bound.
float float_get_within(const uint8_t *p, float bound);

// Reads a little-endian float from f (raising like xfread_f32), then raises 3
// when it is not finite or beyond bound.
float xfread_f32_within(xfile &f, float bound);

// True when bits hold a finite double whose magnitude is at most bound (bound
// finite and not negative); decided on the bits alone.
bool double_bits_within(uint64_t bits, double bound);

// The little-endian double at p, or a raise of 3 ("Invalid data") when it is
// not finite or beyond bound.
double double_get_within(const uint8_t *p, double bound);
