/*
 * Draws the model picture as layers, each of which walks the active, visible blocks and pages them
 * in one at a time. draw_picture runs colour map, mesh, equal-value lines and vectors in that
 * order, and a layer that returns false on Esc stops the ones after it. The block in the node and
 * half-edge buffers and the material in show_state are shared by the drawing helpers, so a layer
 * pages in and selects before it visits triangles. The outline and legend routines also serve
 * callers outside the layers.
 */
#include "show/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/plot_frame.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "show/draw_ops.h"
#include "show/equilines.h"
#include "show/loaders.h"
#include "show/material.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/vectors.h"

static window_record picture_legend_window;

bool block_visible(int16_t block) {
    const view_block &b = show_state.blocks[block];
    const float *v = show_state.view_window;
    // Boxes and window are ordered x min, y min, x max, y max; boxes that only touch count as
    // overlapping.
    return v[2] >= b.box[0] && v[3] >= b.box[1] && v[0] <= b.box[2] && b.box[3] >= v[1];
}

bool triangle_visible(int16_t h) {
    // Marked before the test, so that a triangle outside the window is not tested again from its
    // other two sides.
    mark_triangle(h);
    float x_min = 3e38f, y_min = 3e38f, x_max = -3e38f, y_max = -3e38f;
    for (int k = 0; k < 3; k++) {
        const view_node &n = show_state.nodes[show_state.half_edges[h].node];
        x_min = std::min(x_min, n.x);
        x_max = std::max(x_max, n.x);
        y_min = std::min(y_min, n.y);
        y_max = std::max(y_max, n.y);
        h = triangle_next(h);
    }
    const float *v = show_state.view_window;
    return v[2] >= x_min && v[3] >= y_min && v[0] <= x_max && y_max >= v[1];
}

// Compares only the bands of the two range ends, since every value between them falls in the same
// band when they agree.
int block_uniform_colour(int16_t block) {
    float low, high;
    block_quantity_range(block, &low, &high);
    int a = colour_index(low), b = colour_index(high);
    return a == b ? a : -1;
}

static int band_colour(int band) {
    // The table holds colour pairs from entry 1 on: band 0 takes entries 1 and 2, band 3 takes 7
    // and 8.
    return colour_map_colours[1 + 2 * band];
}
static int band_second(int band) {
    return colour_map_colours[2 + 2 * band];
}

void fill_block(int16_t block, int band) {
    page_in_block_boundary(block);
    const view_block &b = show_state.blocks[block];
    std::vector<float> xy;
    xy.reserve(size_t(2 * b.boundary_nodes));
    // The first boundary_nodes entries of the node buffer are the outline in walking order, so
    // they form the polygon as they stand.
    for (int32_t k = 0; k < b.boundary_nodes; k++) {
        xy.push_back(show_state.nodes[k].x);
        xy.push_back(show_state.nodes[k].y);
    }
    picture_polygon(band_colour(band), band_second(band), b.boundary_nodes, xy.data());
}

