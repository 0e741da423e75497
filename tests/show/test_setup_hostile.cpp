// SHOW's setup reader against hostile values: each pattern at every float and
// double of a setup, in metres and in millimetres, and the file cut at every
// length, under the floating-point traps; and the values the drawing cannot
// take (a colour step of 0, a tiny equal-value step or cell, a rectangle that
// the millimetre factor carries beyond the float range).
#include <gtest/gtest.h>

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
#include "show_harness.h"
#include "tests/support/io_fixtures.h"

namespace {

constexpr size_t FRAGMENTS = 83;  // header, contour header, one piece
constexpr size_t SCALES = 8 * 24, EQUILINES = 2 * 24;

// The unit square in two regions with U = 0.5 + 2 x - 3 y, in the unit, with
// equal-value lines and vectors on and a contour of a segment and an arc
// (lengths given in metres).
void load_square(fx_dir &dir, int unit) {
    harness_screen("");
    contour_reset();
    fx_problem p;
    p.unit = unit;
    p.cells.assign(16, 0);
    for (int j = 0; j < 4; j++)
        for (int i = 2; i < 4; i++) p.cells[size_t(j * 4 + i)] = 1;
    p.regions.push_back(fx_linear_region("a", 0.5, 2, -3, 2));
    p.regions.push_back(fx_linear_region("b", 0.5, 2, -3, 3));
    fx_files f = fx_write_problem(p, dir.path, "sq");
    harness_load(f.pbm);
    layout_show_windows();
    default_scales();
    const float k = unit ? 1000.0f : 1.0f;
    append_contour_piece();
    // A segment, then a counter-clockwise arc about (0.75, 0.5).
    const float ends[2][4] = {{0.25f, 0.75f, 0.75f, 0.25f}, {0.75f, 0.25f, 0.75f, 0.75f}};
    for (int n = 0; n < 2; n++) {
        contour_fragment *fr = append_contour_fragment();
        fr->sx = ends[n][0] * k, fr->sy = ends[n][1] * k;
        fr->ex = ends[n][2] * k, fr->ey = ends[n][3] * k;
        if (n == 1) fr->cx = 0.75f * k, fr->cy = 0.5f * k, fr->radius = 0.25f * k;
        fr->flags = FRAG_FREE | FRAG_COMPLETE;
        fr->start_ref = locate_model_point(&fr->sx, &fr->sy, show_state.snap_tolerance, false);
        fr->end_ref = locate_model_point(&fr->ex, &fr->ey, show_state.snap_tolerance, false);
    }
    finish_contour_piece(contour.first);
    update_contour_totals();
    show_state.layers = LAYER_EQUILINES | LAYER_VECTORS | LAYER_MESH;
}

// Draws the picture and takes every colour scale through the colour map's
// arithmetic (its bands over a triangle of the slot's range).
void draw_everything() {
    picture_recorder rec;
    rec.install();
    draw_picture();
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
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

// Refused, changing nothing, or applied and drawn; 0, or 1 after writing what
// failed to the file.
int refused_or_drawn(const std::vector<uint8_t> &good, const std::vector<uint8_t> &b,
                     bool must_refuse, const std::string &what, const std::string &failure) {
    auto fails = [&](const std::string &why) {
        std::string text = what + ": " + why;
        fx_write_file(failure, std::vector<uint8_t>(text.begin(), text.end()));
        return 1;
    };
    const double pick = show_state.pick_tolerance, snap = show_state.snap_tolerance;
    if (!apply_setup_bytes(b)) return setup_bytes() == good ? 0 : fails("refused but changed");
    if (must_refuse) return fails("applied");
    draw_everything();
    // A view of almost no extent leaves the tolerances at their floor, which
    // the good view's rescaling does not undo: they are put back, and the good
    // setup applied again with them.
    if (!apply_setup_bytes(good)) return fails("good refused");
    show_state.pick_tolerance = pick;
    show_state.snap_tolerance = snap;
    apply_setup_bytes(good);
    return 0;
}

}  // namespace

TEST(SetupHostile, HostileValuesAreRefusedOrDrawn) {
    fx_dir scratch;
    const std::string failure = scratch.path + "/failure";
    for (int unit : {0, 1}) {
        int result = io_fixtures::run_in_child([&] {
            fx_dir dir;
            load_square(dir, unit);
            fpe_install();
            const std::vector<uint8_t> good = setup_bytes();
            const size_t tail = FRAGMENTS + 2 * 40;
            if (good.size() != tail + SETUP_SHOW_TAIL) return 2;
            // Floats: the rectangles and the fragments' (all lengths); doubles:
            // the contour's totals and the tail (grid origins and cells are
            // lengths).
            planted_fields fields;
            fields.doubles = {47, 55, 65, 73};
            fields.double_is_length.assign(4, false);
            for (size_t k = 0; k < 8; k++) fields.lengths.push_back(7 + 4 * k);
            for (size_t k = 0; k < 2; k++)
                for (size_t at : {4, 8, 12, 16, 28, 32, 36})
                    fields.lengths.push_back(FRAGMENTS + 40 * k + at);
            for (size_t at = tail; at < good.size(); at += 8) {
                fields.doubles.push_back(at);
                size_t in_grids = at - tail;
                bool grid = in_grids >= SCALES + EQUILINES;
                fields.double_is_length.push_back(grid &&
                                                  (in_grids - SCALES - EQUILINES) % 40 < 32);
            }
            auto check = [&](const std::vector<uint8_t> &b, bool refuse, const std::string &what) {
                return refused_or_drawn(good, b, refuse, what, failure);
            };
            return plant_every_pattern(good, fields, check) ? 1 : 0;
        });
        std::vector<uint8_t> why = fx_read_file(failure);
        EXPECT_EQ(result, 0) << "unit " << unit << ": " << std::string(why.begin(), why.end());
    }
}

// Values the drawing cannot take are refused: a colour step of 0 under a
// range (the colour index divides by it), an equal-value step or a grid cell
// so small that a level or an index overflows, and a rectangle or grid value
// near the top of the range that the millimetre factor carries beyond it.
TEST(SetupHostile, ValuesTheDrawingCannotTakeAreRefused) {
    fx_dir scratch;
    const std::string failure = scratch.path + "/failure";
    int result = io_fixtures::run_in_child([&] {
        fx_dir dir;
        load_square(dir, 1);
        fpe_install();
        const std::vector<uint8_t> good = setup_bytes();
        const size_t tail = FRAGMENTS + 2 * 40, equal = tail + SCALES, grid = equal + EQUILINES;
        const uint64_t tiny = 0x01a56e1fc2f8f359u, top = 0x7fe1ccf385ebc8a0u;  // 1e-300, 1e308
        struct bad_value {
            const char *what;
            size_t at;
            uint64_t bits;
            int size;
        } cases[] = {
            {"colour step 0", tail + 16, 0, 8},
            {"equal-value step 1e-300", equal + 8, tiny, 8},
            {"grid cell 1e-300", grid + 16, tiny, 8},
            {"grid origin 1e308", grid, top, 8},
            {"rectangle at 3e38", 7 + 8, 0x7f61b1e6u, 4},
        };
        for (const bad_value &c : cases) {
            std::vector<uint8_t> b = good;
            if (c.size == 8)
                stream_put_u64(&b[c.at], c.bits);
            else
                stream_put_u32(&b[c.at], uint32_t(c.bits));
            if (refused_or_drawn(good, b, true, c.what, failure)) return 1;
        }
        return 0;
    });
    std::vector<uint8_t> why = fx_read_file(failure);
    EXPECT_EQ(result, 0) << std::string(why.begin(), why.end());
}
