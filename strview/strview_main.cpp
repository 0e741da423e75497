/*
 * Starts the stress postprocessor and runs its main menu. strview_main passes four callbacks to
 * the shared postprocessor_main, among them strview_start, which loads a problem and draws its
 * first picture, and sv_main_menu, which dispatches the commands. Both rely on the global
 * show_state: start-up sets its layers, and the layers current when the menu is built decide
 * whether Scaling and Legend are enabled.
 */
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
#include "show/xy_plot.h"
#include "show/zoom.h"
#include "strview/sv_commands.h"
#include "strview/sv_grids.h"
#include "strview/sv_loaders.h"
#include "strview/sv_picture.h"
#include "strview/sv_records.h"
#include "strview/sv_setup.h"
#include "strview/sv_table.h"
#include "strview/sv_thermal.h"
#include "strview/sv_view_menu.h"
#include "strview/sv_xy_plot.h"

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

// The copy loop in sv_build_main_menu stops at the MENU_END entry, so that entry must stay last.
// The codes are what the switch in sv_main_menu selects on.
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

// SHOW's code with STRVIEW's picture, grids, tables, setup files and X-Y plot.
void install_hooks() {
    sv_install_picture_hooks();
    sv_install_table_hooks();
    sv_install_setup_hooks();
    sv_install_xy_plot_hooks();
}

}  // namespace

// Greys entries in the caller's copy, so the constant table keeps its flags. The count includes
// the separator and the end marker, 10 in a large enough buffer; with a smaller capacity the copy
// has no MENU_END entry.
int sv_build_main_menu(menu_item *items, int capacity) {
    const show_record &s = show_state;
    int n = 0;
    for (const menu_item *it = main_items; n < capacity; it++) {
        menu_item m = *it;
        if (m.label && m.code == MAIN_SCALING && s.layers == 0) m.flags |= MENU_DISABLED;
        // Right after start-up layers is SV_LAYER_SHAPE alone, so Scaling is enabled and Legend is
        // greyed.
        if (m.label && m.code == MAIN_LEGEND && !(s.layers & SV_LAYER_MAP))
            m.flags |= MENU_DISABLED;
        items[n++] = m;
        if (m.flags & MENU_END) break;
    }
    return n;
}

void sv_main_menu() {
    menu_item items[sizeof main_items / sizeof main_items[0]];
    for (;;) {
        // Rebuilt on every pass, because the command just run may have changed the layers.
        sv_build_main_menu(items, int(sizeof items / sizeof items[0]));
        int code = main_menu_choice(items);
        if (code < 0) return;
        switch (code) {
            case MAIN_ZOOM:
                zoom_menu();
                break;
            case MAIN_VIEW:
                if (sv_view_menu(0)) sv_draw_picture();
                break;
            case MAIN_SCALING:
                // A 0 means the form was not accepted and nothing was stored, so no redraw is
                // needed.
                if (sv_scaling_dialog(0)) sv_draw_picture();
                break;
            case MAIN_VALUES:
                sv_point_values();
                break;
            case MAIN_XY_PLOT:
                xy_plot_menu();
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

void strview_start(const char *problem) {
    show_record &s = show_state;
    xfile model, results;
    window_record *loading = open_problem_files(problem, model, results);
    read_model(model);
    sv_check_model_limits();
    bigstore_init_xms();
    // The link has to be known before any stress is computed: select_block_stress_material reads
    // thermal_linked and heat_block to choose the thermal terms, and the results loader checks
    // node stresses against STRESS_BOUND.
    sv_load_thermal_link(ini_get(INI_KARVO_SECTION, "Thermal"));
    activate_blocks();
    sv_select_class_tables();
    set_coordinate_letters(s.coordinate_letters);
    // Takes both files, so the model file stays open past read_model and is closed only after this
    // call.
    sv_load_results(model, results, loading);
    xfclose(model);
    xfclose(results);
    s.layers = SV_LAYER_SHAPE;
    s.display_type = SV_DISPLACEMENT;
    close_loading_window();
    status_printf("$KARVO stress postprocessor");
    sv_default_scales();
    draw_side_window();
    select_window(&drawing_window);
    sv_draw_picture();
}

// Declared noreturn, so postprocessor_main must end the program itself and not come back here.
void strview_main(int argc, char **argv) {
    postprocessor_main(argc, argv,
                       postprocessor_program{strview_state_reset, install_hooks,
                                             strview_start, sv_main_menu});
}
