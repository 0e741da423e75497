// STRVIEW's Scaling dialog and Values command, and the fifteen-column rows
// of its tables.
#pragma once

#include <cstdio>
#include <string>

#include "strview/stress.h"

// The Scaling dialog for the layers on (the range alone with range_only).
// Returns 1 when confirmed, 0 for Cancel. Entries that a setter refuses leave
// their settings as they were.
int sv_scaling_dialog(int range_only);

// The point's record at (x, y): 0 outside every active block.
int sv_values_at_point(double x, double y, point_record13 *out);

// The ten lines of the Values window (display types 0, 11, 12, 5, 6, 7, 1,
// 2, 3, 4), each "%s{-%s} = %s %s" fitted to window_chars characters.
int sv_values_lines(const point_record13 &p, int window_chars, char lines[10][96]);

// The Values command: points picked until Esc, their values in a window of the
// side window; "!No field calculated here. Try again" outside the blocks.
void sv_point_values();

// A table row: x, y and the display types 0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1,
// 3, 4, each "%#13.4g", and a line feed.
std::string sv_table_row(double x, double y, const point_record13 &p);
