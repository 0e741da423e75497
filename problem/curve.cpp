/*
 * Fits weighted cubic splines through points of increasing x, evaluates them, and keeps an
 * editable curve as a ring of pool records that can be stored to and loaded from a chunk.
 * curve_set_point and curve_delete_point relink the ring, correct the count and then call
 * compute_curve_coefficients, which copies the ring to an array, runs curve_fit_segments and
 * writes the results back in the same order. Evaluation, storing and loading take the coefficients
 * as they stand, so whoever changes x or y through curve_point_put must also refit. Walks over the
 * ring stop by count, because its links have no end marker.
 */
#include "problem/curve.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <utility>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/stream.h"
#include "problem/label_order.h"

// The power -5/2 comes from a * a * sqrt(a). With u = 1 a flat interval weighs 1 and one of slope
// 1 weighs 2^-2.5, about 0.18. Needs at least two points: with one, j falls back on i and the
// slope is 0 / 0.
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
    // The tension is the mean square slope, with intervals counted by their length. For (0,0),
    // (1,1), (3,1) the slopes are 1 and 0, sum is 1 and u is 1/3, which gives weights of about
    // 0.49 and 15.6.
    double u = sum / (double(p[n - 1].x) - double(p[0].x));
    // A level curve has sum 0, and u = 0 would make its weights divide by zero; u = 1 makes them
    // 1.
    if (sum == 0.0) u = 1.0;

    // Weights are computed once each: w_prev, w and w_next slide along.
    double w_prev = 0.0;
    double w = curve_interval_weight(p, 0, u);
    for (size_t i = 0; i + 1 < n; i++) {
        // For i = n - 2 this is the closing interval's weight. It enters only that point's c1
        // factor, which the backward pass multiplies by the last point's zero c2, so it has no
        // effect on the fit.
        double w_next = curve_interval_weight(p, i + 1, u);
        p[i].c3 = float(w);
        if (i == 0) {
            p[i].c1 = 0.0f;
            p[i].c2 = 0.0f;
        } else {
            double h0 = h(i - 1), h1 = h(i);
            // N is the diagonal left after row i - 1, scaled by w_prev * w * h0, has been
            // subtracted. The c1 and c2 of point i - 1 are elimination values here, not yet
            // coefficients.
            double N = 2.0 * w * (h0 * w + h1 * w_prev) - w_prev * w * h0 * double(p[i - 1].c1);
            p[i].c1 = float(h1 * w_prev * w_next / N);
            p[i].c2 = float(w_prev * w * (3.0 * (s(i) - s(i - 1)) - h0 * double(p[i - 1].c2)) / N);
        }
        w_prev = w;
        w = w_next;
    }

    // A cubic whose second derivative vanishes at its end has the end slope s + h * c2 / 3. The
    // forward c2 of point n - 2 is already final because the next c2 is 0. With two points it is 0
    // too, leaving the straight line's slope.
    p[n - 1].c1 = float(s(n - 2) + double(p[n - 2].c2) * h(n - 2) / 3.0);
    p[n - 1].c2 = 0.0f;
    p[n - 1].c3 = 0.0f;

    double C = 0.0;
    for (size_t k = n - 1; k-- > 0;) {
        // The parked weight and the factor in c1 must be read before this pass overwrites both
        // fields with real coefficients.
        double wi = double(p[k].c3);
        double c2 = double(p[k].c2) - double(p[k].c1) * double(p[k + 1].c2);
        p[k].c2 = float(c2);
        double I = wi * double(p[k].c2);
        // C / wi is the half second derivative at this interval's end, which differs from p[k +
        // 1].c2 when the two weights differ. c1 follows from meeting the end value, c3 from the
        // change of the half second derivative over h.
        p[k].c1 = float(s(k) - h(k) * (2.0 * I + C) / (3.0 * wi));
        p[k].c3 = float((C - I) / (3.0 * wi * h(k)));
        C = I;
    }
}

