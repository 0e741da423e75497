// Memory blocks on the emulated conventional memory: which kind a size gets,
// zero-filling, resizing in place or by moving, growing to the largest free block,
// one budget for both kinds, exhaustion and injected failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/mem.h"
#include "platform/conv_memory.h"

namespace {

// Every test starts on an empty arena of its own budget and must free all it takes.
class Mem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(conv_memory_live_blocks(), 0u) << "an earlier test leaked blocks";
        ASSERT_TRUE(conv_memory_set_budget(1024 * 1024));
    }
    void TearDown() override {
        conv_memory_fail_nth_allocation(0);
        EXPECT_EQ(conv_memory_live_blocks(), 0u) << "blocks leaked";
    }
};

bool all_bytes(const void *p, uint32_t n, uint8_t value) {
    auto *b = static_cast<const uint8_t *>(p);
    for (uint32_t i = 0; i < n; i++) {
        if (b[i] != value) return false;
    }
    return true;
}

void fill_pattern(void *p, uint32_t n, uint32_t seed) {
    auto *b = static_cast<uint8_t *>(p);
    for (uint32_t i = 0; i < n; i++) b[i] = uint8_t((i * 131 + seed) >> 3);
}

bool has_pattern(const void *p, uint32_t n, uint32_t seed) {
    auto *b = static_cast<const uint8_t *>(p);
    for (uint32_t i = 0; i < n; i++) {
        if (b[i] != uint8_t((i * 131 + seed) >> 3)) return false;
    }
    return true;
}

}  // namespace

TEST_F(Mem, SizeChoosesKindAndBlocksAreZeroedAndAligned) {
    struct {
        uint32_t size;
        conv_memory_kind kind;
        uint32_t paragraphs;
        uint32_t block_size;
    } cases[] = {
        {0, CONV_MEMORY_FAR, 1, 0},     {1, CONV_MEMORY_FAR, 1, 1},
        {127, CONV_MEMORY_FAR, 8, 127}, {128, CONV_MEMORY_DOS, 8, 128},
        {129, CONV_MEMORY_DOS, 9, 144}, {100000, CONV_MEMORY_DOS, 6250, 100000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        void *p = mem_alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(conv_memory_block_kind(p), c.kind);
        EXPECT_EQ(conv_memory_block_paragraphs(p), c.paragraphs);
        EXPECT_EQ(conv_memory_block_size(p), c.block_size);
        EXPECT_TRUE(all_bytes(p, c.block_size, 0));
        mem_free(p);
    }
    void *a = mem_alloc(0), *b = mem_alloc(0);
    EXPECT_NE(a, b);  // a zero-size block is a real, distinct block
    mem_free(a);
    mem_free(b);
    mem_free(nullptr);
}

TEST_F(Mem, FreedBlocksAreReusedAndMergeWithNeighbours) {
    uint32_t empty = conv_memory_free_total();
    void *a = mem_alloc(5000), *b = mem_alloc(50), *c = mem_alloc(5000);
    fill_pattern(a, 5000, 1);
    mem_free(a);
    void *again = mem_alloc(5000);  // first fit: the freed place, zeroed again
    EXPECT_EQ(again, a);
    EXPECT_TRUE(all_bytes(again, 5000, 0));
    mem_free(b);
    mem_free(again);
    mem_free(c);
    EXPECT_EQ(conv_memory_free_total(), empty);
    EXPECT_EQ(conv_memory_largest_free(), empty - 16);  // one run again, less one header
}

// Memory is zeroed wherever a block reaches bytes a program wrote before,
// also when it regrows in place over its own old tail or runs on past them
// into memory never handed out.
TEST_F(Mem, BytesWrittenBeforeReadAsZeroInEveryNewBlock) {
    void *a = mem_alloc(1000);
    ASSERT_EQ(mem_realloc(a, 3000), a);
    fill_pattern(a, 3008, 4);
    ASSERT_EQ(mem_realloc(a, 1000), a);
    ASSERT_EQ(mem_realloc(a, 3000), a);
    EXPECT_TRUE(has_pattern(a, 1008, 4));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(a) + 1008, 3008 - 1008, 0));
    fill_pattern(a, 3008, 5);
    mem_free(a);
    void *b = mem_alloc(200000);
    ASSERT_EQ(b, a);
    EXPECT_TRUE(all_bytes(b, 200000, 0));
    mem_free(b);
}

