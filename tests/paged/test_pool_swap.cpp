// Pools on paged memory: their chunks are frames; a pool swapped out into a page
// chain and pushed out of memory comes back whole (records, free slots, order,
// iterator) and sound; running out of pages or chunks leaves it as it was; and
// filling every frame with chunks ends in "Out of memory".
#include <gtest/gtest.h>

#include <vector>

#include "lib/error.h"
#include "paged_fixture.h"

namespace {

// A record as the pools keep them: a flags byte whose bit 0 the pool owns.
void put_tag(void *slot, uint32_t tag) {
    auto *b = static_cast<uint8_t *>(slot);
    b[0] = 0x02;
    std::memcpy(b + 2, &tag, sizeof tag);
}

uint32_t tag_of(const void *slot) {
    uint32_t tag;
    std::memcpy(&tag, static_cast<const uint8_t *>(slot) + 2, sizeof tag);
    return tag;
}

// The tags of the live records in iteration order.
std::vector<uint32_t> tags(pool *p) {
    std::vector<uint32_t> out;
    pool_iter_start(p, nullptr);
    while (void *s = pool_iter_next(p)) out.push_back(tag_of(s));
    return out;
}

// Running indexes of the live records (where the model writer numbers them).
std::vector<int32_t> indexes(pool *p) {
    std::vector<int32_t> out;
    pool_iter_start(p, nullptr);
    while (void *s = pool_iter_next(p)) out.push_back(pool_index_of(p, s));
    return out;
}

// Writes pages until every page of the pool's chain has left memory (or, in the
// reduced form, as far as frames allow); returns the pages to free after.
std::vector<int> push_out_of_memory(int count) {
    std::vector<int> pages;
    for (int i = 0; i < count; i++) {
        int page = alloc_page();
        if (catch_error_code([&] { pager_write_page(page_pattern(i).data(), page); }) !=
            NO_ERROR_RAISED) {
            free_page(page);
            break;
        }
        pages.push_back(page);
    }
    return pages;
}

TEST_F(Paged, PoolChunksAreFrames) {
    start(8, 0);
    pool *p = pool_create(40);
    void *slot = pool_alloc(p);
    EXPECT_GE(page_frame_number(p->chunks[0]), 0);
    EXPECT_EQ(paged_memory_state().lent_frame_count, 1u);
    pool_free(p, slot);
    pool_destroy(p);
    EXPECT_EQ(paged_memory_state().lent_frame_count, 0u);
}

TEST_F(Paged, SwappedPoolsComeBackWhole) {
    struct swap_case {
        const char *name;
        unsigned slot_size;
        int records;
        int free_every;    // every n-th record freed again (0: none), unpacking the pool
        int iterator;      // -2 exhausted, -1 at the end, else the position of that record
        bool spare_chunk;  // one more empty chunk at the end, not stored
    };
    const swap_case cases[] = {
        {"one record", 6, 1, 0, -2, false},
        {"three chunks, iterator at a record", 48, 120, 0, 57, false},
        {"holes, iterator at the end", 100, 90, 3, -1, false},
        {"full chunks and an empty chunk after", 24, 85 * 3, 0, -1, true},
        {"large slots, holes", 2040, 7, 2, 4, false},
    };
    for (const swap_case &c : cases) {
        SCOPED_TRACE(c.name);
        paged_memory_reset();
        start(40, 0);
        pool *p = pool_create(c.slot_size);
        std::vector<void *> slots;
        for (int i = 0; i < c.records; i++) {
            slots.push_back(pool_alloc(p));
            put_tag(slots.back(), 1000u + uint32_t(i));
        }
        if (c.spare_chunk) pool_grow(p);
        for (int i = 0; c.free_every && i < c.records; i += c.free_every) pool_free(p, slots[i]);
        std::vector<uint32_t> want = tags(p);
        std::vector<int32_t> want_index = indexes(p);
        if (c.iterator == -1) {
            pool_iter_start(p, POOL_ITER_END);
        } else if (c.iterator >= 0) {
            pool_iter_start(p, slots[c.iterator]);
        } else {
            pool_iter_start(p, nullptr);
            while (pool_iter_next(p)) {
            }
        }
        pool_position want_position = pool_iter_save(p);
        uint8_t want_flags = p->flags;
        std::vector<uint32_t> want_after;  // what the iterator gives from where it stands
        while (void *s = pool_iter_next(p)) want_after.push_back(tag_of(s));
        pool_iter_restore(p, want_position);

        int first = pool_swap_out(p);
        ASSERT_NE(first, PAGE_NONE);
        EXPECT_EQ(tags(p), want) << "swapping out leaves the pool alone";
        EXPECT_EQ(pool_check(p), 0);
        pool_destroy(p);  // its frames go back and are taken by other pages
        std::vector<int> others = push_out_of_memory(PAGED_REDUCED ? 10 : 60);
        if (!PAGED_REDUCED) {
            EXPECT_FALSE(resident(first)) << "the chain has left memory";
        }

        pool *back = pool_create(c.slot_size);
        pool_position position = pool_swap_in(back, first);
        EXPECT_EQ(pool_check(back), 0);
        EXPECT_EQ(back->flags & POOL_PACKED, want_flags & POOL_PACKED);
        if (c.spare_chunk) {  // past the stored chunks: the end of the last one
            want_position = {back->chunk_count, back->end_offset};
        }
        EXPECT_EQ(position.chunk, want_position.chunk);
        if (want_position.chunk) {
            EXPECT_EQ(position.offset, want_position.offset);
        }
        std::vector<uint32_t> after;
        while (void *s = pool_iter_next(back)) after.push_back(tag_of(s));
        EXPECT_EQ(after, want_after);
        EXPECT_EQ(tags(back), want);
        EXPECT_EQ(indexes(back), want_index);
        // The free slots work: allocating fills the holes, then grows.
        for (int i = 0; i < 5; i++) put_tag(pool_alloc(back), 7u);
        EXPECT_EQ(pool_check(back), 0);

        // Swapping in again into a pool that holds more chunks than the chain
        // leaves the extra ones empty.
        for (uint32_t i = 0; i < 2 * pool_slots_per_chunk(back); i++) put_tag(pool_alloc(back), 8u);
        pool_swap_in(back, first);
        EXPECT_EQ(tags(back), want);
        EXPECT_EQ(pool_check(back), 0);

        free_page_chain(first);
        for (int page : others) free_page(page);
        pool_destroy(back);
    }
}

TEST_F(Paged, EmptyPoolsSwapToNoPage) {
    start(8, 0);
    pool *p = pool_create(32);
    EXPECT_EQ(pool_swap_out(p), PAGE_NONE);
    void *s = pool_alloc(p);
    pool_free(p, s);
    EXPECT_EQ(pool_swap_out(p), PAGE_NONE) << "chunks without live slots are not stored";
    put_tag(pool_alloc(p), 5);
    pool_position pos = pool_swap_in(p, PAGE_NONE);
    EXPECT_EQ(pos.chunk, 0u);
    EXPECT_TRUE(tags(p).empty());
    EXPECT_EQ(p->chunk_count, 1u) << "chunks are kept";
    EXPECT_EQ(pool_check(p), 0);
    pool_destroy(p);
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
}

TEST_F(Paged, PoolSwapOutOfMemoryLeavesEverythingAsItWas) {
    start(30, 0);
    pool *p = pool_create(64);
    for (int i = 0; i < 100; i++) put_tag(pool_alloc(p), uint32_t(i));  // 4 chunks
    std::vector<uint32_t> want = tags(p);

    // Only three pages left: swapping out four chunks runs out.
    std::vector<int> taken;
    for (int i = 0; i < int(PAGE_COUNT) - 3; i++) taken.push_back(alloc_page());
    EXPECT_EQ(catch_error_code([&] { pool_swap_out(p); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(free_pages(), 3);
    EXPECT_EQ(tags(p), want);
    EXPECT_EQ(pool_check(p), 0);
    for (int page : taken) free_page(page);

    // No chunk to be had for swapping in: the pool stays as it was.
    int first = pool_swap_out(p);
    pool *small = pool_create(64);
    put_tag(pool_alloc(small), 77);
    std::vector<void *> lent;
    for (;;) {
        void *f = nullptr;
        if (catch_error_code([&] { f = get_page_frame(); }) != NO_ERROR_RAISED) break;
        lent.push_back(f);
    }
    EXPECT_EQ(catch_error_code([&] { pool_swap_in(small, first); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(tags(small), std::vector<uint32_t>{77});
    EXPECT_EQ(small->chunk_count, 1u);
    EXPECT_EQ(pool_check(small), 0);
    for (void *f : lent) release_page_frame(f);
    pool_swap_in(small, first);
    EXPECT_EQ(tags(small), want);
    free_page_chain(first);
    pool_destroy(small);
    pool_destroy(p);
}

// Every frame full of chunks, one more chunk: out of memory. The full form first
// moves the pages that sat in frames to its slots and the swap file.
TEST_F(Paged, FillingEveryFrameWithChunksRaisesOne) {
    start(10, PAGED_REDUCED ? 0 : 8);
    std::vector<int> pages = push_out_of_memory(PAGED_REDUCED ? 4 : 12);
    pool *p = pool_create(2040);  // one slot a chunk
    uint32_t chunks = total_frames() - (PAGED_REDUCED ? uint32_t(pages.size()) : 0);
    for (uint32_t i = 0; i < chunks; i++) put_tag(pool_alloc(p), i);
    EXPECT_EQ(p->chunk_count, chunks);
    EXPECT_EQ(catch_error_code([&] { pool_alloc(p); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool_check(p), 0);
    EXPECT_EQ(p->chunk_count, chunks);
    for (size_t i = 0; i < pages.size(); i++) {
        EXPECT_TRUE(same_user_bytes(read_page(pages[i]), page_pattern(uint32_t(i))));
    }
    for (int page : pages) free_page(page);
    pool_destroy(p);
}

}  // namespace
