#include "solvers/common/solver_frame.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lib/error.h"
#include "lib/fpe.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/settings.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/monitor_block.h"
#include "platform/timer.h"
#include "platform/trace.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"

constexpr int RESULTS_HEADER_SIZE = 44;
constexpr int STATUS_LINES = 3;

// The run state: one per program.
struct solver_frame_state {
    monitor_block block;                    // the monitor block, bytes nullptr until attached
    const solver_program *program = nullptr;
    solver_state *state = nullptr;          // the problem's records, made at the start
    stream_replacement *results = nullptr;  // the results file being written, nullptr none
    std::string results_path;               // the results file's name, for the messages
    bool screen_up = false;                 // the status line and the progress window are shown
    bool clock_started = false;             // the first poll has started the clock
    uint64_t clock_start = 0;               // milliseconds of the clock at the first poll
    int32_t last_seconds = -1;              // elapsed seconds last shown
    const char *last_format[STATUS_LINES] = {};  // format last drawn on each status line
    int last_width[STATUS_LINES] = {};           // pixel width of the text drawn with it
    window_record progress;                 // the progress window
    window_record bars[2];                  // the progress bars; a bar is made when its parent is set
    solver_fatal_hook fatal_hook = nullptr;
    std::string cancel_file;                // deleted by a cancel besides the results, "" none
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

// The one way out of a run.
[[noreturn]] static void frame_exit(int code) {
    frame_abandon_results();
    trace_program_end(code);
    std::exit(code);
}

static std::string frame_vformat(const char *format, va_list args) {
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
    std::string text = frame_vformat(format, args);
    va_end(args);
    if (frame.fatal_hook) {
        frame.fatal_hook(text.c_str());
        std::exit(EXIT_CODE_MESSAGE);
    }
    frame_abandon_results();
    if (frame.block.bytes) {
        // Cut to the block's message area; SHELL shows it.
        monitor_block_write_message(&frame.block, text);
    } else if (frame.screen_up) {
        status_printf("%s", text.c_str());
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    frame_exit(EXIT_CODE_MESSAGE);
}

void fail_unable_to_create(const char *path) {
    const std::string why = stream_last_failure().text;
    if (why.empty()) fail_with_message("Unable to create file %s", name_shown(path).c_str());
    fail_with_message("Unable to create file %s: %s", name_shown(path).c_str(),
                      name_shown(why).c_str());
}

uint32_t save_screen_rect_none(int, int, int, int) { return 0; }
static void restore_screen_rect_none(uint32_t) {}

// ---------------------------------------------------------------------------
// The progress window

// Lower edges of the status lines' bands below the window's top, in halves of
// a text line's height: the linear solvers', the nonlinear solvers'.
static const int status_band_halves[2][STATUS_LINES] = {{15, 15, 5}, {17, 10, 3}};

void show_status_line(int line, const char *format, ...) {
    if (!frame.screen_up || line < 0 || line >= STATUS_LINES) return;
    const int h = screen_params.cell_height;
    const int w = frame.progress.x2 - frame.progress.x1 + 1;
    const int y = status_band_halves[frame.program->nonlinear_layout][line] * h / 2;

    window_selection selected(&frame.progress);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    int align_h, align_v;
    get_text_align(&align_h, &align_v);
    set_text_align(0, 0);
    va_list args;
    va_start(args, format);
    if (format != frame.last_format[line]) {
        std::string text = frame_vformat(format, args);
        int width = static_cast<int>(text.size()) * FONT_CELL_WIDTH;
        win_fill_rect_background(0, y - h, w - 1, y - 1);
        win_moveto((w - width) / 2, y - 1);
        draw_text(text.c_str());
        frame.last_format[line] = format;
        frame.last_width[line] = width;
    } else if (const char *conversion = std::strchr(format, '%')) {
        // The text before the first conversion is still on the screen.
        std::string text = frame_vformat(conversion, args);
        int x = (w - frame.last_width[line]) / 2 +
                static_cast<int>(conversion - format) * FONT_CELL_WIDTH;
        int background = set_text_background(TEXT_BACKGROUND_WINDOW);
        win_moveto(x, y - 1);
        draw_text(text.c_str());
        set_text_background(background);
    }
    va_end(args);
    set_text_align(align_h, align_v);
    set_draw_colour(colour);
}

// A bar of the progress window: 4/5 of its width, centred, at top (pixels
// below the window's top), height pixels high.
static void frame_make_bar(window_record *bar, int top, int height) {
    const int w = frame.progress.x2 - frame.progress.x1 + 1;
    const int bar_width = 4 * w / 5;
    init_window(bar, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SHOWN, &frame.progress,
                (w - bar_width) / 2, top, bar_width, height);
    draw_progress(bar, 0);
}

void solver_create_progress_bar() {
    if (!frame.screen_up) return;
    const int h = screen_params.cell_height;
    const int height = frame.progress.y2 - frame.progress.y1 + 1;
    frame_make_bar(&frame.bars[0], (height - 2 * h) / 2, 2 * h);
}

void solver_draw_progress(int bar, double fraction) {
    if (!frame.screen_up || bar < 0 || bar > 1 || !frame.bars[bar].parent) return;
    draw_progress(&frame.bars[bar], fraction);
}

// The status line and the progress window, centred on the screen.
static void frame_open_windows(const solver_program &program) {
    set_save_under_hooks(save_screen_rect_none, restore_screen_rect_none);
    status_window.colour = status_window.second_colour = colour_slots[SLOT_STATUS_BACKGROUND];
    show_window(&status_window);
    status_printf("Press <ESC> to cancel solving");

    const int screen_w = screen_params.width, screen_h = screen_params.height;
    const int h = screen_params.cell_height;
    const int width = 3 * screen_w / 5, height = 9 * h;
    init_window(&frame.progress, WINDOW_PLAIN, STYLE_3D_FRAME, &root_window,
                (screen_w - width) / 2, (screen_h - height) / 2, width, height);
    frame.progress.colour = frame.progress.second_colour = colour_slots[SLOT_WINDOW];
    show_window(&frame.progress);
    frame.screen_up = true;
    if (program.nonlinear_layout) {
        frame_make_bar(&frame.bars[0], 2 * h, 3 * h / 2);
        frame_make_bar(&frame.bars[1], 11 * h / 2, 3 * h / 2);
    }
}

void poll_cancel_and_time() {
    if (frame.screen_up && user_break_requested()) {
        frame_abandon_results();
        if (!frame.cancel_file.empty()) std::remove(frame.cancel_file.c_str());
        status_printf("Solving process cancelled");
        frame_exit(EXIT_CODE_SILENT);
    }
    uint64_t now = timer_ms();
    if (!frame.clock_started) {
        frame.clock_started = true;
        frame.clock_start = now;
    }
    int32_t seconds = static_cast<int32_t>((now - frame.clock_start) / 1000);
    if (seconds != frame.last_seconds) {
        frame.last_seconds = seconds;
        show_status_line(0, "Time elapsed: %ld sec", static_cast<long>(seconds));
    }
}

// ---------------------------------------------------------------------------
// The run

void solver_set_cancel_file(const char *path) { frame.cancel_file = path ? path : ""; }

// Settings, screen, windows (with the phase text, if any) and the problem
// descriptor.
static void solver_startup(solver_state *s, const solver_program &program, const char *phase) {
    ini_read_sections({INI_KARVO_SECTION});
    const char *letters = ini_get(INI_KARVO_SECTION, "ColorTable");
    if (load_screen_config(letters ? letters : "") != 0) frame_exit(EXIT_CODE_SCREEN);
    frame_open_windows(program);
    if (phase) show_status_line(2, "%s", phase);
    poll_cancel_and_time();
    const char *problem = ini_get(INI_KARVO_SECTION, "Problem");
    if (!problem || !*problem) fail_with_message("No problem descriptor specified");
    read_problem_descriptor(s, problem);
}

static void field_physical_data(solver_state *s) { read_physical_data(s); }

// Model, data, checks and the levels, with the failures named by the model file.
static void solver_reading_phase(solver_state *s, const solver_program &program) {
    const std::string &model_path = s->problem.model_path;
    xfile model = solver_open_file(model_path);
    if (!model) fail_with_message("Unable to open file %s", name_shown(model_path).c_str());
    stream_clear_failure();
    with_handler_frame(
        [&] {
            read_model(s, model);
            (program.read_physical_data ? program.read_physical_data : field_physical_data)(s);
            if (program.load_thermal_link) program.load_thermal_link(s);
            (program.resolve_label_flags ? program.resolve_label_flags : resolve_label_flags)(s);
            (program.check_mesh_and_conditions ? program.check_mesh_and_conditions
                                               : check_mesh_and_conditions)(s);
            s->labels.release();
            (program.check_dirichlet_conflicts ? program.check_dirichlet_conflicts
                                               : check_dirichlet_conflicts)(s);
            (program.check_enough_conditions ? program.check_enough_conditions
                                             : check_enough_conditions)(s);
            program.build_levels(s, model);
            xfdiscard(model);
        },
        [&](int code) {
            // A read that met the end of the file: the file is shorter than it says.
            if (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE)
                code = ERR_INVALID_DATA;
            if (code == ERR_IO)
                fail_with_message("IO error while reading file %s", name_shown(model_path).c_str());
            if (code == ERR_INVALID_DATA)
                fail_with_message("Model file %s has invalid format",
                                  name_shown(model_path).c_str());
            raise_error_code(code);
        });
}

// The results file: header, the program's values, and the replacement of an
// older file, with the failures named by the results file.
static void solver_writing_phase(solver_state *s, const solver_program &program) {
    frame.results_path = merge_path(".res", s->problem.descriptor_path, "pn");
    const char *path = frame.results_path.c_str();
    stream_clear_failure();
    int code = catch_error_code(
        [&] { frame.results = new stream_replacement(stream_replace_begin(path)); });
    if (code == ERR_OUT_OF_MEMORY) raise_error_code(code);
    if (code != NO_ERROR_RAISED) fail_unable_to_create(path);

    uint8_t header[RESULTS_HEADER_SIZE] = {'K', 'R', ' ', '3', '0', '0'};
    stream_put_i32(header + 6, static_cast<int32_t>(std::time(nullptr)));
    stream_clear_failure();
    with_handler_frame(
        [&] {
            xfwrite(header, 1, sizeof header, frame.results->file);
            work_store_configure(&s->store, 0, 0);
            program.iterate_and_save(s, frame.results->file);
            stream_replace_commit(*frame.results, STREAM_COMMIT_DERIVED);
        },
        [&](int raised) {
            stream_failure failure = stream_last_failure();
            frame_abandon_results();
            if (raised == ERR_IO || raised == ERR_INVALID_DATA) {
                if (failure.kind == STREAM_FAILURE_SYSTEM && failure.error_number == ENOSPC)
                    fail_with_message("Error writing file %s: disk full", name_shown(path).c_str());
                fail_with_message("IO error while writing file %s", name_shown(path).c_str());
            }
            raise_error_code(raised);
        });
    delete frame.results;
    frame.results = nullptr;
}

// The end of a run after a raise that no reader or writer turned into a
// message: an I/O failure whose cause and place are known (a temporary file
// that cannot be made, a refused link) is reported with them; otherwise the
// exit code alone tells what kind of failure it was.
[[noreturn]] static void frame_fail_unhandled(int code) {
    if (code == ERR_IO && !stream_raised_failure_text().empty())
        fail_with_message("%s", name_shown(stream_raised_failure_text()).c_str());
    frame_exit(code == ERR_OUT_OF_MEMORY ? EXIT_CODE_OUT_OF_MEMORY : EXIT_CODE_IO);
}

[[noreturn]] static void solver_run(int argc, char **argv, const solver_program &program) {
    install_critical_error_handler();
    if (argc < 2 || argv[1][0] != '#') frame_exit(EXIT_CODE_SILENT);
    if (!monitor_block_attach(&frame.block, argv[1])) frame_exit(EXIT_CODE_SILENT);
    if (!monitor_block_token_matches(&frame.block)) frame_exit(EXIT_CODE_TOKEN);

    solver_state *s = solver_current_state();
    s->limits = program.limits;
    const char *phase = program.nonlinear_layout ? nullptr : "Loading macro and framework levels";
    solver_startup(s, program, phase);
    solver_reading_phase(s, program);
    solver_writing_phase(s, program);
    frame_exit(EXIT_CODE_DONE);
}

void solver_main(int argc, char **argv, const solver_program &program) {
    fpe_install();
    trace_program_start(argc, argv);
    frame.program = &program;
    int code = catch_error_code([&] { solver_run(argc, argv, program); });
    frame_fail_unhandled(code);
}

// The calculators' progress window is the linear solvers'.
static const solver_program calculator_layout = {};

[[noreturn]] static void calculator_run(int argc, char **argv, const char *phase,
                                        void (*body)(solver_state *s)) {
    install_critical_error_handler();
    // Without an address the run goes on without a block; an address that
    // names none is a malformed argument.
    if (argc >= 2 && argv[1][0] == '#' && !monitor_block_attach(&frame.block, argv[1]))
        frame_exit(EXIT_CODE_SILENT);
    solver_state *s = solver_current_state();
    solver_startup(s, calculator_layout, phase);
    body(s);
    frame_exit(EXIT_CODE_DONE);
}

void calculator_frame_main(int argc, char **argv, const char *phase,
                           void (*body)(solver_state *s)) {
    fpe_install();
    trace_program_start(argc, argv);
    frame.program = &calculator_layout;
    int code = catch_error_code([&] { calculator_run(argc, argv, phase, body); });
    frame_fail_unhandled(code);
}
