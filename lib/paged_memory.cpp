/*
 * Stores pages in frames (high memory area or one conventional block), in slots of an extended
 * memory block, or in a swap file. Resident pages are on a recently-used chain, evicted from its
 * head; free pages are on a second chain in index order. Pools take their chunks from the same
 * frames, so get_page_frame may push a page out, and pool_swap_out and pool_swap_in copy a whole
 * pool through a chain of pages. All of it works on the one pager record, which init_paged_memory
 * must fill first. With KARVO_PAGED_REDUCED there are neither slots nor a swap file.
 */
#include "lib/paged_memory.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "lib/check.h"
#include "lib/error.h"
#include "lib/mem.h"
#include "lib/stream.h"
#include "platform/conv_memory.h"
#ifndef KARVO_PAGED_REDUCED
#include "lib/bigstore.h"
#include "lib/xms.h"
#endif

// ready is false until init_paged_memory has run. An all-zero record is not an empty one: page 0
// is a valid page, so the heads have to be set to PAGE_NONE explicitly.
static paged_memory_record pager = {};

// Where a slot's page goes on its way between extended memory and the swap file.
alignas(16) static uint8_t bounce_buffer[PAGE_SIZE];

// Installed with pool_set_chunk_source, this makes page frames serve as pool chunks; a chunk is
// therefore exactly one frame.
const pool_chunk_source paged_memory_chunk_source = {get_page_frame, release_page_frame};

// One thirty-second of the conventional budget, capped at PAGED_FILE_LIST_ROOM: a budget of 320000
// bytes gives 10000 when the cap is not lower.
uint32_t paged_file_list_reserve() {
    return std::min(PAGED_FILE_LIST_ROOM, conv_memory_budget() / 32);
}

const paged_memory_record &paged_memory_state() {
    return pager;
}

const page_descriptor &page_descriptor_of(int page) {
    assert(page >= 0 && page < int(PAGE_COUNT));
    return pager.table[page];
}

// ---------------------------------------------------------------------------
// Descriptors, frames and links

static page_descriptor &desc(int page) {
    return pager.table[page];
}

// PAGE_NONE fails this test. It has to be -1: init_paged_memory stores i - 1 as page 0's back
// link, and free_chain_insert stores the -1 its search ends with.
static bool page_valid(int page) {
    return page >= 0 && page < int(PAGE_COUNT);
}

// The range is tested first, so PAGE_NONE or a bad number gives false without reading a
// descriptor.
static bool page_in_use(int page) {
    return page_valid(page) && !(desc(page).flags & PAGE_FREE);
}

// The chain word a page's data carries at byte 4.
static int16_t data_chain_word(const uint8_t *data) {
    return int16_t(stream_get_i16(data + PAGE_CHAIN_WORD));
}

static uint32_t frame_total() {
    return pager.hma_frame_count + pager.conv_frame_count;
}

// Frames have one numbering, the high memory ones first. With 7 high frames, frame 9 is the third
// of the conventional block (9 - 7 = 2, counted from 0).
uint8_t *page_frame_address(uint32_t frame) {
    assert(frame < frame_total());
    if (frame < pager.hma_frame_count) return pager.hma_frames + size_t(frame) * PAGE_SIZE;
    return pager.conv_block + size_t(frame - pager.hma_frame_count) * PAGE_SIZE;
}

// The inverse of page_frame_address. A pointer outside both areas, or not at the start of a frame,
// gives -1; with 7 high frames, the third frame of the conventional block gives 2 + 7 = 9.
int64_t page_frame_number(const void *frame) {
    auto *p = static_cast<const uint8_t *>(frame);
    auto in = [p](const uint8_t *base, uint32_t count) -> int64_t {
        if (!base || p < base || p >= base + size_t(count) * PAGE_SIZE) return -1;
        size_t off = size_t(p - base);
        return off % PAGE_SIZE ? -1 : int64_t(off / PAGE_SIZE);
    };
    int64_t k = in(pager.hma_frames, pager.hma_frame_count);
    if (k >= 0) return k;
    k = in(pager.conv_block, pager.conv_frame_count);
    return k >= 0 ? k + pager.hma_frame_count : -1;
}

// Valid only while PAGE_IN_FRAME is set. The two link fields then hold a 32-bit frame number, and
// the page's chain links are in bytes 0-3 of the frame instead.
static uint32_t frame_of(int page) {
    const page_descriptor &d = desc(page);
    return uint32_t(d.link_low) | (uint32_t(d.link_high) << 16);
}

// Overwrites both link fields, so the page must not be on a chain whose links are still kept
// there. Frame 70000 is stored as low 4464 and high 1.
static void set_frame(int page, uint32_t frame) {
    desc(page).link_low = uint16_t(frame);
    desc(page).link_high = uint16_t(frame >> 16);
}

static uint8_t *frame_data(int page) {
    return page_frame_address(frame_of(page));
}

// The next and previous links of the chain a page is on, wherever they are kept.
static int link_next(int page) {
    if (desc(page).flags & PAGE_IN_FRAME) return stream_get_i16(frame_data(page));
    // The cast to int16_t turns a stored 0xFFFF back into -1, which the callers compare with
    // PAGE_NONE.
    return int16_t(desc(page).link_low);
}

