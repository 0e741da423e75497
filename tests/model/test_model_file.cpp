// The model file: layout, writer, reader, old-format conversion and damaged files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lib/fpe.h"
#include "lib/path.h"
#include "lib/pool.h"
#include "lib/stream.h"
#include "model/discretise.h"
#include "model/mesh_store.h"
#include "model/model_file.h"
#include "model/topology.h"
#include "platform/conv_memory.h"
#include "lib/paged_memory.h"
#include "tests/model/model_fixture.h"
#include "tests/support/io_fixtures.h"
#include "tests/support/paged_model.h"

namespace {

// The index is not checked: at must leave two bytes in b, or four for the 32-bit form.
uint16_t get_u16(const std::vector<uint8_t> &b, size_t at) {
    return stream_get_u16(&b[at]);
}
// Reading with a sign lets a stored 0xFFFF compare as -1, the file's mark for no reference.
int16_t get_i16(const std::vector<uint8_t> &b, size_t at) {
    return stream_get_i16(&b[at]);
}
uint32_t get_u32(const std::vector<uint8_t> &b, size_t at) {
    return stream_get_u32(&b[at]);
}

// A model with a meshed square, a triangle with an arc side holding an
// isolated vertex, a dangling edge and labels, in the length unit of `factor`
// (coordinates scaled so that the model is the same in metres).
void build_sample(model_state *m, double factor) {
    m->length_factor = factor;
    auto u = [&](double metres) { return static_cast<float>(metres * factor); };
    model_set_window(m, u(-0.5), u(-0.5), u(6.3), u(4.1));
    fx_meshed_square(m, u(0.1), u(0.3), u(1.0));
    int32_t a = fx_vertex(m, u(3.1), u(0.2), -1, u(0.7)),
            b = fx_vertex(m, u(5.7), u(0.4), -1, u(0.35));
    int32_t c = fx_vertex(m, u(4.3), u(3.3));
    fx_edge(m, a, b);
    int32_t arc = fx_edge(m, b, c, 0.7);
    int32_t e = fx_edge(m, c, a);
    int32_t tri = fx_left_block(m, e);
    // Passing tri puts the vertex into the triangle's region instead of the outer one. This needs
    // the closed loop, so it comes after the third edge and the lookup of its left block.
    int32_t inner = fx_vertex(m, u(4.2), u(1.3), tri, u(0.2));
    int32_t tail = fx_vertex(m, u(6.0), u(3.9));
    fx_edge(m, c, tail);
    model_block(m, tri)->label = static_cast<int16_t>(intern_label_name(m, "copper"));
    // This name has exactly sixteen characters and so fills the name field of a label record,
    // which takes the last 16 of its 18 bytes, with no room left for a closing zero.
    model_edge(m, arc)->label = static_cast<int16_t>(intern_label_name(m, "sixteen_chars_ab"));
    model_vertex(m, inner)->label = static_cast<int16_t>(intern_label_name(m, "probe"));
    // describe does not print this bit, so a loss of it shows up only in the comparison of bytes
    // after the second write.
    model_block(m, 2)->flags |= BLOCK_RESERVED;
    m->carried_word = 0x1234;
    m->problem_class = 1;
    // A failed ASSERT returns from this function only, and needs it to return void; the calling
    // test goes on after it.
    ASSERT_EQ(model_check(m), 0);
}

// The description read_model.py compares with, from the model in memory.
std::string describe(model_state *m) {
    std::string out;
    char line[256];
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        std::snprintf(line, sizeof line, "dest %d %d %d\n", e, model_edge(m, e)->half[0].vertex,
                      model_edge(m, e)->half[1].vertex);
        out += line;
    }
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        // The entry of an isolated vertex is the number of its block, not a half-edge, so the ring
        // walk below must not start from it.
        if (r->flags & VERTEX_ISOLATED) {
            std::snprintf(line, sizeof line, "isolated %d %d\n", v, r->entry);
            out += line;
            continue;
        }
        out += "ring " + std::to_string(v);
        int32_t h = r->entry;
        // The test comes last because a ring may have a single member that is its own successor,
        // as at the free end of a dangling edge. The walk ends only on a closed ring, so the model
        // must be sound before it is described.
        do {
            out += " " + std::to_string(h);
            h = model_half(m, h)->next;
        } while (h != r->entry);
        out += "\n";
    }
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        // The block of an isolated vertex has no contour to walk; its number was already printed
        // with the vertex.
        if (k->flags & BLOCK_ISOLATED) continue;
        if (k->start < 0) {
            out += "outer " + std::to_string(b) + "\n";
            continue;
        }
        out += "contour " + std::to_string(b) + " " + std::to_string(k->owner);
        int32_t h = k->start;
        do {
            out += " " + std::to_string(h);
            h = contour_next(m, h);
        } while (h != k->start);
        out += "\n";
        if (k->flags & BLOCK_MESHED) {
            std::snprintf(line, sizeof line, "mesh %d %u %u\n", b, k->mesh_edges,
                          k->interior_nodes);
            out += line;
        }
    }
    pool *pts = pool_create(sizeof(mesh_point));
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        // The file stores breaking points for mesh edges, so the points of other edges are left
        // out here too.
        if (!(model_edge(m, e)->flags & EDGE_MESH)) continue;
        // The pool serves one edge after another; without clearing it, index 0 would still be the
        // first point of an earlier edge.
        pool_clear(pts);
        int n = discretise_edge(m, e, pts);
        out += "points " + std::to_string(e);
        for (int i = 0; i < n; i++) {
            const auto *p = static_cast<const mesh_point *>(pool_element_at(pts, i));
            // Dividing by the length factor gives metres whatever the unit of the model, and six
            // digits hide the rounding of the floats.
            std::snprintf(line, sizeof line, " %.6g %.6g", p->x / m->length_factor,
                          p->y / m->length_factor);
            out += line;
        }
        out += "\n";
    }
    pool_destroy(pts);
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l))
        out += "label " + std::to_string(l) + " " + model_label(m, l)->name + "\n";
    return out;
}

// Bytes equal except the time stamp at 6..9.
void expect_same_but_time(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        if (i >= 6 && i < 10) continue;
        ASSERT_EQ(a[i], b[i]) << "byte " << i;
    }
}

TEST(ModelFile, FlagsAreStoredByTheTables) {
    // The selected bit belongs to the editor and is dropped: mesh 0x02 and auxiliary 0x04 are what
    // remains.
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_EDGE, EDGE_MESH | EDGE_AUX | EDGE_SELECTED), 0x06);
    // Isolation is not a flag of the vertex in the file. It shows in the vertex's half-edge
    // reference of -1 and in a block flagged 0x08 that names the vertex as its start.
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_VERTEX, VERTEX_ISOLATED | VERTEX_NEW), 0);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_VERTEX, VERTEX_AUX), 0x08);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_VERTEX, VERTEX_MESH | VERTEX_USER_SPACING), 0x06);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_BLOCK, BLOCK_EMPTY | BLOCK_AUX | BLOCK_SELECTED), 0);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_BLOCK, BLOCK_ISOLATED), 0x08);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_BLOCK, BLOCK_RESERVED | BLOCK_MESHED), 0x06);
    EXPECT_EQ(model_flags_to_file(MODEL_FILE_LABEL, LABEL_BLOCK | LABEL_VERTEX), 0x05);
    // Even with all sixteen bits set the reader takes just the three it has in its table, so
    // unknown bits of a file do not reach the model, and neither does the isolated bit.
    EXPECT_EQ(model_flags_from_file(MODEL_FILE_VERTEX, 0xFFFF),
              VERTEX_MESH | VERTEX_USER_SPACING | VERTEX_AUX);
    EXPECT_EQ(model_flags_from_file(MODEL_FILE_BLOCK, 0x08), BLOCK_ISOLATED);
}

