// STRFEM's label data, flags, supports and checks (see stress_data.h).
#include "solvers/strfem/stress_data.h"

#include <algorithm>
#include <cmath>

#include "lib/error.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"

namespace {

// The run's data: one per program, made at the first use and never freed, so
// that its tables outlive the exit handlers of the memory blocks.
stress_data &data = *new stress_data;

// Chunk ids of the stress data.
enum : int {
    TAG_MODULI = 50,
    TAG_EXPANSION = 60,
    TAG_BODY = 70,
    TAG_LAW_X = 150,
    TAG_LAW_Y = 151,
    TAG_SURFACE = 160,
    TAG_PRESSURE = 170,
    TAG_FIXED_X = 220,
    TAG_FIXED_Y = 221,
    TAG_FORCE = 230,
    TAG_SPRING_X = 240,
    TAG_SPRING_Y = 241,
};

void stress_reserve(solver_state *, const uint32_t counts[3]) {
    // The field readers index these tables by record, so the sizes must be set before any record
    // is read.
    data.blocks.allocate(counts[0]);
    data.edges.allocate(counts[1]);
    data.vertices.allocate(counts[2]);
}

void read_stress_block_fields(solver_state *, xfile &f, int32_t index, int32_t bytes) {
    stress_block_data &d = data.blocks[index];
    // The flags alone are cleared: moduli, expansion and body hold values of this record just
    // where their flag is set, so test the flag before reading them.
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        switch (tag) {
            case TAG_MODULI:
                d.flags |= SBD_MODULI;
                return read_chunk_floats(f, length, d.moduli, 7);
            case TAG_EXPANSION:
                d.flags |= SBD_EXPANSION;
                return read_chunk_floats(f, length, d.expansion, 5);
            case TAG_BODY:
                d.flags |= SBD_BODY;
                return read_chunk_floats(f, length, d.body, 6);
            default:
                return 0;
        }
    });
}

void read_stress_edge_fields(solver_state *, xfile &f, int32_t index, int32_t bytes) {
    stress_edge_data &d = data.edges[index];
    // The whole record is reset, so an absent chunk reads as zeros. The two load chunks share
    // SED_LOAD and rely on this: an edge with a pressure alone has a surface force of 0.
    d = stress_edge_data{};
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        switch (tag) {
            case TAG_LAW_X:
                d.flags |= SED_LAW_X;
                return read_chunk_floats(f, length, d.law_x, 3);
            case TAG_LAW_Y:
                d.flags |= SED_LAW_Y;
                return read_chunk_floats(f, length, d.law_y, 3);
            case TAG_SURFACE:
                d.flags |= SED_LOAD;
                return read_chunk_floats(f, length, d.surface, 2);
            case TAG_PRESSURE:
                d.flags |= SED_LOAD;
                return read_chunk_floats(f, length, d.pressure, 3);
            default:
                return 0;
        }
    });
}

void read_stress_vertex_fields(solver_state *, xfile &f, int32_t index, int32_t bytes) {
    stress_vertex_data &d = data.vertices[index];
    d = stress_vertex_data{};
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        switch (tag) {
            case TAG_FIXED_X:
                d.flags |= SVD_FIXED_X;
                return read_chunk_floats(f, length, &d.fixed_x, 1);
            case TAG_FIXED_Y:
                d.flags |= SVD_FIXED_Y;
                return read_chunk_floats(f, length, &d.fixed_y, 1);
            case TAG_FORCE:
                d.flags |= SVD_FORCE;
                return read_chunk_floats(f, length, d.force, 2);
            case TAG_SPRING_X:
                // Both spring chunks set the same flag, so the flag does not tell which component
                // is sprung; the stiffness does, being 0 where the chunk was absent.
                d.flags |= SVD_SPRING;
                return read_chunk_floats(f, length, d.spring_x, 2);
            case TAG_SPRING_Y:
                d.flags |= SVD_SPRING;
                return read_chunk_floats(f, length, d.spring_y, 2);
            default:
                return 0;
        }
    });
}

