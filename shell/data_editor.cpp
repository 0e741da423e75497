/*
 * Edits the labels of one data file held in a label store, whose three tables, one per label kind,
 * keep their entries in name order. edit_data_dialog loads the store, then turns each event into a
 * store command, a refill of the lists where needed and a pass of update_editor. The commands on a
 * label return a table index to select, or -1 for none. List rows and table rows share their
 * numbering, so the lists must be refilled after a table changes. Deleting or renaming a label
 * that the model uses empties its entry and leaves it as a placeholder.
 */
#include "shell/data_editor.h"

#include <cstring>
#include <string>

#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/error.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "shell/block_dialogs.h"
#include "shell/edge_dialogs.h"
#include "problem/label_order.h"
#include "shell/property_kit.h"
#include "shell/shell_dialogs.h"
#include "shell/stress_block_dialog.h"
#include "shell/vertex_dialogs.h"

namespace {

using property_dialog = int (*)(label_store &, char *);

// The property dialogs by kind and problem type (heat transfer statics and
// dynamics share theirs).
const property_dialog property_dialogs[LABEL_KIND_COUNT][PROBLEM_TYPE_COUNT] = {
    {edit_block_electrostatics, edit_block_magnetics, edit_block_heat, edit_block_heat,
     edit_block_stress},
    {edit_edge_electrostatics, edit_edge_magnetics, edit_edge_heat, edit_edge_heat,
     edit_edge_stress},
    {edit_vertex_electrostatics, edit_vertex_magnetics, edit_vertex_heat, edit_vertex_heat,
     edit_vertex_stress},
};

// Gives back the chunks and then the entry itself. The kind's table is not touched, so a caller
// whose row sits in a table must also remove or overwrite that slot; the pointer is dead after
// this.
void free_entry(label_store &s, char *row) {
    free_label_chunks(s, row);
    pool_free(s.entries, label_entry_bytes(row));
}

// The name with trailing blanks cut, at most 16 characters.
std::string cut_name(const char *name) {
    // strnlen stops at the full name size, so a name that fills it needs no terminator. Only
    // blanks are cut, not tabs, and a name of blanks alone comes out empty.
    std::string n(name, strnlen(name, LABEL_NAME_SIZE));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
}

// Copies the chunk chain of from onto to (which has none).
void duplicate_chunks(label_store &s, const char *from, char *to) {
    // The payload passes through a local buffer that is filled before label_append_chunk changes
    // the store. A chunk's size counts 2 bytes besides its payload: size 14 means 12 bytes to
    // copy, and size 2 means that the tag is all there is.
    for (const prop_chunk &c : prop_label_chunks(s, from)) {
        std::vector<uint8_t> data(c.size > 2 ? size_t(c.size - 2) : 0);
        chunk_cursor in{c.node, 0};
        if (!data.empty()) chunk_read_bytes(s.nodes, data.data(), data.size(), in);
        chunk_cursor out = label_append_chunk(s, to, c.size, c.tag);
        if (!data.empty()) chunk_write_bytes(s.nodes, data.data(), data.size(), out);
    }
}

// confirm_delete_label goes on only for OK's value 1; any other answer leaves the label as it is.
const menu_item ok_cancel_delete[] = {
    {0, 1, "OK", "\"Yes\" button confirms deletion"},
    {0, 2, "Cancel", "\"Cancel\" button overrules deletion"},
    {MENU_END, 0, nullptr, nullptr},
};

}  // namespace

// Trailing blanks pass, since cut_name removes them before the name is looked up: "coil " is valid
// and becomes "coil". A valid name starts with something other than a blank, so cut_name never
// makes it empty.
int valid_label_name(const char *name) {
    if (!name || !name[0]) return 0;
    if (name[0] == ' ' || name[0] == '\t') return 0;
    return std::strpbrk(name, "*?") == nullptr;
}

// Makes room first, so that a raise there leaves the rows untouched, then shifts larger rows up
// from the end until the place is free. With rows a, c, e and the new row b, e and c move up and b
// lands at index 1. A row that compares equal to an old one goes after it. Indexes from the
// returned one upwards now name other labels.
int insert_label_sorted(label_store &s, char *row, int kind) {
    label_table &t = s.tables[kind];
    reserve_label_table(s, kind, t.count + 1);
    int i = t.count;
    while (i > 0 && compare_label_entries(t.rows[i - 1], row) > 0) {
        t.rows[i] = t.rows[i - 1];
        i--;
    }
    t.rows[i] = row;
    t.count++;
    s.changed = 1;
    return i;
}

