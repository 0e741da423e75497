// The Newton driver of the nonlinear field solvers (see newton_driver.h).
#include "solvers/newton/newton_driver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/name_text.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/edge_chain.h"
#include "solvers/common/field_iteration.h"

namespace {

// Also seeds the relative correction of the outer loop, so the second step is solved to 0.01 *
// 0.001 = 1e-5 or tighter.
constexpr double FIRST_INNER_TOLERANCE = 0.001;
constexpr double INNER_FACTOR = 0.01;
constexpr int FAILURES_ALLOWED = 5;
constexpr int32_t OUTER_STEP_CAP = 500;

// Where each node's value stands in node order.
struct node_places {
    std::vector<int32_t> vertex;       // by vertex, -1 absent
    // A present edge without nodes still gets a place, the one the next edge or block also starts
    // at, so a place is meaningful only together with the edge's node count.
    std::vector<int32_t> edge_first;   // by edge: its first node, -1 absent
    std::vector<int32_t> block_first;  // by block: its first interior node, -1 absent
    int32_t count = 0;
};

struct newton_run {
    const newton_terms *terms = nullptr;
    node_places places;
    std::vector<double> u;           // the values, node order
    double interior_residual = 0.0;  // sum of squares, accumulated while blocks are assembled
    int32_t block = -1;              // the block being assembled
    field_level_hooks hooks{};
    newton_report report{};
};

// The hooks receive only the levels and an index, so the terms, the values and the current block
// reach them through this one object. It can serve one solve at a time, and its values must stay
// untouched until the results are written.
newton_run run;

int32_t edge_nodes_of(const solver_state *s, int32_t e) {
    const uint16_t n = s->edges[e].node_count;
    return n == MODEL_COUNT_NONE ? 0 : n;
}

// Numbers vertices first, then edge nodes, then interior nodes, skipping absent records. With 2
// vertices, one edge of 3 nodes and one block of 4 interior nodes, the edge starts at 2, the block
// at 5, and the count is 9.
void place_nodes(solver_state *s) {
    node_places &p = run.places;
    p.vertex.assign(s->vertices.count, -1);
    p.edge_first.assign(s->edges.count, -1);
    p.block_first.assign(s->blocks.count, -1);
    int32_t k = 0;
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & VERTEX_PRESENT) p.vertex[v] = k++;
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (s->edges[e].flags & EDGE_PRESENT) {
            p.edge_first[e] = k;
            k += edge_nodes_of(s, int32_t(e));
        }
    for (uint32_t b = 0; b < s->blocks.count; b++)
        if (s->blocks[b].flags & BLOCK_PRESENT) {
            p.block_first[b] = k;
            k += s->blocks[b].interior_nodes;
        }
    p.count = k;
}

// The records' build fields back to their state after the checks, so that
// the levels can be built again: sums 0, groups to be formed anew, every
// prescribed value of a vertex 0 (the values hold them).
void reset_records(solver_state *s) {
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vx = s->vertices[v];
        // This wipes the vertices' given values, so newton_solve has to ask for the start value
        // and copy the prescribed ones into the node values before the first build.
        vx.prescribed = vx.chain_diagonal = vx.block_diagonal = vx.rhs = vx.residual = 0;
        vx.prev_residual = vx.prev_iterate = vx.product = 0;
        if (vx.flags & VERTEX_CONST_GROUP) vx.flags |= VERTEX_GROUP_HEAD;
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        edge.start_chain_link = edge.start_block_link = 0;
        edge.flags &= uint8_t(~EDGE_GROUPED);
    }
}

void assemble_hook(field_levels *lv, int32_t b) {
    // Must be set before the terms run: newton_add_mesh_edge takes the block number from here to
    // look up node values.
    run.block = b;
    run.interior_residual += run.terms->assemble_block(lv, b);
}

void edge_hook(field_levels *lv, int32_t e) {
    run.terms->edge_terms(lv, e);
}

