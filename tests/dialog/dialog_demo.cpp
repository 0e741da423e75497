// The dialog demo: runs, one after another,
//   1. a dialog with every kind of control (labels, an edit field, a
//      drop-down list, a list box with a scroll bar, a group of radio buttons,
//      check boxes, one of them disabled, and push buttons; its "Hel&p..."
//      button opens a message box over it);
//   2. a message box of three buttons;
//   3. the file selection dialog over the directory given;
//   4. the colour scheme dialog (the chosen scheme is loaded, the screen
//      redrawn in it, and a last message box shown).
// It prints what each returned, one "name value" line each, on standard
// output. With "fatal" as the second argument it shows the fatal error box
// instead and so ends with exit code 1.
// Usage: dialog_demo DIRECTORY [fatal]
// Exit codes: 0 done, 1 after the fatal box, 6 the screen configuration failed.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/dialog.h"
#include "lib/edit_field.h"
#include "lib/file_dialog.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/trace.h"
#include "lib/colour_scheme.h"

enum { ANSWER_YES = 1, ANSWER_NO = 2, ANSWER_LATER = 3, ANSWER_OK = 4 };

static const menu_item question_buttons[] = {
    {0, ANSWER_YES, "&Yes", "Save the changes"},
    {0, ANSWER_NO, "&No", "Leave without saving"},
    {MENU_DISABLED, ANSWER_LATER, "&Later", "Not possible now"},
    {MENU_END, 0, nullptr, nullptr},
};

static const menu_item ok_button[] = {
    {0, ANSWER_OK, "OK", "Close the message"},
    {MENU_END, 0, nullptr, nullptr},
};

static const char *const problem_types[] = {
    "Electrostatics", "Magnetostatics", "Heat Transfer Statics", "Heat Transfer Dynamics",
    "Stress Analysis",
};

static const char *const label_names[] = {
    "air", "copper", "core", "ferrite", "insulation", "iron", "magnet", "outer boundary",
    "shield", "steel", "vacuum", "winding",
};

static const char *const precision_labels[] = {"Dra&ft", "Nor&mal", "&High"};

// The screen under windows, kept in memory as a program's save-under hooks
// keep it (in paged memory or the large store).
struct saved_area {
    int x, y;
    std::vector<uint8_t> image;
};
static std::map<uint32_t, saved_area> saved_areas;
static uint32_t next_handle = 1;

static uint32_t save_area(int x1, int y1, int x2, int y2) {
    saved_area a{x1, y1, std::vector<uint8_t>(gfx_image_size(x1, y1, x2, y2))};
    gfx_get_image(x1, y1, x2, y2, a.image.data());
    saved_areas[next_handle] = std::move(a);
    return next_handle++;
}

static void restore_area(uint32_t handle) {
    auto it = saved_areas.find(handle);
    if (it == saved_areas.end()) return;
    gfx_put_image(it->second.x, it->second.y, it->second.image.data(), it->second.image.size());
    saved_areas.erase(it);
}

static void redraw_main_screen() {
    recolour_main_windows();
    status_printf("Dialog demo");
}

