// The stress solver's levels, iteration and results (see stress_levels.h).
#include "solvers/strfem/stress_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/work_store.h"
#include "solvers/strfem/block_elim.h"
#include "solvers/strfem/chain_matrix.h"
#include "solvers/strfem/stress_data.h"
#include "solvers/strfem/stress_element.h"
#include "solvers/strfem/thermal_link.h"

namespace {

// Components of a node that are prescribed.
enum : uint8_t { FIX_X = CHAIN_FIXED_X, FIX_Y = CHAIN_FIXED_Y, FIX_BOTH = 0x03 };

// One interface node: a present vertex or a node of a present edge.
struct iface_node {
    double x, y;        // metres
    float temperature;  // from the thermal link, 0 without one
    uint8_t fixed;      // FIX_*
    pair2 prescribed;   // the prescribed components (others 0)
    sym2 diagonal;      // assembled diagonal block, springs included
    pair2 rhs;          // condensed right-hand side
};

// What a present block keeps outside the work store: where its entries are
// and how they fall into rows and pivots.
struct block_level {
    int32_t position = -1;              // work store position of its first entry
    std::vector<int32_t> boundary;      // interface node of each boundary record, contour order
    std::vector<uint16_t> row_count;    // entries of each boundary record's row
    std::vector<int16_t> order;         // interior nodes (local index) in elimination order
    std::vector<uint16_t> pivot_count;  // multipliers of each, by position in order
    int32_t interior = 0;               // interior nodes
    int32_t entries = 0;                // entries in the store (rows, factor, right-hand sides)
};

struct stress_levels {
    solver_state *s = nullptr;
    stress_data *d = nullptr;
    chain_matrix chain;  // the preconditioner
    std::vector<iface_node> nodes;
    std::vector<int32_t> vertex_node;  // interface node of each vertex, -1 absent
    std::vector<int32_t> edge_first;   // interface node of each edge's first node, -1 absent
    std::vector<block_level> blocks;
    stress_report report{};
};

stress_levels levels;  // one per program

// One entry as the store keeps it.
struct entry {
    mat2 m;
    int16_t node;
};

void put_entry(std::vector<uint8_t> &out, const mat2 &m, int node) {
    uint8_t b[STRESS_ENTRY_BYTES];
    const double v[4] = {m.k11, m.k22, m.k12, m.k21};
    std::memcpy(b, v, 32);
    const int16_t n = int16_t(node);
    std::memcpy(b + 32, &n, 2);
    out.insert(out.end(), b, b + STRESS_ENTRY_BYTES);
}

std::vector<entry> read_entries(solver_state *s, int32_t position, int32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * STRESS_ENTRY_BYTES);
    work_store_seek(&s->store, position, 0);
    work_store_read(&s->store, bytes.data(), int32_t(bytes.size()));
    std::vector<entry> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        double v[4];
        const uint8_t *p = bytes.data() + size_t(i) * STRESS_ENTRY_BYTES;
        std::memcpy(v, p, 32);
        std::memcpy(&out[size_t(i)].node, p + 32, 2);
        out[size_t(i)].m = {v[0], v[1], v[2], v[3]};
    }
    return out;
}

[[noreturn]] void invalid_mesh() {
    raise_error_code(ERR_INVALID_DATA);
}

int32_t count_of(uint16_t n) {
    return n == MODEL_COUNT_NONE ? 0 : n;
}

// Calls f(side) for each side of block b's contour. Raises 3 when the walk
// does not close.
template <class F>
void walk_contour(solver_state *s, int32_t b, F &&f) {
    const int32_t first = s->blocks[b].first_side;
    if (first < 0) invalid_mesh();
    int32_t side = first;
    uint32_t steps = 0;
    do {
        if (++steps > 2 * s->edges.count) invalid_mesh();
        f(side);
        side = model_side_at(s, side_opposite(side)).next;
    } while (side != first);
}

// ---------------------------------------------------------------------------
// The interface nodes

void prescribe(iface_node &n, pair2 p) {
    if (p.x != STRESS_FREE) {
        n.fixed |= FIX_X;
        n.prescribed.x = p.x;
    }
    if (p.y != STRESS_FREE) {
        n.fixed |= FIX_Y;
        n.prescribed.y = p.y;
    }
}

