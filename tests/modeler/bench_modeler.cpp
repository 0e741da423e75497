// Benchmark of MODELER's editor (a program, never run as a test): on the
// largest bundled example (microstrip) the time to load and draw the model
// as start-up does, to redraw it with its meshes, and to remove and build all
// meshes with the progress window, each the median of the repetitions, on a
// headless screen. Run from a Release build:
//   build/tests/bench_modeler [repetitions [example]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lib/screen_config.h"
#include "modeler/editor_state.h"
#include "modeler/file_menu.h"
#include "modeler/mesh_menu.h"
#include "model/mesh_store.h"
#include "modeler/model_draw.h"
#include "problem/descriptor.h"
#include "tests/support/headless_machine.h"

namespace {

double median_ms(int repetitions, const std::function<void()> &setup,
                 const std::function<void()> &body) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; i++) {
        setup();
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (!headless_machine_start() ||
        load_screen_config_file(std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg") != 0) {
        std::fprintf(stderr, "no headless screen\n");
        return 1;
    }
    layout_main_windows(0, 0, 1, 1);
    mesh_store_start();
    std::string name = argc > 2 ? argv[2] : "microstrip";
    std::string folder = std::string(KARVO_SOURCE_DIR) + "/examples/" + name + "/";
    problem_descriptor d;
    if (read_problem_descriptor((folder + name + ".pbm").c_str(), d) != 0) return 1;
    model_state *m = &modeler().model;
    model_init(m);
    install_model_drawing(m);
    m->length_factor = 1.0 / length_unit_factor(d.header.length_unit);
    auto load = [&] {
        m->file_name.clear();
        load_model_or_new(m, d.model_name);
    };
    double load_ms = median_ms(
        repetitions, [] {}, load);
    load();
    int32_t nodes = m->node_total;
    double draw_ms = median_ms(
        repetitions, [] {}, [&] { redraw_model(m); });
    // Every repetition starts from the model as read, its meshes removed, so
    // that each builds from the same records.
    int32_t built = 0;
    int failures = 0;
    double build_ms = median_ms(
        repetitions,
        [&] {
            load();
            remove_all_meshes(m);
        },
        [&] {
            failures += build_meshes(m, -1, true);
            built = m->node_total;
        });
    std::printf("%s, %d nodes stored, %d nodes built (%d failed), median of %d\n", name.c_str(),
                nodes, built, failures, repetitions);
    std::printf("  load and draw (start-up) %8.2f ms\n", load_ms);
    std::printf("  redraw with meshes       %8.2f ms\n", draw_ms);
    std::printf("  Build All                %8.2f ms\n", build_ms);
    model_free(m);
    return 0;
}
