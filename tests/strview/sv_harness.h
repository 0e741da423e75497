// Running STRVIEW's loaders in-process on fixture files, and the stress
// problems the tests share: a fatal message becomes SHOW's harness exception.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "show_fixture.h"
#include "show_harness.h"

// Resets show_state, strview_state and the large store (throwing fatal hook).
void sv_harness_reset();

// Loads the problem as STRVIEW's start-up does, with the thermal link the
// settings list names (key Thermal). Throws show_fatal.
void sv_harness_load(const std::string &pbm);

// The message of a fatal load, "" when it loaded, "raise N" for a raised code.
std::string sv_harness_load_message(const std::string &pbm);

// Chunks of a stress label: elastic (50), thermal (60), allowable (90).
std::vector<uint8_t> sv_elastic(float e1, float e2, float e3, float n12, float n13, float n23,
                                float g12);
std::vector<uint8_t> sv_isotropic(float e, float nu);
std::vector<uint8_t> sv_thermal(float a1, float a2, float a3, float dt);
std::vector<uint8_t> sv_allowable(float tensile, float compressive);
std::vector<uint8_t> sv_join(std::initializer_list<std::vector<uint8_t>> parts);

// A region with the chunks and the linear displacement u = u0 + A (x, y),
// A = [[a, b], [c, d]]; its strains ex = a, ey = d, exy = (b + c) / 2.
fx_region sv_linear_region(const std::string &label, std::vector<uint8_t> chunks,
                           std::array<double, 2> u0, double a, double b, double c, double d);

// A stress problem of one or more regions on an nx x ny grid over the unit
// square (regions by cell as SHOW's fixture takes them).
fx_problem sv_problem(std::vector<fx_region> regions, int problem_class = 0, int flags = 0,
                      int nx = 4, int ny = 4);

// A headless screen with the events, then a 2 m x 1 m plate (8 x 4 cells) of
// one isotropic region with u = u0 + A (x, y) loaded, laid out and given its
// default scales.
void sv_load_plate(fx_dir &dir, const std::string &events, std::array<double, 2> u0, double a,
                   double b, double c, double d);
