// A fresh pager for each test, on a machine whose conventional and extended
// memory the test chooses, with the swap file going to a scratch folder. Every
// test ends with paged_memory_check finding nothing and no memory block left.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "lib/stream.h"
#include "lib/xms.h"
#include "platform/conv_memory.h"
#include "platform/xms.h"
#include "lib/paged_memory.h"
#include "tests/support/io_fixtures.h"

using page_bytes = std::array<uint8_t, PAGE_SIZE>;

class Paged : public ::testing::Test {
protected:
    io_fixtures::scratch_dir tmp;

    void SetUp() override {
        paged_memory_reset();
        ASSERT_EQ(conv_memory_live_blocks(), 0u) << "an earlier test left blocks";
        setenv("KARVOTMP", tmp.path.c_str(), 1);
    }
    void TearDown() override {
        conv_memory_fail_nth_allocation(0);
        EXPECT_EQ(paged_memory_check(), 0);
        paged_memory_reset();
        EXPECT_EQ(conv_memory_live_blocks(), 0u) << "blocks leaked";
        EXPECT_EQ(io_fixtures::list_dir(tmp.path), "") << "the swap file outlived the pager";
        unsetenv("KARVOTMP");
    }

    // Starts the pager with exactly frames conventional frames (besides the high
    // memory area's, which the full form takes whenever a driver is installed)
    // and xms_kb of extended memory. reserve is what stays free of conventional
    // memory for the rest of the program.
    void start(uint32_t frames, uint32_t xms_kb, uint32_t reserve = 16384) {
        xms_test_reset();
        xms_driver_set_budget_kb(xms_kb);
        bool table_in_hma = !PAGED_REDUCED && xms_kb > 0;
        // The table's block takes 40944 bytes plus a header paragraph, first fit.
        uint32_t table = table_in_hma ? 0 : PAGE_TABLE_BYTES + 16;
        ASSERT_TRUE(conv_memory_set_budget(16 + table + 16 + frames * PAGE_SIZE + reserve));
        init_paged_memory(reserve);
        ASSERT_EQ(paged_memory_state().conv_frame_count, frames);
    }

    static uint32_t total_frames() {
        return paged_memory_state().hma_frame_count + paged_memory_state().conv_frame_count;
    }

    static int free_pages() {
        int n = 0;
        for (int i = 0; i < int(PAGE_COUNT); i++)
            n += (page_descriptor_of(i).flags & PAGE_FREE) != 0;
        return n;
    }

    static bool resident(int page) { return page_descriptor_of(page).flags & PAGE_RESIDENT; }
    static bool in_frame(int page) { return page_descriptor_of(page).flags & PAGE_IN_FRAME; }
    static bool dirty(int page) { return page_descriptor_of(page).flags & PAGE_DIRTY; }

    std::string swap_files() const { return io_fixtures::list_dir(tmp.path); }
};

// A page of seeded bytes with the chain word set.
inline page_bytes page_pattern(uint32_t seed, int chain = PAGE_NONE) {
    page_bytes b;
    std::mt19937 rng(seed);
    for (auto &x : b) x = uint8_t(rng());
    stream_put_i16(b.data() + PAGE_CHAIN_WORD, int16_t(chain));
    return b;
}

// The page's bytes as the user owns them (bytes 4 on) equal the expected ones.
inline ::testing::AssertionResult same_user_bytes(const page_bytes &got, const page_bytes &want) {
    for (uint32_t i = 4; i < PAGE_SIZE; i++) {
        if (got[i] != want[i]) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(got[i]) << ", not " << int(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline page_bytes read_page(int page) {
    page_bytes b;
    pager_read_page(b.data(), page);
    return b;
}
