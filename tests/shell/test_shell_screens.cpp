// SHELL's screens, headless: the summary with its model preview, the menus,
// a question. The screenshots must equal the committed references in
// tests/shell/ref; KARVO_MAKE_REFERENCES=1 writes them there instead (look at
// them before committing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

// Compares the shots of a run (in folder) with the references of their names,
// or makes them the references.
void check_shots(const std::string &folder, const std::vector<std::string> &shots) {
    fs::path ref_dir = fs::path(KARVO_SOURCE_DIR) / "tests/shell/ref";
    bool make = std::getenv("KARVO_MAKE_REFERENCES") != nullptr;
    for (const std::string &shot : shots) {
        fs::path got_path = fs::path(folder) / (shot + ".png"), ref = ref_dir / (shot + ".png");
        rgb_image got, want;
        ASSERT_TRUE(read_png(got_path.string(), got)) << got_path;
        if (make) {
            fs::create_directories(ref_dir);
            fs::copy_file(got_path, ref, fs::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(read_png(ref.string(), want)) << ref;
        bool same =
            got.width == want.width && got.height == want.height && got.pixels == want.pixels;
        if (!same) {
            fs::path keep = fs::path(KARVO_TEST_BIN_DIR) / ("shell-" + shot + ".png");
            fs::copy_file(got_path, keep, fs::copy_options::overwrite_existing);
            ADD_FAILURE() << shot << " differs from " << ref << ", see " << keep;
        }
    }
}

}  // namespace

TEST(ShellScreens, SummaryMenusAndAQuestion) {
    shell_package p;
    problem_files_spec spec;
    spec.library = true;
    write_problem(p.work, spec);
    write_preview_model(p.work + "/coax.mod", true);
    run_result r = p.run_karvo(
        "shot summary\nkey Alt-F\nshot file-menu\nkey Right\nkey Right\nshot results-menu\n"
        "key Esc\nshot menu-closed\nkey Esc\nshot exit-question\nkey Enter\n",
        {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    check_shots(p.work, {"summary", "file-menu", "results-menu", "menu-closed", "exit-question"});
}

TEST(ShellScreens, NamesOutsideAsciiAreShownInThePackageCharacters) {
    // Gr\u00F6\u00DFe (the problem and its files): the fonts lack o umlaut and
    // sharp s, which show as the placeholder in every name of the summary.
    shell_package p;
    problem_files_spec spec;
    spec.name = "Gr\u00F6\u00DFe";
    std::string pbm = write_problem(p.work, spec);
    run_result r = p.run_karvo("shot names-summary\nkey Esc\nkey Enter\n", {pbm});
    EXPECT_EQ(r.status, 0) << r.err;
    check_shots(p.work, {"names-summary"});
}

TEST(ShellScreens, NoMeshAndNoModel) {
    for (bool model : {true, false}) {
        shell_package p;
        problem_files_spec spec;
        spec.type = 3;  // heat transfer dynamics: the time parameters too
        spec.model = false;
        write_problem(p.work, spec);
        if (model) write_preview_model(p.work + "/coax.mod", false);
        std::string shot = model ? "no-mesh" : "no-model";
        run_result r = p.run_karvo("shot " + shot + "\nkey Esc\nkey Enter\n", {"coax.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        check_shots(p.work, {shot});
    }
}

TEST(ShellScreens, AnotherColourSchemeRedrawsAllAndIsKept) {
    shell_package p;
    write_problem(p.work, {});
    write_preview_model(p.work + "/coax.mod", true);
    // Options, Colors, Full Color; then leave and start again: the scheme stays.
    run_result r = p.run_karvo(
        "key Alt-O\nkey Down\nkey Enter\nkey Down\nkey Enter\nshot full-color\nkey Esc\nkey "
        "Enter\n",
        {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    check_shots(p.work, {"full-color"});
    EXPECT_NE(read_text_file(p.work + "/karvo.ini").find("ColorTable=c"), std::string::npos);
    r = p.run_karvo("shot full-color-again\nkey Esc\nkey Enter\n", {"coax.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    rgb_image first, again;
    ASSERT_TRUE(read_png(p.work + "/full-color.png", first));
    ASSERT_TRUE(read_png(p.work + "/full-color-again.png", again));
    // The same screen but for the current menu title (Options, then File).
    size_t row = size_t(first.width) * 3;
    EXPECT_TRUE(std::equal(first.pixels.begin() + long(20 * row),
                           first.pixels.begin() + long(464 * row),
                           again.pixels.begin() + long(20 * row)));
}
