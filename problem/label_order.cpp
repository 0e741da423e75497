#include "problem/label_order.h"

#include <cmath>

// The upper-case form of a byte in code page 866 and whether it was folded:
// Latin a..z lose 0x20, Cyrillic 0xA0..0xAF lose 0x20 (to 0x80..0x8F) and
// 0xE0..0xEF lose 0x50 (to 0x90..0x9F). Every other byte stays as it is.
static int label_order_fold(unsigned char c, int *folded) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xA0 && c <= 0xAF)) {
        *folded = 1;
        return c - 0x20;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        *folded = 1;
        return c - 0x50;
    }
    *folded = 0;
    return c;
}

int16_t compare_names_cp866(const char *a, const char *b) {
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
    while (*pa != 0 && *pa == *pb) {
        pa++;
        pb++;
    }
    int fa = 0, fb = 0;
    int ca = label_order_fold(*pa, &fa);
    int cb = label_order_fold(*pb, &fb);
    return static_cast<int16_t>(2 * (ca - cb) - fb + fa);
}

int nearly_equal(double a, double b) { return std::fabs(a) * 1e-5 >= std::fabs(a - b) ? 1 : 0; }

double round_significant(double x, int16_t n) {
    if (x == 0.0) return 0.0;
    if (!std::isfinite(x)) return x;
    double p = std::pow(10.0, std::floor(std::log10(std::fabs(x))) - n + 1.0);
    if (x < 0.0) p = -p;
    if (p == 0.0 || !std::isfinite(p)) return x;
    return p * std::floor(x / p + 0.5);
}