// One outer step's build at the current values: returns the sum of the
// squared residuals of the free nodes.
double build_pass(solver_state *s, xfile &model) {
    reset_records(s);
    run.interior_residual = 0.0;
    field_levels *lv = field_levels_current();
    lv->hooks = &run.hooks;
    build_levels(s, model);
    double r = run.interior_residual;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT) || (edge.flags & (EDGE_DIRICHLET | EDGE_CONST_POTENTIAL)))
            continue;
        chain_read(lv, int32_t(e));
        // The first and last chain entries are the end vertices, which the loop below counts once
        // from their own records. Writing the bound as k + 1 < size also keeps an empty chain from
        // wrapping the unsigned size.
        for (size_t k = 1; k + 1 < lv->chain.size(); k++)
            r += double(lv->chain[k].rhs) * double(lv->chain[k].rhs);
    }
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vx = s->vertices[v];
        if ((vx.flags & VERTEX_PRESENT) && !(vx.flags & (VERTEX_DIRICHLET | VERTEX_CONST_GROUP)))
            r += double(vx.rhs) * double(vx.rhs);
    }
    return r;
}

// The build of a later step, from the model file opened again at the mesh.
double rebuild_pass(solver_state *s, int64_t mesh_position) {
    const std::string &path = s->problem.model_path;
    xfile model = solver_open_file(path);
    if (!model) fail_with_message("Unable to open file %s", name_shown(path).c_str());
    // The position was taken before the first build read the mesh, so a later build finds the same
    // section in the newly opened file.
    xfseek(model, mesh_position, 0);
    const double r = build_pass(s, model);
    xfdiscard(model);
    return r;
}

[[noreturn]] void not_finite() {
    fail_with_message("Solution is not finite");
}

void show_inner_step(int32_t step) {
    show_status_line(1, "Inner (CG) Iteration: %d", int(step));
}

// Solves the correction system to tolerance and adds the correction to the
// values; returns the sum of the squared corrections.
double solve_and_correct(solver_state *s, double tolerance) {
    run.report.inner_tolerances.push_back(tolerance);
    std::vector<solver_value> d;
    field_solve_to_values(s, tolerance, {show_inner_step, 1}, &d);
    run.report.inner_steps += field_last_iteration().steps;
    run.report.outer_steps++;
    // Corrections are matched to values by index alone, so the two lists must be equally long.
    if (d.size() != run.u.size()) raise_error_code(ERR_UNKNOWN);
    double sum = 0.0;
    for (size_t i = 0; i < d.size(); i++) {
        run.u[i] += double(d[i]);
        sum += double(d[i]) * double(d[i]);
        // Beyond the node values' bound no results can be written, and the
        // element terms of such values (fourth powers, cubics of curves)
        // would leave the double range.
        if (!std::isfinite(run.u[i]) || std::fabs(run.u[i]) > double(FLOAT_BOUND_NODE_VALUE))
            not_finite();
    }
    if (!std::isfinite(sum)) not_finite();
    return sum;
}

double sum_of_squares(const std::vector<double> &u) {
    double sum = 0.0;
    for (double v : u) sum += v * v;
    return sum;
}

void draw_outer_bar(double fraction) {
    // The relative correction can grow from one step to the next, so the fraction may be smaller
    // than the last one drawn; the bar goes back to 0 first.
    solver_draw_progress(0, 0.0);
    solver_draw_progress(0, fraction);
}

}  // namespace

void newton_check_block_materials(solver_state *s, uint8_t curve_flag,
                                  bool (*curve_valid)(std::span<const curve_segment> c)) {
    const field_kind kind{s->problem.type, s->problem.problem_class};
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &blk = s->blocks[b];
        if (!(blk.flags & BLOCK_PRESENT)) continue;
        const block_label_data &d = s->block_data[blk.label];
        field_material m;
        // For a block with a curve the two constants are not examined. For the others m only
        // receives the converted material; just the success of the conversion counts here.
        const bool valid =
            (blk.flags & curve_flag)
                ? !curve_valid || curve_valid(curve_table()[size_t(blk.label)].material)
                : field_material_of(kind, d.material_x, d.material_y, &m);
        if (!valid)
            fail_with_message("The block labelled '%s' has invalid material properties",
                              newton_label_name(s, LABEL_BLOCK, blk.label));
    }
}

const char *newton_label_name(const solver_state *s, uint8_t kind, int32_t index) {
    for (uint32_t i = 0; i < s->labels.count; i++) {
        const label_record &l = s->labels[i];
        // One label can carry several kinds at once, each with its own data index, so the kind is
        // tested before the matching index is compared. The name returned is the record's own, not
        // a copy, and lasts no longer than the label table.
        if (!(l.kinds & kind)) continue;
        const int32_t data = kind == LABEL_BLOCK  ? l.block_data
                             : kind == LABEL_EDGE ? l.edge_data
                                                  : l.vertex_data;
        if (data == index) return l.name;
    }
    return "";
}

