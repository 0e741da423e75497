// Table files that SHOW may not write, run headless: Open Table from Options
// refuses at once and says on the status line what is in the way (a FIFO, a
// link that another user planted, a folder that is not writable), and the
// file behind a refused link is never written, neither appended to nor
// replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "show_fixture.h"
#include "show_process.h"
#include "tests/support/io_fixtures.h"

namespace {

fx_problem square_problem() {
    fx_problem p;
    p.regions.push_back(fx_linear_region("air", 0, 1, 0, 8.8541878128e-12f));
    return p;
}

// Options, Open Table on the name, then the answer to "already exists" (""
// when the file does not count as existing).
std::string open_table(const std::string &name, const std::string &answer) {
    return "key o\nkey t\ntext \"" + name + "\"\nkey Enter\n" + answer;
}
const char *const overwrite = "key Enter\n";
const char *const append = "key Tab\nkey Enter\n";
const char *const leave = "key Esc\nkey Enter\n";

bool has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(TableFiles, AFifoIsRefusedAtOnce) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    std::string fifo = sp.path("fifo.tbl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    run_result r = sp.run("SHOW.OVL", open_table(fifo, "") + leave);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(sp.trace_lines("status"),
                    "!Unable to open file " + fifo + ": " + fifo + " is not a regular file"));
}

// Another user's link to a file of the running user (root's in CI): neither
// Append nor Overwrite writes through it, and each says so.
TEST(TableFiles, ALinkOfAnotherUserIsNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    std::string victim = sp.path("victim"), link = sp.path("planted.tbl");
    io_fixtures::write_file(victim, "victim\n");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    run_result r =
        sp.run("SHOW.OVL", open_table(link, append) + open_table(link, overwrite) + leave);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> status = sp.trace_lines("status");
    std::string refused =
        "!Unable to open file " + link + ": " + link + " is a symbolic link of another user";
    EXPECT_EQ(std::count(status.begin(), status.end(), refused), 2);
    EXPECT_EQ(io_fixtures::read_file(victim), "victim\n");
    // No temporary of the refused overwrite is left.
    std::string names = io_fixtures::list_dir(sp.dir.path);
    EXPECT_EQ(names.find("karvo-tmp"), std::string::npos) << names;
}

// A new table in a folder that may not be written (for root: a read-only
// mount) is refused with the folder named.
TEST(TableFiles, ANewTableInAReadOnlyFolderIsNamed) {
    show_process sp;
    sp.problem(square_problem(), "sq", false);
    std::string ro = sp.path("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    std::string table = ro + "/new.tbl";
    bool root = geteuid() == 0;
    int result = io_fixtures::run_in_child([&] {
        if (root ? !io_fixtures::mount_read_only(ro) : chmod(ro.c_str(), 0555) != 0)
            return io_fixtures::CHILD_CANNOT_SET_UP;
        run_result r = sp.run("SHOW.OVL", open_table(table, "") + leave);
        if (r.status != 0) return 1;
        std::string why = "the folder " + ro + " is not writable";
        if (root) why += " (read-only file system)";
        return has(sp.trace_lines("status"), "!Unable to open file " + table + ": " + why) ? 0 : 2;
    });
    chmod(ro.c_str(), 0755);
    if (result == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot make ro read-only";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(io_fixtures::list_dir(ro), "");
}
