// HEATITER and MAGNITER run alone: what they refuse or give up, a problem
// with nothing to solve, a convection chunk in magnetostatic data, and the
// largest models the node limit allows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/fieldlin/field_run.h"
#include "tests/nonlinear/nonlinear_fixture.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using namespace field_run;

namespace {

using namespace nonlinear_fixture;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A plate 0 <= x <= 0.1, 0.05 high, nx by ny cells: "Left" at x = 0,
// "Right" at x = 0.1.
problem plate(int16_t type, int nx, int ny, const std::vector<chunk> &block,
              const std::vector<chunk> &left, const std::vector<chunk> &right) {
    problem p;
    p.type = type;
    p.precision = 1;
    p.model.m = rectangle_mesh(0, 0.1, nx, 0, 0.05, ny, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Plate", "Left", "Right"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 1;
        if (near(a.x, 0.1) && near(b.x, 0.1)) return 2;
        return -1;
    };
    p.data.blocks = {{"Plate", block}};
    p.data.edges = {{"Left", left}, {"Right", right}};
    return p;
}

// What the programs refuse: each run ends with code 2 and its message, and
// writes no results.
TEST(NonlinearProcess, Refusals) {
    const chunk k = material(1);
    struct refusal {
        const char *what;
        program which;
        problem p;
        std::string message;
    };
    // A heat source rising three times as fast with temperature as the
    // slab's first eigenvalue allows: no steady state, every step farther off.
    const double runaway = 3 * M_PI * M_PI / (0.1 * 0.1);
    refusal cases[] = {
        {"a thermal runaway", HEATITER,
         plate(2, 10, 2, {k, curve(20, {{{0, 1e4f, float(runaway), 0, 0}}})}, {law(0)}, {law(0)}),
         "Newton's process cannot converge"},
        {"a flux and nothing to take it", HEATITER,
         plate(2, 4, 2, {k}, {surface_source(1e3)}, {third_kind(300, 0, 0)}),
         "Not enough boundary conditions"},
        {"a curve of no point", HEATITER, plate(2, 4, 2, {curve(0, {})}, {law(0)}, {law(100)}),
         "Data file %s has invalid format"},
        {"a B-H curve not from B = 0", MAGNITER,
         plate(1, 4, 2, {curve(0, {{{0.1f, 0, 500, 0, 0}}})}, {law(0)}, {law(1e-3f)}),
         "Data file %s has invalid format"},
        {"a B-H curve of no initial slope", MAGNITER,
         plate(1, 4, 2, {curve(0, {{{0, 0, 0, 0, 0}}})}, {law(0)}, {law(1e-3f)}),
         "The block labelled 'Plate' has invalid material properties"},
        {"a negative radiation coefficient", HEATITER,
         plate(2, 4, 2, {k}, {law(0)}, {third_kind(300, 5, -1)}),
         "The edge labelled 'Right' has a negative convection coefficient"},
    };
    for (refusal &c : cases) {
        runner run;
        outcome o = run.solve(c.which, c.p);
        std::string expected = c.message;
        if (expected.find("%s") != std::string::npos)
            expected.replace(expected.find("%s"), 2,
                             run.dir + "/p" + (c.which == HEATITER ? ".dht" : ".dms"));
        EXPECT_EQ(o.status, 2) << c.what << o.err;
        EXPECT_EQ(o.message, expected) << c.what;
        EXPECT_FALSE(o.has_results) << c.what;
    }
}

// Data within every reader's bounds but extreme: each run ends with one of
// the package's messages (exit code 2), never with a floating-point trap
// (129 to 139) and never with results, whatever the build. Conductivities
// and reluctivities that a curve makes zero or negative are invalid
// materials; the rest fail in the levels or the iterations.
TEST(NonlinearProcess, ExtremeDataEndsWithAMessage) {
    const chunk k = material(1);
    const std::string invalid = "The block labelled 'Plate' has invalid material properties";
    struct extreme {
        const char *what;
        program which;
        problem p;
        std::string message;  // "" any of the package's messages of a failed solve
    };
    extreme cases[] = {
        {"a conductivity curve up to 1e20", HEATITER,
         plate(2, 4, 2, {curve(0, {{{0, 1, 0, 0, 0}}, {{50, 1e20f, 0, 0, 0}}})}, {law(0)},
               {law(100)}),
         ""},
        {"a conductivity of 0 at the start", HEATITER,
         plate(2, 4, 2, {curve(0, {{{0, 0, 1, 0, 0}}})}, {law(0)}, {law(0)}), invalid},
        {"a conductivity that -1e5 K makes negative", HEATITER,
         plate(2, 4, 2, {curve(0, {{{0, 1, 0.01f, 0, 0}}})}, {law(-1e5f)}, {law(0)}), invalid},
        {"-1e5 K beside radiation", HEATITER,
         plate(2, 4, 2, {k}, {law(-1e5f)}, {third_kind(0, 0, 1e3f)}), ""},
        {"a B-H point of a large negative H", MAGNITER,
         plate(1, 4, 2, {curve(0, {{{0, 0, 800, 0, 0}}, {{1e-3f, -1e25f, 800, 0, 0}}})},
               {law(0)}, {law(1e-3f)}),
         invalid},
        {"a B-H segment falling at a slope of 1e30", MAGNITER,
         plate(1, 4, 2, {curve(0, {{{0, 0, 800, 0, 0}}, {{1e-3f, 1, -1e30f, 0, 0}}})},
               {law(0)}, {law(1e-3f)}),
         invalid},
        {"a B-H segment of slope 1e30 and a strong current", MAGNITER,
         plate(1, 4, 2,
               {curve(0, {{{0, 0, 800, 0, 0}}, {{1, 800, 1e30f, 0, 0}}}), volume_source(1e15f)},
               {law(0)}, {law(0)}),
         ""},
        {"a B-H point of a large negative H at a slope of 1e30", MAGNITER,
         plate(1, 4, 2, {curve(0, {{{0, 0, 800, 0, 0}}, {{1e-3f, -1e20f, 1e30f, 0, 0}}})},
               {law(0)}, {law(1e-3f)}),
         ""},
    };
    const std::vector<std::string> failures = {
        "Solution is not finite", "Newton's process cannot converge", invalid,
        "No convergence after"};
    for (extreme &c : cases) {
        runner run;
        outcome o = run.solve(c.which, c.p);
        EXPECT_EQ(o.status, 2) << c.what << o.err;
        EXPECT_FALSE(o.has_results) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(o.message, c.message) << c.what;
            continue;
        }
        bool known = false;
        for (const std::string &f : failures) known = known || o.message.rfind(f, 0) == 0;
        EXPECT_TRUE(known) << c.what << ": " << o.message;
    }
}

