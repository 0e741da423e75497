// Windows and window drawing.
//
// Everything on the screen lives in a tree of rectangular windows: the root
// window (the whole screen) with the status line, the main area, the drawing
// and overview windows, dialogs and, inside dialogs, their controls (which are
// windows too; their records begin with a window_record). A window knows its
// absolute rectangle, its type, its style bits and two colours. One window is
// current: window-relative drawing, clipping and the world-coordinate views go
// through it.
//
// Showing a window with the save-under style saves the screen under it through
// the program's save hook, and hiding it restores that screen; without a save
// the parent (and, for save-under windows, its shown children) is repainted.
// Dialog windows are centred in a desktop window with a cascade offset and give
// the dialogs under them an inactive look.
//
// Window records belong to their callers (static or on the caller's stack);
// this module only links them, and a window is destroyed before its record
// goes out of scope. It owns the current window, the two view transforms, the
// library's own windows (root, status, main area, drawing, overview), the
// dialog desktop and the count of open dialogs.
#pragma once

#include <cstdint>

#include "platform/gfx.h"

// Window types (controls: see the dialog module).
enum window_type : int16_t {
    WINDOW_PLAIN = 0,
    WINDOW_LABEL = 1,
    WINDOW_PUSH_BUTTON = 2,
    WINDOW_RADIO_BUTTON = 3,
    WINDOW_CHECK_BOX = 4,
    WINDOW_EDIT_FIELD = 5,
    WINDOW_LIST_BOX = 6,
    WINDOW_SCROLL_BAR = 7,
    WINDOW_GROUP_BOX = 8,
};

// Window style bits (controls add their own in the low byte's free bits).
enum window_style : uint16_t {
    STYLE_SECOND_VIEW = 0x0001,   // world-view window: uses the second view transform
    STYLE_SCROLL_BAR = 0x0008,    // scroll bar attached on the right (scroll bar width + 1)
    STYLE_NO_HIT = 0x0200,        // not hit by point_in_window
    STYLE_DISABLED = 0x0400,      // not hit, drawn greyed
    STYLE_SHOWN = 0x0800,         // drawn on the screen
    STYLE_SAVE_UNDER = 0x1000,    // the screen under it is saved when it is shown
    STYLE_THIN_FRAME = 0x2000,    // one-pixel outline; with 3-D frame: inactive look
    STYLE_3D_FRAME = 0x4000,      // 3-D frame of the frame thickness
    STYLE_WORLD_VIEW = 0x8000,    // selecting selects its view transform
};

// The head of every window and control record.
struct window_record {
    int16_t x1, y1, x2, y2;         // absolute screen pixels, inclusive
    int16_t type;                   // window_type
    uint16_t style;                 // window_style bits
    uint8_t colour;                 // background colour
    uint8_t second_colour;          // when not colour: low nibble through pattern (high nibble % 6)
    window_record *parent;          // nullptr for the root
    window_record *first_child;     // nullptr when none
    window_record *next_sibling;    // nullptr at the end of the parent's list
    uint32_t save_handle;           // from the save hook, 0 when nothing is saved
    bool dialog;                    // made by open_dialog_window (counted as an open dialog)
};

// A world-coordinate view: world (x, y) maps to the pixel (floor(x * x_scale +
// x_offset), floor(y * y_scale + y_offset)); world y grows upwards.
struct view_transform {
    double x_offset, y_offset;          // pixels
    double x_scale, y_scale;            // pixels per world unit (y_scale negative)
    int16_t px1, py1, px2, py2;         // pixel rectangle, absolute, inclusive
    float wx1, wy1, wx2, wy2;           // world rectangle
    int16_t x_exponent, y_exponent;     // display powers of ten (0 when the view is set)
};

// The library's windows (laid out by the screen configuration).
extern window_record root_window;
extern window_record status_window;
extern window_record main_area_window;
extern window_record drawing_window;
extern window_record overview_window;

// The two view transforms: [0] the drawing window's, [1] the overview's.
extern view_transform view_transforms[2];
// The view of the last selected world-view window (never nullptr).
view_transform *current_view();

// The six fill patterns of second colours (8 rows, bit 7 leftmost).
extern const uint8_t window_fill_patterns[6][8];

// Save-under hooks of the program. save returns a handle for the saved
// rectangle (0 when nothing was saved); restore puts it back on the screen and
// frees what the handle holds (0 does nothing). The defaults save nothing.
using save_under_fn = uint32_t (*)(int x1, int y1, int x2, int y2);
using restore_under_fn = void (*)(uint32_t handle);
void set_save_under_hooks(save_under_fn save, restore_under_fn restore);

