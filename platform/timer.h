// Elapsed time: the BIOS timer tick and a millisecond clock.
//
// Both count elapsed time, never processor time: the host's monotonic clock
// with a window, the machine's virtual clock headless (see headless.h), which
// moves only when a program waits, sleeps or polls an empty keyboard, and is
// shared by all the programs of one run.
#pragma once

#include <cstdint>

// Milliseconds of the clock (its origin is arbitrary; only differences count).
uint64_t timer_ms();

// The BIOS tick count of the same clock: 1193180 / 65536 = 18.2065 ticks a
// second, floor(ms * 1193180 / 65536 / 1000), 32-bit (it wraps).
uint32_t timer_ticks();

// Waits ms milliseconds (a real sleep, or the virtual clock moving on). The
// display goes on showing the screen meanwhile.
void timer_delay_ms(int ms);