// Sorts the nodes by value and sweeps from the lowest, P0, to the highest, P2, cutting the
// triangle at every band boundary between them. Each polygon lies between two neighbouring cuts
// and takes P1 as an extra corner when P1 lies between them.
void triangle_band_polygons(const triangle_nodes &nodes,
                            const std::function<void(int band, int n, const float *xy)> &out) {
    triangle_nodes p = nodes;
    sort_by_value(p);
    int b0 = colour_index(p[0].value), b2 = colour_index(p[2].value);
    // Besides being the short way, this keeps equal values out of the cutting code: past here q2
    // is greater than q0, so the division by their difference is valid.
    if (b0 == b2) {
        float xy[6] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y};
        out(b0, 3, xy);
        return;
    }
    const scale_slot &slot = show_state.scales[show_state.scale_index];
    double q0 = p[0].value, q1 = p[1].value, q2 = p[2].value;
    // The cut of one band boundary: its point on the long side P0-P2 and on the
    // short path P0-P1-P2 (upper: on P1-P2).
    struct cut {
        float ax, ay, bx, by;
        bool upper;
    };
    auto at = [&](double t) {
        cut c;
        // The share of the way from P0 to P2: values 1 and 5 cut at 2 give 0.25.
        double u = (t - q0) / (q2 - q0);
        c.ax = float(p[0].x + u * (p[2].x - p[0].x));
        c.ay = float(p[0].y + u * (p[2].y - p[0].y));
        // When q1 equals q2 the cut stays on P0-P1, where a share of 1 reaches P1, so q2 - q1 is
        // never a zero divisor.
        c.upper = !(t < q1) && q2 > q1;
        if (c.upper) {
            double w = (t - q1) / (q2 - q1);
            c.bx = float(p[1].x + w * (p[2].x - p[1].x));
            c.by = float(p[1].y + w * (p[2].y - p[1].y));
        } else {
            // With q0 equal to q1 the lower side has no slope, and the cut falls on P0.
            double w = q1 > q0 ? (t - q0) / (q1 - q0) : 0.0;
            c.bx = float(p[0].x + w * (p[1].x - p[0].x));
            c.by = float(p[0].y + w * (p[1].y - p[0].y));
        }
        return c;
    };
    // Five corners at most: two ends of each of two cuts, and P1.
    float xy[10];
    cut previous{};
    // Values 1, 3, 5 with boundaries at 2 and 4 give a triangle at P0, a five-cornered middle band
    // holding P1, and a triangle at P2.
    for (int k = b0; k < b2; k++) {
        // Band k ends at minimum + k * step: with minimum 10 and step 5, band 0 ends at 10 and
        // band 2 at 20.
        cut c = at(slot.minimum + k * slot.step);
        int n = 0;
        auto put = [&](float x, float y) {
            xy[2 * n] = x;
            xy[2 * n + 1] = y;
            n++;
        };
        if (k == b0) {
            put(p[0].x, p[0].y);
            put(c.ax, c.ay);
            put(c.bx, c.by);
            if (c.upper) put(p[1].x, p[1].y);
        } else {
            // The corners go round the polygon: up the long side, across the new cut, back down
            // the short path. Another order would make the outline cross itself.
            put(previous.ax, previous.ay);
            put(c.ax, c.ay);
            put(c.bx, c.by);
            // P1 belongs to the one band where the cut moves from the lower to the upper side.
            if (c.upper && !previous.upper) put(p[1].x, p[1].y);
            put(previous.bx, previous.by);
        }
        out(k, n, xy);
        previous = c;
    }
    // The loop ran at least once, so previous holds the last cut. Here n counts floats, not
    // corners, hence the halving below.
    int n = 0;
    xy[n++] = previous.ax;
    xy[n++] = previous.ay;
    xy[n++] = p[2].x;
    xy[n++] = p[2].y;
    if (!previous.upper) {
        xy[n++] = p[1].x;
        xy[n++] = p[1].y;
    }
    xy[n++] = previous.bx;
    xy[n++] = previous.by;
    out(b2, n / 2, xy);
}

void fill_triangle_bands(int16_t h) {
    triangle_nodes t = triangle_node_values(h, show_state.display_type);
    triangle_band_polygons(t, [](int band, int n, const float *xy) {
        picture_polygon(band_colour(band), band_second(band), n, xy);
    });
}

void (*outline_position)(int32_t node, double *x, double *y) = nullptr;
int outline_slot = SLOT_OUTLINE;

// Where the outline routines draw node k of the node buffer.
static void outline_xy(int32_t k, double *x, double *y) {
    // The hook replaces the stored position entirely; the node buffer still has to hold the chain,
    // because k is an index into it.
    if (outline_position) {
        outline_position(k, x, y);
        return;
    }
    *x = show_state.nodes[k].x;
    *y = show_state.nodes[k].y;
}

// Lines through boundary nodes first .. first + count (wrapping round).
static void boundary_polyline(int32_t first, int32_t count, int32_t nb) {
    // Draws count segments, which touch count + 1 nodes. The remainder closes the ring: with nb
    // 10, first 8 and count 2 the lines are 8-9 and 9-0.
    for (int32_t k = 0; k < count; k++) {
        double ax, ay, bx, by;
        outline_xy((first + k) % nb, &ax, &ay);
        outline_xy((first + k + 1) % nb, &bx, &by);
        picture_line(ax, ay, bx, by);
    }
}

// Walks the block's ring of edge uses and, in step with it, the offset k of each edge's first node
// in the boundary chain. A use number holds the edge in its upper bits and the side in its lowest.
void draw_block_boundary(int16_t block) {
    show_record &s = show_state;
    page_in_block_boundary(block);
    const view_block &b = s.blocks[block];
    int previous = picture_set_colour(colour_slots[outline_slot]);
    int32_t k = 0;
    int16_t u = b.first_use;
    do {
        const view_edge &e = s.edges[u >> 1];
        int16_t other = edge_use(twin_of(u)).block;
        const view_block &ob = s.blocks[other];
        // An edge adds its start vertex and its inner nodes, so 3 inner nodes make 4 segments; a
        // negative count is taken as none.
        int32_t length = 1 + std::max<int32_t>(e.node_count, 0);
        bool draw =
            e.label >= 0 || !(ob.flags & VB_ACTIVE) || (ob.material != b.material && other < block);
        if (draw) boundary_polyline(k, length, b.boundary_nodes);
        // Advanced for skipped edges too, or every later edge would be drawn from the wrong nodes.
        k += length;
        u = edge_use(twin_of(u)).next;
    } while (u != b.first_use);
    picture_set_colour(previous);
}

