// STRVIEW's setup files: SHOW's header and contour records, then its
// thirteen scales and three grids; a round trip, damaged files and SHOW's
// files refused without a change, and STRVIEW's refused by SHOW; hostile
// values at every float, cut files, and saves that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostile_floats.h"
#include "lib/fpe.h"
#include "lib/stream.h"
#include "show/contour.h"
#include "show/picture.h"
#include "show/scales.h"
#include "show/setup.h"
#include "show/show_state.h"
#include "show/trace.h"
#include "show/zoom.h"
#include "strview/sv_grids.h"
#include "strview/sv_loaders.h"
#include "strview/sv_picture.h"
#include "strview/sv_records.h"
#include "strview/sv_setup.h"
#include "sv_harness.h"
#include "tests/support/io_fixtures.h"

namespace {

constexpr size_t HEADER = 43, EMPTY_CONTOUR = 20;

// A plate with a view that differs from the start-up one in every block.
void load_and_change(fx_dir &dir) {
    sv_load_plate(dir, "", {1e-3, 0}, 1e-3, 0, 0, 2e-4);
    layout_show_windows();  // the side window's view too
    show_record &s = show_state;
    s.layers = SV_LAYER_MAP | SV_LAYER_BOUNDARY | SV_LAYER_SHAPE | SV_LAYER_TENSORS;
    s.display_type = SV_SIGMA_Y;
    s.scales[SV_SIGMA_Y] = scale_slot{-5e5, 7e5, 1e5};
    s.scales[SV_UY] = scale_slot{0, 4e-4, 5e-5};
    ASSERT_TRUE(sv_set_grid(SV_GRID_SHAPE, 0.2, 300));
    ASSERT_TRUE(sv_set_grid(SV_GRID_TENSOR, 0.25, 2e-6));
    ASSERT_TRUE(sv_set_grid(SV_GRID_VECTOR, 0.05, 40));
}

// SHOW's bytes of the same view: its own tail.
std::vector<uint8_t> show_layout_bytes() {
    const setup_tail_hooks *own = setup_tail;
    setup_tail = nullptr;
    std::vector<uint8_t> b = setup_bytes();
    setup_tail = own;
    return b;
}

}  // namespace

TEST(StrviewSetup, SavedAndAppliedRestoresLayersScalesAndGrids) {
    fx_dir dir;
    load_and_change(dir);
    const std::vector<uint8_t> saved = setup_bytes();
    // The blocks after the contour records: 312 bytes of scales, three grids of 80.
    ASSERT_EQ(saved.size(), HEADER + EMPTY_CONTOUR + 312 + 3 * 80);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "KU 290");
    const grid_slot shape = sv_grid(SV_GRID_SHAPE), tensor = sv_grid(SV_GRID_TENSOR);

    // Back to the start-up view, then the file again.
    show_record &s = show_state;
    s.layers = SV_LAYER_SHAPE | SV_LAYER_BOUNDARY;
    s.display_type = SV_DISPLACEMENT;
    s.scales[SV_SIGMA_Y] = scale_slot{0, 1, 0.1};
    sv_default_scales();
    ASSERT_NE(setup_bytes(), saved);
    ASSERT_EQ(apply_setup_verdict(saved), SETUP_APPLIED);
    EXPECT_EQ(s.layers, SV_LAYER_MAP | SV_LAYER_BOUNDARY | SV_LAYER_SHAPE | SV_LAYER_TENSORS);
    EXPECT_EQ(s.display_type, SV_SIGMA_Y);
    EXPECT_DOUBLE_EQ(s.scales[SV_SIGMA_Y].maximum, 7e5);
    EXPECT_DOUBLE_EQ(s.scales[SV_UY].step, 5e-5);
    EXPECT_DOUBLE_EQ(sv_grid(SV_GRID_SHAPE).cell, shape.cell);
    EXPECT_DOUBLE_EQ(sv_grid(SV_GRID_SHAPE).scale, shape.scale);
    EXPECT_DOUBLE_EQ(sv_grid(SV_GRID_TENSOR).origin_y, tensor.origin_y);
    EXPECT_EQ(setup_bytes(), saved);
}

