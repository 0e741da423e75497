// STRVIEW's entry, start-up and main menu.
//
// STRVIEW is SHOW's program for stress problems: the same argument and token
// checks, settings, screen configuration, windows, messages and exit codes
// (show/show_main.h), with its own loaders (sv_loaders.h), start-up view (the
// deformed shape with the displacement modulus, for every problem) and main
// menu (no Integrals).
#pragma once

struct menu_item;

// The program's entry; never returns.
[[noreturn]] void strview_main(int argc, char **argv);

// The main menu's entries for the current layers (Scaling greyed without a
// layer, Legend without the colour map). Returns the entries written.
int sv_build_main_menu(menu_item *items, int capacity);

// The main menu until the user confirms Exit.
void sv_main_menu();

// Steps of the start-up after the screen is set: loads the problem named and
// draws the first picture.
void strview_start(const char *problem);