// Nothing drives the field: the first correction is 0 and the zero
// potentials are written at once.
TEST(NonlinearProcess, NothingToSolveWritesTheZeroSolution) {
    runner run;
    problem p = plate(1, 6, 3, {curve(0, {{{0, 0, 800, 0, 0}}, {{1, 800, 900, 0, 0}}})}, {law(0)},
                      {law(0)});
    outcome o = run.solve(MAGNITER, p);
    ASSERT_SOLVED(o);
    for (float v : o.values) EXPECT_EQ(v, 0.0f);
}

// A convection chunk after a law in a magnetostatic edge label is skipped:
// its numbers do not take the places of the law's (A = 5e-3 + 0.02 x).
TEST(NonlinearProcess, MagnetostaticsSkipsConvectionChunks) {
    runner run;
    const chunk bh = curve(0, {{{0, 0, 800, 0, 0}}, {{1, 800, 800, 0, 0}}});
    problem p = plate(1, 6, 3, {bh}, {law(5e-3f, 0.02f), third_kind(1, 2, 3)},
                      {law(5e-3f, 0.02f), third_kind(1, 2, 3)});
    outcome o = run.solve(MAGNITER, p);
    ASSERT_SOLVED(o);
    for (size_t i = 0; i < p.model.m.points.size(); i++)
        EXPECT_NEAR(o.at_point[i], 5e-3 + 0.02 * p.model.m.points[i].x, 1e-8);
}

// The largest models fit the work store: one block of 500 nodes with a
// conductivity curve and radiation, and with a B-H curve.
TEST(NonlinearProcess, OneBlockOfFiveHundredNodes) {
    const chunk k = curve(0, {{{0, 10, 0.02f, 0, 0}}, {{1000, 30, 0.02f, 0, 0}}});
    const chunk bh = nonlinear_fixture::curve_chunk(0, nonlinear_fixture::saturating_iron());
    struct big {
        program which;
        problem p;
    } cases[] = {
        {HEATITER, plate(2, 24, 19, {k}, {law(900)}, {third_kind(300, 10, 5e-8f)})},
        {MAGNITER, plate(1, 24, 19, {bh, volume_source(3e7f)}, {law(0)}, {law(0)})},
    };
    for (big &c : cases) {
        runner run;
        outcome o = run.solve(c.which, c.p);
        ASSERT_SOLVED(o) << c.which;
        EXPECT_EQ(o.values.size(), 500u);
    }
}

// Esc during the outer iterations: "Solving process cancelled", exit code 1,
// and an older results file stays whole. A first run tells how long (in the
// virtual clock's milliseconds) the whole run takes; Esc comes at its middle.
TEST(NonlinearProcess, EscDuringTheOuterIterationsKeepsTheOldResults) {
    runner run;
    problem p =
        plate(1, 24, 19, {bh_chunk(saturating_iron()), volume_source(3e7f)}, {law(0)}, {law(0)});
    const std::string trace = run.dir + "/trace.log";
    outcome full = run.solve(MAGNITER, p, {"KARVO_TRACE=" + trace});
    ASSERT_SOLVED(full);
    int total = -1;  // the virtual time of the run's end
    {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (line.find(" end ") != std::string::npos) total = std::atoi(line.c_str());
    }
    ASSERT_GT(total, 20);
    write_text_file(run.dir + "/p.res", "old results");
    write_text_file(run.dir + "/events", "wait " + std::to_string(total / 2) + "\nkey Esc\n");
    std::remove(trace.c_str());
    outcome o = run.solve(MAGNITER, p,
                          {"KARVO_TRACE=" + trace, "KARVO_EVENTS=" + run.dir + "/events"}, true);
    EXPECT_EQ(o.status, 1) << o.err;
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("status Solving process cancelled"), std::string::npos);
    EXPECT_EQ(read_text_file(run.dir + "/p.res"), "old results");
}

}  // namespace