static int link_prev(int page) {
    if (desc(page).flags & PAGE_IN_FRAME) return stream_get_i16(frame_data(page) + 2);
    return int16_t(desc(page).link_high);
}

static void set_next(int page, int next) {
    if (desc(page).flags & PAGE_IN_FRAME) {
        stream_put_i16(frame_data(page), int16_t(next));
    } else {
        desc(page).link_low = uint16_t(int16_t(next));
    }
}

static void set_prev(int page, int prev) {
    if (desc(page).flags & PAGE_IN_FRAME) {
        stream_put_i16(frame_data(page) + 2, int16_t(prev));
    } else {
        desc(page).link_high = uint16_t(int16_t(prev));
    }
}

// Free-frame list: frames linked through their first four bytes (number + 1).
static void push_free_frame(uint32_t frame) {
    // The link overwrites the first four bytes of the frame, so its owner must be done with them,
    // chain links included. Storing number + 1 lets 0 end the list although frame 0 exists.
    stream_put_u32(page_frame_address(frame), pager.free_frame_head);
    pager.free_frame_head = frame + 1;
    pager.free_frame_count++;
}

// True when a frame is free: on the list, or never used yet.
static bool free_frame_available() {
    return pager.free_frame_head || pager.untouched_frame < frame_total();
}

// The first free frame: the list's head, else the lowest frame never used.
// Frames never used carry no link word, so that starting touches none of them.
static uint32_t pop_free_frame() {
    assert(free_frame_available());
    pager.free_frame_count--;
    if (!pager.free_frame_head) return pager.untouched_frame++;
    uint32_t frame = pager.free_frame_head - 1;
    pager.free_frame_head = stream_get_u32(page_frame_address(frame));
    return frame;
}

// ---------------------------------------------------------------------------
// Slots and the swap file

// Copies between a buffer and a slot of the extended memory block. The slots lie
// inside the block the pager took, so a failed move is the pager's own mistake;
// it raises 2 rather than hand back stale data.
static void slot_read(void *buffer, int slot) {
#ifdef KARVO_PAGED_REDUCED
    (void)buffer, (void)slot;
    // slot_count stays 0 in this form, so no page is ever resident outside a frame and the pager
    // has no slot to read.
    raise_error_code(ERR_OUT_OF_MEMORY);
#else
    int ok = xms_copy_from_emb(buffer, uint32_t(slot) * PAGE_SIZE, PAGE_SIZE);
    assert(ok && "slot outside the extended memory block");
    if (!ok) raise_error_code(ERR_IO);
#endif
}

static void slot_write(const void *buffer, int slot) {
#ifdef KARVO_PAGED_REDUCED
    (void)buffer, (void)slot;
    raise_error_code(ERR_OUT_OF_MEMORY);
#else
    int ok = xms_copy_to_emb(buffer, uint32_t(slot) * PAGE_SIZE, PAGE_SIZE);
    assert(ok && "slot outside the extended memory block");
    if (!ok) raise_error_code(ERR_IO);
#endif
}

// Runs a transfer on the swap file; any raise clears the stream's error state and
// becomes 2.
#ifndef KARVO_PAGED_REDUCED
template <class Body>
static void swap_transfer(xfile &f, Body &&body) {
    // Clearing the stream's error state here keeps a failure already reported from making the next
    // swap_write_page refuse at its ferror test.
    with_handler_frame(body, [&](int) {
        if (f) clearerr(f.fp);
        raise_error_code(ERR_IO);
    });
}
#endif

// A page's place in the file is fixed at page * PAGE_SIZE, so no map of the file is kept and a
// later write of the same page replaces the earlier one. The product is taken in 64 bits.
void swap_write_page(const void *buffer, int page) {
    assert(page_valid(page));
#ifdef KARVO_PAGED_REDUCED
    (void)buffer;
    (void)page;
    raise_error_code(ERR_OUT_OF_MEMORY);
#else
    bigstore_open_temp();
    xfile &f = bigstore_temp_stream();
    if (ferror(f.fp)) {  // an earlier failure nobody cleared: the file is suspect
        clearerr(f.fp);
        raise_error_code(ERR_IO);
    }
    swap_transfer(f, [&] {
        xfseek(f, int64_t(page) * PAGE_SIZE, SEEK_SET);
        xfwrite(buffer, 1, PAGE_SIZE, f);
    });
    // Counted only after the transfer has succeeded, since a failure raises out of swap_transfer.
    pager.swap_writes++;
#endif
}

void swap_read_page(void *buffer, int page) {
    assert(page_valid(page));
#ifdef KARVO_PAGED_REDUCED
    (void)buffer;
    (void)page;
    raise_error_code(ERR_OUT_OF_MEMORY);
#else
    xfile &f = bigstore_temp_stream();
    if (!f) raise_error_code(ERR_IO);  // never written: there is nothing to read
    swap_transfer(f, [&] {
        xfseek(f, int64_t(page) * PAGE_SIZE, SEEK_SET);
        xfread(buffer, 1, PAGE_SIZE, f);
    });
    pager.swap_reads++;
#endif
}

