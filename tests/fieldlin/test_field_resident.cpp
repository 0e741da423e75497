// The factors the iterations keep unpacked, in process: a second problem
// solved after a first in the same process gets its own factors, never the
// first one's, and each gives exactly what the solver program gives alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/fieldlin/field_iteration.h"
#include "solvers/fieldlin/field_levels.h"
#include "tests/fieldlin/field_run.h"

namespace {

[[noreturn]] void resident_fatal(const char *message) {
    ADD_FAILURE() << message;
    std::abort();
}

// Reads, checks and solves the problem in dir with FIELDHP's sources; returns
// the values of the results body.
std::vector<float> solve_in_process(const std::string &dir) {
    solver_set_fatal_hook(resident_fatal);
    solver_state s;
    s.limits = FIELDHP_LIMITS;
    s.limits.work_store_capacity = 100000;
    read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
    xfile model = xfopen(s.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    read_physical_data(&s);
    resolve_label_flags(&s);
    check_mesh_and_conditions(&s);
    check_dirichlet_conflicts(&s);
    check_enough_conditions(&s);
    xfile results = xfopen((dir + "/in-process.res").c_str(), "w+b");
    build_levels(&s, model);
    iterate_and_save(&s, results);
    xfflush(results);
    xfseek(results, 0, 0);
    std::vector<float> values;
    float v;
    while (std::fread(&v, 4, 1, results.fp) == 1) values.push_back(v);
    xfclose(results);
    return values;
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
        EXPECT_EQ(solve_in_process(*dir), alone.values) << *dir;
    }
}

}  // namespace
