#include "lib/float_bits.h"

#include <cstring>

#include "lib/error.h"

static constexpr uint32_t FLOAT_MAGNITUDE_MASK = 0x7fffffffu;
static constexpr uint32_t FLOAT_EXPONENT_MASK = 0x7f800000u;
static constexpr uint64_t DOUBLE_MAGNITUDE_MASK = 0x7fffffffffffffffu;

uint32_t float_bits_of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float float_from_bits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool float_bits_finite(uint32_t bits) {
    return (bits & FLOAT_EXPONENT_MASK) != FLOAT_EXPONENT_MASK;
}

bool float_bits_within(uint32_t bits, float bound) {
    // For floats that are not NaNs the magnitude bits order as the magnitudes
    // do, and every NaN's magnitude bits lie above an infinity's, so one
    // unsigned comparison decides both.
    return (bits & FLOAT_MAGNITUDE_MASK) <= (float_bits_of(bound) & FLOAT_MAGNITUDE_MASK);
}

float float_get_within(const uint8_t *p, float bound) {
    uint32_t bits = stream_get_u32(p);
    if (!float_bits_within(bits, bound)) raise_error_code(ERR_INVALID_DATA);
    return float_from_bits(bits);
}

float xfread_f32_within(xfile &f, float bound) {
    uint32_t bits = xfread_u32(f);
    if (!float_bits_within(bits, bound)) raise_error_code(ERR_INVALID_DATA);
    return float_from_bits(bits);
}

bool double_bits_within(uint64_t bits, double bound) {
    // As for floats: one unsigned comparison of the magnitude bits.
    uint64_t bound_bits;
    std::memcpy(&bound_bits, &bound, sizeof bound_bits);
    return (bits & DOUBLE_MAGNITUDE_MASK) <= (bound_bits & DOUBLE_MAGNITUDE_MASK);
}

double double_get_within(const uint8_t *p, double bound) {
    uint64_t bits = stream_get_u64(p);
    if (!double_bits_within(bits, bound)) raise_error_code(ERR_INVALID_DATA);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
