// The Label pull-down and the label dialog.
#include "modeler/label_menu.h"

#include <algorithm>
#include <cstring>

#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "modeler/edit_menus.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "model/geometry.h"
#include "modeler/info_menu.h"
#include "modeler/model_draw.h"
#include "modeler/modeler_startup.h"
#include "modeler/picking.h"
#include "problem/label_order.h"

namespace {

// Gives labels to blocks, edges and vertices, and selects objects by label. label_menu loops over
// a popup and hands each choice to a command; a command walks the objects through for_kind or
// takes a picked one, asks for a name with label_dialog, and turns the text into an index with
// label_dialog_result before set_label_of stores it. The negative codes LABEL_NONE, LABEL_MIXED
// and LABEL_NO_CHANGE travel the same path as real indices, so the sign is tested before
// model_label is called. Selection flags in the records and the selected counts in the model must
// change together.
const char *const UNLABELLED = "  (unlabelled)";

// The codes from LABEL_CMD_SELECT on must agree with label_menu_code, since label_menu switches on
// them. The separator and the end mark have no text, which is how the loop that disables items
// tells them apart.
const menu_item label_items[] = {
    {0, 0, "&File...", "Creates, opens or saves model, imports DXF file"},
    {0, 1, "&Options...", "Sets visibility options and attraction distance"},
    {0, 2, "&Zoom...", "Changes view parameters"},
    {0, 3, "&Info...", "Displays detailed model info"},
    {MENU_SEPARATOR, 4, nullptr, nullptr},
    {0, LABEL_CMD_SELECT, "&Select...", "Selects or unselects objects"},
    {0, LABEL_CMD_SELECTED, "Label Se&lected", "Assigns label to selected objects"},
    {0, LABEL_CMD_BLOCKS, "Label &Blocks", "Assigns labels to blocks"},
    {0, LABEL_CMD_EDGES, "Label &Edges", "Assigns labels to edges"},
    {0, LABEL_CMD_VERTICES, "Label &Vertices", "Assigns labels to vertices"},
    {0, LABEL_CMD_FIND, "Fi&nd Label...", "Selects objects by label value"},
    {MENU_END, 0, nullptr, nullptr},
};
constexpr int LABEL_ITEM_COUNT = sizeof label_items / sizeof label_items[0];

// A block chained to another one carries its head's index in owner, so a negative owner marks a
// head. The outer block is a head too and has to be excluded by its index.
bool block_proper(const model_state *m, int32_t b) {
    return b != m->outer_block && model_block(m, b)->owner < 0;
}

// Row order of the list: names beginning with a blank (the unlabelled row)
// first, the rest in the package's name order.
bool row_before(const std::string &a, const std::string &b) {
    // If one name begins with a blank and the other does not, that alone decides. The name
    // comparison is reached when both or neither do, so the order stays consistent for std::sort.
    bool ab = !a.empty() && a[0] == ' ', bb = !b.empty() && b[0] == ' ';
    if (ab != bb) return ab;
    return compare_names_cp866(a.c_str(), b.c_str()) < 0;
}

// The label dialog: the field "&Label:" with text and the list of rows.
// Returns false on Esc; text holds the accepted name.
bool label_dialog(std::string &text, const std::vector<std::string> &rows) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    window_record window;
    control_record field{};
    list_box_record list{};
    // The buffer starts zeroed and is one byte longer than the longest name, so the strncpy below
    // leaves a terminator even when the text fills all LABEL_NAME_SIZE bytes.
    char buffer[LABEL_NAME_SIZE + 1] = {};
    std::strncpy(buffer, text.c_str(), LABEL_NAME_SIZE);
    int m = 2 * cw;
    // Two characters more than the longest name. The margin m is then added on both sides of the
    // list to give the window's width.
    int list_width = list_box_width_for_chars(LABEL_NAME_SIZE + 2);
    int width = list_width + 2 * m;
    int32_t list_height = list_box_height_for_rows(8);
    int list_top = 5 * ch;
    int height = list_top + static_cast<int>(list_height) + ch;
    window_record *previous = open_dialog_window(&window, width, height, 0);
    field.text = buffer;
    field.max_chars = LABEL_NAME_SIZE;
    create_labelled_control(&field, WINDOW_EDIT_FIELD, STYLE_SHOWN | EDIT_RETURN_EACH_CHANGE, m,
                            2 * ch, edit_field_width_for_chars(LABEL_NAME_SIZE + 1), -1,
                            "&Label:", m, 2 * ch - ch / 4);
    create_labelled_control(
        &list.control, WINDOW_LIST_BOX, STYLE_SHOWN | LIST_CLICK_SELECTED_ENTERS, m, list_top,
        list_width, static_cast<int>(list_height), "&Existing Labels:", m, list_top - ch / 4);
    for (const std::string &r : rows) list_append_item(&list, r.c_str());
    // Created empty, the list was drawn disabled; redrawn with its rows it
    // takes the focus by Tab and its hot key again.
    redraw_control(&list.control);
    draw_edit_field(&field);
    status_printf("Enter the label name");
    control_record *focused = &field;
    set_focus(focused, nullptr);
    int mouse = set_mouse_mode(MOUSE_MODE_POINTER);
    bool accepted = false;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        control_record *c = ev.control;
        if (ev.code == EV_ESC) break;
        // A row picked in the list is copied into the field; the dialog still waits for Enter,
        // which reads the field and not the list.
        if (ev.code == DIALOG_ACTIVATED && c == &list.control && list.selected >= 0) {
            const char *row = list.items[list.selected];
            // Row 0 is the unlabelled row: its text is for display, and choosing it empties the
            // field. Its leading blanks would fail label_name_valid anyway.
            std::strncpy(buffer, row == rows[0] ? "" : row, LABEL_NAME_SIZE);
            buffer[LABEL_NAME_SIZE] = '\0';
            field.saved_cursor = -1;
            draw_edit_field(&field);
        } else if (ev.code == DIALOG_ACTIVATED && c == &field) {
            // Typing moves the list to the first row not before the name.
            std::string typed = buffer;
            // Starts at 1 to pass over the unlabelled row. With rows "Air" and "Iron" at 1 and 2,
            // typing "C" steps past "Air" and stops at k = 2. When each name sorts before the
            // typed one, k runs past list.last and the selection stays where it was.
            int32_t k = 1;
            while (k <= list.last && row_before(list.items[k], typed)) k++;
            if (k <= list.last) list_set_selection(&list, k);
        } else if (ev.code == EV_ENTER) {
            // Text is written only for a valid name, so after Esc the caller's string is
            // unchanged. An invalid name keeps the dialog open and sends the focus back to the
            // field.
            if (label_name_valid(buffer)) {
                text = buffer;
                accepted = true;
                break;
            }
            status_printf("!Invalid label");
            c = &field;
        }
        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        restore_control_states(saved);
    }
    set_mouse_mode(mouse);
    list_free_items(&list);
    destroy_window(&window);
    select_window(previous);
    return accepted;
}