TEST(ModelFile, LengthsReadBackExactly) {
    for (double factor : {1.0, 1000.0, 100.0, 0.001}) {
        uint32_t seed = 12345;
        for (int i = 0; i < 20000; i++) {
            // Unsigned arithmetic wraps at 2^32 by definition, so the fixed seed gives the same
            // sequence on each run. The values derived from it run from -1000 to about 1006.
            seed = seed * 1664525u + 1013904223u;
            float value = static_cast<float>(seed % 2000000) / 997.0f - 1000.0f;
            float stored = model_length_to_file(value, factor);
            float back = model_length_from_file(stored, factor);
            // What was read is written back as the same float.
            ASSERT_EQ(model_length_to_file(back, factor), stored) << factor << " " << value;
            // The tolerance is relative, about what a float can hold; the tiny constant added
            // keeps it above zero for a value of zero.
            EXPECT_NEAR(stored, value / factor, 1e-6 * std::fabs(value / factor) + 1e-30);
        }
    }
}

TEST(ModelFile, IsolatedVerticesOnly) {
    fx_model f;
    model_state *m = f.get();
    for (int i = 0; i < 3; i++) fx_vertex(m, static_cast<float>(i), 1.0f);
    m->file_name = fx_temp_path("isolated.mod");
    ASSERT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> b = fx_read_bytes(m->file_name);
    // The header takes 64 bytes, three vertices 54 and four blocks 56, together 174, the size
    // named in the message checked at the end. The blocks are the outer region and one for each
    // isolated vertex.
    ASSERT_EQ(b.size(), 64u + 3 * 18 + 4 * 14);
    EXPECT_EQ(std::memcmp(b.data(), "KM 300", 6), 0);
    EXPECT_EQ(get_u16(b, MH_EDGES), 0);
    EXPECT_EQ(get_u16(b, MH_VERTICES), 3);
    EXPECT_EQ(get_u16(b, MH_BLOCKS), 4);
    EXPECT_EQ(get_u32(b, MH_LABEL_OFFSET), b.size());
    // The order of the blocks is not assumed: the outer region is recognised by its start of -1
    // and its number is then expected as the owner of the others.
    int outer = -1;
    for (int k = 0; k < 4; k++) {
        size_t at = 64 + 3 * 18 + 14 * k;
        if (get_i16(b, at + MB_START) == -1) outer = k;
    }
    ASSERT_GE(outer, 0);
    for (int v = 0; v < 3; v++) EXPECT_EQ(get_i16(b, 64 + 18 * v + MV_HALF), -1);
    int isolated = 0;
    for (int k = 0; k < 4; k++) {
        size_t at = 64 + 3 * 18 + 14 * k;
        if (k == outer) continue;
        EXPECT_EQ(get_u16(b, at + MB_FLAGS), 0x08);
        EXPECT_EQ(get_i16(b, at + MB_OWNER), outer);
        EXPECT_EQ(get_i16(b, at + MB_BOUNDARY), -1);
        int v = get_i16(b, at + MB_START);
        ASSERT_TRUE(v >= 0 && v < 3);
        // File and memory use the same numbers, and the link runs both ways: the block record
        // names vertex v, and v's entry in memory names block k.
        EXPECT_EQ(model_vertex(m, v)->entry, k);
        isolated++;
    }
    EXPECT_EQ(isolated, 3);
    // Messages carry their kind in the first character: a dollar sign for information, an
    // exclamation mark for an error.
    EXPECT_EQ(f.messages.back(), "$" + path_relative_to_dir(m->file_name, nullptr) + ": 174 bytes");
}

// The parameter is the length factor, the number of model units in a metre: 1 for metres, 1000 for
// millimetres.
class ModelFileUnits : public testing::TestWithParam<double> {};

TEST_P(ModelFileUnits, WriteReadWriteIsByteIdenticalAndAnIndependentReaderAgrees) {
    const double factor = GetParam();
    // Each unit has its own file names, so that two instances running side by side do not
    // overwrite each other's files.
    const std::string name = factor == 1.0 ? "sample_m" : "sample_mm";
    fx_model f;
    model_state *m = f.get();
    build_sample(m, factor);
    m->file_name = fx_temp_path(name + ".mod");
    ASSERT_EQ(write_model_file(m), 0);
    ASSERT_EQ(model_check(m), 0);
    std::vector<uint8_t> first = fx_read_bytes(m->file_name);
    EXPECT_EQ(get_u16(first, MH_CLASS), 1);
    EXPECT_EQ(get_u16(first, MH_CARRIED), 0x1234);
    EXPECT_EQ(get_u32(first, MH_NODE_TOTAL), 9u);
    double stored_factor;
    // The bytes are copied because an offset in a byte vector need not be aligned for a double.
    std::memcpy(&stored_factor, &first[MH_LENGTH_FACTOR], 8);
    EXPECT_EQ(stored_factor, factor);

    // The independent reader rebuilds the same rings, contours and points.
    std::string expected = fx_temp_path(name + ".expected");
    // The stream is a temporary that is closed at the end of this statement, so the expected text
    // is complete on disk before the command below reads it.
    std::ofstream(expected) << describe(m);
    std::string command = std::string("python3 ") + KARVO_MODEL_READER + " " + m->file_name + " " +
                          expected + " > " + expected + ".log 2>&1";
    // The status is 0 when the script exits with 0. What it printed went to the log, which is read
    // back so that a mismatch appears in the test's own failure text.
    int status = std::system(command.c_str());
    std::ifstream log(expected + ".log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text;

    fx_model g;
    g->length_factor = factor;  // both from the problem descriptor
    g->problem_class = 1;
    g->file_name = m->file_name;
    ASSERT_EQ(read_model_file(g.get()), 0);
    ASSERT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g->node_total, 9);
    EXPECT_EQ(g->carried_word, 0x1234);
    EXPECT_EQ(g->label_count, 3);
    EXPECT_TRUE(g->display_options & SHOW_MESH);
    // After a clean read of the current format memory and file agree, so no whole write is asked
    // for.
    EXPECT_EQ(g->full_write_needed, 0);
    EXPECT_EQ(describe(g.get()), describe(m));
    g->file_name = fx_temp_path(name + "_again.mod");
    // This makes the records, meshes and labels come out of g's memory, so that the comparison
    // with the first file covers what the reader took in.
    g->full_write_needed = 1;
    ASSERT_EQ(write_model_file(g.get()), 0);
    expect_same_but_time(first, fx_read_bytes(g->file_name));
}

