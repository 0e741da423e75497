// Fixtures of the field solver tests (see field_fixture.h).
#include "tests/fieldlin/field_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "tests/support/byte_writer.h"

namespace field_fixture {

namespace {

// Stops the building with an exception when a mesh cannot be expressed in the model file or a file
// cannot be written, so the test does not go on with a broken fixture.
[[noreturn]] void bad(const char *what) {
    throw std::runtime_error(what);
}

// The direction in radians, from -pi to pi. Sorting by it in descending order gives the clockwise
// order that the rings below rely on.
double angle_of(point from, point to) {
    return std::atan2(to.y - from.y, to.x - from.x);
}

// A chain of boundary segments between two model vertices. Edge e has two half-edges, 2e running
// along path and 2e + 1 running back. A closed loop with a single vertex has from equal to to. A
// left of -1 means that no region lies on that side.
struct model_edge_made {
    int from, to;           // model vertex indices
    std::vector<int> path;  // points from `from` to `to`, ends included
    int label;
    float radius;
    int left[2];  // region on the left of side 0 and of side 1
};

}  // namespace

// Turns a triangle mesh into the bytes of a model file. Segments between different regions are
// chained into edges, the half-edges are ordered around the vertices, the contours are traced into
// blocks, and each region's mesh is numbered and written. Triangles must be counter-clockwise,
// regions numbered from 0 without gaps, and each region bounded by one contour; a region that
// breaks the last two rules ends in bad().
model_made make_model(const model_spec &spec) {
    const mesh &m = spec.m;
    const int np = int(m.points.size());
    // A counter-clockwise triangle has its inside on the left of its three directed edges. A
    // segment shared by two triangles therefore appears once in each direction, and one on the rim
    // of the mesh in one direction only.
    std::map<std::pair<int, int>, int> left_tri;  // directed edge -> triangle on its left
    for (size_t t = 0; t < m.triangles.size(); t++) {
        const auto &tr = m.triangles[t];
        for (int k = 0; k < 3; k++) left_tri[{tr[size_t(k)], tr[size_t((k + 1) % 3)]}] = int(t);
    }
    // The region to the left when going from a to b, or -1 outside the mesh.
    auto region_left = [&](int a, int b) {
        auto it = left_tri.find({a, b});
        return it == left_tri.end() ? -1 : m.region[size_t(it->second)];
    };
    // Boundary segments.
    std::vector<std::vector<int>> bnb(static_cast<size_t>(np));
    // Keyed with the lower point index first, so a segment has one entry whichever way it is
    // walked.
    std::map<std::pair<int, int>, int> seg_label;
    for (const auto &[key, t] : left_tri) {
        (void)t;
        auto [a, b] = key;
        // Equal regions on both sides mean a segment inside a region, which is left to that
        // block's mesh.
        if (region_left(a, b) == region_left(b, a)) continue;
        if (a > b) {
            if (left_tri.count({b, a})) continue;  // counted from the other direction
            // A rim segment known only as 7 to 3 is stored as 3 to 7, and its left side then reads
            // -1.
            std::swap(a, b);
        }
        if (seg_label.count({a, b})) continue;
        bnb[size_t(a)].push_back(b);
        bnb[size_t(b)].push_back(a);
        // The callback gets the end with the lower index first, then the regions left and right of
        // that direction. Without a callback segments carry no label, -1.
        int l = spec.edge_label ? spec.edge_label(m.points[size_t(a)], m.points[size_t(b)],
                                                  region_left(a, b), region_left(b, a))
                                : -1;
        seg_label[{a, b}] = l;
    }
    auto label_of = [&](int a, int b) { return seg_label.at({std::min(a, b), std::max(a, b)}); };
    // Ordered by size, so that the two segments at a point compare equal although they are looked
    // at in opposite directions.
    auto pair_of = [&](int a, int b) {
        int l = region_left(a, b), r = region_left(b, a);
        return std::make_pair(std::min(l, r), std::max(l, r));
    };
    // Model vertices.
    std::vector<char> is_vertex(size_t(np), 0);
    for (int p : spec.forced_vertices) is_vertex[size_t(p)] = 1;
    // Labels are stored in the vertex records, so a labelled point has to become a vertex even on
    // a straight boundary.
    for (auto [p, l] : spec.vertex_labels) is_vertex[size_t(p)] = 1;
    for (int p = 0; p < np; p++) {
        const auto &nb = bnb[size_t(p)];
        if (nb.empty()) continue;
        // Where more than two segments meet, a chain would have no single way to go on.
        if (nb.size() != 2) {
            is_vertex[size_t(p)] = 1;
            continue;
        }
        // An edge record holds one label and one pair of regions, so a change of either has to end
        // the edge.
        if (pair_of(p, nb[0]) != pair_of(p, nb[1]) || label_of(p, nb[0]) != label_of(p, nb[1])) {
            is_vertex[size_t(p)] = 1;
            continue;
        }
        double a0 = angle_of(m.points[size_t(nb[0])], m.points[size_t(p)]);
        double a1 = angle_of(m.points[size_t(p)], m.points[size_t(nb[1])]);
        // remainder brings the difference into -pi to pi: directions of 170 and -170 degrees
        // differ by 20, not by 340.
        double turn = std::fabs(std::remainder(a1 - a0, 2 * M_PI));
        // A circle of 24 segments turns by 15 degrees at each point and stays one smooth edge,
        // while a square's corner turns by 90 and becomes a vertex.
        if (turn > 20.0 * M_PI / 180.0) is_vertex[size_t(p)] = 1;
    }
    // Loops without a vertex get one at their lowest point index.
    {
        // Collects each connected piece of boundary with a stack. A smooth circle may have no
        // vertex at all, and then no edge would start on it and it would be missing from the
        // model.
        std::vector<char> seen(size_t(np), 0);
        for (int p = 0; p < np; p++) {
            if (bnb[size_t(p)].empty() || seen[size_t(p)]) continue;
            std::vector<int> stack{p}, comp;
            seen[size_t(p)] = 1;
            bool has_vertex = false;
            while (!stack.empty()) {
                int q = stack.back();
                stack.pop_back();
                comp.push_back(q);
                has_vertex |= is_vertex[size_t(q)] != 0;
                for (int r : bnb[size_t(q)])
                    if (!seen[size_t(r)]) seen[size_t(r)] = 1, stack.push_back(r);
            }
            if (!has_vertex) is_vertex[size_t(*std::min_element(comp.begin(), comp.end()))] = 1;
        }
    }
    model_made out;
    // Maps a mesh point to its model vertex, -1 for other points. Vertices are numbered by
    // ascending point index.
    std::vector<int> vertex_of(size_t(np), -1);
    for (int p = 0; p < np; p++)
        if (is_vertex[size_t(p)]) {
            vertex_of[size_t(p)] = int(out.vertex_point.size());
            out.vertex_point.push_back(p);
        }
    const int nv = int(out.vertex_point.size());
    // Model edges.
    std::vector<model_edge_made> edges;
    // Segments already taken into an edge. Without it each edge would be found a second time from
    // its far end.
    std::set<std::pair<int, int>> used;
    for (int v = 0; v < nv; v++) {
        int p0 = out.vertex_point[size_t(v)];
        std::vector<int> nb = bnb[size_t(p0)];
        // Sorting makes the edge numbers depend on the point indices alone.
        std::sort(nb.begin(), nb.end());
        for (int w : nb) {
            if (used.count({std::min(p0, w), std::max(p0, w)})) continue;
            model_edge_made e{};
            e.path = {p0, w};
            used.insert({std::min(p0, w), std::max(p0, w)});
            int prev = p0, cur = w;
            // Points that are not vertices have exactly two boundary neighbours, so the walk goes
            // on to the one it did not come from. It ends because each loop was given a vertex
            // above.
            while (!is_vertex[size_t(cur)]) {
                const auto &cn = bnb[size_t(cur)];
                int next = cn[0] == prev ? cn[1] : cn[0];
                used.insert({std::min(cur, next), std::max(cur, next)});
                e.path.push_back(next);
                prev = cur;
                cur = next;
            }
            e.from = v;
            e.to = vertex_of[size_t(cur)];
            // The first segment speaks for the whole edge, since a change of label or regions
            // would have put a vertex in between.
            e.label = label_of(e.path[0], e.path[1]);
            e.radius = spec.arc_radius
                           ? spec.arc_radius(m.points[size_t(p0)], m.points[size_t(cur)])
                           : 0.0f;
            e.left[0] = region_left(e.path[0], e.path[1]);
            e.left[1] = region_left(e.path[1], e.path[0]);
            edges.push_back(e);
        }
    }
    const int ne = int(edges.size());
    // Rings at the vertices: half-edges leaving each, clockwise.
    std::vector<int> ring_next(size_t(2 * ne), -1), vertex_half(size_t(nv), -1);
    auto half_from = [&](int h) {
        const auto &e = edges[size_t(h / 2)];
        return h % 2 == 0 ? e.from : e.to;
    };
    // Side 1 starts at the end of path, so its first step is the last point but one. The rings
    // sort by this first step, not by the far vertex, which two edges may share.
    auto half_first_step = [&](int h) {
        const auto &e = edges[size_t(h / 2)];
        return h % 2 == 0 ? e.path[1] : e.path[e.path.size() - 2];
    };
    {
        std::vector<std::vector<int>> leaving(static_cast<size_t>(nv));
        for (int h = 0; h < 2 * ne; h++) leaving[size_t(half_from(h))].push_back(h);
        for (int v = 0; v < nv; v++) {
            auto &l = leaving[size_t(v)];
            point c = m.points[size_t(out.vertex_point[size_t(v)])];
            std::sort(l.begin(), l.end(), [&](int a, int b) {
                return angle_of(c, m.points[size_t(half_first_step(a))]) >
                       angle_of(c, m.points[size_t(half_first_step(b))]);
            });
            // The last half-edge links back to the first, and a lone one links to itself.
            for (size_t i = 0; i < l.size(); i++) ring_next[size_t(l[i])] = l[(i + 1) % l.size()];
            // A forced vertex inside a region has no model edge and keeps -1.
            vertex_half[size_t(v)] = l.empty() ? -1 : l[0];
        }
    }
    // The next half-edge with the same region on its left: turn round at the far vertex and take
    // the clockwise neighbour. Arriving eastwards at a square's lower right corner, the reverse
    // points west and the next one clockwise points north, up the right side.
    auto contour_next = [&](int h) { return ring_next[size_t(h ^ 1)]; };
    auto half_left = [&](int h) { return edges[size_t(h / 2)].left[h % 2]; };
    // Blocks: the outer region, one per region, then the outer contours.
    int nregions = 0;
    for (int r : m.region) nregions = std::max(nregions, r + 1);
    struct block_made {
        int start = -1, owner = -1, label = -1;
        bool meshed = false;
        int region = -1;
    };
    // Block 0 is the outer region and region r is block r + 1. The later code relies on this
    // offset.
    std::vector<block_made> blocks(static_cast<size_t>(1 + nregions));
    for (int r = 0; r < nregions; r++) {
        block_made &b = blocks[size_t(1 + r)];
        b.region = r;
        b.label = spec.region_label[size_t(r)];
        b.meshed = true;
        std::vector<int> mine;
        // Collects the half-edges that have the region on their left, to compare their number with
        // the length of one traced contour.
        for (int h = 0; h < 2 * ne; h++)
            if (half_left(h) == r) mine.push_back(h);
        if (mine.empty()) bad("a region without boundary");
        b.start = mine[0];
        size_t n = 0;
        int h = b.start;
        do {
            if (half_left(h) != r) bad("contour leaves its region");
            h = contour_next(h);
            n++;
        } while (h != b.start && n <= mine.size());
        // A square with a square hole has eight such half-edges, but the trace from the first one
        // closes after four, so it is refused. A ring has to be cut into several regions.
        if (n != mine.size()) bad("a region with more than one contour");
    }
    {
        std::vector<char> done(size_t(2 * ne), 0);
        for (int h = 0; h < 2 * ne; h++) {
            // Half-edges with nothing on their left run along the outside. Each closed walk of
            // them becomes one more block, owned by block 0, without label or mesh; done keeps a
            // contour from being added twice.
            if (half_left(h) != -1 || done[size_t(h)]) continue;
            block_made b;
            b.start = h;
            b.owner = 0;
            int g = h;
            do {
                done[size_t(g)] = 1;
                g = contour_next(g);
            } while (g != h);
            blocks.push_back(b);
        }
    }
    const int nb = int(blocks.size());
    // The meshes.
    struct block_mesh {
        // Both lists hold mesh point indices. Local node numbers run through boundary first and
        // then through interior.
        std::vector<int> boundary, interior;         // points
        std::vector<std::array<int, 2>> mesh_edges;  // local nodes: side 0 leaves [0]
        std::vector<std::array<int, 2>> next;        // ring successor of side 0 and side 1
        std::vector<int> interior_half;
    };
    std::vector<block_mesh> meshes(static_cast<size_t>(nb));
    for (int bi = 1; bi <= nregions; bi++) {
        const block_made &b = blocks[size_t(bi)];
        block_mesh &bm = meshes[size_t(bi)];
        int h = b.start;
        do {
            const auto &e = edges[size_t(h / 2)];
            std::vector<int> path = e.path;
            // Side 1 runs against the stored path, so its points are taken in reverse to keep the
            // region on the left.
            if (h % 2) std::reverse(path.begin(), path.end());
            // The last point of a path is left out because the next path on the contour begins
            // with it.
            for (size_t k = 0; k + 1 < path.size(); k++) bm.boundary.push_back(path[k]);
            h = contour_next(h);
        } while (h != b.start);
        std::map<int, int> local;
        for (size_t k = 0; k < bm.boundary.size(); k++) {
            // A contour that touches itself would give one point two local numbers.
            if (local.count(bm.boundary[k])) bad("a node twice on one contour");
            local[bm.boundary[k]] = int(k);
        }
        // Sets, so that interior points are numbered by ascending index and a segment shared by
        // two triangles counts once.
        std::set<int> inner;
        std::set<std::pair<int, int>> medges;
        for (size_t t = 0; t < m.triangles.size(); t++) {
            if (m.region[t] != b.region) continue;
            const auto &tr = m.triangles[t];
            for (int k = 0; k < 3; k++) {
                int a = tr[size_t(k)], c = tr[size_t((k + 1) % 3)];
                if (!local.count(a)) inner.insert(a);
                medges.insert({std::min(a, c), std::max(a, c)});
            }
        }
        const int B = int(bm.boundary.size());
        for (int p : inner) {
            // With eight boundary nodes the first interior point becomes node 8 and the next one
            // node 9.
            local[p] = B + int(bm.interior.size());
            bm.interior.push_back(p);
        }
        // The contour segments come first, in contour order, so mesh edge k leaves boundary node k
        // and its side 0 has the region on the left. Taking each one out of medges keeps it from
        // being added again below.
        for (int k = 0; k < B; k++) {
            int a = bm.boundary[size_t(k)], c = bm.boundary[size_t((k + 1) % B)];
            bm.mesh_edges.push_back({k, (k + 1) % B});
            if (!medges.erase({std::min(a, c), std::max(a, c)}))
                bad("boundary segment not in mesh");
        }
        for (auto [a, c] : medges) bm.mesh_edges.push_back({local[a], local[c]});
        const int E = int(bm.mesh_edges.size()), N = B + int(bm.interior.size());
        auto node_point = [&](int n) {
            return m.points[size_t(n < B ? bm.boundary[size_t(n)] : bm.interior[size_t(n - B)])];
        };
        std::vector<std::vector<int>> leaving(static_cast<size_t>(N));
        for (int k = 0; k < E; k++) {
            leaving[size_t(bm.mesh_edges[size_t(k)][0])].push_back(2 * k);
            leaving[size_t(bm.mesh_edges[size_t(k)][1])].push_back(2 * k + 1);
        }
        bm.next.assign(size_t(E), {-1, -1});
        bm.interior_half.assign(bm.interior.size(), -1);
        for (int n = 0; n < N; n++) {
            auto &l = leaving[size_t(n)];
            point c = node_point(n);
            // The far end of a mesh half-edge: side 0 leaves node [0], so its far end is node [1].
            auto dest = [&](int hh) { return bm.mesh_edges[size_t(hh / 2)][size_t((hh % 2) ^ 1)]; };
            std::sort(l.begin(), l.end(), [&](int x, int y) {
                return angle_of(c, node_point(dest(x))) > angle_of(c, node_point(dest(y)));
            });
            // The same clockwise links as for the model edges, here with half-edge numbers that
            // are local to the block.
            for (size_t i = 0; i < l.size(); i++)
                bm.next[size_t(l[i] / 2)][size_t(l[i] % 2)] = l[(i + 1) % l.size()];
            if (n >= B) bm.interior_half[size_t(n - B)] = l[0];
        }
    }
    // Labels used by kinds.
    std::vector<int> label_flags(spec.labels.size(), 0);
    for (const auto &b : blocks)
        if (b.label >= 0) label_flags[size_t(b.label)] |= 1;
    for (const auto &e : edges)
        if (e.label >= 0) label_flags[size_t(e.label)] |= 2;
    std::vector<int> vertex_label(size_t(nv), -1);
    for (auto [p, l] : spec.vertex_labels) {
        vertex_label[size_t(vertex_of[size_t(p)])] = l;
        label_flags[size_t(l)] |= 4;
    }
    // Presence, for the node order.
    std::vector<char> edge_present(size_t(ne), 0), vertex_present(size_t(nv), 0);
    // A region without a label does not count as present, and points that belong only to such
    // regions are left out of node_order.
    auto region_present = [&](int r) { return r >= 0 && spec.region_label[size_t(r)] >= 0; };
    for (int e = 0; e < ne; e++) {
        // One present side is enough: the edge between a labelled plate and an unlabelled hole
        // keeps its nodes.
        edge_present[size_t(e)] =
            region_present(edges[size_t(e)].left[0]) || region_present(edges[size_t(e)].left[1]);
        if (edge_present[size_t(e)])
            vertex_present[size_t(edges[size_t(e)].from)] =
                vertex_present[size_t(edges[size_t(e)].to)] = 1;
    }
    // node_order lists mesh points as vertices first, then the inner points of the edges, then the
    // interiors of the blocks, each group in the order of its records in the file.
    for (int v = 0; v < nv; v++)
        if (vertex_present[size_t(v)]) out.node_order.push_back(out.vertex_point[size_t(v)]);
    for (int e = 0; e < ne; e++)
        if (edge_present[size_t(e)])
            for (size_t k = 1; k + 1 < edges[size_t(e)].path.size(); k++)
                out.node_order.push_back(edges[size_t(e)].path[k]);
    for (int bi = 1; bi <= nregions; bi++)
        if (region_present(blocks[size_t(bi)].region))
            for (int p : meshes[size_t(bi)].interior) out.node_order.push_back(p);
    // Unlike node_order, this total also counts the nodes of regions without a label. The two ends
    // of a path are vertices and are already in nv.
    int node_total = nv;
    for (const auto &e : edges) node_total += int(e.path.size()) - 2;
    for (int bi = 1; bi <= nregions; bi++) node_total += int(meshes[size_t(bi)].interior.size());

    // The file.
    byte_writer f;
    f.text("KM 300", 6);
    f.u32(0);
    f.i16(spec.problem_class);
    f.u16(uint16_t(ne));
    f.u16(uint16_t(nv));
    f.u16(uint16_t(nb));
    f.u16(uint16_t(spec.labels.size()));
    // The labels come last, so their offset is not known yet. A zero holds the place until put_u32
    // fills it in.
    const size_t label_offset_at = f.b.size();
    f.u32(0);
    // The limits start reversed, so the first point replaces all four.
    double x1 = 1e30, y1 = 1e30, x2 = -1e30, y2 = -1e30;
    for (const auto &p : m.points) {
        x1 = std::min(x1, p.x), y1 = std::min(y1, p.y);
        x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
    }
    f.f32(float(x1));
    f.f32(float(y1));
    f.f32(float(x2));
    f.f32(float(y2));
    f.f64(1.0);
    f.u16(0);
    f.u32(uint32_t(node_total));
    for (int i = 0; i < 8; i++) f.u8(0);
    f.u16(0);
    for (int e = 0; e < ne; e++) {
        const auto &ed = edges[size_t(e)];
        f.u16(0x02);
        f.f32(ed.radius);
        f.f32(0);
        f.f32(0);
        f.u16(uint16_t(ed.path.size() - 2));
        f.i16(ed.label);
        // The links around the vertices for side 0 and side 1, in the half-edge numbering of the
        // whole model.
        f.i16(ring_next[size_t(2 * e)]);
        f.i16(ring_next[size_t(2 * e + 1)]);
    }
    for (int v = 0; v < nv; v++) {
        const point p = m.points[size_t(out.vertex_point[size_t(v)])];
        f.u16(0x02);
        f.f32(float(p.x));
        f.f32(float(p.y));
        f.i16(vertex_half[size_t(v)]);
        f.f32(0);
        f.i16(vertex_label[size_t(v)]);
    }
    for (int bi = 0; bi < nb; bi++) {
        const block_made &b = blocks[size_t(bi)];
        const block_mesh &bm = meshes[size_t(bi)];
        f.u16(b.meshed ? 0x04 : 0);
        f.u16(uint16_t(bm.interior.size()));
        f.u16(uint16_t(bm.mesh_edges.size()));
        // Blocks without a mesh, the outer region and the outer contours, get -1 here and zero
        // counts above.
        f.i16(b.meshed ? int(bm.boundary.size()) : -1);
        f.i16(b.owner);
        f.i16(b.start);
        f.i16(b.label);
    }
    // Only the points between the ends, from `from` to `to`; the ends have their coordinates in
    // the vertex records.
    for (const auto &ed : edges)
        for (size_t k = 1; k + 1 < ed.path.size(); k++) {
            f.f32(float(m.points[size_t(ed.path[k])].x));
            f.f32(float(m.points[size_t(ed.path[k])].y));
        }
    for (int bi = 0; bi < nb; bi++) {
        if (!blocks[size_t(bi)].meshed) continue;
        const block_mesh &bm = meshes[size_t(bi)];
        // The end nodes of mesh edges are not written. The connections are given by these ring
        // links together with one leaving half-edge for each interior node.
        for (const auto &nx : bm.next) {
            f.i16(nx[0]);
            f.i16(nx[1]);
        }
        for (size_t i = 0; i < bm.interior.size(); i++) {
            f.f32(float(m.points[size_t(bm.interior[i])].x));
            f.f32(float(m.points[size_t(bm.interior[i])].y));
            f.i16(bm.interior_half[i]);
        }
    }
    // This must stay directly before the label loop, because the current length is the offset of
    // the first label.
    f.put_u32(label_offset_at, uint32_t(f.b.size()));
    for (size_t l = 0; l < spec.labels.size(); l++) {
        f.u16(uint16_t(label_flags[l]));
        f.text(spec.labels[l], 16);
    }
    out.bytes = std::move(f.b);
    out.vertex_count = nv;
    out.edge_count = ne;
    out.block_count = nb;
    return out;
}

// ---------------------------------------------------------------------------
// Structured meshes

mesh grid_mesh(const std::vector<double> &xs, const std::vector<double> &ys,
               const std::function<int(double, double)> &region, bool mirrored) {
    // Points are created when a cell first uses them, so cells left out by a negative region leave
    // no unused points behind. xs and ys must ascend, or the triangles would not be
    // counter-clockwise.
    mesh m;
    const int nx = int(xs.size()) - 1, ny = int(ys.size()) - 1;
    std::vector<int> index(static_cast<size_t>((nx + 1) * (ny + 1)), -1);
    // Returns a reference, so that node can store the new point index in the table.
    auto id = [&](int i, int j) -> int & { return index[size_t(j * (nx + 1) + i)]; };
    auto node = [&](int i, int j) {
        int &k = id(i, j);
        if (k < 0) {
            k = int(m.points.size());
            m.points.push_back({xs[size_t(i)], ys[size_t(j)]});
        }
        return k;
    };
    // The middle lines separate the quarters for mirrored. Full symmetry needs symmetric spacing
    // and an even number of cells each way, since the diagonal of a middle cell has no mirror
    // image.
    const double xm = 0.5 * (xs.front() + xs.back()), ym = 0.5 * (ys.front() + ys.back());
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            double cx = 0.5 * (xs[size_t(i)] + xs[size_t(i) + 1]);
            double cy = 0.5 * (ys[size_t(j)] + ys[size_t(j) + 1]);
            // The region is asked for at the cell's centre, so a region border should run along
            // grid lines.
            int r = region(cx, cy);
            if (r < 0) continue;
            int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
            // Mirror-symmetric diagonals: the "/" diagonal in the lower-left and
            // upper-right quarters, "\" in the others.
            bool slash = !mirrored || (cx < xm) == (cy < ym);
            if (slash) {
                m.triangles.push_back({a, b, c});
                m.triangles.push_back({a, c, d});
            } else {
                m.triangles.push_back({a, b, d});
                m.triangles.push_back({b, c, d});
            }
            // Once for each of the two triangles, because region runs parallel to triangles.
            m.region.push_back(r);
            m.region.push_back(r);
        }
    return m;
}

