/*
 * Turns a small plane problem, given as vertices, faces and labels, into the bytes of the model,
 * data, descriptor and result files that tests feed to the code under test. fx_build does the main
 * work: it meshes the faces, decides which blocks, edges and vertices are active, and serialises
 * the model. The fx_model_info it returns carries the node numbering and the order of active
 * nodes. fx_results_bytes writes values in that order and fx_read_rewritten walks the same order
 * to take a rewritten result file apart, so the three must change together. fx_write_problem
 * stores a whole problem in a folder, after fx_build has been called on the same fx_problem.
 */
#include "tests/postcalc/calc_fixture.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/byte_writer.h"

namespace {

// Puts the smaller vertex first so that an edge has one key from either side: (3, 1) and (1, 3)
// both give (1, 3). The maps in fx_problem are looked up with such keys, so their entries must be
// stored smaller vertex first too.
std::pair<int, int> key(int a, int b) {
    return {std::min(a, b), std::max(a, b)};
}

// Clockwise ring order of directions (angles decreasing).
void sort_clockwise(std::vector<std::pair<double, int>> &out) {
    // The angles come from atan2, so a list starts with the direction nearest to +pi. As the
    // callers close it into a ring, the starting place does not affect who follows whom.
    std::sort(out.begin(), out.end(), [](auto &p, auto &q) { return p.first > q.first; });
}

// One block's mesh: local nodes (global ids), boundary first, and triangles.
struct fx_block_mesh {
    std::vector<int> boundary;             // global ids in contour order
    std::vector<int> interior;             // global ids
    std::vector<std::array<int, 3>> tris;  // global ids, counter-clockwise
};

}  // namespace

// Finds the edge in either direction by a linear search and returns -1 when the model has none.
int fx_edge_index(const fx_model_info &m, int a, int b) {
    for (size_t e = 0; e < m.edges.size(); e++)
        if (key(m.edges[e].from, m.edges[e].to) == key(a, b)) return static_cast<int>(e);
    return -1;
}

