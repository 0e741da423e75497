/*
 * Turns strings into 8-pixel-wide bitmap glyphs at the graphics pen, interpreting the interface
 * markup on the way. A text enters through draw_markup_text or a printf-style wrapper; each line
 * then goes straight to draw_text_run when it holds no markup, or to draw_markup_line, which cuts
 * it into pieces that end in draw_text_run too. The pen carries the horizontal position from piece
 * to piece. Font, alignment, background and markup mode are shared static state, so code that
 * changes them for one text puts them back afterwards. The letter tests and case conversions at
 * the end use none of that state.
 */
#include "lib/text.h"

#include <cstdio>
#include <cstring>

#include "lib/rom_font.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "platform/gfx.h"

static const int text_heights[3] = {8, 14, 16};   // the supported heights, ascending
static font_slot text_slots[3];                   // registered glyphs, by height index

// The current font: height 0 until one is selected.
static int text_cell_height = 0;
static const uint8_t *text_rom = nullptr;         // ROM glyphs of that height
// Points into text_slots rather than at a copy, so registering glyphs again for the selected
// height shows in the next text drawn, without another select_font.
static const font_slot *text_slot = nullptr;      // registrations of that height

static int text_align_h = 0, text_align_v = 0;
static int text_background = TEXT_BACKGROUND_NONE;
static int text_markup = MARKUP_FULL;

static int text_height_index(int height) {
    for (int i = 0; i < 3; i++)
        if (text_heights[i] == height) return i;
    return -1;
}

// The code range is narrowed to 16 bits and only the glyph pointer is stored. A count of 0 leaves
// the height without registered glyphs, and select_font then accepts it only if the ROM has it.
void register_font(int height, int first, int count, const uint8_t *glyphs) {
    int i = text_height_index(height);
    if (i < 0) return;
    text_slots[i] = font_slot{static_cast<int16_t>(first), static_cast<int16_t>(count), glyphs};
}

const font_slot *registered_font(int height) {
    int i = text_height_index(height);
    return i < 0 ? nullptr : &text_slots[i];
}

const uint8_t *rom_font_pointer(int height) { return rom_font_glyphs(height); }

// Tries the heights from tallest to shortest and takes the first that fits the request and has
// glyphs. A request of 15 skips 16 and tries 14; if 14 has neither ROM glyphs nor a registration,
// it falls to 8. The search never goes upwards, so it can fail even though a taller font exists.
font_cell select_font(int height) {
    if (height <= 0) height = 16;
    if (height < 8) height = 8;
    for (int i = 2; i >= 0; i--) {
        int h = text_heights[i];
        if (h > height) continue;
        if (rom_font_pointer(h) == nullptr && text_slots[i].count == 0) continue;
        text_cell_height = h;
        text_rom = rom_font_pointer(h);
        text_slot = &text_slots[i];
        return font_cell{FONT_CELL_WIDTH, static_cast<int16_t>(h)};
    }
    // With nothing usable the state returns to "none selected", which the drawing functions test
    // by the height of 0.
    text_cell_height = 0;
    text_rom = nullptr;
    text_slot = nullptr;
    return font_cell{FONT_CELL_WIDTH, 0};
}

font_cell font_cell_size() {
    if (text_cell_height == 0) return select_font(0);
    return font_cell{FONT_CELL_WIDTH, static_cast<int16_t>(text_cell_height)};
}

int set_text_align(int horizontal, int vertical) {
    if (horizontal < 0 || horizontal > 2 || vertical < 0 || vertical > 2) return -1;
    text_align_h = horizontal;
    text_align_v = vertical;
    return 0;
}

void get_text_align(int *horizontal, int *vertical) {
    *horizontal = text_align_h;
    *vertical = text_align_v;
}

int set_text_background(int value) {
    int previous = text_background;
    text_background = value;
    return previous;
}

int get_text_background() { return text_background; }

int set_markup_mode(int mode) {
    int previous = text_markup;
    text_markup = mode;
    return previous;
}

// The glyph of a character in the current font, nullptr when it has none.
static const uint8_t *text_glyph(uint8_t c) {
    // Registered glyphs take precedence over the ROM. Glyphs lie one after another, one byte a
    // row: with first 80h and height 14, character 82h starts at byte 2 * 14 = 28.
    if (text_slot && text_slot->count > 0 && text_slot->glyphs && c >= text_slot->first &&
        c < text_slot->first + text_slot->count)
        return text_slot->glyphs + (c - text_slot->first) * text_cell_height;
    // The ROM table is indexed from character 0, so no range has to be subtracted.
    if (text_rom) return text_rom + c * text_cell_height;
    return nullptr;
}

