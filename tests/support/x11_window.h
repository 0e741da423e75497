// Finding the package's window on an X display, for the tests that run the
// display program under a virtual X server. Header only; its users link X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

// Waits up to 10 s for the window titled "KARVO" to be mapped with the size of
// the 640 x 480 mode or a multiple of it (and, when placed is given, for
// placed(x, y, width, height) to hold of its top-left on the root window and its
// size). On success fills *win, *wx, *wy and *scale and returns true.
inline bool find_karvo_window(Display *x, Window *win, int *wx, int *wy, int *scale,
                              const std::function<bool(int, int, int, int)> &placed = {}) {
    using clock = std::chrono::steady_clock;
    for (auto end = clock::now() + std::chrono::seconds(10); clock::now() < end;
         usleep(20000)) {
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
        if (a.map_state == IsViewable && a.width % 640 == 0 && a.width / 640 * 480 == a.height &&
            (!placed || placed(*wx, *wy, a.width, a.height))) {
            *win = found;
            *scale = a.width / 640;
            return true;
        }
    }
    return false;
}
