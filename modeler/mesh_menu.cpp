// The Mesh menu, the spacing commands and mesh building.
#include "modeler/mesh_menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/entry_form.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "model/discretise.h"
#include "modeler/edit_menus.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "modeler/info_menu.h"
#include "model/mesher.h"
#include "modeler/model_draw.h"
#include "modeler/picking.h"
#include "model/removal.h"
#include "model/spacing.h"
#include "model/topology.h"
#include "platform/gfx.h"

namespace {

// Sets mesh spacings at vertices and builds or removes the meshes of blocks, with a small window
// counting nodes meanwhile. mesh_menu runs the popup and calls set_spacing_command, build_meshes
// or the removal code. A spacing is tested by spacing_changes and spacing_too_fine before
// apply_vertex_spacing stores it, which first removes the meshes around the vertex. Removing a
// mesh may change the block and ring records, so most loops here remove one mesh and then start
// their search again. After spacings or meshes change, the commands call recalc_spacings.
const menu_item mesh_items[] = {
    {0, MESH_CMD_FILE, "&File...", "Creates, opens or saves model, imports DXF file"},
    {0, MESH_CMD_OPTIONS, "&Options...", "Sets visibility options and attraction distance"},
    {0, MESH_CMD_ZOOM, "&Zoom...", "Changes view parameters"},
    {0, MESH_CMD_INFO, "&Info...", "Displays detailed model info"},
    {MENU_SEPARATOR, 4, nullptr, nullptr},
    {0, MESH_CMD_SELECT, "&Select...", "Selects or unselects objects"},
    {0, MESH_CMD_SET_SPACING, "Set Spa&cing", "Sets spacing between mesh nodes"},
    {0, MESH_CMD_BUILD_ALL, "Build &All", "Builds meshes in all blocks"},
    {0, MESH_CMD_BUILD, "Build &Mesh", "Builds mesh in a block"},
    {0, MESH_CMD_REMOVE_ALL, "&Remove All", "Removes all meshes"},
    {0, MESH_CMD_REMOVE, "Remove Mes&h", "Removes mesh in a block"},
    {MENU_END, 0, nullptr, nullptr},
};
constexpr int MESH_ITEM_COUNT = sizeof mesh_items / sizeof mesh_items[0];

// ---- the progress window ----

window_record progress_window;

// Both the clearing and the digits start from the pen position set by moveto_text_cell. With cells
// of 8 by 16 and the pen at (72, 31), the rectangle runs from 72 to 119 and from 16 to 31, just
// the six characters that "%6ld" fills.
void progress_count(int row, long value) {
    window_selection selected(&progress_window);
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    // The six cells of the count (pen at column 9 of the row's baseline).
    moveto_text_cell(9, row);
    gfx_point pen = gfx_pen();
    fill_rect_background(pen.x, pen.y - ch + 1, pen.x + 6 * cw - 1, pen.y);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    char text[24];
    std::snprintf(text, sizeof text, "%6ld", value);
    draw_text(text);
    set_draw_colour(colour);
}

// The mesher's progress hook: nodes added in this run, and the total.
void update_mesh_progress(void *, int32_t current, int32_t total) {
    progress_count(1, current);
    progress_count(2, total);
}

// The mesher's drawing hook: a new mesh edge in the mesh colour.
void draw_new_mesh_line(void *, mesh_xy a, mesh_xy b) {
    window_selection selected(&drawing_window);
    pointer_hide_for_drawing();
    gfx_set_colour(colour_slots[SLOT_MODEL_AUX]);
    world_line_f(a.x, a.y, b.x, b.y);
    pointer_show_after_drawing();
}

// Centred across the drawing window and one cell below its top: an area 640 wide with cw = 8 gives
// a width of 136 and x = 252. The counts start at 0 and the model's present total, before the
// mesher first reports.
void open_progress_window() {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int width = 17 * cw, height = 4 * ch;
    int area = drawing_window.x2 - drawing_window.x1 + 1;
    init_window(&progress_window, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER, &drawing_window,
                (area - width) / 2, ch, width, height);
    progress_window.colour = progress_window.second_colour = colour_slots[SLOT_WINDOW];
    show_window(&progress_window);
    window_selection selected(&progress_window);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    moveto_text_cell(9, 0);
    draw_text(" Nodes");
    moveto_text_cell(0, 1);
    draw_text("Current:");
    moveto_text_cell(0, 2);
    draw_text("Total:");
    set_draw_colour(colour);
    update_mesh_progress(nullptr, 0, modeler().model.node_total);
}

void close_progress_window() {
    // The parent pointer serves as the sign that the window was opened, so the call does nothing
    // for a window that never was.
    if (progress_window.parent) destroy_window(&progress_window);
}

// ---- selections ----

void select_vertex(model_state *m, int32_t v) {
    // The count changes only when the flag does, so selecting a vertex twice is harmless;
    // unselect_vertex mirrors this.
    editor_vertex *r = model_vertex(m, v);
    if (r->flags & VERTEX_SELECTED) return;
    r->flags |= VERTEX_SELECTED;
    m->selected_vertices++;
}

void unselect_vertex(model_state *m, int32_t v) {
    editor_vertex *r = model_vertex(m, v);
    if (!(r->flags & VERTEX_SELECTED)) return;
    r->flags &= ~VERTEX_SELECTED;
    m->selected_vertices--;
}

// Calls visit(v) for every vertex of block b's contours and chain.
template <typename F>
void for_block_vertices(model_state *m, int32_t b, F visit) {
    // Bounds the walk along the chain by the number of blocks, in case the links form a loop.
    int guard = 0;
    for (int32_t c = b; c >= 0 && guard <= m->block_count; c = model_block(m, c)->next, guard++) {
        const editor_block *r = model_block(m, c);
        // For an isolated piece start is a vertex index, otherwise it is a half-edge index. The
        // flag must be tested first, or a vertex number would be followed as a half-edge.
        if (r->flags & BLOCK_ISOLATED) {
            visit(r->start);
            continue;
        }
        if (r->start < 0) continue;
        int32_t h = r->start;
        int walk = 0;
        // Each half-edge gives the vertex it leads to, so going once round the closed contour
        // reaches its vertices. A vertex where contours meet can be visited more than once, and
        // visit has to allow for that. The bound is the number of half-edges, two for each edge.
        do {
            visit(model_half(m, h)->vertex);
            h = contour_next(m, h);
        } while (h != r->start && ++walk <= 2 * m->edge_count);
    }
}

// Calls visit(h) for every half-edge leaving vertex v.
template <typename F>
void for_ring(model_state *m, int32_t v, F visit) {
    const editor_vertex *r = model_vertex(m, v);
    // An isolated vertex has no half-edges, so visit is not called at all.
    if ((r->flags & VERTEX_ISOLATED) || r->entry < 0) return;
    int32_t h = r->entry;
    int walk = 0;
    do {
        visit(h);
        // The link is read after visit returns, so visit must leave the ring as it is. That is why
        // apply_vertex_spacing just notes a block during the walk and removes its mesh afterwards.
        h = model_half(m, h)->next;
    } while (h != r->entry && ++walk <= 2 * m->edge_count);
}

// The spacing form for one value; 0 with *value set on OK.
int spacing_form(double *value, bool empty) {
    // With empty set the field starts blank although *value holds a number; this is used when the
    // chosen vertices have different spacings or none.
    form_item items[] = {
        {"%lg", "Spacing:", value, empty ? "" : nullptr, "Enter the mesh spacing value"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    return run_value_form(items);
}

bool block_proper(const model_state *m, int32_t b) {
    return model_block(m, b)->owner < 0 && b != m->outer_block;
}

bool any_block_proper(const model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if (block_proper(m, b)) return true;
    return false;
}

void report_node_total(const model_state *m) {
    status_printf("$%ld nodes of mesh", static_cast<long>(m->node_total));
}

// Removes the mesh of block b and its drawing: the area is cleared first,
// the contours drawn again after. Returns the record that holds the block.
int32_t remove_drawn_block_mesh(model_state *m, int32_t b) {
    // A chained piece stands for its head block, so the area to clear is that of the head. This
    // happens before the removal, while the record b still describes the block being cleared.
    const editor_block *r = model_block(m, b);
    int32_t owner = r->owner >= 0 ? r->owner : b;
    if ((m->display_options & SHOW_MESH) && owner != m->outer_block)
        fill_block_area(m, owner, true, GFX_SET, colour_slots[SLOT_DRAWING_BACKGROUND]);
    // The removal may leave the block under another index. Callers that go on with the block must
    // use the returned k, and a negative k means there is nothing to draw.
    int32_t k = remove_block_mesh(m, b);
    if (k >= 0) draw_block_contours(m, k, true);
    return k;
}

}  // namespace

bool model_has_spacing(const model_state *m) {
    // build_meshes refuses to start without at least one such spacing, and mesh_menu uses the same
    // test to disable the build items.
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        if (!(r->flags & VERTEX_AUX) && r->spacing != 0.0f) return true;
    }
    return false;
}

namespace {

// False when set_vertex_spacing (v, s) leaves v as it is: no spacing asked for
// where the user set none, or the user spacing it has already.
bool spacing_changes(const model_state *m, int32_t v, double s) {
    const editor_vertex *r = model_vertex(m, v);
    bool user = r->flags & VERTEX_USER_SPACING;
    // Zero asked for at a vertex without a user spacing is no change. A nonzero value there does
    // count as one, even if it equals the calculated spacing, because the vertex then becomes a
    // user one.
    if (s == 0.0 && !user) return false;
    return !(user && std::fabs(r->spacing - s) < m->tolerance);
}

// The spacing stored for a value s: none below the tolerance.
double stored_spacing(const model_state *m, double s) {
    // With a tolerance of 0.001, a value of 0.0005 is stored as 0 and so clears the user spacing.
    return s < m->tolerance ? 0.0 : s;
}

// True when spacing `stored` at v would give an edge at v more segments than
// the file can count. gets_same(u) tells whether vertex u gets the same
// spacing in the same command; a far end without spacing will get one near
// this one.
template <typename F>
bool spacing_too_fine(model_state *m, int32_t v, double stored, F gets_same) {
    if (stored <= 0.0) return false;
    bool too_fine = false;
    for_ring(m, v, [&](int32_t h) {
        int32_t e = half_edge_of(h);
        if (model_edge(m, e)->flags & EDGE_AUX) return;
        double len = edge_length(m, e);
        int32_t u = model_half(m, h)->vertex;
        // The spacing at the far end decides the segment count together with the new one. With a
        // new value of 2, a far vertex holding 5 is counted with 5, while one that holds none or
        // is a target of the same command is counted with 2.
        double far = gets_same(u) ? stored : model_vertex(m, u)->spacing;
        if (far <= 0.0) far = stored;
        if (len > 0.0 && edge_segment_count(len, stored, far) > EDGE_SEGMENT_LIMIT + 0.5)
            too_fine = true;
    });
    return too_fine;
}

void say_spacing_too_small(double s) {
    status_printf("!Mesh spacing %g is too small for the edges at this vertex", s);
}

// Stores spacing `stored` at v (0: none) as set by the user, after removing
// the meshes around v, and redraws v's edges and spacing circle.
void apply_vertex_spacing(model_state *m, int32_t v, double stored) {
    // The meshes of the blocks around v, one after the other: each removal may
    // change the ring.
    for (bool removed = true; removed;) {
        removed = false;
        int32_t meshed = -1;
        for_ring(m, v, [&](int32_t h) {
            int32_t b = model_half(m, h)->block;
            if (meshed < 0 && b >= 0 && (model_block(m, b)->flags & (BLOCK_MESHED | BLOCK_AUX)))
                meshed = b;
        });
        if (meshed >= 0) {
            remove_drawn_block_mesh(m, meshed);
            removed = true;
        }
    }
    editor_vertex *r = model_vertex(m, v);
    // The old edges and circle are erased while the record still holds the old spacing and flag;
    // once these are overwritten, the circle to erase could no longer be found from them.
    for_ring(m, v, [&](int32_t h) { draw_edge(m, half_edge_of(h), DRAW_ERASE); });
    if ((m->display_options & SHOW_SPACING) && (r->flags & VERTEX_USER_SPACING))
        draw_spacing_circle(m, v, DRAW_ERASE);
    r = model_vertex(m, v);
    r->spacing = static_cast<float>(stored);
    // A stored zero also takes the user flag away, which leaves the vertex free for a calculated
    // spacing.
    r->flags = static_cast<uint16_t>(stored != 0.0 ? r->flags | VERTEX_USER_SPACING
                                                   : r->flags & ~VERTEX_USER_SPACING);
    if ((m->display_options & SHOW_SPACING) && (r->flags & VERTEX_USER_SPACING))
        draw_spacing_circle(m, v, DRAW_NORMAL);
    for_ring(m, v, [&](int32_t h) { draw_edge(m, half_edge_of(h), DRAW_NORMAL); });
    draw_vertex(m, v, DRAW_NORMAL);
    m->model_dirty |= DIRTY_RECORDS;
    // Marks the calculated spacings as out of date. The recalculation is left to the command, so
    // setting many vertices costs one pass at the end.
    m->spacings_stale = 1;
}

// Set Spacing on the selection. The vertices chosen stay selected; selected
// edges bring in their end vertices, or else selected blocks every vertex of
// their contours and chains, for this command only. The value is checked at
// every vertex before any gets it: all of them take it, or none.
void set_selection_spacing(model_state *m) {
    std::vector<int32_t> brought_in;
    // Auxiliary vertices take no spacing, and those selected already are skipped, so brought_in
    // lists exactly the vertices to be unselected again.
    auto bring_in = [&](int32_t v) {
        if (model_vertex(m, v)->flags & (VERTEX_AUX | VERTEX_SELECTED)) return;
        select_vertex(m, v);
        brought_in.push_back(v);
    };
    // Selected edges take precedence: blocks are looked at only when no edge is selected.
    if (m->selected_edges) {
        for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
            const editor_edge *r = model_edge(m, e);
            if (!(r->flags & EDGE_SELECTED)) continue;
            for (int side = 0; side < 2; side++) bring_in(r->half[side].vertex);
        }
    } else if (m->selected_blocks) {
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
            if ((model_block(m, b)->flags & BLOCK_SELECTED) && model_block(m, b)->owner < 0)
                for_block_vertices(m, b, bring_in);
    }
    std::vector<int32_t> targets;
    int32_t bound = 0;
    // A negative value means no target has been seen yet, which works because stored spacings are
    // not negative. Targets with 2, 2, 5 give shared = 2 and differ = true, so the form opens
    // blank; with 2, 2, 2 it shows 2.
    double shared = -1.0;
    bool differ = false;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        if (!(r->flags & VERTEX_SELECTED)) continue;
        targets.push_back(v);
        // One past the last target visited, used as the size of the table below. This needs
        // model_next_vertex to go up through the indices.
        bound = v + 1;
        if (shared < 0)
            shared = r->spacing;
        else if (shared != r->spacing)
            differ = true;
    }
    double value = shared > 0 ? shared : 0.0;
    bool ok = spacing_form(&value, differ || !(shared > 0)) == 0;
    // Undone before the form's result is looked at, so the user's own selection comes back after a
    // cancel as well.
    for (int32_t v : brought_in) unselect_vertex(m, v);
    if (ok) {
        std::vector<uint8_t> in_targets(static_cast<size_t>(bound), 0);
        for (int32_t v : targets) in_targets[static_cast<size_t>(v)] = 1;
        // Vertices at or beyond bound are not targets, and testing that first keeps the lookup
        // inside the table.
        auto gets_same = [&](int32_t u) { return u < bound && in_targets[static_cast<size_t>(u)]; };
        const double stored = stored_spacing(m, value);
        bool refused = false;
        // The whole set is checked before the first vertex is changed, because applying a spacing
        // already removes meshes and that could not be taken back here.
        for (int32_t v : targets)
            if (spacing_changes(m, v, value) && spacing_too_fine(m, v, stored, gets_same))
                refused = true;
        if (refused) {
            say_spacing_too_small(value);
        } else {
            for (int32_t v : targets)
                if (spacing_changes(m, v, value)) apply_vertex_spacing(m, v, stored);
        }
    }
    // Setting spacings redraws edges in their normal look, so the selected blocks are highlighted
    // again at the end.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if ((model_block(m, b)->flags & BLOCK_SELECTED) && block_proper(m, b))
            draw_block(m, b, DRAW_HIGHLIGHT);
}

}  // namespace

