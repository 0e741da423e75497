#include "shell/curve.h"

#include <cmath>

double curve_interval_weight(std::span<const curve_segment> points, size_t i, double u) {
    size_t j = i + 1 < points.size() ? i + 1 : 0;
    double s = (double(points[j].y) - double(points[i].y)) /
               (double(points[j].x) - double(points[i].x));
    double a = 1.0 / (s * s + u);
    return a * a * std::sqrt(a);
}

// The fit solves, for the half second derivatives c2_i, the tridiagonal system
// that makes the first derivative continuous at every inner point when each
// interval's cubic is fixed by its end values and by w_i c2 being continuous:
//   w_{i-1} w_i h_{i-1} c2_{i-1} + 2 w_i (h_{i-1} w_i + h_i w_{i-1}) c2_i
//     + h_i w_{i-1} w_{i+1} c2_{i+1} = 3 w_{i-1} w_i (s_i - s_{i-1}),
// with c2 = 0 at both ends. The forward pass eliminates below the diagonal,
// keeping per point the factor of c2_{i+1} in c1 and the right-hand side in c2,
// and parks w_i in c3; the backward pass substitutes and turns each interval's
// w c2 at both ends (I at the start, C at the end) into c1 and c3.
void curve_fit_segments(std::span<curve_segment> p) {
    size_t n = p.size();
    if (n == 0) return;
    if (n == 1) {
        p[0].c1 = p[0].c2 = p[0].c3 = 0.0f;
        return;
    }
    auto h = [&](size_t i) { return double(p[i + 1].x) - double(p[i].x); };
    auto s = [&](size_t i) { return (double(p[i + 1].y) - double(p[i].y)) / h(i); };

    double sum = 0.0;
    for (size_t i = 0; i + 1 < n; i++) sum += s(i) * s(i) * h(i);
    double u = sum / (double(p[n - 1].x) - double(p[0].x));
    if (sum == 0.0) u = 1.0;

    // Weights are computed once each: w_prev, w and w_next slide along.
    double w_prev = 0.0;
    double w = curve_interval_weight(p, 0, u);
    for (size_t i = 0; i + 1 < n; i++) {
        double w_next = curve_interval_weight(p, i + 1, u);
        p[i].c3 = float(w);
        if (i == 0) {
            p[i].c1 = 0.0f;
            p[i].c2 = 0.0f;
        } else {
            double h0 = h(i - 1), h1 = h(i);
            double N = 2.0 * w * (h0 * w + h1 * w_prev) - w_prev * w * h0 * double(p[i - 1].c1);
            p[i].c1 = float(h1 * w_prev * w_next / N);
            p[i].c2 = float(w_prev * w * (3.0 * (s(i) - s(i - 1)) - h0 * double(p[i - 1].c2)) / N);
        }
        w_prev = w;
        w = w_next;
    }

    p[n - 1].c1 = float(s(n - 2) + double(p[n - 2].c2) * h(n - 2) / 3.0);
    p[n - 1].c2 = 0.0f;
    p[n - 1].c3 = 0.0f;

    double C = 0.0;
    for (size_t k = n - 1; k-- > 0;) {
        double wi = double(p[k].c3);
        double c2 = double(p[k].c2) - double(p[k].c1) * double(p[k + 1].c2);
        p[k].c2 = float(c2);
        double I = wi * double(p[k].c2);
        p[k].c1 = float(s(k) - h(k) * (2.0 * I + C) / (3.0 * wi));
        p[k].c3 = float((C - I) / (3.0 * wi * h(k)));
        C = I;
    }
}

int curve_segment_index(std::span<const curve_segment> points, double v) {
    for (size_t k = points.size(); k-- > 0;)
        if (!(double(points[k].x) > v)) return int(k);
    return -1;
}

double curve_segment_value(const curve_segment &g, double v) {
    double d = v - double(g.x);
    return double(g.y) + d * (double(g.c1) + d * (double(g.c2) + d * double(g.c3)));
}

double curve_segments_value(std::span<const curve_segment> points, double v) {
    if (points.empty()) return 0.0;
    int k = curve_segment_index(points, v);
    if (k < 0) return double(points[0].y) + (v - double(points[0].x)) * double(points[0].c1);
    return curve_segment_value(points[size_t(k)], v);
}
