/*
 * Lets the user pick a path in a dialog window, with a name field, a list of files, a list of
 * directories and two buttons. file_dialog resolves the starting path, lays out the controls and
 * turns each event into a change of directory, name or pattern until a path is accepted or the
 * dialog is cancelled. fill_file_lists reloads either list from disk, and the list items point
 * into a file_name_store, so a store must outlive the items taken from it. The name field doubles
 * as the filter: a name with wildcards there replaces the default pattern, so it must be set
 * before the files list is filled.
 */
#include "lib/file_dialog.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/edit_field.h"
#include "lib/error.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/text.h"

// Shown in place of the names when a directory cannot be read. It is a literal, not a store copy,
// so it stays valid after the store is cleared.
static const char FILE_DIALOG_ERROR_ITEM[] = "** ERROR **";
static const char FILE_DIALOG_PARENT[] = "[..]";

// Packs zero-terminated copies one after another into pool slots; "abc" takes 4 bytes. A text that
// does not fit the room left starts a new slot and the rest of the old one goes unused. Copies
// never move, so the pointer returned holds until clear().
const char *file_name_store::add(const std::string &text) {
    size_t need = text.size() + 1;
    // Refused before anything is allocated, since a text longer than a whole slot could never be
    // placed.
    if (need > FILE_NAME_STORE_SLOT_BYTES) raise_error_code(ERR_INVALID_DATA);
    if (!chunks) chunks = pool_create(POOL_MAX_SLOT);
    if (need > room) {
        free_at = static_cast<char *>(pool_alloc(chunks)) + 1;
        room = FILE_NAME_STORE_SLOT_BYTES;
    }
    char *copy = free_at;
    std::memcpy(copy, text.c_str(), need);
    free_at += need;
    room -= need;
    return copy;
}

// Every pointer add() returned is dead after this. Zero room makes the next add() take a fresh
// slot from a new pool.
void file_name_store::clear() {
    pool_destroy(chunks);
    chunks = nullptr;
    free_at = nullptr;
    room = 0;
    failed = false;
}

// Plain byte order, so "Z" comes before "a".
int compare_names(const char *const *a, const char *const *b) { return std::strcmp(*a, *b); }

// Whether a name matches the pattern: byte for byte, or with a plain
// extension of the pattern compared without regard to case.
static bool file_name_matches(const char *pattern, const char *name) {
    // FNM_PERIOD makes a leading dot match only a literal dot, so "*" does not list ".profile".
    if (fnmatch(pattern, name, FNM_PERIOD) == 0) return true;
    path_pieces p = split_path(pattern);
    // Only an extension that is more than a dot and free of wildcards gets the second, case-blind
    // test: "*.txt" then also takes "README.TXT", with "*" matched against "README".
    if (p.extension.size() < 2 || p.extension.find_first_of("*?[") != std::string::npos)
        return false;
    path_pieces n = split_path(name);
    return fnmatch((p.directory + p.name).c_str(), n.name.c_str(), FNM_PERIOD) == 0 &&
           path_extension_is(name, p.extension);
}

// The directory entries, read whole before anything is kept. Raises ERR_IO
// when the directory cannot be read.
static std::vector<std::string> file_dialog_entries(const std::string &directory) {
    DIR *dir = opendir(directory.c_str());
    if (!dir) raise_error_code(ERR_IO);
    std::vector<std::string> names;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared before each
        // call tells them apart.
        errno = 0;
        dirent *e = readdir(dir);
        if (!e) {
            failed = errno != 0;
            break;
        }
        names.emplace_back(e->d_name);
    }
    // Closed before the raise below, which would otherwise leave the handle open.
    closedir(dir);
    if (failed) raise_error_code(ERR_IO);
    return names;
}

// With a pattern the list gets the matching regular files; with nullptr it gets the subdirectories
// in brackets, after "[..]" unless at the root. A failure does not reach the caller: it shows as
// the error item, a status line message and store.failed.
void fill_file_lists(list_box_record *list, file_name_store &store, const std::string &directory,
                     const char *pattern) {
    with_handler_frame(
        [&] {
            store.clear();
            list_clear_items(list);
            // Keeps "[..]" at index 0 out of the sort; by byte order a name such as "[#x]" would
            // come before it.
            int32_t sorted_from = 0;
            if (!pattern && directory != "/") {
                list_append_item(list, FILE_DIALOG_PARENT);
                sorted_from = 1;
            }
            std::string prefix = directory == "/" ? directory : directory + "/";
            for (const std::string &name : file_dialog_entries(directory)) {
                if (name == "." || name == "..") continue;
                struct stat st;
                // stat follows links, so a link to a directory is listed as a directory.
                if (stat((prefix + name).c_str(), &st) != 0) continue;   // a broken link
                if (!pattern) {
                    if (name[0] == '.' || !S_ISDIR(st.st_mode)) continue;
                    list_append_item(list, store.add("[" + name + "]"));
                } else if (S_ISREG(st.st_mode) && file_name_matches(pattern, name.c_str())) {
                    list_append_item(list, store.add(name));
                }
            }
            if (list->last >= sorted_from)
                std::sort(list->items + sorted_from, list->items + list->last + 1,
                          [](const char *a, const char *b) { return compare_names(&a, &b) < 0; });
        },
        [&](int code) {
            // clear() resets the failed flag, so the flag is set only after it, further down.
            store.clear();
            list_free_items(list);  // an array grown large gives its memory back
            // Appending may itself run out of memory; the inner frame stops that raise and the
            // list then just stays empty.
            catch_error_code([&] { list_append_item(list, FILE_DIALOG_ERROR_ITEM); });
            store.failed = true;
            status_printf("!%s", error_message(code));
        });
}

