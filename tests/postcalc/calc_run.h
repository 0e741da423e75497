// Running the calculator in the test process on fixture files.
#pragma once

#include <string>

#include "derivs/calc_program.h"

struct calc_run {
    bool rewritten = false;  // the results file was rewritten
    std::string fatal;       // the fatal message the run ended with, "" none
    int code;                // the error code raised out of it, NO_ERROR_RAISED none
};

// Reads the descriptor and runs the calculation with a fresh large store.
calc_run run_postcalc(const std::string &descriptor);

// A folder of its own for one test, removed afterwards.
struct calc_dir {
    std::string path;
    calc_dir();
    ~calc_dir();
};
