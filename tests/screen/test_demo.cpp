// The screen demo, run headless for each colour scheme: its screenshots must
// equal the committed references (tests/screen/ref, remade by
// tests/screen/make-references); and a screen configuration that is missing,
// truncated or corrupt ends a program with exit code 6.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/png_read.h"

namespace fs = std::filesystem;

static fs::path fresh_dir(const std::string &name) {
    fs::path dir = fs::path(KARVO_TEST_BIN_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs a program in dir with the headless machine and the event script;
// returns its exit code.
static int run_headless(const fs::path &program, const std::string &letters, const fs::path &dir) {
    std::string command = "cd '" + dir.string() + "' && env -u KARVO_MACHINE -u KARVO_TRACE " +
                          "KARVO_VIDEO=headless KARVO_EVENTS='" + KARVO_SOURCE_DIR +
                          "/tests/screen/demo.events' '" + program.string() + "' " + letters +
                          " >run.log 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(screen_demo, screenshots_equal_the_references) {
    for (const std::string scheme : {"default", "c", "l", "g"}) {
        fs::path dir = fresh_dir("demo-" + scheme);
        ASSERT_EQ(run_headless(SCREEN_DEMO, scheme == "default" ? "" : scheme, dir), 0) << scheme;
        for (const char *shot : {"ui", "glyphs8", "glyphs14", "glyphs16"}) {
            rgb_image got, want;
            fs::path ref = fs::path(KARVO_SOURCE_DIR) / "tests/screen/ref" /
                           (scheme + "-" + shot + ".png");
            ASSERT_TRUE(read_png(dir / (std::string(shot) + ".png"), got)) << scheme << shot;
            ASSERT_TRUE(read_png(ref, want)) << ref;
            EXPECT_EQ(got.width, 640u);
            EXPECT_EQ(got.height, 480u);
            // On a difference the new picture stays in dir for a look.
            EXPECT_TRUE(got.width == want.width && got.height == want.height &&
                        got.pixels == want.pixels)
                << scheme << " " << shot << ": differs from " << ref << ", see " << dir;
        }
        if (!HasFailure()) fs::remove_all(dir);
    }
}

TEST(screen_demo, a_failed_screen_configuration_gives_exit_code_6) {
    // The program and its configuration in a folder of their own.
    fs::path dir = fresh_dir("demo-bad-config");
    fs::copy_file(SCREEN_DEMO, dir / "screen_demo");
    fs::permissions(dir / "screen_demo", fs::perms::owner_all);
    std::ifstream in(fs::path(SCREEN_DEMO).parent_path() / "screen.cfg", std::ios::binary);
    std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(good.size(), 4463u);
    auto write_config = [&](const std::vector<char> &data) {
        std::ofstream out(dir / "screen.cfg", std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    write_config(good);
    EXPECT_EQ(run_headless(dir / "screen_demo", "", dir), 0);
    for (size_t cut : {size_t(0), size_t(3), size_t(100), size_t(200), good.size() - 1}) {
        write_config(std::vector<char>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(run_headless(dir / "screen_demo", "", dir), 6) << "cut at " << cut;
    }
    std::vector<char> corrupt = good;
    corrupt[6 + 122] = 40;   // forty colour-map bands
    write_config(corrupt);
    EXPECT_EQ(run_headless(dir / "screen_demo", "", dir), 6);
    corrupt = good;
    corrupt[6 + 181] = 12;   // a font of 12 rows
    write_config(corrupt);
    EXPECT_EQ(run_headless(dir / "screen_demo", "", dir), 6);
    EXPECT_EQ(run_headless(dir / "screen_demo", "zz", dir), 6);   // no such scheme file
    if (!HasFailure()) fs::remove_all(dir);
}