// Equal spacing: from 0 to 1 with nx = 4 the lines lie at 0, 0.25, 0.5, 0.75 and 1. nx and ny must
// be at least 1, as they are divisors.
mesh rectangle_mesh(double x0, double x1, int nx, double y0, double y1, int ny,
                    const std::function<int(double, double)> &region, bool mirrored) {
    std::vector<double> xs, ys;
    for (int i = 0; i <= nx; i++) xs.push_back(x0 + (x1 - x0) * i / nx);
    for (int j = 0; j <= ny; j++) ys.push_back(y0 + (y1 - y0) * j / ny);
    return grid_mesh(xs, ys, region, mirrored);
}

namespace {

// The cell a, b, c, d (counter-clockwise) as the triangles abc and acd of region r.
void add_cell(mesh &m, int a, int b, int c, int d, int r) {
    // The corners must come counter-clockwise, because make_model finds regions by the left side
    // of triangle edges.
    m.triangles.push_back({a, b, c});
    m.triangles.push_back({a, c, d});
    m.region.push_back(r);
    m.region.push_back(r);
}

}  // namespace

// Equally spaced radii for the overload below. r0 should be above 0, since at 0 the inner points
// would fall together; disk_sector_mesh is the one that includes the centre.
mesh sector_mesh(double r0, double r1, int nr, double t0, double t1, int nt,
                 const std::function<int(double, double)> &region) {
    std::vector<double> radii;
    for (int i = 0; i <= nr; i++) radii.push_back(r0 + (r1 - r0) * i / nr);
    return sector_mesh(radii, t0, t1, nt, region);
}

