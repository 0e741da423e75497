// MAGNITER.OVL: nonlinear magnetostatics (B-H curves), by the Newton driver
// on the double-precision levels.
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_frame.h"
#include "solvers/magniter/magnetic_terms.h"

namespace {

// The work store: as FIELDHP's, the same records in doubles (a block of 500
// nodes needs up to 72416 bytes).
constexpr uint32_t MAGNITER_WORK_STORE = 100000;

void magnetic_physical_data(solver_state *s) {
    read_physical_data(s, magnetic_data_readers);
}

void magnetic_build(solver_state *s, xfile &model) {
    newton_solve(s, model, magnetic_terms);
}

}  // namespace

int main(int argc, char **argv) {
    solver_program program{};
    program.limits = NONLINEAR_LIMITS;
    program.limits.work_store_capacity = MAGNITER_WORK_STORE;
    program.nonlinear_layout = true;
    program.read_physical_data = magnetic_physical_data;
    program.check_mesh_and_conditions = magnetic_check_model;
    program.build_levels = magnetic_build;
    program.iterate_and_save = newton_save_results;
    solver_main(argc, argv, program);
}
