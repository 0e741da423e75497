// The window library's save-under hooks in SHOW: the screen under an open
// window is kept in the large store, above the loaded mesh data, as a stack of
// areas. An area is a run of strips, each a 16-bit byte count n (image size +
// 4) and n bytes: the strip's left x and top y (16-bit each) and its screen
// image; a count of 0 ends the area.
//
// Windows close in the reverse order of opening; an area restored out of that
// order is put back and freed while the areas above it stay valid (the stack's
// top moves down only past freed areas).
#pragma once

#include <cstdint>

enum : int32_t {
    SAVE_BUFFER_BYTES = 8192,  // the strip buffer: count, x, y and image
};

// Saves the screen rectangle: y1 from 0, x2 and y2 to the screen, x1 down to a
// multiple of 8 and x2 up to the end of its 8-pixel column. Returns the area's
// store position, -1 when nothing was saved.
int32_t save_screen_rect(int x1, int y1, int x2, int y2);

// Puts the area back and frees it; a negative or unknown position does nothing.
void restore_screen_rect(int32_t position);

// Makes the two the window module's hooks (a handle is the position + 1).
void install_screen_save_hooks();

// Areas held now (for tests).
int saved_area_count();

// Forgets every area (with the large store started over).
void screen_save_forget();
