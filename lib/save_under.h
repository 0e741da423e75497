// The screen save-under of SHELL and MODELER: the screen under a window kept in
// paged memory while the window is shown.
//
// A saved rectangle is cut into strips of whole screen rows, each strip stored in
// one page as a screen image; the strips are cut from the bottom upwards, so the
// bottom strip is the short one when the height is not a multiple of the strip
// height. A row whose image would not fit a page is cut into pieces side by side,
// each piece a page of its own. The pages form one chain through their chain
// words, from the top strip down to the bottom one.
//
// A page of a strip: bytes 0-3 the pager's, bytes 4-5 the chain word (the page of
// the strip saved before it, -1 for the first), 6-7 the strip's left x, 8-9 its
// top row, 10-11 zero, from 12 the image (4-byte header and rows, see gfx.h).
//
// The handle of a saved rectangle is its top page + 1, so that 0 means "nothing
// saved" to the window module.
//
// save_under_install makes these the window module's save-under hooks; SHELL and
// MODELER call it at start, after init_paged_memory.
//
// This module owns the layout of the strips only; the pages belong to the paged
// memory.
#pragma once

#include <cstdint>

enum : int32_t {
    SAVE_UNDER_X = 6,             // offset of the strip's left x in its page (int16)
    SAVE_UNDER_Y = 8,             // offset of its top row (int16)
    SAVE_UNDER_IMAGE = 12,        // offset of its image
    SAVE_UNDER_ROW_BYTES = 2032,  // image bytes of a strip, header not counted
    SAVE_UNDER_MAX_PIECE = 4064,  // widest piece: its one row fills the strip
};

// How a rectangle width is cut: pieces of piece_width pixels (the last may be
// narrower) and strips of rows rows; rows is at least 1 for any width.
struct save_under_plan {
    int32_t piece_width;  // pixels, 1 .. SAVE_UNDER_MAX_PIECE
    int32_t rows;         // rows of a full strip
};
save_under_plan save_under_plan_for(int32_t width);

// Saves the screen rectangle (x1, y1)-(x2, y2), inclusive: y1 is clipped to 0, x2
// and y2 to the screen, x1 rounded down to a multiple of 8 (not below 0) and x2 up
// to the next 8k + 7. Returns the handle, or 0 when nothing was saved: an empty
// rectangle, no graphics mode, or no page could be had (the pages taken so far
// are freed; the raise does not pass on).
uint32_t save_under_window(int x1, int y1, int x2, int y2);

// Puts a saved rectangle back, clipped only to the screen, and frees its pages.
// A handle of 0 does nothing. A page that cannot be read raises (2, or 1 in
// MODELER's form) after every page of the handle has been freed; the strips
// read so far are back on the screen.
void restore_under_window(uint32_t handle);

// Makes save_under_window and restore_under_window the window module's hooks.
void save_under_install();
