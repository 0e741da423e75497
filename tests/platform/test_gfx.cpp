// Pixel tests of the drawing primitives.
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/platform/platform_fixture.h"

using gfx_test = fresh_machine;
using pixel_set = std::set<std::pair<int, int>>;

// The screen is read back through gfx_get_pixel() into an ordered set, so two drawings compare
// equal whatever order their pixels were lit in. A pixel drawn in colour 0 cannot be told from an
// untouched one, so tests that use this draw in other colours.
static pixel_set lit_pixels() {
    pixel_set s;
    for (int y = 0; y < video_height(); y++)
        for (int x = 0; x < video_width(); x++)
            if (gfx_get_pixel(x, y)) s.insert({x, y});
    return s;
}

// Copies the raw buffer, one byte a pixel and row after row without padding, which is why the
// tests index a copy as y * 640 + x in this mode.
static std::vector<uint8_t> screen_copy() {
    const uint8_t *p = video_pixels();
    return std::vector<uint8_t>(p, p + video_width() * video_height());
}

// Writes the buffer directly instead of through a drawing call, hence the video_changed() at the
// end. The mask keeps each value within the 16 colours, and a generator with a fixed seed gives
// the same picture on every run.
static void random_screen(std::mt19937 &rng) {
    uint8_t *p = video_pixels();
    for (int i = 0; i < video_width() * video_height(); i++) p[i] = rng() & 15;
    video_changed();
}

TEST_F(gfx_test, modes_and_query) {
    video_config c = video_query();
    EXPECT_EQ(c.adapter, VIDEO_ADAPTER_VGA);
    EXPECT_EQ(c.mode, 0x12);
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 480);
    EXPECT_EQ(c.colours, 16);
    EXPECT_FALSE(video_set_mode(0x13));  // not in the table: nothing changes
    EXPECT_EQ(video_mode(), 0x12);
    // The colour, a filled block and an all-zero palette are put in place first, so that the
    // checks after the next mode set can see each of them being reset.
    gfx_set_colour(4);
    gfx_fill_rect(0, 0, 9, 9);
    uint32_t grey[16] = {};
    video_set_palette(grey);
    ASSERT_TRUE(video_set_mode(0x10));  // a mode set clears and resets
    EXPECT_EQ(video_height(), 350);
    EXPECT_EQ(count_lit(), 0);
    EXPECT_EQ(gfx_colour(), 15);
    EXPECT_EQ(video_rgb(15), 0xFFFFFFu);
    EXPECT_EQ(video_rgb(1), 0x0000AAu);
    gfx_rect c2 = gfx_clip();
    // Clip edges are inclusive: 350 rows end at 349.
    EXPECT_EQ(c2.y2, 349);
    ASSERT_TRUE(video_set_mode(VIDEO_TEXT_MODE));
    EXPECT_FALSE(video_is_graphics());
    gfx_fill_rect(0, 0, 10, 10);  // text mode: nothing to draw on, nothing breaks
    EXPECT_EQ(gfx_get_pixel(1, 1), 0);
}