// Faces must have three or four corners, listed counter-clockwise: the sides of edges and the
// orientation of triangles follow from that. The steps depend on each other: edges before breaking
// points, those before the meshes, activity before the node order, and everything before the
// bytes. Divisions that do not fit a face throw std::logic_error.
fx_model_info fx_build(const fx_problem &p) {
    fx_model_info m;
    const int nv = static_cast<int>(p.vertices.size());
    // Vertices become the first nodes, so the node id of vertex v is v itself. The lambda along()
    // relies on this when it returns a corner as a node id.
    for (int v = 0; v < nv; v++) m.nodes.push_back({p.vertices[v].x, p.vertices[v].y, 0, v, 0});

    // Edges, in the order the faces first name them.
    std::map<std::pair<int, int>, int> edge_of;
    auto segments_of = [&](int a, int b) {
        auto it = p.divisions.find(key(a, b));
        return it == p.divisions.end() ? p.default_divisions : it->second;
    };
    for (const fx_face &f : p.faces) {
        const int n = static_cast<int>(f.corners.size());
        for (int i = 0; i < n; i++) {
            int a = f.corners[i], b = f.corners[(i + 1) % n];
            // A shared edge is created once and keeps the direction in which the first face runs
            // along it; the neighbour finds it already there.
            if (edge_of.count(key(a, b))) continue;
            fx_edge e;
            e.from = a;
            e.to = b;
            e.segments = segments_of(a, b);
            auto lab = p.edge_labels.find(key(a, b));
            e.label = lab == p.edge_labels.end() ? -1 : lab->second;
            edge_of[key(a, b)] = static_cast<int>(m.edges.size());
            m.edges.push_back(e);
        }
    }
    const int ne = static_cast<int>(m.edges.size());
    // Which edges carry a mesh: an edge of a meshed face.
    std::vector<bool> edge_meshed(ne, false);
    for (const fx_face &f : p.faces) {
        // Only edges of meshed faces get breaking points. An edge between a meshed and an unmeshed
        // face still gets them, because one meshed side is enough.
        if (!f.meshed) continue;
        const int n = static_cast<int>(f.corners.size());
        for (int i = 0; i < n; i++)
            edge_meshed[edge_of[key(f.corners[i], f.corners[(i + 1) % n])]] = true;
    }
    for (int e = 0; e < ne; e++) {
        fx_edge &edge = m.edges[e];
        if (!edge_meshed[e]) continue;
        const fx_point a = p.vertices[edge.from], b = p.vertices[edge.to];
        // The ends are vertices already, so only inner points are made: four segments give j = 1
        // to 3 at t = 0.25, 0.5 and 0.75. The last number stored with a node is its place in the
        // edge, from 0.
        for (int j = 1; j < edge.segments; j++) {
            double t = double(j) / edge.segments;
            edge.nodes.push_back(static_cast<int>(m.nodes.size()));
            m.nodes.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 1, e, j - 1});
        }
    }
    // Point k of d along the way from a to b: a vertex or a breaking point.
    auto along = [&](int a, int b, int k, int d) {
        // The ends are answered before the edge is looked up, since they are vertices and not in
        // the edge's own list.
        if (k == 0) return a;
        if (k == d) return b;
        const fx_edge &e = m.edges[edge_of[key(a, b)]];
        if (e.segments != d) throw std::logic_error("fixture: divisions disagree");
        // The list runs from e.from to e.to, so a walk the other way counts from its end: with d =
        // 4 and k = 1 it takes nodes[2], the last of three. Both neighbours thus use the same
        // nodes and their meshes join.
        return e.from == a ? e.nodes[k - 1] : e.nodes[d - k - 1];
    };

    // Blocks: 0 the outer region, 1 its inner contour (the domain's outside),
    // then the faces.
    const int nf = static_cast<int>(p.faces.size());
    m.block_count = 2 + nf;
    for (int f = 0; f < nf; f++) m.face_block.push_back(2 + f);
    for (int f = 0; f < nf; f++) {
        const auto &c = p.faces[f].corners;
        for (size_t i = 0; i < c.size(); i++) {
            int a = c[i], b = c[(i + 1) % c.size()];
            fx_edge &e = m.edges[edge_of[key(a, b)]];
            // A face that runs along the edge from e.from to e.to takes side 0, one that runs
            // against it side 1. With counter-clockwise faces, side 0 is the left of the edge's
            // direction, and side s belongs to half-edge 2e + s used further down.
            e.block[e.from == a ? 0 : 1] = 2 + f;
        }
    }
    // Sides that no face has claimed are still negative here and go to block 1, the outside of the
    // domain.
    for (fx_edge &e : m.edges)
        for (int &b : e.block)
            if (b < 0) b = 1;

    // Meshes.
    std::vector<fx_block_mesh> meshes(nf);
    m.block_interior.assign(m.block_count, {});
    for (int f = 0; f < nf; f++) {
        const fx_face &face = p.faces[f];
        if (!face.meshed) continue;
        fx_block_mesh &mesh = meshes[f];
        const auto &c = face.corners;
        const int block = 2 + f;
        auto add_interior = [&](double x, double y) {
            // The id is the next free place in m.nodes, so it must be taken before the push. The
            // block's own list keeps the order of creation, which is also the order in the files.
            int id = static_cast<int>(m.nodes.size());
            m.nodes.push_back({x, y, 2, block, static_cast<int>(mesh.interior.size())});
            mesh.interior.push_back(id);
            m.block_interior[block].push_back(id);
            return id;
        };
        const fx_point v0 = p.vertices[c[0]], v1 = p.vertices[c[1]], v2 = p.vertices[c[2]];
        if (c.size() == 3) {
            // A triangle uses one division count for its three sides. along() compares it with the
            // side's own count whenever it has to look up a breaking point.
            const int d = m.edges[edge_of[key(c[0], c[1])]].segments;
            // A lattice in which i steps towards c[1] and j towards c[2]. Places with i + j > d
            // lie outside the triangle, keep -1 and are not used.
            std::vector<std::vector<int>> id(d + 1, std::vector<int>(d + 1, -1));
            for (int i = 0; i <= d; i++)
                for (int j = 0; i + j <= d; j++) {
                    // Points on the rim reuse existing nodes and only the rest are created, which
                    // for d = 4 leaves three: (1,1), (1,2) and (2,1). The side from c[2] to c[0]
                    // is walked against j, hence d - j.
                    if (j == 0)
                        id[i][j] = along(c[0], c[1], i, d);
                    else if (i + j == d)
                        id[i][j] = along(c[1], c[2], j, d);
                    else if (i == 0)
                        id[i][j] = along(c[2], c[0], d - j, d);
                    else {
                        double s = double(i) / d, t = double(j) / d;
                        id[i][j] = add_interior(v0.x + s * (v1.x - v0.x) + t * (v2.x - v0.x),
                                                v0.y + s * (v1.y - v0.y) + t * (v2.y - v0.y));
                    }
                }
            for (int i = 0; i < d; i++)
                for (int j = 0; i + j < d; j++) {
                    // Each lattice place gives one upright triangle and, away from the slanted
                    // side, an inverted one beside it. For d = 4 that is 10 + 6 = 16 triangles,
                    // all in the corners' direction of rotation.
                    mesh.tris.push_back({id[i][j], id[i + 1][j], id[i][j + 1]});
                    if (i + j + 1 < d)
                        mesh.tris.push_back({id[i + 1][j], id[i + 1][j + 1], id[i][j + 1]});
                }
        } else {
            const fx_point v3 = p.vertices[c[3]];
            const int dm = m.edges[edge_of[key(c[0], c[1])]].segments;
            const int dn = m.edges[edge_of[key(c[1], c[2])]].segments;
            // Opposite sides need equal counts, since every grid line runs from a point on one
            // side to the matching point on the other.
            if (m.edges[edge_of[key(c[2], c[3])]].segments != dm ||
                m.edges[edge_of[key(c[3], c[0])]].segments != dn)
                throw std::logic_error("fixture: quad divisions disagree");
            std::vector<std::vector<int>> id(dm + 1, std::vector<int>(dn + 1, -1));
            for (int i = 0; i <= dm; i++)
                for (int j = 0; j <= dn; j++) {
                    // Each corner fits two cases, but both name the same vertex. The third and
                    // fourth sides run against i and j, so their positions are counted back from
                    // dm and dn.
                    if (j == 0)
                        id[i][j] = along(c[0], c[1], i, dm);
                    else if (i == dm)
                        id[i][j] = along(c[1], c[2], j, dn);
                    else if (j == dn)
                        id[i][j] = along(c[2], c[3], dm - i, dm);
                    else if (i == 0)
                        id[i][j] = along(c[3], c[0], dn - j, dn);
                    else {
                        // Bilinear blending of the four corners: s = t = 0.5 gives their mean. On
                        // the sides it reduces to even steps along a straight line, which matches
                        // the breaking points.
                        double s = double(i) / dm, t = double(j) / dn;
                        double x = (1 - s) * (1 - t) * v0.x + s * (1 - t) * v1.x + s * t * v2.x +
                                   (1 - s) * t * v3.x;
                        double y = (1 - s) * (1 - t) * v0.y + s * (1 - t) * v1.y + s * t * v2.y +
                                   (1 - s) * t * v3.y;
                        id[i][j] = add_interior(x, y);
                    }
                }
            for (int i = 0; i < dm; i++)
                for (int j = 0; j < dn; j++) {
                    // Alternate the diagonals so the mesh has no preferred direction,
                    // or cut every cell the same way.
                    if (p.uniform_diagonals || (i + j) % 2 == 0) {
                        // Cuts the cell from (i, j) to (i + 1, j + 1); the other branch cuts it
                        // from (i + 1, j) to (i, j + 1). In both, the two triangles keep the
                        // corners' direction of rotation.
                        mesh.tris.push_back({id[i][j], id[i + 1][j], id[i + 1][j + 1]});
                        mesh.tris.push_back({id[i][j], id[i + 1][j + 1], id[i][j + 1]});
                    } else {
                        mesh.tris.push_back({id[i][j], id[i + 1][j], id[i][j + 1]});
                        mesh.tris.push_back({id[i + 1][j], id[i + 1][j + 1], id[i][j + 1]});
                    }
                }
        }
        // Boundary in contour order from the corner c[0].
        for (size_t i = 0; i < c.size(); i++) {
            int a = c[i], b = c[(i + 1) % c.size()];
            int d = m.edges[edge_of[key(a, b)]].segments;
            // The end of each side is left out because the next side begins with it. Four sides of
            // four segments give 16 nodes, with no corner twice.
            for (int k = 0; k < d; k++) mesh.boundary.push_back(along(a, b, k, d));
        }
    }

    // Activity by the rules.
    m.block_active.assign(m.block_count, false);
    for (int f = 0; f < nf; f++) {
        int l = p.faces[f].label;
        // A block is active only with a label whose material flag is set. Blocks 0 and 1 are not
        // faces and stay inactive; a label index of 0 or more must exist in p.labels.
        m.block_active[2 + f] = l >= 0 && p.labels[l].material;
    }
    m.edge_active.assign(ne, false);
    m.vertex_active.assign(nv, false);
    for (int e = 0; e < ne; e++) {
        // One active side is enough, so the outer boundary of an active face counts. A vertex
        // becomes active through any active edge that ends in it, and one without edges stays
        // inactive.
        m.edge_active[e] =
            m.block_active[m.edges[e].block[0]] || m.block_active[m.edges[e].block[1]];
        if (m.edge_active[e])
            m.vertex_active[m.edges[e].from] = m.vertex_active[m.edges[e].to] = true;
    }
    // Interface edges and the records of each vertex.
    std::vector<int> block_label(m.block_count, -1);
    for (int f = 0; f < nf; f++) block_label[2 + f] = p.faces[f].label;
    m.edge_interface.assign(ne, false);
    for (int e = 0; e < ne; e++) {
        const fx_edge &edge = m.edges[e];
        // Values may differ across an edge only if there is an active block on both sides, and
        // then only if the edge has a label of its own or the blocks' labels differ. Two faces
        // with one label and a plain edge between them count as one region.
        m.edge_interface[e] =
            m.block_active[edge.block[0]] && m.block_active[edge.block[1]] &&
            (edge.label >= 0 || block_label[edge.block[0]] != block_label[edge.block[1]]);
    }
    m.vertex_records.assign(nv, 0);
    for (int v = 0; v < nv; v++) {
        if (!m.vertex_active[v]) continue;
        int n = 0, g = 0;
        for (int e = 0; e < ne; e++) {
            const fx_edge &edge = m.edges[e];
            if (edge.from != v && edge.to != v) continue;
            // n counts the interface edges that meet at the vertex. g becomes 1, however often it
            // happens, when the block on the left of a leaving edge is inactive, that is, when the
            // active surroundings have a gap.
            if (m.edge_interface[e])
                n++;
            else if (!m.block_active[edge.block[edge.from == v ? 0 : 1]])
                g = 1;
        }
        // Sectors around the vertex: two regions meeting at the outer boundary give n = 1, g = 1
        // and two records, and an interface passing through gives n = 2 and two records. An
        // interface that merely ends inside gives n = 1, g = 0: the surroundings are still in one
        // piece, so one record.
        m.vertex_records[v] = n + g >= 2 ? n + g : 1;
    }
    // The order of values in a result file: active vertices, then the breaking points of active
    // edges, then the interior nodes of active blocks. Inactive nodes are left out, so a position
    // in this list is generally not a node id.
    for (int v = 0; v < nv; v++)
        if (m.vertex_active[v]) m.order.push_back(v);
    for (int e = 0; e < ne; e++)
        if (m.edge_active[e])
            for (int id : m.edges[e].nodes) m.order.push_back(id);
    for (int b = 0; b < m.block_count; b++)
        if (m.block_active[b])
            for (int id : m.block_interior[b]) m.order.push_back(id);

    // Model rings: half-edges leaving each vertex, clockwise.
    std::vector<int> next_half(2 * ne, -1);
    std::vector<int> vertex_half(nv, -1);
    {
        std::vector<std::vector<std::pair<double, int>>> out(nv);
        for (int e = 0; e < ne; e++) {
            const fx_point a = p.vertices[m.edges[e].from], b = p.vertices[m.edges[e].to];
            out[m.edges[e].from].push_back({std::atan2(b.y - a.y, b.x - a.x), 2 * e});
            out[m.edges[e].to].push_back({std::atan2(a.y - b.y, a.x - b.x), 2 * e + 1});
        }
        for (int v = 0; v < nv; v++) {
            sort_clockwise(out[v]);
            // The modulo closes the ring; at a vertex with a single edge the half-edge follows
            // itself.
            for (size_t i = 0; i < out[v].size(); i++)
                next_half[out[v][i].second] = out[v][(i + 1) % out[v].size()].second;
            if (!out[v].empty()) vertex_half[v] = out[v][0].second;
        }
    }

    // The file.
    byte_writer o;
    o.text("KM 300", 6);
    o.u32(1700000000u);
    o.u16(static_cast<uint16_t>(p.problem_class));
    o.u16(static_cast<uint16_t>(ne));
    o.u16(static_cast<uint16_t>(nv));
    o.u16(static_cast<uint16_t>(m.block_count));
    o.u16(static_cast<uint16_t>(p.labels.size()));
    // The place of the labels is known only after everything else is written, so four bytes are
    // reserved here and filled in by put_u32 near the end.
    const size_t label_offset_at = o.b.size();
    o.u32(0);
    // The limits start inside out, so that the first vertex replaces all four of them.
    double x1 = 1e30, y1 = 1e30, x2 = -1e30, y2 = -1e30;
    for (const fx_point &v : p.vertices) {
        x1 = std::min(x1, v.x), y1 = std::min(y1, v.y), x2 = std::max(x2, v.x),
        y2 = std::max(y2, v.y);
    }
    o.f32(x1), o.f32(y1), o.f32(x2), o.f32(y2);
    o.f64(1.0);
    o.u16(0);
    o.u32(static_cast<uint32_t>(m.nodes.size()));
    for (int i = 0; i < 8; i++) o.u8(0);
    o.u16(0);
    // The header has a fixed length and the edge records start right behind it; a field added or
    // widened above would shift all that follows.
    assert(o.b.size() == 64);
    for (int e = 0; e < ne; e++) {
        const fx_edge &edge = m.edges[e];
        o.u16(edge_meshed[e] ? 0x02 : 0);
        o.f32(0), o.f32(0), o.f32(0);
        // The count of breaking points tells how many coordinate pairs of the mesh section belong
        // to this edge, since those pairs carry no edge number themselves.
        o.u16(static_cast<uint16_t>(edge.nodes.size()));
        o.i16(edge.label);
        o.i16(next_half[2 * e]);
        o.i16(next_half[2 * e + 1]);
    }
    for (int v = 0; v < nv; v++) {
        o.u16(0x02);
        o.f32(p.vertices[v].x), o.f32(p.vertices[v].y);
        o.i16(vertex_half[v]);
        o.f32(0);
        o.i16(-1);
    }
    // Blocks.
    int outside_start = -1;
    // Takes the first half-edge with the outside on its left as the start of the outer contour.
    // The search ends at the first hit, and -1 remains if no edge borders block 1.
    for (int e = 0; e < ne && outside_start < 0; e++)
        for (int s = 0; s < 2; s++)
            if (m.edges[e].block[s] == 1) {
                outside_start = 2 * e + s;
                break;
            }
    // The records of blocks 0 and 1, with the same seven 16-bit fields as the face records written
    // below.
    o.u16(0), o.u16(0), o.u16(0), o.i16(-1), o.i16(-1), o.i16(-1), o.i16(-1);
    o.u16(0), o.u16(0), o.u16(0), o.i16(-1), o.i16(0), o.i16(outside_start), o.i16(-1);
    std::vector<std::vector<std::array<int, 2>>> mesh_edges(nf);
    for (int f = 0; f < nf; f++) {
        const fx_face &face = p.faces[f];
        const fx_edge &first = m.edges[edge_of[key(face.corners[0], face.corners[1])]];
        // The half-edge that runs from the first corner to the second, whichever way the edge is
        // stored, so the face lies on its left.
        int start = 2 * edge_of[key(face.corners[0], face.corners[1])] +
                    (first.from == face.corners[0] ? 0 : 1);
        const fx_block_mesh &mesh = meshes[f];
        auto &me = mesh_edges[f];
        if (face.meshed) {
            // The contour goes in first and in order, so the first nb mesh edges are the boundary
            // and the count written with the block is enough to tell them apart.
            const int nb = static_cast<int>(mesh.boundary.size());
            for (int k = 0; k < nb; k++)
                me.push_back({mesh.boundary[k], mesh.boundary[(k + 1) % nb]});
            std::map<std::pair<int, int>, bool> seen;
            for (auto &me_k : me) seen[key(me_k[0], me_k[1])] = true;
            for (auto &t : mesh.tris)
                for (int i = 0; i < 3; i++) {
                    int a = t[i], b = t[(i + 1) % 3];
                    // An inner edge belongs to two triangles and is added only for the first. A
                    // square of 2 by 2 cells has 8 boundary and 8 inner edges, 16 in all. Looking
                    // up a new key inserts false, which the next line turns to true.
                    if (seen[key(a, b)]) continue;
                    seen[key(a, b)] = true;
                    me.push_back({a, b});
                }
        }
        o.u16(face.meshed ? 0x04 : 0);
        o.u16(static_cast<uint16_t>(mesh.interior.size()));
        o.u16(static_cast<uint16_t>(me.size()));
        // A block without a mesh has -1 here rather than 0, beside zero counts for its interior
        // nodes and mesh edges.
        o.i16(face.meshed ? static_cast<int>(mesh.boundary.size()) : -1);
        o.i16(-1);
        o.i16(start);
        o.i16(face.label);
    }
    // Mesh section: breaking points, then per meshed block its mesh.
    for (int e = 0; e < ne; e++)
        for (int id : m.edges[e].nodes) o.f32(m.nodes[id].x), o.f32(m.nodes[id].y);
    for (int f = 0; f < nf; f++) {
        if (!p.faces[f].meshed) continue;
        const auto &me = mesh_edges[f];
        // The rings are built per block from its own mesh edges, so a node on a shared side has a
        // separate ring in each block. Half-edges are numbered from 0 again, by the same 2i and 2i
        // + 1 rule as the model's.
        std::map<int, std::vector<std::pair<double, int>>> out;
        for (size_t i = 0; i < me.size(); i++) {
            const fx_node &a = m.nodes[me[i][0]], &b = m.nodes[me[i][1]];
            out[me[i][0]].push_back({std::atan2(b.y - a.y, b.x - a.x), static_cast<int>(2 * i)});
            out[me[i][1]].push_back(
                {std::atan2(a.y - b.y, a.x - b.x), static_cast<int>(2 * i + 1)});
        }
        std::vector<int> next(2 * me.size(), -1);
        std::map<int, int> leaving;
        for (auto &[node, list] : out) {
            sort_clockwise(list);
            for (size_t i = 0; i < list.size(); i++)
                next[list[i].second] = list[(i + 1) % list.size()].second;
            leaving[node] = list[0].second;
        }
        // Half-edge numbers are written as signed 16-bit values, which leaves room for 16384 mesh
        // edges in a block.
        for (size_t i = 0; i < me.size(); i++) o.i16(next[2 * i]), o.i16(next[2 * i + 1]);
        // Only interior nodes are written here: boundary nodes have their coordinates in the
        // vertex records and among the breaking points above.
        for (int id : meshes[f].interior) {
            o.f32(m.nodes[id].x), o.f32(m.nodes[id].y);
            o.i16(leaving[id]);
        }
    }
    o.put_u32(label_offset_at, static_cast<uint32_t>(o.b.size()));
    for (size_t l = 0; l < p.labels.size(); l++) {
        // Bit 1 is set when a face uses the label and bit 2 when an edge does, so a label used by
        // both gets 3 and an unused one 0.
        int kinds = 0;
        for (const fx_face &f : p.faces)
            if (f.label == static_cast<int>(l)) kinds |= 1;
        for (auto &[k, lab] : p.edge_labels)
            if (lab == static_cast<int>(l)) kinds |= 2;
        o.u16(static_cast<uint16_t>(kinds));
        o.text(p.labels[l].name, 16);
    }
    m.bytes = o.b;
    return m;
}