// Searching from the end gives v equal to a point's x the segment starting there: with x of 0, 1
// and 3, v = 1 gives index 1 and v = 5 gives 2. The negated test sends a NaN v to the last
// segment.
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
    // The first cubic would bend below its start, so only its slope is used. Beyond the last point
    // no such case is needed, since c2 = c3 = 0 makes that cubic straight.
    if (k < 0) return double(points[0].y) + (v - double(points[0].x)) * double(points[0].c1);
    return curve_segment_value(points[size_t(k)], v);
}

// ---------------------------------------------------------------------------
// Point lists

static uint8_t *curve_point_bytes(const point_list &list, curve_link point) {
    // Links are one more than the pool index so that 0 can mean none. CURVE_BEFORE_FIRST is a
    // search result without a record, so callers must deal with it before coming here.
    assert(point != 0 && point != CURVE_BEFORE_FIRST && list.points != nullptr);
    void *slot = pool_element_at(list.points, int32_t(point - 1));
    assert(slot != nullptr);
    return static_cast<uint8_t *>(slot);
}

static void curve_point_set_links(point_list &list, curve_link point, curve_link prev,
                                  curve_link next) {
    uint8_t *b = curve_point_bytes(list, point);
    stream_put_u32(b + 22, prev);
    stream_put_u32(b + 26, next);
}

curve_segment curve_point_get(const point_list &list, curve_link point) {
    const uint8_t *b = curve_point_bytes(list, point);
    return {stream_get_f32(b + 2), stream_get_f32(b + 6), stream_get_f32(b + 10),
            stream_get_f32(b + 14), stream_get_f32(b + 18)};
}

void curve_point_put(point_list &list, curve_link point, const curve_segment &v) {
    // The flag byte and the links from offset 22 on are left alone, so a point can be rewritten in
    // place without leaving the ring.
    uint8_t *b = curve_point_bytes(list, point);
    stream_put_f32(b + 2, v.x);
    stream_put_f32(b + 6, v.y);
    stream_put_f32(b + 10, v.c1);
    stream_put_f32(b + 14, v.c2);
    stream_put_f32(b + 18, v.c3);
}

curve_link curve_point_prev(const point_list &list, curve_link point) {
    return stream_get_u32(curve_point_bytes(list, point) + 22);
}

curve_link curve_point_next(const point_list &list, curve_link point) {
    return stream_get_u32(curve_point_bytes(list, point) + 26);
}

// Overwrites the pool pointer without freeing the pool, so a list that has points needs
// curve_free_points first.
void curve_list_init(point_list &list) { list = point_list{}; }

void curve_free_points(point_list &list) {
    // The pool goes as a whole, without a walk over the ring; links obtained earlier are void
    // afterwards.
    pool_destroy(list.points);
    list.points = nullptr;
    list.first = 0;
    list.count = 0;
}

std::vector<curve_segment> curve_list_segments(const point_list &list) {
    std::vector<curve_segment> out;
    out.reserve(size_t(list.count));
    curve_link p = list.first;
    for (int i = 0; i < list.count; i++) {
        out.push_back(curve_point_get(list, p));
        p = curve_point_next(list, p);
    }
    return out;
}