// Bits pushed out on the left come back on the right: AAh rotated by 1 gives 55h.
static uint8_t rotate_left8(uint8_t v, int s) {
    s &= 7;
    return s ? static_cast<uint8_t>(v << s | v >> (8 - s)) : v;
}

// The top row of a text of the current font whose pen is at y.
static int text_top_row(int y) {
    switch (text_align_v) {
    // Centring is tuned by height: for y = 100 an 8-row font covers rows 97 to 104 and a 16-row
    // font rows 92 to 107.
    case 1: return text_cell_height <= 8 ? y - 3 : y - text_cell_height / 2;
    case 2: return y;
    // The pen is on the bottom row: height 16 at y = 100 covers rows 85 to 100.
    default: return y - text_cell_height + 1;
    }
}

// Works out the start column and the final pen position before drawing, because both depend on the
// total width. Three characters are 24 pixels: centred on pen 100 they start at 88 and the pen
// stays at 100; right-aligned they start at 76 and the pen ends there too.
void draw_text_run(const char *text, int length) {
    if (length <= 0) return;
    if (text_cell_height == 0) select_font(0);
    // Still 0 means select_font found no glyphs at all; the pen is then left where it was.
    if (text_cell_height == 0) return;
    gfx_point pen = gfx_pen();
    int width = length * FONT_CELL_WIDTH;
    int x = pen.x, end_x = pen.x;
    if (text_align_h == 0) end_x = pen.x + width;
    else if (text_align_h == 1) x = pen.x - width / 2;
    else x = end_x = pen.x - width;
    int top = text_top_row(pen.y);
    int h = text_cell_height;
    // A fill pattern that is not solid dithers the glyphs (greyed text).
    uint8_t mask[8];
    gfx_get_fill_mask(mask);
    bool dither = !gfx_fill_is_solid();
    int glyph_top = h == 16 ? top + 1 : top;   // 16-row glyphs sit one row lower
    for (int i = 0; i < length; i++, x += FONT_CELL_WIDTH) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // The cell is filled before the test for a space, so spaces get their background as well.
        if (text_background == TEXT_BACKGROUND_WINDOW) {
            fill_rect_background(x, top, x + FONT_CELL_WIDTH - 1, top + h - 1);
        } else if (text_background >= 0) {
            fill_rect_two_colour(x, top, x + FONT_CELL_WIDTH - 1, top + h - 1, text_background,
                                 text_background);
        }
        if (c == ' ') continue;
        const uint8_t *glyph = text_glyph(c);
        if (!glyph) continue;
        for (int r = 0; r < h; r++) {
            uint8_t bits = glyph[r];
            int y = glyph_top + r;
            // Row and rotation come from screen coordinates, not from the position within the
            // glyph, so the pattern runs on unbroken across neighbouring cells. Rotating by x & 7
            // brings the pattern bit for screen column x to bit 7, the glyph's leftmost pixel.
            if (dither) bits &= rotate_left8(mask[y & 7], x & 7);
            if (bits) gfx_put_bits(x, y, bits);
        }
    }
    gfx_moveto(end_x, pen.y);
}

void draw_text(const char *text) {
    if (text) draw_text_run(text, static_cast<int>(std::strlen(text)));
}

// The visible characters of one line of markup (see markup_text_length).
static int markup_line_length(const char *line, int length) {
    int count = 0;
    for (int i = 0; i < length; i++) {
        if (line[i] == '&') continue;
        if (line[i] != '{') {
            count++;
            continue;
        }
        int group = 0;
        for (i++; i < length && line[i] != '}'; i++)
            if (line[i] != '&') group++;
        group -= 1;   // the mode character
        // An empty group "{}" comes to -1 here and must not shorten the line.
        if (group > 0) count += group;
    }
    return count;
}

int markup_text_length(const char *text) {
    if (!text) return 0;
    // The '~' is looked for only at the start of the whole text and then holds for all its lines.
    bool plain = text[0] == '~';
    if (plain) text++;
    int longest = 0;
    const char *line = text;
    for (;;) {
        const char *end = std::strchr(line, '\n');
        int length = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
        int n = plain ? length : markup_line_length(line, length);
        if (n > longest) longest = n;
        if (!end) break;
        line = end + 1;
    }
    return longest;
}

