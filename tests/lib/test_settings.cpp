// The settings file: what is read, what a rewrite keeps byte for byte, and that
// a failed rewrite leaves karvo.ini whole and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/settings.h"
#include "tests/support/io_fixtures.h"

using namespace io_fixtures;

namespace {

// Each test runs in a scratch folder of its own with an empty list.
class Settings : public ::testing::Test {
protected:
    // Members are destroyed after TearDown, so the process has already left this folder when dir
    // goes away.
    scratch_dir dir;
    std::string saved_cwd;

    void SetUp() override {
        // With a null buffer and size 0, glibc's getcwd allocates the result itself, so it is
        // copied and then freed here.
        char *cwd = getcwd(nullptr, 0);
        saved_cwd = cwd;
        free(cwd);
        // The settings calls take no path, and the tests use the bare name karvo.ini, so the
        // working folder decides which file they touch.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        ini_reset();
    }
    void TearDown() override {
        // The list belongs to the process and not to the fixture; without this reset, entries
        // would outlive the test that made them.
        ini_reset();
        ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
    }
    std::string ini() const { return read_file(dir / "karvo.ini"); }
};

// A section is named by its header text, brackets included, in lookups as well as in the nodes.
const char *const K = "[karvo]";

struct change {
    const char *key;
    // An empty string is a value of its own, as in "ColorTable=", so deletion needs the separate
    // nullopt, which is passed to ini_set as a null pointer.
    std::optional<std::string> value;  // nullopt deletes
};

// One rewrite: before is put on disk, the changes are applied in order, and the file must then
// equal after byte for byte.
struct rewrite_row {
    const char *what;
    std::string before;  // "<missing>" for no file
    std::vector<change> changes;
    std::string after;
};

std::string long_line(char c, size_t n) {
    return std::string(n, c);
}

}  // namespace

TEST_F(Settings, RewriteKeepsOtherLinesAndPlacesEntries) {
    // The last line ends in \r\n, so the empty line, the header and the entry added after it are
    // expected with \r\n too. A hex escape takes in all hex digits that follow it, so the
    // character after \x85 must not be one; here it is a space.
    const std::string foreign = "; comment \t\r\n[other]  \r\nname=" + long_line('z', 10000) +
                                "\r\nbytes=\xA0\xFF\x85 \r\n";
    const rewrite_row rows[] = {
        {"no file", "<missing>", {{"Problem", "a.pbm"}}, "[karvo]\nProblem=a.pbm\n"},
        {"appended after an empty line the file ends with",
         "; c\n[other]\nx=1\n\n",
         {{"Problem", "a"}},
         "; c\n[other]\nx=1\n\n[karvo]\nProblem=a\n"},
        {"an empty line added when the file has none at its end",
         "[other]\nx=1",
         {{"Problem", "a"}},
         "[other]\nx=1\n\n[karvo]\nProblem=a\n"},
        {"only comments: no empty line needed",
         "; one\n; two\n",
         {{"Problem", "a"}},
         "; one\n; two\n[karvo]\nProblem=a\n"},
        {"foreign lines byte for byte, any length, line ends of the file",
         foreign,
         {{"ColorTable", "c"}},
         foreign + "\r\n[karvo]\r\nColorTable=c\r\n"},
        {"capitals are another section",
         "[KARVO]\nProblem=old\n",
         {{"Problem", "new"}},
         "[KARVO]\nProblem=old\n\n[karvo]\nProblem=new\n"},
        {"changed in place, other blocks after it kept",
         "[karvo]\nProblem=x\nColorTable=c\n\n[o]\ny=2\n",
         {{"ColorTable", "g"}},
         "[karvo]\nProblem=x\nColorTable=g\n\n[o]\ny=2\n"},
        {"comments of the block end up before its entries",
         "[karvo]\nProblem=x\n; note\nColorTable=c\n\n[o]\ny=2\n",
         {{"ColorTable", "l"}},
         "[karvo]\n; note\nProblem=x\nColorTable=l\n\n[o]\ny=2\n"},
        {"deleting the last entry keeps the header",
         "[karvo]\nProblem=x\n",
         {{"Problem", std::nullopt}},
         "[karvo]\n"},
        {"a new key goes to the end of the section, not of the file",
         "[karvo]\nProblem=x\n\n[o]\ny=2\n",
         {{"Thermal", "heat.pbm"}},
         "[karvo]\nProblem=x\nThermal=heat.pbm\n\n[o]\ny=2\n"},
        {"a line without '=' stays in place and hides no key",
         "[karvo]\nProblem=x\nstray line\nColorTable=c\n",
         {{"ColorTable", "l"}},
         "[karvo]\nProblem=x\nstray line\nColorTable=l\n"},
        {"a long value is written whole",
         "<missing>",
         {{"Problem", "/" + long_line('p', 300) + ".pbm"}},
         "[karvo]\nProblem=/" + long_line('p', 300) + ".pbm\n"},
        {"trailing white space of entries goes, bytes of 80h and above stay",
         "[karvo] \nProblem=x\xFF \t\n",
         {{"ColorTable", "c"}},
         "[karvo] \nProblem=x\xFF\nColorTable=c\n"},
    };
    for (const rewrite_row &r : rows) {
        SCOPED_TRACE(r.what);
        // All rows share one folder and one list, so both are cleared first; otherwise a
        // "<missing>" row would find the file of the row before it.
        ini_reset();
        unlink("karvo.ini");
        if (r.before != "<missing>") write_file(dir / "karvo.ini", r.before);
        ini_read_sections({K});
        for (const change &c : r.changes) ini_set(K, c.key, c.value ? c.value->c_str() : nullptr);
        ASSERT_EQ(ini_write(), 0);
        EXPECT_EQ(ini(), r.after);
        EXPECT_FALSE(ini_modified());
        // The folder listing shows that no temporary file stays behind after a successful write.
        EXPECT_EQ(list_dir(dir.path), "karvo.ini");

        // Reading the result again gives the list as written.
        std::vector<ini_node> written = ini_nodes();
        // This must be a copy: the reset that follows empties the list it is compared with.
        ini_reset();
        ini_read_sections({K});
        // The loop below indexes the new list by the old size, so a mismatch has to stop the test
        // here.
        ASSERT_EQ(ini_nodes().size(), written.size());
        for (size_t i = 0; i < written.size(); i++) {
            EXPECT_EQ(ini_nodes()[i].kind, written[i].kind);
            EXPECT_EQ(ini_nodes()[i].key, written[i].key);
            EXPECT_EQ(ini_nodes()[i].value, written[i].value);
        }
    }
}