// Returns 0 when the spacing is stored or needs no change, and -1 when it is too fine for an edge
// at v. Far vertices are taken with the spacing they have now, since no other vertex changes in
// this call.
int set_vertex_spacing(model_state *m, int32_t v, double s) {
    if (!spacing_changes(m, v, s)) return 0;
    double stored = stored_spacing(m, s);
    if (spacing_too_fine(m, v, stored, [](int32_t) { return false; })) {
        say_spacing_too_small(s);
        return -1;
    }
    apply_vertex_spacing(m, v, stored);
    return 0;
}

void set_spacing_command(model_state *m) {
    // With a selection the form appears once for all of it; without one, vertices are picked and
    // given values one by one until the pick is cancelled.
    if (m->selected_vertices || m->selected_edges || m->selected_blocks) {
        set_selection_spacing(m);
    } else {
        for (;;) {
            int32_t v = pick_vertex(m, "Pick a vertex to set the nearby mesh spacing");
            if (v < 0) break;
            draw_vertex(m, v, DRAW_HIGHLIGHT);
            double value = model_vertex(m, v)->spacing;
            // The form opens with the present spacing, calculated or not. Confirming a nonzero
            // calculated value unchanged turns it into a user spacing.
            if (spacing_form(&value, false) == 0) set_vertex_spacing(m, v, value);
            draw_vertex(m, v, DRAW_NORMAL);
        }
    }
    recalc_spacings(m);
}

