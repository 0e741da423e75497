/*
 * Holds SHELL's one state record and ends the program by throwing the exit code to main.
 */
#include "shell/shell_state.h"

#include "lib/screen_config.h"

static shell_state the_shell;

shell_state &shell() {
    return the_shell;
}

void shell_end(int code) {
    throw shell_exit_request{code};
}

std::string shell_colour_table() {
    char letter = char(colour_slots[SLOT_SCHEME]);
    return letter ? std::string(1, letter) : std::string();
}
