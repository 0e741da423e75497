// STRVIEW's picture through the recorder: the deformed outline, the shape
// grid and its half-open crossings, the tensor bars, and out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/input.h"
#include "lib/mem.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/show_state.h"
#include "strview/stress.h"
#include "strview/sv_grids.h"
#include "strview/sv_loaders.h"
#include "strview/sv_picture.h"
#include "strview/sv_records.h"
#include "sv_harness.h"

namespace {

// u = (1e-3 + 2e-3 x, -1e-3 y + 5e-4 x) over the unit square, loaded and laid out.
const double U0 = 1e-3, A = 2e-3, B = 0, C = 5e-4, D = -1e-3;

// Puts a problem on the screen in the order the picture needs: the screen first, then the model
// with its results, the layout, and last the default scales, which are taken from the loaded
// results. A custom problem replaces the unit square whole, and chunks is then ignored, so callers
// pass {}. The load is checked with EXPECT because gtest's ASSERT macros need a function returning
// void. The returned region_block gives the block number of each region.
fx_files load_square(fx_dir &dir, std::vector<uint8_t> chunks, fx_problem *custom = nullptr) {
    harness_screen("");
    fx_problem p =
        custom ? *custom
               : sv_problem({sv_linear_region("m", std::move(chunks), {U0, 0}, A, B, C, D)});
    fx_files f = fx_write_problem(p, dir.path, "pic");
    EXPECT_EQ(sv_harness_load_message(f.pbm), "");
    harness_layout();
    sv_default_scales();
    return f;
}

double length(const recorded_line &l) {
    return std::hypot(l.x2 - l.x1, l.y2 - l.y1);
}

}  // namespace

TEST(StrviewPicture, BoundaryAloneIsDrawnDeformedThenUndeformed) {
    fx_dir dir;
    load_square(dir, sv_isotropic(1e9f, 0.3f));
    // The lines are told apart by colour alone; with equal colours every line would count as
    // deformed.
    ASSERT_NE(colour_slots[SV_SLOT_DEFORMED_OUTLINE], colour_slots[SV_SLOT_OUTLINE]);
    // Installed after the load, so that the recorder holds only what the picture draws.
    picture_recorder rec;
    rec.install();
    show_state.layers = SV_LAYER_BOUNDARY;
    EXPECT_EQ(sv_draw_picture(), 1);
    const double s = sv_grid(SV_GRID_SHAPE).scale;
    EXPECT_GT(s, 0);
    std::vector<recorded_line> deformed, plain;
    for (const recorded_line &l : rec.lines) {
        if (l.colour == colour_slots[SV_SLOT_DEFORMED_OUTLINE]) {
            EXPECT_TRUE(plain.empty()) << "deformed after undeformed";
            deformed.push_back(l);
        } else if (l.colour == colour_slots[SV_SLOT_OUTLINE]) {
            plain.push_back(l);
        }
    }
    ASSERT_EQ(deformed.size(), plain.size());
    ASSERT_GT(plain.size(), 0u);
    // Both passes follow the outline in the same order, so line k of one is line k of the other.
    // Recorded ends are in model coordinates: the end (1, 0) has u = (3e-3, 5e-4) and must move to
    // (1 + 3e-3 s, 5e-4 s).
    for (size_t k = 0; k < plain.size(); k++) {
        const recorded_line &p = plain[k], &d = deformed[k];
        EXPECT_NEAR(d.x1, p.x1 + s * (U0 + A * p.x1 + B * p.y1), 1e-5);
        EXPECT_NEAR(d.y1, p.y1 + s * (C * p.x1 + D * p.y1), 1e-5);
        EXPECT_NEAR(d.x2, p.x2 + s * (U0 + A * p.x2 + B * p.y2), 1e-5);
    }
    EXPECT_FALSE(strview_state.deformed);
}

