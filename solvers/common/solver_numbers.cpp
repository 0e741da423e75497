// Divisions that end the run with a message (see solver_numbers.h).
#include "solvers/common/solver_numbers.h"

#include <cmath>

#include "solvers/common/solver_frame.h"

double solver_quotient(double a, double b, double limit) {
    // |a / b| > limit exactly when |a| > limit |b|; for |b| <= 1 that product
    // cannot overflow, and for |b| > 1 the quotient is at most |a|.
    if (!std::isfinite(a) || !std::isfinite(b) || b == 0.0)
        fail_with_message("Solution is not finite");
    const double fa = std::fabs(a), fb = std::fabs(b);
    if (fb <= 1.0 ? fa > limit * fb : fa / fb > limit) fail_with_message("Solution is not finite");
    return a / b;
}

double solver_reciprocal(double d, double limit) {
    return solver_quotient(1.0, d, limit);
}
