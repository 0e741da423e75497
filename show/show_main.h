// SHOW's entry, start-up, main menu, Options menu and exit.
//
// SHOW is started by MONITOR with the monitor block's address: it checks the
// argument and the launch token, loads the screen configuration of the
// settings' colour scheme, the problem and its results (loaders.h), draws the
// first picture and runs the main menu until the user leaves for the shell.
// Exit codes: 0 done (also after Esc while loading), 1 no or a malformed
// argument, 2 a fatal message in the block, 6 the screen configuration
// failed, 8 the launch token differs.
#pragma once

// The program's entry; never returns.
[[noreturn]] void show_main(int argc, char **argv);

// Prints a formatted markup text centred in one band of the loading window:
// line 1 with its baseline 5 text lines from the top, 2 at 2.5, others at 7.5.
void print_loading_line(int line, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sets the settings key ColorTable to the current scheme ("" for Default)
// and rewrites the settings file.
void save_color_table_key();

// The main menu's entries for the current layers: Scaling greyed without a
// layer, Legend without the colour map. Returns the entries written.
struct menu_item;
int build_main_menu(menu_item *items, int capacity);

// The main menu, until the user confirms Exit; the Options menu; the colour
// scheme dialog and the redrawing after a new scheme.
void main_menu();
void options_menu();
void choose_colours();