void flag_set(uint8_t &flags, uint8_t bits, bool on) {
    // Callers pass a masked integer as on, and any nonzero value counts as true. So a block's 0x10
    // can switch on an edge's 0x20 without shifting bits.
    flags = static_cast<uint8_t>(on ? flags | bits : flags & ~bits);
}

bool all_finite(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

// The readers stand in the order blocks, edges, vertices, the same as the counts in stress_reserve
// and the kinds of stress_label_name.
const label_data_readers stress_data_readers = {
    stress_reserve,
    {read_stress_block_fields, read_stress_edge_fields, read_stress_vertex_fields},
};

stress_data *stress_data_current() {
    return &data;
}

stress_form stress_form_of(const solver_problem &p) {
    // The problem class is tested first, so the plane-strain bit has no effect on an axisymmetric
    // problem.
    if (p.problem_class == CLASS_AXISYMMETRIC) return STRESS_AXISYMMETRIC;
    return (p.flags & 1) ? STRESS_PLANE_STRAIN : STRESS_PLANE_STRESS;
}

stress_constants stress_constants_of(const stress_block_data &d, bool expansion) {
    const float *m = d.moduli;
    // The last three constants are the expansion coefficients; they stay 0 unless asked for, so a
    // caller that needs the moduli alone never reads an expansion that was not loaded.
    stress_constants c{m[0], m[1], m[2], m[3], m[4], m[5], m[6], 0, 0, 0};
    if (expansion) {
        c.alpha_x = d.expansion[0];
        c.alpha_y = d.expansion[1];
        c.alpha_z = d.expansion[2];
    }
    return c;
}

const char *stress_label_name(const solver_state *s, int kind, int32_t index) {
    static const uint8_t bits[3] = {LABEL_BLOCK, LABEL_EDGE, LABEL_VERTEX};
    // A linear search, in which the first label with the kind's bit and a matching index wins. The
    // bit is tested too, so that an index in a label without data of that kind cannot match.
    for (uint32_t i = 0; i < s->labels.count; i++) {
        const label_record &l = s->labels[i];
        const int32_t at = kind == 0 ? l.block_data : kind == 1 ? l.edge_data : l.vertex_data;
        if ((l.kinds & bits[kind]) && at == index) return l.name;
    }
    return "";
}

void stress_read_physical_data(solver_state *s) {
    // The form is stored here because the material check and the rigid motion check read it later.
    data.form = stress_form_of(s->problem);
    read_physical_data(s, stress_data_readers);
}

void stress_resolve_label_flags(solver_state *s) {
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        model_block &block = s->blocks[b];
        // Clears the five bits STRFEM gives a meaning and keeps the upper three. A block without a
        // label stays at 0 here and so counts as absent.
        block.flags &= static_cast<uint8_t>(~0x1F);
        if (block.label < 0) continue;
        const label_record &label = s->labels[block.label];
        // From here on block.label is an index into the block data, no longer into the label
        // table; the edges and vertices below change in the same way. Running this step twice on
        // one model would therefore look up wrong labels.
        block.label = label.block_data;
        // The SBD and SB flags have equal values, so they are copied as they stand: 0x1B is 0x01,
        // 0x02, 0x08 and 0x10. Data flags of 0x09 make a block that is present and has a thermal
        // load.
        block.flags |= data.blocks[block.label].flags & 0x1B;
        if ((block.flags & SB_PRESENT) && !model_block_has_mesh(block))
            fail_with_message("The block labelled '%s' has no mesh", label.name);
    }

    // A side without a block has a negative index and contributes no flags, so an outer edge takes
    // its state from its one block.
    auto block_flags = [&](int32_t b) -> uint8_t { return b >= 0 ? s->blocks[b].flags : 0; };
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        const uint8_t f0 = block_flags(edge.sides[0].block), f1 = block_flags(edge.sides[1].block);
        flag_set(edge.flags, SE_PRESENT, (f0 | f1) & SB_PRESENT);
        // The mask covers SE_SUPPORT to SE_HEAT and spares SE_PRESENT, which was set just before.
        // SE_HEAT has to be set after it, and before the label test, since it comes from the
        // blocks and not from the edge's own label.
        edge.flags &= static_cast<uint8_t>(~0x3E);
        flag_set(edge.flags, SE_HEAT, (f0 | f1) & SB_HEAT);
        if (edge.label < 0) continue;
        edge.label = s->labels[edge.label].edge_data;
        const uint8_t d = data.edges[edge.label].flags;
        flag_set(edge.flags, SE_LOAD, d & SED_LOAD);
        // One law is enough for SE_SUPPORT at this stage; set_edge_support_flags later narrows it
        // to edges with both.
        flag_set(edge.flags, SE_SUPPORT, d & (SED_LAW_X | SED_LAW_Y));
    }

    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vertex = s->vertices[v];
        flag_set(vertex.flags, SV_PRESENT, vertex_is_present(s, static_cast<int32_t>(v)));
        // Clears SV_SUPPORT to SV_HEAT and spares SV_PRESENT.
        vertex.flags &= static_cast<uint8_t>(~0x7E);
        if (vertex.label < 0) continue;
        vertex.label = s->labels[vertex.label].vertex_data;
        const uint8_t d = data.vertices[vertex.label].flags;
        flag_set(vertex.flags, SV_FORCE, d & SVD_FORCE);
        flag_set(vertex.flags, SV_SUPPORT, d & (SVD_FIXED_X | SVD_FIXED_Y));
        flag_set(vertex.flags, SV_SPRING, d & SVD_SPRING);
    }

    // Edges hand their support and heat flags to their end vertices. This needs a loop of its own
    // after the vertex loop, which would clear the bits again. A vertex can so carry SV_SUPPORT
    // with no label, which is why later steps test the label before using it.
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        uint8_t bits = 0;
        if (edge.flags & SE_SUPPORT) bits |= SV_SUPPORT;
        if (edge.flags & SE_HEAT) bits |= SV_HEAT;
        s->vertices[edge_start_vertex(s, int32_t(e))].flags |= bits;
        s->vertices[edge_end_vertex(s, int32_t(e))].flags |= bits;
    }
}