// The dialog with every kind of control. Returns after OK (true) or Esc or
// Cancel (false) and prints the controls' states.
static bool run_controls_dialog() {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int width = 60 * cw, height = 22 * ch;
    window_record dialog;
    window_record *previous = open_dialog_window(&dialog, width, height, 0);
    print_centered_line(3 * ch / 2, "Every Control");

    char name[21] = "coax";
    control_record name_field{}, plain_label{}, group{}, radios[3], grid{}, snap{}, locked{};
    control_record ok{}, cancel{}, help{};
    list_box_record type_list{}, labels{};

    int m = 2 * cw, x2 = 12 * cw;
    name_field.text = name;
    name_field.max_chars = 20;
    create_labelled_control(&name_field, WINDOW_EDIT_FIELD, STYLE_SHOWN, x2, 5 * ch / 2,
                            edit_field_width_for_chars(20), -1, "&Name:", m, -1);
    create_labelled_control(&type_list.control, WINDOW_LIST_BOX, CONTROL_DROP_DOWN, x2,
                            9 * ch / 2, list_box_width_for_chars(22), list_box_height_for_rows(1),
                            "&Type:", m, -1);
    for (const char *t : problem_types) list_append_item(&type_list, t);
    list_set_selection(&type_list, 1);
    redraw_control(&type_list.control);

    create_labelled_control(&labels.control, WINDOW_LIST_BOX, STYLE_SHOWN, m, 15 * ch / 2,
                            list_box_width_for_chars(16), list_box_height_for_rows(6),
                            "&Labels:", -1, 15 * ch / 2 - ch / 4 - 2);
    for (const char *l : label_names) list_append_item(&labels, l);
    list_set_selection(&labels, 0);
    redraw_control(&labels.control);

    int gx = m + list_box_width_for_chars(16) + 2 * cw;
    create_group_box(&group, STYLE_SHOWN, gx, 7 * ch, 16 * cw, 6 * ch, "Precision");
    for (int i = 0; i < 3; i++)
        create_radio_button(&radios[i], STYLE_SHOWN | (i == 1 ? CONTROL_CHECKED : 0), gx + cw,
                            7 * ch + ch + i * (ch + 6), -1, -1, precision_labels[i], 1);
    create_check_box(&grid, STYLE_SHOWN | CONTROL_CHECKED, gx, 14 * ch, -1, -1, "&Grid");
    create_check_box(&snap, STYLE_SHOWN, gx, 15 * ch + 6, -1, -1, "&Snap");
    create_check_box(&locked, STYLE_SHOWN | STYLE_DISABLED, gx, 16 * ch + 12, -1, -1, "L&ocked");
    create_labelled_control(&plain_label, WINDOW_LABEL, STYLE_SHOWN, -1, -1, -1, -1,
                            "~A label & no hot key", m, 19 * ch + ch / 2);

    int bx = width - m - 10 * cw;
    create_push_button(&ok, 0, bx, 5 * ch / 2, 10 * cw, -1, "OK");
    create_push_button(&cancel, STYLE_SHOWN, bx, 5 * ch / 2 + 3 * ch, 10 * cw, -1, "Cancel");
    create_push_button(&help, STYLE_SHOWN, bx, 5 * ch / 2 + 6 * ch, 10 * cw, -1, "Hel&p...");
    control_record *focused = &name_field;
    set_focus(focused, nullptr);
    ok.window.style |= CONTROL_DEFAULT;
    draw_push_button(&ok);
    status_printf("Every kind of control");
    int mouse = set_mouse_mode(MOUSE_MODE_POINTER);

    bool accepted = false;
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &cancel)) break;
        if ((ev.code == EV_ENTER && ev.control != &help) ||
            (ev.code == DIALOG_ACTIVATED && ev.control == &ok)) {
            accepted = true;
            break;
        }
        if (ev.code == DIALOG_ACTIVATED && ev.control == &help) {
            message_box(ok_button, ANSWER_OK,
                        "Tab and Shift-Tab move between the controls,\n"
                        "Alt and a letter moves to a control.");
            help.window.style &= ~CONTROL_PRESSED;
            status_printf("Every kind of control");
        }
        if (ev.control != focused) {
            set_focus(ev.control, focused);
            focused = ev.control;
        }
        if (focused == &cancel || focused == &help) ok.window.style &= ~CONTROL_DEFAULT;
        else ok.window.style |= CONTROL_DEFAULT;
        restore_control_states(saved);
    }
    set_mouse_mode(mouse);
    std::printf("controls %s\n", accepted ? "ok" : "cancelled");
    std::printf("name %s\n", name);
    std::printf("type %s\n", type_list.selected >= 0 ? problem_types[type_list.selected] : "-");
    std::printf("label %s\n", labels.selected >= 0 ? label_names[labels.selected] : "-");
    for (int i = 0; i < 3; i++)
        if (radios[i].window.style & CONTROL_CHECKED) std::printf("precision %d\n", i);
    std::printf("grid %d\n", (grid.window.style & CONTROL_CHECKED) ? 1 : 0);
    std::printf("snap %d\n", (snap.window.style & CONTROL_CHECKED) ? 1 : 0);
    destroy_window(&dialog);
    list_free_items(&type_list);
    list_free_items(&labels);
    if (previous) select_window(previous);
    return accepted;
}

int main(int argc, char **argv) {
    trace_program_start(argc, argv);
    if (load_screen_config("") != 0) {
        std::fprintf(stderr, "dialog_demo: the screen configuration cannot be loaded\n");
        trace_program_end(6);
        return 6;
    }
    set_save_under_hooks(save_area, restore_area);
    redraw_main_screen();
    if (argc > 2 && std::strcmp(argv[2], "fatal") == 0)
        fatal_error_box("The model file %s\ris damaged beyond repair.", "coax.mod");

    run_controls_dialog();
    int answer = message_box(question_buttons, ANSWER_NO,
                             "The problem has been changed.\rSave it before leaving?");
    std::printf("answer %d\n", answer);

    std::string path = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    status_printf("Select file from the list");
    if (file_dialog(path, "*.mod", "Select file from the list", "&Open"))
        std::printf("file %s\n", path.c_str());
    else
        std::printf("file cancelled\n");

    bool changed = cmd_colors(redraw_main_screen);
    std::printf("scheme %s\n", changed ? current_color_scheme() : "unchanged");
    message_box(ok_button, ANSWER_OK, "The demo is over.");
    std::fflush(stdout);
    trace_program_end(0);
    return 0;
}
