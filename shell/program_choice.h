// Which program each command queues, the checks that come first, the
// hand-over to MONITOR, and the report of how the previous program ended.
//
// SHELL never runs another program itself. It writes up to three commands into
// the monitor block's command slots, saves what must be saved, and ends with
// the number of slots it filled; MONITOR runs them in order and starts SHELL
// again, which reports the last program's exit code on its status line.
//
// A command slot holds the full path of a program in SHELL's directory, a
// blank and the block's address text "#SSSS:OOOO". MONITOR splits it at its
// last blank, so a directory with blanks works; a command longer than a slot's
// 80 characters is refused here, never cut. Solve queues the solver and the
// derivative calculator (MONITOR runs the calculator only when the solver
// ended with 0); Analyze queues the postprocessor, after the solver and the
// calculator when the user agrees to solve a problem whose results are
// missing or out of date.
//
// This module owns the slot count and the hand-over; the slots themselves are
// the block's (platform/monitor_block.h).
#pragma once

#include <string>

#include "platform/monitor_block.h"
#include "problem/descriptor.h"

// The program files, by role and problem (the descriptor's type, nonlinear
// flag and precision). Names with their ".OVL" extension, no directory.
const char *solver_overlay_name(const problem_descriptor_header &h);
const char *derivative_overlay_name(const problem_descriptor_header &h);
const char *postprocessor_overlay_name(const problem_descriptor_header &h);
constexpr const char MODELER_OVERLAY[] = "MODELER.OVL";

// The command text that runs program (a file name) from directory dir with the
// block's address: dir, '/', program, a blank, address. Returns false, leaving
// out alone, when it does not fit a slot (BLOCK_SLOT_TEXT_MAX characters).
bool command_slot_text(const std::string &dir, const char *program, const char *address,
                       std::string &out);

// The longest directory whose command for program fits a slot.
int longest_program_dir(const char *program);

// The name of the program a report speaks of: the first command slot that is
// not empty (slot 2 when all are), without the blank and address that follow
// a command not yet run; the file name alone unless whole_path.
std::string reported_program_name(const monitor_block *b, bool whole_path);

// The status-line text that reports the block's last exit code (the texts
// begin with '!'), or "" for code 0 and for code 1 of any program but a
// solver or a derivative calculator, whose code 1 is a cancelled solve
// ("$Solving process cancelled", a message that stays until the next event).
// A message a program left (code 2) is the text, never a format.
std::string exit_code_report_text(const monitor_block *b);

// At start-up: shows exit_code_report_text on the status line, then empties
// the three slots, so that nothing of the last run can be taken for a command.
void report_exit_code();

// Checks that the model, data and library data files the descriptor names
// exist (a cached stream counts): "!Problem geometry file %s not found" or
// "!Data file %s not found" through the problem's status hook. 0 or -1.
int check_problem_files(problem_state &p);

// Why the results cannot be shown as they are, for Analyze: 0 with reason ""
// when the results file is there and newer than the model, data and library
// files (time stamps in their headers, signed 32-bit); 1 with the reason
// ("The problem has changed", "The problem has not been solved yet", "The
// model file has changed", "The problem data have changed"); -1 after a
// status message when the model (also when none is named: "(empty name)"),
// data or library file is missing.
int analyze_results_state(problem_state &p, std::string &reason);

// Queues program (a file name in SHELL's directory) in the next slot. With
// action >= 0 it hands over: settings written, hand-over word, launch token,
// action code, graphics mode kept, and SHELL ends with the slot count. A
// changed descriptor is written first. Returns 0 when queued (action < 0), -1
// when refused after a status message (no block, the descriptor or the
// settings could not be written, a command too long for its slot); a refusal
// empties the slots this start has filled.
int queue_overlay(int action, const char *program);

// Queues the solver and the derivative calculator after the nonlinearity scan;
// action -1 queues without handing over. Returns -1, with nothing queued, when
// the solver's file is missing ("!The %s solver needed for this problem is
// absent in KARVO configuration") or the queue is refused.
int queue_solution(int action);

// The commands: Edit Geometry (action 18, or 17 from the problem dialog),
// Results Solve (33) and Results Analyze (34). They return when nothing was
// handed over.
void cmd_geometry(int action);
void cmd_solve(int action);
void cmd_analyze(int action);
