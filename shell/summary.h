// SHELL's main window: the banner at start, then the problem summary - the
// problem's description in words, its files, and a preview of its model with
// the number of mesh nodes.
//
// The main window spans the screen's width from two pixels below the menu bar.
// The banner fills it down to the status line; the summary makes it as high as
// its text or its preview needs. The summary is laid out in two passes over
// the same text, one measuring and one drawing, through summary_printf, which
// wraps words at the text width (the window's width less 30 cells, the room
// the preview takes on the right).
//
// This module owns the main window's layout and the summary's text position.
#pragma once

#include <cstdint>

// Shows the main window at its full height when it is not shown, and draws the
// banner centred in it.
void draw_banner();

// Hides the main window (and the preview in it) when it is shown.
void hide_main_window();

// True when the main window is shown.
bool main_window_shown();

// Runs the nonlinearity scan and draws the summary of the current problem into
// the main window, resized to fit; clears the redraw request.
void draw_problem_summary();

// printf-style text at the summary's current line and column, wrapped at
// blanks (a word longer than a line is cut), "\n" ending a line. Draws in the
// drawing pass only; both passes move the position. The text is never a
// format for anything else.
void summary_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The lines the summary text of the current problem takes at a text width of
// width characters (the measuring pass alone, drawing nothing). For tests.
int summary_line_count(int width);
