// The plot frame: tick steps, exponents, label widths and spacing as numeric
// tables, then frames drawn in windows of several sizes.
#include <cmath>
#include <cstring>

#include "lib/plot_frame.h"
#include "tests/draw/draw_fixture.h"

// An axis of the given range and length with no margin yet.
static plot_axis axis_of(double lo, double hi, int length) {
    plot_axis a{};
    a.data_min = lo;
    a.data_max = hi;
    a.length = static_cast<int16_t>(length);
    return a;
}

TEST(plot_axis_numbers, tick_steps) {
    struct {
        double lo, hi;
        int length;
        double step, first, last;
        int count, pixels, long_every, remainder;
    } cases[] = {
        {0, 7, 300, 0.5, 0, 7, 14, 21, 2, 6},
        {0, 0.3, 300, 0.05, 0, 0.3, 6, 50, 2, 0},
        {0, 250000, 300, 50000, 0, 250000, 5, 60, 2, 0},
        {-3, 17, 200, 5, -5, 20, 5, 40, 2, 0},
        {0, 1, 1000, 0.05, 0, 1, 20, 50, 2, 0},
        {0, 100, 300, 10, 0, 100, 10, 30, 1, 0},  // 5 gives 15 pixels: one step up
        {0.1, 1.9, 40, 1, 0, 2, 2, 20, 1, 0},     // 0.5, then 1
        {-0.1, 1.1, 47, 5, -5, 5, 2, 23, 2, 1},   // 0.5, 1, then 5
        {-15, 15, 300, 5, -15, 15, 6, 50, 2, 0},
    };
    for (const auto &c : cases) {
        plot_axis a = axis_of(c.lo, c.hi, c.length);
        axis_tick_step(&a);
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " on " << c.length);
        EXPECT_NEAR(a.tick_step, c.step, c.step * 1e-9);
        EXPECT_NEAR(a.first_tick, c.first, c.step * 1e-9);
        EXPECT_NEAR(a.last_tick, c.last, c.step * 1e-9);
        EXPECT_EQ(a.interval_count, c.count);
        EXPECT_EQ(a.interval_pixels, c.pixels);
        EXPECT_EQ(a.long_every, c.long_every);
        EXPECT_EQ(a.margin_after, c.remainder);
        EXPECT_EQ(a.length, c.length - c.remainder);
    }
}

TEST(plot_axis_numbers, empty_ranges_and_short_axes_end) {
    // 5 to 5 is widened symmetrically and still gives ticks 16 pixels apart.
    plot_axis a = axis_of(5, 5, 300);
    axis_tick_step(&a);
    EXPECT_GE(a.interval_pixels, 16);
    EXPECT_LT(a.first_tick, 5);
    EXPECT_GT(a.last_tick, 5);
    EXPECT_NEAR(5 - a.first_tick, a.first_tick + a.interval_count * a.tick_step - 5,
                a.tick_step * (a.interval_count + 1));
    EXPECT_EQ(a.data_min, 5);  // the record's range is left alone
    // 0 to 0, a huge value, an inverted and a non-finite range: some usable step.
    for (auto r : {std::pair{0.0, 0.0}, std::pair{1e300, 1e300}, std::pair{7.0, 3.0},
                   std::pair{double(NAN), 1.0}, std::pair{-double(INFINITY), double(INFINITY)}}) {
        a = axis_of(r.first, r.second, 300);
        axis_tick_step(&a);
        EXPECT_GE(a.interval_pixels, 16) << r.first;
        EXPECT_GT(a.last_tick, a.first_tick) << r.first;
        EXPECT_TRUE(std::isfinite(a.tick_step)) << r.first;
    }
    // Axes shorter than 16 pixels get one interval over the whole axis.
    for (int length : {15, 1, 0, -40}) {
        a = axis_of(0, 7, length);
        axis_tick_step(&a);
        EXPECT_EQ(a.interval_count, 1) << length;
        EXPECT_EQ(a.first_tick, 0) << length;
        EXPECT_EQ(a.last_tick, 7) << length;
        axis_common_exponent(&a);
        a.label_size = 8;
        axis_layout(&a, 0);
        EXPECT_GE(a.label_every, 1) << length;
    }
}