// Builds one block when block is not negative; otherwise the unmeshed blocks, limited to the
// selected ones unless all is set. Returns 0 on success and 1 on failure, and the caller reports
// the node total only on 0.
int build_meshes(model_state *m, int32_t block, bool all) {
    if (!model_has_spacing(m)) {
        status_printf("!Discretization of the block boundary is not defined");
        return 1;
    }
    mesh_hooks hooks;
    hooks.progress = update_mesh_progress;
    hooks.draw_line = draw_new_mesh_line;
    int error = 0;
    open_progress_window();
    with_handler_frame(
        [&] {
            // The return leaves just the lambda, so the progress window is still closed and the
            // model redrawn below.
            if (block >= 0) {
                error = mesh_block(m, block, &hooks);
                return;
            }
            // Selected blocks lose their old meshes first and are built anew, also when all is
            // set. Unselected blocks that are meshed keep theirs, because the building loop skips
            // them.
            if (m->selected_blocks) {
                for (bool removed = true; removed;) {
                    removed = false;
                    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
                        const editor_block *r = model_block(m, b);
                        if ((r->flags & BLOCK_SELECTED) && block_proper(m, b) &&
                            (r->flags & (BLOCK_MESHED | BLOCK_AUX))) {
                            remove_drawn_block_mesh(m, b);
                            removed = true;
                            // The search starts over from the first block after a removal, since
                            // the block list may have changed under the loop.
                            break;
                        }
                    }
                }
                recalc_spacings(m);
            }
            // The first error ends the loop; blocks meshed before it keep their meshes.
            for (int32_t b = model_first_block(m); b >= 0 && error == 0;
                 b = model_next_block(m, b)) {
                const editor_block *r = model_block(m, b);
                if (!block_proper(m, b) || (r->flags & (BLOCK_MESHED | BLOCK_AUX))) continue;
                if (!all && !(r->flags & BLOCK_SELECTED)) continue;
                error = mesh_block(m, b, &hooks);
            }
        },
        [&](int code) {
            // A raised error passes through here: the window is closed and the model redrawn
            // before the same code is raised again for the caller's handler.
            close_progress_window();
            redraw_model(m);
            raise_error_code(code);
        });
    close_progress_window();
    // The lines drawn while the front advanced are not the smoothed mesh.
    redraw_model(m);
    return error != 0;
}

