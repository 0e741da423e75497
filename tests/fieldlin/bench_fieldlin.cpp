// Benchmark of the linear field solvers (a program, never run as a test).
//
// 1. The whole run: FIELDLIN.OVL at normal precision and FIELDHP.OVL at high
//    precision (the pairings SHELL makes) started headless on a problem,
//    beside FreeFem++'s whole run (read the same mesh, assemble, solve, write
//    the values) on the same mesh, run in turn with them.
// 2. The solve alone, in process: the levels' build and the conjugate
//    gradients of FIELDHP's sources at high precision, beside two references
//    on the same stiffness matrix assembled from the same element formulas
//    (triplets reserved): a direct sparse Cholesky (Eigen's SimplicialLDLT)
//    and Eigen's conjugate gradients with an incomplete Cholesky
//    preconditioner to the same relative residual, from about 50 to 500
//    nodes.
//
// The problem: a plate between electrodes at 0 and 100 V with a square
// inclusion of four times the permittivity. Run from a Release build:
//   build/tests/bench_fieldlin [repetitions] [nodes]
// With nodes (54, 99, 195, 342 or 500) only that row of the in-process table
// is run, without the whole runs: the form to run under a profiler.
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "solvers/common/field_element.h"
#include "solvers/common/field_iteration.h"
#include "solvers/common/field_levels.h"
#include "solvers/common/solver_frame.h"
#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/in_process_solve.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using clock_type = std::chrono::steady_clock;