// ---------------------------------------------------------------------------
// The chains

void lru_append_page(int page) {
    // The flags must be final before the page is linked: PAGE_IN_FRAME decides whether set_prev
    // and set_next write into the frame or the descriptor, and a later change of it would leave
    // the links behind.
    assert(page_in_use(page) && (desc(page).flags & PAGE_RESIDENT));
    set_prev(page, pager.lru_tail);
    set_next(page, PAGE_NONE);
    if (pager.lru_tail != PAGE_NONE) {
        set_next(pager.lru_tail, page);
    } else {
        pager.lru_head = int16_t(page);
    }
    pager.lru_tail = int16_t(page);
}

// Must run while PAGE_IN_FRAME still has the value it had when the page was linked, or the links
// are read from the wrong place. The page's own links are left stale, so it needs a fresh append
// to return to the chain.
void lru_unlink_page(int page) {
    int prev = link_prev(page), next = link_next(page);
    if (prev != PAGE_NONE) {
        set_next(prev, next);
    } else {
        pager.lru_head = int16_t(next);
    }
    if (next != PAGE_NONE) {
        set_prev(next, prev);
    } else {
        pager.lru_tail = int16_t(prev);
    }
}

// Moves a resident page to the most recent end of the recently-used chain.
static void lru_touch(int page) {
    // A page already at the tail is left alone, so repeated use of one page rewrites no links.
    if (page == pager.lru_tail) return;
    lru_unlink_page(page);
    lru_append_page(page);
}

// Free chain, in index order; free pages are never in frames.
static void free_chain_insert(int page) {
    // Searches downwards for the nearest lower free page; a result of -1 makes the page the new
    // head. With pages 2 and 5 free, inserting 4 finds prev 2 and next 5. free_page and the spare
    // slot depend on this order.
    int prev = page - 1;
    while (prev >= 0 && !(desc(prev).flags & PAGE_FREE)) prev--;
    int next = prev >= 0 ? link_next(prev) : pager.free_head;
    set_prev(page, prev);
    set_next(page, next);
    if (prev >= 0) {
        set_next(prev, page);
    } else {
        pager.free_head = int16_t(page);
    }
    if (next != PAGE_NONE) set_prev(next, page);
}

// Unlike the recently-used chain, this one has no tail to update.
static void free_chain_unlink(int page) {
    int prev = link_prev(page), next = link_next(page);
    if (prev != PAGE_NONE) {
        set_next(prev, next);
    } else {
        pager.free_head = int16_t(next);
    }
    if (next != PAGE_NONE) set_prev(next, prev);
}

// The spare slot moves down to the next lower free page that holds a slot.
static void spare_step_down() {
    // spare_slot_page is the highest free page that holds a slot. Reaching the front of the chain
    // leaves PAGE_NONE, meaning that no free page has a slot to give.
    int p = link_prev(pager.spare_slot_page);
    while (p != PAGE_NONE && !(desc(p).flags & PAGE_RESIDENT)) p = link_prev(p);
    pager.spare_slot_page = int16_t(p);
}

// Takes the spare page's slot away from it; returns the slot.
static int take_spare_slot() {
    // The caller must have checked that there is a spare page, and must store the returned slot in
    // another descriptor, because nothing refers to it any more. The page itself stays on the free
    // chain, which spare_step_down needs to start from.
    page_descriptor &s = desc(pager.spare_slot_page);
    int slot = s.location;
    s.flags &= uint8_t(~PAGE_RESIDENT);
    s.location = PAGE_NONE;
    spare_step_down();
    return slot;
}

// Trades the backing of two pages but not their links, so each keeps its place on its chain.
// Neither may be in a frame, since then the link fields that stay behind would be the frame
// number. Giving the same page twice changes nothing.
void exchange_page_slots(int a, int b) {
    assert(!(desc(a).flags & PAGE_IN_FRAME) && !(desc(b).flags & PAGE_IN_FRAME));
    std::swap(desc(a).flags, desc(b).flags);
    std::swap(desc(a).location, desc(b).location);
}

// ---------------------------------------------------------------------------
// Start

