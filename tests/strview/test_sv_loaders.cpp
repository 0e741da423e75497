// STRVIEW's loaders on fixture-written stress results: activity from the
// stress chunks, the strain records of interface edges and sector vertices,
// the array limits and damaged data.
#include <gtest/gtest.h>

#include <cmath>

#include "show/loaders.h"
#include "show/show_state.h"
#include "strview/stress.h"
#include "strview/sv_loaders.h"
#include "strview/sv_records.h"
#include "sv_harness.h"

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
