// The Model, Options, Select and Zoom pull-downs.
#include "modeler/edit_menus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lib/cursor_input.h"
#include "lib/entry_form.h"
#include "lib/error.h"
#include "lib/menu.h"
#include "lib/window.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "model/geometry.h"
#include "modeler/info_menu.h"
#include "modeler/model_draw.h"
#include "modeler/picking.h"
#include "model/removal.h"
#include "model/spacing.h"
#include "model/topology.h"

namespace {

// Each pull-down hands its item table to popup_menu and dispatches the code it returns; the last
// choice is kept in the shared modeler state, so the next call passes it back. Editing commands
// loop over picks, and their kernel calls run through kernel_step, so a raised error becomes a
// status message and the loop goes on. Zoom commands compute a window and pass it to
// apply_view_window, which makes it the model's default or keeps it as a temporary view beside the
// model's own window.
const menu_item model_items[] = {
    {0, 0, "&File...", "Creates, opens or saves model, imports DXF file"},
    {0, 1, "&Options...", "Sets visibility options and attraction distance"},
    {0, 2, "&Zoom...", "Changes view parameters"},
    {0, 3, "&Info...", "Displays detailed model info"},
    {MENU_SEPARATOR, 4, nullptr, nullptr},
    {0, MODEL_CMD_ADD_VERTEX, "Add &Vertex", "Creates new vertices"},
    {0, MODEL_CMD_ADD_EDGE, "Add &Edge...", "Creates new edges"},
    {0, MODEL_CMD_COPY_EDGE, "&Copy Edge...", "Copies edges with parallel shift"},
    {0, MODEL_CMD_REMOVE_VERTEX, "Remove Ve&rtex", "Removes vertices with adjoint edges"},
    {0, MODEL_CMD_REMOVE_EDGE, "Remove E&dge", "Removes edges"},
    {MENU_END, 0, nullptr, nullptr},
};
constexpr int MODEL_ITEM_COUNT = sizeof model_items / sizeof model_items[0];

// options_menu uses the codes of the three toggles as indexes into its bits array and treats a
// code from 3 up as the epsilon form. The toggles must therefore stay first, with codes 0 to 2 in
// this order.
const menu_item options_items[] = {
    {MENU_KEEP_OPEN, OPTIONS_CMD_SPACING, "Show &Spacing",
     "Shows the mesh spacing circles around vertices (toggle)"},
    {MENU_KEEP_OPEN, OPTIONS_CMD_BREAKING, "Show &Breaking",
     "Toggles the edges discretization visibility on/off"},
    {MENU_KEEP_OPEN, OPTIONS_CMD_MESH, "Show &Mesh", "Toggles the mesh visibility on/off"},
    {0, OPTIONS_CMD_EPSILON, "&Epsilon...", "Sets node attraction radius"},
    {MENU_END, 0, nullptr, nullptr},
};
// The count takes in the MENU_END entry, so the copy made in options_menu ends with its terminator
// too.
constexpr int OPTIONS_ITEM_COUNT = sizeof options_items / sizeof options_items[0];

const menu_item select_items[] = {
    {0, SELECT_CMD_BLOCKS, "Select &Blocks", "Selects blocks"},
    {0, SELECT_CMD_EDGES, "Select &Edges", "Selects edges"},
    {0, SELECT_CMD_VERTICES, "Select &Vertices", "Selects vertices"},
    {0, SELECT_CMD_UNSELECT, "&Unselect All", "Unselects all blocks, edges or vertices"},
    {MENU_END, 0, nullptr, nullptr},
};

const menu_item zoom_items[] = {
    {0, ZOOM_CMD_DEFAULT, "&Default", "Set window to default dimensions"},
    {0, ZOOM_CMD_NATURAL, "&Natural", "Set default window size to fit the model"},
    {0, ZOOM_CMD_KEYBOARD, "&Keyboard...", "Type in new limits of the default window"},
    {0, ZOOM_CMD_LARGE, "&Large Window", "Select new window in the large one"},
    {0, ZOOM_CMD_SMALL, "&Small Window", "Select new window in the small one"},
    {MENU_END, 0, nullptr, nullptr},
};

// Runs a command of the geometry kernel; a raised error goes to the status
// line and the command goes on.
template <typename F>
void kernel_step(F step) {
    int code = catch_error_code(step);
    if (code != NO_ERROR_RAISED) status_printf("!%s", error_message(code));
}

// Places vertices until enter_point returns nonzero. x and y live outside the loop, so each call
// starts from the point entered before.
void add_vertex_command(model_state *m) {
    float x = NAN, y = NAN;
    for (;;) {
        if (enter_point(&x, &y, "Locate position of new vertex (<TAB> = keyboard input)",
                        "Enter new vertex co-ordinates") != 0)
            break;
        kernel_step([&] { insert_vertex_at(m, x, y); });
    }
    // Spacings are recomputed once for the whole series, after the last vertex, not after each
    // one.
    kernel_step([&] { recalc_spacings(m); });
}

// Adds chains of edges that share one arc angle: each picked vertex ends one edge and starts the
// next. Cancelling the first pick of a chain ends the command.
void add_edge_command(model_state *m) {
    modeler_state &s = modeler();
    double angle = s.last_arc_angle;
    if (enter_value("Arc angle:", "Enter degree measure of the new edge (zero for line edge)",
                    &angle) != 0)
        return;
    // fmod keeps the sign and leaves an angle strictly between -360 and 360: 450 becomes 90, -400
    // becomes -40, and 360 becomes 0, which gives a line edge.
    angle = std::fmod(angle, 360.0);
    s.last_arc_angle = angle;
    for (;;) {
        int32_t a = pick_vertex(m, "Pick the first vertex");
        if (a < 0) break;
        for (;;) {
            int32_t b = pick_vertex(m, "Pick the next vertex");
            // Cancelling here ends only the current chain; the outer loop then asks for a new
            // first vertex.
            if (b < 0) break;
            kernel_step([&] { add_edge_between(m, a, b, angle * M_PI / 180.0); });
            // The chain moves on to b even when the kernel raised an error for this edge.
            a = b;
        }
    }
    kernel_step([&] { recalc_spacings(m); });
}

void copy_edge_command(model_state *m) {
    modeler_state &s = modeler();
    // The form writes straight into the modeler state, so the shift vector is offered again the
    // next time the command runs.
    form_item items[] = {
        {"%.6lg", "\xC8x =", &s.copy_dx, nullptr, "Enter components of the shift vector"},
        {"%.6lg", "\xC8y =", &s.copy_dy, nullptr, "Enter components of the shift vector"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    if (run_value_form(items) != 0) return;
    for (;;) {
        int32_t e = pick_edge(m, "Pick an edge to copy");
        if (e < 0) break;
        kernel_step([&] { copy_edge_shifted(m, e, s.copy_dx, s.copy_dy); });
    }
    kernel_step([&] { recalc_spacings(m); });
}

// The flag picks both the kind of element asked for and the kernel call; k is a vertex index or an
// edge index accordingly.
void remove_command(model_state *m, bool vertex) {
    for (;;) {
        int32_t k = vertex ? pick_vertex(m, "Pick a vertex to remove")
                           : pick_edge(m, "Pick an edge to remove");
        if (k < 0) break;
        kernel_step([&] {
            if (vertex)
                remove_vertex(m, k);
            else
                remove_edge(m, k);
            // Inside the same step as the removal, so an error raised by the removal skips it.
            // Each removal gets its own recomputation, unlike the adding commands, which wait for
            // the end.
            recalc_spacings(m);
        });
        // Redrawn before the next pick, so the user picks from the model as it now stands.
        redraw_model(m);
    }
}

// True when some block besides the outer one has a negative owner; blocks with an owner do not
// count.
bool has_block(const model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if (b != m->outer_block && model_block(m, b)->owner < 0) return true;
    return false;
}

// Toggles the selected mark of edge e and its continuations through
// auxiliary vertices.
void toggle_edge(model_state *m, int32_t e) {
    // The new state is taken from e alone and given to all its continuations, so a chain with
    // mixed marks comes out uniform.
    bool on = !(model_edge(m, e)->flags & EDGE_SELECTED);
    auto mark = [&](int32_t k) {
        editor_edge *r = model_edge(m, k);
        // Pieces already in the wanted state are passed over, which keeps selected_edges equal to
        // the number of marks. Selecting three pieces of which one is marked raises the count by
        // 2.
        if (((r->flags & EDGE_SELECTED) != 0) == on) return;
        r->flags = static_cast<uint16_t>(on ? r->flags | EDGE_SELECTED : r->flags & ~EDGE_SELECTED);
        m->selected_edges =
            static_cast<uint16_t>(on ? m->selected_edges + 1 : m->selected_edges - 1);
    };
    mark(e);
    for_edge_continuations(m, e, mark);
    draw_whole_edge(m, e, DRAW_NORMAL);
}

// Toggles one picked element at a time until a pick is cancelled. Flag and counter must change
// together, since unselect_all decides from the counters whether to redraw.
void select_loop(model_state *m, int code) {
    if (code == SELECT_CMD_BLOCKS && !has_block(m)) {
        status_printf("!There are no blocks");
        return;
    }
    for (;;) {
        if (code == SELECT_CMD_BLOCKS) {
            int32_t b = pick_block(m, "Pick a block to select or unselect");
            if (b < 0) break;
            // The outer block can be picked but not selected; the loop simply asks again.
            if (b == m->outer_block) continue;
            editor_block *r = model_block(m, b);
            bool on = !(r->flags & BLOCK_SELECTED);
            r->flags =
                static_cast<uint16_t>(on ? r->flags | BLOCK_SELECTED : r->flags & ~BLOCK_SELECTED);
            m->selected_blocks =
                static_cast<uint16_t>(on ? m->selected_blocks + 1 : m->selected_blocks - 1);
            // A block toggle redraws the whole model, while edges and vertices redraw just
            // themselves.
            redraw_model(m);
        } else if (code == SELECT_CMD_EDGES) {
            int32_t e = pick_edge(m, "Pick an edge to select or unselect");
            if (e < 0) break;
            toggle_edge(m, e);
        } else {
            int32_t v = pick_vertex(m, "Pick a vertex to select or unselect");
            if (v < 0) break;
            editor_vertex *r = model_vertex(m, v);
            bool on = !(r->flags & VERTEX_SELECTED);
            r->flags = static_cast<uint16_t>(on ? r->flags | VERTEX_SELECTED
                                                : r->flags & ~VERTEX_SELECTED);
            m->selected_vertices =
                static_cast<uint16_t>(on ? m->selected_vertices + 1 : m->selected_vertices - 1);
            draw_vertex(m, v, DRAW_NORMAL);
        }
    }
}

// The width of a window.
double width_of(const double w[4]) {
    return std::fabs(w[2] - w[0]);
}

// The rectangle widened about its centre to a square (the longer side kept).
void widen_to_square(double w[4]) {
    double cx = (w[0] + w[2]) / 2, cy = (w[1] + w[3]) / 2;
    double half = std::max(std::fabs(w[2] - w[0]), std::fabs(w[3] - w[1])) / 2;
    // A rectangle without size becomes a unit square about its point, so the view never gets zero
    // width.
    if (!(half > 0)) half = 0.5;
    w[0] = cx - half;
    w[2] = cx + half;
    w[1] = cy - half;
    w[3] = cy + half;
}

void zoom_by_rectangle(model_state *m, bool large) {
    // The chosen window must be current while its view is read and the rectangle dragged; the
    // previous one is restored before the key is tested, so cancelling restores it too.
    window_record *previous = select_window(large ? &drawing_window : &overview_window);
    const view_transform *v = current_view();
    // The starting rectangle is the middle half of the view: for a view from 0 to 8 it runs from 2
    // to 6.
    float x1 = v->wx1 + (v->wx2 - v->wx1) / 4, y1 = v->wy1 + (v->wy2 - v->wy1) / 4;
    float x2 = v->wx2 - (v->wx2 - v->wx1) / 4, y2 = v->wy2 - (v->wy2 - v->wy1) / 4;
    int key = drag_rectangle(&x1, &y1, &x2, &y2);
    select_window(previous);
    if (key != 13) return;
    double w[4] = {x1, y1, x2, y2};
    widen_to_square(w);
    // The widened square becomes a temporary view; the model's own window and attraction radius
    // stay as they were.
    apply_view_window(m, w, false);
}

void keyboard_zoom(model_state *m) {
    double w[4] = {m->window[0], m->window[2], m->window[1], m->window[3]};  // l r b t
    // The form edits the local copy, so cancelling leaves the model's window unchanged.
    form_item items[] = {
        {"%lg", "&Left:", &w[0], nullptr, "Enter left edge position"},
        {"%lg", "&Right:", &w[1], nullptr, "Enter right edge position"},
        {"%lg", "&Bottom:", &w[2], nullptr, "Enter bottom edge position"},
        {"%lg", "&Top:", &w[3], nullptr, "Enter top edge position"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    if (run_value_form(items) != 0) return;
    // Back from the form's order (left, right, bottom, top) to the window order (x1, y1, x2, y2).
    double window[4] = {w[0], w[2], w[1], w[3]};
    square_window(window);
    apply_view_window(m, window, true);
}

}  // namespace

// Puts the corners in order, then stretches the shorter side to the right or upwards. The lower
// left corner stays: (0, 0, 4, 2) becomes (0, 0, 4, 4), where widen_to_square would give (0, -1,
// 4, 3).
void square_window(double w[4]) {
    if (w[0] > w[2]) std::swap(w[0], w[2]);
    if (w[1] > w[3]) std::swap(w[1], w[3]);
    double dx = w[2] - w[0], dy = w[3] - w[1];
    // A window shrunk to a point has no longer side to copy, so it gets unit size.
    if (dx == 0 && dy == 0) {
        w[2] += 1;
        w[3] += 1;
        return;
    }
    if (dx < dy)
        w[2] = w[0] + dy;
    else
        w[3] = w[1] + dx;
}

// Moves each side outwards to a multiple of the step, so the result always covers the window
// given. It expects ordered corners and may leave the sides unequal.
void round_window_step(double w[4]) {
    double a = std::max(std::fabs(w[2] - w[0]), std::fabs(w[3] - w[1]));
    // The step is a tenth of the power of ten at or below the longer side: side 37 gives step 1,
    // side 0.25 gives 0.01. A zero size counts as 1, since its logarithm has no finite value.
    double step = std::pow(10.0, std::floor(std::log10(a > 0 ? a : 1.0)) - 1);
    w[0] = std::floor(w[0] / step) * step;
    w[1] = std::floor(w[1] / step) * step;
    w[2] = std::ceil(w[2] / step) * step;
    w[3] = std::ceil(w[3] / step) * step;
}

void fit_window_to_model(const model_state *m, double w[4]) {
    double x1, y1, x2, y2;
    model_extent(m, x1, y1, x2, y2);
    // The negated test also catches NaN; an extent without a valid x range gives the unit window.
    if (!(x1 <= x2)) {
        w[0] = 0, w[1] = 0, w[2] = 1, w[3] = 1;
        return;
    }
    fit_window_to_box(x1, y1, x2, y2, w);
}

void fit_window_to_box(double x1, double y1, double x2, double y2, double w[4]) {
    // A square about the box's centre, a twentieth of its side to spare.
    double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // A box from 0 to 10 gives half = 5.25, thus -0.25 to 10.25, which rounding then widens to -1
    // to 11.
    double half = std::max(x2 - x1, y2 - y1) / 2 * 1.05;
    if (!(half > 0)) half = 0.5;
    w[0] = cx - half, w[1] = cy - half, w[2] = cx + half, w[3] = cy + half;
    round_window_step(w);
    // Rounding each side on its own can make width and height differ, so the window is squared
    // again.
    square_window(w);
}

void apply_view_window(model_state *m, const double w[4], bool new_default) {
    modeler_state &s = modeler();
    if (new_default) {
        // The old width must be read before model_set_window replaces the window.
        double old_width = std::fabs(static_cast<double>(m->window[2]) - m->window[0]);
        // Radius and tolerance grow or shrink with the width: going from 1 to 10 wide turns a
        // radius of 0.02 into 0.2. An old width of zero leaves them unscaled.
        double ratio = old_width > 0 ? width_of(w) / old_width : 1.0;
        double radius = m->attraction_radius * ratio, tolerance = m->tolerance * ratio;
        model_set_window(m, float(w[0]), float(w[1]), float(w[2]), float(w[3]));
        // Stored after model_set_window so that the scaled radius is the one that stands.
        m->attraction_radius = radius;
        // The scaled tolerance may raise the value found after model_set_window but not lower it.
        m->tolerance = std::max(tolerance, m->tolerance);
        m->model_dirty |= DIRTY_RECORDS;
        s.zoomed = false;
    } else {
        // A temporary view goes into the modeler state alone; the model is not marked dirty.
        for (int i = 0; i < 4; i++) s.view[i] = float(w[i]);
        s.zoomed = true;
    }
    apply_model_window(m);
    redraw_model(m);
}

int set_attraction_radius(model_state *m, double radius) {
    // Half the window's width, itself excluded: a window 10 wide takes any radius above 0 and
    // below 5.
    double limit = std::fabs(static_cast<double>(m->window[2]) - m->window[0]) / 2;
    // Written as negated comparisons so that NaN is refused as well.
    if (!(radius > 0) || !(radius < limit)) {
        status_printf("!The attraction radius must be above 0 and below %g", limit);
        return -1;
    }
    m->attraction_radius = radius;
    return 0;
}

void unselect_all(model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        model_block(m, b)->flags &= static_cast<uint16_t>(~BLOCK_SELECTED);
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        model_edge(m, e)->flags &= static_cast<uint16_t>(~EDGE_SELECTED);
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_SELECTED);
    // Read before the counters are cleared, so the model is redrawn only if something was
    // selected.
    bool any = m->selected_blocks || m->selected_edges || m->selected_vertices;
    m->selected_blocks = m->selected_edges = m->selected_vertices = 0;
    if (any) redraw_model(m);
}

// Handles the codes 0 to 3 that open the first four items of model_items. False tells the caller
// to treat the code as its own.
bool shared_menu_command(model_state *m, int code) {
    switch (code) {
        case 0:
            file_menu(m);
            return true;
        case 1:
            options_menu(m);
            return true;
        case 2:
            zoom_menu(m);
            return true;
        case 3:
            info_menu(m);
            return true;
        default:
            return false;
    }
}

// Comes back to the menu after each command or submenu; only a negative code leaves it.
void model_menu(model_state *m) {
    modeler_state &s = modeler();
    for (;;) {
        int code = popup_menu(model_items, s.model_choice);
        if (code < 0) return;
        s.model_choice = code;
        if (shared_menu_command(m, code)) continue;
        switch (code) {
            case MODEL_CMD_ADD_VERTEX:
                add_vertex_command(m);
                break;
            case MODEL_CMD_ADD_EDGE:
                add_edge_command(m);
                break;
            case MODEL_CMD_COPY_EDGE:
                copy_edge_command(m);
                break;
            case MODEL_CMD_REMOVE_VERTEX:
                remove_command(m, true);
                break;
            case MODEL_CMD_REMOVE_EDGE:
                remove_command(m, false);
                break;
            default:
                break;
        }
    }
}

void options_menu(model_state *m) {
    modeler_state &s = modeler();
    // In the order of the toggles in options_items, because the menu code is the index.
    static const uint16_t bits[3] = {SHOW_SPACING, SHOW_BREAKING_POINTS, SHOW_MESH};
    menu_item items[OPTIONS_ITEM_COUNT];
    bool changed = false;
    for (;;) {
        for (int i = 0; i < OPTIONS_ITEM_COUNT; i++) {
            // Copied afresh from the constant table on each pass, so an option just switched off
            // loses its check mark.
            items[i] = options_items[i];
            if (i < 3 && (m->display_options & bits[i])) items[i].flags |= MENU_CHECKED;
        }
        int code = popup_menu(items, s.options_choice);
        if (code < 0) break;
        s.options_choice = code;
        if (code < 3) {
            m->display_options ^= bits[code];
            // Redrawing waits until the menu is left, so several toggles cost one redraw.
            changed = true;
            continue;
        }
        // A copy goes into the form, so the model's radius changes only after
        // set_attraction_radius has checked the value.
        double radius = m->attraction_radius;
        form_item form[] = {
            {"%lg", "\xB4 =", &radius, nullptr, "Enter node attraction radius"},
            {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
        };
        if (run_value_form(form) == 0) set_attraction_radius(m, radius);
        break;
    }
    popup_menu(nullptr, 0);
    if (changed) redraw_model(m);
}

void select_menu(model_state *m) {
    modeler_state &s = modeler();
    for (;;) {
        int code = popup_menu(select_items, s.select_choice);
        if (code < 0) return;
        s.select_choice = code;
        if (code == SELECT_CMD_UNSELECT)
            unselect_all(m);
        else
            select_loop(m, code);
    }
}

// Unlike the Model and Select menus, this one returns after a single choice.
void zoom_menu(model_state *m) {
    modeler_state &s = modeler();
    int code = popup_menu(zoom_items, s.zoom_choice);
    if (code < 0) return;
    s.zoom_choice = code;
    double w[4] = {m->window[0], m->window[1], m->window[2], m->window[3]};
    switch (code) {
        case ZOOM_CMD_DEFAULT:
            // Drops the temporary view and shows the model's own window again, without changing
            // the model.
            s.zoomed = false;
            apply_model_window(m);
            redraw_model(m);
            break;
        case ZOOM_CMD_NATURAL:
            fit_window_to_model(m, w);
            // The fitted window becomes the new default, so the attraction radius is rescaled with
            // it.
            apply_view_window(m, w, true);
            break;
        case ZOOM_CMD_KEYBOARD:
            keyboard_zoom(m);
            break;
        case ZOOM_CMD_LARGE:
        case ZOOM_CMD_SMALL:
            zoom_by_rectangle(m, code == ZOOM_CMD_LARGE);
            break;
        default:
            break;
    }
}