// Each line lights one pixel per step of its major axis, both ends included, the
// same pixels whichever end it starts from, 8-connected.
TEST_F(gfx_test, lines_are_symmetric_and_light_each_pixel_once) {
    // The seed is fixed, so a random case that fails comes back on the next run.
    std::mt19937 rng(7);
    // The hand-picked cases hold a single point, nearly flat and nearly upright lines, a vertical
    // one and two of slope one half. The last kind is the hard one for symmetry: from (50, 50) to
    // (90, 70) the first step lands on y = 50.5, and both directions have to round such ties to
    // the same pixel.
    std::vector<std::pair<gfx_point, gfx_point>> cases = {
        {{10, 10}, {10, 10}},   {{0, 0}, {639, 479}}, {{5, 100}, {600, 101}},
        {{300, 5}, {301, 470}}, {{10, 20}, {30, 10}}, {{100, 100}, {103, 200}},
        {{50, 50}, {90, 70}},   {{20, 30}, {20, 90}},
    };
    for (int i = 0; i < 40; i++)
        cases.push_back({{int32_t(rng() % 640), int32_t(rng() % 480)},
                         {int32_t(rng() % 640), int32_t(rng() % 480)}});
    for (auto [p, q] : cases) {
        gfx_clear_screen();
        gfx_line(p.x, p.y, q.x, q.y);
        pixel_set forward = lit_pixels();
        gfx_clear_screen();
        // The way back goes through the pen, so the same pass also shows that gfx_lineto() leaves
        // the pen on its target.
        gfx_moveto(q.x, q.y);
        gfx_lineto(p.x, p.y);
        EXPECT_EQ(gfx_pen().x, p.x);
        EXPECT_EQ(gfx_pen().y, p.y);
        pixel_set backward = lit_pixels();
        ASSERT_EQ(forward, backward) << p.x << "," << p.y << " " << q.x << "," << q.y;
        // One pixel per step of the longer axis plus the starting one: (5, 100) to (600, 101)
        // gives max(595, 1) + 1 = 596. A gap or a doubled step would change the size of the set.
        size_t steps = std::max(std::abs(q.x - p.x), std::abs(q.y - p.y)) + 1;
        EXPECT_EQ(forward.size(), steps);
        EXPECT_TRUE(forward.count({p.x, p.y}) && forward.count({q.x, q.y}));
        for (auto [x, y] : forward) {  // every pixel but an end has a neighbour on each side
            int neighbours = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    neighbours += (dx || dy) && forward.count({x + dx, y + dy});
            bool end = (x == p.x && y == p.y) || (x == q.x && y == q.y);
            // A line of one point has no neighbours at all, so the rule applies from two pixels
            // up.
            if (steps > 1) {
                EXPECT_GE(neighbours, end ? 1 : 2);
            }
        }
    }
}

// Relies on v ^ 9 ^ 9 == v: the screen comes back only if the second pass touches each pixel as
// often, modulo two, as the first did.
TEST_F(gfx_test, xor_twice_restores_the_screen) {
    std::mt19937 rng(11);
    random_screen(rng);
    std::vector<uint8_t> before = screen_copy();
    gfx_set_write_mode(GFX_XOR);
    gfx_set_colour(9);
    for (int pass = 0; pass < 2; pass++) {
        // Seeded anew inside the loop, so that both passes draw the same 50 groups of shapes.
        // Moved outside, the second pass would draw other shapes and erase nothing.
        std::mt19937 shapes(3);
        for (int i = 0; i < 50; i++) {
            // The ranges are -30 to 669 and -30 to 509, so shapes run over all four sides of the
            // screen. The subtraction is unsigned and wraps for small values; the conversion to
            // int32_t brings the negative number back.
            int32_t x1 = shapes() % 700 - 30, y1 = shapes() % 540 - 30;
            int32_t x2 = shapes() % 700 - 30, y2 = shapes() % 540 - 30;
            // A random pattern has to be drawn from the same end in both passes, because the style
            // starts at the start point. Only the solid line below may be turned round.
            gfx_set_line_style(static_cast<uint16_t>(shapes()));
            gfx_line(x1, y1, x2, y2);
            // A solid line erases from its other end too.
            gfx_set_line_style(GFX_SOLID_LINE);
            if (pass == 0)
                gfx_line(x1, y2, x2, y1);
            else
                gfx_line(x2, y1, x1, y2);
            gfx_ellipse(x1, y1, x2, y2);
            gfx_arc(x1, y1, x2, y2, x1, y2, x2, y1);
        }
    }
    EXPECT_EQ(screen_copy(), before);
}

TEST_F(gfx_test, write_modes) {
    // In binary, 0101 with 1100 gives 1001 for XOR and 0100 for AND, and 0101 with 1010 gives 1111
    // for OR. The values are chosen so that these results differ from both inputs.
    struct {
        int mode, before, colour, after;
    } cases[] = {
        {GFX_SET, 0x5, 0xA, 0xA}, {GFX_XOR, 0x5, 0xC, 0x9}, {GFX_OR, 0x5, 0xA, 0xF},
        {GFX_AND, 0x5, 0xC, 0x4}, {7, 0x5, 0x3, 0x3},  // an unknown mode sets
    };
    for (auto c : cases) {
        // The background is laid in GFX_SET, since the mode left by the previous case would still
        // be in force here.
        gfx_set_write_mode(GFX_SET);
        gfx_set_colour(c.before);
        gfx_fill_rect(0, 0, 20, 0);
        gfx_set_write_mode(c.mode);
        gfx_set_colour(c.colour);
        gfx_line(0, 0, 20, 0);
        EXPECT_EQ(gfx_get_pixel(10, 0), c.after) << c.mode;
        gfx_put_pixel(11, 0);  // pixel writes ignore the mode
        EXPECT_EQ(gfx_get_pixel(11, 0), c.colour);
    }
}