// Faults that would send the walk along bad links end the check at once, while a wrong x order is
// counted and the walk goes on.
int curve_list_check(const point_list &list) {
    int faults = 0;
    auto fault = [&](const char *what) {
        std::fprintf(stderr, "curve list: %s\n", what);
        faults++;
    };
    if (list.count < 0) fault("negative count");
    if (list.count <= 0) {
        if (list.first != 0) fault("an empty list has a first point");
        return faults;
    }
    if (!list.points) {
        fault("points without a pool");
        return faults;
    }
    if (pool_check(list.points) != 0) fault("pool not sound");
    int32_t slots = int32_t(pool_slots_per_chunk(list.points) * list.points->chunk_count);
    // A usable link lies within the pool's slots and leads to a record without the free mark, so a
    // link to a deleted point is caught before its fields are read.
    auto valid = [&](curve_link p) {
        if (p == 0 || p == CURVE_BEFORE_FIRST || int64_t(p) > slots) return false;
        const uint8_t *b = static_cast<const uint8_t *>(pool_element_at(list.points, int32_t(p - 1)));
        return b != nullptr && (b[0] & POOL_FREE_MARK) == 0;
    };
    curve_link p = list.first;
    float prev_x = 0.0f;
    for (int i = 0; i < list.count; i++) {
        if (!valid(p)) {
            fault("a link to no live point");
            return faults;
        }
        curve_segment g = curve_point_get(list, p);
        if (i > 0 && !(g.x > prev_x)) fault("points not in increasing x");
        prev_x = g.x;
        curve_link next = curve_point_next(list, p);
        // Testing the next point's back link at each step covers both directions in one pass.
        if (!valid(next) || curve_point_prev(list, next) != p) {
            fault("next and previous links disagree");
            return faults;
        }
        p = next;
    }
    // A ring whose length divides count would close here as well, but it repeats a point and so
    // has already failed the x test.
    if (p != list.first) fault("the ring does not close after count points");
    return faults;
}

void compute_curve_coefficients(point_list &list) {
    std::vector<curve_segment> s = curve_list_segments(list);
    curve_fit_segments(s);
    curve_link p = list.first;
    for (const curve_segment &g : s) {
        curve_point_put(list, p, g);
        p = curve_point_next(list, p);
    }
}

curve_link curve_point_at(const point_list &list, int index) {
    if (index < 0 || index >= list.count) return 0;
    curve_link p = list.first;
    for (int i = 0; i < index; i++) p = curve_point_next(list, p);
    return p;
}

int curve_set_point(point_list &list, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    curve_link p = list.first;
    int index = 0;
    for (; index < list.count; index++) {
        curve_segment g = curve_point_get(list, p);
        // Equality is exact, unlike in curve_find_point: an x differing in its last bit becomes a
        // separate point.
        if (g.x == x) {
            g.y = y;
            curve_point_put(list, p, g);
            list.modified = 1;
            compute_curve_coefficients(list);
            return index;
        }
        // Leaves p at the successor and index at the place the new point will take.
        if (g.x > x) break;
        p = curve_point_next(list, p);
    }
    // Tested after the search, so a full list still accepts a new y for an existing point.
    if (list.count >= CURVE_MAX_POINTS) return -1;
    if (!list.points) list.points = pool_create(CURVE_POINT_SIZE);
    // Allocation comes before the links and the count change, so a raise here leaves the ring as
    // it was.
    uint8_t *slot = static_cast<uint8_t *>(pool_alloc(list.points));
    curve_link added = curve_link(pool_index_of(list.points, slot) + 1);
    curve_point_put(list, added, {x, y, 0.0f, 0.0f, 0.0f});
    if (list.count == 0) {
        curve_point_set_links(list, added, added, added);
        list.first = added;
    } else {
        // p is the first point of larger x, or (after the walk) the first point
        // again: in both cases the new point goes before p.
        curve_link before = curve_point_prev(list, p);
        // With one point in the list, before and p are the same record, and the two writes below
        // set its next and its previous link.
        curve_point_set_links(list, added, before, p);
        stream_put_u32(curve_point_bytes(list, before) + 26, added);
        stream_put_u32(curve_point_bytes(list, p) + 22, added);
        // An appended point also lands before the first one in the ring, but its index is the old
        // count, not 0, so first stays.
        if (index == 0) list.first = added;
    }
    // The refit walks count points, so the count must include the new one by then.
    list.count++;
    list.modified = 1;
    compute_curve_coefficients(list);
    return index;
}

void curve_delete_point(point_list &list, int index) {
    curve_link p = curve_point_at(list, index);
    if (p == 0) return;
    // Both links are read while the record is still allocated; the neighbours are joined before it
    // goes back to the pool.
    curve_link prev = curve_point_prev(list, p), next = curve_point_next(list, p);
    if (list.count == 1) {
        list.first = 0;
    } else {
        stream_put_u32(curve_point_bytes(list, prev) + 26, next);
        stream_put_u32(curve_point_bytes(list, next) + 22, prev);
        if (p == list.first) list.first = next;
    }
    pool_free(list.points, curve_point_bytes(list, p));
    list.count--;
    list.modified = 1;
    compute_curve_coefficients(list);
}

