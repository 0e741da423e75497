#include "solvers/common/solver_frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/monitor_block.h"

// The run state: one per program.
struct solver_frame_state {
    monitor_block block;                   // the monitor block, bytes nullptr until attached
    solver_state *state = nullptr;         // the problem's records, made at the start
    stream_replacement *results = nullptr; // the results file being written, nullptr none
    std::string results_path;              // the results file's name, for the messages
    bool screen_up = false;                // the status line and the progress window are shown
    solver_fatal_hook fatal_hook = nullptr;
};

static solver_frame_state frame;

solver_state *solver_current_state() {
    // Made once and never freed: the program ends through exit, and the
    // tables live in memory blocks that must not be freed after the arena.
    if (!frame.state) frame.state = new solver_state;
    return frame.state;
}

void solver_set_fatal_hook(solver_fatal_hook hook) { frame.fatal_hook = hook; }

// Removes a results file that is being written (its temporary; an older
// results file stays as it was).
static void frame_abandon_results() {
    if (!frame.results) return;
    stream_replace_abandon(*frame.results);
    delete frame.results;
    frame.results = nullptr;
}

static std::string frame_format(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void fail_with_message(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = frame_format(format, args);
    va_end(args);
    if (frame.fatal_hook) {
        frame.fatal_hook(text.c_str());
        std::exit(EXIT_CODE_MESSAGE);
    }
    frame_abandon_results();
    if (frame.block.bytes) {
        monitor_block_write_message(&frame.block, text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::exit(EXIT_CODE_MESSAGE);
}

uint32_t save_screen_rect_none(int, int, int, int) { return 0; }
