// SHELL run as a process, headless: alone with a block of the test's making
// (the start-up, the report of the last exit code, the menu), and under karvo
// with stand-ins for the programs it queues (the roads of Solve and Analyze and
// their failures). Event scripts drive it; the trace and the stand-in's log
// tell what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "tests/support/io_fixtures.h"

namespace fs = std::filesystem;

namespace {

using names = std::vector<std::string>;

// Leaves SHELL from its menu bar: Esc, then OK to "Exit to DOS?".
const char *const LEAVE = "key Esc\nkey Enter\n";
// Results, Solve Problem.
const char *const SOLVE = "key Alt-R\nkey Enter\n";
// Results, Analyze.
const char *const ANALYZE = "key Alt-R\nkey Down\nkey Enter\n";

// The settings a SHELL started after another program finds: the problem.
void settings_name(const shell_package &p, const std::string &problem) {
    write_text_file(p.work + "/karvo.ini", "[karvo]\nProblem=" + problem + "\n\n");
}

block_file_spec after(int action, int last_exit_code) {
    block_file_spec spec;
    spec.action_code = action;
    spec.last_exit_code = last_exit_code;
    spec.handed_over = 0;  // MONITOR clears it before it starts SHELL
    return spec;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

TEST(ShellStartup, AnArgumentThatIsNoBlockEndsWithOne) {
    shell_package p;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"coax.pbm"}, {"#0003"}, {"#0003:00zz"}, {"#0009:0000"}}) {
        run_spec spec;
        spec.argv = {p.bin + "/SHELL.OVL"};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {"KARVO_VIDEO=headless", "KARVO_MACHINE="};
        spec.cwd = p.work;
        run_result r = run_program(spec);
        EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.err, "");
    }
}

TEST(ShellStartup, NoScreenEndsThePackageWithZero) {
    shell_package p;
    for (const char *cfg : {"screen.cfg", "screenc.cfg", "screenl.cfg", "screeng.cfg"})
        fs::remove(p.bin + "/" + cfg);
    run_result r = p.run_shell(after(-1, 0), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Cannot switch to graphics mode\n");
}

TEST(ShellStartup, ReportsTheLastExitCodeAndEmptiesTheSlots) {
    struct row {
        int code;
        std::string slot0;
        std::string report;  // "" for none
    } rows[] = {
        {2, "Model file %s has invalid format", "!Model file %s has invalid format"},
        {268, "/opt/karvo/SHOW.OVL", "!Out of memory"},
        {258, "/opt/my karvo/SHOW.OVL", "!Overlay file /opt/my karvo/SHOW.OVL not found"},
        {130, "/opt/karvo/FIELDLIN.OVL", "!Run-time error M6102 in FIELDLIN.OVL"},
        {1, "/opt/karvo/FIELDLIN.OVL", ""},
    };
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        settings_name(p, pbm);
        block_file_spec spec = after(34, r.code);
        spec.slots[0] = r.slot0;
        spec.slots[1] = "/opt/karvo/SHOW.OVL #0003:0000";
        run_result run = p.run_shell(spec, LEAVE, {pbm});
        EXPECT_EQ(run.status, 0) << r.code << run.err;
        auto status = p.traced("status");
        if (r.report.empty())
            EXPECT_FALSE(any_contains(status, "SHELL.OVL !")) << r.code;
        else
            EXPECT_TRUE(any_contains(status, "SHELL.OVL " + r.report)) << r.code;
        // Nothing of the last run can be taken for a command afterwards.
        block_fields b = p.block();
        EXPECT_EQ(b.slots[0] + b.slots[1] + b.slots[2], "") << r.code;
        EXPECT_EQ(b.handed_over, 0);
    }
}

TEST(ShellStartup, AfterASuccessfulSolveOffersTheResultsFirst) {
    struct row {
        int action, code;
        bool asked;
    } rows[] = {{33, 0, true}, {33, 4, false}, {34, 0, false}, {18, 0, false}};
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        settings_name(p, pbm);
        // No to the question (Esc), then leave.
        p.run_shell(after(r.action, r.code), r.asked ? "key Esc\nkey Esc\nkey Enter\n" : LEAVE,
                    {pbm});
        auto messages = p.traced("message");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0] == "SHELL.OVL Do you want to see the results?", r.asked)
            << r.action << " " << r.code << " " << messages[0];
    }
}

TEST(ShellStartup, TheMenuOpensOnTheMenuOfTheLastCommand) {
    struct row {
        int action;
        const char *help;
    } rows[] = {{-1, "Open and save problem description, exit to DOS"},
                {34, "Solve problem and analyze the results"},
                {18, "Edit problem description, geometry or data"}};
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        settings_name(p, pbm);
        p.run_shell(after(r.action, 1), LEAVE, {pbm});
        auto status = p.traced("status");
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.front(), std::string("SHELL.OVL ") + r.help) << r.action;
    }
}