// Ascending radii and t1 above t0, in radians, keep the cells counter-clockwise. The first and
// last rows stay separate points, so a full turn would leave an open seam.
mesh sector_mesh(const std::vector<double> &radii, double t0, double t1, int nt,
                 const std::function<int(double, double)> &region) {
    mesh m;
    const int nr = int(radii.size()) - 1;
    auto id = [&](int i, int j) { return j * (nr + 1) + i; };
    for (int j = 0; j <= nt; j++)
        for (int i = 0; i <= nr; i++) {
            double r = radii[size_t(i)], t = t0 + (t1 - t0) * j / nt;
            m.points.push_back({r * std::cos(t), r * std::sin(t)});
        }
    for (int j = 0; j < nt; j++)
        for (int i = 0; i < nr; i++) {
            double rc = 0.5 * (radii[size_t(i)] + radii[size_t(i) + 1]);
            double tc = t0 + (t1 - t0) * (j + 0.5) / nt;
            // The callback gets the radius and angle of the cell's middle, not x and y.
            int r = region(rc, tc);
            add_cell(m, id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1), r);
        }
    return m;
}

// Point 0 is the centre, shared by a fan of triangles that reaches to radii[0]; ring cells follow
// outside it. The radii must therefore not include 0.
mesh disk_sector_mesh(const std::vector<double> &radii, double t0, double t1, int nt,
                      const std::function<int(double, double)> &region) {
    mesh m;
    m.points.push_back({0, 0});
    const int nr = int(radii.size());
    // The 1 skips the centre: with three radii, row 2 and ring 1 give point 8.
    auto id = [&](int i, int j) { return 1 + j * nr + i; };
    for (int j = 0; j <= nt; j++)
        for (int i = 0; i < nr; i++) {
            double t = t0 + (t1 - t0) * j / nt;
            m.points.push_back({radii[size_t(i)] * std::cos(t), radii[size_t(i)] * std::sin(t)});
        }
    for (int j = 0; j < nt; j++) {
        double tc = t0 + (t1 - t0) * (j + 0.5) / nt;
        m.triangles.push_back({0, id(0, j), id(0, j + 1)});
        m.region.push_back(region(0.5 * radii[0], tc));
        for (int i = 0; i + 1 < nr; i++) {
            int r = region(0.5 * (radii[size_t(i)] + radii[size_t(i) + 1]), tc);
            add_cell(m, id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1), r);
        }
    }
    return m;
}

