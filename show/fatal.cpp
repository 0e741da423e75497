/*
 * Formats a fatal message and gives it to the hook if one is set; otherwise stores it in the
 * monitor block, when there is one, and exits through show_exit.
 */
#include "show/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/monitor_block.h"
#include "platform/trace.h"
#include "show/show_state.h"

static fatal_hook fatal_current_hook = nullptr;

void set_fatal_hook(fatal_hook hook) {
    fatal_current_hook = hook;
}

void show_exit(int code) {
    trace_program_end(code);
    std::exit(code);
}

void report_fatal_message(const char *format, ...) {
    // The block holds at most 242 characters of a message; a longer one is cut.
    char text[BLOCK_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A hook leaves by throwing; if it returned, the default ending below would still run.
    if (fatal_current_hook) fatal_current_hook(text);
    if (show_state.block.bytes) monitor_block_write_message(&show_state.block, text);
    show_exit(EXIT_CODE_MESSAGE);
}
