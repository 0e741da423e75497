/*
 * Draws the picture in layers: colour map, mesh, tensor bars, deformed shape or outline, and
 * vectors. Installed as SHOW's picture driver, sv_draw_picture runs picture_layers, whose block
 * layers page in what they need, select the stress material where stresses are computed, and visit
 * triangles by way of shared marks. Esc makes a layer return false, which drops the layers after
 * it. Deformed mode is shared state read by the outline hook, so code that turns it on has to turn
 * it off again.
 */
#include "strview/sv_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/draw_ops.h"
#include "show/loaders.h"
#include "show/picture.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/triangles.h"
#include "show/vectors.h"
#include "show/zoom.h"
#include "strview/stress.h"
#include "strview/sv_grids.h"
#include "strview/sv_interpolate.h"
#include "strview/sv_loaders.h"

// ---------------------------------------------------------------------------
// Deformed mode

static void deformed_outline_position(int32_t node, double *x, double *y) {
    const view_node &n = show_state.nodes[node];
    *x = n.x;
    *y = n.y;
    if (!strview_state.deformed) return;
    // Without this, a newly paged edge or boundary could be shifted by the displacements of
    // whatever the payload buffer held before.
    sv_sync_payload();
    const sv_payload &p = strview_state.payload[node];
    *x += strview_state.deformation_scale * p.u[0];
    *y += strview_state.deformation_scale * p.u[1];
}

// Flag, scale and outline colour slot change together. The scale is copied from the shape grid
// now, so a later change of the grid shows only after the next call.
void set_deformed_mode(int on) {
    strview_record &sv = strview_state;
    sv.deformed = static_cast<int16_t>(on ? 1 : 0);
    sv.deformation_scale = on ? sv_grid(SV_GRID_SHAPE).scale : 1.0;
    outline_slot = on ? SV_SLOT_DEFORMED_OUTLINE : SV_SLOT_OUTLINE;
}

void deformed_point_at(int16_t h, double x, double y, double scale, double *dx, double *dy) {
    stress_point p = triangle_stress_point(h, x, y);
    *dx = x + scale * p.ux;
    *dy = y + scale * p.uy;
}

// Widens the box by the extreme displacements but never shrinks it, so the undeformed block stays
// covered too. With x from 0 to 10, scale 100 and ux from -0.02 to 0.05, the test uses -2 to 15.
bool deformed_block_bbox(int16_t block) {
    const view_block &b = show_state.blocks[block];
    double s = sv_grid(SV_GRID_SHAPE).scale;
    double x0 = std::min<double>(b.box[0], b.box[0] + s * b.minimum[SV_UX]);
    double y0 = std::min<double>(b.box[1], b.box[1] + s * b.minimum[SV_UY]);
    double x1 = std::max<double>(b.box[2], b.box[2] + s * b.maximum[SV_UX]);
    double y1 = std::max<double>(b.box[3], b.box[3] + s * b.maximum[SV_UY]);
    const float *v = show_state.view_window;
    return v[2] >= x0 && v[3] >= y0 && v[0] <= x1 && y1 >= v[1];
}

// ---------------------------------------------------------------------------
// Layers

static int band_colour(int band) {
    // Each band has a pair of entries after entry 0: band 3 uses 7 and 8.
    return colour_map_colours[1 + 2 * band];
}
static int band_second(int band) {
    return colour_map_colours[2 + 2 * band];
}

// Esc after a mesh edge: the outline, undeformed, and the picture stops.
static bool picture_go_on() {
    if (!user_break_requested()) return true;
    set_deformed_mode(0);
    draw_all_edges();
    return false;
}