// Makes the interface nodes: the present vertices with their supports and
// temperatures, then the present edges' nodes read from the mesh section's
// edge part, with their laws.
void make_interface(stress_levels *lv, xfile &f) {
    solver_state *s = lv->s;
    const thermal_link *t = thermal_link_current();
    lv->nodes.clear();
    lv->vertex_node.assign(s->vertices.count, -1);
    lv->edge_first.assign(s->edges.count, -1);
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vx = s->vertices[v];
        if (!(vx.flags & SV_PRESENT)) continue;
        iface_node n{};
        n.x = vx.x;
        n.y = vx.y;
        n.temperature = thermal_vertex_t(t, int32_t(v));
        if (vx.flags & (SV_SUPPORT | SV_ONLY_X | SV_ONLY_Y)) {
            pair2 p = lv->d->vertex_prescribed[v];
            if (!(vx.flags & (SV_SUPPORT | SV_ONLY_X))) p.x = STRESS_FREE;
            if (!(vx.flags & (SV_SUPPORT | SV_ONLY_Y))) p.y = STRESS_FREE;
            prescribe(n, p);
        }
        lv->vertex_node[v] = int32_t(lv->nodes.size());
        lv->nodes.push_back(n);
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        const int32_t count = count_of(edge.node_count);
        if (!(edge.flags & SE_PRESENT)) {
            if (count > 0) xfseek(f, int64_t{8} * count, 1);
            continue;
        }
        if (edge.flags & SE_SUPPORT) set_edge_support_flags(s, int32_t(e));
        const bool support = edge.flags & (SE_SUPPORT | SE_ONLY_X | SE_ONLY_Y);
        lv->edge_first[e] = int32_t(lv->nodes.size());
        for (int32_t k = 0; k < count; k++) {
            iface_node n{};
            n.x = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
            n.y = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
            n.temperature = thermal_edge_t(t, int32_t(e), k);
            if (support) prescribe(n, stress_edge_dirichlet_value(lv->d, n.x, n.y, edge.label));
            lv->nodes.push_back(n);
        }
    }
}

// ---------------------------------------------------------------------------
// One block: mesh, assembly, supports, rows and interior elimination

// A node of the block being built: boundary records first, then interior nodes.
struct local_node {
    double x, y;
    float temperature;
    int32_t ring;   // a mesh side leaving it (mesh edge * 2 + side), -1 none
    uint8_t fixed;  // FIX_* (boundary records)
    pair2 prescribed;
    sym2 diagonal;
    pair2 rhs;
};

// A mesh edge: side k lies in the ring of node[k ^ 1] and leads to node[k];
// the coupling has rows node[1] (r) and columns node[0] (s).
struct local_edge {
    int32_t next[2];
    int32_t node[2];
    mat2 coupling;
};

struct local_block {
    std::vector<local_node> nodes;
    std::vector<local_edge> edges;
    std::vector<pair2> chain_part;  // (G_x, G_y) of each boundary segment
    int32_t B = 0, I = 0;
};

void read_block_mesh(solver_state *s, int32_t b, xfile &f, local_block &lb) {
    const model_block &blk = s->blocks[b];
    const int32_t B = lb.B, E = blk.mesh_edges, I = count_of(blk.interior_nodes);
    if (blk.boundary_nodes != B || E < B || B + I > INT16_MAX) invalid_mesh();
    lb.I = I;
    lb.edges.assign(size_t(E), local_edge{{-1, -1}, {-1, -1}, {}});
    auto side_of = [&](uint16_t r) -> int32_t {
        if (r >= 2 * uint32_t(E)) invalid_mesh();
        return r;
    };
    for (int32_t i = 0; i < E; i++) {
        const uint16_t r0 = xfread_u16(f), r1 = xfread_u16(f);
        lb.edges[size_t(i)].next[0] = side_of(r0);
        lb.edges[size_t(i)].next[1] = side_of(r1);
    }
    lb.nodes.resize(size_t(B + I));
    const thermal_link *t = thermal_link_current();
    for (int32_t i = 0; i < I; i++) {
        local_node &n = lb.nodes[size_t(B + i)];
        n = local_node{};
        n.x = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
        n.y = xfread_f32_within(f, FLOAT_BOUND_COORDINATE);
        n.ring = side_of(xfread_u16(f));
        n.temperature = thermal_block_t(t, b, i);
    }
    for (int32_t k = 0; k < B; k++) lb.nodes[size_t(k)].ring = 2 * k;
    // Every side lies in exactly one ring: walking all rings names each once.
    int32_t named = 0;
    for (int32_t node = 0; node < B + I; node++) {
        const int32_t start = lb.nodes[size_t(node)].ring;
        int32_t side = start, steps = 0;
        do {
            if (++steps > 2 * E) invalid_mesh();
            local_edge &e = lb.edges[size_t(side >> 1)];
            int32_t &origin = e.node[(side & 1) ^ 1];
            if (origin != -1) invalid_mesh();
            origin = node;
            named++;
            side = e.next[side & 1];
        } while (side != start);
    }
    if (named != 2 * E) invalid_mesh();
}

// The far node of a side.
int32_t far_node(const local_block &lb, int32_t side) {
    return lb.edges[size_t(side >> 1)].node[side & 1];
}

stress_point point_of(const local_node &n) {
    return {n.x, n.y};
}

