// The dialog demo, run headless over a real directory by a process that has
// dropped root (so that the directory it may not read is refused): what it
// prints, what it traces, and its screenshots, which must equal the committed
// references in tests/dialog/ref (remade by tests/dialog/make-references).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/io_fixtures.h"
#include "tests/support/png_read.h"
#include "tests/support/screen_tests.h"

namespace fs = std::filesystem;
using io_fixtures::scratch_dir;
using io_fixtures::write_file;

// Drives the built demo program as a child process and judges it by the files it leaves behind.
// Each test builds a demo_fixture, and run_demo enters its work folder, gives up root and replaces
// the child with the demo, which plays an event script. Standard output, trace and screenshots all
// land in that folder, the one channel back to the parent. The exit code is looked at first: a
// child that could not be set up skips the test, and the files are read only after that.
static const char *const demo_shots[] = {
    "controls", "dropdown", "labels", "help",      "controls-end", "message", "file",
    "file-long", "file-sub", "file-back", "colours", "over",
};

// The demo's world: the directory it browses and a folder to run it in that
// the unprivileged user may write.
struct demo_fixture {
    scratch_dir scratch;
    std::string files, work;

    demo_fixture() {
        files = scratch / "dialog-demo-fixture/files";
        work = scratch / "work";
        fs::create_directories(files + "/sub");
        fs::create_directories(files + "/locked");
        fs::create_directories(work);
        for (const char *f : {"model.mod", "coax.mod", "a_file_name_of_forty_characters_long.mod",
                              "notes.txt", "sub/inner.mod", "locked/hidden.mod"})
            write_file(files + "/" + f, "x");
        // Explicit modes make the result independent of the umask; the unprivileged user needs
        // search permission on each folder of the path.
        chmod((scratch / "dialog-demo-fixture").c_str(), 0755);
        chmod(files.c_str(), 0755);
        chmod((files + "/sub").c_str(), 0755);
        // Closed only after hidden.mod is written into it, since without root nothing can be
        // created in a folder of mode 0.
        chmod((files + "/locked").c_str(), 0);
        chmod(work.c_str(), 0777);
        // Only root hands the folder over; another user already owns it.
        if (geteuid() == 0 && chown(work.c_str(), 65534, 65534) != 0) std::abort();
    }
    // This body runs before the members are destroyed, so the locked folder is open again by the
    // time scratch goes.
    ~demo_fixture() { chmod((files + "/locked").c_str(), 0755); }
};

// Runs the demo in the work folder without root; returns its exit code, or
// io_fixtures::CHILD_CANNOT_SET_UP.
static int run_demo(const demo_fixture &f, const char *events, const char *mode) {
    std::string script = std::string(KARVO_SOURCE_DIR) + "/tests/dialog/" + events;
    return io_fixtures::run_in_child([&] {
        if (chdir(f.work.c_str()) != 0 || !io_fixtures::drop_root())
            return io_fixtures::CHILD_CANNOT_SET_UP;
        // If the folder is still readable, the refusal that the first test counts as a beep could
        // not happen, so the run is given up as not set up.
        if (access((f.files + "/locked").c_str(), R_OK) == 0)
            return io_fixtures::CHILD_CANNOT_SET_UP;
        // Relative names here and in KARVO_TRACE resolve in the work folder, because chdir came
        // first and execl keeps the current folder.
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0) return io_fixtures::CHILD_CANNOT_SET_UP;
        unsetenv("KARVO_MACHINE");
        setenv("KARVO_VIDEO", "headless", 1);
        setenv("KARVO_EVENTS", script.c_str(), 1);
        setenv("KARVO_TRACE", "trace.txt", 1);
        // A null mode ends the argument list early, so the demo sees argc 2 and runs its dialogs;
        // "fatal" makes it 3.
        execl(DIALOG_DEMO, "dialog_demo", f.files.c_str(), mode, static_cast<char *>(nullptr));
        // Reached only when execl fails; 126 is neither 0 nor 1, the codes the tests expect.
        return 126;
    });
}

// A file that cannot be opened gives an empty list, not an error.
static std::vector<std::string> read_lines(const std::string &path, bool without_time) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(without_time ? trace_line_text(line) : line);
    return lines;
}

