// The solvers' model file reader: records, links, limits and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/error.h"
#include "solvers/common/solver_model.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

namespace {

constexpr size_t EDGE_RECORDS = 64;  // offset of the edge records without extra header bytes

// Stores the low byte first, so 900 (0x0384) becomes 0x84, 0x03. The vector is not grown: both
// bytes must already exist at the given offset.
void put_u16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// GoogleTest builds a new fixture for each test, so the folder and the state start fresh there.
// Within one test repeated reads go into the same state, so a read must not depend on what an
// earlier one, successful or refused, left behind.
struct model_fixture : ::testing::Test {
    temp_dir dir{"karvo-model"};
    solver_state s;

    int read(const std::vector<uint8_t> &bytes) { return fx_read_model(&s, bytes, dir.path); }
};

// Two unit cells side by side, labelled "Left" and "Right", the middle edge
// "Mid", one vertex "Corner"; two breaking points on every edge.
fx_model two_cells() {
    // Vertices are numbered row by row, so vertex 4 is (1,1). Edges 0 and 1 are the bottom, 2 and
    // 3 the top, 4 to 6 the verticals from left to right. Both faces start with label 0, and the
    // second is relabelled below.
    fx_model m = fx_grid(2, 1, 0, 3, 2);
    m.labels = {"Left", "Right", "Mid", "Corner"};
    m.faces[1].label = 1;
    m.edges[5].label = 2;  // vertical edge x = 1
    m.vertices[0].label = 3;
    return m;
}

}  // namespace

TEST_F(model_fixture, RecordsLinksAndLabelsAreRebuiltAndTheStreamIsLeftAtTheMesh) {
    fx_model m = two_cells();
    // Moves the records away from EDGE_RECORDS, so a reader that took their offset as fixed would
    // fail the checks below.
    m.extra_header_bytes = 6;
    fx_model_file file = fx_model_bytes(m);
    fx_write(dir.path + "/m.mod", file.bytes);
    xfile f = xfopen((dir.path + "/m.mod").c_str(), "rb");
    // Calls the reader directly instead of through read(), because the position of the stream is
    // checked afterwards.
    ASSERT_EQ(catch_error_code([&] { read_model(&s, f); }), NO_ERROR_RAISED);
    // The labels lie after the mesh; the stream came back to the mesh section.
    EXPECT_EQ(xftell(f), static_cast<int64_t>(file.mesh_offset));

    EXPECT_EQ(solver_model_check(&s), 0);
    // Counts are asserted before the tables are indexed. A grid of 2 by 1 cells has 3 * 2 = 6
    // vertices and 2 * 2 + 3 = 7 edges.
    ASSERT_EQ(s.vertices.count, 6u);
    ASSERT_EQ(s.edges.count, 7u);
    ASSERT_EQ(s.blocks.count, static_cast<uint32_t>(file.block_count));
    EXPECT_EQ(s.vertices[4].x, 1.0f);
    EXPECT_EQ(s.vertices[4].y, 1.0f);
    EXPECT_EQ(s.vertices[0].label, 3);
    EXPECT_EQ(s.edges[5].label, 2);
    EXPECT_EQ(s.edges[5].node_count, 2);
    // Edge 5 runs from (1,0) up to (1,1): the left cell lies on the left of side 0.
    EXPECT_EQ(edge_start_vertex(&s, 5), 1);
    EXPECT_EQ(edge_end_vertex(&s, 5), 4);
    EXPECT_EQ(s.edges[5].sides[0].block, file.face_block[0]);
    EXPECT_EQ(s.edges[5].sides[1].block, file.face_block[1]);
    const model_block &left = s.blocks[file.face_block[0]];
    EXPECT_EQ(left.label, 0);
    EXPECT_EQ(left.interior_nodes, 3);
    EXPECT_EQ(left.boundary_nodes, 12);  // four edges of two points, and their four vertices
    for (uint32_t v = 0; v < s.vertices.count; v++) EXPECT_EQ(s.vertices[v].flags, VERTEX_PRESENT);

    ASSERT_EQ(s.labels.count, 4u);
    EXPECT_STREQ(s.labels[0].name, "Left");
    EXPECT_EQ(s.labels[0].kinds, LABEL_BLOCK);
    EXPECT_EQ(s.labels[2].kinds, LABEL_EDGE);
    EXPECT_EQ(s.labels[3].kinds, LABEL_VERTEX);
    // Reading the model attaches no physical data; the index stays -1 until read_physical_data
    // resolves the label.
    EXPECT_EQ(s.labels[0].block_data, -1);
}

