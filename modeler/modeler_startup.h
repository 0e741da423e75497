// MODELER's start-up: the command line and the launch token, the settings,
// the screen, the paged memory and the model pools, the problem descriptor,
// the label names of the physical data files, and the first model.
//
// Failures before the screen is up end the program with its exit code (1 no
// '#' argument, 8 token mismatch, 6 screen); later ones show a fatal box and
// end it with exit code 1.
#pragma once

#include <string>
#include <vector>

#include "modeler/editor_state.h"

// Steps 1 to 7 of the start-up; the model is drawn at the end.
void modeler_startup(int argc, char **argv);

// Reads the descriptor at name into the state: its header, and the model,
// data and library file names completed with its folder; the coordinate
// letters and the model's length factor follow from it. Fatal boxes: "Unable
// to open file\r%s", "Problem descriptor file\r%s\rhas invalid format" (a
// signature other than "KP" with a version " 3.." not above " 300"), "IO error
// while reading file\r%s" (a read that fails, also at the end of a file cut
// short in its header or names).
void modeler_read_problem_descriptor(modeler_state &s, const std::string &name);

// Collects the label names of the data file and then the library data file
// (each when named, readable and valid; otherwise silently left out), each
// name once with the kind bits of every section it appears in, and stores
// them in paged memory (model.label_names_page, data_label_count). Raises 1.
void read_data_file_labels(modeler_state &s);

// The label names read_data_file_labels stored, in order of first appearance.
std::vector<data_label_name> data_file_label_names(const modeler_state &s);
