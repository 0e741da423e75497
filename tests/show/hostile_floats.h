// Bit patterns that no sound file holds where a float or a double belongs,
// for the tables that plant each of them at every float of a file: NaNs of
// both kinds (a signalling one traps wherever it is compared or converted),
// infinities, and finite values far beyond any quantity's bound, up to the
// top of the range (which a length unit's factor of 1000 carries beyond it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "lib/stream.h"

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

// Where the floats and doubles of a file lie, for planting the patterns.
struct planted_fields {
    std::vector<size_t> lengths, doubles;  // offsets of floats of lengths; of doubles
    std::vector<bool> double_is_length;    // per double: it holds a length
};

// Plants every pattern of both tables at every field of good in turn and
// calls check(bytes, must_refuse, what) on each copy: a hostile float at a
// length must be refused, and so must a hostile double that is not finite or
// is a length; the doubtful values only where the reader decides. Then every
// cut of good short of its whole length, each to be refused. Returns the first
// nonzero answer of check, 0 when every copy passed.
template <class Check>
int plant_every_pattern(const std::vector<uint8_t> &good, const planted_fields &fields,
                        Check &&check) {
    for (const hostile_float *table : {hostile_floats, doubtful_floats}) {
        const bool hostile = table == hostile_floats;
        const size_t n = hostile ? std::size(hostile_floats) : std::size(doubtful_floats);
        for (size_t h = 0; h < n; h++) {
            for (size_t at : fields.lengths) {
                std::vector<uint8_t> b = good;
                stream_put_u32(&b[at], table[h].f32);
                std::string what = "float at " + std::to_string(at) + " " + table[h].what;
                if (int r = check(b, hostile, what)) return r;
            }
            for (size_t k = 0; k < fields.doubles.size(); k++) {
                std::vector<uint8_t> b = good;
                stream_put_u64(&b[fields.doubles[k]], table[h].f64);
                bool nan_or_infinite =
                    (table[h].f64 & 0x7ff0000000000000u) == 0x7ff0000000000000u;
                bool refuse = hostile && (nan_or_infinite || fields.double_is_length[k]);
                std::string what =
                    "double at " + std::to_string(fields.doubles[k]) + " " + table[h].what;
                if (int r = check(b, refuse, what)) return r;
            }
        }
    }
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        if (int r = check(cut, true, "cut at " + std::to_string(n))) return r;
    }
    return 0;
}