TEST_F(gfx_test, line_style_starts_at_the_start_point) {
    // The highest bit belongs to the first pixel. The set bits fall on steps 0, 15, 16, 31 and 32,
    // so from x = 10 they light 10, 25, 26, 41 and 42; the next would be step 47, past the last
    // step, 40.
    gfx_set_line_style(0x8001);  // first and sixteenth pixel of every 16
    gfx_line(10, 10, 50, 10);
    EXPECT_EQ(lit_pixels(), (pixel_set{{10, 10}, {25, 10}, {26, 10}, {41, 10}, {42, 10}}));
    gfx_clear_screen();
    gfx_line(50, 10, 10, 10);
    EXPECT_EQ(lit_pixels(), (pixel_set{{50, 10}, {35, 10}, {34, 10}, {19, 10}, {18, 10}}));
    gfx_clear_screen();
    // The expected pixels also fix the direction of the edges: right along the top, down, left
    // along the bottom, then up. Each lights its first two pixels, and no edge is long enough to
    // reach the 16-pixel repeat.
    gfx_set_line_style(0xC000);  // restarts with every call, also along a rectangle's edges
    gfx_rect_outline(100, 100, 110, 108);
    EXPECT_EQ(lit_pixels(), (pixel_set{{100, 100},
                                       {101, 100},
                                       {110, 100},
                                       {110, 101},
                                       {110, 108},
                                       {109, 108},
                                       {100, 108},
                                       {100, 107}}));
    gfx_clear_screen();
    gfx_set_line_style(0x5555);  // a clear bit leaves the pixel as it was
    gfx_set_colour(2);
    gfx_fill_rect(0, 200, 639, 200);
    gfx_set_colour(7);
    gfx_line(0, 200, 31, 200);
    for (int x = 0; x < 32; x++) EXPECT_EQ(gfx_get_pixel(x, 200), x % 2 ? 7 : 2) << x;
}

// Bit 0x80 >> (x & 7) of mask[y & 7] decides each pixel from its screen position alone, so the
// rectangle, the polygon and the ellipse share one pattern wherever they start.
TEST_F(gfx_test, fill_masks_are_anchored_to_the_screen_and_transparent) {
    const uint8_t mask[8] = {0x80, 0x00, 0x08, 0x00, 0x55, 0xAA, 0xFF, 0x00};
    gfx_set_colour(3);
    gfx_fill_rect(0, 0, 639, 479);
    gfx_set_fill_mask(mask);
    EXPECT_FALSE(gfx_fill_is_solid());
    uint8_t back[8];
    gfx_get_fill_mask(back);
    EXPECT_EQ(std::memcmp(back, mask, 8), 0);
    gfx_set_colour(12);
    gfx_fill_rect(13, 21, 60, 50);
    gfx_point tri[3] = {{100, 100}, {200, 100}, {150, 180}};
    gfx_fill_polygon(tri, 3);
    gfx_fill_ellipse(300, 300, 360, 350);
    // This sweep goes one way: colour 12 appears only where the mask has a bit, and elsewhere the
    // 3 below stays. That set bits are in fact painted is left to the single pixels checked after
    // it.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            int p = gfx_get_pixel(x, y);
            ASSERT_TRUE(p == 3 || p == 12);
            if (p == 12) {
                ASSERT_TRUE(mask[y & 7] & (0x80 >> (x & 7))) << x << "," << y;
            }
        }
    EXPECT_EQ(gfx_get_pixel(16, 22), 12);  // row 22 & 7 = 6: all ones
    EXPECT_EQ(gfx_get_pixel(16, 23), 3);   // row 7: none
    EXPECT_EQ(gfx_get_pixel(16, 24), 12);  // row 0: 80h, the leftmost of each 8
    EXPECT_EQ(gfx_get_pixel(17, 24), 3);
    gfx_set_solid_fill();
    EXPECT_TRUE(gfx_fill_is_solid());
}

