// The graphic cursor: steps and precision, points picked by keys and by the
// mouse, rectangles, and the exclusive-or helpers that must leave the screen
// as it was.
#include <cmath>

#include "lib/input.h"
#include "lib/menu.h"
#include "tests/draw/draw_fixture.h"

class cursor_test : public draw_test {
protected:
    // Differences above the status line, which the drag's prompts change.
    static int differences_above_status(const std::vector<uint8_t> &a) {
        std::vector<uint8_t> b = screen_copy();
        size_t end = static_cast<size_t>(status_window.y1) * 640;
        return differences(std::vector<uint8_t>(a.begin(), a.begin() + end),
                           std::vector<uint8_t>(b.begin(), b.begin() + end));
    }
    static void keys(std::initializer_list<const char *> names) {
        for (const char *n : names) key(n);
    }
};

TEST_F(cursor_test, steps_and_precision_follow_the_view) {
    struct {
        double x1, y1, x2, y2;
        int x_exponent, y_exponent;
        double coarse_x, coarse_y, fine_x, fine_y;
        int decimals_x, decimals_y;
        double factor_x, factor_y;
    } cases[] = {
        // 10 units on 500 pixels: 0.5 and 0.02.
        {0, 0, 10, 6, 0, 0, 0.5, 0.2, 0.02, 0.02, 2, 2, 1, 1},
        {0, 0, 1000, 600, 0, 0, 50, 20, 2, 2, 1, 1, 1, 1},
        // A plot frame's powers of ten: the display counts in them.
        {0, 0, 250000, 150000, 5, 5, 10000, 10000, 500, 500, 4, 4, 1e-5, 1e-5},
        // Decimals differing by 3 or more stay apart; beyond five, three at a
        // time go into the factor.
        {0, 0, 10, 0.001, 0, 0, 0.5, 5e-5, 0.02, 2e-6, 2, 3, 1, 1000},
        {0, 0, 1e-6, 6e-7, 0, 0, 5e-8, 2e-8, 2e-9, 2e-9, 3, 3, 1e6, 1e6},
    };
    for (const auto &c : cases) {
        set_view_world_rect(c.x1, c.y1, c.x2, c.y2);
        current_view()->x_exponent = static_cast<int16_t>(c.x_exponent);
        current_view()->y_exponent = static_cast<int16_t>(c.y_exponent);
        cursor_steps s = cursor_step_and_precision();
        SCOPED_TRACE(testing::Message() << c.x2 << " x " << c.y2);
        EXPECT_NEAR(s.coarse_x, c.coarse_x, c.coarse_x * 1e-6);
        EXPECT_NEAR(s.coarse_y, c.coarse_y, c.coarse_y * 1e-6);
        EXPECT_NEAR(s.fine_x, c.fine_x, c.fine_x * 1e-6);
        EXPECT_NEAR(s.fine_y, c.fine_y, c.fine_y * 1e-6);
        EXPECT_EQ(s.decimals_x, c.decimals_x);
        EXPECT_EQ(s.decimals_y, c.decimals_y);
        EXPECT_NEAR(s.factor_x, c.factor_x, c.factor_x * 1e-9);
        EXPECT_NEAR(s.factor_y, c.factor_y, c.factor_y * 1e-9);
    }
}

