// World-coordinate lines, markers, rectangles, exclusive-or drawing and the
// polygon fill of up to five vertices.
#include <cmath>

#include "tests/draw/draw_fixture.h"

using world_test = draw_test;

TEST_F(world_test, world_points_map_to_their_pixels_and_far_ones_saturate) {
    EXPECT_EQ(world_to_pixel(0, 0).x, 100);
    EXPECT_EQ(world_to_pixel(0, 0).y, 350);
    EXPECT_EQ(world_to_pixel(10, 6).x, 600);
    EXPECT_EQ(world_to_pixel(10, 6).y, 50);
    EXPECT_EQ(world_to_pixel(wx(333), wy(222)).x, 333);
    EXPECT_EQ(world_to_pixel(wx(333), wy(222)).y, 222);
    EXPECT_EQ(world_to_pixel(1e300, -1e300).x, 1 << 30);
    EXPECT_EQ(world_to_pixel(1e300, -1e300).y, 1 << 30);
    // A line to a far point is drawn, clipped, along its true direction.
    world_line(0, 3, 1e30, 3);
    EXPECT_EQ(count_lit(), 501);
    EXPECT_EQ(pixel(100, 200), 15);
    EXPECT_EQ(pixel(600, 200), 15);
    gfx_clear_screen();
    world_line(5, 3, 5, -1e300);  // the double form saturates into the float range
    EXPECT_EQ(count_lit(), 151);
}

TEST_F(world_test, a_line_wholly_beyond_one_side_is_not_drawn) {
    select_window(nullptr);  // clip to the whole screen: only the rejection can stop it
    struct {
        double x1, y1, x2, y2;
        int lit;  // pixels drawn
    } cases[] = {
        {-1, 3, -1.5, 4, 0},       // left of the view
        {11, -1, 12, 7, 0},        // right
        {2, -0.5, 8, -1, 0},       // below
        {2, 6.5, 8, 7, 0},         // above
        {-1, -1, 11, 7, 590},      // crossing the view: drawn, the platform clips to the screen
        {-0.01, 1, -0.01, 2, 51},  // within the pixel of widening: drawn
        {-1, 7, 11, -1, 590},      // beyond the left and then the right: drawn
    };
    for (const auto &c : cases) {
        gfx_clear_screen();
        world_moveto(c.x1, c.y1);
        world_lineto(c.x2, c.y2);
        EXPECT_EQ(count_lit(), c.lit) << c.x1 << " " << c.y1;
        // The pen always moves on.
        EXPECT_EQ(gfx_pen().x, world_to_pixel(c.x2, c.y2).x);
    }
    // The last point is the one just drawn to: a second line from there to the
    // left again is rejected too.
    gfx_clear_screen();
    world_line_f(-1, 3, -2, 3);
    world_lineto_f(-3, 4);
    EXPECT_EQ(count_lit(), 0);
}

TEST_F(world_test, markers_lie_inside_the_view_only) {
    struct {
        int style, lit;
    } cases[] = {{MARKER_PIXEL, 1}, {MARKER_PLUS, 5}, {MARKER_BLOCK, 9}, {7, 1}};
    for (const auto &c : cases) {
        gfx_clear_screen();
        set_marker_style(c.style);
        world_point_marker(5, 3);
        EXPECT_EQ(count_lit(), c.lit) << c.style;
        world_point_marker(10.01, 3);  // outside the world rectangle
        world_point_marker(5, -0.01);
        EXPECT_EQ(count_lit(), c.lit) << c.style;
    }
    EXPECT_EQ(set_marker_style(MARKER_PIXEL), MARKER_PIXEL);  // 7 meant 0
    gfx_clear_screen();
    world_rect(wx(200), wy(100), wx(250), wy(140));
    EXPECT_EQ(count_lit(), 2 * 51 + 2 * 39);
}

TEST_F(world_test, xor_lines_and_arcs_drawn_twice_leave_the_screen_as_it_was) {
    paint_background();
    select_window(&view_window);
    std::vector<uint8_t> before = screen_copy();
    gfx_set_colour(9);
    auto draw = [] {
        world_xor_line(1, 1, 9, 5);
        world_xor_line_mark(1, 5, 9, 1);
        world_moveto(2, 2);
        world_xor_lineto(3, 4);
        world_xor_lineto_mark(6, 2);
        world_xor_point(7, 3);
        win_xor_point(10, 10);
        win_xor_lineto(40, 20);
        win_xor_lineto_mark(80, 90);
        world_xor_arc(8, 3, 5, 6, 5, 3);        // a quarter circle
        world_xor_arc_mark(2, 1, 2, 1, 2, 3);   // a full circle
        world_xor_arc(0, 0, 1, 1e-7f, 0.5, 0);  // half a circle, ending near its start
    };
    draw();
    EXPECT_GT(differences(before, screen_copy()), 500);
    draw();
    EXPECT_EQ(differences(before, screen_copy()), 0);
    EXPECT_EQ(gfx_write_mode(), GFX_SET);
}

