// Running SHOW's loaders in-process on fixture files: a fatal message becomes
// an exception the test can catch, and the state is started over for each case.
#pragma once

#include <stdexcept>
#include <string>

#include "show_fixture.h"

// Thrown by the fatal hook in place of ending the program.
struct show_fatal : std::runtime_error {
    explicit show_fatal(const std::string &m) : std::runtime_error(m) {}
};

// Resets show_state and the large store and installs the throwing fatal hook.
void harness_reset();

// Loads the problem of the descriptor as the start-up does (descriptor, model,
// data, activity, class tables, results). Throws show_fatal for a fatal
// message; a raised code goes through as the library's raise.
void harness_load(const std::string &pbm);

// The message of a fatal load, "" when the load succeeded; a raised code is
// returned as "raise N".
std::string harness_load_message(const std::string &pbm);