TEST_F(model_fixture, ALabelTakesTheKindsOfTheRecordsThatCarryIt) {
    fx_model m = two_cells();
    // The result is the union of the file's flags and the kinds found in the records. "Left" keeps
    // its vertex bit although no vertex carries it, "Right" gets the block kind from its face
    // despite a 0, and "Corner" gains the vertex kind.
    m.label_flags = {1 | 4, 0, 2, 1};  // "Corner" claims to be a block label only
    ASSERT_EQ(read(fx_model_bytes(m).bytes), NO_ERROR_RAISED);
    EXPECT_EQ(s.labels[0].kinds, LABEL_BLOCK | LABEL_VERTEX);
    EXPECT_EQ(s.labels[1].kinds, LABEL_BLOCK);
    EXPECT_EQ(s.labels[3].kinds, LABEL_BLOCK | LABEL_VERTEX);
}

TEST_F(model_fixture, TheStraightFlagIsSetInAxisymmetricMagnetostaticsOnly) {
    fx_model m = two_cells();
    // A nonzero radius makes edge 0 an arc, while edge 1 stays straight.
    m.edges[0].radius = 2.0f;
    std::vector<uint8_t> bytes = fx_model_bytes(m).bytes;
    s.problem.type = PROBLEM_MAGNETOSTATICS;
    s.problem.problem_class = CLASS_AXISYMMETRIC;
    ASSERT_EQ(read(bytes), NO_ERROR_RAISED);
    EXPECT_FALSE(s.edges[0].flags & EDGE_STRAIGHT);
    EXPECT_TRUE(s.edges[1].flags & EDGE_STRAIGHT);
    s.problem.problem_class = CLASS_PLANE;
    // The same bytes go into the same state, so the flag set by the first read must be gone after
    // the second.
    ASSERT_EQ(read(bytes), NO_ERROR_RAISED);
    EXPECT_FALSE(s.edges[1].flags & EDGE_STRAIGHT);
}

TEST_F(model_fixture, TheTablesHoldWhatTheProgramAccepts) {
    // Isolated vertices: no edges, one block record each.
    auto vertices = [](int n) {
        fx_model m;
        for (int i = 0; i < n; i++) m.vertices.push_back({static_cast<float>(i), 0.0f});
        return fx_model_bytes(m).bytes;
    };
    s.limits = FIELDLIN_LIMITS;
    // The reader adds one block record to those of the vertices: 1422 vertices give 1423 blocks,
    // the largest case FIELDLIN takes, and one more vertex is refused.
    EXPECT_EQ(read(vertices(1422)), NO_ERROR_RAISED);
    EXPECT_EQ(s.blocks.count, 1423u);
    EXPECT_EQ(s.blocks[1].first_side, -1);
    EXPECT_EQ(read(vertices(1423)), ERR_OUT_OF_MEMORY);
    // Shows that 839 vertices are a valid file, so the refusal below comes from the FIELDHP limits
    // alone. It also reads successfully right after a refusal.
    EXPECT_EQ(read(vertices(839)), NO_ERROR_RAISED);
    s.limits = FIELDHP_LIMITS;
    EXPECT_EQ(read(vertices(838)), NO_ERROR_RAISED);
    EXPECT_EQ(read(vertices(839)), ERR_OUT_OF_MEMORY);

    // 30 by 32 cells have 1982 edges, more than FIELDLIN's 1927.
    s.limits = FIELDLIN_LIMITS;
    // 30 * 33 horizontal and 32 * 31 vertical edges make 1982. With 31 rows it is 30 * 32 + 31 *
    // 31 = 1921, which fits.
    EXPECT_EQ(read(fx_model_bytes(fx_grid(30, 32, -1)).bytes), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(read(fx_model_bytes(fx_grid(30, 31, -1)).bytes), NO_ERROR_RAISED);
}

TEST_F(model_fixture, ACutModelIsInvalidAtEveryLength) {
    std::vector<uint8_t> bytes = fx_model_bytes(two_cells()).bytes;
    // Starts at the empty file and stops one byte short of the whole, which is read last to prove
    // that only the cut was at fault.
    for (size_t n = 0; n < bytes.size(); n++)
        ASSERT_EQ(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), ERR_INVALID_DATA)
            << n;
    EXPECT_EQ(read(bytes), NO_ERROR_RAISED);
}