void draw_edge_polyline(int first, int count) {
    int mode = show_state.polyline_mode;
    // A chain of one node or none draws nothing.
    for (int k = 0; k + 1 < count; k++) {
        double ax, ay, bx, by;
        outline_xy(first + k, &ax, &ay);
        outline_xy(first + k + 1, &bx, &by);
        // Neighbouring segments share a pixel that two XORs would cancel, so the end pixel is
        // toggled once more. With 4 nodes in mode 1 the flags are true, true, false; the last end
        // has no successor to toggle it.
        if (mode == 0)
            picture_line(ax, ay, bx, by);
        else
            picture_xor_line(ax, ay, bx, by, mode == 2 || k + 2 < count);
    }
}

// Works edge by edge rather than by block, so an edge between two blocks is drawn once. Both sides
// of an active edge must name a valid block index, since both blocks are read.
void draw_all_edges() {
    show_record &s = show_state;
    int previous = picture_set_colour(colour_slots[outline_slot]);
    for (int32_t i = 0; i < s.edges.count; i++) {
        const view_edge &e = s.edges[i];
        if (!(e.flags & VE_ACTIVE)) continue;
        const view_block &b0 = s.blocks[e.use[0].block];
        const view_block &b1 = s.blocks[e.use[1].block];
        bool a0 = b0.flags & VB_ACTIVE, a1 = b1.flags & VB_ACTIVE;
        bool draw = (s.draw_all_edges_flag && !(e.flags & VE_AUX)) || e.label >= 0 || a0 != a1 ||
                    (a0 && a1 && b0.material != b1.material);
        if (!draw) continue;
        // Paging follows the decision, so edges that are not drawn cost no loading.
        int n = page_in_edge(static_cast<int16_t>(i));
        draw_edge_polyline(0, n);
    }
    picture_set_colour(previous);
}

// The erasing kind is tested first and wins even for a contour edge. The line itself follows the
// current polyline mode and position hook.
void draw_edge_highlighted(int16_t edge, int kind) {
    int colour;
    if (kind == 2)
        colour = colour_slots[SLOT_DRAWING_BACKGROUND];
    else if (kind == 1 || (show_state.edges[edge].flags & VE_IN_CONTOUR))
        colour = colour_slots[SLOT_EDGE_CONTOUR];
    else
        colour = colour_slots[SLOT_EDGE_HIGHLIGHT];
    int previous = picture_set_colour(colour);
    int n = page_in_edge(edge);
    draw_edge_polyline(0, n);
    picture_set_colour(previous);
}

void set_draw_all_edges(int flag) {
    show_state.draw_all_edges_flag = static_cast<int16_t>(flag);
}
void set_polyline_mode(int mode) {
    show_state.polyline_mode = static_cast<int16_t>(mode);
}

// ---------------------------------------------------------------------------
// The legend

legend_texts legend_layout() {
    legend_texts t{};
    double low, high;
    get_scale_range(&low, &high);
    int n = colour_band_count();
    // The lowest and highest bands lie outside the range, so n bands have n - 1 boundaries and n -
    // 2 steps; n must be above 2.
    double step = (high - low) / (n - 2);
    double m = std::max(high, -low);
    int e = 0;
    // A factor is used only for large or very small numbers. An m from 1 up to 10 with a tiny step
    // still gives 0, which means no factor.
    if (m > 10000 || step < 0.0001 || m < 0.01) e = static_cast<int>(floor_tolerant(std::log10(m)));
    char factor[16] = "";
    if (e != 0) {
        // The plus is literal text, so an exponent of -3 gives 10{+-3}.
        std::snprintf(factor, sizeof factor, "10{+%d}", e);
        // Scales by the inverse of the factor, so that label times factor is the true value.
        double k = std::pow(0.1, e);
        low *= k;
        step *= k;
        m *= k;
    }
    t.exponent = e;
    const display_type_label &l = show_state.labels[show_state.display_type];
    bool parens = e != 0 || l.screen_unit[0] != 0;
    std::snprintf(t.heading, sizeof t.heading, "%s{-%s} %s%s%s%s", l.screen_symbol,
                  l.screen_subscript, parens ? "(" : "", factor, l.screen_unit, parens ? ")" : "");
    // Counts digits from the leading one of the largest magnitude down to the leading one of the
    // step: 2.5 and 0.25 need 2. The limits of 1 keep the units digit in the count.
    t.width = static_cast<int>(floor_tolerant(std::log10(std::max(m, 1.0))) -
                               floor_tolerant(std::log10(std::min(step, 1.0))) + 1);
    // One more place for the minus sign, and below it one for the decimal point.
    if (low < 0) t.width++;
    if (step < 1) t.width++;
    t.precision = step >= 1 ? 0 : static_cast<int>(-floor_tolerant(std::log10(step)));
    t.width = std::clamp(t.width, 1, 24);
    t.precision = std::clamp(t.precision, 0, 17);
    // The labels array has 12 entries, so the band count may not exceed 13.
    t.label_count = n - 1;
    for (int i = 0; i < n - 1; i++)
        std::snprintf(t.labels[i], sizeof t.labels[i], "%*.*f", t.width, t.precision,
                      low + i * step);
    return t;
}