// Every unvisited visible triangle of the paged-in block to draw, Esc tested
// after each mesh edge.
template <class Draw>
static bool each_triangle(int16_t block, Draw &&draw) {
    const view_block &b = show_state.blocks[block];
    reset_visited_marks(block);
    for (int32_t k = 0; k < b.mesh_edges; k++) {
        for (int side = 0; side < 2; side++) {
            int16_t h = static_cast<int16_t>(2 * k + side);
            // A triangle can be reached from three half-edges, so one already marked is passed
            // over.
            if (half_visited(h)) continue;
            if (triangle_visible(h)) draw(h);
        }
        if (!picture_go_on()) return false;
    }
    return true;
}

static bool drawn_block(int16_t b) {
    return (show_state.blocks[b].flags & VB_ACTIVE) && block_visible(b);
}

static void fill_stress_triangle(int16_t h) {
    triangle_nodes t;
    int16_t w = h;
    for (int k = 0; k < 3; k++) {
        int16_t n = show_state.half_edges[w].node;
        double value = 0;
        // Needs the block's payload paged in and its stress material selected, which
        // layer_colour_map does before visiting triangles.
        quantity_value13(node_stress_point(n), show_state.display_type, &value);
        t[k] = triangle_node{show_state.nodes[n].x, show_state.nodes[n].y, value, n};
        w = triangle_next(w);
    }
    triangle_band_polygons(t, [](int band, int n, const float *xy) {
        picture_polygon(band_colour(band), band_second(band), n, xy);
    });
}

static bool layer_colour_map() {
    show_record &s = show_state;
    // The shape, vector and tensor layers come later and bring outlines of their own, so the map
    // draws them only when none of these is on.
    bool outline = !(s.layers & (SV_LAYER_SHAPE | SV_LAYER_VECTORS | SV_LAYER_TENSORS));
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!drawn_block(b)) continue;
        // A block of a single colour is filled whole, without paging in its mesh.
        int band = block_uniform_colour(b);
        if (band >= 0) {
            fill_block(b, band);
        } else {
            sv_page_in_block(b);
            select_block_stress_material(b);
            if (!each_triangle(b, fill_stress_triangle)) return false;
        }
        if (outline) draw_block_boundary(b);
    }
    return true;
}

static bool layer_mesh() {
    show_record &s = show_state;
    bool outline = !(s.layers & (SV_LAYER_SHAPE | SV_LAYER_VECTORS | SV_LAYER_TENSORS));
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!drawn_block(b)) continue;
        sv_page_in_block(b);
        int previous = picture_set_colour(colour_slots[SV_SLOT_MESH]);
        if (!picture_block_mesh_edges(s.blocks[b], picture_go_on)) return false;
        picture_set_colour(previous);
        if (outline) draw_block_boundary(b);
    }
    return true;
}

int draw_tensors_in_triangle(int16_t h) {
    const grid_slot &g = sv_grid(SV_GRID_TENSOR);
    return for_each_grid_point(h, g, [&](double x, double y) {
        stress_components c = stresses_from_strains(triangle_stress_point(h, x, y));
        principal_pair p = principal_values_2x2(c.sx, c.sy, c.txy);
        const double sigma[2] = {p.larger, p.smaller};
        const double *dir[2] = {p.larger_dir, p.smaller_dir};
        for (int k = 0; k < 2; k++) {
            // Half the bar goes to each side of the point: scale 0.01 and sigma 40 give a bar 0.4
            // long, 0.2 each way. A negative sigma only turns the half vector round, which leaves
            // the bar the same; the colour shows the sign.
            double hx = 0.5 * g.scale * sigma[k] * dir[k][0];
            double hy = 0.5 * g.scale * sigma[k] * dir[k][1];
            int slot = sigma[k] > 0 ? SV_SLOT_BAR_POSITIVE : SV_SLOT_BAR_NEGATIVE;
            int previous = picture_set_colour(colour_slots[slot]);
            picture_line(x - hx, y - hy, x + hx, y + hy);
            picture_set_colour(previous);
        }
    });
}

