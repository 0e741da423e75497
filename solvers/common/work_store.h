// The work store: the solvers' fixed in-memory byte stream.
//
// Everything a solver builds once and reads many times during the iterations
// lives here: the records of the nodes along every present model edge, each
// block's boundary rows, interior factor and interior records, and the factor
// of the vertex framework. Records are appended while the levels are built;
// their 32-bit positions are kept in the model records, and the iterations
// seek back to them, read a group of records, update it and write it back in
// place. Each program has one store of a fixed capacity (solver_limits); there
// is no spill to disk, and running out of room is "Out of memory".
//
// This module owns the store's buffer and its positions; it knows nothing of
// the records kept in it.
#pragma once

#include <cstdint>

struct work_store {
    uint8_t *buffer = nullptr;  // the bytes, nullptr when none could be had
    uint32_t capacity = 0;      // bytes of the buffer, 0 when it could not be had
    int32_t position = 0;       // offset of the next read or write, never negative
    uint32_t high_water = 0;    // largest position a write reached: the end of the valid data
};

// Allocates a store of capacity bytes from the memory blocks (zero-filled).
// Returns true on success. On failure the store has capacity 0 and fails at
// its first write of a non-empty group, so callers need not test the result.
// A store that holds a buffer already gives it back first.
bool work_store_create(work_store *ws, uint32_t capacity);

// Frees the buffer; the store is then empty (capacity 0, positions 0).
void work_store_destroy(work_store *ws);

// Tells the store how it will be used (a size in bytes and a mode). The store
// lives in memory whatever is said, so this does nothing; it is called with
// (4096, 1) right after creation and with (0, 0) once the results header is
// written.
void work_store_configure(work_store *ws, int32_t size, int mode);

// Copies n bytes from source to the position and advances it; the high-water
// mark follows. n <= 0 does nothing. When fewer than n bytes of room are left,
// what fits is copied and ERR_OUT_OF_MEMORY (1) is raised.
void work_store_write(work_store *ws, const void *source, int32_t n);

// Copies n bytes from the position to destination and advances it. n <= 0
// does nothing. A read that would end beyond the high-water mark is a fault of
// the program (it asks for data that was never written): nothing is copied,
// the position stays, and ERR_UNKNOWN (0, "internal error") is raised.
void work_store_read(work_store *ws, void *destination, int32_t n);

// Moves the position to offset from origin: 0 the start, 1 the current
// position, 2 the high-water mark. Returns 0, or -1 (position unchanged) for
// another origin or a negative result. Positions beyond the high-water mark or
// the capacity are accepted (a later write there fails, a read raises).
int work_store_seek(work_store *ws, int32_t offset, int origin);

// The current position.
int32_t work_store_tell(const work_store *ws);
