// POSTCALC.OVL run as a process, alone, headless: with and without a monitor
// block, its messages, Esc, memory, the large store's spill.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
