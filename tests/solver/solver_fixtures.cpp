/*
 * Builds the binary input of the solver tests in memory from small descriptions, and can write it
 * to disk and read it back through the solver's own reader. The model writer derives the topology
 * first (rings of sides around vertices, then closed contours, then blocks) and only then emits
 * header, edges, vertices, blocks, mesh and labels, in that order. Offsets that are not known yet
 * are written as placeholders and patched once the section they point to begins. Sizes and flag
 * words can be overridden in the descriptions, so that inconsistent files can be made too.
 */
#include "tests/solver/solver_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lib/error.h"
#include "solvers/common/solver_frame.h"
#include "tests/support/byte_writer.h"

namespace {

// The text is copied into the exception, so it outlives the caller's message buffer.
void fx_throw_fatal(const char *message) { throw fx_fatal{message}; }

}  // namespace

// Each edge has two sides, numbered 2 * edge for from-to and 2 * edge + 1 for the way back, so h
// >> 1 is the edge and h ^ 1 the opposite side. Side numbers are stored as 16-bit signed words,
// which limits a model to 16384 edges.
fx_model_file fx_model_bytes(const fx_model &m) {
    const int ne = static_cast<int>(m.edges.size());
    const int nv = static_cast<int>(m.vertices.size());
    const int sides = 2 * ne;

    // Rings: the sides leaving each vertex, clockwise by direction.
    auto origin = [&](int h) { return h & 1 ? m.edges[h >> 1].to : m.edges[h >> 1].from; };
    auto destination = [&](int h) { return h & 1 ? m.edges[h >> 1].from : m.edges[h >> 1].to; };
    std::vector<int> next(sides, -1), ring(nv, -1);
    for (int v = 0; v < nv; v++) {
        std::vector<std::pair<double, int>> leaving;
        for (int h = 0; h < sides; h++) {
            if (origin(h) != v) continue;
            const fx_vertex &a = m.vertices[v], &b = m.vertices[destination(h)];
            leaving.push_back({std::atan2(double{b.y} - a.y, double{b.x} - a.x), h});
        }
        // Falling angle is clockwise order. The last side links back to the first, and a vertex
        // with a single side links that side to itself.
        std::sort(leaving.begin(), leaving.end(),
                  [](const auto &p, const auto &q) { return p.first > q.first; });
        for (size_t i = 0; i < leaving.size(); i++)
            next[leaving[i].second] = leaving[(i + 1) % leaving.size()].second;
        if (!leaving.empty()) ring[v] = leaving[0].second;
    }

    // Contours: the successor of a side is the ring successor of its opposite.
    struct cycle {
        int start;
        double area;
        uint32_t boundary;
    };
    std::vector<cycle> cycles;
    std::vector<int> cycle_of(sides, -1);
    // Every side belongs to exactly one contour. Both steps of the walk, to the opposite side and
    // to its ring successor, are one-to-one, so it must come back to its start.
    for (int h = 0; h < sides; h++) {
        if (cycle_of[h] >= 0) continue;
        cycle c{h, 0.0, 0};
        int k = h;
        do {
            cycle_of[k] = static_cast<int>(cycles.size());
            const fx_vertex &a = m.vertices[origin(k)], &b = m.vertices[destination(k)];
            // Sums to twice the signed area: a unit square walked counterclockwise gives 2, and
            // its outside, walked clockwise, gives -2.
            c.area += double{a.x} * b.y - double{b.x} * a.y;
            // An edge with n breaking points has n + 1 segments, so a square with one point on
            // each edge counts 8. An edge with the same contour on both sides counts twice.
            c.boundary += m.edges[k >> 1].nodes + 1u;
            k = next[k ^ 1];
        } while (k != h);
        cycles.push_back(c);
    }

    fx_model_file out;
    // Block records: the outer region, one per contour, one per isolated vertex.
    struct block_rec {
        uint16_t flags = 0, interior = 0, mesh_edges = 0, boundary = 0xFFFF;
        int owner = -1, start = -1, label = -1;
    };
    std::vector<block_rec> blocks(1);
    for (const cycle &c : cycles) {
        block_rec r;
        // A positive area is a contour around a face, which owns itself (-1). Any other, a
        // dangling line of area 0 included, belongs to the outer region, block 0.
        r.owner = c.area > 0 ? -1 : 0;
        r.start = c.start;
        blocks.push_back(r);
    }
    for (int v = 0; v < nv; v++) {
        if (ring[v] >= 0) continue;
        block_rec r;
        r.flags = 8;
        r.owner = 0;
        // For an isolated vertex the start is a vertex index, not a side.
        r.start = v;
        blocks.push_back(r);
    }
    for (const fx_face &f : m.faces) {
        // Contour c is block 1 + c, because the contours were appended right after the outer
        // region and before the isolated vertices.
        int c = cycle_of[2 * f.edge + f.side];
        block_rec &r = blocks[1 + c];
        r.label = f.label;
        if (f.meshed) {
            r.flags |= 4;
            r.interior = f.interior;
            r.boundary = static_cast<uint16_t>(cycles[c].boundary);
            r.mesh_edges = static_cast<uint16_t>(cycles[c].boundary + f.extra_edges);
        }
        out.face_block.push_back(1 + c);
    }
    out.block_count = static_cast<int>(blocks.size());

    byte_writer w;
    // The fields up to the label offset take 6 + 4 + 5 * 2 = 20 bytes, which is where the offset
    // is patched later. A field added before it would move that position.
    w.text(m.version ? std::string("KM") + m.version : "KM 300", 6);
    w.u32(0x12345678);
    w.i16(m.problem_class);
    w.u16(static_cast<uint16_t>(ne));
    w.u16(static_cast<uint16_t>(nv));
    w.u16(static_cast<uint16_t>(blocks.size()));
    w.u16(static_cast<uint16_t>(m.labels.size()));
    w.u32(0);  // label offset, filled below
    for (int i = 0; i < 4; i++) w.f32(i < 2 ? 0.0f : 10.0f);
    w.f64(1.0);
    w.u16(0);
    w.u32(0);
    w.text("", 8);
    w.u16(m.extra_header_bytes);
    w.text("", m.extra_header_bytes);

    for (const fx_edge &e : m.edges) {
        w.u16(e.nodes > 0 ? 2 : 0);
        w.f32(e.radius);
        w.f32(0.0f);
        w.f32(0.0f);
        w.u16(e.nodes);
        w.i16(e.label);
        // The index comes from the element's address, so the loop must run over references, not
        // copies.
        int index = static_cast<int>(&e - m.edges.data());
        w.i16(next[2 * index]);
        w.i16(next[2 * index + 1]);
    }
    for (int v = 0; v < nv; v++) {
        const fx_vertex &x = m.vertices[v];
        w.u16(2);
        w.f32(x.x);
        w.f32(x.y);
        w.i16(ring[v]);
        w.f32(0.0f);
        w.i16(x.label);
    }
    for (const block_rec &r : blocks) {
        w.u16(r.flags);
        w.u16(r.interior);
        w.u16(r.mesh_edges);
        w.u16(r.boundary);
        w.i16(r.owner);
        w.i16(r.start);
        w.i16(r.label);
    }

    out.mesh_offset = w.b.size();
    for (const fx_edge &e : m.edges) {
        const fx_vertex &a = m.vertices[e.from], &b = m.vertices[e.to];
        // The end points are left out: one node lies at t = 1/2, three at 1/4, 1/2 and 3/4.
        for (int k = 1; k <= e.nodes; k++) {
            float t = static_cast<float>(k) / static_cast<float>(e.nodes + 1);
            w.f32(a.x + t * (b.x - a.x));
            w.f32(a.y + t * (b.y - a.y));
        }
    }
    for (const block_rec &r : blocks) {
        // Mesh data follows in block order, and only for blocks flagged as meshed. The entries are
        // fillers; just their number matches the counts in the block record.
        if (!(r.flags & 4)) continue;
        for (int k = 0; k < r.mesh_edges; k++) w.u32(0xFFFFFFFFu);
        for (int k = 0; k < r.interior; k++) {
            w.f32(0.5f);
            w.f32(0.5f);
            w.i16(-1);
        }
    }

    out.label_offset = w.b.size();
    w.put_u32(20, static_cast<uint32_t>(out.label_offset));
    for (size_t l = 0; l < m.labels.size(); l++) {
        uint16_t flags = 0;
        // When given, label_flags needs an entry for every label. Otherwise the word collects the
        // uses: 1 for a block that owns itself, 2 for an edge, 4 for a vertex, so a label on a
        // face and an edge gets 3.
        if (!m.label_flags.empty()) {
            flags = static_cast<uint16_t>(m.label_flags[l]);
        } else {
            const int label = static_cast<int>(l);
            for (size_t b = 0; b < blocks.size(); b++)
                if (blocks[b].label == label && blocks[b].owner < 0) flags |= 1;
            for (const fx_edge &e : m.edges)
                if (e.label == label) flags |= 2;
            for (const fx_vertex &v : m.vertices)
                if (v.label == label) flags |= 4;
        }
        w.u16(flags);
        w.text(m.labels[l], 16);
    }
    out.bytes = std::move(w.b);
    return out;
}