TEST_F(cursor_test, keys_move_the_cursor_on_round_steps) {
    struct {
        float x, y;
        std::initializer_list<const char *> keys;
        float ex, ey;
        int result;
    } cases[] = {
        {0.3f, 3, {"Right", "Enter"}, 1, 3, EV_ENTER},          // 0.8 snapped to 0.5s
        {0.3f, 3, {"+", "Right", "Enter"}, 1, 3, EV_ENTER},     // coarse 1: 1.3 snapped
        {0.3f, 3, {"-", "Right", "Enter"}, 0.6f, 3, EV_ENTER},  // coarse 0.2: 0.5 snapped
        {20, -4, {"Enter"}, 5, 3, EV_ENTER},                    // outside: the centre
        {5, 3, {"Left", "Esc"}, 4.5f, 3, EV_ESC},               // written back on Esc too
        {5, 3, {"Tab"}, 5, 3, EV_TAB},
        {5, 3, {"Ctrl-Right", "Ctrl-Up", "Enter"}, 5.02f, 3.02f, EV_ENTER},
        {5, 3, {"Home", "Enter"}, 4.5f, 3.2f, EV_ENTER},
        {5, 3, {"PgUp", "Enter"}, 5.5f, 3.2f, EV_ENTER},
        {5, 3, {"End", "Enter"}, 4.5f, 2.8f, EV_ENTER},
        {5, 3, {"PgDn", "Enter"}, 5.5f, 2.8f, EV_ENTER},
        {5, 3, {"Ctrl-Home", "Ctrl-PgDn", "Ctrl-End", "Enter"}, 4.98f, 2.98f, EV_ENTER},
        {0.33f, 3.13f, {"Center", "Enter"}, 0.5f, 3.2f, EV_ENTER},
        {9.9f, 5.9f, {"Right", "Up", "Enter"}, 10, 6, EV_ENTER},  // kept in the view
        {0.2f, 0.2f, {"Down", "Left", "Enter"}, 0, 0, EV_ENTER},
        {1e-7f, 3, {"Enter"}, 0, 3, EV_ENTER},  // within 2^-23 of the width: zero
    };
    for (const auto &c : cases) {
        keys(c.keys);
        float x = c.x, y = c.y;
        int k = pick_point(&x, &y);
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << *c.keys.begin());
        EXPECT_EQ(k, c.result);
        EXPECT_NEAR(x, c.ex, 1e-5);
        EXPECT_NEAR(y, c.ey, 1e-5);
        EXPECT_EQ(current_mouse_mode(), MOUSE_MODE_NONE);
    }
    // '-' stops once the coarse step is no larger than half the fine one.
    keys({"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "Enter"});
    float x = 5, y = 3;
    pick_point(&x, &y);
    EXPECT_GT(cursor_current_steps().coarse_x, 0.01 - 1e-12);
    EXPECT_LE(cursor_current_steps().coarse_x, 0.02 + 1e-12);
    // Any other key beeps.
    std::streamoff mark = trace_mark();
    keys({"z", "Enter"});
    pick_point(&x, &y);
    std::vector<std::string> lines = trace_since(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "tone 880");
}

TEST_F(cursor_test, a_click_picks_the_world_point_under_its_pixel) {
    // The view spans the pixels (100, 50)-(600, 350), 50 to a unit; the fine
    // steps are 0.02, so every pixel holds a round point.
    struct {
        const char *script;
        int px, py;  // the pixel of the point picked
    } cases[] = {
        {"click left 300 150\n", 300, 150},
        {"move 420 77\nwait 900\nclick left\n", 420, 77},
        // Relative moves go on from where the cursor stands, (5, 3) at first,
        // also after keys moved it.
        {"move-by 10 -5\nwait 900\nmove-by -3 0\nclick left\n", 357, 195},
        {"key Right\nmove-by 1 1\nclick left\n", 376, 201},
        // The cursor stays in the view: the status line is not in it.
        {"click left 20 470\n", 100, 350},
        {"move 630 10\nclick left\n", 600, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        play(c.script);
        select_window(&view_window);
        float x = 5, y = 3;
        EXPECT_EQ(pick_point(&x, &y), EV_ENTER);
        gfx_point p = world_to_pixel(x, y);
        EXPECT_EQ(p.x, c.px);
        EXPECT_EQ(p.y, c.py);
        EXPECT_EQ(current_mouse_mode(), MOUSE_MODE_NONE);
    }
    // A press taken after the pointer moved on picks where it was pressed.
    play("wait 100\n");
    select_window(&view_window);
    mouse_host_move_to(200, 100);
    mouse_host_button(MOUSE_LEFT, true);
    mouse_host_button(MOUSE_LEFT, false);
    mouse_host_move_to(500, 300);
    float x = 5, y = 3;
    EXPECT_EQ(pick_point(&x, &y), EV_ENTER);
    EXPECT_EQ(world_to_pixel(x, y).x, 200);
    EXPECT_EQ(world_to_pixel(x, y).y, 100);
    // Inside the view the point is a round one: its pixel's multiple of the
    // fine steps.
    play("click left 300 150\n");
    select_window(&view_window);
    EXPECT_EQ(pick_point(&x, &y), EV_ENTER);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(y, 4);
}

TEST_F(cursor_test, a_rectangle_is_dragged_with_the_mouse) {
    play("click left 150 300\nwait 700\nclick left 400 100\n");
    select_window(&view_window);
    float x1 = 5, y1 = 3, x2 = 6, y2 = 4;
    EXPECT_EQ(drag_rectangle(&x1, &y1, &x2, &y2), EV_ENTER);
    gfx_point a = world_to_pixel(x1, y1), b = world_to_pixel(x2, y2);
    EXPECT_EQ(a.x, 150);
    EXPECT_EQ(a.y, 300);
    EXPECT_EQ(b.x, 400);
    EXPECT_EQ(b.y, 100);
}

TEST_F(cursor_test, the_cursor_leaves_the_screen_as_it_was) {
    // Waits let the cursor show, print its coordinates and flash before each key.
    for (int shape : {CURSOR_CROSS, CURSOR_DIAGONAL, CURSOR_CROSSHAIR, CURSOR_VERTICAL}) {
        play("wait 1700\nkey Right\nwait 800\nkey Ctrl-Up\nwait 30\nkey Enter\n");
        set_cursor_shape(shape);
        set_rubber_band_anchor(1, 1);
        paint_background();
        select_window(&view_window);
        std::vector<uint8_t> before = screen_copy();
        float x = 5, y = 3;
        EXPECT_EQ(pick_point(&x, &y), EV_ENTER) << shape;
        EXPECT_EQ(differences(before, screen_copy()), 0) << shape;
        EXPECT_NEAR(x, 5.5, 1e-5);
    }
}

TEST_F(cursor_test, the_coordinates_show_in_their_window) {
    play("wait 100\nkey x\n");
    window_record coordinates;
    init_window(&coordinates, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 300, 400, 14 * 8, 28);
    select_window(&view_window);
    cursor_step_and_precision();
    std::vector<uint8_t> before = screen_copy();
    show_cursor_coordinates(5, 2.5, &coordinates);
    EXPECT_EQ(poll_event(), 'x');  // the event that ended it stays waiting
    std::vector<uint8_t> shown = screen_copy();
    // Only the coordinate window changed: the cursor is gone again.
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            bool in_window = x >= 300 && x < 412 && y >= 400 && y < 428;
            if (!in_window) {
                ASSERT_EQ(shown[y * 640 + x], before[y * 640 + x]) << x << ", " << y;
            }
        }
    }
    // The two lines read "x =     5.00" and "y =     2.50", one cell from the left.
    select_window(&coordinates);
    clear_current_window();
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    gfx_moveto(308, 413);
    draw_text("x =     5.00");
    gfx_moveto(308, 427);
    draw_text("y =     2.50");
    EXPECT_EQ(differences(shown, screen_copy()), 0);
    destroy_window(&coordinates);
}