INSTANTIATE_TEST_SUITE_P(MetresAndMillimetres, ModelFileUnits, testing::Values(1.0, 1000.0));

TEST(ModelFile, SecondSaveRewritesOnlyTheHeaderAndKeepsTheTimeStamp) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("twice.mod");
    ASSERT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> b = fx_read_bytes(m->file_name);
    // The odd time stamp is planted in the file itself: if the next save replaced it, the
    // comparison of bytes below would show it.
    stream_put_u32(&b[MH_TIME], 0xF0000001u);  // after 2038: compared unsigned
    fx_write_bytes(m->file_name, b);
    EXPECT_EQ(m->model_dirty, 0);
    // No dirty bit is set after the first save, so this one has nothing to renew and the planted
    // stamp must survive.
    ASSERT_EQ(write_model_file(m), 0);
    EXPECT_EQ(fx_read_bytes(m->file_name), b);

    // One more label: the file grows by one label record at its end.
    int32_t e = model_first_edge(m);
    model_edge(m, e)->label = static_cast<int16_t>(intern_label_name(m, "wire"));
    // Both bits are needed: the edge record changed, as it holds the number of its label, and the
    // label list has a new entry.
    m->model_dirty = DIRTY_RECORDS | DIRTY_LABELS;
    ASSERT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> c = fx_read_bytes(m->file_name);
    // A label record has 18 bytes, and as the labels end the file nothing else moves.
    ASSERT_EQ(c.size(), b.size() + 18);
    EXPECT_NE(get_u32(c, MH_TIME), 0xF0000001u);
    EXPECT_EQ(get_u16(c, MH_LABELS), 4);
    size_t labels = get_u32(b, MH_LABEL_OFFSET);
    EXPECT_EQ(get_u32(c, MH_LABEL_OFFSET), labels);
    // Vertices, blocks and meshes must be untouched. The range starts behind the edge records
    // because the first of them now refers to the new label, and ends where the labels begin.
    EXPECT_EQ(std::memcmp(&b[64 + 22 * m->edge_count], &c[64 + 22 * m->edge_count],
                          labels - 64 - 22 * m->edge_count),
              0);
    // Five bytes are compared so that the zero after the name is included; the name field is the
    // last 16 bytes of the record.
    EXPECT_EQ(std::memcmp(&c[c.size() - 16], "wire", 5), 0);
    fx_model g;
    g->file_name = m->file_name;
    ASSERT_EQ(read_model_file(g.get()), 0);
    EXPECT_EQ(model_check(g.get()), 0);
}

TEST(ModelFile, AFileThatIsNotThisModelIsWrittenWhole) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("stranger.mod");
    fx_write_bytes(m->file_name, std::vector<uint8_t>(300, 0x41));
    // Neither a dirty bit nor the flag asks for a whole write, so the writer can learn that the
    // file is no copy of this model only by looking at the file itself.
    m->model_dirty = 0;
    m->full_write_needed = 0;
    ASSERT_EQ(write_model_file(m), 0);
    fx_model g;
    g->file_name = m->file_name;
    ASSERT_EQ(read_model_file(g.get()), 0);
    EXPECT_EQ(describe(g.get()), describe(m));
}

TEST(ModelFile, MeshedEdgeWithoutBreakingPointsHasCountZero) {
    fx_model f;
    model_state *m = f.get();
    int32_t b = fx_meshed_square(m, 0, 0, 1);
    // Spacings larger than the edges: no breaking points; the boundary is the
    // four corners. The stored mesh no longer fits, so it is made anew: a
    // square with one diagonal, four boundary mesh edges and one more.
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        model_vertex(m, v)->spacing = 5;
    editor_block *k = model_block(m, b);
    // The pages of the old mesh are given back before the block's references to them are replaced;
    // afterwards nothing would name them and they would stay in use.
    mesh_store_free(k->node_pages);
    mesh_store_free(k->edge_pages);
    model_mesh_pools(m);
    // Edges 0 to 3 are the sides of the square in order and edge 4 is the diagonal; the half-edge
    // references below count on these indices.
    for (int i = 0; i < 5; i++) pool_alloc(m->mesh_edges);
    // A half-edge reference is twice the edge plus the side, so 7 is edge 3, side 1. The shift
    // finds the edge and the low bit the side.
    auto half = [&](int32_t h) {
        return &static_cast<editor_mesh_edge *>(pool_element_at(m->mesh_edges, h >> 1))
                    ->half[h & 1];
    };
    for (int i = 0; i < 10; i++) half(i)->side = static_cast<uint8_t>(i & 1);
    // Node 0: fwd (0,0) back (3,1) diag 4 side 0 (0 -> 2). Node 2: fwd (2,0), back (1,1),
    // diag side 1. Nodes 1, 3: fwd and back only.
    half(half_ref(0, 0))->next = half_ref(3, 1);
    // In numbers the ring of node 0 is 0, 7, 8 and back to 0, and that of node 2 is 4, 3, 9 and
    // back to 4.
    half(half_ref(3, 1))->next = half_ref(4, 0);
    half(half_ref(4, 0))->next = half_ref(0, 0);
    half(half_ref(2, 0))->next = half_ref(1, 1);
    half(half_ref(1, 1))->next = half_ref(4, 1);
    half(half_ref(4, 1))->next = half_ref(2, 0);
    // Nodes 1 and 3 are not on the diagonal, so their rings have two members: 2 and 1, then 6 and
    // 5.
    half(half_ref(1, 0))->next = half_ref(0, 1);
    half(half_ref(0, 1))->next = half_ref(1, 0);
    half(half_ref(3, 0))->next = half_ref(2, 1);
    half(half_ref(2, 1))->next = half_ref(3, 0);
    // The counts must suit a triangulation without holes: three times the interior nodes plus
    // twice the boundary nodes less 3, here 0 + 8 - 3 = 5 edges.
    k->interior_nodes = 0;
    k->mesh_edges = 5;
    // Without interior nodes there are no coordinates to store, and -1 stands for no pages.
    k->node_pages = -1;
    // The mesh is stored from the work pool, so this must come before the pools are emptied.
    k->edge_pages = mesh_store_put(m->mesh_edges);
    model_empty_mesh_pools(m);
    // The total of the model is not derived from the block set up by hand; it has to be changed
    // from nine nodes to the four corners here.
    m->node_total = 4;
    ASSERT_EQ(model_check(m), 0);
    m->file_name = fx_temp_path("nopoints.mod");
    ASSERT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> bytes = fx_read_bytes(m->file_name);
    for (int e = 0; e < 4; e++) {
        EXPECT_EQ(get_u16(bytes, 64 + 22 * e + ME_FLAGS), 0x02);
        EXPECT_EQ(get_u16(bytes, 64 + 22 * e + ME_POINTS), 0);
    }
    // With four edges and four vertices the blocks start at 64 + 88 + 72 = 224.
    size_t blocks = 64 + 22 * 4 + 18 * 4;
    bool found = false;
    for (int i = 0; i < m->block_count; i++)
        if (get_u16(bytes, blocks + 14 * i) & 0x04) {
            // With no points between them the boundary nodes are just the four corners.
            EXPECT_EQ(get_i16(bytes, blocks + 14 * i + MB_BOUNDARY), 4);
            found = true;
        }
    EXPECT_TRUE(found);
    // Behind the blocks come five mesh edges of 4 bytes and nothing else: no breaking points, no
    // interior nodes and no labels.
    EXPECT_EQ(bytes.size(), blocks + 14 * m->block_count + 5 * 4);
    fx_model g;
    g->file_name = m->file_name;
    ASSERT_EQ(read_model_file(g.get()), 0);
    EXPECT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g->node_total, 4);
}

