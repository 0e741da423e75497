// SHOW in a real window under a virtual X server: the same run as headless,
// fed the same keys, shows the same indexed picture (the captured window,
// unscaled, equals the headless framebuffer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "show_process.h"
#include "tests/support/x11_window.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int x_error(Display *, XErrorEvent *e) {
    ADD_FAILURE() << "X error " << int(e->error_code);
    return 0;
}

struct xvfb_server {
    pid_t pid = 0;
    Display *x = nullptr;
    std::string display;

    bool start() {
        display = xvfb_start(pid);
        if (display.empty()) return false;
        x = XOpenDisplay(display.c_str());
        if (x) XSetErrorHandler(x_error);
        return x != nullptr;
    }
    ~xvfb_server() {
        if (x) XCloseDisplay(x);
        xvfb_stop(pid);
    }
};


// Waits until the program has taken every key sent and waits for the next
// one: a wait for input that began after the last key was sent (its wait_seq
// then was `sent_at`).
bool wait_for_program_waiting(uint32_t sent_at) {
    machine_state *m = machine();
    // Queue empty first: the program took the key before it waits again.
    return wait_for_state([&] {
        return kbd_count() == 0 && m->waiting.load() && m->wait_seq.load() != sent_at;
    });
}

// Waits until the window shows the picture the framebuffer holds now.
bool wait_for_presented() {
    machine_state *m = machine();
    return wait_for_state([&] { return m->presented_seq.load() == m->draw_seq.load(); });
}

// The number of framebuffer pixels whose window pixels differ from the
// headless shot's colours.
long differing_pixels(Display *x, int wx, int wy, int scale, const shot_image &want) {
    XImage *img = XGetImage(x, DefaultRootWindow(x), wx, wy, unsigned(640 * scale),
                            unsigned(480 * scale), AllPlanes, ZPixmap);
    if (!img) return -1;
    long differ = 0;
    for (int py = 0; py < 480; py++)
        for (int px = 0; px < 640; px++) {
            unsigned long rgb =
                XGetPixel(img, px * scale + scale / 2, py * scale + scale / 2) & 0xFFFFFF;
            differ += rgb != want.palette[size_t(want.at(px, py))];
        }
    XDestroyImage(img);
    return differ;
}

}  // namespace

TEST(ShowWindow, SameIndexedPictureAsHeadless) {
    show_process sp;
    sp.problem(fx_coax_problem(0.01, 0.03, 100, 20, 22, 8.8541878128e-12f), "coax", true);
    const char *keys[] = {"v", "c", "Esc", "Enter", "Esc", "Enter"};
    // Headless, with shots where the window run is compared.
    run_result headless = sp.run(
        "SHOW.OVL", "shot lines\nkey v\nkey c\nkey Esc\nshot map\nkey Enter\nkey Esc\nkey Enter\n");
    ASSERT_EQ(headless.status, 0) << headless.err;
    shot_image lines, map;
    ASSERT_TRUE(read_shot(sp.path("lines.png"), &lines));
    ASSERT_TRUE(read_shot(sp.path("map.png"), &map));

    xvfb_server server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start (Debian package xvfb)";
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KARVO_DISPLAY_PROGRAM", KARVO_BIN_DIR "/karvo-display", 1);
    unsetenv("KARVO_VIDEO");
    unsetenv("KARVO_MACHINE");
    unsetenv("KARVO_EVENTS");
    machine_detach_for_test();
    ASSERT_EQ(machine_share_with_children(), 0);

    run_result windowed;
    std::thread program([&] {
        block_file_spec spec;
        spec.action_code = 34;
        block_file_create(sp.block, spec);
        windowed = run_with_block(std::string(KARVO_BIN_DIR) + "/SHOW.OVL", sp.block, 0, 3,
                                  {"KARVO_TRACE=" + sp.trace}, sp.dir.path);
    });
    int wx = 0, wy = 0, scale = 0;
    Window win = 0;
    bool found = find_karvo_window(server.x, &win, &wx, &wy, &scale);
    EXPECT_TRUE(found);
    struct step {
        const shot_image *compare;  // compared before the key, or nullptr
        const char *key;
    };
    const step steps[] = {{&lines, keys[0]}, {nullptr, keys[1]}, {nullptr, keys[2]},
                          {&map, keys[3]},   {nullptr, keys[4]}, {nullptr, keys[5]}};
    uint32_t sent_at = machine()->wait_seq.load();
    for (const step &s : steps) {
        ASSERT_TRUE(wait_for_program_waiting(sent_at)) << "before key " << s.key;
        if (s.compare && found) {
            // The window shows the framebuffer's picture once the display has
            // presented it and the X server has drawn it.
            long differ = -1;
            wait_for_state([&] {
                if (wait_for_presented())
                    differ = differing_pixels(server.x, wx, wy, scale, *s.compare);
                return differ == 0;
            });
            EXPECT_EQ(differ, 0) << "before key " << s.key;
        }
        sent_at = machine()->wait_seq.load();
        kbd_store(keymap_named_key(s.key));
        machine_input_arrived();
    }
    program.join();
    EXPECT_EQ(windowed.status, 0) << windowed.err;
    machine_close();
    machine_detach_for_test();
}
