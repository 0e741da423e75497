// Our mesh quality held to the committed comparison with the reference mesher
// (tests/mesh/gmsh_comparison.txt, made by tools/gmsh-compare, which meshes our
// boundary nodes with the reference mesher at our node count), so that no
// change makes the meshes worse unnoticed. Margins against our own rows: the
// smallest angle may drop by 2 degrees, the share of triangles under 20
// degrees grow by 0.02, the mean radius ratio and mean shape quality drop by
// 0.02, and the triangle count move by 10 percent. Against the reference's
// Frontal-Delaunay rows: the smallest angle at most 1 degree lower and the mean
// radius ratio at most 0.005 lower, but where a bound below says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "model/mesh_check.h"
#include "model/mesher.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

struct table_row {
    std::string fixture;
    std::map<std::string, double> value;
};

std::vector<table_row> table_rows(const std::string &mesher) {
    std::ifstream in(KARVO_SOURCE_DIR "/tests/mesh/gmsh_comparison.txt");
    std::vector<std::string> columns;
    std::vector<table_row> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::vector<std::string> w;
        for (std::string s; ls >> s;) w.push_back(s);
        if (w.size() > 3 && w[0] == "#" && w[1] == "fixture") {
            columns.assign(w.begin() + 3, w.end());
            continue;
        }
        if (w.empty() || w[0][0] == '#' || w.size() != columns.size() + 2 || w[1] != mesher)
            continue;
        table_row r{w[0], {}};
        for (size_t i = 0; i < columns.size(); i++)
            r.value[columns[i]] = w[i + 2] == "-" ? NAN : std::stod(w[i + 2]);
        rows.push_back(r);
    }
    return rows;
}

// Where the goal against the Frontal-Delaunay meshes is not reached, the figure
// the mesh is held to instead (0: the goal holds). These blocks are split into
// pieces by chords and bridges whose nodes and edges stay fixed, which the
// reference mesher does not have; given the same lines to keep (tools/
// gmsh-compare --pieces) its Frontal-Delaunay meshes stay below ours on every
// one of them, in both figures.
struct bound {
    const char *fixture;
    double min_angle, rr_mean;
};
const bound bounded[] = {
    {"graded", 0, 0.895},
    {"two_holes", 0, 0.953},
    {"examples/capacitor", 0, 0.952},
    {"examples/coax", 0, 0.962},
    {"examples/electromagnet", 0, 0.930},
    {"examples/furnace", 37.5, 0},
    {"examples/microstrip", 0, 0.933},
};

// Our meshes held to the table, and to the reference mesher's Frontal-Delaunay
// mode at the same node count: the smallest angle at most 1 degree lower, the
// mean radius ratio at most 0.005 lower, but for the bounded ones above.
TEST(Quality, HeldToTheComparisonTable) {
    std::vector<table_row> rows = table_rows("ours");
    ASSERT_GE(rows.size(), 16u);
    std::map<std::string, table_row> frontal;
    for (const table_row &g : table_rows("gmsh6")) frontal[g.fixture] = g;
    ASSERT_EQ(frontal.size(), rows.size());
    for (const table_row &r : rows) {
        fixture_model fm;
        fixture_problem p;
        // Rows name a fixture, or a bundled example as examples/NAME.
        std::string folder = r.fixture.find('/') == std::string::npos ? "fixtures/" : "";
        ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/" + folder +
                                                  r.fixture + ".txt"),
                                &fm, &p),
                  "");
        ASSERT_EQ(p.mesh_error, 0) << r.fixture;
        mesh_quality q = measure_mesh_quality(model_mesh_triangles(&fm.m));
        const auto &v = r.value;
        EXPECT_GE(q.min_angle, v.at("min_angle") - 2) << r.fixture;
        EXPECT_LE(q.share_under_20, v.at("under20") + 0.02) << r.fixture;
        EXPECT_GE(q.rr_mean, v.at("rr_mean") - 0.02) << r.fixture;
        EXPECT_GE(q.q_mean, v.at("q_mean") - 0.02) << r.fixture;
        EXPECT_NEAR(q.triangles, v.at("triangles"), 0.1 * v.at("triangles")) << r.fixture;
        ASSERT_TRUE(frontal.count(r.fixture)) << r.fixture;
        const auto &g = frontal[r.fixture].value;
        EXPECT_NEAR(g.at("nodes"), v.at("nodes"), 0.04 * v.at("nodes")) << r.fixture;
        double angle_floor = g.at("min_angle") - 1, rr_floor = g.at("rr_mean") - 0.005;
        for (const bound &b : bounded) {
            if (r.fixture != b.fixture) continue;
            if (b.min_angle > 0) angle_floor = b.min_angle;
            if (b.rr_mean > 0) rr_floor = b.rr_mean;
        }
        EXPECT_GE(q.min_angle, angle_floor) << r.fixture;
        EXPECT_GE(q.rr_mean, rr_floor) << r.fixture;
    }
}

// The unit square fixture (155 nodes, 268 triangles, in the pieces its chord
// makes). The reference mesher's Frontal-Delaunay mode on the same boundary
// nodes and at the same node count reaches a smallest angle of 41.58 degrees
// and a mean radius ratio of 0.9766; our mesh comes within 1 degree and 0.005
// of it (the Delaunay flips and angle sweeps alone left 40.38 degrees and
// 0.9705). Every triangle is positive and the pieces' rings sound.
TEST(Quality, SquareNearTheFrontalDelaunayMesh) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/square.txt"),
                            &fm, &p),
              "");
    ASSERT_EQ(p.mesh_error, 0);
    ASSERT_EQ(fm.m.node_total, 155);
    std::vector<mesh_tri_xy> tris;
    for (int32_t b = model_first_block(&fm.m); b >= 0; b = model_next_block(&fm.m, b)) {
        if (!(model_block(&fm.m, b)->flags & BLOCK_MESHED)) continue;
        piece_mesh pm;
        ASSERT_EQ(load_piece_mesh(&fm.m, b, &pm), 0);
        ASSERT_EQ(mesh_check(pm, "square", -1), 0);
        for (const mesh_tri_xy &t : mesh_triangle_positions(pm)) tris.push_back(t);
    }
    EXPECT_EQ(tris.size(), 268u);
    for (const mesh_tri_xy &t : tris) EXPECT_GT(twice_signed_area(t.a, t.b, t.c), 0);
    mesh_quality q = measure_mesh_quality(tris);
    EXPECT_GE(q.min_angle, 41.58 - 1);
    EXPECT_GE(q.rr_mean, 0.9766 - 0.005);
}

}  // namespace