void init_paged_memory(uint32_t reserve) {
    assert(!pager.ready && "init_paged_memory called twice");
    pager = {};
    pager.free_head = pager.lru_head = pager.lru_tail = pager.spare_slot_page = PAGE_NONE;

    uint8_t *table_memory = nullptr;
#ifndef KARVO_PAGED_REDUCED
    if (xms_acquire_hma() == XMS_HMA_BYTES) {
        pager.hma_held = true;
        pager.hma_frames = xms_hma_address();
        pager.hma_frame_count = PAGE_HMA_FRAMES;
        // The descriptor table lies directly behind the high frames. It then belongs to the high
        // memory area, and paged_memory_reset must not pass it to mem_free.
        table_memory = pager.hma_frames + PAGE_HMA_FRAMES * PAGE_SIZE;
    }
#endif
    if (!table_memory) table_memory = static_cast<uint8_t *>(xalloc(PAGE_TABLE_BYTES));
    pager.table = reinterpret_cast<page_descriptor *>(table_memory);
    // The stride of 8 must equal the size of page_descriptor, because desc indexes the table as an
    // ordinary array.
    for (uint32_t i = 0; i < PAGE_COUNT; i++) new (table_memory + i * 8) page_descriptor{};

    // largest_free_dos_block counts units of 16 bytes, rounded down: 100010 free bytes give 6250
    // units, so 100000 here. The comparison in the next statement keeps the unsigned subtraction
    // from wrapping when the reserve is the larger.
    uint64_t largest = uint64_t(largest_free_dos_block()) * 16;
    uint64_t frames = largest > reserve ? (largest - reserve) / PAGE_SIZE : 0;
    if (frames > 0) {
        pager.conv_block = static_cast<uint8_t *>(alloc_dos_block(uint32_t(frames * PAGE_SIZE)));
        // If the block cannot be had, the count stays 0 and the pager goes on with the high frames
        // and slots alone.
        if (pager.conv_block) pager.conv_frame_count = uint32_t(frames);
    }
    // Every frame is free, none used yet: the lowest comes off first.
    pager.untouched_frame = 0;
    pager.free_frame_count = frame_total();

#ifndef KARVO_PAGED_REDUCED
    // One slot per page is the most that can be used; a remainder of the block smaller than a page
    // stays unused.
    pager.slot_count = std::min<uint32_t>(xms_alloc_largest_emb() / PAGE_SIZE, PAGE_COUNT);
#endif

    // Slots start out on the lowest pages. With slot_count 3, pages 0, 1 and 2 are free and hold
    // slots 0, 1 and 2, the others hold none, and the spare slot page is 2. With no slots it
    // becomes -1, which is PAGE_NONE.
    for (int i = 0; i < int(PAGE_COUNT); i++) {
        page_descriptor &d = desc(i);
        bool slot = uint32_t(i) < pager.slot_count;
        d.flags = uint8_t(PAGE_FREE | (slot ? PAGE_RESIDENT : 0));
        d.location = int16_t(slot ? i : PAGE_NONE);
        d.link_low = uint16_t(int16_t(i + 1 < int(PAGE_COUNT) ? i + 1 : PAGE_NONE));
        d.link_high = uint16_t(int16_t(i - 1));
    }
    pager.free_head = 0;
    pager.spare_slot_page = int16_t(int(pager.slot_count) - 1);
    pager.ready = true;
    // Comes last because pools may ask for chunks from here on, and get_page_frame asserts that
    // the pager is ready.
    pool_set_chunk_source(&paged_memory_chunk_source);
}

uint32_t largest_free_dos_block() {
    return conv_memory_largest_free() / 16;
}

void paged_memory_reset() {
    // The pools are detached from the pager before the memory behind its frames is given up.
    pool_set_chunk_source(nullptr);
    if (pager.ready) {
        free_dos_block(pager.conv_block);
        if (!pager.hma_held) mem_free(pager.table);
    }
#ifndef KARVO_PAGED_REDUCED
    bigstore_exit_handler();
    xms_test_reset();
#endif
    pager = {};
    pager.free_head = pager.lru_head = pager.lru_tail = pager.spare_slot_page = PAGE_NONE;
}

// ---------------------------------------------------------------------------
// Frames for the pools

void *get_page_frame() {
    assert(pager.ready);
    if (free_frame_available()) {
        pager.lent_frame_count++;
        return page_frame_address(pop_free_frame());
    }
    // No frame is free, so one is taken from the least recently used page that has one. Pages in
    // slots are passed over, as they have no frame to give.
    int v = pager.lru_head;
    while (v != PAGE_NONE && !(desc(v).flags & PAGE_IN_FRAME)) v = link_next(v);
    // Happens when no resident page is in a frame, for instance when all frames are lent to pools.
    if (v == PAGE_NONE) raise_error_code(ERR_OUT_OF_MEMORY);
    page_descriptor &d = desc(v);
    uint8_t *data = frame_data(v);
    if (pager.spare_slot_page != PAGE_NONE) {
        // The page stays resident in the spare's slot, in its place on the chain.
        slot_write(data, desc(pager.spare_slot_page).location);
        // The links must be read before PAGE_IN_FRAME is cleared, as they are still in the frame,
        // and written after, so that they land in the descriptor. PAGE_DIRTY stays set because the
        // swap file still lacks this data. slot_write comes before all of it, so a raise there
        // changes nothing.
        int next = link_next(v), prev = link_prev(v);
        d.flags &= uint8_t(~PAGE_IN_FRAME);
        d.location = int16_t(take_spare_slot());
        set_next(v, next);
        set_prev(v, prev);
    } else {
        if (PAGED_REDUCED && (d.flags & PAGE_DIRTY)) raise_error_code(ERR_OUT_OF_MEMORY);
        // PAGE_DIRTY is set by a write to a frame or slot and cleared by allocation, eviction or a
        // read from the file. Without it the page leaves its frame with no write.
        if (d.flags & PAGE_DIRTY) swap_write_page(data, v);
        lru_unlink_page(v);
        d.flags &= uint8_t(~(PAGE_IN_FRAME | PAGE_RESIDENT | PAGE_DIRTY));
        // For a page that is not resident, location holds its chain word instead of a slot, so
        // page_chain_next can follow the chain without reading the swap file.
        d.location = data_chain_word(data);
    }
    pager.evictions++;
    // The pager records only how many frames are lent, not which; the borrower must give each one
    // back once through release_page_frame.
    pager.lent_frame_count++;
    return data;
}