window_record *draw_legend() {
    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    window_record &side = overview_window;
    int side_w = side.x2 - side.x1 + 1, side_h = side.y2 - side.y1 + 1;
    // Thirteen and a third text lines, or less when the side window is lower:
    // a legend cut off at the bottom would hide the range's minimum.
    int w = side_w - 2 * cw, h = std::min(13 * ch + ch / 3, side_h - 2 * (ch / 3));
    int y = std::max((side_h - h) / 2, ch / 3);
    window_record *legend = &picture_legend_window;
    // The window record is static and reused, so a legend still open from an earlier call is
    // closed before it is initialised again.
    if (legend->parent) destroy_window(legend);
    init_window(legend, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_THIN_FRAME | STYLE_SHOWN, &side, cw,
                y, w, h);
    select_window(legend);
    legend_texts t = legend_layout();
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    set_text_align(0, 0);
    win_moveto(cw, ch);
    draw_markup_text(show_state.labels[show_state.display_type].capital_name);
    win_moveto(cw, 2 * ch + ch / 4);
    draw_markup_text(t.heading);
    int n = colour_band_count();
    // Three text lines are kept for the name, the heading and margins; a bar is at least one pixel
    // high.
    int hs = std::max(1, (h - 3 * ch) / n);
    // Labels a text line apart at least: every k-th boundary on a low legend.
    int k = (ch + hs - 1) / hs;
    int x1 = w / 5, x2 = 2 * w / 5;
    int bottom = h - ch / 2;
    for (int i = 0; i < n; i++) {
        // Bars are stacked upwards from the bottom, so band 0 is the lowest and the label at the
        // top of bar i is the boundary between bands i and i + 1. The top bar has none.
        int yb = bottom - i * hs, yt = yb - hs + 1;
        win_fill_rect_two_colour(x1, yt, x2, yb, band_colour(i), band_second(i));
        set_draw_colour(colour_slots[SLOT_TEXT]);
        win_draw_rect(x1, yt, x2, yb);
        if (i < n - 1 && i % k == 0) {
            set_text_align(0, 1);
            win_moveto(x2 + cw / 2, yt);
            set_markup_mode(MARKUP_NONE);
            draw_text(t.labels[i]);
            set_markup_mode(MARKUP_FULL);
        }
    }
    set_text_align(0, 0);
    set_draw_colour(colour);
    // Leaves the drawing window current, where the caller goes on drawing.
    select_window(&drawing_window);
    return legend;
}

// ---------------------------------------------------------------------------
// The picture

bool picture_block_mesh_edges(const view_block &vb, bool (*go_on)()) {
    const show_record &s = show_state;
    for (int32_t k = 0; k < vb.mesh_edges; k++) {
        // Half-edges 2k and 2k + 1 are the two directions of edge k; each stores the node it
        // arrives at, so together they give both ends.
        int16_t h = static_cast<int16_t>(2 * k);
        if (triangle_visible(h)) {
            const view_node &a = s.nodes[s.half_edges[h].node];
            const view_node &c = s.nodes[s.half_edges[h + 1].node];
            picture_line(a.x, a.y, c.x, c.y);
        }
        if (!go_on()) return false;
    }
    return true;
}