// Fits d into k characters, preferring whole components: "/home/user/projects/src" becomes
// "/.../projects/src" for k = 17 and "/.../src" for k = 16.
std::string shortened_directory(const std::string &d, int k) {
    if (static_cast<int>(d.size()) <= k) return d;
    // "/..." and the longest tail that starts at a '/' and fits.
    for (size_t at = d.find('/', 1); at != std::string::npos; at = d.find('/', at + 1))
        if (static_cast<int>(d.size() - at) + 4 <= k) return "/..." + d.substr(at);
    // No whole component fits, so the last k - 3 characters are kept: "/verylongname" with k = 8
    // gives "...gname". Below k = 3 the result is still the three dots, longer than k.
    int keep = k - 3 > 0 ? k - 3 : 0;
    return "..." + d.substr(d.size() - static_cast<size_t>(keep));
}

// The name is converted for display before it is shortened, so the limit counts the characters
// drawn: a control 200 pixels wide with 8-pixel cells holds 25.
void show_directory_shortened(const std::string &d, control_record *control) {
    window_record *w = &control->window;
    window_selection self(w);
    clear_current_window();
    int k = (w->x2 - w->x1 + 1) / screen_params.cell_width;
    std::string text = shortened_directory(name_shown(d), k);
    control_text_scope scope(colour_slots[SLOT_TEXT]);
    set_markup_mode(MARKUP_NONE);
    gfx_moveto(w->x1 + 1, w->y2 - 1);
    draw_text(text.c_str());
}

