/*
 * Hands out fixed-size slots carved from equal chunks. A free slot carries a mark in its first
 * byte and a four-byte link after it, so the free list lives inside the slots. Links are pool
 * addresses built from chunk number and offset, and a second table sorted by memory address maps a
 * pointer back to its chunk. While the packed flag is set, live slots precede free ones and the
 * free list ascends; freeing clears the flag, and compacting, clearing or relinking can set it
 * again. Iteration, chunk release and the checker rely on that rule.
 */
#include "lib/pool.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "lib/check.h"
#include "lib/error.h"
#include "lib/mem.h"

namespace {

constexpr uint32_t NO_CHUNK = UINT32_MAX;             // "lies in no chunk"
constexpr uint32_t POOL_MAX_CHUNKS = (1u << 21) - 1;  // pool addresses must fit 32 bits

const pool_chunk_source default_source = {pool_chunk_alloc, mem_free};
// Read only by pool_create, which copies it into the pool, so a later change of source leaves
// existing pools with the one they began with.
const pool_chunk_source *current_source = &default_source;

// Assembled byte by byte because free-list links start at slot + 1 and so need not be aligned; the
// low byte comes first.
uint32_t get_u32(const uint8_t *b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void put_u32(uint8_t *b, uint32_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// Pool address of the slot at offset in chunk number n.
uint32_t address_of(uint32_t n, uint32_t offset) {
    // Counting from n + 1 keeps slot addresses at POOL_CHUNK_SIZE or above, which leaves 0 free to
    // mean the end of a list.
    return (n + 1) * POOL_CHUNK_SIZE + offset;
}

// Undoes address_of. An address below POOL_CHUNK_SIZE, 0 included, wraps to UINT32_MAX, so callers
// test for the list's end first.
uint32_t address_chunk(uint32_t address) {
    return address / POOL_CHUNK_SIZE - 1;
}
uint32_t address_offset(uint32_t address) {
    return address % POOL_CHUNK_SIZE;
}

uint8_t *slot_at(const pool *p, uint32_t address) {
    return p->chunks[address_chunk(address)] + address_offset(address);
}

bool is_free(const uint8_t *slot) {
    return slot[0] & POOL_FREE_MARK;
}

uint32_t next_free(const uint8_t *slot) {
    return get_u32(slot + 1);
}

// Marks a slot free and makes next the free slot after it.
void make_free(uint8_t *slot, uint32_t next) {
    slot[0] |= POOL_FREE_MARK;
    put_u32(slot + 1, next);
}

uint32_t first_slot_offset() {
    return POOL_CHUNK_HEADER;
}
uint32_t last_slot_offset(const pool *p) {
    return p->end_offset - p->slot_size;
}

// Writes chunk n's header links from the chunk table.
void write_header(pool *p, uint32_t n) {
    // Links hold number + 1 so that 0 can mark the end: with three chunks, chunk 1 gets next 3 and
    // previous 1.
    put_u32(p->chunks[n], n + 1 < p->chunk_count ? n + 2 : 0);
    put_u32(p->chunks[n] + 4, n);  // previous chunk's number + 1, 0 for the first
}

// Number of the chunk holding address, NO_CHUNK when none does.
uint32_t chunk_containing(const pool *p, const void *address) {
    auto a = reinterpret_cast<uintptr_t>(address);
    uint32_t lo = 0, hi = p->chunk_count;  // find the first chunk above the address
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(p->chunks[p->by_address[mid]]) <= a) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // lo is now the count of chunks that start at or below the address. Chunks do not overlap, so
    // the last of those is the only one that can hold it.
    if (lo == 0) return NO_CHUNK;
    uint32_t n = p->by_address[lo - 1];
    return a - reinterpret_cast<uintptr_t>(p->chunks[n]) < POOL_CHUNK_SIZE ? n : NO_CHUNK;
}

// Offset of a slot address in chunk n, 0 when the address is not one of its slots.
uint32_t slot_offset_in(const pool *p, uint32_t n, const void *slot) {
    uint32_t off = uint32_t(static_cast<const uint8_t *>(slot) - p->chunks[n]);
    if (off < first_slot_offset() || off >= p->end_offset) return 0;
    return (off - first_slot_offset()) % p->slot_size ? 0 : off;
}

// Makes room in both tables for count chunks. Raises ERR_OUT_OF_MEMORY; a table
// that grew before the other failed just keeps the room.
void reserve_chunks(pool *p, uint32_t count) {
    if (count <= p->chunk_capacity) return;
    if (count > POOL_MAX_CHUNKS) raise_error_code(ERR_OUT_OF_MEMORY);
    uint32_t capacity = std::min(std::max({count, 4u, p->chunk_capacity * 2}), POOL_MAX_CHUNKS);
    p->chunks = static_cast<uint8_t **>(xrealloc(p->chunks, capacity * sizeof(uint8_t *)));
    p->by_address = static_cast<uint32_t *>(xrealloc(p->by_address, capacity * sizeof(uint32_t)));
    p->chunk_capacity = capacity;
}

// Orders the address index from scratch.
void rebuild_index(pool *p) {
    for (uint32_t i = 0; i < p->chunk_count; i++) p->by_address[i] = i;
    std::sort(p->by_address, p->by_address + p->chunk_count,
              [p](uint32_t a, uint32_t b) { return p->chunks[a] < p->chunks[b]; });
}

// Appends chunk to the table (room reserved) and the address index.
void add_chunk(pool *p, uint8_t *chunk) {
    uint32_t n = p->chunk_count;
    p->chunks[n] = chunk;
    uint32_t at = 0;
    while (at < n && p->chunks[p->by_address[at]] < chunk) at++;
    std::memmove(p->by_address + at + 1, p->by_address + at, (n - at) * sizeof(uint32_t));
    p->by_address[at] = n;
    p->chunk_count = n + 1;
}

// Threads every free-marked slot into the free list, ascending: the chunks from
// the last to the first, each from its top slot down, each pushed on the front.
void thread_free_slots(pool *p) {
    uint32_t list = 0;
    for (uint32_t n = p->chunk_count; n-- > 0;) {
        // Starts one slot past the last and subtracts first, so the unsigned offset never drops
        // below the first slot.
        for (uint32_t off = last_slot_offset(p) + p->slot_size; off > first_slot_offset();) {
            off -= p->slot_size;
            uint8_t *slot = p->chunks[n] + off;
            if (!is_free(slot)) continue;
            make_free(slot, list);
            list = address_of(n, off);
        }
    }
    p->free_list = list;
}

bool chunk_all_free(const pool *p, const uint8_t *chunk) {
    for (uint32_t off = first_slot_offset(); off < p->end_offset; off += p->slot_size) {
        if (!is_free(chunk + off)) return false;
    }
    return true;
}

// True when no live slot follows a free one in list order.
bool live_slots_come_first(const pool *p) {
    bool seen_free = false;
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        for (uint32_t off = first_slot_offset(); off < p->end_offset; off += p->slot_size) {
            bool f = is_free(p->chunks[n] + off);
            if (!f && seen_free) return false;
            seen_free |= f;
        }
    }
    return true;
}

}  // namespace

