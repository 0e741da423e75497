// MONITOR run as a real process. A copy of karvo sits in a temporary folder
// next to the stand-in program under the names of the programs it starts; the
// stand-in logs every start and follows a script (see tests/support/standin.cpp).
#include "tests/support/block_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using log_line = std::map<std::string, std::string>;

const char *const standin_names[] = {"SHELL.OVL", "FIELDLIN.OVL", "POSTCALC.OVL", "STRFEM.OVL"};

// One package folder with karvo and the stand-ins, and the files of one run.
struct package_dir {
    temp_dir top;
    std::string bin;      // the folder holding karvo and the programs
    std::string log;
    std::string script;

    explicit package_dir(const std::string &name = "karvo-monitor", const std::string &sub = "bin")
        : top(name) {
        bin = top.path + "/" + sub;
        fs::create_directories(bin);
        fs::copy_file(KARVO_BIN_DIR "/karvo", bin + "/karvo");
        for (const char *n : standin_names) fs::create_symlink(KARVO_STANDIN, bin + "/" + n);
        log = top.path + "/standin.log";
        script = top.path + "/script";
    }

    // Runs karvo with args after writing script; the log is read with log_lines().
    run_result run(const std::string &script_text, const std::vector<std::string> &args = {},
                   int occupied_fds = 0, const std::string &karvo = {}) {
        write_text_file(script, script_text);
        run_spec spec;
        spec.argv = {karvo.empty() ? bin + "/karvo" : karvo};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = {"KARVO_STANDIN_LOG=" + log, "KARVO_STANDIN_SCRIPT=" + script,
                    "KARVO_VIDEO=headless"};
        spec.cwd = top.path;
        spec.occupied_fds = occupied_fds;
        return run_program(spec);
    }

    std::vector<log_line> log_lines() const { return read_field_log(log); }

    // The names of the programs started, in order.
    std::vector<std::string> started() const {
        std::vector<std::string> names;
        for (auto &l : log_lines()) names.push_back(l.at("name"));
        return names;
    }
};

using names = std::vector<std::string>;

// Script lines of a SHELL that queues the given slots at its first start,
// hands over with code n and ends the package at its second start.
std::string shell_queues(const std::vector<std::string> &slots, int n) {
    std::string s = "SHELL.OVL 1 action 33; token";
    for (size_t i = 0; i < slots.size(); i++) {
        s += "; slot " + std::to_string(i) + " " + slots[i];
    }
    return s + "; handover; exit " + std::to_string(n) + "\nSHELL.OVL 2 exit 0\n";
}

}  // namespace

TEST(Monitor, StartsShellWithTheAddressOnlyAndAFreshBlock) {
    package_dir p;
    run_result r = p.run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto lines = p.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    log_line &shell = lines[0];
    EXPECT_EQ(shell["arg0"], p.bin + "/SHELL.OVL");
    EXPECT_EQ(shell["argc"], "2");
    EXPECT_TRUE(std::regex_match(shell["arg1"], std::regex("#[0-9A-F]{4}:0000"))) << shell["arg1"];
    EXPECT_EQ(shell["block"], "ok");
    EXPECT_EQ(shell["action"], "-1");
    EXPECT_EQ(shell["last"], "0");
    EXPECT_EQ(shell["handed"], "0");
    EXPECT_EQ(shell["token"], "none");
    EXPECT_EQ(shell["slot0"] + shell["slot1"] + shell["slot2"], "");
    // We ignore Ctrl-C while we wait; the programs we start must not inherit that.
    EXPECT_EQ(shell["sigint"], "default");
    EXPECT_EQ(shell["sigquit"], "default");
}

