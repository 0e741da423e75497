// Paged memory: the tiers each form takes at start, slots on the lowest free
// pages, the spill into a swap file made on the first spill, pages read back that
// stay only in the file, frames for pools, chains, and running out of pages.
#include <gtest/gtest.h>

#include <vector>

#include "lib/error.h"
#include "paged_fixture.h"

namespace {

TEST_F(Paged, StartTakesTheTiersOfItsForm) {
    struct tier_case {
        uint32_t xms_kb;  // extended memory of the machine
        bool hma_taken;   // someone else holds the high memory area already
        bool want_hma;    // the full form's expectations
        uint32_t want_slots;
    };
    const tier_case cases[] = {
        {0, false, false, 0},        // no driver
        {1024, false, true, 512},    // 1 MB: 512 slots
        {1024, true, false, 512},    // the high memory area is not to be had
        {16384, false, true, 5118},  // more slots than pages: one per page
    };
    for (const tier_case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xms_kb << " KB, hma taken " << c.hma_taken);
        paged_memory_reset();
        xms_test_reset();
        xms_driver_set_budget_kb(c.xms_kb);
        if (c.hma_taken) {
            ASSERT_TRUE(xms_driver_request_hma(0xFFFF));
        }
        ASSERT_TRUE(conv_memory_set_budget(256 * 1024));
        init_paged_memory(20000);
        const paged_memory_record &s = paged_memory_state();
        bool hma = !PAGED_REDUCED && c.want_hma;
        uint32_t slots = PAGED_REDUCED ? 0 : c.want_slots;
        EXPECT_EQ(s.hma_held, hma);
        EXPECT_EQ(s.hma_frame_count, hma ? 12u : 0u);
        if (hma) {
            EXPECT_EQ(reinterpret_cast<uint8_t *>(s.table), xms_hma_address() + 24576);
        }
        EXPECT_EQ(s.slot_count, slots);
        // What is left of conventional memory is the reserve, give or take a frame.
        EXPECT_GE(conv_memory_largest_free() + 16, 20000u);
        EXPECT_LT(conv_memory_largest_free(), 20000u + PAGE_SIZE);
        EXPECT_EQ(s.free_frame_count, s.hma_frame_count + s.conv_frame_count);
        EXPECT_EQ(s.spare_slot_page, int(slots) - 1);
        EXPECT_EQ(free_pages(), int(PAGE_COUNT));
        for (int i : {0, 511, 512, 5117}) {
            EXPECT_EQ(resident(i), uint32_t(i) < slots) << "page " << i;
        }
        pool *p = pool_create(16);
        EXPECT_EQ(p->source, &paged_memory_chunk_source);
        pool_destroy(p);
        EXPECT_EQ(paged_memory_check(), 0);
        if (c.hma_taken && !PAGED_REDUCED) xms_driver_release_hma();
    }
}

