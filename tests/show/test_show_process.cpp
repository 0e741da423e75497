// SHOW.OVL as a process, alone, headless: its argument, token and screen
// checks, its fatal messages, the exit question, the settings it writes back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// An n by n grid in four materials, in vertical bands.
fx_problem banded_problem(int n) {
    fx_problem p;
    p.nx = p.ny = n;
    p.cells.assign(size_t(n * n), 0);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) p.cells[size_t(j * n + i)] = i / (n / 4);
    for (int r = 0; r < 4; r++)
        p.regions.push_back(fx_linear_region("m" + std::to_string(r), 0, 1, 0, 1.0f + r));
    return p;
}

}  // namespace

TEST(ShowProcess, ArgumentTokenAndScreen) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    EXPECT_EQ(sp.run_alone({}).status, 1);
    EXPECT_EQ(sp.run_alone({"0000:0000"}).status, 1);
    EXPECT_EQ(sp.run_alone({"#12"}).status, 1);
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
    sp.problem(banded_problem(8), "many", false);
    run_result r = sp.run("SHOW.OVL", "wait 0\nkey Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Loading cancelled");
    EXPECT_TRUE(sp.trace_lines("message").empty());
}

// The main menu: Cancel on the exit question brings the previous choice back
// highlighted; Scaling is greyed without layers and Legend without the colour
// map; a point outside the field says so; the Legend command.
TEST(ShowProcess, MainMenuRules) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    // View, Esc (nothing changed); Esc at the menu, Cancel: the View item is
    // highlighted again (its help on the status line).
    run_result r =
        sp.run("SHOW.OVL", "key v\nkey Esc\nkey Esc\nkey Right Enter\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    std::vector<std::string> after_cancel;
    bool seen = false;
    for (const std::string &s : status) {
        if (s == "\"Cancel\" button overrules exit to the KARVO Shell")
            seen = true;
        else if (seen)
            after_cancel.push_back(s);
    }
    ASSERT_FALSE(after_cancel.empty());
    EXPECT_EQ(after_cancel.front(), "Enter view setting submenu");

    // Equal-value lines off: no layer. 's' and 'l' choose nothing (greyed);
    // Values at a point outside the field.
    r = sp.run(
        "SHOW.OVL",
        "key v\nkey e\nkey Esc\nkey s\nkey l\nkey a\nkey Tab\ntext \"3\"\nkey Tab\ntext \"3\"\n"
        "key Enter\nkey Esc\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    status = sp.trace_lines("status");
    EXPECT_EQ(std::count(status.begin(), status.end(), "!No field calculated here. Try again"), 1);
    for (const std::string &s : status) EXPECT_EQ(s.rfind("Editing ", 0), std::string::npos) << s;

    // The colour map on, then Legend: a key ends it.
    r = sp.run(
        "SHOW.OVL",
        "key v\nkey c\nkey Esc\nkey Enter\nkey l\nshot legend\nkey Enter\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    status = sp.trace_lines("status");
    EXPECT_NE(std::find(status.begin(), status.end(), "Press any key to continue"), status.end());
}

// Options, Colors: the Default scheme chosen writes an empty ColorTable.
TEST(ShowProcess, DefaultSchemeWritesAnEmptyColorTable) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    sp.settings("sq.pbm", "c");
    run_result r = sp.run("SHOW.OVL", "key o\nkey c\nkey Alt-d\nkey Enter\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ini = read_text_file(sp.path("karvo.ini"));
    EXPECT_NE(ini.find("ColorTable=\n"), std::string::npos) << ini;
}

// Options, Open Table: the Values command writes a row per point; Close Table
// says so; the file holds the header and the row.
TEST(ShowProcess, ValuesTableOpenedAndClosedFromOptions) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    std::string table = sp.path("points.tbl");
    run_result r = sp.run("SHOW.OVL", "key o\nkey t\ntext \"" + table +
                                          "\"\nkey Enter\nkey a\nkey Tab\ntext \"0.5\"\n"
                                          "key Tab\ntext \"0.25\"\nkey Enter\nkey Esc\n"
                                          "key o\nkey t\n"
                                          // Again, appended: the box names the file by
                                          // its last component.
                                          "key o\nkey t\ntext \"" + table +
                                          "\"\nkey Enter\nkey Tab\nkey Enter\nkey a\n"
                                          "key Tab\ntext \"0.75\"\n"
                                          "key Tab\ntext \"0.5\"\nkey Enter\nkey Esc\n"
                                          "key o\nkey t\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    EXPECT_NE(std::find(status.begin(), status.end(), "$Table file points.tbl now closed"),
              status.end());
    std::string text = read_text_file(table);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 7u) << text;  // one header, two rows
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[4], "");
    const double at[2][2] = {{0.5, 0.25}, {0.75, 0.5}};
    for (int k = 0; k < 2; k++) {
        double x, y, u;
        ASSERT_EQ(std::sscanf(lines[size_t(5 + k)].c_str(), "%lf %lf %lf", &x, &y, &u), 3);
        EXPECT_DOUBLE_EQ(x, at[k][0]);
        EXPECT_DOUBLE_EQ(y, at[k][1]);
        EXPECT_NEAR(u, at[k][0], 1e-4);  // U = x
    }
    std::vector<std::string> boxes = sp.trace_lines("message");
    ASSERT_EQ(boxes.size(), 2u);  // the file exists; then the exit question
    EXPECT_EQ(boxes[0], "File points.tbl already exists");
}

