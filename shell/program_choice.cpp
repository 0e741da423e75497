#include "shell/program_choice.h"

#include <cstdio>
#include <cstring>

#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/settings.h"
#include "problem/datafile.h"
#include "shell/nonlinear_scan.h"
#include "shell/problem_files.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_state.h"
#include "shell/summary.h"

// ---------------------------------------------------------------------------
// The programs

const char *solver_overlay_name(const problem_descriptor_header &h) {
    bool nonlinear = h.flags & PROBLEM_NONLINEAR;
    switch (h.type) {
        case PROBLEM_MAGNETOSTATICS:
            if (nonlinear) return "MAGNITER.OVL";
            break;
        case PROBLEM_HEAT_STATICS:
            if (nonlinear) return "HEATITER.OVL";
            break;
        case PROBLEM_HEAT_DYNAMICS:
            return "HEATTIME.OVL";
        case PROBLEM_STRESS:
            return "STRFEM.OVL";
        default:
            break;
    }
    return h.precision == PRECISION_HIGH ? "FIELDHP.OVL" : "FIELDLIN.OVL";
}

const char *derivative_overlay_name(const problem_descriptor_header &h) {
    switch (h.type) {
        case PROBLEM_HEAT_DYNAMICS:
            return "HEATCALC.OVL";
        case PROBLEM_STRESS:
            return "STRCALC.OVL";
        default:
            return "POSTCALC.OVL";
    }
}

const char *postprocessor_overlay_name(const problem_descriptor_header &h) {
    switch (h.type) {
        case PROBLEM_HEAT_DYNAMICS:
            return "HEATVIEW.OVL";
        case PROBLEM_STRESS:
            return "STRVIEW.OVL";
        default:
            return "SHOW.OVL";
    }
}

// The program's full path: dir joined with its file name.
static std::string program_path(const std::string &dir, const char *program) {
    if (!dir.empty() && dir.back() == '/') return dir + program;
    return dir + "/" + program;
}

bool command_slot_text(const std::string &dir, const char *program, const char *address,
                       std::string &out) {
    std::string text = program_path(dir, program) + " " + address;
    if (text.size() > size_t(BLOCK_SLOT_TEXT_MAX)) return false;
    out = text;
    return true;
}

int longest_program_dir(const char *program) {
    return BLOCK_SLOT_TEXT_MAX - 1 - int(std::strlen(program)) - 1 - BLOCK_ADDRESS_LENGTH;
}

// ---------------------------------------------------------------------------
// The report of the last exit code

