/*
 * Runs a modal form over the current problem and copies its result back into the problem. A
 * problem_form holds the edited header, times and file names; each event passes through one loop
 * that validates the file field being left, lets after_event carry the list and radio states into
 * the header copy, and then handles the button. Both OK and Open... go through
 * apply_problem_dialog, which marks the problem changed only for real differences. The problem's
 * names are relative while the loop runs and must be absolute again on every exit, so the
 * conversions have to stay paired.
 */
#include "shell/problem_dialog.h"

#include <cstring>

#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "shell/data_editor.h"
#include "shell/problem_commands.h"
#include "shell/problem_files.h"
#include "shell/program_choice.h"
#include "shell/property_kit.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_state.h"
#include "shell/summary.h"
#include "shell/time_units.h"

namespace {

// The order must match the problem type numbers, because the selected list index is stored
// directly as the header's type.
const char *const type_names[PROBLEM_TYPE_COUNT] = {"Electrostatics", "Magnetostatics",
                                                    "Heat Transfer Statics",
                                                    "Heat Transfer Dynamics", "Stress Analysis"};

// Both heat transfer types share one pattern. The dialog compares these strings to decide whether
// a change of type affects the file names.
const char *const data_patterns[PROBLEM_TYPE_COUNT] = {"*.des", "*.dms", "*.dht", "*.dht", "*.dsa"};

constexpr int FILE_FIELD_CHARS = PROBLEM_NAME_FIELD - 1;  // 63

// Index 0 is the model, 1 the data and 2 the library; the fields, the name arrays and
// validate_file_field all use this order.
const char *const field_labels[3] = {"&Geometry:", "&Data:", "&Library Data:"};

// The order also sets the left-to-right placing of the buttons and indexes button_labels and
// button_chars.
enum dialog_button { P_BROWSE, P_OPEN, P_OK, P_CANCEL, P_TIME, P_COUNT };
const char *const button_labels[P_COUNT] = {"&Browse...", "&Open...", "OK", "Cancel",
                                            "&Time Params..."};

// Returns the path as given when it is empty or cannot be made absolute, so callers need no error
// branch.
std::string full_descriptor_path(const std::string &path) {
    std::string full;
    if (path.empty() || !path_absolute(path, full)) return path;
    return full;
}

// Compares the encoded bytes rather than the structs, so only differences that reach the encoded
// header count as a change.
bool headers_equal(const problem_descriptor_header &a, const problem_descriptor_header &b) {
    uint8_t x[PROBLEM_HEADER_SIZE], y[PROBLEM_HEADER_SIZE];
    problem_header_encode(a, x);
    problem_header_encode(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// Compares raw bytes, so a mere difference in representation counts as a change.
bool times_equal(const time_parameters &a, const time_parameters &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The library shares the data file's pattern. The type indexes the table unchecked, so it must be
// a valid problem type.
const char *pattern_of(int field, int type) {
    return field == 0 ? "*.mod" : data_patterns[type];
}

}  // namespace

int problem_type_list_index(int type) {
    return type >= 0 && type < PROBLEM_TYPE_COUNT ? type : 0;
}

int validate_file_field(std::string &name, int index, const char *pattern,
                        const std::string &descriptor_path) {
    // Only the library is optional; a model or data name must be given.
    if (name.empty()) {
        if (index == 2) return 0;
        status_printf("!The filename or path is not valid");
        return -1;
    }
    // Works on a copy, so that a rejected name reaches the caller exactly as it was typed.
    std::string typed = merge_path(name, pattern, "e");
    std::string directory = split_path(descriptor_path).directory;
    std::string base = full_descriptor_path(descriptor_path);
    // The directory starts as the descriptor's folder, so a relative name is resolved against that
    // folder and not the current one.
    if (resolve_file_spec(directory, &typed) != 1 || join_path_spec(directory, typed) != 0) {
        status_printf("!The filename or path is not valid");
        return -1;
    }
    std::string relative = path_relative_to_dir(directory, base.c_str());
    // Too long a name is refused rather than cut: 63 bytes pass, 64 do not. The length is that of
    // the relative form, so a long absolute path may still fit.
    if (relative.size() > size_t(FILE_FIELD_CHARS)) {
        status_printf("!The filename or path is not valid");
        return -1;
    }
    name = relative;
    return 0;
}

// The names are compared as plain strings, so absolute names against relative ones would make
// every file look changed.
void apply_problem_dialog(problem_state &p, const problem_descriptor_header &h,
                          const time_parameters &t, const std::string names[3]) {
    if (!headers_equal(h, p.header)) {
        p.header = h;
        p.changed = 1;
    }
    std::string *current[3] = {&p.model_name, &p.data_name, &p.library_name};
    xfile *streams[3] = {&p.model_stream, &p.data_stream, &p.library_stream};
    for (int i = 0; i < 3; i++) {
        if (*current[i] == names[i]) continue;
        // problem_cached_stream returns an open stream without looking at the name, so keeping it
        // here would go on reading the old file under the new name.
        xfdiscard(*streams[i]);
        p.changed = 1;
        p.scan_valid = 0;
        *current[i] = names[i];
    }
    // Tests the type just copied from h, so times edited for heat transfer dynamics are dropped if
    // the user then chose another type.
    if (p.header.type == PROBLEM_HEAT_DYNAMICS && !times_equal(t, p.times)) {
        p.times = t;
        p.changed = 1;
    }
    update_menu_state();
}

namespace {

// The fields' text pointers lead into this struct, so it must stay in place while the controls are
// in use.
struct problem_form {
    list_box_record types;
    control_record plane_group, formulation_group, precision_group, files_group;
    control_record classes[2], formulations[2], precisions[3];
    control_record fields[3];
    char texts[3][FILE_FIELD_CHARS + 1];  // what the fields show (the package's characters)
    std::string names[3];                 // the names the dialog last put into them (as stored)
    control_record buttons[P_COUNT];
    problem_descriptor_header header;
    time_parameters times;
    int remembered;  // file field that last had the focus, -1 none
    int shown_type;  // the type shown before the last change
    // Tells whether the Formulation radios count: after_event reads them into the header only
    // while this is set.
    bool formulation_shown;
};

// The name field i stands for: the name the dialog put there while its text
// is unchanged (so that it stays whole, byte for byte), else what was typed,
// as the system names it.
std::string field_text(problem_form &f, int i) {
    return name_from_field(f.texts[i], f.names[i]);
}

// Puts a name (as the system names it) into field i, shown in the package's
// characters.
void set_field_text(problem_form &f, int i, const std::string &name) {
    // The stored name and the shown text must be set together, since field_text decides from the
    // pair whether the user has typed something.
    f.names[i] = name;
    std::snprintf(f.texts[i], sizeof f.texts[i], "%s", name_shown(name).c_str());
    f.fields[i].window.style |= CONTROL_REDRAW;
}

// Identifies a field by its address; any other control gives -1, which the dialog takes as "not a
// file field".
int field_index(problem_form &f, control_record *c) {
    for (int i = 0; i < 3; i++)
        if (c == &f.fields[i]) return i;
    return -1;
}

// The names of the fields, in p's (relative) form.
void field_names(problem_form &f, std::string names[3]) {
    for (int i = 0; i < 3; i++) names[i] = field_text(f, i);
}

// The Open... button on field (0 model, 1 data, 2 library): saves the
// problem (after asking when the dialog changed it), then runs the data
// editor on the file, or hands over to the model editor (and does not return
// when that is there). p's names are relative before and after.
void open_from_problem_dialog(problem_state &p, problem_form &f, int field) {
    std::string names[3];
    field_names(f, names);
    // Time parameters count only for heat transfer dynamics, matching what apply_problem_dialog
    // would copy. A problem already marked changed also leads to the question.
    bool same = p.changed == 0 && headers_equal(f.header, p.header) && names[0] == p.model_name &&
                names[1] == p.data_name && names[2] == p.library_name &&
                (f.header.type != PROBLEM_HEAT_DYNAMICS || times_equal(f.times, p.times));
    if (!same) {
        static const menu_item buttons[] = {
            {0, 1, "OK", "\"OK\" button confirms saving the problem description"},
            {0, 2, "Cancel", "\"Cancel\" button overrules opening the selected file"},
            {MENU_END, 0, nullptr, nullptr},
        };
        // The names are relative again before the question is asked, so a Cancel can return at
        // once with p in the form the dialog expects.
        make_names_absolute(p);
        std::string shown = display_name(p.path);
        make_names_relative(p);
        if (message_box(buttons, 1, "Do you want to save changes to\r%s?", shown.c_str()) != 1)
            return;
    }
    // Must come before the names are made absolute, because the field names are relative and are
    // compared with p's.
    apply_problem_dialog(p, f.header, f.times, names);
    make_names_absolute(p);
    // When saving fails the file is not opened, but p keeps the edits already applied to it.
    if (p.changed != 0 && write_problem_file(p, 0) != 0) {
        make_names_relative(p);
        return;
    }
    if (field == 0) {
        cmd_geometry(CMD_PROBLEM);  // hands over when the model editor is there
    } else {
        edit_data_dialog(p, field == 1 ? DATA_EDIT_DATA : DATA_EDIT_LIBRARY);
    }
    make_names_relative(p);
    status_printf("Edit problem description");
}

}  // namespace

void problem_description_dialog(int reopened) {
    (void)reopened;  // the dialog opens the same way
    shell_state &st = shell();
    problem_state &p = st.problem;
    if (main_window_shown()) hide_main_window();
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int bh = screen_params.button_height;

    problem_form f{};
    f.header = p.header;
    f.times = p.times;
    f.remembered = -1;
    f.shown_type = p.header.type;
    make_names_relative(p);
    // Pointers into the problem, not copies, so that the fields can be reloaded with its current
    // names after Open...
    const std::string *names[3] = {&p.model_name, &p.data_name, &p.library_name};

    int width = 72 * cw, height = 22 * ch + bh;
    std::string title =
        std::string("Problem Description: ") +
        (p.path.empty() ? std::string()
                        : name_shown(split_path(p.path).name + split_path(p.path).extension));
    prop_dialog_frame frame(width, height, title);

    create_labelled_control(&f.types.control, WINDOW_LIST_BOX, STYLE_SHOWN, 2 * cw, 4 * ch,
                            list_box_width_for_chars(22), list_box_height_for_rows(5),
                            "&Problem Type:", -1, -1);
    for (const char *t : type_names) list_append_item(&f.types, t);
    list_set_selection(&f.types, problem_type_list_index(f.header.type));
    redraw_control(&f.types.control);

    // Positions are in character cells. Formulation starts at column 30 + 18 = 48 and is 22 wide,
    // Precision starts at 30 and is 40 wide, so both end at column 70.
    int gx = 30 * cw;
    create_group_box(&f.plane_group, STYLE_SHOWN, gx, 5 * ch / 2, 16 * cw, 5 * ch, "Plane");
    create_radio_button(&f.classes[0],
                        STYLE_SHOWN | (f.header.problem_class == 0 ? CONTROL_CHECKED : 0),
                        gx + 2 * cw, 4 * ch, -1, -1, "&XY", 1);
    create_radio_button(&f.classes[1],
                        STYLE_SHOWN | (f.header.problem_class == 1 ? CONTROL_CHECKED : 0),
                        gx + 2 * cw, 11 * ch / 2, -1, -1, "&RZ", 1);
    int fx = gx + 18 * cw;
    bool strain = f.header.flags & PROBLEM_PLANE_STRAIN;
    // Created without STYLE_SHOWN, in step with formulation_shown being false at first;
    // after_event makes the group visible when it applies.
    create_group_box(&f.formulation_group, 0, fx, 5 * ch / 2, 22 * cw, 5 * ch, "Formulation");
    create_radio_button(&f.formulations[0], strain ? 0 : CONTROL_CHECKED, fx + 2 * cw, 4 * ch, -1,
                        -1, "Plane Stres&s", 2);
    create_radio_button(&f.formulations[1], strain ? CONTROL_CHECKED : 0, fx + 2 * cw, 11 * ch / 2,
                        -1, -1, "Plane Strai&n", 2);
    create_group_box(&f.precision_group, STYLE_SHOWN, gx, 8 * ch, 40 * cw, 3 * ch, "Precision");
    static const char *const precision_labels[3] = {"Dra&ft", "Nor&mal", "&High"};
    for (int i = 0; i < 3; i++)
        create_radio_button(&f.precisions[i],
                            STYLE_SHOWN | (f.header.precision == i ? CONTROL_CHECKED : 0),
                            gx + 2 * cw + i * 12 * cw, 19 * ch / 2, -1, -1, precision_labels[i], 3);
    create_group_box(&f.files_group, STYLE_SHOWN, 2 * cw, 12 * ch, width - 4 * cw, 8 * ch, "Files");
    for (int i = 0; i < 3; i++) {
        // Fills the buffer before the control is created on it. The three fields stand at rows
        // 13.5, 15.5 and 17.5, inside the Files box that spans rows 12 to 20.
        set_field_text(f, i, *names[i]);
        f.fields[i].text = f.texts[i];
        f.fields[i].max_chars = FILE_FIELD_CHARS;
        create_labelled_control(&f.fields[i], WINDOW_EDIT_FIELD, STYLE_SHOWN, 18 * cw,
                                27 * ch / 2 + i * 2 * ch, edit_field_width_for_chars(48), -1,
                                field_labels[i], 4 * cw, -1);
    }
    int by = height - bh - 3 * ch / 2;
    // Widths in characters, with two columns between buttons: they start at columns 2, 17, 30, 42
    // and 54, and the last ends at 71 of 72.
    static const int button_chars[P_COUNT] = {13, 11, 10, 10, 17};
    int bx = 2 * cw;
    for (int b = 0; b < P_COUNT; b++) {
        unsigned style = STYLE_SHOWN;
        // No file field has had the focus yet, so these two have nothing to act on.
        if (b == P_BROWSE || b == P_OPEN) style |= STYLE_DISABLED;
        if (b == P_TIME && f.header.type != PROBLEM_HEAT_DYNAMICS) style |= STYLE_DISABLED;
        if (b == P_OK) style |= CONTROL_DEFAULT;
        create_push_button(&f.buttons[b], style, bx, by, button_chars[b] * cw, -1,
                           button_labels[b]);
        bx += (button_chars[b] + 2) * cw;
    }
    control_record *focused = &f.types.control;
    set_focus(focused, nullptr);
    status_printf("Edit problem description");

    // After every event (and at opening): Formulation, the type, the radios.
    auto after_event = [&] {
        // With no selection in the list the header's type stands.
        int type = f.types.selected >= 0 ? int(f.types.selected) : f.header.type;
        if (type != f.shown_type) {
            // Switching between the two heat transfer types keeps both names. Otherwise a data
            // name with the old type's extension gets the new one, a name with another extension
            // stays, and the library is emptied.
            if (std::strcmp(data_patterns[type], data_patterns[f.shown_type]) != 0) {
                std::string data = field_text(f, 1);
                if (path_extension_is(data, data_file_extension(f.shown_type)))
                    set_field_text(f, 1, merge_path(data_file_extension(type), data, "pn"));
                set_field_text(f, 2, "");
            }
            f.shown_type = type;
            f.header.type = int16_t(type);
        }
        for (int i = 0; i < 2; i++)
            if (prop_checked(f.classes[i])) f.header.problem_class = int16_t(i);
        // While the group is hidden the flag is left alone, so going from XY to RZ and back brings
        // back the user's earlier choice.
        if (f.formulation_shown) {
            if (prop_checked(f.formulations[1]))
                f.header.flags |= PROBLEM_PLANE_STRAIN;
            else
                f.header.flags &= ~PROBLEM_PLANE_STRAIN;
        }
        for (int i = 0; i < 3; i++)
            if (prop_checked(f.precisions[i])) f.header.precision = int16_t(i);
        bool show_formulation =
            f.header.type == PROBLEM_STRESS && f.header.problem_class == PROBLEM_PLANE;
        if (show_formulation != f.formulation_shown) {
            f.formulation_shown = show_formulation;
            control_record *parts[3] = {&f.formulation_group, &f.formulations[0],
                                        &f.formulations[1]};
            if (show_formulation) {
                // The radios are set from the flag before they are shown, because the next call
                // reads them back into it.
                bool bit = f.header.flags & PROBLEM_PLANE_STRAIN;
                prop_set_checked(f.formulations[0], !bit);
                prop_set_checked(f.formulations[1], bit);
                for (control_record *c : parts) c->window.style |= STYLE_SHOWN;
            } else {
                for (control_record *c : parts)
                    if (c->window.style & STYLE_SHOWN) erase_control(c);
            }
        }
    };
    {
        // Run once before any event, so that a plane stress analysis problem opens with
        // Formulation visible.
        std::vector<uint16_t> saved = save_control_states();
        after_event();
        restore_control_states(saved);
    }

    auto leave = [&] { make_names_absolute(p); };
    for (;;) {
        // Taken before the event is handled; each way of continuing the loop ends by restoring
        // against this same snapshot.
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        control_record *c = ev.control;
        auto pressed = [&](int b) { return ev.code == DIALOG_ACTIVATED && c == &f.buttons[b]; };
        // Taken while focused still names the control the event found; focused moves on only later
        // in the pass.
        int leaving_field = field_index(f, focused);
        // Leaves without validating, so a bad name cannot hold the user here. Edits already
        // applied through Open... stay in the problem.
        if (ev.code == EV_ESC || pressed(P_CANCEL)) {
            leave();
            break;
        }
        // Enter accepts from the list, the radios and the fields, but not from a push button other
        // than OK.
        bool accept = (ev.code == EV_ENTER && (focused->window.type != WINDOW_PUSH_BUTTON ||
                                               focused == &f.buttons[P_OK])) ||
                      pressed(P_OK);
        // Leaving a file field for another control validates it.
        if (leaving_field >= 0 && (c != focused || accept)) {
            std::string name = field_text(f, leaving_field);
            int valid = validate_file_field(name, leaving_field,
                                            pattern_of(leaving_field, f.header.type), p.path);
            if (valid != 0) {
                // Since focused is not updated, the focus stays in the rejected field, and the
                // button that was clicked takes no effect.
                if (c->window.type == WINDOW_PUSH_BUTTON) c->window.style &= ~CONTROL_PRESSED;
                restore_control_states(saved);
                continue;
            }
            set_field_text(f, leaving_field, name);
        }
        after_event();
        if (accept) {
            // The focus is on Browse or Open, which keep a field remembered, so the check above
            // did not run. A bad name sends the focus back to that field.
            if (f.remembered >= 0 && leaving_field < 0) {
                std::string name = field_text(f, f.remembered);
                if (validate_file_field(name, f.remembered, pattern_of(f.remembered, f.header.type),
                                        p.path) != 0) {
                    f.buttons[P_OK].window.style &= ~CONTROL_PRESSED;
                    c = &f.fields[f.remembered];
                    set_focus(c, focused);
                    focused = c;
                    restore_control_states(saved);
                    continue;
                }
                set_field_text(f, f.remembered, name);
            }
            if (c == &f.buttons[P_OK]) flash_push_button(&f.buttons[P_OK]);
            std::string names_now[3];
            field_names(f, names_now);
            // Has to precede leave, while both sets of names are relative.
            apply_problem_dialog(p, f.header, f.times, names_now);
            leave();
            break;
        }
        if (pressed(P_BROWSE) && f.remembered >= 0) {
            f.buttons[P_BROWSE].window.style &= ~CONTROL_PRESSED;
            int i = f.remembered;
            // The file dialog starts in the descriptor's folder and returns the chosen file in the
            // same variable; when cancelled, the field keeps its text.
            std::string path = split_path(full_descriptor_path(p.path)).directory;
            if (shell_file_dialog(path, pattern_of(i, f.header.type), "Select file from the list",
                                  "OK") == 0)
                set_field_text(f, i,
                               path_relative_to_dir(path, full_descriptor_path(p.path).c_str()));
            status_printf("Edit problem description");
            // Puts the focus back into the field, so the chosen name is validated like a typed one
            // when the user leaves it.
            c = &f.fields[i];
        } else if (pressed(P_OPEN) && f.remembered >= 0) {
            f.buttons[P_OPEN].window.style &= ~CONTROL_PRESSED;
            open_from_problem_dialog(p, f, f.remembered);
            // The fields show the problem's names again.
            for (int i = 0; i < 3; i++) set_field_text(f, i, *names[i]);
            f.header = p.header;
            c = &f.fields[f.remembered];
        } else if (pressed(P_TIME)) {
            f.buttons[P_TIME].window.style &= ~CONTROL_PRESSED;
            // Edits only the form's copy, which reaches the problem through apply_problem_dialog.
            time_parameters_dialog(f.times);
            status_printf("Edit problem description");
        }
        // The remembered file field.
        int now = field_index(f, c);
        // Browse and Open must not clear the remembered field, since they act on it after taking
        // the focus themselves. Any other control does clear it.
        if (now >= 0)
            f.remembered = now;
        else if (c != &f.buttons[P_BROWSE] && c != &f.buttons[P_OPEN])
            f.remembered = -1;
        prop_enable(f.buttons[P_BROWSE], f.remembered >= 0);
        prop_enable(f.buttons[P_OPEN], f.remembered >= 0 && f.texts[f.remembered][0] != '\0');
        prop_enable(f.buttons[P_TIME], f.header.type == PROBLEM_HEAT_DYNAMICS);
        // A disabled control cannot take the focus, so it stays where it was.
        if (c->window.style & STYLE_DISABLED) c = focused;
        if (c != focused) {
            set_focus(c, focused);
            focused = c;
        }
        // The default mark follows the rule for Enter above: OK loses it while another push button
        // has the focus.
        bool other_button =
            focused->window.type == WINDOW_PUSH_BUTTON && focused != &f.buttons[P_OK];
        if (other_button)
            f.buttons[P_OK].window.style &= ~CONTROL_DEFAULT;
        else
            f.buttons[P_OK].window.style |= CONTROL_DEFAULT;
        restore_control_states(saved);
    }
    list_free_items(&f.types);
    // Set after Cancel too, because the main window was hidden when the dialog opened.
    st.redraw_requested = true;
}