// Zoom: a rectangle dragged in the drawing window becomes the view (with its
// frame in the side window); Default brings back the first picture.
TEST(ShowProcess, ZoomDragAndDefault) {
    show_process sp;
    sp.problem(fx_coax_problem(0.01, 0.03, 100, 8, 12, 8.8541878128e-12f), "coax", false);
    run_result r =
        sp.run("SHOW.OVL",
               "shot first\nkey z\nkey l\nkey Enter\nkey Left Left Left Left Down Down Down Down\n"
               "key Enter\nshot zoomed\nkey z\nkey d\nshot default\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    EXPECT_NE(
        std::find(status.begin(), status.end(), "$Drag the upper right corner of the rectangle"),
        status.end());
    shot_image first, zoomed, back;
    ASSERT_TRUE(read_shot(sp.path("first.png"), &first));
    ASSERT_TRUE(read_shot(sp.path("zoomed.png"), &zoomed));
    ASSERT_TRUE(read_shot(sp.path("default.png"), &back));
    // The drawing window (left of x = 460) is the same after Default; the
    // zoomed one differs.
    long same = 0, changed = 0;
    for (int y = 0; y < 460; y++)
        for (int x = 0; x < 460; x++) {
            same += first.at(x, y) != back.at(x, y);
            changed += first.at(x, y) != zoomed.at(x, y);
        }
    EXPECT_EQ(same, 0);
    EXPECT_GT(changed, 1000);
    // The side window shows the view frame while zoomed, not after Default.
    long frame = 0;
    for (int y = 300; y < 460; y++)
        for (int x = 470; x < 636; x++) frame += zoomed.at(x, y) != back.at(x, y);
    EXPECT_GT(frame, 50);
}