void pool_set_chunk_source(const pool_chunk_source *source) {
    current_source = source ? source : &default_source;
}

void *pool_chunk_alloc() {
    return xalloc(POOL_CHUNK_SIZE);
}

pool *pool_create(unsigned slot_size) {
    if (slot_size > POOL_MAX_SLOT) return nullptr;
    if (slot_size < POOL_MIN_SLOT) slot_size = POOL_MIN_SLOT;
    pool *p = new (xalloc(sizeof(pool))) pool{};
    p->slot_size = uint16_t(slot_size);
    // Bytes too few for another slot stay unused at the chunk's end; a remainder of 6 puts
    // end_offset 6 bytes before it.
    p->end_offset = uint16_t(POOL_CHUNK_SIZE - POOL_MAX_SLOT % slot_size);
    p->flags = POOL_PACKED;
    p->source = current_source;
    return p;
}

void pool_destroy(pool *p) {
    if (!p) return;
    for (uint32_t n = 0; n < p->chunk_count; n++) p->source->give_back(p->chunks[n]);
    mem_free(p->chunks);
    mem_free(p->by_address);
    mem_free(p);
}

void pool_grow(pool *p) {
    // Room comes first: if the tables cannot grow, no chunk has been taken that would then have no
    // owner.
    reserve_chunks(p, p->chunk_count + 1);
    auto *chunk = static_cast<uint8_t *>(p->source->take());
    if (!chunk) raise_error_code(ERR_OUT_OF_MEMORY);
    assert(reinterpret_cast<uintptr_t>(chunk) % 16 == 0 && "pool chunks must be 16-byte aligned");
    uint32_t n = p->chunk_count;
    add_chunk(p, chunk);
    write_header(p, n);
    if (n > 0) write_header(p, n - 1);
    uint32_t list = 0;  // the chunk's slots, linked in ascending order
    for (uint32_t off = last_slot_offset(p) + p->slot_size; off > first_slot_offset();) {
        off -= p->slot_size;
        make_free(chunk + off, list);
        list = address_of(n, off);
    }
    if (!p->free_list) {
        p->free_list = list;
        return;
    }
    // The new slots go behind the existing free ones, since their pool addresses are the highest.
    // Putting them in front would break the ascending list of a packed pool.
    uint8_t *tail = slot_at(p, p->free_list);
    while (next_free(tail)) tail = slot_at(p, next_free(tail));
    put_u32(tail + 1, list);
}

