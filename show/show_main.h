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

struct menu_item;

// The program's entry; never returns.
[[noreturn]] void show_main(int argc, char **argv);

// What a postprocessor built on this frame supplies: its state reset, the
// hooks it installs into SHOW's code (nullptr none), its start-up after the
// screen is set (the settings' problem name) and its main menu.
struct postprocessor_program {
    void (*reset)();
    void (*install_hooks)();
    void (*start)(const char *problem);
    void (*menu)();
};

// The frame of SHOW and STRVIEW: argument and token checks, settings, screen
// configuration, status line, save-under hooks, then start and menu under a
// handler frame (out of memory and i/o errors fatal), the ColorTable written
// back and exit code 0. Never returns.
[[noreturn]] void postprocessor_main(int argc, char **argv, const postprocessor_program &program);

// Start-up steps shared by the postprocessors: the loading window, the
// descriptor, the model and results files opened (fatal when missing) and
// the loading line (returns the loading window, for the progress bar); then,
// after loading, the loading window closed and the main windows laid out.
struct xfile;
struct window_record;
window_record *open_problem_files(const char *problem, xfile &model, xfile &results);
void close_loading_window();

// The main menu's choice: the code of an entry, or -1 once the user confirmed
// the exit question (Esc and Exit ask it).
int main_menu_choice(const menu_item *items);

// The Legend command: the legend until a key.
void legend_command();

// Prints a formatted markup text centred in one band of the loading window:
// line 1 with its baseline 5 text lines from the top, 2 at 2.5, others at 7.5.
void print_loading_line(int line, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sets the settings key ColorTable to the current scheme ("" for Default)
// and rewrites the settings file.
void save_color_table_key();

// The main menu's entries for the current layers: Scaling greyed without a
// layer, Legend without the colour map. Returns the entries written.
int build_main_menu(menu_item *items, int capacity);

// The main menu, until the user confirms Exit; the Options menu; the colour
// scheme dialog and the redrawing after a new scheme.
void main_menu();
void options_menu();
void choose_colours();