TEST(StrviewSetup, DamagedAndForeignFilesChangeNothing) {
    fx_dir dir;
    load_and_change(dir);
    const std::vector<uint8_t> good = setup_bytes();
    const size_t tail = HEADER + EMPTY_CONTOUR, grids = tail + 312;
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    const uint8_t minus_one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
    const std::vector<uint8_t> neg(minus_one, minus_one + 8), zero(8, 0);
    struct bad_case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<bad_case> bad = {
        {"layers beyond the six", patched(39, {0x40, 0})},
        {"display type 13", patched(41, {13, 0})},
        {"a scale maximum below its minimum", patched(tail + 8, neg)},
        {"a negative step", patched(tail + 12 * 24 + 16, neg)},
        {"a vector grid cell of 0", patched(grids + 16, zero)},
        {"a tensor factor of 0", patched(grids + 80 + 32, zero)},
        {"a negative user cell in a second slot", patched(grids + 160 + 40 + 24, neg)},
        {"a signalling NaN", patched(grids, {0, 0, 0, 0, 0, 0, 0xF4, 0x7F})},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const bad_case &c : bad) {
        EXPECT_EQ(apply_setup_verdict(c.bytes), SETUP_INVALID) << c.what;
        EXPECT_EQ(setup_bytes(), good) << c.what;
    }
    // A shape factor of 0 draws the shape undeformed: accepted.
    EXPECT_EQ(apply_setup_verdict(patched(grids + 160 + 32, zero)), SETUP_APPLIED);
    ASSERT_EQ(apply_setup_verdict(good), SETUP_APPLIED);

    // SHOW's file of the same view is SHOW's, and STRVIEW's is not SHOW's.
    const std::vector<uint8_t> show_file = show_layout_bytes();
    EXPECT_EQ(show_file.size(), HEADER + EMPTY_CONTOUR + SETUP_SHOW_TAIL);
    EXPECT_EQ(apply_setup_verdict(show_file), SETUP_FOREIGN);
    EXPECT_EQ(setup_bytes(), good);
    const setup_tail_hooks *own = setup_tail;
    setup_tail = nullptr;
    EXPECT_EQ(apply_setup_verdict(good), SETUP_FOREIGN);
    setup_tail = own;
    EXPECT_EQ(setup_bytes(), good);
}

namespace {

// A free fragment appended to the contour's last piece: a segment, or an arc
// with its centre and radius.
void add_free(float sx, float sy, float ex, float ey, float cx = 0, float cy = 0, float r = 0) {
    contour_fragment *f = append_contour_fragment();
    f->sx = sx, f->sy = sy, f->ex = ex, f->ey = ey;
    f->cx = cx, f->cy = cy, f->radius = r;
    f->flags = FRAG_FREE | FRAG_COMPLETE;
    f->start_ref = locate_model_point(&f->sx, &f->sy, show_state.snap_tolerance, false);
    f->end_ref = locate_model_point(&f->ex, &f->ey, show_state.snap_tolerance, false);
}

// The plate in the unit (metres or millimetres) with every layer but the
// colour map on and a contour of a segment and an arc (all lengths given in
// metres).
void load_hostile_plate(fx_dir &dir, int unit) {
    harness_screen("");
    contour_reset();
    fx_problem p =
        sv_problem({sv_linear_region("m", sv_isotropic(1e9f, 0.25f), {1e-3, 0}, 1e-3, 0, 0, 2e-4)},
                   0, 0, 8, 4);
    p.unit = unit;
    p.map = [](double u, double v) { return fx_point{u * 0.25, v * 0.25}; };
    fx_files f = fx_write_problem(p, dir.path, "plate");
    sv_harness_load(f.pbm);
    harness_layout();
    layout_show_windows();
    sv_default_scales();
    const float k = unit ? 1000.0f : 1.0f;
    append_contour_piece();
    add_free(0.5f * k, 0.25f * k, 1.5f * k, 0.25f * k);
    add_free(1.5f * k, 0.25f * k, 1.5f * k, 0.75f * k, 1.5f * k, 0.5f * k, 0.25f * k);
    finish_contour_piece(contour.first);
    update_contour_totals();
    show_state.layers =
        SV_LAYER_BOUNDARY | SV_LAYER_SHAPE | SV_LAYER_VECTORS | SV_LAYER_TENSORS | SV_LAYER_MESH;
    show_state.display_type = SV_SIGMA_X;
}

// Draws the picture and takes every colour scale through the colour map's
// arithmetic (its bands over a triangle of the slot's range).
void draw_everything() {
    picture_recorder rec;
    rec.install();
    sv_draw_picture();
    for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
        select_scale_slot(t);
        double low, high;
        get_scale_range(&low, &high);
        const double mid = 0.5 * (low + high);
        triangle_nodes n = {triangle_node{0, 0, low, 0}, triangle_node{1, 0, mid, 1},
                            triangle_node{0, 1, high, 2}};
        triangle_band_polygons(n, [](int, int, const float *) {});
        colour_index(0.25 * low + 0.75 * high);
    }
    select_scale_slot(show_state.display_type);
}

