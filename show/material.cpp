/*
 * Turns a stored field vector into the derived vector and the displayed property, using one
 * current material kept in show_state. select_block_material loads that material; flux_from_field
 * and material_property_at then read it through material_coefficients, which evaluates the curve
 * for a nonlinear block. A block must therefore be selected before either is called.
 */
#include "show/material.h"

#include <algorithm>
#include <cmath>

#include "show/show_state.h"

void forget_block_material() {
    show_state.material = current_material{-1, {0, 0}, 0, 0, nullptr, {0, 0}};
}

void select_block_material(int16_t block) {
    current_material &m = show_state.material;
    // The block index is the only key, so reloaded materials under the same index need
    // forget_block_material first.
    if (block == m.block && block >= 0) return;
    forget_block_material();
    m.block = block;
    if (block < 0) return;
    const view_block &b = show_state.blocks[block];
    if (!(b.flags & VB_ACTIVE) || b.material < 0) return;
    const label_material &lm = show_state.materials[b.material];
    // Set before the nonlinear return, so that a magnet with a curve keeps its coercive force.
    if (show_state.class_index == CLASS_MAGNETIC) {
        m.coercive[0] = lm.coercive[0];
        m.coercive[1] = lm.coercive[1];
    }
    if (b.flags & VB_NONLINEAR) {
        m.nonlinear = 1;
        m.curve_count = lm.curve_count;
        m.curve = lm.curve;
        return;
    }
    m.coefficient[0] = lm.property[0];
    m.coefficient[1] = lm.property[1];
}

int find_curve_segment(double x) {
    const current_material &m = show_state.material;
    int last = m.curve_count - 1;
    if (last <= 0 || x >= m.curve[last].x) return last > 0 ? last : 0;
    // Keeps x below curve[high].x. With four points and x between points 1 and 2, low..high goes
    // 0..3, 1..3, 1..2 and gives 1; x below the first point gives 0.
    int low = 0, high = last;
    while (high - low > 1) {
        int middle = low + (high - low) / 2;
        if (x < m.curve[middle].x)
            high = middle;
        else
            low = middle;
    }
    return low;
}

double show_curve_value(double x) {
    const current_material &m = show_state.material;
    if (m.curve_count <= 0 || !m.curve) return 0.0;
    const view_curve_point &first = m.curve[0];
    bool heat = show_state.class_index == CLASS_HEAT;
    if (heat && x <= first.x) return first.y + first.c1 * (x - first.x);
    // Avoids dividing by zero in f / x.
    if (!heat && x == 0.0) return first.c1;
    const view_curve_point &p = m.curve[find_curve_segment(x)];
    // The cubic is in the distance from the segment's start, not in x itself.
    double t = x - p.x;
    double f = p.y + t * (p.c1 + t * (p.c2 + t * p.c3));
    return heat ? f : f / x;
}

// The two coefficients at the node: the material's, or the curve's at the
// node's value (heat) or at the field modulus (the other classes).
static void material_coefficients(double value, const float field[2], double c[2]) {
    const current_material &m = show_state.material;
    if (m.nonlinear) {
        double at = show_state.class_index == CLASS_HEAT ? value : std::hypot(field[0], field[1]);
        // A curve is isotropic: both axes share one coefficient.
        c[0] = c[1] = show_curve_value(at);
    } else {
        c[0] = m.coefficient[0];
        c[1] = m.coefficient[1];
    }
}

show_vector flux_from_field(double value, const float field[2]) {
    double c[2];
    material_coefficients(value, field, c);
    const double *hc = show_state.material.coercive;
    return show_vector{field[0] * c[0] - hc[0], field[1] * c[1] - hc[1]};
}

double material_property_at(double value, const float field[2]) {
    double c[2];
    material_coefficients(value, field, c);
    switch (show_state.class_index) {
        case CLASS_MAGNETIC: {
            // Of an orthotropic material the larger permeability is shown: the
            // smaller reluctivity.
            double a = std::min(c[0], c[1]);
            return a != 0.0 ? SHOW_INV_MU0 / a : 0.0;
        }
        case CLASS_ELECTRIC:
            return std::max(c[0], c[1]) * SHOW_INV_EPS0;
        default:
            return std::max(c[0], c[1]);
    }
}
