// Running STRFEM.OVL (and STRCALC.OVL after it) alone on a fixture problem,
// headless, and reading back the displacement pairs and strains by mesh point.
// The models, data files and descriptors are the field tests' fixtures
// (tests/fieldlin/field_fixture.h) with the stress chunks below.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/fieldlin/field_fixture.h"
#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/mesh_export.h"

namespace stress_run {

using field_fixture::chunk;

// Data chunks of stress problems.
chunk moduli(float e,
             float nu);  // isotropic: Ex = Ey = Ez = e, all ratios nu, G = e / (2 (1 + nu))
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

// The thick cylinder a = 0.1, b = 0.2 of modulus e and ratio nu under
// p = 1e8 inside: a quarter annulus of 10 x 25 nodes held by its symmetry
// lines; labels "Tube", "Bore", "XSym", "YSym".
problem quarter_cylinder(bool plane_strain, float e, float nu);

// Two squares of 0.1 of modulus e and ratio nu that touch only at their corner
// (0.1, 0.1), on a model of cells x cells: the lower one held along x = 0
// ("Held"), the upper one pressed down on its top by 1e6 Pa ("Top"), and the
// vertex label "Roller" at (0.2, 0.1) with the chunks roller. Plane stress.
problem hinged_squares(int cells, const std::vector<field_fixture::chunk> &roller, float e,
                       float nu);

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
    std::string thermal;           // value of the key Thermal, "" none
    std::vector<std::string> env;  // added to STRFEM's environment (KARVO_TRACE=...)
    // Writes p as p.pbm, p.mod, p.dsa and runs STRFEM; with strains also
    // STRCALC after a successful solve, then reads the strains of a body
    // whose vertices carry one record each.
    outcome solve(const problem &p, bool strains = false);
};

// Runs program alone in dir, headless, with karvo.ini naming problem (and the
// key Thermal when thermal is not empty); returns its exit status and the
// block's message.
int run_alone(const std::string &dir, const std::string &program, const std::string &problem,
              const std::string &thermal, std::string *message, std::string *err = nullptr,
              const std::vector<std::string> &env = {});

// The mesh point at (x, y) (within 1e-9), -1 none.
int point_at(const field_fixture::mesh &m, double x, double y);

// Largest |u - exact| over the mesh points, relative to the largest |exact|.
double worst_relative(const outcome &o, const field_fixture::mesh &m,
                      const std::function<std::array<double, 2>(double, double)> &exact);

// A quarter of a square plate of half-width 0.1 with a hole of radius 0.01 at
// the origin: nr + 1 rings from the hole to the plate's sides, graded towards
// the hole, and nt + 1 rays from y = 0 to x = 0 (nt even: the plate's corner
// lies on a ray).
field_fixture::mesh plate_with_hole(int nr, int nt);

// The same linear elasticity problem in FreeFem++'s language on the exported
// mesh: material[l] = (E, nu) of the blocks of label index l (others none),
// plane strain or stress, held: (label index, FreeFem++ conditions such as
// "ux = 0") for the model edges of that label, and the load "- int1d(edges
// of load_label)(load)" with load in vx, vy (and the outward normal N). The
// script writes u_x, u_y of every node in the solvers' node order.
std::string freefem_elasticity(const mesh_export::exported_mesh &m,
                               const std::vector<std::array<double, 2>> &material,
                               bool plane_strain,
                               const std::vector<std::pair<int, std::string>> &held, int load_label,
                               const std::string &load);

// The largest difference of two results bodies relative to the largest
// value of the first.
double relative_difference(const std::vector<double> &reference, const std::vector<float> &values);

}  // namespace stress_run
