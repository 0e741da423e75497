// Element pools: sets of equal-sized slots carved from 2048-byte chunks.
//
// Most records of the package live in pools. A chunk keeps the layout the rest
// of the package relies on: an 8-byte header (bytes 0-3 the next chunk's link,
// bytes 4-7 the previous chunk's link, both 32-bit little-endian chunk links:
// chunk number + 1, 0 for none) and slots from offset 8, slot_size apart, up to
// the pool's end offset 2048 - (2040 mod slot_size). A chunk holds
// floor(2040 / slot_size) slots, and a slot's offset in its chunk is 8 + i * size.
//
// Bit 0 of a slot's first byte is the free mark (1 free, 0 live): records kept in
// pools never use it. A free slot holds, in bytes 1-4, the 32-bit link to the next
// free slot (a pool address: (chunk number + 1) * 2048 + offset; 0 for none), so a
// slot is at least 6 bytes. Slots start on the slot size's multiples from offset 8
// of a 16-byte aligned chunk, so a record whose size is a multiple of its
// alignment (up to 8) stays aligned. Slots never move except by pool_compact.
//
// The pool descriptor is not a stored record: it holds the chunk table (the chunk
// list in order, which the header links mirror) and an index of the chunks by
// address for finding a slot's chunk. Chunks come from a pluggable source: by
// default 2048-byte memory blocks (pool_chunk_alloc, mem_free); a program may
// install another (paged-memory frames) before it creates pools.
//
// Iteration runs in chunk-list order, slot by slot. One iterator per pool. A
// packed pool (flag POOL_PACKED) has all live slots before all free slots and its
// free list ascending from the first free slot.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint16_t POOL_CHUNK_SIZE = 2048;  // bytes of a chunk
constexpr uint16_t POOL_CHUNK_HEADER = 8;   // bytes of a chunk's header; first slot's offset
constexpr uint16_t POOL_MIN_SLOT = 6;       // smaller slot sizes are raised to this
constexpr uint16_t POOL_MAX_SLOT = 2040;    // larger slot sizes are refused
constexpr uint8_t POOL_FREE_MARK = 0x01;    // bit of a slot's first byte: slot is free
constexpr uint8_t POOL_PACKED = 0x01;       // bit of pool::flags

// Where a pool's chunks come from and go back to.
struct pool_chunk_source {
    void *(*take)();                 // a 2048-byte chunk, 16-byte aligned; raises 1 when none
    void (*give_back)(void *chunk);  // returns a chunk taken from take
};

struct pool {
    uint8_t **chunks;                 // chunk table in list order, chunks[0] first; NULL when none
    uint32_t *by_address;             // chunk numbers ordered by chunk address; NULL when none
    uint32_t chunk_count;             // chunks in the pool
    uint32_t chunk_capacity;          // entries both tables have room for
    uint32_t free_list;               // pool address of the first free slot, 0 for none
    uint32_t iter_chunk;              // iterator's chunk number + 1, 0: exhausted or not started
    uint16_t iter_offset;             // iterator's offset in its chunk (8 .. end_offset)
    uint16_t slot_size;               // bytes, POOL_MIN_SLOT .. POOL_MAX_SLOT
    uint16_t end_offset;              // offset just past a chunk's last slot
    uint8_t flags;                    // POOL_PACKED
    const pool_chunk_source *source;  // where this pool's chunks come from
};

// A saved iterator position (pool_iter_save, pool_iter_restore).
struct pool_position {
    uint32_t chunk;   // chunk number + 1, 0 for an exhausted iterator
    uint16_t offset;  // offset in the chunk
};

// Tag for pool_iter_start: start at the end, for pool_iter_prev.
struct pool_iter_end_tag {};
inline constexpr pool_iter_end_tag POOL_ITER_END{};

// Called by pool_compact: copies the record at source into destination and fixes
// every reference to it. When it raises, the half-made move is undone (the source
// stays live), the pool is left sound and unpacked, and the raise passes on.
using pool_move_fn = std::function<void(void *destination, const void *source)>;

// Installs the chunk source of pools created from now on; NULL restores the
// default (pool_chunk_alloc and mem_free). Existing pools keep theirs.
void pool_set_chunk_source(const pool_chunk_source *source);