TEST(Monitor, ArgumentReachesShellAtEveryStart) {
    package_dir p;
    run_result r = p.run(shell_queues({"$DIR/FIELDLIN.OVL $ADDR"}, 1), {"coax.pbm", "ignored"});
    EXPECT_EQ(r.status, 0);
    auto lines = p.log_lines();
    ASSERT_EQ(p.started(), (names{"SHELL.OVL", "FIELDLIN.OVL", "SHELL.OVL"}));
    for (int i : {0, 2}) {
        EXPECT_EQ(lines[i]["argc"], "3") << i;
        EXPECT_EQ(lines[i]["arg1"], lines[0]["arg1"]) << i;
        EXPECT_EQ(lines[i]["arg2"], "coax.pbm") << i;
    }
    // The queued program gets its path as its name and the address as its one argument.
    log_line &solver = lines[1];
    EXPECT_EQ(solver["arg0"], p.bin + "/FIELDLIN.OVL");
    EXPECT_EQ(solver["argc"], "2");
    EXPECT_EQ(solver["arg1"], lines[0]["arg1"]);
    EXPECT_EQ(solver["token"], "ok");
    EXPECT_EQ(solver["action"], "33");
    EXPECT_EQ(solver["handed"], "1");
    EXPECT_EQ(solver["sigint"], "default");
    // SHELL's second start: the hand-over word cleared, the slot emptied, the code 0.
    EXPECT_EQ(lines[2]["action"], "33");
    EXPECT_EQ(lines[2]["last"], "0");
    EXPECT_EQ(lines[2]["handed"], "0");
    EXPECT_EQ(lines[2]["slot0"], "");
}

TEST(Monitor, SolverEndingWithZeroIsFollowedByTheCalculator) {
    package_dir p;
    run_result r = p.run(shell_queues({"$DIR/FIELDLIN.OVL $ADDR", "$DIR/POSTCALC.OVL $ADDR"}, 2));
    EXPECT_EQ(r.status, 0);
    auto lines = p.log_lines();
    ASSERT_EQ(p.started(), (names{"SHELL.OVL", "FIELDLIN.OVL", "POSTCALC.OVL", "SHELL.OVL"}));
    // While the calculator runs, the solver's slot is already empty.
    EXPECT_EQ(lines[2]["slot0"], "");
    EXPECT_EQ(lines[2]["slot1"], p.bin + "/POSTCALC.OVL");
    EXPECT_EQ(lines[3]["last"], "0");
    EXPECT_EQ(lines[3]["slot0"] + lines[3]["slot1"], "");
}

// A slot program that fails in any way stops the slots: its code is stored, its
// slot reads as its path (or holds its message) and the next slot keeps its text.
// Run in a folder with blanks in its path, as an install directory may have.
TEST(Monitor, FailedSlotProgramStopsTheRunAndKeepsTheNextSlot) {
    package_dir p("karvo monitor", "install dir/with blanks");
    std::string not_executable = p.bin + "/NOTES.OVL", garbage = p.bin + "/GARBAGE.OVL";
    write_text_file(not_executable, "text\n");
    write_text_file(garbage, "\x7f" "ELX not a program");
    chmod(garbage.c_str(), 0755);
    const std::string message = "Model file coax.mod has invalid format";
    struct {
        std::string program;     // the program of slot 0
        std::string solver;      // the stand-in solver's script
        int last;
        std::string slot0;       // slot 0 as SHELL finds it afterwards
    } cases[] = {
        {"FIELDLIN.OVL", "message " + message + "; exit 2", 2, message},
        {"FIELDLIN.OVL", "exit 1", 1, p.bin + "/FIELDLIN.OVL"},
        {"FIELDLIN.OVL", "exit 4", 4, p.bin + "/FIELDLIN.OVL"},
        {"FIELDLIN.OVL", "signal 9", 512 + 9, p.bin + "/FIELDLIN.OVL"},
        {"FIELDLIN.OVL", "signal 15", 512 + 15, p.bin + "/FIELDLIN.OVL"},
        {"FIELDLIN.OVL", "signal 11", 512 + 11, p.bin + "/FIELDLIN.OVL"},
        {"MISSING.OVL", "", 256 + 2, p.bin + "/MISSING.OVL"},
        {"GARBAGE.OVL", "", 256 + 8, p.bin + "/GARBAGE.OVL"},
        {"NOTES.OVL", "", 256 + 13, p.bin + "/NOTES.OVL"},
    };
    for (auto &c : cases) {
        fs::remove(p.log);
        std::string script = shell_queues({"$DIR/" + c.program + " $ADDR",
                                           "$DIR/POSTCALC.OVL $ADDR"}, 2) +
                             "FIELDLIN.OVL 1 " + c.solver + "\n";
        run_result r = p.run(script);
        EXPECT_EQ(r.status, 0) << c.program << ": " << c.solver;
        auto lines = p.log_lines();
        ASSERT_FALSE(lines.empty());
        log_line &shell = lines.back();
        EXPECT_EQ(shell["name"], "SHELL.OVL");
        EXPECT_EQ(shell["last"], std::to_string(c.last)) << c.program << ": " << c.solver;
        EXPECT_EQ(shell["slot0"], c.slot0) << c.program << ": " << c.solver;
        EXPECT_EQ(shell["slot1"], p.bin + "/POSTCALC.OVL " + lines[0]["arg1"]) << c.solver;
        for (auto &l : lines) EXPECT_NE(l["name"], "POSTCALC.OVL") << c.solver;
    }
}

