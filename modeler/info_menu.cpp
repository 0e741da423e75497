// The Info pull-down and its panel.
#include "modeler/info_menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "model/discretise.h"
#include "modeler/edit_menus.h"
#include "modeler/editor_state.h"
#include "model/geometry.h"
#include "modeler/model_draw.h"
#include "modeler/picking.h"

namespace {

// Shows totals and details of blocks, edges or vertices in a panel while the user picks them in
// the drawing. info_menu chooses the kind and hands info_loop three functions: one to pick, one to
// build the text and one to draw. The text builders count over the whole model first and add
// details only for an index of 0 or more, so -1 yields the totals shown before the first pick.
// Lines travel as strings in which LABEL_COLOUR_MARK starts the part that show_panel draws in the
// second colour.
const menu_item info_items[] = {
    {0, INFO_CMD_BLOCKS, "&Blocks Info", "Provides information on blocks"},
    {0, INFO_CMD_EDGES, "&Edges Info", "Provides information on edges"},
    {0, INFO_CMD_VERTICES, "&Vertices Info", "Provides information on vertices"},
    {MENU_END, 0, nullptr, nullptr},
};
// Includes the MENU_END entry, so the copy made in info_menu is terminated too.
constexpr int INFO_ITEM_COUNT = sizeof info_items / sizeof info_items[0];

// A non-null parent means the panel is open; show_panel and close_panel both go by it.
window_record panel;

// The count in three characters ("%3ld") and the text after it.
std::string counted(long n, const char *text) {
    // Three is a minimum width: 7 becomes two blanks and a 7, while 1234 keeps its four digits.
    char number[32];
    std::snprintf(number, sizeof number, "%3ld", n);
    return number + std::string(text);
}

void label_lines(model_state *m, int16_t label, std::vector<std::string> &out) {
    // A label number without a label record reads the same as no label at all.
    if (label < 0 || !model_label(m, label)) {
        out.push_back("no label");
        return;
    }
    out.push_back("label:");
    out.push_back(std::string(1, LABEL_COLOUR_MARK) + model_label(m, label)->name);
}

void point_lines(const char *label, double x, double y, std::vector<std::string> &out) {
    const char *letters = "xy";
    out.push_back(label);
    for (int i = 0; i < 2; i++) {
        char prefix[16];
        // The empty string padded to width 4 indents the coordinate under its heading.
        std::snprintf(prefix, sizeof prefix, "%*s%c = ", 4, "", letters[i]);
        out.push_back(prefix + format_double_in_width(i == 0 ? x : y, -11, 5));
    }
}

// Shows the lines in the panel beside the drawing, tall enough for them.
void show_panel(const std::vector<std::string> &lines) {
    int ch = screen_params.cell_height;
    window_record &area = main_area_window;
    // Below the pull-down of three items, down to the overview.
    int room = (area.y2 - area.y1 + 1) / ch - 4;
    // One row more than the lines, but no more than the room and never below 2. With an area 400
    // pixels high and cells of 16, room is 25 - 4 = 21, and the four vertex totals take 5 rows.
    // Lines beyond the rows are not drawn.
    int rows = std::max(2, std::min(static_cast<int>(lines.size()) + 1, room));
    // The height depends on the number of lines, so an open panel is destroyed and built anew.
    if (panel.parent) destroy_window(&panel);
    int width = area.x2 - area.x1 + 1 - 2 * screen_params.cell_width;
    // The top is counted up from the area's bottom, leaving half a cell free: 400 - 5 * 16 - 8 =
    // 312 for 5 rows of 16 pixels.
    init_window(&panel, WINDOW_PLAIN, STYLE_THIN_FRAME, &area, screen_params.cell_width,
                area.y2 - area.y1 + 1 - rows * ch - ch / 2, width, rows * ch);
    panel.colour = panel.second_colour = colour_slots[SLOT_WINDOW];
    show_window(&panel);
    window_selection selected(&panel);
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rows; i++) {
        // The text after the mark is drawn in the label colour.
        size_t mark = lines[i].find(LABEL_COLOUR_MARK);
        // Without a mark, find gives npos and substr takes the whole line. With the mark in front,
        // as in a label line, this part is empty and the whole text gets the second colour.
        std::string plain = lines[i].substr(0, mark);
        int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
        gfx_moveto(panel.x1 + screen_params.cell_width / 2,
                   panel.y1 + static_cast<int>(i + 1) * ch - 2);
        draw_text(plain.c_str());
        if (mark != std::string::npos) {
            set_draw_colour(colour_slots[SLOT_DEFAULT_BUTTON_LABEL]);
            // No new position is set: the text carries on where the plain part ended.
            draw_text(lines[i].c_str() + mark + 1);
        }
        set_draw_colour(colour);
    }
}

