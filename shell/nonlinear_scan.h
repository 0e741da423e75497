// The nonlinearity scan: whether some label that the model uses has, in the
// data the solvers will take for it, a chunk marked nonlinear (tag bit 15: a
// material curve, a temperature-dependent source, radiation). The answer is
// the descriptor's nonlinear flag, which chooses the solver (program_choice.h).
//
// The solvers take a label's data from the data file when it defines the label,
// else from the library data file. The scan mirrors that with a list of the
// model's labels: each file, data file first, offers the records of the kinds
// its header's nonlinear mask names; a record counts only when its name and
// kind are still on the list, and taking it off the list keeps the library
// from deciding a label the data file has decided. A section whose kind the
// file's mask lacks holds no nonlinear chunk and is never read.
//
// The scan never reports: a file that cannot be read makes the problem linear,
// lack of memory makes it nonlinear (the nonlinear solvers solve linear
// problems too). It runs at most once between changes (problem_state's
// scan_valid).
//
// This module reads the data files; the model's labels are model_labels.h's.
#pragma once

#include <cstdint>

#include "problem/descriptor.h"
#include "shell/model_labels.h"

// The scan: does nothing while p.scan_valid is set; otherwise decides the
// nonlinear flag (PROBLEM_NONLINEAR) and sets scan_valid. A flag that changes
// is stored in the header, and an unchanged descriptor gets the changed flag
// -1 (changed by the scan only). Never raises.
void update_nonlinear_flag(problem_state &p);
