// MAGNITER's and HEATITER's outer loops run in the test's own process on a problem written
// by the fixtures, for what a process run does not show: the Newton steps and
// their tolerances.
#pragma once

#include <string>

#include "solvers/newton/newton_driver.h"

// Reads dir/p.pbm and what it names as MAGNITER does, runs the outer loop
// and returns its report. A fatal message ends the process (exit code 1)
// after printing it.
newton_report magnetic_in_process(const std::string &dir);

// The same for HEATITER.
newton_report heat_in_process(const std::string &dir);