TEST(ModelFile, VersionsAndSignatures) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("version.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
    struct version_case {
        const char *signature;
        int result;
    } cases[] = {
        {"KM 300", 0},  {"KM 301", -1}, {"KM 299", -1}, {"KM 400", -1}, {"KX 300", -1},
        {"MK 300", -1}, {"km 300", -1}, {"KM 3 0", 0},  // an older " 3" version is read
    };
    // In the accepted variant a space, 0x20, stands where the current version has a zero, 0x30, so
    // it compares as older. 299 is older as well but is refused, because the 3 before it must
    // match.
    for (const version_case &c : cases) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data(), c.signature, 6);
        std::string path = fx_temp_path("version_case.mod");
        fx_write_bytes(path, b);
        fx_model g;
        g->file_name = path;
        EXPECT_EQ(read_model_file(g.get()), c.result) << c.signature;
        if (c.result < 0) {
            EXPECT_EQ(g.messages.back(), "!File " + path + " has invalid format");
            // The one block left is the outer region, so a refused read leaves a model that can be
            // used at once.
            EXPECT_EQ(g->block_count, 1);  // an empty model
        }
        EXPECT_EQ(model_check(g.get()), 0) << c.signature;
    }
    // Every single-bit flip of the signature is refused, unless it makes an
    // older version of this format, which is read as the same model.
    for (int byte = 0; byte < 6; byte++) {
        for (int bit = 0; bit < 8; bit++) {
            std::vector<uint8_t> b = good;
            b[byte] ^= static_cast<uint8_t>(1 << bit);
            std::string path = fx_temp_path("flipped.mod");
            fx_write_bytes(path, b);
            fx_model g;
            g->file_name = path;
            int r = read_model_file(g.get());
            // The last two characters are both 0x30, with two bits set. Clearing either gives a
            // smaller character, 0x20 or 0x10, and so an older version; of the 48 flips these four
            // are read and the other 44 refused.
            bool older_current = byte >= 4 && b[byte] < good[byte];
            if (older_current) {
                EXPECT_EQ(r, 0) << byte << ":" << bit;
                EXPECT_EQ(describe(g.get()), describe(m));
            } else {
                EXPECT_EQ(r, -1) << byte << ":" << bit;
            }
            EXPECT_EQ(model_check(g.get()), 0);
        }
    }
    fx_model g;
    g->file_name = fx_temp_path("no_such_file.mod");
    // A file that is not there is reported by the result alone, with no message.
    EXPECT_EQ(read_model_file(g.get()), -1);
    EXPECT_TRUE(g.messages.empty());
}

TEST(ModelFile, CutAtEveryLengthIsRefusedOrLosesOnlyTheMeshes) {
    for (bool labels : {false, true}) {
        fx_model f;
        model_state *m = f.get();
        build_sample(m, 1000.0);
        if (!labels)
            for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
                model_block(m, b)->label = -1;
        m->file_name = fx_temp_path("cut.mod");
        ASSERT_EQ(write_model_file(m), 0);
        const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
        // The mesh section follows the fixed records, whose sizes are 22 bytes for an edge, 18 for
        // a vertex and 14 for a block.
        const size_t mesh_start =
            64 + 22u * m->edge_count + 18u * m->vertex_count + 14u * m->block_count;
        const size_t mesh_end = get_u32(good, MH_LABEL_OFFSET);
        // The lengths run from an empty file to one byte short of the whole.
        for (size_t n = 0; n < good.size(); n++) {
            std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(n));
            std::string path = fx_temp_path("cut_case.mod");
            fx_write_bytes(path, b);
            fx_model g;
            // The factor must be that of the written model, or the file could be refused for its
            // unit and not for the cut.
            g->length_factor = 1000.0;
            g->file_name = path;
            int r = read_model_file(g.get());
            // Soundness is demanded before the result is looked at, since a refused read must
            // leave a valid model too.
            ASSERT_EQ(model_check(g.get()), 0) << n;
            if (r == 0) {
                // Only a cut in the mesh section of a model whose labels are
                // all there (none at all) keeps the geometry, without meshes.
                ASSERT_GE(n, mesh_start) << n;
                ASSERT_LT(n, mesh_end) << n;
                EXPECT_EQ(g.messages.back(), "!Unexpected end of file");
                EXPECT_EQ(g->vertex_count, m->vertex_count);
                for (int32_t k = model_first_block(g.get()); k >= 0;
                     k = model_next_block(g.get(), k))
                    EXPECT_FALSE(model_block(g.get(), k)->flags & BLOCK_MESHED);
                // Memory without meshes no longer matches the file, so the next save may not rely
                // on what the file holds.
                EXPECT_EQ(g->full_write_needed, 1);
            } else {
                EXPECT_EQ(g.messages.back(), "!File " + path + " has invalid format") << n;
            }
        }
    }
}

TEST(ModelFile, DamagedReferencesAreRefused) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("damaged.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
    const size_t vertices = 64 + 22u * m->edge_count, blocks = vertices + 18u * m->vertex_count;
    // The offsets count from the start of the file, and blocks + 14 is the second block record.
    // The sample has 8 edges and 3 labels, so label 7 is out of range, while half-edge 5 is a
    // valid number (edge 2, side 1) that belongs to another ring.
    struct damage {
        const char *what;
        size_t at;
        int16_t value;
    } cases[] = {
        {"ring successor out of range", 64 + ME_NEXT0, 0x3FFF},
        {"ring successor -1", 64 + ME_NEXT1, -1},
        {"ring successor into another ring", 64 + ME_NEXT0, 5},
        {"vertex half-edge out of range", vertices + MV_HALF, 999},
        {"label out of range", vertices + MV_LABEL, 7},
        {"owner out of range", blocks + 14 + MB_OWNER, 300},
        {"start out of range", blocks + 14 + MB_START, 0x7000},
        {"edge count beyond the file", MH_EDGES, 0x7FFF},
        {"label offset beyond the file", MH_LABEL_OFFSET, 0x7FFF},
        {"extra header beyond the file", MH_EXTRA, 0x7FFF},
    };
    for (const damage &c : cases) {
        std::vector<uint8_t> b = good;
        // Sixteen bits are replaced. In the 32-bit label offset this is the low half, and 0x7FFF =
        // 32767 already lies beyond a file of this size.
        stream_put_i16(&b[c.at], c.value);
        std::string path = fx_temp_path("damaged_case.mod");
        fx_write_bytes(path, b);
        fx_model g;
        g->file_name = path;
        EXPECT_EQ(read_model_file(g.get()), -1) << c.what;
        // The damage may be found after part of the records has been taken in; what is left must
        // be a sound model all the same.
        EXPECT_EQ(model_check(g.get()), 0) << c.what;
    }
}