TEST(plot_axis_numbers, common_exponents) {
    struct {
        double lo, hi;
        int exponent;
        double last, step;
    } cases[] = {
        {0, 7, 0, 7, 0.5},
        {0, 250000, 5, 2.5, 0.5},
        {0, 100000, 0, 100000, 10000},  // b = 100000 is not above the limit
        {0, 0.003, -3, 3, 0.5},
        {0, 0.3, 0, 0.3, 0.05},
        {-2e-6, 0, -6, 0, 0.5},                 // the first tick's magnitude counts
        {0.1, 0.10005, -1, 1.0005, 5e-5},       // a step below 1e-5
        {1000, 1000.0001, 0, 1000.025, 0.005},  // widened by 2^-20 of the magnitude times q
    };
    for (const auto &c : cases) {
        plot_axis a = axis_of(c.lo, c.hi, 300);
        axis_tick_step(&a);
        axis_common_exponent(&a);
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        EXPECT_EQ(a.exponent, c.exponent);
        EXPECT_NEAR(a.last_tick, c.last, std::fabs(c.last) * 1e-9 + 1e-12);
        EXPECT_NEAR(a.tick_step, c.step, c.step * 1e-6);
    }
}

TEST(plot_axis_numbers, label_widths_and_spacing) {
    struct {
        double lo, hi;
        int length, width, label_every, first_labelled, long_every;
    } cases[] = {
        {0, 7, 300, 1, 2, 0, 2},     // 0 to 7 on the long ticks
        {0, 0.3, 300, 3, 2, 0, 2},   // 0.0 0.1 0.2 0.3
        {-0.5, 7, 300, 1, 2, 1, 2},  // the first number on the second tick
        {0, 100, 300, 3, 2, 0, 2},   // crowded: every other tick, long ticks follow
        {-15, 15, 300, 3, 2, 1, 2},  // -10 needs a sign
        {-3, 17, 200, 2, 2, 1, 2},  {0, 250000, 300, 1, 2, 0, 2},  // 0 1 2 after the exponent
    };
    for (const auto &c : cases) {
        plot_axis a = axis_of(c.lo, c.hi, c.length);
        axis_tick_step(&a);
        axis_common_exponent(&a);
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        EXPECT_EQ(axis_label_width(&a), c.width);
        a.label_size = static_cast<int16_t>(axis_label_width(&a) * 8);
        axis_layout(&a, 6);
        EXPECT_EQ(a.label_every, c.label_every);
        EXPECT_EQ(a.first_labelled, c.first_labelled);
        EXPECT_EQ(a.long_every, c.long_every);
    }
    // A long label on few intervals: spaced by at least half the axis.
    plot_axis a = axis_of(0, 1, 100);
    axis_tick_step(&a);
    a.label_size = 64;
    axis_layout(&a, 0);
    EXPECT_EQ(a.interval_count, 2);
    EXPECT_GE(a.label_every * a.interval_pixels, 50);
    EXPECT_EQ(floor_tolerant(2.9999999), 3);
    EXPECT_EQ(floor_tolerant(-3.0000001), -3);
    EXPECT_EQ(ceil_tolerant(3.0000001), 3);
    EXPECT_EQ(ceil_tolerant(2.99), 3);
    EXPECT_EQ(floor_tolerant(2.99), 2);
}

class plot_test : public draw_test {
protected:
    window_record plot;
    // A world-view plot window of the size at (20, 20), white on black.
    void make_plot(int width, int height) {
        init_window(&plot, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_SHOWN, &root_window, 20, 20,
                    width, height);
        plot.colour = plot.second_colour = 0;
        select_window(&plot);
        gfx_set_colour(15);
    }
    // The screen pixel of a plot point.
    int plot_pixel(int x, int y) { return pixel(plot.x1 + x, plot.y2 - y); }
    int lit_in(int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++) n += pixel(x, y) != 0;
        return n;
    }
};

