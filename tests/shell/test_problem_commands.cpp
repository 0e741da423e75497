// File New, Open, Save, Save As and Exit, and the opening at start-up, run in
// SHELL through its dialogs (headless): what is written, and what is not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "shell_fixture.h"
#include "tests/support/io_fixtures.h"

namespace fs = std::filesystem;

namespace {

const char *const LEAVE = "key Esc\nkey Enter\n";

struct descriptor_fields {
    int type = -1, precision = -1;
    std::string model, data, library;
};

descriptor_fields read_descriptor(const std::string &path) {
    std::vector<uint8_t> b = fixture_read(path);
    descriptor_fields d;
    if (b.size() < 232) return d;
    d.type = b[10] | b[11] << 8;
    d.precision = b[14] | b[15] << 8;
    auto name = [&](size_t at) { return std::string(reinterpret_cast<const char *>(&b[at])); };
    d.model = name(40);
    d.data = name(104);
    d.library = name(168);
    return d;
}

ino_t inode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(ProblemCommands, ANewDescriptorIsCreatedOnlyWhenSaved) {
    struct row {
        const char *answer;  // to "Do you want to save changes"
        bool written;
    } rows[] = {{"key Enter\n", true}, {"key Right\nkey Enter\n", false}};
    for (const row &r : rows) {
        shell_package p;
        // OK to "does not exist", then leave: the save question comes.
        run_result run =
            p.run_shell(first_start(), std::string("key Enter\nkey Esc\n") + r.answer, {"fresh"});
        EXPECT_EQ(run.status, 0) << run.err;
        auto messages = p.traced("message");
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0],
                  "SHELL.OVL File fresh.pbm\\rdoes not exist.\\rDo you want to "
                  "create it now?");
        EXPECT_EQ(messages[1], "SHELL.OVL Do you want to save changes to\\rfresh.pbm?");
        EXPECT_EQ(fs::exists(p.work + "/fresh.pbm"), r.written);
        if (r.written) {
            descriptor_fields d = read_descriptor(p.work + "/fresh.pbm");
            EXPECT_EQ(d.type, 0);
            EXPECT_EQ(d.precision, 1);
            EXPECT_EQ(d.model, "fresh.mod");
            EXPECT_EQ(d.data, "fresh.des");
            EXPECT_EQ(d.library, "");
        }
    }
}

