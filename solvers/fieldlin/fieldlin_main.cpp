// FIELDLIN.OVL and FIELDHP.OVL: the linear field solvers, one program built
// with float values and once with double values (KARVO_SOLVER_DOUBLE).
#include <cstdint>

#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/block_level.h"
#include "solvers/common/field_iteration.h"
#include "solvers/common/field_levels.h"

namespace {

// The work store's capacity. The design's 37500 bytes (FIELDLIN) and 60000
// (FIELDHP) refuse legal models: one block of 500 nodes needs up to 44400 and
// 72416 bytes (its interior factor, rows, interior records and edge nodes;
// measured on square, rectangular, ring and disk meshes of 480 to 500 nodes),
// so the store holds a third more than that.
constexpr uint32_t FIELDLIN_WORK_STORE = 60000;
constexpr uint32_t FIELDHP_WORK_STORE = 100000;

// The frame's model checks, then the data the formulas divide by, while the
// label names are still known.
void fieldlin_check_model(solver_state *s) {
    check_mesh_and_conditions(s);
    check_field_data(s);
}

}  // namespace

int main(int argc, char **argv) {
    solver_program program{};
    program.limits = KARVO_SOLVER_DOUBLE ? FIELDHP_LIMITS : FIELDLIN_LIMITS;
    program.limits.work_store_capacity =
        KARVO_SOLVER_DOUBLE ? FIELDHP_WORK_STORE : FIELDLIN_WORK_STORE;
    program.nonlinear_layout = false;
    program.check_mesh_and_conditions = fieldlin_check_model;
    program.build_levels = build_levels;
    program.iterate_and_save = iterate_and_save;
    solver_main(argc, argv, program);
}
