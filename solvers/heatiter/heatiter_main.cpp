// HEATITER.OVL: nonlinear heat transfer statics (conductivity and source
// curves, radiation), by the Newton driver on the double-precision levels.
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/heatiter/heat_terms.h"

namespace {

// The work store: as FIELDHP's, the same records in doubles (a block of 500
// nodes needs up to 72416 bytes).
constexpr uint32_t HEATITER_WORK_STORE = 100000;

void heat_physical_data(solver_state *s) {
    read_physical_data(s, heat_data_readers);
}

void heat_build(solver_state *s, xfile &model) {
    newton_solve(s, model, heat_terms);
}

}  // namespace

int main(int argc, char **argv) {
    solver_program program{};
    program.limits = NONLINEAR_LIMITS;
    program.limits.work_store_capacity = HEATITER_WORK_STORE;
    program.nonlinear_layout = true;
    program.read_physical_data = heat_physical_data;
    program.check_mesh_and_conditions = heat_check_model;
    program.check_enough_conditions = check_enough_conditions_with_radiation;
    program.build_levels = heat_build;
    program.iterate_and_save = newton_save_results;
    solver_main(argc, argv, program);
}
