// Tests of the emulated extended-memory driver and of the program's extended
// memory layer over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/error.h"
#include "lib/xms.h"
#include "platform/xms.h"

namespace {

// Each test starts from a machine with the given extended memory and a program
// that holds nothing.
void fresh_machine(uint32_t kb) {
    // The reset comes before the budget is set, so the new budget starts with nothing held from an
    // earlier test or table row. Tests that change the budget part-way, such as the table in
    // ProgramLayerEdgeCases, call this again for each row.
    xms_test_reset();
    xms_driver_set_budget_kb(kb);
}

struct XmsTest : ::testing::Test {
    // Runs even when an ASSERT leaves a test body early, so tests may end with blocks, the high
    // memory area or an exit handler still held, as DriverRunsOutOfHandles does with its blocks.
    void TearDown() override { fresh_machine(XMS_DRIVER_DEFAULT_KB); }
};

TEST_F(XmsTest, BudgetTextParsesOnlyPlainKilobytes) {
    // The upper limit is the largest kilobyte count whose byte count fits in 32 bits: 4194303 *
    // 1024 is 4294966272, while 4194304 * 1024 is exactly 2^32. Leading zeros stay decimal, so
    // "007" gives 7. Signs, blanks, suffixes and a hex prefix are refused rather than skipped.
    struct {
        const char *text;
        bool ok;
        uint32_t kb;
    } cases[] = {
        {"0", true, 0},          {"16384", true, 16384}, {"007", true, 7},
        {"4194303", true, 4194303}, {"4194304", false, 0}, {"99999999999999999999", false, 0},
        {"", false, 0},          {"-1", false, 0},       {"+5", false, 0},
        {" 5", false, 0},        {"5 ", false, 0},       {"5k", false, 0},
        {"0x10", false, 0},
    };
    for (const auto &c : cases) {
        // The preset 12345 shows whether a refused text leaves the output untouched; a parser that
        // stored 0 on failure would be caught by the second check.
        uint32_t kb = 12345;
        EXPECT_EQ(xms_driver_parse_budget(c.text, &kb), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(kb, c.ok ? c.kb : 12345u) << c.text;
    }
    EXPECT_FALSE(xms_driver_parse_budget(nullptr, nullptr));
}

TEST_F(XmsTest, DriverAccountsBlocksAgainstTheBudget) {
    fresh_machine(100);
    EXPECT_TRUE(xms_driver_installed());
    EXPECT_EQ(xms_driver_largest_free_kb(), 100u);
    uint16_t a = xms_driver_alloc(60);
    ASSERT_NE(a, 0);
    EXPECT_EQ(xms_driver_block_bytes(a), 60u * 1024);
    EXPECT_EQ(xms_driver_largest_free_kb(), 40u);
    EXPECT_EQ(xms_driver_alloc(41), 0) << "more than is free";
    uint16_t b = xms_driver_alloc(40);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(xms_driver_largest_free_kb(), 0u);
    // With 0 KB free this still has to yield a real handle, since 0 is the failure value. The
    // block takes a handle but none of the budget.
    uint16_t empty = xms_driver_alloc(0);
    EXPECT_NE(empty, 0) << "a block of 0 KB is legal";
    EXPECT_TRUE(xms_driver_free(a));
    EXPECT_FALSE(xms_driver_free(a)) << "double free";
    EXPECT_FALSE(xms_driver_free(0));
    EXPECT_FALSE(xms_driver_free(999));
    // Only a's 60 KB have come back. b still holds 40, and the three refused frees must not have
    // changed the count.
    EXPECT_EQ(xms_driver_largest_free_kb(), 60u);
    EXPECT_TRUE(xms_driver_free(b));
    EXPECT_TRUE(xms_driver_free(empty));
    EXPECT_EQ(xms_driver_largest_free_kb(), 100u);
}

TEST_F(XmsTest, DriverRunsOutOfHandles) {
    // The budget has to exceed XMS_DRIVER_HANDLES kilobytes, so that the refusal after the loop
    // comes from the handle table and not from lack of memory.
    fresh_machine(1000);
    std::vector<uint16_t> held;
    for (uint32_t i = 0; i < XMS_DRIVER_HANDLES; i++) {
        uint16_t h = xms_driver_alloc(1);
        ASSERT_NE(h, 0) << i;
        held.push_back(h);
    }
    EXPECT_EQ(xms_driver_alloc(1), 0);
    EXPECT_TRUE(xms_driver_free(held[5]));
    EXPECT_NE(xms_driver_alloc(1), 0);
}

TEST_F(XmsTest, NoDriverAnswersNothing) {
    fresh_machine(0);
    EXPECT_FALSE(xms_driver_installed());
    EXPECT_EQ(xms_driver_largest_free_kb(), 0u);
    // A request for 0 KB succeeds on a driver with nothing free, so this refusal can only come
    // from the driver being absent.
    EXPECT_EQ(xms_driver_alloc(0), 0);
    EXPECT_FALSE(xms_driver_request_hma(0xFFFF));
    EXPECT_FALSE(xms_driver_local_enable_a20());
    uint8_t byte = 0;
    // Both handles are 0, so source and target are the same host byte and no block is involved;
    // the move must fail all the same.
    xms_move_record m{1, 0, reinterpret_cast<uintptr_t>(&byte), 0,
                      reinterpret_cast<uintptr_t>(&byte)};
    EXPECT_FALSE(xms_driver_move(m));
}

TEST_F(XmsTest, DriverMovesAreBoundsChecked) {
    fresh_machine(8);
    uint16_t a = xms_driver_alloc(2);  // 2048 bytes
    uint16_t b = xms_driver_alloc(1);  // 1024 bytes
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    std::vector<uint8_t> host(4096);
    // The factor 7 is odd, so values repeat only every 256 bytes and neighbours always differ: 1,
    // 8, 15 and so on. Data that lands a few bytes off therefore shows up in the comparisons.
    for (size_t i = 0; i < host.size(); i++) host[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> sink(16, 0);
    auto addr = [&](size_t at) { return reinterpret_cast<uintptr_t>(host.data() + at); };
    struct {
        const char *what;
        // The record reads length, source handle, source offset, target handle, target offset.
        // With handle 0 the offset is a host address instead of a position in a block.
        xms_move_record move;
        bool ok;
    } cases[] = {
        {"host to a, whole block", {2048, 0, addr(0), a, 0}, true},
        {"host to a, last byte", {1, 0, addr(0), a, 2047}, true},
        {"host to a, one past the end", {2, 0, addr(0), a, 2047}, false},
        {"host to a, offset past the end", {0, 0, addr(0), a, 2049}, false},
        {"host to a, empty at the end", {0, 0, addr(0), a, 2048}, true},
        {"a to b, too long for b", {1025, a, 0, b, 0}, false},
        {"a to b, fits", {1024, a, 1024, b, 0}, true},
        {"a to a, overlapping", {1000, a, 0, a, 10}, true},
        {"odd length", {3, a, 1, 0, reinterpret_cast<uintptr_t>(sink.data())}, true},
        {"freed or unknown handle", {1, 7, 0, 0, addr(0)}, false},
        {"offset near 2^32 wraps no check", {16, 0, addr(0), a, 0xFFFFFFF8u}, false},
        {"NULL host address", {1, a, 0, 0, 0}, false},
    };
    // The rows run in order on the same two blocks, and the checks below rely on that order. An
    // end equal to the block size is allowed: 2047 + 1 is 2048 and passes, 2047 + 2 is 2049 and
    // fails. In 32 bits 0xFFFFFFF8 + 16 would wrap to 8 and look valid, so the bounds check must
    // not be fooled by the sum.
    for (const auto &c : cases) EXPECT_EQ(xms_driver_move(c.move), c.ok) << c.what;

    // What the accepted moves did: read the blocks back into a clean buffer.
    std::vector<uint8_t> back(2048, 0);
    ASSERT_TRUE(xms_driver_move({1024, b, 0, 0, reinterpret_cast<uintptr_t>(back.data())}));
    // Compares 1023 bytes and not 1024, because the second row had already replaced a[2047] with
    // host[0] before a's upper half was copied to b.
    EXPECT_EQ(0, std::memcmp(back.data(), host.data() + 1024, 1023)) << "a[1024..] went to b";
    EXPECT_EQ(back[1023], host[0]) << "b's last byte came from a's last byte";
    // The overlapping move wrote a[10] to a[1009] only, so a[1] to a[3] still held the host's
    // bytes when they were read.
    EXPECT_EQ(0, std::memcmp(sink.data(), host.data() + 1, 3)) << "odd length";
    ASSERT_TRUE(xms_driver_move({2048, a, 0, 0, reinterpret_cast<uintptr_t>(back.data())}));
    EXPECT_EQ(back[2047], host[0]) << "the one-byte move to the last byte";
    // The target starts 10 bytes into the source. A plain forward byte copy would repeat the first
    // 10 bytes over and over; the match shows that the source was preserved as by memmove.
    EXPECT_EQ(0, std::memcmp(back.data() + 10, host.data(), 1000)) << "overlap moved intact";
}

// A new block reads as zero, also one that takes the place and the handle of
// a block that was written and freed.
TEST_F(XmsTest, NewBlocksReadAsZero) {
    fresh_machine(64);
    // The read buffer starts as 0xFF, so zeros in it must come from the block.
    std::vector<uint8_t> ones(64 * 1024, 0xA5), back(64 * 1024, 0xFF);
    auto host = [](std::vector<uint8_t> &v) { return reinterpret_cast<uintptr_t>(v.data()); };
    for (int round = 0; round < 2; round++) {
        // Each block takes the full 64 KB budget, so the second round can succeed only if the
        // first block was really freed.
        uint16_t h = xms_driver_alloc(64);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(xms_driver_move({64 * 1024, h, 0, 0, host(back)}));
        EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t c) { return c == 0; }))
            << "round " << round;
        ASSERT_TRUE(xms_driver_move({64 * 1024, 0, host(ones), h, 0}));
        ASSERT_TRUE(xms_driver_free(h));
    }
}