TEST_F(gfx_test, image_put_of_get_round_trips) {
    std::mt19937 rng(5);
    random_screen(rng);
    std::vector<uint8_t> before = screen_copy();
    // The whole screen, a single pixel, two areas fully on the screen, and two that hang over the
    // top left and bottom right corners.
    struct {
        int32_t x1, y1, x2, y2;
    } rects[] = {
        {0, 0, 639, 479}, {10, 10, 10, 10}, {5, 7, 12, 9}, {600, 470, 639, 479}, {-3, -2, 4, 5},
        {635, 476, 642, 483},
    };
    for (auto r : rects) {
        uint32_t size = gfx_image_size(r.x1, r.y1, r.x2, r.y2);
        uint32_t w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        // Four header bytes, then rows of two pixels a byte, with an odd last pixel taking a whole
        // byte. The area 5,7 to 12,9 is 8 by 3 and needs 4 + 3 * 4 = 16; the single pixel needs 5.
        EXPECT_EQ(size, 4 + h * ((w + 1) / 2));
        std::vector<uint8_t> image(size);
        gfx_get_image(r.x1, r.y1, r.x2, r.y2, image.data());
        // The header holds the width, then the height, each as 16 bits with the low byte first.
        EXPECT_EQ(image[0] | image[1] << 8, int(w));
        EXPECT_EQ(image[2] | image[3] << 8, int(h));
        for (uint32_t r2 = 0; r2 < h; r2++)  // pixels off the screen read as 0
            for (uint32_t i = 0; i < w; i++) {
                int x = r.x1 + int(i), y = r.y1 + int(r2);
                // The left pixel of a pair is in the high half of the byte: pixel 5 of a row is
                // the low half of byte 2.
                uint8_t b = image[4 + r2 * ((w + 1) / 2) + i / 2];
                int v = i % 2 ? b & 15 : b >> 4;
                bool on = x >= 0 && x < 640 && y >= 0 && y < 480;
                ASSERT_EQ(v, on ? before[y * 640 + x] : 0) << x << "," << y;
            }
        // With the screen empty, the pixels compared below can only have come from
        // gfx_put_image().
        gfx_clear_screen();
        EXPECT_FALSE(gfx_put_image(r.x1, r.y1, image.data(), size - 1));  // short: nothing
        EXPECT_EQ(count_lit(), 0);
        ASSERT_TRUE(gfx_put_image(r.x1, r.y1, image.data(), size));
        for (int y = std::max(r.y1, 0); y <= std::min(r.y2, 479); y++)
            for (int x = std::max(r.x1, 0); x <= std::min(r.x2, 639); x++)
                ASSERT_EQ(gfx_get_pixel(x, y), before[y * 640 + x]);
        // The next area is read from the screen, so the random picture must be back before the
        // loop goes on.
        std::memcpy(video_pixels(), before.data(), before.size());
    }
    EXPECT_EQ(gfx_image_size(0, 0, 639, 479), 153604u);  // more than 64 KB
    EXPECT_EQ(gfx_image_size(0, 0, 639, 0) - 4, 320u);   // a 640-pixel row: 6 rows per 2032
    // From 5 to 4 is a width of 0, which leaves the header alone. The 70001 pixels of the next
    // case do not fit the 16-bit width field, and the size is reported as 0.
    EXPECT_EQ(gfx_image_size(5, 5, 4, 5), 4u);
    EXPECT_EQ(gfx_image_size(0, 0, 70000, 0), 0u);
    // An image put elsewhere is clipped like everything else.
    std::vector<uint8_t> image(gfx_image_size(0, 0, 99, 99));
    gfx_get_image(0, 0, 99, 99, image.data());
    gfx_clear_screen();
    gfx_set_clip(10, 10, 49, 29);
    gfx_put_image(0, 0, image.data(), image.size());
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            ASSERT_EQ(gfx_get_pixel(x, y),
                      (x >= 10 && x <= 49 && y >= 10 && y <= 29) ? before[y * 640 + x] : 0);
}

