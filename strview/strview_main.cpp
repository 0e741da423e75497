#include "strview/strview_main.h"

#include <cstring>
#include <string>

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
#include "lib/window.h"
#include "platform/monitor_block.h"
#include "platform/trace.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/picture.h"
#include "show/screen_ops.h"
#include "show/screen_save.h"
#include "show/show_main.h"
#include "show/show_state.h"
#include "show/zoom.h"
#include "strview/sv_commands.h"
#include "strview/sv_grids.h"
#include "strview/sv_loaders.h"
#include "strview/sv_picture.h"
#include "strview/sv_records.h"
#include "strview/sv_view_menu.h"

namespace {

enum main_code : uint8_t {
    MAIN_ZOOM = 0,
    MAIN_VIEW = 1,
    MAIN_SCALING = 2,
    MAIN_VALUES = 3,
    MAIN_XY_PLOT = 4,
    MAIN_LEGEND = 5,
    MAIN_OPTIONS = 6,
    MAIN_EXIT = 255,
};

const menu_item main_items[] = {
    {0, MAIN_ZOOM, "&Zoom", "Enter resize window submenu"},
    {0, MAIN_VIEW, "&View...", "Enter view setting submenu"},
    {0, MAIN_SCALING, "&Scaling...", "Edit scales and ranges"},
    {0, MAIN_VALUES, "V&alues", "Display field data in selected points"},
    {0, MAIN_XY_PLOT, "X-Y &Plot", "Define and display a slice section"},
    {0, MAIN_LEGEND, "&Legend", "Display legend for current color map"},
    {0, MAIN_OPTIONS, "&Options...", "Set global options"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, MAIN_EXIT, "E&xit", "Exit to the KARVO Shell"},
    {MENU_END, 0, nullptr, nullptr},
};

const menu_item exit_buttons[] = {
    {0, 127, "OK", "OK to exit"},
    {0, 1, "Cancel", "\"Cancel\" button overrules exit to the KARVO Shell"},
    {MENU_END, 0, nullptr, nullptr},
};

window_record loading_window;

}  // namespace

int sv_build_main_menu(menu_item *items, int capacity) {
    const show_record &s = show_state;
    int n = 0;
    for (const menu_item *it = main_items; n < capacity; it++) {
        menu_item m = *it;
        if (m.label && m.code == MAIN_SCALING && s.layers == 0) m.flags |= MENU_DISABLED;
        if (m.label && m.code == MAIN_LEGEND && !(s.layers & SV_LAYER_MAP))
            m.flags |= MENU_DISABLED;
        items[n++] = m;
        if (m.flags & MENU_END) break;
    }
    return n;
}

void sv_main_menu() {
    show_record &s = show_state;
    menu_item items[sizeof main_items / sizeof main_items[0]];
    for (;;) {
        sv_build_main_menu(items, int(sizeof items / sizeof items[0]));
        int previous = s.main_choice;
        int code = popup_menu(items, s.main_choice);
        if (code >= 0) s.main_choice = static_cast<int16_t>(code);
        if (code < 0 || code == MAIN_EXIT) {
            s.main_choice = static_cast<int16_t>(previous);
            if (message_box(exit_buttons, 127, "Exit to the KARVO Shell?") == 127) return;
            continue;
        }
        switch (code) {
            case MAIN_ZOOM:
                zoom_menu();
                break;
            case MAIN_VIEW:
                if (sv_view_menu(0)) sv_draw_picture();
                break;
            case MAIN_SCALING:
                if (sv_scaling_dialog(0)) sv_draw_picture();
                break;
            case MAIN_VALUES:
                sv_point_values();
                break;
            case MAIN_XY_PLOT:
                beep();
                status_printf("!%s: not available in this version", "X-Y plots");
                break;
            case MAIN_LEGEND: {
                window_record *legend = draw_legend();
                status_printf("Press any key to continue");
                wait_event();
                destroy_window(legend);
                select_window(&drawing_window);
                break;
            }
            case MAIN_OPTIONS:
                options_menu();
                break;
            default:
                break;
        }
    }
}

void strview_start(const char *problem) {
    show_record &s = show_state;
    const int ch = screen_params.cell_height;
    int width = screen_params.width * 3 / 5, height = 9 * ch;
    init_window(&loading_window, WINDOW_PLAIN, STYLE_3D_FRAME, &root_window,
                (screen_params.width - width) / 2, (screen_params.height - height) / 2, width,
                height);
    loading_window.colour = loading_window.second_colour = colour_slots[SLOT_WINDOW];
    show_window(&loading_window);
    if (!problem || !problem[0]) report_fatal_message("No problem descriptor specified");
    show_read_problem_descriptor(problem);
    xfile model = xftry_open(s.model_path.c_str(), "rb");
    if (!model) report_fatal_message("Unable to open file %s", name_shown(s.model_path).c_str());
    xfile results = xftry_open(s.results_path.c_str(), "rb");
    if (!results)
        report_fatal_message("Unable to open file %s", name_shown(s.results_path).c_str());
    print_loading_line(2, "Loading the model and the results...");
    read_model(model);
    sv_check_model_limits();
    bigstore_init_xms();
    activate_blocks();
    sv_select_class_tables();
    set_coordinate_letters(s.coordinate_letters);
    sv_load_results(model, results, &loading_window);
    xfclose(model);
    xfclose(results);
    s.layers = SV_LAYER_SHAPE;
    s.display_type = SV_DISPLACEMENT;
    destroy_window(&loading_window);
    layout_show_windows();
    status_printf("$KARVO stress postprocessor");
    sv_default_scales();
    draw_side_window();
    select_window(&drawing_window);
    sv_draw_picture();
}

void strview_main(int argc, char **argv) {
    trace_program_start(argc, argv);
    fpe_install();
    install_critical_error_handler();
    strview_state_reset();
    if (argc < 2 || argv[1][0] != '#' || !monitor_block_attach(&show_state.block, argv[1]))
        show_exit(EXIT_CODE_SILENT);
    if (!monitor_block_token_matches(&show_state.block)) show_exit(EXIT_CODE_TOKEN);
    ini_read_sections({INI_KARVO_SECTION});
    const char *letters = ini_get(INI_KARVO_SECTION, "ColorTable");
    if (load_screen_config(letters ? letters : "") != 0) show_exit(EXIT_CODE_SCREEN);
    status_window.colour = status_window.second_colour = colour_slots[SLOT_STATUS_BACKGROUND];
    show_window(&status_window);
    status_printf(" ");
    install_screen_save_hooks();
    install_screen_picture_ops();
    sv_install_picture_hooks();
    with_handler_frame(
        [&] {
            const char *problem = ini_get(INI_KARVO_SECTION, "Problem");
            std::string name = problem ? problem : "";
            strview_start(name.c_str());
            sv_main_menu();
            save_color_table_key();
        },
        [](int code) {
            report_fatal_message("%s",
                                 code == ERR_OUT_OF_MEMORY ? "Out of memory" : "Fatal I/O error");
        });
    show_exit(EXIT_CODE_DONE);
}
