// The element terms of nonlinear heat transfer statics (see heat_terms.h).
#include "solvers/heatiter/heat_terms.h"

#include <cmath>

#include "lib/error.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/newton/material_curve.h"

namespace {

// Both tables are indexed by the same block data index, so curve_data_reserve must have sized them
// before this runs. The callback returns the bytes it has taken from the chunk, 0 for one it
// leaves unread.
void read_heat_block_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    block_label_data &d = s->block_data[index];
    block_curves &c = curve_table()[size_t(index)];
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int id, int32_t length, uint16_t tag) -> int32_t {
        const bool curve = curve_chunk_tag(tag);
        switch (id) {
            case 0:
                return read_material_chunk(f, length, tag, false, HEAT_CONDUCTIVITY_CURVE, &d,
                                           &c.material);
            case 20:
                d.flags |= BLOCK_DATA_SOURCE;
                if (curve) {
                    d.flags |= HEAT_SOURCE_CURVE;
                    return read_curve(f, length, false, &c.source);
                }
                // A plain number after a curve withdraws the curve flag, so the last source chunk
                // of a label decides which form is used.
                d.flags &= uint8_t(~HEAT_SOURCE_CURVE);
                return read_chunk_floats(f, length, &d.source, 1);
            default:
                return 0;
        }
    });
}

// ---------------------------------------------------------------------------
// Element terms

struct heat_block {
    field_levels *lv;
    int32_t b;
    int32_t data;  // block data index
    bool k_curve, q_curve, has_source;
    material_curve k, q;
    field_material constant{};
    double source = 0.0;
    bool axisymmetric;
};

struct heat_triangle {
    double coupling;     // the conduction coupling of R and S, weight included
    field_material mat;  // the conductivity used
    double weight;       // w
    double mean;         // mean temperature
};

// Evaluates the conductivity once per triangle, at the mean of its three current temperatures:
// 300, 330 and 360 give k at 330. The signed d goes to field_coupling as it is; the radius weight
// is multiplied in here, so callers must not apply it to the coupling again.
heat_triangle triangle_terms(const heat_block &h, int r, int s, int t, field_point pr,
                             field_point ps, field_point pt, double d) {
    heat_triangle tri{};
    tri.mean = (newton_block_value(h.lv, h.b, r) + newton_block_value(h.lv, h.b, s) +
                newton_block_value(h.lv, h.b, t)) /
               3.0;
    tri.weight = h.axisymmetric ? field_centroid_radius(pr, ps, pt) : 1.0;
    if (h.k_curve) {
        // A curve can leave the valid range between or before its points, so each value is checked
        // here at the temperature reached; an unusable one ends the run with the block's label.
        const double k =
            curve_material_value(h.data, eval_conductivity_curve(h.k, tri.mean).value);
        tri.mat = {k, k};
    } else {
        tri.mat = h.constant;
    }
    tri.coupling = field_coupling(pr, ps, pt, d, tri.mat) * tri.weight;
    return tri;
}

// The source curve's load (to each end) and mass coefficient of a triangle.
void source_curve_terms(const heat_block &h, const heat_triangle &tri, double d, double *load,
                        double *mass) {
    // The triangle's source is q times the area |d| / 2. Its three mesh edges have six ends, so
    // each end gets a sixth: with |d| = 24, w = 1 and q = 3 that is 6, and six times 6 is 36 = 12
    // * 3. The mass is the consistent matrix's off-diagonal entry; a node collects it from two
    // edges of the triangle, which makes up its diagonal.
    const curve_eval q = eval_source_curve(h.q, tri.mean);
    *load = std::fabs(d) * tri.weight * q.value / 12.0;
    *mass = std::fabs(d) * tri.weight * q.derivative / 24.0;
}