void *pool_alloc(pool *p) {
    if (!p->free_list) pool_grow(p);
    // Taking the head fills the lowest free slot of a packed pool, so live slots still come first
    // and the flag can stay.
    uint8_t *slot = slot_at(p, p->free_list);
    p->free_list = next_free(slot);
    // Also wipes the free mark and the link, which turns the slot live.
    std::memset(slot, 0, p->slot_size);
    return slot;
}

// Checks the pointer in two steps, chunk and then slot start, before writing to it. With asserts
// compiled out, a null, foreign or already free slot is ignored.
void pool_free(pool *p, void *slot) {
    uint32_t n = slot ? chunk_containing(p, slot) : NO_CHUNK;
    uint32_t off = n == NO_CHUNK ? 0 : slot_offset_in(p, n, slot);
    assert(off && "pool_free of an address that is not a slot of this pool");
    if (!off) return;
    auto *s = static_cast<uint8_t *>(slot);
    assert(!is_free(s) && "pool_free of a slot that is already free");
    if (is_free(s)) return;
    make_free(s, p->free_list);
    p->free_list = address_of(n, off);
    p->flags &= uint8_t(~POOL_PACKED);
}

void pool_clear(pool *p) {
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        for (uint32_t off = first_slot_offset(); off < p->end_offset; off += p->slot_size) {
            p->chunks[n][off] |= POOL_FREE_MARK;
        }
    }
    thread_free_slots(p);
    p->iter_chunk = 0;
    p->iter_offset = 0;
    p->flags |= POOL_PACKED;
}

// Places the iterator so that next returns this slot, if live, and prev the live one before it;
// null starts at the first slot. An address that is no slot of the pool leaves the iterator
// exhausted, where both calls return null.
void pool_iter_start(pool *p, const void *slot) {
    p->iter_chunk = 0;
    p->iter_offset = 0;
    if (p->chunk_count == 0) return;
    if (!slot) {
        p->iter_chunk = 1;
        p->iter_offset = uint16_t(first_slot_offset());
        return;
    }
    uint32_t n = chunk_containing(p, slot);
    uint32_t off = n == NO_CHUNK ? 0 : slot_offset_in(p, n, slot);
    if (!off) return;
    p->iter_chunk = n + 1;
    p->iter_offset = uint16_t(off);
}

void pool_iter_start(pool *p, pool_iter_end_tag) {
    p->iter_chunk = 0;
    p->iter_offset = 0;
    if (p->chunk_count == 0) return;
    if ((p->flags & POOL_PACKED) && p->free_list) {
        p->iter_chunk = address_chunk(p->free_list) + 1;
        p->iter_offset = uint16_t(address_offset(p->free_list));
    } else {
        p->iter_chunk = p->chunk_count;
        p->iter_offset = p->end_offset;
    }
}

