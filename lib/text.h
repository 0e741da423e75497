// Fonts, markup text and code page 866 letters.
//
// The package draws all text itself with 8-pixel-wide bitmap fonts of 8, 14
// and 16 rows: the glyphs the screen configuration registers (code page 866
// letters, Greek letters, signs) where it registers them, the ROM font (code
// page 437) for every other character. Text is drawn at the graphics pen in
// the drawing colour, with an alignment and an optional cell background.
//
// Markup of interface texts: '&' marks the hot-key letter (drawn underlined,
// the '&' never drawn); "{+...}" is a superscript and "{-...}" a subscript, both
// in the 8-row font; a line feed starts a new line at the same left edge; a
// leading '~' switches markup off for that text.
//
// This module owns the font slots, the current font, the text alignment, the
// text background and the markup mode. Letter tests and case conversion for
// code page 866 are here too.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int FONT_CELL_WIDTH = 8;

// One registered glyph range of one height.
struct font_slot {
    int16_t first;              // first character code
    int16_t count;              // characters; 0 when nothing is registered
    const uint8_t *glyphs;      // height bytes a character, bit 7 leftmost; not owned
};

struct font_cell {
    int16_t width;              // always 8
    int16_t height;             // rows; 0 when no font could be selected
};

// Registers glyphs first .. first + count - 1 for a height of 8, 14 or 16
// (other heights are ignored). The glyphs stay the caller's and must outlive
// their use; a second registration of a height replaces the first.
void register_font(int height, int first, int count, const uint8_t *glyphs);
const font_slot *registered_font(int height);   // nullptr for other heights

// Selects the largest height of 8, 14 and 16 not above the request (0: the
// default, 16; below 8: 8) that the ROM or a registration provides.
font_cell select_font(int height);
// The current font's cell, selecting the default first when none is selected.
font_cell font_cell_size();

// Alignment: horizontal 0 left (the pen moves to the end), 1 centred on the pen
// (the pen stays), 2 right (the text ends at the pen, which moves to its
// start); vertical 0 the bottom row at the pen, 1 centred, 2 the top row at
// the pen. Returns 0, or -1 (changing nothing) for a value outside 0..2.
int set_text_align(int horizontal, int vertical);
void get_text_align(int *horizontal, int *vertical);

enum : int {
    TEXT_BACKGROUND_NONE = -1,     // transparent (default)
    TEXT_BACKGROUND_WINDOW = -2,   // each cell first filled with the window's colours
};
// Any other value is a colour each cell is first filled with. Returns the
// previous value.
int set_text_background(int value);
int get_text_background();

// Draws the string at the pen with the current font, colour and alignment (no
// markup) and moves the pen as the alignment says.
void draw_text(const char *text);
// The same for the first length bytes of text.
void draw_text_run(const char *text, int length);

// The ROM font of that many rows, nullptr when the ROM has none.
const uint8_t *rom_font_pointer(int height);

enum markup_mode : int {
    MARKUP_NONE = 0,      // text drawn as it is
    MARKUP_STRIP = 1,     // markup characters removed, nothing underlined or resized
    MARKUP_FULL = 2,      // default
};
int set_markup_mode(int mode);   // returns the previous mode

// Draws markup text at the pen (see the top of this file). The pen ends after
// the last line as draw_text leaves it; alignment and mode are kept.
void draw_markup_text(const char *text);
// Draws a run of length bytes, underlining the character after each '&' (in
// full markup) and never drawing the '&'.
void draw_text_with_underline(const char *run, int length);
// Visible characters of the longest line: '&' counts 0; a brace group its
// characters less the mode character, never below 0; a text led by '~' its
// characters after the '~'.
int markup_text_length(const char *text);
// Markup text in the current colour, or greyed: in slot 8, or when slot 8 is
// the window's background colour, dithered through a checkerboard.
void draw_text_maybe_grey(const char *text, int greyed);
// Formats (at most 81 characters; longer output is cut) and draws as markup.
void vprint_text(const char *format, va_list args);
void draw_formatted_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formatted text centred in the current window, its bottom row at window row
// y, in slot 6, without markup.
void print_centered_line(int y, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Code page 866 letters: the ASCII letters and the Cyrillic letters 80h-AFh
// (capitals 80h-9Fh, small A0h-AFh) and E0h-EFh (small).
bool is_cyrillic_letter(int c);
bool cp_isalpha(int c);
bool cp_isupper(int c);
bool cp_islower(int c);
bool cp_isalnum(int c);
bool cp_isprint(int c);
bool cp_isgraph(int c);
int cp_toupper(int c);
int cp_tolower(int c);

// Testing: forgets the registrations and resets the text state. Not for programs.
void text_forget_for_test();