namespace {

// After each mesh edge: on Esc the outline of the whole model is drawn over
// what is there and the drawing stops (false).
bool picture_continue() {
    if (!user_break_requested()) return true;
    draw_all_edges();
    return false;
}

// Clears the visited marks of the paged-in block and hands every unvisited
// visible triangle to draw, polling Esc after each mesh edge.
template <class Draw>
bool picture_triangles(int16_t block, Draw &&draw) {
    const view_block &b = show_state.blocks[block];
    // Marks left by an earlier layer would make this one skip triangles.
    reset_visited_marks(block);
    for (int32_t k = 0; k < b.mesh_edges; k++) {
        for (int side = 0; side < 2; side++) {
            int16_t h = static_cast<int16_t>(2 * k + side);
            // A triangle is met from each of its three sides; the first visit marks it, so that it
            // is handed to draw at most once.
            if (half_visited(h)) continue;
            if (triangle_visible(h)) draw(h);
        }
        if (!picture_continue()) return false;
    }
    return true;
}

bool picture_drawn(int16_t b) {
    return (show_state.blocks[b].flags & VB_ACTIVE) && block_visible(b);
}

bool picture_colour_map() {
    show_record &s = show_state;
    // Later line layers would cover the outline, so it is left to them when either is on.
    bool outline = !(s.layers & (LAYER_EQUILINES | LAYER_VECTORS));
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!picture_drawn(b)) continue;
        // A block within one band is filled as a single polygon, without paging in its mesh.
        int band = block_uniform_colour(b);
        if (band >= 0) {
            fill_block(b, band);
        } else {
            page_in_block(b);
            // Values derived from the field depend on the block's material, so it is selected
            // before the triangles are evaluated.
            select_block_material(b);
            if (!picture_triangles(b, [](int16_t h) { fill_triangle_bands(h); })) return false;
        }
        if (outline) draw_block_boundary(b);
    }
    return true;
}

bool picture_mesh() {
    show_record &s = show_state;
    bool outline = !(s.layers & (LAYER_EQUILINES | LAYER_VECTORS));
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!picture_drawn(b)) continue;
        page_in_block(b);
        int previous = picture_set_colour(colour_slots[SLOT_MESH]);
        if (!picture_block_mesh_edges(s.blocks[b], picture_continue)) return false;
        picture_set_colour(previous);
        if (outline) draw_block_boundary(b);
    }
    return true;
}

bool picture_equilines() {
    show_record &s = show_state;
    bool outline = !(s.layers & LAYER_VECTORS);
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!picture_drawn(b)) continue;
        page_in_block(b);
        select_block_material(b);
        int previous = picture_set_colour(colour_slots[SLOT_EQUILINES]);
        bool go_on = picture_triangles(b, [](int16_t h) { draw_equilines_in_triangle(h); });
        // The colour is put back before the Esc test, so that both ways out leave it as it was.
        picture_set_colour(previous);
        if (!go_on) return false;
        if (outline) draw_block_boundary(b);
    }
    return true;
}

bool picture_vectors() {
    show_record &s = show_state;
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!picture_drawn(b)) continue;
        page_in_block(b);
        select_block_material(b);
        // The vectors are the last layer, so the outline is drawn here in any case, and before
        // them so that they lie on top.
        draw_block_boundary(b);
        int previous = picture_set_colour(colour_slots[SLOT_VECTORS]);
        bool go_on = picture_triangles(b, [](int16_t h) { draw_vectors_in_triangle(h); });
        picture_set_colour(previous);
        if (!go_on) return false;
    }
    return true;
}

}  // namespace

int (*picture_driver)() = nullptr;

// Runs the chosen layers from the filled one to the finest lines, since later ones paint over
// earlier ones. The complete flag carries an Esc past the remaining layers but not past the
// legend's removal.
int draw_picture() {
    if (picture_driver) return picture_driver();
    show_record &s = show_state;
    status_printf("Press <ESC> to stop drawing");
    select_window(&drawing_window);
    clear_current_window();
    bool colour_map = s.layers & LAYER_COLOUR_MAP;
    window_record *legend = nullptr;
    bool complete = true;
    // With no layer chosen the outline is the whole picture, and the result is 1.
    if (s.layers == 0) {
        draw_all_edges();
    } else {
        if (colour_map) {
            legend = draw_legend();
            complete = picture_colour_map();
        }
        if (complete && (s.layers & LAYER_MESH)) complete = picture_mesh();
        if (complete && (s.layers & LAYER_EQUILINES)) complete = picture_equilines();
        if (complete && (s.layers & LAYER_VECTORS)) complete = picture_vectors();
        // The legend is removed below, so a finished colour map waits for an event while it can
        // still be read; after Esc there is no wait.
        if (complete && colour_map) {
            status_printf("$Press any key to continue");
            wait_event();
        }
    }
    // The legend exists only with the colour map. Without it the drawing window stays selected on
    // return; with it the side window is.
    if (legend) {
        destroy_window(legend);
        select_window(&overview_window);
    }
    return complete ? 1 : 0;
}
