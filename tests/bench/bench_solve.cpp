// Benchmark of the wait after the Solve key (a program, never run as a test):
// the bundled microstrip solved through the whole package, headless, as a
// user does it (Results > Solve in SHELL, FIELDLIN and POSTCALC queued, Yes to
// "Do you want to see the results?", SHOW's first picture), beside FreeFem++
// solving the same problem on the same mesh (started directly, reading the
// mesh, assembling, solving, writing the values) and FreeFem++'s empty script
// (its start-up alone), all in turn, round by round.
//
// The package's wait is the run with the solve less the run that only starts
// SHELL and leaves it, in the same round; it still holds leaving SHOW and one
// more start and exit of SHELL, so it is longer than what the user waits.
// Wall and CPU time (the package's CPU time is that of every program of the
// run). Run from a Release build:
//   build/tests/bench_solve [rounds]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fieldlin/mesh_export.h"
#include "tests/support/block_run.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const char *const LEAVE = "key Esc\nkey Enter\n";  // Esc, OK to the question to leave

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// FreeFem++'s script for the microstrip: the substrate (below y = 1.6 mm) of
// relative permittivity 4.4, air above; the strip at 1 V, the box's walls above
// the substrate, its top and the ground plane at 0, the substrate's sides free.
std::string microstrip_script(const mesh_export::exported_mesh &m) {
    const double top = 0.0016;
    std::string ground, strip;
    for (size_t e = 0; e < m.edge_label.size(); e++) {
        const std::array<int, 3> *seg = nullptr;
        for (const auto &s : m.segments)
            if (size_t(s[2]) == e) seg = &s;
        if (seg == nullptr) continue;
        const mesh_export::node a = m.nodes[size_t((*seg)[0])], b = m.nodes[size_t((*seg)[1])];
        const double x = (a.x + b.x) / 2, y = (a.y + b.y) / 2;
        const bool is_strip = near(y, top) && x > 0.005 && x < 0.007;
        const bool is_ground =
            near(y, 0) || near(y, 0.008) || ((near(x, 0) || near(x, 0.012)) && y > top);
        std::string *list = is_strip ? &strip : is_ground ? &ground : nullptr;
        if (list != nullptr) *list += (list->empty() ? "" : ", ") + std::to_string(e + 1);
    }
    return "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\nfespace Ph(Th, P0);\n"
           "Vh u, v;\nPh k = 8.85419e-12 * (y > 0.0016 ? 1 : 4.4);\n"
           "solve P(u, v) = int2d(Th)(k * (dx(u) * dx(v) + dy(u) * dy(v))) + on(" +
           ground + ", u = 0) + on(" + strip +
           ", u = 1);\n"
           "{ ofstream f(\"values.txt\"); f.precision(17);\n"
           "  for (int i = 0; i < Vh.ndof; i++) f << u[][i] << endl; }\n";
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (!mesh_export::freefem_available()) {
        std::fprintf(stderr, "FreeFem++ is not installed\n");
        return 1;
    }
    temp_dir top("karvo-bench-solve");
    const std::string work = top.path + "/microstrip";
    fs::copy(fs::path(KARVO_SOURCE_DIR) / "examples" / "microstrip", work);
    const std::string solve = top.path + "/solve.events", base = top.path + "/base.events";
    std::ofstream(solve) << "key Alt-R\nkey Enter\nkey Enter\n" << LEAVE << LEAVE;
    std::ofstream(base) << LEAVE;
    auto karvo = [&](const std::string &events) {
        run_spec spec;
        spec.argv = {KARVO_BIN_DIR "/karvo", "microstrip.pbm"};
        spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + events, "KARVO_TRACE=",
                    "KARVO_MACHINE="};
        spec.cwd = work;
        auto t0 = clock_type::now();
        run_result r = run_program(spec);
        double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
        if (r.status != 0) std::fprintf(stderr, "karvo ended with %d: %s\n", r.status,
                                        r.err.c_str());
        return std::make_pair(wall, r.cpu_seconds);
    };
    karvo(solve);  // the results exist from here on, as after any first solve

    const std::string ff_dir = top.path + "/freefem";
    fs::create_directory(ff_dir);
    const mesh_export::exported_mesh m =
        mesh_export::prepare_freefem(work + "/microstrip.mod", ff_dir, microstrip_script);
    if (m.nodes.empty()) return 1;

    mesh_export::timing_samples wait, freefem, startup;
    std::vector<double> whole;
    for (int r = -1; r < rounds; r++) {  // one warm-up round first
        auto solved = karvo(solve);
        auto left = karvo(base);
        mesh_export::freefem_run ff = mesh_export::run_freefem_script(ff_dir);
        if (!ff.ok) std::fprintf(stderr, "FreeFem++ failed: %s\n", ff.log.c_str());
        mesh_export::freefem_run ff0 = mesh_export::run_freefem_script(ff_dir, "empty.edp");
        if (r < 0) continue;
        wait.add(solved.first - left.first, solved.second - left.second);
        whole.push_back(solved.first);
        freefem.add(ff.wall, ff.cpu);
        startup.add(ff0.wall, ff0.cpu);
    }
    std::printf("The microstrip, %zu nodes, FIELDLIN at normal precision: the Solve key to\n"
                "SHOW's first picture (the solving run less a start-and-leave run of the same\n"
                "round), beside FreeFem++ on the same mesh; medians of %d rounds, ratios:\n"
                "medians of the rounds' ratios; FFwork: FreeFem++'s run less its start-up)\n",
                m.nodes.size(), rounds);
    mesh_export::print_beside_freefem({{"Solve key to the first picture", wait}}, freefem,
                                      startup);
    std::printf("%-34s %9.4f\n", "the whole solving run of karvo", mesh_export::median_of(whole));
    return 0;
}