namespace {

const float EPS0 = 8.854e-12f;  // the permittivity inclusion_box gives its air

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char *FREEFEM_SCRIPT =
    "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\nfespace Ph(Th, P0);\nVh u, v;\n"
    "Ph k = 8.854e-12 + (region == 2) * 3 * 8.854e-12;\n"
    "solve P(u, v) = int2d(Th)(k * (dx(u) * dx(v) + dy(u) * dy(v))) + on(LEFT, u = 0)"
    " + on(RIGHT, u = 100);\n"
    "{ ofstream f(\"values.txt\"); f.precision(17);\n"
    "  for (int i = 0; i < Vh.ndof; i++) f << u[][i] << endl; }\n";

// The script with the labels of the model edges on x = 0 and x = 1.
std::string freefem_script(const mesh_export::exported_mesh &m) {
    std::string left, right;
    for (size_t e = 0; e < m.edge_label.size(); e++) {
        if (m.edge_label[e] == 2) left += (left.empty() ? "" : ", ") + std::to_string(e + 1);
        if (m.edge_label[e] == 3) right += (right.empty() ? "" : ", ") + std::to_string(e + 1);
    }
    std::string s = FREEFEM_SCRIPT;
    s.replace(s.find("LEFT"), 4, left);
    s.replace(s.find("RIGHT"), 5, right);
    return s;
}

// The problem solved once by each program at its own precision (FIELDLIN
// normal, FIELDHP high), each in its own folder; then reps rounds of the two
// programs, FreeFem++ on the same mesh and FreeFem++'s empty script, in turn,
// each started directly. Prints the table and returns the node count.
size_t time_whole_runs(const field_run::problem &base, int reps) {
    field_run::runner lin_run, hp_run;
    field_run::problem lin = base, hp = base;
    lin.precision = 1;
    hp.precision = 2;
    field_run::outcome o = lin_run.solve(field_run::FIELDLIN, lin);  // writes the files
    if (o.status != 0) std::fprintf(stderr, "FIELDLIN failed: %s\n", o.message.c_str());
    o = hp_run.solve(field_run::FIELDHP, hp);
    if (o.status != 0) std::fprintf(stderr, "FIELDHP failed: %s\n", o.message.c_str());
    const mesh_export::exported_mesh m =
        mesh_export::prepare_freefem(lin_run.dir + "/p.mod", lin_run.dir, freefem_script);
    mesh_export::timing_samples fieldlin, fieldhp, freefem, startup;
    block_file_spec spec;
    spec.action_code = 33;
    for (int r = 0; r < reps; r++) {
        for (int which = 0; which < 2; which++) {
            const std::string &dir = which == 0 ? lin_run.dir : hp_run.dir;
            block_file_create(dir + "/block", spec);
            auto t0 = clock_type::now();
            run_result rr = run_with_block(
                field_run::program_path(which == 0 ? field_run::FIELDLIN : field_run::FIELDHP),
                dir + "/block", 0, 3, {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, dir);
            (which == 0 ? fieldlin : fieldhp).add(seconds_since(t0), rr.cpu_seconds);
            if (rr.status != 0) std::fprintf(stderr, "run failed: %d\n", rr.status);
        }
        mesh_export::freefem_run ff = mesh_export::run_freefem_script(lin_run.dir);
        if (!ff.ok) std::fprintf(stderr, "FreeFem++ failed: %s\n", ff.log.c_str());
        freefem.add(ff.wall, ff.cpu);
        ff = mesh_export::run_freefem_script(lin_run.dir, "empty.edp");
        startup.add(ff.wall, ff.cpu);
    }
    mesh_export::print_beside_freefem(
        {{"FIELDLIN (normal precision)", fieldlin}, {"FIELDHP (high precision)", fieldhp}}, freefem,
        startup);
    return m.nodes.size();
}

[[noreturn]] void bench_fatal(const char *message) {
    std::fprintf(stderr, "fatal: %s\n", message);
    std::exit(1);
}

// The levels and the iterations in process, on the problem in dir: the
// median time of both, and in *build the median time of the levels alone.
double time_in_process_solve(const std::string &dir, int reps, std::vector<float> *values,
                             double *build) {
    solver_set_fatal_hook(bench_fatal);
    std::vector<double> t, tb;
    for (int r = 0; r < reps; r++) {
        double seconds = 0, build_seconds = 0;
        *values = in_process::solve(dir, "bench.res", &seconds, nullptr, &build_seconds);
        t.push_back(seconds);
        tb.push_back(build_seconds);
    }
    *build = median(tb);
    return median(t);
}

struct direct_times {
    double assemble, factorise, solve;
    double iterative;  // incomplete Cholesky and its conjugate gradients
    int iterations;
    std::vector<double> x;
};

// The relative residual Eigen's conjugate gradients stop at: the square root
// of FIELDHP's stopping ratio, which compares squared preconditioned residuals.
const double ITERATIVE_TOLERANCE = 1e-11;

// The same matrix from the same formulas, Dirichlet nodes eliminated, by
// Eigen's sparse LDL^T, and by its conjugate gradients with an incomplete
// Cholesky preconditioner (the time of those two includes the assembly).
direct_times time_direct(const mesh_export::exported_mesh &m, int reps) {
    direct_times d{};
    const int n = int(m.nodes.size());
    std::vector<double> fixed(size_t(n), std::nan(""));
    for (const auto &sg : m.segments) {
        int l = m.edge_label[size_t(sg[2])];
        if (l == 2 || l == 3) fixed[size_t(sg[0])] = fixed[size_t(sg[1])] = l == 2 ? 0.0 : 100.0;
    }
    std::vector<double> ta, tf, ts, ti;
    for (int r = 0; r < reps; r++) {
        auto t0 = clock_type::now();
        std::vector<int> index(size_t(n), -1);
        int free_count = 0;
        for (int i = 0; i < n; i++)
            if (std::isnan(fixed[size_t(i)])) index[size_t(i)] = free_count++;
        std::vector<Eigen::Triplet<double>> trip;
        trip.reserve(12 * m.triangles.size());  // at most four per edge of each triangle
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(free_count);
        const field_kind kind{FIELD_ELECTROSTATICS, FIELD_PLANE};
        for (size_t t = 0; t < m.triangles.size(); t++) {
            double k = m.triangle_label[t] == 1 ? 4.0 * EPS0 : double(EPS0);
            field_material mat{k, k};
            (void)kind;
            const auto &tr = m.triangles[t];
            field_point p[3];
            for (int j = 0; j < 3; j++)
                p[j] = {m.nodes[size_t(tr[size_t(j)])].x, m.nodes[size_t(tr[size_t(j)])].y};
            double d2 = field_twice_area(p[0], p[1], p[2]);
            for (int j = 0; j < 3; j++) {
                int a = tr[size_t(j)], b = tr[size_t((j + 1) % 3)];
                double c = field_coupling(p[j], p[(j + 1) % 3], p[(j + 2) % 3], d2, mat);
                int ia = index[size_t(a)], ib = index[size_t(b)];
                if (ia >= 0) trip.emplace_back(ia, ia, c);
                if (ib >= 0) trip.emplace_back(ib, ib, c);
                if (ia >= 0 && ib >= 0) {
                    trip.emplace_back(ia, ib, -c);
                    trip.emplace_back(ib, ia, -c);
                } else if (ia >= 0) {
                    rhs[ia] += c * fixed[size_t(b)];
                } else if (ib >= 0) {
                    rhs[ib] += c * fixed[size_t(a)];
                }
            }
        }
        Eigen::SparseMatrix<double> K(free_count, free_count);
        K.setFromTriplets(trip.begin(), trip.end());
        ta.push_back(seconds_since(t0));
        auto t1 = clock_type::now();
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt;
        ldlt.compute(K);
        tf.push_back(seconds_since(t1));
        auto t2 = clock_type::now();
        Eigen::VectorXd x = ldlt.solve(rhs);
        ts.push_back(seconds_since(t2));
        auto t3 = clock_type::now();
        Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper,
                                 Eigen::IncompleteCholesky<double>>
            iccg;
        iccg.setTolerance(ITERATIVE_TOLERANCE);
        iccg.compute(K);
        Eigen::VectorXd xi = iccg.solve(rhs);
        ti.push_back(ta.back() + seconds_since(t3));
        d.iterations = int(iccg.iterations());
        if (iccg.info() != Eigen::Success) std::fprintf(stderr, "Eigen's CG did not converge\n");
        d.x.assign(size_t(n), 0.0);
        for (int i = 0; i < n; i++)
            d.x[size_t(i)] = index[size_t(i)] >= 0 ? x[index[size_t(i)]] : fixed[size_t(i)];
    }
    d.assemble = median(ta);
    d.factorise = median(tf);
    d.solve = median(ts);
    d.iterative = median(ti);
    return d;
}

}  // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int only_nodes = argc > 2 ? std::atoi(argv[2]) : 0;
    // The in-process solve polls the machine's keyboard and clock: headless.
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    if (only_nodes == 0 && !mesh_export::freefem_available())
        std::fprintf(stderr, "FreeFem++ is not installed\n");

