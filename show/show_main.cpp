/*
 * A postprocessor is started from the shell with a monitor block, loads a problem, draws its first
 * picture and runs the main menu until the user confirms leaving. postprocessor_main is the common
 * frame: it resets the state, attaches the block, loads settings and colours, installs the hooks
 * and then calls the start and menu functions of a postprocessor_program under one error handler.
 * show_main passes SHOW's own functions to it. The loading window is shared state:
 * print_loading_line may be used only after open_problem_files has made it and before
 * close_loading_window destroys it.
 */
#include "show/show_main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/bigstore.h"
#include "lib/cursor_input.h"
#include "lib/fpe.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/screen_config.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "lib/text.h"
#include "lib/window.h"
#include "lib/xms.h"
#include "platform/monitor_block.h"
#include "platform/trace.h"
#include "lib/colour_scheme.h"
#include "show/fatal.h"
#include "show/integrals_menu.h"
#include "show/loaders.h"
#include "show/picture.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/scaling.h"
#include "show/screen_ops.h"
#include "show/setup.h"
#include "show/screen_save.h"
#include "show/show_state.h"
#include "show/contour.h"
#include "show/table.h"
#include "show/xy_plot.h"
#include "show/values.h"
#include "show/view_menu.h"
#include "show/zoom.h"

namespace {

enum main_code : uint8_t {
    MAIN_ZOOM = 0,
    MAIN_VIEW = 1,
    MAIN_SCALING = 2,
    MAIN_VALUES = 3,
    MAIN_XY_PLOT = 4,
    MAIN_INTEGRALS = 5,
    MAIN_LEGEND = 6,
    MAIN_OPTIONS = 7,
    // Kept apart from the commands: main_menu_choice never remembers it as the item to reopen on.
    MAIN_EXIT = 255,
};

const menu_item main_items[] = {
    {0, MAIN_ZOOM, "&Zoom", "Enter resize window submenu"},
    {0, MAIN_VIEW, "&View...", "Enter view setting submenu"},
    {0, MAIN_SCALING, "&Scaling...", "Edit scales and ranges"},
    {0, MAIN_VALUES, "V&alues", "Display field data in selected points"},
    {0, MAIN_XY_PLOT, "X-Y &Plot", "Define and display a slice section"},
    {0, MAIN_INTEGRALS, "&Integrals",
     "Calculation of contour and surface integral characteristics"},
    {0, MAIN_LEGEND, "&Legend", "Display legend for current color map"},
    {0, MAIN_OPTIONS, "&Options...", "Set global options"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, MAIN_EXIT, "E&xit", "Exit to the KARVO Shell"},
    {MENU_END, 0, nullptr, nullptr},
};

enum options_code : uint8_t {
    OPTIONS_COLOURS = 0,
    OPTIONS_TABLE = 2,
    OPTIONS_SAVE_SETUP = 4,
    OPTIONS_LOAD_SETUP = 5,
};

const menu_item options_items[] = {
    {0, OPTIONS_COLOURS, "&Colors", "Selects color scheme"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, OPTIONS_TABLE, "Open &Table...", "Open output table file"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, OPTIONS_SAVE_SETUP, "&Save Setup...", "Save current settings of view and scaling"},
    {0, OPTIONS_LOAD_SETUP, "&Load Setup...", "Load saved settings of view and scaling"},
    {MENU_END, 0, nullptr, nullptr},
};

const menu_item exit_buttons[] = {
    {0, 127, "OK", "OK to exit"},
    {0, 1, "Cancel", "\"Cancel\" button overrules exit to the KARVO Shell"},
    {MENU_END, 0, nullptr, nullptr},
};

window_record loading_window;

}  // namespace


void print_loading_line(int line, const char *format, ...) {
    const int ch = screen_params.cell_height;
    int baseline = line == 1 ? 5 * ch : line == 2 ? 5 * ch / 2 : 15 * ch / 2;
    char text[128];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 127 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    window_selection selected(&loading_window);
    int w = loading_window.x2 - loading_window.x1 + 1;
    // Clears one cell height across the window first, so that a short text leaves nothing of a
    // longer one before it.
    win_fill_rect_background(0, baseline - ch, w - 1, baseline - 1);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    set_text_align(1, 0);
    win_moveto(w / 2, baseline - 1);
    draw_markup_text(text);
    set_text_align(0, 0);
    set_draw_colour(colour);
}

void save_color_table_key() {
    ini_set(INI_KARVO_SECTION, "ColorTable", current_color_scheme());
    // Unreported, the next start would come back in the old scheme without a
    // word: SHELL shows the message.
    if (ini_write() != 0)
        report_fatal_message("Unable to write the settings file karvo.ini: %s",
                             name_shown(ini_failure_text()).c_str());
}

void choose_colours() {
    const char *letters = choose_color_scheme();
    if (!letters) return;
    if (load_screen_config(letters) != 0) {
        status_printf("!Unable to load the color scheme");
        return;
    }
    select_window(&root_window);
    clear_current_window();
    recolour_main_windows();
    // The scales are adapted once the new scheme is loaded and before the side window and the
    // picture are drawn with them.
    rescale_all_scales();
    draw_side_window();
    select_window(&drawing_window);
    draw_picture();
}