// Whether the dialog may show a directory: it can be listed.
static bool file_dialog_can_list(const std::string &directory) {
    DIR *dir = opendir(directory.c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

// The root already ends in a slash, so it must not get a second one.
static std::string file_dialog_join(const std::string &directory, const std::string &name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

static bool file_dialog_has_wildcards(const std::string &name) {
    return classify_file_name(name) == 2;
}

namespace {

// The dialog's state: its window and controls and what they show.
struct file_dialog_state {
    window_record window;
    control_record name_field;
    control_record directory_label;
    list_box_record files;
    list_box_record directories;
    control_record ok, cancel;
    file_name_store file_names, directory_names;
    // name_field.text points into this buffer, so it must not be resized once the field is
    // created.
    std::vector<char> name;   // the name field's buffer (the package's characters)
    std::string name_set;     // the name the dialog last put there, as the system has it
    std::string directory;    // full path
    std::string pattern;      // the default pattern

    // Covers a raise out of the dialog. On the normal path file_dialog has already released the
    // lists, so this runs a second time on emptied ones.
    ~file_dialog_state() { release_lists(); }

    // Gives the lists' memory back. Before the window goes: putting the screen
    // back under it takes a frame, and the names may hold the last ones.
    void release_lists() {
        // The items point into the stores' memory, so the lists go first.
        list_free_items(&files);
        list_free_items(&directories);
        file_names.clear();
        directory_names.clear();
    }

    // The name field as the system names it: the name last set while the
    // field still shows it, else what was typed.
    std::string name_text() const { return name_from_field(name.data(), name_set); }

    // Shows a name (the system's bytes) in the name field.
    void set_name(const std::string &text) {
        // Kept apart from the shown text, so that name_text can give back the system's exact bytes
        // as long as the field is not edited.
        name_set = text;
        std::string shown = name_shown(text);
        // The shown text is cut to the buffer, leaving room for the zero.
        size_t n = std::min(shown.size(), name.size() - 1);
        std::memcpy(name.data(), shown.data(), n);
        name[n] = '\0';
        name_field.saved_cursor = -1;
        name_field.window.style |= CONTROL_REDRAW;
    }

    // Refills the files list (with the name as pattern when it has wildcards,
    // else the default pattern) and draws it.
    void fill_files() {
        std::string n = name_text();
        std::string q = file_dialog_has_wildcards(n) ? n : pattern;
        fill_file_lists(&files, file_names, directory, q.c_str());
        redraw_control(&files.control);
    }

    void fill_directories() {
        // The null pattern selects the directories; the label is redrawn along with the list so
        // that both show the same directory.
        fill_file_lists(&directories, directory_names, directory, nullptr);
        redraw_control(&directories.control);
        show_directory_shortened(directory, &directory_label);
    }
};

}  // namespace

// Makes the typed name a file name: a name without a dot takes the default
// pattern's extension when that is a plain one.
static std::string file_dialog_with_extension(const std::string &name, const std::string &p) {
    // With the pattern "*.txt", "notes" becomes "notes.txt", while "notes." stays as typed. "*.*"
    // and "*" have no plain extension and add nothing.
    if (name.find('.') != std::string::npos) return name;
    std::string ext = split_path(p).extension;
    if (ext.size() < 2 || classify_file_name(ext) != 1) return name;
    return name + ext;
}

// Returns true with the full path written to path, or false with path untouched. The file's
// existence is not tested, so a new name is accepted too.
bool file_dialog(std::string &path, const char *default_pattern, const char *title,
                 const char *ok_label, size_t max_length) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    file_dialog_state s{};
    s.pattern = default_pattern ? default_pattern : "*";
    s.name.assign(FILE_DIALOG_MAX_PATH + 1, '\0');

    // Where it starts: the path's directory and name.
    std::string d, name;
    if (join_path_spec(d, path) != 0) d = "/";
    if (resolve_file_spec(d, &name) < 0) {
        // An unusable starting path falls back to the directory an empty spec gives, then to the
        // root.
        name.clear();
        if (join_path_spec(d = "", "") != 0) d = "/";
    }
    if (name.empty()) name = s.pattern;
    // From here on s.directory changes only to a directory that could be listed.
    if (!file_dialog_can_list(d)) d = "/";
    s.directory = d;

    // Layout: margins of m round the lists and between them and the buttons.
    int m = 2 * cw;
    int list_width = list_box_width_for_chars(14);
    int ok_chars = markup_text_length(ok_label);
    // At least 6 characters plus 2 cells of padding: "OK" gives a button 8 cells wide.
    int button_width = ((ok_chars > 6 ? ok_chars : 6) + 2) * cw;
    int width = 2 * list_width + 4 * m + button_width;
    // Room for the longest label, "Directory:", at 10 cells, and one blank cell after the margin.
    int field_x = 11 * cw + m;
    int lists_label = 13 * ch / 2;
    int lists_top = lists_label + ch / 4 + 2;
    int32_t lists_height = list_box_height_for_rows(9);
    int height = lists_top + lists_height + ch / 2;

    window_record *previous = open_dialog_window(&s.window, width, height, 0);
    print_centered_line(3 * ch / 2, "%s", title ? title : "");
    s.name_field.text = s.name.data();
    s.name_field.max_chars = static_cast<int32_t>(FILE_DIALOG_MAX_PATH);
    create_labelled_control(&s.name_field, WINDOW_EDIT_FIELD, STYLE_SHOWN, field_x, 5 * ch / 2,
                            width - m - field_x, -1, "File&name:", m, -1);
    create_labelled_control(&s.directory_label, WINDOW_LABEL, STYLE_SHOWN, field_x,
                            5 * ch - ch + 1, width - m - field_x, ch + 1, "Directory:", m, 5 * ch);
    create_labelled_control(&s.files.control, WINDOW_LIST_BOX,
                            STYLE_SHOWN | LIST_CLICK_SELECTED_ENTERS | LIST_SYSTEM_NAMES, m,
                            lists_top, list_width, static_cast<int>(lists_height), "&Files:", -1,
                            lists_label);
    create_labelled_control(&s.directories.control, WINDOW_LIST_BOX,
                            STYLE_SHOWN | LIST_CLICK_SELECTED_ENTERS | LIST_SYSTEM_NAMES,
                            list_width + 2 * m, lists_top, list_width,
                            static_cast<int>(lists_height), "&Directories:", -1, lists_label);
    int button_x = 2 * list_width + 3 * m;
    create_push_button(&s.ok, 0, button_x, lists_top, button_width, -1, ok_label);
    create_push_button(&s.cancel, 0, button_x, lists_top + 4 * ch, button_width, -1, "Cancel");

    // Must precede fill_files, which reads the name field to choose its pattern.
    s.set_name(name);
    draw_edit_field(&s.name_field);
    s.fill_files();
    s.fill_directories();
    control_record *focused = &s.name_field;
    set_focus(focused, nullptr);
    s.ok.window.style |= CONTROL_DEFAULT;
    draw_push_button(&s.ok);
    draw_push_button(&s.cancel);
    int mouse = set_mouse_mode(MOUSE_MODE_POINTER);

    bool chosen = false;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        bool button_had_focus = focused->window.type == WINDOW_PUSH_BUTTON;
        dialog_event ev = dialog_get_event(focused);
        control_record *c = ev.control;
        bool accept = false;
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && c == &s.cancel)) break;

        if (ev.code == EV_ENTER && c == &s.directories.control) {
            // Into the chosen directory.
            int32_t i = s.directories.selected;
            // Without the failed test the error item would be taken for a directory name.
            if (i >= 0 && !s.directory_names.failed) {
                std::string entry = s.directories.items[i];
                // Strips the brackets: "[src]" gives "src".
                std::string target = entry.substr(1, entry.size() - 2);
                std::string remembered;
                if (target == "..") {
                    size_t slash = s.directory.rfind('/');
                    // Going up from "/home/user" remembers "[user]", to be selected in the
                    // parent's list.
                    remembered = "[" + s.directory.substr(slash + 1) + "]";
                }
                // Resolved on a copy, so a refused directory leaves the dialog where it was.
                std::string dir = s.directory;
                if (resolve_file_spec(dir, &target) != 0 || !file_dialog_can_list(dir)) {
                    beep();
                } else {
                    s.directory = dir;
                    // A typed name or pattern survives the move without its directory part. A name
                    // equal to the selected file belongs to the old directory and gives way to the
                    // pattern; this needs the old files list, so it comes before the refill.
                    path_pieces typed = split_path(s.name_text());
                    std::string n = typed.name + typed.extension;   // its last component
                    int32_t f = s.files.selected;
                    if (n.empty() || (f >= 0 && !s.file_names.failed && n == s.files.items[f]))
                        n = s.pattern;
                    s.set_name(n);
                    s.fill_files();
                    s.fill_directories();
                    s.directories.control.window.style &= ~CONTROL_FOCUS;
                    for (int32_t k = 0; k <= s.directories.last && !remembered.empty(); k++) {
                        if (remembered == s.directories.items[k]) {
                            list_set_selection(&s.directories, k);
                            break;
                        }
                    }
                }
            }
        } else if (ev.code == EV_ENTER || (ev.code == DIALOG_ACTIVATED && c == &s.ok)) {
            accept = true;
        } else if (ev.code == DIALOG_ACTIVATED && c == &s.files.control) {
            // Choosing a file only copies its name into the field; accepting is a separate step.
            int32_t i = s.files.selected;
            if (i >= 0 && !s.file_names.failed) s.set_name(s.files.items[i]);
        }

        if (accept) {
            s.ok.window.style &= ~CONTROL_PRESSED;
            std::string dir = s.directory, typed = s.name_text();
            // Splits the typed text into a directory and what is left: 1 is a file name, 2 a
            // pattern, 0 a directory alone. A case that cannot be carried out is turned into -1
            // below.
            int kind = resolve_file_spec(dir, &typed);
            if (kind == 1) {
                std::string file = file_dialog_with_extension(typed, s.pattern);
                std::string full = file_dialog_join(dir, file);
                // A path over the caller's limit is refused like a bad name, never cut.
                if (full.size() <= max_length) {
                    if (!button_had_focus) flash_push_button(&s.ok);
                    path = full;
                    chosen = true;
                    break;
                }
                kind = -1;
            } else if (kind == 2) {
                // A pattern typed for the current directory refilters the files only; the
                // directories list and its selection stay.
                bool moved = dir != s.directory;
                if (moved && !file_dialog_can_list(dir)) {
                    kind = -1;
                } else {
                    s.directory = dir;
                    s.set_name(typed);
                    s.fill_files();
                    if (moved) s.fill_directories();
                }
            } else if (kind == 0) {
                if (!file_dialog_can_list(dir)) {
                    kind = -1;
                } else {
                    s.directory = dir;
                    s.set_name(s.pattern);
                    s.fill_files();
                    s.fill_directories();
                }
            }
            if (kind == -1) {
                beep();
                // The refused text stays in the field for correction, and the focus goes there
                // whichever control had it.
                c = &s.name_field;
            }
        }

        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        // Enter in the directories list opens a directory instead of accepting, so OK is not
        // marked as the default there, nor while Cancel has the focus.
        if (focused == &s.cancel || focused == &s.directories.control)
            s.ok.window.style &= ~CONTROL_DEFAULT;
        else
            s.ok.window.style |= CONTROL_DEFAULT;
        restore_control_states(saved);
    }

    set_mouse_mode(mouse);
    s.release_lists();
    destroy_window(&s.window);
    if (previous) select_window(previous);
    return chosen;
}
