// MODELER.OVL: the geometry editor and mesh generator.
//
// MONITOR starts MODELER from a command slot SHELL filled (Edit > Geometry).
// It starts up (modeler_startup.h), runs its menu until the user leaves for
// SHELL, and ends with exit code 0; after a fatal box with 1. It never writes
// a message into the monitor block.
#include <cstdio>

#include "lib/error.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "modeler/edit_menus.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "modeler/info_menu.h"
#include "modeler/label_menu.h"
#include "modeler/mesh_menu.h"
#include "modeler/modeler_startup.h"
#include "platform/trace.h"
#include "lib/colour_scheme.h"

namespace {

// The values equal each entry's index in main_items; 4 and 8 are left out because the two
// separators use them. The same number is the menu's answer, the switch case and the remembered
// s.main_choice.
enum main_code : uint8_t {
    MAIN_FILE = 0,
    MAIN_OPTIONS = 1,
    MAIN_ZOOM = 2,
    MAIN_INFO = 3,
    MAIN_MODEL = 5,
    MAIN_MESH = 6,
    MAIN_LABEL = 7,
    MAIN_EXIT = 9,
};

const menu_item main_items[] = {
    {0, MAIN_FILE, "&File...", "Creates, opens or saves model, imports DXF file"},
    {0, MAIN_OPTIONS, "&Options...", "Sets visibility options and attraction distance"},
    {0, MAIN_ZOOM, "&Zoom...", "Changes view parameters"},
    {0, MAIN_INFO, "&Info...", "Displays detailed model info"},
    {MENU_SEPARATOR, 4, nullptr, nullptr},
    {0, MAIN_MODEL, "&Model...", "Edits model geometry"},
    {0, MAIN_MESH, "M&esh...", "Defines mesh spacing, builds and removes mesh"},
    {0, MAIN_LABEL, "&Label...", "Assigns labels to blocks, edges and vertices"},
    {MENU_SEPARATOR, 8, nullptr, nullptr},
    {0, MAIN_EXIT, "E&xit", "Exit to the KARVO Shell"},
    {MENU_END, 0, nullptr, nullptr},
};
constexpr int MAIN_ITEM_COUNT = sizeof main_items / sizeof main_items[0];

// The loop has no way out of its own: when exit_to_shell returns, the menu simply opens again. The
// program leaves by an exception passing through here, which modeler_main turns into the exit
// code.
void main_menu_loop() {
    modeler_state &s = modeler();
    model_state *m = &s.model;
    menu_item items[MAIN_ITEM_COUNT];
    for (;;) {
        // The table is copied afresh on every pass, so a MENU_DISABLED set while the model had no
        // vertices is gone once it has some. The copy runs through MENU_END, which the menu needs
        // as its end mark; the label test passes over the entries without text.
        for (int i = 0; i < MAIN_ITEM_COUNT; i++) {
            items[i] = main_items[i];
            if (items[i].label && (items[i].code == MAIN_MESH || items[i].code == MAIN_LABEL) &&
                m->vertex_count == 0)
                items[i].flags |= MENU_DISABLED;
        }
        int code = popup_menu(items, s.main_choice);
        // A negative code is no menu entry. It is handled before main_choice is stored, so the
        // next menu still opens with the last real choice.
        if (code < 0) {
            exit_to_shell(m, true);
            continue;
        }
        s.main_choice = code;
        switch (code) {
            case MAIN_FILE:
                file_menu(m);
                break;
            case MAIN_OPTIONS:
                options_menu(m);
                break;
            case MAIN_ZOOM:
                zoom_menu(m);
                break;
            case MAIN_INFO:
                info_menu(m);
                break;
            case MAIN_MODEL:
                // Model is the one entry that drops the current selection first; the other menus
                // receive it as it stands.
                unselect_all(m);
                model_menu(m);
                break;
            case MAIN_MESH:
                mesh_menu(m);
                break;
            case MAIN_LABEL:
                label_menu(m);
                break;
            case MAIN_EXIT:
                exit_to_shell(m, false);
                break;
            default:
                break;
        }
    }
}

int modeler_main(int argc, char **argv) {
    try {
        with_handler_frame(
            [&] {
                modeler_startup(argc, argv);
                main_menu_loop();
            },
            [&](int code) {
                // Every code other than ERR_OUT_OF_MEMORY gets the I/O text, including an
                // ERR_INVALID_DATA that nothing deeper has handled.
                const char *text = code == ERR_OUT_OF_MEMORY ? "Out of memory" : "Fatal I/O error";
                // Before the screen configuration is loaded there is no screen to show a box on,
                // so the text goes to stderr.
                if (!screen_config_loaded()) {
                    std::fprintf(stderr, "%s\n", text);
                    modeler_end(MODELER_EXIT_FAILED);
                }
                fatal_error_box("%s", text);
            });
    } catch (const modeler_exit_request &e) {
        return e.code;
    }
    return MODELER_EXIT_FAILED;
}

}  // namespace

int main(int argc, char **argv) {
    trace_program_start(argc, argv);
    int code = modeler_main(argc, argv);
    // modeler_main returns for an exit request instead of ending the process, so the block is
    // released and the trace closed on that path too.
    monitor_block_release(&modeler().block);
    trace_program_end(code);
    return code;
}
