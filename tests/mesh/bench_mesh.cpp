// Benchmark of the mesher (a program, never run as a test): the time to mesh
// a model of about 50 to 500 nodes, and how it grows with the node count.
//
// The model: a plate of 2 by 1 with a round hole, one block, so that every
// stage runs (bridging, splitting, the front, smoothing); its spacing is
// chosen for each node count. The geometry is built outside the timing; the
// time is that of mesh_block, the median of the repetitions. Run from a
// Release build:
//   build/tests/bench_mesh [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/mesh_store.h"
#include "model/mesher.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

std::string plate(double h) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "vertex a 0 0 spacing %g\nvertex b 2 0 spacing %g\nvertex c 2 1 spacing %g\n"
                  "vertex d 0 1 spacing %g\nedge a b\nedge b c\nedge c d\nedge d a\n"
                  "vertex p 0.85 0.5 spacing %g\nvertex q 0.35 0.5 spacing %g\n"
                  "edge p q arc 180\nedge q p arc 180\nblock 1.5 0.5 label plate\nnomesh\n",
                  h, h, h, h, 0.7 * h, 0.7 * h);
    return text;
}

int32_t plate_block(const model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (b != m->outer_block && k->owner < 0 && k->label >= 0) return b;
    }
    return -1;
}

// Meshes the plate of spacing h; the seconds taken, and the nodes made.
double mesh_plate(double h, int32_t *nodes) {
    fixture_model fm;
    fixture_problem p;
    if (!build_fixture(plate(h), &fm, &p).empty()) std::exit(1);
    auto start = std::chrono::steady_clock::now();
    int error = mesh_block(&fm.m, plate_block(&fm.m), nullptr);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *nodes = error == MESH_OK ? fm.m.node_total : -1;
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    int repetitions = argc > 1 ? std::atoi(argv[1]) : 21;
    mesh_store_start();  // as MODELER starts
    std::printf("%8s %8s %8s %12s %12s\n", "target", "spacing", "nodes", "ms (median)",
                "us per node");
    std::vector<std::pair<double, double>> points;
    for (int target : {50, 100, 150, 200, 300, 400, 500}) {
        // The largest spacing step down that stays within the target.
        double h = 1.0;
        int32_t nodes = 0;
        for (double trial = 1.0; trial > 0.005; trial *= 0.995) {
            int32_t n;
            mesh_plate(trial, &n);
            if (n < 0 || n > target) break;
            h = trial;
            nodes = n;
        }
        std::vector<double> times;
        for (int r = 0; r < repetitions; r++) {
            int32_t n;
            times.push_back(mesh_plate(h, &n));
        }
        std::sort(times.begin(), times.end());
        double t = times[times.size() / 2];
        std::printf("%8d %8.4f %8d %12.3f %12.2f\n", target, h, nodes, 1e3 * t, 1e6 * t / nodes);
        points.push_back({std::log(static_cast<double>(nodes)), std::log(t)});
    }
    // Growth: the slope of log time over log nodes, least squares.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = static_cast<double>(points.size());
    for (auto [x, y] : points) sx += x, sy += y, sxx += x * x, sxy += x * y;
    std::printf("time grows as nodes^%.2f\n", (n * sxy - sx * sy) / (n * sxx - sx * sx));
    return 0;
}
