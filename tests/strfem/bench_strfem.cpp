// Benchmark of the stress solver (a program, never run as a test).
//
// On the largest legal models (about 250 nodes in one block: a plate with a
// hole, a quarter annulus, a rectangle, a square):
// 1. the levels' build and the iterations in process, with the steps taken
//    and the work store's high-water mark (what the store must hold);
// 2. the whole run: STRFEM.OVL started headless, beside FreeFem++'s whole run
//    (read the same mesh, assemble, solve, write the values) on the same
//    mesh, and how far the two results lie apart; and FreeFem++'s empty
//    script, its start-up alone, run in the same rounds (wall and CPU time).
// Run from a Release build:
//   build/tests/bench_strfem [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "solvers/common/solver_frame.h"
#include "solvers/strfem/stress_data.h"
#include "solvers/strfem/stress_levels.h"
#include "solvers/strfem/thermal_link.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/strfem/stress_run.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using namespace stress_run;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A plate [0, w] x [0, h] of nx x ny cells held in x on x = 0 and in y on
// y = 0, pulled on x = w, labelled like the plate with a hole.
problem pulled(mesh m, double w) {
    problem p;
    p.model.m = std::move(m);
    p.model.region_label = {0};
    p.model.labels = {"Plate", "XSym", "YSym", "Pull"};
    p.model.edge_label = [w](point a, point b, int, int) {
        if (near(a.y, 0) && near(b.y, 0)) return 1;
        if (near(a.x, 0) && near(b.x, 0)) return 2;
        if (near(a.x, w) && near(b.x, w)) return 3;
        return -1;
    };
    p.data.blocks = {{"Plate", {moduli(2e11f, 0.3f)}}};
    p.data.edges = {{"XSym", {law_y(0)}}, {"YSym", {law_x(0)}}, {"Pull", {surface_force(1e8f, 0)}}};
    return p;
}

// A mesh held by its symmetry lines under pressure on its arc of radius r.
problem pressed(mesh m, double r) {
    problem p = pulled(std::move(m), 1.0);
    p.model.edge_label = [r](point a, point b, int, int) {
        if (near(a.y, 0) && near(b.y, 0)) return 1;
        if (near(a.x, 0) && near(b.x, 0)) return 2;
        if (near(std::hypot(a.x, a.y), r) && near(std::hypot(b.x, b.y), r)) return 3;
        return -1;
    };
    p.data.edges[2] = {"Pull", {pressure(1e8f)}};
    return p;
}

// A quarter disk of radius 0.1 in 12 rings graded towards its centre.
mesh quarter_disk() {
    std::vector<double> radii;
    for (int i = 1; i <= 12; i++)
        radii.push_back(0.1 * (std::pow(1.15, i) - 1) / (std::pow(1.15, 12) - 1));
    return disk_sector_mesh(radii, 0, M_PI / 2, 19, [](double, double) { return 0; });
}

[[noreturn]] void bench_fatal(const char *message) {
    std::fprintf(stderr, "fatal: %s\n", message);
    std::exit(1);
}