TEST_F(plot_test, the_frame_margins_and_view_agree) {
    make_plot(600, 400);
    draw_plot_axes(0, 0, 0, 7, 0.3f, "Length", "m", "Field", "V/m");
    const plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
    int left = ax.margin_before, bottom = ay.margin_before;
    EXPECT_EQ(left + ax.length + ax.margin_after, 599);
    EXPECT_EQ(bottom + ay.length + ay.margin_after, 399);
    EXPECT_EQ(ax.interval_count * ax.interval_pixels, ax.length);
    EXPECT_EQ(ay.interval_count * ay.interval_pixels, ay.length);
    EXPECT_NEAR(ax.tick_step, 0.5, 1e-12);
    EXPECT_NEAR(ay.tick_step, 0.05, 1e-12);
    // The margins leave room for the widest y number ("0.3") and the x title.
    const int ch = screen_params.cell_height;
    EXPECT_EQ(left, 3 * 8 + 8 - 1);
    EXPECT_EQ(bottom, ch / 3 + ch / 2 + ch + 8);
    // Open frame: the bottom and left sides, no top or right side.
    EXPECT_EQ(plot_pixel(left, bottom), 15);
    EXPECT_EQ(plot_pixel(left + ax.length, bottom), 15);
    EXPECT_EQ(plot_pixel(left, bottom + ay.length), 15);
    EXPECT_EQ(plot_pixel(left + ax.length / 2 + 3, bottom + ay.length), 0);
    EXPECT_EQ(plot_pixel(left + ax.length, bottom + ay.length / 2 + 1), 0);
    // The world view: the first ticks map to the frame's bottom-left corner,
    // the last ones to its top-right corner.
    const view_transform *v = current_view();
    gfx_point p = view_world_to_pixel(v, ax.first_tick, ay.first_tick);
    EXPECT_EQ(p.x, plot.x1 + left);
    EXPECT_EQ(p.y, plot.y2 - bottom);
    p = view_world_to_pixel(v, ax.last_tick, ay.last_tick);
    EXPECT_EQ(p.x, plot.x1 + left + ax.length);
    EXPECT_EQ(p.y, plot.y2 - bottom - ay.length);
    EXPECT_EQ(v->x_exponent, 0);
    EXPECT_EQ(gfx_clip().x1, plot.x1 + left);  // clipped to the frame for the curves
    int h, vert;
    get_text_align(&h, &vert);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(vert, 0);
}

TEST_F(plot_test, flags_choose_the_closed_frame_and_the_grid) {
    for (unsigned flags : {0u, 1u, 2u}) {
        make_plot(600, 400);
        draw_plot_axes(flags, 0, 0, 7, 7, nullptr, nullptr, nullptr, nullptr);
        const plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
        int left = ax.margin_before, bottom = ay.margin_before;
        int right = left + ax.length, top = bottom + ay.length;
        SCOPED_TRACE(flags);
        bool closed = flags != 0, grid = flags == 1;
        EXPECT_EQ(plot_pixel(left + ax.interval_pixels / 2, top), closed ? 15 : 0);
        EXPECT_EQ(plot_pixel(right, bottom + ay.interval_pixels / 2), closed ? 15 : 0);
        // A long tick down from the top side at the second long tick.
        int x2 = left + 2 * ax.interval_pixels;
        EXPECT_EQ(plot_pixel(x2, top - 2), closed ? 15 : 0);
        // Grid lines through the inside at every long tick, dotted.
        int dotted = 0;
        for (int y = bottom + 10; y < bottom + 42; y++) dotted += plot_pixel(x2, y) != 0;
        EXPECT_EQ(dotted, grid ? 8 : 0);
        int between = 0;  // nothing at a short tick's x inside the frame
        for (int y = bottom + 10; y < top - 10; y++)
            between += plot_pixel(left + ax.interval_pixels, y) != 0;
        EXPECT_EQ(between, 0);
        destroy_window(&plot);
    }
}

TEST_F(plot_test, a_large_range_gets_a_power_of_ten_in_its_title) {
    make_plot(600, 400);
    draw_plot_axes(0, 0, 0, 250000, 1, "Length", "m", nullptr, nullptr);
    const plot_axis &ax = plot_axes[0];
    EXPECT_EQ(ax.exponent, 5);
    EXPECT_NEAR(ax.last_tick, 2.5, 1e-12);
    EXPECT_EQ(current_view()->x_exponent, 5);
    EXPECT_NEAR(current_view()->wx2, 250000, 0.5);
    // The title, drawn piece by piece from its end, reads as one markup text.
    const int ch = screen_params.cell_height;
    int x_end = plot.x2 + 1 - ax.title_offset, y_base = plot.y2 - ch / 3;
    int x_start = x_end - 8 * static_cast<int>(std::strlen("Length10+5 m") - 1);
    std::vector<uint8_t> drawn = screen_copy();
    gfx_clear_screen();
    gfx_clip_to_screen();
    set_text_align(2, 0);
    gfx_moveto(x_end, y_base);
    draw_markup_text("Length10{+5} m");
    set_text_align(0, 0);
    int compared = 0;
    for (int y = y_base - ch + 1; y <= y_base; y++) {
        for (int x = x_start - 8; x < x_end + 8; x++) {
            ASSERT_EQ(drawn[y * 640 + x] != 0, pixel(x, y) != 0) << x << ", " << y;
            compared += pixel(x, y) != 0;
        }
    }
    EXPECT_GT(compared, 100);
    // With no title the power of ten starts with "*".
    make_plot(600, 400);
    draw_plot_axes(0, 0, 0, 250000, 1, nullptr, "m", nullptr, nullptr);
    drawn = screen_copy();
    gfx_clear_screen();
    gfx_clip_to_screen();
    set_text_align(2, 0);
    gfx_moveto(plot.x2 + 1 - plot_axes[0].title_offset, y_base);
    draw_markup_text("*10{+5} m");
    set_text_align(0, 0);
    for (int y = y_base - ch + 1; y <= y_base; y++)
        for (int x = 300; x < 640; x++)
            ASSERT_EQ(drawn[y * 640 + x] != 0, pixel(x, y) != 0) << x << ", " << y;
}

