// MODELER's singleton and its way out.
#include "modeler/editor_state.h"

modeler_state &modeler() {
    static modeler_state state;
    return state;
}

void modeler_end(int code) {
    throw modeler_exit_request{code};
}