TEST(Monitor, SlotsEndAtAnEmptySlotAtOneWithoutCommandAndAfterSHELLsCount) {
    package_dir p;
    const std::string solver = "$DIR/FIELDLIN.OVL $ADDR", calc = "$DIR/POSTCALC.OVL $ADDR";
    struct { std::string script; names ran; } cases[] = {
        // SHELL's exit code counts the slots it filled: only those run.
        {shell_queues({solver, calc}, 1), {"FIELDLIN.OVL"}},
        {shell_queues({solver, calc, "$DIR/STRFEM.OVL $ADDR"}, 3),
         {"FIELDLIN.OVL", "POSTCALC.OVL", "STRFEM.OVL"}},
        {shell_queues({"", calc}, 2), {}},
        {shell_queues({solver, "", calc}, 3), {"FIELDLIN.OVL"}},
        {shell_queues({"$DIR/FIELDLIN.OVL"}, 1), {}},   // a path with no blank
        {"SHELL.OVL 1 action 33; token; unterminated 0; handover; exit 1\nSHELL.OVL 2 exit 0\n",
         {}},
    };
    for (auto &c : cases) {
        fs::remove(p.log);
        run_result r = p.run(c.script);
        EXPECT_EQ(r.status, 0) << c.script;
        names expected = {"SHELL.OVL"};
        expected.insert(expected.end(), c.ran.begin(), c.ran.end());
        expected.push_back("SHELL.OVL");
        EXPECT_EQ(p.started(), expected) << c.script;
    }
    // A slot that was not a command is left as it was.
    auto lines = p.log_lines();
    EXPECT_EQ(lines.back()["slot0"], std::string(81, 'x'));
}

TEST(Monitor, ShellEndingWithoutHandingOverEndsTheRunAtOnce) {
    package_dir p;
    const std::string queued = "slot 0 $DIR/FIELDLIN.OVL $ADDR; token";
    struct { std::string script; names started; } cases[] = {
        // A fatal end after filling a slot: the slot is not run, SHELL not restarted.
        {"SHELL.OVL * " + queued + "; exit 1\n", {"SHELL.OVL"}},
        {"SHELL.OVL * " + queued + "; exit 4\n", {"SHELL.OVL"}},
        {"SHELL.OVL * " + queued + "; signal 11\n", {"SHELL.OVL"}},
        {"SHELL.OVL * " + queued + "; handover; signal 9\n", {"SHELL.OVL"}},
        {"SHELL.OVL * " + queued + "; handover; exit 6\n", {"SHELL.OVL"}},
        // A hand-over, then a fatal end: the first hand-over does not count again.
        {"SHELL.OVL 1 " + queued + "; handover; exit 1\nSHELL.OVL 2 exit 1\n",
         {"SHELL.OVL", "FIELDLIN.OVL", "SHELL.OVL"}},
    };
    for (auto &c : cases) {
        fs::remove(p.log);
        run_result r = p.run(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, "") << c.script;
        EXPECT_EQ(p.started(), c.started) << c.script;
    }
}

TEST(Monitor, ShellThatCannotBeStartedIsReported) {
    package_dir p;
    fs::remove(p.bin + "/SHELL.OVL");
    run_result r = p.run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot load file: " + p.bin + "/SHELL.OVL\r\n");
    EXPECT_EQ(r.out, "");
    // Not a program, and no permission to run it: the same line.
    write_text_file(p.bin + "/SHELL.OVL", "not a program\n");
    r = p.run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot load file: " + p.bin + "/SHELL.OVL\r\n");
    EXPECT_TRUE(p.started().empty());
}

