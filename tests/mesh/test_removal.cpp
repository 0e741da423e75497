// Removing meshes, edges and vertices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/error.h"
#include "lib/stream.h"
#include "model/geometry.h"
#include "model/mesh_check.h"
#include "model/mesher.h"
#include "model/model_file.h"
#include "model/removal.h"
#include "model/topology.h"
#include "tests/mesh/mesh_fixture.h"
#include "tests/support/io_fixtures.h"

namespace {

std::string fixture_text(const char *name) {
    return fixture_read_text(std::string(KARVO_SOURCE_DIR "/tests/mesh/fixtures/") + name + ".txt");
}

// The counts and flags that tell whether the model is as it was.
struct model_counts {
    int vertices, edges, blocks, aux_vertices, aux_edges, mesh_vertices, mesh_edges;
    int32_t node_total;
    bool operator==(const model_counts &) const = default;
};

model_counts counts_of(const model_state *m) {
    model_counts c{m->vertex_count, m->edge_count, m->block_count, 0, 0, 0, 0, m->node_total};
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        c.aux_vertices += (model_vertex(m, v)->flags & VERTEX_AUX) != 0;
        c.mesh_vertices += (model_vertex(m, v)->flags & VERTEX_MESH) != 0;
    }
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        c.aux_edges += (model_edge(m, e)->flags & EDGE_AUX) != 0;
        c.mesh_edges += (model_edge(m, e)->flags & EDGE_MESH) != 0;
    }
    return c;
}

TEST(Removal, OnlyEdgeOfTwoVerticesLeavesTwoIsolatedVertices) {
    fixture_model fm;
    model_state *m = &fm.m;
    int32_t a = insert_vertex_at(m, 0.1f, 0.1f), b = insert_vertex_at(m, 0.9f, 0.5f);
    add_edge_between(m, a, b, 0);
    ASSERT_EQ(m->block_count, 2);
    remove_edge(m, model_first_edge(m));
    EXPECT_EQ(m->edge_count, 0);
    EXPECT_EQ(m->block_count, 3);
    for (int32_t v : {a, b}) {
        const editor_vertex *r = model_vertex(m, v);
        ASSERT_TRUE(r->flags & VERTEX_ISOLATED);
        const editor_block *k = model_block(m, r->entry);
        EXPECT_EQ(k->start, v);
        EXPECT_EQ(k->owner, m->outer_block);
        EXPECT_TRUE(k->flags & BLOCK_ISOLATED);
    }
    EXPECT_EQ(model_check(m), 0);
}

TEST(Removal, EdgeBetweenDifferentLabelsLeavesAnUnlabelledBlock) {
    fixture_model fm;
    fixture_problem p;
    std::string text = fixture_text("two_blocks");
    text += "nomesh\n";
    ASSERT_EQ(build_fixture(text, &fm, &p), "");
    model_state *m = &fm.m;
    int32_t middle = nearest_edge(m, 1, 0.5);
    ASSERT_GE(middle, 0);
    uint16_t blocks = m->block_count;
    int32_t left = remove_edge(m, middle);
    EXPECT_EQ(m->block_count, blocks - 1);
    EXPECT_EQ(model_block(m, left)->label, -1);
    EXPECT_NEAR(contour_area(m, left), 2, 1e-5);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Removal, BlockMeshRemovalRestoresTheModelEdges) {
    for (const char *name : {"strip", "annulus", "two_holes", "isolated"}) {
        fixture_model before, fm;
        fixture_problem p0, p;
        ASSERT_EQ(build_fixture(fixture_text(name) + "nomesh\n", &before, &p0), "") << name;
        ASSERT_EQ(build_fixture(fixture_text(name), &fm, &p), "") << name;
        ASSERT_EQ(p.mesh_error, 0) << name;
        model_state *m = &fm.m;
        ASSERT_GT(counts_of(m).aux_edges, 0) << name;
        for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
            const editor_block *k = model_block(m, b);
            if (k->owner < 0 && (k->flags & BLOCK_MESHED)) remove_block_mesh(m, b);
        }
        EXPECT_EQ(counts_of(m), counts_of(&before.m)) << name;
        EXPECT_EQ(m->node_total, 0) << name;
        EXPECT_EQ(mesh_check_model(m), 0) << name;
    }
}

TEST(Removal, MeshOfOneOfTwoNeighboursGoesAlone) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("two_blocks"), &fm, &p), "");
    model_state *m = &fm.m;
    int32_t middle = nearest_edge(m, 1, 0.5);
    int32_t right = find_block_at_point(m, 1.5, 0.5);
    int32_t shared_top = nearest_vertex(m, 1, 1);
    remove_block_mesh(m, right);
    EXPECT_TRUE(model_edge(m, middle)->flags & EDGE_MESH);
    EXPECT_TRUE(model_vertex(m, shared_top)->flags & VERTEX_MESH);
    EXPECT_TRUE(model_block(m, find_block_at_point(m, 0.5, 0.5))->flags & BLOCK_MESHED);
    EXPECT_EQ(mesh_check_model(m), 0);
}