void newton_for_mesh_edges(field_levels *lv, void (*f)(void *ctx, const newton_mesh_edge &),
                           void *ctx) {
    block_buffer &bb = lv->block;
    coupling_pool<solver_value> *cp = &lv->couplings;
    const int32_t B = bb.boundary_count;
    // Tested over the whole block before the first callback, so no terms are added for a block
    // that is then refused.
    if (lv->kind.problem_class == FIELD_AXISYMMETRIC)
        for (const auto &n : bb.nodes)
            if (n.y < 0.0f) fail_with_message("The model extends below the axis of symmetry");
    // A side number combines a coupling slot with one bit for the end: the bit picks which of the
    // coupling's two nodes and two next links belong to that side.
    auto named = [&](int32_t side) -> int {
        return coupling_at(cp, coupling_slot(side))->node[side & 1];
    };
    auto next_of = [&](int32_t side) -> int32_t {
        return coupling_at(cp, coupling_slot(side))->next[side & 1];
    };
    auto point = [&](int n) -> field_point {
        return {double(bb.nodes[size_t(n)].x), double(bb.nodes[size_t(n)].y)};
    };
    for (size_t i = 0; i < bb.mesh_slots.size(); i++) {
        const int32_t slot = bb.mesh_slots[i];
        newton_mesh_edge me{};
        me.index = int32_t(i);
        me.edge = coupling_at(cp, slot);
        me.r = me.edge->node[1];
        me.s = me.edge->node[0];
        // Side 1 belongs to the left triangle and side 0 to the right one. The side that follows
        // within the triangle names its third corner.
        me.t1 = named(next_of(coupling_side(slot, 1)));
        me.pr = point(me.r);
        me.ps = point(me.s);
        me.p1 = point(me.t1);
        me.d1 = field_twice_area(me.pr, me.ps, me.p1);
        // Written as a negated comparison so that a NaN area is refused along with zero and
        // negative ones.
        if (!(me.d1 > 0.0)) raise_error_code(ERR_INVALID_DATA);
        me.boundary = int32_t(i) < B;
        me.t2 = -1;
        if (me.boundary) {
            // newton_add_mesh_edge uses R's number as the number of the segment's boundary record,
            // which holds only in contour order. With B = 4, segment 3 must run from node 3 back
            // to node 0.
            if (me.r != int(i) || me.s != int((i + 1) % size_t(B)))
                raise_error_code(ERR_INVALID_DATA);
        } else {
            me.t2 = named(next_of(coupling_side(slot, 0)));
            me.p2 = point(me.t2);
            me.d2 = field_twice_area(me.pr, me.ps, me.p2);
            if (!(me.d2 < 0.0)) raise_error_code(ERR_INVALID_DATA);
        }
        f(ctx, me);
    }
}

void newton_add_mesh_edge(field_levels *lv, const newton_mesh_edge &me, double chain, double matrix,
                          double residual, double load_r, double load_s) {
    block_buffer &bb = lv->block;
    elim_node<solver_value> &R = bb.nodes[size_t(me.r)];
    elim_node<solver_value> &S = bb.nodes[size_t(me.s)];
    // The chain part is split off without changing the total. With chain 2 and matrix 5, both
    // chain diagonals get 2 and both block diagonals 3, while R's links get -2 and -3: together 5
    // and -5, as for an undivided coupling.
    if (me.boundary) {
        boundary_record &br = bb.boundary[size_t(me.r)];
        newton_add(br.chain_diagonal, chain);
        newton_add(bb.boundary[size_t(me.s)].chain_diagonal, chain);
        newton_add(br.chain_link, -chain);
        newton_add(R.diagonal, matrix - chain);
        newton_add(S.diagonal, matrix - chain);
        newton_add(br.block_link, -(matrix - chain));
    } else {
        newton_add(R.diagonal, matrix);
        newton_add(S.diagonal, matrix);
        // Assigned, not added: an interior mesh edge is visited once per assembly, with both of
        // its triangles already in matrix.
        me.edge->coefficient = solver_value(-matrix);
    }
    const int32_t b = run.block;
    // The residual uses its own coupling, apart from the matrix one, because J differs from K(U).
    // With residual 3, U_R = 10 and U_S = 8 the flux is 6: R loses 6 and S gains 6, so the
    // exchange adds nothing to the block's sum.
    const double flux =
        residual * (newton_block_value(lv, b, me.r) - newton_block_value(lv, b, me.s));
    newton_add(R.work, load_r - flux);
    newton_add(S.work, load_s + flux);
}

