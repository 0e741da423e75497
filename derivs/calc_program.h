// The derivative calculator program: what POSTCALC (and the strain
// calculator after it) does from its start to its exit code.
//
// MONITOR runs a calculator right after its solver, only when the solver
// ended with 0. The calculator reads the problem's descriptor, model and data
// files and the solver's results, computes every node's derivatives
// (calc_derivs.h) and replaces the results file by one whose body holds each
// node's value followed by its derivative records. The new file is written
// beside the old one and renamed over it only when it is complete, so a
// failed write leaves the solver's results as they were.
//
// The argument, when there is one and it begins with '#', names the monitor
// block; the launch token is not checked, and a calculator started without a
// block still runs (its messages then go to the status line or the error
// output). Exit codes:
//
//   0 the results hold the derivatives (also when they held them already)
//   1 cancelled: the results file is deleted
//   2 a message in the monitor block
//   3 out of memory, or more model records than the tables hold
//   4 any other error (a failed read of the model or data files)
//   6 the screen configuration could not be loaded
#pragma once

#include "derivs/calc_derivs.h"

// Reads the model, data and results files named by the descriptor already
// read into s->reader.problem, computes the derivatives and rewrites the
// results file. Returns true when it rewrote the file, false when the file
// already held the derivatives (it is then left alone). Never returns on a
// fatal message (fail_with_message): "Unable to open file %s", "%s: invalid
// file format", "Unresolved %s label: %s", "Error writing file %s: disk full",
// "IO error while writing file %s". Raises 1 for memory and table limits, 2
// for a failed read of the model or data files.
bool calculator_compute_and_rewrite(calc_state *s, const calc_progress &progress);

// The program entry of a calculator of the given flavour: ends through exit.
[[noreturn]] void calculator_main(int argc, char **argv, const calc_flavour &flavour);
