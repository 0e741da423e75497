// The end of SHOW after a fatal failure: the message goes into the monitor
// block at offset 15 and the program ends with exit code 2; SHELL, started
// again, shows it. Every fatal text of the program passes through here.
//
// Tests replace the ending with a hook of their own (which may throw), so that
// the loaders can be run in-process; the program keeps the default.
#pragma once

#include <string>

// Formats the message (no kind character: SHELL adds one) into the monitor
// block when the program has one, and ends the program with exit code 2.
[[noreturn]] void report_fatal_message(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// What happens with a fatal message. The hook must not return; nullptr puts
// back the default ending.
using fatal_hook = void (*)(const std::string &message);
void set_fatal_hook(fatal_hook hook);

// Ends the program with code after writing the trace's end line. Every exit of
// SHOW after start-up goes through here.
[[noreturn]] void show_exit(int code);
