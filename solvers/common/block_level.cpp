// The block level of the linear field solver (see block_level.h).
#include "solvers/common/block_level.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/solver_numbers.h"
#include "solvers/common/work_store.h"

// ---------------------------------------------------------------------------
// Data checks

namespace {

const char *block_label_name(const solver_state *s, int32_t data_index) {
    for (uint32_t i = 0; i < s->labels.count; i++)
        if ((s->labels[i].kinds & LABEL_BLOCK) && s->labels[i].block_data == data_index)
            return s->labels[i].name;
    return "";
}

const char *edge_label_name(const solver_state *s, int32_t data_index) {
    for (uint32_t i = 0; i < s->labels.count; i++)
        if ((s->labels[i].kinds & LABEL_EDGE) && s->labels[i].edge_data == data_index)
            return s->labels[i].name;
    return "";
}

}  // namespace

void check_field_data(solver_state *s) {
    field_kind kind = field_kind_of(s);
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &blk = s->blocks[b];
        if (!(blk.flags & BLOCK_PRESENT)) continue;
        const block_label_data &d = s->block_data[blk.label];
        field_material m;
        if (!field_material_of(kind, d.material_x, d.material_y, &m))
            fail_with_message("The block labelled '%s' has invalid material properties",
                              block_label_name(s, blk.label));
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT) || !(edge.flags & EDGE_THIRD_KIND)) continue;
        const edge_label_data &d = s->edge_data[edge.label];
        if (!(d.coef[EDGE_ALPHA] >= 0.0f) || !std::isfinite(d.coef[EDGE_T0]))
            fail_with_message("The edge labelled '%s' has a negative convection coefficient",
                              edge_label_name(s, edge.label));
    }
}

// ---------------------------------------------------------------------------
// Store forms of the factor entries and the interior records