TEST_F(XmsTest, HighMemoryAreaAndA20) {
    fresh_machine(64);
    EXPECT_EQ(xms_driver_hma(), nullptr);
    EXPECT_TRUE(xms_driver_request_hma(0xFFFF));
    EXPECT_FALSE(xms_driver_request_hma(0xFFFF)) << "taken already";
    ASSERT_NE(xms_driver_hma(), nullptr);
    xms_driver_hma()[XMS_DRIVER_HMA_BYTES - 1] = 0x5A;  // the whole area is usable
    // The refused disable must not count below zero. After it, two enables still need exactly two
    // disables: the line stays on after the first and goes off after the second.
    EXPECT_FALSE(xms_driver_local_disable_a20()) << "nothing to disable";
    EXPECT_TRUE(xms_driver_local_enable_a20());
    EXPECT_TRUE(xms_driver_local_enable_a20());
    EXPECT_TRUE(xms_driver_local_disable_a20());
    EXPECT_TRUE(xms_driver_a20_enabled()) << "enables nest";
    EXPECT_TRUE(xms_driver_local_disable_a20());
    EXPECT_FALSE(xms_driver_a20_enabled());
    EXPECT_TRUE(xms_driver_release_hma());
    EXPECT_FALSE(xms_driver_release_hma());
    EXPECT_EQ(xms_driver_hma(), nullptr);
}