TEST(Monitor, AFileSizeLimitBelowTheSharedScreenIsReported) {
    // The shared screen is a memory file of about 800 KB: under a lower limit
    // sizing it fails, which must be said, not end karvo by SIGXFSZ.
    package_dir p;
    std::string err = p.top.path + "/stderr";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        setenv("KARVO_VIDEO", "headless", 1);
        std::string karvo = p.bin + "/karvo";
        execl(karvo.c_str(), karvo.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_NE(read_text_file(err).find("the file-size limit (ulimit -f) is lower"),
              std::string::npos)
        << read_text_file(err);
    EXPECT_TRUE(p.started().empty());
}

TEST(Monitor, FindsItsProgramsBesideItselfWhateverItsNameOnTheCommandLine) {
    package_dir p;
    temp_dir elsewhere;
    std::string link = elsewhere.path + "/karvo";
    fs::create_symlink(p.bin + "/karvo", link);
    run_result r = p.run("", {}, 0, link);
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = p.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["arg0"], p.bin + "/SHELL.OVL");
}

TEST(Monitor, InterruptAndQuitDoNotEndItWhileAProgramRuns) {
    package_dir p;
    run_result r = p.run("SHELL.OVL 1 interrupt-parent; exit 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p.started(), (names{"SHELL.OVL"}));
}

// The address text keeps its ten characters for any descriptor: with descriptors
// 3 to 12 taken, the block's gets a number with a letter digit.
TEST(MonitorAddress, HasTenCharactersWithUpperCaseDigits) {
    package_dir p;
    run_result r = p.run(shell_queues({"$DIR/FIELDLIN.OVL $ADDR"}, 1), {}, 13);
    EXPECT_EQ(r.status, 0);
    auto lines = p.log_lines();
    ASSERT_EQ(lines.size(), 3u);
    std::string address = lines[0]["arg1"];
    ASSERT_TRUE(std::regex_match(address, std::regex("#[0-9A-F]{4}:0000"))) << address;
    int fd = std::stoi(address.substr(1, 4), nullptr, 16);
    EXPECT_GE(fd, 13) << address;
    EXPECT_EQ(lines[1]["arg1"], address);
    EXPECT_EQ(lines[1]["block"], "ok");
}

// A program run alone with a block of the test's making at offset 80 on
// descriptor 11: it receives "#000B:0050", reaches the block there, and what it
// writes is read back with karvo-block.
TEST(MonitorAddress, ProgramRunAloneReachesABlockAtOffset80) {
    temp_dir dir;
    std::string block = dir.path + "/block.bin", log = dir.path + "/log";
    std::string script = dir.path + "/script";
    std::string program = dir.path + "/FIELDLIN.OVL";
    fs::create_symlink(KARVO_STANDIN, program);
    run_spec create;
    create.argv = {KARVO_BLOCK_TOOL, "create", block, "--offset", "80", "--action", "33",
                   "--slot0", program + " #000B:0050"};
    ASSERT_EQ(run_program(create).status, 0);
    write_text_file(script, "FIELDLIN.OVL 1 message Model file has invalid format; exit 2\n");
    run_result r = run_with_block(program, block, 80, 11,
                                  {"KARVO_STANDIN_LOG=" + log, "KARVO_STANDIN_SCRIPT=" + script});
    EXPECT_EQ(r.status, 2);
    auto lines = read_field_log(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["arg1"], "#000B:0050");
    EXPECT_EQ(lines[0]["block"], "ok");
    EXPECT_EQ(lines[0]["action"], "33");
    EXPECT_EQ(lines[0]["handed"], "1");
    EXPECT_EQ(lines[0]["token"], "ok");
    EXPECT_EQ(lines[0]["slot0"], program + " #000B:0050");

    run_spec dump;
    dump.argv = {KARVO_BLOCK_TOOL, "dump", block, "--offset", "80"};
    run_result d = run_program(dump);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("action_code=33\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("launch_token=ok\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("message=Model file has invalid format\n"), std::string::npos) << d.out;
    EXPECT_EQ(read_text_file(block).substr(0, 80), std::string(80, '\0'));

    // The same program with an address that does not lead to a block ends with 1.
    for (const char *bad : {"#000B:0051", "#000C:0050", "#000B:050", "000B:0050"}) {
        fs::remove(log);
        run_spec s;
        s.argv = {program, bad};
        s.env = {"KARVO_STANDIN_LOG=" + log};
        s.block_file = block;
        s.block_fd = 11;
        EXPECT_EQ(run_program(s).status, 1) << bad;
        auto l = read_field_log(log);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0]["block"], "malformed") << bad;
    }
}

