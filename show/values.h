// The Values command: the values of every display type at points the user
// locates with the cursor (or types after Tab), in a window of the side
// window.
#pragma once

#include <functional>

#include "show/quantities.h"

// The point's values in the current view's problem: 1 with the record filled
// when an active block's triangle holds the point, else 0. Pages the block in
// and makes its material current.
int values_at_point(double x, double y, point_record *out);

// The command: until Esc; "!No field calculated here. Try again" for a point
// outside the field.
void point_values();

// The window's lines for a point record: "%s{-%s} = %s %s" per display type
// with a screen symbol, the value fitted into the characters the line leaves.
// Returns the number of lines (at most 8).
int values_lines(const point_record &p, int window_chars, char lines[DISPLAY_TYPE_COUNT][96]);

// The Values window of the side window, for points picked or typed until
// Esc: lines_at gives a point's lines (at most VALUES_MAX_LINES, each fitted
// to chars characters), or 0 outside every active block, which shows "!No
// field calculated here. Try again". Each line shown is traced ("values").
constexpr int VALUES_MAX_LINES = 16;
using values_lines_at = std::function<int(double x, double y, int chars, char lines[][96])>;
void values_window(int line_count, const values_lines_at &lines_at);
