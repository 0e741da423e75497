// The linear field solver's levels and iterations run in process on a problem
// folder (p.pbm and the files it names), with FIELDHP's limits and store.
// A header: each program that uses it links the solver library of its own
// value type.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "solvers/common/field_iteration.h"
#include "solvers/common/field_levels.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"

namespace in_process {

// Reads and checks the problem in dir, builds the levels and iterates,
// writing the results body to dir/name; returns its values. *seconds, when
// given, gets the time of the build and the iterations alone; *kept, when
// given, is the state solved, left as the solve left it; *build_seconds, when
// given, gets the time of the build alone. A failure ends
// through the solver frame's fatal hook, which the caller sets.
inline std::vector<float> solve(const std::string &dir, const std::string &name,
                                double *seconds = nullptr, solver_state *kept = nullptr,
                                double *build_seconds = nullptr) {
    solver_state own;
    solver_state &s = kept ? *kept : own;
    s.limits = FIELDHP_LIMITS;
    s.limits.work_store_capacity = 100000;  // FIELDHP's
    read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
    xfile model = xfopen(s.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    read_physical_data(&s);
    resolve_label_flags(&s);
    check_mesh_and_conditions(&s);
    check_dirichlet_conflicts(&s);
    check_enough_conditions(&s);
    xfile results = xfopen((dir + "/" + name).c_str(), "w+b");
    auto t0 = std::chrono::steady_clock::now();
    build_levels(&s, model);
    if (build_seconds)
        *build_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    iterate_and_save(&s, results);
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    xfflush(results);
    xfseek(results, 0, 0);
    std::vector<float> values;
    float v;
    while (std::fread(&v, 4, 1, results.fp) == 1) values.push_back(v);
    xfclose(results);
    return values;
}

}  // namespace in_process