TEST_F(XmsTest, ProgramLayerEdgeCases) {
    struct {
        const char *what;
        uint32_t budget_kb;
        bool driver;
        uint32_t emb_bytes;
    } cases[] = {
        {"no driver", 0, false, 0},
        {"3 MB free", 3072, true, 3145728},
        {"1 KB free", 1, true, 1024},
    };
    for (const auto &c : cases) {
        // Without a new machine for each row, the held block and the handler count of the previous
        // row would carry over.
        fresh_machine(c.budget_kb);
        EXPECT_EQ(xms_find_driver(), c.driver) << c.what;
        EXPECT_EQ(xms_alloc_largest_emb(), c.emb_bytes) << c.what;
        EXPECT_EQ(xms_emb_size(), c.emb_bytes) << c.what;
        // One registration for finding the driver and allocating together, and none where there is
        // no driver to give anything back to.
        EXPECT_EQ(xms_exit_handler_registrations(), c.driver ? 1 : 0) << c.what;
        // The program holds the whole free memory.
        EXPECT_EQ(xms_driver_largest_free_kb(), 0u) << c.what;
        // Taking the high memory area afterwards registers no second handler.
        EXPECT_EQ(xms_acquire_hma(), c.driver ? XMS_HMA_BYTES : 0u) << c.what;
        EXPECT_EQ(xms_exit_handler_registrations(), c.driver ? 1 : 0) << c.what;
        EXPECT_EQ(xms_hma_address() != nullptr, c.driver) << c.what;
        // Acquiring the high memory area also switches A20 on; the test never enables it itself.
        EXPECT_EQ(xms_driver_a20_enabled(), c.driver) << c.what;
    }
}

TEST_F(XmsTest, DriverWithNothingFreeStillRegistersTheHandler) {
    fresh_machine(10);
    // Allocated straight from the driver, so the program layer does not know of this block and
    // must not count it as its own.
    uint16_t other = xms_driver_alloc(10);  // another program took everything
    ASSERT_NE(other, 0);
    EXPECT_TRUE(xms_find_driver());
    EXPECT_EQ(xms_alloc_largest_emb(), 0u);
    EXPECT_EQ(xms_exit_handler_registrations(), 1) << "unlike a missing driver";
    EXPECT_EQ(xms_emb_size(), 0u);
    xms_driver_free(other);
}