// Adds one mesh edge's share of the block's matrix and residual. A boundary edge has one triangle
// and writes to the chain fields of its ends; an interior edge sums two triangles and writes to
// the node and edge records.
void heat_mesh_edge(heat_block &h, const newton_mesh_edge &me) {
    block_buffer &bb = h.lv->block;
    const heat_triangle t1 = triangle_terms(h, me.r, me.s, me.t1, me.pr, me.ps, me.p1, me.d1);
    double load_r = 0.0, load_s = 0.0;
    // A curve source is left out here because its load is worked out per triangle below; taking
    // both would count it twice.
    if (h.has_source && !h.q_curve) newton_volume_loads(h.lv->kind, me, h.source, &load_r, &load_s);
    if (me.boundary) {
        const double g = field_chain_part(me.pr, me.ps, me.d1, t1.mat) * t1.weight;
        double mass = 0.0;
        if (h.q_curve) {
            source_curve_terms(h, t1, me.d1, &load_r, &mass);
            load_s = load_r;
        }
        // The same coupling is passed for the matrix and for the residual, since the slope of k is
        // not used.
        newton_add_mesh_edge(h.lv, me, g, t1.coupling, t1.coupling, load_r, load_s);
        // The source's slope through the consistent mass, in the chain.
        newton_add(bb.boundary[size_t(me.r)].chain_diagonal, -mass);
        newton_add(bb.boundary[size_t(me.s)].chain_diagonal, -mass);
        // The link is added once, under R, while each end has a diagonal of its own. The mass is
        // never positive, so subtracting it can only raise these entries.
        newton_add(bb.boundary[size_t(me.r)].chain_link, -mass);
        return;
    }
    // The second triangle has its own mean temperature, and with a curve its own conductivity, so
    // the couplings are summed rather than one being doubled.
    const heat_triangle t2 = triangle_terms(h, me.r, me.s, me.t2, me.pr, me.ps, me.p2, me.d2);
    const double v = t1.coupling + t2.coupling;
    double mass = 0.0;
    if (h.q_curve) {
        double l1, m1, l2, m2;
        source_curve_terms(h, t1, me.d1, &l1, &m1);
        source_curve_terms(h, t2, me.d2, &l2, &m2);
        load_r = load_s = l1 + l2;
        mass = m1 + m2;
    }
    newton_add_mesh_edge(h.lv, me, 0.0, v, v, load_r, load_s);
    newton_add(bb.nodes[size_t(me.r)].diagonal, -mass);
    newton_add(bb.nodes[size_t(me.s)].diagonal, -mass);
    newton_add(me.edge->coefficient, -mass);
}

// Gathers what is constant over the block, runs heat_mesh_edge over its mesh edges, and only then
// takes the interior residual, which needs the sums of all of them.
double heat_assemble_block(field_levels *lv, int32_t b) {
    solver_state *s = lv->s;
    const model_block &blk = s->blocks[b];
    const block_label_data &data = s->block_data[blk.label];
    const block_curves &curves = curve_table()[size_t(blk.label)];
    heat_block h{};
    h.lv = lv;
    h.b = b;
    h.data = blk.label;
    h.k_curve = (blk.flags & HEAT_CONDUCTIVITY_CURVE) != 0;
    h.has_source = (blk.flags & BLOCK_SOURCE) != 0;
    // The curve flag counts only together with a source on the block; without one, neither form
    // adds a load.
    h.q_curve = h.has_source && (blk.flags & HEAT_SOURCE_CURVE);
    h.k = curves.material;
    h.q = curves.source;
    h.source = h.has_source ? double(data.source) : 0.0;
    h.axisymmetric = lv->kind.problem_class == FIELD_AXISYMMETRIC;
    if (!h.k_curve && !field_material_of(lv->kind, data.material_x, data.material_y, &h.constant))
        raise_error_code(ERR_UNKNOWN);  // checked before the build
    newton_each_mesh_edge(lv, [&](const newton_mesh_edge &me) { heat_mesh_edge(h, me); });
    return newton_interior_residual(lv);
}

