// Pixels of the screen counted, for tests that draw.
#pragma once

#include "platform/gfx.h"
#include "platform/video.h"

// How many pixels of the screen have the colour.
inline int count_colour(int colour) {
    int n = 0;
    for (int y = 0; y < video_height(); y++)
        for (int x = 0; x < video_width(); x++) n += gfx_get_pixel(x, y) == colour;
    return n;
}

// How many pixels are not black.
inline int count_lit() {
    return video_width() * video_height() - count_colour(0);
}