TEST_F(Settings, LookupSplitsAtTheFirstEqualsAndMatchesExactly) {
    write_file(dir / "karvo.ini",
               "Problem=outside any section\n\n[karvo]\n; Problem=commented\nProblem=/a=b.pbm\n"
               "ColorTable=\nproblem=lower\n\n[KARVO]\nThermal=t\n\n[other]\nThermal=u\n");
    ini_read_sections({K, "[other]"});
    ASSERT_NE(ini_get(K, "Problem"), nullptr);
    // Splitting "Problem=/a=b.pbm" at the first '=' gives the key "Problem" and the value
    // "/a=b.pbm". The Problem lines before the first header and behind the ';' must not be found
    // instead.
    EXPECT_STREQ(ini_get(K, "Problem"), "/a=b.pbm");
    // A key with nothing after '=' gives an empty string, whereas a null pointer means that the
    // key is absent.
    EXPECT_STREQ(ini_get(K, "ColorTable"), "");
    EXPECT_STREQ(ini_get(K, "problem"), "lower");
    // Thermal stands only in [KARVO] and [other], so a lookup that ignored case or section would
    // find it here.
    EXPECT_EQ(ini_get(K, "Thermal"), nullptr);
    EXPECT_STREQ(ini_get("[other]", "Thermal"), "u");
    EXPECT_EQ(ini_get("[KARVO]", "Thermal"), nullptr);  // not read

    // A second read puts its nodes in front; a missing file is no error.
    ini_read_sections({"[KARVO]"});
    EXPECT_STREQ(ini_get("[KARVO]", "Thermal"), "t");
    EXPECT_EQ(ini_nodes().front().key, "[KARVO]");
    unlink("karvo.ini");
    ini_reset();
    ini_read_sections({K});
    EXPECT_TRUE(ini_nodes().empty());
}

