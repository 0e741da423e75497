// MAGNITER's outer loop in process (see in_process.h).
#include "tests/nonlinear/in_process.h"

#include <cstdio>
#include <cstdlib>

#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/magniter/magnetic_terms.h"

namespace {

[[noreturn]] void in_process_fatal(const char *message) {
    std::fprintf(stderr, "fatal: %s\n", message);
    std::exit(1);
}

}  // namespace

newton_report magnetic_in_process(const std::string &dir) {
    solver_set_fatal_hook(in_process_fatal);
    solver_state s;
    s.limits = NONLINEAR_LIMITS;
    s.limits.work_store_capacity = 100000;
    read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
    xfile model = xfopen(s.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    read_physical_data(&s, magnetic_data_readers);
    resolve_label_flags(&s);
    magnetic_check_model(&s);
    s.labels.release();
    check_dirichlet_conflicts(&s);
    check_enough_conditions(&s);
    newton_solve(&s, model, magnetic_terms);
    return newton_last_report();
}
