// Label-name order, near equality and significant-digit rounding.
#include "problem/label_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(LabelOrder, SortsWithoutRegardToCaseUpperFirst) {
    std::vector<std::string> names = {"b", "A", "a", "B"};
    std::sort(names.begin(), names.end(), [](const std::string &x, const std::string &y) {
        return compare_names_cp866(x.c_str(), y.c_str()) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "B", "b"}));
}

TEST(LabelOrder, PairsTable) {
    struct row {
        const char *a, *b;
        int expected;  // exact result
    } rows[] = {
        {"A", "A", 0},
        {"", "", 0},
        {"A", "a", -1},          // same letter, upper first
        {"a", "A", 1},
        {"a", "B", -1},          // 'A' - 'B' folded, a folded: 2 * -1 + 1
        {"ab", "a", 2 * ('B' - 0) + 1},  // a longer name after its prefix
        {"a", "ab", 2 * (0 - 'B') - 1},
        {"iron", "Iron", 1},
        {"x1", "X2", 1},         // the first difference decides, not the later digits
        {"\xA0", "\x80", 1},     // cp866 small a after capital A
        {"\x80", "\xA0", -1},
        {"\xE0", "\x90", 1},     // cp866 small r after capital R
        {"\xAF", "\x8F", 1},
        {"\xEF", "\x9F", 1},
        {"\xA0", "\x81", -1},    // small a before capital B
        {"\xB0", "\x90", 2 * (0xB0 - 0x90)},  // 0xB0 is not a letter: not folded
        {"[", "a", 2 * ('[' - 'A') - 1},      // '[' (0x5B) sorts after every folded Latin letter
    };
    for (const row &r : rows)
        EXPECT_EQ(compare_names_cp866(r.a, r.b), r.expected) << r.a << " / " << r.b;
}

TEST(LabelOrder, ZeroOnlyForIdenticalBytesAndAntisymmetric) {
    // Every pair of single bytes: 0 exactly when equal, and swapping flips the sign.
    for (int x = 1; x < 256; x++) {
        for (int y = 1; y < 256; y++) {
            char a[2] = {char(x), 0}, b[2] = {char(y), 0};
            int ab = compare_names_cp866(a, b), ba = compare_names_cp866(b, a);
            ASSERT_EQ(ab == 0, x == y) << x << " " << y;
            ASSERT_EQ(sign(ab), -sign(ba)) << x << " " << y;
        }
    }
}

TEST(LabelOrder, Cp866LowerCaseSortsNextToItsCapital) {
    // Capitals 0x80..0x9F, small letters 0xA0..0xAF and 0xE0..0xEF: each small
    // letter lies strictly between its capital and the next capital.
    for (int k = 0; k < 32; k++) {
        int capital = 0x80 + k;
        int small = k < 16 ? 0xA0 + k : 0xE0 + (k - 16);
        char c[2] = {char(capital), 0}, s[2] = {char(small), 0};
        EXPECT_LT(compare_names_cp866(c, s), 0) << k;
        if (k < 31) {
            char next[2] = {char(capital + 1), 0};
            EXPECT_LT(compare_names_cp866(s, next), 0) << k;
        }
    }
}

TEST(NearlyEqual, Table) {
    struct row {
        double a, b;
        int expected;
    } rows[] = {
        {0, 0, 1},          {0, 1e-300, 0},      {0, -1e-300, 0},
        {100000, 100001, 1}, {100001, 100000, 1}, {100000, 100001.5, 0},
        {1, 1.000009, 1},   {1, 1.0000101, 0},   {-1, -1.000009, 1},
        {1e-20, 0, 0},      {1e-20, 1.000001e-20, 1}, {NAN, NAN, 0},
    };
    for (const row &r : rows) EXPECT_EQ(nearly_equal(r.a, r.b), r.expected) << r.a << " " << r.b;
    // a is the reference: asymmetric near the edge of the tolerance
    EXPECT_EQ(nearly_equal(1.0, 1.0 + 1.00000005e-5), 0);
    EXPECT_EQ(nearly_equal(1.0 + 1.00000005e-5, 1.0), 1);
}

TEST(RoundSignificant, Table) {
    struct row {
        double x;
        int n;
        double expected;
    } rows[] = {
        {123456, 3, 123000},  {0.00123456, 2, 0.0012}, {-2.5, 1, -3},  {2.5, 1, 3},
        {0, 4, 0},            {999.96, 4, 1000},        {1, 1, 1},      {-0.0449, 2, -0.045},
        {7.25e-300, 2, 7.3e-300}, {1234.5, 10, 1234.5},
    };
    for (const row &r : rows) EXPECT_DOUBLE_EQ(round_significant(r.x, int16_t(r.n)), r.expected) << r.x;
    EXPECT_TRUE(std::isinf(round_significant(INFINITY, 3)));
    EXPECT_TRUE(std::isnan(round_significant(NAN, 3)));
    EXPECT_EQ(round_significant(5e-324, 30), 5e-324);  // the step underflows to 0
}