fx_model fx_grid(int nx, int ny, int label, uint16_t interior, uint16_t nodes) {
    fx_model m;
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++)
            m.vertices.push_back({static_cast<float>(i), static_cast<float>(j)});
    auto vertex = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i < nx; i++) m.edges.push_back({vertex(i, j), vertex(i + 1, j), -1, nodes});
    for (int j = 0; j < ny; j++)
        for (int i = 0; i <= nx; i++) m.edges.push_back({vertex(i, j), vertex(i, j + 1), -1, nodes});
    // Horizontal edge j * nx + i is the bottom of cell (i, j). It runs left to right, so the cell
    // lies on the left of side 0. This holds only while the horizontal edges are pushed first.
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) m.faces.push_back({j * nx + i, 0, label, true, interior});
    return m;
}

// The fixed part before the names is 40 bytes, so they start at 40, 104 and 168, and the whole is
// 234 bytes.
std::vector<uint8_t> fx_descriptor_bytes(const fx_descriptor &d) {
    byte_writer w;
    w.text(d.signature, 6);
    w.u32(0x01020304);
    w.i16(d.type);
    w.i16(d.problem_class);
    w.i16(d.precision);
    w.i16(d.flags);
    w.i16(0);
    w.text("", 20);
    w.text(d.model, 64);
    w.text(d.data, 64);
    w.text(d.library, 64);
    w.u16(0);
    return w.b;
}

