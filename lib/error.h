// Error codes and handler frames.
//
// Failures inside a program are small integer codes raised through handler
// frames. A function that must clean up or translate a failure registers a frame
// covering the rest of its work; a raise unwinds to the newest frame, which is
// unregistered before its handler runs, so a raise inside a handler goes to the
// next frame out. A raise with no frame prints the code's message on standard
// error and ends the program with exit code 1 through the normal exit, so that
// every at-exit handler runs.
//
// The frames are carried by C++ exceptions: unwinding runs the destructors of
// everything between the raise and the frame (streams, buffers, windows), and
// locals declared before the frame keep the values they had at the raise.
// This module does not own the program's exit codes: each program's top level
// maps codes to them.
#pragma once

#include <cstdint>
#include <new>

enum : int16_t {
    ERR_UNKNOWN = 0,         // "Unknown exception"; also the message of codes outside 0..4
    ERR_OUT_OF_MEMORY = 1,   // "Out of memory"
    ERR_IO = 2,              // "Fatal i/o error"
    ERR_INVALID_DATA = 3,    // "Invalid data"
    ERR_USER_INTERRUPT = 4,  // "User interrupt"
};

// The exception object of a raise. Only this module throws it and only frames
// catch it; nothing else should name it.
struct raised_error {
    int16_t code;  // the raised code, any 16-bit value
};

// The message of a code: the table entry for 0..4, entry 0 for anything else.
const char *error_message(int code);

// Number of frames registered now (0 when none). For tests and assertions.
int handler_frame_depth();

// Raises code: unwinds to the newest frame, or, with no frame, writes
// "<message>\n" to standard error and ends the program with exit code 1.
[[noreturn]] void raise_error_code(int code);

// Registers one frame for as long as it lives. Used by with_handler_frame; a
// frame is never copied or moved.
struct handler_frame_scope {
    handler_frame_scope();
    ~handler_frame_scope();
    handler_frame_scope(const handler_frame_scope &) = delete;
    handler_frame_scope &operator=(const handler_frame_scope &) = delete;
};

// Runs body() under a new frame. When a raise reaches the frame, the frame is
// unregistered and handler(code) runs outside it: the handler cleans up its own
// level and either raises again (the common case) or turns the code into a
// result and returns. A std::bad_alloc thrown by the standard library inside
// body counts as a raise of code 1.
template <class Body, class Handler>
void with_handler_frame(Body &&body, Handler &&handler) {
    int16_t code = 0;
    bool raised = false;
    try {
        handler_frame_scope frame;
        body();
    } catch (const raised_error &e) {
        code = e.code;
        raised = true;
    } catch (const std::bad_alloc &) {
        code = ERR_OUT_OF_MEMORY;
        raised = true;
    }
    if (raised) handler(code);
}

// Runs body() under a frame and returns the code that reached it, or -32768 when
// body returned normally (no code a program raises has that value). A
// convenience for callers that only need to know whether and what was raised.
constexpr int NO_ERROR_RAISED = -32768;
template <class Body>
int catch_error_code(Body &&body) {
    int result = NO_ERROR_RAISED;
    with_handler_frame(body, [&](int code) { result = code; });
    return result;
}
