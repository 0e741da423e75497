// The stress solver's iteration in process, on systems its checks would
// refuse: it never reports success on a singular or indefinite system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "solvers/common/solver_frame.h"
#include "solvers/strfem/stress_data.h"
#include "solvers/strfem/stress_levels.h"
#include "solvers/strfem/thermal_link.h"
#include "tests/strfem/stress_run.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

struct fatal {
    std::string text;
};

[[noreturn]] void throw_fatal(const char *message) {
    throw fatal{message};
}

// Reads the problem p.pbm in dir, runs the checks but the rigid-motion one,
// builds the levels and iterates. Returns the fatal message, "" when the
// results were written.
std::string iterate_unchecked(const std::string &dir) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    solver_set_fatal_hook(throw_fatal);
    std::string message;
    try {
        solver_state s;
        s.limits = STRFEM_LIMITS;
        read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
        xfile model = xfopen(s.problem.model_path.c_str(), "rb");
        read_model(&s, model);
        stress_read_physical_data(&s);
        load_thermal_link(&s);
        stress_resolve_label_flags(&s);
        stress_check_mesh_and_conditions(&s);
        stress_check_dirichlet_conflicts(&s);
        xfile results = xfopen((dir + "/p.res").c_str(), "w+b");
        stress_build_levels(&s, model);
        stress_iterate_and_save(&s, results);
        xfclose(results);
    } catch (const fatal &f) {
        message = f.text;
    }
    solver_set_fatal_hook(nullptr);
    return message;
}

}  // namespace

// Two squares that touch at their corner (0.1, 0.1), the lower one held
// along x = 0, the upper one pressed down on its top: the upper square turns
// freely about the shared node, so K is singular and the load drives the
// free motion. Its iteration meets a direction without stiffness, or (on
// other meshes) stops on a carried residual that has fallen while the true
// one has not; both are refused. A spring of negative stiffness on a held
// body makes K indefinite. A roller that holds the turn solves.
TEST(StressIteration, RefusesSingularAndIndefiniteSystems) {
    struct row {
        const char *what;
        int cells;  // per side of the model
        std::vector<chunk> roller;
        std::string message;  // its start; "" solved
    };
    const row rows[] = {
        {"a free turn, 8 x 8 cells", 8, {}, "Not enough boundary conditions"},
        {"a free turn, 4 x 4 cells", 4, {}, "No convergence after "},
        {"a free turn, 10 x 10 cells", 10, {}, "No convergence after "},
        {"a roller that holds the turn", 8, {fixed_y(0)}, ""},
        {"a spring of negative stiffness", 8, {fixed_y(0), spring_x(-1e11f, 0)},
         "Not enough boundary conditions"},
    };
    for (const row &r : rows) {
        problem p = hinged_squares(r.cells, r.roller, 2e11f, 0.3f);
        temp_dir dir("karvo-stress-iteration");
        write_problem(dir.path, "p", 4, 0, 1, make_model(p.model), p.data);
        const std::string message = iterate_unchecked(dir.path);
        EXPECT_EQ(message.substr(0, r.message.size()), r.message) << r.what << ": " << message;
        if (r.message.empty()) {
            EXPECT_EQ(message, "") << r.what;
        }
    }
}