TEST(Removal, VertexWithItsEdges) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_text("lshape"), &fm, &p), "");
    model_state *m = &fm.m;
    remove_vertex(m, nearest_vertex(m, 1, 1));  // the reflex corner of the meshed block
    EXPECT_EQ(m->vertex_count, 5);
    EXPECT_EQ(m->edge_count, 4);
    EXPECT_EQ(m->node_total, 0);
    EXPECT_EQ(counts_of(m).aux_edges, 0);
    EXPECT_EQ(mesh_check_model(m), 0);
}

TEST(Removal, AuxiliaryVertexBetweenTwoEdgesJoinsThem) {
    fixture_model fm;
    model_state *m = &fm.m;
    int32_t a = insert_vertex_at(m, 0.1f, 0.1f), b = insert_vertex_at(m, 0.9f, 0.1f);
    add_edge_between(m, a, b, 0);
    int32_t v = new_vertex_record(m, 0.4f, 0.1f);
    model_vertex(m, v)->flags |= VERTEX_AUX;
    insert_vertex_in_edge(m, model_first_edge(m), v);
    model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    ASSERT_EQ(m->edge_count, 2);
    remove_auxiliary_vertex(m, v);
    EXPECT_EQ(m->edge_count, 1);
    EXPECT_EQ(m->vertex_count, 2);
    const editor_edge *e = model_edge(m, model_first_edge(m));
    EXPECT_EQ(e->half[1].vertex, a);
    EXPECT_EQ(e->half[0].vertex, b);
    EXPECT_EQ(model_check(m), 0);
}

}  // namespace

// The bundled models' files.
std::vector<std::vector<uint8_t>> bundled_models() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &folder :
         std::filesystem::directory_iterator(std::string(KARVO_SOURCE_DIR) + "/examples"))
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".mod") {
                std::ifstream in(entry.path(), std::ios::binary);
                out.emplace_back(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
            }
    return out;
}

enum damaged_read { DAMAGED_SKIPPED, DAMAGED_KEPT, DAMAGED_DROPPED };

// Reads a damaged model file (written to path) with the editor's removal of
// meshes that do not fit, which must leave a sound model whenever the file's
// geometry itself is sound: the model read with those meshes only forgotten
// tells (a damaged file may make edges cross, which no reader is asked to
// find). Skipped when refused or unsound as read; else whether meshes were
// dropped.
damaged_read read_damaged(const std::vector<uint8_t> &bytes, const std::string &path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    auto read = [&](fixture_model &fm, bool remove) {
        fm.m.length_factor = stream_get_f64(&bytes[MH_LENGTH_FACTOR]);
        if (!(fm.m.length_factor > 0 && fm.m.length_factor < 1e6)) fm.m.length_factor = 1;
        fm.m.file_name = path;
        if (!remove) fm.m.hooks.remove_block_mesh = nullptr;
        int r = -2;
        EXPECT_EQ(catch_error_code([&] { r = read_model_file(&fm.m); }), NO_ERROR_RAISED);
        return r;
    };
    fixture_model kept;
    if (read(kept, false) != 0 || model_check(&kept.m) != 0) return DAMAGED_SKIPPED;
    fixture_model fm;
    EXPECT_EQ(read(fm, true), 0);
    EXPECT_EQ(model_check(&fm.m), 0);
    bool dropped = false;
    for (const std::string &said : fm.messages)
        dropped = dropped || said == "!Stored mesh does not fit the model and was dropped";
    return dropped ? DAMAGED_DROPPED : DAMAGED_KEPT;
}

// A bundled model with one vertex moved: the stored meshes of the blocks
// around it no longer fit their boundaries and are dropped with their bridges,
// chords and auxiliary vertices, and what is left is a sound model (the
// checker also finds no auxiliary edge left in a block without mesh). Every
// vertex of every bundled model, moved along x and along y by a twentieth and
// a fifth of the window's width either way.
TEST(Removal, AMovedVertexDropsTheStoredMeshesThatNoLongerFit) {
    io_fixtures::scratch_dir dir;
    int dropped = 0;
    for (const std::vector<uint8_t> &good : bundled_models()) {
        ASSERT_GT(good.size(), size_t{MODEL_HEADER_SIZE});
        const size_t ne = stream_get_u16(&good[MH_EDGES]);
        const size_t nv = stream_get_u16(&good[MH_VERTICES]);
        const size_t vertices =
            MODEL_HEADER_SIZE + stream_get_u16(&good[MH_EXTRA]) + size_t{MODEL_EDGE_SIZE} * ne;
        const float width = stream_get_f32(&good[MH_WINDOW + 8]) - stream_get_f32(&good[MH_WINDOW]);
        for (size_t v = 0; v < nv; v++) {
            for (int k = 0; k < 8; k++) {
                const float move = (k & 2 ? 0.2f : 0.05f) * (k & 1 ? -1.0f : 1.0f);
                const size_t axis = (k & 4 ? 1 : 0) * size_t{MV_Y - MV_X};
                SCOPED_TRACE(std::to_string(ne) + " edges, vertex " + std::to_string(v) +
                             (axis ? " y " : " x ") + std::to_string(move));
                std::vector<uint8_t> b = good;
                const size_t at = vertices + MODEL_VERTEX_SIZE * v + MV_X + axis;
                stream_put_f32(&b[at], stream_get_f32(&b[at]) + move * width);
                dropped += read_damaged(b, dir / "moved.mod") == DAMAGED_DROPPED;
            }
        }
    }
    EXPECT_GT(dropped, 50);
}
