// The drawing operations of SHOW's picture, in world co-ordinates of the
// current view: lines, filled polygons, point markers and exclusive-or lines.
//
// The picture routines (picture.h, equilines.h, vectors.h) compute what to
// draw and hand it to the operations installed here; the program installs the
// ones that draw on the screen through the library's world drawing, and tests
// install a recorder, so that every polygon, line and marker of a picture can
// be checked without looking at pixels.
#pragma once

#include <cstdint>

struct picture_ops {
    // A line in the current drawing colour.
    void (*line)(void *ctx, double x1, double y1, double x2, double y2);
    // The same in exclusive-or mode; with mark_end the end pixel is XORed once
    // more, so that the joint with the next line stays visible.
    void (*xor_line)(void *ctx, double x1, double y1, double x2, double y2, int mark_end);
    // A filled polygon of n corners (x, y pairs) in the colour pair of a band
    // (colour, and second through the 50 % pattern when it differs).
    void (*polygon)(void *ctx, int colour, int second, int n, const float *xy);
    // The 3 x 3 point marker in the current drawing colour.
    void (*marker)(void *ctx, double x, double y);
    // Sets the drawing colour; returns the previous one.
    int (*set_colour)(void *ctx, int colour);
    void *ctx;
};

// Installs the operations (nullptr: nothing is drawn).
void set_picture_ops(const picture_ops *ops);
const picture_ops *current_picture_ops();

// The operations, forwarded to what is installed.
void picture_line(double x1, double y1, double x2, double y2);
void picture_xor_line(double x1, double y1, double x2, double y2, int mark_end);
void picture_polygon(int colour, int second, int n, const float *xy);
void picture_marker(double x, double y);
int picture_set_colour(int colour);
