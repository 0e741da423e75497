// SHELL's program-wide state and its one way out.
//
// SHELL starts anew after every other program; what it holds lives for one
// start: the monitor block it was given, its own directory (where every
// program of the package lies), the current problem, the command slots it has
// filled, the menu it opens on and its main window. One record, the program's
// singleton.
//
// SHELL ends in one place, its main: shell_end unwinds to it with the exit
// code, running every destructor on the way (streams closed, temporary files
// removed by their at-exit handlers after main returns).
#pragma once

#include <cstdint>
#include <string>

#include "lib/window.h"
#include "platform/monitor_block.h"
#include "problem/descriptor.h"
#include "problem/problem_hooks.h"

// Exit codes of SHELL as MONITOR reads them: 0 ends the run; 1 to 3 are the
// command slots filled (after a hand-over); 1 also ends after a fatal box.
enum : int {
    SHELL_EXIT_LEAVE = 0,
    SHELL_EXIT_FAILED = 1,
};

// Menu codes of the commands; the codes of SHELL's hand-overs are also the
// block's action codes.
enum shell_command : int {
    CMD_FILE_MENU = 0,
    CMD_NEW = 1,
    CMD_OPEN = 2,
    CMD_SAVE = 3,
    CMD_SAVE_AS = 4,
    CMD_EXIT = 5,
    CMD_EDIT_MENU = 16,
    CMD_PROBLEM = 17,  // also the action of MODELER started from the problem dialog
    CMD_GEOMETRY = 18,
    CMD_DATA = 19,
    CMD_LIBRARY_DATA = 20,
    CMD_RESULTS_MENU = 32,
    CMD_SOLVE = 33,
    CMD_ANALYZE = 34,
    CMD_OPTIONS_MENU = 48,
    CMD_LENGTH_UNITS = 49,
    CMD_COLORS = 50,
};

struct shell_state {
    monitor_block block;           // bytes nullptr when SHELL runs without a block
    std::string program_dir;       // SHELL's own directory, no trailing '/' (but "/")
    problem_state problem;         // the current problem; path "" = none open
    problem_hooks hooks;           // the problem modules' questions, answered by SHELL's dialogs
    int16_t slot_count;            // command slots filled at this start, 0..3
    int last_command;              // menu code the next menu opens on, -1 for the first menu
    bool redraw_requested;         // the main window must be drawn again
    window_record main_window;     // the banner, then the problem summary
    window_record preview_window;  // the model preview inside the main window
};

// The one instance.
shell_state &shell();

// The settings key ColorTable of the loaded colour scheme: "c", "l", "g", or
// "" for the default scheme.
std::string shell_colour_table();

// What shell_end throws; only SHELL's main catches it.
struct shell_exit_request {
    int code;  // SHELL's exit code
};

// Ends SHELL with the exit code: unwinds to main, which returns it.
[[noreturn]] void shell_end(int code);
