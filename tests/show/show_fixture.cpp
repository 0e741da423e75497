/*
 * Builds small problems with known fields and writes them as descriptor, model, data, library and
 * results files. fx_write_problem drives it: build_model turns a grid of cells, each assigned to a
 * region, into vertices, edges and blocks, build_block_mesh splits a region's cells into
 * triangles, and the bytes builder lays out the records. Half-edges linked in rings around their
 * nodes carry the topology through all these steps. The results hold no node numbers, so they must
 * go through the nodes in the order of the model file.
 */
#include "show_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Bytes

namespace {

// Appends values low byte first, whatever the host's byte order, and returns itself so that a
// record can be written as one chain. put_i32 and put_i16 overwrite bytes already there, for
// offsets known only after later sections are written.
struct bytes {
    std::vector<uint8_t> b;
    bytes &u8(unsigned v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    // The detour through unsigned makes -1 come out as FF FF. Bits above the lower 16 are dropped,
    // so counts and indices have to fit.
    bytes &i16(int v) { return u8(unsigned(v) & 0xFF).u8((unsigned(v) >> 8) & 0xFF); }
    bytes &i32(long v) {
        for (int i = 0; i < 4; i++) u8((uint32_t(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    bytes &f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return i32(long(u));
    }
    // The low half goes first, which together with the byte order of i32 gives eight bytes in
    // little-endian order.
    bytes &f64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        i32(long(uint32_t(u)));
        return i32(long(uint32_t(u >> 32)));
    }
    // Pads with zeros up to width; a string of exactly width characters gets no closing zero. A
    // longer one throws, since it would shift the offsets of what follows.
    bytes &field(const std::string &s, size_t width) {
        if (s.size() > width) throw std::logic_error("fixture field too long");
        b.insert(b.end(), s.begin(), s.end());
        b.insert(b.end(), width - s.size(), 0);
        return *this;
    }
    void put_i32(size_t at, long v) {
        for (int i = 0; i < 4; i++) b[at + i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
    }
    void put_i16(size_t at, int v) {
        b[at] = uint8_t(unsigned(v) & 0xFF);
        b[at + 1] = uint8_t((unsigned(v) >> 8) & 0xFF);
    }
};

// ---------------------------------------------------------------------------
// The grid

struct grid {
    // Held by reference: the problem must outlive the grid.
    const fx_problem &p;
    int nx, ny;
    std::vector<fx_point> pos;  // grid nodes, j * (nx + 1) + i
    // A map must keep the grid's orientation. left_cell decides sides from grid indices while
    // angle uses mapped positions, so with a mirrored map the rings and the regions would
    // disagree.
    explicit grid(const fx_problem &problem) : p(problem), nx(problem.nx), ny(problem.ny) {
        for (int j = 0; j <= ny; j++)
            for (int i = 0; i <= nx; i++)
                pos.push_back(p.map ? p.map(i, j) : fx_point{i * 0.25, j * 0.25});
    }
    // With nx = 4 a row has 5 nodes: node (1, 2) is 11, and 11 % 5 and 11 / 5 give back 1 and 2.
    int node(int i, int j) const { return j * (nx + 1) + i; }
    int ni(int g) const { return g % (nx + 1); }
    int nj(int g) const { return g / (nx + 1); }
    // Region of cell (i, j); -2 outside the grid.
    int cell(int i, int j) const {
        // The outside has a number of its own, so the rim of the grid shows up as a change of
        // region like an inner boundary. An empty cell list puts the whole grid into region 0.
        if (i < 0 || j < 0 || i >= nx || j >= ny) return -2;
        return p.cells.empty() ? 0 : p.cells[size_t(j) * nx + i];
    }
    // The cell on the left of the grid segment g -> h (axis-aligned, neighbours).
    int left_cell(int g, int h) const {
        // Going right from node (i, j), the cell above, (i, j), is on the left; going back from
        // (i, j) to the left it is (i - 1, j - 1) below. Swapping g and h therefore gives the
        // other side of the same segment.
        int i = ni(g), j = nj(g), di = ni(h) - i, dj = nj(h) - j;
        if (di == 1) return cell(i, j);
        if (di == -1) return cell(i - 1, j - 1);
        if (dj == 1) return cell(i - 1, j);
        return cell(i, j - 1);
    }
    int right_cell(int g, int h) const { return left_cell(h, g); }
    double angle(int g, int h) const {
        return std::atan2(pos[h][1] - pos[g][1], pos[h][0] - pos[g][0]);
    }
};

// Sorts the half-edges leaving one node clockwise and links them in a ring.
// out[i] receives the ring successor of leaving[i].second.
void link_ring(std::vector<std::pair<double, int>> &leaving, std::vector<int> &next) {
    // Falling angles run clockwise: 90, 0 and -90 degrees link 90 to 0, 0 to -90, and -90 back to
    // 90. A lone half-edge becomes its own successor.
    std::sort(leaving.begin(), leaving.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t k = 0; k < leaving.size(); k++)
        next[leaving[k].second] = leaving[(k + 1) % leaving.size()].second;
}

// Edge e stands for two half-edges, 2e from a to b and 2e + 1 from b to a. So h / 2 finds the edge
// of a half-edge and h ^ 1 its opposite.
struct model_edge {
    int a, b;                // model vertices (indices into vertex list)
    std::vector<int> chain;  // grid nodes strictly inside, from a to b
    int ga, gb;              // grid nodes of the ends
    std::string label;
};

// The parts refer to each other by their positions in these vectors, and the same positions are
// written to the model file as numbers, so nothing may be reordered once build_model is done.
struct built {
    std::vector<int> vertex_grid;    // model vertex -> grid node
    std::map<int, int> grid_vertex;  // grid node -> model vertex
    std::vector<model_edge> edges;
    std::vector<int> next;    // half-edge ring successors
    std::vector<int> origin;  // vertex each half-edge leaves
    std::vector<int> block;   // block record on each half-edge's left
    // Record 0 keeps these defaults and stands for the outside. Contours that face the outside
    // become further records with owner 0 and a start of their own.
    struct block_rec {
        int start = -1, owner = -1, label = -1, region = -2;
        std::vector<int> contour;  // half-edges
    };
    std::vector<block_rec> blocks;
    std::vector<std::string> labels;  // names
    // Bit 1 marks a label used by a block, bit 2 one used by an edge.
    std::vector<unsigned> label_kinds;
};

// First grid node after the origin along a half-edge, and the last before its end.
int half_first_step(const built &m, int h) {
    // Ring angles are taken towards this node and not towards the far vertex, which on a curved
    // edge can lie in quite another direction.
    const model_edge &e = m.edges[h / 2];
    if (h % 2 == 0) return e.chain.empty() ? e.gb : e.chain.front();
    return e.chain.empty() ? e.ga : e.chain.back();
}

int label_index(built &m, const std::string &name, unsigned kind) {
    for (size_t i = 0; i < m.labels.size(); i++)
        if (m.labels[i] == name) {
            // A name shared by a block and an edge keeps one entry with both bits, 1 | 2 = 3.
            m.label_kinds[i] |= kind;
            return int(i);
        }
    m.labels.push_back(name);
    m.label_kinds.push_back(kind);
    return int(m.labels.size() - 1);
}

built build_model(const fx_problem &p, const grid &g) {
    built m;
    // Boundary segments: between cells of different regions.
    std::map<int, std::vector<int>> adj;  // grid node -> boundary neighbours
    auto add_segment = [&](int a, int b) {
        adj[a].push_back(b);
        adj[b].push_back(a);
    };
    // Running j up to and including ny compares the first and last rows of cells with the outside,
    // which yields the rim of the grid.
    for (int j = 0; j <= g.ny; j++)
        for (int i = 0; i < g.nx; i++)
            if (g.cell(i, j) != g.cell(i, j - 1)) add_segment(g.node(i, j), g.node(i + 1, j));
    for (int j = 0; j < g.ny; j++)
        for (int i = 0; i <= g.nx; i++)
            if (g.cell(i, j) != g.cell(i - 1, j)) add_segment(g.node(i, j), g.node(i, j + 1));
    auto seg_label = [&](int a, int b) {
        return p.edge_label ? p.edge_label(g.pos[a], g.pos[b]) : std::string();
    };
    auto seg_key = [&](int a, int b) {
        return std::make_pair(g.left_cell(a, b), g.right_cell(a, b));
    };
    // Model vertices.
    for (auto &[node, nb] : adj) {
        bool vertex = nb.size() != 2;
        if (!vertex) {
            int a = nb[0], b = nb[1];
            // Straightness is judged in grid steps, not positions, so nodes that the map bends
            // into an arc can stay one edge. A corner in the grid becomes a vertex, and as a
            // closed outline on the grid must have corners, tracing from vertices reaches it.
            int dia = g.ni(a) - g.ni(node), dja = g.nj(a) - g.nj(node);
            int dib = g.ni(b) - g.ni(node), djb = g.nj(b) - g.nj(node);
            bool straight = dia == -dib && dja == -djb;
            // The two segments must see the same regions on the same sides.
            bool same = seg_key(a, node) == seg_key(node, b);
            // A change of label or of the region on either side also needs a vertex, because an
            // edge record holds one label and has one block on each side.
            vertex = !straight || !same || seg_label(a, node) != seg_label(node, b);
        }
        if (vertex) {
            m.grid_vertex[node] = int(m.vertex_grid.size());
            m.vertex_grid.push_back(node);
        }
    }
    // Model edges, traced from each vertex in vertex order.
    std::set<std::pair<int, int>> used;
    for (size_t v = 0; v < m.vertex_grid.size(); v++) {
        int start = m.vertex_grid[v];
        std::vector<int> nbs = adj[start];
        // Sorted, so that edge numbers follow from the grid numbers alone.
        std::sort(nbs.begin(), nbs.end());
        for (int first : nbs) {
            // Segments are marked in both directions while tracing, so an edge is not traced again
            // from its other end.
            if (used.count({start, first})) continue;
            model_edge e;
            e.a = int(v);
            e.ga = start;
            e.label = seg_label(start, first);
            int prev = start, cur = first;
            used.insert({start, first});
            used.insert({first, start});
            while (!m.grid_vertex.count(cur)) {
                e.chain.push_back(cur);
                const std::vector<int> &n2 = adj[cur];
                // A node that is no vertex has exactly two neighbours; the one not come from is
                // the way on.
                int nxt = n2[0] == prev ? n2[1] : n2[0];
                used.insert({cur, nxt});
                used.insert({nxt, cur});
                prev = cur;
                cur = nxt;
            }
            e.gb = cur;
            e.b = m.grid_vertex[cur];
            m.edges.push_back(e);
        }
    }
    // Rings at the vertices, clockwise.
    int halves = int(2 * m.edges.size());
    m.next.assign(halves, -1);
    m.origin.assign(halves, -1);
    for (int h = 0; h < halves; h++) {
        const model_edge &e = m.edges[h / 2];
        m.origin[h] = h % 2 == 0 ? e.a : e.b;
    }
    for (size_t v = 0; v < m.vertex_grid.size(); v++) {
        std::vector<std::pair<double, int>> leaving;
        for (int h = 0; h < halves; h++)
            if (m.origin[h] == int(v))
                leaving.push_back({g.angle(m.vertex_grid[v], half_first_step(m, h)), h});
        link_ring(leaving, m.next);
    }
    // Contours: the outer region first, then every face in half-edge order.
    m.blocks.push_back({});
    m.block.assign(halves, -1);
    std::set<int> regions_seen;
    for (int h = 0; h < halves; h++) {
        if (m.block[h] >= 0) continue;
        built::block_rec r;
        r.start = h;
        int gh0 = h % 2 == 0 ? m.edges[h / 2].ga : m.edges[h / 2].gb;
        r.region = g.left_cell(gh0, half_first_step(m, h));
        int id = int(m.blocks.size());
        int cur = h;
        do {
            m.block[cur] = id;
            r.contour.push_back(cur);
            // Arriving from the west, the opposite half-edge points west, and its clockwise
            // successor is the leftmost way on. Taking it at each vertex keeps the same face on
            // the left until the walk closes.
            cur = m.next[cur ^ 1];
        } while (cur != h);
        if (r.region < 0) {
            r.owner = 0;
        } else {
            // A region in one piece without a hole has a single contour, and a block record has
            // room for one start. A second contour for the same region is therefore refused.
            if (regions_seen.count(r.region))
                throw std::logic_error("fixture region with a hole or in two pieces");
            regions_seen.insert(r.region);
            const fx_region &reg = p.regions[size_t(r.region)];
            r.label = reg.label.empty() ? -1 : label_index(m, reg.label, 1);
        }
        m.blocks.push_back(r);
    }
    for (model_edge &e : m.edges)
        if (!e.label.empty()) label_index(m, e.label, 2);
    return m;
}

struct block_mesh {
    std::vector<int> nodes;  // grid nodes: boundary first, then interior
    int boundary = 0;
    std::vector<std::array<int, 2>> edges;  // local node pairs, boundary ones first
    std::vector<int> next;                  // per half-edge
    std::vector<int> node_half;             // a half-edge leaving each node
};

block_mesh build_block_mesh(const built &m, const grid &g, const built::block_rec &r) {
    block_mesh bm;
    std::map<int, int> local;
    for (int h : r.contour) {
        const model_edge &e = m.edges[h / 2];
        std::vector<int> run;
        // Each half-edge adds its start and its inner nodes but not its end, which the next one
        // adds as its start. Odd half-edges run from b to a, so their chain is read backwards.
        run.push_back(h % 2 == 0 ? e.ga : e.gb);
        if (h % 2 == 0)
            run.insert(run.end(), e.chain.begin(), e.chain.end());
        else
            run.insert(run.end(), e.chain.rbegin(), e.chain.rend());
        for (int n : run) {
            if (local.count(n)) throw std::logic_error("fixture contour touches itself");
            local[n] = int(bm.nodes.size());
            bm.nodes.push_back(n);
        }
    }
    bm.boundary = int(bm.nodes.size());
    for (int j = 1; j < g.ny; j++)
        for (int i = 1; i < g.nx; i++) {
            int n = g.node(i, j);
            if (local.count(n)) continue;
            // A node is interior when the four cells around it belong to the region. The loops
            // leave out the rim of the grid, where a node lacks some of these cells.
            if (g.cell(i, j) == r.region && g.cell(i - 1, j) == r.region &&
                g.cell(i, j - 1) == r.region && g.cell(i - 1, j - 1) == r.region) {
                local[n] = int(bm.nodes.size());
                bm.nodes.push_back(n);
            }
        }
    std::set<std::pair<int, int>> segments;
    // Neighbouring cells share a side, so a segment is stored with its smaller node first and the
    // set keeps it once. A region of 2 by 2 cells gives 12 sides and 4 diagonals, 16 edges, 8 of
    // them on the boundary.
    auto add = [&](int a, int b) { segments.insert({std::min(a, b), std::max(a, b)}); };
    for (int j = 0; j < g.ny; j++)
        for (int i = 0; i < g.nx; i++) {
            if (g.cell(i, j) != r.region) continue;
            int a = g.node(i, j), b = g.node(i + 1, j), c = g.node(i + 1, j + 1),
                d = g.node(i, j + 1);
            add(a, b);
            add(b, c);
            add(c, d);
            add(d, a);
            // The diagonal splits the cell into two triangles.
            add(a, c);
        }
    // Moves the boundary segments to the front in contour order, so that boundary edge k runs from
    // local node k to the next and its even half-edge has the region on its left.
    for (int k = 0; k < bm.boundary; k++) {
        int a = bm.nodes[k], b = bm.nodes[(k + 1) % bm.boundary];
        if (!segments.erase({std::min(a, b), std::max(a, b)}))
            throw std::logic_error("fixture boundary segment missing");
        bm.edges.push_back({k, (k + 1) % bm.boundary});
    }
    for (auto [a, b] : segments) bm.edges.push_back({local.at(a), local.at(b)});
    int halves = int(2 * bm.edges.size());
    bm.next.assign(halves, -1);
    bm.node_half.assign(bm.nodes.size(), -1);
    std::vector<std::vector<std::pair<double, int>>> leaving(bm.nodes.size());
    for (int h = 0; h < halves; h++) {
        int from = bm.edges[h / 2][h % 2], to = bm.edges[h / 2][1 - h % 2];
        leaving[from].push_back({g.angle(bm.nodes[from], bm.nodes[to]), h});
        // The last half-edge found stays; one per node is enough, since the ring leads from it to
        // the others.
        bm.node_half[from] = h;
    }
    for (auto &l : leaving) link_ring(l, bm.next);
    return bm;
}

// A chunk is a length, a code and a payload, and the length counts the code but not itself: 2 + 4
// + 4 = 10 for two floats. Raw bytes take the place of the chunks built here, and an absent
// material leaves the record with just its name.
void write_material(bytes &rec, const fx_material &mat) {
    if (!mat.present) return;
    if (!mat.raw.empty()) {
        rec.b.insert(rec.b.end(), mat.raw.begin(), mat.raw.end());
        return;
    }
    if (mat.curve.empty()) {
        rec.i16(10).i16(0).f32(mat.x).f32(mat.y);
    } else {
        // Code, count and four floats make 2 + 2 + 16 = 20 bytes, and the length allows 20 more
        // per point: 80 for three points.
        int n = int(mat.curve.size());
        rec.i16(20 * (n + 1)).i16(0xC000).i16(n).f32(0).f32(0).f32(1).f32(1);
        for (auto &pt : mat.curve)
            for (float v : pt) rec.f32(v);
    }
    if (mat.source) rec.i16(6).i16(20).f32(1.0f);
    if (mat.coercive[0] != 0 || mat.coercive[1] != 0)
        rec.i16(10).i16(40).f32(mat.coercive[0]).f32(mat.coercive[1]);
}

std::vector<uint8_t> data_file(
    int type, int cls, const std::vector<std::pair<std::string, fx_material>> &labels,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &edges) {
    bytes d;
    // The head is 34 bytes long, hence the 34 as start of the label records. The zeros at offsets
    // 22 and 28 are replaced below by the ends of the label and edge sections.
    d.field("KD 300", 6).i32(987654321).i16(type).i16(cls).i16(int(labels.size())).i32(34);
    d.i16(int(edges.size())).i32(0).i16(0).i32(0).i16(0);
    for (auto &[name, mat] : labels) {
        bytes rec;
        write_material(rec, mat);
        // The length counts name and chunks but not itself: a plain material of two floats takes
        // 12 bytes with its own length, so its record says 28.
        d.i16(16 + int(rec.b.size())).field(name, 16);
        d.b.insert(d.b.end(), rec.b.begin(), rec.b.end());
    }
    d.put_i32(22, long(d.b.size()));
    for (auto &[name, chunks] : edges) {
        d.i16(16 + int(chunks.size())).field(name, 16);
        d.b.insert(d.b.end(), chunks.begin(), chunks.end());
    }
    d.put_i32(28, long(d.b.size()));
    return d.b;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<uint8_t> fx_read_file(const std::string &path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void fx_write_file(const std::string &path, const std::vector<uint8_t> &b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

fx_dir::fx_dir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char templ[] = "/tmp/karvo-show-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
    path = templ;
}

fx_dir::~fx_dir() {
    // With an error code a failed removal is not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::vector<uint8_t> fx_dirichlet(float u0, float a, float b) {
    bytes d;
    // 14 is the code and three floats, 2 + 12. The result is a complete chunk, ready for an edge's
    // data.
    d.i16(14).i16(100).f32(u0).f32(a).f32(b);
    return d.b;
}

fx_region fx_linear_region(const std::string &label, double a, double b, double c, float eps) {
    fx_region r;
    r.label = label;
    r.material.x = r.material.y = eps;
    r.value = [a, b, c](double x, double y) { return a + b * x + c * y; };
    // The field is minus the gradient of the value, constant over the region: b = 2 and c = 0 give
    // (-2, 0).
    r.field = [b, c](double, double) { return fx_field{float(-b), float(-c)}; };
    return r;
}

fx_problem fx_coax_problem(double a, double b, double u0, int nr, int na, float eps) {
    fx_problem p;
    p.nx = nr;
    p.ny = na;
    // A quarter ring: u goes from radius a to b and v from 0 to 90 degrees, so a = 1, b = 3 and nr
    // = 4 put u = 2 at radius 2. It needs 0 < a < b, for the logarithms and to keep the grid's
    // orientation.
    p.map = [=](double u, double v) {
        double r = a + (b - a) * u / nr, t = 1.5707963267948966 * v / na;
        return fx_point{r * std::cos(t), r * std::sin(t)};
    };
    fx_region reg;
    reg.label = "dielectric";
    reg.material.x = reg.material.y = eps;
    double l = std::log(b / a);
    // The value is u0 at radius a and falls to u0 * ln(1) = 0 at b. Its negative gradient points
    // outwards with size u0 / (l * r); x / r2 and y / r2 split that into components.
    reg.value = [=](double x, double y) { return u0 * std::log(b / std::hypot(x, y)) / l; };
    reg.field = [=](double x, double y) {
        double r2 = x * x + y * y;
        return fx_field{float(u0 / l * x / r2), float(u0 / l * y / r2)};
    };
    p.regions.push_back(reg);
    // The conductors: the inner arc at u0, the outer one at 0.
    p.edge_label = [=](fx_point s, fx_point t) {
        double rs = std::hypot(s[0], s[1]), rt = std::hypot(t[0], t[1]);
        // Both ends must lie on the arc, so a radial segment that touches it with one end stays
        // unlabelled. The tolerance takes up the rounding of cos and sin.
        if (std::abs(rs - a) < 1e-9 * b && std::abs(rt - a) < 1e-9 * b) return std::string("inner");
        if (std::abs(rs - b) < 1e-9 * b && std::abs(rt - b) < 1e-9 * b) return std::string("outer");
        return std::string();
    };
    p.edge_data = {{"inner", fx_dirichlet(float(u0))}, {"outer", fx_dirichlet(0)}};
    return p;
}

fx_files fx_write_problem(const fx_problem &p, const std::string &dir, const std::string &name) {
    grid g(p);
    built m = build_model(p, g);
    fx_files out;
    // Indexed by the problem type, which must be 0 to 4; types 2 and 3 share an extension.
    const char *ext[] = {".des", ".dms", ".dht", ".dht", ".dsa"};
    out.pbm = dir + "/" + name + ".pbm";
    out.mod = dir + "/" + name + ".mod";
    out.data = dir + "/" + name + ext[p.type];
    out.res = dir + "/" + name + ".res";
    bool library = !p.library_extra.empty();
    for (const fx_region &r : p.regions) library = library || r.in_library;
    if (library) out.library = dir + "/" + name + ".lib";

    // p.unit must be 0 to 3. The model file gets the reciprocal, for example 1 / 0.001 = 1000 for
    // unit 1.
    double unit = std::array<double, 4>{1, 0.001, 0.01, 1000}[size_t(p.unit)];
    int nv = int(m.vertex_grid.size()), ne = int(m.edges.size()), nb = int(m.blocks.size());
    int nl = int(m.labels.size());
    out.vertices = nv;
    out.edges = ne;
    out.blocks = nb;
    out.labels = nl;
    for (int v = 0; v < nv; v++) out.vertex_position.push_back(g.pos[size_t(m.vertex_grid[v])]);
    // Stays -1 for a region that no cell uses.
    out.region_block.assign(p.regions.size(), -1);
    for (int b = 0; b < nb; b++)
        if (m.blocks[b].region >= 0) out.region_block[size_t(m.blocks[b].region)] = b;

    // Activity, as the solver and the calculator decide it.
    auto block_region = [&](int b) { return m.blocks[size_t(b)].region; };
    // Decides which nodes get results at all: a region without a label or a material, or one
    // marked raw_inactive, has none, and neither has the outside.
    auto block_active = [&](int b) {
        int r = block_region(b);
        return r >= 0 && !p.regions[size_t(r)].label.empty() &&
               p.regions[size_t(r)].material.present && !p.regions[size_t(r)].material.raw_inactive;
    };
    auto block_label = [&](int b) { return m.blocks[size_t(b)].label; };
    std::vector<bool> edge_active(ne), edge_two(ne);
    for (int e = 0; e < ne; e++) {
        int b0 = m.block[size_t(2 * e)], b1 = m.block[size_t(2 * e + 1)];
        edge_active[e] = block_active(b0) || block_active(b1);
        // Nodes on such an edge carry a field for each side. Two active regions of the same label
        // with an unlabelled edge between them count as one material and share a single field.
        edge_two[e] = block_active(b0) && block_active(b1) &&
                      (!m.edges[e].label.empty() || block_label(b0) != block_label(b1));
    }
    std::vector<int> first_use(nv, -1);
    // The lowest half-edge leaving each vertex. It goes into the vertex record, and the results
    // start their walk round the vertex from it, so both must use the same one.
    for (int h = 0; h < 2 * ne; h++)
        if (first_use[m.origin[h]] < 0) first_use[m.origin[h]] = h;

    // Model file.
    bytes mod;
    float win[4];
    // Four zeros mean that no window was given; the bounding box of the nodes is used instead.
    if (p.window[0] == 0 && p.window[1] == 0 && p.window[2] == 0 && p.window[3] == 0) {
        win[0] = win[1] = 1e30f;
        win[2] = win[3] = -1e30f;
        for (auto &q : g.pos) {
            win[0] = std::min(win[0], float(q[0]));
            win[1] = std::min(win[1], float(q[1]));
            win[2] = std::max(win[2], float(q[0]));
            win[3] = std::max(win[3], float(q[1]));
        }
    } else {
        std::copy(p.window, p.window + 4, win);
    }
    // The closing zero lies at offset 20 and is replaced by the position of the label table once
    // the body is written.
    mod.field("KM 300", 6).i32(1000).i16(p.problem_class).i16(ne).i16(nv).i16(nb).i16(nl).i32(0);
    for (float w : win) mod.f32(w);
    mod.f64(1.0 / unit).i16(0).i32(0);
    for (int i = 0; i < 8; i++) mod.u8(0);
    mod.i16(0);
    for (int e = 0; e < ne; e++) {
        const model_edge &me = m.edges[e];
        int label = -1;
        for (int l = 0; l < nl; l++)
            if (!me.label.empty() && m.labels[l] == me.label) label = l;
        std::array<double, 3> arc = {0, 0, 0};
        if (p.edge_arc)
            arc = p.edge_arc(g.pos[size_t(m.vertex_grid[size_t(m.origin[size_t(2 * e)])])],
                             g.pos[size_t(m.vertex_grid[size_t(m.origin[size_t(2 * e + 1)])])]);
        mod.i16(0x02).f32(float(arc[2])).f32(float(arc[0])).f32(float(arc[1]));
        mod.i16(int(me.chain.size())).i16(label);
        mod.i16(m.next[size_t(2 * e)]).i16(m.next[size_t(2 * e + 1)]);
    }
    for (int v = 0; v < nv; v++) {
        const fx_point &q = g.pos[size_t(m.vertex_grid[v])];
        mod.i16(0x02).f32(float(q[0])).f32(float(q[1])).i16(first_use[v]).f32(0).i16(-1);
    }
    // One entry per block, left empty for those outside, so that b indexes blocks and meshes
    // alike.
    std::vector<block_mesh> meshes(nb);
    for (int b = 0; b < nb; b++) {
        const built::block_rec &r = m.blocks[b];
        bool meshed = r.region >= 0;
        if (meshed) meshes[b] = build_block_mesh(m, g, r);
        const block_mesh &bm = meshes[b];
        int interior = meshed ? int(bm.nodes.size()) - bm.boundary : 0;
        mod.i16(meshed ? 0x04 : 0).i16(interior).i16(meshed ? int(bm.edges.size()) : 0);
        mod.i16(meshed ? bm.boundary : -1).i16(r.owner).i16(r.start).i16(r.label);
    }
    // Nodes along an edge are stored once, from a to b, and serve the blocks on both sides. That
    // is why the blocks below write their nodes from bm.boundary onwards.
    for (int e = 0; e < ne; e++)
        for (int n : m.edges[e].chain) mod.f32(float(g.pos[n][0])).f32(float(g.pos[n][1]));
    for (int b = 0; b < nb; b++) {
        if (m.blocks[b].region < 0) continue;
        const block_mesh &bm = meshes[b];
        // Mesh edges are written without their end nodes: the ring successors, with one leaving
        // half-edge per interior node, hold the connections.
        for (size_t k = 0; k < bm.edges.size(); k++)
            mod.i16(bm.next[2 * k]).i16(bm.next[2 * k + 1]);
        for (size_t i = size_t(bm.boundary); i < bm.nodes.size(); i++) {
            const fx_point &q = g.pos[size_t(bm.nodes[i])];
            mod.f32(float(q[0])).f32(float(q[1])).i16(bm.node_half[i]);
        }
    }
    mod.put_i32(20, long(mod.b.size()));
    for (int l = 0; l < nl; l++) mod.i16(int(m.label_kinds[l])).field(m.labels[l], 16);
    fx_write_file(out.mod, mod.b);

    // Data files.
    std::vector<std::pair<std::string, fx_material>> data_labels = p.data_extra, lib_labels;
    std::set<std::string> written;
    for (const fx_region &r : p.regions) {
        // Regions sharing a label give one record, with the material of the first of them.
        if (r.label.empty() || written.count(r.label)) continue;
        written.insert(r.label);
        (r.in_library ? lib_labels : data_labels).push_back({r.label, r.material});
    }
    lib_labels.insert(lib_labels.end(), p.library_extra.begin(), p.library_extra.end());
    fx_write_file(out.data, data_file(p.type, p.problem_class, data_labels, p.edge_data));
    if (library) fx_write_file(out.library, data_file(p.type, p.problem_class, lib_labels, {}));

    // Descriptor.
    bytes pbm;
    pbm.field("KP 300", 6).i32(123456789).i16(p.type).i16(p.problem_class).i16(1).i16(p.flags);
    pbm.i16(p.unit);
    for (int i = 0; i < 20; i++) pbm.u8(0);
    // The names are stored without a folder, unlike the paths returned in out.
    pbm.field(name + ".mod", 64).field(name + ext[p.type], 64);
    pbm.field(library ? name + ".lib" : "", 64).i16(0);
    fx_write_file(out.pbm, pbm.b);

    // Results.
    bytes res;
    res.field("KR 300", 6).i32(2000);
    for (int i = 0; i < 34; i++) res.u8(0);
    // In this form the fields follow each node's value; otherwise the file holds values alone.
    bool rewritten = p.results == FX_RESULTS_REWRITTEN;
    auto region_of_block = [&](int b) -> const fx_region & {
        return p.regions[size_t(block_region(b))];
    };
    const bool stress = p.type == 4;
    auto put_field = [&](int b, const fx_point &q) {
        // Type 4 stores strains and displacements where the other types store a field and a single
        // value.
        if (stress) {
            for (float e : region_of_block(b).strain(q[0], q[1])) res.f32(e);
            return;
        }
        fx_field f = region_of_block(b).field(q[0], q[1]);
        res.f32(f[0]).f32(f[1]);
    };
    auto put_value = [&](int b, const fx_point &q) {
        if (stress) {
            for (float u : region_of_block(b).displacement(q[0], q[1])) res.f32(u);
            return;
        }
        res.f32(float(region_of_block(b).value(q[0], q[1])));
    };
    // An active block beside a vertex, for its value.
    for (int v = 0; v < nv; v++) {
        int first = first_use[v];
        if (first < 0) continue;
        int s = first;
        bool active = false;
        int h = first;
        do {
            if (edge_active[size_t(h / 2)]) {
                active = true;
                break;
            }
            h = m.next[h];
        } while (h != first);
        // Nothing marks a skipped vertex in the file, so a reader has to apply the same activity
        // rule to stay in step.
        if (!active) continue;
        s = h;  // the vertex's first edge-use becomes the first of an active edge
        const fx_point &q = g.pos[size_t(m.vertex_grid[v])];
        int any_active = -1;
        int n = 0, gap = 0;
        h = s;
        do {
            // n counts the two-sided edges at the vertex, and gap is 1 if an inactive block lies
            // beside one of the others. Together they give the number of sectors; below two, one
            // field serves the vertex.
            if (block_active(m.block[h]) && any_active < 0) any_active = m.block[h];
            if (edge_two[size_t(h / 2)])
                n++;
            else if (!block_active(m.block[h]))
                gap = 1;
            h = m.next[h];
        } while (h != s);
        put_value(any_active, q);
        out.nodes++;
        if (!rewritten) continue;
        if (n + gap < 2) {
            int b = block_active(m.block[s]) ? m.block[s] : any_active;
            put_field(b, q);
            continue;
        }
        // Sectors as the calculator walks them: from the first two-sided edge-use S,
        // each sector ending at a two-sided edge-use or at the first edge-use of an
        // inactive block; each sector's derivative is its active blocks' field.
        int S = s;
        while (!edge_two[size_t(S / 2)]) S = m.next[S];
        int counter = 0;
        int cur = S;
        do {
            int sector_block = -1;
            // Where an inner boundary meets the rim from above, the clockwise ring is west, north,
            // east, with north two-sided. From north the walk passes east, stops at west on the
            // outside and writes the right region's field, then returns to north and writes the
            // left one's. The counter lets inactive blocks end a sector once, so a gap of several
            // edges is not split further.
            for (;;) {
                cur = m.next[cur];
                if (block_active(m.block[cur]) && sector_block < 0) sector_block = m.block[cur];
                if (edge_two[size_t(cur / 2)]) break;
                if (block_active(m.block[cur])) continue;
                if (counter++ == 0) break;
            }
            put_field(sector_block, q);
        } while (cur != S);
    }
    for (int e = 0; e < ne; e++) {
        if (!edge_active[size_t(e)]) continue;
        int b0 = m.block[size_t(2 * e)], b1 = m.block[size_t(2 * e + 1)];
        // On a two-sided edge this is b0, so the second field below, from b1, belongs to the other
        // side.
        int a0 = block_active(b0) ? b0 : b1;
        for (int n : m.edges[e].chain) {
            const fx_point &q = g.pos[size_t(n)];
            put_value(a0, q);
            out.nodes++;
            if (!rewritten) continue;
            put_field(a0, q);
            if (edge_two[size_t(e)]) put_field(b1, q);
        }
    }
    for (int b = 0; b < nb; b++) {
        if (!block_active(b)) continue;
        const block_mesh &bm = meshes[b];
        // Boundary nodes already have their results from the vertices and edges above.
        for (size_t i = size_t(bm.boundary); i < bm.nodes.size(); i++) {
            const fx_point &q = g.pos[size_t(bm.nodes[i])];
            put_value(b, q);
            out.nodes++;
            if (rewritten) put_field(b, q);
        }
    }
    fx_write_file(out.res, res.b);
    return out;
}
