// The scan fill: concave polygons, contours along a slit or a bridge, discs,
// clipping to the view, write modes, second colours and far points.
#include <cmath>

#include "lib/error.h"
#include "lib/poly_fill.h"
#include "platform/conv_memory.h"
#include "tests/draw/draw_fixture.h"

class fill_test : public draw_test {
protected:
    // The screen after the platform's even-odd fill of the pixel contour in
    // colour 15, clipped to the view: the reference the scan fill must match.
    std::vector<uint8_t> platform_fill(const std::vector<gfx_point> &points) {
        gfx_clear_screen();
        gfx_set_colour(15);
        gfx_fill_polygon(points.data(), static_cast<int>(points.size()));
        std::vector<uint8_t> shot = screen_copy();
        gfx_clear_screen();
        return shot;
    }

    // The scan fill of the pixel contour, given as world edges.
    std::vector<uint8_t> scan_fill(const std::vector<gfx_point> &points, int mode = GFX_SET) {
        scanfill_state s;
        scanfill_begin(&s);
        for (size_t i = 0; i < points.size(); i++) {
            gfx_point p = points[i], q = points[(i + 1) % points.size()];
            scanfill_add_world_edge(&s, wx(p.x), wy(p.y), wx(q.x), wy(q.y));
        }
        scanfill_draw(&s, mode, 15, 15);
        return screen_copy();
    }
};

TEST_F(fill_test, a_concave_pentagon_keeps_the_span_right_of_its_notch) {
    // The bottom side is notched up to (300, 150): from that row down, every
    // row crosses the two notch edges at one x before they part.
    std::vector<gfx_point> pentagon = {{200, 100}, {400, 100}, {400, 300}, {300, 150}, {200, 300}};
    std::vector<uint8_t> expected = platform_fill(pentagon);
    std::vector<uint8_t> got = scan_fill(pentagon);
    EXPECT_EQ(differences(expected, got), 0);
    EXPECT_EQ(pixel(350, 150), 15);  // right of the notch's tip
    EXPECT_EQ(pixel(300, 150), 15);
    EXPECT_EQ(pixel(300, 200), 0);  // inside the notch
    EXPECT_EQ(pixel(399, 250), 15);
    EXPECT_EQ(pixel(200, 200), 0);  // the left edge's pixel belongs to the left
    // fill_world_polygon (five vertices: the scan fill) gives the same.
    gfx_clear_screen();
    world_vertex v[5];
    for (int i = 0; i < 5; i++)
        v[i] = {static_cast<float>(wx(pentagon[i].x)), static_cast<float>(wy(pentagon[i].y))};
    fill_world_polygon(15, 15, 5, v);
    EXPECT_EQ(differences(expected, screen_copy()), 0);
}

TEST_F(fill_test, a_slit_traversed_twice_leaves_the_square_whole) {
    std::vector<gfx_point> slit = {{200, 100}, {300, 100}, {300, 200}, {300, 100},
                                   {400, 100}, {400, 300}, {200, 300}};
    scan_fill(slit);
    int lit = 0;
    for (int y = 100; y < 300; y++)
        for (int x = 201; x <= 400; x++) lit += pixel(x, y) == 15;
    EXPECT_EQ(lit, 200 * 200);
    EXPECT_EQ(count_lit(), 200 * 200);
}

TEST_F(fill_test, a_bridged_hole_is_left_empty) {
    // Outer square, a bridge down to the hole, round the hole, back up.
    std::vector<gfx_point> contour = {{200, 100}, {300, 100}, {300, 150}, {250, 150},
                                      {250, 250}, {350, 250}, {350, 150}, {300, 150},
                                      {300, 100}, {400, 100}, {400, 300}, {200, 300}};
    std::vector<uint8_t> outer = platform_fill({{200, 100}, {400, 100}, {400, 300}, {200, 300}});
    std::vector<uint8_t> hole = platform_fill({{250, 150}, {350, 150}, {350, 250}, {250, 250}});
    std::vector<uint8_t> got = scan_fill(contour);
    for (size_t i = 0; i < got.size(); i++) {
        int expected = outer[i] && !hole[i] ? 15 : 0;
        ASSERT_EQ(got[i], expected) << "pixel " << i % 640 << ", " << i / 640;
    }
    EXPECT_EQ(pixel(300, 120), 15);  // the bridge leaves no gap
    EXPECT_EQ(pixel(301, 120), 15);
    EXPECT_EQ(pixel(300, 200), 0);  // the hole
}

TEST_F(fill_test, a_disc_as_a_polygon_matches_the_platform_fill) {
    std::vector<gfx_point> disc;
    for (int i = 0; i < 72; i++) {
        double a = i * 2 * M_PI / 72;
        disc.push_back({static_cast<int32_t>(std::lround(350 + 120 * std::cos(a))),
                        static_cast<int32_t>(std::lround(200 - 120 * std::sin(a)))});
    }
    std::vector<uint8_t> expected = platform_fill(disc);
    std::vector<uint8_t> got = scan_fill(disc);
    EXPECT_EQ(differences(expected, got), 0);
    EXPECT_NEAR(count_lit(), M_PI * 120 * 120, 0.01 * M_PI * 120 * 120);
}

TEST_F(fill_test, polygons_sharing_an_edge_in_xor_mode_leave_no_doubled_pixels) {
    // Two quadrilaterals meeting along a slanted edge, and their union.
    std::vector<gfx_point> a = {{150, 100}, {320, 100}, {280, 300}, {150, 300}};
    std::vector<gfx_point> b = {{320, 100}, {500, 100}, {500, 300}, {280, 300}};
    std::vector<uint8_t> both = platform_fill({{150, 100}, {500, 100}, {500, 300}, {150, 300}});
    scan_fill(a, GFX_XOR);
    std::vector<uint8_t> got = scan_fill(b, GFX_XOR);
    EXPECT_EQ(differences(both, got), 0);
}

