// A fresh headless machine with the Default screen configuration for each
// test, a dialog window to put controls in, and the means to drive the real
// dialog loop: keys queued at once, or an event script (keys, clicks, waits)
// that the machine plays as the program waits for input.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/dialog.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/keymap.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tests/support/screen_tests.h"

inline std::string dialog_test_file(const std::string &name) {
    return std::string(KARVO_TEST_BIN_DIR) + "/" + name + "-" + std::to_string(getpid());
}

// Lines of the trace written after the byte offset mark, without their time
// and program name ("message Save it?", "button OK", "tone 880").
inline std::vector<std::string> dialog_trace_since(std::streamoff mark) {
    return trace_lines_since(dialog_test_file("trace") + ".txt", mark);
}

inline std::streamoff dialog_trace_mark() {
    return trace_end_mark(dialog_test_file("trace") + ".txt");
}

// How many beeps the trace lines hold (each beep starts with a tone of 880 Hz).
inline int dialog_beeps(const std::vector<std::string> &lines) {
    int n = 0;
    for (const std::string &l : lines) n += l == "tone 880";
    return n;
}

// A save-under store for the tests: the rectangles saved (frames included)
// and their images, a handle being an index + 1.
inline std::vector<gfx_rect> saved_rects;
inline std::vector<std::vector<uint8_t>> saved_images;

inline uint32_t test_save(int x1, int y1, int x2, int y2) {
    saved_rects.push_back(gfx_rect{x1, y1, x2, y2});
    std::vector<uint8_t> image(gfx_image_size(x1, y1, x2, y2));
    gfx_get_image(x1, y1, x2, y2, image.data());
    saved_images.push_back(image);
    return static_cast<uint32_t>(saved_images.size());
}

inline void test_restore(uint32_t handle) {
    if (!handle) return;
    const std::vector<uint8_t> &image = saved_images[handle - 1];
    gfx_put_image(saved_rects[handle - 1].x1, saved_rects[handle - 1].y1, image.data(),
                  image.size());
}

inline void use_test_save_under() {
    saved_rects.clear();
    saved_images.clear();
    set_save_under_hooks(test_save, test_restore);
}

class dialog_test : public ::testing::Test {
protected:
    window_record dialog{};

    void SetUp() override {
        forget_everything();
        setenv("KARVO_VIDEO", "headless", 1);
        setenv("KARVO_TRACE", (dialog_test_file("trace") + ".txt").c_str(), 1);
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_EVENTS");
        std::string cfg = std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen.cfg";
        ASSERT_EQ(load_screen_config_file(cfg), 0);
        cw = screen_params.cell_width;
        ch = screen_params.cell_height;
    }
    void TearDown() override {
        if (dialog.parent) destroy_window(&dialog);
        forget_everything();
        unsetenv("KARVO_EVENTS");
    }

    int cw = 8, ch = 14;

    // Opens the test's dialog window (width x height), current afterwards.
    void open_dialog(int width = 480, int height = 360) {
        open_dialog_window(&dialog, width, height, 0);
    }

    // Queues keys named as the event script names them ("Tab", "Alt-o", "a").
    static void keys(std::initializer_list<const char *> names) {
        for (const char *name : names) {
            uint16_t word = keymap_named_key(name);
            ASSERT_NE(word, 0) << name;
            ASSERT_TRUE(kbd_store(word)) << name;
        }
    }

    // Gives the machine an event script, played as the program waits.
    static void script(const std::string &text) {
        std::string path = dialog_test_file("events");
        std::ofstream(path) << text;
        setenv("KARVO_EVENTS", path.c_str(), 1);
        headless_forget_script();
        machine()->script_offset = 0;
        machine()->script_line = 1;
        machine()->script_item = 0;
        machine()->script_due_us = -1;
    }

    // A script line that clicks the left button at the centre of a window.
    static std::string click_on(const window_record &w, int dx = 0, int dy = 0) {
        return "click left " + std::to_string((w.x1 + w.x2) / 2 + dx) + " " +
               std::to_string((w.y1 + w.y2) / 2 + dy) + "\n";
    }

    static int pixel(int x, int y) { return gfx_get_pixel(x, y); }

    // Runs the generic loop the way a dialog does, until the event's code is
    // one of the stop codes; returns that event.
    static dialog_event run_until(control_record *&focused, std::initializer_list<int> stop) {
        for (;;) {
            std::vector<uint16_t> saved = save_control_states();
            dialog_event ev = dialog_get_event(focused);
            for (int code : stop)
                if (ev.code == code) return ev;
            if (ev.control != focused) {
                set_focus(ev.control, focused);
                focused = ev.control;
            }
            restore_control_states(saved);
        }
    }

    // One round: the event and the focus move applied.
    static dialog_event step(control_record *&focused) {
        std::vector<uint16_t> saved = save_control_states();
        dialog_event ev = dialog_get_event(focused);
        if (ev.control != focused) {
            set_focus(ev.control, focused);
            focused = ev.control;
        }
        restore_control_states(saved);
        return ev;
    }
};