void stress_check_mesh_and_conditions(solver_state *s) {
    // The sum is 64 bits wide so that adding up many node counts does not wrap before it meets the
    // limit.
    uint64_t nodes = 0;
    bool any_present_block = false;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & SB_PRESENT)) continue;
        nodes += s->blocks[b].interior_nodes;
        any_present_block = true;
    }
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (s->edges[e].flags & SE_PRESENT) nodes += s->edges[e].node_count;
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & SV_PRESENT) nodes++;
    if (nodes > s->limits.node_limit)
        fail_with_message("Mesh limit (%ld nodes) exceeded",
                          static_cast<long>(s->limits.node_limit));
    if (!any_present_block) fail_with_message("None labelled block");

    // Conditions on edges without a present block are dropped along with the label, so that later
    // steps do not apply them; the vertices below are treated alike.
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        if (edge.flags & SE_PRESENT) continue;
        edge.flags &= static_cast<uint8_t>(~(SE_SUPPORT | SE_LOAD));
        edge.label = -1;
    }
    const uint8_t vertex_conditions = SV_SUPPORT | SV_FORCE | SV_SPRING;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & SV_PRESENT) && (vertex.flags & vertex_conditions)) {
            vertex.flags &= static_cast<uint8_t>(~vertex_conditions);
            vertex.label = -1;
        }
    }

    data.block_names.assign(data.blocks.count, std::string());
    for (uint32_t i = 0; i < data.blocks.count; i++)
        data.block_names[i] = stress_label_name(s, 0, int32_t(i));

    // What the formulas divide by or would carry into every value.
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &blk = s->blocks[b];
        if (!(blk.flags & SB_PRESENT)) continue;
        const stress_block_data &d = data.blocks[blk.label];
        stress_material m;
        // The moduli are tested without the expansion coefficients, which are checked on the next
        // line and just for blocks with a thermal load. Four of the five expansion floats are
        // tested, as the fifth is not used.
        const bool ok = stress_material_of(data.form, stress_constants_of(d, false), &m) &&
                        (!(blk.flags & SB_THERMAL) || all_finite(d.expansion, 4)) &&
                        (!(blk.flags & SB_BODY) || all_finite(d.body, 6));
        if (!ok)
            fail_with_message("The block labelled '%s' has invalid material properties",
                              stress_label_name(s, 0, blk.label));
    }
}