// What is wrong and where, not "Fatal I/O error" alone: a folder in place of
// the data file, a FIFO in place of the results (never waited on), and a
// temporary folder that cannot take the large store's file.
TEST(ShowProcess, FoldersFifosAndAnUnusableTemporaryFolderAreNamed) {
    show_process sp;
    fx_files f = sp.problem(square_problem(), "sq", false);
    sp.settings("sq.pbm");
    std::vector<uint8_t> data = fx_read_file(f.data);
    std::remove(f.data.c_str());
    ASSERT_EQ(mkdir(f.data.c_str(), 0755), 0);
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), f.data + " is a folder");
    rmdir(f.data.c_str());
    fx_write_file(f.data, data);

    std::vector<uint8_t> res = fx_read_file(f.res);
    std::remove(f.res.c_str());
    ASSERT_EQ(mkfifo(f.res.c_str(), 0644), 0);
    EXPECT_EQ(sp.run("SHOW.OVL", leave).status, 2);
    EXPECT_EQ(sp.message(), f.res + " is not a regular file");
    std::remove(f.res.c_str());
    fx_write_file(f.res, res);

    // A model whose records outgrow the staging buffer of the large store.
    sp.problem(banded_problem(16), "sq", false);
    // Whether the store spills depends on how much memory the budget leaves:
    // every budget ends normally (or out of memory, silently) or with the
    // message, never with "Fatal I/O error" alone, and some budget spills.
    const std::string expected = "Fatal I/O error: Unable to create the temporary file "
                                 "$KARVO$.TMP in " +
                                 sp.path("absent") + " (KARVOTMP): there is no such folder";
    int spilled = 0;
    for (int kb = 40; kb <= 120; kb += 5) {
        run_result r = sp.run("SHOW.OVL", leave, BLOCK_TOKEN_OK,
                              {"KARVOMEM=" + std::to_string(kb), "KARVOXMS=0",
                               "KARVOTMP=" + sp.path("absent")});
        if (r.status == 0) continue;
        EXPECT_EQ(r.status, 2) << kb << " " << r.err;
        EXPECT_EQ(sp.message(), expected) << kb;
        spilled++;
    }
    EXPECT_GT(spilled, 0);
}

// A colour scheme that cannot be written back is reported through SHELL (the
// message of exit code 2) instead of being lost without a word.
TEST(ShowProcess, AColorTableThatCannotBeWrittenIsReported) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    sp.settings("sq.pbm", "c");
    ASSERT_EQ(symlink(sp.path("elsewhere").c_str(), sp.path("karvo.$$$").c_str()), 0);
    // Options, Colors: the Default scheme; then leave.
    run_result r = sp.run("SHOW.OVL", "key o\nkey c\nkey Alt-d\nkey Enter\nkey Esc\nkey Enter\n");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(sp.message(), "Unable to write the settings file karvo.ini: " +
                                sp.path("karvo.$$$") + " is a symbolic link");
    EXPECT_NE(read_text_file(sp.path("karvo.ini")).find("ColorTable=c"), std::string::npos);
}

// Options, Save Setup and Load Setup: saved, a cancelled save, a damaged file
// refused with the dialog shown again, then the saved one loaded.
TEST(ShowProcess, SetupSavedAndLoaded) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    std::string good = sp.path("view.sst"), bad = sp.path("bad.sst");
    run_result r = sp.run("SHOW.OVL", "key z\nkey k\ntext \"0.25\"\nkey Tab\ntext \"0.75\"\n"
                                      "key Tab\ntext \"0.25\"\nkey Tab\ntext \"0.75\"\nkey Enter\n"
                                      "key o\nkey s\ntext \"" + good + "\"\nkey Enter\n"
                                      "key o\nkey s\nkey Esc\nshot zoomed\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    EXPECT_NE(std::find(status.begin(), status.end(), "$Setup saved to " + good), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "$Setup is not saved"), status.end());
    std::vector<uint8_t> bytes = fx_read_file(good);
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "KU 290");
    bytes[5] = '1';  // version " 291"
    fx_write_file(bad, bytes);

    r = sp.run("SHOW.OVL", "key o\nkey l\ntext \"" + bad + "\"\nkey Enter\ntext \"" + good +
                               "\"\nkey Enter\nshot loaded\nkey Esc\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.err;
    status = sp.trace_lines("status");
    EXPECT_NE(std::find(status.begin(), status.end(), "!Invalid setup file " + bad),
              status.end());
    shot_image zoomed, loaded;
    ASSERT_TRUE(read_shot(sp.path("zoomed.png"), &zoomed));
    ASSERT_TRUE(read_shot(sp.path("loaded.png"), &loaded));
    // The drawing window shows the saved view again.
    long differ = 0;
    for (int y = 0; y < 460; y++)
        for (int x = 0; x < 460; x++) differ += zoomed.at(x, y) != loaded.at(x, y);
    EXPECT_EQ(differ, 0);
}
