/*
 * Carries out the shell's commands to open, create, save and leave a problem, all on the one
 * problem_state held in shell(). cmd_open_problem and open_initial_problem settle the file name,
 * the former also unsaved changes, before load_or_create_problem replaces the state by reading a
 * descriptor or building a new one. An empty p.path means that no problem is open. p.changed is 0
 * without changes, positive for changes the user is asked about and negative for changes written
 * without a question. shell_problem_hooks passes the same dialogs to the problem code as
 * callbacks.
 */
#include "shell/problem_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "lib/error.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "shell/problem_files.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_menu.h"
#include "shell/shell_state.h"

namespace {

const char *const SAVE_PROMPT = "Type or select problem filename in the list";

// The text goes in as an argument, not as the format, so a percent sign in a file name is shown as
// it is.
void problem_message(const char *text) {
    status_printf("%s", text);
}

// The folder part of a descriptor path, '/' included; "" without one.
std::string directory_of(const std::string &path) {
    return split_path(path).directory;
}

}  // namespace

void update_menu_state() {
    const problem_state &p = shell().problem;
    bool none = p.path.empty();
    set_menu_state(CMD_SAVE, MENU_DISABLED, none);
    set_menu_state(CMD_SAVE_AS, MENU_DISABLED, none);
    set_menu_state(CMD_EDIT_MENU, MENU_DISABLED, none);
    set_menu_state(CMD_RESULTS_MENU, MENU_DISABLED, none);
    // Judged only while a problem is open; without one the item keeps its last state.
    if (!none) set_menu_state(CMD_LIBRARY_DATA, MENU_DISABLED, p.library_name.empty());
}

// Returns 0 when the caller may go on: the file may exist already, or the user agreed to create
// it. OK carries code 1 here, and any other answer becomes -1. Nothing is created on disk at this
// point.
int ask_create_file(const std::string &path) {
    if (problem_file_may_exist(path)) return 0;
    static const menu_item buttons[] = {
        {0, 1, "OK", "\"OK\" button creates the file"},
        {0, 0, "Cancel", "\"Cancel\" button overrules new file creation"},
        {MENU_END, 0, nullptr, nullptr},
    };
    int answer =
        shell_message_box(buttons, 1, "File %s\rdoes not exist.\rDo you want to create it now?",
                          display_name(path).c_str());
    return answer == 1 ? 0 : -1;
}

// name is the proposal on entry and changes only when 0 is returned. After "No" the loop asks
// again, starting from the original proposal and not from the name just refused.
int ask_file_name(std::string &name, const char *pattern, const char *title, const char *prompt,
                  const char *cancel_help) {
    for (;;) {
        status_printf("%s", prompt);
        std::string chosen = name;
        if (shell_file_dialog(chosen, pattern, title, "OK") != 0) return -1;
        // Keeping the proposed name needs no replacement question, even when that file exists.
        if (chosen == name || !problem_file_may_exist(chosen)) {
            name = chosen;
            return 0;
        }
        const menu_item buttons[] = {
            {0, 0, "&Yes", "\"Yes\" button replaces the existing file"},
            {0, 1, "&No", "\"No\" button lets you type a different file name"},
            {0, 2, "Cancel", cancel_help},
            {MENU_END, 0, nullptr, nullptr},
        };
        int answer = shell_message_box(buttons, 0, "Do you want to replace the existing\r%s?",
                                       display_name(chosen).c_str());
        if (answer == 0) {
            name = chosen;
            return 0;
        }
        if (answer != 1) return -1;
    }
}

// Returns 0 for Yes, 1 for No and -1 for any other answer. It only asks: writing the file is the
// caller's part.
int ask_save_changes(const std::string &path, const char *cancel_help) {
    const menu_item buttons[] = {
        {0, 0, "&Yes", "\"Yes\" button confirms saving operation"},
        {0, 1, "&No", "\"No\" button discards all changes"},
        {0, 2, "Cancel", cancel_help},
        {MENU_END, 0, nullptr, nullptr},
    };
    int answer = shell_message_box(buttons, 0, "Do you want to save changes to\r%s?",
                                   display_name(path).c_str());
    return answer == 0 ? 0 : answer == 1 ? 1 : -1;
}

// Returns 0 when the caller may let the problem go: nothing changed, the user chose No, or the
// write succeeded. After No, p.changed keeps its value, so the caller has to reset it when it
// replaces the problem. A negative p.changed goes straight to the write.
int save_if_changed(const char *cancel_help) {
    problem_state &p = shell().problem;
    if (p.changed == 0) return 0;
    if (p.changed > 0) {
        int answer = ask_save_changes(p.path, cancel_help);
        if (answer < 0) return -1;
        if (answer == 1) return 0;
    }
    return write_problem_file(p, 0);
}