void release_page_frame(void *frame) {
    int64_t k = page_frame_number(frame);
    assert(k >= 0 && pager.lent_frame_count > 0 && "not a frame lent by get_page_frame");
    // With assertions compiled out, a pointer that is not a frame, or a return when nothing is
    // lent, is ignored.
    if (k < 0 || pager.lent_frame_count == 0) return;
    pager.lent_frame_count--;
    push_free_frame(uint32_t(k));
}

// ---------------------------------------------------------------------------
// Pages

int alloc_page() {
    assert(pager.ready);
    // The lowest free page is taken. Slots are kept on the lowest free pages, so it has one
    // whenever a free page does.
    int page = pager.free_head;
    if (page == PAGE_NONE) raise_error_code(ERR_OUT_OF_MEMORY);
    free_chain_unlink(page);
    // The spare is the highest free page with a slot and this is the lowest free page, so if they
    // are the same no other free page has a slot.
    if (page == pager.spare_slot_page) pager.spare_slot_page = PAGE_NONE;
    page_descriptor &d = desc(page);
    d.flags &= uint8_t(~(PAGE_FREE | PAGE_DIRTY));
    if (d.flags & PAGE_RESIDENT) {
        lru_append_page(page);  // lives in its slot
    } else {
        // The page has no backing yet; pager_bind_frame finds some at its first write. Until then
        // PAGE_NONE ends a chain walk here.
        d.location = PAGE_NONE;
    }
    return page;
}

void free_page(int page) {
    assert(page_in_use(page) && "free_page of a page not in use");
    if (!page_in_use(page)) return;
    page_descriptor &d = desc(page);
    // Unlinking comes first: the links may be in the frame, where push_free_frame overwrites them.
    if (d.flags & PAGE_RESIDENT) lru_unlink_page(page);
    if (d.flags & PAGE_IN_FRAME) {
        uint32_t frame = frame_of(page);
        d.flags &= uint8_t(~(PAGE_IN_FRAME | PAGE_RESIDENT));
        push_free_frame(frame);
    }
    bool slot = d.flags & PAGE_RESIDENT;
    // A page in a slot keeps the slot while it is free, whereas a frame has gone back to the free
    // list above. PAGE_DIRTY is dropped along with the data.
    d.flags = uint8_t(PAGE_FREE | (slot ? PAGE_RESIDENT : 0));
    if (!slot) d.location = PAGE_NONE;
    free_chain_insert(page);

    // Keep the slots on the lowest free pages, so that alloc_page hands one out.
    int spare = pager.spare_slot_page;
    // Example: 2 and 5 are free with slots, 7 is free without, and 9 is freed with one. The first
    // free page after the spare, 7, takes the slot from 9 and becomes the spare. If that first
    // page is the freed page itself, the exchange does nothing.
    if (slot && page > spare) {
        int first_without = spare == PAGE_NONE ? pager.free_head : link_next(spare);
        exchange_page_slots(page, first_without);
        pager.spare_slot_page = int16_t(first_without);
    } else if (!slot && spare != PAGE_NONE && page < spare) {
        // Example: 2 and 5 are free with slots and 3 is freed without one. Page 3 takes the slot
        // of 5, and the spare steps down from 5 to 3.
        exchange_page_slots(page, spare);
        spare_step_down();
    }
}

int page_chain_next(int page) {
    const page_descriptor &d = desc(page);
    if (d.flags & PAGE_IN_FRAME) return data_chain_word(frame_data(page));
    if (d.flags & PAGE_RESIDENT) {
        // Reads the whole page for one word and overwrites bounce_buffer, so a caller must not
        // have data waiting there.
        slot_read(bounce_buffer, d.location);
        return data_chain_word(bounce_buffer);
    }
    return d.location;
}

void free_page_chain(int first) {
    // A chain holds each page once, so it is never longer than the table.
    for (uint32_t n = 0; n < PAGE_COUNT && page_in_use(first); n++) {
        // The next page has to be found before the free, which discards the frame or location that
        // holds the chain word. PAGE_NONE is not a page in use and ends the loop.
        int next = page_chain_next(first);
        free_page(first);
        first = next;
    }
}

void free_all_pages() {
    for (int i = 0; i < int(PAGE_COUNT); i++) {
        // Frames lent to pools are not pages and stay lent.
        if (page_in_use(i)) free_page(i);
    }
}

