// The rules of the curve editors that do not draw: the checks a curve must
// pass when its editor closes, the B-H curve's end-slope adjustment, and the
// making of a point list that agrees with the property's constant value
// before editing starts.
//
// The property curves (conductivity and heat source of temperature) obey a
// sign rule for each axis: 0 any value, 1 not negative, 2 positive. A B-H
// curve (x = B, y = H) starts at the origin and must be single-valued.
#pragma once

#include "problem/curve.h"

enum : int { SIGN_ANY = 0, SIGN_NOT_NEGATIVE = 1, SIGN_POSITIVE = 2 };

// The sign rules of the property curves' axes (the heat transfer block
// dialog's temperature, conductivity and heat source).
constexpr int TEMPERATURE_SIGN_RULE = SIGN_NOT_NEGATIVE;
constexpr int CONDUCTIVITY_SIGN_RULE = SIGN_POSITIVE;
constexpr int HEAT_SOURCE_SIGN_RULE = SIGN_ANY;

// -1 when the curve obeys the ordinate's sign rule (always with rule 0 or
// at most one point); otherwise the index of the segment whose values break
// it, or 0 when the fault lies outside the points (the straight continuation
// below the first point, the value at x = 0, a falling end).
int curve_sign_fault(const point_list &list, int x_rule, int y_rule);

// -1 when H grows strictly from point to point and no segment's cubic turns
// back inside the segment; else the index of the first bad segment.
int bh_single_valued_fault(const point_list &list);

// The check the curve's editor makes when it closes, for the curve chunk of
// id (its tag's low byte) in a problem of type: the B-H curve of a
// magnetostatics material is single-valued, a conductivity curve of
// temperature positive, a heat source curve anything. -1 when the curve
// passes (and for a curve no editor makes), else the index of the bad
// segment as the check returns it.
int curve_editor_fault(const point_list &list, int problem_type, unsigned id);

// With more than 2 points: when the last point's H/B exceeds its end slope,
// the end slope becomes H/B and the segment before is refitted as the
// Hermite cubic with its own start slope and that end slope.
void adjust_bh_curve_end(point_list &list);

// A property list is kept when it has points and its constant nearly equals
// its first point's y; otherwise it is emptied.
void reset_stale_curve(point_list &list);

// A B-H list is kept when its constant nearly equals the first point's
// slope; otherwise it becomes the origin alone with the constant as its
// slope (the straight line H = constant x B). Not marked modified.
void reset_stale_bh_curve(point_list &list);