// How a control is redrawn when a dialog under a new one loses its focus look;
// the dialog module supplies its own. The default repaints the window itself.
using window_redraw_fn = void (*)(window_record *window);
void set_control_redraw_hook(window_redraw_fn redraw);

// Fills the record: position (x, y) relative to the parent's top-left corner,
// the rectangle clipped to the parent's; both colours slot 9; no children. A
// plain window goes first into the parent's child list, a control last. With
// STYLE_SHOWN the window is shown at once; a world-view window gives its view
// transform its rectangle as the pixel rectangle.
void init_window(window_record *window, int type, unsigned style, window_record *parent, int x,
                 int y, int width, int height);

// Makes window current and clips to its rectangle (a world-view window: selects
// its view and clips to the view's pixel rectangle). nullptr only clips to the
// whole screen and keeps the current window. Returns the previous current one.
window_record *select_window(window_record *window);
window_record *current_window();

// RAII: selects a window for a scope and selects the previous one again.
struct window_selection {
    explicit window_selection(window_record *window) : previous(select_window(window)) {}
    ~window_selection() { select_window(previous); }
    window_selection(const window_selection &) = delete;
    window_selection &operator=(const window_selection &) = delete;
    window_record *previous;
};

void show_window(window_record *window);
void hide_window(window_record *window);
// Hides the window and unlinks it and all its children; the records stay the
// caller's. Destroying the newest of several dialogs gives the next one the
// active look again; destroying the last, all of them.
void destroy_window(window_record *window);
// New absolute rectangle, clipped to the parent's; a shown window that moves or
// shrinks is hidden first, and a shown window is shown again.
void move_window(window_record *window, int x1, int y1, int x2, int y2);

// 1 when the window is shown, neither STYLE_NO_HIT nor STYLE_DISABLED, and
// holds the point (widened for STYLE_SCROLL_BAR).
int point_in_window(int x, int y, const window_record *window);
// The deepest hit window under the point, descending through the first hit
// child each time; nullptr when the window itself is not hit.
window_record *window_at_point(int x, int y, window_record *window);

void draw_3d_frame(window_record *window);

void set_dialog_desktop(window_record *window);   // default: the root window
window_record *dialog_desktop();
int open_dialog_count();
// Initialises, shows and selects a dialog window of the size, centred in the
// desktop with the cascade offset (alerts always centred); the dialogs under it
// take the inactive look. Returns the previously current window.
window_record *open_dialog_window(window_record *window, int width, int height, int alert);

// Clipping: to a window's rectangle (nullptr: the root), or to a rectangle;
// both also exclude the mouse pointer from the area.
void clip_to_window_rect(const window_record *window);
void set_clip_rect(int x1, int y1, int x2, int y2);

// World views of the current world-view window. A world rectangle of zero
// width or height is widened slightly; one with a non-finite corner leaves the
// view as it was.
void set_view_world_rect(double x1, double y1, double x2, double y2);
void set_view_world_rect_margins(double x1, double y1, double x2, double y2, int left,
                                 int bottom, int right, int top);
void update_view_transform();
// World point to pixel through a view; far or non-finite points saturate at
// +-2^30 so that they are clipped, never wrapped.
gfx_point view_world_to_pixel(const view_transform *view, double x, double y);

// Drawing. The win_* routines take coordinates relative to the current
// window's top-left corner.
int set_draw_colour(int colour);    // returns the previous colour
void win_moveto(int x, int y);
void win_lineto(int x, int y);
void win_fill_rect(int x1, int y1, int x2, int y2);
void win_draw_rect(int x1, int y1, int x2, int y2);
// Fills in colour, then, when second differs, second's low nibble through fill
// pattern (second >> 4) mod 6; the drawing colour is kept.
void fill_rect_two_colour(int x1, int y1, int x2, int y2, int colour, int second);
void win_fill_rect_two_colour(int x1, int y1, int x2, int y2, int colour, int second);
// The same with the current window's two colours.
void fill_rect_background(int x1, int y1, int x2, int y2);
void win_fill_rect_background(int x1, int y1, int x2, int y2);
void clear_current_window();
// Dotted outline (line style 5555h), window-relative.
void draw_focus_box(int x1, int y1, int x2, int y2);
// Pen to text column c, row r of the current window.
void moveto_text_cell(int c, int r);

// Testing: forgets every window link, dialog and hook. Not for programs.
void window_forget_for_test();