TEST_F(cursor_test, a_rectangle_is_dragged_corner_by_corner) {
    std::streamoff mark = trace_mark();
    paint_background();
    select_window(&view_window);
    std::vector<uint8_t> before = screen_copy();
    // Given in the wrong order: the corners come back ordered.
    keys({"Left", "Down", "Enter", "Up", "Right", "Right", "Enter"});
    float x1 = 9, y1 = 5, x2 = 1, y2 = 1;
    EXPECT_EQ(drag_rectangle(&x1, &y1, &x2, &y2), EV_ENTER);
    EXPECT_NEAR(x1, 2, 1e-5);  // the second corner, moved from (1, 1)
    EXPECT_NEAR(y1, 1.2, 1e-5);
    EXPECT_NEAR(x2, 8.5, 1e-5);  // the first corner, moved from (9, 5)
    EXPECT_NEAR(y2, 4.8, 1e-5);
    EXPECT_EQ(differences_above_status(before), 0);
    std::vector<std::string> lines = trace_since(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "status $Drag the lower left corner of the rectangle");
    EXPECT_EQ(lines[1], "status $Drag the upper right corner of the rectangle");
    // Esc in either phase changes nothing; Tab only beeps.
    for (auto k : {std::initializer_list<const char *>{"Right", "Esc"},
                   std::initializer_list<const char *>{"Tab", "Enter", "Up", "Esc"}}) {
        keys(k);
        float a = 1, b = 1, c = 4, d = 4;
        EXPECT_EQ(drag_rectangle(&a, &b, &c, &d), EV_ESC);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(d, 4);
        EXPECT_EQ(differences_above_status(before), 0);
    }
}

TEST_F(cursor_test, a_dragged_rectangle_with_the_cursor_shown_erases_itself) {
    play("wait 600\nkey Left\nwait 20\nkey Enter\nwait 900\nkey PgUp\nwait 5\nkey Enter\n");
    paint_background();
    select_window(&view_window);
    std::vector<uint8_t> before = screen_copy();
    float x1 = 2, y1 = 2, x2 = 6, y2 = 4;
    EXPECT_EQ(drag_rectangle(&x1, &y1, &x2, &y2), EV_ENTER);
    EXPECT_NEAR(x1, 1.5, 1e-5);
    EXPECT_NEAR(x2, 6.5, 1e-5);
    EXPECT_NEAR(y2, 4.2, 1e-5);
    EXPECT_EQ(differences_above_status(before), 0);
}

