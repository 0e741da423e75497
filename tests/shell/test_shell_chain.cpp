// SHELL with the real programs of the solve: karvo runs FIELDLIN (or FIELDHP)
// and POSTCALC on a solvable problem; the postprocessor is still the stand-in.
// The trace shows every start and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "tests/fieldlin/field_fixture.h"

namespace fs = std::filesystem;
using namespace field_fixture;

namespace {

const char *const LEAVE = "key Esc\nkey Enter\n";
const char *const SOLVE = "key Alt-R\nkey Enter\n";

// A box between plates at 0 (left) and 100 (right), nx by ny cells, as p.pbm.
problem_files write_plates(const std::string &dir, int precision, int nx = 8, int ny = 4) {
    model_spec m;
    m.m = rectangle_mesh(0, 1, nx, 0, 0.5, ny, [](double, double) { return 0; });
    m.region_label = {0};
    m.labels = {"Air", "Left", "Right"};
    m.edge_label = [](point u, point v, int, int) {
        if (u.x == 0 && v.x == 0) return 1;
        if (u.x == 1 && v.x == 1) return 2;
        return -1;
    };
    data_spec d;
    d.blocks = {{"Air", {material(1)}}};
    d.edges = {{"Left", {law(0)}}, {"Right", {law(100)}}};
    return field_fixture::write_problem(dir, "p", 0, 0, int16_t(precision), make_model(m), d);
}

// The real solvers and calculator in the package folder (the stand-in is SHOW).
void install_real_chain(shell_package &p) {
    for (const char *program : {"FIELDLIN.OVL", "FIELDHP.OVL", "POSTCALC.OVL"}) p.install(program);
}

}  // namespace

TEST(ShellChain, SolveRunsTheSolverAndTheCalculatorThenOffersTheResults) {
    for (int precision : {1, 2}) {
        shell_package p({"SHOW.OVL"});
        install_real_chain(p);
        problem_files f = write_plates(p.work, precision);
        run_result r = p.run_karvo(std::string(SOLVE) + "key Enter\n" + LEAVE, {"p.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string solver = precision == 2 ? "FIELDHP.OVL" : "FIELDLIN.OVL";
        auto ends = p.traced("end");
        EXPECT_EQ(ends, (std::vector<std::string>{"SHELL.OVL 2", solver + " 0", "POSTCALC.OVL 0",
                                                  "SHELL.OVL 1", "SHELL.OVL 0"}))
            << read_text_file(p.trace);
        EXPECT_TRUE(any_contains(p.traced("message"), "SHELL.OVL Do you want to see the results?"));
        EXPECT_EQ(p.started(), (std::vector<std::string>{"SHOW.OVL"}));
        std::vector<float> values;
        EXPECT_TRUE(read_results(f.results, &values));
    }
}

TEST(ShellChain, EscDuringTheSolveCancelsItAndLeavesNoResults) {
    shell_package p({"SHOW.OVL"});
    install_real_chain(p);
    problem_files f = write_plates(p.work, 2, 24, 12);
    // How long the solver takes, from its start to its end, on the virtual clock.
    run_result r = p.run_karvo(std::string(SOLVE) + "key Esc\n" + LEAVE, {"p.pbm"});
    ASSERT_EQ(r.status, 0) << r.err;
    int start = -1, end = -1;
    {
        std::string trace = read_text_file(p.trace);
        size_t a = trace.find(" FIELDHP.OVL start"), b = trace.find(" FIELDHP.OVL end");
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        start = std::atoi(trace.c_str() + trace.rfind('\n', a) + 1);
        end = std::atoi(trace.c_str() + trace.rfind('\n', b) + 1);
    }
    ASSERT_GT(end - start, 20);
    fs::remove(f.results);
    fs::remove(p.trace);
    fs::remove(p.log);
    // Esc halfway through.
    r = p.run_karvo(
        std::string(SOLVE) + "wait " + std::to_string((end - start) / 2) + "\nkey Esc\n" + LEAVE,
        {"p.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(any_contains(p.traced("status"), "FIELDHP.OVL Solving process cancelled"));
    EXPECT_EQ(p.traced("end"),
              (std::vector<std::string>{"SHELL.OVL 2", "FIELDHP.OVL 1", "SHELL.OVL 0"}));
    EXPECT_FALSE(fs::exists(f.results));
    EXPECT_FALSE(any_contains(p.traced("message"), "see the results"));
    EXPECT_FALSE(any_contains(p.traced("status"), "SHELL.OVL !"));
}