void close_panel() {
    if (panel.parent) destroy_window(&panel);
}

// Repeats pick, highlight and panel until pick returns a negative index. shown remembers the one
// highlighted item, so that it can be drawn normally again.
template <typename Pick, typename Lines, typename Draw>
void info_loop(model_state *m, const char *prompt, Pick pick, Lines lines, Draw draw) {
    show_panel(lines(-1));
    int32_t shown = -1;
    for (;;) {
        int32_t k = pick(prompt);
        if (k < 0) break;
        // The old item is restored before the new one is highlighted. Reversed, picking the same
        // item twice would leave it plain, and for blocks, where restoring redraws the whole
        // model, the new highlight would be wiped out.
        if (shown >= 0) draw(shown, DRAW_NORMAL);
        draw(k, DRAW_HIGHLIGHT);
        shown = k;
        show_panel(lines(k));
    }
    if (shown >= 0) draw(shown, DRAW_NORMAL);
    close_panel();
    (void)m;
}

}  // namespace

std::string info_value_text(const char *label, double value) {
    // The label and its number share 18 columns, and the width passed is negative: "x = " gives 4
    // - 18 = -14, "radius: " gives 8 - 18 = -10.
    int width = static_cast<int>(std::strlen(label)) - 18;
    return label + format_double_in_width(value, width, 5);
}

std::vector<std::string> vertex_info_lines(model_state *m, int32_t v) {
    long count = 0, isolated = 0, labelled = 0, spaced = 0;
    for (int32_t k = model_first_vertex(m); k >= 0; k = model_next_vertex(m, k)) {
        const editor_vertex *r = model_vertex(m, k);
        if (r->flags & VERTEX_AUX) continue;
        count++;
        // A vertex whose entry half-edge lies on an auxiliary edge is counted as isolated too,
        // although its flag is clear. The test for entry >= 0 must come before the edge lookup.
        bool entry_aux = !(r->flags & VERTEX_ISOLATED) && r->entry >= 0 &&
                         (model_edge(m, half_edge_of(r->entry))->flags & EDGE_AUX);
        if ((r->flags & VERTEX_ISOLATED) || entry_aux) isolated++;
        if (r->label >= 0) labelled++;
        if (r->flags & VERTEX_USER_SPACING) spaced++;
    }
    std::vector<std::string> out = {counted(count, " vertices"), counted(isolated, " isolated"),
                                    counted(labelled, " labelled"),
                                    counted(spaced, " with spacing")};
    if (v < 0) return out;
    const editor_vertex *r = model_vertex(m, v);
    out.push_back("");
    out.push_back(info_value_text("x = ", r->x));
    out.push_back(info_value_text("y = ", r->y));
    // Zero stands for no spacing. Any other value without VERTEX_USER_SPACING was interpolated,
    // and the totals above leave it out of "with spacing".
    if (r->spacing == 0.0f) {
        out.push_back("spacing not set");
    } else {
        out.push_back(info_value_text("spacing: ", r->spacing));
        if (!(r->flags & VERTEX_USER_SPACING)) out.push_back("     (interpolated)");
    }
    label_lines(m, r->label, out);
    return out;
}