void newton_volume_loads(field_kind kind, const newton_mesh_edge &me, double q, double *load_r,
                         double *load_s) {
    *load_r = field_volume_load(kind, me.pr, me.ps, me.p1, me.d1, q);
    *load_s = field_volume_load(kind, me.ps, me.pr, me.p1, me.d1, q);
    // A boundary segment has no second triangle, and its p2 and d2 are just zeros. The loads were
    // assigned above, so the caller need not initialise them.
    if (me.boundary) return;
    *load_r += field_volume_load(kind, me.pr, me.ps, me.p2, me.d2, q);
    *load_s += field_volume_load(kind, me.ps, me.pr, me.p2, me.d2, q);
}

double newton_interior_residual(const field_levels *lv) {
    const block_buffer &bb = lv->block;
    double sum = 0.0;
    // Boundary nodes are left out here because build_pass counts them from the edge chains and the
    // vertex records.
    for (int32_t i = 0; i < bb.interior_count; i++) {
        const double w = double(bb.nodes[size_t(bb.boundary_count + i)].work);
        sum += w * w;
    }
    return sum;
}

// These bound a ratio of squares: 1e-12 corresponds to a relative correction of about 1e-6 in the
// values themselves.
double newton_tolerance(int precision) {
    if (precision == 0) return 1e-7;
    if (precision == 1) return 1e-12;
    return 1e-17;
}

const newton_report &newton_last_report() {
    return run.report;
}

// Reads the vertex records, so it gives the real mean only before the first build clears them.
// When nothing is prescribed, *mean is left as it was.
bool newton_mean_prescribed(const solver_state *s, double *mean) {
    double sum = 0.0;
    int32_t n = 0;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vx = s->vertices[v];
        if ((vx.flags & VERTEX_PRESENT) && (vx.flags & VERTEX_DIRICHLET)) {
            sum += double(vx.prescribed);
            n++;
        }
    }
    if (n == 0) return false;
    *mean = sum / n;
    return true;
}

double newton_block_value(const field_levels *lv, int32_t b, int k) {
    const block_buffer &bb = lv->block;
    // Interior nodes follow the boundary records: with 4 of those, k = 6 is the third interior
    // node, at block_first + 2. The block number b matters only in this case; a boundary node is
    // found through its origin.
    if (k >= bb.boundary_count)
        return run.u[size_t(run.places.block_first[size_t(b)] + (k - bb.boundary_count))];
    const boundary_origin &o = bb.boundary[size_t(k)].origin;
    if (o.vertex >= 0) return run.u[size_t(run.places.vertex[size_t(o.vertex)])];
    return run.u[size_t(run.places.edge_first[size_t(side_edge(o.side))] + o.node)];
}

double newton_chain_value(const solver_state *s, int32_t e, int32_t k) {
    // The chain counts edge nodes from 1, the stored values from 0, hence the k - 1 below. An edge
    // without nodes has only entries 0 and 1, its two end vertices.
    const int32_t n = edge_nodes_of(s, e);
    if (k == 0)
        return run.u[size_t(
            run.places.vertex[size_t(edge_start_vertex(const_cast<solver_state *>(s), e))])];
    if (k == n + 1)
        return run.u[size_t(
            run.places.vertex[size_t(edge_end_vertex(const_cast<solver_state *>(s), e))])];
    return run.u[size_t(run.places.edge_first[size_t(e)] + k - 1)];
}

