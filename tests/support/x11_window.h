// Finding the package's window on an X display, for the tests that run the
// display program under a virtual X server. Header only; its users link X11.
#pragma once

// The machine's record first: Xlib's macros would break it.
#include "platform/machine.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

// Waits until cond holds, looking every 10 ms. Gives up (false) after a
// minute: a loaded machine is slow, but a state that never comes must fail
// the test, not hang it.
inline bool wait_for_state(const std::function<bool()> &cond) {
    using clock = std::chrono::steady_clock;
    for (auto end = clock::now() + std::chrono::seconds(60); clock::now() < end; usleep(10000))
        if (cond()) return true;
    return false;
}

// Waits for the window titled "KARVO" to be mapped with its final size and
// place: the 640 x 480 mode times the scale the display chose (its record in
// the machine), centred on the screen, as the display makes it. Taking it
// before that (at its first size, or before it is moved to the middle) would
// read the wrong pixels. Gives up after a minute (a loaded machine is slow,
// but a window that never comes must fail the test). On success fills *win,
// *wx, *wy (its top-left on the root window) and *scale and returns true.
inline bool find_karvo_window(Display *x, Window *win, int *wx, int *wy, int *scale) {
    using clock = std::chrono::steady_clock;
    XWindowAttributes root_attributes;
    XGetWindowAttributes(x, DefaultRootWindow(x), &root_attributes);
    for (auto end = clock::now() + std::chrono::seconds(60); clock::now() < end;
         usleep(20000)) {
        machine_state *m = machine_peek();
        int s = m ? m->display_scale.load() : 0;
        if (s <= 0) continue;
        Window root, parent, *children = nullptr, found = 0;
        unsigned count = 0;
        XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; i++) {
            char *name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                if (std::strcmp(name, "KARVO") == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        if (!found) continue;
        XWindowAttributes a;
        XGetWindowAttributes(x, found, &a);
        Window child;
        XTranslateCoordinates(x, found, DefaultRootWindow(x), 0, 0, wx, wy, &child);
        if (a.map_state == IsViewable && a.width == 640 * s && a.height == 480 * s &&
            *wx == (root_attributes.width - a.width) / 2 &&
            *wy == (root_attributes.height - a.height) / 2) {
            *win = found;
            *scale = s;
            return true;
        }
    }
    return false;
}
