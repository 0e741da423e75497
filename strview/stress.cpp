#include "strview/stress.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "show/show_state.h"

static stress_material current = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static void clear_material(stress_material &m) {
    m = stress_material{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A stress as the float the point record holds: beyond the float range it
// saturates at the largest float of its sign instead of overflowing. The
// loader refuses a node whose values pass STRESS_BOUND; between nodes a value
// can still grow (an axisymmetric point close to the axis), and saturates.
static double saturated(double v) {
    if (std::isnan(v)) return v;  // isnan first: a comparison with a NaN would trap
    return std::clamp(v, -double(FLT_MAX), double(FLT_MAX));
}

static float saturated_float(double v) {
    return static_cast<float>(saturated(v));
}

void forget_stress_material() {
    clear_material(current);
}

const stress_material &current_stress_material() {
    return current;
}

bool stress_coefficients(const sv_material &m, bool plane_strain, bool axisymmetric,
                         stress_material &out) {
    clear_material(out);
    const double e1 = m.elastic[0], e2 = m.elastic[1], e3 = m.elastic[2];
    const double n12 = m.elastic[3], n13 = m.elastic[4], n23 = m.elastic[5];
    const double a1 = m.thermal[0], a2 = m.thermal[1], a3 = m.thermal[2];
    const double dt = m.thermal[3];
    stress_material r = out;
    // Moduli must be positive (the formulas divide by them) and the stiffness
    // positive definite; anything else is a material without stiffness.
    const bool three = plane_strain || axisymmetric;
    if (!(e1 > 0) || !(e2 > 0) || (three && !(e3 > 0))) return false;
    r.shear = 2.0 * m.elastic[6];
    r.delta_t = dt;
    r.tensile = m.allowable[0];
    r.compressive = m.allowable[1];
    if (!plane_strain && !axisymmetric) {
        double q = 1.0 - e1 * n12 * n12 / e2;
        if (!(q > 0)) return false;
        double v = 1.0 / q;
        r.d11 = e1 * v;
        r.d12 = n12 * e1 * v;
        r.d22 = e2 * v;
        r.t0x = a1 * r.d11 + a2 * r.d12;
        r.t0y = a1 * r.d12 + a2 * r.d22;
    } else {
        double delta = 1.0 - e1 * n12 * n12 / e2 -
                       (e1 * n13 * n13 + e2 * n23 * n23 + 2.0 * e1 * n12 * n13 * n23) / e3;
        if (!(delta > 0)) return false;
        double z = 1.0 / delta;
        r.d11 = e1 * z * (1.0 - e2 * n23 * n23 / e3);
        r.d22 = e2 * z * (1.0 - e1 * n13 * n13 / e3);
        r.d33 = e3 * z * (1.0 - e1 * n12 * n12 / e2);
        r.d12 = e1 * z * (n12 + e2 * n13 * n23 / e3);
        r.d13 = e1 * z * (n13 + n12 * n23);
        r.d23 = e2 * z * (n23 + e1 * n12 * n13 / e2);
        r.t0x = a1 * r.d11 + a2 * r.d12 + a3 * r.d13;
        r.t0y = a1 * r.d12 + a2 * r.d22 + a3 * r.d23;
        r.t0z = a1 * r.d13 + a2 * r.d23 + a3 * r.d33;
    }
    r.s0x = dt * r.t0x;
    r.s0y = dt * r.t0y;
    r.s0z = dt * r.t0z;
    // A coefficient beyond the bound would overflow the stresses of bounded
    // strains even in doubles: such a material has no usable stiffness.
    // isfinite first: an ordered comparison with a NaN would trap.
    for (double c : {r.d11, r.d12, r.d22, r.d13, r.d23, r.d33, r.shear, r.s0x, r.s0y, r.s0z, r.t0x,
                     r.t0y, r.t0z, r.tensile, r.compressive})
        if (!std::isfinite(c) || std::abs(c) > STRESS_COEFFICIENT_BOUND) return false;
    out = r;
    return true;
}

void select_block_stress_material(int16_t block) {
    if (block >= 0 && block == current.block) return;
    clear_material(current);
    if (block < 0 || block >= show_state.blocks.count) return;
    const view_block &b = show_state.blocks[block];
    if (!(b.flags & VB_ACTIVE) || b.material < 0 || b.material >= strview_state.materials.count)
        return;
    stress_material m;
    if (stress_coefficients(strview_state.materials[b.material], strview_state.plane_strain,
                            strview_state.axisymmetric, m)) {
        if (strview_state.thermal_linked) {
            // The load STRFEM applied: a heat-linked block's stress per kelvin
            // of its temperature less dT, none for a block outside the heat
            // problem.
            const bool linked =
                size_t(block) < strview_state.heat_block.size() && strview_state.heat_block[block];
            m.s0x = m.s0y = m.s0z = 0;
            if (!linked) m.t0x = m.t0y = m.t0z = 0;
        } else {
            m.t0x = m.t0y = m.t0z = 0;
        }
        current = m;
    }
    current.block = block;
}

double hoop_strain(const stress_point &p) {
    return p.y == 0 ? p.strain[1] : p.uy / p.y;
}

// The temperature change of a heat-linked block at the point (its t0 are 0
// otherwise, and its s0 under a link).
static double linked_change(const stress_point &p) {
    return p.t - current.delta_t;
}

stress_components stresses_from_strains(const stress_point &p) {
    const stress_material &m = current;
    const double change = linked_change(p);
    double sx = m.d11 * p.strain[0] + m.d12 * p.strain[1] - m.s0x - m.t0x * change;
    double sy = m.d12 * p.strain[0] + m.d22 * p.strain[1] - m.s0y - m.t0y * change;
    double txy = m.shear * p.strain[2];
    if (strview_state.axisymmetric) {
        double et = hoop_strain(p);
        sx += m.d13 * et;
        sy += m.d23 * et;
    }
    return {saturated_float(sx), saturated_float(sy), saturated_float(txy)};
}

double out_of_plane_stress(const stress_point &p) {
    const stress_material &m = current;
    if (!strview_state.plane_strain && !strview_state.axisymmetric) return 0;
    double sz = m.d13 * p.strain[0] + m.d23 * p.strain[1] - m.s0z - m.t0z * linked_change(p);
    if (strview_state.axisymmetric) sz += m.d33 * hoop_strain(p);
    return saturated(sz);
}

principal_pair principal_values_2x2(double a, double b, double c) {
    principal_pair r{};
    double mean = (a + b) * 0.5;
    double radius = std::sqrt(((a - b) * 0.5) * ((a - b) * 0.5) + c * c);
    r.larger = mean + radius;
    r.smaller = mean - radius;
    double dx, dy;
    if (a > b) {
        dx = c;
        dy = r.smaller - a;
    } else {
        dx = r.smaller - b;
        dy = c;
    }
    double length = std::hypot(dx, dy);
    if (length > 0 && std::isfinite(length)) {
        dx /= length;
        dy /= length;
    } else {
        dx = 1;
        dy = 0;
    }
    r.smaller_dir[0] = dx;
    r.smaller_dir[1] = dy;
    r.larger_dir[0] = -dy;
    r.larger_dir[1] = dx;
    return r;
}

void sort3_descending(double &s1, double &s2, double &s3) {
    if (s1 < s2) std::swap(s1, s2);
    if (s2 < s3) std::swap(s2, s3);
    if (s1 < s2) std::swap(s1, s2);
}

double tresca_stress(double a, double b, double c) {
    sort3_descending(a, b, c);
    return a - c;
}

double von_mises_stress(double a, double b, double c) {
    sort3_descending(a, b, c);
    return std::sqrt(((a - b) * (a - b) + (b - c) * (b - c) + (c - a) * (c - a)) * 0.5);
}

// k = tensile / compressive when both make a usable ratio (> 0), else 0.
static double allowable_ratio() {
    if (current.compressive == 0) return 0;
    double k = current.tensile / current.compressive;
    return k > 0 && std::isfinite(k) ? k : 0;
}

double mohr_coulomb_stress(double a, double b, double c) {
    double k = allowable_ratio();
    if (k == 0) return tresca_stress(a, b, c);
    sort3_descending(a, b, c);
    return a - k * c;
}

double drucker_prager_stress(double a, double b, double c) {
    double k = allowable_ratio();
    double vm = von_mises_stress(a, b, c);
    if (k == 0) return vm;
    // The cone sqrt(3 J2) + beta I1 through the uniaxial strengths: tension
    // sigma_t and compression sigma_c both reach sigma_t. von Mises is
    // sqrt(3 J2) already.
    double m = 1.0 / k;
    double i1 = a + b + c;
    return ((m - 1.0) * i1 + (m + 1.0) * vm) / (2.0 * m);
}

point_record13 point_quantities13(const stress_point &p) {
    point_record13 r{};
    stress_components s = stresses_from_strains(p);
    principal_pair pr = principal_values_2x2(s.sx, s.sy, s.txy);
    double sz = out_of_plane_stress(p);
    r.q[SV_UX] = saturated_float(p.ux);
    r.q[SV_UY] = saturated_float(p.uy);
    r.q[SV_DISPLACEMENT] = saturated_float(std::hypot(p.ux, p.uy));
    r.q[SV_SIGMA_X] = saturated_float(s.sx);
    r.q[SV_SIGMA_Y] = saturated_float(s.sy);
    r.q[SV_TAU_XY] = saturated_float(s.txy);
    r.q[SV_SIGMA_1] = saturated_float(pr.larger);
    r.q[SV_SIGMA_2] = saturated_float(pr.smaller);
    r.q[SV_SIGMA_Z] = saturated_float(sz);
    r.q[SV_TRESCA] = saturated_float(tresca_stress(pr.larger, pr.smaller, sz));
    r.q[SV_VON_MISES] = saturated_float(von_mises_stress(pr.larger, pr.smaller, sz));
    r.q[SV_MOHR_COULOMB] = saturated_float(mohr_coulomb_stress(pr.larger, pr.smaller, sz));
    r.q[SV_DRUCKER_PRAGER] = saturated_float(drucker_prager_stress(pr.larger, pr.smaller, sz));
    return r;
}

bool quantity_value13(const stress_point &p, int display_type, double *value) {
    if (display_type < 0 || display_type >= SV_DISPLAY_TYPES) return false;
    *value = point_quantities13(p).q[display_type];
    return true;
}

stress_point node_stress_point(int32_t node) {
    const view_node &n = show_state.nodes[node];
    const sv_payload &p = strview_state.payload[node];
    const double k = show_state.length_factor;
    return stress_point{n.x / k, n.y / k, p.u[0], p.u[1], {p.strain[0], p.strain[1], p.strain[2]},
                        p.t};
}