TEST_F(Mem, ReallocTable) {
    // realloc(NULL, n) allocates a DOS-style block; realloc(NULL, 0) gives nothing.
    void *p = mem_realloc(nullptr, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(conv_memory_block_kind(p), CONV_MEMORY_DOS);
    EXPECT_TRUE(all_bytes(p, 304, 0));
    EXPECT_EQ(mem_realloc(nullptr, 0), nullptr);
    EXPECT_EQ(xrealloc(nullptr, 0), nullptr);

    // A resize to 0 frees either kind and returns NULL; xrealloc does not raise.
    uint32_t before = conv_memory_live_blocks();
    EXPECT_EQ(mem_realloc(p, 0), nullptr);
    EXPECT_EQ(conv_memory_live_blocks(), before - 1);
    void *small = xalloc(40), *large = xalloc(4000);
    int code = catch_error_code([&] {
        EXPECT_EQ(xrealloc(small, 0), nullptr);
        EXPECT_EQ(xrealloc(large, 0), nullptr);
    });
    EXPECT_EQ(code, NO_ERROR_RAISED);
    EXPECT_EQ(conv_memory_live_blocks(), before - 1);
}

TEST_F(Mem, DosBlockGrowsInPlaceOrMovesKeepingContents) {
    void *a = mem_alloc(1000);
    fill_pattern(a, 1008, 7);
    // Free memory right after it: grows in place, the new part zeroed.
    void *same = mem_realloc(a, 3000);
    ASSERT_EQ(same, a);
    EXPECT_TRUE(has_pattern(a, 1008, 7));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(a) + 1008, 3008 - 1008, 0));
    // Shrinking stays in place and gives the tail back.
    ASSERT_EQ(mem_realloc(a, 1000), a);
    void *wall = mem_alloc(200);  // lies right after a now
    ASSERT_EQ(static_cast<uint8_t *>(wall), static_cast<uint8_t *>(a) + 1008 + 16);
    void *moved = mem_realloc(a, 5000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(has_pattern(moved, 1008, 7));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(moved) + 1008, 5008 - 1008, 0));
    EXPECT_EQ(conv_memory_block_kind(a), CONV_MEMORY_NONE);  // the old block was freed
    mem_free(wall);
    mem_free(moved);
}

TEST_F(Mem, SmallBlockGrownPastOneSegmentKeepsContents) {
    void *p = xalloc(100);
    fill_pattern(p, 100, 3);
    p = xrealloc(p, 1000);  // still a far-heap block
    EXPECT_EQ(conv_memory_block_kind(p), CONV_MEMORY_FAR);
    EXPECT_TRUE(has_pattern(p, 100, 3));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(p) + 100, 900, 0));
    fill_pattern(p, 1000, 4);
    p = xrealloc(p, 70000);  // beyond the far heap: becomes a DOS-style block
    EXPECT_EQ(conv_memory_block_kind(p), CONV_MEMORY_DOS);
    EXPECT_EQ(conv_memory_block_size(p), 70000u);
    EXPECT_TRUE(has_pattern(p, 1000, 4));
    EXPECT_TRUE(all_bytes(static_cast<uint8_t *>(p) + 1000, 69000, 0));
    p = xrealloc(p, 50);  // a DOS-style block stays one when it shrinks
    EXPECT_EQ(conv_memory_block_kind(p), CONV_MEMORY_DOS);
    EXPECT_TRUE(has_pattern(p, 50, 4));
    mem_free(p);
}

TEST_F(Mem, SmallAndLargeBlocksDrawOnOneBudget) {
    ASSERT_TRUE(conv_memory_set_budget(64 * 1024));
    std::vector<void *> small;
    while (void *p = mem_alloc(100)) small.push_back(p);
    // 100 bytes take 7 paragraphs and a header: 8 paragraphs each.
    EXPECT_EQ(small.size(), 64u * 1024 / 128);
    EXPECT_EQ(mem_alloc(128), nullptr);
    EXPECT_EQ(conv_memory_largest_free(), 0u);
    for (size_t i = 0; i < 40; i++) mem_free(small[i]);  // 40 neighbours: 5120 bytes
    void *large = mem_alloc(5000);
    EXPECT_NE(large, nullptr);
    mem_free(large);
    for (size_t i = 40; i < small.size(); i++) mem_free(small[i]);
}

