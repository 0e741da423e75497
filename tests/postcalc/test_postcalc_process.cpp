// POSTCALC.OVL run as a process, alone, headless: with and without a monitor
// block, its messages, Esc, memory, the large store's spill.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/postcalc/calc_fixture.h"
#include "tests/support/block_run.h"

namespace {

const std::string POSTCALC = std::string(KARVO_BIN_DIR) + "/POSTCALC.OVL";

double plane(double x, double y) {
    return 2.0 - 40.0 * x + 10.0 * y;
}

struct postcalc_run : ::testing::Test {
    temp_dir dir{"karvo postcalc"};
    std::string block_file;
    block_file_spec spec;
    fx_problem p;
    fx_model_info m;

    void SetUp() override {
        block_file = dir.path + "/block";
        spec.action_code = 33;
        write_text_file(dir.path + "/karvo.ini", "[karvo]\nProblem=case.pbm\n");
        // A 3 x 2 grid of blocks in two materials.
        p = fx_grid(3, 2, 0.01, 3, 0);
        p.labels = {{"a"}, {"b"}};
        for (size_t f = 0; f < p.faces.size(); f++) p.faces[f].label = f % 2;
        m = fx_build(p);
        fx_write_problem(dir.path, "case", p, m, plane);
    }
    std::string path(const std::string &name) const { return dir.path + "/" + name; }
    std::vector<std::string> environment(const std::vector<std::string> &env) {
        return headless_env(env, path("trace.log"));
    }
    run_result run(const std::vector<std::string> &env = {}) {
        EXPECT_TRUE(block_file_create(block_file, spec));
        return run_with_block(POSTCALC, block_file, 0, 3, environment(env), dir.path);
    }
    run_result run_alone(const std::vector<std::string> &args,
                         const std::vector<std::string> &env = {}) {
        run_spec r;
        r.argv = {POSTCALC};
        r.argv.insert(r.argv.end(), args.begin(), args.end());
        r.env = environment(env);
        r.cwd = dir.path;
        return run_program(r);
    }
    std::string message() {
        block_fields f;
        EXPECT_TRUE(block_file_read(block_file, 0, &f));
        return f.message;
    }
    std::vector<std::string> status_lines() { return trace_status_lines(path("trace.log")); }
    bool rewritten() {
        std::vector<fx_record_node> nodes;
        return fx_read_rewritten(fx_read(path("case.res")), m, &nodes);
    }
    bool has_status(const std::string &text) {
        std::vector<std::string> lines = status_lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

TEST_F(postcalc_run, RewritesTheResultsAndEndsWith0) {
    run_result r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(rewritten());
    EXPECT_TRUE(has_status("Press <ESC> to cancel solving"));
    // Run again: the derivatives are there already, and stay.
    std::vector<uint8_t> once = fx_read(path("case.res"));
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(fx_read(path("case.res")), once);
}

// Without a block the calculator still runs; an address that names no block
// is a malformed argument.
TEST_F(postcalc_run, TheArgumentIsOptional) {
    EXPECT_EQ(run_alone({}).status, 0);
    EXPECT_TRUE(rewritten());
    fx_write(path("case.res"), fx_results_bytes(m, plane));
    EXPECT_EQ(run_alone({"results please"}).status, 0);
    EXPECT_TRUE(rewritten());
    const std::vector<uint8_t> plain = fx_results_bytes(m, plane);
    fx_write(path("case.res"), plain);
    EXPECT_EQ(run_alone({"#0009:0000"}).status, 1);
    EXPECT_EQ(run_alone({"#03:0"}).status, 1);
    EXPECT_EQ(fx_read(path("case.res")), plain);
}

TEST_F(postcalc_run, FatalMessagesGoToTheBlockOrTheStatusLine) {
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=\n");
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(message(), "No problem descriptor specified");

    write_text_file(path("karvo.ini"), "[karvo]\nProblem=case.pbm\n");
    std::vector<uint8_t> res = fx_read(path("case.res"));
    res.push_back(0);
    fx_write(path("case.res"), res);
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(message(), path("case.res") + ": invalid file format");
    // Without a block the text shows on the status line.
    EXPECT_EQ(run_alone({}).status, 2);
    EXPECT_TRUE(has_status(path("case.res") + ": invalid file format"));
    EXPECT_EQ(fx_read(path("case.res")), res);
}

// Esc while the blocks are computed: the results are deleted, exit code 1.
TEST_F(postcalc_run, EscCancelsAndDeletesTheResults) {
    write_text_file(path("events"), "wait 3\nkey Esc\n");
    run_result r = run({"KARVO_EVENTS=" + path("events")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has_status("Solving process cancelled"));
    EXPECT_FALSE(std::ifstream(path("case.res")).good());
}

TEST_F(postcalc_run, MemoryAndScreenFailures) {
    // More vertices than the table holds is out of memory.
    fx_problem big = p;
    while (big.vertices.size() < 4096) big.vertices.push_back({1.0, 1.0});
    fx_model_info bm = fx_build(big);
    fx_write_problem(dir.path, "case", big, bm, plane);
    const std::vector<uint8_t> plain = fx_read(path("case.res"));
    EXPECT_EQ(run().status, 3);
    EXPECT_EQ(fx_read(path("case.res")), plain);
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=case.pbm\nColorTable=zz\n");
    EXPECT_EQ(run().status, 6);
    EXPECT_EQ(fx_read(path("case.res")), plain);
}

// With little memory and no extended memory the large store spills into its
// temporary file: the same results, and the file is gone afterwards.
TEST_F(postcalc_run, TheLargeStoreSpillsAndCleansUp) {
    ASSERT_EQ(run().status, 0);
    const std::vector<uint8_t> roomy = fx_read(path("case.res"));
    fx_write(path("case.res"), fx_results_bytes(m, plane));
    temp_dir spill{"karvo spill"};
    run_result r = run({"KARVOMEM=96", "KARVOXMS=0", "KARVOTMP=" + spill.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fx_read(path("case.res")), roomy);
    DIR *d = opendir(spill.path.c_str());
    int entries = 0;
    while (dirent *e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(entries, 0);
}

// A value that no solver writes, or a coordinate no model holds, is the
// reader's refusal naming its file, never a trap of the computation: a
// signalling NaN (which traps wherever it is compared), a quiet one, an
// infinity, a finite value beyond its quantity's bound.
TEST_F(postcalc_run, HostileValuesAreRefusedNamingTheirFile) {
    const uint32_t signalling = 0x7fa00000u, quiet = 0x7fc00000u, infinite = 0xff800000u;
    const uint32_t huge = 0x7f61d1a3u;  // 3e38
    const std::vector<uint8_t> res = fx_read(path("case.res"));
    const std::vector<uint8_t> mod = fx_read(path("case.mod"));
    const int edges = mod[12] | mod[13] << 8;
    const size_t vertex_x = 64 + size_t(edges) * 22 + 2;
    struct row {
        const char *what;
        bool model;    // damage the model (else the results)
        size_t at;     // offset of the float
        uint32_t bits;
    } rows[] = {
        {"signalling NaN value", false, 44 + 4, signalling},
        {"quiet NaN value", false, 44 + 8, quiet},
        {"infinite value", false, 44, infinite},
        {"value of 3e38", false, 44 + 12, huge},
        {"signalling NaN vertex", true, vertex_x, signalling},
        {"NaN vertex", true, vertex_x + 4, quiet},
        {"vertex at 3e38", true, vertex_x, huge},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> bytes = r.model ? mod : res;
        for (int i = 0; i < 4; i++) bytes[r.at + size_t(i)] = uint8_t(r.bits >> (8 * i));
        fx_write(path("case.res"), r.model ? res : bytes);
        fx_write(path("case.mod"), r.model ? bytes : mod);
        run_result run_ = run();
        EXPECT_EQ(run_.status, 2) << r.what << " " << run_.err;
        EXPECT_EQ(message(), path(r.model ? "case.mod" : "case.res") + ": invalid file format")
            << r.what;
        EXPECT_EQ(fx_read(path("case.res")), r.model ? res : bytes) << r.what;
    }
}


// A model changed after the solve so that an edge node lies all but on its
// neighbour, the vertex at the origin: the weight of the pair (1 / d^3) and
// its sums pass what a float holds. The run refuses the model, never traps,
// and leaves the results as the solver wrote them.
TEST_F(postcalc_run, NodesThatAllButCoincideAreRefused) {
    const std::vector<uint8_t> res = fx_read(path("case.res"));
    std::vector<uint8_t> mod = fx_read(path("case.mod"));
    // The first node of the bottom edge from (0, 0): its point in the mesh section.
    double nearest = 1.0;
    float at[2] = {0, 0};
    for (const fx_node &n : m.nodes)
        if (n.kind == 1 && n.y == 0.0 && n.x > 0.0 && n.x < nearest) {
            nearest = n.x;
            at[0] = float(n.x);
            at[1] = float(n.y);
        }
    ASSERT_LT(nearest, 0.01);
    const uint8_t *pattern = reinterpret_cast<const uint8_t *>(at);
    auto found = std::search(mod.begin(), mod.end(), pattern, pattern + 8);
    ASSERT_NE(found, mod.end());
    ASSERT_EQ(std::search(found + 1, mod.end(), pattern, pattern + 8), mod.end());
    for (float d : {1e-25f, 1e-44f}) {
        std::vector<uint8_t> bytes = mod;
        std::memcpy(&bytes[size_t(found - mod.begin())], &d, 4);
        fx_write(path("case.mod"), bytes);
        fx_write(path("case.res"), res);
        run_result r = run();
        EXPECT_EQ(r.status, 2) << d << " " << r.err;
        EXPECT_EQ(message(), path("case.mod") + ": invalid file format") << d;
        EXPECT_EQ(fx_read(path("case.res")), res) << d;
    }
}
// The large store's temporary file cannot be made and there is no extended
// memory: the message says what and where.
TEST_F(postcalc_run, AnUnusableTemporaryFolderIsNamed) {
    const std::vector<uint8_t> plain = fx_read(path("case.res"));
    run_result r = run({"KARVOMEM=96", "KARVOXMS=0", "KARVOTMP=" + path("absent")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(message(), "Unable to create the temporary file $KARVO$.TMP in " + path("absent") +
                             " (KARVOTMP): there is no such folder");
    EXPECT_EQ(fx_read(path("case.res")), plain);
}

// The results are read only when they are a regular file (a FIFO would block
// the open for ever), and rewritten through a link only when it is trusted.
TEST_F(postcalc_run, AFifoOrAPlantedLinkInPlaceOfTheResultsIsRefused) {
    const std::vector<uint8_t> plain = fx_read(path("case.res"));
    std::remove(path("case.res").c_str());
    ASSERT_EQ(mkfifo(path("case.res").c_str(), 0644), 0);
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(message(), path("case.res") + " is not a regular file");
    std::remove(path("case.res").c_str());

    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    fx_write(path("victim"), plain);
    ASSERT_EQ(symlink(path("victim").c_str(), path("case.res").c_str()), 0);
    ASSERT_EQ(lchown(path("case.res").c_str(), 65534, 65534), 0);
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(message(), "Unable to create file " + path("case.res") + ": " + path("case.res") +
                             " is a symbolic link of another user");
    EXPECT_EQ(fx_read(path("victim")), plain);
}

}  // namespace