TEST_F(gfx_test, nothing_is_drawn_outside_the_clip) {
    gfx_set_clip(100, 120, 199, 169);
    gfx_rect c = gfx_clip();
    EXPECT_EQ(c.x1, 100);
    EXPECT_EQ(c.y2, 169);
    std::mt19937 rng(2);
    for (int i = 0; i < 300; i++) {
        // The cast comes before the subtraction to keep the arithmetic signed. Coordinates run
        // from -700 to 1299, so many shapes cross the clip or miss it altogether.
        int32_t x1 = int32_t(rng() % 2000) - 700, y1 = int32_t(rng() % 2000) - 700;
        int32_t x2 = int32_t(rng() % 2000) - 700, y2 = int32_t(rng() % 2000) - 700;
        // Colours 1 to 15 and never 0, because a stray pixel of colour 0 would not show up in
        // lit_pixels().
        gfx_set_colour(1 + i % 15);
        switch (i % 8) {
            case 0:
                gfx_line(x1, y1, x2, y2);
                break;
            case 1:
                gfx_rect_outline(x1, y1, x2, y2);
                break;
            case 2:
                // The corners are sorted because gfx_fill_rect() draws nothing for an inverted
                // rectangle, whereas the outline and ellipse calls here take them in either order.
                gfx_fill_rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                              std::max(y1, y2));
                break;
            case 3:
                gfx_ellipse(x1, y1, x2, y2);
                break;
            case 4:
                gfx_fill_ellipse(x1, y1, x2, y2);
                break;
            case 5: {
                gfx_point p[3] = {{x1, y1}, {x2, y2}, {x1, y2 + 50}};
                gfx_fill_polygon(p, 3);
                break;
            }
            case 6:
                // Scaled down so that single pixels often land near the clip: x runs from -75 to
                // 424. The bit rows below are scaled further, to 13 to 262.
                gfx_put_pixel(x1 / 4 + 100, y1 / 4 + 100);
                break;
            case 7:
                gfx_put_bits(x1 / 8 + 100, y1 / 8 + 120, 0xFF);
                break;
        }
    }
    int inside = 0;
    for (auto [x, y] : lit_pixels()) {
        ASSERT_TRUE(x >= 100 && x <= 199 && y >= 120 && y <= 169) << x << "," << y;
        inside++;
    }
    // Without this, the test would also pass if nothing were drawn. The clip holds 100 * 50 = 5000
    // pixels.
    EXPECT_GT(inside, 1000);
    gfx_clear_screen();
    gfx_set_clip(300, 300, 299, 310);  // inverted: clips everything away
    gfx_fill_rect(0, 0, 639, 479);
    gfx_line(0, 305, 639, 305);
    EXPECT_EQ(count_lit(), 0);
    gfx_fill_rect(50, 50, 40, 60);  // an inverted rectangle fills nothing
    EXPECT_EQ(count_lit(), 0);
}

TEST_F(gfx_test, far_lines_draw_exactly_their_clipped_pixels) {
    gfx_line(-1000000, 5, 1000000, 5);
    pixel_set row;
    for (int x = 0; x < 640; x++) row.insert({x, 5});
    EXPECT_EQ(lit_pixels(), row);
    gfx_clear_screen();
    // Each axis spans 4000000000, more than a signed 32-bit difference can hold. The visible part
    // is still exact: x = y from 0 to 479, where the rows end.
    gfx_line(-2000000000, -2000000000, 2000000000, 2000000000);
    pixel_set diagonal;
    for (int i = 0; i < 480; i++) diagonal.insert({i, i});
    EXPECT_EQ(lit_pixels(), diagonal);
    // A long line through the clip lights the same pixels as its visible piece
    // drawn from a point on it inside the screen.
    gfx_clear_screen();
    gfx_set_clip(0, 0, 639, 479);
    // (10, 10) lies exactly halfway between the two ends, so both halves can be drawn outwards
    // from it without changing the slope. Clipping must not shift the rounding: on this slope
    // every second step is a tie.
    gfx_line(-999990, -499990, 1000010, 500010);  // slope 1/2 through (10, 10)
    pixel_set far = lit_pixels();
    gfx_clear_screen();
    gfx_line(10, 10, 1000010, 500010);
    gfx_line(10, 10, -999990, -499990);
    EXPECT_EQ(lit_pixels(), far);
    EXPECT_TRUE(far.count({10, 10}));
    gfx_moveto(-1000000, 5);
    gfx_lineto(2147483647, 5);
    // The pen keeps the point asked for, not the point where the clipped line stopped.
    EXPECT_EQ(gfx_pen().x, 2147483647);
}

