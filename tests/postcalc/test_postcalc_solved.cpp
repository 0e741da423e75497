// POSTCALC after FIELDLIN: on problems the solver solved, run alone and run
// by MONITOR after a SHELL that queued both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/postcalc/calc_fixture.h"
#include "tests/support/block_run.h"

namespace fs = std::filesystem;

namespace {

const std::string BIN = KARVO_BIN_DIR;
constexpr double EPSILON_0 = 8.854187817e-12;  // F/m

// A folder with karvo.ini naming case.pbm, and runs of the programs in it.
struct solved_dir {
    temp_dir dir{"karvo solved"};
    std::string path(const std::string &name) const { return dir.path + "/" + name; }

    solved_dir() { write_text_file(path("karvo.ini"), "[karvo]\nProblem=case.pbm\n"); }

    // Runs program alone with a block as SHELL leaves it; returns its status
    // and, for code 2, the block's message in err.
    run_result run(const std::string &program) {
        block_file_spec spec;
        spec.action_code = 33;
        const std::string block = path("block");
        EXPECT_TRUE(block_file_create(block, spec));
        run_result r = run_with_block(BIN + "/" + program, block, 0, 3,
                                      {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, dir.path);
        block_fields f;
        if (r.status == 2 && block_file_read(block, 0, &f)) r.err = f.message;
        return r;
    }
    // Writes the problem (without results) and runs FIELDLIN, then POSTCALC.
    bool solve(const fx_problem &p, const fx_model_info &m) {
        fx_write_problem(dir.path, "case", p, m, [](double, double) { return 0.0; });
        fs::remove(path("case.res"));
        run_result solver = run("FIELDLIN.OVL");
        EXPECT_EQ(solver.status, 0) << solver.err;
        run_result calc = run("POSTCALC.OVL");
        EXPECT_EQ(calc.status, 0) << calc.err;
        return solver.status == 0 && calc.status == 0;
    }
};

// The rewritten results pass the reader written from the file layouts alone
// (tests/postcalc/read_rewritten.py): sizes, counts, finite numbers.
bool independent_reader_accepts(const std::string &descriptor) {
    const std::string log = descriptor + ".log";
    std::string command = std::string("python3 ") + KARVO_REWRITTEN_READER + " '" + descriptor +
                          "' > '" + log + "' 2>&1";
    int status = std::system(command.c_str());
    std::vector<uint8_t> text = fx_read(log);
    EXPECT_EQ(status, 0) << std::string(text.begin(), text.end());
    return status == 0;
}

// Two layers of a plate capacitor: [0, w] x [0, h] below (permittivity e1),
// [0, w] x [h, 2h] above (e2), 2k x k cells each, every cell cut the same way;
// the bottom plate at 0 V, the top one at v.
constexpr double LAYER_W = 0.02, LAYER_H = 0.01;  // m

fx_problem two_layers(int k, double e1, double e2, double v) {
    const double w = LAYER_W, h = LAYER_H;
    fx_problem p;
    p.vertices = {{0, 0}, {w, 0}, {w, h}, {0, h}, {w, 2 * h}, {0, 2 * h}};
    p.faces = {{{0, 1, 2, 3}, 0}, {{3, 2, 4, 5}, 1}};
    p.labels = {{"lower", true, float(e1), float(e1)},
                {"upper", true, float(e2), float(e2)},
                {"ground"},
                {"plate"}};
    p.edge_labels[{0, 1}] = 2;
    p.edge_labels[{4, 5}] = 3;
    p.edge_laws = {{2, {0.0f}}, {3, {float(v)}}};
    p.default_divisions = k;
    p.divisions[{0, 1}] = p.divisions[{2, 3}] = p.divisions[{4, 5}] = 2 * k;
    p.uniform_diagonals = true;
    return p;
}

// Largest difference of the normal flux density D_y = e E_y across the
// interface, from its two sides, relative to the largest D_y there.
double interface_flux_mismatch(const fx_problem &p, const fx_model_info &m,
                               const std::vector<fx_record_node> &nodes) {
    const int e = fx_edge_index(m, 2, 3);
    EXPECT_TRUE(m.edge_interface[e]);
    double worst = 0.0, largest = 0.0;
    for (const fx_record_node &n : nodes) {
        if (m.nodes[n.node].kind != 1 || m.nodes[n.node].owner != e) continue;
        EXPECT_EQ(n.records.size(), 2u);
        double d[2];
        for (int side = 0; side < 2; side++) {
            const int face = m.edges[e].block[side] - 2;
            d[side] = p.labels[p.faces[face].label].kx * n.records[side].second;
        }
        worst = std::max(worst, std::fabs(d[0] - d[1]));
        largest = std::max({largest, std::fabs(d[0]), std::fabs(d[1])});
    }
    return worst / largest;
}

// Without charge the field of each layer is uniform and the solver's values
// exact: every record is its layer's field, the interface nodes have one of
// each side, the vertices where the interface meets the sides one per sector,
// and the normal flux density is the same from both sides.
TEST(Solved, ATwoLayerCapacitorGivesEachLayersFieldExactly) {
    const double e1 = 2.0 * EPSILON_0, e2 = 8.0 * EPSILON_0, v = 100.0;
    const double d = v / (LAYER_H / e1 + LAYER_H / e2);  // C/m^2
    const double field[2] = {-d / e1, -d / e2};          // E_y below and above
    fx_problem p = two_layers(3, e1, e2, v);
    solved_dir dir;
    fx_model_info m = fx_build(p);
    ASSERT_TRUE(dir.solve(p, m));
    std::vector<fx_record_node> nodes;
    ASSERT_TRUE(fx_read_rewritten(fx_read(dir.path("case.res")), m, &nodes));
    const double tolerance = 1e-5 * std::fabs(field[0]);
    auto layer_of = [&](std::pair<float, float> r) {
        EXPECT_NEAR(r.first, 0.0, tolerance);
        for (int layer = 0; layer < 2; layer++)
            if (std::fabs(r.second - field[layer]) < tolerance) return layer;
        ADD_FAILURE() << "a record of neither layer: " << r.second;
        return -1;
    };
    int sector_vertices = 0;
    for (const fx_record_node &n : nodes) {
        const fx_node &node = m.nodes[n.node];
        if (n.records.size() == 1) {
            EXPECT_EQ(layer_of(n.records[0]), node.y > LAYER_H + 1e-9 ? 1 : 0) << n.node;
            continue;
        }
        ASSERT_EQ(n.records.size(), 2u) << n.node;
        EXPECT_NEAR(node.y, LAYER_H, 1e-9);
        if (node.kind == 0) sector_vertices++;
        const int a = layer_of(n.records[0]), b = layer_of(n.records[1]);
        EXPECT_EQ(a + b, 1) << n.node;  // one of each layer
        if (node.kind == 1) {
            EXPECT_EQ(a, 0);  // side 0 of the interface edge lies below
        }
    }
    EXPECT_EQ(sector_vertices, 2);
    EXPECT_LT(interface_flux_mismatch(p, m, nodes), 1e-4);  // float values from the solver
}

// With a charge in the lower layer the field bends; the normal flux density
// still agrees across the interface, to 1 % on the finer mesh, and the
// mismatch falls with the spacing. The one-sided fits are first order:
// halving the spacing halves the mismatch as the spacing goes to 0 (measured
// factors 1.97 from k = 2 to 4, 2.00 from 4 to 8); held here to 1.8.
TEST(Solved, TwoLayerDielectricKeepsTheNormalFluxAcrossTheInterface) {
    double mismatch[2];
    for (int level = 0; level < 2; level++) {
        fx_problem p = two_layers(4 << level, 2.0 * EPSILON_0, 8.0 * EPSILON_0, 100.0);
        p.labels[0].source = 1e-6f;  // C/m^3
        fx_model_info m = fx_build(p);
        solved_dir d;
        ASSERT_TRUE(d.solve(p, m));
        std::vector<fx_record_node> nodes;
        ASSERT_TRUE(fx_read_rewritten(fx_read(d.path("case.res")), m, &nodes));
        mismatch[level] = interface_flux_mismatch(p, m, nodes);
    }
    EXPECT_LT(mismatch[1], 0.01) << "coarse " << mismatch[0];
    EXPECT_LT(mismatch[1], mismatch[0] / 1.8)
        << "coarse " << mismatch[0] << ", fine " << mismatch[1];
}

// MONITOR runs the solver and then the calculator that a SHELL queued on a
// bundled example, and starts SHELL again; both programs end with 0, and the
// results hold the derivatives in the layout the postprocessors read.
struct bundled_example {
    const char *name;
    const char *solver;
};

class MonitorOnExamples : public ::testing::TestWithParam<bundled_example> {};

TEST_P(MonitorOnExamples, RunTheSolverAndThenTheCalculator) {
    const bundled_example &e = GetParam();
    solved_dir d;
    for (auto &f : fs::directory_iterator(std::string(KARVO_SOURCE_DIR) + "/examples/" + e.name))
        fs::copy_file(f.path(), d.path(f.path().filename()));
    write_text_file(d.path("karvo.ini"), std::string("[karvo]\nProblem=") + e.name + ".pbm\n");
    // The package folder: karvo, SHELL as a stand-in, the real programs.
    const std::string bin = d.path("bin");
    fs::create_directories(bin);
    fs::copy_file(BIN + "/karvo", bin + "/karvo");
    fs::create_symlink(KARVO_STANDIN, bin + "/SHELL.OVL");
    for (const char *program : {e.solver, "POSTCALC.OVL"})
        fs::create_symlink(BIN + "/" + program, bin + "/" + program);
    const std::string script = d.path("script"), log = d.path("standin.log");
    write_text_file(script, "SHELL.OVL 1 action 33; token; slot 0 " + bin + "/" + e.solver +
                                " $ADDR; slot 1 " + bin +
                                "/POSTCALC.OVL $ADDR; handover; exit 2\nSHELL.OVL 2 exit 0\n");
    run_spec spec;
    spec.argv = {bin + "/karvo"};
    spec.env = {"KARVO_STANDIN_LOG=" + log, "KARVO_STANDIN_SCRIPT=" + script,
                "KARVO_VIDEO=headless", "KARVO_EVENTS="};
    spec.cwd = d.dir.path;
    run_result r = run_program(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = read_field_log(log);
    ASSERT_EQ(lines.size(), 2u);
    // SHELL's second start sees the calculator's 0 and both slots done.
    EXPECT_EQ(lines[1]["last"], "0");
    EXPECT_EQ(lines[1]["slot0"] + lines[1]["slot1"], "");
    EXPECT_TRUE(independent_reader_accepts(d.path(std::string(e.name) + ".pbm")));
}

INSTANTIATE_TEST_SUITE_P(Bundled, MonitorOnExamples,
                         ::testing::Values(bundled_example{"coax", "FIELDLIN.OVL"},
                                           bundled_example{"slab", "FIELDLIN.OVL"},
                                           bundled_example{"magnet", "FIELDLIN.OVL"},
                                           bundled_example{"microstrip", "FIELDLIN.OVL"},
                                           bundled_example{"capacitor", "FIELDHP.OVL"},
                                           bundled_example{"furnace", "HEATITER.OVL"},
                                           bundled_example{"electromagnet", "MAGNITER.OVL"}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