TEST_F(XmsTest, SecondAllocationKeepsTheHeldBlock) {
    fresh_machine(40);
    ASSERT_EQ(xms_alloc_largest_emb(), 40u * 1024);
    uint8_t mark = 0xA5;
    ASSERT_EQ(xms_copy_to_emb(&mark, 100, 1), 1);
    // The first call took all 40 KB, so the driver has nothing left to give. The full size can
    // only be that of the block already held, and the mark at offset 100 shows that its contents
    // survived too.
    EXPECT_EQ(xms_alloc_largest_emb(), 40u * 1024) << "the held block, not a new one";
    uint8_t back = 0;
    EXPECT_EQ(xms_copy_from_emb(&back, 100, 1), 1);
    EXPECT_EQ(back, mark);
    EXPECT_EQ(xms_exit_handler_registrations(), 1);
}

TEST_F(XmsTest, CopiesAreCheckedAgainstTheHeldBlock) {
    fresh_machine(4);
    std::vector<uint8_t> data(4096), back(4096, 0xEE);
    // Mixing in the high byte makes the 256-byte pages differ: data[0] is 0 but data[256] is 1, so
    // a copy displaced by a whole page is noticed.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    EXPECT_EQ(xms_copy_to_emb(data.data(), 0, 16), 0) << "no block held yet";
    ASSERT_EQ(xms_alloc_largest_emb(), 4096u);
    EXPECT_EQ(xms_copy_to_emb(data.data(), 0, 4096), 1);
    EXPECT_EQ(xms_copy_from_emb(back.data(), 0, 4096), 1);
    EXPECT_EQ(back, data);
    // Out of range: nothing moves either way.
    std::vector<uint8_t> untouched = back;
    // 4000 + 97 is 4097, one byte past the 4096 held. The copy is refused as a whole, not cut to
    // the 96 bytes that would fit.
    EXPECT_EQ(xms_copy_from_emb(back.data(), 4000, 97), 0);
    EXPECT_EQ(back, untouched);
    // The first of these two bytes would fit. Had it been written, offset 4095 would hold data[1],
    // which is 1, instead of data[4095], which is 240; the read that follows tells them apart.
    EXPECT_EQ(xms_copy_to_emb(data.data() + 1, 4095, 2), 0);
    EXPECT_EQ(xms_copy_from_emb(back.data(), 4095, 1), 1);
    EXPECT_EQ(back[0], data[4095]);
    EXPECT_EQ(xms_copy_from_emb(nullptr, 0, 1), 0);
}

TEST_F(XmsTest, ExitHandlerGivesEverythingBack) {
    fresh_machine(128);
    ASSERT_EQ(xms_alloc_largest_emb(), 128u * 1024);
    ASSERT_EQ(xms_acquire_hma(), XMS_HMA_BYTES);
    EXPECT_EQ(xms_driver_largest_free_kb(), 0u);
    // Called directly here, while the process goes on, so that the driver's state can be inspected
    // afterwards.
    xms_exit_handler();
    EXPECT_EQ(xms_driver_largest_free_kb(), 128u);
    EXPECT_EQ(xms_driver_hma(), nullptr);
    EXPECT_FALSE(xms_driver_a20_enabled());
    EXPECT_EQ(xms_emb_size(), 0u);
    xms_exit_handler();  // a second run finds nothing and does nothing
    EXPECT_EQ(xms_driver_largest_free_kb(), 128u);
}

// The at-exit list of a real program run: a raise with no frame ends the program
// through the normal exit, and the layer's handler gives everything back. The
// child is a fresh run of this test alone, so the check below is on the at-exit
// list before the layer's handler and runs after it.
TEST_F(XmsTest, ProgramEndReleasesThroughTheAtExitList) {
    // In this style the child process starts the test binary anew instead of continuing from a
    // fork of the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fresh_machine(16);
            std::atexit([] {
                // If the layer's handler had not run, the 16 KB block would still be held, the
                // free count would be 0 and the child would end with 8.
                bool released = xms_driver_largest_free_kb() == 16 && xms_driver_hma() == nullptr;
                // Ends the process at once with its own status, replacing the one the raise exited
                // with, so the parent sees the result of this check.
                std::_Exit(released ? 7 : 8);
            });
            xms_alloc_largest_emb();
            xms_acquire_hma();
            raise_error_code(ERR_IO);
        },
        ::testing::ExitedWithCode(7), "Fatal i/o error");
}

}  // namespace