// Where floats and doubles lie in a setup of one contour piece: the window
// rectangles and the fragments' floats (all lengths); the contour's totals and
// the tail's doubles.
planted_fields fields_of(const std::vector<uint8_t> &b, size_t fragments) {
    planted_fields f;
    for (size_t k = 0; k < 8; k++) f.lengths.push_back(7 + 4 * k);
    f.doubles = {43 + 4, 43 + 12, 63 + 2, 63 + 10};
    f.double_is_length.assign(4, false);
    for (size_t k = 0; k < fragments; k++)
        for (size_t at : {4, 8, 12, 16, 28, 32, 36}) f.lengths.push_back(83 + 40 * k + at);
    const size_t tail = 83 + 40 * fragments;
    for (size_t at = tail; at < b.size(); at += 8) {
        f.doubles.push_back(at);
        const size_t grid = at - tail >= 312 ? (at - tail - 312) % 40 / 8 : 4;
        f.double_is_length.push_back(grid < 4);  // origin x, y, cell, user cell
    }
    return f;
}

}  // namespace

// Each hostile pattern at every float and double of a setup, in metres and in
// millimetres, and the file cut at every length, under the floating-point
// traps (in a child): a NaN, an infinity, or a length beyond its bound is
// refused and changes nothing; whatever else is applied draws without a
// trap or a hang.
TEST(StrviewSetup, HostileValuesAreRefusedOrDrawn) {
    fx_dir scratch;
    const std::string failure = scratch.path + "/failure";
    for (int unit : {0, 1}) {
        int result = io_fixtures::run_in_child([&] {
            fx_dir dir;
            load_hostile_plate(dir, unit);
            fpe_install();
            const std::vector<uint8_t> good = setup_bytes();
            auto fails = [&](const std::string &what) {
                fx_write_file(failure, std::vector<uint8_t>(what.begin(), what.end()));
                return 1;
            };
            if (good.size() != 83 + 2 * 40 + SETUP_STRVIEW_TAIL) return fails("layout");
            const planted_fields fields = fields_of(good, 2);
            // verdict of one mutation; must_refuse: a refusal is required.
            auto check = [&](const std::vector<uint8_t> &b, bool must_refuse,
                             const std::string &what) {
                const double pick = show_state.pick_tolerance, snap = show_state.snap_tolerance;
                setup_verdict v = apply_setup_verdict(b);
                if (v != SETUP_APPLIED)
                    return setup_bytes() == good ? 0 : fails(what + ": refused but changed");
                if (must_refuse) return fails(what + ": applied");
                draw_everything();
                // A view of almost no extent leaves the tolerances at their floor,
                // which the good view's rescaling does not undo: they are put back,
                // and the good setup applied again with them.
                if (apply_setup_verdict(good) != SETUP_APPLIED) return fails(what + ": again");
                show_state.pick_tolerance = pick;
                show_state.snap_tolerance = snap;
                apply_setup_verdict(good);
                return 0;
            };
            return plant_every_pattern(good, fields, check) ? 1 : 0;
        });
        std::vector<uint8_t> why = fx_read_file(failure);
        EXPECT_EQ(result, 0) << "unit " << unit << ": " << std::string(why.begin(), why.end());
    }
}

