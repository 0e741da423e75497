// Programs of one run share the machine: what one leaves on the screen and in
// the keyboard queue, the next one finds. Run through platform_demo.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "tests/platform/platform_fixture.h"

// Each test works in a temporary directory of its own and configures its programs through
// environment variables, which the children started by demo() inherit. Both SetUp and TearDown
// detach the machine and clear the variables, so a test that calls setenv does not steer the next
// one.
class process_test : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/karvo-process-XXXXXX";
        dir = mkdtemp(tmpl);
        machine_detach_for_test();
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_TRACE");
        unsetenv("KARVO_EVENTS");
        setenv("KARVO_VIDEO", "headless", 1);
    }
    void TearDown() override {
        machine_detach_for_test();
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_TRACE");
        unsetenv("KARVO_EVENTS");
        std::system(("rm -rf " + dir).c_str());
    }
    void script(const std::string &text) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the variable names it or a child reads it.
        std::ofstream(dir + "/events") << text;
        setenv("KARVO_EVENTS", (dir + "/events").c_str(), 1);
    }
    // Runs the demo in dir; returns its exit code, its output in *out.
    int demo(const std::string &command, std::string *out) {
        // The cd happens in the shell that std::system starts, so the test's own working directory
        // stays put. Standard output and standard error go into the same file, which each call
        // overwrites.
        std::string cmd = "cd " + dir + " && " + PLATFORM_DEMO + " " + command + " > out 2>&1";
        int status = std::system(cmd.c_str());
        *out = read_file(dir + "/out");
        // A shell ended by a signal has no exit code; -1 cannot be mistaken for one, since exit
        // codes run from 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string read_file(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The RGB of pixel (x, y) of a PNG, -1 when it cannot be read.
static long png_pixel(const std::string &path, int x, int y, int *width, int *height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and libpng
    // converts the picture to these three bytes per pixel whatever the file holds.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    // Rows are packed without padding, so pixel (50, 30) of a picture 640 wide starts at byte (30
    // * 640 + 50) * 3 = 57750. The point has to lie inside the picture.
    const png_byte *p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return (long(p[0]) << 16) | (p[1] << 8) | p[2];
}

TEST_F(process_test, the_next_program_sees_the_screen_and_the_keys_left) {
    script("key a b c\n");
    // Sharing has to come before the first demo() call, so that both children join the parent's
    // machine. The first child takes the "a" and leaves "b" and "c" for the second.
    ASSERT_EQ(machine_share_with_children(), 0);
    std::string out;
    EXPECT_EQ(demo("draw", &out), 0);
    EXPECT_EQ(out, "key 1E61\n");
    EXPECT_EQ(demo("check", &out), 0);
    // The demo prints the mode in decimal: 18 is the 0x12 that the parent reads below.
    EXPECT_EQ(out, "mode 18\npixel 5 14\nkey 3062\nkey 2E63\n");
    // The parent shares the same machine.
    EXPECT_EQ(video_mode(), 0x12);
    EXPECT_EQ(gfx_get_pixel(50, 30), 5);
    EXPECT_EQ(kbd_count(), 0);
}

TEST_F(process_test, a_program_started_alone_makes_its_own_machine) {
    std::string out;
    // Without machine_share_with_children() the child finds nothing left over: text mode 3, a
    // blank pixel and no key lines.
    EXPECT_EQ(demo("check", &out), 0);
    EXPECT_EQ(out, "mode 3\npixel 0 0\n");
}

TEST_F(process_test, an_exhausted_script_ends_with_a_screenshot_and_code_97) {
    script("key Enter\nshot first\nkey Alt-X\n");
    setenv("KARVO_TRACE", (dir + "/trace").c_str(), 1);
    std::string out;
    EXPECT_EQ(demo("wait", &out), MACHINE_EXIT_SCRIPT_END);
    // The two key lines must be adjacent: the "shot" step between them in the script prints
    // nothing to the program's output.
    EXPECT_NE(out.find("key 1C0D\nkey 2D00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the event script has run out"), std::string::npos);
    int w = 0, h = 0;
    EXPECT_EQ(png_pixel(dir + "/exhausted.png", 50, 30, &w, &h), 0xAA00AAL);  // colour 5
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(png_pixel(dir + "/first.png", 0, 479, &w, &h), 0xFFFF55L);  // colour 14
    std::string trace = read_file(dir + "/trace");
    EXPECT_NE(trace.find("platform_demo start wait\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("platform_demo shot first.png\n"), std::string::npos);
    EXPECT_NE(trace.find("platform_demo exhausted exhausted.png\n"), std::string::npos);
}

TEST_F(process_test, without_a_display_the_program_says_so_and_ends_with_6) {
    unsetenv("KARVO_VIDEO");
    // The value is copied into a string because unsetenv may invalidate the pointer that getenv
    // returned.
    std::string keep = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string out;
    EXPECT_EQ(demo("check", &out), MACHINE_EXIT_NO_DISPLAY);
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    // A person is told what to do; headless runs are for scripts, not people.
    EXPECT_NE(out.find("xvfb-run"), std::string::npos) << out;
    EXPECT_EQ(out.find("KARVO_VIDEO=headless"), std::string::npos) << out;
    // A display that cannot be opened: the window program says why.
    setenv("DISPLAY", ":9999", 1);
    setenv("KARVO_DISPLAY_PROGRAM", KARVO_BIN_DIR "/karvo-display", 1);
    EXPECT_EQ(demo("check", &out), MACHINE_EXIT_NO_DISPLAY);
    EXPECT_NE(out.find("no window: cannot open the display"), std::string::npos) << out;
    unsetenv("KARVO_DISPLAY_PROGRAM");
    unsetenv("DISPLAY");
    // An unknown backend name ends with the same code as a missing display, and the message names
    // the variable at fault.
    setenv("KARVO_VIDEO", "sideways", 1);
    EXPECT_EQ(demo("check", &out), MACHINE_EXIT_NO_DISPLAY);
    EXPECT_NE(out.find("KARVO_VIDEO"), std::string::npos);
    if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
}

// MONITOR makes the machine of a run: a headless run whose script runs out
// ends with code 97 and the last screen, whatever SHELL's ending does.
TEST_F(process_test, monitor_makes_the_machine_of_the_run) {
    // The demo is linked in under the name SHELL.OVL beside a copy of karvo, so karvo runs it as
    // the shell. Its command comes through PLATFORM_DEMO_COMMAND, as karvo is started without
    // arguments.
    std::string bin = dir + "/bin";
    ASSERT_EQ(std::system(("mkdir " + bin + " && cp " KARVO_BIN_DIR "/karvo " + bin +
                           " && ln -s " PLATFORM_DEMO " " + bin + "/SHELL.OVL")
                              .c_str()),
              0);
    script("key q\n");
    setenv("PLATFORM_DEMO_COMMAND", "wait", 1);
    int status = std::system(("cd " + dir + " && " + bin + "/karvo > out 2>&1").c_str());
    unsetenv("PLATFORM_DEMO_COMMAND");
    EXPECT_EQ(WEXITSTATUS(status), MACHINE_EXIT_SCRIPT_END);
    EXPECT_NE(read_file(dir + "/out").find("key 1071\n"), std::string::npos);
    int w = 0, h = 0;
    EXPECT_EQ(png_pixel(dir + "/exhausted.png", 50, 30, &w, &h), 0xAA00AAL);
    // The second run has neither a backend chosen nor a display, so karvo itself must report the
    // lack and pass on the code.
    unsetenv("KARVO_VIDEO");
    unsetenv("DISPLAY");
    status = std::system(("cd " + dir + " && " + bin + "/karvo > out 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), MACHINE_EXIT_NO_DISPLAY);
    EXPECT_NE(read_file(dir + "/out").find("no display"), std::string::npos);
}