// The status message for a descriptor that could not be read (raised code):
// "invalid format", a folder or another file that is no regular file, or an
// I/O error.
static void report_unreadable_problem(const std::string &path, int code) {
    stream_failure failure = stream_last_failure();
    if (code == ERR_INVALID_DATA)
        status_printf("!File %s has invalid format", display_name(path).c_str());
    else if (code == ERR_IO && failure.kind == STREAM_FAILURE_NOT_REGULAR)
        status_printf(failure.error_number == EISDIR ? "!%s is a folder, not a problem file"
                                                     : "!%s is not a regular file",
                      display_name(path).c_str());
    else
        status_printf("!I/O error");
}

// File New's name: the dialog starts in the current problem's folder. A name
// that is a file already was confirmed as a replacement by the dialog, the
// current problem's own included, so the new problem takes it; a folder is
// refused with a message. Returns false when cancelled or refused.
static bool ask_new_problem_name(problem_state &p) {
    std::string name = directory_of(p.path);
    if (problem_ask_file_name(p.hooks, &name, "*.pbm", "Create new problem",
                              "Type a filename of the new problem description file",
                              "\"Cancel\" button overrules new file creation") != 0)
        return false;
    struct stat st;
    bool folder = stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // stat finds only folders that exist; the tests for an empty name and a final '/' also catch a
    // name without a file part whose folder is missing.
    if (name.empty() || name.back() == '/' || folder) {
        status_printf("!%s is a folder, not a problem file", display_name(name).c_str());
        return false;
    }
    if (!problem_name_fits(p.hooks, name, p.header.type)) return false;
    // Set only after the last check, so that a cancelled or refused name leaves the current
    // problem's path in place.
    p.path = name;
    return true;
}

void load_or_create_problem(const std::string &path) {
    shell_state &s = shell();
    problem_state &p = s.problem;
    // The cached streams belong to the old problem's files. Left open, they would still be used
    // after the names below have changed.
    problem_close_streams(p);
    s.redraw_requested = true;
    // The nonlinear flag was decided from the old files; this makes the next update_nonlinear_flag
    // scan again.
    p.scan_valid = 0;
    if (!path.empty()) {
        p.path = path;
    } else if (!ask_new_problem_name(p)) {
        update_menu_state();
        return;
    }
    p.changed = 0;
    if (!path.empty()) {
        int read = -1;
        // Drops any earlier failure, so that report_unreadable_problem does not blame this file
        // for an older one.
        stream_clear_failure();
        int code = catch_error_code([&] { read = read_problem_file(p); });
        if (code == NO_ERROR_RAISED && read == 0) {
            update_menu_state();
            return;
        }
        // A nonzero result without a raised error is no failure: it falls through to building a
        // new descriptor under this path.
        if (code != NO_ERROR_RAISED) {
            report_unreadable_problem(p.path, code);
            // The path was set before the read; clearing it leaves the shell with no problem open
            // instead of a half-read one, and the menu follows.
            p.path.clear();
            update_menu_state();
            return;
        }
    }
    // A new descriptor: named files beside it, the rest carried over from the
    // problem held before.
    p.header.time_stamp = int32_t(std::time(nullptr));
    // For /work/plate.pbm the model becomes /work/plate.mod. The data file's extension follows
    // header.type, which a new problem takes over from the one held before.
    path_pieces pieces = split_path(p.path);
    std::string folder = pieces.directory;
    p.model_name = folder + pieces.name + ".mod";
    p.data_name = folder + pieces.name + data_file_extension(p.header.type);
    make_names_absolute(p);
    p.header.precision = PRECISION_NORMAL;
    // Positive, not -1: the descriptor exists only in memory so far, so leaving it must ask the
    // user first.
    p.changed = 1;
    update_menu_state();
}

// For any code but CMD_OPEN the path stays empty, which makes load_or_create_problem ask for a new
// name.
void cmd_open_problem(int code) {
    problem_state &p = shell().problem;
    std::string path;
    if (code == CMD_OPEN) {
        path = directory_of(p.path);
        status_printf("Type or select problem filename in the list");
        if (shell_file_dialog(path, "*.pbm", "Open problem", "&Open") != 0) return;
        // Another path may name a file still to be created. The same path means reading the
        // current file again, which loses the changes in memory and so needs consent.
        if (path != p.path) {
            // A problem to be created must have names that fit; an existing
            // descriptor holds its own.
            if (!problem_file_may_exist(path) && !problem_name_fits(p.hooks, path, p.header.type))
                return;
            if (ask_create_file(path) != 0) return;
        } else if (p.changed != 0) {
            static const menu_item buttons[] = {
                {0, 0, "&Yes", "\"Yes\" button discards all the changes made"},
                {0, 1, "&No", "\"No\" button cancels re-reading of the disk file"},
                {MENU_END, 0, nullptr, nullptr},
            };
            if (shell_message_box(buttons, 0, "Do you want to re-read file\r%s\rfrom the disk?",
                                  display_name(p.path).c_str()) != 0) {
                status_printf("$Problem description file: %s", display_name(p.path).c_str());
                return;
            }
            // Keeps the save below from running: it would overwrite the very file that is to be
            // read again.
            p.changed = 0;
        }
    }
    if (p.changed != 0 && save_if_changed("\"Cancel\" button overrules opening new file") != 0)
        return;
    load_or_create_problem(path);
}