// The label dialog for objects whose label is index (or LABEL_MIXED).
int32_t label_object_dialog(model_state *m, int32_t index, int kind) {
    // Objects with different labels show "?", which label_dialog_result reads as no change, so
    // pressing Enter at once leaves their labels alone. Unlabelled objects show an empty field.
    std::string text = index == LABEL_MIXED ? "?"
                       : index >= 0         ? std::string(model_label(m, index)->name)
                                            : std::string();
    if (!label_dialog(text, fill_label_list(m, kind))) return LABEL_NO_CHANGE;
    return label_dialog_result(m, index, text);
}

void set_vertex_label(model_state *m, int32_t v, int32_t label) {
    model_vertex(m, v)->label = static_cast<int16_t>(label);
}

// Calls visit(index, selected, label) for the objects of one kind that the user can label. Chained
// blocks, the outer block and auxiliary edges and vertices are passed over. The next index is
// asked for after visit returns, so visit must not remove the record it is given.
template <typename F>
void for_kind(model_state *m, int kind, F visit) {
    if (kind == LABEL_KIND_BLOCK) {
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
            if (block_proper(m, b))
                visit(b, model_block(m, b)->flags & BLOCK_SELECTED, model_block(m, b)->label);
    } else if (kind == LABEL_KIND_EDGE) {
        for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
            if (!(model_edge(m, e)->flags & EDGE_AUX))
                visit(e, model_edge(m, e)->flags & EDGE_SELECTED, model_edge(m, e)->label);
    } else {
        for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
            if (!(model_vertex(m, v)->flags & VERTEX_AUX))
                visit(v, model_vertex(m, v)->flags & VERTEX_SELECTED, model_vertex(m, v)->label);
    }
}

// Blocks and edges go through functions that also reach the pieces belonging to them; a vertex has
// just its own record.
void set_label_of(model_state *m, int kind, int32_t k, int32_t label) {
    if (kind == LABEL_KIND_BLOCK)
        set_block_label(m, k, label);
    else if (kind == LABEL_KIND_EDGE)
        set_edge_label(m, k, label);
    else
        set_vertex_label(m, k, label);
}

