// Windows and dialogs opened and closed over a drawn screen with the save-under
// in paged memory: every pixel comes back, in SHELL's form with the strips
// pushed out to the swap file, in MODELER's form from frames alone.
#include <gtest/gtest.h>

#include <vector>

#include "../screen/screen_fixture.h"
#include "paged_fixture.h"
#include "lib/save_under.h"

namespace {

class WindowSaveUnder : public Paged {
protected:
    void SetUp() override {
        Paged::SetUp();
        forget_everything();
        setenv("KARVO_VIDEO", "headless", 1);
        unsetenv("KARVO_TRACE");
        unsetenv("KARVO_MACHINE");
        unsetenv("KARVO_EVENTS");
        ASSERT_EQ(load_screen_config_file(shipped_config("")), 0);
    }
    void TearDown() override {
        forget_everything();
        Paged::TearDown();
    }

    static std::vector<uint8_t> screen() {
        const uint8_t *p = video_pixels();
        return std::vector<uint8_t>(p, p + size_t(video_width()) * size_t(video_height()));
    }
    static void draw_noise(uint32_t seed, int x1, int y1, int x2, int y2) {
        std::mt19937 rng(seed);
        for (int y = y1; y <= y2; y++) {
            for (int x = x1; x <= x2; x++) gfx_put_pixel_colour(x, y, int(rng() & 15));
        }
    }
    // Pixels that differ between two screens.
    static int differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
        return n;
    }
};

TEST_F(WindowSaveUnder, WindowsOverADrawnScreenRestoreEveryPixel) {
    // SHELL: 4 frames and no extended memory, so most strips go to the swap file.
    start(PAGED_REDUCED ? 200 : 4, 0);
    save_under_install();
    draw_noise(1, 0, 0, video_width() - 1, video_height() - 1);
    gfx_set_colour(14);
    gfx_line(0, 0, 639, 479);
    const std::vector<uint8_t> bare = screen();

    // A small window without a frame is saved in page 0 alone: its handle is 1.
    window_record small;
    init_window(&small, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_SHOWN, &root_window, 8, 8, 16, 2);
    EXPECT_EQ(small.save_handle, 1u);
    const std::vector<uint8_t> with_small = screen();

    window_record plain;
    init_window(&plain, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN, &root_window,
                5, 3, 400, 300);
    EXPECT_NE(plain.save_handle, 0u);
    {
        window_selection in(&plain);
        draw_noise(2, plain.x1, plain.y1, plain.x2, plain.y2);  // its own contents
    }
    const std::vector<uint8_t> with_plain = screen();

    window_record d1, d2, alert;
    open_dialog_window(&d1, 300, 200, 0);
    const std::vector<uint8_t> with_d1 = screen();
    open_dialog_window(&d2, 260, 180, 0);
    const std::vector<uint8_t> with_d2 = screen();
    open_dialog_window(&alert, 200, 80, 1);
    EXPECT_NE(differences(screen(), with_d2), 0);
    if (!PAGED_REDUCED) {
        EXPECT_GT(paged_memory_state().swap_writes, 0u);
    }

    destroy_window(&alert);
    EXPECT_EQ(differences(screen(), with_d2), 0);
    destroy_window(&d2);
    EXPECT_EQ(differences(screen(), with_d1), 0);
    destroy_window(&d1);
    EXPECT_EQ(differences(screen(), with_plain), 0);
    destroy_window(&plain);
    EXPECT_EQ(differences(screen(), with_small), 0);
    destroy_window(&small);
    EXPECT_EQ(differences(screen(), bare), 0);
    EXPECT_EQ(free_pages(), int(PAGE_COUNT)) << "every strip freed";
}

// Moving a shown window hides it (restoring what was under it) and shows it
// anew (saving what is under it now).
TEST_F(WindowSaveUnder, AMovedWindowLeavesNoTrace) {
    start(PAGED_REDUCED ? 200 : 2, PAGED_REDUCED ? 0 : 64);
    save_under_install();
    draw_noise(3, 0, 0, video_width() - 1, video_height() - 1);
    const std::vector<uint8_t> bare = screen();
    window_record w;
    init_window(&w, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN, &root_window,
                100, 100, 200, 150);
    for (int i = 0; i < 5; i++)
        move_window(&w, 90 + 37 * i, 80 + 23 * i, 290 + 37 * i, 230 + 23 * i);
    destroy_window(&w);
    EXPECT_EQ(differences(screen(), bare), 0);
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
}

}  // namespace