// A 2048-byte block from mem_alloc; raises ERR_OUT_OF_MEMORY when none.
void *pool_chunk_alloc();

// A new empty, packed pool of slot_size bytes (below 6 taken as 6), or NULL for a
// slot size above 2040. Raises ERR_OUT_OF_MEMORY when the descriptor cannot be had.
pool *pool_create(unsigned slot_size);

// Gives back every chunk and frees the tables and the descriptor. NULL is ignored.
void pool_destroy(pool *p);

// A live slot, zero-filled. Grows the pool by a chunk when no slot is free; raises
// ERR_OUT_OF_MEMORY when none can be had (the pool is then unchanged). Never NULL.
void *pool_alloc(pool *p);

// Marks a live slot free and pushes it on the front of the free list; clears the
// packed flag. Freeing a slot that is already free, or that is not a slot of this
// pool, is a caller's mistake: asserted, and ignored when assertions are off.
void pool_free(pool *p, void *slot);

// Marks every slot free, threads them in address order, resets the iterator and
// sets the packed flag. Chunks are kept.
void pool_clear(pool *p);

// Appends a chunk and appends its slots, in address order, to the end of the free
// list. Raises ERR_OUT_OF_MEMORY when no chunk can be had (pool unchanged).
void pool_grow(pool *p);

// Positions the iterator: NULL at the first slot of the first chunk; a slot of the
// pool at that slot (pool_iter_next returns it if live, pool_iter_prev the live
// slot before it); an address in no chunk leaves the iterator exhausted.
void pool_iter_start(pool *p, const void *slot);

// Positions the iterator at the end, for pool_iter_prev: at the first free slot of
// a packed pool that has one, otherwise just past the last slot of the last chunk.
// An empty pool leaves it exhausted.
void pool_iter_start(pool *p, pool_iter_end_tag);

// The live slot at the position, moving past it; NULL at the end (the iterator is
// then exhausted).
void *pool_iter_next(pool *p);

// The live slot before the position, moving to it; NULL at the start (the position
// stays there) or when the iterator is exhausted.
void *pool_iter_prev(pool *p);

// The iterator's position.
pool_position pool_iter_save(const pool *p);

// Puts the iterator back at a saved position.
void pool_iter_restore(pool *p, pool_position position);

// Packs the pool: moves live records from the top down into free slots at the
// bottom, calling move(destination, source) for each; the pool marks the
// destination live and the source free. Rebuilds the free list ascending, resets
// the iterator and sets the packed flag. Nothing for an empty or packed pool.
void pool_compact(pool *p, const pool_move_fn &move);

// Gives back chunks that hold no live slot: any such chunk of an unpacked pool
// (the free list is rebuilt ascending), the trailing ones of a packed pool.
void pool_release_empty_chunks(pool *p);

// Running index of a slot: chunk number * slots per chunk + place in the chunk;
// -1 when the address lies in no chunk, before its first slot or past its last.
int32_t pool_index_of(const pool *p, const void *slot);

// The slot of a running index (it may be free), NULL when out of range.
void *pool_element_at(const pool *p, int32_t index);

// 1 when every slot of the chunk is free, else 0.
int pool_chunk_is_free(const pool *p, const void *chunk);

// Slots per chunk of the pool: (end offset - 8) / slot size.
uint32_t pool_slots_per_chunk(const pool *p);

// --- Services for a chunk source that moves chunks (paged memory) -----------

// Appends a chunk whose slots already hold records and free marks, without
// threading them; raises ERR_OUT_OF_MEMORY when the tables cannot grow (the chunk
// is then not the pool's). Follow with pool_relink.
void pool_append_chunk(pool *p, void *chunk);

// Rewrites every chunk header from the chunk table, rebuilds the address index
// and threads the free-marked slots into an ascending free list; sets the packed
// flag when the live slots all come first. The iterator is kept when it still
// names a slot position of the pool, else it is exhausted.
void pool_relink(pool *p);

// Checks every invariant of the pool (sizes, tables, chunk headers, free marks
// against the free list, the packed order, the iterator). Prints each fault on
// standard error and returns their number (0 for a sound pool).
int pool_check(const pool *p);