// Closes the gap in the pointer table and nothing more: the entry is neither freed nor read, and
// the changed flag is left to the caller. An index outside the table is ignored.
void remove_label_entry(label_store &s, int index, int kind) {
    label_table &t = s.tables[kind];
    if (index < 0 || index >= t.count) return;
    // With 5 rows and index 2, the 2 pointers behind it move down; for the last row the length is
    // 0.
    std::memmove(&t.rows[index], &t.rows[index + 1], sizeof(char *) * size_t(t.count - index - 1));
    t.count--;
}

// Runs the dialog on the entry itself. An entry for a new name stays out of the table until the
// dialog ends with OK, so cancelling needs no more than freeing it.
int edit_label_properties(label_store &s, const char *name, int kind) {
    std::string n = cut_name(name);
    int index = find_label(s, n.c_str(), kind);
    char *row =
        index >= 0 ? s.tables[kind].rows[index] : new_label_entry(s, n.c_str(), 0, LABEL_DEFINED);
    // Noted before the dialog runs, because the mark is overwritten after OK.
    bool placeholder = label_mark(row) == LABEL_PLACEHOLDER;
    int type = s.problem->header.type;
    int result = -1;
    // The error is held back here so that the entry of a new name can be freed before it is raised
    // again.
    int code = catch_error_code([&] { result = property_dialogs[kind][type](s, row); });
    if (code != NO_ERROR_RAISED || result != 0) {
        if (index < 0) free_entry(s, row);
        if (code != NO_ERROR_RAISED) raise_error_code(code);
        status_printf("Edit problem data");
        // A cancelled dialog on an existing label still returns its index, so the editor keeps it
        // selected; for a new name this is -1.
        return index;
    }
    // Turning a placeholder into a defined label changes the data even if the dialog stored no
    // chunk.
    if (placeholder) s.changed = 1;
    // A block with no chunks counts as excluded from the problem, while an edge or vertex with
    // none is an ordinary defined label.
    row[0] = (kind == KIND_BLOCK && label_first_chunk(row) == 0) ? LABEL_EXCLUDED : LABEL_DEFINED;
    status_printf("Edit problem data");
    if (index < 0) return insert_label_sorted(s, row, kind);
    return index;
}