TEST_F(gfx_test, ellipses_fill_their_box_and_outline_their_fill) {
    // Even and odd sizes, a single pixel, and boxes only two pixels wide or high, where a rounding
    // error in the curve would miss a side or spill over.
    struct {
        int32_t x1, y1, x2, y2;
    } boxes[] = {
        {100, 100, 111, 111}, {200, 50, 260, 70},   {10, 300, 12, 360},
        {400, 400, 400, 400}, {300, 200, 301, 240}, {500, 100, 620, 101},
    };
    for (auto b : boxes) {
        gfx_clear_screen();
        gfx_fill_ellipse(b.x1, b.y1, b.x2, b.y2);
        pixel_set fill = lit_pixels();
        // The starting values lie outside any screen position, so an empty fill fails the four
        // checks on the box.
        int minx = 9999, maxx = -1, miny = 9999, maxy = -1;
        for (auto [x, y] : fill) {
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
            // Mirroring in a box is x1 + x2 - x: between 100 and 111, pixel 103 pairs with 108.
            // This holds for even widths too, where the centre falls between two pixels.
            EXPECT_TRUE(fill.count({b.x1 + b.x2 - x, y}) && fill.count({x, b.y1 + b.y2 - y}));
        }
        EXPECT_EQ(minx, b.x1);
        EXPECT_EQ(maxx, b.x2);
        EXPECT_EQ(miny, b.y1);
        EXPECT_EQ(maxy, b.y2);
        gfx_clear_screen();
        gfx_ellipse(b.x2, b.y2, b.x1, b.y1);  // corners in the other order
        pixel_set outline = lit_pixels();
        for (auto [x, y] : fill) {
            // A fill pixel is on the border if one of its four direct neighbours is missing; a gap
            // that is only diagonal does not count. The outline has to hold these pixels and none
            // of the inner ones.
            bool border = !fill.count({x - 1, y}) || !fill.count({x + 1, y}) ||
                          !fill.count({x, y - 1}) || !fill.count({x, y + 1});
            EXPECT_EQ(outline.count({x, y}) == 1, border) << x << "," << y;
        }
        EXPECT_LE(outline.size(), fill.size());
    }
    // A 12-pixel radio button circle: rows of 4, 8, 10, 10, 12 ... pixels.
    gfx_clear_screen();
    gfx_fill_ellipse(0, 0, 11, 11);
    int widths[12];
    for (int y = 0; y < 12; y++) {
        widths[y] = 0;
        for (int x = 0; x < 12; x++) widths[y] += gfx_get_pixel(x, y) != 0;
    }
    int expected[12] = {4, 8, 10, 10, 12, 12, 12, 12, 10, 10, 8, 4};
    for (int y = 0; y < 12; y++) EXPECT_EQ(widths[y], expected[y]) << y;
}

TEST_F(gfx_test, arcs_run_counter_clockwise_from_start_to_end) {
    gfx_ellipse(100, 100, 200, 200);
    pixel_set full = lit_pixels();
    gfx_clear_screen();
    // The last two points need not lie on the ellipse; they give directions from its centre, here
    // (150, 150). The result should be near a quarter of the outline, and the bounds of a fifth
    // and a third leave room for rounding at the ends.
    gfx_arc(100, 100, 200, 200, 300, 150, 150, 0);  // from the right to the top
    pixel_set quarter = lit_pixels();
    EXPECT_GT(quarter.size(), full.size() / 5);
    EXPECT_LT(quarter.size(), full.size() / 3);
    for (auto [x, y] : quarter) {
        EXPECT_TRUE(full.count({x, y}));
        EXPECT_TRUE(x >= 150 && y <= 150) << x << "," << y;
    }
    gfx_clear_screen();
    gfx_arc(100, 100, 200, 200, 150, 0, 300, 150);  // from the top round to the right
    pixel_set rest = lit_pixels();
    // At least, not exactly: the two arcs may both light the pixels where they meet.
    EXPECT_GE(rest.size() + quarter.size(), full.size());
    gfx_clear_screen();
    gfx_arc(100, 100, 200, 200, 10, 20, 10, 20);  // start equal to end: the whole ellipse
    EXPECT_EQ(lit_pixels(), full);
}