pair2 stress_edge_dirichlet_value(const stress_data *d, double x, double y, int32_t index) {
    // A component without a law keeps the marker STRESS_FREE. FLT_MAX is exact in double, so
    // callers can compare with == and !=.
    pair2 p{STRESS_FREE, STRESS_FREE};
    if (index < 0) return p;
    const stress_edge_data &e = d->edges[index];
    // With c0 = 0.001, c1 = 0 and c2 = 0.0002, a point at y = 5 gets 0.002.
    if (e.flags & SED_LAW_X)
        p.x = double(e.law_x[0]) + double(e.law_x[1]) * x + double(e.law_x[2]) * y;
    if (e.flags & SED_LAW_Y)
        p.y = double(e.law_y[0]) + double(e.law_y[1]) * x + double(e.law_y[2]) * y;
    return p;
}

void set_edge_support_flags(solver_state *s, int32_t e) {
    model_edge &edge = s->edges[e];
    // The edge must have a label, since edge.label is used as an index unchecked. Call this after
    // stress_check_dirichlet_conflicts: that step looks for SE_SUPPORT, which an edge with a
    // single law loses here, and its law would then not reach the end vertices.
    const uint8_t d = data.edges[edge.label].flags;
    edge.flags &= static_cast<uint8_t>(~(SE_ONLY_X | SE_ONLY_Y));
    if ((d & SED_LAW_X) && (d & SED_LAW_Y)) return;
    edge.flags &= static_cast<uint8_t>(~SE_SUPPORT);
    if (d & SED_LAW_X) edge.flags |= SE_ONLY_X;
    if (d & SED_LAW_Y) edge.flags |= SE_ONLY_Y;
}

void stress_check_dirichlet_conflicts(solver_state *s) {
    // Every vertex starts free in both components, so those the loop skips already have a valid
    // entry.
    data.vertex_prescribed.assign(s->vertices.count, pair2{STRESS_FREE, STRESS_FREE});
    auto conflict = [](double a, double u) {
        // Values conflict when they differ by more than 1 % of their mean: 1.00 and 1.01 pass
        // (0.01 against 0.01005), 1.00 and 1.02 do not. Two zeros agree, while 0 and any other
        // value, or values of opposite sign, conflict. A free component conflicts with nothing.
        return u != STRESS_FREE && a != STRESS_FREE && std::fabs(a - u) > 0.005 * std::fabs(u + a);
    };
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vx = s->vertices[v];
        if (!(vx.flags & SV_SUPPORT)) continue;
        // u and w collect the x and y values, first from the vertex's own label and then from the
        // support edges around it.
        double u = STRESS_FREE, w = STRESS_FREE;
        if (vx.label >= 0) {
            const stress_vertex_data &d = data.vertices[vx.label];
            if (d.flags & SVD_FIXED_X) u = d.fixed_x;
            if (d.flags & SVD_FIXED_Y) w = d.fixed_y;
        }
        const int32_t first = vx.first_side;
        int32_t side = first;
        uint32_t steps = 0;
        // Walks the ring of sides around the vertex until it is back at the first. An edge has two
        // sides, so the bound of twice the edge count ends the walk even if the ring does not
        // close.
        if (first >= 0) do {
                const model_edge &edge = s->edges[side_edge(side)];
                if (edge.flags & SE_SUPPORT) {
                    const pair2 p = stress_edge_dirichlet_value(&data, vx.x, vx.y, edge.label);
                    if (conflict(p.x, u) || conflict(p.y, w))
                        fail_with_message("Support conditions conflict at (%g, %g)", double(vx.x),
                                          double(vx.y));
                    // An edge's value replaces the one before it, so within the tolerance the last
                    // edge in the ring decides, and the next edge is compared with that value.
                    if (p.x != STRESS_FREE) u = p.x;
                    if (p.y != STRESS_FREE) w = p.y;
                }
                side = model_side_at(s, side).next;
            } while (side != first && ++steps <= 2 * s->edges.count);
        vx.flags &= static_cast<uint8_t>(~(SV_ONLY_X | SV_ONLY_Y));
        // SV_SUPPORT survives when both components are known, whatever their sources: a vertex
        // that fixes x beside an edge that fixes y keeps it. Otherwise the flag gives way to the
        // one for the known component.
        if (u == STRESS_FREE || w == STRESS_FREE) {
            vx.flags &= static_cast<uint8_t>(~SV_SUPPORT);
            if (u != STRESS_FREE) vx.flags |= SV_ONLY_X;
            if (w != STRESS_FREE) vx.flags |= SV_ONLY_Y;
        }
        data.vertex_prescribed[v] = {u, w};
    }
}