// The loop asks until it has a name that is free, and the store is changed only after it. Copying
// duplicates the chunk chain, while renaming hands the chain over to the target entry. What
// becomes of the source's entry then depends on whether the model uses the label.
int copy_rename_label_dialog(label_store &s, int kind, int index, int mode) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    char *source = s.tables[kind].rows[index];
    std::string old_name = label_name(source);
    int width = 44 * cw, height = 9 * ch;
    prop_dialog_frame frame(
        width, height,
        prop_title(mode == 0 ? "Copy Label '%s'" : "Rename Label '%s'", old_name.c_str()));
    char text[LABEL_NAME_SIZE + 1];
    std::snprintf(text, sizeof text, "%s", old_name.c_str());
    control_record field{}, ok{}, cancel{};
    field.text = text;
    field.max_chars = LABEL_NAME_SIZE;
    const char *label = mode == 0 ? "&To Label:" : "New Label &Name:";
    int field_x = (markup_text_length(label) + 3) * cw;
    create_labelled_control(&field, WINDOW_EDIT_FIELD, STYLE_SHOWN | EDIT_RETURN_EACH_CHANGE,
                            field_x, 3 * ch, edit_field_width_for_chars(LABEL_NAME_SIZE + 1), -1,
                            label, 2 * cw, -1);
    create_push_button(&ok, STYLE_SHOWN | CONTROL_DEFAULT, width / 2 - 11 * cw, height - 5 * ch / 2,
                       10 * cw, -1, "OK");
    create_push_button(&cancel, STYLE_SHOWN, width / 2 + cw, height - 5 * ch / 2, 10 * cw, -1,
                       "Cancel");
    const char *prompt = mode == 0 ? "Enter the destination label name" : "Enter new label name";
    status_printf("%s", prompt);
    control_record *focused = &field;
    set_focus(focused, nullptr);
    redraw_control(focused);
    std::string target_name;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        // Leaving here needs no cleanup, as no entry has been made yet.
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &cancel)) return -1;
        bool valid = valid_label_name(text);
        prop_enable(ok, valid);
        // Enter accepts from any control except Cancel. An invalid name is not accepted even then,
        // because valid is tested too.
        bool accept = (ev.code == EV_ENTER && focused != &cancel) ||
                      (ev.code == DIALOG_ACTIVATED && ev.control == &ok);
        if (accept && valid) {
            target_name = cut_name(text);
            int found = find_label(s, target_name.c_str(), kind);
            // A placeholder's name may be taken, since the model uses it but no data stand behind
            // it. The label's own old name is refused like any other defined name.
            if (found >= 0 && label_mark(s.tables[kind].rows[found]) != LABEL_PLACEHOLDER) {
                status_printf(mode == 0 ? "!This label already exists"
                                        : "!This label name already exists");
                // The button is released by hand because the dialog stays open after the message.
                ok.window.style &= ~CONTROL_PRESSED;
            } else {
                break;
            }
        }
        prop_move_focus(focused, ev.control, ok);
        restore_control_states(saved);
    }

    // The target: a placeholder of that name reused, else a new entry.
    label_table &t = s.tables[kind];
    int found = find_label(s, target_name.c_str(), kind);
    char *target = found >= 0 ? t.rows[found] : nullptr;
    bool reused = target != nullptr;
    if (!target) target = new_label_entry(s, target_name.c_str(), 0, LABEL_DEFINED);
    // The mark goes with the data, so the copy of an excluded block is excluded too and a reused
    // placeholder becomes defined.
    target[0] = source[0];
    // A label the model uses must keep an entry under its old name, so renaming it leaves a
    // placeholder there. Otherwise the old entry goes away.
    bool in_model = label_in_model(source);
    if (mode == 0 || in_model) {
        if (mode == 0) {
            int code = catch_error_code([&] { duplicate_chunks(s, source, target); });
            if (code != NO_ERROR_RAISED) {
                // Undoes a half-made copy before the error goes on: the partial chain is freed,
                // then a reused entry becomes a placeholder again and a new one is given back. The
                // new one is not in the table yet, so no slot needs closing.
                free_label_chunks(s, target);
                if (reused)
                    target[0] = LABEL_PLACEHOLDER;
                else
                    free_entry(s, target);
                raise_error_code(code);
            }
        } else {
            // The chain changes hands by its head alone. Clearing the source's head keeps the
            // chain from having two owners, which would free it twice.
            label_set_first_chunk(target, label_first_chunk(source));
            label_set_first_chunk(source, 0);
            source[0] = LABEL_PLACEHOLDER;
        }
        // A reused placeholder already has its slot; inserting it again would list the label
        // twice.
        if (!reused) insert_label_sorted(s, target, kind);
    } else {
        label_set_first_chunk(target, label_first_chunk(source));
        // Must come before free_entry, which frees whatever chain the source still holds and would
        // take the target's data with it.
        label_set_first_chunk(source, 0);
        int slot = index;
        free_entry(s, source);
        // A reused target has a slot of its own, so the source's slot is closed. A new target
        // takes over the source's slot, which no longer fits its name, hence the sort below.
        if (reused)
            remove_label_entry(s, slot, kind);
        else
            t.rows[slot] = target;
        sort_labels(s, kind);
    }
    s.changed = 1;
    // Looked up afresh, because inserting, removing and sorting all shift indexes.
    return find_label(s, target_name.c_str(), kind);
}

// The chunks go in either case, and the entry too unless the model uses the label. After a removal
// the returned index names the label that followed; if the last row went, it lies past the end and
// fill_list selects nothing.
int confirm_delete_label(label_store &s, int kind, int index) {
    char *row = s.tables[kind].rows[index];
    if (message_box(ok_cancel_delete, 1, "Do you want to delete label '%s'", label_name(row)) != 1)
        return -1;
    free_label_chunks(s, row);
    if (label_in_model(row)) {
        row[0] = LABEL_PLACEHOLDER;
    } else {
        free_entry(s, row);
        remove_label_entry(s, index, kind);
    }
    s.changed = 1;
    return index;
}

// path goes in as the problem's data directory and comes back as the chosen file. The pattern
// takes the extension of the current problem type, so the dialog offers files of that type.
int merge_data_dialog(label_store &s) {
    status_printf("Type or select the filename from which you want to merge data");
    std::string path = split_path(s.problem->data_name).directory;
    std::string pattern = std::string("*") + data_file_extension(s.problem->header.type);
    if (shell_file_dialog(path, pattern.c_str(), "Merge data from file", "OK") != 0) return -1;
    return load_data_file(s, path.c_str(), 1, 0);
}