// The steps of the frame in process on the problem in dir.
stress_report in_process(const std::string &dir, double *seconds) {
    solver_set_fatal_hook(bench_fatal);
    solver_state s;
    s.limits = STRFEM_LIMITS;
    s.limits.work_store_capacity = 4000000;
    read_problem_descriptor(&s, (dir + "/p.pbm").c_str());
    xfile model = xfopen(s.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    stress_read_physical_data(&s);
    load_thermal_link(&s);
    stress_resolve_label_flags(&s);
    stress_check_mesh_and_conditions(&s);
    stress_check_dirichlet_conflicts(&s);
    stress_check_enough_conditions(&s);
    xfile results = xfopen((dir + "/bench.res").c_str(), "w+b");
    const auto t0 = clock_type::now();
    stress_build_levels(&s, model);
    stress_iterate_and_save(&s, results);
    *seconds = seconds_since(t0);
    xfclose(results);
    return stress_last_report();
}

}  // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The in-process solve polls the machine's keyboard and clock: headless.
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    struct model {
        const char *name;
        problem p;
        bool pressure_load = false;
    };
    std::vector<model> models = {
        {"plate with a hole 13 x 19", pulled(plate_with_hole(12, 18), 0.1)},
        {"quarter annulus 10 x 25",
         pressed(sector_mesh(0.1, 0.2, 9, 0, M_PI / 2, 24, [](double, double) { return 0; }), 0.1),
         true},
        {"quarter disk 1 + 12 x 20", pressed(quarter_disk(), 0.1), true},
        {"rectangle 25 x 10",
         pulled(rectangle_mesh(0, 0.24, 24, 0, 0.09, 9, [](double, double) { return 0; }), 0.24)},
        {"square 16 x 15 (mirrored)",
         pulled(rectangle_mesh(
                    0, 0.15, 15, 0, 0.14, 14, [](double, double) { return 0; }, true),
                0.15)},
    };
    for (model &md : models) md.p.precision = 2;
    std::printf("%-28s %6s %6s %6s %4s %10s %8s %10s %10s %10s %10s\n", "model", "nodes", "unkn",
                "steps", "reg", "store B", "buffer", "levels s", "STRFEM s", "FreeFem s",
                "rel diff");
    struct table {
        std::string name;
        mesh_export::timing_samples ours, freefem, startup;
    };
    std::vector<table> tables;
    for (model &md : models) {
        runner run;
        outcome o = run.solve(md.p);
        if (o.status != 0) {
            std::printf("%-28s STRFEM failed: %s\n", md.name, o.message.c_str());
            continue;
        }
        double t_levels = 0;
        const stress_report r = in_process(run.dir.dir, &t_levels);

        block_file_spec spec;
        spec.action_code = 33;
        // The load on label 3: a pull in x, or a pressure (a traction of -p
        // along the outward normal).
        mesh_export::prepare_freefem(
            run.dir.dir + "/p.mod", run.dir.dir, [&](const mesh_export::exported_mesh &m) {
                return freefem_elasticity(
                    m, {{2e11, 0.3}}, false, {{2, "ux = 0"}, {1, "uy = 0"}}, 3,
                    md.pressure_load ? "-1e8 * (N.x * vx + N.y * vy)" : "1e8 * vx");
            });
        const bool have_ff = mesh_export::freefem_available();
        // STRFEM, FreeFem++ and FreeFem++'s empty script in turn, each round.
        mesh_export::timing_samples ours, freefem, startup;
        for (int k = 0; k < reps; k++) {
            block_file_create(run.dir.dir + "/block", spec);
            auto t0 = clock_type::now();
            run_result rr = run_with_block(KARVO_BIN_DIR "/STRFEM.OVL", run.dir.dir + "/block", 0,
                                           3, {"KARVO_VIDEO=headless", "KARVO_EVENTS="},
                                           run.dir.dir);
            ours.add(seconds_since(t0), rr.cpu_seconds);
            if (have_ff) {
                mesh_export::freefem_run ff = mesh_export::run_freefem_script(run.dir.dir);
                if (!ff.ok) std::fprintf(stderr, "FreeFem++ failed: %s\n", ff.log.c_str());
                freefem.add(ff.wall, ff.cpu);
                ff = mesh_export::run_freefem_script(run.dir.dir, "empty.edp");
                startup.add(ff.wall, ff.cpu);
            }
        }
        std::vector<double> ff;
        if (have_ff) mesh_export::read_freefem_values(run.dir.dir, &ff);
        const double difference =
            ff.size() == o.values.size() ? relative_difference(ff, o.values) : -1;
        std::printf("%-28s %6zu %6d %6d %4d %10u %8d %10.4f %10.4f %10.4f %10.2e\n", md.name,
                    o.model.node_order.size(), r.unknowns, r.steps, r.regularised, r.store_bytes,
                    r.largest_buffer, t_levels, mesh_export::median_of(ours.wall),
                    mesh_export::median_of(freefem.wall), difference);
        if (have_ff) tables.push_back({md.name, ours, freefem, startup});
    }
    std::printf("\nWhole runs, started directly (medians of %d rounds; ratios: medians of the\n"
                "rounds' ratios; FFwork: FreeFem++'s run less its start-up in the same round)\n",
                reps);
    for (const table &t : tables) {
        std::printf("\n%s\n", t.name.c_str());
        mesh_export::print_beside_freefem({{"STRFEM (high precision)", t.ours}}, t.freefem,
                                          t.startup);
    }
}