// Convection in residual form and radiation along edge e's segments.
void heat_edge_terms(field_levels *lv, int32_t e) {
    solver_state *s = lv->s;
    const model_edge &edge = s->edges[e];
    // The label test comes before the lookup because a negative label is no index into edge_data.
    if (!(edge.flags & EDGE_THIRD_KIND) || edge.label < 0) return;
    const edge_label_data &d = s->edge_data[edge.label];
    const double t0 = d.coef[EDGE_T0], alpha = d.coef[EDGE_ALPHA], beta = d.coef[EDGE_BETA];
    const bool axisymmetric = lv->kind.problem_class == FIELD_AXISYMMETRIC;
    std::vector<edge_node> &c = lv->chain;
    // The chain holds both end vertices, so n counts the nodes between them and there are n + 1
    // segments: 5 entries give n = 3 and k = 0 to 3, the last segment ending at entry 4.
    const int32_t n = int32_t(c.size()) - 2;
    const double t04 = t0 * t0 * t0 * t0;
    for (int32_t k = 0; k <= n; k++) {
        edge_node &p = c[size_t(k)];
        edge_node &q = c[size_t(k) + 1];
        double u = newton_chain_value(s, e, k), w = newton_chain_value(s, e, k + 1);
        const double length = std::hypot(double(q.x) - double(p.x), double(q.y) - double(p.y));
        const double ws = axisymmetric ? 0.5 * (double(p.y) + double(q.y)) : 1.0;
        if (alpha != 0.0) {
            // Takes out alpha T for T linear along the segment. With alpha * length * ws = 6, nn
            // is 2; u = 10 and w = 20 take 40 from p and 50 from q, together 6 times the mean 15.
            const double nn = alpha * length * ws / 3.0;
            newton_add(p.rhs, -nn * (u + 0.5 * w));
            newton_add(q.rhs, -nn * (w + 0.5 * u));
        }
        if (beta != 0.0) {
            const double a = beta * length * ws / 30.0;
            // At two zero temperatures every derivative below would vanish and radiation would add
            // nothing to the matrix. Using 1 gives diagonals of 40a and a link of 20a. This must
            // stay after the convection terms, which need the real values.
            if (u == 0.0 && w == 0.0) u = w = 1.0;
            const double u2 = u * u, w2 = w * w;
            // The weights 5, 4, 3, 2, 1 sum to 15, so at u = w = T0 the load is exactly 0.
            newton_add(p.rhs, a * (15.0 * t04 - (5.0 * u2 * u2 + 4.0 * u2 * u * w + 3.0 * u2 * w2 +
                                                 2.0 * u * w2 * w + w2 * w2)));
            newton_add(q.rhs, a * (15.0 * t04 - (u2 * u2 + 2.0 * u2 * u * w + 3.0 * u2 * w2 +
                                                 4.0 * u * w2 * w + 5.0 * w2 * w2)));
            newton_add(p.chain_diagonal,
                       a * (20.0 * u2 * u + 12.0 * u2 * w + 6.0 * u * w2 + 2.0 * w2 * w));
            newton_add(q.chain_diagonal,
                       a * (2.0 * u2 * u + 6.0 * u2 * w + 12.0 * u * w2 + 20.0 * w2 * w));
            // The derivative of p's load by w equals that of q's load by u, so one link serves
            // both ends.
            newton_add(p.chain_link,
                       a * (4.0 * u2 * u + 6.0 * u2 * w + 6.0 * u * w2 + 4.0 * w2 * w));
        }
    }
}

// The prescribed temperatures' mean, or the ambient temperatures' of the
// convection and radiation edges, or 0.
double heat_start_value(solver_state *s) {
    double mean;
    // Prescribed temperatures take precedence; the ambient ones are averaged only when there are
    // none.
    if (newton_mean_prescribed(s, &mean)) return mean;
    double sum = 0.0;
    int32_t n = 0;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT) || !(edge.flags & EDGE_THIRD_KIND) || edge.label < 0)
            continue;
        const edge_label_data &d = s->edge_data[edge.label];
        // An edge with both coefficients 0 exchanges no heat, so its T0 must not shift the mean.
        // Edges count equally whatever their length: 300 and 340 give 320.
        if (d.coef[EDGE_ALPHA] > 0.0f || d.coef[EDGE_BETA] > 0.0f) {
            sum += d.coef[EDGE_T0];
            n++;
        }
    }
    return n > 0 ? sum / n : 0.0;
}

}  // namespace

const label_data_readers heat_data_readers = {
    curve_data_reserve,
    {read_heat_block_fields, read_edge_data_fields, read_vertex_data_fields},
};

// The label names are stored before the material checks and the assembly, because
// curve_material_value quotes them when it fails.
void heat_check_model(solver_state *s) {
    check_mesh_and_conditions(s);
    curve_keep_label_names(s);
    newton_check_block_materials(s, HEAT_CONDUCTIVITY_CURVE, nullptr);
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT) || !(edge.flags & EDGE_THIRD_KIND)) continue;
        const edge_label_data &d = s->edge_data[edge.label];
        // Written as a negated comparison so that a NaN is refused as well as a negative number.
        if (!(d.coef[EDGE_ALPHA] >= 0.0f) || !(d.coef[EDGE_BETA] >= 0.0f) ||
            !std::isfinite(d.coef[EDGE_T0]) || !std::isfinite(d.coef[EDGE_ALPHA]) ||
            !std::isfinite(d.coef[EDGE_BETA]))
            fail_with_message("The edge labelled '%s' has a negative convection coefficient",
                              newton_label_name(s, LABEL_EDGE, edge.label));
    }
}

const newton_terms heat_terms = {heat_assemble_block, heat_edge_terms, heat_start_value};
