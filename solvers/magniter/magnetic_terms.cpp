// The element terms of nonlinear magnetostatics (see magnetic_terms.h).
#include "solvers/magniter/magnetic_terms.h"

#include <cmath>

#include "lib/error.h"
#include "solvers/common/solver_checks.h"
#include "solvers/common/solver_frame.h"
#include "solvers/newton/material_curve.h"

namespace {

// As for heat, the callback returns the bytes taken. The material is read with the B-H rule on, so
// a curve must begin at B = 0.
void read_magnetic_block_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    block_label_data &d = s->block_data[index];
    block_curves &c = curve_table()[size_t(index)];
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int id, int32_t length, uint16_t tag) -> int32_t {
        float v[2];
        switch (id) {
            case 0:
                return read_material_chunk(f, length, tag, true, MAGNETIC_BH_CURVE, &d,
                                           &c.material);
            case 20:
                d.flags |= BLOCK_DATA_SOURCE;
                return read_chunk_floats(f, length, &d.source, 1);
            case 40:
                read_chunk_floats(f, length, v, 2);
                d.coercive_x = v[0];
                d.coercive_y = v[1];
                d.flags |= BLOCK_DATA_COERCIVE;
                return 8;
            default:
                return 0;
        }
    });
}

// The edge chunks of magnetostatics: a convection chunk (tag 120) is skipped,
// so that its numbers never take the places of a law's.
void read_magnetic_edge_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    edge_label_data &d = s->edge_data[index];
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int id, int32_t length) -> int32_t {
        switch (id) {
            case 100:
                d.flags |= EDGE_DATA_LAW;
                // Fills three consecutive coefficients from EDGE_U0 on, so the order of those
                // indices must match the chunk.
                return read_chunk_floats(f, length, &d.coef[EDGE_U0], 3, FLOAT_BOUND_BOUNDARY);
            case 110:
                d.flags |= EDGE_DATA_SURFACE;
                return read_chunk_floats(f, length, &d.coef[EDGE_SURFACE], 1,
                                         FLOAT_BOUND_BOUNDARY);
            case 140:
                // The presence of this chunk is the whole information; no number is read from it.
                d.flags |= EDGE_DATA_CONST;
                return 0;
            default:
                return 0;
        }
    });
}

// ---------------------------------------------------------------------------
// Element terms

struct magnetic_block {
    field_levels *lv;
    int32_t b;
    int32_t data;  // block data index
    bool curve, magnet, has_source;
    material_curve bh;
    field_material constant{};
    double hx = 0, hy = 0, current = 0;
    bool axisymmetric;
};

// For a constant material all three describe the same reluctivity; on a curve they differ, since
// the residual needs nu itself while the matrix and the chain need its slope too.
struct magnetic_triangle {
    double coupling;       // with nu: the residual's
    double matrix;         // the correction system's
    field_material chain;  // the material of the chain part
};

// The terms of R and S in the triangle (R, S, T) of twice the signed area d.
magnetic_triangle triangle_terms(const magnetic_block &m, int r, int s, int t, field_point pr,
                                 field_point ps, field_point pt, double d) {
    magnetic_triangle tri{};
    // Constant blocks need neither the potentials nor the gradient, and skip the curve evaluation.
    if (!m.curve) {
        tri.coupling = tri.matrix = field_coupling(pr, ps, pt, d, m.constant);
        tri.chain = m.constant;
        return tri;
    }
    // Counter-clockwise order a, b, c; beta_i = (y_j - y_k, x_k - x_j).
    field_point p[3] = {pr, ps, pt};
    double u[3] = {newton_block_value(m.lv, m.b, r), newton_block_value(m.lv, m.b, s),
                   newton_block_value(m.lv, m.b, t)};
    int order[3] = {0, 1, 2};
    // A negative d means R, S, T run clockwise; swapping the first two makes the order
    // counter-clockwise. The results are still stored by original node, so beta[0] is R's and
    // beta[1] is S's in either case.
    if (d < 0.0) order[0] = 1, order[1] = 0;
    double beta[3][2];
    for (int i = 0; i < 3; i++) {
        const field_point &pj = p[order[(i + 1) % 3]], &pk = p[order[(i + 2) % 3]];
        beta[order[i]][0] = pj.y - pk.y;
        beta[order[i]][1] = pk.x - pj.x;
    }
    const double area2 = std::fabs(d);
    // For R (0,0), S (1,0), T (0,1), d is 1 and the betas are (-1,-1), (1,0), (0,1). Potentials 0,
    // 2, 0 give the gradient (2, 0), hence sq = 4 in a plane problem.
    double gx = 0.0, gy = 0.0;
    for (int i = 0; i < 3; i++) {
        gx += u[i] * beta[i][0];
        gy += u[i] * beta[i][1];
    }
    gx /= area2;
    gy /= area2;
    // The unknown is r A here, so its gradient has to be divided by the radius to give B before
    // the curve is looked up.
    if (m.axisymmetric) {
        const double rc = field_centroid_radius(pr, ps, pt);
        gx /= rc;
        gy /= rc;
    }
    const double sq = gx * gx + gy * gy;
    // H(B) at or below 0 for a B above 0 is no material.
    const curve_eval nu = eval_reluctivity_curve(m.bh, sq);
    // Called for its check alone: an unusable reluctivity stops the run under the block's label.
    curve_material_value(m.data, nu.value);
    tri.coupling = field_coupling(pr, ps, pt, d, {nu.value, nu.value});
    const double gr = gx * beta[0][0] + gy * beta[0][1];
    const double gs = gx * beta[1][0] + gy * beta[1][1];
    // In the plane example above gr = -2 and gs = 2, so a dnu/ds of 0.5 raises the entry by 2 over
    // the coupling.
    tri.matrix = tri.coupling - nu.derivative * gr * gs / area2;
    // Where the slope was not limited by eval_reluctivity_curve, this equals dH/dB, as nu = H / B
    // and s = B * B.
    const double differential = nu.value + 2.0 * sq * nu.derivative;
    tri.chain = {differential, differential};
    return tri;
}