    if (only_nodes == 0) {
        std::printf(
            "Whole runs, started directly (medians of %d rounds; ratios: medians of the\n"
            "rounds' ratios; FFwork: FreeFem++'s run less its start-up in the same round)\n",
            reps);
        {
            size_t nodes = time_whole_runs(field_run::inclusion_box(24, 19), reps);
            std::printf("(%zu nodes)\n", nodes);
        }
    }

    std::printf(
        "\nThe solve alone, in process (FIELDHP's sources, high precision) beside Eigen's\n"
        "SimplicialLDLT (assemble + factorise + solve = direct) and Eigen's conjugate\n"
        "gradients with an incomplete Cholesky (assembly included) on the same matrix\n"
        "(median of %d, milliseconds; ratios: the median of ours over theirs, run by run;\n"
        "levels: our build of the levels alone, the rest of levels+CG being the iterations)\n",
        reps);
    std::printf("%6s %6s %10s %10s %10s %10s %10s %8s %10s %6s %8s %10s %10s\n", "nodes", "steps",
                "levels+CG", "assemble", "factorise", "solve", "direct", "ratio", "IC+CG", "steps",
                "ratio", "max diff", "levels");
    // The grids and the node counts their meshes have.
    const int sizes[][3] = {{8, 5, 54}, {10, 8, 99}, {14, 12, 195}, {18, 17, 342}, {24, 19, 500}};
    for (const auto &sz : sizes) {
        if (only_nodes != 0 && sz[2] != only_nodes) continue;
        field_run::runner run;
        field_run::problem p = field_run::inclusion_box(sz[0], sz[1]);
        p.precision = 2;
        field_run::outcome o = run.solve(field_run::FIELDHP, p);
        if (o.status != 0) {
            std::fprintf(stderr, "FIELDHP failed: %s\n", o.message.c_str());
            continue;
        }
        // Ours and the references run in turn, and each ratio is the median of
        // the ratios of the pairs, so that a drift of the machine's speed
        // moves both sides alike.
        std::vector<float> ours;
        mesh_export::exported_mesh m;
        std::string reason;
        mesh_export::read_model_mesh(run.dir + "/p.mod", nullptr, &m, &reason);
        std::vector<double> t_ours_all, t_build, assemble, factorise, solve, iterative, to_direct,
            to_iterative;
        direct_times d{};
        for (int r = 0; r < reps; r++) {
            double build = 0;
            double t = time_in_process_solve(run.dir, 1, &ours, &build);
            d = time_direct(m, 1);
            t_ours_all.push_back(t);
            t_build.push_back(build);
            assemble.push_back(d.assemble);
            factorise.push_back(d.factorise);
            solve.push_back(d.solve);
            iterative.push_back(d.iterative);
            to_direct.push_back(t / (d.assemble + d.factorise + d.solve));
            to_iterative.push_back(t / d.iterative);
        }
        int steps = field_last_iteration().steps;
        double t_ours = median(t_ours_all);
        d.assemble = median(assemble);
        d.factorise = median(factorise);
        d.solve = median(solve);
        d.iterative = median(iterative);
        double diff = 0, scale = 0;
        for (size_t i = 0; i < ours.size() && i < d.x.size(); i++) {
            diff = std::max(diff, std::fabs(ours[i] - d.x[i]));
            scale = std::max(scale, std::fabs(d.x[i]));
        }
        double direct = d.assemble + d.factorise + d.solve;
        std::printf(
            "%6zu %6d %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f %10.3f %6d %8.2f %10.2e %10.3f\n",
            m.nodes.size(), steps, 1e3 * t_ours, 1e3 * d.assemble, 1e3 * d.factorise, 1e3 * d.solve,
            1e3 * direct, median(to_direct), 1e3 * d.iterative, d.iterations, median(to_iterative),
            diff / scale, 1e3 * median(t_build));
    }
    return 0;
}
