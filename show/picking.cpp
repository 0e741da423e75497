/*
 * Runs the cursor loop behind edge and block picking. Each public call supplies a finder from
 * locate.h, and picking_loop repeats until the finder accepts a point or Esc ends it. The point
 * lives in show_state, so it carries over to the next pick.
 */
#include "show/picking.h"

#include "lib/cursor_input.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/window.h"
#include "show/locate.h"
#include "show/show_state.h"

void set_pick_point(double x, double y) {
    show_state.pick_point[0] = static_cast<float>(x);
    show_state.pick_point[1] = static_cast<float>(y);
}

// Picks until find returns an object (>= 0) or the user presses Esc.
template <class Find>
static int16_t picking_loop(const char *prompt, Find &&find) {
    window_record *previous = select_window(&drawing_window);
    int shape = set_cursor_shape(CURSOR_DIAGONAL);
    status_printf("%s", prompt);
    int16_t found = -1;
    for (;;) {
        float *p = show_state.pick_point;
        // Esc leaves before the finder runs, so found is still -1.
        if (pick_point(&p[0], &p[1]) == EV_ESC) break;
        found = find(p[0], p[1]);
        if (found >= 0) break;
    }
    // Both exits pass here, restoring the caller's cursor and window.
    status_printf(" ");
    set_cursor_shape(shape);
    select_window(previous);
    return found;
}

int16_t pick_edge(const char *prompt) {
    if (show_state.edges.count == 0) {
        status_printf("!There are no edges");
        return -1;
    }
    return picking_loop(prompt, [](double x, double y) { return find_nearest_edge(x, y); });
}

int16_t pick_block(const char *prompt) {
    if (show_state.vertices.count == 0) return -1;
    return picking_loop(prompt, [](double x, double y) { return find_block_at_point(x, y); });
}