namespace {

// The rank of a set of rows of equal width (Gaussian elimination with partial
// pivoting; a pivot at most 1e-9 counts as zero, the rows' entries being of
// order 1).
int rows_rank(std::vector<std::vector<double>> rows, size_t width) {
    // rank is both the number of pivots found and the row the next pivot goes to. The rows (1, 0),
    // (1, 1), (2, 1) give pivots 2 and 0.5 in size and a last row of zeros, so the rank is 2.
    int rank = 0;
    for (size_t col = 0; col < width && size_t(rank) < rows.size(); col++) {
        size_t best = size_t(rank);
        for (size_t i = size_t(rank); i < rows.size(); i++)
            if (std::fabs(rows[i][col]) > std::fabs(rows[best][col])) best = i;
        // A column without a pivot is passed over and rank stays, so the same row is tried in the
        // next column.
        if (std::fabs(rows[best][col]) <= 1e-9) continue;
        std::swap(rows[best], rows[size_t(rank)]);
        const std::vector<double> &p = rows[size_t(rank)];
        for (size_t i = size_t(rank) + 1; i < rows.size(); i++) {
            const double f = rows[i][col] / p[col];
            if (f == 0.0) continue;
            for (size_t k = col; k < width; k++) rows[i][k] -= f * p[k];
        }
        rank++;
    }
    return rank;
}

// The parts (present_block_parts) of the blocks around vertex v, each once,
// in ring order.
std::vector<int32_t> vertex_parts(solver_state *s, int32_t v, const std::vector<int32_t> &part) {
    std::vector<int32_t> parts;
    const int32_t first = s->vertices[v].first_side;
    // A vertex without sides has an empty list, which stress_check_enough_conditions skips.
    if (first < 0) return parts;
    int32_t side = first;
    uint32_t steps = 0;
    do {
        const int32_t b = model_side_at(s, side).block;
        // Sides without a block and blocks with a negative part are left out; the search keeps a
        // part that meets the vertex through several blocks from being listed twice.
        if (b >= 0 && part[size_t(b)] >= 0 &&
            std::find(parts.begin(), parts.end(), part[size_t(b)]) == parts.end())
            parts.push_back(part[size_t(b)]);
        side = model_side_at(s, side).next;
    } while (side != first && ++steps <= 2 * s->edges.count);
    return parts;
}

}  // namespace

