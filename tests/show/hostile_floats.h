// Bit patterns that no sound file holds where a float or a double belongs,
// for the tables that plant each of them at every float of a file: NaNs of
// both kinds (a signalling one traps wherever it is compared or converted),
// infinities, and finite values far beyond any quantity's bound, up to the
// top of the range (which a length unit's factor of 1000 carries beyond it).
#pragma once

#include <cstdint>

struct hostile_float {
    const char *what;
    uint32_t f32;  // the pattern as a float
    uint64_t f64;  // the pattern as a double
};

inline constexpr hostile_float hostile_floats[] = {
    {"signalling NaN", 0x7fa00000u, 0x7ff4000000000000u},
    {"quiet NaN", 0xffc00000u, 0xfff8000000000000u},
    {"infinity", 0x7f800000u, 0x7ff0000000000000u},
    {"-infinity", 0xff800000u, 0xfff0000000000000u},
    {"1e30", 0x7149f2cau, 0x46293e5939a08ceau},
    {"-1e30", 0xf149f2cau, 0xc6293e5939a08ceau},
    {"3e38 or 1e308", 0x7f61b1e6u, 0x7fe1ccf385ebc8a0u},
};

// Values a sound file may hold in some places but not in others: 0 (a step
// or a cell), and a tiny one (1e-45 as a float, 1e-300 as a double).
inline constexpr hostile_float doubtful_floats[] = {
    {"0", 0u, 0u},
    {"tiny", 0x00000001u, 0x01a56e1fc2f8f359u},
};
