// The edge chains and the vertex framework (see edge_chain.h).
#include "solvers/common/edge_chain.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "lib/error.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/solver_numbers.h"
#include "solvers/common/work_store.h"

namespace {

// The count field has a marker value for "no count", read here as zero nodes, so callers can loop
// or test for 0 without knowing the marker.
int32_t edge_node_count(const solver_state *s, int32_t e) {
    uint16_t n = s->edges[e].node_count;
    return n == MODEL_COUNT_NONE ? 0 : n;
}

// A framework pivot below this fraction of the vertex's whole diagonal counts
// as vanished: what is left of it is rounding, in either build.
constexpr double FRAMEWORK_PIVOT_FLOOR = 1e-3;

}  // namespace

// Loads edge e into the shared chain buffer as n + 2 records: the edge's nodes at 1 to n, with a
// pseudo record for each end vertex at 0 and n + 1. Segment k then runs from record k to k + 1,
// and an edge without nodes still has one segment. Loading another edge overwrites the buffer, so
// changes must be written back first.
void chain_read(field_levels *lv, int32_t e) {
    solver_state *s = lv->s;
    const int32_t n = edge_node_count(s, e);
    // The pseudo records start empty; the nodes between them are read whole.
    lv->chain.resize(size_t(n) + 2);
    // Resizing keeps old records, so without this reset the ends would carry links and sums over
    // from the edge loaded before.
    lv->chain.front() = edge_node{};
    lv->chain.back() = edge_node{};
    field_edge_read(lv, e, lv->chain.data() + 1, n);
}

// Stores only the n nodes. The pseudo records are left out, so whatever is added to them has to be
// brought back to the vertices separately, as build_edge_chain does. The buffer must still hold
// edge e.
void chain_write(field_levels *lv, int32_t e) {
    solver_state *s = lv->s;
    const int32_t n = edge_node_count(s, e);
    field_edge_write(lv, e, lv->chain.data() + 1, n);
}

// ---------------------------------------------------------------------------
// The edge's own terms