// The three file names take fixed fields of 64 bytes each, so the descriptor has the same length,
// 234 bytes, for every problem.
std::vector<uint8_t> fx_descriptor_bytes(const fx_problem &p, const std::string &model,
                                         const std::string &data, const std::string &library) {
    byte_writer o;
    o.text("KP 300", 6);
    o.u32(1700000000u);
    o.i16(p.type), o.i16(p.problem_class), o.i16(p.precision), o.i16(0), o.i16(0);
    for (int i = 0; i < 20; i++) o.u8(0);
    o.text(model, 64), o.text(data, 64), o.text(library, 64);
    o.u16(0);
    return o.b;
}

std::vector<uint8_t> fx_data_bytes(const fx_problem &p) {
    byte_writer o;
    o.text("KD 300", 6);
    o.u32(1700000000u);
    o.i16(p.type), o.i16(p.problem_class);
    // Block labels, then the edge labels with laws.
    byte_writer blocks, edges;
    int block_count = 0, edge_count = 0;
    for (size_t l = 0; l < p.labels.size(); l++) {
        bool used = false;
        for (const fx_face &f : p.faces) used = used || f.label == static_cast<int>(l);
        if (!used) continue;
        block_count++;
        const fx_label &lab = p.labels[l];
        // The length does not count its own two bytes. A label with material and source has 16 +
        // 12 + 8 = 36; inside, the 10 and the 6 leave out their own two bytes as well. A source of
        // zero is not written.
        blocks.u16(static_cast<uint16_t>(16 + (lab.material ? 12 : 0) + (lab.source != 0 ? 8 : 0)));
        blocks.text(lab.name, 16);
        if (lab.material) blocks.u16(10), blocks.u16(0), blocks.f32(lab.kx), blocks.f32(lab.ky);
        if (lab.source != 0) blocks.u16(6), blocks.u16(20), blocks.f32(lab.source);
    }
    for (auto &[label, law] : p.edge_laws) {
        edge_count++;
        edges.u16(16 + 16);
        edges.text(p.labels[label].name, 16);
        edges.u16(14), edges.u16(100);
        // Writes three numbers whatever the law holds: missing ones become 0 and those past the
        // third are dropped, which keeps the record at its stated length.
        for (int i = 0; i < 3; i++) edges.f32(i < static_cast<int>(law.size()) ? law[i] : 0.0f);
    }
    // The header is 34 bytes long, as the assertion below checks, so the offsets can be worked out
    // before it is finished. The vertex table is empty and its offset is the end of the file.
    const uint32_t block_offset = 34,
                   edge_offset = block_offset + static_cast<uint32_t>(blocks.b.size());
    const uint32_t vertex_offset = edge_offset + static_cast<uint32_t>(edges.b.size());
    o.u16(static_cast<uint16_t>(block_count)), o.u32(block_offset);
    o.u16(static_cast<uint16_t>(edge_count)), o.u32(edge_offset);
    o.u16(0), o.u32(vertex_offset);
    o.u16(0);
    assert(o.b.size() == 34);
    o.b.insert(o.b.end(), blocks.b.begin(), blocks.b.end());
    o.b.insert(o.b.end(), edges.b.begin(), edges.b.end());
    return o.b;
}