void assemble_block(stress_levels *lv, int32_t b, local_block &lb) {
    solver_state *s = lv->s;
    const model_block &blk = s->blocks[b];
    const stress_block_data &data = lv->d->blocks[blk.label];
    const stress_form form = lv->d->form;
    stress_material mat;
    if (!stress_material_of(form, stress_constants_of(data, true), &mat))
        invalid_mesh();  // checked before the build
    const bool thermal = (blk.flags & SB_THERMAL) && (data.flags & SBD_EXPANSION);
    const bool heat = thermal && (blk.flags & SB_HEAT) && thermal_link_current()->linked;
    const double dT = data.expansion[3];
    const bool body = blk.flags & SB_BODY;

    if (form == STRESS_AXISYMMETRIC)
        for (const local_node &n : lb.nodes)
            if (n.y < 0.0) fail_with_message("The model extends below the axis of symmetry");

    auto visit = [&](int r, int sn, int m) -> visit_terms {
        const local_node &R = lb.nodes[size_t(r)], &S = lb.nodes[size_t(sn)],
                         &M = lb.nodes[size_t(m)];
        const double d = stress_twice_area(point_of(R), point_of(S), point_of(M));
        if (!(d > 0.0) || !std::isfinite(d))
            fail_with_message("The block labelled '%s' has a mesh triangle without area",
                              lv->d->block_names[size_t(blk.label)].c_str());
        visit_loads loads{};
        loads.thermal = thermal;
        // The element's strain is constant: its thermal strain takes the mean
        // of its three nodal temperatures, so its loads are in equilibrium.
        loads.temperature_change =
            heat
                ? (double(R.temperature) + double(S.temperature) + double(M.temperature)) / 3.0 - dT
                : dT;
        loads.body = body;
        if (body) {
            const double xc = (R.x + S.x + M.x) / 3.0, yc = (R.y + S.y + M.y) / 3.0;
            loads.fx = double(data.body[0]) + double(data.body[2]) * xc + double(data.body[4]) * yc;
            loads.fy = double(data.body[1]) + double(data.body[3]) * xc + double(data.body[5]) * yc;
        }
        return stress_visit(form, mat, point_of(R), point_of(S), point_of(M), d, loads);
    };
    lb.chain_part.assign(size_t(lb.B), pair2{0, 0});
    auto take = [&](int r, int sn, const visit_terms &t) {
        sym2_add(lb.nodes[size_t(r)].diagonal, t.diagonal_r);
        sym2_add(lb.nodes[size_t(sn)].diagonal, t.diagonal_s);
        pair2_add(lb.nodes[size_t(r)].rhs, t.load_r);
        pair2_add(lb.nodes[size_t(sn)].rhs, t.load_s);
    };
    for (size_t i = 0; i < lb.edges.size(); i++) {
        local_edge &e = lb.edges[i];
        const int r = e.node[1], sn = e.node[0];
        // The triangle through side 1's link: (r, s, m) counter-clockwise.
        const int m1 = far_node(lb, e.next[1]);
        const visit_terms t1 = visit(r, sn, m1);
        take(r, sn, t1);
        mat2_add(e.coupling, t1.coupling);
        if (int32_t(i) < lb.B) {
            if (r != int(i) || sn != int((i + 1) % size_t(lb.B))) invalid_mesh();
            // The chain part of a boundary segment: for each component the
            // stiffness of the triangle's strip along the segment,
            // G_x = w D / (3 (dx^2 / D11 + dy^2 / G)), and G_y likewise.
            const local_node &R = lb.nodes[size_t(r)], &S = lb.nodes[size_t(sn)];
            const local_node &M1 = lb.nodes[size_t(m1)];
            const double d = stress_twice_area(point_of(R), point_of(S), point_of(M1));
            const double w = form == STRESS_AXISYMMETRIC ? (R.y + S.y + M1.y) / 3.0 : 1.0;
            const double dx = S.x - R.x, dy = S.y - R.y;
            lb.chain_part[i] = {w * d / (3.0 * (dx * dx / mat.d11 + dy * dy / mat.g)),
                                w * d / (3.0 * (dy * dy / mat.d22 + dx * dx / mat.g))};
            continue;
        }
        // The triangle through side 0's link: (s, r, m) counter-clockwise.
        const int m0 = far_node(lb, e.next[0]);
        const visit_terms t0 = visit(sn, r, m0);
        take(sn, r, t0);
        mat2_add(e.coupling, mat2_transpose(t0.coupling));
    }
}

// Entry (i, j) of a general block, rows and columns numbered 0 (x) and 1 (y).
double &mat2_at(mat2 &K, int i, int j) {
    return i == 0 ? (j == 0 ? K.k11 : K.k12) : (j == 0 ? K.k21 : K.k22);
}

// Moves the prescribed component c (0 x, 1 y) of value u out of a coupling:
// column c when K multiplies the prescribed node's pair (its entries times u
// leave the other end's rhs), row c when the transposed block does; the
// entries become 0.
void take_prescribed(mat2 &K, int c, bool row, double u, pair2 &rhs) {
    double &first = row ? mat2_at(K, c, 0) : mat2_at(K, 0, c);
    double &second = row ? mat2_at(K, c, 1) : mat2_at(K, 1, c);
    rhs.x -= first * u;
    rhs.y -= second * u;
    first = second = 0.0;
}

