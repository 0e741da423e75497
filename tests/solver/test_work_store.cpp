// The work store: capacity, partial writes, reads past the valid data, seeks.
#include "solvers/common/work_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/error.h"

namespace {

// Checks a byte store of fixed capacity in which reads, writes and seeks share one position, while
// a high-water mark records how far valid data reaches. Each test creates the store in the
// fixture, fills it with known bytes, moves the position and compares position, mark and contents.
// Raised errors are turned into codes by catch_error_code, so a test can go on and inspect the
// state left behind. The destructor releases the store even when an ASSERT ends a test early or
// creation failed.
struct store_fixture : ::testing::Test {
    work_store ws;
    ~store_fixture() override { work_store_destroy(&ws); }
};

// Consecutive values make a misplaced copy visible; they wrap at 256. bytes_of(11, 200) gives 200
// to 210.
std::vector<uint8_t> bytes_of(int n, uint8_t first) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

}  // namespace

TEST_F(store_fixture, WritingUpToTheCapacityFitsAndOneByteMoreCopiesWhatFitsThenRaises) {
    ASSERT_TRUE(work_store_create(&ws, 100));
    std::vector<uint8_t> a = bytes_of(60, 1), b = bytes_of(40, 100);
    EXPECT_EQ(catch_error_code([&] {
                  work_store_write(&ws, a.data(), 60);
                  work_store_write(&ws, b.data(), 40);
              }),
              NO_ERROR_RAISED);
    EXPECT_EQ(work_store_tell(&ws), 100);
    EXPECT_EQ(ws.high_water, 100u);

    // From 90 only 10 of the 100 bytes are left, so the 11-byte write is one too long.
    ASSERT_EQ(work_store_seek(&ws, 90, 0), 0);
    std::vector<uint8_t> c = bytes_of(11, 200);
    EXPECT_EQ(catch_error_code([&] { work_store_write(&ws, c.data(), 11); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(work_store_tell(&ws), 100);  // the 10 bytes that fitted were copied
    EXPECT_EQ(std::memcmp(ws.buffer + 90, c.data(), 10), 0);
    // A store already full raises at once, and so does a write past the capacity.
    EXPECT_EQ(catch_error_code([&] { work_store_write(&ws, c.data(), 1); }), ERR_OUT_OF_MEMORY);
    ASSERT_EQ(work_store_seek(&ws, 500, 0), 0);
    EXPECT_EQ(catch_error_code([&] { work_store_write(&ws, c.data(), 1); }), ERR_OUT_OF_MEMORY);
    // The mark follows bytes stored, not bytes asked for: the refused writes at 100 and 500 leave
    // it alone.
    EXPECT_EQ(ws.high_water, 100u);
}

TEST_F(store_fixture, AStoreWithoutBufferFailsAtItsFirstNonEmptyWrite) {
    EXPECT_FALSE(work_store_create(&ws, 0xFFFFFFF0u));  // more than any memory budget
    EXPECT_EQ(ws.capacity, 0u);
    uint8_t byte = 7;
    // An empty write has to pass even without a buffer; only the first real byte raises.
    EXPECT_EQ(catch_error_code([&] { work_store_write(&ws, &byte, 0); }), NO_ERROR_RAISED);
    EXPECT_EQ(catch_error_code([&] { work_store_write(&ws, &byte, 1); }), ERR_OUT_OF_MEMORY);
}

TEST_F(store_fixture, AReadPastTheValidDataIsAnInternalErrorAndCopiesNothing) {
    ASSERT_TRUE(work_store_create(&ws, 64));
    std::vector<uint8_t> a = bytes_of(20, 1);
    work_store_write(&ws, a.data(), 20);
    // 20 valid bytes less position 10 leave 10 to read. The limit is the written data, not the
    // capacity of 64.
    ASSERT_EQ(work_store_seek(&ws, 10, 0), 0);

    // 0xEE is not among the stored values 1 to 20, so even a partial copy would show.
    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(catch_error_code([&] { work_store_read(&ws, out.data(), 11); }), ERR_UNKNOWN);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(work_store_tell(&ws), 10);

    EXPECT_EQ(catch_error_code([&] { work_store_read(&ws, out.data(), 10); }), NO_ERROR_RAISED);
    EXPECT_EQ(std::memcmp(out.data(), a.data() + 10, 10), 0);
    EXPECT_EQ(work_store_tell(&ws), 20);
    EXPECT_EQ(catch_error_code([&] { work_store_read(&ws, out.data(), 0); }), NO_ERROR_RAISED);
}

TEST_F(store_fixture, SeeksRefuseNegativeTargetsAndUnknownOriginsAndKeepThePosition) {
    ASSERT_TRUE(work_store_create(&ws, 64));
    std::vector<uint8_t> a = bytes_of(30, 1);
    work_store_write(&ws, a.data(), 30);
    ASSERT_EQ(work_store_seek(&ws, 5, 0), 0);

    EXPECT_EQ(work_store_seek(&ws, -1, 0), -1);
    EXPECT_EQ(work_store_seek(&ws, 0, 3), -1);
    // 5 - 6 = -1 is refused, while 5 - 5 = 0 below is the lowest legal target.
    EXPECT_EQ(work_store_seek(&ws, -6, 1), -1);
    EXPECT_EQ(work_store_tell(&ws), 5);
    EXPECT_EQ(work_store_seek(&ws, -5, 1), 0);
    EXPECT_EQ(work_store_tell(&ws), 0);
    // Origin 2 counts from the end of the written data: 30 - 10 = 20, not 64 - 10.
    EXPECT_EQ(work_store_seek(&ws, -10, 2), 0);
    EXPECT_EQ(work_store_tell(&ws), 20);
    EXPECT_EQ(work_store_seek(&ws, 1000, 2), 0);  // beyond the data and the capacity
    EXPECT_EQ(work_store_tell(&ws), 1030);
}

TEST_F(store_fixture, AWriteBackInTheMiddleKeepsTheHighWaterMark) {
    ASSERT_TRUE(work_store_create(&ws, 64));
    std::vector<uint8_t> a = bytes_of(40, 1), b = bytes_of(8, 90);
    work_store_write(&ws, a.data(), 40);
    // The second write covers bytes 8 to 15 and ends below the mark of 40, so bytes 7 and 16 must
    // survive.
    ASSERT_EQ(work_store_seek(&ws, 8, 0), 0);
    work_store_write(&ws, b.data(), 8);
    EXPECT_EQ(ws.high_water, 40u);
    EXPECT_EQ(work_store_tell(&ws), 16);
    std::vector<uint8_t> all(40);
    ASSERT_EQ(work_store_seek(&ws, 0, 0), 0);
    work_store_read(&ws, all.data(), 40);
    EXPECT_EQ(std::memcmp(all.data() + 8, b.data(), 8), 0);
    EXPECT_EQ(all[7], a[7]);
    EXPECT_EQ(all[16], a[16]);
}