// Unlike heat's centroid weight, this one belongs to the mesh edge, so both triangles share it and
// it is applied here and not in triangle_terms. The loads are passed without it.
void magnetic_mesh_edge(magnetic_block &m, const newton_mesh_edge &me) {
    const double weight = m.axisymmetric ? field_inverse_mid_radius(me.pr, me.ps) : 1.0;
    const magnetic_triangle t1 = triangle_terms(m, me.r, me.s, me.t1, me.pr, me.ps, me.p1, me.d1);
    double load_r = 0.0, load_s = 0.0;
    if (m.has_source) newton_volume_loads(m.lv->kind, me, m.current, &load_r, &load_s);
    if (me.boundary) {
        const double g = field_chain_part(me.pr, me.ps, me.d1, t1.chain) * weight;
        // A coercive force uniform over the block acts only along its boundary, so interior mesh
        // edges get no such load. Both ends receive the same half.
        if (m.magnet) {
            const double load = field_coercive_load(me.pr, me.ps, m.hx, m.hy);
            load_r += load;
            load_s += load;
        }
        // The matrix coupling comes before the residual coupling; swapping them would make the
        // driver converge to a wrong field or not at all.
        newton_add_mesh_edge(m.lv, me, g, t1.matrix * weight, t1.coupling * weight, load_r, load_s);
        return;
    }
    const magnetic_triangle t2 = triangle_terms(m, me.r, me.s, me.t2, me.pr, me.ps, me.p2, me.d2);
    newton_add_mesh_edge(m.lv, me, 0.0, (t1.matrix + t2.matrix) * weight,
                         (t1.coupling + t2.coupling) * weight, load_r, load_s);
}

// Collects the block's data, adds up its mesh edges and then returns the interior residual formed
// from those sums. Source and magnet terms depend on the block's flags, not on the values being
// nonzero.
double magnetic_assemble_block(field_levels *lv, int32_t b) {
    solver_state *s = lv->s;
    const model_block &blk = s->blocks[b];
    const block_label_data &data = s->block_data[blk.label];
    magnetic_block m{};
    m.lv = lv;
    m.b = b;
    m.data = blk.label;
    m.curve = (blk.flags & MAGNETIC_BH_CURVE) != 0;
    m.bh = curve_table()[size_t(blk.label)].material;
    m.has_source = (blk.flags & BLOCK_SOURCE) != 0;
    m.current = m.has_source ? double(data.source) : 0.0;
    m.magnet = (blk.flags & BLOCK_COERCIVE) != 0;
    m.hx = data.coercive_x;
    m.hy = data.coercive_y;
    m.axisymmetric = lv->kind.problem_class == FIELD_AXISYMMETRIC;
    if (!m.curve && !field_material_of(lv->kind, data.material_x, data.material_y, &m.constant))
        raise_error_code(ERR_UNKNOWN);  // checked before the build
    newton_each_mesh_edge(lv, [&](const newton_mesh_edge &me) { magnetic_mesh_edge(m, me); });
    return newton_interior_residual(lv);
}

// A B-H curve must start with a positive slope: the reluctivity at B = 0.
bool initial_slope_positive(std::span<const curve_segment> c) {
    // At B = 0 eval_reluctivity_curve returns this coefficient as the reluctivity, so 0 or less
    // would leave a field-free triangle without a usable material. A NaN fails the comparison too.
    return c[0].c1 > 0.0f;
}

// The model is not consulted; the parameter is there to fit newton_terms.
double magnetic_start_value(solver_state *) {
    return 0.0;
}

}  // namespace

const label_data_readers magnetic_data_readers = {
    curve_data_reserve,
    {read_magnetic_block_fields, read_magnetic_edge_fields, read_vertex_data_fields},
};

// Names are kept before the checks, so that a later failure during assembly can still quote the
// label.
void magnetic_check_model(solver_state *s) {
    check_mesh_and_conditions(s);
    curve_keep_label_names(s);
    newton_check_block_materials(s, MAGNETIC_BH_CURVE, initial_slope_positive);
}

// The empty second entry means that magnetostatics has no nonlinear edge terms.
const newton_terms magnetic_terms = {magnetic_assemble_block, nullptr, magnetic_start_value};