// Moves the prescribed components of the boundary records into their
// neighbours' right-hand sides and clears the couplings that carry them.
void eliminate_supports(local_block &lb) {
    for (local_edge &e : lb.edges) {
        local_node &r = lb.nodes[size_t(e.node[1])], &sn = lb.nodes[size_t(e.node[0])];
        if (sn.fixed & FIX_X) take_prescribed(e.coupling, 0, false, sn.prescribed.x, r.rhs);
        if (sn.fixed & FIX_Y) take_prescribed(e.coupling, 1, false, sn.prescribed.y, r.rhs);
        if (r.fixed & FIX_X) take_prescribed(e.coupling, 0, true, r.prescribed.x, sn.rhs);
        if (r.fixed & FIX_Y) take_prescribed(e.coupling, 1, true, r.prescribed.y, sn.rhs);
    }
}

// The couplings of each node towards its neighbours (oriented from the node).
using adjacency = std::vector<std::vector<std::pair<int32_t, mat2>>>;

adjacency adjacency_of(const local_block &lb) {
    adjacency adj(lb.nodes.size());
    for (const local_edge &e : lb.edges) {
        adj[size_t(e.node[1])].push_back({e.node[0], e.coupling});
        adj[size_t(e.node[0])].push_back({e.node[1], mat2_transpose(e.coupling)});
    }
    return adj;
}

// The interior factor of a block in memory: inverse pivots and multipliers.
struct interior_factor {
    std::vector<int16_t> order;
    std::vector<sym2> pivot;                               // by position in order
    std::vector<std::vector<std::pair<int32_t, mat2>>> l;  // multipliers, by position
};

// Eliminates the interior nodes B .. B + I - 1 in minimum-degree order (the
// node of least degree first, the earliest on ties).
interior_factor eliminate_interior(const local_block &lb, const adjacency &adj) {
    const int32_t B = lb.B, I = lb.I;
    block_graph g;
    g.diagonal.resize(size_t(I));
    g.coupling.resize(size_t(I));
    for (int32_t i = 0; i < I; i++) {
        g.diagonal[size_t(i)] = lb.nodes[size_t(B + i)].diagonal;
        for (const auto &[n, K] : adj[size_t(B + i)])
            if (n >= B && n != B + i) mat2_add(g.coupling[size_t(i)][n - B], K);
    }
    interior_factor f;
    std::vector<uint8_t> done(static_cast<size_t>(I), 0);
    for (int32_t step = 0; step < I; step++) {
        const int32_t p = block_elim_least_degree(g, done, 0, I);
        sym2 P;
        if (!sym2_inverse(g.diagonal[size_t(p)], &P)) raise_error_code(ERR_INVALID_DATA);
        std::vector<std::pair<int32_t, mat2>> L = block_elim_node(g, p, P);
        done[size_t(p)] = 1;
        f.order.push_back(int16_t(B + p));
        f.pivot.push_back(P);
        for (auto &nl : L) nl.first += B;
        f.l.push_back(std::move(L));
    }
    return f;
}

// A block's entries loaded from the store, in the forms the solves use.
struct loaded_block {
    std::vector<std::vector<std::pair<int32_t, mat2>>> rows;  // per boundary record
    std::vector<int16_t> order;
    std::vector<sym2> pivot;
    std::vector<std::vector<std::pair<int32_t, mat2>>> l;
    std::vector<pair2> interior_rhs;  // by interior index

    template <class Work>
    void solve(Work &&work) const {
        block_factor_solve(order, pivot, l, work);
    }
};

loaded_block load_block(stress_levels *lv, int32_t b) {
    const block_level &bl = lv->blocks[size_t(b)];
    const std::vector<entry> all = read_entries(lv->s, bl.position, bl.entries);
    loaded_block out;
    size_t at = 0;
    out.rows.resize(bl.boundary.size());
    for (size_t k = 0; k < bl.boundary.size(); k++)
        for (uint16_t j = 0; j < bl.row_count[k]; j++, at++)
            out.rows[k].push_back({all[at].node, all[at].m});
    for (size_t k = 0; k < bl.order.size(); k++) {
        const entry &pe = all[at++];
        out.order.push_back(pe.node);
        out.pivot.push_back({pe.m.k11, pe.m.k22, pe.m.k12});
        std::vector<std::pair<int32_t, mat2>> L;
        for (uint16_t j = 0; j < bl.pivot_count[k]; j++, at++)
            L.push_back({all[at].node, all[at].m});
        out.l.push_back(std::move(L));
    }
    for (int32_t i = 0; i < bl.interior; i++, at++)
        out.interior_rhs.push_back({all[at].m.k11, all[at].m.k22});
    return out;
}

// The chain parts of the block's boundary segments go into M.
void add_chain_parts(stress_levels *lv, const block_level &bl, const local_block &lb) {
    for (int32_t k = 0; k < lb.B; k++)
        chain_add_segment(&lv->chain, bl.boundary[size_t(k)], bl.boundary[size_t((k + 1) % lb.B)],
                          lb.chain_part[size_t(k)]);
}