TEST_F(cursor_test, xor_outlines_patterns_and_shapes_erase_exactly) {
    gfx_set_colour(15);
    // An outline lights each pixel once, its corners too.
    xor_rect_outline(200, 100, 250, 140);
    EXPECT_EQ(count_lit(), 2 * 51 + 2 * 41 - 4);
    xor_rect_outline(250, 140, 200, 100);
    EXPECT_EQ(count_lit(), 0);
    xor_rect_outline(300, 100, 300, 100);  // a single pixel
    EXPECT_EQ(count_lit(), 1);
    xor_rect_outline(300, 100, 300, 100);
    world_xor_rect(1, 1, 2, 2);
    EXPECT_EQ(count_lit(), 4 * 50);
    world_xor_rect(2, 2, 1, 1);
    EXPECT_EQ(count_lit(), 0);

    // Updating the moving corner equals drawing the new outline, wherever it
    // goes, crossing the old edges included.
    paint_background();
    select_window(&view_window);
    std::vector<uint8_t> before = screen_copy();
    gfx_point fixed{300, 200}, moving{350, 250};
    xor_rect_outline(fixed.x, fixed.y, moving.x, moving.y);
    for (gfx_point next : {gfx_point{360, 230}, gfx_point{250, 230}, gfx_point{250, 150},
                           gfx_point{300, 150}, gfx_point{300, 200}, gfx_point{420, 330}}) {
        xor_rect_update(fixed, moving, next);
        moving = next;
        std::vector<uint8_t> updated = screen_copy();
        xor_rect_outline(fixed.x, fixed.y, moving.x, moving.y);
        ASSERT_EQ(differences(before, screen_copy()), 0) << next.x << ", " << next.y;
        xor_rect_outline(fixed.x, fixed.y, moving.x, moving.y);
        ASSERT_EQ(differences(updated, screen_copy()), 0);
    }
    xor_rect_outline(fixed.x, fixed.y, moving.x, moving.y);
    EXPECT_EQ(differences(before, screen_copy()), 0);

    // A patterned line given either way round lights the same pixels, and its
    // points agree with it.
    set_xor_line_pattern(0x3F0F);
    xor_pattern_line(120, 77, 420, 77);
    xor_pattern_line(420, 77, 120, 77);
    xor_pattern_line(133, 60, 133, 300);
    xor_pattern_line(133, 300, 133, 60);
    EXPECT_EQ(differences(before, screen_copy()), 0);
    xor_pattern_line(120, 77, 420, 77);
    for (int x = 120; x <= 420; x++) xor_pattern_point(x, 77);
    EXPECT_EQ(differences(before, screen_copy()), 0);
    set_xor_line_pattern(GFX_SOLID_LINE);
    xor_rect_flash(150, 80, 400, 300);
    EXPECT_EQ(differences(before, screen_copy()), 0);

    // Every shape drawn twice erases; the cross lights its centre.
    for (int shape = 0; shape <= 4; shape++) {
        set_cursor_shape(shape);
        draw_cursor_shape(350, 200);
        std::vector<uint8_t> drawn = screen_copy();
        if (shape == CURSOR_CROSS) {
            EXPECT_NE(drawn[200 * 640 + 350], before[200 * 640 + 350]);
        }
        EXPECT_EQ(differences(before, drawn) > 4, shape != CURSOR_NONE) << shape;
        draw_cursor_shape(350, 200);
        EXPECT_EQ(differences(before, screen_copy()), 0) << shape;
    }
    EXPECT_EQ(gfx_clip().x1, 100);  // the view's clip is back
    EXPECT_EQ(set_cursor_shape(9), CURSOR_VERTICAL);
    EXPECT_EQ(set_cursor_shape(1), CURSOR_NONE);
}

TEST_F(cursor_test, clamps_ranges_letters_and_the_cursor_colour) {
    EXPECT_EQ(clamp_int(5, 10, 0), 5);
    EXPECT_EQ(clamp_int(-5, 10, 0), 0);
    EXPECT_EQ(clamp_int(15, 0, 10), 10);
    EXPECT_EQ(clamp_snap_zero(3, 0, 10), 3);
    EXPECT_EQ(clamp_snap_zero(-3, 0, 10), 0);
    EXPECT_EQ(clamp_snap_zero(13, 0, 10), 10);
    EXPECT_EQ(clamp_snap_zero(1e-7, -1, 1), 0);  // below 2 * 2^-23
    EXPECT_EQ(clamp_snap_zero(1e-6, -1, 1), 1e-6);
    EXPECT_EQ(clamp_snap_zero(NAN, -1, 1), -1);
    EXPECT_EQ(print_range(2.5, -1, 2), "   -1.00 : 2.50    ");
    EXPECT_EQ(print_range(1, 123456789, 0), "       1 : 123456789");
    EXPECT_STREQ(coordinate_letters(), "xy");
    set_coordinate_letters("rz");
    EXPECT_STREQ(coordinate_letters(), "rz");
    set_coordinate_letters("q");
    EXPECT_STREQ(coordinate_letters(), "rz");
    // Over a background that is not slot 23 the cursor shows in slot 23.
    int slot = colour_slots[SLOT_CURSOR];
    view_window.colour = static_cast<uint8_t>(slot ^ 5);
    set_cursor_xor_colour();
    EXPECT_EQ(gfx_colour() ^ view_window.colour, slot);
    view_window.colour = static_cast<uint8_t>(slot);
    set_cursor_xor_colour();
    EXPECT_EQ(gfx_colour(), slot);
}
