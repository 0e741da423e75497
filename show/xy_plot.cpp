#include "show/xy_plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "lib/cursor_input.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/plot_frame.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "platform/gfx.h"
#include "show/contour_draw.h"
#include "show/contour_edit.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/picture.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/scaling.h"
#include "show/show_state.h"
#include "show/table.h"
#include "show/trace.h"
#include "show/triangles.h"
#include "show/view_menu.h"

namespace {

enum xy_code : uint8_t {
    XY_EDIT = 0,
    XY_ZOOM = 2,
    XY_VIEW = 3,
    XY_SCALING = 4,
    XY_TABULATE = 6,
};

const menu_item xy_items[] = {
    {0, XY_EDIT, "&Edit Contour", "Edit contour"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, XY_ZOOM, "&Zoom", "Adjust limits of the plot"},
    {0, XY_VIEW, "&View...", "Enter options setting submenu"},
    {0, XY_SCALING, "&Scaling...", "Edit scales and ranges"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, XY_TABULATE, "&Tabulate", "Output in the table file"},
    {MENU_END, 0, nullptr, nullptr},
};

// The block's material current and the edge's chain paged in, by the hooks
// when installed.
void select_field_material(int16_t block) {
    if (xy_hooks)
        xy_hooks->select_material(block);
    else
        select_block_material(block);
}
int page_field_edge(int16_t edge) {
    return xy_hooks ? xy_hooks->page_edge(edge) : page_in_edge(edge);
}

int xy_choice = XY_ZOOM;
std::string tabulate_name;  // the Tabulate table's name, kept between commands

// Sampling state of one tabulation.
struct sampling {
    double step;  // current step length
    double next;  // next sample position along the contour
    int rows;
};
sampling sam;

// One sample row at the point with the value and field vector given.
int write_sample(double x, double y, double value, double fx, double fy) {
    float field[2] = {static_cast<float>(fx), static_cast<float>(fy)};
    point_record p = point_quantities(value, field);
    if (write_tabulate_row(x, y, p) != 0) return -1;
    sam.rows++;
    return 0;
}

// A triangle piece at one end of what the trace of a free fragment walked:
// its triangle (a half-edge, -1 for none yet), block, the distance along the
// fragment where the walk starts or ends in it, and its longest side.
struct traced_end {
    int16_t triangle = -1;
    int16_t block = -1;
    double along = 0;
    double size = 0;
};

// The free fragment being sampled: whether its start and end lie on the
// model, and the first and last triangle pieces traced. A mesh side along a
// curved model edge is a chord inside the arc, so a fragment that starts or
// ends on such an edge leaves the mesh a little before its end; the samples
// in that gap are taken in the nearest triangle traced, whose linear field
// carries on over the gap.
struct free_sampling {
    bool start_on_model = false, end_on_model = false;
    double base = 0;  // the position along the contour where the fragment starts
    traced_end first, last;
};
free_sampling fs;

bool reference_on_model(const contour_reference &r) {
    return (r.kind & (REF_EDGE | REF_VERTEX | REF_BLOCK)) != 0;
}

// The longest side of the triangle of the half-edge (of the paged-in block).
double triangle_size(int16_t h) {
    const show_record &s = show_state;
    double size = 0;
    for (int k = 0; k < 3; k++) {
        int16_t n = triangle_next(h);
        const view_node &a = s.nodes[s.half_edges[h].node], &b = s.nodes[s.half_edges[n].node];
        size = std::max(size, std::hypot(double(b.x) - a.x, double(b.y) - a.y));
        h = n;
    }
    return size;
}

// One sample at (x, y) in the triangle of the half-edge (of the paged-in
// block, its material current).
int triangle_sample(int16_t h, double x, double y) {
    if (xy_hooks) {
        if (xy_hooks->triangle_sample(h, x, y) != 0) return -1;
        sam.rows++;
        return 0;
    }
    show_vector v = interpolate_vector(h, x, y);
    return write_sample(x, y, interpolate_value(h, x, y), v.x, v.y);
}

// The element callback: the samples that fall in the triangle piece (the
// last piece of the fragment also takes one up to a tenth of a step beyond
// its end, so that rounding never loses the end's sample; the others leave a
// sample past their end to the next triangle). Samples in gaps outside the
// meshed blocks before the piece are skipped, but for the gap between a
// fragment's start on the model and its first triangle.
int sample_piece_callback(const trace_piece &piece, const trace_point &from, const trace_point &to,
                          double *accumulator) {
    const double position = *accumulator;
    const double length = to.along - from.along;
    const double t = show_state.snap_tolerance;
    // The rows take the material of the piece's block (the trace made SHOW's
    // current; a program with its own materials makes its own current here).
    select_field_material(from.block);
    const double beyond = to.along >= piece.total - t ? 0.1 * sam.step : t;
    const int16_t h = from.triangle;
    if (fs.first.triangle < 0) {
        fs.first = traced_end{h, from.block, from.along, triangle_size(h)};
        // The gap between the fragment's start on the model and the mesh:
        // its samples in this first triangle.
        if (fs.start_on_model && from.along > t && from.along <= fs.first.size) {
            while (sam.step > 0 && sam.next < position - t) {
                double x, y;
                piece_point_at(piece, std::max(0.0, sam.next - fs.base), &x, &y);
                if (triangle_sample(h, x, y) != 0) return -1;
                sam.next += sam.step;
            }
        }
    }
    fs.last = traced_end{h, to.block, to.along, 0};
    while (sam.step > 0 && sam.next < position - t) sam.next += sam.step;
    while (sam.step > 0 && sam.next <= position + length + beyond) {
        double along = from.along + (sam.next - position);
        if (along > to.along) along = to.along;
        double x, y;
        piece_point_at(piece, along, &x, &y);
        if (triangle_sample(h, x, y) != 0) return -1;
        sam.next += sam.step;
    }
    return 0;
}

// Samples a free fragment through the mesh. The samples between the last
// triangle traced and a fragment end that lies on the model (a gap no longer
// than that triangle's longest side) are taken in that triangle, so that the
// last sample is written wherever the fragment ends on the model.
int sample_free_piece(const contour_fragment *f, double *position) {
    fs = free_sampling{};
    fs.start_on_model = reference_on_model(f->start_ref);
    fs.end_on_model = reference_on_model(f->end_ref);
    fs.base = *position;
    int r = trace_contour_piece(f, position, -1, trace_block_callback, sample_piece_callback);
    if (r != 0 || !fs.end_on_model || fs.last.triangle < 0 || sam.step <= 0) return r;
    const trace_piece piece = make_trace_piece(f);
    const double t = show_state.snap_tolerance, gap = piece.total - fs.last.along;
    if (gap <= t || sam.next > fs.base + piece.total + 0.1 * sam.step) return 0;
    // The trace paged other records in after the last triangle.
    page_in_block(fs.last.block);
    select_field_material(fs.last.block);
    if (gap > triangle_size(fs.last.triangle)) return 0;
    while (sam.next <= fs.base + piece.total + 0.1 * sam.step) {
        double x, y;
        piece_point_at(piece, std::clamp(sam.next - fs.base, fs.last.along, piece.total), &x, &y);
        if (triangle_sample(fs.last.triangle, x, y) != 0) return -1;
        sam.next += sam.step;
    }
    return 0;
}

// The samples along an edge fragment, from the node chain of the block
// across the edge when it has results, else of the fragment's own block. Only
// the last side of a chain takes a sample up to a tenth of a step beyond it.
int sample_along_contour(int16_t use, double *position, bool chain_end) {
    show_record &s = show_state;
    int16_t edge = static_cast<int16_t>(use >> 1);
    const view_edge &e = s.edges[edge];
    int16_t block = edge_field_block(use);
    if (block < 0) {
        *position += edge_length(edge);
        return 0;
    }
    select_field_material(block);
    int n = page_field_edge(edge);
    bool second = block != e.use[0].block;
    bool reverse = (use & 1) != 0;
    auto entry = [&](int k) { return reverse ? n - 1 - k : k; };
    auto node = [&](int k) -> const view_node & { return s.nodes[entry(k)]; };
    auto der = [&](const view_node &nd, int c) {
        return double(second ? nd.derivative2[c] : nd.derivative[c]);
    };
    for (int k = 0; k + 1 < n; k++) {
        const view_node &a = node(k), &b = node(k + 1);
        double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        const double beyond = chain_end && k + 2 == n ? 0.1 * sam.step : show_state.snap_tolerance;
        while (sam.step > 0 && length > 0 && sam.next <= *position + length + beyond) {
            double f = std::min(1.0, (sam.next - *position) / length);
            if (f < 0) f = 0;
            double x = a.x + f * (double(b.x) - a.x), y = a.y + f * (double(b.y) - a.y);
            if (xy_hooks) {
                if (xy_hooks->side_sample(entry(k), entry(k + 1), f, second, x, y) != 0)
                    return -1;
                sam.rows++;
                sam.next += sam.step;
                continue;
            }
            double value = a.value + f * (double(b.value) - a.value);
            double fx = der(a, 0) + f * (der(b, 0) - der(a, 0));
            double fy = der(a, 1) + f * (der(b, 1) - der(a, 1));
            if (write_sample(x, y, value, fx, fy) != 0) return -1;
            sam.next += sam.step;
        }
        *position += length;
        if (user_break_requested()) return -1;
    }
    return 0;
}

// Plot state: whether the model picture is shown (else the plot), the
// drawing window's view while the plot replaces it, the quantity range, the
// last curve point and a pending drop line.
struct plot_state {
    bool model_shown = true;
    bool contour_on_picture = false;  // the contour is drawn over the model picture
    view_transform saved_view{};
    float saved_window[4] = {0, 0, 0, 0};
    double minimum = 0, maximum = 1;
    float last_x = FLT_MAX, last_y = 0;
    bool drop_pending = false;
    bool valid = false;  // the plot on the screen is up to date
};
plot_state plot;

void draw_xy_drop_line() {
    if (plot.last_x == FLT_MAX) return;
    int colour = set_draw_colour(colour_slots[SLOT_PLOT_AXES]);
    uint16_t style = gfx_line_style();
    gfx_set_line_style(0xAAAA);
    world_line(plot.last_x, current_view()->wy1, plot.last_x, plot.last_y);
    gfx_set_line_style(0xFFFF);
    gfx_set_line_style(style);
    set_draw_colour(colour);
}

// A curve segment from (x1, q1) to (x2, q2), with the pending drop line first.
void curve_to(double x1, double q1, double x2, double q2) {
    if (plot.drop_pending) {
        plot.last_x = float(x1);
        plot.last_y = float(q1);
        draw_xy_drop_line();
        plot.drop_pending = false;
    }
    world_line(x1, q1, x2, q2);
    plot.last_x = float(x2);
    plot.last_y = float(q2);
}

double quantity_at(const trace_point &at) {
    if (xy_hooks) return xy_hooks->location_quantity(at);
    show_vector v = vector_at_location(at);
    float field[2] = {static_cast<float>(v.x), static_cast<float>(v.y)};
    return quantity_value(value_at_location(at), field);
}

int plot_piece_callback(const trace_piece &, const trace_point &from, const trace_point &to,
                        double *position) {
    double q1 = quantity_at(from), q2 = quantity_at(to);
    curve_to(*position, q1, *position + (to.along - from.along), q2);
    return 0;
}

int plot_contour_piece(const contour_fragment *f, double *position) {
    int r = trace_contour_piece(f, position, -1, trace_block_callback, plot_piece_callback);
    if (r != -1) draw_xy_drop_line();
    return r;
}

int plot_edge_fragment(int16_t use, double *position, bool closing) {
    show_record &s = show_state;
    int16_t edge = static_cast<int16_t>(use >> 1);
    int16_t block = edge_field_block(use);
    if (block < 0) {
        *position += edge_length(edge);
        return 0;
    }
    select_field_material(block);
    int n = page_field_edge(edge);
    bool second = block != s.edges[edge].use[0].block;
    bool reverse = (use & 1) != 0;
    auto q = [&](int k) {
        if (xy_hooks) return xy_hooks->node_quantity(reverse ? n - 1 - k : k, second);
        const view_node &nd = s.nodes[reverse ? n - 1 - k : k];
        return quantity_value(nd.value, second ? nd.derivative2 : nd.derivative);
    };
    auto node = [&](int k) -> const view_node & { return s.nodes[reverse ? n - 1 - k : k]; };
    for (int k = 0; k + 1 < n; k++) {
        double length =
            std::hypot(double(node(k + 1).x) - node(k).x, double(node(k + 1).y) - node(k).y);
        curve_to(*position, q(k), *position + length, q(k + 1));
        *position += length;
        if (user_break_requested()) return -1;
    }
    if (closing) draw_xy_drop_line();
    return 0;
}

bool one_piece() {
    return contour.first && contour.first->first && contour.count < 2;
}

}  // namespace