void build_edge_chain(field_levels *lv, int32_t e) {
    solver_state *s = lv->s;
    model_edge &edge = s->edges[e];
    std::vector<edge_node> &c = lv->chain;
    const int32_t n = edge_node_count(s, e);
    if (edge.flags & EDGE_DIRICHLET) {
        // Each node of a prescribed edge gets the equation 1 * u = prescribed. Nothing is added to
        // the end vertices, and the hook below is not reached for such an edge.
        for (int32_t k = 1; k <= n; k++) {
            c[size_t(k)].rhs = c[size_t(k)].prescribed;
            c[size_t(k)].chain_diagonal = solver_value(1);
            c[size_t(k)].block_diagonal = solver_value(0);
        }
        return;
    }
    const int32_t sv = edge_start_vertex(s, e), ev = edge_end_vertex(s, e);
    model_vertex &vs = s->vertices[sv];
    model_vertex &ve = s->vertices[ev];
    auto fill = [](edge_node &p, const model_vertex &v) {
        p.chain_diagonal = v.chain_diagonal;
        p.block_diagonal = v.block_diagonal;
        p.rhs = v.rhs;
        p.x = v.x;
        p.y = v.y;
    };
    edge_node &ps = c.front();
    edge_node &pe = c.back();
    fill(ps, vs);
    // A record's links couple it to the record after it. The first segment has no edge node in
    // front of it, so its links are kept on the edge and borrowed by the start record here. The
    // end record's links stay zero.
    ps.chain_link = edge.start_chain_link;
    ps.block_link = edge.start_block_link;
    fill(pe, ve);
    // Copies of the ends before any term is added, for the differences taken at the end. If a
    // closed edge has vertex diagonal 4 and adds 1 at its start and 2 at its end, the differences
    // give 7, where storing the two records one after the other would leave 6.
    const edge_node start0 = ps, end0 = pe;
    const field_kind kind = lv->kind;
    auto pt = [](const edge_node &p) { return field_point{double(p.x), double(p.y)}; };
    auto add = [](solver_value &f, double v) { f = solver_value(double(f) + v); };

    if (edge.flags & EDGE_SURFACE_SOURCE) {
        const double src = s->edge_data[edge.label].coef[EDGE_SURFACE];
        for (int32_t k = 0; k <= n; k++) {
            field_pair l = field_surface_load(kind, pt(c[size_t(k)]), pt(c[size_t(k) + 1]), src);
            add(c[size_t(k)].rhs, l.at_p);
            add(c[size_t(k) + 1].rhs, l.at_q);
        }
    }
    if (edge.flags & EDGE_THIRD_KIND) {
        const edge_label_data &d = s->edge_data[edge.label];
        for (int32_t k = 0; k <= n; k++) {
            field_convection t = field_convection_of(kind, pt(c[size_t(k)]), pt(c[size_t(k) + 1]),
                                                     d.coef[EDGE_ALPHA], d.coef[EDGE_T0]);
            add(c[size_t(k)].chain_diagonal, t.diagonal);
            add(c[size_t(k) + 1].chain_diagonal, t.diagonal);
            add(c[size_t(k)].chain_link, t.link);
            add(c[size_t(k)].rhs, t.load);
            add(c[size_t(k) + 1].rhs, t.load);
        }
    }
    // What the hook adds to the chain records at this point still passes through the folding, the
    // prescribed-value step and the write-back below, just like the built-in terms.
    if (lv->hooks && lv->hooks->edge_terms) lv->hooks->edge_terms(lv, e);
    if (edge.flags & EDGE_CONST_POTENTIAL) {
        // The edge becomes part of one unknown: its couplings fold into the
        // diagonals (twice each, once from each end) and everything of its
        // nodes into the start vertex; the groups merge the vertices.
        ps.chain_diagonal += ps.chain_link;
        pe.chain_diagonal += c[size_t(n)].chain_link;
        // The chain links must have been added to the ends before this loop clears them. For the
        // block links b0, b1, b2 of two nodes, the loop and the next one leave 2 b0 + 2 b1 + b2 at
        // the start and b2 at the end. Merging the two vertices then gives twice the sum of the
        // links, as a single unknown needs.
        for (int32_t k = 0; k <= n; k++) {
            edge_node &p = c[size_t(k)];
            p.chain_link = solver_value(0);
            c[size_t(k)].block_diagonal += p.block_link;
            c[size_t(k) + 1].block_diagonal += p.block_link;
            p.block_link = solver_value(0);
        }
        for (int32_t k = 1; k <= n; k++) {
            edge_node &p = c[size_t(k)];
            p.chain_diagonal = solver_value(0);
            ps.block_diagonal += p.block_diagonal;
            ps.rhs += p.rhs;
            p.block_diagonal = solver_value(0);
            p.rhs = solver_value(0);
        }
    }
    // A known end value moves to the right-hand side of its neighbour: with a total link of -2 and
    // a prescribed value of 5, the neighbour gains 10. Without edge nodes, record 1 is the end
    // vertex itself, and its gain reaches the vertex through the difference below.
    if (vs.flags & VERTEX_DIRICHLET) {
        edge_node &first = c[1];
        add(first.rhs, -(double(ps.block_link) + double(ps.chain_link)) * double(vs.prescribed));
        ps.chain_link = ps.block_link = solver_value(0);
    }
    if (ve.flags & VERTEX_DIRICHLET) {
        // Without edge nodes this is the start record. If both ends are prescribed, its links are
        // already zero by now, so nothing is moved twice.
        edge_node &last = c[size_t(n)];
        add(last.rhs, -(double(last.block_link) + double(last.chain_link)) * double(ve.prescribed));
        last.chain_link = last.block_link = solver_value(0);
    }
    // Back to the vertices, as differences: an edge may start and end at the
    // same vertex.
    vs.chain_diagonal += ps.chain_diagonal - start0.chain_diagonal;
    vs.block_diagonal += ps.block_diagonal - start0.block_diagonal;
    vs.rhs += ps.rhs - start0.rhs;
    edge.start_chain_link = ps.chain_link;
    edge.start_block_link = ps.block_link;
    ve.chain_diagonal += pe.chain_diagonal - end0.chain_diagonal;
    ve.block_diagonal += pe.block_diagonal - end0.block_diagonal;
    ve.rhs += pe.rhs - end0.rhs;
}

