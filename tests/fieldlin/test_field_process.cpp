// The field solvers run alone as processes: what they refuse, what they never
// write, Esc during the iterations, a full disk, and the largest models the
// node limit allows.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "tests/fieldlin/field_run.h"
#include "tests/support/block_run.h"
#include "tests/support/io_fixtures.h"

using namespace field_fixture;
using namespace field_run;

namespace {

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A box between plates at 0 (left) and 100 (right), nx by ny cells.
problem plates(int nx = 8, int ny = 4) {
    problem p;
    p.model.m = rectangle_mesh(0, 1, nx, 0, 0.5, ny, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Air", "Left", "Right"};
    p.model.edge_label = [](point u, point v, int, int) {
        if (u.x == 0 && v.x == 0) return 1;
        if (u.x == 1 && v.x == 1) return 2;
        return -1;
    };
    p.data.blocks = {{"Air", {material(1)}}};
    p.data.edges = {{"Left", {law(0)}}, {"Right", {law(100)}}};
    return p;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> PROBLEM_FILES = {"block", "karvo.ini", "p.des", "p.mod", "p.pbm"};

struct refused : ::testing::TestWithParam<program> {
    runner run;
    // The run ends with code 2 and the message, and leaves no results file.
    void expect_refused(const problem &p, const std::string &message) {
        outcome o = run.solve(GetParam(), p);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.message, message);
        EXPECT_FALSE(o.has_results);
        for (const std::string &n : names_in(run.dir))
            EXPECT_NE(n.rfind("p.res", 0), 0u) << n;  // nor a temporary of one
    }
};

TEST_P(refused, ATriangleWithoutAreaIsAnInvalidModel) {
    problem p = plates();
    // An interior node moved onto its neighbour: two triangles lose their area.
    auto &pts = p.model.m.points;
    size_t a = 0, b = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        if (near(pts[i].x, 0.5) && near(pts[i].y, 0.25)) a = i;
        if (near(pts[i].x, 0.625) && near(pts[i].y, 0.25)) b = i;
    }
    pts[b] = pts[a];
    expect_refused(p, "Model file " + run.dir + "/p.mod has invalid format");
}

TEST_P(refused, AMaterialThatIsNoPositiveNumber) {
    for (float bad : {0.0f, -2.0f}) {
        problem p = plates();
        p.data.blocks = {{"Air", {material(1, bad)}}};
        expect_refused(p, "The block labelled 'Air' has invalid material properties");
    }
}

// A value no sound file holds is refused by the reader, naming the file:
// no NaN of either kind (a signalling one traps wherever it is compared), no
// infinity, nothing beyond its quantity's bound (a finite value beyond it is
// named with its label).
TEST_P(refused, ValuesNoSoundFileHoldsAreRefusedByTheReader) {
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    struct row {
        const char *what;
        std::function<void(problem &)> damage;
        const char *file;             // the file named in the message
        const char *beyond = nullptr;  // what follows the file for a value beyond its bound
    } rows[] = {
        {"signalling NaN material",
         [&](problem &p) { p.data.blocks = {{"Air", {material(1, signalling)}}}; }, "p.des"},
        {"quiet NaN material",
         [](problem &p) {
             p.data.blocks = {{"Air", {material(std::numeric_limits<float>::quiet_NaN())}}};
         },
         "p.des"},
        {"infinite material",
         [](problem &p) {
             p.data.blocks = {{"Air", {material(1, std::numeric_limits<float>::infinity())}}};
         },
         "p.des"},
        {"NaN source",
         [](problem &p) {
             p.data.blocks = {
                 {"Air", {material(1), volume_source(std::numeric_limits<float>::quiet_NaN())}}};
         },
         "p.des"},
        {"huge potential", [](problem &p) { p.data.edges[1] = {"Right", {law(3e38f)}}; }, "p.des",
         ", label Right: value 3e+38 out of range (1e+12 at most)"},
        {"huge law slope", [](problem &p) { p.data.edges[1] = {"Right", {law(0, 1e30f)}}; },
         "p.des", ", label Right: value 1e+30 out of range (1e+12 at most)"},
        {"NaN vertex",
         [](problem &p) { p.model.m.points[0].y = std::numeric_limits<double>::quiet_NaN(); },
         "p.mod"},
        {"far vertex", [](problem &p) { p.model.m.points[0].x = 3e38; }, "p.mod"},
        {"far interior node",
         [](problem &p) {
             for (auto &q : p.model.m.points)
                 if (near(q.x, 0.5) && near(q.y, 0.25)) q.x = 1e30;
         },
         "p.mod"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        problem p = plates();
        r.damage(p);
        const bool data = std::string(r.file) == "p.des";
        expect_refused(p, (data ? "Data file " : "Model file ") + run.dir + "/" + r.file +
                              (r.beyond ? r.beyond : " has invalid format"));
    }
}

TEST_P(refused, ANegativeConvectionCoefficient) {
    problem p = plates();
    p.type = 2;
    p.data.edges[1] = {"Right", {convection(20, -5)}};
    expect_refused(p, "The edge labelled 'Right' has a negative convection coefficient");
}

TEST_P(refused, AnAxisymmetricModelBelowTheAxis) {
    problem p;
    p.problem_class = p.model.problem_class = 1;
    p.model = plates().model;
    p.model.problem_class = 1;
    p.model.m = rectangle_mesh(0, 1, 8, -0.25, 0.25, 4, [](double, double) { return 0; });
    p.data = plates().data;
    expect_refused(p, "The model extends below the axis of symmetry");
}

// Values within their bounds whose solution leaves the float range (a huge
// source in a material that barely conducts) are a failure of the computation:
// both programs say so, FIELDLIN before its float values overflow. Neither
// writes anything.
TEST_P(refused, ASolutionThatIsNotFiniteIsNeverWritten) {
    problem p = plates();
    p.data.blocks = {{"Air", {material(1e-30f), volume_source(1e15f)}}};
    expect_refused(p, "Solution is not finite");
}

// A solution within the float range but beyond what the readers of results
// files accept is not written either, so that no later program refuses the
// file the solver wrote.
TEST_P(refused, ASolutionBeyondTheNodeValuesBoundIsNeverWritten) {
    problem p = plates();
    p.data.blocks = {{"Air", {material(1e-12f), volume_source(1e12f)}}};
    expect_refused(p, "Solution is not finite");
}

// A results file planted as another user's link to a file elsewhere: the
// solver refuses to write through it, naming the link, and the file it points
// to stays as it was.
TEST_P(refused, APlantedLinkAsTheResultsIsNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    io_fixtures::write_file(run.dir + "/system", "system file");
    std::string res = run.dir + "/p.res";
    ASSERT_EQ(symlink((run.dir + "/system").c_str(), res.c_str()), 0);
    ASSERT_EQ(lchown(res.c_str(), 65534, 65534), 0);
    outcome o = run.solve(GetParam(), plates(), {}, true);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.message,
              "Unable to create file " + res + ": " + res + " is a symbolic link of another user");
    EXPECT_EQ(io_fixtures::read_file(run.dir + "/system"), "system file");
}

std::string program_name(const ::testing::TestParamInfo<program> &p) {
    return p.param == FIELDLIN ? "FIELDLIN" : "FIELDHP";
}

INSTANTIATE_TEST_SUITE_P(Programs, refused, ::testing::Values(FIELDLIN, FIELDHP), program_name);

// The virtual time (ms) of the trace's last line.
int trace_end_time(const std::string &path) {
    std::ifstream in(path);
    int t = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" end ") != std::string::npos) t = std::atoi(line.c_str());
    }
    return t;
}

