// STRVIEW's setup files: SHOW's header and contour records, then its
// thirteen scales and three grids; a round trip, damaged files and SHOW's
// files refused without a change, and STRVIEW's refused by SHOW.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "show/setup.h"
#include "show/show_state.h"
#include "show/zoom.h"
#include "strview/sv_grids.h"
#include "strview/sv_records.h"
#include "strview/sv_setup.h"
#include "sv_harness.h"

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