TEST(BlockTool, SetChangesOneFieldAndRefusesWhatDoesNotFit) {
    temp_dir dir;
    std::string block = dir.path + "/block.bin";
    auto tool = [&](std::vector<std::string> args) {
        run_spec s;
        s.argv = {KARVO_BLOCK_TOOL};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        return run_program(s);
    };
    ASSERT_EQ(tool({"create", block, "--token", "none", "--handed-over", "0"}).status, 0);
    EXPECT_EQ(tool({"set", block, "last_exit_code", "258"}).status, 0);
    EXPECT_EQ(tool({"set", block, "slot2", "/x/POSTCALC.OVL #0003:0000"}).status, 0);
    EXPECT_EQ(tool({"set", block, "launch_token", "bad"}).status, 0);
    EXPECT_EQ(tool({"set", block, "slot1", std::string(81, 'a')}).status, 1);
    EXPECT_EQ(tool({"set", block, "nonsense", "1"}).status, 1);
    EXPECT_EQ(tool({"set", block, "handed_over", "1x"}).status, 1);
    block_fields f;
    ASSERT_TRUE(block_file_read(block, 0, &f));
    EXPECT_EQ(f.action_code, -1);
    EXPECT_EQ(f.last_exit_code, 258);
    EXPECT_EQ(f.handed_over, 0);
    EXPECT_EQ(f.token, "bad");
    EXPECT_EQ(f.slots[1], "");
    EXPECT_EQ(f.slots[2], "/x/POSTCALC.OVL #0003:0000");
    // A file too short for a block at the offset asked for.
    EXPECT_EQ(tool({"dump", block, "--offset", "1"}).status, 1);
    EXPECT_EQ(tool({"set", block, "handed_over", "1", "--offset", "1"}).status, 1);
}

// cmake --install into a prefix with a blank: the programs go into
// PREFIX/lib/karvo, PREFIX/bin/karvo links to MONITOR there, and MONITOR
// started through the link finds SHELL.OVL in lib/karvo.
TEST(MonitorInstall, InstallsIntoItsOwnFolderAndLinksBinKarvo) {
    temp_dir dir("karvo install");
    std::string prefix = dir.path + "/pre fix";
    run_spec install;
    install.argv = {KARVO_CMAKE_COMMAND, "--install", KARVO_BUILD_DIR, "--prefix", prefix};
    run_result ir = run_program(install);
    ASSERT_EQ(ir.status, 0) << ir.out << ir.err;
    std::string lib = prefix + "/lib/karvo";
    ASSERT_TRUE(fs::is_symlink(prefix + "/bin/karvo"));
    EXPECT_EQ(fs::read_symlink(prefix + "/bin/karvo"), "../lib/karvo/karvo");
    EXPECT_TRUE(fs::is_regular_file(lib + "/karvo"));
    EXPECT_EQ(access((lib + "/karvo").c_str(), X_OK), 0);
    // Installing again over the first install works.
    ASSERT_EQ(run_program(install).status, 0);

    for (const char *n : {"SHELL.OVL", "FIELDLIN.OVL"}) {
        fs::remove(lib + "/" + n);
        fs::create_symlink(KARVO_STANDIN, lib + "/" + n);
    }
    std::string log = dir.path + "/log", script = dir.path + "/script";
    write_text_file(script, shell_queues({"$DIR/FIELDLIN.OVL $ADDR"}, 1));
    run_spec run;
    run.argv = {prefix + "/bin/karvo"};
    run.env = {"KARVO_STANDIN_LOG=" + log, "KARVO_STANDIN_SCRIPT=" + script,
               "KARVO_VIDEO=headless"};
    run.cwd = dir.path;
    run_result r = run_program(run);
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = read_field_log(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["arg0"], lib + "/SHELL.OVL");
    EXPECT_EQ(lines[1]["arg0"], lib + "/FIELDLIN.OVL");
    EXPECT_EQ(lines[2]["last"], "0");
}
