// The File pull-down and the questions around leaving or replacing a model.
#include "modeler/file_menu.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/file_dialog.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/window.h"
#include "modeler/dxf_import.h"
#include "modeler/edit_menus.h"
#include "modeler/editor_state.h"
#include "modeler/model_draw.h"
#include "model/model_file.h"
#include "model/spacing.h"

namespace {

// Carries out the File pull-down and asks the questions that come before a model is replaced or
// left. Opening runs from the file dialog through the save question to load_model_or_new, which
// empties the model with clear_model before it reads. The model's file name and dirty word steer
// the path: a dirty model brings up the save question, and an empty name makes a save ask for one.
// Cancel travels back through the callers as a nonzero result, so the old model is cleared only
// after the questions have been answered.
const menu_item file_items[] = {
    {0, FILE_CMD_NEW, "&New", "Creates new model"},
    {0, FILE_CMD_OPEN, "&Open...", "Opens model file"},
    {0, FILE_CMD_IMPORT_DXF, "&Import DXF...", "Imports DXF file"},
    {0, FILE_CMD_SAVE, "&Save", "Saves the model"},
    {0, FILE_CMD_SAVE_AS, "Save &As...", "Saves the model with a new name"},
    {MENU_END, 0, nullptr, nullptr},
};

// Callers test for Yes and, where the box has it, No; whatever else message_box returns counts as
// Cancel.
enum { ANSWER_YES = 1, ANSWER_NO = 2, ANSWER_CANCEL = 3 };

// Import DXF: the drawing is added to the model; the rectangle the import
// asks for (the drawing's extents, or the box of what it adds) becomes the
// model's window as Zoom Natural makes it: a square about its centre with
// Natural's margin, kept within what a model file can hold. The spacings of
// what was added are interpolated afterwards, also after Esc. The pieces and
// their spacings are not drawn one by one (each edge drawn, erased when cut
// and drawn again); the model is drawn whole once at the end.
void import_dxf_command(model_state *m) {
    dxf_import_hooks hooks{};
    // The two corners may come in either order, while fit_window_to_box needs x1 <= x2 and y1 <=
    // y2. Clamping comes after the fit because the margin and the outward snap enlarge the box.
    hooks.set_view_window = [](void *, model_state *mm, float x1, float y1, float x2, float y2) {
        double w[4];
        fit_window_to_box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                          std::max(y1, y2), w);
        dxf_clamp_window(mm, w);
        apply_view_window(mm, w, true);
    };
    // The two draw hooks and the display options are borrowed for the import and put back on both
    // ways out below, also when the result is 1 and nothing is redrawn.
    const model_hooks drawn = m->hooks;
    const uint16_t options = m->display_options;
    m->hooks.draw_edge = nullptr;
    m->hooks.draw_vertex = nullptr;
    int imported = dxf_import_command(m, &hooks);
    int code = NO_ERROR_RAISED;
    if (imported != 1) {
        // Without breaking points or meshes shown, the interpolation redraws
        // nothing edge by edge either.
        m->display_options &= static_cast<uint16_t>(~(SHOW_BREAKING_POINTS | SHOW_MESH));
        // An error raised here is held as a code, so the hooks and options are restored and the
        // model redrawn before its message is shown.
        code = catch_error_code([&] { recalc_spacings(m); });
    }
    m->display_options = options;
    m->hooks.draw_edge = drawn.draw_edge;
    m->hooks.draw_vertex = drawn.draw_vertex;
    if (imported == 1) return;
    redraw_model(m);
    if (code != NO_ERROR_RAISED) status_printf("!%s", error_message(code));
}

// 0 when the file opens for reading, else the error number of the open.
int open_error(const std::string &name) {
    // The file is opened only to learn the error number: 0 tells ask_file_name_confirm_replace
    // that there is a file to replace, ENOENT tells confirm_create_file that there is none.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::string model_directory(const model_state *m) {
    if (m->file_name.empty()) return "";
    return split_path(m->file_name).directory;
}

}  // namespace

