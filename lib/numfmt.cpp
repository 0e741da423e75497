#include "lib/numfmt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Significant digits beyond 17 say nothing more about a double.
static const int NUMFMT_MAX_DIGITS = 17;

// The stored angle of a full turn, a little short of 2 pi.
static const double NUMFMT_FULL_TURN = 6.28318530717958;

// A decimal conversion: the value is 0.d1d2d3... times 10^point.
struct numfmt_digits {
    std::string digits;  // exactly the requested count, correctly rounded
    int point;           // decimal-point position
    int significant;     // digits left after removing trailing zeros (1 for zero)
};

// Converts magnitude (finite, >= 0) to count significant digits (1..17), as
// the classic ecvt does; a zero gives count zeros with point 1.
static numfmt_digits numfmt_ecvt(double magnitude, int count) {
    numfmt_digits r;
    if (magnitude == 0) {
        r.digits.assign(static_cast<size_t>(count), '0');
        r.point = 1;
        r.significant = 1;
        return r;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", count - 1, magnitude);
    const char *c = buf;
    for (; *c != 'e'; c++)
        if (*c != '.') r.digits += *c;
    r.point = std::atoi(c + 1) + 1;
    size_t n = r.digits.find_last_not_of('0');
    r.significant = static_cast<int>(n) + 1;
    return r;
}

std::string format_double_in_width(double value, int width, int digits) {
    width = std::clamp(width, -32768, 32767);
    digits = std::clamp(digits, -32768, 32767);
    const int field = width < 0 ? -width : width;
    if (!std::isfinite(value)) return std::string(static_cast<size_t>(field), '*');

    bool keep = digits < 0;  // keep-digits mode; trim mode otherwise
    int count = std::min(digits == 0 ? 7 : std::abs(digits), NUMFMT_MAX_DIGITS);
    const bool negative = value < 0;  // -0 is formatted as 0
    const double magnitude = std::fabs(value);
    const int sign_chars = negative ? 1 : 0;

    for (;;) {
        numfmt_digits d = numfmt_ecvt(magnitude, count);
        const int p = d.point, n = d.significant;
        if (!keep) d.digits.resize(static_cast<size_t>(n));
        const int c = keep ? count : n;  // digits to show
        const std::string &s = d.digits;

        // Fixed notation.
        const bool point_in_fixed = keep || p < c;
        const int fixed_len = p < 1 ? c - p + 2 : std::max(p, c) + (point_in_fixed ? 1 : 0);
        int room = field - fixed_len - sign_chars;
        if (room >= 0 && p >= -4 && p <= 8 && p - n >= -8 && p - n <= 7) {
            std::string out(static_cast<size_t>(width > 0 ? room : 0), ' ');
            if (negative) out += '-';
            if (p < 1) {
                out += "0.";
                out.append(static_cast<size_t>(-p), '0');
                out += s;
            } else {
                for (int i = 0; i < p; i++) out += i < c ? s[static_cast<size_t>(i)] : '0';
                if (point_in_fixed) out += '.';
                if (p < c) out += s.substr(static_cast<size_t>(p));
            }
            return out;
        }
        // One character too many only for the point of a whole number: drop it.
        if (room == -1 && keep && p >= c) {
            keep = false;
            count = c;
            continue;
        }

        // Exponent notation: d.ddde+x.
        const int e = p - 1;
        const int e_digits = (e > -10 && e < 10) ? 1 : (e > -100 && e < 100) ? 2 : 3;
        room = field - c - e_digits - sign_chars - 3;
        if (room >= 0) {
            std::string out(static_cast<size_t>(width > 0 ? room : 0), ' ');
            if (negative) out += '-';
            out += s[0];
            out += '.';
            out += s.substr(1);
            char exponent[16];
            std::snprintf(exponent, sizeof exponent, "e%+02d", e);
            out += exponent;
            return out;
        }
        count = c - 1;
        if (count <= 0) return std::string(static_cast<size_t>(field), '*');
    }
}

char *fill_chars(char *out, char c, int count) {
    for (int i = 0; i < count; i++) *out++ = c;
    return out;
}

double polar_angle(double x, double y) {
    double a = std::atan2(y, x);
    return a < 0 ? a + NUMFMT_FULL_TURN : a;
}

int sign_of(double x) {
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

double max_of(double a, double b) {
    return b > a ? b : a;
}

// m times 10^k, scaled in steps so that neither a tiny m nor a large |k|
// overflows on the way; division for negative k keeps results such as 0.05
// the nearest double to the decimal.
static double numfmt_scale(double m, int k) {
    while (k > 300) {
        m *= 1e300;
        k -= 300;
    }
    while (k < -300) {
        m /= 1e300;
        k += 300;
    }
    return k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k);
}

// For a finite a > 0: k and f with a = f times 10^k and 1 <= f < 10, or, with
// upper_closed, 1 < f <= 10. Corrects the rounding of log10 near powers of ten.
static double numfmt_mantissa(double a, int *k, bool upper_closed) {
    double l = std::log10(a);
    *k = upper_closed ? static_cast<int>(std::ceil(l)) - 1 : static_cast<int>(std::floor(l));
    double f = numfmt_scale(a, -*k);
    for (int guard = 0; guard < 4; guard++) {
        if (upper_closed ? f > 10 : f >= 10) {
            ++*k;
        } else if (upper_closed ? f <= 1 : f < 1) {
            --*k;
        } else {
            break;
        }
        f = numfmt_scale(a, -*k);
    }
    return f;
}

double nice_ceil(double x) {
    if (!std::isfinite(x) || x == 0) return x == 0 ? 0 : x;
    if (x < 0) return -nice_floor(-x);
    int k;
    double h = numfmt_mantissa(x, &k, true);
    return numfmt_scale(h <= 2 ? 2 : h <= 5 ? 5 : 10, k);
}

double nice_floor(double x) {
    if (!std::isfinite(x) || x == 0) return x == 0 ? 0 : x;
    if (x < 0) return -nice_ceil(-x);
    int k;
    double h = numfmt_mantissa(x, &k, false);
    return numfmt_scale(h < 2 ? 1 : h < 5 ? 2 : 5, k);
}

double nice_round(double x) {
    if (!std::isfinite(x) || x == 0) return x == 0 ? 0 : x;
    int k;
    double f = numfmt_mantissa(std::fabs(x), &k, false);
    double m = f < 1.41421356 ? 1 : f < 3.16227766 ? 2 : f < 7.07106781 ? 5 : 10;
    return x < 0 ? -numfmt_scale(m, k) : numfmt_scale(m, k);
}

double round_one_digit(double x) {
    if (!std::isfinite(x) || x == 0) return x == 0 ? 0 : x;
    int k;
    double f = numfmt_mantissa(std::fabs(x), &k, false);
    double r = numfmt_scale(std::floor(f + 0.5), k);
    return x < 0 ? -r : r;
}

double round_to_step(double x, double step) {
    if (!std::isfinite(x) || !std::isfinite(step) || step == 0) return x;
    double r = std::floor(x / step + 0.5) * step;
    return std::isfinite(r) ? r : x;
}
