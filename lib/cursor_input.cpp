/*
 * Runs an interactive cursor over the current view and turns key presses and pointer moves into
 * world coordinates for a picked point or a dragged rectangle. A pick or drag opens a session for
 * the mouse mode and coordinate window, computes the steps, then loops: limit the point, draw and
 * print it, wait, take one event. Drawing is by XOR, so each erasure must repeat the same pixels,
 * pattern and colour as the drawing before it. Shape, letters, anchor, pattern and steps are
 * file-level state shared by the drawing, printing and moving code. The steps must be computed for
 * the view before the loop starts, because moves, pointer rounding and the printed precision all
 * read them.
 */
#include "lib/cursor_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/world_draw.h"
#include "platform/machine.h"
#include "platform/timer.h"

static int cursor_shape_now = CURSOR_CROSS;
static char cursor_letters[3] = {'x', 'y', 0};
static bool cursor_anchored = false;
static double cursor_anchor_x = 0, cursor_anchor_y = 0;  // world units
// Read by the pattern line and point functions. Code that changes it for one drawing puts the
// previous pattern back afterwards.
static uint16_t cursor_pattern = GFX_SOLID_LINE;
// In field order: coarse steps 1 and 1, fine steps 1 and 1, no decimals, and display factors of 1.
static cursor_steps cursor_steps_now = {1, 1, 1, 1, 0, 0, 1, 1};

static const uint16_t CURSOR_CROSSHAIR_PATTERN = 0x5555;
static const uint16_t CURSOR_FLASH_PATTERN = 0x3333;
static const int CURSOR_PRINT_DELAY_MS = 50;
static const int CURSOR_FLASH_AFTER_MS = 500;   // the shape flashes every 700 ms:
static const int CURSOR_FLASH_LENGTH_MS = 200;  // after 500 ms, for 200 ms

// A step that can be used: positive and finite, else the fallback.
static double cursor_usable(double step, double fallback) {
    // A NaN step fails the comparison and takes the fallback too.
    return step > 0 && std::isfinite(step) ? step : fallback;
}

// Decimals of a coordinate display from a scale in pixels per world unit.
static int cursor_decimals(double scale, int exponent) {
    // The negated test also catches NaN, for which the logarithm below would give no usable count.
    if (!(scale > 0) || !std::isfinite(scale)) return 0;
    // With 250 pixels per unit and exponent 0, log10 is about 2.4, cut to 2, so 3 decimals are
    // shown. The exponent is added because the display value is divided by that power of ten and
    // needs as many more decimals.
    double d = std::trunc(std::log10(scale)) + exponent + 1;
    // Limited while still a double, so that the conversion to int stays in range.
    return static_cast<int>(std::clamp(d, 0.0, 400.0));
}

// More than five decimals: three at a time move into the display factor.
static void cursor_limit_decimals(int &decimals, double &factor) {
    if (decimals <= 5) return;
    // Leaves 3, 4 or 5 decimals, so the number moved is a multiple of three. For 7 decimals, kept
    // is (4 % 3) + 3 = 4, and the other three multiply the factor by 1000.
    int kept = ((decimals - 3) % 3) + 3;
    factor *= std::pow(1000.0, (decimals - kept) / 3);
    decimals = kept;
}