TEST_F(model_fixture, HostileHeadersReferencesAndWalksAreInvalid) {
    const fx_model m = two_cells();
    const fx_model_file good = fx_model_bytes(m);
    // Edge records take 22 bytes, vertex records 18 and block records 14. With 7 edges and 6
    // vertices the vertices begin at 64 + 154 = 218 and the blocks at 218 + 108 = 326.
    const size_t vertices = EDGE_RECORDS + 22 * m.edges.size();
    const size_t blocks = vertices + 18 * m.vertices.size();
    struct corruption {
        const char *what;
        // A plain function pointer accepts only lambdas without captures, so the section offsets
        // are passed as arguments.
        void (*apply)(std::vector<uint8_t> &b, size_t vertices, size_t blocks);
        int expected;
    };
    // Bad indices sit just past the valid range where possible: 7 edges have sides 0 to 13, so 14
    // is refused, and 4 labels make label 4 the first one outside.
    const corruption cases[] = {
        {"signature", [](std::vector<uint8_t> &b, size_t, size_t) { b[1] = 'N'; }, ERR_INVALID_DATA},
        {"newer version", [](std::vector<uint8_t> &b, size_t, size_t) { b[5] = '1'; }, ERR_INVALID_DATA},
        {"older version", [](std::vector<uint8_t> &b, size_t, size_t) { b[3] = '2'; b[4] = '5'; },
         NO_ERROR_RAISED},
        {"edge count beyond the file",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, 12, 900); }, ERR_INVALID_DATA},
        {"label offset beyond the file",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, 22, 1); }, ERR_INVALID_DATA},
        {"label offset inside the records",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, 20, 70); put_u16(b, 22, 0); },
         ERR_INVALID_DATA},
        {"ring successor outside the edges",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, EDGE_RECORDS + 18, 14); },
         ERR_INVALID_DATA},
        {"ring that does not close",  // side 0 of edge 0 leads into the ring of another vertex
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, EDGE_RECORDS + 18, 3); },
         ERR_INVALID_DATA},
        {"ring successor none",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, EDGE_RECORDS + 18, 0xFFFF); },
         ERR_INVALID_DATA},
        {"edge label outside the labels",
         [](std::vector<uint8_t> &b, size_t, size_t) { put_u16(b, EDGE_RECORDS + 16, 4); },
         ERR_INVALID_DATA},
        {"vertex without a ring while its edges need it",
         [](std::vector<uint8_t> &b, size_t v, size_t) { put_u16(b, v + 10, 0xFFFF); },
         ERR_INVALID_DATA},
        {"vertex label negative",
         [](std::vector<uint8_t> &b, size_t v, size_t) { put_u16(b, v + 16, 0xFFFE); },
         ERR_INVALID_DATA},
        {"block start outside the edges",
         [](std::vector<uint8_t> &b, size_t, size_t k) { put_u16(b, k + 14 + 10, 200); },
         ERR_INVALID_DATA},
        {"two blocks on one contour",
         [](std::vector<uint8_t> &b, size_t, size_t k) {
             // Copies the first side of block 1 into block 2. The side itself is valid, so only a
             // check across blocks can notice it.
             b[k + 2 * 14 + 10] = b[k + 14 + 10];
             b[k + 2 * 14 + 11] = b[k + 14 + 11];
         },
         ERR_INVALID_DATA},
        {"meshed block with a wrong boundary count",
         [](std::vector<uint8_t> &b, size_t, size_t k) { put_u16(b, k + 14 + 6, 11); },
         ERR_INVALID_DATA},
    };
    for (const corruption &c : cases) {
        // Each case patches its own copy, so corruptions do not add up.
        std::vector<uint8_t> bytes = good.bytes;
        c.apply(bytes, vertices, blocks);
        EXPECT_EQ(read(bytes), c.expected) << c.what;
    }
}
