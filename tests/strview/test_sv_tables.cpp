// STRVIEW's table files: the fifteen-column header, and rows written by the
// Values command read back against the values at the same points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "show/show_state.h"
#include "show/table.h"
#include "strview/sv_commands.h"
#include "strview/sv_records.h"
#include "strview/sv_table.h"
#include "show_chain.h"
#include "sv_harness.h"

namespace {

// A file that cannot be opened gives no lines, so the count check in the test stops it before a
// line is indexed.
std::vector<std::string> read_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Reading stops at the first word that is not a number, so a malformed row comes back short and
// fails the fifteen-value check.
std::vector<double> numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    return row;
}

// Entry c is the index in point_record13::q of the value in table column c + 2, after x and y.
// Column 5, for example, holds q[8]. Each index from 0 to 12 appears once.
const int column_order[13] = {0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1, 3, 4};

}  // namespace

// Row by row: x, y and the thirteen display types in the column order, each
// equal to STRVIEW's value at the point to the four digits written.
void expect_row_matches(const std::vector<double> &row, double x, double y) {
    // The row must be full before it is indexed. A failure here leaves this function only, so the
    // caller still checks the remaining rows.
    ASSERT_EQ(row.size(), 15u);
    point_record13 p{};
    ASSERT_EQ(sv_values_at_point(x, y, &p), 1);
    // Rounding to four significant digits shifts a value by at most 5e-4 of itself, as when 1.0005
    // is written with 1.000. The 1e-12 leaves room where the expected value is zero.
    EXPECT_NEAR(row[0], x, 5e-4 * std::abs(x) + 1e-12);
    EXPECT_NEAR(row[1], y, 5e-4 * std::abs(y) + 1e-12);
    for (int c = 0; c < 13; c++) {
        double want = p.q[column_order[c]];
        EXPECT_NEAR(row[size_t(c + 2)], want, 5e-4 * std::abs(want) + 1e-12) << c;
    }
}

TEST(StrviewTables, ValuesWritesFifteenColumnRowsUnderItsHeader) {
    fx_dir dir, out;
    const std::string name = out.path + "/values.tbl";
    const double points[3][2] = {{0.3, 0.2}, {1.1, 0.55}, {1.9, 0.9}};
    // The script must follow the order of the calls below: first the file name, then the points,
    // then Esc to end the command.
    std::string events = "text \"" + name + "\"\nkey Enter\n";
    for (const auto &pt : points) events += typed_point(pt[0], pt[1]);
    events += typed_point(3.0, 0.5);  // outside: no row
    events += "key Esc\n";
    // u = (1e-3 + 1e-3 x, 1e-4 x + 2e-4 y).
    sv_load_plate(dir, events, {1e-3, 0}, 1e-3, 0, 1e-4, 2e-4);
    std::string none;
    ASSERT_EQ(open_table_file(TABLE_VALUES, none, 2), 1);
    sv_point_values();
    close_table_file(TABLE_VALUES);

    std::vector<std::string> v = read_lines(name);
    ASSERT_EQ(v.size(), 5u + 3u);
    EXPECT_EQ(v[0], "");
    // Fifteen columns of 13 characters make 195.
    for (int i = 1; i <= 3; i++) EXPECT_EQ(v[size_t(i)].size(), 195u) << i;
    EXPECT_EQ(v[1].substr(0, 26), " ----- Co-ordinates ----- ");
    // Group headings span whole columns: 26 is the two coordinates, 39 the next three columns, and
    // 143 is 11 * 13, where the last four begin.
    EXPECT_EQ(v[1].substr(26, 39), " ----------- Displacement ------------ ");
    EXPECT_EQ(v[1].substr(143, 52), " ---------------- Failure Criteria ---------------- ");
    EXPECT_EQ(v[2].substr(26, 39), "      Modulus        Components        ");
    EXPECT_EQ(v[2].substr(143), "    von Mises       Tresca         Mohr       Prager");
    EXPECT_EQ(v[3].substr(0, 26), "        x (m)        y (m)");
    // Titles are right-aligned in 13 characters and cut when longer. A six-character title gets
    // seven spaces; the min keeps the unsigned padding count from wrapping below zero.
    for (int c = 0; c < 13; c++)
        EXPECT_EQ(v[3].substr(size_t(26 + 13 * c), 13),
                  std::string(13 - std::min<size_t>(13, table_column_title(column_order[c])
                                                             .size()),
                              ' ') +
                      table_column_title(column_order[c]).substr(0, 13))
            << c;
    EXPECT_NE(v[3].find("       Ux (m)"), std::string::npos);
    EXPECT_EQ(v[4], "");
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        expect_row_matches(numbers(v[size_t(5 + k)]), points[k][0], points[k][1]);
    }
}