cursor_steps cursor_step_and_precision() {
    const view_transform *v = current_view();
    cursor_steps s;
    double width = std::fabs(static_cast<double>(v->wx2) - v->wx1);
    double height = std::fabs(static_cast<double>(v->wy2) - v->wy1);
    // Steps start as a pixel distance divided by the scale. The y scale is negated here and below
    // because pixel rows grow downwards while world y grows upwards.
    s.fine_x = cursor_usable(nice_round(0.75 / v->x_scale), 1);
    s.fine_y = cursor_usable(nice_round(-0.75 / v->y_scale), 1);
    // A view of no width gives no usable coarse step, so the fine step, already made usable above,
    // stands in.
    s.coarse_x = cursor_usable(nice_round(0.05 * width), s.fine_x);
    s.coarse_y = cursor_usable(nice_round(0.05 * height), s.fine_y);
    s.decimals_x = cursor_decimals(v->x_scale, v->x_exponent);
    s.decimals_y = cursor_decimals(-v->y_scale, v->y_exponent);
    // Counts less than three apart are levelled to the larger, so that both lines show the same
    // precision. This comes before the limiting below, which then cuts both counts alike.
    if (std::abs(s.decimals_x - s.decimals_y) < 3)
        s.decimals_x = s.decimals_y = std::max(s.decimals_x, s.decimals_y);
    // With exponent 3 a world value of 12345 is shown as 12.345.
    s.factor_x = std::pow(10.0, -v->x_exponent);
    s.factor_y = std::pow(10.0, -v->y_exponent);
    cursor_limit_decimals(s.decimals_x, s.factor_x);
    cursor_limit_decimals(s.decimals_y, s.factor_y);
    cursor_steps_now = s;
    return s;
}

const cursor_steps &cursor_current_steps() {
    return cursor_steps_now;
}

void set_coordinate_letters(const char *letters) {
    // The tests run left to right, so the second letter is read only when the first is not the
    // terminator.
    if (!letters || !letters[0] || !letters[1]) return;
    cursor_letters[0] = letters[0];
    cursor_letters[1] = letters[1];
}

const char *coordinate_letters() {
    return cursor_letters;
}

int set_cursor_shape(int shape) {
    int previous = cursor_shape_now;
    // An unknown value turns the cursor off, so the drawing switch sees no shape outside the
    // enumeration.
    cursor_shape_now = shape >= CURSOR_CROSS && shape <= CURSOR_VERTICAL ? shape : CURSOR_NONE;
    return previous;
}

void set_rubber_band_anchor(double x, double y) {
    cursor_anchored = true;
    cursor_anchor_x = x;
    cursor_anchor_y = y;
}

void clear_rubber_band_anchor() {
    cursor_anchored = false;
}

uint16_t set_xor_line_pattern(uint16_t pattern) {
    uint16_t previous = cursor_pattern;
    cursor_pattern = pattern;
    return previous;
}

int clamp_int(int value, int bound1, int bound2) {
    int lo = std::min(bound1, bound2), hi = std::max(bound1, bound2);
    return value < lo ? lo : value > hi ? hi : value;
}

double clamp_snap_zero(double value, double low, double high) {
    if (!(value >= low)) value = low;  // NaN too
    if (value > high) value = high;
    // Clears rounding residue near the origin. In a range from -50 to 50, magnitudes below about
    // 0.000012 become exactly 0 and do not show as a tiny or negative zero.
    if (std::fabs(value) < (high - low) * 1.1920928955078125e-07) value = 0;
    return value;
}

std::string print_range(double a, double b, int decimals) {
    // Bounds the precision handed to snprintf, which also cuts a text that would not fit the
    // buffer.
    decimals = std::clamp(decimals, 0, 20);
    char text[128];
    std::snprintf(text, sizeof text, "%8.*f : %-8.*f", decimals, std::min(a, b), decimals,
                  std::max(a, b));
    return text;
}

int set_cursor_xor_colour() {
    const window_record *w = current_window();
    int background = w ? w->colour : colour_slots[SLOT_WINDOW];
    int slot = colour_slots[SLOT_CURSOR];
    // Over background 1 with cursor slot 15 the drawing colour is 14, and 1 XOR 14 gives 15 on the
    // screen. When both are equal the XOR would be 0 and change no pixel, so the slot itself is
    // used.
    return set_draw_colour(background == slot ? slot : background ^ slot);
}

// Exclusive-or lines for a scope, with the given line style.
struct cursor_xor_lines {
    // Saves the write mode and line style before setting its own. The destructor puts them back at
    // the end of the scope, so the scope must enclose the lines it is meant for.
    explicit cursor_xor_lines(uint16_t style)
        : mode(gfx_write_mode()), previous_style(gfx_line_style()) {
        gfx_set_write_mode(GFX_XOR);
        gfx_set_line_style(style);
    }
    ~cursor_xor_lines() {
        gfx_set_write_mode(mode);
        gfx_set_line_style(previous_style);
    }
    int mode;
    uint16_t previous_style;
};

