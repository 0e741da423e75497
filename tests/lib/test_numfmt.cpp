// Number formatting and round numbers: the documented cases as tables, and a
// seeded property test of the formatter over many magnitudes, widths and digit
// counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "lib/numfmt.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

}  // namespace

// A value that cannot be shown fills the field with asterisks, as many as the width without its
// sign: "-0.5" needs four characters, so width 3 gives "***". NaN and the infinities do the same,
// and width 0 leaves an empty string.
TEST(FormatDoubleInWidth, Cases) {
    struct row {
        double value;
        int width, digits;
        const char *want;
    } rows[] = {
        {0.5, 8, 0, "     0.5"},
        {-1234.5, 10, 0, "   -1234.5"},
        {0.0000001, 8, 0, "   1.e-7"},  // the point stays after a single digit
        {123456, 3, 0, "***"},
        {2, 4, -3, "2.00"},  // keep-digits mode fits exactly
        {0, 5, 0, "    0"},
        {0.5, -8, 0, "0.5"},  // a negative width: the same without the padding
        {-1234.5, -10, 0, "-1234.5"},
        {0.0000001, -8, 0, "1.e-7"},
        {123456, -3, 0, "***"},
        {0, -5, -3, "0.00"},
        {-0.0, 4, 0, "   0"},
        {12345, 5, -5, "12345"},  // the point of "12345." is dropped to fit
        {100, 6, -3, "  100."},
        {12345, 5, 0, "12345"},
        {12345, 4, 0, "****"},  // not even "1.e+4" fits
        {123456789, 9, 0, "1.2346e+8"},
        {99999999.5, 12, 0, "       1.e+8"},  // rounding carries into a new digit
        {1e100, 8, 0, " 1.e+100"},
        {-2.5e-12, 10, 3, "  -2.5e-12"},
        {0.0001, 8, 0, "  0.0001"},
        {0.00001, 8, 0, " 0.00001"},
        {0.000001, 8, 0, "   1.e-6"},
        {3.14159265, -12, 6, "3.14159"},
        {1234.5678, -12, 6, "1234.57"},
        {-0.5, 3, 0, "***"},
        {1.5e12, 0, 0, ""},  // no room at all
        {NaN, 5, 0, "*****"},
        {Inf, -3, 0, "***"},
        {-Inf, 2, -4, "**"},
        {1.0 / 3, -30, -25, "3.3333333333333331e-1"},  // 17 digits at most, the last too far down
    };
    for (const row &r : rows) {
        EXPECT_EQ(format_double_in_width(r.value, r.width, r.digits), r.want)
            << r.value << " width " << r.width << " digits " << r.digits;
    }
}

// The place value 10^q of the last significant digit shown in a result, or
// false when the text is no number the formatter writes.
static bool last_digit_place(const std::string &text, int *q, bool *all_zero) {
    size_t at = 0;
    if (at < text.size() && text[at] == '-') at++;
    // The digits are kept as text because the place value comes from counting characters.
    // "1.2346e+8" has four fraction digits and exponent 8, so q is 4 and its last digit is worth
    // 10^4.
    std::string integer, fraction;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) integer += text[at++];
    bool has_point = at < text.size() && text[at] == '.';
    if (has_point) {
        at++;
        while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])))
            fraction += text[at++];
    }
    int exponent = 0;
    // atoi accepts the sign after the 'e', so "e+8" gives 8 and "e-7" gives -7.
    if (at < text.size() && text[at] == 'e') exponent = std::atoi(text.c_str() + at + 1);
    // A field of asterisks ends here, with q and all_zero left unset.
    if (integer.empty()) return false;
    *all_zero = (integer + fraction).find_first_not_of('0') == std::string::npos;
    if (!fraction.empty()) {
        *q = exponent - static_cast<int>(fraction.size());  // digits after a point all count
    } else {
        // For "1200" the last non-zero digit is at index 1 of 4, so q is 2 and the value may be
        // off by up to 50. "1.e-7" also comes this way, since nothing follows its point, and gives
        // -7.
        size_t last = integer.find_last_not_of('0');
        // Zeros that end a whole number may be padding: the last non-zero digit counts.
        *q = exponent +
             (last == std::string::npos ? 0 : static_cast<int>(integer.size() - 1 - last));
    }
    return true;
}