static bool layer_tensors() {
    show_record &s = show_state;
    bool outline = !(s.layers & (SV_LAYER_SHAPE | SV_LAYER_VECTORS));
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!drawn_block(b)) continue;
        sv_page_in_block(b);
        select_block_stress_material(b);
        if (!each_triangle(b, draw_tensors_in_triangle)) return false;
        if (outline) draw_block_boundary(b);
    }
    return true;
}

int sv_draw_vectors_in_triangle(int16_t h) {
    const grid_slot &g = sv_grid(SV_GRID_VECTOR);
    return for_each_grid_point(h, g, [&](double x, double y) {
        stress_point p = triangle_stress_point(h, x, y);
        picture_marker(x, y);
        picture_line(x, y, x + g.scale * p.ux, y + g.scale * p.uy);
    });
}

// Outlines are drawn here without a condition, because the earlier layers leave them to this one
// when vectors are on.
static bool layer_vectors() {
    show_record &s = show_state;
    for (int16_t b = 0; b < s.blocks.count; b++) {
        if (!drawn_block(b)) continue;
        sv_page_in_block(b);
        draw_block_boundary(b);
        int previous = picture_set_colour(colour_slots[SV_SLOT_VECTORS]);
        bool go_on = each_triangle(b, sv_draw_vectors_in_triangle);
        // Restored before the result is tested, so that Esc does not leave the vector colour set.
        picture_set_colour(previous);
        if (!go_on) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The deformed shape grid

int boundary_crossings(int16_t block, char pass, double c, double *out, int capacity) {
    const show_record &s = show_state;
    const int32_t nb = s.blocks[block].boundary_nodes;
    const int along = pass == 'Y' ? 1 : 0;  // the coordinate the lines are at
    int n = 0;
    for (int32_t k = 0; k < nb; k++) {
        const view_node &a = s.nodes[k];
        const view_node &b = s.nodes[(k + 1) % nb];
        double pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y};
        double lo = std::min(pa[along], pb[along]), hi = std::max(pa[along], pb[along]);
        if (lo == hi) continue;              // along the lines: no crossing
        // A node lying on the line counts once where the boundary passes through it. With sides
        // from 1 to 2 and from 2 to 3 and c = 2, only the second counts; counting both would shift
        // the pairing.
        if (!(c >= lo && c < hi)) continue;  // half-open: [lower end, upper end)
        double t = (c - pa[along]) / (pb[along] - pa[along]);
        if (n < capacity) out[n++] = pa[1 - along] + t * (pb[1 - along] - pa[1 - along]);
    }
    std::sort(out, out + n);
    return n;
}

// The part of the grid line (pass, c) from lo to hi that lies in h's triangle:
// false when it misses the triangle.
static bool clip_to_triangle(int16_t h, int along, double c, double lo, double hi, double *from,
                             double *to) {
    double p[3][2];
    int16_t w = h;
    for (int k = 0; k < 3; k++) {
        const view_node &n = show_state.nodes[show_state.half_edges[w].node];
        p[k][0] = n.x;
        p[k][1] = n.y;
        w = triangle_next(w);
    }
    // The interval starts inverted, so a triangle that the line misses ends with to below from and
    // gives false.
    double a = 1e300, b = -1e300;
    for (int k = 0; k < 3; k++) {
        const double *q = p[k], *r = p[(k + 1) % 3];
        if ((q[along] - c) * (r[along] - c) > 0) continue;
        // A side parallel to the line would divide by zero below; if it lies on the line, both its
        // ends count.
        if (q[along] == r[along]) {
            if (q[along] != c) continue;
            a = std::min({a, q[1 - along], r[1 - along]});
            b = std::max({b, q[1 - along], r[1 - along]});
            continue;
        }
        double t = (c - q[along]) / (r[along] - q[along]);
        double v = q[1 - along] + t * (r[1 - along] - q[1 - along]);
        a = std::min(a, v);
        b = std::max(b, v);
    }
    *from = std::max(a, lo);
    *to = std::min(b, hi);
    // Strict, so that a line merely touching a corner gives no piece.
    return *to > *from;
}

// One segment inside the block, deformed: its pieces in each triangle drawn
// from deformed end to deformed end.
static void draw_grid_segment(int16_t block, int along, double c, double lo, double hi) {
    const view_block &b = show_state.blocks[block];
    double scale = sv_grid(SV_GRID_SHAPE).scale;
    int previous = picture_set_colour(colour_slots[SV_SLOT_GRID_DEFORMED]);
    reset_visited_marks(block);
    for (int32_t k = 0; k < 2 * b.mesh_edges; k++) {
        int16_t h = static_cast<int16_t>(k);
        if (half_visited(h)) continue;
        // Marks the whole triangle, so its other two half-edges do not draw the piece again.
        mark_triangle(h);
        double from, to;
        if (!clip_to_triangle(h, along, c, lo, hi, &from, &to)) continue;
        double ax = along ? from : c, ay = along ? c : from;
        double bx = along ? to : c, by = along ? c : to;
        double dax, day, dbx, dby;
        // Displacement is linear within a triangle, so a straight piece stays straight and moving
        // its two ends is enough.
        deformed_point_at(h, ax, ay, scale, &dax, &day);
        deformed_point_at(h, bx, by, scale, &dbx, &dby);
        picture_line(dax, day, dbx, dby);
    }
    picture_set_colour(previous);
}

// Returns 0 only after Esc. The undeformed grid needs just the block's boundary paged in; the
// deformed one also needs the mesh and interior payloads for its triangles.
int draw_deformed_grid(int16_t block, int undeformed) {
    const view_block &b = show_state.blocks[block];
    const grid_slot &g = sv_grid(SV_GRID_SHAPE);
    if (!(g.cell > 0)) return 1;
    int previous = picture_set_colour(colour_slots[SV_SLOT_GRID_UNDEFORMED]);
    mem_array<double> cross;
    // A side of the ring gives at most one crossing per line, so boundary_nodes places would
    // already be enough.
    cross.allocate(b.boundary_nodes + 1);
    for (char pass : {'Y', 'X'}) {
        const int along = pass == 'Y' ? 1 : 0;
        const double origin = along ? g.origin_y : g.origin_x;
        // Lines over the block's box where the view shows them (a cell
        // beyond, for lines that deform into view): zoomed in, a large block
        // keeps its lines few.
        const float *v = show_state.view_window;
        double low = std::max<double>(b.box[along], v[along] - g.cell);
        double high = std::min<double>(b.box[along + 2], v[along + 2] + g.cell);
        // With origin 0.3, cell 2, low 1 and high 8, first is 1 and last is 4: lines at 2.3, 4.3,
        // 6.3 and 8.3.
        double first = std::ceil((low - origin) / g.cell);
        double last = std::ceil((high - origin) / g.cell);
        // Skips this direction only, when the range is empty or not a number or has too many
        // lines.
        if (!(last >= first) || last - first + 1 > double(SV_MAX_GRID_LINES)) continue;
        // Counted in integers: beyond 2^53 a double index no longer steps.
        const int lines = static_cast<int>(last - first) + 1;
        for (int line = 0; line < lines; line++) {
            double c = origin + (first + line) * g.cell;
            int n = boundary_crossings(block, pass, c, cross.data, cross.count);
            // Crossings 0 and 1 enclose one inside part, 2 and 3 the next; the gap between the
            // pairs lies outside the block.
            for (int k = 0; k + 1 < n; k += 2) {
                if (user_break_requested()) {
                    picture_set_colour(previous);
                    return 0;
                }
                double lo = cross[k], hi = cross[k + 1];
                if (undeformed) {
                    if (along)
                        picture_line(lo, c, hi, c);
                    else
                        picture_line(c, lo, c, hi);
                } else if (hi - lo > 0.01 * g.cell) {
                    draw_grid_segment(block, along, c, lo, hi);
                }
            }
        }
    }
    picture_set_colour(previous);
    return 1;
}

static bool layer_shape() {
    show_record &s = show_state;
    // The undeformed grid of all blocks goes first, so that the deformed grid and outlines lie on
    // top of it.
    for (int pass = 1; pass >= 0; pass--) {
        for (int16_t b = 0; b < s.blocks.count; b++) {
            // Tests the widened box in place of drawn_block, since a block outside the view may
            // deform into it.
            if (!(s.blocks[b].flags & VB_ACTIVE) || !deformed_block_bbox(b)) continue;
            if (pass == 1) {
                sv_page_in_block_boundary(b);
            } else {
                sv_page_in_block(b);
            }
            bool go_on = pass == 1 ? draw_deformed_grid(b, 1) : draw_deformed_grid(b, 0);
            if (go_on && pass == 0) {
                // Deformed mode is on just for this outline; the grid lines apply the scale
                // themselves.
                set_deformed_mode(1);
                draw_block_boundary(b);
                set_deformed_mode(0);
            }
            if (!go_on) {
                set_deformed_mode(1);
                draw_all_edges();
                set_deformed_mode(0);
                draw_all_edges();
                return false;
            }
        }
    }
    set_deformed_mode(0);
    // The vector layer draws the undeformed outlines of its blocks itself.
    if (!(s.layers & SV_LAYER_VECTORS)) draw_all_edges();
    return true;
}

static bool layer_boundary() {
    set_deformed_mode(1);
    draw_all_edges();
    set_deformed_mode(0);
    draw_all_edges();
    return true;
}

// ---------------------------------------------------------------------------
// The driver

static window_record *picture_legend = nullptr;

static int picture_layers() {
    show_record &s = show_state;
    bool complete = true;
    if (s.layers == 0) {
        draw_all_edges();
        return 1;
    }
    // The map is drawn first because its filled polygons would cover the lines of other layers.
    if (s.layers & SV_LAYER_MAP) {
        picture_legend = draw_legend();
        complete = layer_colour_map();
    }
    if (complete && (s.layers & SV_LAYER_MESH)) complete = layer_mesh();
    if (complete && (s.layers & SV_LAYER_TENSORS)) complete = layer_tensors();
    if (complete && (s.layers & SV_LAYER_SHAPE)) complete = layer_shape();
    // Left out with the shape layer, which already draws deformed outlines.
    if (complete && (s.layers & SV_LAYER_BOUNDARY) && !(s.layers & SV_LAYER_SHAPE))
        complete = layer_boundary();
    if (complete && (s.layers & SV_LAYER_VECTORS)) complete = layer_vectors();
    // Waits here because sv_draw_picture removes the legend as soon as this function returns.
    if (complete && (s.layers & SV_LAYER_MAP)) {
        status_printf("$Press any key to continue");
        wait_event();
    }
    return complete ? 1 : 0;
}

int sv_draw_picture() {
    status_printf("Press <ESC> to stop drawing");
    select_window(&drawing_window);
    clear_current_window();
    picture_legend = nullptr;
    int result = 0;
    // Errors are held back until deformed mode is off and the legend is gone. Lack of memory then
    // becomes a status message and result 0, while other codes are raised again.
    int code = catch_error_code([&] { result = picture_layers(); });
    set_deformed_mode(0);
    if (picture_legend) {
        destroy_window(picture_legend);
        picture_legend = nullptr;
        select_window(&overview_window);
    }
    if (code == ERR_OUT_OF_MEMORY) {
        status_printf("!Out of memory");
        return 0;
    }
    if (code != NO_ERROR_RAISED) raise_error_code(code);
    return result;
}

// From here on SHOW draws through sv_draw_picture, asks deformed_outline_position for outline
// nodes, and has the grids rescaled on a zoom.
void sv_install_picture_hooks() {
    picture_driver = sv_draw_picture;
    outline_position = deformed_outline_position;
    zoom_rescale_hook = sv_rescale_grids;
}
