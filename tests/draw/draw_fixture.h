// A headless machine with the Default configuration and a world-view window
// whose view maps world (0, 0)-(10, 6) onto the pixels (100, 50)-(600, 350),
// 50 pixels a unit: the world point ((X - 100) / 50, (350 - Y) / 50) is the
// pixel (X, Y).
#pragma once

#include <cstdio>
#include <map>

#include "lib/cursor_input.h"
#include "lib/world_draw.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/pixels.h"

// A save-under store: rectangles kept as images, so that hiding a window puts
// back exactly what was under it.
struct test_save_store {
    static std::map<uint32_t, std::pair<gfx_point, std::vector<uint8_t>>> &images() {
        static std::map<uint32_t, std::pair<gfx_point, std::vector<uint8_t>>> store;
        return store;
    }
    static uint32_t save(int x1, int y1, int x2, int y2) {
        static uint32_t next = 1;
        std::vector<uint8_t> image(gfx_image_size(x1, y1, x2, y2));
        gfx_get_image(x1, y1, x2, y2, image.data());
        images()[next] = {gfx_point{x1, y1}, image};
        return next++;
    }
    static void restore(uint32_t handle) {
        auto it = images().find(handle);
        if (it == images().end()) return;
        gfx_rect clip = gfx_clip();
        gfx_clip_to_screen();
        gfx_put_image(it->second.first.x, it->second.first.y, it->second.second.data(),
                      it->second.second.size());
        gfx_set_clip(clip.x1, clip.y1, clip.x2, clip.y2);
        images().erase(it);
    }
};

class draw_test : public screen_test {
protected:
    window_record view_window;
    std::string script_path;

    void SetUp() override {
        screen_test::SetUp();
        start();
    }
    void TearDown() override {
        if (!script_path.empty()) std::remove(script_path.c_str());
        unsetenv("KARVO_EVENTS");
        screen_test::TearDown();
    }

    // A new machine that plays the event script as the code under test waits.
    void play(const std::string &script) {
        script_path =
            std::string(KARVO_TEST_BIN_DIR) + "/draw-events-" + std::to_string(getpid()) + ".txt";
        std::ofstream(script_path) << script;
        forget_everything();
        setenv("KARVO_EVENTS", script_path.c_str(), 1);
        ASSERT_EQ(load_screen_config_file(shipped_config("")), 0);
        start();
    }

    void start() {
        world_draw_forget_for_test();
        cursor_forget_for_test();
        set_save_under_hooks(test_save_store::save, test_save_store::restore);
        init_window(&view_window, WINDOW_PLAIN, STYLE_WORLD_VIEW | STYLE_SHOWN, &root_window, 100,
                    50, 501, 301);
        view_window.colour = view_window.second_colour = 0;
        select_window(&view_window);
        set_view_world_rect(0, 0, 10, 6);
        gfx_clear_screen();
        gfx_set_colour(15);
    }

    // The world point of a pixel.
    static double wx(int x) { return (x - 100) / 50.0; }
    static double wy(int y) { return (350 - y) / 50.0; }

    // Pixels where two screen copies differ.
    static int differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n;
    }

    // A busy background, so that XOR drawing over it can be told apart.
    static void paint_background() {
        gfx_clip_to_screen();
        for (int y = 0; y < video_height(); y++)
            for (int x = 0; x < video_width(); x++)
                gfx_put_pixel_colour(x, y, (x / 7 + y / 5) % 16);
    }
};