namespace {

void put_value(uint8_t *&p, solver_value v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}
solver_value get_value(const uint8_t *&p) {
    solver_value v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}
template <class T>
void put_field(uint8_t *&p, T v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}
template <class T>
T get_field(const uint8_t *&p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// Appends one factor entry {multiplier, node} to bytes, in its store form.
void put_entry(std::vector<uint8_t> *bytes, double multiplier, int node) {
    uint8_t entry[FACTOR_ENTRY_BYTES];
    uint8_t *p = entry;
    put_value(p, solver_value(multiplier));
    put_field<int16_t>(p, int16_t(node));
    bytes->insert(bytes->end(), entry, entry + FACTOR_ENTRY_BYTES);
}

void put_entry_sink(void *ctx, double multiplier, int node) {
    put_entry(static_cast<std::vector<uint8_t> *>(ctx), multiplier, node);
}

}  // namespace

// ---------------------------------------------------------------------------
// The contour walk

namespace {

int32_t side_node_count(const solver_state *s, int32_t side) {
    uint16_t n = s->edges[side_edge(side)].node_count;
    return n == MODEL_COUNT_NONE ? 0 : n;
}

// Calls f(side) for each side of block b's contour from its first side.
// Raises 3 when the walk does not close within the number of sides.
template <class F>
void walk_contour(solver_state *s, int32_t b, F &&f) {
    int32_t first = s->blocks[b].first_side;
    if (first < 0) raise_error_code(ERR_INVALID_DATA);
    int32_t side = first;
    uint32_t steps = 0;
    do {
        if (++steps > 2 * s->edges.count) raise_error_code(ERR_INVALID_DATA);
        f(side);
        side = model_side_at(s, side_opposite(side)).next;
    } while (side != first);
}

[[noreturn]] void invalid_mesh() {
    raise_error_code(ERR_INVALID_DATA);
}

}  // namespace

// ---------------------------------------------------------------------------
// Gathering the boundary (build and iterations)

namespace {

// Fills the boundary records of block b in contour order. During the build
// (iterate false) the accumulating fields start at 0 and each record's
// coordinates go to its node; during the iterations the records get the work
// values (0 for a prescribed edge node, whose store records are not read),
// their row counts, and products 0.
void gather_boundary(field_levels *lv, int32_t b, bool iterate) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    bb.boundary.clear();
    if (!iterate) bb.nodes.clear();
    std::vector<edge_node> &nodes = lv->chain;
    // During the iterations an edge node's x and y hold iteration vectors
    // (edge_nodes.h), which may be of any size: they are taken as
    // coordinates, and converted to floats, only during the build.
    auto add_node = [&](solver_value x, solver_value y) {
        if (iterate) return;
        elim_node<solver_value> n{};
        n.x = float(x);
        n.y = float(y);
        n.ring = -1;
        n.prev = n.next = -1;
        bb.nodes.push_back(n);
    };
    walk_contour(s, b, [&](int32_t side) {
        const int sn = side_number(side);
        const model_edge &edge = s->edges[side_edge(side)];
        const int32_t v = side_start_vertex(s, side);
        const model_vertex &vx = s->vertices[v];
        boundary_record vr{};
        vr.origin = {v, side, -1};
        vr.dirichlet = (vx.flags & VERTEX_DIRICHLET) != 0;
        vr.prescribed = vx.prescribed;
        if (iterate) vr.rows = vr.dirichlet ? 0 : lv->side_rows[size_t(side)];
        bb.boundary.push_back(vr);
        add_node(vx.x, vx.y);
        const int32_t n = side_node_count(s, side);
        if (n == 0) return;
        const bool dirichlet = (edge.flags & EDGE_DIRICHLET) != 0;
        nodes.assign(size_t(n), edge_node{});
        if (!(iterate && dirichlet)) field_edge_read(lv, side_edge(side), nodes.data(), n);
        for (int32_t k = 0; k < n; k++) {
            const int32_t node = sn == 0 ? k : n - 1 - k;
            const edge_node &en = nodes[size_t(node)];
            boundary_record r{};
            r.origin = {-1, side, node};
            r.dirichlet = dirichlet;
            if (iterate) {
                r.rows = dirichlet ? 0 : en.rows[sn];
                r.prescribed = dirichlet ? solver_value(0) : en.prescribed;
            } else {
                r.prescribed = en.prescribed;
            }
            bb.boundary.push_back(r);
            add_node(en.x, en.y);
        }
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading a block's mesh

namespace {

void read_block_mesh(field_levels *lv, int32_t b, xfile &f) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    const model_block &blk = s->blocks[b];
    const int32_t B = int32_t(bb.boundary.size());
    const int32_t E = blk.mesh_edges;
    const int32_t I = blk.interior_nodes;
    if (blk.boundary_nodes != B || E < B) invalid_mesh();
    if (B + I > INT16_MAX) invalid_mesh();
    bb.boundary_count = B;
    bb.interior_count = I;
    elim_node<solver_value> blank{};
    blank.ring = -1;
    blank.prev = blank.next = -1;
    bb.nodes.resize(size_t(B + I), blank);

    coupling_pool_clear(&lv->couplings);
    bb.mesh_slots.resize(size_t(E));
    for (int32_t i = 0; i < E; i++) bb.mesh_slots[size_t(i)] = coupling_new(&lv->couplings);
    auto side_of = [&](uint16_t r) -> int32_t {
        if (r >= 2 * uint32_t(E)) invalid_mesh();
        return coupling_side(bb.mesh_slots[r >> 1], r & 1);
    };
    // The mesh edges' references (4 bytes each), then the interior nodes
    // (10 bytes each), each part read in one piece.
    std::vector<uint8_t> &bytes = bb.file_bytes;
    bytes.resize(size_t(E) * 4);
    xfread(bytes.data(), 1, bytes.size(), f);
    const uint8_t *p = bytes.data();
    for (int32_t i = 0; i < E; i++, p += 4) {
        uint16_t r0 = stream_get_u16(p), r1 = stream_get_u16(p + 2);
        mesh_edge<solver_value> *e = coupling_at(&lv->couplings, bb.mesh_slots[size_t(i)]);
        e->next[0] = side_of(r0);
        e->next[1] = side_of(r1);
    }
    bytes.resize(size_t(I) * 10);
    xfread(bytes.data(), 1, bytes.size(), f);
    p = bytes.data();
    for (int32_t i = 0; i < I; i++, p += 10) {
        elim_node<solver_value> &n = bb.nodes[size_t(B + i)];
        n.x = float_get_within(p, FLOAT_BOUND_COORDINATE);
        n.y = float_get_within(p + 4, FLOAT_BOUND_COORDINATE);
        n.ring = side_of(stream_get_u16(p + 8));
    }
    for (int32_t k = 0; k < B; k++)
        bb.nodes[size_t(k)].ring = coupling_side(bb.mesh_slots[size_t(k)], 0);

    // Each side lies in the ring of the node its opposite side names: walking
    // every node's ring names them all, each exactly once.
    int32_t named = 0;
    auto walk = [&](int32_t node) {
        int32_t start = bb.nodes[size_t(node)].ring, t = start;
        int32_t steps = 0;
        do {
            if (++steps > 2 * E) invalid_mesh();
            mesh_edge<solver_value> *e = coupling_at(&lv->couplings, coupling_slot(t));
            int16_t &origin = e->node[(t & 1) ^ 1];
            if (origin != -1) invalid_mesh();
            origin = int16_t(node);
            named++;
            t = e->next[t & 1];
        } while (t != start);
    };
    for (int32_t i = 0; i < I; i++) walk(B + i);
    for (int32_t k = 0; k < B; k++) walk(k);
    if (named != 2 * E) invalid_mesh();
}

}  // namespace

// ---------------------------------------------------------------------------
// Assembly

namespace {

field_point point_of(const elim_node<solver_value> &n) {
    return {n.x, n.y};
}

void assemble_block(field_levels *lv, int32_t b) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    const field_kind kind = lv->kind;
    const model_block &blk = s->blocks[b];
    const block_label_data &data = s->block_data[blk.label];
    field_material mat;
    bool ok = field_material_of(kind, data.material_x, data.material_y, &mat);
    assert(ok && "materials are checked before the build");
    (void)ok;
    const double q = (blk.flags & BLOCK_SOURCE) ? double(data.source) : 0.0;
    const bool magnet = kind.type == FIELD_MAGNETOSTATICS && (blk.flags & BLOCK_COERCIVE);
    const bool weighted = field_is_radius_weighted(kind);
    const bool axi_magnetic = field_is_axisymmetric_magnetic(kind);
    const int32_t B = bb.boundary_count;

    if (kind.problem_class == FIELD_AXISYMMETRIC)
        for (const auto &n : bb.nodes)
            if (n.y < 0.0f) fail_with_message("The model extends below the axis of symmetry");

    coupling_pool<solver_value> *cp = &lv->couplings;
    auto named = [&](int32_t side) -> int {
        return coupling_at(cp, coupling_slot(side))->node[side & 1];
    };
    auto next_of = [&](int32_t side) -> int32_t {
        return coupling_at(cp, coupling_slot(side))->next[side & 1];
    };
    auto add = [](solver_value &field, double v) { field = solver_value(double(field) + v); };

    for (size_t i = 0; i < bb.mesh_slots.size(); i++) {
        const int32_t slot = bb.mesh_slots[i];
        mesh_edge<solver_value> *e = coupling_at(cp, slot);
        const int r = e->node[1], sn = e->node[0];
        const int m = named(next_of(coupling_side(slot, 1)));
        elim_node<solver_value> &R = bb.nodes[size_t(r)];
        elim_node<solver_value> &S = bb.nodes[size_t(sn)];
        const field_point pr = point_of(R), ps = point_of(S), pm = point_of(bb.nodes[size_t(m)]);
        const double d1 = field_twice_area(pr, ps, pm);
        if (!(d1 > 0.0)) invalid_mesh();
        double c1 = field_coupling(pr, ps, pm, d1, mat);
        if (int32_t(i) < B) {
            // A boundary segment from record i to its successor: one triangle.
            if (r != int(i) || sn != int((i + 1) % size_t(B))) invalid_mesh();
            double g = field_chain_part(pr, ps, d1, mat);
            if (axi_magnetic) {
                double w = field_inverse_mid_radius(pr, ps);
                c1 *= w;
                g *= w;
            } else if (weighted) {
                double w = field_centroid_radius(pr, ps, pm);
                c1 *= w;
                g *= w;
            }
            boundary_record &br = bb.boundary[size_t(r)];
            boundary_record &bs = bb.boundary[size_t(sn)];
            add(br.chain_diagonal, g);
            add(bs.chain_diagonal, g);
            add(br.chain_link, -g);
            add(R.diagonal, c1 - g);
            add(S.diagonal, c1 - g);
            add(br.block_link, -(c1 - g));
            if (q != 0.0) {
                add(R.work, field_volume_load(kind, pr, ps, pm, d1, q));
                add(S.work, field_volume_load(kind, ps, pr, pm, d1, q));
            }
            if (magnet) {
                double load = field_coercive_load(pr, ps, data.coercive_x, data.coercive_y);
                add(R.work, load);
                add(S.work, load);
            }
            continue;
        }
        // An interior mesh edge: the triangle on each side. The second lies to
        // the right of R -> S, so its area formula is negative; its coupling
        // uses the magnitude.
        const int j = named(next_of(coupling_side(slot, 0)));
        const field_point pj = point_of(bb.nodes[size_t(j)]);
        const double d2 = field_twice_area(pr, ps, pj);
        if (!(d2 < 0.0)) invalid_mesh();
        double c2 = field_coupling(pr, ps, pj, d2, mat);
        if (weighted) {
            c1 *= field_centroid_radius(pr, ps, pm);
            c2 *= field_centroid_radius(pr, ps, pj);
        }
        double v = c1 + c2;
        if (axi_magnetic) v *= field_inverse_mid_radius(pr, ps);
        add(R.diagonal, v);
        add(S.diagonal, v);
        e->coefficient = solver_value(-v);
        if (q != 0.0) {
            add(R.work, field_volume_load(kind, pr, ps, pm, d1, q) +
                            field_volume_load(kind, pr, ps, pj, d2, q));
            add(S.work, field_volume_load(kind, ps, pr, pm, d1, q) +
                            field_volume_load(kind, ps, pr, pj, d2, q));
        }
    }
}

// Moves the prescribed boundary values into the right-hand sides of the nodes
// they couple to, and clears those couplings.
void eliminate_dirichlet_boundary(field_levels *lv) {
    block_buffer &bb = lv->block;
    coupling_pool<solver_value> *cp = &lv->couplings;
    for (int32_t k = 0; k < bb.boundary_count; k++) {
        const boundary_record &br = bb.boundary[size_t(k)];
        if (!br.dirichlet) continue;
        const double u = double(br.prescribed);
        int32_t start = bb.nodes[size_t(k)].ring, t = start;
        do {
            mesh_edge<solver_value> *e = coupling_at(cp, coupling_slot(t));
            elim_node<solver_value> &n = bb.nodes[size_t(e->node[t & 1])];
            n.work = solver_value(double(n.work) - u * double(e->coefficient));
            e->coefficient = solver_value(0);
            t = e->next[t & 1];
        } while (t != start);
    }
}

}  // namespace

int count_ring_from(field_levels *lv, int record) {
    block_buffer &bb = lv->block;
    coupling_pool<solver_value> *cp = &lv->couplings;
    auto next_of = [&](int32_t side) -> int32_t {
        return coupling_at(cp, coupling_slot(side))->next[side & 1];
    };
    const int32_t side = bb.nodes[size_t(record)].ring;
    int count = 0;
    for (int32_t t = next_of(next_of(side)); t != side; t = next_of(t)) {
        int n = coupling_at(cp, coupling_slot(t))->node[t & 1];
        if (n >= bb.boundary_count || (n > record && !bb.boundary[size_t(n)].dirichlet)) count++;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Storing a block's boundary contributions

namespace {

// Adds block b's contributions to its vertices and edge nodes, and sets their
// row counts.
void store_block_boundary_nodes(field_levels *lv, int32_t b) {
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    std::vector<edge_node> &nodes = lv->chain;
    auto add = [](solver_value &field, solver_value v) { field = field + v; };
    (void)b;
    size_t k = 0;
    while (k < bb.boundary.size()) {
        const boundary_record &vr = bb.boundary[k];
        const int32_t side = vr.origin.side;
        const int32_t e = side_edge(side);
        const int sn = side_number(side);
        model_edge &edge = s->edges[e];
        const int32_t n = side_node_count(s, side);
        const elim_node<solver_value> &vn = bb.nodes[k];
        if (!vr.dirichlet) {
            model_vertex &vx = s->vertices[vr.origin.vertex];
            add(vx.chain_diagonal, vr.chain_diagonal);
            add(vx.block_diagonal, vn.diagonal);
            add(vx.rhs, vn.work);
            bb.boundary[k].rows = uint16_t(count_ring_from(lv, int(k)));
            lv->side_rows[size_t(side)] = bb.boundary[k].rows;
        }
        // The links of the records of this side, each toward the next record
        // along the contour, belong to the edge in its own direction: along
        // side 0 the vertex record's links are the edge's start links and
        // node k's its own; along side 1 the vertex record holds the last
        // node's, node k's record those of node k - 1, node 0's the start links.
        auto edge_links = [&](int32_t node_record_of_contour_record, solver_value cl,
                              solver_value bl) {
            int32_t target;  // the edge node whose links these are, -1 the start links
            if (sn == 0)
                target = node_record_of_contour_record;  // -1 for the vertex record
            else
                target =
                    node_record_of_contour_record < 0 ? n - 1 : node_record_of_contour_record - 1;
            if (target < 0) {
                add(edge.start_chain_link, cl);
                add(edge.start_block_link, bl);
            } else {
                add(nodes[size_t(target)].chain_link, cl);
                add(nodes[size_t(target)].block_link, bl);
            }
        };
        const bool dirichlet_edge = (edge.flags & EDGE_DIRICHLET) != 0;
        if (n > 0 && !dirichlet_edge) {
            nodes.resize(size_t(n));
            work_store_seek(&s->store, edge.store_position, 0);
            edge_nodes_read(&s->store, nodes.data(), n);
        }
        if (!dirichlet_edge) edge_links(-1, vr.chain_link, vr.block_link);
        for (int32_t j = 0; j < n; j++) {
            const size_t rk = k + 1 + size_t(j);
            boundary_record &r = bb.boundary[rk];
            const elim_node<solver_value> &rn = bb.nodes[rk];
            if (dirichlet_edge) continue;
            r.rows = uint16_t(count_ring_from(lv, int(rk)));
            edge_node &en = nodes[size_t(r.origin.node)];
            add(en.chain_diagonal, r.chain_diagonal);
            add(en.block_diagonal, rn.diagonal);
            add(en.rhs, rn.work);
            en.rows[sn] = r.rows;
            edge_links(r.origin.node, r.chain_link, r.block_link);
        }
        if (n > 0 && !dirichlet_edge) {
            work_store_seek(&s->store, edge.store_position, 0);
            edge_nodes_write(&s->store, nodes.data(), n);
        }
        k += 1 + size_t(n);
    }
}

// Puts the rows of the boundary records in the block's entry bytes and takes
// the boundary out of the graph, leaving the interior couplings only; puts the
// interior nodes on the remaining list.
void prepare_block_interior(field_levels *lv, elim_graph<solver_value> *g) {
    block_buffer &bb = lv->block;
    const int32_t B = bb.boundary_count;
    for (int32_t k = 0; k < B; k++) unlink_mesh_edge(g, bb.mesh_slots[size_t(k)]);
    for (int32_t k = 0; k < B; k++) {
        const boundary_record &br = bb.boundary[size_t(k)];
        int rows = 0;
        while (bb.nodes[size_t(k)].ring >= 0) {
            int32_t side = bb.nodes[size_t(k)].ring;
            mesh_edge<solver_value> *e = coupling_at(&lv->couplings, coupling_slot(side));
            int n = e->node[side & 1];
            if (!br.dirichlet && (n >= B || !bb.boundary[size_t(n)].dirichlet)) {
                put_entry(&bb.entry_bytes, double(e->coefficient), n);
                rows++;
            }
            unlink_mesh_edge(g, coupling_slot(side));
        }
        if (!br.dirichlet && rows != br.rows) invalid_mesh();
    }
    g->remaining_first = g->remaining_last = -1;
    g->eliminated_first = g->eliminated_last = -1;
    for (int32_t i = 0; i < bb.interior_count; i++) elim_add_remaining(g, B + i);
}

}  // namespace

// ---------------------------------------------------------------------------
// The build of the block level

namespace {

// Appends the interior records of the block in the buffer to the store.
void store_interior_records(field_levels *lv) {
    block_buffer &bb = lv->block;
    std::vector<uint8_t> bytes(size_t(bb.interior_count) * INTERIOR_NODE_BYTES);
    uint8_t *p = bytes.data();
    for (int32_t i = 0; i < bb.interior_count; i++) {
        const elim_node<solver_value> &n = bb.nodes[size_t(bb.boundary_count + i)];
        put_value(p, n.diagonal);
        put_value(p, n.work);
        put_field<int32_t>(p, 0);
        put_field<uint16_t>(p, n.degree);
        put_field<uint8_t>(p, n.marks);
        put_field<uint8_t>(p, 0);
        put_field<int16_t>(p, n.prev);
        put_field<int16_t>(p, n.next);
    }
    work_store_write(&lv->s->store, bytes.data(), int32_t(bytes.size()));
}

// The interior pivots are taken as they are (the interior of a block with a
// material is positive definite); one whose inverse is no finite value ends
// the run with a message before the elimination divides by it.
double interior_pivot_guard(void *, int, double pivot) {
    solver_reciprocal(pivot, SOLVER_VALUE_LIMIT);
    return pivot;
}

void build_one_block(field_levels *lv, int32_t b, xfile &model) {
    solver_state *s = lv->s;
    model_block &blk = s->blocks[b];
    block_buffer &bb = lv->block;
    field_factor_drop(lv, b);
    gather_boundary(lv, b, false);
    read_block_mesh(lv, b, model);
    if (lv->hooks && lv->hooks->assemble_block)
        lv->hooks->assemble_block(lv, b);
    else
        assemble_block(lv, b);
    eliminate_dirichlet_boundary(lv);
    store_block_boundary_nodes(lv, b);
    work_store_seek(&s->store, 0, 2);
    blk.store_position = work_store_tell(&s->store);
    elim_graph<solver_value> g{bb.nodes, &lv->couplings};
    // The rows and the factor entries are gathered in their store form and
    // appended to the store in one write.
    bb.entry_bytes.clear();
    prepare_block_interior(lv, &g);
    eliminate_min_degree(&g, factor_sink{put_entry_sink, &bb.entry_bytes}, interior_pivot_guard);
    work_store_write(&s->store, bb.entry_bytes.data(), int32_t(bb.entry_bytes.size()));
    int32_t end = work_store_tell(&s->store);
    blk.entry_count = (end - blk.store_position) / FACTOR_ENTRY_BYTES;
    if (blk.entry_count > lv->largest_block_entries) lv->largest_block_entries = blk.entry_count;
    lv->first_eliminated[size_t(b)] = int16_t(g.eliminated_first);
    store_interior_records(lv);
    coupling_pool_clear(&lv->couplings);
}

}  // namespace

void build_block_level(field_levels *lv, xfile &model) {
    solver_state *s = lv->s;
    const uint32_t count = s->blocks.count;
    for (uint32_t b = 0; b < count; b++) {
        model_block &blk = s->blocks[b];
        if (blk.flags & BLOCK_PRESENT) {
            build_one_block(lv, int32_t(b), model);
        } else {
            blk.store_position = -1;
            if (blk.mesh_edges != MODEL_COUNT_NONE) {
                int64_t bytes =
                    int64_t{4} * blk.mesh_edges +
                    (blk.interior_nodes == MODEL_COUNT_NONE ? 0 : int64_t{10} * blk.interior_nodes);
                if (bytes > 0) xfseek(model, bytes, 1);
            }
        }
        solver_draw_progress(lv->hooks ? lv->hooks->build_bar : 0, double(b + 1) / double(count));
        poll_cancel_and_time();
    }
}

// ---------------------------------------------------------------------------
// Loading a block for the iterations

namespace {

// Unpacks block b's rows, factor and interior records from the work store
// into lv->factor.
void unpack_block_factor(field_levels *lv, int32_t b) {
    solver_state *s = lv->s;
    const model_block &blk = s->blocks[b];
    const block_buffer &bb = lv->block;
    loaded_factor &lf = lv->factor;
    const int32_t B = bb.boundary_count, I = bb.interior_count;
    std::vector<uint8_t> bytes(size_t(blk.entry_count) * FACTOR_ENTRY_BYTES +
                               size_t(I) * INTERIOR_NODE_BYTES);
    work_store_seek(&s->store, blk.store_position, 0);
    work_store_read(&s->store, bytes.data(), int32_t(bytes.size()));
    const uint8_t *p = bytes.data();
    lf.entries.resize(size_t(blk.entry_count));
    for (auto &e : lf.entries) {
        e.multiplier = get_value(p);
        e.node = get_field<int16_t>(p);
    }
    lf.interior.assign(size_t(I), elim_node<solver_value>{});
    for (int32_t i = 0; i < I; i++) {
        elim_node<solver_value> &n = lf.interior[size_t(i)];
        n.diagonal = get_value(p);
        n.work = get_value(p);
        (void)get_field<int32_t>(p);
        n.degree = get_field<uint16_t>(p);
        n.marks = get_field<uint8_t>(p);
        (void)get_field<uint8_t>(p);
        n.prev = get_field<int16_t>(p);
        n.next = get_field<int16_t>(p);
    }

    lf.row_first.resize(size_t(B));
    uint32_t at = 0;
    for (int32_t k = 0; k < B; k++) {
        lf.row_first[size_t(k)] = at;
        at += bb.boundary[size_t(k)].rows;
    }
    lf.order.clear();
    lf.first.clear();
    lf.count.clear();
    lf.inverse_pivot.clear();
    for (int n = lv->first_eliminated[size_t(b)]; n >= 0;) {
        if (lf.order.size() >= size_t(I) || n < B || n >= B + I) raise_error_code(ERR_UNKNOWN);
        const elim_node<solver_value> &r = lf.interior[size_t(n - B)];
        lf.order.push_back(int16_t(n));
        lf.first.push_back(at);
        lf.count.push_back(r.degree);
        lf.inverse_pivot.push_back(r.diagonal);
        at += r.degree;
        n = r.next;
    }
    if (at != uint32_t(blk.entry_count) || lf.order.size() != size_t(I))
        raise_error_code(ERR_UNKNOWN);
}

}  // namespace

namespace {

// The boundary records of a block from the ones kept with its factor (which
// never change after the build) and the work values of the vertices and of
// the kept edge records: what gather_boundary reads, without the contour walk.
void refill_boundary(field_levels *lv, const std::vector<boundary_record> &kept) {
    const solver_state *s = lv->s;
    std::vector<boundary_record> &boundary = lv->block.boundary;
    boundary = kept;
    for (boundary_record &r : boundary) {
        if (r.origin.vertex >= 0) {
            r.prescribed = s->vertices[r.origin.vertex].prescribed;
        } else if (!r.dirichlet) {
            const int32_t e = side_edge(r.origin.side);
            r.prescribed =
                lv->edge_records[size_t(lv->edge_first[size_t(e)] + r.origin.node)].prescribed;
        }
    }
}

}  // namespace

void load_block(field_levels *lv, int32_t b, bool interior_rhs) {
    const model_block &blk = lv->s->blocks[b];
    block_buffer &bb = lv->block;
    const bool resident = field_factor_resident(lv, b);
    if (resident && lv->edges_resident)
        refill_boundary(lv, lv->factor.boundary);
    else
        gather_boundary(lv, b, true);
    const int32_t B = int32_t(bb.boundary.size());
    const int32_t I = blk.interior_nodes;
    bb.boundary_count = B;
    bb.interior_count = I;
    if (!resident) {
        unpack_block_factor(lv, b);
        lv->factor.boundary = bb.boundary;
        field_factor_unpacked(lv);
    }
    const loaded_factor &lf = lv->factor;
    if (lf.row_first.size() != size_t(B) || lf.interior.size() != size_t(I))
        raise_error_code(ERR_UNKNOWN);
    // The solves need only the work values: one dense array, the interior
    // nodes' starting from the right-hand sides of the build, or from 0.
    bb.work.resize(size_t(B + I));
    if (interior_rhs)
        for (int32_t i = 0; i < I; i++) bb.work[size_t(B + i)] = lf.interior[size_t(i)].work;
    else
        std::fill(bb.work.begin() + B, bb.work.end(), solver_value(0));
}

void scatter_block_boundary(field_levels *lv, int32_t b) {
    (void)b;
    solver_state *s = lv->s;
    block_buffer &bb = lv->block;
    if (lv->edges_resident) {
        // Straight into the vertices and the kept edge records, in the same
        // order as below.
        for (const boundary_record &r : bb.boundary) {
            if (r.dirichlet) continue;
            if (r.origin.vertex >= 0) {
                s->vertices[r.origin.vertex].product += r.product;
            } else {
                const int32_t e = side_edge(r.origin.side);
                lv->edge_records[size_t(lv->edge_first[size_t(e)] + r.origin.node)].product +=
                    r.product;
            }
        }
        return;
    }
    std::vector<edge_node> &nodes = lv->chain;
    size_t k = 0;
    while (k < bb.boundary.size()) {
        const boundary_record &vr = bb.boundary[k];
        const int32_t side = vr.origin.side;
        const model_edge &edge = s->edges[side_edge(side)];
        const int32_t n = side_node_count(s, side);
        if (!vr.dirichlet) s->vertices[vr.origin.vertex].product += vr.product;
        if (n > 0 && !(edge.flags & EDGE_DIRICHLET)) {
            nodes.resize(size_t(n));
            field_edge_read(lv, side_edge(side), nodes.data(), n);
            for (int32_t j = 0; j < n; j++) {
                const boundary_record &r = bb.boundary[k + 1 + size_t(j)];
                nodes[size_t(r.origin.node)].product += r.product;
            }
            field_edge_write(lv, side_edge(side), nodes.data(), n);
        }
        k += 1 + size_t(n);
    }
}

void block_interior_solve(field_levels *lv) {
    solver_value *w = lv->block.work.data();
    factor_solve(lv->factor.view(), [w](int n) -> solver_value & { return w[n]; });
}