// ---------------------------------------------------------------------------
// The chain factor

void factor_edge_chain(field_levels *lv, int32_t e) {
    solver_state *s = lv->s;
    model_edge &edge = s->edges[e];
    std::vector<edge_node> &c = lv->chain;
    const int32_t n = edge_node_count(s, e);
    if (n == 0) return;
    model_vertex &vs = s->vertices[edge_start_vertex(s, e)];
    // From here on, dirichlet holds the node's coupling to the start vertex. Only the first node
    // has one at the outset; each elimination step creates it for the next node.
    c[1].dirichlet = edge.start_chain_link;
    double schur = 0.0, last_link = 0.0, last_a = 0.0, last_b = 0.0;
    for (int32_t k = 0; k < n; k++) {
        edge_node &node = c[size_t(k) + 1];
        const double p = solver_reciprocal(double(node.chain_diagonal), SOLVER_VALUE_LIMIT);
        const double to_start = double(node.dirichlet);
        const double link = double(node.chain_link);
        const double a = to_start * p, b = link * p;
        node.chain_diagonal = solver_value(p);
        node.dirichlet = solver_value(a);
        node.chain_link = solver_value(b);
        schur += to_start * a;
        if (k < n - 1) {
            edge_node &next = c[size_t(k) + 2];
            next.chain_diagonal = solver_value(double(next.chain_diagonal) - link * b);
            next.dirichlet = solver_value(-link * a);
        }
        last_link = link;
        last_a = a;
        last_b = b;
    }
    // Example with one node of diagonal 4 and both links -2: the multipliers are -0.5, each vertex
    // diagonal loses 1, and the new coupling is -(-2)(-0.5) = -1. If both ends are the same
    // vertex, it loses both amounts, because the end is read after the start is stored.
    vs.chain_diagonal = solver_value(double(vs.chain_diagonal) - schur);
    model_vertex &ve = s->vertices[edge_end_vertex(s, e)];
    ve.chain_diagonal = solver_value(double(ve.chain_diagonal) - last_link * last_b);
    edge.start_chain_link = solver_value(-last_link * last_a);
}

// The sweeps keep the original links in no field: the multipliers suffice.
// Forward: u_k = t p_k with t the eliminated value, the start vertex losing
// t a_k and the next node (or the end vertex) t b_k.
void edge_forward_sweep(field_levels *lv, int32_t e) {
    edge_forward_sweep_at(lv, e, lv->chain.data() + 1);
}

void edge_backward_sweep(field_levels *lv, int32_t e) {
    edge_backward_sweep_at(lv, e, lv->chain.data() + 1);
}

// Works in place on the prescribed fields, which hold right-hand sides here, and takes the nodes
// without pseudo records. With diagonal 4, links -2 and a right-hand side of 8, the node becomes 2
// and each vertex gains 4.
void edge_forward_sweep_at(field_levels *lv, int32_t e, edge_node *nodes) {
    solver_state *s = lv->s;
    const int32_t n = edge_node_count(s, e);
    if (n == 0) return;
    double start = 0.0;
    for (int32_t k = 0; k < n; k++) {
        edge_node &node = nodes[k];
        const double t = double(node.prescribed);
        node.prescribed = solver_value(t * double(node.chain_diagonal));
        start += t * double(node.dirichlet);
        if (k < n - 1)
            nodes[k + 1].prescribed =
                solver_value(double(nodes[k + 1].prescribed) - t * double(node.chain_link));
        else {
            model_vertex &ve = s->vertices[edge_end_vertex(s, e)];
            ve.prescribed = solver_value(double(ve.prescribed) - t * double(node.chain_link));
        }
    }
    // The start vertex is read only after the loop, so on a closed edge the change just made to it
    // as end vertex is kept.
    model_vertex &vs = s->vertices[edge_start_vertex(s, e)];
    vs.prescribed = solver_value(double(vs.prescribed) - start);
}

