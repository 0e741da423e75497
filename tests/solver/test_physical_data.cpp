// Reading the labels' physical data and turning it into condition flags.
#include <gtest/gtest.h>

#include <string>

#include "lib/error.h"
#include "solvers/common/physical_data.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

namespace {

struct data_fixture : ::testing::Test {
    temp_dir dir{"karvo-data"};
    solver_state s;

    void SetUp() override {
        s.problem.data_path = dir.path + "/p.des";
        s.problem.library_path = dir.path + "/lib.des";
    }
    void model(const fx_model &m) { ASSERT_EQ(fx_read_model(&s, fx_model_bytes(m).bytes, dir.path), NO_ERROR_RAISED); }
    void data(const fx_data &d) { fx_write(s.problem.data_path, fx_data_bytes(d)); }
    void library(const fx_data &d) { fx_write(s.problem.library_path, fx_data_bytes(d)); }
    std::string read() { return fx_fatal_text([&] { read_physical_data(&s); }); }
    std::string resolve() { return fx_fatal_text([&] { resolve_label_flags(&s); }); }
};

// One cell labelled "Copper", its bottom edge "Ground", its top-right vertex
// "Probe"; labels of further kinds when asked.
fx_model one_cell() {
    fx_model m = fx_grid(1, 1, 0, 1, 1);
    m.labels = {"Copper", "Ground", "Probe"};
    m.edges[0].label = 1;
    m.vertices[3].label = 2;
    return m;
}

}  // namespace

TEST_F(data_fixture, TheDataFileWinsOverTheLibraryWhichServesWhenTheDataFileIsMissing) {
    model(one_cell());
    fx_data lib;
    lib.blocks = {{"Copper", {fx_material(7, 8)}}};
    lib.edges = {{"Ground", {fx_law(9)}}};
    lib.vertices = {{"Probe", {fx_value(3)}}};
    library(lib);
    fx_data own;
    own.blocks = {{"Copper", {fx_material(1, 2), fx_source(5)}}};
    data(own);

    EXPECT_EQ(read(), "");
    const block_label_data &b = s.block_data[s.labels[0].block_data];
    EXPECT_EQ(b.flags, BLOCK_DATA_MATERIAL | BLOCK_DATA_SOURCE);
    EXPECT_EQ(b.material_x, 1.0f);
    EXPECT_EQ(b.material_y, 2.0f);
    EXPECT_EQ(b.source, 5.0f);
    EXPECT_EQ(s.edge_data[s.labels[1].edge_data].coef[EDGE_U0], 9.0f);
    EXPECT_EQ(s.vertex_data[s.labels[2].vertex_data].value, 3.0f);

    std::remove(s.problem.data_path.c_str());
    EXPECT_EQ(read(), "");
    EXPECT_EQ(s.block_data[s.labels[0].block_data].material_x, 7.0f);
}

