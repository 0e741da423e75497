/*
 * Appends one line per event to the file that KARVO_TRACE names: time, program, kind and escaped
 * text. The event functions all go through trace_printf, which asks trace_enabled first; that call
 * also opens, reopens or closes the file, so trace_fd is valid only after it. trace_program_start
 * should come first, since lines carry the program name "?" until it is set.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless.h"
#include "platform/keymap.h"
#include "platform/machine.h"

static int trace_fd = -1;       // the open trace, -1 for none
static std::string trace_path;  // the KARVO_TRACE it was opened for
static std::string trace_program = "?";

bool trace_enabled() {
    const char *path = std::getenv("KARVO_TRACE");
    std::string now = path ? path : "";
    if (now != trace_path) {  // opened again when the variable changes (tests do that)
        if (trace_fd >= 0) close(trace_fd);
        // Remembered even when the open fails, so a bad path is not tried again until the variable
        // changes.
        trace_path = now;
        trace_fd = now.empty() ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    return trace_fd >= 0;
}

void trace_set_program(const char *argv0) {
    const char *slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    trace_program = slash ? slash + 1 : (argv0 ? argv0 : "?");
}

// The text as UTF-8 with controls and backslashes escaped.
static std::string trace_escape(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for controls.
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            // Converted byte by byte: each byte of the text is one character of the package's own
            // set.
            out += keymap_package_to_utf8(std::string_view(p, 1));
        }
    }
    return out;
}

void trace_printf(const char *kind, const char *format, ...) {
    if (!trace_enabled()) return;
    char text[2048];
    va_list ap;
    va_start(ap, format);
    // Text beyond 2047 characters is cut; escaping comes later and may lengthen the line again.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    machine_state *m = machine_peek();
    uint64_t ms = 0;
    // Without a machine, or with a window, the time is the monotonic clock's.
    if (m && m->backend == MACHINE_HEADLESS) {
        ms = headless_now_us() / 1000;
    } else {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    }
    std::string line =
        std::to_string(ms) + " " + trace_program + " " + kind + " " + trace_escape(text) + "\n";
    // One write per line, so that lines of several programs never mix.
    ssize_t n = write(trace_fd, line.data(), line.size());
    (void)n;
}

void trace_program_start(int argc, char **argv) {
    trace_set_program(argc > 0 ? argv[0] : nullptr);
    std::string args;
    for (int i = 1; i < argc; i++) {
        // Arguments are joined by single blanks, so one that holds a blank looks like two in the
        // trace.
        if (i > 1) args += ' ';
        args += argv[i];
    }
    trace_printf("start", "%s", args.c_str());
}

void trace_program_end(int exit_code) {
    trace_printf("end", "%d", exit_code);
}

void trace_status(const char *message) {
    // Passed as an argument, not as the format, so that a percent sign in the message is printed
    // as it stands.
    trace_printf("status", "%s", message);
}

void trace_message_box(const char *text) {
    trace_printf("message", "%s", text);
}