// Recovers the node values from the end back to the start. Both vertices must already hold their
// solution, and the nodes the result of the forward sweep. Continuing its example with vertex
// values 1 and 3: u = 2 + 0.5 * 1 + 0.5 * 3 = 4, which satisfies 4u - 2 * 1 - 2 * 3 = 8.
void edge_backward_sweep_at(field_levels *lv, int32_t e, edge_node *nodes) {
    solver_state *s = lv->s;
    const int32_t n = edge_node_count(s, e);
    const double sv = double(s->vertices[edge_start_vertex(s, e)].prescribed);
    double next = double(s->vertices[edge_end_vertex(s, e)].prescribed);
    for (int32_t k = n - 1; k >= 0; k--) {
        edge_node &node = nodes[k];
        double u = double(node.prescribed) -
                   (sv * double(node.dirichlet) + next * double(node.chain_link));
        node.prescribed = solver_value(u);
        next = u;
    }
}

// ---------------------------------------------------------------------------
// Vertex conditions and conductor groups

void apply_vertex_condition(field_levels *lv, int32_t v) {
    solver_state *s = lv->s;
    model_vertex &vx = s->vertices[v];
    // A prescribed vertex gets the equation 1 * u = prescribed, and any point source on it is
    // ignored. Contributions added to the vertex after this call would spoil that row, so it
    // belongs after the edge terms.
    if (vx.flags & VERTEX_DIRICHLET) {
        vx.rhs = vx.prescribed;
        vx.chain_diagonal = solver_value(1);
        vx.block_diagonal = solver_value(0);
    } else if ((vx.flags & VERTEX_POINT_SOURCE) && vx.label >= 0) {
        double q = s->vertex_data[vx.label].value;
        vx.rhs = solver_value(double(vx.rhs) + field_point_load(lv->kind, q));
    }
}

// A negative entry means the vertex stands for itself, which is also how a head is stored. Members
// point straight at their head, so one lookup is enough.
int32_t group_head_of(const field_levels *lv, int32_t v) {
    int32_t h = lv->group_head[size_t(v)];
    return h >= 0 ? h : v;
}

// Collects the vertices reachable from head over present constant-potential edges, adds their sums
// into the head and links members and edges into two lists for the group functions below. In a
// triangle A, B, C with head A, B and C become members, while the edge between them only joins the
// edge list.
void build_conductor_groups(field_levels *lv, int32_t head) {
    solver_state *s = lv->s;
    model_vertex &hv = s->vertices[head];
    std::vector<int32_t> stack{head};
    int32_t last_member = -1, last_edge = -1;
    while (!stack.empty()) {
        int32_t v = stack.back();
        stack.pop_back();
        int32_t first = s->vertices[v].first_side;
        if (first < 0) continue;
        int32_t side = first;
        uint32_t steps = 0;
        do {
            // An edge has two sides, so a longer walk means the ring never returns to its first
            // side; the data is then rejected instead of looping forever.
            if (++steps > 2 * s->edges.count) raise_error_code(ERR_INVALID_DATA);
            const int32_t e = side_edge(side);
            model_edge &edge = s->edges[e];
            if ((edge.flags & EDGE_PRESENT) && (edge.flags & EDGE_CONST_POTENTIAL) &&
                !(edge.flags & EDGE_GROUPED)) {
                // The flag makes an edge count once, although the walk can meet it from both of
                // its ends.
                edge.flags |= EDGE_GROUPED;
                const int32_t w = model_side_at(s, side).end_vertex;
                model_vertex &wv = s->vertices[w];
                // A vertex still flagged as head has not been merged yet. Clearing the flag keeps
                // a second path to it from adding its sums again, and also takes it out of the
                // framework through framework_member.
                if (w != head && (wv.flags & VERTEX_GROUP_HEAD)) {
                    wv.flags &= uint8_t(~VERTEX_GROUP_HEAD);
                    lv->group_head[size_t(w)] = head;
                    hv.chain_diagonal += wv.chain_diagonal;
                    hv.block_diagonal += wv.block_diagonal;
                    hv.rhs += wv.rhs;
                    wv.chain_diagonal = wv.block_diagonal = wv.rhs = solver_value(0);
                    if (last_member < 0)
                        lv->next_member[size_t(head)] = w;
                    else
                        lv->next_member[size_t(last_member)] = w;
                    last_member = w;
                    stack.push_back(w);
                }
                if (last_edge < 0)
                    lv->first_group_edge[size_t(head)] = e;
                else
                    lv->next_group_edge[size_t(last_edge)] = e;
                last_edge = e;
            }
            side = model_side_at(s, side).next;
        } while (side != first);
    }
    lv->heads.push_back(head);
}