TEST(ProblemCommands, DecliningToCreateLeavesNoProblemOpen) {
    shell_package p;
    // Cancel to "does not exist"; Right skips Edit and Results; leave.
    run_result run =
        p.run_shell(first_start(), std::string("key Esc\nkey Right\n") + LEAVE, {"fresh.pbm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(any_contains(p.traced("status"), "SHELL.OVL Select length units and color scheme"));
    EXPECT_FALSE(fs::exists(p.work + "/fresh.pbm"));
}

TEST(ProblemCommands, NewKeepsTypeAndLibraryAndNamesItsFilesAfterItself) {
    shell_package p;
    problem_files_spec spec;
    spec.type = 1;
    spec.library = true;
    std::string pbm = write_problem(p.work, spec);
    std::vector<uint8_t> before = fixture_read(pbm);
    // File New, the name, then File Save.
    run_result run = p.run_shell(first_start(),
                                 "key Alt-F\nkey Enter\ntext \"fresh.pbm\"\nkey Enter\n"
                                 "key Alt-F\nkey Down\nkey Down\nkey Enter\n" +
                                     std::string(LEAVE),
                                 {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    descriptor_fields d = read_descriptor(p.work + "/fresh.pbm");
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.model, "fresh.mod");
    EXPECT_EQ(d.data, "fresh.dms");
    EXPECT_EQ(d.library, "lib.dms");
    EXPECT_EQ(fixture_read(pbm), before);
    EXPECT_NE(read_text_file(p.work + "/karvo.ini").find("Problem=fresh.pbm"), std::string::npos);
}

TEST(ProblemCommands, ANameTypedInCyrillicIsWrittenAsUtf8) {
    const std::string task = "\u0417\u0430\u0434\u0430\u0447\u0430";  // Задача
    shell_package p;
    std::string pbm = write_problem(p.work, {});
    // File New, the name typed (the package's characters), then File Save.
    run_result run = p.run_shell(first_start(),
                                 "key Alt-F\nkey Enter\ntext \"" + task + ".pbm\"\nkey Enter\n"
                                 "key Alt-F\nkey Down\nkey Down\nkey Enter\n" + std::string(LEAVE),
                                 {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(p.work + "/" + task + ".pbm"));
    descriptor_fields d = read_descriptor(p.work + "/" + task + ".pbm");
    EXPECT_EQ(d.model, task + ".mod");
    EXPECT_EQ(d.data, task + ".des");
    EXPECT_NE(read_text_file(p.work + "/karvo.ini").find("Problem=" + task + ".pbm"),
              std::string::npos);
    // A question naming it shows it in the package's characters (the trace
    // has what the screen showed, in UTF-8 again).
    shell_package q;
    pbm = write_problem(q.work, {});
    run = q.run_shell(first_start(),
                      "key Alt-F\nkey Enter\ntext \"" + task + ".pbm\"\nkey Enter\n"
                      "key Esc\nkey Right\nkey Enter\n",
                      {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        any_contains(q.traced("message"), "Do you want to save changes to\\r" + task + ".pbm?"));
}

// A problem's name must leave room in the descriptor's 64-byte fields for
// the model, data and results names made from it, counted in bytes: 30
// Cyrillic letters are 60 bytes, and with ".mod" they do not fit; 29 and one
// Latin letter are 59 and do, whole. File New refuses the longer name at
// once; the problem open before stays open.
TEST(ProblemCommands, ANewNameWhoseFileNamesDoNotFitIsRefusedAtTheName) {
    std::string letters;
    for (int i = 0; i < 29; i++) letters += "\u042F";  // Я
    struct row {
        std::string name;
        bool taken;
    } rows[] = {{letters + "\u042F", false}, {letters + "a", true}};
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        // File New, the name, File Save, leave.
        run_result run = p.run_shell(first_start(),
                                     "key Alt-F\nkey Enter\ntext \"" + r.name +
                                         ".pbm\"\nkey Enter\n"
                                         "key Alt-F\nkey Down\nkey Down\nkey Enter\n" +
                                         std::string(LEAVE),
                                     {pbm});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(any_contains(p.traced("status"),
                               "SHELL.OVL !Problem name too long for its file names (59 bytes at "
                               "most): " +
                                   r.name + ".pbm"),
                  !r.taken);
        EXPECT_FALSE(any_contains(p.traced("status"), "File name too long to be stored"));
        EXPECT_EQ(fs::exists(p.work + "/" + r.name + ".pbm"), r.taken);
        if (r.taken) {
            descriptor_fields d = read_descriptor(p.work + "/" + r.name + ".pbm");
            EXPECT_EQ(d.model, r.name + ".mod");
            EXPECT_EQ(d.data, r.name + ".des");
        }
    }
}

// Exit after No to the save question leaves the files as they were: after
// File New under a new name, and under the current problem's own name, which
// File New (starting in the current folder) takes after Yes to replacing it.
TEST(ProblemCommands, ExitAfterNoLeavesTheFilesAsTheyWere) {
    struct row {
        const char *typed;
        const char *replace_answer;  // to "Do you want to replace the existing", "" none
    } rows[] = {{"fresh.pbm", ""}, {"coax.pbm", "key Enter\n"}};
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        std::vector<uint8_t> before = fixture_read(pbm);
        run_result run = p.run_shell(first_start(),
                                     "key Alt-F\nkey Enter\ntext \"" + std::string(r.typed) +
                                         "\"\nkey Enter\n" + r.replace_answer +
                                         "key Esc\nkey Right\nkey Enter\n",
                                     {pbm});
        EXPECT_EQ(run.status, 0) << run.err;
        auto messages = p.traced("message");
        EXPECT_EQ(any_contains(messages, "Do you want to replace the existing\\rcoax.pbm?"),
                  *r.replace_answer != '\0')
            << r.typed;
        EXPECT_TRUE(any_contains(messages, "Do you want to save changes to\\r" +
                                               std::string(r.typed) + "?"))
            << r.typed;
        EXPECT_FALSE(fs::exists(p.work + "/fresh.pbm"));
        EXPECT_EQ(fixture_read(pbm), before);
    }
}

TEST(ProblemCommands, SaveAsUnderItsOwnNameWrites) {
    shell_package p;
    std::string pbm = write_problem(p.work, {});
    ino_t before = inode_of(pbm);
    run_result run = p.run_shell(
        first_start(), "key Alt-F\nkey Up\nkey Up\nkey Enter\nkey Enter\n" + std::string(LEAVE),
        {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(inode_of(pbm), before);  // written through a temporary file and a rename
    EXPECT_EQ(read_descriptor(pbm).model, "coax.mod");
    EXPECT_FALSE(any_contains(p.traced("message"), "replace"));
}

TEST(ProblemCommands, OpenAnotherAndAnInvalidOne) {
    shell_package p;
    std::string pbm = write_problem(p.work, {});
    problem_files_spec other;
    other.name = "other";
    write_problem(p.work, other);
    write_text_file(p.work + "/bad.pbm", "KP 300 but far too short");
    run_result run = p.run_shell(first_start(),
                                 "key Alt-F\nkey Down\nkey Enter\ntext \"bad.pbm\"\nkey Enter\n"
                                 "key Alt-F\nkey Down\nkey Enter\ntext \"other.pbm\"\nkey Enter\n" +
                                     std::string(LEAVE),
                                 {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(any_contains(p.traced("status"), "SHELL.OVL !File bad.pbm has invalid format"));
    EXPECT_NE(read_text_file(p.work + "/karvo.ini").find("Problem=other.pbm"), std::string::npos);
}

TEST(ProblemCommands, WithoutAProblemSaveAndSaveAsAreSkipped) {
    shell_package p;
    // File Open at start, cancelled; then File: New, Down to Open, Down to Exit.
    p.run_shell(first_start(),
                std::string("key Esc\nkey Alt-F\nkey Down\nkey Down\nkey Esc\n") + LEAVE);
    auto status = p.traced("status");
    auto at = [&](const std::string &t) {
        for (size_t i = 0; i < status.size(); i++)
            if (status[i] == "SHELL.OVL " + t) return int(i);
        return -1;
    };
    int open = at("Opens problem description file"), quit = at("Quits KARVO");
    ASSERT_GE(open, 0);
    EXPECT_GT(quit, open);
    EXPECT_EQ(at("Saves problem description"), -1);
}

// A Save As that cannot write renames nothing: the problem keeps its name and
// its state (Exit asks nothing and the settings name the old file), and the
// status line says why.
TEST(ProblemCommands, SaveAsThatFailsRenamesNothingAndSaysWhy) {
    struct row {
        const char *what;
        const char *typed;
        bool replace_question;  // the name is there: Yes to replacing it
        std::string why;        // after the path and ": "
    } rows[] = {
        {"a read-only folder", "ro/new.pbm", false,
         "the folder %W/ro is not writable "
         "(read-only file system)"},
        {"another user's link", "link.pbm", true, "%W/link.pbm is a symbolic link of another user"},
    };
    int ran = 0;
    for (const row &r : rows) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        std::vector<uint8_t> before = fixture_read(pbm);
        fs::create_directory(p.work + "/ro");
        write_text_file(p.work + "/victim", "not a problem");
        fs::create_symlink(p.work + "/victim", p.work + "/link.pbm");
        bool root = geteuid() == 0;
        if (root) lchown((p.work + "/link.pbm").c_str(), 65534, 65534);
        std::string script = "key Alt-F\nkey Up\nkey Up\nkey Enter\ntext \"" +
                             std::string(r.typed) + "\"\nkey Enter\n" +
                             (r.replace_question ? "key Enter\n" : "") + LEAVE;
        std::string why = r.why;
        why.replace(why.find("%W"), 2, p.work);
        std::string target = p.work + "/" + r.typed;
        int result = io_fixtures::run_in_child([&] {
            if (std::string(r.typed) == "ro/new.pbm" &&
                !io_fixtures::mount_read_only(p.work + "/ro"))
                return io_fixtures::CHILD_CANNOT_SET_UP;
            if (std::string(r.typed) == "link.pbm" && !root)
                return io_fixtures::CHILD_CANNOT_SET_UP;
            run_result run = p.run_shell(first_start(), script, {pbm});
            if (run.status != 0) return 1;
            if (!any_contains(p.traced("status"), "!Unable to open file " + target + ": " + why))
                return 2;
            if (any_contains(p.traced("message"), "save changes")) return 3;
            if (!any_contains(p.traced("message"), "Exit to DOS?")) return 4;
            return 0;
        });
        if (result == io_fixtures::CHILD_CANNOT_SET_UP) continue;
        ran++;
        EXPECT_EQ(result, 0) << r.what;
        EXPECT_EQ(fixture_read(pbm), before) << r.what;
        EXPECT_EQ(read_text_file(p.work + "/victim"), "not a problem") << r.what;
        EXPECT_FALSE(fs::exists(p.work + "/ro/new.pbm")) << r.what;
        std::string ini = read_text_file(p.work + "/karvo.ini");
        EXPECT_NE(ini.find("Problem=coax.pbm"), std::string::npos) << r.what << ini;
    }
    if (ran == 0) GTEST_SKIP() << "needs root or a private mount namespace";
}

// Neither a folder nor a FIFO in place of the problem, its model or its data
// stops SHELL: a folder given as the problem is named as one, and a FIFO is
// never waited on.
TEST(ProblemCommands, FoldersAndFifosInPlaceOfTheFilesAreNamedAndNeverWaitedOn) {
    shell_package p;
    fs::create_directory(p.work + "/dir.pbm");
    run_result run = p.run_shell(first_start(), LEAVE, {"dir.pbm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        any_contains(p.traced("status"), "SHELL.OVL !dir.pbm is a folder, not a problem file"));

    shell_package q;
    std::string pbm = write_problem(q.work, {});
    for (const char *name : {"/coax.mod", "/coax.des"}) {
        fs::remove(q.work + name);
        ASSERT_EQ(mkfifo((q.work + name).c_str(), 0644), 0);
    }
    ASSERT_EQ(mkfifo((q.work + "/fifo.pbm").c_str(), 0644), 0);
    run = q.run_shell(first_start(), LEAVE, {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    run = q.run_shell(first_start(), LEAVE, {"fifo.pbm"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(any_contains(q.traced("status"), "SHELL.OVL !fifo.pbm is not a regular file"));
}

// A settings file that cannot be written at Exit is reported: the user leaves
// all the same (OK) or stays (Cancel).
TEST(ProblemCommands, ExitSaysWhenTheSettingsCannotBeWritten) {
    for (bool stay : {false, true}) {
        shell_package p;
        std::string pbm = write_problem(p.work, {});
        write_text_file(p.work + "/elsewhere", "");
        fs::create_symlink(p.work + "/elsewhere", p.work + "/karvo.$$$");
        run_result run =
            p.run_shell(first_start(),
                        std::string(LEAVE) +
                            (stay ? "key Right\nkey Enter\n" + std::string(LEAVE) + "key Enter\n"
                                  : "key Enter\n"),
                        {pbm});
        EXPECT_EQ(run.status, 0) << run.err;
        auto messages = p.traced("message");
        std::string box = "Unable to write the settings file karvo.ini:\\r" + p.work +
                          "/karvo.$$$ is a symbolic link.\\rExit all the same?";
        size_t boxes = 0;
        for (const std::string &m : messages) boxes += m.find(box) != std::string::npos;
        EXPECT_EQ(boxes, stay ? 2u : 1u);
        EXPECT_EQ(read_text_file(p.work + "/elsewhere"), "");
        EXPECT_FALSE(fs::exists(p.work + "/karvo.ini"));
    }
}
