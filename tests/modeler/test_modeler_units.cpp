// MODELER's modules in process: the label names of the data files, the
// spacing commands and the build's refusals on a headless screen, the
// tolerance far from the origin, and the bundled examples' segment counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/screen_config.h"
#include "lib/window.h"
#include "model/discretise.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "model/geometry.h"
#include "modeler/mesh_menu.h"
#include "model/mesh_store.h"
#include "model/mesher.h"
#include "modeler/model_draw.h"
#include "model/model_file.h"
#include "modeler/modeler_startup.h"
#include "model/spacing.h"
#include "model/topology.h"
#include "problem/descriptor.h"
#include "tests/support/block_run.h"
#include "tests/support/byte_writer.h"
#include "tests/support/headless_machine.h"
#include "tests/support/screen_tests.h"

namespace fs = std::filesystem;

namespace {

// A data file of the three sections, each record's name padded to 16 bytes
// and followed by extra bytes that the reader must skip.
struct data_label {
    int kind;  // 0 block, 1 edge, 2 vertex
    std::string name;
    int length;  // the record's length word (16 + extra bytes)
};
std::string data_file(const std::vector<data_label> &labels, const char *version = " 300") {
    std::string body[3];
    int count[3] = {0, 0, 0};
    for (const data_label &l : labels) {
        std::string r;
        r += char(l.length & 0xFF);
        r += char(l.length >> 8 & 0xFF);
        std::string name = l.name;
        name.resize(16, '\0');
        r += name;
        if (l.length > 16) r += std::string(size_t(l.length - 16), 'x');
        body[l.kind] += r;
        count[l.kind]++;
    }
    std::string out = std::string("KD") + version;
    out += std::string(4, '\0');        // time stamp
    out += std::string("\0\0\0\0", 4);  // type, class
    int32_t offset = 34;
    for (int k = 0; k < 3; k++) {
        out += char(count[k]);
        out += '\0';
        for (int b = 0; b < 4; b++) out += char(offset >> (8 * b) & 0xFF);
        offset += int32_t(body[k].size());
    }
    out += std::string(2, '\0');  // nonlinear mask
    for (const std::string &b : body) out += b;
    return out;
}

std::vector<std::string> names_with_kinds(const modeler_state &s) {
    std::vector<std::string> out;
    for (const data_label_name &n : data_file_label_names(s))
        out.push_back(std::string(n.name) + ":" + std::to_string(n.kinds));
    return out;
}

// The screen of MODELER, headless, with an empty model in the default window.
struct screen_model : testing::Test {
    model_state m;
    void SetUp() override {
        forget_everything();
        ASSERT_TRUE(headless_machine_start());
        ASSERT_EQ(
            load_screen_config_file(std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg"), 0);
        layout_main_windows(0, 0, 1, 1);
        model_init(&m);
        install_model_drawing(&m);
    }
    void TearDown() override {
        model_free(&m);
        machine_detach_for_test();
    }
};

}  // namespace

// The label names of the data file and then the library: each name once, with
// the kind bits of every section it is in; a missing, invalid or damaged file
// gives what it gave up to the fault.
TEST(ModelerLabels, DataFileNamesAreCollectedOnceWithTheirKinds) {
    temp_dir dir("karvo-modeler-labels");
    std::string data = dir.path + "/p.des", library = dir.path + "/lib.des";
    struct label_case {
        const char *what;
        std::string data;  // "" for no file
        std::string library;
        std::vector<std::string> want;
    };
    const label_case cases[] = {
        {"no data file: the library's names only",
         "",
         data_file({{0, "Iron", 20}, {1, "Ground", 16}}),
         {"Iron:2", "Ground:4"}},
        {"a name in both files is listed once with both kinds",
         data_file({{0, "Air", 18}, {2, "Point", 16}}),
         data_file({{1, "Air", 16}, {0, "Copper", 24}}),
         {"Air:6", "Point:8", "Copper:2"}},
        {"names are told apart byte for byte",
         data_file({{0, "air", 16}, {0, "Air", 16}}),
         "",
         {"air:2", "Air:2"}},
        {"a record shorter than its name ends that file",
         data_file({{0, "Good", 16}, {0, "Short", 4}, {0, "Never", 16}}),
         data_file({{2, "Lib", 16}}),
         {"Good:2", "Lib:8"}},
        {"a version below 300 or above it is ignored",
         data_file({{0, "Old", 16}}, " 299"),
         data_file({{0, "New", 16}}, " 301"),
         {}},
    };
    for (const label_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data);
        fs::remove(library);
        if (!c.data.empty()) write_text_file(data, c.data);
        if (!c.library.empty()) write_text_file(library, c.library);
        modeler_state s;
        s.data_name = data;
        s.library_name = library;
        read_data_file_labels(s);
        EXPECT_EQ(names_with_kinds(s), c.want);
        mesh_store_free(s.model.label_names_page);
    }
}

// The bundled examples keep every edge's segment count away from a rounding
// tie, so that a recomputation in another precision gives the same count and
// the stored meshes stay valid.
TEST(ModelerExamples, SegmentCountsLieAwayFromRoundingTies) {
    for (const char *name : {"capacitor", "coax", "magnet", "microstrip", "slab"}) {
        SCOPED_TRACE(name);
        std::string folder = std::string(KARVO_SOURCE_DIR) + "/examples/" + name + "/";
        problem_descriptor d;
        ASSERT_EQ(read_problem_descriptor((folder + name + ".pbm").c_str(), d), 0);
        model_state m;
        model_init(&m);
        m.length_factor = 1.0 / length_unit_factor(d.header.length_unit);
        m.file_name = folder + name + ".mod";
        ASSERT_EQ(read_model_file(&m), 0);
        int counted = 0;
        for (int32_t e = model_first_edge(&m); e >= 0; e = model_next_edge(&m, e)) {
            const editor_edge *r = model_edge(&m, e);
            double s_start = model_vertex(&m, r->half[1].vertex)->spacing;
            double s_end = model_vertex(&m, r->half[0].vertex)->spacing;
            if (s_start <= 0 || s_end <= 0) continue;
            double n = edge_segment_count(edge_length(&m, e), s_start, s_end);
            if (n < 1) continue;
            counted++;
            EXPECT_GT(std::fabs(n - std::floor(n) - 0.5), 0.05) << "edge " << e << ": " << n;
        }
        EXPECT_GT(counted, 3);
        model_free(&m);
    }
}

// The tolerance never falls below a few float steps of the window's
// coordinates: a circle far from the origin is still cut by a line through it.
TEST(ModelerTolerance, ArcsFarFromTheOriginAreCutByALine) {
    model_state m;
    model_init(&m);
    model_set_window(&m, 100000, 100000, 100001, 100001);
    EXPECT_GE(m.tolerance, 8 * FLT_EPSILON * 100001.0);
    int32_t a = insert_vertex_at(&m, 100000.2f, 100000.5f);
    int32_t b = insert_vertex_at(&m, 100000.8f, 100000.5f);
    add_edge_between(&m, a, b, M_PI);
    add_edge_between(&m, b, a, M_PI);
    add_edge_between(&m, insert_vertex_at(&m, 100000.5f, 100000.05f),
                     insert_vertex_at(&m, 100000.5f, 100000.95f), 0);
    // Two arcs cut into four, the line into three.
    EXPECT_EQ(m.vertex_count, 6);
    EXPECT_EQ(m.edge_count, 7);
    EXPECT_EQ(model_check(&m), 0);
    model_free(&m);
}

// Setting a vertex's spacing: 0 or a value below the tolerance unsets it; a
// spacing that would give an edge more segments than the file can count is
// refused and changes nothing.
TEST_F(screen_model, VertexSpacingsSetUnsetAndRefused) {
    int32_t a = insert_vertex_at(&m, 0.1f, 0.5f);
    int32_t b = insert_vertex_at(&m, 0.9f, 0.5f);
    add_edge_between(&m, a, b, 0);
    struct spacing_case {
        double value;
        int result;
        float stored;
        bool user;
    };
    const spacing_case cases[] = {
        {0.1, 0, 0.1f, true},     {0.0, 0, 0.0f, false},   {0.05, 0, 0.05f, true},
        {0.5e-7, 0, 0.0f, false},  // below the tolerance (1.19e-6 of the width)
        {0.02, 0, 0.02f, true},   {2e-5, -1, 0.02f, true},  // 0.8 / 2e-5 = 40000 segments
    };
    for (const spacing_case &c : cases) {
        SCOPED_TRACE(c.value);
        m.model_dirty = 0;
        EXPECT_EQ(set_vertex_spacing(&m, a, c.value), c.result);
        EXPECT_FLOAT_EQ(model_vertex(&m, a)->spacing, c.stored);
        EXPECT_EQ((model_vertex(&m, a)->flags & VERTEX_USER_SPACING) != 0, c.user);
        EXPECT_EQ(m.model_dirty != 0, c.result == 0);
    }
    // Unset, the vertex takes its spacing from the interpolation again.
    ASSERT_EQ(set_vertex_spacing(&m, b, 0.04), 0);
    ASSERT_EQ(set_vertex_spacing(&m, a, 0.0), 0);
    recalc_spacings(&m);
    EXPECT_FLOAT_EQ(model_vertex(&m, a)->spacing, 0.04f);
    EXPECT_FALSE(model_vertex(&m, a)->flags & VERTEX_USER_SPACING);
    EXPECT_EQ(model_check(&m), 0);
}

// A block that fails stops Build All; the block meshed before it keeps its
// mesh, and the node total is what the records say.
TEST_F(screen_model, AFailureStopsBuildAllAndKeepsTheMeshesBefore) {
    const float xy[6][2] = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.9f, 0.1f},
                            {0.9f, 0.5f}, {0.5f, 0.5f}, {0.1f, 0.5f}};
    int32_t v[6];
    for (int i = 0; i < 6; i++) v[i] = insert_vertex_at(&m, xy[i][0], xy[i][1]);
    for (int i = 0; i < 6; i++) add_edge_between(&m, v[i], v[(i + 1) % 6], 0);
    add_edge_between(&m, v[1], v[4], 0);
    int32_t left = find_block_at_point(&m, 0.3, 0.3), right = find_block_at_point(&m, 0.7, 0.3);
    ASSERT_NE(left, right);
    int32_t first = std::min(left, right), second = std::max(left, right);
    // The second block's own corners get a spacing far too fine for the limit.
    const int *fine = second == right ? (const int[]){2, 3} : (const int[]){0, 5};
    for (int i = 0; i < 6; i++)
        ASSERT_EQ(set_vertex_spacing(&m, v[i], i == fine[0] || i == fine[1] ? 0.0008 : 0.1), 0);
    recalc_spacings(&m);
    EXPECT_EQ(build_meshes(&m, -1, true), 1);
    EXPECT_TRUE(model_block(&m, first)->flags & BLOCK_MESHED);
    EXPECT_FALSE(model_block(&m, second)->flags & (BLOCK_MESHED | BLOCK_AUX));
    EXPECT_GT(m.node_total, 0);
    EXPECT_EQ(m.node_total, count_model_nodes(&m));
    EXPECT_EQ(model_check(&m), 0);
}

