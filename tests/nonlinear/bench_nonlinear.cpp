// Benchmark of the nonlinear solvers (a program, never run as a test):
// MAGNITER on a saturating iron yoke beside a coil, plane, from about 100 to
// 500 nodes, beside FreeFem++ solving the same weak form by Newton's method on
// the same mesh: the whole runs (the program started headless; FreeFem++
// reading the mesh, iterating and writing the values), the Newton steps of
// each, MAGNITER's conjugate-gradient steps over all its outer steps, and the
// largest difference of the two solutions. Both stop when the correction's
// norm is within 1e-6 of the values' (MAGNITER's normal precision: a squared
// ratio of 1e-12). Run from a Release build:
//   build/tests/bench_nonlinear [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    const std::vector<curve_segment> iron = saturating_iron();
    const float current = 8e7f;
    std::printf("Whole runs, median of %d (seconds); Newton steps; CG steps of MAGNITER\n", reps);
    std::printf("%6s %10s %10s %8s %8s %8s %8s %10s\n", "nodes", "MAGNITER", "FreeFem++", "ratio",
                "steps", "FF steps", "CG", "max diff");
    const int sizes[][2] = {{8, 6}, {12, 9}, {16, 12}, {20, 15}, {24, 18}};
    for (const auto &sz : sizes) {
        field_run::runner run;
        field_run::problem p = yoke(false, bh_chunk(iron), current, sz[0], sz[1]);
        p.precision = 1;
        field_run::outcome o = run.solve(field_run::MAGNITER, p);
        if (o.status != 0) {
            std::fprintf(stderr, "MAGNITER failed: %s\n", o.message.c_str());
            continue;
        }
        std::vector<double> ours_t, ff_t;
        for (int r = 0; r < reps; r++) {
            auto t0 = clock_type::now();
            run_result rr =
                run_with_block(field_run::program_path(field_run::MAGNITER), run.dir + "/block", 0,
                               3, {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, run.dir);
            ours_t.push_back(seconds_since(t0));
            if (rr.status != 0) std::fprintf(stderr, "run failed: %d\n", rr.status);
        }
        const newton_report report = magnetic_in_process(run.dir);
        mesh_export::exported_mesh m;
        std::string reason, log;
        mesh_export::read_model_mesh(run.dir + "/p.mod", nullptr, &m, &reason);
        mesh_export::write_freefem_mesh(m, run.dir + "/mesh.msh");
        std::string outer;
        for (size_t e = 0; e < m.edge_label.size(); e++)
            if (m.edge_label[e] == 3) outer += (outer.empty() ? "" : ", ") + std::to_string(e + 1);
        const std::string script = freefem_newton_script(iron, current, outer, 1e-6);
        std::vector<double> ff;
        for (int r = 0; r < reps; r++) {
            auto t0 = clock_type::now();
            if (!mesh_export::run_freefem(run.dir, script, &ff, &log))
                std::fprintf(stderr, "FreeFem++ failed: %s\n", log.c_str());
            ff_t.push_back(seconds_since(t0));
        }
        int ff_steps = -1;
        std::ifstream(run.dir + "/steps.txt") >> ff_steps;
        double diff = 0, scale = 0;
        for (size_t i = 0; i < ff.size() && i < o.values.size(); i++) {
            diff = std::max(diff, std::fabs(double(o.values[i]) - ff[i]));
            scale = std::max(scale, std::fabs(ff[i]));
        }
        const double a = median(ours_t), b = median(ff_t);
        std::printf("%6zu %10.4f %10.4f %8.3f %8d %8d %8d %10.2e\n", m.nodes.size(), a, b, a / b,
                    report.outer_steps, ff_steps, report.inner_steps, diff / scale);
    }
    return 0;
}
