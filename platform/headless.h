// The headless backend: the event script and the virtual clock.
//
// With KARVO_VIDEO=headless there is no window. Input comes from the script
// named by KARVO_EVENTS, played as the programs of the run ask for input; its
// position and the virtual clock live in the machine, so a run of several
// programs plays one script. The language is described in the README (section
// for developers). In short, one command a line, '#' starts a comment:
//
//   key NAME...        keys (keymap_named_key), queued together as one burst
//   text "STRING"      UTF-8 text typed as the package's characters
//   move X Y           the mouse pointer moves to (X, Y)
//   move-by DX DY      the pointer moves by (DX, DY)
//   click BUTTON [X Y] left, right or middle pressed and released (at X, Y)
//   wait MS            MS virtual milliseconds pass before the next line is due
//   shot NAME          the screen is written to NAME.png
//   poll-shot NAME     the same, also in the keyboard polls of a program that
//                      computes (once the wait before it is over)
//
// A line is taken when a program waits for input (machine_wait_input), one
// event line per wait; screenshots are written there too, when the program is
// idle and its screen complete. A line after a "wait" is due once the virtual
// clock has passed the wait: a program that only polls the keyboard (a long
// computation that stops on Esc) takes it then, and a wait with a time-out that
// ends earlier returns without input. When the script has run out while a
// program waits, the screen is written to exhausted.png, the trace records it,
// and the program ends with exit code 97 (MACHINE_EXIT_SCRIPT_END); so do the
// programs after it that wait. A script that cannot be read or has a bad line
// ends the program with a message and the same code.
#pragma once

#include <cstdint>

// Virtual time, microseconds.
uint64_t headless_now_us();
void headless_advance_us(uint64_t us);

// An empty keyboard poll: 1 ms passes and a due line is taken.
void headless_poll();

// The headless machine_wait_input.
bool headless_wait(int timeout_ms);

// Forgets the script read by this process (machine_detach_for_test).
void headless_forget_script();
