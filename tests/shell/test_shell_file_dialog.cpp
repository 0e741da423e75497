// SHELL's File Open over a folder of thousands of long names, in the memory
// SHELL leaves beside its page frames, and over one that memory cannot hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "shell_fixture.h"

namespace {

constexpr int NAME_COUNT = 5000;

// The i-th of the folder's names, 40 characters each.
std::string long_name(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "long_named_problem_file_number__%04d", i);
    return name;
}

// A budget of conventional memory for the runs of one case.
struct memory_budget {
    explicit memory_budget(const char *kb) {
        setenv("KARVOMEM", kb, 1);
        setenv("KARVOXMS", "0", 1);
    }
    ~memory_budget() {
        unsetenv("KARVOMEM");
        unsetenv("KARVOXMS");
    }
};

// The open problem (coax), and NAME_COUNT descriptors of long names beside
// it, the last in byte order a real problem.
std::string write_folder(shell_package &p) {
    std::string pbm = write_problem(p.work, {});
    for (int i = 0; i < NAME_COUNT - 1; i++)
        std::ofstream(p.work + "/" + long_name(i) + ".pbm") << "x";
    problem_files_spec last;
    last.name = long_name(NAME_COUNT - 1);
    write_problem(p.work, last);
    return pbm;
}

// File Open, the files list, its last entry, Enter; then leave SHELL.
const char *const OPEN_LAST =
    "key Alt-F\nkey Down\nkey Enter\nkey Tab\nkey End\nkey Enter\nkey Esc\nkey Enter\n";

}  // namespace

TEST(ShellFileDialog, FiveThousandLongNamesAreListedWhole) {
    shell_package p;
    std::string pbm = write_folder(p);
    ASSERT_EQ(long_name(0).size() + 4, 40u);
    run_result run = p.run_shell(first_start(), OPEN_LAST, {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(any_contains(p.traced("status"), "Out of memory"));
    // The last name in byte order was listed and opened.
    EXPECT_NE(
        read_text_file(p.work + "/karvo.ini").find("Problem=" + long_name(NAME_COUNT - 1) + ".pbm"),
        std::string::npos);
}

TEST(ShellFileDialog, ANameListTooLargeForTheMemoryIsRefusedAndTheDialogStays) {
    // 66 KB and no extended memory: a handful of frames, far too few for the
    // names. The list shows the error item, the status line says why, and a
    // name typed into the field still opens.
    memory_budget budget("66");
    shell_package p;
    std::string pbm = write_folder(p);
    run_result run =
        p.run_shell(first_start(),
                    "key Alt-F\nkey Down\nkey Enter\ntext \"" + long_name(NAME_COUNT - 1) +
                        "\"\nkey Enter\nkey Esc\nkey Enter\n",
                    {pbm});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(any_contains(p.traced("status"), "SHELL.OVL !Out of memory"));
    EXPECT_NE(
        read_text_file(p.work + "/karvo.ini").find("Problem=" + long_name(NAME_COUNT - 1) + ".pbm"),
        std::string::npos);
}