// Each random value is formatted, checked for field width and blanks, then read back and compared
// with the original to within half a unit of the last digit shown.
TEST(FormatDoubleInWidth, SeededPropertiesOfWidthAndValue) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-16, 16), width_d(-22, 22), digits_d(-12, 12);
    int checked_values = 0;
    for (int i = 0; i < 40000; i++) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (i % 7 == 0) v = std::round(v);  // whole numbers, zeros among them
        // Zero is set before the sign flip, so some of these cases become -0.0, which must print
        // as a plain "0" when digits is not negative.
        if (i % 13 == 0) v = 0;
        if (rng() & 1) v = -v;
        int width = width_d(rng), digits = digits_d(rng);
        std::string s = format_double_in_width(v, width, digits);
        SCOPED_TRACE(testing::Message()
                     << v << " width " << width << " digits " << digits << " -> \"" << s << "\"");
        size_t field = static_cast<size_t>(std::abs(width));
        if (width > 0) {
            ASSERT_EQ(s.size(), field);
        } else {
            ASSERT_LE(s.size(), field);
        }
        // Overflowed fields hold no number to read back. The empty string of width 0 passes this
        // test too, so the checks below never see it.
        if (s.size() == field && s.find_first_not_of('*') == std::string::npos) continue;

        // Blanks only in front, and only in a right-aligned field.
        size_t lead = s.find_first_not_of(' ');
        ASSERT_NE(lead, std::string::npos);
        if (width <= 0) {
            ASSERT_EQ(lead, 0u);
        }
        std::string number = s.substr(lead);
        ASSERT_EQ(number.find(' '), std::string::npos);

        char *end = nullptr;
        double parsed = std::strtod(number.c_str(), &end);
        // The whole text must parse, so stray characters after the number fail here;
        // last_digit_place does not look for them.
        ASSERT_EQ(*end, '\0');
        int q = 0;
        bool all_zero = false;
        ASSERT_TRUE(last_digit_place(number, &q, &all_zero));
        if (all_zero) {
            // A non-zero value must never be shown as zero, however narrow the field.
            ASSERT_EQ(v, 0);
            // With negative digits a zero may carry padding, such as "0.00" for -3, so the text is
            // compared with itself and just its value counts.
            ASSERT_EQ(number, digits < 0 ? number : "0");
        } else {
            // Correct rounding errs by at most half the last place: "3.14" has q = -2, which
            // allows 0.005. The factor 1 + 1e-9 leaves room for ties and for pow, and the last
            // term covers double rounding when many digits are shown.
            double tolerance = 0.5 * std::pow(10.0, q) * (1 + 1e-9) + std::fabs(v) * 1e-15;
            ASSERT_LE(std::fabs(parsed - v), tolerance);
        }
        checked_values++;
    }
    // Without this count, a formatter that returned nothing but asterisks would skip every value
    // check and still pass.
    EXPECT_GT(checked_values, 20000);  // most fields hold a number
}

TEST(FillChars, WritesCountCopies) {
    char buf[8] = "abcdefg";
    // The result points just past the last character written, and no terminator is added: the 'e'
    // at buf + 4 must survive.
    EXPECT_EQ(fill_chars(buf + 1, '*', 3), buf + 4);
    EXPECT_STREQ(buf, "a***efg");
    EXPECT_EQ(fill_chars(buf, 'x', 0), buf);
}

// Up and down follow the number line, not the magnitude: -3 goes up to -2 and down to -5. Exact
// powers of ten must map to themselves, and 3e-310 lies below the smallest normal double.
TEST(NiceNumbers, Cases) {
    struct row {
        double (*f)(double);
        const char *name;
        double x, want;
    } rows[] = {
        {nice_ceil, "nice_ceil", 0.023, 0.05},
        {nice_ceil, "nice_ceil", 7, 10},
        {nice_ceil, "nice_ceil", 10, 10},
        {nice_ceil, "nice_ceil", -3, -2},
        {nice_ceil, "nice_ceil", 2, 2},
        {nice_ceil, "nice_ceil", 1000, 1000},
        {nice_ceil, "nice_ceil", 1e-300, 1e-300},
        {nice_ceil, "nice_ceil", 0, 0},
        {nice_floor, "nice_floor", 0.023, 0.02},
        {nice_floor, "nice_floor", 7, 5},
        {nice_floor, "nice_floor", -3, -5},
        {nice_floor, "nice_floor", 1000, 1000},
        {nice_floor, "nice_floor", 0.001, 0.001},
        {nice_floor, "nice_floor", 3e-310, 2e-310},
        {nice_round, "nice_round", 1.4, 1},
        {nice_round, "nice_round", 1.5, 2},
        {nice_round, "nice_round", 3.2, 5},
        {nice_round, "nice_round", 7.1, 10},
        {nice_round, "nice_round", -0.035, -0.05},
        {nice_round, "nice_round", 0, 0},
        {round_one_digit, "round_one_digit", 0.0347, 0.03},
        {round_one_digit, "round_one_digit", 96, 100},
        {round_one_digit, "round_one_digit", -0.0347, -0.03},
        {round_one_digit, "round_one_digit", 0, 0},
    };
    for (const row &r : rows) EXPECT_DOUBLE_EQ(r.f(r.x), r.want) << r.name << "(" << r.x << ")";

    // Non-finite input comes back unchanged.
    for (double (*f)(double) : {nice_ceil, nice_floor, nice_round, round_one_digit}) {
        // NaN compares unequal even to itself, so it needs isnan where the infinities can use
        // EXPECT_EQ.
        EXPECT_TRUE(std::isnan(f(NaN)));
        EXPECT_EQ(f(Inf), Inf);
        EXPECT_EQ(f(-Inf), -Inf);
    }
}