TEST(StrviewPicture, ShapeGridWithoutDeformationLiesOnTheUndeformedOne) {
    fx_dir dir;
    load_square(dir, sv_isotropic(1e9f, 0.3f));
    double cell, k;
    sv_get_grid(SV_GRID_SHAPE, &cell, &k);
    // A factor of 0 is valid for the shape grid alone, where it means no deformation; the other
    // two grids refuse it.
    ASSERT_TRUE(sv_set_grid(SV_GRID_SHAPE, cell, 0));
    EXPECT_FALSE(sv_set_grid(SV_GRID_VECTOR, cell, 0));
    EXPECT_FALSE(sv_set_grid(SV_GRID_TENSOR, cell, 0));
    EXPECT_FALSE(sv_set_grid(SV_GRID_SHAPE, 0, 1));
    EXPECT_FALSE(sv_set_grid(SV_GRID_SHAPE, 1e-9, 1));  // more lines than a picture holds
    picture_recorder rec;
    rec.install();
    show_state.layers = SV_LAYER_SHAPE | SV_LAYER_BOUNDARY;
    EXPECT_EQ(sv_draw_picture(), 1);
    double straight = 0, deformed = 0;
    const grid_slot &g = sv_grid(SV_GRID_SHAPE);
    for (const recorded_line &l : rec.lines) {
        if (l.colour == colour_slots[SV_SLOT_GRID_UNDEFORMED]) straight += length(l);
        if (l.colour != colour_slots[SV_SLOT_GRID_DEFORMED]) continue;
        deformed += length(l);
        // On a grid line: constant y or constant x at origin + j cell.
        bool horizontal = std::abs(l.y1 - l.y2) < 1e-9;
        double c = horizontal ? (l.y1 - g.origin_y) / g.cell : (l.x1 - g.origin_x) / g.cell;
        EXPECT_NEAR(c, std::round(c), 1e-6);
    }
    // Twenty lines each way across the unit square, clipped to it.
    EXPECT_NEAR(straight, 2 * 20, 1e-6);
    // Lying on grid lines does not rule out gaps or pieces drawn twice; the equal total length
    // does.
    EXPECT_NEAR(deformed, straight, 1e-6);
}

TEST(StrviewPicture, CrossingsAreHalfOpen) {
    fx_dir dir;
    // A diamond: the 2 x 2 grid turned by 45 degrees, corners (1, 0), (2, 1),
    // (1, 2), (0, 1); its boundary nodes lie on the lines y = 0.5, 1 and 1.5.
    fx_problem p = sv_problem({sv_linear_region("m", sv_isotropic(1e9f, 0.3f), {0, 0}, 0, 0, 0, 0)},
                              0, 0, 2, 2);
    p.map = [](double u, double v) { return fx_point{1 + (u - v) / 2, (u + v) / 2}; };
    fx_files f = load_square(dir, {}, &p);
    int16_t b = int16_t(f.region_block[0]);
    sv_page_in_block_boundary(b);
    double out[16];
    // With pass 'Y' the line is y = c and the crossings are x values; with 'X' it is x = c and
    // they are y values. They are expected in ascending order.
    struct line_case {
        char pass;
        double c;
        std::vector<double> crossings;
    };
    // A boundary segment counts its lower end but not its upper one. At y = 1 the corner (0, 1)
    // ends one segment and starts the next, yet gives one crossing. At y = 0 both segments start
    // at (1, 0), hence 1 twice; at y = 2 both end there, hence none.
    const line_case cases[] = {
        {'Y', 1.0, {0, 2}}, {'Y', 0.5, {0.5, 1.5}}, {'X', 1.5, {0.5, 1.5}},
        {'Y', 0.0, {1, 1}}, {'Y', 2.0, {}},         {'Y', 0.75, {0.25, 1.75}},
    };
    for (const line_case &c : cases) {
        int n = boundary_crossings(b, c.pass, c.c, out, 16);
        ASSERT_EQ(n, int(c.crossings.size())) << c.pass << c.c;
        for (int k = 0; k < n; k++) EXPECT_NEAR(out[k], c.crossings[size_t(k)], 1e-6);
    }
    // Along a side: the unit square's bottom line crosses only its two upright sides.
    fx_dir dir2;
    fx_files g = load_square(dir2, sv_isotropic(1e9f, 0.3f));
    // The second load replaced the diamond, so the boundary is paged in again before its crossings
    // are asked for. The bottom side has no height and counts nothing at y = 0; the upright sides
    // count their lower ends.
    sv_page_in_block_boundary(int16_t(g.region_block[0]));
    EXPECT_EQ(boundary_crossings(int16_t(g.region_block[0]), 'Y', 0.0, out, 16), 2);
    EXPECT_EQ(boundary_crossings(int16_t(g.region_block[0]), 'X', 0.25, out, 16), 2);
}

