// STRFEM.OVL: the stress solver.
#include <cstdint>

#include "solvers/common/solver_frame.h"
#include "solvers/strfem/stress_data.h"
#include "solvers/strfem/stress_levels.h"
#include "solvers/strfem/thermal_link.h"

namespace {

// The work store's capacity. The design's 75000 bytes refuse legal models:
// one block of 240 to 250 nodes needs up to 76942 bytes of rows, factor and
// right-hand sides (measured on a plate with a hole, a quarter annulus, a
// quarter disk, a rectangle and a square), so the store holds about half as
// much again.
constexpr uint32_t STRFEM_WORK_STORE = 120000;

}  // namespace

int main(int argc, char **argv) {
    solver_program program{};
    program.limits = STRFEM_LIMITS;
    program.limits.work_store_capacity = STRFEM_WORK_STORE;
    program.nonlinear_layout = false;
    program.read_physical_data = stress_read_physical_data;
    program.load_thermal_link = load_thermal_link;
    program.resolve_label_flags = stress_resolve_label_flags;
    program.check_mesh_and_conditions = stress_check_mesh_and_conditions;
    program.check_dirichlet_conflicts = stress_check_dirichlet_conflicts;
    program.check_enough_conditions = stress_check_enough_conditions;
    program.build_levels = stress_build_levels;
    program.iterate_and_save = stress_iterate_and_save;
    solver_main(argc, argv, program);
}
