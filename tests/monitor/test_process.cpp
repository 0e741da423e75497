// Starting programs: statuses, arguments, signal dispositions.
#include "platform/process.h"
#include "tests/support/block_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>

TEST(Process, StatusTellsExitCodesStartFailuresAndSignalsApart) {
    temp_dir dir;
    std::string text_file = dir.path + "/notes.txt";        // no execute permission
    std::string garbage = dir.path + "/GARBAGE.OVL";        // executable, but no program
    write_text_file(text_file, "plain text\n");
    write_text_file(garbage, "\x01\x02\x03\x04 not a program");
    // With execute permission set, the start fails on the file's content (error 8) and not on its
    // permissions (error 13).
    chmod(garbage.c_str(), 0755);
    // Statuses fall into three ranges: 0 to 255 is the exit code, 256 plus errno a failed start (2
    // for a missing file), 512 plus the signal number a death by signal. Exit code 255 is the
    // highest that must stay below the second range.
    struct { std::string path; std::vector<std::string> args; int status; } cases[] = {
        {"/bin/true", {}, 0},
        {"/bin/sh", {"-c", "exit 7"}, 7},
        {"/bin/sh", {"-c", "exit 255"}, 255},
        {dir.path + "/MISSING.OVL", {}, 256 + 2},
        {garbage, {}, 256 + 8},
        {text_file, {}, 256 + 13},
        {"/bin/sh", {"-c", "kill -KILL $$"}, 512 + 9},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 512 + 15},
        {"/bin/sh", {"-c", "kill -INT $$"}, 512 + 2},
    };
    for (auto &c : cases) {
        std::vector<std::string> argv = {c.path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(process_run(c.path, argv), c.status) << c.path << " " << testing::PrintToString(c.args);
    }
}

TEST(Process, ArgumentsArriveVerbatimWithDefaultInterruptHandling) {
    temp_dir dir;
    std::string out = dir.path + "/out";
    // Ignored here, as MONITOR ignores them: the child must still get the defaults.
    struct sigaction ignore = {}, old_int = {}, old_quit = {};
    // An ignored signal stays ignored across exec, unlike one with a handler, so the child needs
    // an explicit reset.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // printf repeats its format, ending each argument with a bar, and grep then appends the
    // shell's own mask of ignored signals.
    std::string script =
        "printf '%s|' \"$0\" \"$@\" > \"$OUT\"; grep SigIgn /proc/$$/status >> \"$OUT\"";
    setenv("OUT", out.c_str(), 1);
    int status = process_run("/bin/sh", {"/bin/sh", "-c", script, "name", "a b", "$HOME", "*", ""});
    unsetenv("OUT");
    struct sigaction now_int = {};
    sigaction(SIGINT, nullptr, &now_int);
    // The dispositions are restored before any ASSERT can leave the test early.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    EXPECT_EQ(now_int.sa_handler, SIG_IGN);  // our own disposition is back as it was

    ASSERT_EQ(status, 0);
    std::string text = read_text_file(out);
    // The empty last argument shows as the second of two adjacent bars.
    ASSERT_EQ(text.rfind("name|a b|$HOME|*||SigIgn:\t", 0), 0u) << text;
    // The mask is hexadecimal with bit n - 1 for signal n, so SIGINT (2) is 0x2 and SIGQUIT (3) is
    // 0x4.
    unsigned long ignored = std::stoul(text.substr(text.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGINT - 1)), 0u) << text;
    EXPECT_EQ(ignored & (1ul << (SIGQUIT - 1)), 0u) << text;
}