// The framework's share of block b: at every corner T of its contour, with
// the previous vertex S and the next U, the macro triangle S, T, U, N being
// the nodes of the two edges at T and their far ends.
void add_macro_triangles(stress_levels *lv, int32_t b, const std::vector<int32_t> &corner_sides) {
    solver_state *s = lv->s;
    stress_material mat;
    const stress_block_data &data = lv->d->blocks[s->blocks[b].label];
    if (!stress_material_of(lv->d->form, stress_constants_of(data, false), &mat)) return;
    const size_t n = corner_sides.size();
    for (size_t j = 0; j < n; j++) {
        const int32_t before = corner_sides[(j + n - 1) % n], after = corner_sides[j];
        const int32_t v[3] = {side_start_vertex(s, before), side_start_vertex(s, after),
                              side_start_vertex(s, corner_sides[(j + 1) % n])};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        stress_point p[3];
        int32_t node[3];
        for (int i = 0; i < 3; i++) {
            p[i] = {s->vertices[v[i]].x, s->vertices[v[i]].y};
            node[i] = lv->vertex_node[size_t(v[i])];
        }
        const int32_t count = count_of(s->edges[side_edge(before)].node_count) +
                              count_of(s->edges[side_edge(after)].node_count) + 2;
        chain_add_macro_triangle(&lv->chain, lv->d->form, mat, p, node, count);
    }
}

void build_block(stress_levels *lv, int32_t b, xfile &f) {
    solver_state *s = lv->s;
    block_level &bl = lv->blocks[size_t(b)];
    local_block lb;
    // The boundary records in contour order: each side's start vertex, then
    // the side's edge nodes in the side's direction.
    std::vector<int32_t> corner_sides;  // the side leaving each vertex record, contour order
    walk_contour(s, b, [&](int32_t side) {
        const int32_t e = side_edge(side), n = count_of(s->edges[e].node_count);
        corner_sides.push_back(side);
        bl.boundary.push_back(lv->vertex_node[size_t(side_start_vertex(s, side))]);
        for (int32_t k = 0; k < n; k++)
            bl.boundary.push_back(lv->edge_first[size_t(e)] +
                                  (side_number(side) == 0 ? k : n - 1 - k));
    });
    lb.B = int32_t(bl.boundary.size());
    for (int32_t node : bl.boundary)
        if (node < 0) invalid_mesh();
    read_block_mesh(s, b, f, lb);
    for (int32_t k = 0; k < lb.B; k++) {
        const iface_node &in = lv->nodes[size_t(bl.boundary[size_t(k)])];
        local_node &n = lb.nodes[size_t(k)];
        n.x = in.x;
        n.y = in.y;
        n.temperature = in.temperature;
        n.fixed = in.fixed;
        n.prescribed = in.prescribed;
    }
    assemble_block(lv, b, lb);
    eliminate_supports(lb);
    const adjacency adj = adjacency_of(lb);
    const int32_t B = lb.B;
    bl.interior = lb.I;

    // The boundary records' own parts go to their interface nodes.
    for (int32_t k = 0; k < B; k++) {
        iface_node &in = lv->nodes[size_t(bl.boundary[size_t(k)])];
        sym2_add(in.diagonal, lb.nodes[size_t(k)].diagonal);
        pair2_add(in.rhs, lb.nodes[size_t(k)].rhs);
    }
    add_chain_parts(lv, bl, lb);
    add_macro_triangles(lv, b, corner_sides);

    std::vector<uint8_t> bytes;
    bl.row_count.assign(size_t(B), 0);
    for (int32_t k = 0; k < B; k++) {
        if (lb.nodes[size_t(k)].fixed == FIX_BOTH) continue;
        for (const auto &[n, K] : adj[size_t(k)]) {
            const bool later_boundary = n < B && n > k && lb.nodes[size_t(n)].fixed != FIX_BOTH;
            if (n >= B || later_boundary) {
                put_entry(bytes, K, n);
                bl.row_count[size_t(k)]++;
            }
        }
    }
    const interior_factor fac = eliminate_interior(lb, adj);
    for (size_t k = 0; k < fac.order.size(); k++) {
        const sym2 &P = fac.pivot[k];
        put_entry(bytes, {P.a11, P.a22, P.a12, P.a12}, fac.order[k]);
        bl.order.push_back(fac.order[k]);
        bl.pivot_count.push_back(uint16_t(fac.l[k].size()));
        for (const auto &[n, L] : fac.l[k]) put_entry(bytes, L, n);
    }
    for (int32_t i = 0; i < lb.I; i++) {
        const pair2 r = lb.nodes[size_t(B + i)].rhs;
        put_entry(bytes, {r.x, r.y, 0.0, 0.0}, B + i);
    }
    work_store_seek(&s->store, 0, 2);
    bl.position = work_store_tell(&s->store);
    work_store_write(&s->store, bytes.data(), int32_t(bytes.size()));
    bl.entries = int32_t(bytes.size() / STRESS_ENTRY_BYTES);

    // The interior's share of the interface right-hand side: g_b -= R^T A^-1 f_i.
    const loaded_block ld = load_block(lv, b);
    std::vector<pair2> work(static_cast<size_t>(B + lb.I), pair2{0, 0});
    for (int32_t i = 0; i < lb.I; i++) work[size_t(B + i)] = ld.interior_rhs[size_t(i)];
    ld.solve([&](int32_t n) -> pair2 & { return work[size_t(n)]; });
    for (int32_t k = 0; k < B; k++)
        for (const auto &[n, K] : ld.rows[size_t(k)])
            if (n >= B)
                pair2_add(lv->nodes[size_t(bl.boundary[size_t(k)])].rhs,
                          mat2_times_vec(K, work[size_t(n)]), -1.0);
}

