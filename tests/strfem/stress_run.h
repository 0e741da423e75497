// Running STRFEM.OVL (and STRCALC.OVL after it) alone on a fixture problem,
// headless, and reading back the displacement pairs and strains by mesh point.
// The models, data files and descriptors are the field tests' fixtures
// (tests/fieldlin/field_fixture.h) with the stress chunks below.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/fieldlin/field_fixture.h"
#include "tests/fieldlin/field_run.h"

namespace stress_run {

using field_fixture::chunk;

// Data chunks of stress problems.
chunk moduli(float e, float nu);  // isotropic: Ex = Ey = Ez = e, all ratios nu, G = e / (2 (1 + nu))
chunk moduli(float ex, float ey, float ez, float nxy, float nxz, float nyz, float g);
chunk expansion(float alpha, float dT);
chunk expansion(float ax, float ay, float az, float dT);
chunk body_force(float fx, float fy, float fxx = 0, float fxy = 0, float fyx = 0, float fyy = 0);
chunk law_x(float c0, float c1 = 0, float c2 = 0);
chunk law_y(float c0, float c1 = 0, float c2 = 0);
chunk surface_force(float fx, float fy);
chunk pressure(float p0, float px = 0, float py = 0);
chunk fixed_x(float v);
chunk fixed_y(float v);
chunk force(float fx, float fy);
chunk spring_x(float k, float u0);
chunk spring_y(float k, float u0);

struct problem {
    field_fixture::model_spec model;
    field_fixture::data_spec data;
    int16_t problem_class = 0;  // 0 plane, 1 axisymmetric
    bool plane_strain = false;
    int16_t precision = 1;
};

struct outcome {
    int status = -1;
    std::string message;  // the block's message for status 2
    std::string err;
    bool has_results = false;
    std::vector<float> values;                  // the results body
    std::vector<std::array<double, 2>> u;       // (u_x, u_y) by mesh point, NaN without a node
    std::vector<std::array<double, 3>> strain;  // (e_x, e_y, e_xy) by mesh point after STRCALC
    field_fixture::model_made model;
};

// A folder of its own (field_run::runner's), with karvo.ini naming p.pbm and,
// when thermal is not empty, the key Thermal.
struct runner {
    field_run::runner dir;
    std::string thermal;  // value of the key Thermal, "" none
    // Writes p as p.pbm, p.mod, p.dsa and runs STRFEM; with strains also
    // STRCALC after a successful solve, then reads the strains of a body
    // whose vertices carry one record each.
    outcome solve(const problem &p, bool strains = false);
};

// Runs program alone in dir, headless, with karvo.ini naming problem (and the
// key Thermal when thermal is not empty); returns its exit status and the
// block's message.
int run_alone(const std::string &dir, const std::string &program, const std::string &problem,
              const std::string &thermal, std::string *message, std::string *err = nullptr);

// Points of a mesh satisfying a test, for picking nodes.
int point_at(const field_fixture::mesh &m, double x, double y);

}  // namespace stress_run