// Build without any spacing says so and builds nothing; with spacings every
// block proper gets its mesh and the count of the model is its node total.
TEST_F(screen_model, BuildAllNeedsASpacing) {
    int32_t v[4] = {insert_vertex_at(&m, 0.2f, 0.2f), insert_vertex_at(&m, 0.8f, 0.2f),
                    insert_vertex_at(&m, 0.8f, 0.8f), insert_vertex_at(&m, 0.2f, 0.8f)};
    for (int i = 0; i < 4; i++) add_edge_between(&m, v[i], v[(i + 1) % 4], 0);
    EXPECT_FALSE(model_has_spacing(&m));
    EXPECT_EQ(build_meshes(&m, -1, true), 1);
    EXPECT_EQ(m.node_total, 0);
    for (int i = 0; i < 4; i++) ASSERT_EQ(set_vertex_spacing(&m, v[i], 0.1), 0);
    EXPECT_TRUE(model_has_spacing(&m));
    EXPECT_EQ(build_meshes(&m, -1, true), 0);
    EXPECT_GT(m.node_total, 24);
    EXPECT_EQ(m.node_total, count_model_nodes(&m));
    EXPECT_EQ(model_check(&m), 0);
    remove_all_meshes(&m);
    EXPECT_EQ(m.node_total, 0);
    EXPECT_EQ(model_check(&m), 0);
}