// The position lies between slots and advances before the test, so after a slot is returned a call
// to pool_iter_prev gives the same slot again.
void *pool_iter_next(pool *p) {
    while (p->iter_chunk) {
        uint8_t *chunk = p->chunks[p->iter_chunk - 1];
        if (p->iter_offset >= p->end_offset) {
            uint32_t next = get_u32(chunk);  // next chunk's number + 1, 0 after the last
            assert(next <= p->chunk_count && "damaged chunk header");
            p->iter_chunk = next;
            p->iter_offset = uint16_t(first_slot_offset());
            continue;
        }
        uint8_t *slot = chunk + p->iter_offset;
        p->iter_offset = uint16_t(p->iter_offset + p->slot_size);
        if (!is_free(slot)) return slot;
        if (p->flags & POOL_PACKED) p->iter_chunk = 0;  // the first free slot ends a packed pool
    }
    return nullptr;
}

// Once pool_iter_next has run off the end, iter_chunk is 0 and this returns null until the
// iterator is placed again. Free slots are passed over one by one, in a packed pool too.
void *pool_iter_prev(pool *p) {
    while (p->iter_chunk) {
        uint8_t *chunk = p->chunks[p->iter_chunk - 1];
        if (p->iter_offset <= first_slot_offset()) {
            uint32_t prev = get_u32(chunk + 4);  // previous chunk's number + 1, 0 for the first
            assert(prev < p->iter_chunk && "damaged chunk header");
            if (!prev) return nullptr;  // at the start; the position stays
            p->iter_chunk = prev;
            p->iter_offset = p->end_offset;
            continue;
        }
        p->iter_offset = uint16_t(p->iter_offset - p->slot_size);
        uint8_t *slot = chunk + p->iter_offset;
        if (!is_free(slot)) return slot;
    }
    return nullptr;
}

pool_position pool_iter_save(const pool *p) {
    return {p->iter_chunk, p->iter_offset};
}

void pool_iter_restore(pool *p, pool_position position) {
    // end_offset is allowed, because a position after a chunk's last slot is legal. Anything off
    // the slot grid becomes an exhausted iterator.
    bool valid = position.chunk != 0 && position.chunk <= p->chunk_count &&
                 position.offset >= first_slot_offset() && position.offset <= p->end_offset &&
                 (position.offset - first_slot_offset()) % p->slot_size == 0;
    p->iter_chunk = valid ? position.chunk : 0;
    p->iter_offset = valid ? position.offset : 0;
}

// Two positions close in on each other: back walks down from the last slot, front walks up to a
// free one, and a live back slot moves into it. For slots live, free, live, free, slot 3 is
// listed, slot 2 moves to slot 1 and is listed, and the list reads 2, 3.
void pool_compact(pool *p, const pool_move_fn &move) {
    if (p->chunk_count == 0 || (p->flags & POOL_PACKED)) return;
    p->free_list = 0;
    p->iter_chunk = 0;
    p->iter_offset = 0;
    uint32_t front_chunk = 0, front_off = first_slot_offset();
    uint32_t back_chunk = p->chunk_count - 1, back_off = last_slot_offset(p);
    uint8_t *moving = nullptr;  // destination of a move in progress
    try {
        while (front_chunk < back_chunk || (front_chunk == back_chunk && front_off < back_off)) {
            uint8_t *back = p->chunks[back_chunk] + back_off;
            if (!is_free(back)) {
                uint8_t *front = p->chunks[front_chunk] + front_off;
                if (!is_free(front)) {
                    front_off += p->slot_size;
                    if (front_off >= p->end_offset) {
                        front_chunk++;
                        front_off = first_slot_offset();
                    }
                    continue;
                }
                // The mark goes before the call so that move fills a slot that already counts as
                // live; moving remembers it in case the call throws.
                front[0] &= uint8_t(~POOL_FREE_MARK);
                moving = front;
                move(front, back);
                moving = nullptr;
            }
            // back descends, so pushing on the front leaves the list ascending.
            make_free(back, p->free_list);
            p->free_list = address_of(back_chunk, back_off);
            // front is still below back here, so back cannot be at the first slot of chunk 0 and
            // back_chunk cannot wrap.
            if (back_off == first_slot_offset()) {
                back_chunk--;
                back_off = last_slot_offset(p);
            } else {
                back_off -= p->slot_size;
            }
        }
    } catch (...) {
        // The move raised: undo the half-made move and keep the pool sound (unpacked).
        if (moving) moving[0] |= POOL_FREE_MARK;
        // The list is only partly built at this point, so it is made again from the marks; the
        // packed flag was clear on entry and stays so.
        thread_free_slots(p);
        throw;
    }
    // Both positions met on one slot that the loop never listed. If free, it precedes the listed
    // ones and becomes the head.
    uint8_t *front = p->chunks[front_chunk] + front_off;
    if (is_free(front)) {
        make_free(front, p->free_list);
        p->free_list = address_of(front_chunk, front_off);
    }
    p->flags |= POOL_PACKED;
}