// Compares each shot with its reference; with KARVO_MAKE_REFERENCES set, makes
// the shots the references instead. A shot that differs is kept beside the
// test program for a look.
static void check_shots(const demo_fixture &f, const std::vector<std::string> &shots) {
    fs::path ref_dir = fs::path(KARVO_SOURCE_DIR) / "tests/dialog/ref";
    // Only the variable's presence counts, so even an empty value remakes the references.
    bool make = std::getenv("KARVO_MAKE_REFERENCES") != nullptr;
    for (const std::string &shot : shots) {
        fs::path got_path = fs::path(f.work) / (shot + ".png"), ref = ref_dir / (shot + ".png");
        if (make) {
            fs::create_directories(ref_dir);
            fs::copy_file(got_path, ref, fs::copy_options::overwrite_existing);
            continue;
        }
        rgb_image got, want;
        // An unreadable image ends the whole check here, while a mere difference is recorded and
        // the next shot still compared.
        ASSERT_TRUE(read_png(got_path, got)) << shot;
        ASSERT_TRUE(read_png(ref, want)) << ref;
        // The size is checked by itself too, as a shot and a reference of the same wrong size
        // would agree.
        EXPECT_EQ(got.width, 640u);
        EXPECT_EQ(got.height, 480u);
        bool same = got.width == want.width && got.height == want.height &&
                    got.pixels == want.pixels;
        if (!same) {
            fs::path keep = fs::path(KARVO_TEST_BIN_DIR) / ("dialog-demo-" + shot + ".png");
            fs::copy_file(got_path, keep, fs::copy_options::overwrite_existing);
            ADD_FAILURE() << shot << " differs from " << ref << ", see " << keep;
        }
    }
}

TEST(dialog_demo, every_dialog_over_a_real_directory) {
    demo_fixture f;
    int code = run_demo(f, "demo.events", nullptr);
    if (code == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot drop root";
    ASSERT_EQ(code, 0) << "see " << f.work;
    // Most values differ from the demo's starting state, which proves that the script reached the
    // controls: coax became coaxial, precision went from 1 to 2 (the third radio button, counted
    // from 0), and snap from 0 to 1. Answer 1 is ANSWER_YES.
    EXPECT_EQ(read_lines(f.work + "/out.txt", false),
              (std::vector<std::string>{
                  "controls ok", "name coaxial", "type Stress Analysis", "label ferrite",
                  "precision 2", "grid 1", "snap 1", "answer 1", "file " + f.files + "/coax.mod",
                  "scheme c"}));
    std::vector<std::string> trace = read_lines(f.work + "/trace.txt", true);
    std::vector<std::string> boxes, beeps;
    for (const std::string &l : trace) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (l.rfind("message ", 0) == 0 || l.rfind("button ", 0) == 0) boxes.push_back(l);
        if (l == "tone 880") beeps.push_back(l);
    }
    // The doubled backslashes stand for a literal backslash and letter: the trace writes a
    // message's line breaks escaped, keeping each message on one line.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "message Tab and Shift-Tab move between the controls,\\nAlt and a letter "
                         "moves to a control.",
                         "button OK",
                         "message The problem has been changed.\\rSave it before leaving?",
                         "button Yes", "message The demo is over.", "button OK"}));
    EXPECT_EQ(beeps.size(), 1u);   // the directory it may not read
    check_shots(f, std::vector<std::string>(std::begin(demo_shots), std::end(demo_shots)));
}

TEST(dialog_demo, the_fatal_box_ends_with_exit_code_1) {
    demo_fixture f;
    int code = run_demo(f, "fatal.events", "fatal");
    if (code == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot drop root";
    EXPECT_EQ(code, 1);
    std::vector<std::string> trace = read_lines(f.work + "/trace.txt", true);
    std::vector<std::string> tail(trace.end() - 4, trace.end());
    // The shot comes before the button, so the picture shows the box still open.
    EXPECT_EQ(tail, (std::vector<std::string>{"shot fatal.png", "button OK", "end 1", "mode 3"}));
    check_shots(f, {"fatal"});
}