// Remove All on every bundled example leaves a sound model without meshes,
// chords or bridges (a chord end isolated by the removal of its chord takes
// the record beside it along), and Build All makes the meshes again.
TEST_F(screen_model, RemoveAllOnTheBundledExamples) {
    for (const char *name : {"capacitor", "coax", "magnet", "microstrip", "slab"}) {
        SCOPED_TRACE(name);
        std::string folder = std::string(KARVO_SOURCE_DIR) + "/examples/" + name + "/";
        problem_descriptor d;
        ASSERT_EQ(read_problem_descriptor((folder + name + ".pbm").c_str(), d), 0);
        m.length_factor = 1.0 / length_unit_factor(d.header.length_unit);
        m.file_name.clear();
        load_model_or_new(&m, d.model_name);
        ASSERT_GT(m.node_total, 0);
        remove_all_meshes(&m);
        EXPECT_EQ(m.node_total, 0);
        EXPECT_EQ(model_check(&m), 0);
        for (int32_t e = model_first_edge(&m); e >= 0; e = model_next_edge(&m, e))
            EXPECT_FALSE(model_edge(&m, e)->flags & EDGE_AUX);
        for (int32_t v = model_first_vertex(&m); v >= 0; v = model_next_vertex(&m, v))
            EXPECT_FALSE(model_vertex(&m, v)->flags & VERTEX_AUX);
        // Where every block is meshed in the bundle, Build All meshes them again
        // within the node limit (the coax and the capacitor have unmeshed blocks).
        if (std::string(name) == "coax" || std::string(name) == "capacitor") continue;
        EXPECT_EQ(build_meshes(&m, -1, true), 0);
        EXPECT_EQ(m.node_total, count_model_nodes(&m));
        EXPECT_EQ(model_check(&m), 0);
    }
}
