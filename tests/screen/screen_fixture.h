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
#include "tests/support/screen_tests.h"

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
    return trace_lines_since(trace_path(), mark);
}

inline std::streamoff trace_mark() { return trace_end_mark(trace_path()); }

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
