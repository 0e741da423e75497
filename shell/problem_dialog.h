// The problem description dialog: Edit, Problem.
//
// One dialog sets everything the problem descriptor holds: problem type,
// class, formulation (plane stress or strain), precision, the model, data and
// library data file names and, for heat transfer dynamics, the time
// parameters. From it the user can open the model editor on the model file or
// the data editor on the data or library file. The dialog works on copies;
// only OK, or opening a file from it, changes the current problem.
//
// File names are shown relative to the descriptor's folder and kept as the
// user typed them (no case is changed).
#pragma once

#include <string>

#include "problem/descriptor.h"

// The list index of a problem type (the types are listed in their own
// order), 0 for an unknown type.
int problem_type_list_index(int type);

// Runs the dialog on SHELL's current problem. reopened tells that SHELL
// started again after the model editor had been opened from the dialog.
void problem_description_dialog(int reopened);

// Copies the edited values into p: the header when its bytes differ, each
// name that differs (its cached stream closed, the nonlinearity scan
// invalidated), the time parameters of heat transfer dynamics; each change
// sets the changed flag. Names are in the form p holds them at the call.
void apply_problem_dialog(problem_state &p, const problem_descriptor_header &h,
                          const time_parameters &t, const std::string names[3]);

// Checks the file name of field index (0 model, 1 data, 2 library) for the
// descriptor at descriptor_path: an empty name is valid only for the
// library; a name without an extension gets the field's default; the name
// must be a plain file name, and is written back relative to the
// descriptor's folder. Returns 0 when valid, -1 after "!The filename or path
// is not valid".
int validate_file_field(std::string &name, int index, const char *pattern,
                        const std::string &descriptor_path);