std::vector<std::string> edge_info_lines(model_state *m, int32_t e) {
    long count = 0, labelled = 0;
    for (int32_t k = model_first_edge(m); k >= 0; k = model_next_edge(m, k)) {
        const editor_edge *r = model_edge(m, k);
        // A model edge cut by auxiliary vertices counts once, from its true start.
        if ((r->flags & EDGE_AUX) || (model_vertex(m, r->half[1].vertex)->flags & VERTEX_AUX))
            continue;
        // An edge cut by two auxiliary vertices is stored as three pieces: the first starts at a
        // model vertex and is counted, the other two start at auxiliary ones and are skipped.
        count++;
        if (r->label >= 0) labelled++;
    }
    std::vector<std::string> out = {counted(count, " edges"), counted(labelled, " labelled")};
    if (e < 0) return out;
    const editor_edge *r = model_edge(m, e);
    // The picked piece may lie between auxiliary cuts, so both ends are looked up as those of the
    // whole edge. Half 1 leads to the start and half 0 to the end.
    const editor_vertex *s = model_vertex(m, true_edge_end(m, half_ref(e, 1)));
    const editor_vertex *d = model_vertex(m, true_edge_end(m, half_ref(e, 0)));
    out.push_back("");
    if (r->radius == 0.0f) {
        out.push_back("line segment");
    } else {
        // Vectors from the centre to the start and to the end; atan2 of their cross and dot
        // products is the angle turned anticlockwise from one to the other.
        double ax = s->x - r->cx, ay = s->y - r->cy, bx = d->x - r->cx, by = d->y - r->cy;
        double angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by) * 57.29577951308238;
        // atan2 stops at 180 degrees, so longer arcs come out negative. Centre (0,0), start (1,0)
        // and end (0,-1) give -90, shown as 270; a start equal to the end gives 0, shown as a full
        // 360.
        if (angle <= 0) angle += 360.0;
        out.push_back("arc " + format_double_in_width(angle, -10, 5) + "\xF8");
        out.push_back(info_value_text("radius: ", r->radius));
        point_lines("centre:", r->cx, r->cy, out);
    }
    point_lines("start:", s->x, s->y, out);
    point_lines("end:", d->x, d->y, out);
    label_lines(m, r->label, out);
    return out;
}

std::vector<std::string> block_info_lines(model_state *m, int32_t b) {
    long count = 0, labelled = 0, meshed = 0;
    for (int32_t k = model_first_block(m); k >= 0; k = model_next_block(m, k)) {
        const editor_block *r = model_block(m, k);
        // A block with an owner is a piece of another block and is reached through its owner's
        // chain below, so it is not counted by itself.
        if (k == m->outer_block || r->owner >= 0) continue;
        count++;
        if (r->label >= 0) labelled++;
        bool any = false;
        // Follows the pieces through next; g bounds the walk by the block count, so a chain that
        // closed on itself could not hang it. One meshed piece is enough for the block to count,
        // once, as meshed.
        for (int32_t c = k, g = 0; c >= 0 && g <= m->block_count; c = model_block(m, c)->next, g++)
            if (model_block(m, c)->flags & BLOCK_MESHED) any = true;
        if (any) meshed++;
    }
    std::vector<std::string> out = {counted(count, " blocks"), counted(labelled, " labelled"),
                                    counted(meshed, " meshed")};
    // The mark sits before "nodes", so the number is drawn in the text colour and that word in the
    // second one.
    if (m->node_total > 0)
        out.push_back("Total " + counted(m->node_total, " ") + LABEL_COLOUR_MARK + "nodes");
    if (b < 0) return out;
    const editor_block *r = model_block(m, b);
    long nodes = 0;
    bool any = false;
    for (int32_t c = b, g = 0; c >= 0 && g <= m->block_count; c = model_block(m, c)->next, g++) {
        const editor_block *k = model_block(m, c);
        if (!(k->flags & BLOCK_MESHED)) continue;
        any = true;
        nodes += k->interior_nodes;
    }
    // The nodes on the chords that split the block, each once.
    for (int32_t e = model_first_edge(m); e >= 0 && any; e = model_next_edge(m, e)) {
        const editor_edge *er = model_edge(m, e);
        if (!(er->flags & EDGE_AUX)) continue;
        int32_t side = er->half[0].block;
        const editor_block *sb = side >= 0 ? model_block(m, side) : nullptr;
        // The chord belongs to this block when its side is the block itself or a piece it owns.
        // Both tests are needed, since the block that owns the pieces has no owner of its own.
        if (!sb || (sb->owner != b && side != b)) continue;
        // Only the count is wanted, hence no output buffer; a zero or negative result adds
        // nothing.
        int n = discretise_edge(m, e, nullptr);
        if (n > 0) nodes += n;
    }
    for (int32_t v = model_first_vertex(m); v >= 0 && any; v = model_next_vertex(m, v)) {
        const editor_vertex *vr = model_vertex(m, v);
        // An auxiliary vertex is one node in itself, and the block is found through its entry
        // half-edge; one that is isolated or has no entry is passed over.
        if (!(vr->flags & VERTEX_AUX) || (vr->flags & VERTEX_ISOLATED) || vr->entry < 0) continue;
        int32_t side = model_half(m, vr->entry)->block;
        const editor_block *sb = side >= 0 ? model_block(m, side) : nullptr;
        if (sb && (sb->owner == b || side == b)) nodes++;
    }
    out.push_back("");
    // Pieces with 40 and 12 interior nodes, a chord with 3 and one auxiliary vertex give 40 + 12 +
    // 3 + 1 = 56 nodes. Without a meshed piece the two loops above do not run.
    out.push_back(any ? std::to_string(nodes) + " nodes" : "no mesh");
    label_lines(m, r->label, out);
    return out;
}

