#include "solvers/common/solver_checks.h"

#include <cfloat>
#include <cmath>
#include <numeric>

#include "solvers/common/solver_frame.h"

void check_mesh_and_conditions(solver_state *s) {
    uint64_t nodes = 0;
    bool any_present_block = false;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        if (!(s->blocks[b].flags & BLOCK_PRESENT)) continue;
        nodes += s->blocks[b].interior_nodes;
        any_present_block = true;
    }
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (s->edges[e].flags & EDGE_PRESENT) nodes += s->edges[e].node_count;
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (s->vertices[v].flags & VERTEX_PRESENT) nodes++;
    if (nodes > s->limits.node_limit)
        fail_with_message("Mesh limit (%ld nodes) exceeded", static_cast<long>(s->limits.node_limit));
    if (!any_present_block) fail_with_message("None labelled block");

    const uint8_t edge_conditions = EDGE_DIRICHLET | EDGE_SURFACE_SOURCE | EDGE_THIRD_KIND;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT) && (edge.flags & edge_conditions)) {
            edge.flags &= static_cast<uint8_t>(~edge_conditions);
            edge.label = -1;
        }
    }
    const uint8_t vertex_conditions = VERTEX_DIRICHLET | VERTEX_POINT_SOURCE;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & VERTEX_PRESENT) && (vertex.flags & vertex_conditions)) {
            vertex.flags &= static_cast<uint8_t>(~vertex_conditions);
            vertex.label = -1;
        }
        if ((vertex.flags & VERTEX_DIRICHLET) && (vertex.flags & VERTEX_CONST_GROUP)) {
            switch (s->problem.type) {
            case PROBLEM_ELECTROSTATICS:
                fail_with_message("'U = const' and Dirichlet edges cannot contact");
            case PROBLEM_MAGNETOSTATICS:
                fail_with_message("'Zero flux' and Dirichlet edges cannot contact");
            default:
                fail_with_message("'T = const' and 'first kind condition' edges cannot contact");
            }
        }
    }
}

// The law's terms at (x, y) and their sum, in double: the value, and the size
// of its terms (the scale of the rounding in the value).
struct law_value {
    double value;
    double scale;
};

static law_value edge_law_at(const solver_state *s, float x, float y, int32_t index) {
    if (index < 0) return {0.0, 0.0};
    const edge_label_data &d = s->edge_data[index];
    if (!(d.flags & EDGE_DATA_LAW)) return {0.0, 0.0};
    const double u0 = d.coef[EDGE_U0], a = d.coef[EDGE_A], b = d.coef[EDGE_B];
    double t1, t2;
    if (problem_is_axisymmetric_magnetostatics(s->problem)) {
        // The law is one for r A, the radius being y.
        t1 = double{y} * a * x;
        t2 = double{y} * 0.5 * b * y;
    } else {
        t1 = a * x;
        t2 = b * y;
    }
    return {u0 + t1 + t2, std::fabs(u0) + std::fabs(t1) + std::fabs(t2)};
}

float edge_dirichlet_value(const solver_state *s, float x, float y, int32_t index) {
    return static_cast<float>(edge_law_at(s, x, y, index).value);
}

// Two prescribed values disagree when they differ by more than 0.5 % of their
// sum. Values that should be equal near zero (a law such as 1 - x at x = 1)
// differ by the rounding of their terms, which the relative test alone would
// call a conflict; differences within a few float roundings of the terms' size
// are accepted.
static bool dirichlet_values_conflict(const law_value &a, const law_value &c) {
    const double difference = std::fabs(c.value - a.value);
    const double rounding = 64.0 * FLT_EPSILON * (a.scale + c.scale);
    return difference > 0.005 * std::fabs(a.value + c.value) && difference > rounding;
}

void check_dirichlet_conflicts(solver_state *s) {
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & VERTEX_DIRICHLET)) continue;
        bool have = false;
        law_value a = {0.0, 0.0};
        if (vertex.label >= 0 && (s->vertex_data[vertex.label].flags & VERTEX_DATA_VALUE)) {
            a.value = s->vertex_data[vertex.label].value;
            a.scale = std::fabs(a.value);
            have = true;
        }
        const int32_t first = vertex.first_side;
        int32_t side = first;
        if (first >= 0) {
            do {
                const model_edge &edge = s->edges[side_edge(side)];
                if (edge.flags & EDGE_DIRICHLET) {
                    law_value c = edge_law_at(s, vertex.x, vertex.y, edge.label);
                    if (have && dirichlet_values_conflict(a, c))
                        fail_with_message("Dirichlet conditions conflict at (%g, %g)",
                                          static_cast<double>(vertex.x),
                                          static_cast<double>(vertex.y));
                    a = c;
                    have = true;
                }
                side = model_side_at(s, side).next;
            } while (side != first);
        }
        if (!have && first >= 0) {
            // Made Dirichlet by the label of an edge that takes no part (its
            // condition is gone, its law is kept): that law gives the value.
            side = first;
            do {
                const model_edge &edge = s->edges[side_edge(side)];
                if (!(edge.flags & EDGE_PRESENT) && edge.law_data >= 0) {
                    a = edge_law_at(s, vertex.x, vertex.y, edge.law_data);
                    have = true;
                    break;
                }
                side = model_side_at(s, side).next;
            } while (side != first);
        }
        // Otherwise only the axis rule made it Dirichlet, and r A is 0 on the axis.
        vertex.prescribed = static_cast<solver_value>(static_cast<float>(have ? a.value : 0.0));
    }
}