TEST_F(Settings, SameValueChangesNothingAndTheFileIsLeftAlone) {
    // The three blanks at the end are not part of the value, so setting "a.pbm" is no change. A
    // rewrite would drop them, which the comparison of bytes at the end would show.
    write_file(dir / "karvo.ini", "[karvo]\r\nProblem=a.pbm   \r\n");
    struct stat before;
    ASSERT_EQ(stat("karvo.ini", &before), 0);
    ini_read_sections({K});
    ini_set(K, "Problem", "a.pbm");
    // Deleting a key that is not there must not mark the list as modified either.
    ini_set(K, "Absent", nullptr);
    EXPECT_FALSE(ini_modified());
    EXPECT_EQ(ini_write(), 0);
    struct stat after;
    ASSERT_EQ(stat("karvo.ini", &after), 0);
    // A file put in place by a rename has another inode number, so an equal one shows that
    // karvo.ini was not swapped even for an identical copy.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ini(), "[karvo]\r\nProblem=a.pbm   \r\n");
}

TEST_F(Settings, StaleTemporaryOfAnInterruptedRunIsOverwritten) {
    write_file(dir / "karvo.ini", "[karvo]\nProblem=a\n");
    // At 28 bytes this is longer than the 18 bytes of the new contents, so a temporary that was
    // reused without being cut would leave a visible tail.
    write_file(dir / "karvo.$$$", "[karvo]\nProblem=half written");
    ini_read_sections({K});
    ini_set(K, "Problem", "b");
    EXPECT_EQ(ini_write(), 0);
    EXPECT_EQ(ini(), "[karvo]\nProblem=b\n");
    EXPECT_EQ(list_dir(dir.path), "karvo.ini");
}

TEST_F(Settings, FailuresLeaveTheOldFileAndReturnMinusOne) {
    const std::string old = "; keep\n[karvo]\nProblem=a\n";
    struct fault {
        const char *what;
        // Runs when a change is already pending and just before ini_write, so a fault can spoil
        // the folder or the list itself. Only lambdas without captures convert to this pointer
        // type, hence the folder as a parameter.
        void (*arrange)(const std::string &dir);
    } faults[] = {
        {"karvo.$$$ is a link that is not ours",
         [](const std::string &d) {
             // The link points at a name that does not exist. Writing through it would create
             // "elsewhere", which the loop checks is still missing.
             symlink((d + "/elsewhere").c_str(), (d + "/karvo.$$$").c_str());
         }},
        {"a value with a line break cannot be stored",
         [](const std::string &) { ini_set(K, "Problem", "a\nColorTable=c"); }},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.what);
        ini_reset();
        write_file(dir / "karvo.ini", old);
        ini_read_sections({K});
        ini_set(K, "Problem", "b");
        f.arrange(dir.path);
        EXPECT_EQ(ini_write(), -1);
        // The change stays pending after a failure, so the list must not pass for saved.
        EXPECT_TRUE(ini_modified());
        EXPECT_EQ(ini(), old);
        EXPECT_EQ(read_file(dir / "elsewhere"), "<missing>");
        // Removes the link itself and not its target; in the row without a link there is nothing
        // to remove and the result is ignored.
        unlink((dir / "karvo.$$$").c_str());
    }
}

TEST_F(Settings, ReadErrorRaisesAndAnUnreadableFileIsNotReplaced) {
    // A folder or a FIFO named karvo.ini is refused at once, never waited on.
    for (bool fifo : {false, true}) {
        ASSERT_EQ(fifo ? mkfifo("karvo.ini", 0644) : mkdir("karvo.ini", 0755), 0);
        EXPECT_EQ(catch_error_code([] { ini_read_sections({K}); }), ERR_IO);
        // After the failed read the list holds just this entry, and writing it out must still be
        // refused.
        ini_set(K, "Problem", "a");
        EXPECT_EQ(ini_write(), -1);
        EXPECT_EQ(ini_failure_text(),
                  "karvo.ini " + std::string(fifo ? "is not a regular file" : "is a folder"));
        // A folder needs rmdir and a FIFO unlink; the name has to be free before the next turn
        // creates it again.
        fifo ? unlink("karvo.ini") : rmdir("karvo.ini");
        ini_reset();
    }

    // A file we may not read is not replaced by the list alone.
    write_file(dir / "karvo.ini", "[secret]\nx=1\n");
    std::string path = dir / "karvo.ini";
    // Dropping root cannot be undone in the test's own process, so it happens in a child, which
    // reports by its exit code.
    int result = run_in_child([&] {
        if (geteuid() == 0) {
            // As nobody, in a folder open to all, of a file only root may read.
            chmod(dir.path.c_str(), 0777);
            chmod(path.c_str(), 0600);
            if (!drop_root()) return CHILD_CANNOT_SET_UP;
        } else {
            // Mode 0 keeps an ordinary owner from reading the file, but root ignores mode bits,
            // hence the other branch.
            chmod(path.c_str(), 0);
        }
        ini_reset();
        // Nothing was read before this, so the list knows nothing of [secret]; a write that went
        // ahead would lose that section.
        ini_set(K, "Problem", "b");
        return ini_write() == -1 ? 0 : 1;
    });
    // The modes are restored before any skip or check, since the parent itself must read the file
    // below.
    chmod(path.c_str(), 0644);
    chmod(dir.path.c_str(), 0755);
    if (result == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ini(), "[secret]\nx=1\n");
}