TEST_F(world_test, an_xor_arc_is_one_closed_chain_with_every_joint_lit_once) {
    // A full circle of radius 2 (100 pixels): every pixel of the chain is lit
    // once, so the lit pixels lie close to the circle, none is missing at a
    // joint, and together they go once round it.
    gfx_set_colour(15);
    world_xor_arc(7, 3, 7, 3, 5, 3);
    int lit = 0, far = 0;
    for (int y = 40; y <= 360; y++) {
        for (int x = 90; x <= 610; x++) {
            if (!pixel(x, y)) continue;
            lit++;
            double r = std::hypot(x - 350.0, y - 200.0);
            far += std::fabs(r - 100) > 1.5;
        }
    }
    EXPECT_EQ(far, 0);
    EXPECT_NEAR(lit, 4 * 100 * std::sqrt(2.0), 60);  // a digital circle's pixel count
    // Going round the circle in steps of a degree meets a lit pixel near every step.
    for (int k = 0; k < 360; k++) {
        double a = k * M_PI / 180;
        int cx = static_cast<int>(std::lround(350 + 100 * std::cos(a)));
        int cy = static_cast<int>(std::lround(200 - 100 * std::sin(a)));
        int near = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) near += pixel(cx + dx, cy + dy) != 0;
        EXPECT_GT(near, 0) << k;
    }
    EXPECT_EQ(pixel(450, 200), 15);  // the start (and end) pixel is lit
    // A quarter arc runs counter-clockwise: from the right to the top.
    gfx_clear_screen();
    world_xor_arc(7, 3, 5, 5, 5, 3);
    EXPECT_EQ(pixel(450, 200), 15);
    EXPECT_EQ(pixel(350, 100), 15);
    EXPECT_EQ(pixel(250, 200), 0);
    EXPECT_EQ(pixel(350, 300), 0);
}

TEST_F(world_test, polygons_of_up_to_five_vertices) {
    auto v = [](int x, int y) {
        return world_vertex{static_cast<float>(wx(x)), static_cast<float>(wy(y))};
    };
    // A triangle inside the view with both colours equal: one platform fill.
    world_vertex triangle[3] = {v(200, 100), v(400, 150), v(250, 300)};
    gfx_point tp[3] = {{200, 100}, {400, 150}, {250, 300}};
    gfx_fill_polygon(tp, 3);
    std::vector<uint8_t> expected = screen_copy();
    gfx_clear_screen();
    fill_world_polygon(15, 15, 3, triangle);
    EXPECT_EQ(differences(expected, screen_copy()), 0);

    // With a second colour the platform's triangle and the scan fill's
    // quadrilateral (the same triangle with a vertex twice) agree.
    for (int second : {0x03, 0x13, 0x53}) {
        gfx_clear_screen();
        fill_world_polygon(12, second, 3, triangle);
        std::vector<uint8_t> by_platform = screen_copy();
        EXPECT_GT(count_colour(3), 200) << second;
        gfx_clear_screen();
        world_vertex quad[4] = {triangle[0], triangle[1], triangle[1], triangle[2]};
        fill_world_polygon(12, second, 4, quad);
        EXPECT_EQ(differences(by_platform, screen_copy()), 0) << second;
    }
    EXPECT_EQ(gfx_colour(), 15);
    EXPECT_TRUE(gfx_fill_is_solid());

    // A triangle reaching out of the view goes to the scan fill, clipped to the view.
    select_window(nullptr);
    gfx_clear_screen();
    world_vertex out[3] = {v(50, 100), v(400, 20), v(300, 300)};
    fill_world_polygon(15, 15, 3, out);
    EXPECT_EQ(pixel(99, 100), 0);
    EXPECT_EQ(pixel(101, 100), 15);
    EXPECT_EQ(pixel(380, 49), 0);
    EXPECT_EQ(pixel(380, 51), 15);

    // Seven vertices: the first five are filled.
    select_window(&view_window);
    world_vertex seven[7] = {v(200, 100), v(400, 100), v(450, 200), v(400, 300),
                             v(200, 300), v(150, 330), v(120, 60)};
    gfx_clear_screen();
    fill_world_polygon(15, 15, 5, seven);
    expected = screen_copy();
    gfx_clear_screen();
    fill_world_polygon(15, 15, 7, seven);
    EXPECT_EQ(differences(expected, screen_copy()), 0);
    EXPECT_EQ(pixel(140, 200), 0);
}
