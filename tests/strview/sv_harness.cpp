/*
 * Drives the viewer's loading sequence inside the test process and builds the byte chunks and
 * regions that its fixture problems are made of. A load starts with a reset, so state left by an
 * earlier test does not carry over, and a fatal message leaves as a thrown exception. The chunk
 * builders return raw bytes that can be joined and handed to a region, which pairs them with a
 * linear displacement field and its matching constant strains. Regions then go into a problem,
 * which is written to disk and loaded back through the same sequence.
 */
#include "sv_harness.h"

#include <cstdlib>
#include <cstring>

#include "lib/bigstore.h"
#include "lib/fpe.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "strview/sv_grids.h"
#include "strview/sv_loaders.h"
#include "strview/sv_picture.h"
#include "strview/sv_records.h"
#include "strview/sv_setup.h"
#include "strview/sv_table.h"
#include "strview/sv_thermal.h"
#include "strview/sv_view_menu.h"
#include "strview/sv_xy_plot.h"

static void sv_harness_fatal(const std::string &message) {
    throw show_fatal(message);
}

void sv_harness_reset() {
    fpe_install();
    // The final 0 keeps a KARVO_VIDEO value already set in the environment; headless is only the
    // default.
    setenv("KARVO_VIDEO", "headless", 0);
    strview_state_reset();
    bigstore_reset();
    set_fatal_hook(sv_harness_fatal);
    sv_install_picture_hooks();
    sv_install_table_hooks();
    sv_install_setup_hooks();
    sv_install_xy_plot_hooks();
}

void sv_harness_load(const std::string &pbm) {
    sv_harness_reset();
    show_read_problem_descriptor(pbm.c_str());
    // Both files are opened before the model is read, so a missing results file is reported before
    // any model data is loaded.
    xfile model = xftry_open(show_state.model_path.c_str(), "rb");
    if (!model) throw show_fatal("Unable to open file " + show_state.model_path);
    xfile results = xftry_open(show_state.results_path.c_str(), "rb");
    if (!results) throw show_fatal("Unable to open file " + show_state.results_path);
    read_model(model);
    sv_check_model_limits();
    sv_load_thermal_link(ini_get(INI_KARVO_SECTION, "Thermal"));
    activate_blocks();
    sv_select_class_tables();
    sv_load_results(model, results, nullptr);
}

std::string sv_harness_load_message(const std::string &pbm) {
    return harness_message_of(sv_harness_load, pbm);
}

// A chunk: size word (tag + data), tag word, floats.
static std::vector<uint8_t> chunk(int tag, std::initializer_list<float> values) {
    std::vector<uint8_t> b;
    auto put16 = [&](int v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t((v >> 8) & 0xFF));
    };
    // The size leaves out its own two bytes: two floats give 2 + 8 = 10, and the whole chunk takes
    // 12 bytes.
    put16(2 + 4 * int(values.size()));
    put16(tag);
    for (float f : values) {
        uint8_t raw[4];
        std::memcpy(raw, &f, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

std::vector<uint8_t> sv_elastic(float e1, float e2, float e3, float n12, float n13, float n23,
                                float g12) {
    return chunk(50, {e1, e2, e3, n12, n13, n23, g12});
}

std::vector<uint8_t> sv_isotropic(float e, float nu) {
    // The shear modulus follows from the other two: e = 1e9 and nu = 0.25 give 1e9 / 2.5 = 4e8.
    return sv_elastic(e, e, e, nu, nu, nu, e / (2 * (1 + nu)));
}

std::vector<uint8_t> sv_thermal(float a1, float a2, float a3, float dt) {
    return chunk(60, {a1, a2, a3, dt, 0});
}

std::vector<uint8_t> sv_allowable(float tensile, float compressive) {
    return chunk(90, {tensile, compressive});
}

std::vector<uint8_t> sv_join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

fx_region sv_linear_region(const std::string &label, std::vector<uint8_t> chunks,
                           std::array<double, 2> u0, double a, double b, double c, double d) {
    fx_region r;
    r.label = label;
    r.material.raw = std::move(chunks);
    r.material.present = !r.material.raw.empty();
    // Active only with an elastic chunk, found by walking the chunks.
    bool elastic = false;
    const std::vector<uint8_t> &raw = r.material.raw;
    // The bound keeps both header words readable. An elastic chunk of seven floats has size 30, so
    // the next one starts 32 bytes on.
    for (size_t k = 0; k + 4 <= raw.size();) {
        int size = raw[k] | raw[k + 1] << 8, tag = raw[k + 2] | raw[k + 3] << 8;
        if (tag == 50) elastic = true;
        // A size below 2 cannot even cover the tag, so the chunk boundaries after it are unknown
        // and the walk ends.
        if (size < 2) break;
        k += size_t(size) + 2;
    }
    r.material.raw_inactive = !elastic;
    // Captured by value, since the function objects outlive this call's arguments.
    r.displacement = [=](double x, double y) {
        return std::array<float, 2>{float(u0[0] + a * x + b * y), float(u0[1] + c * x + d * y)};
    };
    r.strain = [=](double, double) {
        // The shear is the tensor component, half the engineering strain; a pure rotation, b = -c,
        // gives zero.
        return std::array<float, 3>{float(a), float(d), float((b + c) / 2)};
    };
    return r;
}

fx_problem sv_problem(std::vector<fx_region> regions, int problem_class, int flags, int nx,
                      int ny) {
    fx_problem p;
    p.type = 4;
    p.problem_class = problem_class;
    p.flags = flags;
    p.nx = nx;
    p.ny = ny;
    p.map = [nx, ny](double u, double v) { return fx_point{u / nx, v / ny}; };
    p.regions = std::move(regions);
    return p;
}

void sv_load_plate(fx_dir &dir, const std::string &events, std::array<double, 2> u0, double a,
                   double b, double c, double d) {
    harness_screen(events);
    fx_problem p =
        sv_problem({sv_linear_region("m", sv_isotropic(1e9f, 0.25f), u0, a, b, c, d)}, 0, 0, 8, 4);
    // Replaces the unit-square map: 8 x 4 cells of 0.25 span 2 by 1.
    p.map = [](double u, double v) { return fx_point{u * 0.25, v * 0.25}; };
    fx_files f = fx_write_problem(p, dir.path, "plate");
    sv_harness_load(f.pbm);
    // Layout and scales come after the load, because the load begins by resetting the view state.
    harness_layout();
    sv_default_scales();
}