void newton_solve(solver_state *s, xfile &model, const newton_terms &terms) {
    // Only the address is kept, so terms must outlive the solve.
    run.terms = &terms;
    run.report = {};
    run.hooks = {assemble_hook, terms.edge_terms ? edge_hook : nullptr, 1,
                 "Conjugate Gradients: factorizing", 1};
    show_status_line(2, "Outer (Newton's) Iteration: %d", 1);
    show_status_line(1, "Conjugate Gradients:");
    const int64_t mesh_position = xftell(model);

    // The start: prescribed vertices at their values, everything else at the
    // start value; the first correction system carries the prescribed edge
    // nodes' distance from it.
    place_nodes(s);
    const double start = terms.start_value(s);
    run.u.assign(size_t(run.places.count), start);
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vx = s->vertices[v];
        if ((vx.flags & VERTEX_PRESENT) && (vx.flags & VERTEX_DIRICHLET))
            run.u[size_t(run.places.vertex[v])] = double(vx.prescribed);
    }
    // The start is the same at all free nodes, so shifting the constant coefficient is enough.
    // With 80 prescribed and a start of 20 the first correction is 60, which brings the node to
    // 80. The edge data is changed in place and does not get its original values back.
    for (uint32_t d = 0; d < s->edge_data.count; d++)
        if (s->edge_data[d].flags & EDGE_DATA_LAW)
            s->edge_data[d].coef[EDGE_U0] = float(double(s->edge_data[d].coef[EDGE_U0]) - start);

    double r_prev = build_pass(s, model);
    run.report.residuals.push_back(r_prev);
    const double first = solve_and_correct(s, FIRST_INNER_TOLERANCE);
    // A placeholder that keeps this list in step with the residuals and inner tolerances, one
    // entry per outer step.
    run.report.relatives.push_back(0.0);
    draw_outer_bar(0.01);
    // From now on every prescribed value holds: its corrections are 0.
    for (uint32_t d = 0; d < s->edge_data.count; d++)
        if (s->edge_data[d].flags & EDGE_DATA_LAW)
            s->edge_data[d].coef[EDGE_U0] = s->edge_data[d].coef[EDGE_A] =
                s->edge_data[d].coef[EDGE_B] = 0.0f;
    // A zero correction means the start values already solve the system; a further step could not
    // fall below it.
    if (first == 0.0) {
        run.report.values = run.u;
        return;
    }

    const double tolerance = newton_tolerance(s->problem.precision);
    const double log_tolerance = std::log(tolerance);
    double rel = FIRST_INNER_TOLERANCE;
    double corrections_prev = first;
    int failures = 0;
    for (int32_t k = 2;; k++) {
        if (k > OUTER_STEP_CAP) fail_with_message("Newton's process cannot converge");
        double inner = INNER_FACTOR * rel;
        show_status_line(2, "Outer (Newton's) Iteration: %d", k);
        const double r = rebuild_pass(s, mesh_position);
        run.report.residuals.push_back(r);
        // A falling residual tightens the solve further: with rel 1e-4 and r a quarter of r_prev,
        // 1e-6 becomes 2.5e-7. The test also rules out division by zero, since sums of squares are
        // not negative.
        if (r < r_prev) inner *= r / r_prev;
        const double corrections = solve_and_correct(s, inner);
        const double values = sum_of_squares(run.u);
        // With every value 0 there is nothing to compare with: a nonzero correction counts as 1,
        // which keeps the loop going, and a zero one as converged.
        rel = values > 0.0 ? corrections / values : (corrections > 0.0 ? 1.0 : 0.0);
        if (!std::isfinite(rel)) not_finite();
        run.report.last_relative = rel;
        run.report.relatives.push_back(rel);
        // A step fails when its correction did not fall below the last one
        // (the stop measures the correction against the values, but a run
        // moving away from any solution keeps that measure nearly constant,
        // and one coming down from far above keeps it nearly constant too).
        const bool failed = !(corrections < corrections_prev);
        // The comparison is with the previous step, not the best one, and a single drop clears the
        // count: corrections 5, 6, 7, 6 give failures 1, 2, 0.
        corrections_prev = corrections;
        if (!failed) {
            failures = 0;
        } else if (++failures >= FAILURES_ALLOWED) {
            fail_with_message("Newton's process cannot converge");
        }
        r_prev = r;
        // Measures progress in decades: with tolerance 1e-12, rel 1e-6 gives 0.5. A rel above 1
        // gives a negative fraction, which the clamp lifts to 0.005, and 0 has no logarithm, so it
        // counts as full.
        const double bar = rel > 0.0 ? std::log(rel) / log_tolerance : 1.0;
        draw_outer_bar(std::clamp(bar, 0.005, 1.0));
        poll_cancel_and_time();
        if (rel < tolerance) break;
    }
    run.report.values = run.u;
}

void newton_save_results(solver_state *s, xfile &results) {
    (void)s;
    show_status_line(2, "Saving solution");
    poll_cancel_and_time();
    // Checked in a pass of its own, so a bad value at the end stops the run before the first one
    // is written. The range test also keeps the conversion to float defined.
    for (double v : run.u)
        if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) not_finite();
    for (double v : run.u) xfwrite_f32(results, float(v));
    poll_cancel_and_time();
}