// ---------------------------------------------------------------------------
// The editor's dialog

namespace {

// The order is shared with button_labels and also sets each button's place in the rows of three.
enum editor_button { B_CLOSE, B_OPEN, B_RENAME, B_MERGE, B_DELETE, B_COPY, B_SAVE_AS, B_COUNT };

const char *const button_labels[B_COUNT] = {"Close",   "&Open...", "&Rename...", "&Merge...",
                                            "&Delete", "&Copy...", "Save &As..."};

// The state of one run of the dialog. The field edits text in place through a pointer, so the
// structure must stay where it is while the dialog runs. typed decides who leads: when false the
// field shows the selected label's name, when true the selection follows what the user typed.
// found is worked out again by update_editor after each event, and the commands rely on it.
struct editor {
    label_store *s;
    std::string path;
    control_record radios[LABEL_KIND_COUNT];
    list_box_record lists[LABEL_KIND_COUNT];
    control_record field;
    char text[LABEL_NAME_SIZE + 1];
    control_record status;
    control_record buttons[B_COUNT];
    int kind;    // current kind
    bool typed;  // the user typed the field's text
    int found;   // index of the field's label, -1 none
    // The text last drawn, compared by address.
    const char *status_text;
};

// Appends the rows in table order, which is what makes a list index usable as a table index. A
// selection past the end becomes none, so index 0 can be asked for on an empty table.
void fill_list(editor &e, int kind, int selected) {
    list_box_record &l = e.lists[kind];
    list_clear_items(&l);
    label_table &t = e.s->tables[kind];
    for (int32_t i = 0; i < t.count; i++) list_append_item(&l, t.rows[i]);
    list_set_selection(&l, selected < t.count ? selected : -1);
    l.control.window.style |= CONTROL_REDRAW;
}

// Skips the drawing when the same string is already shown. The pointer itself is kept, both here
// and as the control's label, so the text must outlive the call; the callers pass literals.
void draw_status_text(editor &e, const char *text) {
    if (e.status_text == text) return;
    e.status_text = text;
    e.status.label = text;
    window_selection sel(&e.status.window);
    clear_current_window();
    if (text[0]) draw_control_label(&e.status);
}

// The rules after every event: the field, the buttons, the status text and
// the selection follow the field's label.
void update_editor(editor &e) {
    label_store &s = *e.s;
    list_box_record &l = e.lists[e.kind];
    // The comparison with the present text avoids redrawing the field after events that did not
    // change the selection.
    if (!e.typed) {
        const char *name = l.selected >= 0 ? label_name(s.tables[e.kind].rows[l.selected]) : "";
        if (std::strcmp(name, e.text) != 0) {
            std::snprintf(e.text, sizeof e.text, "%s", name);
            e.field.window.style |= CONTROL_REDRAW;
        }
    }
    bool valid = valid_label_name(e.text);
    e.found = valid ? find_label(s, cut_name(e.text).c_str(), e.kind) : -1;
    // A valid name that is not in the table will make a new entry, so the button offers to add it.
    // A placeholder is already in the table and is opened.
    const char *open = valid && e.found < 0 ? "&Add..." : "&Open...";
    if (e.buttons[B_OPEN].label != open) {
        e.buttons[B_OPEN].label = open;
        e.buttons[B_OPEN].window.style |= CONTROL_REDRAW;
    }
    prop_enable(e.buttons[B_OPEN], valid);
    // With no label found the mark falls back to placeholder, which keeps the row from being read
    // at index -1.
    char mark = e.found >= 0 ? label_mark(s.tables[e.kind].rows[e.found]) : LABEL_PLACEHOLDER;
    bool defined = e.found >= 0 && mark != LABEL_PLACEHOLDER;
    // A placeholder has no data to rename, delete or copy, but it can be opened to define it. An
    // excluded block counts as defined.
    for (int b : {B_RENAME, B_DELETE, B_COPY}) prop_enable(e.buttons[b], defined);
    draw_status_text(e, e.found < 0                 ? ""
                        : mark == LABEL_PLACEHOLDER ? "- undefined data"
                        : mark == LABEL_EXCLUDED    ? "- excluded block"
                                                    : "");
    // Moves the selection to a name typed in full. While the typed name matches nothing, the old
    // selection stays.
    if (e.found >= 0 && l.selected != e.found) list_set_selection(&l, e.found);
}

// Clears the selection of the list being left, so that the labels of two kinds are never marked
// together, and brings the radio buttons into line. The event loop lowers typed after a change of
// kind, so the field then follows the new list.
void set_kind(editor &e, int kind) {
    if (kind == e.kind) return;
    list_set_selection(&e.lists[e.kind], -1);
    e.kind = kind;
    for (int k = 0; k < LABEL_KIND_COUNT; k++) prop_set_checked(e.radios[k], k == kind);
    if (!e.typed) {
        e.text[0] = '\0';
        e.field.window.style |= CONTROL_REDRAW;
    }
}

// After a command that returned an index: every list refreshed, the index
// selected in the current kind's.
void refresh_lists(editor &e, int index) {
    for (int k = 0; k < LABEL_KIND_COUNT; k++) fill_list(e, k, k == e.kind ? index : -1);
    if (e.lists[e.kind].last < 0) {
        e.text[0] = '\0';
        e.field.window.style |= CONTROL_REDRAW;
    }
    // Lets the field take the name of the row just selected; otherwise the text typed for the
    // command would stay in charge.
    e.typed = false;
}

}  // namespace

