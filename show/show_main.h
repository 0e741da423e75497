// SHOW's entry, start-up, main menu, Options menu and exit.
#pragma once

// The program's entry: checks the argument and the launch token, loads the
// screen configuration, the problem and its results, draws the first picture
// and runs the main menu. Never returns; ends with the exit codes 0 (done or
// loading cancelled), 1 (no or a malformed argument), 2 (a fatal message in
// the block), 6 (screen configuration), 8 (launch token).
[[noreturn]] void show_main(int argc, char **argv);
