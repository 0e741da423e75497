// The conjugate-gradient iteration and the results body (see
// field_iteration.h).
#include "solvers/common/field_iteration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/solver_numbers.h"
#include "solvers/common/work_store.h"
#include "solvers/common/block_level.h"
#include "solvers/common/edge_chain.h"
#include "solvers/common/field_levels.h"

namespace {

struct cg_state {
    double rho_prev = 0.0;
    double q_prev = 0.0;
};

field_iteration_report last_report{};

int32_t node_count(const solver_state *s, int32_t e) {
    uint16_t n = s->edges[e].node_count;
    return n == MODEL_COUNT_NONE ? 0 : n;
}

// A vertex whose value is not prescribed. Members of a conductor group count:
// like the nodes of constant-potential edges they keep y = v = 0 and take
// their value from the group's head, so their work values start at 0 in each
// application of the preconditioner.
bool free_vertex(const field_levels *lv, int32_t v) {
    const model_vertex &vx = lv->s->vertices[v];
    return (vx.flags & VERTEX_PRESENT) && !(vx.flags & VERTEX_DIRICHLET);
}

bool free_edge(const solver_state *s, int32_t e) {
    const model_edge &edge = s->edges[e];
    return (edge.flags & EDGE_PRESENT) && !(edge.flags & EDGE_DIRICHLET);
}

bool const_edge(const solver_state *s, int32_t e) {
    return (s->edges[e].flags & EDGE_CONST_POTENTIAL) != 0;
}

template <class F>
void for_free_vertices(field_levels *lv, F &&f) {
    for (uint32_t v = 0; v < lv->s->vertices.count; v++)
        if (free_vertex(lv, int32_t(v))) f(lv->s->vertices[v]);
}

// Calls f(e, nodes) for every free edge, nodes its records (node 0 first):
// the kept records themselves while the iterations keep them, else the chain
// buffer's copy, written back afterwards.
template <class F>
void for_free_edges(field_levels *lv, F &&f) {
    solver_state *s = lv->s;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        if (!free_edge(s, int32_t(e))) continue;
        if (lv->edges_resident) {
            f(int32_t(e), lv->edge_records.data() + lv->edge_first[e]);
            continue;
        }
        chain_read(lv, int32_t(e));
        f(int32_t(e), lv->chain.data() + 1);
        chain_write(lv, int32_t(e));
    }
}

// Calls f(node) for each of edge e's records at nodes.
template <class F>
void for_edge_nodes(const solver_state *s, int32_t e, edge_node *nodes, F &&f) {
    const int32_t n = node_count(s, e);
    for (int32_t k = 0; k < n; k++) f(nodes[k]);
}

// z = M^-1 of the work values already put into the vertices and free edge
// nodes: forward sweeps, the framework, the groups. The edges' backward
// sweeps follow in m_free_products.
void apply_chain_inverse_forward(field_levels *lv) {
    // (the forward sweeps are done by the callers while they set the values)
    sum_conductor_group(lv);
    framework_solve_step(lv);
    spread_group_value(lv);
}

// The M-free products of the vertices and edges: w = -(block diagonal z) and
// the block links along each edge; adds z.w to *mu and z.v to *rho (when not
// nullptr). Runs the edges' backward sweeps first.
void m_free_products(field_levels *lv, double *mu, double *rho) {
    solver_state *s = lv->s;
    for_free_vertices(lv, [&](model_vertex &v) {
        v.product = solver_value(-(double(v.block_diagonal) * double(v.prescribed)));
        if (mu) *mu += double(v.prescribed) * double(v.product);
        if (rho) *rho += double(v.prescribed) * double(v.residual);
    });
    for_free_edges(lv, [&](int32_t e, edge_node *nodes) {
        if (!const_edge(s, e)) edge_backward_sweep_at(lv, e, nodes);
        for_edge_nodes(s, e, nodes, [&](edge_node &n) {
            n.product = solver_value(-(double(n.prescribed) * double(n.block_diagonal)));
            if (mu) *mu += double(n.prescribed) * double(n.product);
            if (rho) *rho += double(n.prescribed) * double(n.residual);
        });
        model_vertex &vs = s->vertices[edge_start_vertex(s, e)];
        model_vertex &ve = s->vertices[edge_end_vertex(s, e)];
        const int32_t n = node_count(s, e);
        auto z = [&](int32_t k) -> double {
            if (k == 0) return double(vs.prescribed);
            if (k == n + 1) return double(ve.prescribed);
            return double(nodes[k - 1].prescribed);
        };
        auto add_product = [&](int32_t k, double d) {
            if (k == 0)
                vs.product = solver_value(double(vs.product) + d);
            else if (k == n + 1)
                ve.product = solver_value(double(ve.product) + d);
            else
                nodes[k - 1].product = solver_value(double(nodes[k - 1].product) + d);
        };
        for (int32_t k = 0; k <= n; k++) {
            const double link =
                k == 0 ? double(s->edges[e].start_block_link) : double(nodes[k - 1].block_link);
            if (link == 0.0) continue;
            const double zp = z(k), zq = z(k + 1);
            add_product(k, -link * zq);
            add_product(k + 1, -link * zp);
            if (mu) *mu -= zp * (link * zq) + zq * (link * zp);
        }
    });
}