TEST(StrviewPicture, TensorBarsOfBothSigns) {
    fx_dir dir;
    // ex = 1e-3, ey = -1e-3 with nu = 0: sigma1 = E 1e-3 along x, sigma2 = -E 1e-3 along y.
    fx_problem p =
        sv_problem({sv_linear_region("m", sv_isotropic(1e9f, 0.0f), {0, 0}, 1e-3, 0, 0, -1e-3)});
    load_square(dir, {}, &p);
    picture_recorder rec;
    rec.install();
    show_state.layers = SV_LAYER_TENSORS;
    EXPECT_EQ(sv_draw_picture(), 1);
    const double s = sv_grid(SV_GRID_TENSOR).scale;
    int positive = 0, negative = 0;
    for (const recorded_line &l : rec.lines) {
        if (l.colour == colour_slots[SV_SLOT_BAR_POSITIVE]) {
            positive++;
            // With nu = 0 the stress is 1e9 * 1e-3 = 1e6, and a bar is that times the scale.
            EXPECT_NEAR(length(l), s * 1e6, s * 1e6 * 1e-4);
            EXPECT_NEAR(l.y1, l.y2, 1e-9);
        } else if (l.colour == colour_slots[SV_SLOT_BAR_NEGATIVE]) {
            negative++;
            EXPECT_NEAR(length(l), s * 1e6, s * 1e6 * 1e-4);
            EXPECT_NEAR(l.x1, l.x2, 1e-9);
        }
    }
    EXPECT_GT(positive, 0);
    // The stress is uniform, so each point drawn gives one bar of each sign.
    EXPECT_EQ(positive, negative);
}

TEST(StrviewPicture, OutOfMemoryAbandonsThePicture) {
    fx_dir dir;
    load_square(dir, sv_isotropic(1e9f, 0.3f));
    picture_recorder rec;
    rec.install();
    show_state.layers = SV_LAYER_SHAPE | SV_LAYER_BOUNDARY;
    // Take every byte the budget has left.
    std::vector<void *> taken;
    // Takes 1 MB pieces until one is refused, then halves the size, down to 16 bytes, so that only
    // scraps remain.
    for (uint32_t size = 1u << 20; size >= 16;) {
        void *p = mem_alloc(size);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    EXPECT_EQ(sv_draw_picture(), 0);
    EXPECT_TRUE(status_locked());
    EXPECT_FALSE(strview_state.deformed);
    for (void *p : taken) mem_free(p);
    // Drops what the abandoned picture recorded, so the lines checked below come from the second
    // drawing, which must work once the memory is back.
    rec.clear();
    EXPECT_EQ(sv_draw_picture(), 1);
    EXPECT_FALSE(rec.lines.empty());
}

TEST(StrviewPicture, EscDrawsTheOutlineAndEnds) {
    fx_dir dir;
    load_square(dir, sv_isotropic(1e9f, 0.3f));
    picture_recorder rec;
    rec.install();
    show_state.layers = SV_LAYER_SHAPE | SV_LAYER_BOUNDARY | SV_LAYER_VECTORS;
    // Queued before the drawing starts, so the picture finds Esc waiting when it first looks for
    // input.
    push_back_event(EV_ESC);
    EXPECT_EQ(sv_draw_picture(), 0);
    // The last lines drawn are the undeformed outline, and no arrow came.
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.back().colour, colour_slots[SV_SLOT_OUTLINE]);
    EXPECT_TRUE(rec.markers.empty());
    EXPECT_FALSE(strview_state.deformed);
}