int pager_bind_frame(int page, bool may_evict) {
    // Finds backing for a page in use that has none: a free frame, then the spare slot, then what
    // the least recently used page holds. Returns 0 when bound and 1 when not. It neither copies
    // data nor links the page; the caller does both. Such a page is on no chain, so set_frame may
    // overwrite its link fields.
    page_descriptor &d = desc(page);
    assert(page_in_use(page) && !(d.flags & PAGE_RESIDENT));
    if (free_frame_available()) {
        set_frame(page, pop_free_frame());
        d.flags |= PAGE_IN_FRAME | PAGE_RESIDENT;
        return 0;
    }
    if (pager.spare_slot_page != PAGE_NONE) {
        d.location = int16_t(take_spare_slot());
        d.flags |= PAGE_RESIDENT;
        return 0;
    }
    // pager_read_page passes false, so reading a page does not push another one out.
    if (!may_evict || pager.lru_head == PAGE_NONE) return 1;

    int v = pager.lru_head;
    page_descriptor &e = desc(v);
    if (PAGED_REDUCED && (e.flags & PAGE_DIRTY)) raise_error_code(ERR_OUT_OF_MEMORY);
    const uint8_t *data = bounce_buffer;
    if (e.flags & PAGE_IN_FRAME) {
        data = frame_data(v);
    } else {
        // Needed even for a clean page, because its chain word must be saved before the slot
        // changes hands.
        slot_read(bounce_buffer, e.location);
    }
    if (e.flags & PAGE_DIRTY) swap_write_page(data, v);  // raises before anything moved
    int16_t chain_word = data_chain_word(data);
    lru_unlink_page(v);
    if (e.flags & PAGE_IN_FRAME) {
        // The frame passes straight from one page to the other without touching the free list, so
        // free_frame_count stays right.
        set_frame(page, frame_of(v));
        d.flags |= PAGE_IN_FRAME | PAGE_RESIDENT;
    } else {
        d.location = e.location;
        d.flags |= PAGE_RESIDENT;
    }
    e.flags &= uint8_t(~(PAGE_IN_FRAME | PAGE_RESIDENT | PAGE_DIRTY));
    // Must follow the handover above, which still needs the slot number in e.location.
    e.location = chain_word;
    pager.evictions++;
    return 0;
}

void pager_write_page(const void *buffer, int page) {
    assert(page_in_use(page) && "pager_write_page of a page not in use");
    page_descriptor &d = desc(page);
    auto *src = static_cast<const uint8_t *>(buffer);
    bool was_resident = d.flags & PAGE_RESIDENT;
    // Binding fails here only when there is no free frame, no spare slot and no resident page to
    // evict. The data then goes straight to the file, and only the chain word is kept in the
    // descriptor.
    if (!was_resident && pager_bind_frame(page, true) != 0) {
        swap_write_page(buffer, page);
        d.location = data_chain_word(src);
        return;
    }
    if (d.flags & PAGE_IN_FRAME) {
        // Bytes 0-3 of the frame hold the chain links.
        std::memcpy(frame_data(page) + 4, src + 4, PAGE_SIZE - 4);
    } else {
        slot_write(src, d.location);
    }
    d.flags |= PAGE_DIRTY;
    // A page bound just now is not on the chain, and unlinking it would follow meaningless links,
    // so it is appended instead.
    if (was_resident) {
        lru_touch(page);
    } else {
        lru_append_page(page);
    }
}

void pager_read_page(void *buffer, int page) {
    assert(page_in_use(page) && "pager_read_page of a page not in use");
    page_descriptor &d = desc(page);
    auto *dest = static_cast<uint8_t *>(buffer);
    if (d.flags & PAGE_RESIDENT) {
        if (d.flags & PAGE_IN_FRAME) {
            // Bytes 0-3 copied here are the page's chain links, not what was written. Callers must
            // keep nothing of their own in the first four bytes of a page.
            std::memcpy(dest, frame_data(page), PAGE_SIZE);
        } else {
            slot_read(dest, d.location);
        }
        lru_touch(page);
        return;
    }
    swap_read_page(dest, page);
    // dest already has the data, so failing to bind costs only another file read next time;
    // location still holds the chain word.
    if (pager_bind_frame(page, false) != 0) return;  // it stays only in the file
    if (d.flags & PAGE_IN_FRAME) {
        std::memcpy(frame_data(page) + 4, dest + 4, PAGE_SIZE - 4);
    } else {
        slot_write(dest, d.location);
    }
    // The copy matches the swap file, so it can be evicted later without a write.
    d.flags &= uint8_t(~PAGE_DIRTY);
    lru_append_page(page);
}

// ---------------------------------------------------------------------------
// Pool swap

// Marks every slot of a chunk free; pool_relink threads them after.
static void mark_chunk_free(const pool *p, uint8_t *chunk) {
    // Starts behind the chunk header, which holds no slots.
    for (uint32_t off = POOL_CHUNK_HEADER; off < p->end_offset; off += p->slot_size) {
        chunk[off] |= POOL_FREE_MARK;
    }
}

