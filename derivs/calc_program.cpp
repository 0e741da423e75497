#include "derivs/calc_program.h"

#include <cerrno>
#include <optional>

#include "lib/bigstore.h"
#include "lib/error.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "solvers/common/solver_frame.h"

// Conventional memory the large store leaves for small blocks when it takes
// the rest.
constexpr uint16_t CALC_STORE_RESERVE = 10240;

// Runs body; an invalid file, or a read that met the end of the file, ends
// the program with "%s: invalid file format" naming path. Other codes go on.
template <class Body>
static void reading_file(const std::string &path, Body &&body) {
    stream_clear_failure();
    with_handler_frame(body, [&](int code) {
        if (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE)
            code = ERR_INVALID_DATA;
        if (code == ERR_INVALID_DATA)
            fail_with_message("%s: invalid file format", name_shown(path).c_str());
        raise_error_code(code);
    });
}

bool calculator_compute_and_rewrite(calc_state *s, const calc_progress &progress) {
    const solver_problem &problem = s->reader.problem;
    const std::string &model_path = problem.model_path;
    xfile model = solver_open_file(model_path);
    if (!model) fail_with_message("Unable to open file %s", name_shown(model_path).c_str());
    s->results_path = merge_path(".res", problem.descriptor_path, "pn");
    const std::string &results_path = s->results_path;
    xfile results = solver_open_file(results_path);
    if (!results) fail_with_message("Unable to open file %s", name_shown(results_path).c_str());

    reading_file(model_path, [&] { read_model(s, model); });
    bigstore_init_xms();
    set_activity_flags(s);
    clear_inactive_edge_flags(s);

    uint8_t header[RESULTS_HEADER_SIZE];
    calc_results_kind kind = CALC_RESULTS_PLAIN;
    reading_file(results_path, [&] { kind = check_results_file(s, results, header); });
    if (kind == CALC_RESULTS_REWRITTEN) {
        // A calculator ran on these results already: they hold what it would write.
        xfclose(results);
        xfclose(model);
        return false;
    }
    // The values are checked while they are read; what does not fit is the
    // model's (the message names it, as one frame serves both files).
    reading_file(model_path, [&] { compute_derivatives(s, model, results, progress); });
    xfclose(results);
    xfclose(model);
    bigstore_set_memory_part(CALC_STORE_RESERVE, 0);

    stream_clear_failure();
    std::optional<stream_replacement> rewrite;
    int begun =
        catch_error_code([&] { rewrite.emplace(stream_replace_begin(results_path.c_str())); });
    if (begun == ERR_OUT_OF_MEMORY) raise_error_code(begun);
    if (begun != NO_ERROR_RAISED) fail_unable_to_create(results_path.c_str());
    with_handler_frame(
        [&] {
            xfwrite(header, 1, RESULTS_HEADER_SIZE, rewrite->file);
            write_derivatives(s, rewrite->file);
            stream_replace_commit(*rewrite, STREAM_COMMIT_DERIVED);
        },
        [&](int code) {
            if (code == ERR_IO || code == ERR_INVALID_DATA) {
                stream_failure failure = stream_last_failure();
                if (failure.kind == STREAM_FAILURE_SYSTEM && failure.error_number == ENOSPC)
                    fail_with_message("Error writing file %s: disk full",
                                      name_shown(results_path).c_str());
                fail_with_message("IO error while writing file %s",
                                  name_shown(results_path).c_str());
            }
            raise_error_code(code);
        });
    return true;
}

// ---------------------------------------------------------------------------
// The program

static const calc_flavour *calc_program_flavour = nullptr;
static calc_state *calc_program_state = nullptr;  // the run's one state

static void calc_set_fraction(double fraction) {
    solver_draw_progress(0, fraction);
}

// The work after the start-up: the frame's state holds the descriptor.
static void calculator_body(solver_state *frame_state) {
    solver_create_progress_bar();
    // Made once and never freed: the program ends through exit, and the
    // tables live in memory blocks that must not be freed after the arena.
    calc_state *s = calc_program_state = new calc_state;
    s->flavour = calc_program_flavour;
    s->reader.problem = frame_state->problem;
    // A cancelled calculation leaves no results behind, so that nothing
    // takes the solver's plain values for a finished solution.
    const std::string results = merge_path(".res", s->reader.problem.descriptor_path, "pn");
    solver_set_cancel_file(results.c_str());
    calculator_compute_and_rewrite(s, {calc_set_fraction, poll_cancel_and_time});
    solver_set_cancel_file(nullptr);
}

void calculator_main(int argc, char **argv, const calc_flavour &flavour) {
    calc_program_flavour = &flavour;
    calculator_frame_main(argc, argv, "Calculating derivatives...", calculator_body);
}