TEST_F(Paged, NewPagesStartInSlotsKeptOnTheLowestFreePages) {
    if (PAGED_REDUCED) GTEST_SKIP() << "the reduced form has no slots";
    start(0, 8);  // 4 slots, the 12 frames of the high memory area
    std::vector<void *> lent;
    while (paged_memory_state().free_frame_count) lent.push_back(get_page_frame());
    int pages[8];
    for (int &p : pages) p = alloc_page();
    for (int i = 0; i < 8; i++) EXPECT_EQ(resident(pages[i]), i < 4) << "page " << i;
    for (int i = 0; i < 8; i++) pager_write_page(page_pattern(i).data(), pages[i]);
    // Each of pages 4-7 took the slot of the least recently used page.
    for (int i = 0; i < 8; i++) EXPECT_EQ(resident(pages[i]), i >= 4) << "page " << i;
    EXPECT_EQ(paged_memory_state().swap_writes, 4u);

    free_page(1);  // no slot: stays as it is
    EXPECT_EQ(paged_memory_state().spare_slot_page, PAGE_NONE);
    free_page(6);  // its slot moves down to page 1, the lowest free page
    EXPECT_TRUE(resident(1));
    EXPECT_FALSE(resident(6));
    EXPECT_EQ(paged_memory_state().spare_slot_page, 1);
    EXPECT_EQ(alloc_page(), 1);
    EXPECT_TRUE(resident(1)) << "a new page starts in its slot";
    EXPECT_EQ(paged_memory_state().spare_slot_page, PAGE_NONE);

    free_page(5);  // the lowest free page now: keeps its slot and is the spare
    EXPECT_EQ(paged_memory_state().spare_slot_page, 5);
    free_page(0);  // below the spare without a slot: takes the spare's
    EXPECT_TRUE(resident(0));
    EXPECT_FALSE(resident(5));
    EXPECT_EQ(paged_memory_state().spare_slot_page, 0);
    EXPECT_EQ(paged_memory_check(), 0);

    // The pages kept their data through all of it.
    for (int i : {2, 3, 4, 7}) EXPECT_TRUE(same_user_bytes(read_page(i), page_pattern(i)));
    for (void *f : lent) release_page_frame(f);
}

TEST_F(Paged, FramesSpillIntoASwapFileMadeOnTheFirstSpill) {
    start(4, 0);  // four frames, no extended memory, no high memory area
    int pages[5];
    for (int i = 0; i < 4; i++) {
        pages[i] = alloc_page();
        pager_write_page(page_pattern(i).data(), pages[i]);
        EXPECT_TRUE(in_frame(pages[i]));
    }
    EXPECT_EQ(swap_files(), "") << "no swap file before the first spill";
    pages[4] = alloc_page();
    if (PAGED_REDUCED) {
        EXPECT_EQ(catch_error_code([&] { pager_write_page(page_pattern(4).data(), pages[4]); }),
                  ERR_OUT_OF_MEMORY);
        EXPECT_EQ(swap_files(), "");
        free_page(pages[4]);
        for (int i = 0; i < 4; i++) EXPECT_TRUE(same_user_bytes(read_page(i), page_pattern(i)));
        return;
    }
    pager_write_page(page_pattern(4).data(), pages[4]);
    EXPECT_EQ(swap_files().rfind("$KARVO$.TMP", 0), 0u) << swap_files();
    EXPECT_EQ(paged_memory_state().swap_writes, 1u);
    EXPECT_FALSE(resident(pages[0])) << "the least recently used page left";

    // Read back while no frame is free: its data comes, the page stays in the file.
    EXPECT_TRUE(same_user_bytes(read_page(pages[0]), page_pattern(0)));
    EXPECT_FALSE(resident(pages[0]));
    EXPECT_EQ(paged_memory_state().swap_reads, 1u);

    // With a frame free, reading brings it back, clean.
    free_page(pages[2]);
    EXPECT_TRUE(same_user_bytes(read_page(pages[0]), page_pattern(0)));
    EXPECT_TRUE(in_frame(pages[0]));
    EXPECT_FALSE(dirty(pages[0]));

    // Recently used: 1, 3, 4, 0. Touching 1, 3 and 4 makes 0 the next to leave;
    // being clean, it is not written again.
    for (int i : {1, 3, 4}) read_page(pages[i]);
    int extra = alloc_page();
    pager_write_page(page_pattern(9).data(), extra);
    EXPECT_FALSE(resident(pages[0]));
    EXPECT_EQ(paged_memory_state().swap_writes, 1u);
    // A dirty page leaves with a write.
    int another = alloc_page();
    pager_write_page(page_pattern(10).data(), another);
    EXPECT_FALSE(resident(pages[1]));
    EXPECT_EQ(paged_memory_state().swap_writes, 2u);
    for (int i : {0, 1, 3, 4}) EXPECT_TRUE(same_user_bytes(read_page(pages[i]), page_pattern(i)));
    EXPECT_TRUE(same_user_bytes(read_page(extra), page_pattern(9)));
    EXPECT_TRUE(same_user_bytes(read_page(another), page_pattern(10)));
}

