// STRVIEW's loaders on fixture-written stress results: activity from the
// stress chunks, the strain records of interface edges and sector vertices,
// the array limits and damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hostile_floats.h"
#include "lib/stream.h"
#include "model/model_file.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "strview/stress.h"
#include "strview/sv_loaders.h"
#include "strview/sv_records.h"
#include "sv_harness.h"
#include "tests/support/io_fixtures.h"

namespace {

// Two regions side by side (left columns region 0, right columns region 1).
fx_problem two_regions(fx_region left, fx_region right) {
    fx_problem p = sv_problem({std::move(left), std::move(right)});
    p.cells.resize(16);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) p.cells[size_t(4 * j + i)] = i < 2 ? 0 : 1;
    return p;
}

// The interface edge between the two regions' blocks.
int16_t interface_edge() {
    for (int32_t e = 0; e < show_state.edges.count; e++)
        if (show_state.edges[e].flags & VE_TWO_SIDED) return int16_t(e);
    return -1;
}

}  // namespace

TEST(StrviewLoaders, InterfaceEdgeAndSectorVerticesCarryEachSidesStrains) {
    fx_dir dir;
    fx_files f = fx_write_problem(
        two_regions(
            sv_linear_region("steel", sv_isotropic(2e11f, 0.3f), {1e-3, 0}, 1e-4, 0, 0, 0),
            sv_linear_region("brass", sv_isotropic(1e11f, 0.3f), {1e-3, 0}, 2e-4, 0, 0, -5e-5)),
        dir.path, "two");
    ASSERT_EQ(sv_harness_load_message(f.pbm), "");
    int16_t e = interface_edge();
    ASSERT_GE(e, 0);
    int n = sv_page_in_edge(e);
    ASSERT_GT(n, 2);
    // Every node of the interface, its end vertices too, holds both sides' strains.
    const view_edge &edge = show_state.edges[e];
    const bool left_is_side0 = show_state.blocks[edge.use[0].block].material ==
                               show_state.blocks[f.region_block[0]].material;
    for (int k = 0; k < n; k++) {
        const sv_payload &p = strview_state.payload[k];
        float a = left_is_side0 ? p.strain[0] : p.strain2[0];
        float b = left_is_side0 ? p.strain2[0] : p.strain[0];
        EXPECT_FLOAT_EQ(a, 1e-4f) << k;
        EXPECT_FLOAT_EQ(b, 2e-4f) << k;
    }
    // Each block's boundary sees its own strains everywhere, at the sector
    // vertices and along the reversed interface alike.
    for (int r = 0; r < 2; r++) {
        int16_t b = int16_t(f.region_block[size_t(r)]);
        sv_page_in_block(b);
        const view_block &vb = show_state.blocks[b];
        for (int32_t k = 0; k < vb.boundary_nodes + vb.interior_nodes; k++) {
            EXPECT_FLOAT_EQ(strview_state.payload[k].strain[0], r == 0 ? 1e-4f : 2e-4f);
            EXPECT_FLOAT_EQ(strview_state.payload[k].strain[1], r == 0 ? 0.0f : -5e-5f);
        }
    }
    // Ranges: uniaxial-like states with known closed forms (plane stress).
    const view_block &steel = show_state.blocks[f.region_block[0]];
    double sx = 2e11 / (1 - 0.09) * 1e-4;
    EXPECT_NEAR(steel.minimum[SV_SIGMA_X], sx, sx * 1e-6);
    EXPECT_NEAR(steel.maximum[SV_SIGMA_X], sx, sx * 1e-6);
    EXPECT_NEAR(show_state.global_maximum[SV_UX], 1e-3 + 2e-4 * 1.0, 1e-9);
}

