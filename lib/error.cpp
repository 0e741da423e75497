#include "lib/error.h"

#include <cstdio>
#include <cstdlib>

// The chain of frames is one per program; with exceptions carrying the unwind,
// all that is left of it is its depth.
static int frame_depth = 0;

static const char *const error_messages[5] = {
    "Unknown exception", "Out of memory", "Fatal i/o error", "Invalid data", "User interrupt",
};

const char *error_message(int code) {
    if (code < 0 || code > 4) code = 0;
    return error_messages[code];
}

int handler_frame_depth() { return frame_depth; }

handler_frame_scope::handler_frame_scope() { frame_depth++; }
handler_frame_scope::~handler_frame_scope() { frame_depth--; }

void raise_error_code(int code) {
    if (frame_depth == 0) {
        std::fprintf(stderr, "%s\n", error_message(code));
        std::fflush(stderr);
        std::exit(1);  // normal exit: the at-exit handlers run, newest first
    }
    throw raised_error{static_cast<int16_t>(code)};
}
