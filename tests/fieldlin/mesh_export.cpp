// Export of a model's mesh to FreeFem++ (see mesh_export.h).
#include "tests/fieldlin/mesh_export.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/block_run.h"

namespace mesh_export {

namespace {

// Turns a binary model file into a plain mesh that FreeFem++ can load, runs scripts on it and
// compares timings. read_model_mesh reads the file front to back through a reader whose ok flag
// stays false after the first short read, links model edges into vertex rings and block contours,
// then numbers the nodes and extracts the triangles. prepare_freefem puts that mesh and the
// scripts into a folder, which has to happen before run_freefem_script starts the program there.
// print_beside_freefem sets the collected times against those of FreeFem++.
struct reader {
    std::vector<uint8_t> b;
    size_t at = 0;
    bool ok = true;
    uint16_t u16() {
        if (at + 2 > b.size()) return ok = false, 0;
        uint16_t v = uint16_t(b[at] | b[at + 1] << 8);
        at += 2;
        return v;
    }
    int i16() { return int16_t(u16()); }
    uint32_t u32() {
        uint32_t lo = u16(), hi = u16();
        return lo | hi << 16;
    }
    float f32() {
        uint32_t u = u32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
};

// Half-edge numbers are 2 * edge + side, so half-edge 7 is side 1 of edge 3 and 7 ^ 1 = 6 is its
// other side. next, dest and block are indexed by side; dest and block are not in the file and
// stay -1 until the ring and contour walks fill them.
struct edge_rec {
    int count, label, next[2];
    int dest[2] = {-1, -1};  // vertex each side leads to
    int block[2] = {-1, -1};
    std::vector<int> nodes;  // exported node of each breaking point, -1 not exported
    std::vector<node> points;
};
struct block_rec {
    int flags, interior, edges, boundary, owner, start, label;
};

}  // namespace

// Exports the blocks that have a mesh and a label and that include accepts; a null include accepts
// them all. On failure it returns false with reason set, and out may already be partly filled.
bool read_model_mesh(const std::string &path, const std::function<bool(int)> &include,
                     exported_mesh *out, std::string *reason) {
    reader r;
    {
        std::ifstream f(path, std::ios::binary);
        if (!f) return *reason = "cannot open", false;
        r.b.assign(std::istreambuf_iterator<char>(f), {});
    }
    if (r.b.size() < 64 || std::memcmp(r.b.data(), "KM", 2) != 0)
        return *reason = "no model file", false;
    r.at = 12;
    const int ne = r.u16(), nv = r.u16(), nb = r.u16();
    r.at = 62;
    // The tables begin after a stretch of variable length, given by the 16-bit value at offset 62:
    // a value of 16 puts the first edge record at 80.
    r.at = 64 + r.u16();
    std::vector<edge_rec> edges(static_cast<size_t>(ne));
    for (auto &e : edges) {
        r.u16();
        r.f32();
        r.f32();
        r.f32();
        e.count = r.u16();
        e.label = r.i16();
        e.next[0] = r.i16();
        e.next[1] = r.i16();
    }
    std::vector<node> vpos(static_cast<size_t>(nv));
    std::vector<int> vhalf(static_cast<size_t>(nv));
    for (int v = 0; v < nv; v++) {
        r.u16();
        vpos[size_t(v)].x = r.f32();
        vpos[size_t(v)].y = r.f32();
        vhalf[size_t(v)] = r.i16();
        r.f32();
        r.i16();
    }
    std::vector<block_rec> blocks(static_cast<size_t>(nb));
    for (auto &b : blocks) {
        b.flags = r.u16();
        b.interior = r.u16();
        b.edges = r.u16();
        b.boundary = r.i16();
        b.owner = r.i16();
        b.start = r.i16();
        b.label = r.i16();
    }
    // One check covers all three tables, because a short read returns 0 and leaves ok false. It
    // has to come before the walks, which use these numbers as indices.
    if (!r.ok) return *reason = "short file", false;
    auto valid_half = [&](int h) { return h >= 0 && h < 2 * ne; };
    for (const auto &e : edges)
        if (!valid_half(e.next[0]) || !valid_half(e.next[1])) return *reason = "bad ring", false;
    auto ring_next = [&](int h) { return edges[size_t(h / 2)].next[h % 2]; };
    for (int v = 0; v < nv; v++) {
        int h0 = vhalf[size_t(v)];
        if (h0 < 0) continue;
        if (!valid_half(h0)) return *reason = "bad vertex", false;
        int h = h0, steps = 0;
        // The ring visits the half-edges that start at v, so v is where the opposite side of each
        // one leads. Only 2 * ne half-edges exist, so a longer walk can't be a closed ring and the
        // limit stops it.
        do {
            if (++steps > 2 * ne) return *reason = "open ring", false;
            edges[size_t(h / 2)].dest[(h % 2) ^ 1] = v;
            h = ring_next(h);
        } while (h != h0);
    }
    // The opposite side of h starts where h ends, so its ring successor is the half-edge that
    // carries the contour on from there.
    auto contour_next = [&](int h) { return ring_next(h ^ 1); };
    for (int bi = 0; bi < nb; bi++) {
        const block_rec &b = blocks[size_t(bi)];
        if (b.start < 0 || (b.flags & 0x08)) continue;
        if (!valid_half(b.start)) return *reason = "bad block start", false;
        int h = b.start, steps = 0;
        do {
            if (++steps > 2 * ne) return *reason = "open contour", false;
            edges[size_t(h / 2)].block[h % 2] = bi;
            h = contour_next(h);
        } while (h != b.start);
    }
    auto included = [&](int bi) {
        if (bi < 0) return false;
        const block_rec &b = blocks[size_t(bi)];
        if (b.label < 0 || !(b.flags & 0x04)) return false;
        return include ? include(b.label) : true;
    };
    // Breaking points.
    for (auto &e : edges) {
        // A count of 0xFFFF is taken as no breaking points; read literally it would consume 65535
        // points and lose the place in the file.
        if (e.count == 0xFFFF) e.count = 0;
        for (int k = 0; k < e.count; k++) e.points.push_back({r.f32(), r.f32()});
    }
    // Node order: vertices, edges, interiors (of included blocks).
    std::vector<char> edge_in(size_t(ne), 0), vertex_in(size_t(nv), 0);
    for (int e = 0; e < ne; e++) {
        edge_in[size_t(e)] =
            included(edges[size_t(e)].block[0]) || included(edges[size_t(e)].block[1]);
        if (edge_in[size_t(e)]) {
            if (edges[size_t(e)].dest[0] < 0 || edges[size_t(e)].dest[1] < 0)
                return *reason = "edge without ends", false;
            vertex_in[size_t(edges[size_t(e)].dest[0])] =
                vertex_in[size_t(edges[size_t(e)].dest[1])] = 1;
        }
    }
    out->nodes.clear();
    out->triangles.clear();
    out->triangle_label.clear();
    out->segments.clear();
    out->edge_label.clear();
    for (const auto &e : edges) out->edge_label.push_back(e.label);
    std::vector<int> vertex_node(size_t(nv), -1);
    for (int v = 0; v < nv; v++)
        if (vertex_in[size_t(v)]) {
            vertex_node[size_t(v)] = int(out->nodes.size());
            out->nodes.push_back(vpos[size_t(v)]);
        }
    for (int e = 0; e < ne; e++) {
        auto &ed = edges[size_t(e)];
        ed.nodes.assign(size_t(ed.count), -1);
        if (!edge_in[size_t(e)]) continue;
        for (int k = 0; k < ed.count; k++) {
            ed.nodes[size_t(k)] = int(out->nodes.size());
            out->nodes.push_back(ed.points[size_t(k)]);
        }
        // Segments from the start vertex (side 1's destination) to the end.
        std::vector<int> chain{vertex_node[size_t(ed.dest[1])]};
        chain.insert(chain.end(), ed.nodes.begin(), ed.nodes.end());
        chain.push_back(vertex_node[size_t(ed.dest[0])]);
        // With end nodes 0 and 1 and breaking points 4 and 5, the chain 0, 4, 5, 1 gives segments
        // 0-4, 4-5 and 5-1, each carrying the edge number e.
        for (size_t k = 0; k + 1 < chain.size(); k++)
            out->segments.push_back({chain[k], chain[k + 1], e});
    }
    // Block meshes, in block order (the mesh section holds the meshed ones).
    for (int bi = 0; bi < nb; bi++) {
        const block_rec &b = blocks[size_t(bi)];
        if (!(b.flags & 0x04)) continue;
        const int E = b.edges, I = b.interior, B = b.boundary;
        std::vector<std::array<int, 2>> next(static_cast<size_t>(E));
        for (auto &n : next) n = {r.u16(), r.u16()};
        std::vector<int> local(size_t(B + I), -1);
        std::vector<int> interior_half(static_cast<size_t>(I));
        std::vector<node> interior_pos(static_cast<size_t>(I));
        for (int i = 0; i < I; i++) {
            interior_pos[size_t(i)] = {r.f32(), r.f32()};
            interior_half[size_t(i)] = r.u16();
        }
        if (!r.ok) return *reason = "short mesh", false;
        // A block left out is skipped only after its mesh has been read, or the next block would
        // start at the wrong place in the file.
        if (!included(bi)) continue;
        // Boundary nodes along the contour.
        int k = 0;
        int h = b.start, steps = 0;
        do {
            if (++steps > 2 * ne) return *reason = "open contour", false;
            const auto &ed = edges[size_t(h / 2)];
            if (k >= B) return *reason = "boundary count", false;
            local[size_t(k++)] = vertex_node[size_t(ed.dest[(h % 2) ^ 1])];
            for (int j = 0; j < ed.count; j++) {
                if (k >= B) return *reason = "boundary count", false;
                // Breaking points are stored from the start of side 0, so side 1 takes them
                // backwards: with three points, j = 0 picks index 2.
                local[size_t(k++)] = ed.nodes[size_t(h % 2 == 0 ? j : ed.count - 1 - j)];
            }
            h = contour_next(h);
        } while (h != b.start);
        if (k != B) return *reason = "boundary count", false;
        for (int i = 0; i < I; i++) {
            local[size_t(B + i)] = int(out->nodes.size());
            out->nodes.push_back(interior_pos[size_t(i)]);
        }
        // Origins of the mesh half-edges from the rings.
        std::vector<int> origin(size_t(2 * E), -1);
        // Marks the half-edges round node n as starting there. The links come straight from the
        // file, so range and length are tested at each step.
        auto walk = [&](int n, int h0) -> bool {
            if (h0 < 0 || h0 >= 2 * E) return false;
            int g = h0, st = 0;
            do {
                if (++st > 2 * E) return false;
                origin[size_t(g)] = n;
                g = next[size_t(g / 2)][size_t(g % 2)];
                if (g < 0 || g >= 2 * E) return false;
            } while (g != h0);
            return true;
        };
        // Mesh edge n runs along the contour from boundary node n, so half-edge 2 * n starts that
        // node's ring; interior nodes have their first half-edge in the file.
        for (int n = 0; n < B; n++)
            if (!walk(n, 2 * n)) return *reason = "bad mesh ring", false;
        for (int i = 0; i < I; i++)
            if (!walk(B + i, interior_half[size_t(i)])) return *reason = "bad mesh ring", false;
        auto face_next = [&](int g) { return next[size_t(g / 2)][size_t((g % 2) ^ 1)]; };
        for (int g = 0; g < 2 * E; g++) {
            if (g % 2 == 1 && g / 2 < B) continue;  // outside the block
            int g2 = face_next(g), g3 = face_next(g2);
            if (face_next(g3) != g) continue;
            // A triangle is met from each of its three half-edges and kept only from the lowest:
            // 4, 9, 15 is stored at g = 4 and skipped at 9 and 15.
            if (g > g2 || g > g3) continue;
            if ((g2 % 2 == 1 && g2 / 2 < B) || (g3 % 2 == 1 && g3 / 2 < B)) continue;
            out->triangles.push_back({local[size_t(origin[size_t(g)])],
                                      local[size_t(origin[size_t(g2)])],
                                      local[size_t(origin[size_t(g3)])]});
            out->triangle_label.push_back(b.label);
        }
    }
    return true;
}

bool write_freefem_mesh(const exported_mesh &m, const std::string &path) {
    std::ofstream f(path);
    if (!f) return false;
    // Nine significant digits are enough to recover the model file's 32-bit floats exactly.
    f.precision(9);
    f << m.nodes.size() << ' ' << m.triangles.size() << ' ' << m.segments.size() << '\n';
    std::vector<int> node_label(m.nodes.size(), 0);
    // Labels are edge numbers plus one, leaving 0 for nodes on no segment. A node shared by
    // several edges takes the label of the last segment that lists it.
    for (const auto &s : m.segments) node_label[size_t(s[0])] = node_label[size_t(s[1])] = s[2] + 1;
    for (size_t i = 0; i < m.nodes.size(); i++)
        f << m.nodes[i].x << ' ' << m.nodes[i].y << ' ' << node_label[i] << '\n';
    for (size_t t = 0; t < m.triangles.size(); t++)
        f << m.triangles[t][0] + 1 << ' ' << m.triangles[t][1] + 1 << ' ' << m.triangles[t][2] + 1
          << ' ' << m.triangle_label[t] + 1 << '\n';
    for (const auto &s : m.segments) f << s[0] + 1 << ' ' << s[1] + 1 << ' ' << s[2] + 1 << '\n';
    return bool(f);
}

std::string freefem_path() {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The loop also runs when at equals the length, so a trailing colon yields one last empty
    // entry, which like other empty entries means the current folder.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(at, end - at);
        candidate = (candidate.empty() ? "." : candidate) + "/FreeFem++";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

bool freefem_available() {
    return !freefem_path().empty();
}

const char *const FREEFEM_EMPTY_SCRIPT = "// start-up only\n";

// script_of gets the finished mesh, so the script can be built from its labels and edge numbers.
// If the model can't be read, the reason goes to stderr, no files are written and the mesh comes
// back empty.
exported_mesh prepare_freefem(const std::string &model, const std::string &dir,
                              const std::function<std::string(const exported_mesh &)> &script_of) {
    exported_mesh m;
    std::string reason;
    if (!read_model_mesh(model, nullptr, &m, &reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", model.c_str(), reason.c_str());
        return exported_mesh{};
    }
    write_freefem_mesh(m, dir + "/mesh.msh");
    write_freefem_script(dir, script_of(m));
    write_freefem_script(dir, FREEFEM_EMPTY_SCRIPT, "empty.edp");
    return m;
}

bool write_freefem_script(const std::string &dir, const std::string &script,
                          const char *script_name) {
    std::ofstream f(dir + "/" + script_name);
    f << script;
    // Flushing before the test lets a failed write, such as on a full disk, show in the returned
    // value.
    return bool(f.flush());
}

freefem_run run_freefem_script(const std::string &dir, const char *script_name) {
    freefem_run run;
    run_spec spec;
    spec.argv = {freefem_path(), "-nw", "-v", "0", script_name};
    spec.cwd = dir;
    if (spec.argv[0].empty()) {
        run.log = "FreeFem++ is not installed";
        return run;
    }
    auto t0 = std::chrono::steady_clock::now();
    run_result r = run_program(spec);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpu = r.cpu_seconds;
    run.ok = r.status == 0;
    run.log = r.out + r.err;
    return run;
}

// Reading stops at the end or at the first item that isn't a number. A file that opens but holds
// no numbers still gives true, with an empty list.
bool read_freefem_values(const std::string &dir, std::vector<double> *values) {
    std::ifstream v(dir + "/values.txt");
    if (!v) return false;
    values->clear();
    double x;
    while (v >> x) values->push_back(x);
    return true;
}

// The script has to write its answers to values.txt in dir. After a failed run the values are left
// untouched and log tells what happened.
bool run_freefem(const std::string &dir, const std::string &script, std::vector<double> *values,
                 std::string *log) {
    if (!write_freefem_script(dir, script)) {
        *log = "cannot write the script in " + dir;
        return false;
    }
    freefem_run run = run_freefem_script(dir);
    *log = run.log;
    return run.ok && read_freefem_values(dir, values);
}

// Works on a copy, so sorting doesn't disturb the round order by which the ratios pair their
// samples. An even count gives the upper middle value: 1, 2, 3, 4 gives 3.
double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_beside_freefem(const std::vector<std::pair<std::string, timing_samples>> &ours,
                          const timing_samples &freefem, const timing_samples &startup) {
    // The ratios of a to b round by round; b's work after start-up where
    // less_startup (rounds where the difference is not positive are noise and
    // left out).
    auto ratios = [&](const std::vector<double> &a, const std::vector<double> &b,
                      const std::vector<double> *less) {
        std::vector<double> r;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            // With 0.2 s for ours, 1.0 s for FreeFem++ and 0.6 s for start-up, the ratio is 0.2 /
            // 0.4 = 0.5, against 0.2 without the subtraction. If no round remains, the printed
            // ratio is 0.
            double d = b[i] - (less != nullptr && i < less->size() ? (*less)[i] : 0);
            if (d > 0) r.push_back(a[i] / d);
        }
        return median_of(r);
    };
    std::printf("%-34s %9s %9s %9s %9s %10s %10s\n", "", "wall s", "CPU s", "/FF wall",
                "/FF CPU", "/FFwork wl", "/FFwork CPU");
    for (const auto &[name, t] : ours)
        std::printf("%-34s %9.4f %9.4f %9.3f %9.3f %10.3f %10.3f\n", name.c_str(),
                    median_of(t.wall), median_of(t.cpu), ratios(t.wall, freefem.wall, nullptr),
                    ratios(t.cpu, freefem.cpu, nullptr), ratios(t.wall, freefem.wall, &startup.wall),
                    ratios(t.cpu, freefem.cpu, &startup.cpu));
    std::printf("%-34s %9.4f %9.4f\n", "FreeFem++ (whole run)", median_of(freefem.wall),
                median_of(freefem.cpu));
    std::printf("%-34s %9.4f %9.4f\n", "FreeFem++ start-up (empty script)",
                median_of(startup.wall), median_of(startup.cpu));
}

}  // namespace mesh_export
