// Emulated conventional memory: the machine's memory for the package's blocks.
//
// One arena of a fixed budget (KARVOMEM kilobytes, 4096 by default) holds every
// block the memory-block module hands out, large and small alike, so that the
// largest free block, resizing in place and running out of memory behave as on a
// machine with that much memory, whatever the host has. The arena is managed in
// paragraphs of 16 bytes. Each block costs one paragraph of header (kept
// unaddressable under the address sanitizer, as a red zone) plus its own
// paragraphs; blocks are taken first-fit from the lowest address, and a freed
// block merges with its free neighbours. Every block starts on a 16-byte
// boundary and is zero-filled when allocated; memory a block gains by resizing
// is zero-filled too.
//
// Two kinds of block share the arena: far-heap blocks (sized in bytes) and
// DOS-style blocks (sized in whole paragraphs). The kind is recorded with the
// block, so callers tell the two apart from the pointer alone.
//
// This module owns the arena and its bookkeeping only. It never raises: failures
// are results (NULL, false). The package's allocation policy (which kind for which
// size, the checked variants) lives in lib/mem. Extended memory is not here.
#pragma once

#include <cstdint>

enum conv_memory_kind : uint8_t {
    CONV_MEMORY_NONE = 0,  // not the start of a live block
    CONV_MEMORY_FAR = 1,   // far-heap block: its size is the byte count asked for
    CONV_MEMORY_DOS = 2,   // DOS-style block: its size is its paragraphs times 16
};

constexpr uint32_t CONV_MEMORY_DEFAULT_KB = 4096;  // budget without KARVOMEM
constexpr uint32_t CONV_MEMORY_MIN_KB = 64;        // smallest budget KARVOMEM may set
constexpr uint32_t CONV_MEMORY_MAX_KB = 2097152;   // largest budget KARVOMEM may set (2 GB)

// Allocates a block of the kind with room for bytes (at least one paragraph is
// taken). Returns its 16-byte aligned, zero-filled start, or NULL when no free
// run of paragraphs is large enough or an injected failure is due.
void *conv_memory_alloc(uint32_t bytes, conv_memory_kind kind);

// Frees a live block. NULL is ignored. Anything that is not the start of a live
// block is a caller's mistake: asserted, and ignored when assertions are off.
void conv_memory_free(void *block);

// Resizes a live block in place to bytes (a far-heap block) or to (bytes + 15) / 16
// paragraphs (a DOS-style block). Shrinking always succeeds; growing succeeds when
// the paragraphs right after the block are free. On false the block is unchanged.
bool conv_memory_resize(void *block, uint32_t bytes);

// The largest size the live block could be resized to in place now, in bytes.
uint32_t conv_memory_max_size(const void *block);

// Size of a live block in bytes: the byte count of a far-heap block, the
// paragraphs times 16 of a DOS-style block.
uint32_t conv_memory_block_size(const void *block);

// Paragraphs a live block occupies, its header not counted.
uint32_t conv_memory_block_paragraphs(const void *block);

// Kind of the block that starts at the address, CONV_MEMORY_NONE when none does.
conv_memory_kind conv_memory_block_kind(const void *address);

// Largest byte count one conv_memory_alloc can get now (a multiple of 16; 0 when
// none). The answer of "allocate FFFFh paragraphs" on the original machine.
uint32_t conv_memory_largest_free();

// Free bytes in all, headers of future blocks not deducted.
uint32_t conv_memory_free_total();

// Number of live blocks.
uint32_t conv_memory_live_blocks();

// The budget in bytes: KARVOMEM kilobytes, or the last conv_memory_set_budget.
uint32_t conv_memory_budget();

// Parses a KARVOMEM value: decimal kilobytes from CONV_MEMORY_MIN_KB to
// CONV_MEMORY_MAX_KB, nothing else in the text. Returns false for anything else.
bool conv_memory_parse_kb(const char *text, uint32_t *kb);

// --- Test services ----------------------------------------------------------

// Replaces the arena by an empty one of bytes (rounded down to paragraphs; at
// least 32 bytes, at most 2 GB). Refused (false) while any block is live.
bool conv_memory_set_budget(uint32_t bytes);

// Replaces the arena by an empty one of the budget KARVOMEM names now (or the
// default, with a message on standard error for a bad value), as at program
// start. Refused (false) while any block is live.
bool conv_memory_reset();

// Makes the n-th allocation from now fail (1: the next one); 0 switches injection
// off. Only conv_memory_alloc counts: a resize in place that fails is answered by
// moving the block, which allocates.
void conv_memory_fail_nth_allocation(uint32_t n);

// True once the injected failure has happened (it happens once per setting).
bool conv_memory_failure_fired();