TEST(NiceNumbers, ResultsAreOneTwoOrFiveTimesAPowerOfTen) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-200, 200);
    for (int i = 0; i < 5000; i++) {
        double x = mantissa(rng) * std::pow(10.0, exponent(rng));
        double up = nice_ceil(x), down = nice_floor(x), near = nice_round(x);
        EXPECT_GE(up, x);
        EXPECT_LE(down, x);
        // Neighbours in the 1, 2, 5 series are at most a factor of 2.5 apart, so 5 is a loose
        // bound that still catches one result landing a decade too far out.
        EXPECT_LE(up, 5 * down * (1 + 1e-12)) << x;
        for (double r : {up, down, near}) {
            // The small term keeps a power of ten in its own decade: if log10 of 1000 came out
            // just under 3, floor would give 2 and m would be 10 instead of 1.
            double m = r / std::pow(10.0, std::floor(std::log10(r) + 1e-12));
            EXPECT_TRUE(std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 ||
                        std::fabs(m - 5) < 1e-9)
                << x << " -> " << r;
        }
    }
}

// 0.26 / 0.1 rounds to 3 steps, and 3 * 0.1 is 0.30000000000000004 in doubles. 1e300 / 1e-300
// overflows, and x must then come back unchanged, as it does for a zero, NaN or infinite step.
TEST(RoundToStep, SnapsAndLeavesValuesAloneForAZeroStep) {
    struct row {
        double x, step, want;
    } rows[] = {
        {7, 5, 5}, {7.5, 5, 10}, {-7.6, 5, -10}, {0.26, 0.1, 0.30000000000000004},
        {3, 0, 3}, {3, NaN, 3},  {3, Inf, 3},    {1e300, 1e-300, 1e300},
    };
    for (const row &r : rows) EXPECT_DOUBLE_EQ(round_to_step(r.x, r.step), r.want) << r.x;
    EXPECT_TRUE(std::isnan(round_to_step(NaN, 1)));
}

TEST(Angles, PolarAngleAndSigns) {
    EXPECT_NEAR(polar_angle(0, -1), 3 * M_PI / 2, 1e-13);
    EXPECT_EQ(polar_angle(1, 0), 0);
    EXPECT_NEAR(polar_angle(-1, 0), M_PI, 1e-15);
    // The expected turn, 6.28318530717958, is about 6.5e-15 short of 2 pi. With a tolerance of
    // 1e-15, adding 2 * M_PI to a negative angle would fail here.
    EXPECT_NEAR(polar_angle(1, -1e-9), 6.28318530717958 - 1e-9, 1e-15);  // just below a turn
    // Added to a full 2 * M_PI, an angle this small would be lost in rounding and give exactly 2
    // pi, outside the half-open range.
    EXPECT_LT(polar_angle(1, -1e-300), 2 * M_PI);
    EXPECT_EQ(sign_of(-2.5), -1);
    EXPECT_EQ(sign_of(0.0), 0);
    EXPECT_EQ(sign_of(-0.0), 0);
    EXPECT_EQ(sign_of(1e-300), 1);
    // NaN is neither above nor below zero, so it counts as having no sign.
    EXPECT_EQ(sign_of(NaN), 0);
    EXPECT_EQ(max_of(1, 2), 2);
    EXPECT_EQ(max_of(-1, -2), -1);
}
