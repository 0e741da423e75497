// SHELL in little memory: the screen under its menus kept in paged memory that
// spills to the swap file, the swap file gone at the end, and memory too small
// for the pager ending in the fatal box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "shell_fixture.h"

namespace fs = std::filesystem;

TEST(ShellMemory, MenusOverLittleMemoryRestoreTheScreenAndTheSwapFileGoes) {
    shell_package p;
    std::string tmp = p.top.path + "/tmp";
    fs::create_directories(tmp);
    std::string pbm = write_problem(p.work, {});
    write_preview_model(p.work + "/coax.mod", true);
    // Each pull-down's screen goes to pages that do not all fit the frames.
    std::string events = "shot before\nkey Alt-F\nkey Right\nkey Right\nkey Right\nkey Esc\n"
                         "shot after\nkey Esc\nkey Esc\nkey Enter\n";
    write_text_file(p.events, events);
    run_spec spec;
    spec.argv = {p.bin + "/karvo", pbm};
    spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + p.events, "KARVO_MACHINE=",
                "KARVOMEM=66", "KARVOXMS=0", "KARVOTMP=" + tmp};
    spec.cwd = p.work;
    run_result r = run_program(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    // The shots differ only in the status line's help text.
    rgb_image before, after;
    ASSERT_TRUE(read_png(p.work + "/before.png", before));
    ASSERT_TRUE(read_png(p.work + "/after.png", after));
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    size_t status_top = size_t(480 - 16) * before.width * 3;
    EXPECT_TRUE(std::equal(before.pixels.begin(), before.pixels.begin() + long(status_top),
                           after.pixels.begin()));
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(ShellMemory, NoRoomForThePagerEndsInTheFatalBox) {
    shell_package p;
    std::string pbm = write_problem(p.work, {});
    write_text_file(p.events, "key Enter\n");
    write_text_file(p.trace, "");
    run_spec spec;
    spec.argv = {p.bin + "/karvo", pbm};
    spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + p.events, "KARVO_MACHINE=",
                "KARVO_TRACE=" + p.trace, "KARVOMEM=40", "KARVOXMS=0"};
    spec.cwd = p.work;
    run_result r = run_program(spec);
    EXPECT_EQ(r.status, 1) << r.err;  // karvo ends the run: SHELL did not hand over
    EXPECT_TRUE(any_contains(p.traced("message"), "SHELL.OVL Out of memory"));
    EXPECT_TRUE(any_contains(p.traced("end"), "SHELL.OVL 1"));
}