int pool_swap_out(pool *p) {
    uint32_t used = p->chunk_count;
    while (used > 0 && pool_chunk_is_free(p, p->chunks[used - 1])) used--;
    // Trailing chunks that are wholly free are not stored, so an empty pool takes no pages.
    // pool_swap_in treats PAGE_NONE as such a pool and clears.
    if (used == 0) return PAGE_NONE;

    // The chunk (number + 1) whose page carries the iterator, and its offset there.
    pool_position it = pool_iter_save(p);
    uint32_t iter_chunk = it.chunk;
    uint16_t iter_offset = it.offset;
    // Example: with 2 chunks stored and the iterator in chunk 4, the saved position is chunk 2 at
    // end_offset.
    if (iter_chunk > used) {  // past the stored chunks: the end of the last one
        iter_chunk = used;
        iter_offset = p->end_offset;
    }

    std::vector<int> pages;
    with_handler_frame(
        [&] {
            // Reserving first means push_back cannot fail after alloc_page has handed out a page,
            // which the handler would then not know about. All pages are allocated before a chunk
            // is changed.
            pages.reserve(used);
            for (uint32_t n = 0; n < used; n++) pages.push_back(alloc_page());
            for (uint32_t n = 0; n < used; n++) {
                uint8_t *chunk = p->chunks[n];
                uint8_t header[POOL_CHUNK_HEADER];
                // The chain and user words are written into the chunk itself, over its header,
                // because pager_write_page takes them from the buffer. The header is put back
                // after the write and also when the write raises, so the pool stays usable.
                std::memcpy(header, chunk, sizeof header);
                stream_put_i16(chunk + PAGE_CHAIN_WORD,
                               int16_t(n + 1 < used ? pages[n + 1] : PAGE_NONE));
                // 0 means that the iterator is not in this chunk, so at most one page of the chain
                // carries an offset.
                stream_put_u16(chunk + PAGE_USER_WORD, n + 1 == iter_chunk ? iter_offset : 0);
                with_handler_frame([&] { pager_write_page(chunk, pages[n]); },
                                   [&](int code) {
                                       std::memcpy(chunk, header, sizeof header);
                                       raise_error_code(code);
                                   });
                std::memcpy(chunk, header, sizeof header);
            }
        },
        [&](int code) {
            // Releases the pages already written as well as those still unused; the pool keeps its
            // contents.
            for (int page : pages) free_page(page);
            raise_error_code(code);
        });
    // The first page stands for the whole chain. The pool still has its chunks, so releasing them
    // is up to the caller.
    return pages[0];
}

pool_position pool_swap_in(pool *p, int first) {
    if (first == PAGE_NONE) {
        pool_clear(p);
        return pool_iter_save(p);
    }
    // The whole chain and every chunk it needs come first, so that running out of
    // memory leaves the pool as it was.
    std::vector<int> pages;
    for (int page = first; page != PAGE_NONE; page = page_chain_next(page)) {
        assert(page_in_use(page) && pages.size() < PAGE_COUNT && "broken page chain");
        if (!page_in_use(page) || pages.size() >= PAGE_COUNT) break;
        pages.push_back(page);
    }
    uint32_t old_count = p->chunk_count;
    std::vector<void *> taken;
    // Only chunks the pool lacks are taken. Taking one may evict pages of this very chain; they
    // are listed by number, so pager_read_page finds them wherever they went.
    with_handler_frame(
        [&] {
            while (old_count + taken.size() < pages.size()) taken.push_back(p->source->take());
            for (void *chunk : taken) pool_append_chunk(p, chunk);
        },
        [&](int code) {
            p->chunk_count = old_count;  // drop the chunks appended so far
            for (void *chunk : taken) p->source->give_back(chunk);
            pool_relink(p);
            raise_error_code(code);
        });

    pool_position position = {0, 0};
    with_handler_frame(
        [&] {
            for (uint32_t n = 0; n < pages.size(); n++) {
                uint8_t *chunk = p->chunks[n];
                // Overwrites the whole chunk, header included, which is why pool_relink must run
                // before the pool is used again. The pages stay allocated; freeing the chain is
                // left to the caller.
                pager_read_page(chunk, pages[n]);
                uint16_t offset = stream_get_u16(chunk + PAGE_USER_WORD);
                if (offset) position = {n + 1, offset};
            }
        },
        [&](int code) {
            pool_relink(p);  // the headers first: the pages' bytes are over them
            pool_clear(p);
            raise_error_code(code);
        });
    // Chunks beyond the stored ones still hold the pool's former contents. They are marked free
    // before pool_relink so that it threads their slots as free.
    for (uint32_t n = uint32_t(pages.size()); n < p->chunk_count; n++) {
        mark_chunk_free(p, p->chunks[n]);
    }
    pool_relink(p);
    pool_iter_restore(p, position);
    return pool_iter_save(p);
}

// ---------------------------------------------------------------------------
// Checker

namespace {

// Walks a chain from head by link_next, checking the back links, the flags each
// member must have and (for the free chain) ascending order. Marks the members.
void check_chain(check_log &c, const char *name, int head, int tail, bool free_chain,
                 std::vector<uint8_t> &on_chain) {
    int prev = PAGE_NONE;
    uint32_t steps = 0;
    for (int page = head; page != PAGE_NONE; page = link_next(page)) {
        // The range is tested before the descriptor is read, and the step count bounds the walk
        // over a damaged chain.
        if (!page_valid(page) || steps++ >= PAGE_COUNT) {
            c.fault("%s chain runs to page %d", name, page);
            return;
        }
        uint8_t f = desc(page).flags;
        if (on_chain[page]) {
            c.fault("page %d twice on the chains", page);
            return;
        }
        // 1 stands for the free chain and 2 for the recently-used one; paged_memory_check compares
        // these marks with each page's flags.
        on_chain[page] = free_chain ? 1 : 2;
        if (free_chain && !(f & PAGE_FREE)) c.fault("page %d on the free chain, not free", page);
        if (!free_chain && ((f & PAGE_FREE) || !(f & PAGE_RESIDENT)))
            c.fault("page %d on the recently-used chain, flags %02x", page, f);
        if (link_prev(page) != prev)
            c.fault("page %d: back link %d, not %d", page, link_prev(page), prev);
        if (free_chain && prev != PAGE_NONE && page <= prev)
            c.fault("free chain out of order at page %d", page);
        prev = page;
    }
    // A tail of -2 means that the chain has no recorded tail to compare with.
    if (tail != -2 && prev != tail) c.fault("%s chain ends at %d, tail is %d", name, prev, tail);
}

}  // namespace