int curve_find_point(const point_list &list, double x) {
    curve_link p = list.first;
    for (int i = 0; i < list.count; i++) {
        if (nearly_equal(x, curve_point_get(list, p).x)) return i;
        p = curve_point_next(list, p);
    }
    return -1;
}

// Walking backwards finds an x beyond the end at the first step. With points at 0, 1 and 3, x = 2
// passes 3 and stops at 1.
curve_link curve_find_segment(const point_list &list, double x) {
    if (list.count == 0) return 0;
    curve_link p = curve_point_prev(list, list.first);  // the last point
    for (int i = 0; i < list.count; i++) {
        if (!(double(curve_point_get(list, p).x) > x)) return p;
        p = curve_point_prev(list, p);
    }
    return CURVE_BEFORE_FIRST;
}

double curve_value(const point_list &list, double x, curve_link segment) {
    if (list.count == 0) return double(list.constant);
    // A link from the caller saves the search, but it must suit x: its cubic is evaluated even
    // where x lies outside the segment.
    if (segment == 0) segment = curve_find_segment(list, x);
    if (segment == CURVE_BEFORE_FIRST) {
        curve_segment g = curve_point_get(list, list.first);
        return double(g.y) + (x - double(g.x)) * double(g.c1);
    }
    return curve_segment_value(curve_point_get(list, segment), x);
}

void curve_value_range(const point_list &list, double a, double b, double *minimum,
                       double *maximum) {
    if (b < a) std::swap(a, b);
    double lo = curve_value(list, a), hi = lo;
    auto take = [&](double v) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    };
    take(curve_value(list, b));
    // An empty list gives no segments, so both results stay at the constant.
    std::vector<curve_segment> s = curve_list_segments(list);
    for (size_t i = 0; i < s.size(); i++) {
        const curve_segment &g = s[i];
        bool last = i + 1 == s.size();
        if (!(double(g.x) < b)) continue;
        // Segments that only touch a or b add nothing, as both end values are already taken.
        if (!last && !(double(s[i + 1].x) > a)) continue;
        if (double(g.x) > a) take(double(g.y));
        // Stationary points of y + c1 t + c2 t^2 + c3 t^3 inside the segment and (a, b).
        double c1 = g.c1, c2 = g.c2, c3 = g.c3, roots[2];
        int n = 0;
        if (c3 != 0.0) {
            // D is a quarter of the derivative's discriminant. D = 0 is a level inflection, not an
            // extreme, and is left out. With c1 = -3, c2 = 0, c3 = 1, D is 9 and the roots are -1
            // and 1; only t = 1 can lie in the segment, at y - 2.
            double D = c2 * c2 - 3.0 * c3 * c1;
            if (D > 0.0) {
                roots[n++] = (-c2 - std::sqrt(D)) / (3.0 * c3);
                roots[n++] = (-c2 + std::sqrt(D)) / (3.0 * c3);
            }
        } else if (c2 != 0.0) {
            roots[n++] = -c1 / (2.0 * c2);
        }
        for (int k = 0; k < n; k++) {
            double t = roots[k], at = double(g.x) + t;
            // t = 0 is the point itself, handled above. The last segment has no upper end of its
            // own, so only b limits it.
            if (!(t > 0.0) || (!last && !(at < double(s[i + 1].x)))) continue;
            if (at > a && at < b) take(curve_segment_value(g, at));
        }
    }
    *minimum = lo;
    *maximum = hi;
}

// ---------------------------------------------------------------------------
// The curve chunk

