// MAGNITER's and HEATITER's outer loops in process (see in_process.h).
#include "tests/nonlinear/in_process.h"

#include <cstdio>
#include <cstdlib>

#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/heatiter/heat_terms.h"
#include "solvers/magniter/magnetic_terms.h"

namespace {

[[noreturn]] void in_process_fatal(const char *message) {
    std::fprintf(stderr, "fatal: %s\n", message);
    std::exit(1);
}

}  // namespace

// Reads the problem in dir as the solver does, with the solver's own readers
// and checks, and runs the Newton driver on terms.
template <class Readers, class Check, class Enough, class Terms>
newton_report newton_in_process(const std::string &dir, const Readers &readers, Check check,
                                Enough enough, const Terms &terms) {
    solver_set_fatal_hook(in_process_fatal);
    solver_state s;
    s.limits = NONLINEAR_LIMITS;
    s.limits.work_store_capacity = 100000;
    read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
    xfile model = xfopen(s.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    read_physical_data(&s, readers);
    resolve_label_flags(&s);
    check(&s);
    s.labels.release();
    check_dirichlet_conflicts(&s);
    enough(&s);
    newton_solve(&s, model, terms);
    return newton_last_report();
}

newton_report magnetic_in_process(const std::string &dir) {
    return newton_in_process(dir, magnetic_data_readers, magnetic_check_model,
                             check_enough_conditions, magnetic_terms);
}

newton_report heat_in_process(const std::string &dir) {
    return newton_in_process(dir, heat_data_readers, heat_check_model,
                             check_enough_conditions_with_radiation, heat_terms);
}