TEST(ModelFile, StoredBreakingPointsAreSkippedByTheirStoredCount) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("stored_count.mod");
    ASSERT_EQ(write_model_file(m), 0);
    std::vector<uint8_t> b = fx_read_bytes(m->file_name);
    // A foreign writer stored two points on the first mesh edge where ours
    // computes one: the block that uses it says 9 boundary nodes.
    int e = -1;
    // The first edge with the mesh bit 0x02 is taken; the second condition stops the search there.
    for (int i = 0; i < m->edge_count && e < 0; i++)
        if (get_u16(b, 64 + 22 * i) & 0x02) e = i;
    ASSERT_GE(e, 0);
    size_t mesh_start = 64 + 22u * m->edge_count + 18u * m->vertex_count + 14u * m->block_count;
    size_t before = 0;
    // A breaking point is two floats, 8 bytes, so this is the distance from the start of the mesh
    // section to the points of edge e.
    for (int i = 0; i < e; i++) before += 8u * get_u16(b, 64 + 22 * i + ME_POINTS);
    ASSERT_EQ(get_u16(b, 64 + 22 * e + ME_POINTS), 1);
    stream_put_u16(&b[64 + 22 * e + ME_POINTS], 2);
    // The extra point must be there in bytes, not just in the count, or the mesh edges behind it
    // would be read from the wrong place.
    b.insert(b.begin() + static_cast<long>(mesh_start + before), 8, 0);
    // The labels moved by the 8 bytes inserted before them. The header has to follow, so that the
    // mesh is the one part that does not fit.
    stream_put_u32(&b[MH_LABEL_OFFSET], get_u32(b, MH_LABEL_OFFSET) + 8);
    size_t blocks = 64 + 22u * m->edge_count + 18u * m->vertex_count;
    for (int k = 0; k < m->block_count; k++)
        if (get_u16(b, blocks + 14 * k) & 0x04)
            stream_put_i16(&b[blocks + 14 * k + MB_BOUNDARY], 9);
    std::string path = fx_temp_path("stored_count_case.mod");
    fx_write_bytes(path, b);
    fx_model g;
    g->file_name = path;
    ASSERT_EQ(read_model_file(g.get()), 0);
    EXPECT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g->label_count, 3);  // labels found where the header says
    // The reader steps over two stored points but computes one from the spacings. The boundary
    // then has 8 nodes against the 9 in the block record, so the mesh is dropped while geometry
    // and labels stay.
    EXPECT_EQ(g.messages.back(), "!Stored mesh does not fit the model and was dropped");
    EXPECT_EQ(g->node_total, 0);
}

TEST(ModelFile, CancellingMeshLoadingKeepsGeometryAndLabels) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("cancel.mod");
    ASSERT_EQ(write_model_file(m), 0);
    fx_model g;
    g->file_name = m->file_name;
    // The request to break stays on for the whole read, so the answer of the second hook alone
    // decides between this case and the one below.
    g->hooks.break_requested = [](void *) { return 1; };
    g->hooks.confirm_cancel_mesh_loading = [](void *) { return 1; };
    ASSERT_EQ(read_model_file(g.get()), 0);
    EXPECT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g.messages.back(), "$Mesh loading has been cancelled");
    EXPECT_EQ(g->label_count, 3);
    EXPECT_EQ(g->vertex_count, m->vertex_count);
    EXPECT_EQ(g->node_total, 0);
    // The display of meshes is switched on although none was loaded.
    EXPECT_TRUE(g->display_options & SHOW_MESH);
    EXPECT_EQ(paged_pages_in_use(), 2);  // only the writer's model holds a mesh, a page a pool
    // "No": loading goes on.
    fx_model h;
    h->file_name = m->file_name;
    h->hooks.break_requested = [](void *) { return 1; };
    h->hooks.confirm_cancel_mesh_loading = [](void *) { return 0; };
    ASSERT_EQ(read_model_file(h.get()), 0);
    EXPECT_EQ(h->node_total, 9);
}

TEST(ModelFile, TooLargeForSixteenBitReferencesIsRefused) {
    fx_model f;
    model_state *m = f.get();
    // The edges are bare records without vertices: the writer has to refuse on the count, before
    // it follows any reference. The 16383 edges allowed have half-edge references up to 2 * 16382
    // + 1 = 32765, which fits a signed 16-bit field.
    for (int i = 0; i < MODEL_MAX_EDGES + 1; i++) model_new_edge(m);
    m->file_name = fx_temp_path("too_large.mod");
    // A file left by an earlier run would make the check for its absence below fail.
    std::remove(m->file_name.c_str());
    m->model_dirty = DIRTY_ALL;
    EXPECT_EQ(write_model_file(m), -1);
    EXPECT_EQ(f.messages.back(), "!Model too large for its file: 16384 edges, at most 16383");
    EXPECT_FALSE(std::filesystem::exists(m->file_name));
    // Nothing was saved, so the changes must still count as unsaved.
    EXPECT_EQ(m->model_dirty, DIRTY_ALL);
}

// Every record the file's references can name fits in MODELER's memory: the
// frames hold the chunks, the memory left beside them the pools' tables.
TEST(ModelFile, TheLargestModelTheFileHoldsFitsInMemory) {
    fx_model f;
    model_state *m = f.get();
    // Running out of memory is raised as an error, not returned; catching it here turns it into a
    // code the test can compare. The records are not joined into a sound model, as only their room
    // matters.
    int code = catch_error_code([&] {
        while (m->edge_count < MODEL_MAX_EDGES) model_new_edge(m);
        while (m->vertex_count < MODEL_MAX_RECORDS) model_new_vertex(m);
        while (m->block_count < MODEL_MAX_RECORDS) model_new_block(m);
        while (m->label_count < MODEL_MAX_RECORDS) model_new_label(m, "a label");
    });
    EXPECT_EQ(code, NO_ERROR_RAISED);
    // Filling the pools must also leave a free block larger than the reserve.
    EXPECT_GT(conv_memory_largest_free(), PAGED_MODELER_RESERVE);
}