std::vector<uint8_t> fx_data_bytes(const fx_data &d) {
    byte_writer w;
    w.text(d.signature, 6);
    w.u32(0x01020304);
    w.i16(d.type);
    w.i16(0);
    w.text("", 22);  // counts, offsets and mask, filled below
    const std::vector<fx_record> *sections[3] = {&d.blocks, &d.edges, &d.vertices};
    for (int k = 0; k < 3; k++) {
        // Count and offset pairs lie 6 bytes apart, at 14, 20 and 26. The offset is the current
        // size, so it must be taken before the section's records are written; the first section
        // starts at 36.
        w.put_u16(14 + 6 * k, static_cast<uint16_t>(sections[k]->size()));
        w.put_u32(16 + 6 * k, static_cast<uint32_t>(w.b.size()));
        for (const fx_record &r : *sections[k]) {
            int length = 16;
            // Neither length word counts itself. A chunk of two floats has size 2 + 8 = 10, and a
            // record holding just that chunk has length 16 + 2 + 10 = 28. An overridden size
            // changes the words only, not the data written.
            for (const fx_chunk &c : r.chunks) length += 2 + (c.size >= 0 ? c.size : 2 + 4 * static_cast<int>(c.data.size()));
            w.u16(static_cast<uint16_t>(r.length >= 0 ? r.length : length));
            w.text(r.name, 16);
            for (const fx_chunk &c : r.chunks) {
                w.u16(static_cast<uint16_t>(c.size >= 0 ? c.size : 2 + 4 * static_cast<int>(c.data.size())));
                w.u16(c.tag);
                for (float v : c.data) w.f32(v);
            }
        }
    }
    return w.b;
}

fx_chunk fx_material(float kx, float ky) { return {0, {kx, ky}}; }
fx_chunk fx_source(float q) { return {20, {q}}; }
fx_chunk fx_coercive(float hx, float hy) { return {40, {hx, hy}}; }
fx_chunk fx_law(float u0, float a, float b) { return {100, {u0, a, b}}; }
fx_chunk fx_surface(float s) { return {110, {s}}; }
fx_chunk fx_convection(float t0, float alpha, float beta) { return {120, {t0, alpha, beta}}; }
// A chunk without data still has its tag, so its size word is 2.
fx_chunk fx_const_potential() { return {140, {}}; }
fx_chunk fx_value(float v) { return {200, {v}}; }
fx_chunk fx_point_source(float q) { return {210, {q}}; }

void fx_write(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

fx_fatal_hook_scope::fx_fatal_hook_scope() { solver_set_fatal_hook(fx_throw_fatal); }
// Clears the hook instead of restoring an earlier one, so scopes must not be nested: the end of
// the inner one would leave the outer without its hook.
fx_fatal_hook_scope::~fx_fatal_hook_scope() { solver_set_fatal_hook(nullptr); }

// Each call replaces fixture.mod in dir.
int fx_read_model(solver_state *s, const std::vector<uint8_t> &bytes, const std::string &dir) {
    std::string path = dir + "/fixture.mod";
    fx_write(path, bytes);
    xfile f = xfopen(path.c_str(), "rb");
    // The end-of-file translation has to be the inner wrapper, so that the code caught outside is
    // already the translated one.
    return catch_error_code([&] { stream_eof_is_invalid_data([&] { read_model(s, f); }); });
}