// Adds the blocks' Schur parts to the products; returns *mu continued.
double apply_interface_operator(field_levels *lv, double mu) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & BLOCK_PRESENT)) continue;
        load_block(lv, int32_t(b), false);
        const int32_t B = bb.boundary_count;
        const auto &entries = lv->factor.entries;
        solver_value *w = bb.work.data();
        for (int32_t k = 0; k < B; k++) {
            const boundary_record &r = bb.boundary[size_t(k)];
            const solver_value z = r.prescribed;
            const uint32_t first = lv->factor.row_first[size_t(k)];
            for (uint32_t j = first; j < first + r.rows; j++)
                if (entries[j].node >= B) w[entries[j].node] += z * entries[j].multiplier;
        }
        block_interior_solve(lv);
        // A row names interior nodes and later boundary records only, so the
        // record's own product is summed in a local.
        for (int32_t k = 0; k < B; k++) {
            boundary_record &r = bb.boundary[size_t(k)];
            const uint32_t first = lv->factor.row_first[size_t(k)];
            const double zs = double(r.prescribed);
            solver_value product = r.product;
            for (uint32_t j = first; j < first + r.rows; j++) {
                const double c = double(entries[j].multiplier);
                const int n = entries[j].node;
                if (n < B) {
                    boundary_record &o = bb.boundary[size_t(n)];
                    const double zn = double(o.prescribed);
                    product = solver_value(double(product) - c * zn);
                    o.product = solver_value(double(o.product) - zs * c);
                    mu -= zs * (c * zn) + (zs * c) * zn;
                } else {
                    const double x = double(w[n]) * c;
                    product = solver_value(double(product) + x);
                    mu += x * zs;
                }
            }
            r.product = product;
        }
        scatter_block_boundary(lv, int32_t(b));
        poll_cancel_and_time();
    }
    gather_group_products(lv);
    return mu;
}

// rho = z.v with z = M^-1 v; the M-free products; *mu gets their z.w.
double apply_preconditioner(field_levels *lv, double *mu) {
    solver_state *s = lv->s;
    *mu = 0.0;
    double rho = 0.0;
    for_free_vertices(lv, [&](model_vertex &v) {
        v.prescribed = v.residual;
        v.product = solver_value(0);
    });
    for_free_edges(lv, [&](int32_t e, edge_node *nodes) {
        for_edge_nodes(s, e, nodes, [&](edge_node &n) {
            n.prescribed = n.residual;
            n.product = solver_value(0);
        });
        if (!const_edge(s, e)) edge_forward_sweep_at(lv, e, nodes);
    });
    apply_chain_inverse_forward(lv);
    m_free_products(lv, mu, &rho);
    return rho;
}

void cg_start(field_levels *lv) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & BLOCK_PRESENT)) continue;
        load_block(lv, int32_t(b));
        block_interior_solve(lv);
        const int32_t B = bb.boundary_count;
        const auto &entries = lv->factor.entries;
        for (int32_t k = 0; k < B; k++) {
            boundary_record &r = bb.boundary[size_t(k)];
            const uint32_t first = lv->factor.row_first[size_t(k)];
            for (uint32_t j = first; j < first + r.rows; j++)
                if (entries[j].node >= B)
                    r.product += bb.work[size_t(entries[j].node)] * entries[j].multiplier;
        }
        scatter_block_boundary(lv, int32_t(b));
        poll_cancel_and_time();
    }
    gather_group_products(lv);
    for_free_vertices(lv, [&](model_vertex &v) {
        v.rhs = v.rhs - v.product;
        v.prescribed = v.rhs;
    });
    for_free_edges(lv, [&](int32_t e, edge_node *nodes) {
        for_edge_nodes(s, e, nodes, [&](edge_node &n) {
            n.rhs = n.rhs - n.product;
            n.prescribed = n.rhs;
        });
        if (!const_edge(s, e)) edge_forward_sweep_at(lv, e, nodes);
    });
    apply_chain_inverse_forward(lv);
    m_free_products(lv, nullptr, nullptr);
    apply_interface_operator(lv, 0.0);
    for_free_vertices(lv, [&](model_vertex &v) {
        v.residual = -v.product;
        v.prev_residual = v.prev_iterate = solver_value(0);
    });
    for_free_edges(lv, [&](int32_t e, edge_node *nodes) {
        for_edge_nodes(s, e, nodes, [&](edge_node &n) {
            n.residual = -n.product;
            n.x = n.y = solver_value(0);
        });
    });
}

