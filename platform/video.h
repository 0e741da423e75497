// Video modes, the palette and the framebuffer of the machine (see machine.h).
//
// The modes are those a screen configuration can name. Every graphics mode has
// 16 colours: each framebuffer byte is a palette index 0..15, and the picture
// shown is the framebuffer seen through the palette current at that moment, so
// a palette change recolours the whole screen at once. Text mode 3 is the mode
// a machine starts in; it has no framebuffer and shows a blank screen.
//
// This module owns the mode and the palette; drawing is in gfx.h.
#pragma once

#include <cstdint>

constexpr int VIDEO_TEXT_MODE = 3;    // 80 x 25 text: the start and exit mode
constexpr int VIDEO_ADAPTER_VGA = 8;  // adapter type reported by video_query

// One entry of the mode table.
struct video_mode_info {
    int16_t mode;     // mode number
    int16_t width;    // pixels (text mode: 640)
    int16_t height;   // pixels (text mode: 400)
    int16_t colours;  // 16, or 0 for the text mode
};

// The video configuration query: the adapter, always VGA, and the current mode.
struct video_config {
    int16_t adapter;  // VIDEO_ADAPTER_VGA
    int16_t mode;     // current mode number
    int16_t width;    // its size in pixels
    int16_t height;
    int16_t colours;  // 16 in a graphics mode, 0 in text mode
};

// The mode table entry of mode, or nullptr when the machine has no such mode.
// Modes: 3 (text), 10h 640x350, 12h 640x480, 102h 800x600, 104h 1024x768.
const video_mode_info *video_find_mode(int mode);

video_config video_query();

// Sets a mode. A graphics mode clears the framebuffer to index 0 and resets the
// palette to the standard 16 colours and this program's drawing state (full
// screen clip, colour 15, solid line style, write mode set, solid fill mask);
// the mouse ranges become the new screen, as a mouse driver makes them. Returns
// false, changing nothing, for a mode not in the table.
bool video_set_mode(int mode);

int video_mode();
bool video_is_graphics();
int video_width();  // pixels of the current mode
int video_height();

// Remap-all-palette: 16 values 0x00BBGGRR with 6-bit components (0..63); bits
// above are ignored.
void video_set_palette(const uint32_t palette[16]);
void video_get_palette(uint32_t palette[16]);

// The standard palette a graphics mode starts with, in the same form.
extern const uint32_t video_default_palette[16];

// The colour of a palette index as 8-bit 0xRRGGBB (components scaled v*255/63).
uint32_t video_rgb(int index);

// The framebuffer: video_width() * video_height() bytes, rows top-down. Writing
// into it directly must be followed by video_changed().
uint8_t *video_pixels();
void video_changed();
