// The graphic cursor in a real window under a virtual X server: the host's
// pointer, moved and clicked at a pixel of the picture, picks the world point
// under that pixel, as the event script's moves and clicks do headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "lib/cursor_input.h"
#include "lib/world_draw.h"
#include "platform/mouse.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(CursorWindow, AClickAtAPixelPicksTheWorldPointUnderIt) {
    pid_t xvfb = 0;
    std::string display = xvfb_start(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start (Debian package xvfb)";
    Display *x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KARVO_DISPLAY_PROGRAM", KARVO_BIN_DIR "/karvo-display", 1);
    unsetenv("KARVO_VIDEO");
    unsetenv("KARVO_MACHINE");
    unsetenv("KARVO_EVENTS");
    unsetenv("KARVO_TRACE");
    forget_everything();
    ASSERT_EQ(load_screen_config_file(shipped_config("")), 0);
    ASSERT_EQ(machine_backend_kind(), MACHINE_WINDOW);
    Window win = 0;
    int wx = 0, wy = 0, scale = 0;
    ASSERT_TRUE(find_karvo_window(x, &win, &wx, &wy, &scale));
    auto point_at = [&](int px, int py) {
        XTestFakeMotionEvent(x, -1, wx + px * scale + scale / 2, wy + py * scale + scale / 2, 0);
        XFlush(x);
    };

    // World (0, 0)-(10, 6) on the pixels (100, 50)-(600, 350).
    window_record view{};
    init_window(&view, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_SHOWN, &root_window, 100, 50, 501,
                301);
    select_window(&view);
    set_view_world_rect(0, 0, 10, 6);

    struct {
        int px, py;
    } clicks[] = {{300, 150}, {123, 321}, {599, 51}};
    for (const auto &c : clicks) {
        SCOPED_TRACE(testing::Message() << c.px << ", " << c.py);
        // The pointer first where the cursor starts, (5, 3) at (350, 200), so
        // that the pick has no reason to move it.
        point_at(350, 200);
        ASSERT_TRUE(wait_for_state([] { return mouse_state().x == 350 && mouse_state().y == 200; }));
        machine_state *m = machine();
        uint32_t before = m->wait_seq.load();
        std::thread user([&] {
            // Once the cursor waits for input: move there and click.
            if (!wait_for_state([&] { return m->waiting.load() && m->wait_seq.load() != before; }))
                return;
            point_at(c.px, c.py);
            XTestFakeButtonEvent(x, 1, True, 0);
            XTestFakeButtonEvent(x, 1, False, 0);
            XFlush(x);
        });
        float wx_ = 5, wy_ = 3;
        int key = pick_point(&wx_, &wy_);
        user.join();
        EXPECT_EQ(key, EV_ENTER);
        gfx_point p = world_to_pixel(wx_, wy_);
        EXPECT_EQ(p.x, c.px);
        EXPECT_EQ(p.y, c.py);
    }
    forget_everything();
    XCloseDisplay(x);
    xvfb_stop(xvfb);
}