TEST(ModelFile, FailedWriteLeavesTheOldFileWhole) {
    install_critical_error_handler();
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("failing.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> before = fx_read_bytes(m->file_name);
    m->model_dirty = DIRTY_ALL;
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // At 100 bytes the header of 64 still fits but the edge records, which end at 64 + 8 * 22 =
    // 240, do not. Past this limit the system sends SIGXFSZ, which ends the process unless it is
    // caught or ignored; only then does the write return an error.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    int r = write_model_file(m);
    // The limit holds for the whole process, so it is lifted before anything else is written, the
    // output of the tests included.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(f.messages.back(), "!I/O error");
    EXPECT_EQ(m->model_dirty, DIRTY_ALL);
    EXPECT_EQ(fx_read_bytes(m->file_name), before);
    // A failed write may leave no partial file behind. rfind with position 0 tests for a prefix:
    // it gives 0 if the name begins with it and npos otherwise.
    for (const auto &entry : std::filesystem::directory_iterator(KARVO_TEST_BIN_DIR))
        EXPECT_EQ(entry.path().filename().string().rfind("model_failing.mod.", 0),
                  std::string::npos)
            << entry.path();

    // The directory does not exist, so this write fails on opening, before any data, and has its
    // own message.
    m->file_name = fx_temp_path("no_such_dir/x.mod");
    EXPECT_EQ(write_model_file(m), -1);
    EXPECT_EQ(f.messages.back(), "!Unable to open file " + m->file_name);
}

TEST(ModelFile, SaveProgress) {
    fx_model f;
    model_state *m = f.get();
    m->file_name = "x.mod";
    show_save_progress(m, 0.0);
    show_save_progress(m, 0.5);
    // 0.502 is still 50 percent, so this call adds no message: four calls give four messages, of
    // which the first call makes two.
    show_save_progress(m, 0.502);
    show_save_progress(m, 1.0);
    std::vector<std::string> want = {"Saving to file x.mod, ", "+ 0% complete", "+50",
                                     "+100% complete"};
    EXPECT_EQ(f.messages, want);
}

// ---- the old format ----

struct old_file {
    std::vector<uint8_t> b;
    void u16(int v) {
        // The low byte goes first. A negative value keeps its two's complement form, so -1 becomes
        // FF FF.
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void f32(float v) {
        uint8_t p[4];
        stream_put_f32(p, v);
        b.insert(b.end(), p, p + 4);
    }
    void f64(double v) {
        uint8_t p[8];
        stream_put_f64(p, v);
        b.insert(b.end(), p, p + 8);
    }
    // version must have at least four characters, its leading space included. The counts must
    // equal the number of records appended afterwards; nothing here checks them. The header comes
    // to 2 + 4 + 6 + 32 + 8 = 52 bytes.
    void header(const char *version, int e, int v, int k) {
        b.push_back('K');
        b.push_back('M');
        b.insert(b.end(), version, version + 4);
        u16(e);
        u16(v);
        u16(k);
        for (double w : {-1.0, -1.0, 5.0, 5.0}) f64(w);
        b.insert(b.end(), 8, 0);
    }
    void edge(int flags, int label, int next0, int next1) {
        u16(flags);
        // The radius is a double and the centre two floats, all zero for a straight edge. With the
        // unused bytes, the label and the two successors the record has 30 bytes.
        f64(0.0);
        f32(0);
        f32(0);
        b.insert(b.end(), 6, 0);
        u16(label);
        u16(next0);
        u16(next1);
    }
    void vertex(int flags, float x, float y, int half, float spacing, int label) {
        u16(flags);
        f32(x);
        f32(y);
        u16(half);
        f32(spacing);
        u16(label);
    }
    void block(int flags, int interior, int edges, int boundary, int owner, int start, int label) {
        // Seven 16-bit fields make the 14 bytes of a block, in the order of the parameters.
        for (int v : {flags, interior, edges, boundary, owner, start, label}) u16(v);
    }
    // The mesh of a triangle of three boundary nodes: node i owns edge i.
    void triangle_mesh() {
        // For i = 0 this stores 5 (edge 2, side 1) and 2 (edge 1, side 0): each node has the two
        // half-edges leaving it in its ring, and each is the other's successor.
        for (int i = 0; i < 3; i++) {
            u16(half_ref((i + 2) % 3, 1));  // side 0 of edge i leaves node i; its ring successor
            u16(half_ref((i + 1) % 3, 0));  // side 1 leaves node i + 1
        }
    }
};

TEST(OldModelFile, TriangleWithLabelsAndASeparateEdgeIsConverted) {
    for (const char *version : {" 201", " 200"}) {
        SCOPED_TRACE(version);
        // Vertices 0..2 a meshed triangle (spacing 10: no breaking points), 3 and 4
        // the ends of a separate edge with spacing 0.3 (two breaking points,
        // stored in " 200" although the edge is in no mesh).
        old_file o;
        o.header(version, 4, 5, 4);
        // Triangle edges e0: 0->1, e1: 1->2, e2: 2->0 (side 0); rings of two.
        o.edge(0x02, 7, half_ref(2, 1), half_ref(1, 0));
        o.edge(0x02, 0, half_ref(0, 1), half_ref(2, 0));
        o.edge(0x02, 7, half_ref(1, 1), half_ref(0, 0));
        // Both ends of the lone edge have a ring of one, so each half-edge is its own successor.
        o.edge(0, 12, half_ref(3, 0), half_ref(3, 1));
        // Ring of vertex 0: e0 side 0 and e2 side 1 (each the other's successor).
        o.vertex(0x02, 0, 0, half_ref(0, 0), 10, 0);
        o.vertex(0x02, 1, 0, half_ref(1, 0), 10, 3);
        o.vertex(0x02, 0, 1, half_ref(2, 0), 10, 0);
        o.vertex(0, 2, 2, half_ref(3, 0), 0.3f, 0);
        o.vertex(0, 3, 2, half_ref(3, 1), 0.3f, 0);
        o.block(0, 0, 0, -1, -1, -1, 0);                // outer region
        o.block(0x04, 0, 3, 3, -1, half_ref(0, 0), 5);  // the triangle, meshed
        o.block(0, 0, 0, -1, 0, half_ref(0, 1), 0);     // around the triangle
        o.block(0, 0, 0, -1, 0, half_ref(3, 0), 0);     // around the lone edge
        // Only the older version stores these points. The reader has to step over their 16 bytes
        // to reach the mesh, and the value 9 lies far from the edge, so it could not pass for a
        // real point. The count is computed: length 1 over spacing 0.3 is 3.33, so 3 segments and
        // 2 points.
        if (std::strcmp(version, " 201") < 0)
            for (int i = 0; i < 4; i++) o.f32(9.0f);  // two stored points of the lone edge
        o.triangle_mesh();
        std::string path = fx_temp_path("old.OMD");
        fx_write_bytes(path, o.b);
        fx_model g;
        g->file_name = path;
        ASSERT_EQ(read_model_file(g.get()), 0) << (g.messages.empty() ? "" : g.messages.back());
        EXPECT_EQ(model_check(g.get()), 0);
        EXPECT_EQ(g->file_name, fx_temp_path("old.mod"));
        // The model has a new name and form, and no file of that form holds it yet.
        EXPECT_EQ(g->full_write_needed, 1);
        EXPECT_EQ(g->carried_word, 0);
        EXPECT_EQ(g->node_total, 3);
        // The old format has numbers for labels: each number other than 0 becomes a label with its
        // digits as the name, and a repeated one is shared, as 7 is by edges 0 and 2.
        EXPECT_EQ(g->label_count, 4);  // "5", "7", "12", "3"
        EXPECT_STREQ(model_label(g.get(), model_block(g.get(), 1)->label)->name, "5");
        EXPECT_STREQ(model_label(g.get(), model_edge(g.get(), 0)->label)->name, "7");
        EXPECT_EQ(model_edge(g.get(), 0)->label, model_edge(g.get(), 2)->label);
        EXPECT_EQ(model_edge(g.get(), 1)->label, -1);
        EXPECT_STREQ(model_label(g.get(), model_vertex(g.get(), 1)->label)->name, "3");
        EXPECT_TRUE(model_block(g.get(), 1)->flags & BLOCK_MESHED);
        // Writing the converted model and reading it back shows that the conversion left nothing
        // that the current format cannot hold.
        ASSERT_EQ(write_model_file(g.get()), 0);
        fx_model h;
        h->file_name = g->file_name;
        ASSERT_EQ(read_model_file(h.get()), 0);
        EXPECT_EQ(describe(h.get()), describe(g.get()));
    }
}

TEST(OldModelFile, PiecesOfASplitBlockAreRebuiltBelow201) {
    // A square split by an auxiliary diagonal 0-2 into two meshed triangles;
    // the old file keeps no owner for the second piece.
    old_file o;
    o.header(" 200", 5, 4, 4);
    // e0 0->1, e1 1->2, e2 2->3, e3 3->0, e4 0->2 (auxiliary).
    // Rings, clockwise: v0 north (e3 s1), north-east (e4 s0), east (e0 s0); v2
    // south (e1 s1), south-west (e4 s1), west (e2 s0); v1 and v3 two members.
    o.edge(0x02, 0, half_ref(3, 1), half_ref(1, 0));
    o.edge(0x02, 0, half_ref(0, 1), half_ref(4, 1));
    o.edge(0x02, 0, half_ref(1, 1), half_ref(3, 0));
    o.edge(0x02, 0, half_ref(2, 1), half_ref(4, 0));
    o.edge(0x04, 0, half_ref(0, 0), half_ref(2, 0));
    o.vertex(0x02, 0, 0, half_ref(0, 0), 10, 0);
    o.vertex(0x02, 1, 0, half_ref(1, 0), 10, 0);
    o.vertex(0x02, 1, 1, half_ref(2, 0), 10, 0);
    o.vertex(0x02, 0, 1, half_ref(3, 0), 10, 0);
    o.block(0, 0, 0, -1, -1, -1, 0);
    o.block(0x04, 0, 3, 3, -1, half_ref(0, 0), 1);  // piece 0-1-2
    o.block(0x04, 0, 3, 3, -1, half_ref(2, 0), 0);  // piece 2-3-0, no owner stored
    o.block(0, 0, 0, -1, 0, half_ref(0, 1), 0);     // outer contour of the square
    // The meshes follow in the order of the meshed blocks. Both pieces can use the same data
    // because a mesh numbers its nodes and edges from 0 within its own block.
    o.triangle_mesh();
    o.triangle_mesh();
    std::string path = fx_temp_path("pieces.omd");
    fx_write_bytes(path, o.b);
    fx_model g;
    g->file_name = path;
    ASSERT_EQ(read_model_file(g.get()), 0) << (g.messages.empty() ? "" : g.messages.back());
    // The owner was stored as -1. The reader finds that the auxiliary diagonal joins the two
    // pieces and hangs the second on the first, from both sides: owner 1 here and next 2 below.
    EXPECT_EQ(model_block(g.get(), 2)->owner, 1);
    EXPECT_EQ(model_block(g.get(), 1)->next, 2);
    EXPECT_EQ(model_check(g.get()), 0);
    EXPECT_EQ(g->file_name, fx_temp_path("pieces.mod"));
}

TEST(OldModelFile, NamesAndVersions) {
    struct name_case {
        const char *in, *out;
    } names[] = {
        {"a.OMD", "a.mod"},   {"a.omd", "a.mod"}, {"dir.OMD/a", "dir.OMD/a"},
        {"a.OMDX", "a.OMDX"}, {"a.mod", "a.mod"}, {"omd", "omd"},
    };
    // Just a final .omd in either case is replaced. A longer extension, the same letters in a
    // directory name, and a name without the dot stay as they are.
    for (const name_case &c : names) EXPECT_EQ(old_model_name_to_mod(c.in), c.out) << c.in;
    // These files are sound except for the version, so the refusal can only come from it.
    for (const char *version : {" 202", " 210", " 1xx"}) {
        old_file o;
        o.header(version, 0, 0, 1);
        o.block(0, 0, 0, -1, -1, -1, 0);
        std::string path = fx_temp_path("old_version.OMD");
        fx_write_bytes(path, o.b);
        fx_model g;
        g->file_name = path;
        EXPECT_EQ(read_model_file(g.get()), -1) << version;
    }
    old_file o;
    o.header(" 201", 0, 0, 1);
    o.block(0, 0, 0, -1, -1, -1, 0);
    // The whole file is 52 + 14 = 66 bytes with no mesh or label section, so there is no length at
    // which a cut could be accepted.
    for (size_t n = 0; n < o.b.size(); n++) {
        std::vector<uint8_t> cut(o.b.begin(), o.b.begin() + static_cast<long>(n));
        std::string path = fx_temp_path("old_cut.OMD");
        fx_write_bytes(path, cut);
        fx_model g;
        g->file_name = path;
        EXPECT_EQ(read_model_file(g.get()), -1) << n;
    }
}

// ---- hostile floats ----

// The bit patterns no sound file holds where a length belongs: a signalling
// NaN (it traps wherever it is compared), a quiet NaN, an infinity, and a
// value far beyond its quantity's bound.
struct hostile_bits {
    const char *what;
    // The patterns are kept as integers because loading a signalling NaN into a floating-point
    // register can trap or turn it into a quiet one before it reaches the file.
    uint32_t f32;
    uint64_t f64;
};
const hostile_bits hostile[] = {
    {"signalling NaN", 0x7fa00000u, 0x7ff4000000000000u},
    {"quiet NaN", 0xffc00000u, 0x7ff8000000000000u},
    {"infinity", 0x7f800000u, 0xfff0000000000000u},
    {"1e30", 0x7149f2cau, 0x46293e5939a08ceau},
};

// Reads every mutation of good at each field under the floating-point traps
// the programs run with (in a child): each must be refused with the reader's
// message naming the file, and good itself must read. Returns 0, or 1 + the
// index of the first field that failed (below 254), 255 for good.
int read_mutations_under_traps(const std::vector<uint8_t> &good,
                               const std::vector<std::pair<size_t, int>> &fields,
                               const std::string &path) {
    // A trap ends the child and not the test program, and the parent sees it as a result other
    // than 0. The result travels as an exit status of 8 bits, hence the limit on the number of
    // fields.
    return io_fixtures::run_in_child([&] {
        // The traps are installed in the child, so the parent and the tests after this one run
        // without them.
        fpe_install();
        auto reads = [&](const std::vector<uint8_t> &bytes, bool *refused_by_name) {
            fx_write_bytes(path, bytes);
            fx_model g;
            g->file_name = path;
            int r = read_model_file(g.get());
            *refused_by_name = r == -1 && !g.messages.empty() &&
                               g.messages.back() == "!File " + path + " has invalid format" &&
                               g->block_count == 1 && model_check(g.get()) == 0;
            return r;
        };
        bool refused = false;
        // The unchanged file must read first; otherwise the refusals below would prove nothing
        // about the changed field.
        if (reads(good, &refused) != 0) return 255;
        for (size_t k = 0; k < fields.size(); k++) {
            for (size_t h = 0; h < std::size(hostile); h++) {
                // Each case starts from a fresh copy, so exactly one field is bad at a time and
                // the index returned points to it.
                std::vector<uint8_t> b = good;
                if (fields[k].second == 4)
                    stream_put_u32(&b[fields[k].first], hostile[h].f32);
                else
                    stream_put_u64(&b[fields[k].first], hostile[h].f64);
                reads(b, &refused);
                if (!refused) return int(1 + k);
            }
        }
        return 0;
    });
}

TEST(ModelFile, HostileFloatsInEveryFieldAreRefusedUnderTheTraps) {
    fx_model f;
    model_state *m = f.get();
    build_sample(m, 1.0);
    m->file_name = fx_temp_path("hostile.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
    const size_t ne = get_u16(good, MH_EDGES), nv = get_u16(good, MH_VERTICES),
                 nb = get_u16(good, MH_BLOCKS);
    // The records start behind the fixed header and any extra header whose length it gives.
    const size_t edges = MODEL_HEADER_SIZE + get_u16(good, MH_EXTRA);
    const size_t vertices = edges + 22 * ne, blocks = vertices + 18 * nv;
    // The arc of the sample: its radius, centre x and y.
    size_t arc = ne;
    // The search ends at the first edge with a positive radius; ne stands for none found. The
    // assertion below makes sure that the fields changed later include those of a real arc.
    for (size_t e = 0; e < ne && arc == ne; e++)
        if (stream_get_f32(&good[edges + 22 * e + ME_RADIUS]) > 0.0f) arc = e;
    ASSERT_LT(arc, ne);
    // The first interior node of the first meshed block, behind the stored
    // breaking points and that block's mesh edges.
    size_t mesh = blocks + 14 * nb;
    for (size_t e = 0; e < ne; e++)
        mesh += MODEL_POINT_SIZE * get_u16(good, edges + 22 * e + ME_POINTS);
    size_t node = 0;
    for (size_t b = 0; b < nb && node == 0; b++) {
        const size_t at = blocks + 14 * b;
        // The flag is translated by the table of the file, as its bit in memory need not be the
        // same.
        if (get_u16(good, at + MB_FLAGS) & model_flags_to_file(MODEL_FILE_BLOCK, BLOCK_MESHED))
            node = mesh + MODEL_MESH_EDGE_SIZE * get_u16(good, at + MB_MESH_EDGES);
    }
    ASSERT_NE(node, 0u);
    // The square starts at (0.1, 0.3) and its centre lies 1 further in both directions, at (1.1,
    // 1.3). Finding these values proves the offset computed above.
    const float node_x = stream_get_f32(&good[node]), node_y = stream_get_f32(&good[node + 4]);
    // The meshed square's one interior node is its centre: the offset is right.
    ASSERT_EQ(node_x, 1.1f);
    ASSERT_EQ(node_y, 1.3f);
    // Every float the reader takes: the window, each edge's radius and centre
    // (straight edges too), each vertex's coordinates and spacing, and the
    // interior node's coordinates (the stored breaking points are skipped
    // unread).
    std::vector<std::pair<size_t, int>> fields;
    // The window is four floats here, where the old format has four doubles.
    for (size_t i = 0; i < 4; i++) fields.push_back({MH_WINDOW + 4 * i, 4});
    for (size_t e = 0; e < ne; e++)
        for (size_t at : {ME_RADIUS, ME_CX, ME_CY}) fields.push_back({edges + 22 * e + at, 4});
    for (size_t v = 0; v < nv; v++)
        for (size_t at : {MV_X, MV_Y, MV_SPACING}) fields.push_back({vertices + 18 * v + at, 4});
    fields.push_back({node, 4});
    fields.push_back({node + 4, 4});
    // One more than the index of a field must stay below 255, the code for the good file. The
    // sample gives 4 + 8 * 3 + 9 * 3 + 2 = 57 fields.
    ASSERT_LT(fields.size(), 254u);
    EXPECT_EQ(read_mutations_under_traps(good, fields, fx_temp_path("hostile_case.mod")), 0);
    // The writer's length factor is only compared, but never as a NaN.
    std::vector<uint8_t> b = good;
    // Even a comparison traps on a signalling NaN, so the reader must look at the bits of the
    // factor before it compares it.
    stream_put_u64(&b[MH_LENGTH_FACTOR], hostile[0].f64);
    fx_write_bytes(fx_temp_path("hostile_factor.mod"), b);
    EXPECT_EQ(io_fixtures::run_in_child([&] {
                  fpe_install();
                  fx_model g;
                  g->file_name = fx_temp_path("hostile_factor.mod");
                  return read_model_file(g.get()) == -1 ? 0 : 1;
              }),
              0);
    // The refusal names the file in the package's characters.
    const std::string cyrillic = fx_temp_path("\u041C\u043E\u0434\u0435\u043B\u044C.mod");
    // The file still holds the bad factor and is refused for it. Its name is UTF-8 on disk, while
    // the message has one byte for each of the six letters.
    fx_write_bytes(cyrillic, b);
    fx_model g;
    g->file_name = cyrillic;
    EXPECT_EQ(read_model_file(g.get()), -1);
    ASSERT_FALSE(g.messages.empty());
    EXPECT_EQ(g.messages.back(),
              "!File " + fx_temp_path("\x8C\xAE\xA4\xA5\xAB\xEC.mod") + " has invalid format");
}

TEST(OldModelFile, HostileDoublesAreRefusedUnderTheTraps) {
    // A lone edge from (2, 2) to (3, 2) in the outer region.
    old_file o;
    o.header(" 201", 1, 2, 2);
    o.edge(0, 0, half_ref(0, 0), half_ref(0, 1));
    o.vertex(0, 2, 2, half_ref(0, 0), 0.3f, 0);
    o.vertex(0, 3, 2, half_ref(0, 1), 0.3f, 0);
    o.block(0, 0, 0, -1, -1, -1, 0);
    o.block(0, 0, 0, -1, 0, half_ref(0, 0), 0);
    // The window, the radius, the centre, a vertex's x and its spacing.
    const size_t vertex = OLD_HEADER_SIZE + OLD_EDGE_SIZE;
    // Offsets and widths follow the old layout: the window's doubles start at 12, behind signature
    // and counts, and in the edge the radius is a double at 2 with the centre's floats at 10 and
    // 14. The last two entries take one field from each vertex.
    const std::vector<std::pair<size_t, int>> fields = {
        {12, 8},
        {20, 8},
        {28, 8},
        {36, 8},
        {OLD_HEADER_SIZE + 2, 8},
        {OLD_HEADER_SIZE + 10, 4},
        {OLD_HEADER_SIZE + 14, 4},
        {vertex + MV_X, 4},
        {vertex + MODEL_VERTEX_SIZE + MV_SPACING, 4},
    };
    EXPECT_EQ(read_mutations_under_traps(o.b, fields, fx_temp_path("hostile_old.OMD")), 0);
}

}  // namespace