// ---------------------------------------------------------------------------
// The framework

namespace {

struct framework_build {
    field_levels *lv;
    std::vector<double> whole_diagonal;  // by vertex: |chain| + |block| before elimination
};

// A pivot that has vanished against the vertex's whole diagonal gets that
// diagonal from the block part (see edge_chain.h).
double framework_pivot_guard(void *ctx, int v, double pivot) {
    auto *fb = static_cast<framework_build *>(ctx);
    const double whole = fb->whole_diagonal[size_t(v)];
    if (!std::isfinite(pivot) || !std::isfinite(whole))
        fail_with_message("Solution is not finite");
    if (pivot > FRAMEWORK_PIVOT_FLOOR * whole) {
        solver_reciprocal(pivot, SOLVER_VALUE_LIMIT);
        return pivot;
    }
    // Example: with a whole diagonal of 8, a pivot of 0.002 becomes 8.002 and the block part loses
    // 8, so the sum of the two parts stays the same. A pivot of -10 would still be -2 after that,
    // so delta becomes 18 and the pivot 8.
    double delta = whole > 0.0 ? whole : 1.0;
    // A pivot far below zero (a correction system that is not positive
    // definite) would stay at or below zero: it takes the whole diagonal.
    if (!(pivot + delta > FRAMEWORK_PIVOT_FLOOR * delta)) delta = delta - pivot;
    solver_reciprocal(pivot + delta, SOLVER_VALUE_LIMIT);
    model_vertex &vx = fb->lv->s->vertices[v];
    vx.block_diagonal = solver_value(double(vx.block_diagonal) - delta);
    fb->lv->regularised_vertices++;
    return pivot + delta;
}

// Packs multiplier and node number without padding, in the order framework_solve_step unpacks
// them. The node is stored in 16 bits, so vertex numbers must not exceed 32767.
void put_framework_entry(void *ctx, double multiplier, int node) {
    auto *ws = static_cast<work_store *>(ctx);
    uint8_t bytes[FACTOR_ENTRY_BYTES];
    solver_value m = solver_value(multiplier);
    int16_t n16 = int16_t(node);
    std::memcpy(bytes, &m, sizeof m);
    std::memcpy(bytes + sizeof m, &n16, sizeof n16);
    work_store_write(ws, bytes, FACTOR_ENTRY_BYTES);
}

// Adds coupling x between framework vertices a and b.
void add_vertex_coupling(elim_graph<solver_value> *g, int a, int b, double x) {
    int32_t first = g->nodes[size_t(a)].ring;
    if (first >= 0) {
        int32_t t = first;
        do {
            mesh_edge<solver_value> *e = coupling_at(g->couplings, coupling_slot(t));
            if (e->node[t & 1] == b) {
                e->coefficient = solver_value(double(e->coefficient) + x);
                return;
            }
            t = e->next[t & 1];
        } while (t != first);
    }
    new_fill_entry(g, a, b, x);
}

// The unknowns of the framework: prescribed vertices are already known, and group members are
// represented by their head.
bool framework_member(const model_vertex &v) {
    return (v.flags & VERTEX_PRESENT) && !(v.flags & VERTEX_DIRICHLET) &&
           (!(v.flags & VERTEX_CONST_GROUP) || (v.flags & VERTEX_GROUP_HEAD));
}

}  // namespace

