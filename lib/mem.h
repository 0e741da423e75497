// Memory blocks: the one allocator of the package.
//
// Sizes are unsigned 32-bit byte counts. Blocks below 128 bytes come from the far
// heap; every larger block is a whole DOS-style block of its own, zero-filled, and
// may exceed 64 KB. Both kinds live in the emulated conventional memory
// (platform/conv_memory), so they draw on one budget. Freeing and resizing know a
// block's origin from its pointer alone, so callers keep only the pointer.
//
// The plain calls return NULL when memory is exhausted and leave the old block
// valid; xalloc and xrealloc raise ERR_OUT_OF_MEMORY instead. A resize to 0 frees
// the block and returns NULL, and never raises. Memory a block gains by growing or
// moving is zero-filled beyond the kept contents.
//
// This module does not own the arena's bookkeeping (platform/conv_memory) and
// keeps no state of its own.
#pragma once

#include <cstdint>

constexpr uint32_t MEM_SMALL_LIMIT = 128;     // blocks below this come from the far heap
constexpr uint32_t MEM_FAR_HEAP_MAX = 65535;  // largest far-heap block (one segment)

// A block of size bytes: from the far heap below MEM_SMALL_LIMIT, otherwise a
// zero-filled DOS-style block. Far-heap blocks are zero-filled too. Returns NULL
// when memory is exhausted. A size of 0 gives a valid, distinct small block.
void *mem_alloc(uint32_t size);

// Frees a block of either kind. NULL is ignored.
void mem_free(void *block);

// Resizes a block, keeping its contents up to the smaller size; may move it.
// NULL allocates a DOS-style block of size (NULL for size 0). Size 0 frees the
// block and returns NULL. A far-heap block stays in the far heap up to
// MEM_FAR_HEAP_MAX bytes and moves to a DOS-style block beyond. Returns NULL
// when memory is exhausted; the old block is then still valid.
void *mem_realloc(void *block, uint32_t size);

// Makes *block as large as free memory allows: grows it in place as far as it
// can go, then moves it to the largest free block when that is larger, keeping
// the contents and freeing the old block (the new pointer is stored in *block).
// Returns the block's size in bytes (0 for NULL when nothing can be had).
uint32_t mem_grow_to_largest(void **block);

// mem_alloc that raises ERR_OUT_OF_MEMORY instead of returning NULL.
void *xalloc(uint32_t size);

// mem_realloc that raises ERR_OUT_OF_MEMORY instead of returning NULL; the old
// block stays valid then. A size of 0 frees the block and returns NULL.
void *xrealloc(void *block, uint32_t size);

// A zero-filled DOS-style block of (size + 15) / 16 paragraphs (at least one),
// or NULL when none can be had.
void *alloc_dos_block(uint32_t size);

// Frees a DOS-style block. NULL is ignored.
void free_dos_block(void *block);

// Resizes a DOS-style block to (size + 15) / 16 paragraphs: in place when the
// memory after it is free, else by moving to a new block (contents kept as far as
// they go, old block freed). NULL allocates (NULL for size 0); size 0 frees and
// returns NULL. Returns NULL when memory is exhausted; the old block stays valid.
void *resize_dos_block(void *block, uint32_t size);

// Flat memory needs no normalising: returns p.
void *normalize_far_ptr(void *p);

// Copies count bytes between blocks that must not overlap; returns destination.
void *huge_copy(void *destination, const void *source, uint32_t count);

// Fills count bytes with value; returns destination.
void *huge_fill(void *destination, uint8_t value, uint32_t count);