void info_menu(model_state *m) {
    if (m->vertex_count == 0) {
        status_printf("$Model is empty");
        return;
    }
    modeler_state &s = modeler();
    // Selection marks are cleared first, so that the highlight of the picked item stands alone.
    unselect_all(m);
    // Uses the same test as the block count: the outer region and owned pieces do not make the
    // Blocks item available.
    bool any_block = false;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if (b != m->outer_block && model_block(m, b)->owner < 0) any_block = true;
    menu_item items[INFO_ITEM_COUNT];
    for (;;) {
        for (int i = 0; i < INFO_ITEM_COUNT; i++) {
            // Copied afresh from the constant table on each pass, so a disabled flag is not
            // carried over. Vertices needs no test, as an empty model has already returned.
            items[i] = info_items[i];
            if ((items[i].code == INFO_CMD_BLOCKS && !any_block) ||
                (items[i].code == INFO_CMD_EDGES && m->edge_count == 0))
                items[i].flags |= MENU_DISABLED;
        }
        int code = popup_menu(items, s.info_choice);
        if (code < 0) return;
        s.info_choice = code;
        if (code == INFO_CMD_VERTICES)
            info_loop(
                m, "Pick a vertex", [&](const char *p) { return pick_vertex(m, p); },
                [&](int32_t k) { return vertex_info_lines(m, k); },
                [&](int32_t k, int mode) { draw_vertex(m, k, mode); });
        else if (code == INFO_CMD_EDGES)
            info_loop(
                m, "Pick an edge", [&](const char *p) { return pick_edge(m, p); },
                [&](int32_t k) { return edge_info_lines(m, k); },
                [&](int32_t k, int mode) { draw_whole_edge(m, k, mode); });
        else
            info_loop(
                m, "Pick a block",
                [&](const char *p) {
                    for (;;) {
                        int32_t b = pick_block(m, p);
                        // A pick in the outer region is ignored and asked again, while a negative
                        // result passes through and ends info_loop.
                        if (b != m->outer_block) return b;
                    }
                },
                [&](int32_t k) { return block_info_lines(m, k); },
                [&](int32_t k, int mode) {
                    // The highlight of a block is removed by redrawing the whole model, not the
                    // block alone.
                    if (mode == DRAW_HIGHLIGHT)
                        draw_block(m, k, DRAW_HIGHLIGHT);
                    else
                        redraw_model(m);
                });
    }
}