int paged_memory_check() {
    check_log c{"paged_memory_check"};
    if (!pager.ready) return 0;
    std::vector<uint8_t> on_chain(PAGE_COUNT, 0);
    check_chain(c, "free", pager.free_head, -2, true, on_chain);
    check_chain(c, "recently-used", pager.lru_head, pager.lru_tail, false, on_chain);

    // Shared by the pages, the free list and the untouched range below, so a frame claimed by two
    // of them is reported.
    std::vector<uint8_t> frame_used(frame_total(), 0);
    std::vector<uint8_t> slot_used(pager.slot_count, 0);
    uint32_t frames_held = 0;
    int last_with_slot = PAGE_NONE;  // highest free page holding a slot
    bool seen_free_without = false;  // a free page without a slot came first
    for (int i = 0; i < int(PAGE_COUNT); i++) {
        const page_descriptor &d = desc(i);
        uint8_t f = d.flags;
        if ((f & PAGE_IN_FRAME) && !(f & PAGE_RESIDENT))
            c.fault("page %d in a frame but not resident", i);
        if ((f & PAGE_FREE) && (f & (PAGE_IN_FRAME | PAGE_DIRTY)))
            c.fault("free page %d has flags %02x", i, f);
        if ((f & PAGE_FREE) && on_chain[i] != 1) c.fault("free page %d not on the free chain", i);
        if (!(f & PAGE_FREE) && (f & PAGE_RESIDENT) && on_chain[i] != 2)
            c.fault("resident page %d not on the recently-used chain", i);
        if (!(f & PAGE_RESIDENT) && on_chain[i] == 2)
            c.fault("page %d on the recently-used chain but not resident", i);
        if (f & PAGE_IN_FRAME) {
            uint32_t k = frame_of(i);
            if (k >= frame_total() || frame_used[k]) {
                c.fault("page %d: frame %u out of range or shared", i, k);
            } else {
                frame_used[k] = 1;
                frames_held++;
            }
        } else if (f & PAGE_RESIDENT) {
            int s = d.location;
            if (s < 0 || uint32_t(s) >= pager.slot_count || slot_used[s]) {
                c.fault("page %d: slot %d out of range or shared", i, s);
            } else {
                slot_used[s] = 1;
            }
        }
        if (f & PAGE_FREE) {
            if (f & PAGE_RESIDENT) {
                if (seen_free_without)
                    c.fault("free page %d holds a slot above a free page without", i);
                last_with_slot = i;
            } else {
                seen_free_without = true;
            }
        }
    }
    for (uint32_t s = 0; s < pager.slot_count; s++) {
        // A slot belongs to exactly one page at all times, free or in use, so an unclaimed one has
        // been lost.
        if (!slot_used[s]) c.fault("slot %u held by no page", s);
    }
    if (pager.spare_slot_page != last_with_slot)
        c.fault("spare slot page %d, highest free page with a slot %d", pager.spare_slot_page,
                last_with_slot);

    uint32_t free_frames = 0;
    for (uint32_t link = pager.free_frame_head; link; free_frames++) {
        uint32_t k = link - 1;
        // The frame is checked before its link word is read. A loop in the list shows up as a
        // frame already marked.
        if (k >= frame_total() || frame_used[k] || free_frames > frame_total()) {
            c.fault("free-frame list runs to frame %u", k);
            break;
        }
        frame_used[k] = 1;
        link = stream_get_u32(page_frame_address(k));
    }
    for (uint32_t k = pager.untouched_frame; k < frame_total(); k++, free_frames++) {
        if (frame_used[k]) {
            c.fault("untouched frame %u is in use", k);
            break;
        }
        frame_used[k] = 1;
    }
    if (free_frames != pager.free_frame_count)
        c.fault("%u free frames listed, count says %u", free_frames, pager.free_frame_count);
    // Lent frames cannot be identified, so they are checked by sum: 2 free, 3 held and 5 lent must
    // make a total of 10.
    if (free_frames + frames_held + pager.lent_frame_count != frame_total())
        c.fault("%u free + %u held + %u lent frames, of %u", free_frames, frames_held,
                pager.lent_frame_count, frame_total());
    if (PAGED_REDUCED && (pager.slot_count || pager.hma_held))
        c.fault("the reduced form holds slots or the high memory area");
    return c.faults;
}