// ---------------------------------------------------------------------------
// Descriptors and data files

std::vector<uint8_t> data_file_bytes(const data_spec &d) {
    byte_writer f;
    f.text("KD 300", 6);
    f.u32(0);
    f.i16(d.type);
    f.i16(d.problem_class);
    const std::vector<label_data> *sections[3] = {&d.blocks, &d.edges, &d.vertices};
    // Where each section's offset has to be filled in, once the sections before it have been
    // written.
    size_t count_at[3];
    for (int s = 0; s < 3; s++) {
        f.u16(uint16_t(sections[s]->size()));
        count_at[s] = f.b.size();
        f.u32(0);
    }
    f.u16(0);
    for (int s = 0; s < 3; s++) {
        // An empty section gets an offset too, the place where the next one begins.
        f.put_u32(count_at[s], uint32_t(f.b.size()));
        for (const label_data &l : *sections[s]) {
            // The length counts the name and the chunks but not its own two bytes. One material
            // chunk of two floats gives 16 + 2 + 2 + 8 = 28.
            size_t length = 16;
            auto data_size = [](const chunk &c) {
                return c.raw.empty() ? 4 * c.data.size() : c.raw.size();
            };
            for (const chunk &c : l.chunks) length += 2 + 2 + data_size(c);
            f.u16(uint16_t(length));
            f.text(l.name, 16);
            for (const chunk &c : l.chunks) {
                // A chunk's size covers its tag and data, so the same material chunk has 10 here.
                f.u16(uint16_t(2 + data_size(c)));
                f.u16(c.tag);
                // Raw bytes take precedence over the floats, for chunks such as curve that are not
                // plain lists of floats.
                if (!c.raw.empty())
                    f.b.insert(f.b.end(), c.raw.begin(), c.raw.end());
                else
                    for (float v : c.data) f.f32(v);
            }
        }
    }
    return f.b;
}

