/*
 * Supplies the functions through which SHOW's X-Y plot code gets STRVIEW's values. Sampling calls
 * build a stress point from node payloads or a triangle, then reduce it to the displayed quantity
 * or write it as a table row. The payloads and the block's material have to match the paged-in
 * block first, which is why the location hooks synchronize before they read.
 * sv_install_xy_plot_hooks puts the table in place.
 */
#include "strview/sv_xy_plot.h"

#include <cmath>

#include "show/records.h"
#include "show/show_state.h"
#include "show/table.h"
#include "show/trace.h"
#include "show/xy_plot.h"
#include "strview/sv_commands.h"
#include "strview/sv_interpolate.h"
#include "strview/sv_loaders.h"
#include "strview/sv_view_menu.h"

namespace {

double displayed(const stress_point &p) {
    double v = 0;
    quantity_value13(p, show_state.display_type, &v);
    return v;
}

// The trace paged its blocks in through SHOW's paging: the payloads follow,
// and the location's block gives the material.
void prepare_location(int16_t block) {
    sv_sync_payload();
    if (block >= 0) select_block_stress_material(block);
}

void select_material(int16_t block) {
    select_block_stress_material(block);
}

// With the same entry at both ends and a fraction of 0, the interpolation gives the node's own
// values, while second still chooses the side's strains.
double node_quantity(int entry, bool second) {
    double x = show_state.nodes[entry].x, y = show_state.nodes[entry].y;
    return displayed(sv_side_stress_point(entry, entry, 0, second, x, y));
}

double location_quantity(const trace_point &at) {
    prepare_location(at.block);
    return displayed(sv_location_stress_point(at));
}

int write_row(const stress_point &p, double x, double y) {
    return write_table_text(TABLE_TABULATE, sv_table_row(x, y, point_quantities13(p)));
}

int side_sample(int a, int b, double f, bool second, double x, double y) {
    return write_row(sv_side_stress_point(a, b, f, second, x, y), x, y);
}

int triangle_sample(int16_t h, double x, double y) {
    sv_sync_payload();
    return write_row(triangle_stress_point(h, x, y), x, y);
}

const xy_plot_hooks hooks = {
    select_material, sv_page_in_edge, node_quantity,    location_quantity,
    side_sample,     triangle_sample, sv_view_menu,     sv_scaling_dialog,
};

}  // namespace

stress_point sv_side_stress_point(int a, int b, double f, bool second, double x, double y) {
    const sv_payload &pa = strview_state.payload[a], &pb = strview_state.payload[b];
    const float *sa = second ? pa.strain2 : pa.strain, *sb = second ? pb.strain2 : pb.strain;
    // The coordinates come in descriptor units and are divided by the length factor for the stress
    // point; the fraction f is used as given, without a range check.
    const double k = show_state.length_factor;
    stress_point p{x / k, y / k, pa.u[0] + f * (double(pb.u[0]) - pa.u[0]),
                   pa.u[1] + f * (double(pb.u[1]) - pa.u[1]), {0, 0, 0}};
    for (int c = 0; c < 3; c++) p.strain[c] = sa[c] + f * (double(sb[c]) - sa[c]);
    p.t = pa.t + f * (double(pb.t) - pa.t);
    return p;
}

stress_point sv_location_stress_point(const trace_point &at) {
    const show_record &s = show_state;
    if (at.kind == TRACE_NODE) return node_stress_point(at.ref);
    if (at.kind == TRACE_SIDE) {
        // A half-edge holds its end node, so the side's start A is the node of its twin.
        int a = s.half_edges[twin_of(at.ref)].node, b = s.half_edges[at.ref].node;
        double len = std::hypot(double(s.nodes[b].x) - s.nodes[a].x,
                                double(s.nodes[b].y) - s.nodes[a].y);
        // A point 1 from A on a side of length 4 gives 0.25. A side of no length takes A's values
        // instead of dividing by zero.
        double t = len > 0 ? std::hypot(at.x - s.nodes[a].x, at.y - s.nodes[a].y) / len : 0;
        return sv_side_stress_point(a, b, t, false, at.x, at.y);
    }
    return triangle_stress_point(at.triangle >= 0 ? at.triangle : at.ref, at.x, at.y);
}

void sv_install_xy_plot_hooks() {
    xy_hooks = &hooks;
}
