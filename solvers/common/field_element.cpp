// Element formulas of the linear field solvers (see field_element.h).
#include "solvers/common/field_element.h"

#include <cmath>

namespace {

constexpr double ONE_OVER_TWO_PI = 0.15915494309189535;

// NaN and infinities fail the first test, so a NaN material is refused like zero or a negative
// one.
bool positive_finite(double v) {
    return std::isfinite(v) && v > 0.0;
}

}  // namespace

bool field_material_of(field_kind k, double material_x, double material_y, field_material *out) {
    // Both components are tested before any write, so a refusal leaves *out untouched.
    if (!positive_finite(material_x) || !positive_finite(material_y)) return false;
    if (k.type == FIELD_MAGNETOSTATICS) {
        out->f = material_y;
        out->g = material_x;
    } else {
        out->f = material_x;
        out->g = material_y;
    }
    return true;
}

// Exchanging two corners flips the sign: (0,0), (1,0), (0,1) gives 1, the reverse order -1.
double field_twice_area(field_point r, field_point s, field_point t) {
    return (s.y - t.y) * (r.x - t.x) - (r.y - t.y) * (s.x - t.x);
}

// Negative when the angle at T is obtuse, zero at a right angle in isotropic material.
double field_coupling(field_point r, field_point s, field_point t, double d2, field_material m) {
    double num = (s.y - t.y) * (r.y - t.y) * m.f + (s.x - t.x) * (r.x - t.x) * m.g;
    return num / (2.0 * std::fabs(d2));
}

double field_chain_part(field_point r, field_point s, double d2, field_material m) {
    double dy = s.y - r.y, dx = s.x - r.x;
    // With f = g = 1 and the triangle (0,0), (1,0), (0,1), G is 1/3 of a coupling of 1/2.
    return std::fabs(d2) / (3.0 * (dy * dy / m.g + dx * dx / m.f));
}

double field_centroid_radius(field_point r, field_point s, field_point t) {
    return (r.y + s.y + t.y) / 3.0;
}

double field_inverse_mid_radius(field_point r, field_point s) {
    double mid = 0.5 * (r.y + s.y);
    // The test keeps an axis edge from dividing by zero.
    return mid > 0.0 ? 1.0 / mid : 0.0;
}

double field_volume_load(field_kind k, field_point r, field_point s, field_point t, double d2,
                         double q) {
    double d = std::fabs(d2);
    // R counts twice, so it must come first; equal radii y reduce this to y times the plane load.
    if (field_is_radius_weighted(k)) return q * d * (2.0 * r.y + s.y + t.y) / 48.0;
    return q * d / 12.0;
}

double field_coercive_load(field_point r, field_point s, double hx, double hy) {
    // Swapping R and S negates the load, so segment direction matters.
    return 0.5 * (hx * (r.x - s.x) + hy * (r.y - s.y));
}

field_pair field_surface_load(field_kind k, field_point p, field_point q, double s) {
    double a = 0.5 * s * std::hypot(q.x - p.x, q.y - p.y);
    // Radii 1 and 4 give 2a and 3a, together s L times the mean radius 2.5.
    if (field_is_radius_weighted(k))
        return {a * (2.0 / 3.0 * p.y + 1.0 / 3.0 * q.y), a * (1.0 / 3.0 * p.y + 2.0 / 3.0 * q.y)};
    return {a, a};
}

field_convection field_convection_of(field_kind k, field_point p, field_point q, double alpha,
                                     double t0) {
    double b = std::hypot(q.x - p.x, q.y - p.y) * alpha / 3.0;
    // Scaling b before the return weights all three terms alike; diagonal plus link is 1.5 b, so a
    // uniform T0 balances the load.
    if (field_is_radius_weighted(k)) b *= 0.5 * (p.y + q.y);
    return {b, 0.5 * b, 1.5 * b * t0};
}

double field_point_load(field_kind k, double q) {
    return field_is_radius_weighted(k) ? q * ONE_OVER_TWO_PI : q;
}
