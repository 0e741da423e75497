// The colour scheme dialog and the fatal error box.
//
// Two small services of SHELL that MODELER and the postprocessors link too.
// The colour scheme dialog offers the four schemes of the screen
// configuration files; the postprocessors write the choice back to the
// settings file themselves (key ColorTable). The fatal error box ends SHELL
// or MODELER after an error they cannot recover from.
//
// The current scheme is the letter in colour slot 0 of the loaded screen
// configuration; "" (Default), "c" (Full Color), "l" (LCD Monochrome) and
// "g" (Monochrome Hardcopy) select the files screen.cfg, screenc.cfg,
// screenl.cfg and screeng.cfg.
#pragma once

// The letters of the current scheme ("", "c", "l" or "g").
const char *current_color_scheme();

// The dialog "Color Scheme": returns the chosen scheme's letters, or nullptr
// when nothing changes (Esc, Cancel, or the current scheme chosen).
const char *choose_color_scheme();

// Options, Colors: with a scheme chosen, loads its palette and colours,
// clears the screen and calls redraw_screen (which draws the program's banner,
// menu bar and status line and marks its main window for redrawing). Returns
// true when the scheme changed. A scheme whose file cannot be loaded changes
// nothing and says so on the status line.
bool cmd_colors(void (*redraw_screen)());

// Beeps, shows the formatted message in the error colours with the single
// button "OK", and ends the program with exit code 1.
[[noreturn]] void fatal_error_box(const char *format, ...) __attribute__((format(printf, 1, 2)));