TEST_F(Mem, ExhaustionReturnsNullOrRaisesAndKeepsTheOldBlock) {
    ASSERT_TRUE(conv_memory_set_budget(32 * 1024));
    EXPECT_EQ(mem_alloc(40000), nullptr);
    EXPECT_EQ(alloc_dos_block(40000), nullptr);
    EXPECT_EQ(catch_error_code([] { xalloc(40000); }), ERR_OUT_OF_MEMORY);

    void *p = xalloc(2000);
    fill_pattern(p, 2000, 9);
    void *q = xalloc(2000);  // no room to grow p in place
    EXPECT_EQ(mem_realloc(p, 40000), nullptr);
    EXPECT_EQ(resize_dos_block(p, 40000), nullptr);
    EXPECT_EQ(catch_error_code([&] { xrealloc(p, 40000); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(conv_memory_block_kind(p), CONV_MEMORY_DOS);
    EXPECT_TRUE(has_pattern(p, 2000, 9));
    // A size whose paragraph count does not fit 16 bits fails, it does not wrap.
    EXPECT_EQ(mem_alloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(mem_realloc(q, 0xFFFFFFF0u), nullptr);
    mem_free(p);
    mem_free(q);
}

TEST_F(Mem, GrowToLargest) {
    // NULL: takes the largest free block.
    void *p = nullptr;
    uint32_t size = mem_grow_to_largest(&p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 1024u * 1024 - 16);
    EXPECT_EQ(conv_memory_block_size(p), size);
    EXPECT_EQ(conv_memory_largest_free(), 0u);
    // Already the largest: same size, same pointer.
    void *before = p;
    EXPECT_EQ(mem_grow_to_largest(&p), size);
    EXPECT_EQ(p, before);
    mem_free(p);

    // A block boxed in by a neighbour moves to the larger free run, with its contents.
    void *a = xalloc(1000), *wall = xalloc(16), *hole = xalloc(100000), *wall2 = xalloc(16);
    mem_free(hole);  // a run of 100016 bytes between the walls, the rest after wall2
    fill_pattern(a, 1008, 5);
    uint32_t rest = conv_memory_largest_free();
    void *grown = a;
    uint32_t got = mem_grow_to_largest(&grown);
    EXPECT_NE(grown, a);
    EXPECT_EQ(got, rest);
    EXPECT_TRUE(has_pattern(grown, 1008, 5));
    EXPECT_EQ(conv_memory_block_kind(a), CONV_MEMORY_NONE);
    // The place it left is free again: first fit hands it out next.
    mem_free(wall);
    void *first = xalloc(16);  // first fit: the old place of a
    EXPECT_EQ(first, a);
    mem_free(grown);
    mem_free(wall2);
    mem_free(first);

    // A far-heap block: its own size when nothing larger is free, else it moves.
    void *small = xalloc(60);
    fill_pattern(small, 60, 2);
    uint32_t big = mem_grow_to_largest(&small);
    EXPECT_EQ(conv_memory_block_kind(small), CONV_MEMORY_DOS);
    EXPECT_EQ(big, (65536u - 5 - 1) * 16);  // all but the far block's 5 paragraphs and a header
    EXPECT_TRUE(has_pattern(small, 60, 2));
    mem_free(small);
}

TEST_F(Mem, GrowToLargestReservePattern) {
    // Hold a reserve, grow, free the reserve: exactly the reserve is free afterwards.
    void *store = xalloc(4000);
    void *reserve = xalloc(51200);
    uint32_t size = mem_grow_to_largest(&store);
    EXPECT_EQ(size, (65536u - 251 - 3201 - 1) * 16);  // all after the reserve
    EXPECT_EQ(conv_memory_largest_free(), 4000u);     // only the store's old place is left
    mem_free(reserve);
    EXPECT_EQ(conv_memory_largest_free(), 4000u + 16 + 51200);
    mem_free(store);
}

TEST_F(Mem, HugeCopyAndFillAcrossSegments) {
    auto *src = static_cast<uint8_t *>(xalloc(70000));
    auto *dst = static_cast<uint8_t *>(xalloc(70016));
    fill_pattern(src, 70000, 11);
    EXPECT_EQ(huge_fill(dst, 0xA5, 70016), dst);
    EXPECT_EQ(huge_copy(dst, src, 70000), dst);
    EXPECT_TRUE(has_pattern(dst, 70000, 11));  // 65535 bytes and the 4465 after them
    EXPECT_TRUE(all_bytes(dst + 70000, 16, 0xA5));
    EXPECT_EQ(huge_copy(dst, src, 0), dst);
    EXPECT_EQ(normalize_far_ptr(dst), dst);
    mem_free(src);
    mem_free(dst);
}

TEST_F(Mem, InjectedFailureRaisesOnceAndLeaksNothing) {
    // A small program: a table grown step by step with xrealloc, strings with xalloc.
    auto program = [] {
        void *table = nullptr;
        std::vector<void *> strings;
        int code = catch_error_code([&] {
            for (uint32_t n = 1; n <= 12; n++) {
                table = xrealloc(table, n * 40);
                strings.push_back(xalloc(n * 30));
            }
        });
        for (void *s : strings) mem_free(s);
        mem_free(table);
        return code;
    };
    int failures = 0;
    for (uint32_t n = 1;; n++) {
        conv_memory_fail_nth_allocation(n);
        int code = program();
        if (!conv_memory_failure_fired()) {
            EXPECT_EQ(code, NO_ERROR_RAISED);
            break;
        }
        failures++;
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY) << "failing request " << n;
        EXPECT_EQ(conv_memory_live_blocks(), 0u) << "failing request " << n;
    }
    EXPECT_GE(failures, 13);
}

TEST_F(Mem, MisuseIsCaught) {
    auto *p = static_cast<uint8_t *>(xalloc(300));
#ifndef NDEBUG
    EXPECT_DEATH(huge_copy(p, p + 10, 100), "overlapping");
#endif
    EXPECT_DEBUG_DEATH(mem_free(p + 16), "not the start of a live");
    mem_free(p);
    EXPECT_DEBUG_DEATH(mem_free(p), "not the start of a live");  // freed twice
    EXPECT_DEBUG_DEATH(mem_realloc(p, 500), "not the start of a live");
    EXPECT_EQ(conv_memory_live_blocks(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(Mem, OverrunPastABlockIsCaught) {
    auto *p = static_cast<uint8_t *>(xalloc(100));  // 7 paragraphs: 12 bytes of slack
    void *q = xalloc(100);
    EXPECT_DEATH(static_cast<volatile uint8_t *>(p)[100] = 1, "use-after-poison");
    EXPECT_DEATH(static_cast<volatile uint8_t *>(p)[-1] = 1, "use-after-poison");  // header
    mem_free(p);
    mem_free(q);
}
#endif

TEST(ConvMemory, BudgetTextIsValidated) {
    struct {
        const char *text;
        bool ok;
        uint32_t kb;
    } cases[] = {
        {"4096", true, 4096}, {"64", true, 64},      {"2097152", true, 2097152},
        {"63", false, 0},     {"2097153", false, 0}, {"", false, 0},
        {"12k", false, 0},    {"-5", false, 0},      {" 100", false, 0},
        {"0x100", false, 0},  {"+100", false, 0},    {"99999999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        uint32_t kb = 0;
        EXPECT_EQ(conv_memory_parse_kb(c.text, &kb), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(kb, c.kb) << c.text;
        }
    }
}

TEST(ConvMemory, BudgetComesFromTheEnvironment) {
    const char *old = std::getenv("KARVOMEM");
    std::string saved = old ? old : "";
    setenv("KARVOMEM", "100", 1);
    ASSERT_TRUE(conv_memory_reset());
    EXPECT_EQ(conv_memory_budget(), 100u * 1024);
    EXPECT_EQ(conv_memory_largest_free(), 100u * 1024 - 16);
    setenv("KARVOMEM", "12k", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(conv_memory_reset());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(conv_memory_budget(), CONV_MEMORY_DEFAULT_KB * 1024);
    EXPECT_NE(said.find("KARVOMEM=12k"), std::string::npos) << said;
    unsetenv("KARVOMEM");
    ASSERT_TRUE(conv_memory_reset());
    EXPECT_EQ(conv_memory_budget(), CONV_MEMORY_DEFAULT_KB * 1024);
    void *p = mem_alloc(1);
    EXPECT_FALSE(conv_memory_reset());
    mem_free(p);
    if (old) setenv("KARVOMEM", saved.c_str(), 1);
}

TEST(ConvMemory, BudgetChangeRefusedWhileBlocksLive) {
    ASSERT_TRUE(conv_memory_set_budget(256 * 1024));
    void *p = mem_alloc(10);
    EXPECT_FALSE(conv_memory_set_budget(512 * 1024));
    EXPECT_EQ(conv_memory_budget(), 256u * 1024);
    mem_free(p);
    EXPECT_TRUE(conv_memory_set_budget(512 * 1024));
    EXPECT_FALSE(conv_memory_set_budget(16));
}
