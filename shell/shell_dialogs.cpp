#include "shell/shell_dialogs.h"

#include <cstdarg>

#include "lib/file_dialog.h"
#include "lib/message_box.h"
#include "lib/screen_config.h"
#include "lib/colour_scheme.h"
#include "shell/shell_menu.h"
#include "shell/shell_state.h"
#include "shell/summary.h"

int shell_message_box(const menu_item *buttons, int default_code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int answer = vmessage_box(buttons, default_code, format, args);
    va_end(args);
    return answer;
}

int shell_file_dialog(std::string &path, const char *pattern, const char *title,
                      const char *ok_label) {
    return file_dialog(path, pattern, title, ok_label) ? 0 : -1;
}

// The screen after a change of colours: cleared, then banner, bar and status
// line; the summary follows in the command loop.
static void shell_redraw_screen() {
    recolour_main_windows();
    hide_main_window();
    draw_banner();
    draw_menu_bar();
    shell().redraw_requested = true;
}

void shell_cmd_colors() {
    cmd_colors(shell_redraw_screen);
}

void shell_fatal_box(const char *text) {
    fatal_error_box("%s", text);
}
