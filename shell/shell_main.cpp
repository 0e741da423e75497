// SHELL.OVL: the interactive front of the package.
//
// MONITOR starts SHELL after every other program, with the monitor block's
// address and, when the user gave one, the problem to open. SHELL reports how
// the previous program ended, opens the problem, shows its summary and runs
// its menu bar until the user leaves (exit code 0, which ends the package) or
// picks a command that queues other programs (exit code = the slots filled).
//
// Start-up, in order: the argument, the block, the settings, the screen, the
// paged memory and the screen save-under, the banner and the menu bar, the
// report of the last exit code, the problem, and after a successful Solve the
// offer to show the results. Every failure that reaches the top ends in the
// fatal box and exit code 1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "lib/error.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/screen_config.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "platform/conv_memory.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "shell/data_editor.h"
#include "shell/nonlinear_scan.h"
#include "lib/paged_memory.h"
#include "shell/problem_commands.h"
#include "shell/problem_dialog.h"
#include "shell/program_choice.h"
#include "lib/save_under.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_menu.h"
#include "shell/shell_state.h"
#include "shell/summary.h"
#include "shell/time_units.h"

static uint32_t shell_memory_reserve() {
    return PAGED_SHELL_RESERVE + paged_file_list_reserve();
}

// Steps 2 to 10 of the start-up.
static void shell_startup(int argc, char **argv) {
    shell_state &s = shell();
    s.program_dir = process_own_directory();
    if (s.program_dir.empty()) s.program_dir = ".";
    problem_init(s.problem, nullptr);
    s.hooks = shell_problem_hooks();
    s.problem.hooks = &s.hooks;
    s.slot_count = 0;
    s.last_command = -1;
    s.redraw_requested = true;

    // Only MONITOR starts SHELL: its first argument is the block's address.
    if (argc < 2 || argv[1][0] != '#') shell_end(SHELL_EXIT_FAILED);
    if (!monitor_block_attach(&s.block, argv[1])) shell_end(SHELL_EXIT_FAILED);
    int action = monitor_block_get(&s.block, BLOCK_ACTION_CODE);
    std::string problem_name;
    if (action < 0 && argc > 2) problem_name = argv[2];  // the user's argument, first start only

    install_critical_error_handler();
    ini_read_sections({INI_KARVO_SECTION});

    const char *colours = ini_get(INI_KARVO_SECTION, "ColorTable");
    if (load_screen_config(colours ? colours : "") != 0) {
        std::fprintf(stderr, "Cannot switch to graphics mode\n");
        shell_end(SHELL_EXIT_LEAVE);
    }
    set_exit_video_mode(1);

    recolour_main_windows();
    init_paged_memory(shell_memory_reserve());
    save_under_install();
    draw_banner();
    layout_menu_bar();

    report_exit_code();

    if (problem_name.empty()) {
        const char *key = ini_get(INI_KARVO_SECTION, "Problem");
        if (key) problem_name = key;
    }
    open_initial_problem(problem_name);

    if (action == CMD_SOLVE && monitor_block_get(&s.block, BLOCK_LAST_EXIT_CODE) == 0) {
        static const menu_item buttons[] = {
            {0, 1, "&Yes", nullptr},
            {0, 0, "&No", nullptr},
            {MENU_END, 0, nullptr, nullptr},
        };
        if (shell_message_box(buttons, 1, "Do you want to see the results?") == 1)
            cmd_analyze(CMD_ANALYZE);
    }
    s.last_command = action;
}

static void command_loop() {
    shell_state &s = shell();
    problem_state &p = s.problem;
    if (s.last_command == CMD_PROBLEM) problem_description_dialog(1);
    for (;;) {
        if (!p.path.empty()) {
            if (!p.scan_valid || s.redraw_requested || !main_window_shown()) draw_problem_summary();
        } else if (main_window_shown()) {
            hide_main_window();
        }
        int code = run_menu(s.last_command);
        s.last_command = code;
        switch (code) {
            case -1:
                cmd_exit(true);
                break;
            case CMD_NEW:
            case CMD_OPEN:
                cmd_open_problem(code);
                break;
            case CMD_SAVE:
            case CMD_SAVE_AS:
                write_problem_file(p, code == CMD_SAVE_AS);
                s.redraw_requested = true;
                update_menu_state();
                break;
            case CMD_EXIT:
                cmd_exit(false);
                break;
            case CMD_GEOMETRY:
                cmd_geometry(CMD_GEOMETRY);
                break;
            case CMD_SOLVE:
                cmd_solve(CMD_SOLVE);
                break;
            case CMD_ANALYZE:
                cmd_analyze(CMD_ANALYZE);
                break;
            case CMD_PROBLEM:
                problem_description_dialog(0);
                break;
            case CMD_DATA:
            case CMD_LIBRARY_DATA:
                edit_data_dialog(p, code == CMD_DATA ? DATA_EDIT_DATA : DATA_EDIT_LIBRARY);
                s.redraw_requested = true;
                break;
            case CMD_LENGTH_UNITS:
                length_units_dialog(p, &s.redraw_requested);
                break;
            case CMD_COLORS:
                shell_cmd_colors();
                break;
            default:
                break;
        }
    }
}

// The fatal box's text for a code that reached the top.
static std::string shell_fatal_text(int code) {
    if (code == ERR_OUT_OF_MEMORY) return "Out of memory";
    if (code == ERR_IO) {
        // What failed and where, when the streams or the swap file know it.
        std::string why = stream_raised_failure_text();
        return why.empty() ? "Fatal I/O error" : "Fatal I/O error: " + why;
    }
    return error_message(code);
}

static int shell_main(int argc, char **argv) {
    try {
        with_handler_frame(
            [&] {
                shell_startup(argc, argv);
                command_loop();
            },
            [&](int code) {
                if (!screen_config_loaded()) {
                    std::fprintf(stderr, "%s\n", shell_fatal_text(code).c_str());
                    shell_end(SHELL_EXIT_FAILED);
                }
                shell_fatal_box(name_shown(shell_fatal_text(code)).c_str());
            });
    } catch (const shell_exit_request &e) {
        return e.code;
    }
    return SHELL_EXIT_FAILED;
}

int main(int argc, char **argv) {
    trace_program_start(argc, argv);
    int code = shell_main(argc, argv);
    monitor_block_release(&shell().block);
    trace_program_end(code);
    return code;
}
