// Fonts, text drawing, markup and the code page 866 letters.
#include <set>
#include <utility>

#include "lib/rom_font.h"
#include "tests/screen/screen_fixture.h"

using text_test = screen_test;
using pixels = std::set<std::pair<int, int>>;

// Without an argument every pixel that is not 0 counts, whatever its colour. Text drawn in colour
// 0 cannot be told from the cleared screen, so the tests draw in other colours when they compare
// pixels. The set is ordered, as std::includes needs.
static pixels lit(int colour = -1) {
    pixels s;
    for (int y = 0; y < video_height(); y++)
        for (int x = 0; x < video_width(); x++) {
            int p = gfx_get_pixel(x, y);
            if (colour < 0 ? p != 0 : p == colour) s.insert({x, y});
        }
    return s;
}

// The pixels of a glyph of that height drawn with its cell's top row at top
// (16-row glyphs one row lower, as the text routines draw them).
static pixels glyph_pixels(const uint8_t *glyph, int height, int x, int top) {
    pixels s;
    int y0 = height == 16 ? top + 1 : top;
    for (int r = 0; r < height; r++)
        for (int b = 0; b < 8; b++)
            if (glyph[r] >> (7 - b) & 1) s.insert({x + b, y0 + r});
    return s;
}

// A glyph is one byte per row and the glyphs follow each other in code order, so glyph c starts at
// c * height.
static const uint8_t *rom(int height, int c) { return rom_font_glyphs(height) + c * height; }

static void merge(pixels &a, const pixels &b) { a.insert(b.begin(), b.end()); }

class text_pixels : public text_test {
protected:
    void SetUp() override {
        text_test::SetUp();
        gfx_clear_screen();
        gfx_set_colour(15);
        // With no window selected the clip is the whole screen, so no window cuts the text off.
        select_window(nullptr);
    }
    // The screen is cleared first, so a following lit() sees this text alone. The pen stays where
    // the drawing left it, for the tests that check it.
    void draw_at(int x, int y, const char *text, bool markup = true) {
        gfx_clear_screen();
        gfx_moveto(x, y);
        if (markup) draw_markup_text(text);
        else draw_text(text);
    }
};

