// SHELL in little memory: the screen under its menus kept in paged memory that
// spills to the swap file, and the swap file gone at the end.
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
    std::string events =
        "shot before\nkey Alt-F\nkey Right\nkey Right\nkey Right\nkey Esc\n"
        "shot after\nkey Esc\nkey Enter\n";
    write_text_file(p.events, events);
    run_spec spec;
    spec.argv = {p.bin + "/karvo", pbm};
    spec.env = {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + p.events,
                "KARVO_MACHINE=",       "KARVO_TRACE=" + p.trace,
                "KARVOMEM=66",          "KARVOXMS=0",
                "KARVOTMP=" + tmp};
    spec.cwd = p.work;
    run_result r = run_program(spec);
    EXPECT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    // Between the menu bar (another title is current) and the status line
    // (another help text) the screen is as it was.
    rgb_image before, after;
    ASSERT_TRUE(read_png(p.work + "/before.png", before));
    ASSERT_TRUE(read_png(p.work + "/after.png", after));
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    size_t row = size_t(before.width) * 3, top = 20 * row, bottom = size_t(480 - 16) * row;
    EXPECT_TRUE(std::equal(before.pixels.begin() + long(top), before.pixels.begin() + long(bottom),
                           after.pixels.begin() + long(top)));
    EXPECT_TRUE(fs::is_empty(tmp));
}