TEST(StrviewLoaders, ActivityAndAllowablesFromTheChunks) {
    fx_dir dir;
    // Left: thermal data alone (inactive); right: elastic without allowables.
    fx_files f = fx_write_problem(
        two_regions(
            sv_linear_region("hot", sv_thermal(1e-5f, 1e-5f, 1e-5f, 50), {0, 0}, 0, 0, 0, 0),
            sv_linear_region("plain", sv_isotropic(1e9f, 0.25f), {0, 0}, 1e-3, 0, 0, 0)),
        dir.path, "act");
    ASSERT_EQ(sv_harness_load_message(f.pbm), "");
    const view_block &hot = show_state.blocks[f.region_block[0]];
    const view_block &plain = show_state.blocks[f.region_block[1]];
    EXPECT_FALSE(hot.flags & VB_ACTIVE);
    EXPECT_TRUE(plain.flags & VB_ACTIVE);
    EXPECT_EQ(interface_edge(), -1);
    const sv_material &m = strview_state.materials[plain.material];
    EXPECT_EQ(m.allowable[0], 0);
    EXPECT_EQ(m.allowable[1], 0);
    EXPECT_EQ(m.elastic[0], 1e9f);
}

TEST(StrviewLoaders, ChunkSizesAreChecked) {
    struct chunk_case {
        const char *what;
        std::vector<uint8_t> chunks;
        const char *message;  // "" loads
    };
    // An elastic chunk with 4 extra bytes, then the allowables: read in step.
    std::vector<uint8_t> longer = sv_isotropic(3e9f, 0.2f);
    longer[0] = uint8_t(longer[0] + 4);
    longer.insert(longer.end(), {1, 2, 3, 4});
    std::vector<uint8_t> zero = sv_join({sv_isotropic(3e9f, 0.2f), {0, 0, 90, 0}});
    std::vector<uint8_t> beyond = sv_join({sv_isotropic(3e9f, 0.2f), {40, 0, 90, 0, 0, 0}});
    const chunk_case cases[] = {
        {"longer chunk", sv_join({longer, sv_allowable(5e6f, 2e7f)}), ""},
        {"size 0", zero, "invalid file format"},
        {"size beyond the record", beyond, "invalid file format"},
    };
    for (const chunk_case &c : cases) {
        fx_dir dir;
        fx_files f = fx_write_problem(
            sv_problem({sv_linear_region("m", c.chunks, {0, 0}, 0, 0, 0, 0)}), dir.path, "c");
        std::string message = sv_harness_load_message(f.pbm);
        if (c.message[0] == 0) {
            ASSERT_EQ(message, "") << c.what;
            const sv_material &m = strview_state.materials[0];
            EXPECT_EQ(m.elastic[0], 3e9f) << c.what;
            EXPECT_EQ(m.allowable[0], 5e6f) << c.what;
            EXPECT_EQ(m.allowable[1], 2e7f) << c.what;
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find(".dsa"), std::string::npos) << c.what << ": " << message;
        }
    }
}

TEST(StrviewLoaders, ResultsWithoutStrainsAreRefused) {
    fx_dir dir;
    fx_problem p =
        sv_problem({sv_linear_region("m", sv_isotropic(1e9f, 0.3f), {0, 0}, 0, 0, 0, 0)});
    p.results = FX_RESULTS_PLAIN;
    fx_files f = fx_write_problem(p, dir.path, "plain");
    std::string message = sv_harness_load_message(f.pbm);
    EXPECT_NE(message.find("plain.res: invalid file format"), std::string::npos) << message;
}

TEST(StrviewLoaders, ArrayLimits) {
    struct limit_case {
        int vertices, edges, blocks;
        bool fits;
    };
    const limit_case cases[] = {
        {2978, 1092, 448, true},
        {2979, 1, 1, false},
        {1, 1093, 1, false},
        {1, 1, 449, false},
    };
    for (const limit_case &c : cases) {
        sv_harness_reset();
        show_state.vertices.allocate(c.vertices);
        show_state.edges.allocate(c.edges);
        show_state.blocks.allocate(c.blocks);
        int code = catch_error_code([] { sv_check_model_limits(); });
        EXPECT_EQ(code, c.fits ? NO_ERROR_RAISED : ERR_OUT_OF_MEMORY) << c.vertices;
        // Each limit is the largest count whose array fits one 64 KB segment.
        EXPECT_LE(STRVIEW_MAX_VERTICES * 22, 65535);
        EXPECT_GT((STRVIEW_MAX_VERTICES + 1) * 22, 65535);
        EXPECT_GT((STRVIEW_MAX_EDGES + 1) * 60, 65535);
        EXPECT_GT((STRVIEW_MAX_BLOCKS + 1) * 146, 65535);
    }
}