// Forces, springs and loads along edges, then the prescribed components'
// coupling to the free one of the same node.
void apply_node_conditions(stress_levels *lv) {
    solver_state *s = lv->s;
    const bool axi = lv->d->form == STRESS_AXISYMMETRIC;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vx = s->vertices[v];
        if (!(vx.flags & SV_PRESENT) || vx.label < 0) continue;
        iface_node &n = lv->nodes[size_t(lv->vertex_node[v])];
        const stress_vertex_data &d = lv->d->vertices[vx.label];
        const double w = axi ? n.y : 1.0;  // a ring load or spring per unit length
        if (vx.flags & SV_FORCE) pair2_add(n.rhs, {double(d.force[0]), double(d.force[1])}, w);
        if (vx.flags & SV_SPRING) {
            const double kx = w * d.spring_x[0], ky = w * d.spring_y[0];
            n.diagonal.a11 += kx;
            n.diagonal.a22 += ky;
            chain_add_spring(&lv->chain, lv->vertex_node[v], kx, ky);
            n.rhs.x += kx * double(d.spring_x[1]);
            n.rhs.y += ky * double(d.spring_y[1]);
        }
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & SE_PRESENT) || !(edge.flags & SE_LOAD) || edge.label < 0) continue;
        const stress_edge_data &d = lv->d->edges[edge.label];
        const int32_t b1 = edge.sides[1].block;
        const double sign = (b1 >= 0 && (s->blocks[b1].flags & SB_PRESENT)) ? 1.0 : -1.0;
        std::vector<int32_t> chain;
        chain.push_back(lv->vertex_node[size_t(edge_start_vertex(s, int32_t(e)))]);
        for (int32_t k = 0; k < count_of(edge.node_count); k++)
            chain.push_back(lv->edge_first[e] + k);
        chain.push_back(lv->vertex_node[size_t(edge_end_vertex(s, int32_t(e)))]);
        for (size_t k = 0; k + 1 < chain.size(); k++) {
            iface_node &p1 = lv->nodes[size_t(chain[k])], &p2 = lv->nodes[size_t(chain[k + 1])];
            stress_segment_load(lv->d->form, {p1.x, p1.y}, {p2.x, p2.y}, d.surface[0], d.surface[1],
                                d.pressure[0], d.pressure[1], d.pressure[2], sign, &p1.rhs,
                                &p2.rhs);
        }
    }
    for (iface_node &n : lv->nodes) {
        if (n.fixed & FIX_X) n.rhs.y -= n.diagonal.a12 * n.prescribed.x;
        if (n.fixed & FIX_Y) n.rhs.x -= n.diagonal.a12 * n.prescribed.y;
        if (n.fixed) n.diagonal.a12 = 0.0;
    }
}

// ---------------------------------------------------------------------------
// The iteration

void mask(const stress_levels *lv, std::vector<pair2> &v) {
    for (size_t i = 0; i < v.size(); i++) {
        if (lv->nodes[i].fixed & FIX_X) v[i].x = 0.0;
        if (lv->nodes[i].fixed & FIX_Y) v[i].y = 0.0;
    }
}

// y = K z over the free components (z's prescribed components are 0).
void apply_operator(stress_levels *lv, const std::vector<pair2> &z, std::vector<pair2> &y) {
    solver_state *s = lv->s;
    for (size_t i = 0; i < z.size(); i++) y[i] = sym2_times_vec(lv->nodes[i].diagonal, z[i]);
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & SB_PRESENT)) continue;
        const block_level &bl = lv->blocks[b];
        const loaded_block ld = load_block(lv, int32_t(b));
        const int32_t B = int32_t(bl.boundary.size());
        std::vector<pair2> work(static_cast<size_t>(B + bl.interior), pair2{0, 0});
        for (int32_t k = 0; k < B; k++) {
            const pair2 zk = z[size_t(bl.boundary[size_t(k)])];
            for (const auto &[n, K] : ld.rows[size_t(k)]) {
                if (n >= B) {
                    pair2_add(work[size_t(n)], vec_times_mat2(K, zk), -1.0);
                } else {
                    const int32_t gn = bl.boundary[size_t(n)];
                    pair2_add(y[size_t(bl.boundary[size_t(k)])], mat2_times_vec(K, z[size_t(gn)]));
                    pair2_add(y[size_t(gn)], vec_times_mat2(K, zk));
                }
            }
        }
        ld.solve([&](int32_t n) -> pair2 & { return work[size_t(n)]; });
        for (int32_t k = 0; k < B; k++)
            for (const auto &[n, K] : ld.rows[size_t(k)])
                if (n >= B)
                    pair2_add(y[size_t(bl.boundary[size_t(k)])],
                              mat2_times_vec(K, work[size_t(n)]));
        poll_cancel_and_time();
    }
    mask(lv, y);
}

