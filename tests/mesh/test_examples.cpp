// The bundled examples: made from their descriptions by the fixture builder
// (tools/make-examples), their meshes sound, and each solved by the solver
// its problem asks for, with values between the ones its boundaries hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/mesh_check.h"
#include "model/model_file.h"
#include "problem/descriptor.h"
#include "tests/mesh/mesh_fixture.h"
#include "tests/support/block_run.h"

namespace {

// One row drives three tests: the bundled files are rebuilt and compared, their mesh is checked,
// and the problem is solved.
struct example {
    const char *name;
    // Includes the dot, because it is appended straight to the name to form the file name.
    const char *data_ext;
    const char *solver;  // the program that solves it
    // Both bounds are inclusive and apply to the node total of the bundled model file.
    int min_nodes, max_nodes;
    double low, high;  // every node value lies between these
};

const example examples[] = {
    {"coax", ".des", "FIELDLIN.OVL", 250, 500, 0, 100},
    {"slab", ".dht", "FIELDLIN.OVL", 100, 500, 263, 293},
    {"magnet", ".dms", "FIELDLIN.OVL", 100, 500, -1, 1},
    {"microstrip", ".des", "FIELDLIN.OVL", 450, 500, 0, 1},
    {"capacitor", ".des", "FIELDHP.OVL", 100, 500, -50, 50},
    {"furnace", ".dht", "HEATITER.OVL", 100, 500, 300, 1400},
    {"electromagnet", ".dms", "MAGNITER.OVL", 100, 500, -0.1, 0.1},
    // Displacements (m) of the plate pulled by 100 MPa, a pair per node.
    {"plate", ".dsa", "STRFEM.OVL", 240, 250, -3e-5, 6e-5},
};

// A file that cannot be opened gives an empty vector, not an error, so callers that need content
// check the size.
std::vector<uint8_t> bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file without its time stamp (bytes 6 to 9 in all three formats).
std::vector<uint8_t> unstamped(std::vector<uint8_t> b) {
    // The size test lets a file shorter than ten bytes pass through without writing past its end.
    for (size_t i = 6; i < 10 && i < b.size(); i++) b[i] = 0;
    return b;
}

// Returns no trailing slash; callers add it before the file name.
std::string folder(const example &e) {
    return std::string(KARVO_SOURCE_DIR "/examples/") + e.name;
}

class Examples : public ::testing::TestWithParam<example> {};

TEST_P(Examples, AreWhatTheirDescriptionsMake) {
    const example &e = GetParam();
    temp_dir dir("karvo-example");
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(
        build_fixture(fixture_read_text(std::string(KARVO_SOURCE_DIR "/tests/mesh/examples/") +
                                        e.name + ".txt"),
                      &fm, &p),
        "");
    // The builder can return an empty error and still have recorded a meshing failure here, so
    // both are checked before anything is written.
    ASSERT_EQ(p.mesh_error, 0);
    ASSERT_EQ(write_fixture_files(&fm, p, dir.path, e.name), "");
    for (std::string ext : {std::string(".pbm"), std::string(".mod"), std::string(e.data_ext)}) {
        std::string file = std::string("/") + e.name + ext;
        EXPECT_EQ(unstamped(bytes_of(dir.path + file)), unstamped(bytes_of(folder(e) + file)))
            << file << ": run tools/make-examples";
    }
}

TEST_P(Examples, MeshesAreSound) {
    const example &e = GetParam();
    problem_descriptor d;
    ASSERT_EQ(read_problem_descriptor((folder(e) + "/" + e.name + ".pbm").c_str(), d), 0);
    // The descriptor's file names come back with the descriptor's own folder in front.
    EXPECT_EQ(d.model_name, folder(e) + "/" + e.name + ".mod");
    EXPECT_EQ(d.data_name, folder(e) + "/" + e.name + e.data_ext);
    fixture_model fm;
    fm.m.length_factor = 1.0 / length_unit_factor(d.header.length_unit);  // as the editor reads it
    // The reader is handed only the model, so the path has to be set before the call.
    fm.m.file_name = folder(e) + "/" + e.name + ".mod";
    ASSERT_EQ(read_model_file(&fm.m), 0);
    EXPECT_EQ(mesh_check_model(&fm.m), 0);
    EXPECT_GE(fm.m.node_total, e.min_nodes);
    EXPECT_LE(fm.m.node_total, e.max_nodes);
}

TEST_P(Examples, AreSolved) {
    const example &e = GetParam();
    temp_dir dir("karvo-example");
    // The solver runs in a scratch copy because its result file lands beside the problem, and the
    // examples folder must stay unchanged.
    for (const auto &f : std::filesystem::directory_iterator(folder(e)))
        std::filesystem::copy(f.path(), dir.path + "/" + f.path().filename().string());
    write_text_file(dir.path + "/karvo.ini", std::string("[karvo]\nProblem=") + e.name + ".pbm\n");
    block_file_spec spec;
    spec.action_code = 33;
    std::string block = dir.path + "/block";
    ASSERT_TRUE(block_file_create(block, spec));
    run_result r = run_with_block(std::string(KARVO_BIN_DIR "/") + e.solver, block, 0, 3,
                                  {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, dir.path);
    block_fields f;
    // Read before the status is asserted, so that a failed run can print the message left in the
    // block.
    block_file_read(block, 0, &f);
    ASSERT_EQ(r.status, 0) << f.message << "\n" << r.err;
    std::vector<uint8_t> res = bytes_of(dir.path + "/" + e.name + ".res");
    // Also keeps the unsigned subtraction below from wrapping around on a short file.
    ASSERT_GT(res.size(), 44u);
    ASSERT_EQ(std::memcmp(res.data(), "KR 300", 6), 0);
    // Everything after the first 44 bytes is taken as 4-byte floats: 1044 bytes give 250 values.
    size_t count = (res.size() - 44) / 4;
    double lo = 1e300, hi = -1e300;
    for (size_t i = 0; i < count; i++) {
        float v;
        std::memcpy(&v, res.data() + 44 + 4 * i, 4);
        // Must come before the minimum and maximum, since fmin and fmax skip a NaN and would hide
        // it.
        ASSERT_TRUE(std::isfinite(v));
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // Allows for rounding in proportion to the range: 0 to 100 gives 0.01, and 263 to 293 gives
    // 0.003.
    double slack = 1e-4 * (e.high - e.low);
    EXPECT_GE(lo, e.low - slack);
    EXPECT_LE(hi, e.high + slack);
    EXPECT_LT(lo, hi);  // a field, not a constant
}

INSTANTIATE_TEST_SUITE_P(All, Examples, ::testing::ValuesIn(examples),
                         [](const ::testing::TestParamInfo<example> &i) {
                             // Names each case after its example, as in
                             // All/Examples.AreSolved/coax, so names must be unique and hold only
                             // letters, digits or underscores.
                             return std::string(i.param.name);
                         });

}  // namespace
