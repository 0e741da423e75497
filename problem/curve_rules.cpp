/*
 * Checks curves against the rules of their problem type and prepares point lists for editing.
 * curve_editor_fault picks the check, and the checks only read the list, returning -1 or a segment
 * index. The adjusting and resetting functions write to it, relying on the stored coefficients, so
 * they belong after a refit.
 */
#include "problem/curve_rules.h"

#include <cmath>

#include "problem/chunk.h"
#include "problem/descriptor.h"
#include "problem/label_order.h"

int curve_sign_fault(const point_list &list, int x_rule, int y_rule) {
    if (y_rule == SIGN_ANY || list.count <= 1) return -1;
    std::vector<curve_segment> s = curve_list_segments(list);
    // Below the first point.
    if (x_rule == SIGN_ANY) {
        // With x unbounded below, a rising first slope takes the straight continuation under zero
        // sooner or later.
        if (s.front().c1 > 0) return 0;
    } else {
        double at0 = curve_value(list, 0);
        // A value of exactly 0 at x = 0 matters only if x may be 0 and y must be positive; with x
        // strictly positive that spot is not reached.
        if (at0 < 0 || (at0 == 0 && x_rule == SIGN_NOT_NEGATIVE && y_rule == SIGN_POSITIVE))
            return 0;
    }
    // Between the points.
    for (size_t i = 0; i + 1 < s.size(); i++) {
        double low, high;
        curve_value_range(list, s[i].x, s[i + 1].x, &low, &high);
        if (low < 0 || (y_rule == SIGN_POSITIVE && low <= 0)) return int(i);
    }
    // Beyond the last point.
    if (s.back().c1 < 0) return 0;
    return -1;
}

int bh_single_valued_fault(const point_list &list) {
    std::vector<curve_segment> s = curve_list_segments(list);
    for (size_t i = 0; i + 1 < s.size(); i++) {
        const curve_segment &a = s[i];
        double h = double(s[i + 1].x) - a.x;
        if (!(s[i + 1].y > a.y)) return int(i);
        // Stationary points of y' = c1 + 2 c2 t + 3 c3 t^2 inside the segment.
        double roots[2];
        int n = 0;
        if (a.c3 != 0) {
            double d = double(a.c2) * a.c2 - 3.0 * a.c3 * a.c1;
            if (d >= 0) {
                roots[n++] = (-a.c2 - std::sqrt(d)) / (3.0 * a.c3);
                roots[n++] = (-a.c2 + std::sqrt(d)) / (3.0 * a.c3);
            }
        } else if (a.c2 != 0) {
            roots[n++] = -a.c1 / (2.0 * a.c2);
        }
        // The last condition is half the second derivative. It is zero at a double root, where the
        // curve levels but does not turn: c1 = 3, c2 = -3, c3 = 1 gives t = 1 twice and 3 - 3 = 0,
        // which passes.
        for (int k = 0; k < n; k++)
            if (roots[k] > 0 && roots[k] < h && 3.0 * a.c3 * roots[k] + a.c2 != 0) return int(i);
    }
    return -1;
}

int curve_editor_fault(const point_list &list, int problem_type, unsigned id) {
    if (problem_type == PROBLEM_MAGNETOSTATICS && id == CHUNK_MATERIAL)
        return bh_single_valued_fault(list);
    if (problem_type == PROBLEM_HEAT_STATICS || problem_type == PROBLEM_HEAT_DYNAMICS) {
        if (id == CHUNK_MATERIAL)
            return curve_sign_fault(list, TEMPERATURE_SIGN_RULE, CONDUCTIVITY_SIGN_RULE);
        if (id == CHUNK_SOURCE)
            return curve_sign_fault(list, TEMPERATURE_SIGN_RULE, HEAT_SOURCE_SIGN_RULE);
    }
    return -1;
}

// Changes coefficients only, and the next refit replaces them, so it must be repeated after a
// point is set or deleted.
void adjust_bh_curve_end(point_list &list) {
    if (list.count <= 2) return;
    curve_link last = curve_point_prev(list, list.first);
    curve_link before = curve_point_prev(list, last);
    curve_segment p = curve_point_get(list, last), q = curve_point_get(list, before);
    double r = double(p.y) / p.x;
    if (!(r > p.c1)) return;
    p.c1 = float(r);
    double h = double(p.x) - q.x;
    double f = (double(p.y) - q.y) / h;
    double m0 = q.c1;
    // From q = (1, 1) with slope 1 to p = (2, 4), r = 2 and f = 3 give c2 = 5 and c3 = -3: the
    // value at the end is 1 + 1 + 5 - 3 = 4 and the slope 1 + 10 - 9 = 2.
    double c2 = (3 * f - 2 * m0 - r) / h;
    q.c2 = float(c2);
    q.c3 = float(((f - m0) / h - c2) / h);
    curve_point_put(list, last, p);
    curve_point_put(list, before, q);
}

void reset_stale_curve(point_list &list) {
    if (list.count > 0 && nearly_equal(list.constant, curve_point_get(list, list.first).y)) return;
    // Once empty, the list makes curve_value return the constant.
    curve_free_points(list);
}

void reset_stale_bh_curve(point_list &list) {
    if (list.count > 0 && nearly_equal(list.constant, curve_point_get(list, list.first).c1)) return;
    curve_free_points(list);
    curve_set_point(list, 0, 0);
    curve_segment origin = curve_point_get(list, list.first);
    // The slope is written after curve_set_point because its refit sets a single point's
    // coefficients to 0.
    origin.c1 = list.constant;
    curve_point_put(list, list.first, origin);
    // Undoes the mark that curve_set_point has just made.
    list.modified = 0;
}
