// The problem descriptor and the physical data file of a fixture, written
// through the problem data modules. Kept apart from the model's headers, whose
// names the problem data headers share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fixture_data_line {
    int kind;  // KIND_BLOCK, KIND_EDGE, KIND_VERTEX
    std::string label;
    uint8_t id;  // chunk id
    std::vector<float> values;
    bool curve = false;  // values are the x, y pairs of a curve's points
};

struct fixture_problem {
    int16_t type = 0;           // PROBLEM_*
    int16_t problem_class = 0;  // PROBLEM_PLANE, PROBLEM_AXISYMMETRIC
    int16_t precision = 1;      // PRECISION_*
    int16_t unit = 0;           // UNIT_*
    bool mesh = true;
    int mesh_error = 0;  // the first mesh error, 0 when every block meshed
    std::vector<fixture_data_line> data;
};

// Writes the descriptor pbm (naming model mod and data file dat) and the data
// file dat. Returns "" or a message.
std::string write_problem_files(const fixture_problem &p, const std::string &pbm,
                                const std::string &mod, const std::string &dat);

// The data file extension of the problem type (".des", ...).
std::string fixture_data_extension(const fixture_problem &p);
