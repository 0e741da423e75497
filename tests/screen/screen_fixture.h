// A fresh headless machine with the Default screen configuration loaded, for
// each test; and helpers to read the screen and the trace.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/keymap.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/video.h"

// The shipped configuration of a scheme ("" Default, "c", "l", "g").
inline std::string shipped_config(const std::string &letters) {
    return std::string(KARVO_SOURCE_DIR) + "/lib/screens/screen" + letters + ".cfg";
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()),
            static_cast<std::streamsize>(data.size()));
}

// Every module forgets its state and the machine starts anew in text mode.
inline void forget_everything() {
    menu_forget_for_test();
    window_forget_for_test();
    text_forget_for_test();
    input_forget_for_test();
    screen_config_forget_for_test();
    machine_detach_for_test();
}

// The trace of this test process: one file, appended to by every test.
static void remove_trace_file();
inline std::string trace_path() {
    static bool cleanup = std::atexit(remove_trace_file) == 0;
    (void)cleanup;
    return std::string(KARVO_TEST_BIN_DIR) + "/screen-trace-" + std::to_string(getpid()) + ".txt";
}
static void remove_trace_file() { unlink(trace_path().c_str()); }

// Lines of the trace written after the byte offset mark, without their time
// and program name ("status !Out of memory", "tone 880").
inline std::vector<std::string> trace_since(std::streamoff mark) {
    std::ifstream f(trace_path());
    f.seekg(mark);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) {
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        out.push_back(b == std::string::npos ? line : line.substr(b + 1));
    }
    return out;
}

inline std::streamoff trace_mark() {
    std::ifstream f(trace_path(), std::ios::ate);
    return f ? static_cast<std::streamoff>(f.tellg()) : 0;
}

class screen_test : public ::testing::Test {
protected:
    void SetUp() override {
        forget_everything();
        setenv("KARVO_VIDEO", "headless", 1);
        setenv("KARVO_TRACE", trace_path().c_str(), 1);
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_EVENTS");
        ASSERT_EQ(load_screen_config_file(shipped_config("")), 0);
    }
    void TearDown() override { forget_everything(); }

    // Queues a key named as the event script names keys ("F1", "Alt-x", "a").
    static void key(const char *name) {
        uint16_t word = keymap_named_key(name);
        ASSERT_NE(word, 0) << name;
        ASSERT_TRUE(kbd_store(word)) << name;
    }

    static std::vector<uint8_t> screen_copy() {
        const uint8_t *p = video_pixels();
        return std::vector<uint8_t>(p, p + video_width() * video_height());
    }

    static int pixel(int x, int y) { return gfx_get_pixel(x, y); }
};