int ask_file_name_confirm_replace(std::string &name, const char *pattern, const char *prompt,
                                  const char *cancel_help) {
    const menu_item buttons[] = {
        {0, ANSWER_YES, "&Yes", "\"Yes\" button replaces the existing file"},
        {0, ANSWER_NO, "&No", "\"No\" button lets you type a different file name"},
        {0, ANSWER_CANCEL, "Cancel", cancel_help},
        {MENU_END, 0, nullptr, nullptr},
    };
    // The dialog works on a copy, so a cancel leaves the caller's name as it was.
    std::string chosen = name;
    for (;;) {
        if (!file_dialog(chosen, pattern, prompt, "OK")) return -1;
        std::string full;
        // A name that cannot be made absolute is used as typed.
        if (!path_absolute(chosen, full)) full = chosen;
        if (open_error(full) == 0) {
            int answer = message_box(buttons, ANSWER_YES,
                                     "Do you want to replace the existing\r%s?",
                                     name_shown(full).c_str());
            // No returns to the dialog, which still holds the refused name for editing.
            if (answer == ANSWER_NO) continue;
            if (answer != ANSWER_YES) return -1;
        }
        name = full;
        return 0;
    }
}

int ask_output_file_name(model_state *m) {
    std::string name = m->file_name;
    if (ask_file_name_confirm_replace(name, "*.mod", "Enter output file name",
                                      "\"Cancel\" button overrules saving operation") < 0)
        return -1;
    m->file_name = name;
    // The file under the new name has none of the model yet, so all of it counts as unsaved until
    // it is written.
    m->model_dirty = DIRTY_ALL;
    return 0;
}

int save_model_command(model_state *m, bool ask) {
    if ((ask || m->file_name.empty()) && ask_output_file_name(m) < 0) return -1;
    return write_model_file(m);
}

int confirm_create_file(const std::string &name) {
    static const menu_item buttons[] = {
        {0, ANSWER_YES, "OK", "\"OK\" button creates the file"},
        {0, ANSWER_CANCEL, "Cancel", "\"Cancel\" button overrules new file creation"},
        {MENU_END, 0, nullptr, nullptr},
    };
    // Only a missing file raises the question. One that exists but cannot be opened passes, and
    // load_model_or_new then leaves an empty model under its name.
    if (open_error(name) != ENOENT) return 0;
    int answer =
        message_box(buttons, ANSWER_YES, "File %s\rdoes not exist.\rDo you want to create it now?",
                    name_shown(name).c_str());
    return answer == ANSWER_YES ? 0 : -1;
}

int ask_save_model_changes(model_state *m, const char *cancel_help) {
    const menu_item buttons[] = {
        {0, ANSWER_YES, "&Yes", "\"Yes\" button confirms saving operation"},
        {0, ANSWER_NO, "&No", "\"No\" button discards all changes"},
        {0, ANSWER_CANCEL, "Cancel", cancel_help},
        {MENU_END, 0, nullptr, nullptr},
    };
    int answer = message_box(buttons, ANSWER_YES, "Do you want to save changes to\r%s?",
                             m->file_name.empty() ? "Untitled.mod"
                                                  : name_shown(m->file_name).c_str());
    // No leaves the dirty word set; the caller goes on and either replaces the model or exits.
    if (answer == ANSWER_NO) return 0;
    if (answer != ANSWER_YES) return 1;
    // A save that did not happen must stop the caller, or the changes would be lost. For an
    // untitled model, Yes followed by a cancelled name dialog gives -1 from save_model_command and
    // 1 here.
    return save_model_command(m, false) == 0 ? 0 : 1;
}

namespace {

// What the model keeps across clearing and reading: the editor's hooks and
// settings, and the page of the data files' label names.
struct model_keep {
    model_hooks hooks;
    double length_factor;
    uint16_t problem_class, display_options;
    int16_t names_page;
    std::string file_name;
};

// The values follow the field order of model_keep. problem_class and display_options share a type,
// so swapping them would still compile.
model_keep keep_of(const model_state *m) {
    return {m->hooks,           m->length_factor,    m->problem_class,
            m->display_options, m->label_names_page, m->file_name};
}

}  // namespace

void clear_model(model_state *m) {
    // Taken before model_free and written back only after model_init, so that neither call can
    // lose them. The file name is a copy of its own.
    model_keep k = keep_of(m);
    model_free(m);
    model_init(m);
    m->hooks = k.hooks;
    m->length_factor = k.length_factor;
    m->problem_class = k.problem_class;
    m->display_options = k.display_options;
    m->label_names_page = k.names_page;
    m->file_name = k.file_name;
    // The zoomed view belonged to the old model, so it is dropped before the window is applied and
    // drawn.
    modeler().zoomed = false;
    apply_model_window(m);
    redraw_model(m);
}