void options_menu() {
    show_record &s = show_state;
    // The table is constant, so a copy is changed to fit the state of the table file. The help
    // text it may point to is a local of this function and stays valid while the menu is open.
    menu_item items[sizeof options_items / sizeof options_items[0]];
    std::memcpy(items, options_items, sizeof items);
    char help[70];
    if (table_file_open()) {
        std::snprintf(help, sizeof help, "Open output table file %s",
                      name_shown(table_file_name(false)).c_str());
        for (menu_item &m : items) {
            if (m.label && m.code == OPTIONS_TABLE) {
                m.label = "Close &Table";
                m.help = help;
            }
        }
    }
    int code = popup_menu(items, s.options_choice);
    // A negative code means nothing was chosen; the remembered choice stays, and the menu opens on
    // it next time.
    if (code < 0) return;
    s.options_choice = static_cast<int16_t>(code);
    switch (code) {
        case OPTIONS_COLOURS:
            choose_colours();
            break;
        case OPTIONS_TABLE:
            // The same item opens or closes the table file, and the state is asked again here to
            // match the label shown.
            if (table_file_open()) {
                close_table_file(TABLE_VALUES);
            } else {
                std::string name;
                open_table_file(TABLE_VALUES, name, 2);
            }
            break;
        case OPTIONS_SAVE_SETUP:
            save_setup();
            break;
        case OPTIONS_LOAD_SETUP:
            load_setup();
            break;
        default:
            break;
    }
}

// Copies the menu with the items that make no sense now disabled: Scaling when no layer is shown,
// Legend without the colour map. The end mark is copied and counted too, so capacity must be at
// least the table's size or the menu would have no end; main_menu sizes its array from the table.
int build_main_menu(menu_item *items, int capacity) {
    const show_record &s = show_state;
    int n = 0;
    for (const menu_item *it = main_items; n < capacity; it++) {
        menu_item m = *it;
        if (m.label && m.code == MAIN_SCALING && s.layers == 0) m.flags |= MENU_DISABLED;
        if (m.label && m.code == MAIN_LEGEND && !(s.layers & LAYER_COLOUR_MAP))
            m.flags |= MENU_DISABLED;
        items[n++] = m;
        if (m.flags & MENU_END) break;
    }
    return n;
}

// Returns a command's code, or -1 to leave. Both Exit and a cancelled menu (a negative code) ask
// for confirmation, and only the OK button's 127 leaves; any other answer opens the menu again on
// the item used before.
int main_menu_choice(const menu_item *items) {
    show_record &s = show_state;
    for (;;) {
        int previous = s.main_choice;
        int code = popup_menu(items, s.main_choice);
        if (code >= 0 && code != MAIN_EXIT) {
            s.main_choice = static_cast<int16_t>(code);
            return code;
        }
        s.main_choice = static_cast<int16_t>(previous);
        if (message_box(exit_buttons, 127, "Exit to the KARVO Shell?") == 127) return -1;
    }
}

void legend_command() {
    window_record *legend = draw_legend();
    status_printf("Press any key to continue");
    // The legend stays up until an event arrives. The drawing window is selected again after it is
    // destroyed, so that later drawing does not go to a window that is gone.
    wait_event();
    destroy_window(legend);
    select_window(&drawing_window);
}

void main_menu() {
    menu_item items[sizeof main_items / sizeof main_items[0]];
    for (;;) {
        // Rebuilt on each pass, because the command just carried out may have changed the layers
        // that decide which items are disabled.
        build_main_menu(items, int(sizeof items / sizeof items[0]));
        int code = main_menu_choice(items);
        if (code < 0) return;
        switch (code) {
            case MAIN_ZOOM:
                zoom_menu();
                break;
            case MAIN_VIEW:
                // The view and scaling dialogs only report whether a new picture is needed, and it
                // is drawn here; the other cases leave any drawing to the function they call.
                if (view_menu(0)) draw_picture();
                break;
            case MAIN_SCALING:
                if (scaling_dialog(0)) draw_picture();
                break;
            case MAIN_VALUES:
                point_values();
                break;
            case MAIN_XY_PLOT:
                xy_plot_menu();
                break;
            case MAIN_INTEGRALS:
                integrals_menu();
                break;
            case MAIN_LEGEND:
                legend_command();
                break;
            case MAIN_OPTIONS:
                options_menu();
                break;
            default:
                break;
        }
    }
}

