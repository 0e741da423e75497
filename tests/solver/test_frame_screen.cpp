// The progress window as it looks: the test solver runs headless on the
// machine of a child of the test, in the graphics mode SHELL leaves, and is
// cancelled during its iterations; the screen it leaves must equal the
// committed reference tests/solver/ref/progress.png. The field solvers, built
// on the same frame, run alone on bundled examples and show their window in
// the middle of the iterations, against tests/solver/ref/progress-NAME.png.
// With KARVO_REMAKE_REFERENCES set the references are written instead.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/screenshot.h"
#include "platform/video.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"
#include "tests/support/png_read.h"

TEST(FrameScreen, TheProgressWindowShowsTheTimeThePhaseAndTheBar) {
    temp_dir dir("karvo-progress");
    // A plate of 3 by 2 cells, fixed at the bottom.
    fx_model m = fx_grid(3, 2, 0, 4, 3);
    m.labels = {"Body", "Ground"};
    for (int e = 0; e < 3; e++) m.edges[e].label = 1;
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}};
    d.edges = {{"Ground", {fx_law(0)}}};
    fx_descriptor desc;
    desc.model = "plate.mod";
    desc.data = "plate.des";
    fx_write(dir.path + "/plate.pbm", fx_descriptor_bytes(desc));
    fx_write(dir.path + "/plate.mod", fx_model_bytes(m).bytes);
    fx_write(dir.path + "/plate.des", fx_data_bytes(d));
    write_text_file(dir.path + "/karvo.ini", "[karvo]\nProblem=plate.pbm\n");
    // Cancelled in the 13th of 40 iterations, 2.1 seconds into the run.
    write_text_file(dir.path + "/events", "wait 2100\nkey Esc\n");
    block_file_spec spec;
    spec.action_code = 33;
    ASSERT_TRUE(block_file_create(dir.path + "/block", spec));
    const std::string shot = std::string(KARVO_TEST_BIN_DIR) + "/progress.png";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KARVO_VIDEO", "headless", 1);
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_TRACE");
        if (machine_share_with_children() != 0) _exit(90);
        // The block goes on descriptor 3: the machine moves out of its way.
        const int machine_fd_passed = 60;
        if (dup2(std::atoi(std::getenv("KARVO_MACHINE")), machine_fd_passed) < 0) _exit(90);
        setenv("KARVO_MACHINE", std::to_string(machine_fd_passed).c_str(), 1);
        if (!video_set_mode(0x12)) _exit(91);
        run_result r = run_with_block(
            KARVO_TEST_SOLVER, dir.path + "/block", 0, 3,
            {"KARVO_EVENTS=" + dir.path + "/events", "KARVO_TEST_STEP_MS=100",
             "KARVO_TEST_ITERATIONS=40"},
            dir.path);
        if (r.status != 1) _exit(92);
        _exit(screenshot_write_png(shot) ? 0 : 93);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string reference = std::string(KARVO_SOURCE_DIR) + "/tests/solver/ref/progress.png";
    if (std::getenv("KARVO_REMAKE_REFERENCES")) {
        write_text_file(reference, read_text_file(shot));
        GTEST_SKIP() << "reference written: " << reference;
    }
    std::string expected = read_text_file(reference);
    ASSERT_FALSE(expected.empty()) << "no reference " << reference;
    EXPECT_TRUE(read_text_file(shot) == expected)
        << "the screen differs from " << reference << "; see " << shot;
}

namespace {

struct example_progress {
    const char *name;    // the bundled example, examples/NAME/NAME.pbm
    const char *solver;  // the program its problem asks for
    int wait_ms;         // virtual time into the run of the screenshot
};

// Each run takes under 200 virtual milliseconds; the waits fall among the
// iterations, with the bar partly filled.
const example_progress example_runs[] = {
    {"coax", "FIELDLIN.OVL", 60},
    {"capacitor", "FIELDHP.OVL", 130},
    {"plate", "STRFEM.OVL", 100},
};

class ExampleProgress : public ::testing::TestWithParam<example_progress> {};

TEST_P(ExampleProgress, TheSolverShowsItsProgressWindowWhileItIterates) {
    const example_progress &e = GetParam();
    temp_dir dir("karvo-progress");
    const std::string source = std::string(KARVO_SOURCE_DIR "/examples/") + e.name;
    for (const auto &f : std::filesystem::directory_iterator(source))
        std::filesystem::copy(f.path(), dir.path + "/" + f.path().filename().string());
    write_text_file(dir.path + "/karvo.ini", std::string("[karvo]\nProblem=") + e.name + ".pbm\n");
    // The poll-shot is taken in the solver's keyboard polls once the wait is over.
    write_text_file(dir.path + "/events",
                    "wait " + std::to_string(e.wait_ms) + "\npoll-shot progress\n");
    block_file_spec spec;
    spec.action_code = 33;
    ASSERT_TRUE(block_file_create(dir.path + "/block", spec));
    run_result r =
        run_with_block(std::string(KARVO_BIN_DIR "/") + e.solver, dir.path + "/block", 0, 3,
                       {"KARVO_VIDEO=headless", "KARVO_EVENTS=" + dir.path + "/events",
                        "KARVO_TRACE=" + dir.path + "/trace", "KARVO_MACHINE="},
                       dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/" + e.name + ".res"));
    // Taken during the run: the trace has the shot before the solver's end.
    const std::string trace = read_text_file(dir.path + "/trace");
    size_t shot = trace.find(std::string(e.solver) + " shot progress.png");
    ASSERT_NE(shot, std::string::npos) << trace;
    EXPECT_LT(shot, trace.find(std::string(e.solver) + " end 0")) << trace;

    const std::string got = dir.path + "/progress.png";
    const std::string reference =
        std::string(KARVO_SOURCE_DIR "/tests/solver/ref/progress-") + e.name + ".png";
    if (std::getenv("KARVO_REMAKE_REFERENCES")) {
        write_text_file(reference, read_text_file(got));
        GTEST_SKIP() << "reference written: " << reference;
    }
    rgb_image a, b;
    ASSERT_TRUE(read_png(got, a)) << got;
    ASSERT_TRUE(read_png(reference, b)) << "no reference " << reference;
    if (a.width != b.width || a.height != b.height || a.pixels != b.pixels) {
        const std::string keep = std::string(KARVO_TEST_BIN_DIR "/progress-") + e.name + ".png";
        write_text_file(keep, read_text_file(got));
        ADD_FAILURE() << "the screen differs from " << reference << "; see " << keep;
    }
}

INSTANTIATE_TEST_SUITE_P(Bundled, ExampleProgress, ::testing::ValuesIn(example_runs),
                         [](const ::testing::TestParamInfo<example_progress> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
