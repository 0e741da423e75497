// The factors the iterations keep unpacked, in process: a second problem
// solved after a first in the same process gets its own factors, never the
// first one's, and each gives exactly what the solver program gives alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "solvers/common/solver_frame.h"
#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/in_process_solve.h"

namespace {

[[noreturn]] void resident_fatal(const char *message) {
    ADD_FAILURE() << message;
    std::abort();
}

TEST(ResidentFactors, EachProblemInOneProcessGetsItsOwnFactors) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    field_run::runner a, b;
    field_run::problem pa = field_run::inclusion_box(8, 5), pb = field_run::inclusion_box(10, 8);
    pa.precision = pb.precision = 2;
    field_run::outcome oa = a.solve(field_run::FIELDHP, pa), ob = b.solve(field_run::FIELDHP, pb);
    ASSERT_EQ(oa.status, 0) << oa.message;
    ASSERT_EQ(ob.status, 0) << ob.message;
    for (const std::string *dir : {&a.dir, &b.dir, &a.dir}) {
        const field_run::outcome &alone = dir == &a.dir ? oa : ob;
        solver_set_fatal_hook(resident_fatal);
        EXPECT_EQ(in_process::solve(*dir, "in-process.res"), alone.values) << *dir;
    }
}

}  // namespace