void store_curve_chunk(const point_list &list, pool *nodes, chunk_cursor &cursor) {
    uint8_t header[CURVE_HEADER_SIZE];
    stream_put_i16(header, list.count);
    for (int i = 0; i < 4; i++) stream_put_f32(header + 2 + 4 * i, list.view[i]);
    chunk_write_bytes(nodes, header, sizeof header, cursor);
    for (const curve_segment &g : curve_list_segments(list)) {
        // The stored record starts directly with x, while the pool record has two bytes before it
        // and links after, so the fields are copied one by one.
        uint8_t b[CURVE_SEGMENT_SIZE];
        stream_put_f32(b, g.x);
        stream_put_f32(b + 4, g.y);
        stream_put_f32(b + 8, g.c1);
        stream_put_f32(b + 12, g.c2);
        stream_put_f32(b + 16, g.c3);
        chunk_write_bytes(nodes, b, sizeof b, cursor);
    }
}

void load_curve_chunk(point_list &list, pool *nodes, chunk_cursor &cursor) {
    curve_free_points(list);
    // The frame lets a raise from a read, the pool or the tests below, midway through the points,
    // reach the clean-up handler.
    with_handler_frame(
        [&] {
            // Stays -1 when the cursor is elsewhere, and the comparison of n with the size is then
            // skipped.
            int32_t size = -1;  // the chunk's size word when the cursor is at its start
            if (cursor.node != 0 && chunk_node_is_first(nodes, cursor.node) &&
                (cursor.position == 0 || cursor.position == CHUNK_NODE_FIRST_DATA))
                size = chunk_node_size(nodes, cursor.node);
            uint8_t header[CURVE_HEADER_SIZE];
            chunk_read_bytes(nodes, header, sizeof header, cursor);
            int16_t n = stream_get_i16(header);
            if (n < 0 || (size >= 0 && curve_chunk_size(n) != size))
                raise_error_code(ERR_INVALID_DATA);
            float view[4];
            // The window is held aside until the points are in, so a failed load keeps the list's
            // old one.
            for (int i = 0; i < 4; i++)
                view[i] = float_get_within(header + 2 + 4 * i, FLOAT_BOUND_CURVE);
            list.points = pool_create(CURVE_POINT_SIZE);
            curve_link prev = 0;
            float prev_x = 0.0f;
            for (int i = 0; i < n; i++) {
                uint8_t b[CURVE_SEGMENT_SIZE];
                chunk_read_bytes(nodes, b, sizeof b, cursor);
                // The bits decide first: a signalling NaN traps when compared.
                curve_segment g = {float_get_within(b, FLOAT_BOUND_CURVE),
                                   float_get_within(b + 4, FLOAT_BOUND_CURVE),
                                   float_get_within(b + 8, FLOAT_BOUND_CURVE),
                                   float_get_within(b + 12, FLOAT_BOUND_CURVE),
                                   float_get_within(b + 16, FLOAT_BOUND_CURVE)};
                // Equal x is refused too, since a later refit divides by the distance between
                // neighbours.
                if (i > 0 && !(g.x > prev_x)) raise_error_code(ERR_INVALID_DATA);
                uint8_t *slot = static_cast<uint8_t *>(pool_alloc(list.points));
                curve_link p = curve_link(pool_index_of(list.points, slot) + 1);
                curve_point_put(list, p, g);
                if (prev == 0) {
                    list.first = p;
                    curve_point_set_links(list, p, p, p);
                } else {
                    // Each new point goes between the previous one and the first, so the ring is
                    // closed after every step and count matches it.
                    curve_point_set_links(list, p, prev, list.first);
                    stream_put_u32(curve_point_bytes(list, prev) + 26, p);
                    stream_put_u32(curve_point_bytes(list, list.first) + 22, p);
                }
                list.count++;
                prev = p;
                prev_x = g.x;
            }
            for (int i = 0; i < 4; i++) list.view[i] = view[i];
            list.view_flags = 0;
            list.modified = 0;
        },
        [&](int code) {
            // Emptying the list comes before raising again, because the second raise leaves this
            // function.
            curve_free_points(list);
            raise_error_code(code);
        });
}
