// Piece mesh checker and quality measures: see mesh_check.h.
#include "model/mesh_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "model/discretise.h"
#include "model/mesher.h"
#include "model/model.h"
#include "model/topology.h"

namespace {

// Holds the running count for one mesh; check_fault raises faults even after it has stopped
// printing, so the number mesh_check returns is the full count.
struct check_log {
    const char *name;
    int faults = 0;
};

// The format attribute lets the compiler check the arguments against fmt. The count goes up before
// the early return, so a 21st fault is counted but not printed.
[[gnu::format(printf, 2, 3)]] void check_fault(check_log *log, const char *fmt, ...) {
    log->faults++;
    if (log->faults > 20) return;  // the first faults tell the story
    std::fprintf(stderr, "mesh %s: ", log->name);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// The two halves of mesh edge e are 2e and 2e + 1, so h ^ 1 is the twin, and the node h leaves is
// the one its twin runs to. For h = 6 that is dest[7].
int32_t mesh_origin(const piece_mesh &pm, int32_t h) {
    return pm.dest[h ^ 1];
}

// Twice the signed area of the boundary polygon.
double boundary_twice_area(const piece_mesh &pm) {
    double a = 0;
    int32_t nb = pm.boundary_count;
    // Boundary nodes fill indices 0 to nb - 1 in order, and the modulo closes the polygon. The
    // unit square taken counter-clockwise adds 0 + 1 + 1 + 0 = 2; taken clockwise it gives -2.
    for (int32_t i = 0; i < nb; i++) {
        mesh_xy p = pm.node[i], q = pm.node[(i + 1) % nb];
        a += static_cast<double>(p.x) * q.y - static_cast<double>(p.y) * q.x;
    }
    return a;
}

// 2 strictly inside the boundary polygon, 1 on it, 0 outside (crossing count).
int boundary_contains(const piece_mesh &pm, mesh_xy p) {
    int32_t nb = pm.boundary_count;
    bool inside = false;
    for (int32_t i = 0; i < nb; i++) {
        mesh_xy a = pm.node[i], b = pm.node[(i + 1) % nb];
        // Collinear with a-b is not enough to be on the segment, so the box test also requires p
        // to lie between the two ends.
        double cr = twice_signed_area(a, b, p);
        if (cr == 0 && std::fmin(a.x, b.x) <= p.x && p.x <= std::fmax(a.x, b.x) &&
            std::fmin(a.y, b.y) <= p.y && p.y <= std::fmax(a.y, b.y))
            return 1;
        // An end level with p counts as below it, so a horizontal segment is no crossing and a
        // corner at p's height is not counted twice where the boundary passes through it.
        if ((a.y > p.y) != (b.y > p.y)) {
            // The crossing of segment a-b with the horizontal line through p lies
            // right of p when the turn a-b-p agrees with the segment's direction.
            if ((b.y > a.y) == (cr > 0)) inside = !inside;
        }
    }
    return inside ? 2 : 0;
}

// The angle between two vectors in degrees, 0 to 180. The absolute cross product drops the turning
// sense; (1, 0) and (0, 1) give s = 1, c = 0 and so 90.
double tri_angle(double ax, double ay, double bx, double by) {
    double c = ax * bx + ay * by, s = std::fabs(ax * by - ay * bx);
    return std::atan2(s, c) * (180.0 / M_PI);
}

}  // namespace

// Follows each unvisited half-edge around its face. It may be given a mesh that mesh_check has not
// passed, hence the range test and the step guard in the walk.
std::vector<mesh_triangle> mesh_triangles(const piece_mesh &pm) {
    std::vector<mesh_triangle> out;
    size_t nh = pm.dest.size();
    std::vector<char> seen(nh, 0);
    for (size_t h0 = 0; h0 < nh; h0++) {
        if (seen[h0]) continue;
        int32_t face[4];
        int len = 0;
        int32_t h = static_cast<int32_t>(h0);
        size_t guard = nh;
        do {
            if (h < 0 || static_cast<size_t>(h) >= nh || seen[h]) break;
            seen[h] = 1;
            // Just the first corners are kept, but len goes on counting, so a longer face is still
            // recognised and left out.
            if (len < 4) face[len] = mesh_origin(pm, h);
            len++;
            // The twin leaves the node h runs to, and the next half-edge in that node's ring
            // continues the same face.
            h = pm.next[h ^ 1];
        } while (h != static_cast<int32_t>(h0) && --guard > 0);
        // With three boundary nodes the exterior face also has three edges. It runs clockwise, so
        // its negative area keeps it out.
        if (len == 3 && twice_signed_area(pm.node[face[0]], pm.node[face[1]], pm.node[face[2]]) > 0)
            out.push_back({face[0], face[1], face[2]});
    }
    return out;
}

// Tests in stages: array sizes, link ranges, rings and boundary edges, then faces, counts and
// areas. A stage that later ones depend on returns early, so that they do not index with bad
// links.
int mesh_check(const piece_mesh &pm, const char *name, int32_t node_limit) {
    check_log log{name};
    int32_t nb = pm.boundary_count;
    int32_t nn = static_cast<int32_t>(pm.node.size());
    int32_t ni = nn - nb;
    int32_t nh = static_cast<int32_t>(pm.dest.size());
    if (nb < 3) check_fault(&log, "%d boundary nodes", nb);
    // Twins are found with h ^ 1, so an odd number of half-edges would leave the last one without
    // a partner.
    if (pm.next.size() != pm.dest.size() || nh % 2 != 0 || pm.node_half.size() != pm.node.size()) {
        check_fault(&log, "array sizes disagree");
        return log.faults;
    }
    if (nb < 3) return log.faults;
    // From here on dest and next can be used as indices without further tests.
    for (int32_t h = 0; h < nh; h++) {
        if (pm.dest[h] < 0 || pm.dest[h] >= nn || pm.next[h] < 0 || pm.next[h] >= nh) {
            check_fault(&log, "half-edge %d links out of range", h);
            return log.faults;
        }
    }
    // Rings: each closes, leaves its node, and together they hold every half-edge once.
    std::vector<int32_t> ring_of(nh, -1);
    for (int32_t v = 0; v < nn; v++) {
        int32_t first = pm.node_half[v];
        if (first < 0 || first >= nh) {
            check_fault(&log, "node %d has no half-edge", v);
            continue;
        }
        // A ring cannot hold more than nh half-edges, so the guard ends a walk that would circle
        // without coming back to first.
        int32_t h = first, guard = nh;
        do {
            if (mesh_origin(pm, h) != v)
                check_fault(&log, "half-edge %d in the ring of %d leaves %d", h, v,
                            mesh_origin(pm, h));
            // Rings that run 4, 8, 10, 8 stop here with h = 8. As that is not first, the closing
            // test below reports the same ring again.
            if (ring_of[h] >= 0) {
                check_fault(&log, "half-edge %d in two rings (%d, %d)", h, ring_of[h], v);
                break;
            }
            ring_of[h] = v;
            h = pm.next[h];
        } while (h != first && --guard > 0);
        if (h != first) check_fault(&log, "ring of node %d does not close", v);
    }
    for (int32_t h = 0; h < nh; h++) {
        if (ring_of[h] < 0) check_fault(&log, "half-edge %d in no ring", h);
        if (pm.dest[h] == mesh_origin(pm, h)) check_fault(&log, "half-edge %d is a loop", h);
    }
    // The first nb mesh edges are the boundary in order, side 0 running counter-clockwise from
    // node i to node i + 1. The exterior test below tells inside from outside by this layout.
    for (int32_t i = 0; i < nb && i < nh / 2; i++) {
        if (mesh_origin(pm, 2 * i) != i || pm.dest[2 * i] != (i + 1) % nb)
            check_fault(&log, "boundary edge %d does not run from node %d to %d", i, i,
                        (i + 1) % nb);
    }
    // The face walk needs sound rings: with each half-edge in exactly one closed ring, stepping to
    // next[h ^ 1] is one-to-one and leads back to its start.
    if (log.faults) return log.faults;

    // Faces.
    double extent = 0;
    for (const mesh_xy &p : pm.node)
        extent = std::fmax(extent, std::fmax(std::fabs(p.x), std::fabs(p.y)));
    // The tolerance follows the size of the coordinates: an extent of 100 gives 1e-12 * 10000 =
    // 1e-8. The floor keeps it above zero when all nodes sit at the origin.
    double min_area = 1e-12 * std::fmax(extent * extent, 1e-30);
    std::vector<char> seen(nh, 0);
    int exterior = 0, triangles = 0;
    double tri_area = 0;
    for (int32_t h0 = 0; h0 < nh; h0++) {
        if (seen[h0]) continue;
        std::vector<int32_t> face;
        int32_t h = h0;
        do {
            if (seen[h]) {
                check_fault(&log, "face walk from half-edge %d meets %d twice", h0, h);
                break;
            }
            seen[h] = 1;
            face.push_back(h);
            h = pm.next[h ^ 1];
        } while (h != h0);
        double a2 = 0;
        for (int32_t f : face) {
            mesh_xy p = pm.node[mesh_origin(pm, f)], q = pm.node[pm.dest[f]];
            a2 += static_cast<double>(p.x) * q.y - static_cast<double>(p.y) * q.x;
        }
        bool boundary_face = static_cast<int32_t>(face.size()) == nb;
        // The exterior face consists of the odd halves of the boundary edges. For a lone triangle
        // this separates halves 1, 3, 5 from the inner face 0, 2, 4.
        for (int32_t f : face) boundary_face = boundary_face && (f & 1) && f / 2 < nb;
        if (boundary_face && a2 < 0) {
            exterior++;
            continue;
        }
        if (face.size() != 3) {
            check_fault(&log, "face of half-edge %d has %zu edges", h0, face.size());
            continue;
        }
        // a2 is twice the area, hence the factor 2. A triangle that fails is still counted and
        // summed below, so it does not upset the Euler count as well.
        if (a2 <= 2 * min_area) {
            check_fault(&log, "triangle %d-%d-%d has area %g", mesh_origin(pm, face[0]),
                        mesh_origin(pm, face[1]), mesh_origin(pm, face[2]), a2 / 2);
        }
        triangles++;
        tri_area += a2;
    }
    if (exterior != 1) check_fault(&log, "%d exterior faces", exterior);
    // A square with one interior node has nb = 4 and ni = 1: 4 + 2 - 2 = 4 triangles and 8 + 3 - 3
    // = 8 mesh edges.
    if (triangles != nb + 2 * ni - 2)
        check_fault(&log, "%d triangles, Euler's formula gives %d", triangles, nb + 2 * ni - 2);
    if (nh / 2 != 2 * nb + 3 * ni - 3)
        check_fault(&log, "%d mesh edges, Euler's formula gives %d", nh / 2, 2 * nb + 3 * ni - 3);
    double poly = boundary_twice_area(pm);
    if (poly <= 0) check_fault(&log, "boundary is not counter-clockwise (area %g)", poly / 2);
    // Both sums are twice the area, so they compare directly and are halved just for the message.
    // The tolerance is relative to the polygon.
    if (std::fabs(tri_area - poly) > 1e-6 * std::fabs(poly))
        check_fault(&log, "triangles cover %.9g, the boundary encloses %.9g", tri_area / 2,
                    poly / 2);
    for (int32_t v = nb; v < nn; v++) {
        // A node lying on the boundary gives 1 and is a fault too.
        if (boundary_contains(pm, pm.node[v]) != 2)
            check_fault(&log, "interior node %d (%g, %g) is not inside the boundary", v,
                        pm.node[v].x, pm.node[v].y);
    }
    if (node_limit >= 0 && nn > node_limit) check_fault(&log, "%d nodes, limit %d", nn, node_limit);
    return log.faults;
}

std::vector<mesh_tri_xy> mesh_triangle_positions(const piece_mesh &pm) {
    std::vector<mesh_tri_xy> out;
    for (const mesh_triangle &t : mesh_triangles(pm))
        out.push_back({pm.node[t.a], pm.node[t.b], pm.node[t.c]});
    return out;
}

mesh_quality measure_mesh_quality(std::span<const mesh_tri_xy> tris) {
    mesh_quality q;
    q.triangles = static_cast<int32_t>(tris.size());
    // The smallest angle and ratio start at their upper bounds so that std::min can lower them;
    // without triangles they are set to 0, and the divisions by the count are avoided.
    if (tris.empty()) {
        q.min_angle = 0;
        q.rr_min = 0;
        return q;
    }
    std::vector<double> shape;
    shape.reserve(tris.size());
    int32_t under20 = 0;
    double rr_sum = 0;
    for (const mesh_tri_xy &t : tris) {
        double ax = t.a.x, ay = t.a.y, bx = t.b.x, by = t.b.y, cx = t.c.x, cy = t.c.y;
        double la = std::hypot(bx - cx, by - cy), lb = std::hypot(cx - ax, cy - ay);
        double lc = std::hypot(ax - bx, ay - by);
        double area = 0.5 * std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
        double angle[3] = {tri_angle(bx - ax, by - ay, cx - ax, cy - ay),
                           tri_angle(cx - bx, cy - by, ax - bx, ay - by),
                           tri_angle(ax - cx, ay - cy, bx - cx, by - cy)};
        double lo = std::min({angle[0], angle[1], angle[2]});
        double hi = std::max({angle[0], angle[1], angle[2]});
        // Two coincident corners can make all three computed angles 0, so a flat triangle is given
        // the extremes outright.
        if (area == 0) lo = 0, hi = 180;
        q.min_angle = std::min(q.min_angle, lo);
        q.max_angle = std::max(q.max_angle, hi);
        if (lo < 20) under20++;
        // The smallest angle is at most 60, and exactly 60 would give bin 12; it is put in the
        // last bin. An angle of 23 goes to bin 4.
        q.angle_bins[std::min(11, static_cast<int>(lo / 5))]++;
        double l2 = la * la + lb * lb + lc * lc;
        shape.push_back(l2 > 0 ? 4 * std::sqrt(3.0) * area / l2 : 0);
        // r_in = A / s, r_circ = la lb lc / (4 A): 2 r_in / r_circ = 8 A^2 / (s la lb lc).
        double s = 0.5 * (la + lb + lc), prod = la * lb * lc;
        // A 3-4-5 triangle has area 6, s = 6 and product 60, giving 8 * 36 / 360 = 0.8. Coincident
        // corners make the product 0 and take the other branch.
        double rr = (s > 0 && prod > 0) ? 8 * area * area / (s * prod) : 0;
        q.rr_min = std::min(q.rr_min, rr);
        rr_sum += rr;
    }
    q.share_under_20 = static_cast<double>(under20) / static_cast<double>(tris.size());
    q.rr_mean = rr_sum / static_cast<double>(tris.size());
    double sum = 0;
    for (double v : shape) sum += v;
    q.q_mean = sum / static_cast<double>(shape.size());
    std::sort(shape.begin(), shape.end());
    // Needs the sorted order. The index is rounded to the nearest: 21 triangles give 0.05 * 20 +
    // 0.5 = 1.5, so the second smallest value.
    q.q_p5 = shape[static_cast<size_t>(0.05 * static_cast<double>(shape.size() - 1) + 0.5)];
    return q;
}

int mesh_check_model(model_state *m, int32_t node_limit) {
    int faults = model_check(m);
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (!(k->flags & BLOCK_MESHED)) continue;
        char name[48];
        std::snprintf(name, sizeof name, "of block %d", b);
        piece_mesh pm;
        if (load_piece_mesh(m, b, &pm) != 0) {
            std::fprintf(stderr, "mesh %s: cannot be rebuilt on its boundary\n", name);
            faults++;
            continue;
        }
        // The limit applies to the whole model and is tested at the end, so it is switched off for
        // the single piece.
        faults += mesh_check(pm, name, -1);
        k = model_block(m, b);
        if (k->interior_nodes != mesh_interior_count(pm) || k->mesh_edges != mesh_edge_count(pm)) {
            std::fprintf(stderr, "mesh %s: record counts %d nodes, %d edges; mesh %d, %d\n", name,
                         k->interior_nodes, k->mesh_edges, mesh_interior_count(pm),
                         mesh_edge_count(pm));
            faults++;
        }
    }
    // Conformity: the pieces on the two sides of an edge see the same nodes on it.
    std::map<int32_t, std::vector<mesh_xy>> seen;  // edge -> its nodes from side 0, as first met
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (!(k->flags & BLOCK_MESHED) || k->start < 0 || (k->flags & BLOCK_ISOLATED)) continue;
        piece_mesh pm;
        // A mesh that cannot be loaded was already counted as a fault in the first pass.
        if (load_piece_mesh(m, b, &pm) != 0) continue;
        // at is the boundary node where the current contour edge begins; this relies on the nodes
        // being in contour order from k->start.
        int32_t h = k->start, at = 0;
        int guard = 0;
        do {
            int n = discretise_edge(m, half_edge_of(h), nullptr);
            n = n < 1 ? 0 : n;
            std::vector<mesh_xy> run;
            // The run includes both end vertices. With n = 3 it takes nodes at to at + 4, and the
            // next edge begins at at + 4; the modulo brings the last edge back to node 0.
            for (int i = 0; i <= n + 1; i++) run.push_back(pm.node[(at + i) % pm.boundary_count]);
            // Side 1 walks the edge backwards, so its run is turned round to compare node by node
            // with side 0.
            if (h & 1) std::reverse(run.begin(), run.end());
            auto it = seen.find(half_edge_of(h));
            if (it == seen.end()) {
                seen[half_edge_of(h)] = run;
            } else {
                bool same = it->second.size() == run.size();
                // Compared exactly, without a tolerance: the two sides must have identical
                // coordinates.
                for (size_t i = 0; same && i < run.size(); i++)
                    same = it->second[i].x == run[i].x && it->second[i].y == run[i].y;
                if (!same) {
                    std::fprintf(stderr, "mesh: the two sides of edge %d see different nodes\n",
                                 half_edge_of(h));
                    faults++;
                }
            }
            at += n + 1;
            h = contour_next(m, h);
        } while (h != k->start && ++guard <= 2 * m->edge_count);
    }
    int32_t counted = count_model_nodes(m);
    if (counted != m->node_total) {
        std::fprintf(stderr, "mesh: node_total %d, the records give %d\n", m->node_total, counted);
        faults++;
    }
    if (node_limit >= 0 && m->node_total > node_limit) {
        std::fprintf(stderr, "mesh: %d nodes, limit %d\n", m->node_total, node_limit);
        faults++;
    }
    return faults;
}

std::vector<mesh_tri_xy> model_mesh_triangles(model_state *m) {
    std::vector<mesh_tri_xy> out;
    // Blocks without a mesh need no test here, since load_piece_mesh returns nonzero for them.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        piece_mesh pm;
        if (load_piece_mesh(m, b, &pm) != 0) continue;
        for (const mesh_tri_xy &t : mesh_triangle_positions(pm)) out.push_back(t);
    }
    return out;
}
