// Divisions of the solvers' levels and iterations that may not trap.
//
// Every program runs with the floating-point traps on (lib/fpe.h): a division
// by zero, or a quotient beyond the double range, would end it with an exit
// code instead of a message. The levels and the iterations divide by pivots,
// diagonals and inner products that extreme data (in bound, but far from any
// physical problem) can make vanish; these divisions go through the helpers
// below, which end the run with "Solution is not finite" before such a
// division happens.
//
// This module owns the helpers only; the meaning of what they divide belongs
// to the callers.
#pragma once

#include "solvers/common/solver_value.h"

// 1 / d. Ends the run with "Solution is not finite" when d is 0 or not
// finite, or when 1 / d would pass limit in magnitude.
double solver_reciprocal(double d, double limit);

// a / b. Ends the run with "Solution is not finite" when a or b is not finite,
// b is 0, or the quotient would pass limit in magnitude.
double solver_quotient(double a, double b, double limit);

// Largest magnitude of a value the levels and the iterations keep: far beyond
// any sound problem's, yet small enough that it fits the value type with room
// for a product or two, and that its square, and a sum of the squares of
// every node's, stay finite.
constexpr double SOLVER_VALUE_LIMIT = sizeof(solver_value) == sizeof(float) ? 1e30 : 1e100;