TEST_F(text_pixels, fonts_by_height) {
    // A height between two fonts takes the lower one: 12 gives 8 and 15 gives 14. Below the
    // smallest it is still 8, above the largest 16, and 0 also selects 16.
    EXPECT_EQ(select_font(12).height, 8);
    EXPECT_EQ(select_font(0).height, 16);
    EXPECT_EQ(select_font(7).height, 8);
    EXPECT_EQ(select_font(15).height, 14);
    EXPECT_EQ(select_font(100).height, 16);
    EXPECT_EQ(select_font(14).width, 8);
    EXPECT_EQ(rom_font_pointer(14), rom_font_glyphs(14));
    // Unlike select_font, this lookup does not round: 12 has no font of its own.
    EXPECT_EQ(rom_font_pointer(12), nullptr);
    EXPECT_EQ(set_text_align(3, 0), -1);
    EXPECT_EQ(set_text_align(0, -1), -1);
    // The refused calls must leave both alignments as they were.
    int h, v;
    get_text_align(&h, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

TEST_F(text_pixels, glyphs_come_from_the_configuration_then_the_rom) {
    select_font(16);
    const font_slot *slot = registered_font(16);
    // 80h (Cyrillic A) and B0h (alpha) are registered; F8h (degree) is the ROM's.
    for (int c : {0x80, 0xB0, 0xDB, 0xF8, 0x41}) {
        char s[2] = {static_cast<char>(c), 0};
        draw_at(100, 100, s, false);
        // Only 80h to EFh are registered, so DBh comes from the configuration too, while F8h and
        // 41h fall to the ROM. The slot's first glyph is 80h, hence the subtraction.
        const uint8_t *g = c >= 0x80 && c < 0xF0 ? slot->glyphs + (c - 0x80) * 16 : rom(16, c);
        EXPECT_EQ(lit(), glyph_pixels(g, 16, 100, 100 - 15)) << c;
    }
    // A registered alpha is not the ROM's shade at B0h.
    EXPECT_NE(std::vector<uint8_t>(slot->glyphs + 0x30 * 16, slot->glyphs + 0x31 * 16),
              std::vector<uint8_t>(rom(16, 0xB0), rom(16, 0xB0) + 16));
}

TEST_F(text_pixels, alignment_moves_the_text_and_the_pen) {
    select_font(14);
    // "AB" is 16 pixels wide. Left-aligned it starts at the pen and moves it to 116; centred it
    // starts 8 to the left and the pen stays; right-aligned it starts at 84 and the pen goes
    // there. Vertically the pen marks the cell's bottom row, its middle or its top row.
    struct {
        int h, v, x_start, top, pen_x;
    } cases[] = {
        {0, 0, 100, 100 - 13, 116}, {1, 1, 92, 100 - 7, 100}, {2, 2, 84, 100, 84},
    };
    for (const auto &c : cases) {
        set_text_align(c.h, c.v);
        draw_at(100, 100, "AB", false);
        pixels want = glyph_pixels(rom(14, 'A'), 14, c.x_start, c.top);
        merge(want, glyph_pixels(rom(14, 'B'), 14, c.x_start + 8, c.top));
        EXPECT_EQ(lit(), want) << c.h;
        EXPECT_EQ(gfx_pen().x, c.pen_x) << c.h;
        EXPECT_EQ(gfx_pen().y, 100);
    }
    select_font(8);
    set_text_align(0, 1);  // centred in a cell of 8 rows or less: top at pen y - 3
    draw_at(50, 50, "A", false);
    EXPECT_EQ(lit(), glyph_pixels(rom(8, 'A'), 8, 50, 47));
}

TEST_F(text_pixels, a_hot_key_label_is_the_plain_text_plus_its_underline) {
    select_font(16);
    set_text_align(1, 1);
    draw_at(320, 240, "File", false);
    pixels plain = lit();
    gfx_point plain_pen = gfx_pen();
    draw_at(320, 240, "&File");
    pixels marked = lit();
    // The '&' has no width: if it were counted, the centred label would start further left.
    EXPECT_EQ(gfx_pen().x, plain_pen.x);
    // The text starts at 320 - 16; its bottom row (the baseline) is 240 - 8 + 15.
    int x = 320 - 16, baseline = 240 - 8 + 15;
    pixels underline;
    // The line is nine pixels long: the eight columns of the F's cell and one before it, in the
    // row below the baseline.
    for (int u = x - 1; u <= x + 7; u++) underline.insert({u, baseline + 1});
    pixels want = plain;
    merge(want, underline);
    EXPECT_EQ(marked, want);
    // In strip mode the '&' goes, the underline too.
    set_markup_mode(MARKUP_STRIP);
    draw_at(320, 240, "&File");
    EXPECT_EQ(lit(), plain);
}

TEST_F(text_pixels, superscripts_and_subscripts_use_the_8_row_font) {
    // 16-row font: the 2 of x{+2} has its top row on the cell's top row.
    select_font(16);
    draw_at(100, 200, "x{+2}");
    pixels want = glyph_pixels(rom(16, 'x'), 16, 100, 200 - 15);
    // The small glyph starts at row 185, the top of the 16-row cell, and takes a full 8 columns,
    // so the pen ends at 100 + 2 * 8.
    merge(want, glyph_pixels(rom(8, '2'), 8, 108, 200 - 15));
    EXPECT_EQ(lit(), want);
    EXPECT_EQ(gfx_pen().x, 116);
    EXPECT_EQ(font_cell_size().height, 16);  // the cell's font again after the run
    // H{-2}O: the 2 sits on the baseline and the pen ends after the O.
    draw_at(100, 200, "H{-2}O");
    want = glyph_pixels(rom(16, 'H'), 16, 100, 200 - 15);
    // Its eight rows are 193 to 200, so the last one lies on the pen's row.
    merge(want, glyph_pixels(rom(8, '2'), 8, 108, 200 - 7));
    merge(want, glyph_pixels(rom(16, 'O'), 16, 116, 200 - 15));
    EXPECT_EQ(lit(), want);
    EXPECT_EQ(gfx_pen().x, 124);
    // The lowered run must not leave the pen lowered for what follows.
    EXPECT_EQ(gfx_pen().y, 200);
    // In the 8-row font itself the script runs are raised and lowered by 3.
    select_font(8);
    draw_at(100, 200, "x{+2}");
    want = glyph_pixels(rom(8, 'x'), 8, 100, 200 - 7);
    merge(want, glyph_pixels(rom(8, '2'), 8, 108, 200 - 7 - 3));
    EXPECT_EQ(lit(), want);
    draw_at(100, 200, "x{-2}");
    want = glyph_pixels(rom(8, 'x'), 8, 100, 200 - 7);
    merge(want, glyph_pixels(rom(8, '2'), 8, 108, 200 - 7 + 3));
    EXPECT_EQ(lit(), want);
    // An ordinary group only hides its braces and its mode character.
    select_font(14);
    // The x after the brace is taken as the mode character and not drawn, which leaves abcd.
    draw_at(100, 200, "a{xbc}d");
    pixels group = lit();
    draw_at(100, 200, "abcd", false);
    EXPECT_EQ(group, lit());
}

TEST_F(text_pixels, a_leading_tilde_switches_markup_off) {
    select_font(14);
    draw_at(100, 100, "~A&B");
    pixels tilde = lit();
    // This is the reference with the '&' as an ordinary character; the tilde itself must not take
    // up a cell.
    draw_at(100, 100, "A&B", false);
    EXPECT_EQ(tilde, lit());
    EXPECT_EQ(gfx_pen().x, 124);
}

TEST_F(text_pixels, lines_of_a_centred_text_are_each_centred) {
    select_font(14);
    set_text_align(1, 0);
    draw_at(300, 100, "AB\nCDE");
    pixels both = lit();
    gfx_clear_screen();
    gfx_moveto(300, 100);
    draw_text("AB");
    // The second line is one 14-row cell lower and centred on the same x: "AB" starts at 292 and
    // "CDE" at 288.
    gfx_moveto(300, 114);
    draw_text("CDE");
    EXPECT_EQ(both, lit());
    // With markup in a line, the laid-out line is centred the same way.
    draw_at(300, 100, "AB\nC&DE");
    pixels marked = lit();
    // The underline of the D adds pixels, so the marked text contains the plain one but is not
    // equal to it.
    EXPECT_TRUE(std::includes(marked.begin(), marked.end(), both.begin(), both.end()));
}

TEST(markup_length, counts_the_visible_characters_of_the_longest_line) {
    // A group loses its braces and first character, so {-min} counts 3 and {+} nothing. After a
    // leading tilde only the tilde is dropped: ~a{b} counts 4. With several lines the longest
    // decides, not the sum.
    struct {
        const char *text;
        int length;
    } cases[] = {
        {"", 0}, {"File", 4}, {"&File", 4}, {"{-min}", 3}, {"{+}", 0}, {"{}", 0},
        {"x{+2}", 2}, {"H{-2}O", 3}, {"C/m{+2}", 4}, {"a\nbcd", 3}, {"&a\n&b&c", 2},
        {"{-&x}", 1}, {"~A&B", 3}, {"~a{b}", 4}, {"~ab\ncde", 3},
    };
    for (const auto &c : cases) EXPECT_EQ(markup_text_length(c.text), c.length) << c.text;
}

TEST_F(text_pixels, greyed_text_is_slot_8_or_dithered) {
    select_font(14);
    window_record w;
    init_window(&w, WINDOW_PLAIN, 0, &root_window, 50, 50, 200, 40);
    // Both colours are the same, so the window's background is one plain colour to compare slot 8
    // with.
    w.colour = w.second_colour = 7;
    select_window(&w);
    gfx_set_colour(0);
    colour_slots[SLOT_DISABLED_TEXT] = 8;
    gfx_clear_screen();
    gfx_moveto(60, 80);
    draw_text_maybe_grey("Grey", 1);
    pixels in_slot8 = lit(8);
    EXPECT_FALSE(in_slot8.empty());
    // Nothing may be lit in another colour.
    EXPECT_EQ(lit(), in_slot8);
    EXPECT_EQ(gfx_colour(), 0);   // the drawing colour is kept
    // Slot 8 equal to the window's colour: the current colour, dithered.
    colour_slots[SLOT_DISABLED_TEXT] = 7;
    // Colour 0 would be lost against the cleared screen, so the dithered text is drawn in 1.
    gfx_set_colour(1);
    gfx_clear_screen();
    gfx_moveto(60, 80);
    draw_text_maybe_grey("Grey", 1);
    pixels dithered = lit(1);
    EXPECT_FALSE(dithered.empty());
    // The dither is a checkerboard fixed to the screen: only pixels whose x + y is even remain.
    for (auto [x, y] : dithered) EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
    EXPECT_TRUE(std::includes(in_slot8.begin(), in_slot8.end(), dithered.begin(), dithered.end()));
    EXPECT_LT(dithered.size(), in_slot8.size());
    // Dithering must not leave its pattern or line style set for later drawing.
    EXPECT_TRUE(gfx_fill_is_solid());
    EXPECT_EQ(gfx_line_style(), GFX_SOLID_LINE);
}

TEST_F(text_pixels, cell_backgrounds) {
    select_font(14);
    window_record w;
    init_window(&w, WINDOW_PLAIN, 0, &root_window, 0, 0, 640, 480);
    w.colour = 2;
    w.second_colour = 2;
    select_window(&w);
    gfx_clear_screen();
    set_text_background(TEXT_BACKGROUND_WINDOW);
    gfx_moveto(100, 100);
    draw_text("A B");
    // Glyph pixels (15) and background (2) together must fill exactly three cells of 8 by 14, the
    // space included.
    EXPECT_EQ(lit(2).size() + lit(15).size(), 24u * 14u);  // three whole cells
    // A plain number sets that colour as the background, and the call returns the previous
    // setting.
    EXPECT_EQ(set_text_background(4), TEXT_BACKGROUND_WINDOW);
    gfx_clear_screen();
    gfx_moveto(100, 100);
    // A space has no glyph pixels, so the whole cell shows the background.
    draw_text(" ");
    EXPECT_EQ(lit(4).size(), 8u * 14u);
    // The setting outlives this test's window, so it is put back.
    set_text_background(TEXT_BACKGROUND_NONE);
}

TEST_F(text_pixels, formatted_and_centred_lines) {
    select_font(14);
    window_record w;
    init_window(&w, WINDOW_PLAIN, 0, &root_window, 100, 100, 201, 100);
    select_window(&w);
    colour_slots[SLOT_TEXT] = 9;
    gfx_clear_screen();
    print_centered_line(20, "%s%d", "AB", 1);
    pixels centred = lit();
    gfx_clear_screen();
    set_text_align(1, 0);
    gfx_set_colour(9);
    gfx_moveto(200, 120);
    draw_text("AB1");
    // Comparing all lit pixels with those of colour 9 also shows that the line took its colour
    // from the text slot.
    EXPECT_EQ(centred, lit(9));
    set_text_align(0, 0);
    // Formatted text stops at 81 characters.
    gfx_clear_screen();
    gfx_moveto(0, 300);
    draw_formatted_text("%s", std::string(200, 'W').c_str());
    // The pen passes the right edge of the screen: 81 * 8 = 648, so clipping the glyphs does not
    // stop it.
    EXPECT_EQ(gfx_pen().x, 81 * 8);
}

TEST(code_page_866, letter_tests_and_case_conversion) {
    // Small Cyrillic letters lie in two blocks: A0h to AFh are 20h above their capitals, E0h to
    // EFh are 50h above theirs. So A5h becomes 85h and E5h becomes 95h.
    EXPECT_EQ(cp_toupper(0xA5), 0x85);
    EXPECT_EQ(cp_toupper(0xE5), 0x95);
    // F0h and F1h, the letter Io, lie outside both blocks; they are treated as no letters and stay
    // unchanged.
    EXPECT_EQ(cp_toupper(0xF0), 0xF0);
    EXPECT_EQ(cp_tolower(0x95), 0xE5);
    EXPECT_EQ(cp_toupper('q'), 'Q');
    EXPECT_EQ(cp_tolower('Q'), 'q');
    EXPECT_EQ(cp_toupper('1'), '1');
    for (int c = 0; c < 256; c++) {
        bool cyr = (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF);
        bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(is_cyrillic_letter(c), cyr) << c;
        EXPECT_EQ(cp_isalpha(c), cyr || ascii_letter) << c;
        EXPECT_EQ(cp_isupper(c) || cp_islower(c), cyr || ascii_letter) << c;
        EXPECT_FALSE(cp_isupper(c) && cp_islower(c)) << c;
        if (cp_isupper(c)) {
            EXPECT_TRUE(cp_islower(cp_tolower(c))) << c;
            // The round trip over all 256 codes shows that no two letters share a counterpart.
            EXPECT_EQ(cp_toupper(cp_tolower(c)), c) << c;
        } else if (cp_islower(c)) {
            EXPECT_TRUE(cp_isupper(cp_toupper(c))) << c;
            EXPECT_EQ(cp_tolower(cp_toupper(c)), c) << c;
        } else {
            EXPECT_EQ(cp_toupper(c), c) << c;
            EXPECT_EQ(cp_tolower(c), c) << c;
        }
    }
    EXPECT_TRUE(cp_isalnum('7'));
    EXPECT_TRUE(cp_isalnum(0xE0));
    // B0h is drawn as a configured alpha but is no letter here.
    EXPECT_FALSE(cp_isalnum(0xB0));
    EXPECT_TRUE(cp_isprint(' '));
    EXPECT_FALSE(cp_isgraph(' '));
    EXPECT_TRUE(cp_isgraph(0x9F));
    EXPECT_FALSE(cp_isprint(0xF8));
}
