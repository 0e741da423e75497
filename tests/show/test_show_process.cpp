// SHOW.OVL as a process, alone, headless: its argument, token and screen
// checks, its fatal messages, the exit question, the settings it writes back.
#include <gtest/gtest.h>

#include <cstdio>

#include "show_fixture.h"
#include "show_process.h"

namespace {

fx_problem square_problem() {
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0, 8.8541878128e-12f));
    return p;
}

const char *const leave = "key Esc\nkey Enter\n";  // Esc at the menu, OK to exit

}  // namespace

TEST(ShowProcess, ArgumentTokenAndScreen) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    EXPECT_EQ(sp.run_alone({}).status, 1);
    EXPECT_EQ(sp.run_alone({"0000:0000"}).status, 1);
    EXPECT_EQ(sp.run_alone({"#12"}).status, 1);
    EXPECT_EQ(sp.run_alone({"#0003:0000"}).status, 1);  // no block on that descriptor
    EXPECT_EQ(sp.run("SHOW.OVL", leave, BLOCK_TOKEN_BAD).status, 8);
    EXPECT_EQ(sp.run("SHOW.OVL", leave, BLOCK_TOKEN_NONE).status, 8);
    sp.settings("sq.pbm", "zz");
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 6);
    sp.settings("sq.pbm");
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 0);
}

TEST(ShowProcess, FatalMessagesGoToTheBlock) {
    show_process sp;
    fx_problem p = square_problem();
    fx_files f = sp.problem(p, "sq", false);
    write_text_file(sp.path("karvo.ini"), "[karvo]\nColorTable=\n");
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "No problem descriptor specified");
    sp.settings("");
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "No problem descriptor specified");
    sp.settings("none.pbm");
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "Unable to open file " + sp.path("none.pbm"));
    sp.settings("sq.pbm");
    std::rename(f.res.c_str(), sp.path("away").c_str());
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "Unable to open file " + f.res);
    p.results = FX_RESULTS_PLAIN;
    sp.problem(p, "sq", false);
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), f.res + ": invalid file format");
    std::remove(f.mod.c_str());
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), "Unable to open file " + f.mod);
    // Out of memory: a budget too small for the model's arrays.
    sp.problem(square_problem(), "sq", false);
    EXPECT_EQ(sp.run("SHOW.OVL", leave, BLOCK_TOKEN_OK, {"KARVOMEM=64"}).status, 0);
}

TEST(ShowProcess, ExitQuestionAndColorTable) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    sp.settings("sq.pbm", "c");
    // Cancel once (Right, Enter), then Exit from the menu item and OK.
    run_result r = sp.run("SHOW.OVL", "key Esc\nkey Right Enter\nkey x\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> boxes = sp.trace_lines("message");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Exit to the KARVO Shell?");
    EXPECT_NE(read_text_file(sp.path("karvo.ini")).find("ColorTable=c"), std::string::npos);
    EXPECT_NE(read_text_file(sp.path("karvo.ini")).find("Problem=sq.pbm"), std::string::npos);
}

TEST(ShowProcess, EscWhileLoadingEndsWithoutAMessage) {
    show_process sp;
    fx_problem p;
    p.nx = p.ny = 8;
    p.cells.assign(64, 0);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) p.cells[size_t(j * 8 + i)] = i / 2;
    for (int r = 0; r < 4; r++) p.regions.push_back(fx_linear_region("m" + std::to_string(r), 0, 1, 0, 1.0f + r));
    sp.problem(p, "many", false);
    run_result r = sp.run("SHOW.OVL", "wait 0\nkey Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Loading cancelled");
    EXPECT_TRUE(sp.trace_lines("message").empty());
}