// Draws the text between the '&' signs piece by piece, relying on the pen being left at the end of
// each piece. That needs left alignment, which draw_markup_line sets beforehand. "E&xit" draws
// "E", then the underline at the pen, then "xit" above it.
void draw_text_with_underline(const char *run, int length) {
    int start = 0;
    for (int i = 0; i < length; i++) {
        if (run[i] != '&') continue;
        draw_text_run(run + start, i - start);
        start = i + 1;
        if (text_markup == MARKUP_FULL) {
            gfx_point pen = gfx_pen();
            gfx_line(pen.x - 1, pen.y + 1, pen.x + FONT_CELL_WIDTH - 1, pen.y + 1);
            // Back to where the marked character starts, since the next piece is drawn from the
            // pen.
            gfx_moveto(pen.x, pen.y);
        }
    }
    draw_text_run(run + start, length - start);
}

// Draws one line of markup laid out as a whole (step 4 of draw_markup_text).
static void draw_markup_line(const char *line, int length) {
    int h = text_cell_height;
    gfx_point pen = gfx_pen();
    // The line is aligned once by its full visible width. The pieces are then drawn left-aligned
    // with the bottom row at the pen, so that they join up; aligning each one separately would lay
    // them over one another.
    int width = markup_line_length(line, length) * FONT_CELL_WIDTH;
    int x = pen.x, end_x = pen.x;
    if (text_align_h == 0) end_x = pen.x + width;
    else if (text_align_h == 1) x = pen.x - width / 2;
    else x = end_x = pen.x - width;
    // The bottom row of the normal font, whatever the vertical alignment: with the top row at pen
    // y = 100 and height 16 it is 115.
    int baseline = text_top_row(pen.y) + h - 1;
    int saved_h = text_align_h, saved_v = text_align_v;
    text_align_h = text_align_v = 0;
    gfx_moveto(x, baseline);
    int i = 0;
    while (i < length) {
        if (line[i] != '{') {
            int start = i;
            while (i < length && line[i] != '{') i++;
            draw_text_with_underline(line + start, i - start);
        } else {
            i++;                                  // the brace
            // A brace at the very end of the line leaves kind at 0 and an empty run.
            char kind = i < length ? line[i] : 0;
            if (i < length) i++;                  // the mode character, never drawn
            int start = i;
            while (i < length && line[i] != '}') i++;
            int run_length = i - start;
            if (i < length) i++;                  // the closing brace
            if (text_markup == MARKUP_FULL && (kind == '+' || kind == '-')) {
                // Bottom row of the small text. With a 16-row font a superscript ends 8 rows above
                // the baseline and fills the upper half of the cell, while a subscript sits on the
                // baseline. An 8-row font has no room for that, so the text shifts 3 rows up or
                // down instead.
                int o = h <= 8 ? 3 : 0;
                int bottom = kind == '-' ? baseline + o : baseline - (h - 8 + o);
                gfx_point at = gfx_pen();
                select_font(8);
                gfx_moveto(at.x, bottom);
                draw_text_with_underline(line + start, run_length);
                // The normal font must be back before the next piece, which is drawn with whatever
                // font is current.
                select_font(h);
            } else {
                draw_text_with_underline(line + start, run_length);
            }
        }
        // A raised or lowered run leaves the pen on its own row; only the column is carried on.
        gfx_moveto(gfx_pen().x, baseline);
    }
    text_align_h = saved_h;
    text_align_v = saved_v;
    gfx_moveto(end_x, pen.y);
}

void draw_markup_text(const char *text) {
    if (!text) return;
    if (text_cell_height == 0) select_font(0);
    if (text_cell_height == 0) return;
    int saved_mode = text_markup;
    // With markup already off, a leading '~' is an ordinary character and is drawn.
    if (text_markup != MARKUP_NONE && text[0] == '~') {
        text++;
        text_markup = MARKUP_NONE;
    }
    gfx_point first = gfx_pen();
    int y = first.y;
    const char *line = text;
    for (;;) {
        const char *end = std::strchr(line, '\n');
        int length = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
        // Drawing moves the pen, so each line starts again from the remembered column.
        gfx_moveto(first.x, y);
        bool marked = std::memchr(line, '&', length) || std::memchr(line, '{', length);
        if (text_markup == MARKUP_NONE || !marked) draw_text_run(line, length);
        else draw_markup_line(line, length);
        if (!end) break;
        line = end + 1;
        y += text_cell_height;
    }
    text_markup = saved_mode;
}