int edit_data_dialog(problem_state &p, int mode) {
    const std::string &path = mode == DATA_EDIT_LIBRARY ? p.library_name : p.data_name;
    if (path.empty()) return -1;
    label_store store{};
    // Destroys the store on each return below, including the one after a failed load.
    struct store_guard {
        label_store &s;
        ~store_guard() { destroy_label_store(s); }
    } guard{store};
    // Set before loading; the commands also read the problem type through it.
    store.problem = &p;
    // Only the problem's own data file gets the model's labels as placeholders; a library is
    // listed as it stands.
    if (load_data_file(store, path.c_str(), 0, mode == DATA_EDIT_DATA) != 0) return -1;

    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int width = 72 * cw;
    int list_rows = 10;
    int list_y = 4 * ch + ch / 2;
    int field_y = list_y + list_box_height_for_rows(list_rows) + 3 * ch / 2;
    int buttons_y = field_y + 5 * ch / 2;
    int bh = screen_params.button_height;
    // Seven buttons at three to a row need three rows, hence the factor 3.
    int height = buttons_y + 3 * (bh + ch / 2) + ch;
    prop_dialog_frame frame(
        width, height,
        prop_title("Properties Description File: %s", split_path(path).name.c_str()) +
            split_path(path).extension);
    editor e{};
    e.s = &store;
    e.path = path;
    e.kind = KIND_BLOCK;
    e.status_text = "";
    static const char *const radio_labels[LABEL_KIND_COUNT] = {"&Block Labels", "&Edge Labels",
                                                               "&Vertex Labels"};
    int column = 23 * cw;
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        int x = 2 * cw + k * column;
        create_radio_button(&e.radios[k], STYLE_SHOWN | (k == 0 ? CONTROL_CHECKED : 0), x,
                            5 * ch / 2, -1, -1, radio_labels[k], 1);
        create_list_box(&e.lists[k], STYLE_SHOWN, x, list_y, list_box_width_for_chars(19),
                        list_box_height_for_rows(list_rows));
        // Starts with the first block selected; the other two lists start without a selection.
        fill_list(e, k, k == 0 ? 0 : -1);
        redraw_control(&e.lists[k].control);
    }
    e.field.text = e.text;
    e.field.max_chars = LABEL_NAME_SIZE;
    create_labelled_control(&e.field, WINDOW_EDIT_FIELD, STYLE_SHOWN | EDIT_RETURN_EACH_CHANGE,
                            10 * cw, field_y, edit_field_width_for_chars(LABEL_NAME_SIZE + 1), -1,
                            "&Label:", 2 * cw, -1);
    create_labelled_control(&e.status, WINDOW_LABEL, STYLE_SHOWN, 30 * cw, field_y, 20 * cw,
                            edit_field_height(), "", 30 * cw + 1,
                            field_y + (edit_field_height() + ch) / 2 - 1);
    for (int b = 0; b < B_COUNT; b++) {
        // Button 4, for example, falls in column 1 of row 1: x is 28 cells and y one button height
        // and a half line below buttons_y.
        int x = 6 * cw + (b % 3) * 22 * cw, y = buttons_y + (b / 3) * (bh + ch / 2);
        unsigned style = STYLE_SHOWN;
        // These depend on a label being named, so they start disabled and update_editor enables
        // them.
        if (b == B_OPEN || b == B_RENAME || b == B_DELETE || b == B_COPY) style |= STYLE_DISABLED;
        create_push_button(&e.buttons[b], style, x, y, 16 * cw, -1, button_labels[b]);
    }
    control_record *focused = &e.lists[0].control;
    if (e.lists[0].last < 0) focused = &e.field;
    {
        std::vector<uint16_t> saved = save_control_states();
        set_focus(focused, nullptr);
        update_editor(e);
        restore_control_states(saved);
    }
    status_printf("Edit problem data");

    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        int kind_before = e.kind;
        dialog_event ev = dialog_get_event(focused);
        int index = -1;  // the index a command returned, -1 none
        control_record *c = ev.control;
        auto pressed = [&](int b) { return ev.code == DIALOG_ACTIVATED && c == &e.buttons[b]; };
        // The kind follows the radios and the list that gets the focus.
        for (int k = 0; k < LABEL_KIND_COUNT; k++) {
            // A list that receives the event brings its kind with it. A radio button counts only
            // while checked, so an event from an unchecked one does not switch the kind.
            if (c == &e.lists[k].control) set_kind(e, k);
            if (c == &e.radios[k] && prop_checked(e.radios[k])) set_kind(e, k);
        }
        if (e.kind != kind_before) e.typed = false;
        // Counts as typing only if the field already had the focus, so just moving into it does
        // not cut it loose from the list.
        if (ev.code == DIALOG_ACTIVATED && c == &e.field && focused == &e.field) e.typed = true;
        if (ev.code == DIALOG_ACTIVATED && c == &e.lists[e.kind].control) e.typed = false;

        bool open_enabled = !(e.buttons[B_OPEN].window.style & STYLE_DISABLED);
        if (ev.code == EV_ESC || pressed(B_CLOSE)) {
            e.buttons[B_CLOSE].window.style &= ~CONTROL_PRESSED;
            // The editor closes only when this returns 0; with any other result the loop goes on
            // with the store intact.
            if (save_data_file(store, path.c_str(), 0) == 0) break;
            status_printf("Edit problem data");
        } else if ((ev.code == EV_ENTER && open_enabled &&
                    (focused == &e.field || focused == &e.lists[e.kind].control)) ||
                   pressed(B_OPEN)) {
            e.buttons[B_OPEN].window.style &= ~CONTROL_PRESSED;
            // A new name that was cancelled gives -1, so the lists are left alone and the typed
            // text remains for another try.
            index = edit_label_properties(store, e.text, e.kind);
        } else if (ev.code == EV_INS) {
            // Sends the focus to the field, ready for a name to be typed.
            c = &e.field;
        } else if ((ev.code == EV_DEL && !(e.buttons[B_DELETE].window.style & STYLE_DISABLED) &&
                    focused != &e.field) ||
                   pressed(B_DELETE)) {
            e.buttons[B_DELETE].window.style &= ~CONTROL_PRESSED;
            if (e.found >= 0) index = confirm_delete_label(store, e.kind, e.found);
        } else if (pressed(B_RENAME) || pressed(B_COPY)) {
            int b = pressed(B_RENAME) ? B_RENAME : B_COPY;
            e.buttons[b].window.style &= ~CONTROL_PRESSED;
            if (e.found >= 0)
                index = copy_rename_label_dialog(store, e.kind, e.found, b == B_RENAME ? 1 : 0);
            status_printf("Edit problem data");
        } else if (pressed(B_MERGE)) {
            e.buttons[B_MERGE].window.style &= ~CONTROL_PRESSED;
            // A merge can alter all three tables and yields no index to select, so the lists are
            // refilled here with nothing selected.
            if (merge_data_dialog(store) == 0) {
                for (int k = 0; k < LABEL_KIND_COUNT; k++) fill_list(e, k, -1);
                e.typed = false;
            }
        } else if (pressed(B_SAVE_AS)) {
            e.buttons[B_SAVE_AS].window.style &= ~CONTROL_PRESSED;
            save_data_file(store, path.c_str(), 1);
        }
        // After a command that names a label the focus goes to the current list, whatever button
        // started it.
        if (index >= 0) {
            refresh_lists(e, index);
            c = &e.lists[e.kind].control;
        }
        // A button may have become disabled since it was pressed; the focus then stays where it
        // was.
        if (c->window.style & STYLE_DISABLED) c = focused;
        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        // Runs after the command and the focus change, so that the buttons, the status text and
        // found match the store before the next event is read.
        update_editor(e);
        restore_control_states(saved);
    }
    for (list_box_record &l : e.lists) list_free_items(&l);
    return 0;
}