// Unpacked pool: every chunk without a live slot goes; the rest keep their order.
static void release_unpacked(pool *p) {
    uint32_t kept = 0, iter = p->iter_chunk;
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        uint8_t *chunk = p->chunks[n];
        if (!chunk_all_free(p, chunk)) {
            if (p->iter_chunk == n + 1) iter = kept + 1;
            // kept never exceeds n, so this overwrites no entry still to be read. If the middle
            // one of three chunks goes, chunk 2 becomes 1 and an iter_chunk of 3 becomes 2.
            p->chunks[kept++] = chunk;
            continue;
        }
        if (p->iter_chunk == n + 1) iter = 0;
        p->source->give_back(chunk);
    }
    p->chunk_count = kept;
    p->iter_chunk = iter;
    if (!iter) p->iter_offset = 0;
    // Renumbering has made the index, the header links and the free-list addresses stale, so all
    // three are rebuilt from the chunk table and the marks.
    rebuild_index(p);
    for (uint32_t n = 0; n < kept; n++) write_header(p, n);
    thread_free_slots(p);
}

// Packed pool: trailing chunks without a live slot go, from the last one down.
static void release_packed(pool *p) {
    while (p->chunk_count > 0 && p->free_list) {
        uint32_t last = p->chunk_count - 1;
        uint32_t first_free = p->free_list;
        bool in_last = address_chunk(first_free) == last;
        // Packed order puts live slots before the first free one, so a later offset means the last
        // chunk is in use.
        if (in_last && address_offset(first_free) != first_slot_offset()) break;
        uint8_t *chunk = p->chunks[last];
        uint32_t *at = std::find(p->by_address, p->by_address + p->chunk_count, last);
        std::memmove(at, at + 1, (p->by_address + p->chunk_count - at - 1) * sizeof(uint32_t));
        p->chunk_count = last;
        if (last > 0) write_header(p, last - 1);
        if (in_last) {
            p->free_list = 0;
        } else {
            // The first free slot lies in an earlier chunk, so the slot at the end of the chunk
            // before is free too, and its link led into the one leaving.
            put_u32(p->chunks[last - 1] + last_slot_offset(p) + 1, 0);  // cut the list there
        }
        if (p->iter_chunk == last + 1) {
            p->iter_chunk = 0;
            p->iter_offset = 0;
        }
        p->source->give_back(chunk);
    }
}

void pool_release_empty_chunks(pool *p) {
    if (p->flags & POOL_PACKED) {
        release_packed(p);
    } else {
        release_unpacked(p);
    }
    if (p->chunk_count == 0) {  // an empty pool is packed, as a new one is
        p->free_list = 0;
        p->iter_chunk = 0;
        p->iter_offset = 0;
        p->flags |= POOL_PACKED;
    }
}

uint32_t pool_slots_per_chunk(const pool *p) {
    return (p->end_offset - first_slot_offset()) / p->slot_size;
}