static const uint8_t text_checkerboard[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

void draw_text_maybe_grey(const char *text, int greyed) {
    if (!greyed) {
        draw_markup_text(text);
        return;
    }
    window_record *w = current_window();
    int background = w ? w->colour : colour_slots[SLOT_WINDOW];
    // The disabled colour would be invisible on a background of the same colour, so in that case
    // the text keeps the current colour and is thinned out by a pattern.
    if (colour_slots[SLOT_DISABLED_TEXT] != background) {
        int previous = set_draw_colour(colour_slots[SLOT_DISABLED_TEXT]);
        draw_markup_text(text);
        set_draw_colour(previous);
        return;
    }
    uint8_t saved_mask[8];
    gfx_get_fill_mask(saved_mask);
    uint16_t saved_style = gfx_line_style();
    gfx_set_fill_mask(text_checkerboard);
    // Underlines are lines, not glyphs, and are unaffected by the fill mask, so they get a broken
    // line style of their own.
    gfx_set_line_style(0x55AA);
    draw_markup_text(text);
    gfx_set_fill_mask(saved_mask);
    gfx_set_line_style(saved_style);
}

void vprint_text(const char *format, va_list args) {
    // The limit applies to the formatted bytes, so markup characters use up room too.
    char buffer[82];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    draw_markup_text(buffer);
}

void draw_formatted_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint_text(format, args);
    va_end(args);
}

void print_centered_line(int y, const char *format, ...) {
    char buffer[82];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    window_record *w = current_window();
    int x1 = w ? w->x1 : 0, x2 = w ? w->x2 : 0, top = w ? w->y1 : 0;
    int saved_h, saved_v;
    get_text_align(&saved_h, &saved_v);
    // Formatted values may contain '&', '{' or '~', which are drawn literally in this mode. A line
    // feed still starts a new line.
    int saved_mode = set_markup_mode(MARKUP_NONE);
    int saved_colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    set_text_align(1, 0);
    // The middle column of the window: edges 10 and 109 give 60.
    gfx_moveto((x1 + x2 + 1) / 2, top + y);
    draw_markup_text(buffer);
    set_text_align(saved_h, saved_v);
    set_markup_mode(saved_mode);
    set_draw_colour(saved_colour);
}

// The small letters are split in two blocks; codes B0h to DFh between them are not letters. The
// argument must be an unsigned character code: a negative value from a signed char matches
// nothing.
bool is_cyrillic_letter(int c) { return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF); }

bool cp_isupper(int c) { return (c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0x9F); }

bool cp_islower(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF) || (c >= 0xE0 && c <= 0xEF);
}

bool cp_isalpha(int c) {
    if (c >= 0 && c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return is_cyrillic_letter(c);
}

bool cp_isalnum(int c) {
    if (c >= 0 && c < 0x80) return cp_isalpha(c) || (c >= '0' && c <= '9');
    return is_cyrillic_letter(c);
}

// Above 7Fh only the Cyrillic letters count as printable, so the other signs of the upper half
// give false.
bool cp_isprint(int c) {
    if (c >= 0 && c < 0x80) return c >= 0x20 && c < 0x7F;
    return is_cyrillic_letter(c);
}

bool cp_isgraph(int c) {
    if (c >= 0 && c < 0x80) return c > 0x20 && c < 0x7F;
    return is_cyrillic_letter(c);
}

// The two blocks of small letters lie at different distances from their capitals: A0h becomes 80h,
// but E0h becomes 90h. Other codes come back unchanged.
int cp_toupper(int c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;
    return c;
}

// The capitals are one block but split at 90h here, to match the two blocks of small letters: 8Fh
// becomes AFh and 90h becomes E0h.
int cp_tolower(int c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x80 && c <= 0x8F) return c + 0x20;
    if (c >= 0x90 && c <= 0x9F) return c + 0x50;
    return c;
}

void text_forget_for_test() {
    for (auto &slot : text_slots) slot = font_slot{0, 0, nullptr};
    text_cell_height = 0;
    text_rom = nullptr;
    text_slot = nullptr;
    text_align_h = text_align_v = 0;
    text_background = TEXT_BACKGROUND_NONE;
    text_markup = MARKUP_FULL;
}