// The rigid motions of the present model. Each part of blocks joined through
// shared edges moves rigidly by (t_x - theta Y, t_y + theta X), X and Y its
// points' offsets from the part's centre over its extent (so that all the
// unknowns are of one size); an axisymmetric part only by t_x along the
// axis. A vertex shared by several parts makes their displacements there
// equal (two rows per further part, one in axisymmetric problems), and each
// prescribed component and each spring of positive stiffness asks the
// displacement of the vertex to be 0. The model is held when these rows
// leave no motion free: their rank is the number of unknowns.
void stress_check_enough_conditions(solver_state *s) {
    int32_t parts = 0;
    const std::vector<int32_t> part = present_block_parts(s, &parts);
    if (parts == 0) fail_with_message("Not enough boundary conditions");
    const bool axi = data.form == STRESS_AXISYMMETRIC;
    // The unknowns of part p start at column per_part * p: t_x, t_y and theta in plane problems,
    // t_x alone in axisymmetric ones.
    const size_t per_part = axi ? 1 : 3;
    const size_t width = per_part * size_t(parts);
    std::vector<std::vector<int32_t>> at(s->vertices.count);
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & SV_PRESENT) at[v] = vertex_parts(s, int32_t(v), part);
    // Each part's extent.
    std::vector<double> x0(size_t(parts), 1e300), x1(size_t(parts), -1e300);
    std::vector<double> y0(size_t(parts), 1e300), y1(size_t(parts), -1e300);
    for (uint32_t v = 0; v < s->vertices.count; v++)
        for (int32_t p : at[v]) {
            x0[size_t(p)] = std::min(x0[size_t(p)], double(s->vertices[v].x));
            x1[size_t(p)] = std::max(x1[size_t(p)], double(s->vertices[v].x));
            y0[size_t(p)] = std::min(y0[size_t(p)], double(s->vertices[v].y));
            y1[size_t(p)] = std::max(y1[size_t(p)], double(s->vertices[v].y));
        }
    // Adds sign times component c (0 x, 1 y) of part p's motion at vertex v.
    auto add_motion = [&](std::vector<double> &row, int32_t p, uint32_t v, int c, double sign) {
        const size_t k = per_part * size_t(p), q = size_t(p);
        row[k + size_t(c)] += sign;
        if (axi) return;
        // The larger side of the part's box scales both offsets, and the floor of 1e-30 avoids a
        // division by zero when its vertices coincide. For a box from (0, 0) to (4, 2), the vertex
        // (4, 2) has the offsets 0.5 and 0.25, so its x row is (1, 0, -0.25) and its y row (0, 1,
        // 0.5).
        const double scale = std::max({x1[q] - x0[q], y1[q] - y0[q], 1e-30});
        const double x = (double(s->vertices[v].x) - 0.5 * (x0[q] + x1[q])) / scale;
        const double y = (double(s->vertices[v].y) - 0.5 * (y0[q] + y1[q])) / scale;
        row[k + 2] += sign * (c == 0 ? -y : x);
    };
    std::vector<std::vector<double>> rows;
    const int components = axi ? 1 : 2;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        if (at[v].empty()) continue;
        const int32_t p0 = at[v][0];
        // Each further part is tied to the first one, not to every other: three parts at a plane
        // vertex give four rows, which already make all three displacements equal.
        for (size_t q = 1; q < at[v].size(); q++)
            for (int c = 0; c < components; c++) {
                std::vector<double> row(width, 0.0);
                add_motion(row, p0, v, c, 1.0);
                add_motion(row, at[v][q], v, c, -1.0);
                rows.push_back(std::move(row));
            }
        const uint8_t f = s->vertices[v].flags;
        // A spring holds the components whose stiffness is positive.
        bool spring_x = false, spring_y = false;
        if ((f & SV_SPRING) && s->vertices[v].label >= 0) {
            const stress_vertex_data &d = data.vertices[s->vertices[v].label];
            spring_x = d.spring_x[0] > 0.0f;
            spring_y = d.spring_y[0] > 0.0f;
        }
        // SV_SUPPORT counts for both components here, which is right just after
        // stress_check_dirichlet_conflicts has reduced it to vertices with both prescribed. Before
        // that step, a vertex fixed in x alone would seem to hold y as well.
        const bool held[2] = {(f & (SV_SUPPORT | SV_ONLY_X)) || spring_x,
                              (f & (SV_SUPPORT | SV_ONLY_Y)) || spring_y};
        for (int c = 0; c < components; c++) {
            if (!held[c]) continue;
            std::vector<double> row(width, 0.0);
            // One row on the first part is enough, because the rows above pass the restraint on to
            // the other parts at the vertex. The prescribed value itself plays no role.
            add_motion(row, p0, v, c, 1.0);
            rows.push_back(std::move(row));
        }
    }
    // A single plane part needs rank 3. A vertex fixed in both components gives 2; a second one at
    // the same height adds the third if it fixes y, but nothing if it fixes x, since its row then
    // repeats the first one's.
    if (rows_rank(std::move(rows), width) < int(width))
        fail_with_message("Not enough boundary conditions");
}
