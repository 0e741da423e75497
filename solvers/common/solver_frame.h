// The solver program frame: what every solver does around its numerics.
//
// A solver is started by MONITOR with the monitor block's address as its only
// argument. The frame checks the argument and the launch token, reads the
// settings, loads the screen configuration, opens the progress window, reads
// the problem descriptor, the model and the physical data, runs the checks,
// lets the program build its levels, creates the results file (the
// descriptor's path with the extension ".res"), lets the program iterate and
// write its values, and ends with the exit code SHELL reports:
//
//   0 results written                       3 out of memory
//   1 no or malformed argument; cancelled   4 any other error
//   2 a message in the monitor block        6 screen configuration not loaded
//   8 the launch token does not match       129..139 floating-point errors
//
// The run has three phases, each with its handler frame: start-up (argument,
// settings, screen, descriptor), reading (model, data, checks, building) and
// writing (results). A failure in the reading phase names the model file, one
// in the writing phase the results file, which is then removed (the results
// file is written through a temporary and only a complete one replaces an
// older file). Esc, Ctrl-C and key code 255 cancel the run at the next poll.
//
// A solver program is its own `main` calling `solver_main` with a
// `solver_program` record: its limits, the layout of its progress window and
// its own steps. This module owns the program-wide run state (the block, the
// results stream, the clock, the progress window); it does not own the
// records of the problem (solver_model.h).
#pragma once

#include <cstdint>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"

// The steps a program gives the frame. A step left nullptr is the field
// solvers' own (physical_data.h, solver_checks.h); for `load_thermal_link`,
// which loads the linked heat problem of the stress solver, that is nothing.
struct solver_program {
    solver_limits limits;     // vertices, edges, blocks, nodes, work store
    bool nonlinear_layout;    // status bands of the nonlinear solvers and their two bars
    void (*read_physical_data)(solver_state *s);
    void (*load_thermal_link)(solver_state *s);
    void (*resolve_label_flags)(solver_state *s);
    void (*check_mesh_and_conditions)(solver_state *s);
    void (*check_dirichlet_conflicts)(solver_state *s);
    void (*check_enough_conditions)(solver_state *s);
    // Builds the levels from the mesh section (the model stream at its start);
    // closes the model stream when it has read the last block's mesh.
    void (*build_levels)(solver_state *s, xfile &model);
    // Iterates and writes the node values to the results stream, after its
    // 44-byte header.
    void (*iterate_and_save)(solver_state *s, xfile &results);
};

// The program entry: runs the whole frame and ends through exit with one of
// the exit codes above. Never returns.
[[noreturn]] void solver_main(int argc, char **argv, const solver_program &program);

// Ends the run with a fatal message: with a monitor block the text (cut to the
// block's message area) goes into the block for SHELL, without one it goes to
// the status line (or standard error before the screen is up). A results file
// being written is removed. Then exit code 2. The text carries no kind prefix.
[[noreturn]] void fail_with_message(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// Ends the program with "Unable to create file %s", followed by the reason
// the stream module recorded when it knows one (": the folder /w is not
// writable", ": /w/a.res is a symbolic link of another user").
[[noreturn]] void fail_unable_to_create(const char *path);

// Ends the run when the user asked to cancel (Esc, Ctrl-C, key code 255): a
// results file being written is removed, "Solving process cancelled" shows on
// the status line, exit code 1. Otherwise starts the clock at the first call
// and shows the elapsed whole seconds on line 0 when they changed. Called
// between all long steps and inside every loop over blocks, edges and
// iterations.
void poll_cancel_and_time();

// Draws a printf-style text on status line 0, 1 or 2 of the progress window,
// centred. Called again with the same format, it redraws only the text from
// the format's first '%' on, where it stood, so counters change without
// redrawing their constant prefix.
void show_status_line(int line, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The progress bars: 0 the bar of the linear solvers (made by the build with
// solver_create_progress_bar, at the start of the block level), or for the
// nonlinear layout 0 the outer (Newton) bar and 1 the inner bar, both made at
// start-up. Draws fraction 0..1 of the bar.
void solver_create_progress_bar();
void solver_draw_progress(int bar, double fraction);

// The save-under hook of the solvers: windows are drawn without saving what
// lies beneath them. Returns 0 (nothing saved).
uint32_t save_screen_rect_none(int x1, int y1, int x2, int y2);

// The run's state (the frame's one instance), for the program's steps.
solver_state *solver_current_state();

// Testing: a function that receives the formatted text of fail_with_message
// in place of the block and the exit (it should not return: it may throw; if
// it returns, the program ends with exit code 2). nullptr restores the frame's
// own behaviour.
using solver_fatal_hook = void (*)(const char *message);
void solver_set_fatal_hook(solver_fatal_hook hook);

// ---------------------------------------------------------------------------
// The derivative calculators' frame

// A derivative calculator runs in the frame of the solvers (progress window,
// cancel poll, fatal messages, exit codes 0 to 6) with these differences: its
// argument is optional (without one, or with one that does not begin with
// '#', it runs without a monitor block; the launch token is not checked),
// line 2 of the progress window shows phase from the start, and after the
// problem descriptor body does the rest of the work; the run ends with exit
// code 0 when body returns. Never returns.
[[noreturn]] void calculator_frame_main(int argc, char **argv, const char *phase,
                                        void (*body)(solver_state *s));

// A file the cancel poll deletes besides a results file being written (a
// calculator's results file, which it replaces only once it has computed the
// new one); nullptr none.
void solver_set_cancel_file(const char *path);
