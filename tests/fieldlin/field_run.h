// Running a field solver (FIELDLIN.OVL, FIELDHP.OVL, HEATITER.OVL, MAGNITER.OVL) alone on a fixture
// problem, headless, and reading back what it left: its exit status, its message and the values of
// its results file, by mesh point.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/fieldlin/field_fixture.h"

namespace field_run {

enum program { FIELDLIN, FIELDHP, HEATITER, MAGNITER };

struct outcome {
    int status = -1;      // exit status of the run
    std::string message;  // the block's message for status 2
    bool has_results = false;
    std::vector<float> values;     // the results body
    std::vector<double> at_point;  // value by mesh point (NaN for points without a node)
    field_fixture::model_made model;
    std::string dir;  // where the problem lay (removed with the runner)
    std::string err;  // the program's standard error
};

struct problem {
    field_fixture::model_spec model;
    field_fixture::data_spec data;
    int16_t type = 0, problem_class = 0, precision = 1;
};

// A runner owns a temporary folder; each solve writes p.pbm, p.mod and the
// data file there and runs the program with env added to the environment.
struct runner {
    std::string dir;
    runner();
    ~runner();
    runner(const runner &) = delete;
    runner &operator=(const runner &) = delete;
    // keep_old_results: a results file already there stays (else it is removed first).
    outcome solve(program which, const problem &p, const std::vector<std::string> &env = {},
                  bool keep_old_results = false);
};

const char *program_path(program which);

// A square inclusion of relative permittivity 4 in the middle of a unit box of
// nx by ny cells, held at 0 on its left ("Left") and 100 on its right
// ("Right"): plane electrostatics, blocks "Air" and "Inclusion".
problem inclusion_box(int nx, int ny);

}  // namespace field_run
