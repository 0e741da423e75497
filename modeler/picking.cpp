// Picking vertices, edges and blocks with the graphic cursor.
#include "modeler/picking.h"

#include <cmath>

#include "lib/cursor_input.h"
#include "lib/menu.h"
#include "lib/window.h"
#include "model/geometry.h"

namespace {

// Where the cursor starts: the last pick's point, NaN before the first (the
// cursor then starts in the view's centre).
float cursor_x = NAN, cursor_y = NAN;

// Runs the cursor until Esc (-1) or a point for which find gives an object.
template <typename F>
int32_t run_pick(const char *prompt, F find) {
    window_record *previous = select_window(&drawing_window);
    int shape = set_cursor_shape(CURSOR_DIAGONAL);
    status_printf("%s", prompt);
    int32_t found = -1;
    for (;;) {
        float x = cursor_x, y = cursor_y;
        int key = pick_point(&x, &y);
        cursor_x = x;
        cursor_y = y;
        if (key == 27) break;
        if (key != 13) continue;
        found = find(x, y);
        if (found >= 0) break;
    }
    status_printf(" ");
    set_cursor_shape(shape);
    select_window(previous);
    return found;
}

}  // namespace

int32_t pick_vertex(model_state *m, const char *prompt) {
    if (m->vertex_count == 0) {
        status_printf("!There are no vertices");
        return -1;
    }
    int32_t v = run_pick(prompt, [&](float x, float y) { return nearest_vertex(m, x, y); });
    if (v >= 0) {
        cursor_x = model_vertex(m, v)->x;
        cursor_y = model_vertex(m, v)->y;
    }
    return v;
}

int32_t pick_edge(model_state *m, const char *prompt) {
    if (m->edge_count == 0) {
        status_printf("!There are no edges");
        return -1;
    }
    return run_pick(prompt, [&](float x, float y) { return nearest_edge(m, x, y); });
}

int32_t pick_block(model_state *m, const char *prompt) {
    if (m->vertex_count == 0) return m->outer_block;
    return run_pick(prompt, [&](float x, float y) { return find_block_at_point(m, x, y); });
}

void picking_forget_for_test() {
    cursor_x = cursor_y = NAN;
}
