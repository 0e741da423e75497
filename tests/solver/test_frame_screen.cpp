// The progress window as it looks: the test solver runs headless on the
// machine of a child of the test, in the graphics mode SHELL leaves, and is
// cancelled during its iterations; the screen it leaves must equal the
// committed reference tests/solver/ref/progress.png. With
// KARVO_REMAKE_REFERENCES set the reference is written instead.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/screenshot.h"
#include "platform/video.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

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