static uint16_t cursor_rotate(uint16_t pattern, int by) {
    by &= 15;
    // Bits pushed out at the top come back at the bottom: 0x3333 rotated by 1 is 0x6666. The cast
    // drops what the shift leaves above bit 15.
    return static_cast<uint16_t>(by ? (pattern << by) | (pattern >> (16 - by)) : pattern);
}

void xor_pattern_line(int x1, int y1, int x2, int y2) {
    // From the end with the smaller x + y, the pattern rotated so that its
    // first pixel takes bit 15 - (x + y) mod 16.
    if (x2 + y2 < x1 + y1 || (x2 + y2 == x1 + y1 && x2 < x1)) {
        // Starting at the smaller x + y makes the sum grow along a horizontal or vertical line.
        // Equal sums are settled by the smaller x, so both ways of giving a line start at the same
        // end.
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // For a start at x + y = 18 the pattern turns left by 2, which brings bit 13, that is 15 - 18
    // mod 16, to the top for the first pixel.
    cursor_xor_lines lines(cursor_rotate(cursor_pattern, x1 + y1));
    gfx_line(x1, y1, x2, y2);
}

void xor_pattern_point(int x, int y) {
    // The same rotation as for a line, so a point takes the bit that a horizontal or vertical
    // pattern line through it would use there.
    if ((cursor_rotate(cursor_pattern, x + y) >> 15) & 1) xor_pixel(x, y);
}

void xor_rect_outline(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    cursor_xor_lines lines(GFX_SOLID_LINE);
    // The horizontal edges own the corners and the vertical ones run between them. A pixel drawn
    // twice would cancel itself and leave a gap.
    gfx_line(x1, y1, x2, y1);
    // In a rectangle one pixel high this edge would fall on the first one and erase it.
    if (y2 != y1) gfx_line(x1, y2, x2, y2);
    if (y2 - y1 >= 2) {
        gfx_line(x1, y1 + 1, x1, y2 - 1);
        if (x2 != x1) gfx_line(x2, y1 + 1, x2, y2 - 1);
    }
}

void world_xor_rect(double x1, double y1, double x2, double y2) {
    gfx_point p = world_to_pixel(x1, y1), q = world_to_pixel(x2, y2);
    // The outline function orders the pixels itself, so the flip of y between world and screen
    // does not matter here.
    xor_rect_outline(p.x, p.y, q.x, q.y);
}

// The pixels of a rectangle outline, each once, sorted.
static std::vector<gfx_point> cursor_outline_pixels(gfx_point a, gfx_point b) {
    int x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
    int y1 = std::min(a.y, b.y), y2 = std::max(a.y, b.y);
    std::vector<gfx_point> out;
    for (int x = x1; x <= x2; x++) {
        // The rows take the corners and the loop below the pixels between them. The tests for
        // equal edges keep a flat or narrow rectangle free of duplicates, which would otherwise
        // cancel when drawn.
        out.push_back({x, y1});
        if (y2 != y1) out.push_back({x, y2});
    }
    for (int y = y1 + 1; y < y2; y++) {
        out.push_back({x1, y});
        if (x2 != x1) out.push_back({x2, y});
    }
    // The loops produce pixels of different rows in turn, while the set difference needs both
    // lists sorted by y, then x, the order its own comparison uses.
    std::sort(out.begin(), out.end(),
              [](gfx_point p, gfx_point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    return out;
}

void xor_rect_update(gfx_point fixed, gfx_point old_moving, gfx_point new_moving) {
    if (old_moving.x == new_moving.x && old_moving.y == new_moving.y) return;
    // Outlines of a screen's size: a few thousand pixels at most, and only
    // those in one outline and not the other change.
    std::vector<gfx_point> before = cursor_outline_pixels(fixed, old_moving);
    std::vector<gfx_point> after = cursor_outline_pixels(fixed, new_moving);
    auto less = [](gfx_point p, gfx_point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
    std::vector<gfx_point> changed;
    // Pixels in both outlines stay lit, and XORing one would erase it. With the fixed corner at
    // (0,0) and the other moving from (4,4) to (5,4), 13 pixels are shared; 3 old ones and 5 new
    // ones are XORed.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed), less);
    for (gfx_point p : changed) xor_pixel(p.x, p.y);
}

void xor_rect_flash(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    uint16_t previous = set_xor_line_pattern(CURSOR_FLASH_PATTERN);
    // The second pass repeats the first exactly, because the pattern is tied to screen positions,
    // and so removes what the first drew.
    for (int pass = 0; pass < 2; pass++) {
        xor_pattern_line(x1, y1, x2, y1);
        if (y2 != y1) xor_pattern_line(x1, y2, x2, y2);
        if (y2 - y1 >= 2) {
            xor_pattern_line(x1, y1 + 1, x1, y2 - 1);
            if (x2 != x1) xor_pattern_line(x2, y1 + 1, x2, y2 - 1);
        }
    }
    set_xor_line_pattern(previous);
}

void draw_cursor_shape(int x, int y) {
    if (cursor_shape_now == CURSOR_NONE) return;
    const view_transform *v = current_view();
    gfx_rect clip = gfx_clip();
    gfx_set_clip(root_window.x1, root_window.y1, root_window.x2, root_window.y2);
    int ax = screen_params.cursor_arm_x, ay = screen_params.cursor_arm_y;
    switch (cursor_shape_now) {
        case CURSOR_CROSS: {
            cursor_xor_lines lines(GFX_SOLID_LINE);
            gfx_line(x - ax, y, x + ax, y);
            gfx_line(x, y - ay, x, y + ay);
            break;
        }
        case CURSOR_DIAGONAL: {
            cursor_xor_lines lines(GFX_SOLID_LINE);
            // Diagonal arms reach two thirds of the configured size: an arm of 6 gives 4 pixels.
            // If either result is below 1, just the centre pixel is drawn.
            int dx = 2 * ax / 3, dy = 2 * ay / 3;
            if (dx >= 1 && dy >= 1) {
                gfx_line(x - 1, y - 1, x - dx, y - dy);
                gfx_line(x + 1, y - 1, x + dx, y - dy);
                gfx_line(x - 1, y + 1, x - dx, y + dy);
                gfx_line(x + 1, y + 1, x + dx, y + dy);
            }
            break;
        }
        // Crosshair and vertical line come here, as no cursor has already returned. Both draw the
        // vertical line; the crosshair adds the horizontal one.
        default: {
            uint16_t previous = set_xor_line_pattern(CURSOR_CROSSHAIR_PATTERN);
            if (cursor_shape_now == CURSOR_CROSSHAIR) xor_pattern_line(v->px1, y, v->px2, y);
            xor_pattern_line(x, v->py1, x, v->py2);
            set_xor_line_pattern(previous);
            break;
        }
    }
    // The cross's two arms meet at the centre, which they XOR twice; the
    // diagonal arms leave it out. Either way the centre shows.
    if (cursor_shape_now == CURSOR_CROSS || cursor_shape_now == CURSOR_DIAGONAL) xor_pixel(x, y);
    gfx_set_clip(clip.x1, clip.y1, clip.x2, clip.y2);
}

// The rectangle of drag_rectangle while its moving corner follows the cursor.
struct cursor_drag {
    double fixed_x, fixed_y;  // world units
    gfx_point fixed;          // its pixel
    // Must match the outline on the screen, since the next update and the final erasure start from
    // it.
    gfx_point moving;         // the pixel of the moving corner as drawn now
};

// The cursor and the rubber band, XOR in the drawing colour.
static void cursor_overlay(gfx_point p) {
    // The second call of a pair erases the first, provided that shape, anchor, view and drawing
    // colour have not changed between them.
    draw_cursor_shape(p.x, p.y);
    if (!cursor_anchored) return;
    gfx_rect clip = gfx_clip();
    gfx_set_clip(root_window.x1, root_window.y1, root_window.x2, root_window.y2);
    // The anchor is kept in world units and converted at each drawing, so it follows the view in
    // force.
    gfx_point a = world_to_pixel(cursor_anchor_x, cursor_anchor_y);
    {
        cursor_xor_lines lines(GFX_SOLID_LINE);
        gfx_line(a.x, a.y, p.x, p.y);
    }
    gfx_set_clip(clip.x1, clip.y1, clip.x2, clip.y2);
}

// Waits up to ms for an event; true when one is waiting.
static bool cursor_wait(int ms) {
    // The end is fixed once, so waits that return early without an event do not lengthen the
    // total.
    uint64_t end = timer_ms() + static_cast<uint64_t>(ms);
    for (;;) {
        if (poll_event()) return true;
        uint64_t now = timer_ms();
        if (now >= end) return false;
        machine_wait_input(static_cast<int>(end - now));
    }
}

static void cursor_print(double x, double y, window_record *window, const cursor_drag *drag) {
    const cursor_steps &s = cursor_steps_now;
    window_selection selection(window);
    // Colour, text background, alignment and markup mode are saved as they are changed and
    // restored at the end, as the caller is in the middle of an XOR drawing.
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    int background = set_text_background(window->colour);
    int h, v;
    get_text_align(&h, &v);
    set_text_align(0, 0);
    int markup = set_markup_mode(MARKUP_NONE);
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int lines = cursor_shape_now == CURSOR_VERTICAL ? 1 : 2;
    for (int i = 0; i < lines; i++) {
        double value = (i == 0 ? x : y) * (i == 0 ? s.factor_x : s.factor_y);
        int decimals = i == 0 ? s.decimals_x : s.decimals_y;
        char text[160];
        if (drag) {
            double other =
                (i == 0 ? drag->fixed_x : drag->fixed_y) * (i == 0 ? s.factor_x : s.factor_y);
            // The range puts the smaller value first, so the text reads the same whichever corner
            // is moving.
            std::snprintf(text, sizeof text, "%c: %s", cursor_letters[i],
                          print_range(other, value, decimals).c_str());
        } else {
            std::snprintf(text, sizeof text, "%c = %8.*f", cursor_letters[i], decimals, value);
        }
        gfx_moveto(window->x1 + cw, window->y1 + (i + 1) * ch - 1);
        draw_text(text);
    }
    set_markup_mode(markup);
    set_text_align(h, v);
    set_text_background(background);
    set_draw_colour(colour);
}

static void cursor_show(double x, double y, window_record *window, const cursor_drag *drag) {
    // With input already waiting nothing is drawn, so a run of quick moves is worked off without
    // showing each point between.
    if (poll_event()) return;
    gfx_point p = world_to_pixel(x, y);
    int previous = set_cursor_xor_colour();
    // Keeps the XOR colour itself, as the flash changes the drawing colour and the erasure needs
    // this one.
    int colour = gfx_colour();
    cursor_overlay(p);
    // The result is not used: an event ends the delay early, but the coordinates are still printed
    // for this point.
    cursor_wait(CURSOR_PRINT_DELAY_MS);
    if (window) cursor_print(x, y, window, drag);
    if (cursor_shape_now == CURSOR_CROSS || cursor_shape_now == CURSOR_DIAGONAL) {
        // Turns lit cursor pixels from the cursor colour into the flash colour and back. With
        // slots 15 and 12 the value is 3, and 15 XOR 3 is 12.
        int flash = colour_slots[SLOT_CURSOR] ^ colour_slots[SLOT_CURSOR_FLASH];
        while (!cursor_wait(CURSOR_FLASH_AFTER_MS)) {
            gfx_set_colour(flash);
            draw_cursor_shape(p.x, p.y);
            // The event is remembered rather than acted on at once, so that the second drawing
            // removes the flash before the loop ends.
            bool event = cursor_wait(CURSOR_FLASH_LENGTH_MS);
            draw_cursor_shape(p.x, p.y);
            gfx_set_colour(colour);
            if (event) break;
        }
    } else {
        while (!poll_event()) machine_wait_input(-1);
    }
    gfx_set_colour(colour);
    // Erases at the pixel computed before the wait, with the colour the cursor was drawn in. The
    // event stays queued for the caller.
    cursor_overlay(p);
    gfx_set_colour(previous);
}

void show_cursor_coordinates(double x, double y, window_record *window) {
    cursor_show(x, y, window, nullptr);
}

// The moving corner of a drag follows the cursor.
static void cursor_follow(cursor_drag *drag, double x, double y) {
    gfx_point p = world_to_pixel(x, y);
    // Uses the drawing colour in force, which the drag has set to the same XOR colour as its first
    // outline.
    xor_rect_update(drag->fixed, drag->moving, p);
    drag->moving = p;
}

// The pixel column or row of a world coordinate, as drawn and as the float
// the caller receives.
static bool cursor_in_pixel(double value, double offset, double scale, int pixel) {
    float kept = static_cast<float>(value);
    // Callers receive floats, and narrowing can push a value near a pixel's edge into the next
    // pixel. Both forms must therefore fall in the pixel.
    return std::floor(value * scale + offset) == pixel &&
           std::floor(static_cast<double>(kept) * scale + offset) == pixel;
}

// A coordinate in the pixel: the multiple of the step nearest its centre that
// lies in it (a round number to show), else the centre.
static double cursor_pixel_coordinate(int pixel, double offset, double scale, double step) {
    // A pixel covers one unit of value * scale + offset, so its middle is at pixel + 0.5, solved
    // here for the value.
    double centre = (pixel + 0.5 - offset) / scale;
    double round = round_to_step(centre, step);
    // For pixel 100 at scale 8 and offset 0 the centre is 12.5625. With a step of 0.1 the nearest
    // multiple, 12.6, maps to 100.8, lies in the pixel and is taken.
    for (double candidate : {round, round - step, round + step})
        if (cursor_in_pixel(candidate, offset, scale, pixel)) return candidate;
    return centre;
}

// The cursor to the world point under the pointer's pixel.
static void cursor_to_pointer(double &x, double &y) {
    const view_transform *v = current_view();
    const cursor_steps &s = cursor_steps_now;
    pixel_pair p = pointer_position();
    x = cursor_pixel_coordinate(p.x, v->x_offset, v->x_scale, s.fine_x);
    y = cursor_pixel_coordinate(p.y, v->y_offset, v->y_scale, s.fine_y);
}

// One move of the key table: direction of x and y, coarse or fine steps.
struct cursor_move {
    int key;
    // Directions in world units: a dy of 1 raises y, which moves the cursor up the screen.
    int8_t dx, dy;
    bool fine;
};

static const cursor_move cursor_moves[] = {
    {EV_UP, 0, 1, false},        {EV_DOWN, 0, -1, false},     {EV_LEFT, -1, 0, false},
    {EV_RIGHT, 1, 0, false},     {EV_HOME, -1, 1, false},     {EV_PGUP, 1, 1, false},
    {EV_END, -1, -1, false},     {EV_PGDN, 1, -1, false},     {EV_CTRL_UP, 0, 1, true},
    {EV_CTRL_DOWN, 0, -1, true}, {EV_CTRL_LEFT, -1, 0, true}, {EV_CTRL_RIGHT, 1, 0, true},
    {EV_CTRL_HOME, -1, 1, true}, {EV_CTRL_PGUP, 1, 1, true},  {EV_CTRL_END, -1, -1, true},
    {EV_CTRL_PGDN, 1, -1, true},
};

// The cursor loop of a pick or a drag phase; returns Enter, Esc or (for a
// pick) Tab, with the point moved.
static int cursor_loop(double &x, double &y, window_record *window, cursor_drag *drag) {
    const view_transform *v = current_view();
    // The view's bounds may run either way, while the limiting below needs the low one first.
    double lx = std::min(v->wx1, v->wx2), hx = std::max(v->wx1, v->wx2);
    double ly = std::min(v->wy1, v->wy2), hy = std::max(v->wy1, v->wy2);
    // A reference, so that '+' and '-' change the steps shared with the rest of the module.
    cursor_steps &s = cursor_steps_now;
    for (;;) {
        // Limiting at the top of each pass covers the starting point and every kind of move, so a
        // step past the edge stops at the edge.
        x = clamp_snap_zero(x, lx, hx);
        y = clamp_snap_zero(y, ly, hy);
        // The hidden pointer goes where the keys put the cursor, so that the
        // mouse moves it on from there.
        gfx_point at = world_to_pixel(x, y);
        pixel_pair pointer = pointer_position();
        if (pointer.x != at.x || pointer.y != at.y) pointer_place(at.x, at.y);
        // The outline moves before the cursor is drawn, because the cursor is XORed on top and
        // erased again before the next pass.
        if (drag) cursor_follow(drag, x, y);
        cursor_show(x, y, window, drag);
        int k = wait_event();
        // During a drag Tab is not accepted and ends in the beep below.
        if (k == EV_ENTER || k == EV_ESC || (k == EV_TAB && !drag)) return k;
        const cursor_move *m = nullptr;
        for (const cursor_move &c : cursor_moves)
            if (c.key == k) m = &c;
        if (m) {
            double sx = m->fine ? s.fine_x : s.coarse_x, sy = m->fine ? s.fine_y : s.coarse_y;
            // The step is added first and the sum rounded to the grid: from 3.2 with step 1 a move
            // right gives 4.2, then 4. A coordinate the key does not move keeps its value, off the
            // grid or not.
            if (m->dx) x = round_to_step(x + m->dx * sx, sx);
            if (m->dy) y = round_to_step(y + m->dy * sy, sy);
            continue;
        }
        switch (k) {
            case EV_CENTRE:
                x = round_to_step(x, s.coarse_x);
                y = round_to_step(y, s.coarse_y);
                break;
            case EV_MOUSE_MOVE:
                cursor_to_pointer(x, y);
                break;
            case '+':
                s.coarse_x = nice_round(s.coarse_x * 2);
                s.coarse_y = nice_round(s.coarse_y * 2);
                break;
            case '-':
                // The x steps decide for both axes. With a fine x step of 0.1, halving stops once
                // the coarse x step is down to 0.05.
                if (s.coarse_x > s.fine_x / 2) {
                    s.coarse_x = nice_round(s.coarse_x / 2);
                    s.coarse_y = nice_round(s.coarse_y / 2);
                }
                break;
            default:
                beep();
                break;
        }
    }
}

// The mouse in relative mode and the coordinate window for one pick or drag;
// both undone when it ends, also when a raise passes.
struct cursor_session {
    cursor_session(int width_cells) : mouse(set_mouse_mode(MOUSE_MODE_RELATIVE)) {
        // The pointer stays over the view (leaving the mode gives it the
        // whole screen again).
        const view_transform *v = current_view();
        pointer_set_range(v->px1, v->py1, v->px2, v->py2);
        // Leaves the window pointer null, which means no coordinates are printed and the
        // destructor has no window to destroy.
        if (cursor_shape_now == CURSOR_DIAGONAL) return;
        int cw = screen_params.cell_width, ch = screen_params.cell_height;
        int lines = cursor_shape_now == CURSOR_VERTICAL ? 1 : 2;
        int w = width_cells * cw, h = lines * ch;
        const window_record &m = main_area_window;
        // Centred, with half a cell free below. In an area 640 pixels wide, 14 cells of 8 pixels
        // take 112, so x is 264.
        int x = (m.x2 - m.x1 + 1 - w) / 2, y = m.y2 - m.y1 + 1 - h - ch / 2;
        init_window(&coordinates, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN,
                    &main_area_window, x, y, w, h);
        window = &coordinates;
    }
    ~cursor_session() {
        if (window) destroy_window(window);
        set_mouse_mode(mouse);
    }
    // The window pointer refers to the object's own member, and a copy would destroy the same
    // window a second time.
    cursor_session(const cursor_session &) = delete;
    cursor_session &operator=(const cursor_session &) = delete;
    int mouse;
    window_record coordinates{};
    window_record *window = nullptr;
};

static const int CURSOR_PICK_CELLS = 14;  // "x = " and 8 characters, a cell each side
static const int CURSOR_DRAG_CELLS = 25;  // "x: " and print_range's 19 characters

int pick_point(float *x, float *y) {
    cursor_session session(CURSOR_PICK_CELLS);
    const view_transform *v = current_view();
    double px = *x, py = *y;
    bool inside = px >= std::min(v->wx1, v->wx2) && px <= std::max(v->wx1, v->wx2) &&
                  py >= std::min(v->wy1, v->wy2) && py <= std::max(v->wy1, v->wy2);
    // A NaN start fails the comparisons as well and begins at the centre.
    if (!inside) {
        // Each bound is halved before adding, which keeps the sum of large bounds in range.
        px = v->wx1 / 2.0 + v->wx2 / 2.0;
        py = v->wy1 / 2.0 + v->wy2 / 2.0;
    }
    // Fits steps and precision to this view and drops changes made with '+' and '-' in an earlier
    // pick.
    cursor_step_and_precision();
    int key = cursor_loop(px, py, session.window, nullptr);
    *x = static_cast<float>(px);
    *y = static_cast<float>(py);
    return key;
}

int drag_rectangle(float *x1, float *y1, float *x2, float *y2) {
    cursor_session session(CURSOR_DRAG_CELLS);
    const view_transform *v = current_view();
    double lx = std::min(v->wx1, v->wx2), hx = std::max(v->wx1, v->wx2);
    double ly = std::min(v->wy1, v->wy2), hy = std::max(v->wy1, v->wy2);
    double ax = clamp_snap_zero(*x1, lx, hx), ay = clamp_snap_zero(*y1, ly, hy);
    double bx = clamp_snap_zero(*x2, lx, hx), by = clamp_snap_zero(*y2, ly, hy);
    cursor_step_and_precision();
    // Stays set for the whole drag. The cursor drawing saves and restores it around its own work,
    // so the outline is erased in the colour it was drawn in.
    int previous = set_cursor_xor_colour();
    // In the first phase the second corner is fixed and the first one moves.
    cursor_drag drag{bx, by, world_to_pixel(bx, by), world_to_pixel(ax, ay)};
    xor_rect_outline(drag.fixed.x, drag.fixed.y, drag.moving.x, drag.moving.y);
    int key = EV_ESC;
    with_handler_frame(
        [&] {
            status_printf("$Drag the lower left corner of the rectangle");
            key = cursor_loop(ax, ay, session.window, &drag);
            if (key != EV_ENTER) return;
            // The corner just placed stays; the opposite one moves.
            drag = cursor_drag{ax, ay, drag.moving, drag.fixed};
            status_printf("$Drag the upper right corner of the rectangle");
            // Swapping the corners' roles leaves the outline on the screen unchanged, so nothing
            // is redrawn before this phase.
            key = cursor_loop(bx, by, session.window, &drag);
        },
        [&](int code) {
            // After an error the outline is erased and the colour restored here, then the error is
            // raised again for the outer handler.
            xor_rect_outline(drag.fixed.x, drag.fixed.y, drag.moving.x, drag.moving.y);
            set_draw_colour(previous);
            raise_error_code(code);
        });
    xor_rect_outline(drag.fixed.x, drag.fixed.y, drag.moving.x, drag.moving.y);
    set_draw_colour(previous);
    // Esc in either phase returns before the caller's corners are written.
    if (key != EV_ENTER) return EV_ESC;
    *x1 = static_cast<float>(std::min(ax, bx));
    *x2 = static_cast<float>(std::max(ax, bx));
    *y1 = static_cast<float>(std::min(ay, by));
    *y2 = static_cast<float>(std::max(ay, by));
    return EV_ENTER;
}

void cursor_forget_for_test() {
    cursor_shape_now = CURSOR_CROSS;
    cursor_letters[0] = 'x';
    cursor_letters[1] = 'y';
    // The anchor's coordinates can stay, as they are read only while an anchor is set.
    cursor_anchored = false;
    cursor_pattern = GFX_SOLID_LINE;
    cursor_steps_now = {1, 1, 1, 1, 0, 0, 1, 1};
}