// The root of x in a forest of parent links, halving the paths on the way.
static int32_t parts_root(std::vector<int32_t> &parent, int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

std::vector<int32_t> present_model_parts(solver_state *s, int32_t *part_count) {
    const int32_t nv = static_cast<int32_t>(s->vertices.count);
    std::vector<int32_t> parent(nv);
    std::iota(parent.begin(), parent.end(), 0);
    for (uint32_t e = 0; e < s->edges.count; e++) {
        if (!(s->edges[e].flags & EDGE_PRESENT)) continue;
        int32_t a = parts_root(parent, edge_start_vertex(s, static_cast<int32_t>(e)));
        int32_t b = parts_root(parent, edge_end_vertex(s, static_cast<int32_t>(e)));
        if (a != b) parent[b] = a;
    }
    std::vector<int32_t> part(nv, -1), number(nv, -1);
    int32_t count = 0;
    for (int32_t v = 0; v < nv; v++) {
        if (!(s->vertices[v].flags & VERTEX_PRESENT)) continue;
        int32_t root = parts_root(parent, v);
        if (number[root] < 0) number[root] = count++;
        part[v] = number[root];
    }
    if (part_count) *part_count = count;
    return part;
}

std::vector<int32_t> present_block_parts(solver_state *s, int32_t *part_count) {
    const int32_t nb = static_cast<int32_t>(s->blocks.count);
    std::vector<int32_t> parent(static_cast<size_t>(nb));
    std::iota(parent.begin(), parent.end(), 0);
    auto present = [&](int32_t b) {
        return b >= 0 && b < nb && (s->blocks[b].flags & BLOCK_PRESENT);
    };
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        const int32_t b0 = edge.sides[0].block, b1 = edge.sides[1].block;
        if (!(edge.flags & EDGE_PRESENT) || !present(b0) || !present(b1)) continue;
        int32_t a = parts_root(parent, b0), b = parts_root(parent, b1);
        if (a != b) parent[size_t(b)] = a;
    }
    std::vector<int32_t> part(static_cast<size_t>(nb), -1), number(static_cast<size_t>(nb), -1);
    int32_t count = 0;
    for (int32_t b = 0; b < nb; b++) {
        if (!present(b)) continue;
        int32_t root = parts_root(parent, b);
        if (number[size_t(root)] < 0) number[size_t(root)] = count++;
        part[size_t(b)] = number[size_t(root)];
    }
    if (part_count) *part_count = count;
    return part;
}

namespace {

void check_enough_conditions_by(solver_state *s, bool radiation_fixes) {
    // A part of the model that nothing fixes leaves its potential free: the
    // system would be singular. So every part needs its own condition.
    int32_t parts = 0;
    std::vector<int32_t> part = present_model_parts(s, &parts);
    std::vector<bool> fixed(static_cast<size_t>(parts), false);
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if ((edge.flags & EDGE_PRESENT) && (edge.flags & EDGE_THIRD_KIND) && edge.label >= 0 &&
            (s->edge_data[edge.label].coef[EDGE_ALPHA] > 0.0f ||
             (radiation_fixes && s->edge_data[edge.label].coef[EDGE_BETA] > 0.0f)))
            fixed[part[edge_start_vertex(s, static_cast<int32_t>(e))]] = true;
    }
    for (uint32_t v = 0; v < s->vertices.count; v++)
        if (part[v] >= 0 && (s->vertices[v].flags & VERTEX_DIRICHLET)) fixed[part[v]] = true;
    if (parts == 0) fail_with_message("Not enough boundary conditions");
    for (int32_t p = 0; p < parts; p++)
        if (!fixed[p]) fail_with_message("Not enough boundary conditions");
}

}  // namespace

void check_enough_conditions(solver_state *s) {
    check_enough_conditions_by(s, false);
}

void check_enough_conditions_with_radiation(solver_state *s) {
    check_enough_conditions_by(s, true);
}