// Auxiliary blocks are removed along with meshed ones. As in build_meshes, the search begins again
// after each removal, and the spacings are recalculated once at the end.
void remove_all_meshes(model_state *m) {
    for (bool removed = true; removed;) {
        removed = false;
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
            if (model_block(m, b)->flags & (BLOCK_MESHED | BLOCK_AUX)) {
                remove_drawn_block_mesh(m, b);
                removed = true;
                break;
            }
    }
    recalc_spacings(m);
}

void mesh_menu(model_state *m) {
    modeler_state &s = modeler();
    // The overview window is hidden while this menu runs. Its former state is kept in a local and
    // put back on leaving, so the loop must be left by break and not by return.
    bool overview = s.overview_shown;
    if (overview && overview_window.parent) {
        forget_overview_frame();
        hide_window(&overview_window);
    }
    s.overview_shown = false;
    menu_item items[MESH_ITEM_COUNT];
    for (;;) {
        // Building needs a block other than the outer one and at least one spacing. Both are
        // worked out on each round, because the commands change them.
        bool can_build = any_block_proper(m) && model_has_spacing(m);
        bool can_remove = m->node_total != 0;
        for (int i = 0; i < MESH_ITEM_COUNT; i++) {
            items[i] = mesh_items[i];
            int code = items[i].code;
            bool off = ((code == MESH_CMD_BUILD_ALL || code == MESH_CMD_BUILD) && !can_build) ||
                       ((code == MESH_CMD_REMOVE_ALL || code == MESH_CMD_REMOVE) && !can_remove);
            if (items[i].label && off) items[i].flags |= MENU_DISABLED;
        }
        // If the remembered choice is disabled now, for example Remove All after the last mesh
        // went, the menu opens on Set Spacing, which is never disabled.
        for (int i = 0; i < MESH_ITEM_COUNT; i++)
            if (items[i].label && items[i].code == s.mesh_choice &&
                (items[i].flags & MENU_DISABLED))
                s.mesh_choice = MESH_CMD_SET_SPACING;
        int code = popup_menu(items, s.mesh_choice);
        if (code < 0) break;
        s.mesh_choice = code;
        if (shared_menu_command(m, code)) continue;
        switch (code) {
            case MESH_CMD_SELECT:
                select_menu(m);
                break;
            case MESH_CMD_SET_SPACING:
                set_spacing_command(m);
                break;
            case MESH_CMD_BUILD_ALL:
                // The total is reported only on success, so that an error message on the status
                // line is not overwritten.
                if (build_meshes(m, -1, true) == 0) report_node_total(m);
                break;
            case MESH_CMD_BUILD:
                if (m->selected_blocks) {
                    if (build_meshes(m, -1, false) == 0) report_node_total(m);
                    break;
                }
                for (;;) {
                    int32_t b = pick_block(m, "Pick a block to build the mesh");
                    if (b < 0) break;
                    if (b == m->outer_block) continue;
                    // A failed build ends the picking, while picking the outer block just asks
                    // again.
                    if (build_meshes(m, b, false) != 0) break;
                    report_node_total(m);
                }
                break;
            case MESH_CMD_REMOVE_ALL:
                remove_all_meshes(m);
                break;
            case MESH_CMD_REMOVE:
                if (m->selected_blocks) {
                    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
                        editor_block *r = model_block(m, b);
                        if (!(r->flags & BLOCK_SELECTED) || !block_proper(m, b)) continue;
                        // The flag and the count are lowered together, and before the removal,
                        // which may replace the record r points to.
                        r->flags &= ~BLOCK_SELECTED;
                        m->selected_blocks--;
                        int32_t k = remove_drawn_block_mesh(m, b);
                        if (k >= 0) draw_block(m, k, DRAW_HIGHLIGHT);
                    }
                } else {
                    for (;;) {
                        int32_t b = pick_block(m, "Pick a block to remove its mesh");
                        if (b < 0) break;
                        if (b != m->outer_block) remove_drawn_block_mesh(m, b);
                    }
                }
                // Done once after the whole command, for picked and selected blocks alike.
                recalc_spacings(m);
                break;
            default:
                break;
        }
    }
    s.overview_shown = overview;
    if (overview && overview_window.parent) {
        show_window(&overview_window);
        redraw_model(m);
    }
}