// Opens one dialog for each kind that has selected objects, in the order blocks, edges, vertices.
// Esc in one dialog skips that kind and goes on to the next.
void label_selected_objects(model_state *m) {
    editor_block *outer = model_block(m, m->outer_block);
    // The outer block cannot be labelled and for_kind does not visit it, so its selection is
    // dropped here, with the count lowered in step with the flag.
    if (outer->flags & BLOCK_SELECTED) {
        outer->flags &= static_cast<uint16_t>(~BLOCK_SELECTED);
        m->selected_blocks--;
    }
    for (int kind = 0; kind < 3; kind++) {
        int32_t common = LABEL_NO_CHANGE;
        bool any = false;
        // Finds the label the selected objects share. Labels 4, 4, 7 give 4, 4, LABEL_MIXED; a
        // later 7 still differs from LABEL_MIXED, so the result stays mixed.
        for_kind(m, kind, [&](int32_t, bool selected, int16_t label) {
            if (!selected) return;
            if (!any)
                common = label;
            else if (common != label)
                common = LABEL_MIXED;
            any = true;
        });
        if (!any) continue;
        int32_t result = label_object_dialog(m, common, kind);
        if (result == LABEL_NO_CHANGE) continue;
        // The indices are gathered first and the labels written afterwards, so that set_label_of
        // does not change records while for_kind is walking them.
        std::vector<int32_t> chosen;
        for_kind(m, kind, [&](int32_t k, bool selected, int16_t) {
            if (selected) chosen.push_back(k);
        });
        for (int32_t k : chosen) set_label_of(m, kind, k, result);
    }
}

// Labels one picked object after another until a pick returns a negative index. The selection is
// cleared first, so the highlight marks just the object being labelled.
void label_by_picks(model_state *m, int kind) {
    unselect_all(m);
    for (;;) {
        int32_t k;
        if (kind == LABEL_KIND_BLOCK) {
            k = pick_block(m, "Pick a block to change its label");
            if (k < 0) break;
            // The outer block takes no label, so picking it simply asks again.
            if (k == m->outer_block) continue;
            draw_block(m, k, DRAW_HIGHLIGHT);
        } else if (kind == LABEL_KIND_EDGE) {
            k = pick_edge(m, "Pick an edge to change its label");
            if (k < 0) break;
            draw_whole_edge(m, k, DRAW_HIGHLIGHT);
        } else {
            k = pick_vertex(m, "Pick a vertex to change its label");
            if (k < 0) break;
            draw_vertex(m, k, DRAW_HIGHLIGHT);
        }
        // The current label goes to the dialog as its starting text, and an unchanged text then
        // counts as no change.
        int16_t current = kind == LABEL_KIND_BLOCK  ? model_block(m, k)->label
                          : kind == LABEL_KIND_EDGE ? model_edge(m, k)->label
                                                    : model_vertex(m, k)->label;
        int32_t result = label_object_dialog(m, current, kind);
        if (result != LABEL_NO_CHANGE) set_label_of(m, kind, k, result);
        // The highlight is taken off whether or not the label changed. For a block this means
        // redrawing the whole model, for an edge or vertex just that object.
        if (kind == LABEL_KIND_BLOCK)
            redraw_model(m);
        else if (kind == LABEL_KIND_EDGE)
            draw_whole_edge(m, k, DRAW_NORMAL);
        else
            draw_vertex(m, k, DRAW_NORMAL);
    }
}