// The prescribed components of the interface nodes, and their diagonals.
std::vector<uint8_t> fixed_components(const stress_levels *lv) {
    std::vector<uint8_t> fixed;
    for (const iface_node &n : lv->nodes) fixed.push_back(n.fixed);
    return fixed;
}

// z = M^-1 r on the free components.
void precondition(const stress_levels *lv, const std::vector<uint8_t> &fixed,
                  const std::vector<pair2> &r, std::vector<pair2> &z) {
    z = r;
    chain_solve(lv->chain, fixed, z);
}

double dot(const std::vector<pair2> &a, const std::vector<pair2> &b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i++) sum += a[i].x * b[i].x + a[i].y * b[i].y;
    return sum;
}

[[noreturn]] void not_finite() {
    fail_with_message("Solution is not finite");
}

// The true residual's squared ratio to the first step's that a converged
// iteration may leave: rounding keeps it above the tolerance on systems of
// large condition (about eps^2 cond^2), far below what a free motion leaves.
constexpr double TRUE_RESIDUAL_FLOOR = 1e-10;

double tolerance_of(int precision) {
    return precision == 0 ? 1e-8 : precision == 1 ? 1e-14 : 1e-22;
}

// Converts a value for the results file, ending the run on one that is not
// finite or beyond what the readers of results files accept (the node values'
// bound), so that no program refuses a file the solver wrote.
float result_value(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(FLOAT_BOUND_NODE_VALUE)) not_finite();
    return float(v);
}

}  // namespace

void stress_build_levels(solver_state *s, xfile &model) {
    stress_levels *lv = &levels;
    *lv = stress_levels{};
    lv->s = s;
    lv->d = stress_data_current();

    // One block at a time lives in the work buffer: its boundary records of
    // 248 bytes and interior records of 56, within one 64 KB segment.
    int32_t largest = 0;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &blk = s->blocks[b];
        if (!(blk.flags & SB_PRESENT)) continue;
        largest = std::max(largest,
                           248 * count_of(blk.boundary_nodes) + 56 * count_of(blk.interior_nodes));
    }
    lv->report.largest_buffer = largest + 248;
    if (largest + 248 > 65535) raise_error_code(ERR_OUT_OF_MEMORY);

    work_store_create(&s->store, s->limits.work_store_capacity);
    work_store_configure(&s->store, 4096, 1);
    make_interface(lv, model);
    chain_create(&lv->chain, int32_t(lv->nodes.size()));

    show_status_line(2, "Loading, building, factorizing micro level");
    poll_cancel_and_time();
    solver_create_progress_bar();
    solver_draw_progress(0, 0.0);
    lv->blocks.resize(s->blocks.count);
    const uint32_t count = s->blocks.count;
    for (uint32_t b = 0; b < count; b++) {
        const model_block &blk = s->blocks[b];
        if (blk.flags & SB_PRESENT) {
            build_block(lv, int32_t(b), model);
        } else if (blk.mesh_edges != MODEL_COUNT_NONE) {
            const int64_t bytes =
                int64_t{4} * blk.mesh_edges + int64_t{10} * count_of(blk.interior_nodes);
            if (bytes > 0) xfseek(model, bytes, 1);
        }
        solver_draw_progress(0, double(b + 1) / double(count));
        poll_cancel_and_time();
    }
    xfclose(model);
    apply_node_conditions(lv);
    show_status_line(2, "Building and factorizing macro level");
    poll_cancel_and_time();
    int32_t vertex_nodes = 0;
    for (int32_t v : lv->vertex_node) vertex_nodes += v >= 0;
    std::vector<sym2> full;
    for (const iface_node &n : lv->nodes) full.push_back(n.diagonal);
    chain_factor(&lv->chain, fixed_components(lv), full, vertex_nodes);
    lv->report.regularised = lv->chain.regularised;
    lv->report.store_bytes = s->store.high_water;
}

