// The window backend in a real X server (Xvfb): the framebuffer appears in the
// window, scaled, through the palette; synthetic X key and mouse events arrive
// as BIOS keys and mouse driver state; the close button is Alt-F4.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros (None, Bool, True ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// An X error fails the test instead of ending the program.
static int window_x_error(Display *, XErrorEvent *e) {
    ADD_FAILURE() << "X error " << int(e->error_code) << " in request " << int(e->request_code);
    return 0;
}

static double window_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

class window_test : public ::testing::Test {
protected:
    pid_t xvfb = 0;
    Display *x = nullptr;
    Window win = 0;
    int wx = 0, wy = 0;  // the window's top-left on the root window
    int scale = 0;

    void SetUp() override {
        // Xvfb picks a free display and writes its number when it is ready.
        std::string display = xvfb_start(xvfb);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start (Debian package xvfb)";
        setenv("DISPLAY", display.c_str(), 1);
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler(window_x_error);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KARVO_DISPLAY_PROGRAM", KARVO_BIN_DIR "/karvo-display", 1);
        unsetenv("KARVO_VIDEO");
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_EVENTS");
        machine_detach_for_test();
        ASSERT_TRUE(video_set_mode(0x12));  // makes the machine and opens the window
        ASSERT_EQ(machine_backend_kind(), MACHINE_WINDOW);
        find_window();
    }

    void TearDown() override {
        machine_detach_for_test();  // the display ends with its machine
        if (x) XCloseDisplay(x);
        xvfb_stop(xvfb);
    }

    // The package's window, once it has its final size and place.
    void find_window() {
        bool found = find_karvo_window(x, &win, &wx, &wy, &scale);
        if (!found) FAIL() << "no window of 640 x 480 pixels times the display's scale";
    }

    // The colour on the X screen at the centre of framebuffer pixel (px, py).
    unsigned long screen_rgb(int px, int py) {
        XImage *img = XGetImage(x, DefaultRootWindow(x), wx + px * scale + scale / 2,
                                wy + py * scale + scale / 2, 1, 1, AllPlanes, ZPixmap);
        unsigned long v = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return v;
    }

    // Waits for the pixel to show the colour: the display presents at its own
    // pace. The limit is only there so that a fault fails the test.
    bool screen_shows(int px, int py, unsigned long rgb) {
        return wait_for_state([&] { return screen_rgb(px, py) == rgb; });
    }

    // The next key the window stored, or -1 when none came within a minute.
    int next_key() {
        for (double end = window_now() + 60; window_now() < end;) {
            if (kbd_count() > 0) return kbd_read();
            machine_wait_input(100);
        }
        return -1;
    }

    // Waits until the server gives the window the keyboard focus.
    bool has_focus() {
        return wait_for_state([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            return focus == win;
        });
    }

    void tap(KeySym sym, KeySym modifier = 0) {
        KeyCode mod = modifier ? XKeysymToKeycode(x, modifier) : 0;
        KeyCode key = XKeysymToKeycode(x, sym);
        if (mod) XTestFakeKeyEvent(x, mod, True, 0);
        XTestFakeKeyEvent(x, key, True, 0);
        XTestFakeKeyEvent(x, key, False, 0);
        if (mod) XTestFakeKeyEvent(x, mod, False, 0);
        XFlush(x);
    }

    void point_at(int px, int py) {
        XTestFakeMotionEvent(x, -1, wx + px * scale + scale / 2, wy + py * scale + scale / 2, 0);
        XFlush(x);
    }
};

TEST_F(window_test, the_framebuffer_appears_scaled_through_the_palette) {
    EXPECT_GE(scale, 2);  // 1600 x 1200 holds the mode twice over
    gfx_set_colour(4);
    gfx_fill_rect(0, 0, 319, 239);
    gfx_set_colour(2);
    gfx_fill_rect(320, 240, 639, 479);
    gfx_set_colour(15);
    gfx_put_pixel(100, 300);
    EXPECT_TRUE(screen_shows(10, 10, 0xAA0000));
    EXPECT_TRUE(screen_shows(319, 239, 0xAA0000));
    EXPECT_TRUE(screen_shows(320, 240, 0x00AA00));
    EXPECT_TRUE(screen_shows(639, 479, 0x00AA00));
    EXPECT_TRUE(screen_shows(100, 300, 0xFFFFFF));
    EXPECT_TRUE(screen_shows(101, 300, 0x000000));
    uint32_t palette[16];
    video_get_palette(palette);
    palette[4] = 0x3F0000;  // blue, in the 0x00BBGGRR form
    video_set_palette(palette);
    EXPECT_TRUE(screen_shows(10, 10, 0x0000FF));  // the whole screen recoloured at once
    EXPECT_TRUE(screen_shows(320, 240, 0x00AA00));
}