// Find Label: the kind by radio buttons and the label from the list.
void find_label_command(model_state *m) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    window_record window;
    control_record radios[3] = {};
    list_box_record list{};
    static const char *const kinds[3] = {"&Blocks", "&Edges", "&Vertices"};
    int mg = 2 * cw;
    int list_width = list_box_width_for_chars(LABEL_NAME_SIZE + 2);
    int32_t list_height = list_box_height_for_rows(8);
    int width = list_width + 14 * cw + 3 * mg;
    int height = static_cast<int>(list_height) + 4 * ch;
    window_record *previous = open_dialog_window(&window, width, height, 0);
    for (int i = 0; i < 3; i++)
        create_radio_button(&radios[i], STYLE_SHOWN | (i == 0 ? CONTROL_CHECKED : 0), mg,
                            2 * ch + i * 2 * ch, -1, -1, kinds[i]);
    // The radio buttons take the 14 cells left of the list. With cw = 8, mg is 16 and list_x is
    // 112 + 32 = 144; the window is list_width + 160 wide, which leaves a margin of 16 to the
    // right.
    int list_x = 14 * cw + 2 * mg;
    create_labelled_control(&list.control, WINDOW_LIST_BOX, STYLE_SHOWN, list_x, 2 * ch, list_width,
                            static_cast<int>(list_height), "&Labels:", list_x, 2 * ch - ch / 4);
    int kind = 0;
    std::vector<std::string> rows;
    // Rebuilds the list for the current kind and selects row 0, so a label chosen for the former
    // kind does not carry over to the new one.
    auto fill = [&] {
        rows = fill_label_list(m, kind);
        list_clear_items(&list);
        for (const std::string &r : rows) list_append_item(&list, r.c_str());
        list_set_selection(&list, 0);
        redraw_control(&list.control);  // enabled again once it has rows
    };
    fill();
    for (auto &r : radios) redraw_control(&r);
    status_printf("Choose object type and label value. Press <Enter> when ready");
    control_record *focused = &radios[0];
    set_focus(focused, nullptr);
    int mouse = set_mouse_mode(MOUSE_MODE_POINTER);
    bool chosen = false;
    std::string name;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        control_record *c = ev.control;
        if (ev.code == EV_ESC) break;
        if (ev.code == EV_ENTER) {
            // Row 0 leaves name empty, which below means the objects without a label.
            if (list.selected > 0) name = list.items[list.selected];
            chosen = list.selected >= 0;
            break;
        }
        // The list is refilled only when the kind really changes, so activating the current radio
        // button keeps the chosen row. The control states are put back and saved anew before fill,
        // and the restore at the end of the round uses this second snapshot.
        for (int i = 0; i < 3; i++)
            if (ev.code == DIALOG_ACTIVATED && c == &radios[i] && kind != i) {
                kind = i;
                restore_control_states(saved);
                saved = save_control_states();
                fill();
            }
        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        restore_control_states(saved);
    }
    set_mouse_mode(mouse);
    list_free_items(&list);
    destroy_window(&window);
    select_window(previous);
    if (!chosen) return;
    // The label is looked up by walking the existing ones and not by find_label_by_name, which
    // would add a new label merely because it was searched for.
    int32_t index = LABEL_NONE;
    for (int32_t l = model_first_label(m); l >= 0 && !name.empty(); l = model_next_label(m, l))
        if (name == model_label(m, l)->name) index = l;
    if (!name.empty() && index < 0) {
        unselect_all(m);  // a name only the data files know: nothing carries it
        return;
    }
    select_objects_by_label(m, kind, index);
}

}  // namespace

bool label_name_valid(const std::string &name) {
    if (name.size() > LABEL_NAME_SIZE) return false;
    if (!name.empty() && name[0] == ' ') return false;
    if (name.find_first_of("*?") == std::string::npos) return true;
    return name.find_first_not_of("*?") == std::string::npos;
}

int32_t find_label_by_name(model_state *m, const std::string &name) {
    return intern_label_name(m, name.c_str());
}

std::vector<std::string> fill_label_list(model_state *m, int kind) {
    std::vector<std::string> names;
    // Drops empty names and repeats, so a label used by ten edges gives one row.
    auto add = [&](const std::string &n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(n);
    };
    for_kind(m, kind, [&](int32_t, bool, int16_t label) {
        if (label >= 0 && model_label(m, label)) add(model_label(m, label)->name);
    });
    // Indexed by label_kind, so the order here must follow that enum: block, edge, vertex.
    static const uint16_t bits[3] = {LABEL_BLOCK, LABEL_EDGE, LABEL_VERTEX};
    // The data files belong to the model open in the editor; for another model the list holds just
    // the labels its own objects use.
    if (m == &modeler().model)
        for (const data_label_name &n : data_file_label_names(modeler()))
            if (n.kinds & bits[kind]) add(n.name);
    std::sort(names.begin(), names.end(), row_before);
    // Inserted after sorting, because label_dialog and find_label_command rely on the unlabelled
    // row being row 0.
    names.insert(names.begin(), UNLABELLED);
    return names;
}

int32_t label_dialog_result(model_state *m, int32_t index, const std::string &typed) {
    // Must build the same starting text as label_object_dialog, since equality with it is what
    // tells that the user changed nothing.
    std::string initial = index == LABEL_MIXED ? "?"
                          : index >= 0         ? std::string(model_label(m, index)->name)
                                               : std::string();
    // This test comes before the model is marked dirty, so an unchanged name does not count as an
    // edit. For mixed labels an emptied field differs from "?" and therefore clears the labels.
    if ((!typed.empty() && (typed[0] == '?' || typed[0] == '*')) || typed == initial)
        return LABEL_NO_CHANGE;
    m->model_dirty |= DIRTY_RECORDS | DIRTY_LABELS;
    if (typed.empty()) return LABEL_NONE;
    return find_label_by_name(m, typed);
}