std::string reported_program_name(const monitor_block *b, bool whole_path) {
    std::string name;
    for (int slot = 0; slot < BLOCK_SLOT_COUNT; slot++) {
        name = monitor_block_slot(b, slot);
        if (!name.empty()) break;
    }
    // A command not yet run still ends in its blank and the address; a slot
    // MONITOR ran holds the path alone, blanks and all.
    int split = monitor_slot_split(name);
    int fd, offset;
    if (split >= 0 && monitor_block_parse_address(name.c_str() + split + 1, &fd, &offset))
        name.resize(size_t(split));
    if (!whole_path) {
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    return name;
}

// The programs with a progress window: a solver or a derivative calculator
// that MONITOR started ends with code 1 only after Esc in that window.
static const char *const solving_programs[] = {
    "FIELDLIN.OVL", "FIELDHP.OVL",  "HEATITER.OVL", "MAGNITER.OVL",
    "STRFEM.OVL",   "POSTCALC.OVL", "STRCALC.OVL",
};

std::string exit_code_report_text(const monitor_block *b) {
    if (!b || !b->bytes) return "";
    int code = monitor_block_get(b, BLOCK_LAST_EXIT_CODE);
    if (code == EXIT_CODE_DONE) return "";
    if (code == EXIT_CODE_SILENT) {
        // The cancelled program's own words, kept on the line until the next
        // event: SHELL's start would otherwise cover them at once.
        std::string name = reported_program_name(b, false);
        for (const char *p : solving_programs)
            if (name == p) return "$Solving process cancelled";
        return "";
    }
    if (code == EXIT_CODE_MESSAGE) return std::string(1, '!').append(monitor_block_message(b));
    std::string name = reported_program_name(b, code >= EXIT_CODE_START_FAILED);
    char text[400];
    switch (code) {
        case EXIT_CODE_OUT_OF_MEMORY:
        case EXIT_CODE_START_FAILED + 12:  // ENOMEM: no memory to start it
            return "!Out of memory";
        case EXIT_CODE_IO:
            return "!I/O error";
        case EXIT_CODE_SCREEN:
            std::snprintf(text, sizeof text, "!%s - initialization error", name.c_str());
            break;
        case EXIT_CODE_TOKEN:
        case EXIT_CODE_START_FAILED + 8:  // ENOEXEC: not a program file
            std::snprintf(text, sizeof text, "!File %s corrupted", name.c_str());
            break;
        case EXIT_CODE_START_FAILED + 2:  // ENOENT
            std::snprintf(text, sizeof text, "!Overlay file %s not found", name.c_str());
            break;
        default:
            if (code >= EXIT_CODE_FP_FIRST && code <= EXIT_CODE_FP_LAST)
                std::snprintf(text, sizeof text, "!Run-time error %s%d in %s", "M", code + 5972,
                              name.c_str());
            else
                std::snprintf(text, sizeof text, "!Run-time error %s%d in %s", "", code,
                              name.c_str());
            break;
    }
    return text;
}

void report_exit_code() {
    shell_state &s = shell();
    if (!s.block.bytes) return;
    std::string text = exit_code_report_text(&s.block);
    if (!text.empty()) problem_status(&s.hooks, "%s", text.c_str());
    for (int slot = 0; slot < BLOCK_SLOT_COUNT; slot++) monitor_block_cut_slot(&s.block, slot, 0);
}

// ---------------------------------------------------------------------------
// Checks before queueing

int check_problem_files(problem_state &p) {
    struct named {
        const std::string *name;
        const xfile *stream;
        bool model;
    } files[3] = {{&p.model_name, &p.model_stream, true},
                  {&p.data_name, &p.data_stream, false},
                  {&p.library_name, &p.library_stream, false}};
    for (const named &f : files) {
        if (f.name->empty() || *f.stream || problem_file_exists(*f.name)) continue;
        std::string shown = display_name(*f.name);
        if (f.model)
            problem_status(p.hooks, "!Problem geometry file %s not found", shown.c_str());
        else
            problem_status(p.hooks, "!Data file %s not found", shown.c_str());
        return -1;
    }
    return 0;
}

// The time stamp of a file of the problem through its cached stream: 0 with
// the stamp, 1 when the header is short (the file counts as changed), -1 when
// the file cannot be opened.
static int problem_file_stamp(xfile &cache, const std::string &name, int header_size,
                              int32_t *stamp) {
    xfile *f = nullptr;
    int code = catch_error_code([&] { f = problem_cached_stream(cache, name); });
    if (code != NO_ERROR_RAISED || !f) return -1;
    uint8_t front[MODEL_FRONT_SIZE];
    if (!read_file_front(*f, front, header_size)) return 1;
    *stamp = stream_get_i32(front + FILE_STAMP_OFFSET);
    return 0;
}

int analyze_results_state(problem_state &p, std::string &reason) {
    reason.clear();
    if (p.changed > 0) {
        reason = "The problem has changed";
        return 1;
    }
    int32_t results_stamp = 0;
    {
        xfile results = xftry_open(results_file_name(p).c_str(), "rb");
        uint8_t front[RESULTS_HEADER_SIZE];
        // A file without the results' signature (one left empty or zero-filled
        // by a crash of the machine before it reached the disk) is no solution.
        if (!results || !read_file_front(results, front, RESULTS_HEADER_SIZE) ||
            !file_signature_ok(front, 'K', 'R')) {
            reason = "The problem has not been solved yet";
            return 1;
        }
        results_stamp = stream_get_i32(front + FILE_STAMP_OFFSET);
    }
    // The results need a model: a descriptor that names none is refused here,
    // before the postprocessor would fail on it.
    int32_t model_stamp = 0;
    int model = problem_file_stamp(p.model_stream, p.model_name, MODEL_FRONT_SIZE, &model_stamp);
    if (model < 0) {
        std::string shown = p.model_name.empty() ? "(empty name)" : display_name(p.model_name);
        problem_status(p.hooks, "!Problem geometry file %s not found", shown.c_str());
        return -1;
    }
    if (model > 0 || model_stamp > results_stamp) {
        reason = "The model file has changed";
        return 1;
    }
    struct {
        xfile *cache;
        const std::string *name;
    } data[2] = {{&p.data_stream, &p.data_name}, {&p.library_stream, &p.library_name}};
    for (auto &d : data) {
        if (d.name->empty()) continue;
        int32_t stamp = 0;
        int got = problem_file_stamp(*d.cache, *d.name, DATA_HEADER_SIZE, &stamp);
        if (got < 0) {
            problem_status(p.hooks, "!Data file %s not found", display_name(*d.name).c_str());
            return -1;
        }
        if (got > 0 || stamp > results_stamp) {
            reason = "The problem data have changed";
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Queueing and the hand-over

// Empties the slots this start has filled.
static void unqueue_all() {
    shell_state &s = shell();
    for (int slot = 0; slot < s.slot_count && slot < BLOCK_SLOT_COUNT; slot++)
        monitor_block_cut_slot(&s.block, slot, 0);
    s.slot_count = 0;
}

int queue_overlay(int action, const char *program) {
    shell_state &s = shell();
    problem_state &p = s.problem;
    if (p.changed != 0 && write_problem_file(p, 0) != 0) {
        unqueue_all();
        return -1;
    }
    if (!s.block.bytes) {
        problem_status(&s.hooks, "!Cannot start overlay without the resident monitor");
        return -1;
    }
    if (s.slot_count >= BLOCK_SLOT_COUNT) {  // every command queues three programs at most
        problem_status(&s.hooks, "!Cannot start %s: the command slots are full", program);
        unqueue_all();
        return -1;
    }
    std::string text;
    if (!command_slot_text(s.program_dir, program, s.block.address, text)) {
        problem_status(&s.hooks,
                       "!Cannot start %s: the KARVO directory %s is longer than %d characters",
                       program, name_shown(s.program_dir).c_str(), longest_program_dir(program));
        unqueue_all();
        return -1;
    }
    monitor_block_set_slot(&s.block, s.slot_count, text);
    s.slot_count++;
    if (action < 0) return 0;

    // The next program reads the problem's name from the settings: without
    // them it would work on another problem.
    if (save_ini_settings(p, shell_colour_table().c_str()) != 0) {
        problem_status(&s.hooks, "!Unable to write the settings file karvo.ini: %s",
                       name_shown(ini_failure_text()).c_str());
        unqueue_all();
        return -1;
    }
    monitor_block_set(&s.block, BLOCK_HANDED_OVER, 1);
    monitor_block_write_token(&s.block);
    monitor_block_set(&s.block, BLOCK_ACTION_CODE, action);
    set_exit_video_mode(0);
    shell_end(s.slot_count);
}

int queue_solution(int action) {
    shell_state &s = shell();
    problem_state &p = s.problem;
    update_nonlinear_flag(p);
    const char *solver = solver_overlay_name(p.header);
    if (!problem_file_exists(program_path(s.program_dir, solver))) {
        std::string bare = split_path(solver).name;
        problem_status(&s.hooks,
                       "!The %s solver needed for this problem is absent in KARVO configuration",
                       bare.c_str());
        return -1;
    }
    hide_main_window();
    if (queue_overlay(-1, solver) != 0) return -1;
    return queue_overlay(action, derivative_overlay_name(p.header));
}

void cmd_geometry(int action) {
    queue_overlay(action, MODELER_OVERLAY);
}

void cmd_solve(int action) {
    if (check_problem_files(shell().problem) != 0) return;
    queue_solution(action);
}

void cmd_analyze(int action) {
    shell_state &s = shell();
    problem_state &p = s.problem;
    std::string reason;
    int state = analyze_results_state(p, reason);
    if (state < 0) return;
    if (state > 0) {
        static const menu_item buttons[] = {
            {0, 1, "OK", nullptr},
            {0, 0, "Cancel", nullptr},
            {MENU_END, 0, nullptr, nullptr},
        };
        if (shell_message_box(buttons, 1, "%s.\rDo you want to solve the problem?",
                              reason.c_str()) != 1)
            return;
        // The solver needs the files that the question may not have looked at.
        if (check_problem_files(p) != 0) return;
        if (queue_solution(-1) != 0) return;
    }
    hide_main_window();
    queue_overlay(action, postprocessor_overlay_name(p.header));
}