void stress_iterate_and_save(solver_state *s, xfile &results) {
    stress_levels *lv = &levels;
    const size_t n = lv->nodes.size();
    int32_t unknowns = 0;
    for (const iface_node &node : lv->nodes)
        unknowns += !(node.fixed & FIX_X) + !(node.fixed & FIX_Y);
    const int32_t cap = std::max<int32_t>(1000, 10 * unknowns);
    const double tolerance = tolerance_of(s->problem.precision);
    lv->report.steps = 0;
    lv->report.unknowns = unknowns;
    lv->report.last_ratio = 0.0;

    poll_cancel_and_time();
    show_status_line(2, "Iterations in progress");
    solver_draw_progress(0, 0.0);
    std::vector<pair2> x(n, pair2{0, 0}), r(n), z(n), p(n), q(n);
    const std::vector<uint8_t> fixed = fixed_components(lv);
    for (size_t i = 0; i < n; i++) r[i] = lv->nodes[i].rhs;
    mask(lv, r);
    precondition(lv, fixed, r, z);
    p = z;
    double rho = dot(r, z);
    if (!std::isfinite(rho)) not_finite();
    double first = -1.0;
    const double log_tolerance = std::log(tolerance);
    for (int32_t k = 1; rho != 0.0; k++) {
        if (k > cap) fail_with_message("No convergence after %d iterations", cap);
        show_status_line(2, "Iteration: %d", k);
        apply_operator(lv, p, q);
        const double pq = dot(p, q);
        if (!std::isfinite(pq)) not_finite();
        // K is positive definite for a body that its supports hold; a
        // direction of no stiffness is a motion they leave free.
        if (pq <= 0.0) fail_with_message("Not enough boundary conditions");
        const double alpha = rho / pq;
        for (size_t i = 0; i < n; i++) {
            pair2_add(x[i], p[i], alpha);
            pair2_add(r[i], q[i], -alpha);
        }
        const double rr = dot(r, r);
        if (!std::isfinite(rr)) not_finite();
        lv->report.steps = k;
        if (first < 0.0) first = rr;
        const double ratio = first > 0.0 ? rr / first : 0.0;
        lv->report.last_ratio = ratio;
        const double bar = ratio > 0.0 ? std::log(ratio) / log_tolerance : 1.0;
        solver_draw_progress(0, std::clamp(bar, 0.005, 1.0));
        poll_cancel_and_time();
        if (rr == 0.0 || (k > 1 && ratio <= tolerance)) break;
        precondition(lv, fixed, r, z);
        const double rho_new = dot(r, z);
        if (!std::isfinite(rho_new)) not_finite();
        const double beta = rho_new / rho;
        rho = rho_new;
        for (size_t i = 0; i < n; i++) p[i] = {z[i].x + beta * p[i].x, z[i].y + beta * p[i].y};
    }

    // The residual the steps carry drifts from the true one when the system
    // is singular (a free motion the load drives: the iterate grows without
    // bound while the carried residual falls), so success is judged on the
    // true residual b - K x.
    if (first > 0.0) {
        std::vector<pair2> xm = x, kx(n);
        mask(lv, xm);
        apply_operator(lv, xm, kx);
        for (size_t i = 0; i < n; i++) r[i] = {lv->nodes[i].rhs.x - kx[i].x,
                                               lv->nodes[i].rhs.y - kx[i].y};
        mask(lv, r);
        const double rr = dot(r, r);
        if (!std::isfinite(rr)) not_finite();
        if (rr > std::max(TRUE_RESIDUAL_FLOOR, 1e4 * tolerance) * first)
            fail_with_message("No convergence after %d iterations", lv->report.steps);
    }

    show_status_line(2, "Saving solution");
    poll_cancel_and_time();
    for (size_t i = 0; i < n; i++) {
        const iface_node &node = lv->nodes[i];
        if (node.fixed & FIX_X) x[i].x = node.prescribed.x;
        if (node.fixed & FIX_Y) x[i].y = node.prescribed.y;
    }
    std::vector<float> values;
    values.reserve(2 * n);
    for (const pair2 &u : x) {
        values.push_back(result_value(u.x));
        values.push_back(result_value(u.y));
    }
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & SB_PRESENT)) continue;
        const block_level &bl = lv->blocks[b];
        const loaded_block ld = load_block(lv, int32_t(b));
        const int32_t B = int32_t(bl.boundary.size());
        std::vector<pair2> work(static_cast<size_t>(B + bl.interior), pair2{0, 0});
        for (int32_t i = 0; i < bl.interior; i++) work[size_t(B + i)] = ld.interior_rhs[size_t(i)];
        for (int32_t k = 0; k < B; k++)
            for (const auto &[nb, K] : ld.rows[size_t(k)])
                if (nb >= B)
                    pair2_add(work[size_t(nb)],
                              vec_times_mat2(K, x[size_t(bl.boundary[size_t(k)])]), -1.0);
        ld.solve([&](int32_t m) -> pair2 & { return work[size_t(m)]; });
        for (int32_t i = 0; i < bl.interior; i++) {
            values.push_back(result_value(work[size_t(B + i)].x));
            values.push_back(result_value(work[size_t(B + i)].y));
        }
        poll_cancel_and_time();
    }
    for (float v : values) xfwrite_f32(results, v);
    poll_cancel_and_time();
}

stress_report stress_last_report() {
    return levels.report;
}