void set_block_label(model_state *m, int32_t b, int32_t label) {
    int guard = 0;
    // The guard ends the walk if the chain loops: with block_count = 3 at most four records are
    // looked at.
    for (int32_t c = b; c >= 0 && guard <= m->block_count; c = model_block(m, c)->next, guard++) {
        editor_block *r = model_block(m, c);
        // Records on the chain that belong to another head are passed over without ending the
        // walk.
        if (c != b && r->owner != b) continue;
        // An isolated piece keeps its own label unless it is the very block being labelled.
        if (c == b || !(r->flags & BLOCK_ISOLATED)) r->label = static_cast<int16_t>(label);
    }
}

void set_edge_label(model_state *m, int32_t e, int32_t label) {
    model_edge(m, e)->label = static_cast<int16_t>(label);
    // An edge divided by auxiliary vertices consists of several records; they must carry one label
    // to go on reading as a single edge.
    for_edge_continuations(m, e,
                           [&](int32_t k) { model_edge(m, k)->label = static_cast<int16_t>(label); });
}

void select_objects_by_label(model_state *m, int kind, int32_t index) {
    unselect_all(m);
    // Matches are collected before flags are set. An index of LABEL_NONE finds the unlabelled
    // objects, because their stored label is -1 as well.
    std::vector<int32_t> chosen;
    for_kind(m, kind, [&](int32_t k, bool, int16_t label) {
        if (label == index) chosen.push_back(k);
    });
    for (int32_t k : chosen) {
        if (kind == LABEL_KIND_BLOCK) {
            model_block(m, k)->flags |= BLOCK_SELECTED;
            m->selected_blocks++;
        } else if (kind == LABEL_KIND_EDGE) {
            // The count goes up only when the flag was clear, so it stays equal to the number of
            // flagged edges.
            if (!(model_edge(m, k)->flags & EDGE_SELECTED)) {
                model_edge(m, k)->flags |= EDGE_SELECTED;
                m->selected_edges++;
            }
        } else {
            model_vertex(m, k)->flags |= VERTEX_SELECTED;
            m->selected_vertices++;
        }
    }
    redraw_model(m);
}

void label_menu(model_state *m) {
    modeler_state &s = modeler();
    menu_item items[LABEL_ITEM_COUNT];
    for (;;) {
        bool any_block = false;
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
            if (block_proper(m, b)) any_block = true;
        // A selection made up of the outer block alone does not count, since
        // label_selected_objects would drop it and find nothing to label.
        bool selected =
            m->selected_vertices || m->selected_edges ||
            (m->selected_blocks > 0 && !(m->selected_blocks == 1 &&
                                         (model_block(m, m->outer_block)->flags & BLOCK_SELECTED)));
        // The items are copied from the constant table on each round, so an item disabled earlier
        // is enabled again once the model allows it.
        for (int i = 0; i < LABEL_ITEM_COUNT; i++) {
            items[i] = label_items[i];
            int code = items[i].code;
            bool off = (code == LABEL_CMD_SELECT && m->vertex_count == 0) ||
                       (code == LABEL_CMD_VERTICES && m->vertex_count == 0) ||
                       (code == LABEL_CMD_EDGES && m->edge_count == 0) ||
                       (code == LABEL_CMD_BLOCKS && !any_block) ||
                       (code == LABEL_CMD_SELECTED && !selected);
            // Codes below LABEL_CMD_SELECT are left alone.
            if (items[i].label && code >= LABEL_CMD_SELECT && off) items[i].flags |= MENU_DISABLED;
        }
        // The last choice is remembered in the modeler state, so the menu opens on it next time; a
        // negative code closes the menu.
        int code = popup_menu(items, s.label_choice);
        if (code < 0) return;
        s.label_choice = code;
        if (shared_menu_command(m, code)) continue;
        switch (code) {
            case LABEL_CMD_SELECT:
                select_menu(m);
                break;
            case LABEL_CMD_SELECTED:
                label_selected_objects(m);
                break;
            case LABEL_CMD_BLOCKS:
                label_by_picks(m, LABEL_KIND_BLOCK);
                break;
            case LABEL_CMD_EDGES:
                label_by_picks(m, LABEL_KIND_EDGE);
                break;
            case LABEL_CMD_VERTICES:
                label_by_picks(m, LABEL_KIND_VERTEX);
                break;
            case LABEL_CMD_FIND:
                find_label_command(m);
                break;
            default:
                break;
        }
    }
}
