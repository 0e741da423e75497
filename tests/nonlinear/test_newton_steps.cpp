// The outer loop's steps, in process: the inner tolerances of each step
// (0.001 first, then 1 % of the last relative correction, less in proportion
// to the residual when it fell), the outer bar's measure falling to the
// tolerance, and the same values as the program's run; the exact Jacobian's
// quadratic convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/nonlinear/in_process.h"
#include "tests/nonlinear/nonlinear_fixture.h"

using namespace field_fixture;
using namespace field_run;
using namespace nonlinear_fixture;

namespace {

TEST(NewtonSteps, InnerTolerancesFollowTheOuterIteration) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    runner run;
    problem p = yoke(false, bh_chunk(saturating_iron()), 8e7f);
    p.precision = 1;
    outcome o = run.solve(MAGNITER, p);
    ASSERT_SOLVED(o);
    const newton_report r = magnetic_in_process(run.dir);
    const size_t n = r.inner_tolerances.size();
    ASSERT_GE(n, 4u);  // a saturating yoke takes several steps
    ASSERT_EQ(r.residuals.size(), n);
    ASSERT_EQ(r.relatives.size(), n);
    EXPECT_EQ(int32_t(n), r.outer_steps);
    EXPECT_EQ(r.inner_tolerances[0], 0.001);
    EXPECT_LE(r.inner_tolerances[1], 1e-5);
    for (size_t k = 1; k < n; k++) {
        const double previous = k == 1 ? 0.001 : r.relatives[k - 1];
        const double fall =
            r.residuals[k] < r.residuals[k - 1] ? r.residuals[k] / r.residuals[k - 1] : 1.0;
        EXPECT_DOUBLE_EQ(r.inner_tolerances[k], 0.01 * previous * fall) << k;
    }
    EXPECT_LT(r.relatives[n - 1], newton_tolerance(1));
    for (size_t k = 1; k + 1 < n; k++) EXPECT_GE(r.relatives[k], newton_tolerance(1)) << k;
    ASSERT_EQ(r.values.size(), o.values.size());
    for (size_t i = 0; i < o.values.size(); i++) EXPECT_EQ(float(r.values[i]), o.values[i]) << i;
}

// With a B-H curve on which the reluctivity's slope is never limited, the
// correction system is the exact Jacobian: once the relative correction
// (a squared norm ratio) is below 1e-6, each next one is within 1e4 of its
// square. A dropped, halved or misplaced slope term converges linearly
// (a ratio of 0.01 or more from step to step) and fails this.
TEST(NewtonSteps, ExactJacobianConvergesQuadratically) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    runner run;
    problem p = yoke(false, bh_chunk(rising_iron()), 8e7f);
    p.precision = 1;
    outcome o = run.solve(MAGNITER, p);
    ASSERT_SOLVED(o);
    const newton_report r = magnetic_in_process(run.dir);
    const std::vector<double> &rel = r.relatives;
    ASSERT_GE(rel.size(), 4u);
    int checked = 0;
    for (size_t k = 2; k < rel.size(); k++) {
        if (!(rel[k - 1] < 1e-6)) continue;
        EXPECT_LT(rel[k], 1e4 * rel[k - 1] * rel[k - 1]) << k;
        checked++;
    }
    EXPECT_GE(checked, 1);
}

}  // namespace
