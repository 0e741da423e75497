/*
 * Prepares a working folder with a bundled example, runs the editor there on an event script, and
 * judges the files it leaves. Model files are checked in two ways: by raw bytes at fixed offsets,
 * without the editor's code, or in process through its own reader and checker. Screenshots are
 * compared with stored pictures, and solved potentials with a closed form. The helpers report
 * trouble through a return value, a thrown exception or a gtest failure, depending on the
 * function.
 */
#include "modeler_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "model/model_file.h"
#include "tests/fieldlin/field_fixture.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/support/png_read.h"

namespace fs = std::filesystem;

modeler_package::modeler_package() : shell_package({"POSTCALC.OVL", "SHOW.OVL"}) {
    install("MODELER.OVL");
    install("FIELDLIN.OVL");
}

std::string modeler_package::example(const std::string &name) {
    // A misspelt example name throws here, since the folder cannot be opened. Overwriting lets a
    // second call restore files that a run has changed.
    for (const auto &entry : fs::directory_iterator(fs::path(KARVO_SOURCE_DIR) / "examples" / name))
        fs::copy_file(entry.path(), work + "/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    write_text_file(work + "/karvo.ini", "[karvo]\nProblem=" + name + ".pbm\n");
    return name + ".pbm";
}

run_result modeler_package::run_modeler(const std::string &script, const std::string &cwd,
                                        const std::vector<std::string> &env) {
    write_text_file(events, script);
    block_file_spec spec;
    spec.action_code = 18;
    if (!block_file_create(block_file(), spec)) throw std::runtime_error("no block file");
    std::vector<std::string> all = {"KARVO_EVENTS=" + events, "KARVO_MACHINE="};
    all.insert(all.end(), env.begin(), env.end());
    return run_with_block(bin + "/MODELER.OVL", block_file(), 0, 3, headless_env(all, trace),
                          cwd.empty() ? work : cwd);
}

std::string file_bytes(const std::string &path) {
    return read_text_file(path);
}

long model_node_total(const std::string &path) {
    std::string b = file_bytes(path);
    if (b.size() < 64) return -1;
    // The step through unsigned char keeps bytes of 0x80 and above from being sign-extended. The
    // total is little-endian: bytes 2C 01 00 00 give 300.
    auto byte = [&](int i) { return static_cast<unsigned long>(static_cast<unsigned char>(b[i])); };
    return static_cast<long>(byte(50) | byte(51) << 8 | byte(52) << 16 | byte(53) << 24);
}

std::string model_without_stamp(const std::string &path) {
    std::string b = file_bytes(path);
    // Zeros replace the four bytes instead of removing them, so later offsets and the length still
    // count in a comparison.
    if (b.size() >= 10) b.replace(6, 4, 4, '\0');
    return b;
}

void expect_reference(const std::string &shot, const std::string &name) {
    fs::path ref = fs::path(KARVO_SOURCE_DIR) / "tests/modeler/ref" / (name + ".png");
    // The variable's mere presence counts, whatever its value; nothing is compared in that mode.
    if (std::getenv("KARVO_MAKE_REFERENCES")) {
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
        return;
    }
    rgb_image a, b;
    ASSERT_TRUE(read_png(shot, a)) << shot;
    ASSERT_TRUE(read_png(ref.string(), b)) << ref;
    if (a.pixels != b.pixels) {
        fs::path keep = fs::path(KARVO_TEST_BIN_DIR) / ("modeler-" + name + ".png");
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << name << " differs from " << ref << ", see " << keep;
    }
}

int read_and_check_model(const std::string &path, double factor) {
    model_state m;
    model_init(&m);
    m.length_factor = factor;
    m.file_name = path;
    int faults = read_model_file(&m) == 0 ? model_check(&m) : -1;
    model_free(&m);
    return faults;
}

// The largest difference between the solved potential and the closed form
// U(r) = 100 ln(3.5 / r) / ln(3.5) of the coax over the nodes of its mesh.
double coax_error(const std::string &model, const std::string &results) {
    mesh_export::exported_mesh mesh;
    std::string reason;
    if (!mesh_export::read_model_mesh(
            model, [](int label) { return label >= 0; }, &mesh, &reason)) {
        ADD_FAILURE() << reason;
        return INFINITY;
    }
    std::vector<float> values;
    // Values and nodes are paired by index below, so their counts must agree. The infinity
    // returned otherwise also fails any tolerance the caller sets.
    if (!field_fixture::read_results(results, &values) || values.size() != mesh.nodes.size()) {
        ADD_FAILURE() << "results of " << values.size() << " values for " << mesh.nodes.size()
                      << " nodes";
        return INFINITY;
    }
    double worst = 0;
    for (size_t i = 0; i < values.size(); i++) {
        double r = std::hypot(mesh.nodes[i].x, mesh.nodes[i].y) * 1000.0;  // mm
        // This gives 100 at r = 1, about 44.7 at r = 2 and 0 at r = 3.5.
        double u = 100.0 * std::log(3.5 / r) / std::log(3.5);
        worst = std::max(worst, std::fabs(values[i] - u));
    }
    return worst;
}