TEST_F(window_test, x_events_arrive_as_bios_keys_and_mouse_state) {
    point_at(200, 100);
    XSetInputFocus(x, win, RevertToParent, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(has_focus());
    struct {
        KeySym sym, mod;
        int word;
    } keys[] = {
        {XK_F1, 0, 0x3B00},
        {XK_a, 0, 0x1E61},
        {XK_a, XK_Shift_L, 0x1E41},
        {XK_f, XK_Alt_L, 0x2100},
        {XK_c, XK_Control_L, 0x2E03},
        {XK_Up, 0, 0x48E0},
        {XK_KP_Up, 0, 0x4800},
        {XK_Return, 0, 0x1C0D},
        {XK_Escape, 0, 0x011B},
        {XK_Tab, XK_Shift_L, 0x0F00},
        {XK_7, XK_Shift_L, 0x0826},
        {XK_F4, XK_Alt_L, 0x6B00},
        {XK_Down, XK_Control_L, 0x91E0},
    };
    for (auto k : keys) {
        tap(k.sym, k.mod);
        EXPECT_EQ(next_key(), k.word) << XKeysymToString(k.sym);
    }
    EXPECT_EQ(kbd_count(), 0);

    wait_for_state([] { return mouse_state().x == 200 && mouse_state().y == 100; });
    mouse_status s = mouse_state();
    EXPECT_EQ(s.x, 200);
    EXPECT_EQ(s.y, 100);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    point_at(500, 400);
    XTestFakeButtonEvent(x, 3, True, 0);
    XTestFakeButtonEvent(x, 3, False, 0);
    XFlush(x);
    mouse_press_info right{};
    wait_for_state([&] {
        right = mouse_presses(MOUSE_RIGHT);
        return right.count > 0;
    });
    EXPECT_EQ(right.count, 1u);
    EXPECT_EQ(right.x, 500);
    EXPECT_EQ(right.y, 400);
    mouse_press_info left = mouse_presses(MOUSE_LEFT);
    EXPECT_EQ(left.count, 1u);
    EXPECT_EQ(left.x, 200);
    EXPECT_EQ(left.y, 100);

    // A program moving the driver's pointer moves the host's.
    mouse_set_position(50, 60);
    int rx = 0, ry = 0;
    wait_for_state([&] {
        Window r, c;
        int cx, cy;
        unsigned mask;
        XQueryPointer(x, DefaultRootWindow(x), &r, &c, &rx, &ry, &cx, &cy, &mask);
        return std::abs(rx - (wx + 50 * scale)) <= scale &&
               std::abs(ry - (wy + 60 * scale)) <= scale;
    });
    EXPECT_NEAR(rx, wx + 50 * scale, scale);
    EXPECT_NEAR(ry, wy + 60 * scale, scale);

    // The close button is Alt-F4.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, win, False, NoEventMask, &ev);
    XFlush(x);
    EXPECT_EQ(next_key(), 0x6B00);
}

// Without a sound card the speaker falls back to silence without a word on
// standard error; the trace still records the tones. An empty ALSA
// configuration makes ALSA fail (and complain) whatever the machine's sound
// hardware; an audio driver SDL does not have fails in SDL itself.
TEST(window_sound, without_a_sound_device_the_speaker_is_silent_and_says_nothing) {
    pid_t xvfb = 0;
    std::string display = xvfb_start(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start (Debian package xvfb)";
    char dir_pattern[] = "/tmp/karvo-sound-XXXXXX";
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    std::string dir = dir_pattern, err = dir + "/stderr", trace = dir + "/trace";
    std::string alsa_config = dir + "/asound.conf";
    std::ofstream(alsa_config).close();
    setenv("DISPLAY", display.c_str(), 1);
    setenv("KARVO_DISPLAY_PROGRAM", KARVO_BIN_DIR "/karvo-display", 1);
    setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
    setenv("KARVO_TRACE", trace.c_str(), 1);
    unsetenv("KARVO_VIDEO");
    unsetenv("KARVO_MACHINE");
    unsetenv("KARVO_EVENTS");
    for (const char *driver : {"alsa", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_AUDIODRIVER", driver, 1);
        // The display inherits standard error: it goes to a file meanwhile.
        int saved = dup(2);
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        machine_detach_for_test();
        bool opened = video_set_mode(0x12);  // the display's audio is set up before it is ready
        sound_tone(880);
        sound_tone(0);
        machine_detach_for_test();  // the display ends
        dup2(saved, 2);
        close(saved);
        EXPECT_TRUE(opened);
        std::ifstream e(err);
        std::stringstream said;
        said << e.rdbuf();
        EXPECT_EQ(said.str(), "");
    }
    std::ifstream t(trace);
    std::stringstream traced;
    traced << t.rdbuf();
    EXPECT_NE(traced.str().find("tone 880"), std::string::npos) << traced.str();
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("KARVO_TRACE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::remove(err.c_str());
    std::remove(trace.c_str());
    std::remove(alsa_config.c_str());
    rmdir(dir.c_str());
    xvfb_stop(xvfb);
}
