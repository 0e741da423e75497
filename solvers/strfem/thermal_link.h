// The thermal link: nodal temperatures of a solved heat problem as the
// thermal load of a stress problem.
//
// When the settings key Thermal (section "[karvo]") names a heat problem's
// descriptor, STRFEM reads that problem's data and library files to learn
// which block labels have a heat material there (those blocks are
// heat-linked), and reads the temperature of every node of the heat problem
// from its results file. The heat problem must be a heat transfer statics
// problem on the same model file, so that its nodes are the stress problem's
// nodes wherever both have blocks. Its results file may hold the solver's
// plain body (one float per node) or the body the derivative calculator
// leaves (each node's value followed by its derivative records); the file's
// size tells which, and a size that is neither is refused.
//
// A heat-linked block with thermal expansion takes as each triangle's
// temperature change its mean nodal temperature less the block's dT; a block
// outside the heat problem gets no thermal load. Without the key nothing is
// read and a block's dT is its temperature change.
//
// This module owns the link's state, its checks and its messages; what it
// reads of the heat problem's files, and how, is problem/heat_link.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problem/heat_link.h"
#include "solvers/common/solver_model.h"

struct thermal_link {
    bool linked = false;              // the key Thermal names a heat problem
    std::string descriptor_path;      // the heat problem's descriptor
    std::string results_path;         // its results file
    std::vector<uint8_t> label_heat;  // per model label: 1 when it has a heat material
    // Temperatures (K or whatever unit the heat problem used), 0 where none.
    heat_link_temperatures temperatures;
};

thermal_link *thermal_link_current();

// The frame's step between read_physical_data and resolve_label_flags: does
// nothing without the key; else reads the linked descriptor, its data and
// library files (setting SBD_HEAT on the stress data of every block label
// with a heat material, the data file's record deciding for a label both
// hold) and its results. A data file, or a named library file that some
// block label needed, that cannot be opened is named, not skipped. Never
// returns on a fatal message: "Unable to open file %s", "Problem descriptor
// file %s has invalid format", "IO error while reading file %s", "Data file
// %s has invalid format", "The thermal problem %s is not a heat transfer
// problem", "The thermal problem %s uses another model", "The results file
// %s does not match the model". Raises 1 when memory is short.
void load_thermal_link(solver_state *s);

// Temperatures of one node kind (0.0 when the node has none).
float thermal_vertex_t(const thermal_link *t, int32_t v);
float thermal_edge_t(const thermal_link *t, int32_t e, int32_t node);
float thermal_block_t(const thermal_link *t, int32_t b, int32_t interior);
