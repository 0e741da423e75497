// SHELL's commands on the current problem: File New, Open, Save, Save As and
// Exit (and Esc on the menu bar), the opening of a problem at start-up, and
// the menu state that follows whether a problem is open.
//
// They ask for names with the file selection dialog and for confirmations
// with message boxes, report on the status line, and read and write the
// descriptor through descriptor.h. File names keep their case; a new
// descriptor names its model and data files after itself with the package's
// lower-case extensions. Nothing is written before the user saves, and every
// save goes through a temporary file and a rename.
//
// The questions of the problem modules (problem_hooks.h) are answered here
// too: shell_problem_hooks gives the record SHELL installs.
#pragma once

#include <string>

#include "problem/problem_hooks.h"

// Opens the descriptor at path, or creates a new one in memory when it does
// not exist; an empty path is File New, which asks for the name first. The
// cached streams are closed first; a descriptor that cannot be read leaves no
// problem open ("!File %s has invalid format" or "!I/O error").
void load_or_create_problem(const std::string &path);

// File New (code 1) or File Open (code 2).
void cmd_open_problem(int code);

// The opening at start-up: name from MONITOR's argument or the settings key
// Problem (".pbm" added when it has no extension); an empty name runs File
// Open.
void open_initial_problem(const std::string &name);

// The file selection dialog for a name to write, repeated until the name is
// accepted: the name passed in, a file that does not exist, or one the user
// agrees to replace. Returns 0 with the name in name, -1 when cancelled.
int ask_file_name(std::string &name, const char *pattern, const char *title, const char *prompt,
                  const char *cancel_help);

// "Do you want to save changes to ..." with Yes, No and Cancel: 0 Yes, 1 No,
// -1 Cancel or Esc.
int ask_save_changes(const std::string &path, const char *cancel_help);

// Before the problem is left: asks to save a problem the user changed (a change
// made by the nonlinearity scan alone is saved without asking). -1 when
// cancelled or the save failed, 0 when the problem may be left.
int save_if_changed(const char *cancel_help);

// 0 when the file exists (or cannot be tested), or the user agrees to create
// it; -1 otherwise.
int ask_create_file(const std::string &path);

// File Exit (from_esc false) or Esc on the menu bar: leaves SHELL with exit
// code 0 after the questions, or returns when the user stays.
void cmd_exit(bool from_esc);

// Save, Save As, Edit and Results disabled while no problem is open; Library
// Data while the descriptor names no library.
void update_menu_state();

// The hooks SHELL gives the problem modules.
problem_hooks shell_problem_hooks();