void load_model_or_new(model_state *m, const std::string &name) {
    clear_model(m);
    // An empty name keeps the one clear_model carried over; for New, open_model_command has
    // emptied that one already, so the model stays untitled.
    if (!name.empty()) m->file_name = name;
    // Held across the read and put back afterwards whether or not it succeeded, so the data files'
    // label names stay reachable.
    int16_t names_page = m->label_names_page;
    // The reader draws what it reads; an unreadable file leaves the empty
    // model of clear_model under its name.
    hold_overview_frame();
    bool read = !m->file_name.empty() && read_model_file(m) == 0;
    release_overview_frame();
    m->label_names_page = names_page;
    m->display_options |= SHOW_MESH;
    // The window now holds the file's limits, or the defaults when nothing was read; passing them
    // through model_set_window brings the attraction radius and tolerance into line with them.
    model_set_window(m, m->window[0], m->window[1], m->window[2], m->window[3]);
    modeler().zoomed = false;
    apply_model_window(m);
    if (!read) redraw_model(m);
    // Comes last, so that nothing the steps above mark as changed makes a freshly loaded model
    // look dirty.
    m->model_dirty = 0;
}

void open_model_command(model_state *m, bool open) {
    std::string name;
    if (open) {
        static const menu_item reread[] = {
            {0, ANSWER_YES, "&Yes", "\"Yes\" button discards all the changes made"},
            {0, ANSWER_NO, "&No", "\"No\" button cancels re-reading of the disk file"},
            {MENU_END, 0, nullptr, nullptr},
        };
        name = model_directory(m);
        if (!file_dialog(name, "*.mod", "Select file from the list", "&Open")) return;
        std::string full;
        if (path_absolute(name, full)) name = full;
        // Choosing the file already being edited means reading it again. A clean model is re-read
        // without a question.
        if (name == m->file_name) {
            if (m->model_dirty) {
                int answer =
                    message_box(reread, ANSWER_YES,
                                "Do you want to re-read file\r%s\rfrom the disk?",
                                name_shown(name).c_str());
                if (answer != ANSWER_YES) {
                    status_printf("$File: %s", name_shown(m->file_name).c_str());
                    return;
                }
                // Yes has already given up the changes, so the word is zeroed to keep the save
                // question below from being asked as well.
                m->model_dirty = 0;
            }
        } else if (confirm_create_file(name) < 0) {
            return;
        }
    }
    if (m->model_dirty &&
        ask_save_model_changes(m, "\"Cancel\" button overrules opening new file") != 0)
        return;
    // Cleared only after the save question, which needs the old name both for its text and for the
    // save itself.
    if (!open) m->file_name.clear();
    load_model_or_new(m, name);
    status_printf("$File: %s", name_shown(m->file_name).c_str());
}

int file_menu(model_state *m) {
    modeler_state &s = modeler();
    int code = popup_menu(file_items, s.file_choice);
    // Leaving the menu without a choice keeps the stored item, so the menu reopens where it last
    // did.
    if (code < 0) return -1;
    s.file_choice = code;
    switch (code) {
        case FILE_CMD_NEW:
            open_model_command(m, false);
            break;
        case FILE_CMD_OPEN:
            open_model_command(m, true);
            break;
        case FILE_CMD_IMPORT_DXF:
            import_dxf_command(m);
            break;
        case FILE_CMD_SAVE:
            save_model_command(m, false);
            break;
        case FILE_CMD_SAVE_AS:
            save_model_command(m, true);
            break;
        default:
            break;
    }
    return -1;
}

void exit_to_shell(model_state *m, bool ask) {
    static const menu_item buttons[] = {
        {0, ANSWER_YES, "OK", "OK to exit"},
        {0, ANSWER_CANCEL, "Cancel", "\"Cancel\" button overrules exit to the KARVO Shell"},
        {MENU_END, 0, nullptr, nullptr},
    };
    // For a dirty model the save question also serves as the exit confirmation, so ask matters
    // only when the model is clean.
    if (m->model_dirty) {
        if (ask_save_model_changes(m, "\"Cancel\" button overrules exit to the KARVO Shell"))
            return;
    } else if (ask) {
        if (message_box(buttons, ANSWER_YES, "Exit to the KARVO Shell?") != ANSWER_YES) return;
    }
    status_printf("Please wait one moment...");
    // This throws and does not return: the callers are unwound up to main, so none of them may
    // swallow modeler_exit_request.
    modeler_end(MODELER_EXIT_DONE);
}