const xy_plot_hooks *xy_hooks = nullptr;

double chain_length(const contour_fragment *f) {
    double length = 0;
    for (; f; f = f->next) {
        length += fragment_length(f);
        if (f->flags & (FRAG_FREE | FRAG_CHAIN_END)) break;
    }
    return length;
}

int tabulate_contour() {
    if (!one_piece()) return -1;
    sam = sampling{0, 0, 0};
    if (!open_table_file(TABLE_TABULATE, tabulate_name, 0)) return -1;
    double position = 0;
    int result = 0;
    for (const contour_fragment *f = contour.first->first; f && result == 0;) {
        sam.step = chain_length(f) / 20;
        if (sam.next != 0) sam.next = position + sam.step;
        if (f->flags & FRAG_FREE) {
            result = sample_free_piece(f, &position);
            f = f->next;
            continue;
        }
        for (; f && result == 0; f = f->next) {
            result = sample_along_contour(f->edge_use, &position,
                                          (f->flags & (FRAG_CHAIN_END | FRAG_FREE)) != 0);
            if (f->flags & (FRAG_CHAIN_END | FRAG_FREE)) {
                f = f->next;
                break;
            }
        }
    }
    status_printf("$%d points written to file %s", sam.rows,
                  name_shown(path_relative_to_dir(tabulate_name, nullptr)).c_str());
    close_table_file(TABLE_TABULATE);
    return sam.rows;
}

