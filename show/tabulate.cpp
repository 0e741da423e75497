/*
 * Samples the field along a one-piece contour into table rows, and runs the submenu that starts
 * this. tabulate_contour goes chain by chain, sets the step to a twentieth of the chain's length
 * and passes a running contour distance either through the tracer, for free fragments, or along an
 * edge's node chain. Both paths use the shared sam, whose next sample position carries over
 * between fragments, so it is reset before a run, and the table must be open before the first
 * sample.
 */
#include "show/tabulate.h"

#include <cmath>
#include <cstring>
#include <string>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/window.h"
#include "show/contour_draw.h"
#include "show/contour_edit.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/picture.h"
#include "show/quantities.h"
#include "show/show_main.h"
#include "show/show_state.h"
#include "show/table.h"
#include "show/trace.h"

namespace {

// Each code equals its item's index in xy_items, the separators holding indices 1 and 5.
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
    // Counted only after the write succeeds, so the total reported at the end is of rows written.
    sam.rows++;
    return 0;
}

// The element callback: the samples that fall in the triangle piece. Samples
// in gaps outside the meshed blocks before the piece are skipped.
int sample_piece_callback(const trace_piece &piece, const trace_point &from,
                          const trace_point &to, double *accumulator) {
    // The tracer has set the accumulator to the contour distance of from, so sam.next - position
    // is the offset into this piece.
    const double position = *accumulator;
    const double length = to.along - from.along;
    const double t = show_state.snap_tolerance;
    while (sam.step > 0 && sam.next < position - t) sam.next += sam.step;
    // The tenth of a step admits a sample that rounding puts just past the end, and the clamp
    // moves it onto the end. With step 0.5 and a piece ending at 1.97 the limit is 2.02, so the
    // sample at 2.0 is taken at 1.97.
    while (sam.step > 0 && sam.next <= position + length + 0.1 * sam.step) {
        double along = from.along + (sam.next - position);
        if (along > to.along) along = to.along;
        double x, y;
        piece_point_at(piece, along, &x, &y);
        int16_t h = from.triangle;
        show_vector v = interpolate_vector(h, x, y);
        if (write_sample(x, y, interpolate_value(h, x, y), v.x, v.y) != 0) return -1;
        sam.next += sam.step;
    }
    return 0;
}

int sample_free_piece(const contour_fragment *f, double *position) {
    return trace_contour_piece(f, position, -1, trace_block_callback, sample_piece_callback);
}

// The samples along an edge fragment, from the node chain of the block
// across the edge when it has results, else of the fragment's own block.
int sample_along_contour(int16_t use, double *position) {
    show_record &s = show_state;
    int16_t edge = static_cast<int16_t>(use >> 1);
    const view_edge &e = s.edges[edge];
    int16_t across = edge_use(twin_of(use)).block;
    int16_t own = edge_use(use).block;
    int16_t block = across >= 0 && (s.blocks[across].flags & VB_ACTIVE) ? across : own;
    // An edge with nothing to sample still adds its length, so later fragments keep their contour
    // distance.
    if (!(e.flags & VE_ACTIVE) || e.store_position < 0 || block < 0 ||
        !(s.blocks[block].flags & VB_ACTIVE)) {
        *position += edge_length(edge);
        return 0;
    }
    select_block_material(block);
    int n = page_in_edge(edge);
    // An edge node carries a field vector for each side: derivative for the block of use 0,
    // derivative2 for the other.
    bool second = block != e.use[0].block;
    // An odd use runs against the stored chain and reads it backwards: with n = 5, k = 0 gives
    // node 4.
    bool reverse = (use & 1) != 0;
    auto node = [&](int k) -> const view_node & { return s.nodes[reverse ? n - 1 - k : k]; };
    auto der = [&](const view_node &nd, int c) {
        return double(second ? nd.derivative2[c] : nd.derivative[c]);
    };
    for (int k = 0; k + 1 < n; k++) {
        const view_node &a = node(k), &b = node(k + 1);
        double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // The length test keeps two coincident nodes from causing a division by zero.
        while (sam.step > 0 && length > 0 &&
               sam.next <= *position + length + 0.1 * sam.step) {
            double f = std::min(1.0, (sam.next - *position) / length);
            if (f < 0) f = 0;
            double x = a.x + f * (double(b.x) - a.x), y = a.y + f * (double(b.y) - a.y);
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

bool one_piece() {
    return contour.first && contour.first->first && contour.count < 2;
}

}  // namespace

// tabulate_contour ends its chains on the same two flags, and the step fits the chain only while
// both agree. A null fragment gives 0.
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
        // The first chain starts with a sample at 0; a later one starts one step in, because its
        // start was the last sample of the chain before. Fully meshed chains of length 10 and 4
        // give 0, 0.5 and so on to 10, then 10.2 to 14: 21 and 20 rows.
        if (sam.next != 0) sam.next = position + sam.step;
        if (f->flags & FRAG_FREE) {
            result = sample_free_piece(f, &position);
            f = f->next;
            continue;
        }
        for (; f && result == 0; f = f->next) {
            result = sample_along_contour(f->edge_use, &position);
            if (f->flags & (FRAG_CHAIN_END | FRAG_FREE)) {
                f = f->next;
                break;
            }
        }
    }
    // Also reached after a failed write or a user break, so the rows written so far are reported
    // and the table is closed.
    status_printf("$%d points written to file %s", sam.rows,
                  name_shown(path_relative_to_dir(tabulate_name, nullptr)).c_str());
    close_table_file(TABLE_TABULATE);
    return sam.rows;
}

void xy_plot_menu() {
    // The toggles come in pairs, at entry and exit and on either side of the editor call.
    toggle_contour_drawing();
    menu_item items[sizeof xy_items / sizeof xy_items[0]];
    for (;;) {
        // A fresh copy each round, because editing can change whether the contour is one piece and
        // a disabled flag must not stay set.
        std::memcpy(items, xy_items, sizeof items);
        if (!one_piece())
            for (menu_item &m : items)
                if (m.label && m.code != XY_EDIT) m.flags |= MENU_DISABLED;
        int code = popup_menu(items, xy_choice);
        if (code < 0) break;
        xy_choice = code;
        switch (code) {
            case XY_EDIT:
                toggle_contour_drawing();
                contour_edit_menu(1);
                select_window(&drawing_window);
                draw_picture();
                toggle_contour_drawing();
                break;
            case XY_ZOOM:
            case XY_VIEW:
            case XY_SCALING:
                show_not_available("X-Y plots");
                break;
            case XY_TABULATE:
                tabulate_contour();
                break;
            default:
                break;
        }
    }
    toggle_contour_drawing();
    select_window(&drawing_window);
}