// Unlike pool_free, accepts a pointer to any byte of a slot. With 10 slots per chunk, the third
// slot of chunk 2 has index 22.
int32_t pool_index_of(const pool *p, const void *slot) {
    uint32_t n = slot ? chunk_containing(p, slot) : NO_CHUNK;
    if (n == NO_CHUNK) return -1;
    uint32_t off = uint32_t(static_cast<const uint8_t *>(slot) - p->chunks[n]);
    if (off < first_slot_offset() || off >= p->end_offset) return -1;
    return int32_t(n * pool_slots_per_chunk(p) + (off - first_slot_offset()) / p->slot_size);
}

// The inverse of pool_index_of: with 10 slots per chunk, index 25 is slot 5 of chunk 2. The free
// mark is not looked at, so a free slot is returned as well.
void *pool_element_at(const pool *p, int32_t index) {
    if (index < 0) return nullptr;
    uint32_t per_chunk = pool_slots_per_chunk(p);
    uint32_t n = uint32_t(index) / per_chunk;
    if (n >= p->chunk_count) return nullptr;
    return p->chunks[n] + first_slot_offset() + uint32_t(index) % per_chunk * p->slot_size;
}

int pool_chunk_is_free(const pool *p, const void *chunk) {
    assert(chunk_containing(p, chunk) != NO_CHUNK && "not a chunk of this pool");
    return chunk_all_free(p, static_cast<const uint8_t *>(chunk)) ? 1 : 0;
}

// Updates the tables only. The header links and the free list do not know the chunk until
// pool_relink runs, and from here on pool_destroy gives it back to the pool's source.
void pool_append_chunk(pool *p, void *chunk) {
    reserve_chunks(p, p->chunk_count + 1);
    add_chunk(p, static_cast<uint8_t *>(chunk));
}

// Rebuilds what can be derived from the chunk table and the free marks, which are taken as given:
// index, headers, free list and packed flag.
void pool_relink(pool *p) {
    pool_iter_restore(p, pool_iter_save(p));  // an iterator past the chunks is exhausted
    rebuild_index(p);
    for (uint32_t n = 0; n < p->chunk_count; n++) write_header(p, n);
    thread_free_slots(p);
    if (live_slots_come_first(p)) {
        p->flags |= POOL_PACKED;
    } else {
        p->flags &= uint8_t(~POOL_PACKED);
    }
}

// --- Checker -----------------------------------------------------------------

namespace {

// Checks the tables and the chunk headers; false when slots cannot be walked safely.
bool check_chunks(const pool *p, check_log &c) {
    if (p->chunk_count > p->chunk_capacity) {
        c.fault("%u chunks in tables of %u", p->chunk_count, p->chunk_capacity);
        return false;
    }
    if (p->chunk_count && (!p->chunks || !p->by_address)) {
        c.fault("%u chunks but no table", p->chunk_count);
        return false;
    }
    bool sound = true;
    // chunk_count entries, all in range and none twice, make the index a permutation of the chunk
    // numbers.
    std::vector<bool> indexed(p->chunk_count, false);
    for (uint32_t i = 0; i < p->chunk_count; i++) {
        uint32_t n = p->by_address[i];
        if (n >= p->chunk_count || indexed[n]) {
            c.fault("address index entry %u names chunk %u twice or out of range", i, n);
            return false;
        }
        indexed[n] = true;
        if (i > 0 && p->chunks[p->by_address[i - 1]] + POOL_CHUNK_SIZE > p->chunks[n]) {
            c.fault("chunks out of address order or overlapping at index entry %u", i);
            sound = false;
        }
    }
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        const uint8_t *chunk = p->chunks[n];
        if (!chunk) {
            c.fault("chunk %u is NULL", n);
            return false;
        }
        if (reinterpret_cast<uintptr_t>(chunk) % 16) c.fault("chunk %u is not 16-byte aligned", n);
        uint32_t next = get_u32(chunk), prev = get_u32(chunk + 4);
        uint32_t want_next = n + 1 < p->chunk_count ? n + 2 : 0;
        if (next != want_next) c.fault("chunk %u: next link %u, expected %u", n, next, want_next);
        if (prev != n) c.fault("chunk %u: previous link %u, expected %u", n, prev, n);
    }
    return sound;
}

