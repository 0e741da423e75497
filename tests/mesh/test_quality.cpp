// Our mesh quality held to the committed comparison with the reference mesher
// (tests/mesh/gmsh_comparison.txt, made by tools/gmsh-compare), so that no
// change makes the meshes worse unnoticed. Margins: the smallest angle may
// drop by 2 degrees, the share of triangles under 20 degrees grow by 0.02, the
// mean radius ratio and mean shape quality drop by 0.02, and the triangle
// count move by 10 percent.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "model/mesh_check.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

struct table_row {
    std::string fixture;
    std::map<std::string, double> value;
};

std::vector<table_row> our_rows() {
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
        if (w.empty() || w[0][0] == '#' || w.size() != columns.size() + 2 || w[1] != "ours")
            continue;
        table_row r{w[0], {}};
        for (size_t i = 0; i < columns.size(); i++)
            r.value[columns[i]] = w[i + 2] == "-" ? NAN : std::stod(w[i + 2]);
        rows.push_back(r);
    }
    return rows;
}

TEST(Quality, HeldToTheComparisonTable) {
    std::vector<table_row> rows = our_rows();
    ASSERT_GE(rows.size(), 8u);
    for (const table_row &r : rows) {
        fixture_model fm;
        fixture_problem p;
        ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/" +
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
    }
}

}  // namespace
