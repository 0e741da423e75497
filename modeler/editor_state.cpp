// MODELER's singleton and its way out.
#include "modeler/editor_state.h"

#include "lib/menu.h"

modeler_state &modeler() {
    static modeler_state state;
    return state;
}

void modeler_end(int code) {
    throw modeler_exit_request{code};
}

// The status line beeps for a message of the error kind.
void command_not_available(const char *what) {
    status_printf("!%s: not available in this version of KARVO", what);
}