TEST_F(Paged, GetPageFrameMakesRoomOrRaisesOne) {
    if (PAGED_REDUCED) {
        start(2, 0);
        int page = alloc_page();
        pager_write_page(page_pattern(1).data(), page);
        void *f = get_page_frame();
        EXPECT_GE(page_frame_number(f), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % 16, 0u);
        EXPECT_EQ(catch_error_code([] { get_page_frame(); }), ERR_OUT_OF_MEMORY);
        EXPECT_TRUE(in_frame(page));
        EXPECT_TRUE(same_user_bytes(read_page(page), page_pattern(1)));
        release_page_frame(f);
        return;
    }
    start(0, 8);  // 12 frames of the high memory area, 4 slots
    std::vector<void *> lent;
    for (int i = 0; i < 12; i++) lent.push_back(get_page_frame());
    int pages[5];
    for (int i = 0; i < 5; i++) {
        pages[i] = alloc_page();
        pager_write_page(page_pattern(i).data(), pages[i]);
    }
    // Pages 1-4 are in slots, page 0 only in the file: no page sits in a frame.
    EXPECT_EQ(catch_error_code([] { get_page_frame(); }), ERR_OUT_OF_MEMORY);
    release_page_frame(lent.back());
    lent.pop_back();
    EXPECT_TRUE(same_user_bytes(read_page(pages[0]), page_pattern(0)));
    EXPECT_TRUE(in_frame(pages[0]));

    // A spare slot: the page moves there and stays resident.
    free_page(pages[2]);
    lent.push_back(get_page_frame());
    EXPECT_TRUE(resident(pages[0]));
    EXPECT_FALSE(in_frame(pages[0]));
    EXPECT_TRUE(same_user_bytes(read_page(pages[0]), page_pattern(0)));

    // No spare slot: the page goes to the swap file.
    release_page_frame(lent.back());
    lent.pop_back();
    int p5 = alloc_page();
    pager_write_page(page_pattern(5).data(), p5);
    EXPECT_TRUE(in_frame(p5));
    uint32_t writes = paged_memory_state().swap_writes;
    lent.push_back(get_page_frame());
    EXPECT_FALSE(resident(p5));
    EXPECT_EQ(paged_memory_state().swap_writes, writes + 1);
    EXPECT_TRUE(same_user_bytes(read_page(p5), page_pattern(5)));
    for (void *f : lent) release_page_frame(f);
}

TEST_F(Paged, ChainsAreFreedWhereverTheirPagesLive) {
    start(3, 8);  // 3 frames (+12), 4 slots
    std::vector<void *> lent;
    if (!PAGED_REDUCED) {
        for (int i = 0; i < 12; i++) lent.push_back(get_page_frame());
    }
    // A chain of 9 pages from the newest down: frames, slots and the file.
    int n = PAGED_REDUCED ? 3 : 9;
    int next = PAGE_NONE;
    for (int i = 0; i < n; i++) {
        int page = alloc_page();
        pager_write_page(page_pattern(i, next).data(), page);
        next = page;
    }
    int steps = 0;
    for (int p = next; p != PAGE_NONE; p = page_chain_next(p)) steps++;
    EXPECT_EQ(steps, n);
    free_page_chain(next);
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
    for (void *f : lent) release_page_frame(f);
}

TEST_F(Paged, RunningOutOfPagesRaisesOne) {
    start(1, 0);
    for (int i = 0; i < int(PAGE_COUNT); i++) ASSERT_EQ(alloc_page(), i);
    EXPECT_EQ(catch_error_code([] { alloc_page(); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(paged_memory_check(), 0);
    free_page(4000);
    EXPECT_EQ(alloc_page(), 4000);
    free_all_pages();
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
}

}  // namespace
