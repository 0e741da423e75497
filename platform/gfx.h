// Drawing primitives on the framebuffer of video.h.
//
// Coordinates are absolute screen pixels, 32-bit: (0, 0) is the top-left, x
// grows right and y down. Rectangles include both corners and lines both end
// points. Everything drawn is clipped to the clip region; points far outside
// never wrap round.
//
// The drawing state is this program's own (it is not shared with the next
// program): colour, line style, write mode, fill mask, clip region and pen.
// video_set_mode resets it.
//
// Which state each primitive uses:
//   lines, rectangle outlines    colour, line style, write mode
//   ellipse outlines, arcs       colour, write mode (always solid)
//   fills (rectangle, ellipse,   colour and fill mask, always set: a mask bit of 1
//   polygon)                     paints, 0 leaves the pixel as it was
//   pixels, bit rows, images     always set (images ignore the colour)
// Pixel values are masked to 4 bits, so XOR of two colours stays a colour.
//
// Lines light each pixel once, and P to Q lights the same pixels as Q to P, so
// a line drawn twice in XOR mode leaves the screen as it was. Bit 15 of the
// line style belongs to the first pixel of every call (the pattern restarts at
// the start point); a set bit draws, a clear bit leaves the pixel alone.
#pragma once

#include <cstddef>
#include <cstdint>

enum gfx_write_mode : int { GFX_SET = 0, GFX_XOR = 1, GFX_OR = 2, GFX_AND = 3 };

constexpr uint16_t GFX_SOLID_LINE = 0xFFFF;

struct gfx_point {
    int32_t x, y;  // pixels
};

struct gfx_rect {
    int32_t x1, y1, x2, y2;  // pixels, inclusive; x1 > x2 or y1 > y2 is empty
};

// Resets the drawing state: clip to the whole screen, colour 15, solid line,
// write mode set, solid fill mask, pen at (0, 0).
void gfx_reset_state();

void gfx_set_colour(int colour);  // low 4 bits are used
int gfx_colour();
void gfx_set_line_style(uint16_t pattern);
uint16_t gfx_line_style();
void gfx_set_write_mode(int mode);  // gfx_write_mode; other values mean set
int gfx_write_mode();

// The fill mask: 8 rows, bit 7 leftmost, anchored to the screen (row y & 7,
// bit 7 - (x & 7)).
void gfx_set_fill_mask(const uint8_t mask[8]);
void gfx_get_fill_mask(uint8_t mask[8]);
void gfx_set_solid_fill();
bool gfx_fill_is_solid();

// The clip region: the rectangle intersected with the screen. An empty or
// inverted rectangle clips everything away.
void gfx_set_clip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gfx_clip_to_screen();
gfx_rect gfx_clip();

// Pen moves and lines. gfx_lineto draws from the pen and leaves the pen at the
// end point; gfx_line leaves the pen where it was.
void gfx_moveto(int32_t x, int32_t y);
gfx_point gfx_pen();
void gfx_lineto(int32_t x, int32_t y);
void gfx_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Rectangle outline: four lines (top, right, bottom, left, each with the style
// restarting), between the corners in any order; in XOR mode the corners are
// drawn twice. gfx_fill_rect fills; an inverted rectangle fills nothing.
void gfx_rect_outline(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gfx_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Ellipses by their bounding box (corners in any order). The outline is the set
// of pixels of the filled ellipse that touch a pixel outside it, each drawn once.
void gfx_ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gfx_fill_ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The part of the ellipse outline running counter-clockwise (as seen on the
// screen) from the direction of the start point to the direction of the end
// point, both taken from the box's centre. Start equal to end: the whole outline.
void gfx_arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t start_x, int32_t start_y,
             int32_t end_x, int32_t end_y);

// Polygon fill (closed, even-odd): row y is filled where it lies between edge
// crossings, an edge from p to q (p the upper end) covering rows p.y to q.y - 1
// at x = p.x + round((y - p.y) dx / dy), each span from the left crossing + 1 to
// the right crossing. Horizontal edges add nothing.
void gfx_fill_polygon(const gfx_point *points, int count);

// Pixels. gfx_get_pixel is 0 off the screen (the clip does not matter).
int gfx_get_pixel(int32_t x, int32_t y);
void gfx_put_pixel(int32_t x, int32_t y);
void gfx_put_pixel_colour(int32_t x, int32_t y, int colour);

// One row of 8 pixels: the set bits of bits (bit 7 at x) in the colour; the
// clear bits leave the screen alone. For glyphs.
void gfx_put_bits(int32_t x, int32_t y, uint8_t bits);

// Images (save-under strips, scrolling): a 4-byte header, u16 width and u16
// height (little-endian), then height rows top-down of (width + 1) / 2 bytes,
// two pixels a byte, the left one in the high nibble. gfx_image_size is that
// size for the rectangle (4 for an empty one); 0 when it is wider or higher than
// 65535. gfx_get_image copies the rectangle (pixels off the screen read as 0)
// into image, which holds gfx_image_size bytes. gfx_put_image puts an image
// back with its top-left corner at (x, y), replacing the pixels, clipped;
// returns false, drawing nothing, when size is smaller than the header says.
uint32_t gfx_image_size(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gfx_get_image(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t *image);
bool gfx_put_image(int32_t x, int32_t y, const uint8_t *image, size_t size);

// The whole screen becomes index 0, whatever the clip.
void gfx_clear_screen();