// Makes a data file with block records alone, in the layout of fx_data_bytes, from names and
// material flags. The signature must fill six bytes, because the offset of the first record is
// fixed at 34.
std::vector<uint8_t> fx_block_data_bytes(const std::vector<std::pair<std::string, bool>> &blocks,
                                         const char *signature) {
    byte_writer o;
    o.text(signature, 6);
    o.u32(1700000000u);
    o.i16(0), o.i16(0);
    byte_writer records;
    for (auto &[name, material] : blocks) {
        records.u16(material ? 16 + 12 : 16);
        records.text(name, 16);
        if (material) records.u16(10), records.u16(0), records.f32(1.0), records.f32(1.0);
    }
    // The empty edge and vertex tables both point to the end of the file.
    const uint32_t end = 34 + static_cast<uint32_t>(records.b.size());
    o.u16(static_cast<uint16_t>(blocks.size())), o.u32(34);
    o.u16(0), o.u32(end);
    o.u16(0), o.u32(end);
    o.u16(0);
    o.b.insert(o.b.end(), records.b.begin(), records.b.end());
    return o.b;
}

std::vector<uint8_t> fx_results_bytes(const fx_model_info &m,
                                      const std::function<double(double, double)> &u,
                                      const char *version) {
    byte_writer o;
    o.text("KR", 2);
    o.text(version, 4);
    o.u32(1700000001u);
    // Fills the header up to 44 bytes, the position where fx_read_rewritten begins to read.
    for (int i = 0; i < 34; i++) o.u8(0);
    for (int id : m.order) {
        // The coordinates as the file holds them.
        double x = static_cast<float>(m.nodes[id].x), y = static_cast<float>(m.nodes[id].y);
        // The function is evaluated at the rounded coordinates, so a test that computes u from the
        // model file's numbers gets the same argument: 0.1 becomes about 0.1000000015.
        o.f32(u(x, y));
    }
    return o.b;
}