TEST_F(gfx_test, polygon_spans_leave_shared_edges_single) {
    // A span leaves out its left edge and takes its right one, and takes the top row but not the
    // bottom one. The corners 10 and 20 therefore give 10 by 10 pixels, and the square beside it
    // starts at x = 21.
    gfx_point a[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    gfx_set_colour(1);
    gfx_fill_polygon(a, 4);
    EXPECT_EQ(count_colour(1), 100);  // x 11..20, y 10..19
    EXPECT_EQ(gfx_get_pixel(11, 10), 1);
    EXPECT_EQ(gfx_get_pixel(10, 10), 0);
    EXPECT_EQ(gfx_get_pixel(11, 20), 0);
    gfx_point b[4] = {{20, 10}, {30, 10}, {30, 20}, {20, 20}};
    gfx_set_colour(2);
    gfx_fill_polygon(b, 4);
    EXPECT_EQ(count_colour(1), 100);  // the neighbour took none of the first one's pixels
    EXPECT_EQ(count_colour(2), 100);
    // A triangle: each row between the edge crossings at x = p.x + round(...).
    gfx_clear_screen();
    gfx_point t[3] = {{100, 100}, {110, 120}, {90, 120}};
    gfx_set_colour(5);
    gfx_fill_polygon(t, 3);
    for (int y = 100; y < 121; y++) {
        // Both edges move half a pixel a row and halves round up. At y = 103 the left crossing is
        // 98.5, rounded to 99, and the right one 101.5, rounded to 102, so x = 100 to 102 is lit.
        // At y = 100 both are 100 and the row is empty.
        int left = 100 + static_cast<int>(std::floor(-(y - 100) * 10 / 20.0 + 0.5));
        int right = 100 + static_cast<int>(std::floor((y - 100) * 10 / 20.0 + 0.5));
        for (int x = 80; x < 120; x++)
            ASSERT_EQ(gfx_get_pixel(x, y) == 5, y < 120 && x >= left + 1 && x <= right)
                << x << "," << y;
    }
    // A "W" whose middle peak touches a row: both sides of it are filled.
    gfx_clear_screen();
    // The notch reaches down to (220, 240). At y = 230 it is open from 215 to 225, so (220, 230)
    // stays dark, while at y = 250 the fill runs across the full width.
    gfx_point w[5] = {{200, 200}, {220, 240}, {240, 200}, {240, 260}, {200, 260}};
    gfx_fill_polygon(w, 5);
    EXPECT_EQ(gfx_get_pixel(205, 250), 5);
    EXPECT_EQ(gfx_get_pixel(235, 250), 5);
    EXPECT_EQ(gfx_get_pixel(220, 230), 0);
}

TEST_F(gfx_test, pixels_and_bit_rows) {
    gfx_set_colour(6);
    gfx_put_pixel(639, 479);
    EXPECT_EQ(gfx_get_pixel(639, 479), 6);
    EXPECT_EQ(gfx_get_pixel(640, 0), 0);
    EXPECT_EQ(gfx_get_pixel(-1, 3), 0);
    gfx_put_pixel(-1, 3);  // off the screen: nothing, no fault
    gfx_put_pixel_colour(0, 0, 0x1F);
    EXPECT_EQ(gfx_get_pixel(0, 0), 15);  // masked to 4 bits
    gfx_set_colour(9);
    // The highest bit goes to the given x, so 1010 lands on 636 to 639 and the other four bits
    // fall off the screen.
    gfx_put_bits(636, 10, 0xA5);  // 1010 0101, half of it off the right edge
    EXPECT_EQ(gfx_get_pixel(636, 10), 9);
    EXPECT_EQ(gfx_get_pixel(637, 10), 0);
    EXPECT_EQ(gfx_get_pixel(638, 10), 9);
    EXPECT_EQ(gfx_get_pixel(639, 10), 0);
    gfx_clear_screen();
    EXPECT_EQ(count_lit(), 0);
}