// ---- hostile floats and cut files ----

namespace {

// Two regions of two by two cells each, side by side: an interface edge, sector
// vertices, interior nodes; steel with thermal data and allowables, brass.
fx_files write_hostile_problem(const std::string &dir, std::vector<uint8_t> *steel,
                               std::vector<uint8_t> *brass) {
    *steel = sv_join({sv_isotropic(2e11f, 0.3f), sv_thermal(1.2e-5f, 1.2e-5f, 1.2e-5f, 20),
                      sv_allowable(2e8f, 4e8f)});
    *brass = sv_isotropic(1e11f, 0.34f);
    fx_problem p = sv_problem({sv_linear_region("steel", *steel, {1e-3, 0}, 1e-4, 2e-5, 0, 0),
                               sv_linear_region("brass", *brass, {1e-3, 0}, 2e-4, 0, 3e-5, -5e-5)},
                              0, 0, 4, 2);
    p.cells = {0, 0, 1, 1, 0, 0, 1, 1};
    return fx_write_problem(p, dir, "hostile");
}

uint16_t get_u16(const std::vector<uint8_t> &b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// The offsets of every float STRVIEW reads from the model: the window, each
// edge's radius and centre, each vertex's position, and in the mesh section
// (from *mesh_start on) each edge's breaking points and each meshed block's
// interior nodes.
std::vector<size_t> model_float_offsets(const std::vector<uint8_t> &m, size_t *mesh_start) {
    std::vector<size_t> at;
    for (size_t c = 0; c < 4; c++) at.push_back(MH_WINDOW + 4 * c);
    const size_t ne = get_u16(m, MH_EDGES), nv = get_u16(m, MH_VERTICES),
                 nb = get_u16(m, MH_BLOCKS);
    const size_t edges = MODEL_HEADER_SIZE + get_u16(m, MH_EXTRA);
    const size_t vertices = edges + MODEL_EDGE_SIZE * ne,
                 blocks = vertices + MODEL_VERTEX_SIZE * nv;
    size_t mesh = blocks + MODEL_BLOCK_SIZE * nb;
    *mesh_start = mesh;
    for (size_t e = 0; e < ne; e++) {
        const size_t r = edges + MODEL_EDGE_SIZE * e;
        for (size_t f : {ME_RADIUS, ME_CX, ME_CY}) at.push_back(r + f);
        if (!(get_u16(m, r + ME_FLAGS) & 0x02)) continue;
        for (size_t k = 0; k < get_u16(m, r + ME_POINTS); k++, mesh += MODEL_POINT_SIZE) {
            at.push_back(mesh);
            at.push_back(mesh + 4);
        }
    }
    for (size_t v = 0; v < nv; v++)
        for (size_t f : {MV_X, MV_Y}) at.push_back(vertices + MODEL_VERTEX_SIZE * v + f);
    for (size_t b = 0; b < nb; b++) {
        const size_t r = blocks + MODEL_BLOCK_SIZE * b;
        if (!(get_u16(m, r + MB_FLAGS) & 0x04)) continue;
        mesh += MODEL_MESH_EDGE_SIZE * get_u16(m, r + MB_MESH_EDGES);
        for (size_t k = 0; k < get_u16(m, r + MB_INTERIOR); k++, mesh += MODEL_MESH_NODE_SIZE) {
            at.push_back(mesh);
            at.push_back(mesh + 4);
        }
    }
    return at;
}

// The offsets of the floats of a label's chunks, found by their bytes.
void chunk_float_offsets(const std::vector<uint8_t> &file, const std::vector<uint8_t> &chunks,
                         std::vector<size_t> &at) {
    size_t start =
        size_t(std::search(file.begin(), file.end(), chunks.begin(), chunks.end()) - file.begin());
    if (start >= file.size()) return;
    for (size_t k = 0; k < chunks.size();) {
        size_t size = get_u16(chunks, k);
        for (size_t f = k + 4; f + 4 <= k + 2 + size; f += 4) at.push_back(start + f);
        k += size + 2;
    }
}

// Every float of one of the model, data and results files replaced by each
// hostile pattern, and the file cut at every length, under the floating-point
// traps (in a child, so that a trap is a failure and not the end of the
// tests): the load ends with the message naming the file, never with a trap.
// The model's mesh section is read with the results, whose message it gets.
// Returns what failed, "" when nothing did.
std::string hostile_table(char which) {
    fx_dir dir;
    std::vector<uint8_t> steel, brass;
    fx_files f = write_hostile_problem(dir.path, &steel, &brass);
    if (sv_harness_load_message(f.pbm) != "") return "the problem does not load";
    const std::string &path = which == 'm' ? f.mod : which == 'd' ? f.data : f.res;
    const std::vector<uint8_t> good = fx_read_file(path);
    std::vector<size_t> floats;
    size_t mesh_start = good.size();
    if (which == 'r') {
        if ((good.size() - 44) % 4 != 0) return "a results body of whole floats";
        for (size_t at = 44; at < good.size(); at += 4) floats.push_back(at);
    } else if (which == 'd') {
        chunk_float_offsets(good, steel, floats);
        chunk_float_offsets(good, brass, floats);
        if (floats.size() != 14 + 7) return "the chunks' floats";
    } else {
        floats = model_float_offsets(good, &mesh_start);
        // The last interior node holds the grid point (0.75, 0.5).
        if (stream_get_f32(&good[floats.back() - 4]) != 0.75f ||
            stream_get_f32(&good[floats.back()]) != 0.5f)
            return "the model's float offsets";
    }
    const std::string failure = dir.path + "/failure";
    int result = io_fixtures::run_in_child([&] {
        auto fails = [&](const std::string &what, const std::string &message) {
            std::string text = what + ": " + message;
            fx_write_file(failure, std::vector<uint8_t>(text.begin(), text.end()));
            return 1;
        };
        for (size_t at : floats) {
            for (const hostile_float &h : hostile_floats) {
                std::vector<uint8_t> b = good;
                stream_put_u32(&b[at], h.f32);
                fx_write_file(path, b);
                std::string m = sv_harness_load_message(f.pbm);
                const bool mesh = at >= mesh_start;
                if (m != (mesh ? f.res : path) + ": invalid file format")
                    return fails("at " + std::to_string(at) + ", " + h.what, m);
            }
        }
        for (size_t n = 0; n < good.size(); n++) {
            fx_write_file(path, std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
            std::string m = sv_harness_load_message(f.pbm);
            // A cut data file may end before a label's record: unresolved.
            bool named = m == path + ": invalid file format" ||
                         (which == 'd' && m.rfind("Unresolved block label", 0) == 0) ||
                         (which == 'm' && m == f.res + ": invalid file format");
            if (!named) return fails("cut at " + std::to_string(n), m);
        }
        return 0;
    });
    std::vector<uint8_t> why = fx_read_file(failure);
    return result == 0
               ? ""
               : path + " (" + std::to_string(result) + ") " + std::string(why.begin(), why.end());
}

}  // namespace

// A strain of 1e30 lies within the derivative records' bound, but its stress
// does not: refused like a NaN.
TEST(StrviewLoaders, HostileFloatsAndCutResultsAreRefused) {
    EXPECT_EQ(hostile_table('r'), "");
}

TEST(StrviewLoaders, HostileFloatsAndCutDataAreRefused) {
    EXPECT_EQ(hostile_table('d'), "");
}

TEST(StrviewLoaders, HostileFloatsAndCutModelsAreRefused) {
    EXPECT_EQ(hostile_table('m'), "");
}