int draw_xy_plot(double minimum, double maximum) {
    const show_record &s = show_state;
    char x_unit[16], y_title[96], y_unit[48];
    std::snprintf(x_unit, sizeof x_unit, "%s%s", length_unit_name(), ")");
    const display_type_label &l = s.labels[s.display_type];
    bool has_unit = l.screen_unit[0] != 0;
    std::snprintf(y_title, sizeof y_title, "%s %s{-%s}%s", l.capital_name, l.screen_symbol,
                  l.screen_subscript, has_unit ? " (" : "");
    std::snprintf(y_unit, sizeof y_unit, "%s%s", l.screen_unit, ")");
    float low = float(minimum), high = float(maximum);
    widen_axis_range(&low, &high);
    int colour = set_draw_colour(colour_slots[SLOT_PLOT_AXES]);
    draw_plot_axes(0, 0, low, float(contour.length > 0 ? contour.length : 1), high, "l (", x_unit,
                   y_title, has_unit ? y_unit : nullptr);
    set_draw_colour(colour_slots[SLOT_PLOT_CURVE]);
    plot.last_x = FLT_MAX;
    plot.drop_pending = false;
    double position = 0;
    int result = 0;
    for (const contour_fragment *f = contour.first->first; f && result == 0; f = f->next) {
        set_draw_colour(colour_slots[SLOT_PLOT_CURVE]);
        if (f->flags & FRAG_FREE) {
            plot.drop_pending = true;
            result = plot_contour_piece(f, &position);
        } else {
            if (f->flags & FRAG_CHAIN_START) plot.drop_pending = true;
            result = plot_edge_fragment(f->edge_use, &position, (f->flags & FRAG_CHAIN_END) != 0);
        }
    }
    set_draw_colour(colour);
    return result < 0 ? -1 : 0;
}

