// Benchmark of the nonlinear solvers (a program, never run as a test), each
// beside FreeFem++ solving the same weak form by Newton's method on the same
// mesh, from about 100 to 500 nodes:
// - MAGNITER on a saturating iron yoke beside a coil, plane, with the iron's
//   seven-point curve (whose spline overshoots, so that the reluctivity's
//   slope is limited at some of the solution's elements) and with the same
//   iron through fourteen points (a rising curve, the slope used in full);
// - HEATITER on a plate whose conductivity rises with the temperature
//   (k = 10 + 0.02 T), held at 500 K on one side and 100 K on the other.
// For each: the whole runs (the program started headless; FreeFem++ started
// directly, reading the mesh, iterating and writing the values; and
// FreeFem++'s empty script, its start-up alone), run in turn round by round
// (A B A B ...), wall and CPU time; the Newton steps of each, the solver's
// conjugate-gradient steps over all its outer steps, and the largest
// difference of the two solutions; per outer step the inner tolerance, the
// squared residual and the relative correction. Both stop when the correction's norm is
// within 1e-6 of the values' (normal precision: a squared ratio of 1e-12).
// Run from a Release build:
//   build/tests/bench_nonlinear [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/fieldlin/mesh_export.h"
#include "tests/nonlinear/in_process.h"
#include "tests/nonlinear/nonlinear_fixture.h"
#include "tests/support/block_run.h"

using clock_type = std::chrono::steady_clock;
using namespace nonlinear_fixture;