void fx_write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // Catches a file that could not be opened as well as a failed write, since writing to an
    // unopened stream also sets its error state.
    if (!f) throw std::runtime_error("fixture: cannot write " + path);
}

std::vector<uint8_t> fx_read(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector and no exception. The extra parentheses
    // keep the line from being parsed as a function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

static const char *fx_data_extension(int16_t type) {
    switch (type) {
        case 1:
            return ".dms";
        case 2:
            return ".dht";
        case 4:
            return ".dsa";
        default:
            return ".des";
    }
}

// Writes the four files side by side and returns the path of the descriptor. The descriptor holds
// bare file names without the folder, so the others have to be found relative to it. m must come
// from fx_build on this p.
std::string fx_write_problem(const std::string &folder, const std::string &name,
                             const fx_problem &p, const fx_model_info &m,
                             const std::function<double(double, double)> &u) {
    const std::string data = name + fx_data_extension(p.type);
    fx_write(folder + "/" + name + ".mod", m.bytes);
    fx_write(folder + "/" + data, fx_data_bytes(p));
    fx_write(folder + "/" + name + ".pbm", fx_descriptor_bytes(p, name + ".mod", data));
    fx_write(folder + "/" + name + ".res", fx_results_bytes(m, u));
    return folder + "/" + name + ".pbm";
}

// Splits a result file into one entry per active node: its value, then a pair of floats for each
// record. Returns false when the bytes run out or some are left over; *out then keeps the nodes
// read so far.
bool fx_read_rewritten(const std::vector<uint8_t> &bytes, const fx_model_info &m,
                       std::vector<fx_record_node> *out) {
    size_t at = 44;
    auto f32 = [&](float *v) {
        // The length is checked before the copy, and a failed read leaves the position where it
        // was.
        if (at + 4 > bytes.size()) return false;
        std::memcpy(v, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    auto node = [&](int id, int records) {
        fx_record_node r;
        r.node = id;
        if (!f32(&r.value)) return false;
        // A node takes 4 + 8 * records bytes, so one with two records takes 20.
        for (int i = 0; i < records; i++) {
            float a, b;
            if (!f32(&a) || !f32(&b)) return false;
            r.records.push_back({a, b});
        }
        out->push_back(r);
        return true;
    };
    out->clear();
    // Repeats the sequence of m.order by kind of node instead of using the list, because the
    // number of records depends on the kind: as computed for a vertex, two on an interface edge,
    // one elsewhere.
    for (size_t v = 0; v < m.vertex_active.size(); v++)
        if (m.vertex_active[v] && !node(static_cast<int>(v), m.vertex_records[v])) return false;
    for (size_t e = 0; e < m.edges.size(); e++)
        if (m.edge_active[e])
            for (int id : m.edges[e].nodes)
                if (!node(id, m.edge_interface[e] ? 2 : 1)) return false;
    for (int b = 0; b < m.block_count; b++)
        if (m.block_active[b])
            for (int id : m.block_interior[b])
                if (!node(id, 1)) return false;
    // Demanding the exact end shows up a wrong record count even when every single read succeeded.
    return at == bytes.size();
}

// Lays out nx by ny square faces of side h, all with the same label. The label itself is not
// added: with an index of 0 or more, the caller must fill p.labels before fx_build reads it.
fx_problem fx_grid(int nx, int ny, double h, int divisions, int label) {
    fx_problem p;
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++) p.vertices.push_back({i * h, j * h});
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            // Vertices are numbered row by row with nx + 1 in a row, and the corners go
            // counter-clockwise from the lower left. With nx = 2, the second face of the first row
            // has v = 1 and corners 1, 2, 5, 4.
            int v = j * (nx + 1) + i;
            fx_face f;
            f.corners = {v, v + 1, v + nx + 2, v + nx + 1};
            f.label = label;
            p.faces.push_back(f);
        }
    p.default_divisions = divisions;
    return p;
}