[[noreturn]] void not_finite() {
    fail_with_message("Solution is not finite");
}

// One step; returns the sum of the squared new residual components.
double cg_step(field_levels *lv, cg_state *cg) {
    double mu = 0.0;
    const double rho = apply_preconditioner(lv, &mu);
    if (!std::isfinite(rho)) not_finite();
    if (rho == 0.0) return 0.0;
    mu = apply_interface_operator(lv, mu);
    // Every quotient, and every new value, stays within the value limit: a
    // recurrence that breaks down (q near 0, on a system that is not
    // positive definite) ends the run before anything overflows.
    const double limit = SOLVER_VALUE_LIMIT;
    double e = 0.0;
    if (cg->rho_prev != 0.0 && cg->q_prev != 0.0) {
        if (std::ilogb(cg->q_prev) + std::ilogb(rho) > 1000) not_finite();
        e = solver_quotient(cg->q_prev * rho, cg->rho_prev, limit);
    }
    const double q = 1.0 - solver_quotient(mu, rho, limit) - e;
    if (!std::isfinite(q) || std::fabs(e) > limit || std::fabs(q) > limit) not_finite();
    cg->q_prev = q;
    double sum = 0.0;
    auto update = [&](solver_value &y, solver_value &v, solver_value &y_prev, solver_value &v_prev,
                      solver_value w) {
        const double yd = double(y), vd = double(v);
        const double y_new = yd - solver_quotient(vd - e * (yd - double(y_prev)), q, limit);
        const double v_new =
            vd - solver_quotient((vd - double(w)) - e * (vd - double(v_prev)), q, limit);
        if (std::fabs(y_new) > limit || std::fabs(v_new) > limit) not_finite();
        y_prev = y;
        v_prev = v;
        y = solver_value(y_new);
        v = solver_value(v_new);
        sum += double(v) * double(v);
    };
    for_free_vertices(lv, [&](model_vertex &v) {
        update(v.rhs, v.residual, v.prev_iterate, v.prev_residual, v.product);
    });
    for_free_edges(lv, [&](int32_t edge, edge_node *nodes) {
        for_edge_nodes(lv->s, edge, nodes,
                       [&](edge_node &n) { update(n.rhs, n.residual, n.y, n.x, n.product); });
    });
    cg->rho_prev = rho;
    return sum;
}

// Converts a value for the results file, ending the run on one that is not
// finite or beyond what the readers of results files accept (the node values'
// bound), so that no program refuses a file the solver wrote.
float result_value(solver_value v) {
    const double d = double(v);
    if (!std::isfinite(d) || std::fabs(d) > double(FLOAT_BOUND_NODE_VALUE)) not_finite();
    return float(d);
}

// The solution in node order, from the iterates: the chain and framework
// solves give the vertices' and edge nodes' values, each block's interior
// solve its interior nodes'.
std::vector<solver_value> collect_solution(field_levels *lv) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    for_free_vertices(lv, [&](model_vertex &v) { v.prescribed = v.rhs; });
    for_free_edges(lv, [&](int32_t e, edge_node *nodes) {
        for_edge_nodes(s, e, nodes, [&](edge_node &n) { n.prescribed = n.rhs; });
        if (!const_edge(s, e)) edge_forward_sweep_at(lv, e, nodes);
    });
    apply_chain_inverse_forward(lv);

    std::vector<solver_value> values;
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & VERTEX_PRESENT) values.push_back(s->vertices[v].prescribed);
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT)) continue;
        chain_read(lv, int32_t(e));
        if (!(edge.flags & (EDGE_DIRICHLET | EDGE_CONST_POTENTIAL)))
            edge_backward_sweep(lv, int32_t(e));
        for_edge_nodes(s, int32_t(e), lv->chain.data() + 1,
                       [&](edge_node &n) { values.push_back(n.prescribed); });
        if (!(edge.flags & EDGE_DIRICHLET)) chain_write(lv, int32_t(e));
    }
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & BLOCK_PRESENT)) continue;
        load_block(lv, int32_t(b));
        const int32_t B = bb.boundary_count;
        const auto &entries = lv->factor.entries;
        for (int32_t k = 0; k < B; k++) {
            const boundary_record &r = bb.boundary[size_t(k)];
            const uint32_t first = lv->factor.row_first[size_t(k)];
            for (uint32_t j = first; j < first + r.rows; j++)
                if (entries[j].node >= B)
                    bb.work[size_t(entries[j].node)] -= r.prescribed * entries[j].multiplier;
        }
        block_interior_solve(lv);
        for (int32_t i = 0; i < bb.interior_count; i++) values.push_back(bb.work[size_t(B + i)]);
        poll_cancel_and_time();
    }
    field_edges_flush(lv);
    return values;
}