namespace {

// The plot in place of the model picture (redrawn when shown unless
// only_if_needed).
void show_xy_plot(bool only_if_needed) {
    select_window(&drawing_window);
    if (plot.model_shown) {
        plot.saved_view = view_transforms[0];
        std::memcpy(plot.saved_window, show_state.view_window, sizeof plot.saved_window);
        get_scale_range(&plot.minimum, &plot.maximum);
        plot.model_shown = false;
        plot.contour_on_picture = false;
    } else if (only_if_needed && plot.valid) {
        return;
    }
    plot.valid = draw_xy_plot(plot.minimum, plot.maximum) == 0;
}

// The model picture back in the drawing window: its edges alone, or the whole
// picture.
void show_model_picture(bool outline_only) {
    select_window(&drawing_window);
    if (!plot.model_shown) {
        view_transforms[0] = plot.saved_view;
        std::memcpy(show_state.view_window, plot.saved_window, sizeof plot.saved_window);
        select_window(&drawing_window);
        clear_current_window();
        plot.contour_on_picture = false;
        if (outline_only)
            draw_all_edges();
        else
            draw_picture();
    } else if (!outline_only) {
        draw_picture();
        plot.contour_on_picture = false;
    }
    plot.model_shown = true;
}

// Draws the contour in the side window and over the model picture when it
// is shown; erases it from both (only where it is drawn).
void draw_xy_contour() {
    if (plot.model_shown) {
        draw_contour(&drawing_window);
        plot.contour_on_picture = true;
    }
    draw_contour(&overview_window);
}
void erase_xy_contour() {
    if (plot.contour_on_picture) draw_contour(&drawing_window);
    plot.contour_on_picture = false;
    draw_contour(&overview_window);
}

void take_axis_range() {
    get_scale_range(&plot.minimum, &plot.maximum);
    plot.valid = false;
}

}  // namespace