// Assembles and factors the system between the vertices that remains after the edge nodes are
// eliminated, so the chains must be factored and the groups built first. The entries go to the
// work store at its current position; framework_position and framework_entries, which the solve
// step reads, are not set here.
void build_framework(field_levels *lv) {
    solver_state *s = lv->s;
    // Drops any loaded copy of an earlier framework factor, so that the next solve reads the new
    // entries.
    field_factor_drop(lv, field_framework_slot(lv));
    const uint32_t nv = s->vertices.count;
    std::vector<elim_node<solver_value>> nodes(nv);
    for (auto &n : nodes) {
        n.ring = -1;
        n.prev = n.next = -1;
    }
    coupling_pool<solver_value> pool;
    coupling_pool_create(&pool);
    elim_graph<solver_value> g{nodes, &pool};
    framework_build fb{lv, std::vector<double>(nv, 0.0)};
    with_handler_frame(
        [&] {
            for (uint32_t e = 0; e < s->edges.count; e++) {
                model_edge &edge = s->edges[e];
                if (!(edge.flags & EDGE_PRESENT)) continue;
                int32_t a = edge_start_vertex(s, int32_t(e)), b = edge_end_vertex(s, int32_t(e));
                if ((s->vertices[a].flags & VERTEX_DIRICHLET) ||
                    (s->vertices[b].flags & VERTEX_DIRICHLET))
                    continue;
                a = group_head_of(lv, a);
                b = group_head_of(lv, b);
                if (a != b) {
                    add_vertex_coupling(&g, a, b, double(edge.start_chain_link));
                } else if (!(edge.flags & EDGE_CONST_POTENTIAL)) {
                    // Both ends are the same unknown, so the coupling occurs twice on its
                    // diagonal: a link of -1.5 lowers it by 3. Constant-potential edges are left
                    // out because build_edge_chain has already folded their links.
                    model_vertex &va = s->vertices[a];
                    va.chain_diagonal = solver_value(double(va.chain_diagonal) +
                                                     2.0 * double(edge.start_chain_link));
                    edge.start_chain_link = solver_value(0);
                }
            }
            // Runs after the edge loop because that loop still changes diagonals; both the pivots
            // and the guard's reference values need the final ones.
            for (uint32_t v = 0; v < nv; v++) {
                const model_vertex &vx = s->vertices[v];
                if (!framework_member(vx)) continue;
                nodes[v].diagonal = vx.chain_diagonal;
                fb.whole_diagonal[v] =
                    std::abs(double(vx.chain_diagonal)) + std::abs(double(vx.block_diagonal));
                elim_add_remaining(&g, int(v));
            }
            eliminate_min_degree(&g, factor_sink{put_framework_entry, &s->store},
                                 framework_pivot_guard, &fb);
        },
        [&](int code) {
            // If the assembly or elimination raises, the pool is released before the error is
            // passed on; the normal path releases it below.
            coupling_pool_destroy(&pool);
            raise_error_code(code);
        });
    coupling_pool_destroy(&pool);
    lv->framework_order.clear();
    lv->framework_degree.assign(nv, 0);
    for (int v = g.eliminated_first; v >= 0; v = nodes[size_t(v)].next) {
        lv->framework_order.push_back(int16_t(v));
        lv->framework_degree[size_t(v)] = nodes[size_t(v)].degree;
        // The solve step uses this value as the inverse pivot, so from now on chain_diagonal of a
        // framework vertex is no longer its matrix diagonal.
        s->vertices[v].chain_diagonal = nodes[size_t(v)].diagonal;
    }
}