// An empty name, or one that cannot be made absolute, leads to the Open dialog. When the names do
// not fit or the user declines creation, no problem is loaded.
void open_initial_problem(const std::string &name) {
    if (name.empty()) {
        cmd_open_problem(CMD_OPEN);
    } else {
        std::string full;
        if (!path_absolute(name, full)) {
            cmd_open_problem(CMD_OPEN);
        } else {
            full = merge_path(full, "*.pbm", "e");
            shell_state &s = shell();
            if ((problem_file_may_exist(full) ||
                 problem_name_fits(s.problem.hooks, full, s.problem.header.type)) &&
                ask_create_file(full) == 0)
                load_or_create_problem(full);
        }
    }
    // Repeated here because a cancelled dialog or a declined creation never gets to
    // load_or_create_problem, which updates the menu itself.
    update_menu_state();
}

// Every early return keeps the shell running, so a cancelled question or a failed save loses
// nothing. The plain exit question comes only after Esc and without user changes, since the save
// question already offers a way back.
void cmd_exit(bool from_esc) {
    shell_state &s = shell();
    problem_state &p = s.problem;
    bool asked = false;
    if (p.changed > 0) {
        int answer = ask_save_changes(p.path, "\"Cancel\" button overrules exit to DOS");
        if (answer < 0) return;
        if (answer == 0 && write_problem_file(p, 0) != 0) return;
        asked = true;
    } else if (from_esc) {
        static const menu_item buttons[] = {
            {0, 1, "OK", "\"Yes\" button gives OK to exit"},
            {0, 0, "Cancel", "\"Cancel\" button overrules exit to DOS"},
            {MENU_END, 0, nullptr, nullptr},
        };
        if (shell_message_box(buttons, 1, "Exit to DOS?") != 1) return;
    }
    // Changes made by the scan alone are written silently; if that fails, the shell stays open.
    if (!asked && p.changed < 0 && write_problem_file(p, 0) != 0) return;
    if (save_ini_settings(p, shell_colour_table().c_str()) != 0) {
        // Unreported, the next start would open the previous problem without
        // a word: the user decides whether to leave all the same.
        static const menu_item buttons[] = {
            {0, 1, "OK", "\"OK\" button exits all the same"},
            {0, 0, "Cancel", "\"Cancel\" button overrules exit to DOS"},
            {MENU_END, 0, nullptr, nullptr},
        };
        if (shell_message_box(buttons, 1,
                              "Unable to write the settings file karvo.ini:\r%s.\r"
                              "Exit all the same?",
                              name_shown(ini_failure_text()).c_str()) != 1)
            return;
    }
    shell_end(SHELL_EXIT_LEAVE);
}

// The callbacks capture nothing and reach the problem through shell(), so ctx can stay null.
problem_hooks shell_problem_hooks() {
    problem_hooks h{};
    h.status = [](void *, const char *text) { problem_message(text); };
    h.message_box = [](void *, const char *text, const problem_button *buttons, int count,
                       int default_code) {
        // Rebuilt as menu items with the MENU_END entry that closes the array. The button codes
        // are narrowed to 8 bits, so they must lie within 0 to 255 to come back unchanged.
        std::vector<menu_item> items;
        for (int i = 0; i < count; i++)
            items.push_back({0, uint8_t(buttons[i].code), buttons[i].label, buttons[i].help});
        items.push_back({MENU_END, 0, nullptr, nullptr});
        return shell_message_box(items.data(), default_code, "%s", text);
    };
    h.ask_file_name = [](void *, std::string *name, const char *pattern, const char *title,
                         const char *prompt, const char *cancel_help) {
        return ask_file_name(*name, pattern, title, prompt, cancel_help);
    };
    h.ask_save_changes = [](void *, const char *path, const char *cancel_help) {
        return ask_save_changes(path, cancel_help);
    };
    h.ctx = nullptr;
    return h;
}
