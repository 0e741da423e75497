// The summary's text layout (the measuring pass): lines per problem, words
// wrapped at the text width, a word longer than a line cut.
#include <gtest/gtest.h>

#include "shell/shell_state.h"
#include "shell/summary.h"

namespace {

struct summary_case {
    summary_case() {
        problem_init(shell().problem, nullptr);
        shell().problem.path = "/w/coax.pbm";
        shell().problem.model_name = "/w/coax.mod";
        shell().problem.data_name = "/w/coax.des";
    }
    ~summary_case() { problem_init(shell().problem, nullptr); }
};

}  // namespace

TEST(Summary, LinesOfEachProblemKind) {
    summary_case c;
    problem_state &p = shell().problem;
    // Title, a blank line, the kind, three files, precision, length units.
    EXPECT_EQ(summary_line_count(50), 8);
    p.header.type = PROBLEM_HEAT_DYNAMICS;  // four time parameters more
    EXPECT_EQ(summary_line_count(50), 12);
}

TEST(Summary, WordsWrapAndLongWordsAreCut) {
    summary_case c;
    problem_state &p = shell().problem;
    p.path = "/w/" + std::string(45, 'n') + ".pbm";  // a 49-character name
    EXPECT_EQ(summary_line_count(80), 8);
    // At 20 characters: "Problem Description:" fills a line, the 52-character
    // path is cut into 20 + 20 + 12; the kind takes two lines; each file line
    // (its label padded to 20) puts the name on a line of its own.
    EXPECT_EQ(summary_line_count(20), 4 + 1 + 2 + 2 * 3 + 2);
    // Any width works, down to one character a line.
    for (int w : {1, 2, 3, 7}) EXPECT_GT(summary_line_count(w), 8) << w;
}