// karvo.ini as another user's link: never written through, and the failure
// names the link.
TEST_F(Settings, APlantedLinkAsTheSettingsFileIsNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    write_file(dir / "system", "[karvo]\nProblem=x\n");
    ASSERT_EQ(symlink((dir / "system").c_str(), "karvo.ini"), 0);
    // lchown changes the owner of the link, where chown would follow it and change the target.
    ASSERT_EQ(lchown("karvo.ini", 65534, 65534), 0);
    ini_read_sections({K});
    ini_set(K, "Problem", "y");
    EXPECT_EQ(ini_write(), -1);
    EXPECT_EQ(ini_failure_text(), "karvo.ini is a symbolic link of another user");
    EXPECT_EQ(read_file(dir / "system"), "[karvo]\nProblem=x\n");
}

TEST_F(Settings, ReadOnlyFolderAndFullDiskLeaveTheOldFileWhole) {
    const std::string old = "[karvo]\nProblem=a\n\n[other]\n" + long_line('o', 30000) + "\n";
    write_file(dir / "karvo.ini", old);
    // The file itself is open to writing, which leaves the folder as the only obstacle.
    chmod((dir / "karvo.ini").c_str(), 0666);
    int ro = run_in_child([&] {
        if (!make_dir_read_only_for_me(dir.path)) return CHILD_CANNOT_SET_UP;
        ini_read_sections({K});
        ini_set(K, "Problem", "b");
        if (ini_write() != -1 || !ini_modified()) return 1;
        return ini_failure_text() == "the folder " + dir.path + " is not writable" ? 0 : 2;
    });
    // The folder must be writable again before "small" is created in it.
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ini(), old);
    EXPECT_EQ(list_dir(dir.path), "karvo.ini");

    std::string mnt = dir / "small";
    mkdir(mnt.c_str(), 0755);
    int full = run_in_child([&] {
        if (!mount_small_tmpfs(mnt, 48) || chdir(mnt.c_str()) != 0) return CHILD_CANNOT_SET_UP;
        write_file(mnt + "/karvo.ini", old);  // 30 KB of 48: a second copy does not fit
        ini_read_sections({K});
        ini_set(K, "Problem", "b");
        // Each check returns a code of its own, so the value seen by the parent tells which one
        // failed.
        if (ini_write() != -1) return 1;
        if (ini_failure_text() != "the disk is full") return 4;
        if (read_file(mnt + "/karvo.ini") != old) return 2;
        if (list_dir(mnt) != "karvo.ini") return 3;
        return 0;
    });
    if (ro == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(ro, 0);
    if (full == CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(full, 0);
}

TEST(StripTrailingBlanks, OnlyAsciiWhiteSpaceIsCut) {
    // \xA0 is a no-break space in Latin-1 and \xFF equals EOF when held in a signed char, so both
    // are bytes that a careless isspace call could misjudge.
    struct row {
        std::string in, out;
    } rows[] = {
        {"a \t\r\n\v\f", "a"}, {"a\xA0", "a\xA0"}, {"a\xFF ", "a\xFF"}, {"  ", ""}, {"", ""},
        {" a b ", " a b"},
    };
    for (const row &r : rows) {
        std::string s = r.in;
        // The result is the new length and the string is cut in place: " a b " goes from 5 to 4
        // characters and keeps its leading blank.
        EXPECT_EQ(strip_trailing_blanks(s), r.out.size());
        EXPECT_EQ(s, r.out);
        // The overload for C strings writes into its argument, so it gets a writable copy with a
        // terminator; for an empty input that is the terminator alone.
        std::vector<char> c(r.in.begin(), r.in.end());
        c.push_back('\0');
        EXPECT_EQ(strip_trailing_blanks(c.data()), r.out.size());
        EXPECT_STREQ(c.data(), r.out.c_str());
    }
}
