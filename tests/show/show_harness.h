// Running SHOW's loaders in-process on fixture files: a fatal message becomes
// an exception the test can catch, and the state is started over for each case.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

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

// A fresh headless machine with the Default screen configuration loaded and
// the event script events (lines of the script language; "" none), the main
// windows laid out around the model window once a problem is loaded.
void harness_screen(const std::string &events);

// The loaded problem's drawing and side windows around its model window, the
// view window in show_state.
void harness_layout();

// Everything a picture hands to the drawing operations, in order.
struct recorded_polygon {
    int colour, second;
    std::vector<float> xy;
};
struct recorded_line {
    double x1, y1, x2, y2;
    int colour;
    bool xor_mode;
};
struct picture_recorder {
    std::vector<recorded_polygon> polygons;
    std::vector<recorded_line> lines;
    std::vector<std::array<double, 2>> markers;
    int colour = 0;
    std::vector<char> order;  // 'p', 'l', 'm' in drawing order
    void install();           // becomes the current picture operations
    void clear();
};

// The message of a fatal load, "" when the load succeeded; a raised code is
// returned as "raise N".
std::string harness_load_message(const std::string &pbm);
// What load(pbm) ended with, as harness_load_message tells it.
std::string harness_message_of(void (*load)(const std::string &pbm), const std::string &pbm);
