// The trace: a text log of what a run shows, for tests that do not look at
// pixels. Written when KARVO_TRACE names a file; every program of the run
// appends to it, one line per event:
//
//     <virtual or elapsed ms> <program> <kind> <text>
//
// Text is converted from the package's characters to UTF-8, with line feeds,
// carriage returns, tabs and other control characters written as \n, \r, \t
// and \xHH, and backslashes doubled.
//
// Kinds written by this layer: "tone" (hz, 0 when it stops), "mode" (a video
// mode set), "shot" (a screenshot's file), "exhausted" (the script ran out).
// Kinds written by the library through the calls below: "start" (argv[0]'s
// file name and the arguments), "end" (the exit code), "status" (a status line
// message, with its kind character), "message" (a message box's text).
#pragma once

bool trace_enabled();

// One line of the given kind; the text is a printf format.
void trace_printf(const char *kind, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The program's name in the lines it writes (the last part of argv[0]).
void trace_set_program(const char *argv0);

void trace_program_start(int argc, char **argv);  // also sets the program name
void trace_program_end(int exit_code);
void trace_status(const char *message);  // the message as given, kind character first
void trace_message_box(const char *text);
