// Extended memory for the program: its one extended memory block and the high
// memory area.
//
// A thin layer over the extended-memory driver of the machine layer: it finds the
// driver, takes the driver's largest free block whole, copies bytes between that
// block and ordinary memory, and takes the high memory area. What it takes stays
// taken until the program ends; the first call that finds the driver registers an
// at-exit handler, once, that gives it all back. Failures are answers, never
// raises: no driver, no free memory or a refused request give 0, and the callers
// go on without that tier.
#pragma once

#include <cstdint>

enum : uint32_t {
    XMS_HMA_BYTES = 65520,  // size of the high memory area
};

// True when an extended-memory driver is installed.
bool xms_find_driver();

// Takes the driver's largest free block whole and keeps its handle. Returns its
// size in bytes; 0 without a driver, with no free memory or when the driver
// refuses. A program holds one block: when it already holds one, that block's
// size is returned and nothing new is taken.
uint32_t xms_alloc_largest_emb();

// Size in bytes of the held block, 0 when none is held.
uint32_t xms_emb_size();

// Copies length bytes from offset in the held block to dest. Returns 1 when done,
// 0 when the copy failed (no block held, or the range runs past its end); dest is
// then untouched.
int xms_copy_from_emb(void *dest, uint32_t offset, uint32_t length);

// Copies length bytes from src into the held block at offset. Returns 1 or 0 as
// xms_copy_from_emb; on 0 the block is untouched.
int xms_copy_to_emb(const void *src, uint32_t offset, uint32_t length);

// Takes the high memory area and enables the A20 line locally. Returns 65520 when
// the area is held (also when it was held already), else 0.
uint32_t xms_acquire_hma();

// Address of the high memory area's 65520 bytes while it is held, else NULL.
uint8_t *xms_hma_address();

// At exit: frees the held block and, when the high memory area is held, disables
// A20 locally and releases the area. Never raises; safe to call more than once.
void xms_exit_handler();

// For tests: how many times the exit handler was registered since the last
// xms_test_reset (0 or 1).
int xms_exit_handler_registrations();

// For tests: gives back what is held, as the exit handler does, and forgets the
// registration, so that the next call that finds the driver counts as the first.
// The process's at-exit list keeps the handler, which then finds nothing to free.
void xms_test_reset();
