// Breaking points of model edges and the estimate of the model's node count.
#include "model/discretise.h"

#include <algorithm>
#include <cmath>

#include "lib/pool.h"
#include "model/topology.h"

double edge_segment_count(double len, double s_start, double s_end) {
    const double b = (s_end - s_start) / (2.0 * len);
    // Near b = 0 both logarithms below tend to 0 and their quotient becomes 0/0, so nearly equal
    // spacings use the limit form.
    if (-1.1920928955078125e-07 < b && b < 1.1920928955078125e-07)
        return 2.0 * len / (s_start + s_end);
    // The lower logarithm is asinh(b). When the spacing shrinks along the edge both logarithms are
    // negative, so the count stays positive. Length 10 from spacing 1 to 3 gives b = 0.1 and about
    // 5.50 segments.
    return std::log(s_end / s_start) / (2.0 * std::log(b + std::sqrt(b * b + 1.0)));
}

int discretise_edge(const model_state *m, int32_t e, pool *points) {
    const editor_edge *r = model_edge(m, e);
    // A half-edge stores its destination, so side 1 names the origin of side 0.
    const editor_vertex *sv = model_vertex(m, r->half[1].vertex);
    const editor_vertex *ev = model_vertex(m, r->half[0].vertex);
    const double s_start = sv->spacing, s_end = ev->spacing;
    if (s_start == 0.0 || s_end == 0.0) return -1;
    const double len = edge_length(m, e);
    // Written negated so that a NaN length also ends here with no points.
    if (!(len > 0.0)) return 0;
    const double rounded = std::floor(edge_segment_count(len, s_start, s_end) + 0.5);
    if (!(rounded > 1.0)) return 0;
    // A count beyond what the file's 16-bit fields can hold is no discretisation
    // any mesh could use; it is cut there so the loops below stay bounded.
    const int segments =
        rounded > EDGE_SEGMENT_LIMIT ? EDGE_SEGMENT_LIMIT : static_cast<int>(rounded);
    if (points == nullptr) return segments - 1;

    // Continuing with 5.50 segments rounded to 6: q = 3^(1/6), about 1.201, and d, the first
    // segment's share of the length, is about 0.1005. The six shares sum to 1; q == 1 needs its
    // own case to avoid 0/0.
    const double q = std::pow(s_end / s_start, 1.0 / segments);
    const double d = q == 1.0 ? 1.0 / segments : (1.0 - q) / (1.0 - std::pow(q, segments));
    auto append = [&](double x, double y) {
        auto *p = static_cast<mesh_point *>(pool_alloc(points));
        p->x = static_cast<float>(x);
        p->y = static_cast<float>(y);
    };
    if (r->radius == 0.0f) {
        double vx = (static_cast<double>(ev->x) - sv->x) * d;
        double vy = (static_cast<double>(ev->y) - sv->y) * d;
        double px = sv->x, py = sv->y;
        for (int i = 1; i < segments; i++) {
            px += vx;
            py += vy;
            append(px, py);
            vx *= q;
            vy *= q;
        }
    } else {
        // The first step as a signed angle: len is positive here, so the radius's sign sets the
        // turning direction.
        double phi = len / r->radius * d;
        double rx = static_cast<double>(sv->x) - r->cx, ry = static_cast<double>(sv->y) - r->cy;
        for (int i = 1; i < segments; i++) {
            double c = std::cos(phi), s = std::sin(phi);
            double nx = rx * c - ry * s;
            // Still needs the old rx, hence the temporary nx.
            ry = rx * s + ry * c;
            rx = nx;
            append(r->cx + rx, r->cy + ry);
            phi *= q;
        }
    }
    return segments - 1;
}

double estimate_total_nodes(const model_state *m) {
    double total = m->node_total;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->owner >= 0 || b == m->outer_block || (k->flags & BLOCK_MESHED)) continue;
        double log_sum = 0.0, area = 0.0;
        int count = 0;
        auto spacing = [&](int32_t v) {
            double s = model_vertex(m, v)->spacing;
            // A vertex without spacing has no say in the mean.
            if (s > 0.0) {
                log_sum += std::log(s);
                count++;
            }
        };
        // The guard ends the walk even if the chain loops back on itself.
        for (int32_t c = b, guard = 0; c >= 0 && guard <= m->block_count;
             c = model_block(m, c)->next, guard++) {
            const editor_block *r = model_block(m, c);
            area += contour_area(m, c);
            if (r->flags & BLOCK_ISOLATED) {
                // For an isolated block start is a vertex index, not a half-edge.
                spacing(r->start);
                continue;
            }
            int32_t h = r->start;
            int walk = 0;
            do {
                spacing(model_half(m, h)->vertex);
                h = contour_next(m, h);
            } while (h != r->start && ++walk <= 2 * m->edge_count);
        }
        // Without any spacing the mean would divide by zero, so the block adds nothing.
        if (count == 0) continue;
        // Spacings 1 and 4 give g = 2; an area of 100 then adds 1.3 * 100 / 4 = 32.5 nodes.
        double g = std::exp(log_sum / count);
        total += 1.3 * area / (g * g);
    }
    return std::min(total, 100000.0);
}