namespace {

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The FreeFem++ labels of the model edges whose label index is label.
std::string freefem_labels(const mesh_export::exported_mesh &m, int label) {
    std::string list;
    for (size_t e = 0; e < m.edge_label.size(); e++)
        if (m.edge_label[e] == label) list += (list.empty() ? "" : ", ") + std::to_string(e + 1);
    return list;
}

// One case: the problem solved once by the program; reps rounds of the
// program, FreeFem++'s script and its empty script in turn; then the steps,
// the difference of the solutions and the timing table.
void bench_case(field_run::program program, const char *name, const field_run::problem &p,
                const std::function<std::string(const mesh_export::exported_mesh &)> &script,
                const std::function<newton_report(const std::string &)> &in_process, int reps) {
    field_run::runner run;
    field_run::outcome o = run.solve(program, p);
    if (o.status != 0) {
        std::fprintf(stderr, "%s failed: %s\n", name, o.message.c_str());
        return;
    }
    const newton_report report = in_process(run.dir);
    const mesh_export::exported_mesh m =
        mesh_export::prepare_freefem(run.dir + "/p.mod", run.dir, script);
    mesh_export::timing_samples ours, freefem, startup;
    block_file_spec spec;
    spec.action_code = 33;
    for (int r = 0; r < reps; r++) {
        block_file_create(run.dir + "/block", spec);
        auto t0 = clock_type::now();
        run_result rr = run_with_block(field_run::program_path(program), run.dir + "/block", 0, 3,
                                       {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, run.dir);
        ours.add(seconds_since(t0), rr.cpu_seconds);
        if (rr.status != 0) std::fprintf(stderr, "run failed: %d\n", rr.status);
        mesh_export::freefem_run ff = mesh_export::run_freefem_script(run.dir);
        if (!ff.ok) std::fprintf(stderr, "FreeFem++ failed: %s\n", ff.log.c_str());
        freefem.add(ff.wall, ff.cpu);
        ff = mesh_export::run_freefem_script(run.dir, "empty.edp");
        startup.add(ff.wall, ff.cpu);
    }
    std::vector<double> values;
    mesh_export::read_freefem_values(run.dir, &values);
    int ff_steps = -1;
    std::ifstream(run.dir + "/steps.txt") >> ff_steps;
    double diff = 0, scale = 0;
    for (size_t i = 0; i < values.size() && i < o.values.size(); i++) {
        diff = std::max(diff, std::fabs(double(o.values[i]) - values[i]));
        scale = std::max(scale, std::fabs(values[i]));
    }
    std::printf("\n%s, %zu nodes: Newton steps %d (FreeFem++ %d), CG steps %d, "
                "largest difference %.2e of the largest value\n",
                name, m.nodes.size(), report.outer_steps, ff_steps, report.inner_steps,
                scale > 0 ? diff / scale : diff);
    std::printf("  per outer step: inner tolerance, squared residual, relative correction\n");
    for (size_t k = 0; k < report.relatives.size(); k++)
        std::printf("  %2zu  %9.2e  %9.2e  %9.2e\n", k + 1, report.inner_tolerances[k],
                    report.residuals[k], report.relatives[k]);
    std::printf("  step  inner tol   residual^2  relative\n");
    for (size_t k = 0; k < report.relatives.size(); k++)
        std::printf("  %4zu  %9.2e  %9.2e  %9.2e\n", k + 1, report.inner_tolerances[k],
                    report.residuals[k], report.relatives[k]);
    mesh_export::print_beside_freefem({{name, ours}}, freefem, startup);
}

// The heat plate: nx by ny cells over 0.1 x 0.1 m, "Left" (label index 1) on
// x = 0 at 500 K, "Right" (2) on x = 0.1 at 100 K, insulated along y.
field_run::problem heat_plate(int nx, int ny) {
    using namespace field_fixture;
    const double w = 0.1;
    field_run::problem p;
    p.type = 2;
    p.precision = 1;
    p.model.m = rectangle_mesh(0, w, nx, 0, w, ny, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Plate", "Left", "Right"};
    p.model.edge_label = [w](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 1;
        if (std::fabs(a.x - w) < 1e-9 && std::fabs(b.x - w) < 1e-9) return 2;
        return -1;
    };
    // k = 10 + 0.02 T through (0, 10) and (1000, 30), straight on.
    chunk k = curve(0, {{{0, 10, 0.02f, 0, 0}}, {{1000, 30, 0.02f, 0, 0}}});
    p.data.blocks = {{"Plate", {k}}};
    p.data.edges = {{"Left", {law(500)}}, {"Right", {law(100)}}};
    return p;
}

}  // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    if (!mesh_export::freefem_available()) {
        std::fprintf(stderr, "FreeFem++ is not installed\n");
        return 1;
    }
    std::printf("Whole runs, started directly (medians of %d rounds; ratios: medians of the\n"
                "rounds' ratios; FFwork: FreeFem++'s run less its start-up in the same round)\n",
                reps);
    const float current = 8e7f;
    const int sizes[][2] = {{10, 8}, {14, 12}, {17, 16}, {20, 18}, {24, 18}};
    const struct {
        const char *name;
        std::vector<curve_segment> iron;
    } curves[] = {{"MAGNITER", saturating_iron()}, {"MAGNITER rising", rising_iron()}};
    for (const auto &c : curves)
        for (const auto &sz : sizes) {
            field_run::problem p = yoke(false, bh_chunk(c.iron), current, sz[0], sz[1]);
            p.precision = 1;
            bench_case(
                field_run::MAGNITER, c.name, p,
                [&](const mesh_export::exported_mesh &m) {
                    return freefem_newton_script(c.iron, current, freefem_labels(m, 3), 1e-6);
                },
                magnetic_in_process, reps);
        }
    const int heat_sizes[][2] = {{9, 9}, {13, 13}, {17, 17}, {19, 19}, {21, 21}};
    for (const auto &sz : heat_sizes) {
        bench_case(
            field_run::HEATITER, "HEATITER", heat_plate(sz[0], sz[1]),
            [&](const mesh_export::exported_mesh &m) {
                return freefem_heat_newton_script(10, 0.02, freefem_labels(m, 1), 500,
                                                  freefem_labels(m, 2), 100, 1e-6);
            },
            heat_in_process, reps);
    }
    return 0;
}
