// MODELER's program-wide state and its one way out.
//
// One record, the program's singleton: the model being edited, the monitor
// block MODELER was started with, what it read from the problem descriptor
// (class, length unit, the names of the model and data files), where each
// menu reopens, and whether the overview window is shown.
//
// MODELER ends in one place, its main: modeler_end unwinds to it with the exit
// code, running every destructor on the way.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"
#include "platform/monitor_block.h"
#include "problem/descriptor.h"

// Exit codes of MODELER.
enum : int {
    MODELER_EXIT_DONE = 0,    // the user left for SHELL
    MODELER_EXIT_FAILED = 1,  // no '#' argument, or after a fatal box
    MODELER_EXIT_SCREEN = 6,  // the screen configuration failed
    MODELER_EXIT_TOKEN = 8,   // launch token mismatch
};

// One slot of the label names known from the data files.
struct data_label_name {
    uint16_t kinds;                  // LABEL_BLOCK | LABEL_EDGE | LABEL_VERTEX
    char name[LABEL_NAME_SIZE + 1];  // zero-terminated
};

struct modeler_state {
    model_state model;                 // the model being edited
    monitor_block block;               // bytes nullptr when run without a block
    problem_descriptor_header header;  // the descriptor's first 40 bytes
    std::string descriptor_name;       // as the settings name it
    std::string data_name;             // full paths, "" for none
    std::string library_name;
    int32_t data_label_count = 0;  // slots stored under model.label_names_page
    int main_choice = 0;           // item each menu reopens on
    int file_choice = 0;
    int mesh_choice = 6;
    bool overview_shown = true;    // the overview window is drawn
    bool zoomed = false;           // the drawing window shows `view`, not the model's window
    float view[4] = {0, 0, 1, 1};  // view window x1, y1, x2, y2 while zoomed, length unit
    int model_choice = 5;
    int options_choice = 0;
    int select_choice = 0;
    int zoom_choice = 0;
    int label_choice = 7;
    int info_choice = 0;
    double last_arc_angle = 0.0;          // degrees, for Add Edge
    double copy_dx = 0.0, copy_dy = 0.0;  // shift vector of Copy Edge, length unit
};

// The one instance.
modeler_state &modeler();

// What modeler_end throws; only MODELER's main catches it.
struct modeler_exit_request {
    int code;
};

// Ends MODELER with the exit code: unwinds to main, which returns it.
[[noreturn]] void modeler_end(int code);
