// Handler frames: who receives a raise, what a raise with no frame does.
#include "lib/error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Recurses until depth reaches 0 and raises from the innermost call, so depth 5 leaves six calls
// to unwind. The starting depth must be zero or more, since a negative one steps away from the
// test that ends the recursion.
[[noreturn]] void raise_deep(int depth, int code) {
    if (depth == 0) raise_error_code(code);
    raise_deep(depth - 1, code);
}

// The raise abandons the body, the handler stores 3 in *handled, and control resumes after
// with_handler_frame, so the caller still gets its value back.
int owner_returning(int value, int *handled) {
    with_handler_frame([&] { raise_deep(5, 3); }, [&](int code) { *handled = code; });
    return value;
}

}  // namespace

TEST(HandlerFrames, NewestFrameGetsTheCodeAndLaterCodeDoesNotRun) {
    int outer = -1, inner = -1;
    bool after_raise = false;
    with_handler_frame(
        [&] {
            with_handler_frame(
                [&] {
                    raise_error_code(2);
                    // Reached only if raise_error_code came back to its caller; the flag staying
                    // false proves it did not.
                    after_raise = true;
                },
                [&](int code) { inner = code; });
        },
        [&](int code) { outer = code; });
    EXPECT_EQ(inner, 2);
    // The inner handler returned normally, which ends the raise: the outer body completes and its
    // handler is not called.
    EXPECT_EQ(outer, -1);
    EXPECT_FALSE(after_raise);
    EXPECT_EQ(handler_frame_depth(), 0);
}

TEST(HandlerFrames, RaiseInsideHandlerGoesToNextFrameOut) {
    int outer = -1;
    with_handler_frame(
        [&] {
            // The inner frame must be gone before its handler runs, or the second raise would come
            // back to the same handler. Code 1 goes in, 1 + 2 = 3 comes out to the outer frame.
            with_handler_frame([] { raise_error_code(1); },
                               [](int code) { raise_error_code(code + 2); });
        },
        [&](int code) { outer = code; });
    EXPECT_EQ(outer, 3);
}

TEST(HandlerFrames, OwnerReturnsNormallyAndDepthIsRestored) {
    int handled = -1;
    int depth_before = handler_frame_depth();
    EXPECT_EQ(owner_returning(42, &handled), 42);
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(handler_frame_depth(), depth_before);
    // A frame whose body returns normally calls no handler.
    bool called = false;
    with_handler_frame([] {}, [&](int) { called = true; });
    EXPECT_FALSE(called);
}

TEST(HandlerFrames, EveryCodeIsDeliveredUnchanged) {
    // Zero and negative codes count as raises too, so NO_ERROR_RAISED has to differ from each code
    // listed here.
    for (int code : {0, 1, 4, 7, -1, 32767, -32767}) {
        EXPECT_EQ(catch_error_code([&] { raise_error_code(code); }), code) << code;
    }
    EXPECT_EQ(catch_error_code([] {}), NO_ERROR_RAISED);
}

TEST(HandlerFrames, LocalsSetBeforeTheRaiseAreSeenByTheHandler) {
    FILE *stream = nullptr;
    int seen_code = -1;
    with_handler_frame(
        [&] {
            stream = std::tmpfile();
            raise_error_code(2);
        },
        [&](int code) {
            // Stored before the assertion, which on failure returns from this lambda only; the
            // check after the frame then still sees 2. The raise skips the rest of the body, so
            // the handler is what closes the stream.
            seen_code = code;
            ASSERT_NE(stream, nullptr);
            std::fclose(stream);
        });
    EXPECT_EQ(seen_code, 2);
}

TEST(HandlerFrames, FrameReRegisteredInALoopCatchesEachTime) {
    int caught = 0;
    for (int i = 0; i < 5; i++) {
        with_handler_frame([&] { raise_error_code(i); }, [&](int code) {
            EXPECT_EQ(code, i);
            caught++;
        });
        // Checked on each pass, so a frame left behind shows up at the iteration that leaked it.
        EXPECT_EQ(handler_frame_depth(), 0);
    }
    EXPECT_EQ(caught, 5);
}

TEST(HandlerFrames, BadAllocCountsAsOutOfMemory) {
    // The body throws a standard exception without calling raise_error_code, and the frame turns
    // it into a code.
    EXPECT_EQ(catch_error_code([] { throw std::bad_alloc(); }), ERR_OUT_OF_MEMORY);
}

TEST(HandlerFrames, MessageTable) {
    // Codes 1 to 4 have their own text; 0, negatives and anything from 5 up, as sampled here, fall
    // back to the same message.
    struct { int code; const char *text; } cases[] = {
        {0, "Unknown exception"}, {1, "Out of memory"}, {2, "Fatal i/o error"},
        {3, "Invalid data"},      {4, "User interrupt"}, {5, "Unknown exception"},
        {-1, "Unknown exception"}, {7, "Unknown exception"},
    };
    for (auto &c : cases) EXPECT_STREQ(error_message(c.code), c.text) << c.code;
}

// With no frame: one line on standard error, exit code 1, at-exit handlers run
// newest first. Each case runs in a child process.
static void first_exit_handler() { std::fputs("first handler\n", stderr); }
static void second_exit_handler() { std::fputs("second handler\n", stderr); }

TEST(HandlerFramesDeathTest, RaiseWithNoFrameExitsWithOne) {
    // This style starts the test binary afresh for each child, which runs this test again up to
    // its own death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct { int code; const char *line; } cases[] = {
        {1, "Out of memory"}, {7, "Unknown exception"}, {-1, "Unknown exception"},
        {0, "Unknown exception"}, {3, "Invalid data"},
    };
    for (auto &c : cases) {
        // The anchors make the message the whole of standard error, and the exit status stays 1
        // whatever the code.
        EXPECT_EXIT(raise_error_code(c.code), testing::ExitedWithCode(1),
                    std::string("^") + c.line + "\n$")
            << c.code;
    }
    // Registering inside the statement keeps both handlers out of the parent process. The expected
    // text also fixes the order: message first, then the handlers, last registered first.
    EXPECT_EXIT(
        {
            std::atexit(first_exit_handler);
            std::atexit(second_exit_handler);
            raise_error_code(1);
        },
        testing::ExitedWithCode(1), "^Out of memory\nsecond handler\nfirst handler\n$");
    // A raise inside the handler of the outermost frame has no frame left.
    EXPECT_EXIT(with_handler_frame([] { raise_error_code(2); },
                                   [](int code) { raise_error_code(code + 1); }),
                testing::ExitedWithCode(1), "^Invalid data\n$");
}
