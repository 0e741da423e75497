// Floats from files are classified by their bits alone: under the
// floating-point traps nothing here may trap, a signalling NaN included, and
// the bound holds to the last float.
#include <gtest/gtest.h>

#include <cstdint>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/fpe.h"
#include "lib/stream.h"
#include "tests/support/io_fixtures.h"

TEST(FloatBits, ClassifiedByTheirBitsUnderTheTraps) {
    const uint32_t bound = float_bits_of(1e6f);
    struct row {
        const char *what;
        uint32_t bits;
        bool finite, within;
    } rows[] = {
        {"zero", 0x00000000u, true, true},
        {"negative zero", 0x80000000u, true, true},
        {"smallest subnormal", 0x00000001u, true, true},
        {"the bound", bound, true, true},
        {"minus the bound", bound | 0x80000000u, true, true},
        {"the next float above the bound", bound + 1, true, false},
        {"the largest float", 0x7f7fffffu, true, false},
        {"infinity", 0x7f800000u, false, false},
        {"minus infinity", 0xff800000u, false, false},
        {"signalling NaN", 0x7fa00000u, false, false},
        {"signalling NaN, smallest payload", 0x7f800001u, false, false},
        {"quiet NaN", 0x7fc00000u, false, false},
        {"negative quiet NaN", 0xffc00000u, false, false},
    };
    // In a child with the traps the programs run with: a comparison or a
    // conversion of a signalling NaN would end it with 129.
    int result = io_fixtures::run_in_child([&] {
        fpe_install();
        for (const row &r : rows) {
            if (float_bits_finite(r.bits) != r.finite) return 1;
            if (float_bits_within(r.bits, 1e6f) != r.within) return 2;
            uint8_t bytes[4];
            stream_put_u32(bytes, r.bits);
            int code = catch_error_code([&] { float_get_within(bytes, 1e6f); });
            if (code != (r.within ? NO_ERROR_RAISED : ERR_INVALID_DATA)) return 3;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(FloatBits, ReadFromAStreamAndRefusedAsInvalidData) {
    io_fixtures::scratch_dir dir;
    io_fixtures::write_file(dir / "f", std::string("\x00\x00\x80\x3f\x00\x00\xa0\x7f", 8));
    xfile f = xfopen((dir / "f").c_str(), "rb");
    EXPECT_EQ(xfread_f32_within(f, 2.0f), 1.0f);
    EXPECT_EQ(catch_error_code([&] { xfread_f32_within(f, 2.0f); }), ERR_INVALID_DATA);
    // At the end of the file it raises as a short read does.
    EXPECT_EQ(catch_error_code([&] { xfread_f32_within(f, 2.0f); }), ERR_IO);
}