// Shows the loading window, reads the descriptor and opens the two files it names. The code after
// each check goes on as if it had passed, so it depends on report_fatal_message not returning. The
// caller closes both files.
window_record *open_problem_files(const char *problem, xfile &model, xfile &results) {
    show_record &s = show_state;
    const int ch = screen_params.cell_height;
    // On a screen 640 pixels wide the window is 384 wide and starts at x = 128, which centres it.
    int width = screen_params.width * 3 / 5, height = 9 * ch;
    init_window(&loading_window, WINDOW_PLAIN, STYLE_3D_FRAME, &root_window,
                (screen_params.width - width) / 2, (screen_params.height - height) / 2, width,
                height);
    loading_window.colour = loading_window.second_colour = colour_slots[SLOT_WINDOW];
    show_window(&loading_window);
    if (!problem || !problem[0]) report_fatal_message("No problem descriptor specified");
    show_read_problem_descriptor(problem);
    model = show_open_input(s.model_path);
    if (!model) report_fatal_message("Unable to open file %s", name_shown(s.model_path).c_str());
    results = show_open_input(s.results_path);
    if (!results)
        report_fatal_message("Unable to open file %s", name_shown(s.results_path).c_str());
    print_loading_line(2, "Loading the model and the results...");
    return &loading_window;
}

void close_loading_window() {
    destroy_window(&loading_window);
    layout_show_windows();
}

// Steps 6 to 16 of the start-up: load everything and draw the first picture.
static void show_start(const char *problem) {
    show_record &s = show_state;
    xfile model, results;
    open_problem_files(problem, model, results);
    read_model(model);
    bigstore_init_xms();
    load_physical_data();
    clear_inactive_labels();
    // The class comes from the descriptor's problem type and must be set before the tables are
    // selected and before the first layer and quantity are chosen below.
    s.class_index = class_of_problem_type(s.descriptor_header.type);
    select_class_tables();
    set_coordinate_letters(s.coordinate_letters);
    // Takes the model file as well as the results, so both stay open until it returns.
    load_results(model, results, &loading_window);
    xfclose(model);
    xfclose(results);
    // A heat problem opens with the colour map and any other with equal-value lines; a magnetic
    // one shows the field first, the others the value.
    s.layers = s.class_index == CLASS_HEAT ? LAYER_COLOUR_MAP : LAYER_EQUILINES;
    s.display_type = s.class_index == CLASS_MAGNETIC ? DISPLAY_FIELD : DISPLAY_VALUE;
    close_loading_window();
    status_printf("$KARVO field postprocessor");
    // Follows the loading and the choice of layer and quantity, and precedes all drawing, so the
    // first picture already has its scales.
    default_scales();
    draw_side_window();
    select_window(&drawing_window);
    draw_picture();
}

// SHOW's program state and its contour, both empty.
static void show_reset() {
    show_state_reset();
    contour_reset();
}

void show_main(int argc, char **argv) {
    // The null entry means SHOW has no further hooks to install; postprocessor_main tests for it.
    postprocessor_main(argc, argv,
                       postprocessor_program{show_reset, nullptr, show_start, main_menu});
}

void postprocessor_main(int argc, char **argv, const postprocessor_program &program) {
    trace_program_start(argc, argv);
    fpe_install();
    install_critical_error_handler();
    // Must come before the attach below, since the monitor block is kept in show_state and a later
    // reset would lose it.
    program.reset();
    // The argument count is tested first, so argv[1] is read only when it exists. A start without
    // a '#' argument, or with one that cannot be attached, ends without a message.
    if (argc < 2 || argv[1][0] != '#' || !monitor_block_attach(&show_state.block, argv[1]))
        show_exit(EXIT_CODE_SILENT);
    if (!monitor_block_token_matches(&show_state.block)) show_exit(EXIT_CODE_TOKEN);
    ini_read_sections({INI_KARVO_SECTION});
    const char *letters = ini_get(INI_KARVO_SECTION, "ColorTable");
    if (load_screen_config(letters ? letters : "") != 0) show_exit(EXIT_CODE_SCREEN);
    status_window.colour = status_window.second_colour = colour_slots[SLOT_STATUS_BACKGROUND];
    show_window(&status_window);
    status_printf(" ");
    // Both sets must be in place before program.start, which opens the loading window and draws
    // the first picture.
    install_screen_save_hooks();
    install_screen_picture_ops();
    if (program.install_hooks) program.install_hooks();
    // An error raised in start or menu goes to the second function, which reports it and does not
    // come back. In that case the table files are not shut down here and the colour scheme is not
    // saved; both happen only after a normal return from the menu.
    with_handler_frame(
        [&] {
            const char *problem = ini_get(INI_KARVO_SECTION, "Problem");
            // A missing key becomes an empty name, which open_problem_files answers with its own
            // message.
            std::string name = problem ? problem : "";
            program.start(name.c_str());
            program.menu();
            table_files_shutdown();
            save_color_table_key();
        },
        [](int code) {
            if (code == ERR_OUT_OF_MEMORY) report_fatal_message("Out of memory");
            // What failed and where, when the streams or the large store know it.
            std::string why = code == ERR_IO ? stream_raised_failure_text() : std::string();
            if (why.empty()) report_fatal_message("Fatal I/O error");
            report_fatal_message("Fatal I/O error: %s", name_shown(why).c_str());
        });
    show_exit(EXIT_CODE_DONE);
}