std::vector<uint8_t> descriptor_bytes(int16_t type, int16_t problem_class, int16_t precision,
                                      const std::string &model, const std::string &data,
                                      const std::string &library) {
    byte_writer f;
    f.text("KP 300", 6);
    f.u32(0);
    f.i16(type);
    f.i16(problem_class);
    f.i16(precision);
    f.i16(0);
    f.i16(0);
    for (int i = 0; i < 20; i++) f.u8(0);
    f.text(model, 64);
    f.text(data, 64);
    f.text(library, 64);
    f.u16(0);
    return f.b;
}

chunk material(float x, float y) {
    return {0, {x, y}};
}
// One value for both directions.
chunk material(float k) {
    return {0, {k, k}};
}
chunk volume_source(float q) {
    return {20, {q}};
}
chunk coercive(float hx, float hy) {
    return {40, {hx, hy}};
}
chunk law(float u0, float a, float b) {
    return {100, {u0, a, b}};
}
chunk surface_source(float s) {
    return {110, {s}};
}
// Shares tag 120 with third_kind and sets the third value to zero.
chunk convection(float t0, float alpha) {
    return {120, {t0, alpha, 0.0f}};
}
// The tag alone carries the meaning; with no data the chunk's size is 2.
chunk const_potential() {
    return {140, {}};
}
chunk third_kind(float t0, float alpha, float beta) {
    return {120, {t0, alpha, beta}};
}
// The raw data is the number of points, four zero floats and five floats for each point: 2 + 16 +
// 60 = 78 bytes for three points. The two top bits are set in the tag, so id 1 becomes 0xC001.
chunk curve(uint16_t id, const std::vector<std::array<float, 5>> &points) {
    byte_writer f;
    f.u16(uint16_t(points.size()));
    for (int i = 0; i < 4; i++) f.f32(0);
    for (const auto &p : points)
        for (float v : p) f.f32(v);
    return {uint16_t(id | 0xC000), {}, f.b};
}
chunk vertex_value(float v) {
    return {200, {v}};
}
chunk point_source(float q) {
    return {210, {q}};
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) bad("cannot write a fixture");
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
}