void xy_plot_menu() {
    plot.model_shown = true;
    plot.valid = false;
    plot.contour_on_picture = false;
    draw_xy_contour();
    menu_item items[sizeof xy_items / sizeof xy_items[0]];
    for (;;) {
        std::memcpy(items, xy_items, sizeof items);
        if (one_piece()) {
            show_xy_plot(true);
        } else {
            for (menu_item &m : items)
                if (m.label && m.code != XY_EDIT) m.flags |= MENU_DISABLED;
            show_model_picture(true);
        }
        int code = popup_menu(items, xy_choice);
        if (code < 0) break;
        xy_choice = code;
        switch (code) {
            case XY_EDIT:
                show_model_picture(true);
                erase_xy_contour();
                contour_edit_menu(1);
                plot.valid = false;
                draw_xy_contour();
                break;
            case XY_ZOOM: {
                select_window(&drawing_window);
                const view_transform *v = current_view();
                float x1 = v->wx1, y1 = v->wy1, x2 = v->wx2, y2 = v->wy2;
                if (drag_rectangle(&x1, &y1, &x2, &y2) != 0) {
                    erase_xy_contour();
                    show_model_picture(false);
                    select_window(&drawing_window);
                    return;
                }
                widen_axis_range(&x1, &x2);
                widen_axis_range(&y1, &y2);
                plot.minimum = y1;
                plot.maximum = y2;
                plot.valid = false;
                break;
            }
            case XY_VIEW:
                if (xy_hooks ? xy_hooks->view_menu(1) : view_menu(1)) take_axis_range();
                break;
            case XY_SCALING:
                if (xy_hooks ? xy_hooks->scaling_dialog(1) : scaling_dialog(1)) take_axis_range();
                break;
            case XY_TABULATE:
                tabulate_contour();
                break;
            default:
                break;
        }
    }
    erase_xy_contour();
    show_model_picture(false);
    select_window(&drawing_window);
}
