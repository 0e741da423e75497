// The BIOS keyboard services on the machine's type-ahead queue.
//
// A key is a BIOS word: the PC scan code in the high byte and the character in
// the low byte (0 for function, cursor and Alt keys; E0h for the grey keys of an
// enhanced keyboard). The queue holds 15 keys, as the BIOS does; a key arriving
// at a full queue is dropped. Keys come from the display process (window) or
// the event script (headless); both go through kbd_store.
//
// The machine always has an enhanced keyboard (data byte 40:96h bit 4 set), so
// services 10h and 11h are the ones to use; 00h and 01h are here too and give
// what an old BIOS would: grey keys with character 0, and no keys that only an
// enhanced keyboard has.
#pragma once

#include <cstdint>

constexpr bool kbd_enhanced = true;

// Services 01h / 11h: the next key without taking it, or -1 when the queue is
// empty. In the headless backend an empty poll passes 1 ms of virtual time and
// takes a script line that is due by then (see headless.h).
int kbd_peek(bool enhanced = true);
// As kbd_peek, but only the queue: a headless script is not played on.
int kbd_peek_queued(bool enhanced = true);

// Services 00h / 10h: takes the next key, waiting for one when the queue is
// empty (through machine_wait_input).
uint16_t kbd_read(bool enhanced = true);

// Service 05h: appends a key at the end of the queue. False when it is full.
bool kbd_store(uint16_t word);

// Keys in the queue now.
int kbd_count();

// Empties the queue.
void kbd_flush();