// Writes the model, data and descriptor files into dir, which must exist. type also selects the
// data file's extension, so it must lie between 0 and 4. The results path is only returned; no
// file is made for it.
problem_files write_problem(const std::string &dir, const std::string &name, int16_t type,
                            int16_t problem_class, int16_t precision, const model_made &model,
                            const data_spec &data) {
    static const char *extensions[] = {".des", ".dms", ".dht", ".dht", ".dsa"};
    problem_files p;
    p.descriptor = dir + "/" + name + ".pbm";
    p.model = dir + "/" + name + ".mod";
    p.data = dir + "/" + name + extensions[type];
    p.results = dir + "/" + name + ".res";
    write_file(p.model, model.bytes);
    // A copy, so that type and class agree with the descriptor whatever the caller left in data.
    // The class inside the model bytes stays as make_model wrote it.
    data_spec d = data;
    d.type = type;
    d.problem_class = problem_class;
    write_file(p.data, data_file_bytes(d));
    // The descriptor names its files without the folder.
    write_file(p.descriptor, descriptor_bytes(type, problem_class, precision, name + ".mod",
                                              name + extensions[type]));
    return p;
}

// ---------------------------------------------------------------------------
// Results

bool read_results(const std::string &path, std::vector<float> *values, uint32_t *stamp) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    std::vector<uint8_t> b;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(fp);
    // The header takes 44 bytes and the rest must be whole four-byte floats. A file with the
    // header alone is accepted and gives no values.
    if (b.size() < 44 || std::memcmp(b.data(), "KR 300", 6) != 0 || (b.size() - 44) % 4 != 0)
        return false;
    // The bytes between the stamp and the first value must be zero.
    for (size_t i = 10; i < 44; i++)
        if (b[i] != 0) return false;
    // The stamp is stored with its low byte first and is optional for the caller. Like values, it
    // is touched only after the checks have passed.
    if (stamp)
        *stamp = uint32_t(b[6]) | uint32_t(b[7]) << 8 | uint32_t(b[8]) << 16 | uint32_t(b[9]) << 24;
    values->clear();
    for (size_t at = 44; at < b.size(); at += 4) {
        float v;
        // Copies the bytes as they are, which expects the machine to store floats in the file's
        // byte order.
        std::memcpy(&v, b.data() + at, 4);
        values->push_back(v);
    }
    return true;
}

}  // namespace field_fixture
