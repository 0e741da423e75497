// Screen configuration and video mode.
//
// All look-and-feel comes from a binary screen configuration file beside the
// programs: the video mode and screen size, the sizes of the dialog elements,
// the 16-colour palette, the colour bytes of the interface ("slots"), the bands
// of the postprocessors' colour map and the fonts. Four files exist, one per
// colour scheme: screen.cfg (Default), screenc.cfg (Full Color), screenl.cfg
// (LCD Monochrome) and screeng.cfg (Monochrome Hardcopy); the scheme letters
// come from the settings key ColorTable.
//
// The first load sets the video mode, registers the fonts, lays out the root,
// status and main-area windows and starts input; later loads (a change of
// scheme) replace only the palette and the colours. The mode found at start is
// restored at exit unless the program asks to leave the graphics mode on.
//
// This module owns the configured values and the exit video mode. The windows
// themselves are in window.h, the fonts in text.h.
//
// File layout (little-endian, read field by field):
//   0    u16  offset of the record for a VGA adapter (0: use the next word)
//   2    u16  offset of the record for other adapters (0: use the next word)
//   4    u16  fallback for other adapters
//   record:
//   +0   16 x u32   palette, 0x00BBGGRR with components 0..63
//   +64  58 bytes   colour slots
//   +122 25 bytes   colour-map bands: count N (3..12), then N pairs (colour,
//                   second colour), band 0 first
//   +147 17 x s16   screen parameters (first load only)
//   +181 fonts      groups of s16 height (8, 14 or 16), s16 first code, s16
//                   count, height x count glyph bytes; a height of 0 ends them
//                   (first load only)
#pragma once

#include <cstdint>
#include <string>

// The screen parameters, in file order. Pixels unless said otherwise.
struct screen_params_record {
    int16_t video_mode;         // mode number (12h: 640 x 480, 16 colours)
    int16_t width, height;      // screen size, must be the mode's
    int16_t aspect_x, aspect_y; // drawing window width : height, both > 0
    int16_t cell_width;         // character cell, always 8
    int16_t cell_height;        // 8, 14 or 16; the font selected at the first load
    int16_t cursor_arm_x;       // graphic cursor arm half-width
    int16_t cursor_arm_y;       // graphic cursor arm half-height
    int16_t scroll_bar_width;
    int16_t unused;             // without use, kept for the layout
    int16_t button_height;      // push button
    int16_t radio_width, radio_height;
    int16_t check_width, check_height;
    int16_t frame_thickness;    // 3-D borders and gaps between main windows, >= 2
};

constexpr int COLOUR_SLOT_COUNT = 58;
constexpr int COLOUR_MAP_BYTES = 25;
constexpr int COLOUR_MAP_MIN_BANDS = 3;   // the colour map uses N - 2 inner bands
constexpr int COLOUR_MAP_MAX_BANDS = 12;

// Named colour slots (indexes into colour_slots). A slot holds a colour 0..15,
// or where a second colour is read, a colour in the low nibble and a fill
// pattern number in the high nibble.
enum colour_slot : int {
    SLOT_SCHEME = 0,             // scheme letter: 0, 'c', 'l' or 'g'
    SLOT_ROOT = 1,               // root window and main area background
    SLOT_ROOT_SECOND = 2,        // their second colour; face of odd inactive 3-D frames
    SLOT_STATUS_TEXT = 3,
    SLOT_STATUS_BACKGROUND = 4,
    SLOT_STATUS_ERROR_BACKGROUND = 5,
    SLOT_TEXT = 6,               // ordinary text and lines
    SLOT_SELECTED_TEXT = 7,
    SLOT_DISABLED_TEXT = 8,
    SLOT_WINDOW = 9,             // every new window
    SLOT_SELECTION_BACKGROUND = 10,
    SLOT_DRAWING_BACKGROUND = 11,
    SLOT_FRAME_FACE = 12,        // active 3-D frame
    SLOT_FRAME_LIGHT = 13,
    SLOT_FRAME_DARK = 14,
    SLOT_BUTTON_FACE = 17,
    SLOT_BUTTON_LIGHT = 18,
    SLOT_BUTTON_SHADOW = 19,
    SLOT_DEFAULT_BUTTON_LABEL = 20,
    SLOT_SCROLL_BAR_SECOND = 21,
    SLOT_DIALOG_SECOND = 22,
    SLOT_CURSOR = 23,
    SLOT_CURSOR_FLASH = 24,
    SLOT_ALERT_SECOND = 28,
    SLOT_PROGRESS = 54,
    SLOT_STATUS_ERROR_TEXT = 55,
    SLOT_STATUS_RECOLOURED = 56, // status background after recolouring
    SLOT_FORMS = 57,
};

// The configured values (valid after the first successful load).
extern screen_params_record screen_params;
extern uint8_t colour_slots[COLOUR_SLOT_COUNT];
extern uint8_t colour_map_colours[COLOUR_MAP_BYTES];   // count byte, then pairs
extern uint32_t screen_palette[16];                    // 0x00BBGGRR, 0..63 each

// The path of the configuration file of a scheme: the program's directory
// (from /proc/self/exe) and "screen" + letters + ".cfg". Only up to two ASCII
// letters are taken; anything else (a '/' or a '.') makes the path empty, so
// a settings value can never name a file elsewhere.
std::string screen_config_path(const char *letters);

// Loads the configuration of a scheme (letters as for screen_config_path;
// nullptr or "" for Default). Returns 0, or -1 when the file cannot be opened,
// is short or invalid (every count, height and range is checked before any
// value is used), when the screen parameters do not fit the video mode, or
// when the mode cannot be set. Nothing of a failed load takes effect.
int load_screen_config(const char *letters);

// The same for a file named by its path.
int load_screen_config_file(const std::string &path);

// True after the first successful load.
bool screen_config_loaded();

// Builds the drawing and overview windows for the world rectangle (x1, y1) -
// (x2, y2), fits the main area around them and redraws the main windows.
void layout_main_windows(float x1, float y1, float x2, float y2);

// Redraws the root, status, drawing and overview windows in the current
// colours (the status window takes slot 56, which also becomes slot 4).
void recolour_main_windows();

// choice 0: the configured graphics mode becomes the exit mode (the screen
// stays in graphics when the program ends); 1: text mode 3.
void set_exit_video_mode(int choice);

// At-exit handler, registered by the first load: sets the exit mode when it
// differs from the configured one.
void restore_video_mode_at_exit();

// Testing: forgets the first load (fonts, parameters, the loaded flag), so
// that the next load is a first load again. Not for programs.
void screen_config_forget_for_test();