TEST_F(fill_test, spans_are_clipped_to_the_view) {
    // A quadrilateral reaching past the left, top and bottom of the view.
    select_window(nullptr);  // a clip as wide as the screen: only the fill clips
    gfx_clear_screen();
    std::vector<gfx_point> quad = {{20, 10}, {400, 20}, {420, 460}, {40, 400}};
    scan_fill(quad);
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            bool in_view = x >= 100 && x <= 600 && y >= 50 && y <= 350;
            if (!in_view) {
                ASSERT_EQ(pixel(x, y), 0) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(pixel(100, 200), 15);  // the view's first column is filled, nothing left of it
    EXPECT_EQ(pixel(300, 50), 15);
    EXPECT_EQ(pixel(300, 350), 15);
}

TEST_F(fill_test, far_points_saturate_and_fill_the_view) {
    // A triangle with two vertices at 1e30: saturated, it covers the view right
    // of its left edge (x = 100) and above its bottom edge (y = 350).
    scanfill_state s;
    scanfill_begin(&s);
    scanfill_add_world_edge(&s, 0, 0, 1e30, 0);
    scanfill_add_world_edge(&s, 1e30, 0, 0, 1e30);
    scanfill_add_world_edge(&s, 0, 1e30, 0, 0);
    scanfill_draw(&s, GFX_SET, 15, 15);
    EXPECT_EQ(count_lit(), 500 * 300);
    EXPECT_EQ(pixel(101, 50), 15);
    EXPECT_EQ(pixel(600, 349), 15);
    EXPECT_EQ(pixel(100, 200), 0);
    // Non-finite points neither crash nor draw outside the view.
    gfx_clear_screen();
    select_window(nullptr);
    scanfill_begin(&s);
    scanfill_add_world_edge(&s, NAN, 0, 5, 5);
    scanfill_add_world_edge(&s, 5, 5, INFINITY, -INFINITY);
    scanfill_add_world_edge(&s, INFINITY, -INFINITY, NAN, 0);
    scanfill_draw(&s, GFX_SET, 3, 3);
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            if (x < 100 || x > 600 || y < 50 || y > 350) {
                ASSERT_EQ(pixel(x, y), 0);
            }
        }
    }
}

TEST_F(fill_test, write_modes_and_the_second_colour) {
    std::vector<gfx_point> quad = {{200, 100}, {300, 100}, {300, 200}, {200, 200}};
    struct {
        int mode, background, expected;
    } cases[] = {
        {GFX_SET, 6, 9},     {GFX_XOR, 6, 6 ^ 9}, {GFX_OR, 6, 6 | 9},
        {GFX_AND, 6, 6 & 9}, {7, 6, 9},  // an unknown mode is set
    };
    for (const auto &c : cases) {
        gfx_set_colour(c.background);
        gfx_fill_rect(100, 50, 600, 350);
        scanfill_state s;
        scanfill_begin(&s);
        for (int i = 0; i < 4; i++) scanfill_add_edge(&s, quad[i], quad[(i + 1) % 4]);
        scanfill_draw(&s, c.mode, 9, 9);
        EXPECT_EQ(pixel(250, 150), c.expected) << c.mode;
        EXPECT_EQ(pixel(200, 150), c.background) << c.mode;
    }
    // Second colour 12h: colour 2 through pattern 1 (88 22 ...) over colour 9.
    gfx_clear_screen();
    gfx_set_write_mode(GFX_XOR);
    gfx_set_line_style(0x00FF);
    build_polygon_edges(quad.data(), 4, 9, 0x12);
    EXPECT_EQ(gfx_write_mode(), GFX_XOR);  // the caller's state is kept
    EXPECT_EQ(gfx_line_style(), 0x00FF);
    EXPECT_TRUE(gfx_fill_is_solid());
    gfx_set_write_mode(GFX_SET);
    for (int y = 100; y < 200; y++) {
        for (int x = 201; x <= 300; x++) {
            bool dot = (window_fill_patterns[1][y & 7] >> (7 - (x & 7))) & 1;
            ASSERT_EQ(pixel(x, y), dot ? 2 : 9) << x << ", " << y;
        }
    }
}

TEST_F(fill_test, a_failed_allocation_raises_out_of_memory_and_leaks_nothing) {
    std::vector<gfx_point> quad = {{200, 100}, {300, 100}, {300, 200}, {200, 200}};
    uint32_t live = conv_memory_live_blocks();
    // Fail the first allocation, then the second, ... until the fill succeeds.
    for (uint32_t n = 1;; n++) {
        ASSERT_LT(n, 20u);
        conv_memory_fail_nth_allocation(n);
        int code = catch_error_code([&] {
            scanfill_state s;
            scanfill_begin(&s);
            for (int k = 0; k < 51; k++)  // enough edges to grow the array often
                for (int i = 0; i < 4; i++) scanfill_add_edge(&s, quad[i], quad[(i + 1) % 4]);
            scanfill_draw(&s, GFX_XOR, 15, 15);
        });
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        EXPECT_EQ(conv_memory_live_blocks(), live) << n;
        if (!fired) {
            EXPECT_EQ(code, NO_ERROR_RAISED);
            EXPECT_GE(n, 3u);  // the buckets, the edge array and a move of it
            break;
        }
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY) << n;
    }
    // Each row crosses 51 edges at x = 200 and 51 at x = 300: by parity the
    // square is inside once.
    EXPECT_EQ(pixel(250, 150), 15);
    EXPECT_EQ(pixel(200, 150), 0);
}