TEST(ShellStartup, AfterTheProblemDialogsModelerTheDialogOpensAgain) {
    shell_package p;
    std::string pbm = write_problem(p.work, {});
    settings_name(p, pbm);
    p.run_shell(after(17, 0), std::string("key Esc\n") + LEAVE, {pbm});
    auto status = p.traced("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), "SHELL.OVL Edit problem description");
}

// ---------------------------------------------------------------------------
// The menu state

TEST(ShellMenu, WithoutAProblemEditAndResultsAreSkipped) {
    shell_package p;
    // No argument, no settings: File Open at start, cancelled.
    p.run_shell(after(-1, 0), std::string("key Esc\nkey Right\n") + LEAVE);
    auto status = p.traced("status");
    EXPECT_TRUE(any_contains(status, "SHELL.OVL Select length units and color scheme"));
    EXPECT_FALSE(any_contains(status, "Edit problem description"));
    EXPECT_FALSE(any_contains(status, "Solve problem"));
}

TEST(ShellMenu, LibraryDataOnlyWithALibrary) {
    for (bool library : {false, true}) {
        shell_package p;
        problem_files_spec spec;
        spec.library = library;
        std::string pbm = write_problem(p.work, spec);
        // Edit, then Up from its first item: wraps to its last selectable one.
        p.run_shell(after(-1, 0), std::string("key Alt-E\nkey Up\nkey Esc\n") + LEAVE, {pbm});
        auto status = p.traced("status");
        EXPECT_EQ(any_contains(status, "SHELL.OVL Edits library data file"), library);
        EXPECT_EQ(any_contains(status, "SHELL.OVL Edits properties of materials"), !library);
    }
}

// Edit, Geometry queues MODELER with action 18; where its file is absent,
// MONITOR cannot start it and SHELL, started again, says so as it does for
// every program it queues.
TEST(ShellMenu, GeometryQueuesTheModelEditorAndAnAbsentOneIsReported) {
    const std::string geometry = "key Alt-E\nkey Down\nkey Enter\n";
    {
        std::vector<std::string> programs = shell_package::default_programs();
        programs.push_back("MODELER.OVL");
        shell_package p(programs);
        write_problem(p.work, {});
        run_result r = p.run_karvo(geometry + LEAVE, {"coax.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(p.started(), (names{"MODELER.OVL"}));
        auto log = read_field_log(p.log);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["action"], "18");
    }
    {
        shell_package p;
        write_problem(p.work, {});
        run_result r = p.run_karvo(geometry + LEAVE, {"coax.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.started().empty());
        EXPECT_TRUE(any_contains(p.traced("status"),
                                 "SHELL.OVL !Overlay file " + p.bin + "/MODELER.OVL not found"));
        EXPECT_FALSE(any_contains(p.traced("status"), "not available"));
    }
}

TEST(ShellMenu, TheEditorsOpenFromTheirMenus) {
    struct row {
        const char *keys;
        const char *status;
    } rows[] = {
        {"key Alt-E\nkey Enter\nkey Esc\n", "Edit problem description"},
        {"key Alt-E\nkey Down\nkey Down\nkey Enter\nkey Esc\n", "Edit problem data"},
        {"key Alt-O\nkey Enter\nkey Esc\n", "Select length measurement units"},
    };
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        p.run_shell(after(-1, 0), std::string(r.keys) + LEAVE, {pbm});
        EXPECT_TRUE(any_contains(p.traced("status"), std::string("SHELL.OVL ") + r.status))
            << r.status;
        EXPECT_FALSE(any_contains(p.traced("status"), "not available")) << r.status;
    }
}

// ---------------------------------------------------------------------------
// Solve and Analyze under karvo, with stand-ins

TEST(ShellSolve, SolveRunsSolverAndCalculatorThenOffersTheResults) {
    shell_package p;
    problem_files_spec spec;
    spec.results_stamp = 2000;  // the stand-in writes no results: these are fresh
    write_problem(p.work, spec);
    // Solve; after it, Yes to the results: SHOW; after SHOW, leave.
    run_result r = p.run_karvo(std::string(SOLVE) + "key Enter\n" + LEAVE, {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.started(), (names{"FIELDLIN.OVL", "POSTCALC.OVL", "SHOW.OVL"}));
    auto log = read_field_log(p.log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["action"], "33");
    EXPECT_EQ(log[0]["token"], "ok");
    EXPECT_EQ(log[0]["slot1"], p.bin + "/POSTCALC.OVL " + log[0]["arg1"]);
    EXPECT_EQ(log[2]["action"], "34");
    EXPECT_TRUE(any_contains(p.traced("message"), "SHELL.OVL Do you want to see the results?"));
    // The settings name the problem for the programs.
    std::string ini = read_text_file(p.work + "/karvo.ini");
    EXPECT_NE(ini.find("Problem=coax.pbm"), std::string::npos) << ini;
}

TEST(ShellSolve, AMissingSolverIsNamedAndNothingRuns) {
    struct row {
        int type;
        std::string solver;
    } rows[] = {{0, "FIELDLIN"}, {3, "HEATTIME"}, {4, "STRFEM"}};
    for (const row &r : rows) {
        std::vector<std::string> programs;
        for (const std::string &n : shell_package::default_programs())
            if (n != r.solver + ".OVL") programs.push_back(n);
        shell_package p(programs);
        problem_files_spec spec;
        spec.type = r.type;
        write_problem(p.work, spec);
        run_result run = p.run_karvo(std::string(SOLVE) + LEAVE, {"coax.pbm"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(p.started().empty());
        EXPECT_TRUE(any_contains(p.traced("status"), "SHELL.OVL !The " + r.solver +
                                                         " solver needed for this problem is "
                                                         "absent in KARVO configuration"))
            << r.solver;
    }
}

TEST(ShellSolve, ANonlinearProblemGetsItsIterativeSolver) {
    shell_package p;
    problem_files_spec spec;
    spec.type = 1;
    spec.precision = 2;
    spec.nonlinear_data = true;
    write_problem(p.work, spec);
    p.run_karvo(std::string(SOLVE) + "key Esc\n" + LEAVE, {"coax.pbm"});
    ASSERT_FALSE(p.started().empty());
    EXPECT_EQ(p.started()[0], "MAGNITER.OVL");
}

TEST(ShellSolve, ASolverMessageIsShownAndTheCalculatorDoesNotRun) {
    shell_package p;
    write_problem(p.work, {});
    run_result r =
        p.run_karvo(std::string(SOLVE) + LEAVE, {"coax.pbm"},
                    "FIELDLIN.OVL 1 message Model file coax.mod has invalid format; exit 2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.started(), (names{"FIELDLIN.OVL"}));
    EXPECT_TRUE(
        any_contains(p.traced("status"), "SHELL.OVL !Model file coax.mod has invalid format"));
    EXPECT_FALSE(any_contains(p.traced("message"), "see the results"));
}

// A solver that ends with code 1 was cancelled in its progress window: SHELL,
// started again, keeps the solver's words on its status line, as a message
// that stays until the next event, and offers nothing.
TEST(ShellSolve, ACancelledSolveKeepsItsMessageAndOffersNothing) {
    shell_package p;
    write_problem(p.work, {});
    run_result r = p.run_karvo(std::string(SOLVE) + LEAVE, {"coax.pbm"}, "FIELDLIN.OVL 1 exit 1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.started(), (names{"FIELDLIN.OVL"}));
    auto status = p.traced("status");
    EXPECT_FALSE(any_contains(status, "SHELL.OVL !"));
    auto kept = std::find(status.begin(), status.end(), "SHELL.OVL $Solving process cancelled");
    ASSERT_NE(kept, status.end());
    // The menu's help does not cover it: the next line is the exit
    // question's, after the first key.
    ASSERT_NE(kept + 1, status.end());
    EXPECT_EQ(kept[1], "SHELL.OVL \"Yes\" button gives OK to exit");
    EXPECT_FALSE(any_contains(p.traced("message"), "see the results"));
}

TEST(ShellAnalyze, StaleResultsAskToSolveFirst) {
    struct row {
        const char *answer;  // to the question
        names started;
    } rows[] = {{"key Enter\n", {"FIELDLIN.OVL", "POSTCALC.OVL", "SHOW.OVL"}},
                {"key Esc\n", {}},
                {"key Right\nkey Enter\n", {}}};
    for (const row &r : rows) {
        shell_package p;
        problem_files_spec spec;
        spec.library = true;
        spec.stamp = 100;
        spec.data_stamp = 100;
        spec.library_stamp = 1000;  // newer than the results
        spec.results_stamp = 500;
        write_problem(p.work, spec);
        run_result run = p.run_karvo(std::string(ANALYZE) + r.answer + LEAVE, {"coax.pbm"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(p.started(), r.started) << r.answer;
        EXPECT_TRUE(any_contains(p.traced("message"),
                                 "SHELL.OVL The problem data have changed.\\rDo you want to solve "
                                 "the problem?"));
    }
}

TEST(ShellAnalyze, FreshResultsGoStraightToTheViewer) {
    shell_package p;
    problem_files_spec spec;
    spec.type = 4;
    spec.results_stamp = 2000;
    write_problem(p.work, spec);
    run_result r = p.run_karvo(std::string(ANALYZE) + LEAVE, {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.started(), (names{"STRVIEW.OVL"}));
    EXPECT_TRUE(p.traced("message").size() == 1);  // only "Exit to DOS?"
}

TEST(ShellInstall, ADirectoryTooLongForASlotIsRefused) {
    // The longest directory that fits: 56 characters; one more is refused.
    std::string base = (fs::temp_directory_path() / "karvo-shell-XXXXXX").string();
    for (int extra : {0, 1}) {
        int room = 56 + extra - int(base.size()) - 1;
        ASSERT_GT(room, 2);
        shell_package p(shell_package::default_programs(), std::string(size_t(room), 'k'));
        ASSERT_EQ(p.bin.size(), size_t(56 + extra));
        write_problem(p.work, {});
        // Fitting: No to the results after the solve; refused: back at the menu.
        run_result r =
            p.run_karvo(std::string(SOLVE) + (extra == 0 ? "key Esc\n" : "") + LEAVE, {"coax.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (extra == 0) {
            EXPECT_EQ(p.started(), (names{"FIELDLIN.OVL", "POSTCALC.OVL"}));
        } else {
            EXPECT_TRUE(p.started().empty());
            EXPECT_TRUE(any_contains(p.traced("status"),
                                     "SHELL.OVL !Cannot start FIELDLIN.OVL: the KARVO directory " +
                                         p.bin + " is longer than 56 characters"));
        }
    }
}

TEST(ShellInstall, ADirectoryWithBlanksWorks) {
    shell_package p(shell_package::default_programs(), "my karvo/b n");
    problem_files_spec spec;
    spec.results_stamp = 2000;
    write_problem(p.work, spec);
    run_result r = p.run_karvo(std::string(SOLVE) + "key Enter\n" + LEAVE, {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.started(), (names{"FIELDLIN.OVL", "POSTCALC.OVL", "SHOW.OVL"}));
}

// Solve needs the settings file for the programs it starts: when it cannot be
// written, nothing runs and the status line says what is in the way.
TEST(ShellSolve, SettingsThatCannotBeWrittenAreNamedAndNothingRuns) {
    struct row {
        const char *what;
        std::string why;  // %W: the working folder
    } rows[] = {
        {"read-only folder", "the folder %W is not writable (read-only file system)"},
        {"another user's temporary", "%W/karvo.$$$ belongs to another user"},
        {"a link as the temporary", "%W/karvo.$$$ is a symbolic link"},
    };
    int ran = 0;
    for (const row &r : rows) {
        shell_package p;
        write_problem(p.work, {});
        std::string what = r.what;
        std::string why = r.why;
        why.replace(why.find("%W"), 2, p.work);
        std::string temp = p.work + "/karvo.$$$";
        if (what == "another user's temporary") {
            if (geteuid() != 0) continue;
            write_text_file(temp, "");
            ASSERT_EQ(chown(temp.c_str(), 65534, 65534), 0);
        }
        if (what == "a link as the temporary") fs::create_symlink(p.work + "/elsewhere", temp);
        int result = io_fixtures::run_in_child([&] {
            if (what == "read-only folder" && !io_fixtures::mount_read_only(p.work))
                return io_fixtures::CHILD_CANNOT_SET_UP;
            // Solve, then leave without writing the settings: Cancel at Exit.
            p.run_karvo(std::string(SOLVE) + "key Esc\nkey Enter\nkey Enter\n", {"coax.pbm"});
            if (!p.started().empty()) return 1;
            if (!any_contains(p.traced("status"),
                              "SHELL.OVL !Unable to write the settings file karvo.ini: " + why))
                return 2;
            return 0;
        });
        if (result == io_fixtures::CHILD_CANNOT_SET_UP) continue;
        ran++;
        EXPECT_EQ(result, 0) << r.what;
        EXPECT_FALSE(fs::exists(p.work + "/elsewhere")) << r.what;
    }
    if (ran == 0) GTEST_SKIP() << "needs root or a private mount namespace";
}

// A karvo.ini that is a FIFO is refused at start, never waited on.
TEST(ShellStartup, ASettingsFileThatIsAFifoIsNamed) {
    shell_package p;
    ASSERT_EQ(mkfifo((p.work + "/karvo.ini").c_str(), 0644), 0);
    run_result r = p.run_shell(after(-1, 0), LEAVE);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Fatal I/O error: karvo.ini is not a regular file\n");
}