TEST_F(plot_test, the_numbers_sit_under_the_long_ticks) {
    make_plot(400, 300);
    draw_plot_axes(0, 0, 0, 0.3f, 1, nullptr, nullptr, nullptr, nullptr);
    const plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
    ASSERT_EQ(ax.label_every, 2);
    ASSERT_NEAR(ax.tick_step, 0.05, 1e-12);
    // The number of tick 2, "0.1", centred under it in the 8-row font.
    int x = plot.x1 + ax.margin_before + 2 * ax.interval_pixels;
    int y = plot.y2 - ay.margin_before + screen_params.cell_height / 2;
    std::vector<uint8_t> drawn = screen_copy();
    gfx_clear_screen();
    gfx_clip_to_screen();
    select_font(8);
    set_text_align(1, 2);
    gfx_moveto(x, y);
    draw_text("0.1");
    select_font(screen_params.cell_height);
    set_text_align(0, 0);
    int lit = 0;
    for (int py = y; py < y + 8; py++) {
        for (int px = x - 12; px < x + 12; px++) {
            ASSERT_EQ(drawn[py * 640 + px] != 0, pixel(px, py) != 0) << px << ", " << py;
            lit += pixel(px, py) != 0;
        }
    }
    EXPECT_GT(lit, 8);
}

TEST_F(plot_test, a_tiny_window_gets_the_frame_only) {
    make_plot(100, 40);
    draw_plot_axes(1, 0, 0, 250000, 0.001f, "x", "m", "y", "V");
    const plot_axis &ax = plot_axes[0], &ay = plot_axes[1];
    EXPECT_EQ(ax.exponent, 0);
    EXPECT_EQ(ay.exponent, 0);
    EXPECT_EQ(ax.margin_before, 4);
    EXPECT_EQ(ay.margin_before, screen_params.cell_height / 2);
    // Only the closed frame: four sides, no ticks, no numbers, no titles.
    int w = ax.length + 1, h = ay.length + 1;
    EXPECT_EQ(lit_in(0, 0, 639, 479), 2 * w + 2 * h - 4);
    EXPECT_EQ(current_view()->x_exponent, 0);
    destroy_window(&plot);
    // Windows down to nothing, and inside out, end without a fault.
    for (auto size : {std::pair{20, 20}, std::pair{5, 5}, std::pair{1, 1}, std::pair{0, 0}}) {
        make_plot(size.first, size.second);
        draw_plot_axes(3, 5, 5, 5, 5, "x", nullptr, nullptr, nullptr);
        EXPECT_EQ(plot_axes[0].exponent, 0);
        destroy_window(&plot);
    }
}

TEST_F(plot_test, plot_coordinates_count_from_the_bottom_left) {
    make_plot(200, 100);
    axis_moveto(0, 0);
    EXPECT_EQ(gfx_pen().x, 20);
    EXPECT_EQ(gfx_pen().y, 119);
    axis_lineto(10, 5);
    EXPECT_EQ(pixel(30, 114), 15);
    plot_axis a{};
    EXPECT_EQ(plot_title_height(&a), 0);
    a.unit = "";
    EXPECT_EQ(plot_title_height(&a), 0);
    a.exponent = -2;
    EXPECT_EQ(plot_title_height(&a), screen_params.cell_height);
}