// A shape grid whose origin lies where a double index no longer steps (-1e20,
// 1e30) is refused by the reader; set in memory all the same, its lines are
// counted in integers and the grid is drawn in finite time.
TEST(StrviewSetup, FarShapeGridOriginsAreRefusedAndDrawnInFiniteTime) {
    fx_dir dir;
    load_and_change(dir);
    const std::vector<uint8_t> good = setup_bytes();
    const size_t shape = HEADER + EMPTY_CONTOUR + 312 + 2 * 80;
    int16_t block = 0;
    while (!(show_state.blocks[block].flags & VB_ACTIVE)) block++;
    for (double origin : {-1e20, 1e30}) {
        for (size_t c = 0; c < 2; c++) {
            std::vector<uint8_t> b = good;
            stream_put_f64(&b[shape + 8 * c], origin);
            EXPECT_EQ(apply_setup_verdict(b), SETUP_INVALID) << origin;
            EXPECT_EQ(setup_bytes(), good) << origin;
        }
        grid_slot &g = strview_state.grids[SV_GRID_SHAPE][0];
        const grid_slot kept = g;
        g.origin_x = g.origin_y = origin;
        picture_recorder rec;
        rec.install();
        sv_page_in_block(block);
        EXPECT_EQ(draw_deformed_grid(block, 1), 1) << origin;
        g = kept;
    }
}

namespace {

// The status lines of the trace file.
std::vector<std::string> status_lines(const std::string &trace) {
    std::vector<uint8_t> bytes = fx_read_file(trace);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t kind = line.find(" status ");
        if (kind != std::string::npos) lines.push_back(line.substr(kind + 8));
        at = end + 1;
    }
    return lines;
}

// Options, Save Setup to path on the plate, in a child whose folder was made
// by prepare; the status lines after the save, or {"cannot set up"}.
std::vector<std::string> save_in_child(fx_dir &dir, const std::string &path,
                                       const std::function<bool()> &prepare) {
    const std::string trace = dir.path + "/trace";
    const std::string answer = dir.path + "/answer";
    int code = io_fixtures::run_in_child([&] {
        if (!prepare()) return io_fixtures::CHILD_CANNOT_SET_UP;
        fx_dir work;
        sv_load_plate(work, "text \"" + path + "\"\nkey Enter\n", {1e-3, 0}, 1e-3, 0, 0, 2e-4);
        layout_show_windows();
        setenv("KARVO_TRACE", trace.c_str(), 1);
        save_setup();
        unsetenv("KARVO_TRACE");
        return 0;
    });
    if (code != 0)
        return {code == io_fixtures::CHILD_CANNOT_SET_UP ? "cannot set up"
                                                         : "exit " + std::to_string(code)};
    return status_lines(trace);
}

}  // namespace

// A save that fails names what failed and why, and leaves the old file whole:
// a disk that is full when the setup is written, a folder that cannot be
// written into.
TEST(StrviewSetup, FailedSavesSayWhatFailedAndWhy) {
    fx_dir dir;
    const std::string full = dir.path + "/full", locked = dir.path + "/locked";
    mkdir(full.c_str(), 0755);
    mkdir(locked.c_str(), 0755);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    std::vector<std::string> status = save_in_child(dir, full + "/view.sst", [&] {
        if (!io_fixtures::mount_small_tmpfs(full, 64)) return false;
        fx_write_file(full + "/view.sst", old);
        io_fixtures::fill_disk(full);
        return true;
    });
    if (status == std::vector<std::string>{"cannot set up"}) GTEST_SKIP() << "no small tmpfs";
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "!Cannot write file " + full + "/view.sst: the disk is full");

    fx_write_file(locked + "/view.sst", old);
    status = save_in_child(dir, locked + "/view.sst",
                           [&] { return io_fixtures::mount_read_only(locked); });
    if (status == std::vector<std::string>{"cannot set up"}) GTEST_SKIP() << "no bind mount";
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(),
              "!Cannot open file " + locked + "/view.sst: the file system is read-only");
    EXPECT_EQ(fx_read_file(locked + "/view.sst"), old);
}