// Esc while the iterations run: the results being written are removed, an
// older results file stays whole, exit code 1. The run without Esc tells how
// long (in polls of the virtual clock) the whole run takes; Esc comes near its
// end, long after the levels are built.
TEST(FieldProcess, EscDuringTheIterationsRemovesTheResultsBeingWritten) {
    runner run;
    problem p = plates(24, 12);
    p.precision = 2;
    outcome full = run.solve(FIELDHP, p, {"KARVO_TRACE=" + run.dir + "/trace.log"});
    ASSERT_EQ(full.status, 0) << full.message;
    const int total = trace_end_time(run.dir + "/trace.log");
    ASSERT_GT(total, 50);
    write_text_file(run.dir + "/p.res", "old results");
    write_text_file(run.dir + "/events", "wait " + std::to_string(total - 10) + "\nkey Esc\n");
    std::remove((run.dir + "/trace.log").c_str());
    outcome o = run.solve(
        FIELDHP, p,
        {"KARVO_TRACE=" + run.dir + "/trace.log", "KARVO_EVENTS=" + run.dir + "/events"}, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_GT(trace_end_time(run.dir + "/trace.log"), total / 2);
    std::ifstream in(run.dir + "/trace.log");
    std::string trace((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(trace.find("status Solving process cancelled"), std::string::npos);
    EXPECT_EQ(read_text_file(run.dir + "/p.res"), "old results");
    std::vector<std::string> expected = PROBLEM_FILES;
    for (const char *n : {"events", "p.res", "trace.log"}) expected.push_back(n);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(run.dir), expected);  // no temporary is left
}

}  // namespace

namespace {

// A full disk while the values are written: exit code 2 with the disk-full
// message, and no results file. The disk is a small tmpfs in a mount
// namespace of a child process (as root), filled but for the problem's files;
// without the rights the test is skipped.
TEST(FieldProcess, AFullDiskEndsWithCode2AndNoResults) {
    runner run;
    const std::string disk = run.dir + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    const int result = io_fixtures::run_in_child([&] {
        if (!io_fixtures::mount_small_tmpfs(disk, 128)) return io_fixtures::CHILD_CANNOT_SET_UP;
        problem p = plates();
        model_made model = make_model(p.model);
        write_text_file(disk + "/karvo.ini", "[karvo]\nProblem=p.pbm\n");
        write_problem(disk, "p", 0, 0, 1, model, p.data);
        io_fixtures::fill_disk(disk);
        block_file_spec spec;
        spec.action_code = 33;
        const std::string block = run.dir + "/block";
        block_file_create(block, spec);
        run_result r = run_with_block(program_path(FIELDLIN), block, 0, 3,
                                      {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, disk);
        block_fields f;
        block_file_read(block, 0, &f);
        bool ok = r.status == 2 && f.message == "Error writing file " + disk + "/p.res: disk full";
        std::vector<std::string> names = names_in(disk);
        bool clean =
            names == std::vector<std::string>{"filler", "karvo.ini", "p.des", "p.mod", "p.pbm"};
        if (!ok || !clean)
            std::fprintf(stderr, "status %d message '%s' files %zu\n", r.status, f.message.c_str(),
                         names.size());
        return ok && clean ? 0 : 1;
    });
    if (result == io_fixtures::CHILD_CANNOT_SET_UP)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(result, 0);
}

// The largest models the node limit allows fit the work store: one block of
// 500 nodes, and 500 nodes in as many blocks as there are cells. The high-water
// mark the runs reach is what the store's capacity has to hold.
struct largest : ::testing::TestWithParam<program> {};

TEST_P(largest, OneBlockOfFiveHundredNodes) {
    runner run;
    problem p = plates(24, 19);  // 25 x 20 = 500 nodes
    p.precision = GetParam() == FIELDLIN ? 1 : 2;
    outcome o = run.solve(GetParam(), p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    EXPECT_EQ(o.values.size(), 500u);
}

// One block in other shapes of about 500 nodes: a square, a ring sector, a
// disk sector with its fan.
TEST_P(largest, OneBlockInOtherShapes) {
    for (int shape = 0; shape < 3; shape++) {
        runner run;
        problem p = plates();
        if (shape == 0)
            p.model.m = rectangle_mesh(0, 1, 21, 0, 1, 21, [](double, double) { return 0; });
        if (shape == 1)
            p.model.m = sector_mesh(0.5, 1, 19, 0, 1.5, 24, [](double, double) { return 0; });
        if (shape == 2) {
            std::vector<double> radii;
            for (int i = 1; i <= 19; i++) radii.push_back(i / 19.0);
            p.model.m = disk_sector_mesh(radii, 0, 2.5, 25, [](double, double) { return 0; });
        }
        p.model.edge_label = [&](point u, point v, int l, int r) {
            if (shape == 0) return u.x == 0 && v.x == 0 ? 1 : -1;
            return (l == -1 || r == -1) && std::fabs(u.y) < 1e-9 && std::fabs(v.y) < 1e-9 ? 1 : -1;
        };
        p.precision = GetParam() == FIELDLIN ? 1 : 2;
        outcome o = run.solve(GetParam(), p);
        ASSERT_EQ(o.status, 0) << "shape " << shape << ": " << o.message << o.err;
        EXPECT_LE(o.values.size(), 500u);
        EXPECT_GE(o.values.size(), 480u);
    }
}

TEST_P(largest, FiveHundredNodesInFourHundredBlocks) {
    runner run;
    problem p = plates(21, 21);  // 22 x 22 = 484 nodes, every cell a block of its own
    p.model.m = rectangle_mesh(0, 1, 21, 0, 0.5, 21, [](double x, double y) {
        return int(std::floor(y * 2 * 21)) * 21 + int(std::floor(x * 21));
    });
    p.model.region_label.assign(21 * 21, 0);
    p.precision = GetParam() == FIELDLIN ? 1 : 2;
    outcome o = run.solve(GetParam(), p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    ASSERT_EQ(o.values.size(), 484u);
    for (size_t i = 0; i < p.model.m.points.size(); i++)
        EXPECT_NEAR(o.at_point[i], 100 * p.model.m.points[i].x, 1e-3);
}

// A block with long edges: the block work buffer and the rows of its edge
// nodes, 4 blocks of 125 nodes with 30 nodes on each side.
TEST_P(largest, BlocksWithLongEdges) {
    runner run;
    problem p;
    p.model.m =
        rectangle_mesh(0, 1, 40, 0, 0.5, 11, [](double x, double) { return x < 0.5 ? 0 : 1; });
    p.model.region_label = {0, 0};
    p.model.labels = plates().model.labels;
    p.model.edge_label = plates().model.edge_label;
    p.data = plates().data;
    p.precision = GetParam() == FIELDLIN ? 1 : 2;
    outcome o = run.solve(GetParam(), p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    EXPECT_EQ(o.values.size(), 41u * 12u);
}

INSTANTIATE_TEST_SUITE_P(Programs, largest, ::testing::Values(FIELDLIN, FIELDHP), program_name);

}  // namespace
