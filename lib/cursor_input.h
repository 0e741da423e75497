// The graphic cursor: picking points and rectangles in world coordinates.
//
// pick_point moves an exclusive-or cursor over the current view, by the mouse
// (relative mode: the cursor stands on the world point under the hidden
// pointer, which is kept over the view and follows the cursor when keys move
// it) or by the keyboard on a grid of round steps, and shows its
// coordinates in a small window at the bottom of the main area; Enter takes
// the point, Esc gives up, Tab asks the caller for typed coordinates (the
// entry forms do that). drag_rectangle picks the two corners of a rectangle
// the same way, its outline following the cursor.
//
// Keys: the arrows and Home, PgUp, End, PgDn (the diagonals) move by the
// coarse steps and snap the moved coordinates to them; the keypad centre only
// snaps; with Ctrl the same on the fine steps; '+' and '-' double and halve
// the coarse steps. The coarse steps are round numbers near a twentieth of the
// view, the fine ones near three quarters of a pixel.
//
// Everything the cursor draws is exclusive-or: drawing twice erases, so the
// picture under the cursor comes back as it was.
//
// This module owns the cursor state: shape, coordinate letters, rubber-band
// anchor, the pattern of dotted XOR lines, and the steps and precision of the
// last pick.
#pragma once

#include <cstdint>
#include <string>

#include "lib/window.h"

enum cursor_shape : int {
    CURSOR_NONE = 0,
    CURSOR_CROSS = 1,      // a cross of the configured arm sizes (default)
    CURSOR_DIAGONAL = 2,   // four diagonal arms; no coordinate window
    CURSOR_CROSSHAIR = 3,  // dotted lines across the whole view
    CURSOR_VERTICAL = 4,   // a dotted vertical line over the view; x only
};

// Steps and display precision of the cursor in the current view.
struct cursor_steps {
    double coarse_x, coarse_y;   // world units, keys
    double fine_x, fine_y;       // world units, Ctrl keys (about 3/4 pixel)
    int decimals_x, decimals_y;  // decimals of the coordinate display, 0..5
    double factor_x, factor_y;   // display value = world value * factor
};

// Computes the steps and precision from the current view transform (its
// display exponents included), stores them as the cursor's and returns them.
cursor_steps cursor_step_and_precision();
// The steps of the last computation (changed by '+' and '-' during a pick).
const cursor_steps &cursor_current_steps();

// The two letters of the coordinate displays and form labels ("xy", or "rz"
// for axisymmetric problems). nullptr or a short text keeps the old ones.
void set_coordinate_letters(const char *letters);
const char *coordinate_letters();  // two letters and a terminating zero

// 1 to 4; any other value means 0 (no cursor). Returns the previous shape.
int set_cursor_shape(int shape);

// An XOR line follows the cursor from this world point, until cleared.
void set_rubber_band_anchor(double x, double y);
void clear_rubber_band_anchor();

// The interactive cursor in the current view, starting at (*x, *y), or at the
// view's centre when that lies outside it. Returns the key that ended it
// (Enter 13, Esc 27 or Tab 9) and writes the final point back, also on Esc.
// The mouse mode is restored.
int pick_point(float *x, float *y);

// Two phases, as pick_point: "$Drag the lower left corner of the rectangle",
// Enter, then "$Drag the upper right corner of the rectangle", Enter. Returns
// 13 with the corners written back in order (x1 <= x2, y1 <= y2), or 27 for
// Esc with them unchanged.
int drag_rectangle(float *x1, float *y1, float *x2, float *y2);

// Draws the cursor and the rubber band at the world point, prints the
// coordinates into the window (nullptr: none) after 50 ms, flashes shapes 1
// and 2 every 700 ms until an event is waiting, then erases what it drew.
// Returns at once when an event is already waiting.
void show_cursor_coordinates(double x, double y, window_record *window);

// The chosen shape at a pixel, XOR in the drawing colour, clipped to the root
// window while it is drawn (the clip is restored). Drawing twice erases.
void draw_cursor_shape(int x, int y);

// The XOR line pattern of xor_pattern_line and _point; returns the previous.
uint16_t set_xor_line_pattern(uint16_t pattern);

// XOR outline of the rectangle between the pixels of two world points.
void world_xor_rect(double x1, double y1, double x2, double y2);
// XOR outline with every pixel drawn once (the corners too).
void xor_rect_outline(int x1, int y1, int x2, int y2);
// XOR line, or pixel, in the XOR line pattern anchored to the screen: the
// pattern bit of a pixel of a horizontal or vertical line is 15 - (x + y) mod
// 16, whichever way the line is given, so a second drawing erases exactly.
void xor_pattern_line(int x1, int y1, int x2, int y2);
void xor_pattern_point(int x, int y);
// Redraws the XOR outline between fixed and old_moving as the one between
// fixed and new_moving, touching only the pixels that change.
void xor_rect_update(gfx_point fixed, gfx_point old_moving, gfx_point new_moving);
// Draws and at once erases a dashed XOR outline (pattern 3333h).
void xor_rect_flash(int x1, int y1, int x2, int y2);

// value limited to the two bounds, given in either order.
int clamp_int(int value, int bound1, int bound2);
// value limited to [low, high], and 0 when its magnitude is below (high -
// low) * 2^-23.
double clamp_snap_zero(double value, double low, double high);
// "%8.*f : %-8.*f" of the smaller and the larger value.
std::string print_range(double a, double b, int decimals);
// Drawing colour for the cursor: slot 23 when the current window's colour
// equals it, else the window's colour XOR slot 23 (so that the cursor shows
// in slot 23 over the background). Returns the previous drawing colour.
int set_cursor_xor_colour();

// Testing: forgets the cursor state. Not for programs.
void cursor_forget_for_test();