// Solves the framework in place: the vertices' prescribed fields hold the right-hand sides on
// entry and the solution on return. Group members are not in the elimination order, so their
// shares must be summed into the heads before and the result spread afterwards.
void framework_solve_step(field_levels *lv) {
    solver_state *s = lv->s;
    if (!field_factor_resident(lv, field_framework_slot(lv))) {
        loaded_factor &lf = lv->factor;
        const int32_t count = lv->framework_entries;
        std::vector<uint8_t> bytes(size_t(count) * FACTOR_ENTRY_BYTES);
        work_store_seek(&s->store, lv->framework_position, 0);
        work_store_read(&s->store, bytes.data(), int32_t(bytes.size()));
        lf.entries.resize(size_t(count));
        const uint8_t *p = bytes.data();
        for (auto &e : lf.entries) {
            std::memcpy(&e.multiplier, p, sizeof e.multiplier);
            std::memcpy(&e.node, p + sizeof e.multiplier, sizeof e.node);
            p += FACTOR_ENTRY_BYTES;
        }
        lf.order.assign(lv->framework_order.begin(), lv->framework_order.end());
        lf.first.clear();
        lf.count.clear();
        lf.inverse_pivot.clear();
        // The entries lie one after another in elimination order, so each vertex starts where the
        // previous one's count ends: degrees 2, 1, 0 give starts 0, 2, 3 and a total of 3, which
        // must equal the stored entry count.
        uint32_t at = 0;
        for (int16_t v : lv->framework_order) {
            lf.first.push_back(at);
            lf.count.push_back(lv->framework_degree[size_t(v)]);
            lf.inverse_pivot.push_back(s->vertices[v].chain_diagonal);
            at += lv->framework_degree[size_t(v)];
        }
        assert(at == uint32_t(count));
        field_factor_unpacked(lv);
    }
    factor_solve(lv->factor.view(),
                 [&](int v) -> solver_value & { return s->vertices[v].prescribed; });
}

// ---------------------------------------------------------------------------
// Group values

void sum_conductor_group(field_levels *lv) {
    solver_state *s = lv->s;
    for (int32_t h : lv->heads) {
        model_vertex &hv = s->vertices[h];
        for (int32_t m = lv->next_member[size_t(h)]; m >= 0; m = lv->next_member[size_t(m)]) {
            hv.prescribed += s->vertices[m].prescribed;
            s->vertices[m].prescribed = solver_value(0);
        }
    }
}

// Unlike sum_conductor_group, this works on the products and includes the nodes on the group's
// edges, since they share the head's unknown. It uses the chain buffer, so an edge held there is
// lost.
void gather_group_products(field_levels *lv) {
    solver_state *s = lv->s;
    for (int32_t h : lv->heads) {
        model_vertex &hv = s->vertices[h];
        for (int32_t m = lv->next_member[size_t(h)]; m >= 0; m = lv->next_member[size_t(m)]) {
            hv.product += s->vertices[m].product;
            s->vertices[m].product = solver_value(0);
        }
        for (int32_t e = lv->first_group_edge[size_t(h)]; e >= 0;
             e = lv->next_group_edge[size_t(e)]) {
            if (edge_node_count(s, e) == 0) continue;
            chain_read(lv, e);
            // Stops before the last record and starts after the first, leaving out the two pseudo
            // records.
            for (size_t k = 1; k + 1 < lv->chain.size(); k++) {
                hv.product += lv->chain[k].product;
                lv->chain[k].product = solver_value(0);
            }
            chain_write(lv, e);
        }
    }
}

// Gives the head's value to each member and each node on the group's edges. The edge records are
// read, changed and written back whole, so their other fields survive; the chain buffer is
// overwritten here too.
void spread_group_value(field_levels *lv) {
    solver_state *s = lv->s;
    for (int32_t h : lv->heads) {
        const solver_value value = s->vertices[h].prescribed;
        for (int32_t m = lv->next_member[size_t(h)]; m >= 0; m = lv->next_member[size_t(m)])
            s->vertices[m].prescribed = value;
        for (int32_t e = lv->first_group_edge[size_t(h)]; e >= 0;
             e = lv->next_group_edge[size_t(e)]) {
            if (edge_node_count(s, e) == 0) continue;
            chain_read(lv, e);
            for (size_t k = 1; k + 1 < lv->chain.size(); k++) lv->chain[k].prescribed = value;
            chain_write(lv, e);
        }
    }
}
