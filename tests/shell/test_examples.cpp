// The bundled examples end to end, headless: karvo on the example, the
// summary, Results Solve, the solver's and the calculator's progress windows,
// "Do you want to see the results?", Yes, the postprocessor. The trace shows
// every start and exit code; the screenshots of each step must equal the
// references (KARVO_MAKE_REFERENCES=1 makes them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

const char *const LEAVE = "key Esc\nkey Enter\n";

// The virtual time of the trace's first line of a program and kind.
int trace_time(const shell_package &p, const std::string &program, const std::string &kind) {
    std::istringstream in(read_text_file(p.trace));
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + program + " " + kind) != std::string::npos)
            return std::atoi(line.c_str());
    return -1;
}

struct example {
    const char *name;
    const char *solver;
};

void compare_or_make(const std::string &got, const std::string &ref_name) {
    fs::path ref = fs::path(KARVO_SOURCE_DIR) / "tests/shell/ref" / (ref_name + ".png");
    if (std::getenv("KARVO_MAKE_REFERENCES")) {
        fs::copy_file(got, ref, fs::copy_options::overwrite_existing);
        return;
    }
    rgb_image a, b;
    ASSERT_TRUE(read_png(got, a)) << got;
    ASSERT_TRUE(read_png(ref.string(), b)) << ref;
    if (a.pixels != b.pixels) {
        fs::path keep = fs::path(KARVO_TEST_BIN_DIR) / ("shell-" + ref_name + ".png");
        fs::copy_file(got, keep, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << ref_name << " differs from " << ref << ", see " << keep;
    }
}

}  // namespace

TEST(Examples, SolveEachExampleAndOfferItsResults) {
    const example examples[] = {{"coax", "FIELDLIN.OVL"},
                                {"capacitor", "FIELDHP.OVL"},
                                {"magnet", "FIELDLIN.OVL"},
                                {"microstrip", "FIELDLIN.OVL"},
                                {"slab", "FIELDLIN.OVL"}};
    for (const example &e : examples) {
        shell_package p({"SHOW.OVL"});
        for (const char *program : {"FIELDLIN.OVL", "FIELDHP.OVL", "POSTCALC.OVL"})
            p.install(program);
        fs::path source = fs::path(KARVO_SOURCE_DIR) / "examples" / e.name;
        std::string dir = p.work + "/" + e.name;
        fs::copy(source, dir);
        std::string pbm = std::string(e.name) + ".pbm";
        auto run = [&](const std::string &events) {
            run_spec spec;
            spec.argv = {p.bin + "/karvo", pbm};
            write_text_file(p.events, events);
            write_text_file(p.standin_script, "");
            spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + p.events,
                        "KARVO_TRACE=" + p.trace, "KARVO_STANDIN_LOG=" + p.log,
                        "KARVO_STANDIN_SCRIPT=" + p.standin_script, "KARVO_MACHINE="};
            spec.cwd = dir;
            return run_program(spec);
        };

        // A first run tells when the solver and the calculator run.
        run_result r = run(std::string("key Alt-R\nkey Enter\nkey Enter\n") + LEAVE);
        ASSERT_EQ(r.status, 0) << e.name << r.err;
        EXPECT_EQ(p.traced("end"),
                  (std::vector<std::string>{"SHELL.OVL 2", std::string(e.solver) + " 0",
                                            "POSTCALC.OVL 0", "SHELL.OVL 1", "SHELL.OVL 0"}))
            << e.name;
        EXPECT_EQ(p.started(), (std::vector<std::string>{"SHOW.OVL"})) << e.name;
        EXPECT_TRUE(fs::exists(dir + "/" + e.name + ".res")) << e.name;
        int solver_start = trace_time(p, e.solver, "start");
        int solver_end = trace_time(p, e.solver, "end");
        int calc_start = trace_time(p, "POSTCALC.OVL", "start");
        int calc_end = trace_time(p, "POSTCALC.OVL", "end");
        ASSERT_LT(solver_start, solver_end) << e.name;

        // The run with the screenshots: halfway through each program.
        int a = (solver_end - solver_start) / 2;
        int b = (calc_start + calc_end) / 2 - (solver_start + a);
        fs::remove(p.trace);
        fs::remove(p.log);
        r = run("shot summary\nkey Alt-R\nkey Enter\nwait " + std::to_string(a) +
                "\npoll-shot solver\nwait " + std::to_string(b > 0 ? b : 0) +
                "\npoll-shot calculator\nshot question\nkey Enter\n" + LEAVE);
        ASSERT_EQ(r.status, 0) << e.name << r.err;
        auto shots = p.traced("shot");
        ASSERT_EQ(shots.size(), 4u) << e.name;
        EXPECT_EQ(shots[1].substr(0, shots[1].find(' ')), e.solver) << e.name;
        EXPECT_EQ(shots[2].substr(0, shots[2].find(' ')), "POSTCALC.OVL") << e.name;
        for (const char *shot : {"summary", "solver", "calculator", "question"})
            compare_or_make(dir + "/" + shot + ".png", std::string("example-") + e.name + "-" + shot);
    }
}