void write_solution(field_levels *lv, xfile &results) {
    // Every value is checked before the first is written; then the body goes
    // out in one write, each value a little-endian float.
    const std::vector<solver_value> values = collect_solution(lv);
    std::vector<uint8_t> body(values.size() * 4);
    for (size_t i = 0; i < values.size(); i++)
        stream_put_f32(&body[i * 4], result_value(values[i]));
    if (!body.empty()) xfwrite(body.data(), 1, body.size(), results);
}

int32_t count_unknowns(field_levels *lv) {
    solver_state *s = lv->s;
    int32_t n = 0;
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (free_vertex(lv, int32_t(v)) && lv->group_head[size_t(v)] < 0) n++;
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (free_edge(s, int32_t(e)) && !const_edge(s, int32_t(e))) n += node_count(s, int32_t(e));
    return n;
}

}  // namespace

double field_tolerance(int precision) {
    if (precision == 0) return 1e-8;
    if (precision == 1) return 1e-14;
    return 1e-22;
}

int32_t field_iteration_cap(int32_t unknowns) {
    return std::max<int32_t>(1000, 10 * unknowns);
}

field_iteration_report field_last_iteration() {
    return last_report;
}

namespace {

void show_linear_step(int32_t step) {
    show_status_line(2, "Iteration: %d", int(step));
}

// The iteration to tolerance, its steps shown on the display's line and bar.
void iterate_to(field_levels *lv, double tolerance, const field_cg_display &display) {
    const int32_t unknowns = count_unknowns(lv);
    const int32_t cap = field_iteration_cap(unknowns);
    last_report = {0, unknowns, 0.0};
    cg_state cg;
    field_edges_keep(lv);
    cg_start(lv);
    poll_cancel_and_time();
    display.show_step(1);
    const double c = cg_step(lv, &cg);
    last_report.steps = 1;
    if (!std::isfinite(c)) not_finite();
    solver_draw_progress(display.bar, 0.01);
    if (c != 0.0) {
        const double log_tolerance = std::log(tolerance);
        for (int32_t k = 2;; k++) {
            if (k > cap) fail_with_message("No convergence after %d iterations", cap);
            display.show_step(k);
            const double v = cg_step(lv, &cg);
            last_report.steps = k;
            if (!std::isfinite(v)) not_finite();
            const double ratio = std::fabs(v / c);
            last_report.last_ratio = ratio;
            double bar = ratio > 0.0 ? std::log(ratio) / log_tolerance : 1.0;
            solver_draw_progress(display.bar, std::clamp(bar, 0.005, 1.0));
            poll_cancel_and_time();
            if (ratio <= tolerance) break;
        }
    }
}

}  // namespace

void field_solve_to_values(solver_state *s, double tolerance, const field_cg_display &display,
                           std::vector<solver_value> *values) {
    (void)s;
    field_levels *lv = field_levels_current();
    poll_cancel_and_time();
    solver_draw_progress(display.bar, 0.0);
    iterate_to(lv, tolerance, display);
    poll_cancel_and_time();
    *values = collect_solution(lv);
    for (solver_value v : *values)
        if (!std::isfinite(double(v))) not_finite();
}

void iterate_and_save(solver_state *s, xfile &results) {
    field_levels *lv = field_levels_current();
    const double tolerance = field_tolerance(s->problem.precision);
    poll_cancel_and_time();
    show_status_line(2, "Iterations in progress");
    solver_draw_progress(0, 0.0);
    iterate_to(lv, tolerance, {show_linear_step, 0});
    show_status_line(2, "Saving solution");
    poll_cancel_and_time();
    write_solution(lv, results);
    poll_cancel_and_time();
}
