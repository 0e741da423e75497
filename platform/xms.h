// The emulated extended-memory driver.
//
// The machine's extended memory is a budget of kilobytes read once from the
// environment variable KARVOXMS (default 16384, 0 = no driver installed), so that
// programs meet a driver that can run out, and tests can make it small or absent.
// The driver offers the calls a program makes to a real one: the installation
// check, the largest free block, allocating and freeing blocks by handle, moving
// bytes between blocks and ordinary memory, the high memory area and the local A20
// switch. Blocks are host buffers, zero-filled when allocated; a move is checked
// against the bounds of every block it touches and fails instead of overrunning.
//
// This module owns only the driver's side. What a program holds (its one block,
// the high memory area) and releasing it at exit belong to lib/xms.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    XMS_DRIVER_DEFAULT_KB = 16384,    // extended memory when KARVOXMS is not set
    XMS_DRIVER_MAX_KB = 4194303,      // largest budget: its bytes still fit 32 bits
    XMS_DRIVER_HANDLES = 32,          // blocks the driver can hand out at once
    XMS_DRIVER_HMA_BYTES = 65520,     // size of the high memory area
};

// One move request, in the fields of the driver's move call. A handle of 0 names
// ordinary memory: its offset is then the address itself.
struct xms_move_record {
    uint32_t length;          // bytes to move
    uint16_t source_handle;   // block handle, 0 for ordinary memory
    uintptr_t source_offset;  // byte offset in the block, or the address for handle 0
    uint16_t dest_handle;     // block handle, 0 for ordinary memory
    uintptr_t dest_offset;    // byte offset in the block, or the address for handle 0
};

// Installation check: true when a driver answers (the budget is not 0).
bool xms_driver_installed();

// Largest free block in kilobytes (0 without a driver or when all is taken).
uint32_t xms_driver_largest_free_kb();

// Allocates a zero-filled block of kb kilobytes. Returns its handle (1 and up),
// or 0 without a driver, when the free memory or the handles do not suffice.
uint16_t xms_driver_alloc(uint32_t kb);

// Frees a block; false for a handle that names no block.
bool xms_driver_free(uint16_t handle);

// Size of a block in bytes (0 for a handle that names no block).
uint32_t xms_driver_block_bytes(uint16_t handle);

// Carries out a move. Returns false, moving nothing, when a handle names no block
// or the range runs past a block's end, or when an address of ordinary memory is
// NULL. Overlapping ranges move as if through a buffer.
bool xms_driver_move(const xms_move_record &move);

// Requests the high memory area for bytes bytes (a program asks for 0xFFFF).
// False without a driver or when it is already taken.
bool xms_driver_request_hma(uint16_t bytes);

// Releases the high memory area; false when it was not taken.
bool xms_driver_release_hma();

// Address of the high memory area's 65520 bytes, NULL while it is not taken.
uint8_t *xms_driver_hma();

// Local A20 enable and disable. They nest: the line is on while enables exceed
// disables. Both fail (false) without a driver; a disable with no enable open fails.
bool xms_driver_local_enable_a20();
bool xms_driver_local_disable_a20();
bool xms_driver_a20_enabled();

// For tests: replaces the machine's extended memory by kb kilobytes (0: no
// driver), clamped to XMS_DRIVER_MAX_KB. Every block and the high memory area are
// dropped, as after a reboot; handles a program still holds become invalid.
void xms_driver_set_budget_kb(uint32_t kb);

// The budget in force, in kilobytes (read from KARVOXMS on first use).
uint32_t xms_driver_budget_kb();

// Parses a KARVOXMS value: decimal digits only, at most XMS_DRIVER_MAX_KB.
// Returns false for anything else (empty, signs, blanks, letters, too large).
bool xms_driver_parse_budget(const char *text, uint32_t *kb);
