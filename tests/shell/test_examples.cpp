// The bundled examples end to end, headless, with the package's own programs:
// karvo on the example, the summary, Results Solve, the solver's and the
// calculator's progress windows, "Do you want to see the results?", Yes, SHOW
// (its colour map chosen through View where it starts with another picture),
// back to SHELL. The trace shows every start and exit code; the screenshots of
// each step must equal the references (KARVO_MAKE_REFERENCES=1 makes them).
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
    bool starts_with_colour_map;  // SHOW's first picture (heat transfer)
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
    const example examples[] = {
        {"coax", "FIELDLIN.OVL", false},         {"capacitor", "FIELDHP.OVL", false},
        {"magnet", "FIELDLIN.OVL", false},       {"microstrip", "FIELDLIN.OVL", false},
        {"slab", "FIELDLIN.OVL", true},          {"furnace", "HEATITER.OVL", true},
        {"electromagnet", "MAGNITER.OVL", false}};
    for (const example &e : examples) {
        shell_package p(std::vector<std::string>{});
        for (const char *program : {"FIELDLIN.OVL", "FIELDHP.OVL", "HEATITER.OVL", "MAGNITER.OVL",
                                    "POSTCALC.OVL", "SHOW.OVL"})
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
            spec.env = {"KARVO_VIDEO=headless",
                        "KARVO_EVENTS=" + p.events,
                        "KARVO_TRACE=" + p.trace,
                        "KARVO_STANDIN_LOG=" + p.log,
                        "KARVO_STANDIN_SCRIPT=" + p.standin_script,
                        "KARVO_MACHINE="};
            spec.cwd = dir;
            return run_program(spec);
        };

        // A first run tells when the solver and the calculator run. SHOW is
        // left from its menu: Esc, OK to "Exit to the KARVO Shell?"; a first
        // picture with the colour map comes with its legend, which a key ends.
        std::string legend = e.starts_with_colour_map ? "key Enter\n" : "";
        run_result r =
            run(std::string("key Alt-R\nkey Enter\nkey Enter\n") + legend + LEAVE + LEAVE);
        ASSERT_EQ(r.status, 0) << e.name << r.err;
        std::vector<std::string> starts;
        for (const std::string &s : p.traced("start")) starts.push_back(s.substr(0, s.find(' ')));
        EXPECT_EQ(starts, (std::vector<std::string>{"SHELL.OVL", e.solver, "POSTCALC.OVL",
                                                    "SHELL.OVL", "SHOW.OVL", "SHELL.OVL"}))
            << e.name;
        EXPECT_EQ(
            p.traced("end"),
            (std::vector<std::string>{"SHELL.OVL 2", std::string(e.solver) + " 0", "POSTCALC.OVL 0",
                                      "SHELL.OVL 1", "SHOW.OVL 0", "SHELL.OVL 0"}))
            << e.name;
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
        // In SHOW: View, Color Map, Esc (the legend comes), a key; then leave.
        std::string colour_map =
            e.starts_with_colour_map ? "" : "key v\nkey c\nkey Esc\nshot colour-map\nkey Enter\n";
        r = run("shot summary\nkey Alt-R\nkey Enter\nwait " + std::to_string(a) +
                "\npoll-shot solver\nwait " + std::to_string(b > 0 ? b : 0) +
                "\npoll-shot calculator\nshot question\nkey Enter\nshot show\n" + legend +
                colour_map + LEAVE + "shot back\n" + LEAVE);
        ASSERT_EQ(r.status, 0) << e.name << r.err;
        std::vector<std::string> shots = {"summary", "solver", "calculator", "question", "show"};
        if (!e.starts_with_colour_map) shots.push_back("colour-map");
        shots.push_back("back");
        std::vector<std::string> takers;
        for (const std::string &s : p.traced("shot")) takers.push_back(s.substr(0, s.find(' ')));
        std::vector<std::string> expected = {"SHELL.OVL", e.solver, "POSTCALC.OVL", "SHELL.OVL",
                                             "SHOW.OVL"};
        if (!e.starts_with_colour_map) expected.push_back("SHOW.OVL");
        expected.push_back("SHELL.OVL");
        EXPECT_EQ(takers, expected) << e.name;
        for (const std::string &shot : shots)
            compare_or_make(dir + "/" + shot + ".png",
                            std::string("example-") + e.name + "-" + shot);
    }
}

// The stress example: Solve runs STRFEM and then STRCALC, which leave the
// strains in the results; asked to show them, SHELL queues STRVIEW, which
// starts with the deformed shape; the script then shows von Mises as a colour
// map and the stress tensors with the displacement vectors.
TEST(Examples, StressExampleSolvesThroughStrfemAndStrcalcToStrview) {
    shell_package p(std::vector<std::string>{});
    for (const char *program : {"STRFEM.OVL", "STRCALC.OVL", "STRVIEW.OVL"}) p.install(program);
    const std::string dir = p.work + "/plate";
    fs::copy(fs::path(KARVO_SOURCE_DIR) / "examples" / "plate", dir);
    run_spec spec;
    spec.argv = {p.bin + "/karvo", "plate.pbm"};
    write_text_file(p.events, std::string("key Alt-R\nkey Enter\nkey Enter\nshot shape\n") +
                                  "key v\nkey s\nkey m\nkey i\nkey Esc\nshot mises\nkey Enter\n"
                                  "key v\nkey m\nkey t\nkey v\nkey Esc\nshot tensors\n" +
                                  LEAVE + LEAVE);
    spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + p.events, "KARVO_TRACE=" + p.trace,
                "KARVO_MACHINE="};
    spec.cwd = dir;
    run_result r = run_program(spec);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> starts;
    for (const std::string &s : p.traced("start")) starts.push_back(s.substr(0, s.find(' ')));
    EXPECT_EQ(starts, (std::vector<std::string>{"SHELL.OVL", "STRFEM.OVL", "STRCALC.OVL",
                                                "SHELL.OVL", "STRVIEW.OVL", "SHELL.OVL"}));
    EXPECT_EQ(p.traced("end"),
              (std::vector<std::string>{"SHELL.OVL 2", "STRFEM.OVL 0", "STRCALC.OVL 0",
                                        "SHELL.OVL 1", "STRVIEW.OVL 0", "SHELL.OVL 0"}));
    EXPECT_TRUE(any_contains(p.traced("message"), "Do you want to see the results?"));
    // Each node's pair and its three strains: 20 bytes per node.
    EXPECT_EQ(fs::file_size(dir + "/plate.res"), 44u + 20u * 247u);
    for (const char *shot : {"shape", "mises", "tensors"})
        compare_or_make(dir + "/" + shot + ".png", std::string("example-plate-") + shot);
}
