/*
 * Lets the user pick one of four screen colour schemes in a modal dialog, loads the chosen
 * configuration and has the screen redrawn; a separate routine shows a last error box and ends the
 * program. The scheme table drives both the radio buttons and the lookup of the scheme in use,
 * which is read from the colour slots. The dialog hands back the letters of a newly picked scheme
 * or null, and the command acts on that result alone.
 */
#include "lib/colour_scheme.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/dialog.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/message_box.h"
#include "lib/name_text.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/trace.h"

// The schemes in dialog order.
struct colour_scheme_entry {
    const char *label;     // radio button
    const char *letters;   // ColorTable value and screen file letters
};
static const colour_scheme_entry colour_schemes[] = {
    {"&Default", ""},
    {"Full &Color", "c"},
    {"&LCD Monochrome", "l"},
    {"Monochrome &Hardcopy", "g"},
};
constexpr int COLOUR_SCHEME_COUNT = 4;

const char *current_color_scheme() {
    // Only the first letter is compared with the slot; a slot that matches no entry yields the
    // first scheme. The result is a pointer into the table, so callers must not free it.
    for (const colour_scheme_entry &e : colour_schemes)
        if (e.letters[0] == colour_slots[SLOT_SCHEME]) return e.letters;
    return colour_schemes[0].letters;
}

const char *choose_color_scheme() {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int bh = screen_params.button_height;
    int m = 2 * cw;
    int radio_width = 0;
    // The widest label sets one width for the whole radio column.
    for (const colour_scheme_entry &e : colour_schemes) {
        int w = screen_params.radio_width + (markup_text_length(e.label) + 1) * cw + cw / 2;
        if (w > radio_width) radio_width = w;
    }
    int button_width = 8 * cw;
    int radio_height = ch + 2 > screen_params.radio_height ? ch + 2 : screen_params.radio_height;
    int step = radio_height + ch / 2;
    int first = 5 * ch / 2;
    int width = m + radio_width + m + button_width + m;
    int height = first + COLOUR_SCHEME_COUNT * step + ch;
    // The height must also fit the button column, where Cancel starts 4 * ch below OK. With ch =
    // 16, bh = 24 and radio_height = 18, the radios need 40 + 4 * 26 + 16 = 160 and the buttons
    // 144, so 160 stands.
    if (height < first + bh + 4 * ch + ch) height = first + bh + 4 * ch + ch;

    const char *current = current_color_scheme();
    window_record dialog;
    window_record *previous = open_dialog_window(&dialog, width, height, 0);
    print_centered_line(3 * ch / 2, "Color Scheme");
    control_record radios[COLOUR_SCHEME_COUNT];
    control_record *focused = nullptr;
    for (int i = 0; i < COLOUR_SCHEME_COUNT; i++) {
        bool set = std::strcmp(colour_schemes[i].letters, current) == 0;
        create_radio_button(&radios[i], STYLE_SHOWN | (set ? CONTROL_CHECKED : 0), m,
                            first + i * step, radio_width, radio_height, colour_schemes[i].label,
                            1);
        // The current letters come from the same table, so one radio matches and focused is not
        // null after the loop.
        if (set) focused = &radios[i];
    }
    control_record ok, cancel;
    int button_x = width - m - button_width;
    create_push_button(&ok, 0, button_x, first, button_width, -1, "OK");
    create_push_button(&cancel, 0, button_x, first + 4 * ch, button_width, -1, "Cancel");
    set_focus(focused, nullptr);
    ok.window.style |= CONTROL_DEFAULT;
    redraw_control(focused);
    draw_push_button(&ok);
    draw_push_button(&cancel);
    status_printf("Select one of available color schemes");
    int mouse = set_mouse_mode(MOUSE_MODE_POINTER);

    const char *result = nullptr;
    for (;;) {
        // Taken before the event, so it holds the states from before the focus and default changes
        // below.
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &cancel)) break;
        if (ev.code == EV_ENTER || (ev.code == DIALOG_ACTIVATED && ev.control == &ok)) {
            for (int i = 0; i < COLOUR_SCHEME_COUNT; i++)
                if (radios[i].window.style & CONTROL_CHECKED) result = colour_schemes[i].letters;
            // Picking the scheme already in use counts as no change, so the caller reloads
            // nothing.
            if (result && std::strcmp(result, current) == 0) result = nullptr;
            if (ev.control == &ok) flash_push_button(&ok);
            break;
        }
        if (ev.control != focused) {
            set_focus(ev.control, focused);
            focused = ev.control;
        }
        if (focused == &cancel) ok.window.style &= ~CONTROL_DEFAULT;
        else ok.window.style |= CONTROL_DEFAULT;
        restore_control_states(saved);
    }
    set_mouse_mode(mouse);
    destroy_window(&dialog);
    if (previous) select_window(previous);
    return result;
}

bool cmd_colors(void (*redraw_screen)()) {
    const char *letters = choose_color_scheme();
    if (!letters) return false;
    // The screen is cleared only after a successful load, so a failure leaves the picture
    // standing.
    if (load_screen_config(letters) != 0) {
        status_printf("!Cannot load the screen configuration %s",
                      name_shown(screen_config_path(letters)).c_str());
        return false;
    }
    gfx_clear_screen();
    if (redraw_screen) redraw_screen();
    return true;
}

void fatal_error_box(const char *format, ...) {
    static const menu_item ok_only[] = {
        {0, 1, "OK", "End the program"},
        {MENU_END, 0, nullptr, nullptr},
    };
    beep();
    va_list args;
    va_start(args, format);
    vmessage_box_coloured(ok_only, 1, colour_slots[SLOT_STATUS_ERROR_BACKGROUND],
                          colour_slots[SLOT_STATUS_ERROR_TEXT], format, args);
    va_end(args);
    // Must precede std::exit, which does not return but still runs the at-exit handlers.
    trace_program_end(1);
    std::exit(1);
}