TEST_F(data_fixture, RecordsResolveLabelsOfTheirOwnKindInOrderAndAMissingOneIsNamed) {
    fx_model m = one_cell();
    m.labels.push_back("Ground");  // a second edge label of the same name
    m.edges[1].label = 3;
    m.labels.push_back("Plate");   // used by a block; the file has it as an edge label only
    m.faces[0].label = 4;
    model(m);
    fx_data d;
    d.edges = {{"Ground", {fx_law(1)}}, {"Plate", {fx_law(4)}}, {"Ground", {fx_law(2)}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    data(d);
    EXPECT_EQ(read(), "Unresolved block label: Plate");
    EXPECT_EQ(s.edge_data[s.labels[1].edge_data].coef[EDGE_U0], 1.0f);
    EXPECT_EQ(s.edge_data[s.labels[3].edge_data].coef[EDGE_U0], 2.0f);

    d.edges.pop_back();
    d.blocks = {{"Plate", {fx_material(1, 1)}}};
    data(d);
    EXPECT_EQ(read(), "Unresolved edge label: Ground");
}

TEST_F(data_fixture, NamesMatchByteForByte) {
    model(one_cell());
    fx_data d;
    d.blocks = {{"copper", {fx_material(1, 1)}}};
    d.edges = {{"Ground", {fx_law(1)}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    data(d);
    EXPECT_EQ(read(), "Unresolved block label: Copper");
}

TEST_F(data_fixture, UnknownChunksAreSkippedAndLongerKnownOnesReadTheirFieldsOnly) {
    model(one_cell());
    fx_data d;
    d.blocks = {{"Copper", {fx_chunk{30, {99}}, fx_material(1, 2), fx_chunk{0x8014, {4, 4, 4}},
                            fx_coercive(5, 6)}}};
    d.edges = {{"Ground", {fx_chunk{77, {1, 2, 3, 4, 5}}, fx_convection(20, 3, 0.5f)}}};
    d.vertices = {{"Probe", {fx_value(7), fx_point_source(8)}}};
    data(d);
    EXPECT_EQ(read(), "");
    const block_label_data &b = s.block_data[0];
    EXPECT_EQ(b.flags, BLOCK_DATA_MATERIAL | BLOCK_DATA_SOURCE | BLOCK_DATA_COERCIVE);
    EXPECT_EQ(b.source, 4.0f);  // tag bits 15 and 14 are not part of the id
    EXPECT_EQ(b.coercive_x, 5.0f);
    EXPECT_EQ(b.coercive_y, 6.0f);
    const edge_label_data &e = s.edge_data[0];
    EXPECT_EQ(e.flags, EDGE_DATA_THIRD_KIND);
    EXPECT_EQ(e.coef[EDGE_T0], 20.0f);
    EXPECT_EQ(e.coef[EDGE_ALPHA], 3.0f);
    EXPECT_EQ(e.coef[EDGE_BETA], 0.5f);
    // Both vertex chunks store into one value: the one read last stays, with both flags.
    EXPECT_EQ(s.vertex_data[0].flags, VERTEX_DATA_VALUE | VERTEX_DATA_SOURCE);
    EXPECT_EQ(s.vertex_data[0].value, 8.0f);
}

TEST_F(data_fixture, ChunksThatDoNotFitTheirRecordAreAnInvalidFile) {
    model(one_cell());
    const std::string invalid = "Data file " + dir.path + "/p.des has invalid format";
    struct bad_record {
        const char *what;
        fx_record block;
    };
    const bad_record cases[] = {
        {"material chunk too short", {"Copper", {fx_chunk{0, {1}}}}},
        {"chunk size below its tag", {"Copper", {fx_chunk{0, {}, 1}}}},
        {"chunk beyond the record", {"Copper", {fx_material(1, 1)}, 16 + 8}},
        {"record shorter than its name", {"Copper", {}, 10}},
        {"record of half a chunk header", {"Copper", {}, 18}},
    };
    for (const bad_record &c : cases) {
        fx_data d;
        d.blocks = {c.block, {"Copper", {fx_material(1, 1)}}};
        d.edges = {{"Ground", {fx_law(1)}}};
        d.vertices = {{"Probe", {fx_value(0)}}};
        data(d);
        EXPECT_EQ(read(), invalid) << c.what;
    }
    // A longer known chunk: its extra bytes are skipped and the next chunk is read.
    fx_data d;
    d.blocks = {{"Copper", {fx_chunk{0, {1, 2, 3}}, fx_source(6)}}};
    d.edges = {{"Ground", {fx_law(1)}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    data(d);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(s.block_data[0].material_y, 2.0f);
    EXPECT_EQ(s.block_data[0].source, 6.0f);
}

// A value beyond its quantity's bound is refused by name: the label and the
// value, not the file's format.
TEST_F(data_fixture, AValueBeyondItsBoundIsNamedWithItsLabel) {
    model(one_cell());
    fx_data d;
    d.blocks = {{"Copper", {fx_material(1, 1)}}};
    d.edges = {{"Ground", {fx_chunk{120, {300, 1e13f, 0}}}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    data(d);
    EXPECT_EQ(read(), "Data file " + dir.path +
                          "/p.des, label Ground: value 1e+13 out of range (1e+12 at most)");
    d.edges = {{"Ground", {fx_chunk{120, {300, 1e12f, 0}}}}};
    data(d);
    EXPECT_EQ(read(), "");
}

TEST_F(data_fixture, ABadOrCutDataFileIsInvalidAndAMissingOneIsNoError) {
    model(one_cell());
    fx_data d;
    d.blocks = {{"Copper", {fx_material(1, 1)}}};
    d.edges = {{"Ground", {fx_law(1)}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    std::vector<uint8_t> bytes = fx_data_bytes(d);
    const std::string invalid = "Data file " + dir.path + "/p.des has invalid format";
    for (size_t n = 0; n < bytes.size(); n++) {
        fx_write(s.problem.data_path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        ASSERT_EQ(read(), invalid) << n;
    }
    for (const char *signature : {"KE 300", "KD 301", "KD 250"}) {
        d.signature = signature;
        data(d);
        EXPECT_EQ(read(), invalid) << signature;
    }
    std::remove(s.problem.data_path.c_str());
    EXPECT_EQ(read(), "Unresolved block label: Copper");
    // A library named by an empty name is the bare folder, which is skipped.
    s.problem.library_path = dir.path + "/";
    EXPECT_EQ(read(), "Unresolved block label: Copper");
}

TEST_F(data_fixture, FlagsComeFromTheDataAndDecideWhatTakesPart) {
    // Two cells: "Copper" with a material on the left, "Air" without one on
    // the right; the middle edge and the right cell's top edge are labelled.
    fx_model m = fx_grid(2, 1, 0, 1, 1);
    m.labels = {"Copper", "Air", "Fixed", "Flux", "Pin"};
    m.faces[1].label = 1;
    m.edges[5].label = 2;  // middle vertical: present (Copper beside it)
    m.edges[3].label = 3;  // top of the right cell: absent
    m.vertices[2].label = 4;
    model(m);
    fx_data d;
    d.blocks = {{"Copper", {fx_material(1, 1), fx_coercive(1, 0)}}, {"Air", {fx_source(1)}}};
    d.edges = {{"Fixed", {fx_law(5)}}, {"Flux", {fx_const_potential()}}};
    d.vertices = {{"Pin", {fx_point_source(2)}}};
    data(d);
    ASSERT_EQ(read(), "");
    ASSERT_EQ(resolve(), "");

    EXPECT_EQ(s.blocks[1].flags, BLOCK_PRESENT | BLOCK_COERCIVE);
    EXPECT_EQ(s.blocks[3].flags, BLOCK_SOURCE);  // a source but no material: not present
    EXPECT_EQ(s.blocks[1].label, 0);              // the data index now
    EXPECT_EQ(s.edges[5].flags, EDGE_PRESENT | EDGE_DIRICHLET);
    EXPECT_EQ(s.edges[3].flags, EDGE_CONST_POTENTIAL);
    EXPECT_EQ(s.edges[6].flags, 0);  // the right cell's right edge
    // Vertex 2 (2,0) touches only the right cell's edges: absent, yet marked.
    EXPECT_EQ(s.vertices[2].flags, VERTEX_POINT_SOURCE);
    EXPECT_EQ(s.vertices[1].flags, VERTEX_PRESENT | VERTEX_DIRICHLET);
    // Vertex 4 ends both the law and the constant-potential edge: the checks refuse it.
    EXPECT_EQ(s.vertices[4].flags,
              VERTEX_PRESENT | VERTEX_DIRICHLET | VERTEX_CONST_GROUP | VERTEX_GROUP_HEAD);
    EXPECT_EQ(s.vertices[5].flags, VERTEX_CONST_GROUP | VERTEX_GROUP_HEAD);
    EXPECT_EQ(s.vertices[0].flags, VERTEX_PRESENT);
    // A present vertex's first side is one of a present edge.
    int32_t first = s.vertices[1].first_side;
    EXPECT_TRUE(s.edges[side_edge(first)].flags & EDGE_PRESENT);
}

TEST_F(data_fixture, ALabelledBlockWithAMaterialButNoMeshIsRefusedByName) {
    fx_model m = one_cell();
    m.faces[0].meshed = false;
    model(m);
    fx_data d;
    d.blocks = {{"Copper", {fx_material(1, 1)}}};
    d.edges = {{"Ground", {fx_law(1)}}};
    d.vertices = {{"Probe", {fx_value(0)}}};
    data(d);
    ASSERT_EQ(read(), "");
    EXPECT_EQ(resolve(), "The block labelled 'Copper' has no mesh");
}

TEST_F(data_fixture, AxisymmetricMagnetostaticsMakesTheStraightAxisDirichlet) {
    // Cell (0,0)-(1,1); its bottom edge lies on the axis y = 0. A second model
    // makes that edge an arc.
    s.problem.type = PROBLEM_MAGNETOSTATICS;
    s.problem.problem_class = CLASS_AXISYMMETRIC;
    fx_data d;
    d.blocks = {{"Iron", {fx_material(1, 1)}}};
    d.edges = {{"Free", {fx_surface(0)}}};
    data(d);
    for (bool arc : {false, true}) {
        fx_model m = fx_grid(1, 1, 0, 0, 1);
        m.labels = {"Iron"};
        if (arc) m.edges[0].radius = 5.0f;
        model(m);
        ASSERT_EQ(read(), "");
        ASSERT_EQ(resolve(), "");
        EXPECT_EQ(bool(s.edges[0].flags & EDGE_DIRICHLET), !arc);
        EXPECT_EQ(s.edges[1].flags & EDGE_DIRICHLET, 0);  // the top edge, y = 1
        // The vertices on the axis are Dirichlet either way.
        EXPECT_TRUE(s.vertices[0].flags & VERTEX_DIRICHLET);
        EXPECT_TRUE(s.vertices[1].flags & VERTEX_DIRICHLET);
        EXPECT_FALSE(s.vertices[2].flags & VERTEX_DIRICHLET);
    }
    // A label without a law takes the axis condition away.
    fx_model m = fx_grid(1, 1, 0, 0, 1);
    m.labels = {"Iron", "Free"};
    m.edges[0].label = 1;
    model(m);
    ASSERT_EQ(read(), "");
    ASSERT_EQ(resolve(), "");
    EXPECT_EQ(s.edges[0].flags, EDGE_PRESENT | EDGE_STRAIGHT | EDGE_SURFACE_SOURCE);
}