void check_free_list(const pool *p, check_log &c) {
    uint32_t per_chunk = pool_slots_per_chunk(p);
    uint64_t total = uint64_t(per_chunk) * p->chunk_count;
    // One bit per slot catches a slot met twice, which also stops the walk on a circular list.
    std::vector<bool> listed(total, false);
    uint64_t marked = 0;
    int64_t first_free = -1;  // running index of the first free-marked slot
    bool live_after_free = false;
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        for (uint32_t s = 0; s < per_chunk; s++) {
            bool f = is_free(p->chunks[n] + first_slot_offset() + s * p->slot_size);
            if (f && first_free < 0) first_free = int64_t(n) * per_chunk + s;
            if (!f && first_free >= 0) live_after_free = true;
            marked += f;
        }
    }
    uint64_t length = 0;
    int64_t previous = -1;
    bool ascending = true;
    for (uint32_t a = p->free_list; a; length++) {
        uint32_t n = address_chunk(a), off = address_offset(a);
        // The link is tested in full before the slot is read, since a damaged one could point
        // anywhere.
        if (a < POOL_CHUNK_SIZE || n >= p->chunk_count || off < first_slot_offset() ||
            off >= p->end_offset || (off - first_slot_offset()) % p->slot_size) {
            c.fault("free list entry %llu: bad link %u", (unsigned long long)length, a);
            return;
        }
        int64_t index = int64_t(n) * per_chunk + (off - first_slot_offset()) / p->slot_size;
        if (listed[size_t(index)]) {
            c.fault("free list holds slot %lld twice", (long long)index);
            return;
        }
        listed[size_t(index)] = true;
        const uint8_t *slot = p->chunks[n] + off;
        if (!is_free(slot)) c.fault("free list holds live slot %lld", (long long)index);
        if (index < previous) ascending = false;
        if (length == 0 && (p->flags & POOL_PACKED) && index != first_free) {
            c.fault("packed pool's free list starts at %lld, first free slot is %lld",
                    (long long)index, (long long)first_free);
        }
        previous = index;
        a = next_free(slot);
    }
    // No slot is listed twice and live ones were logged above, so equal counts mean that each
    // marked slot is on the list.
    if (length != marked) {
        c.fault("%llu slots marked free, %llu on the free list", (unsigned long long)marked,
                (unsigned long long)length);
    }
    if (p->flags & POOL_PACKED) {
        if (live_after_free) c.fault("packed pool has a live slot after a free one");
        if (!ascending) c.fault("packed pool's free list does not ascend");
    }
}

}  // namespace

int pool_check(const pool *p) {
    check_log c{"pool_check"};
    // Slot size and end offset come first because the later checks divide by the one and bound
    // their walks by the other.
    if (p->slot_size < POOL_MIN_SLOT || p->slot_size > POOL_MAX_SLOT) {
        c.fault("slot size %u out of range", p->slot_size);
        return c.faults;
    }
    if (p->end_offset != POOL_CHUNK_SIZE - POOL_MAX_SLOT % p->slot_size) {
        c.fault("end offset %u for slot size %u", p->end_offset, p->slot_size);
        return c.faults;
    }
    if (!p->source) c.fault("no chunk source");
    if (!check_chunks(p, c)) return c.faults;
    check_free_list(p, c);
    // iter_chunk is a number + 1, so it may equal chunk_count; 0 stands for an exhausted iterator,
    // whose offset is not checked.
    if (p->iter_chunk > p->chunk_count) {
        c.fault("iterator in chunk %u of %u", p->iter_chunk, p->chunk_count);
    } else if (p->iter_chunk &&
               (p->iter_offset < first_slot_offset() || p->iter_offset > p->end_offset ||
                (p->iter_offset - first_slot_offset()) % p->slot_size)) {
        c.fault("iterator at offset %u", p->iter_offset);
    }
    return c.faults;
}
