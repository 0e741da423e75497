// The screen save-under in the large store.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/bigstore.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/video.h"
#include "show/screen_save.h"
#include "show/show_state.h"
#include "show_harness.h"

namespace {

// Copies the pixels, one byte each, so a snapshot keeps its values while later drawing changes the
// screen, and two snapshots compare with ==.
std::vector<uint8_t> screen() {
    const uint8_t *p = video_pixels();
    return std::vector<uint8_t>(p, p + size_t(video_width()) * size_t(video_height()));
}

// The seed makes each call draw a different picture. The order in which the rng() arguments are
// evaluated is up to the compiler, so tests compare snapshots taken in the same run, not fixed
// pixel values.
void scribble(int seed) {
    std::mt19937 rng{uint32_t(seed)};
    gfx_clip_to_screen();
    for (int i = 0; i < 400; i++) {
        gfx_set_colour(int(rng() % 16));
        gfx_fill_rect(int(rng() % 640), int(rng() % 480), int(rng() % 640), int(rng() % 480));
    }
}

// The tests check absolute counts of saved areas, so areas left by an earlier test must be
// forgotten first.
void fresh() {
    harness_screen("");
    harness_reset();
    screen_save_forget();
}

}  // namespace

TEST(ScreenSave, RectangleIsWidenedToWholeColumns) {
    fresh();
    // Columns go in groups of eight: 13 moves down to 8 and 100 up to 103, giving a width of 96.
    // Rows stay as given, 10 to 20, which is 11 high.
    int32_t at = save_screen_rect(13, 10, 100, 20);
    ASSERT_GE(at, 0);
    bigstore_seek(at, 0);
    uint8_t head[10];
    ASSERT_EQ(bigstore_read(head, 10), 10);
    EXPECT_EQ(stream_get_i16(head + 2), 8);            // x
    EXPECT_EQ(stream_get_i16(head + 4), 10);           // y
    EXPECT_EQ(stream_get_u16(head + 6), 103 - 8 + 1);  // image width
    EXPECT_EQ(stream_get_u16(head + 8), 11);           // image height
    EXPECT_EQ(stream_get_u16(head), gfx_image_size(8, 10, 103, 20) + 4);
    // Clamped to the screen.
    int32_t edge = save_screen_rect(-20, -5, 700, 500);
    bigstore_seek(edge, 0);
    ASSERT_EQ(bigstore_read(head, 10), 10);
    EXPECT_EQ(stream_get_i16(head + 2), 0);
    EXPECT_EQ(stream_get_i16(head + 4), 0);
    EXPECT_EQ(stream_get_u16(head + 6), 640);
    // The left edge lies beyond the right one, so nothing is saved and -1 comes back instead of a
    // position.
    EXPECT_EQ(save_screen_rect(50, 50, 40, 60), -1);
}

TEST(ScreenSave, RestoresEveryPixelAlsoOutOfOrder) {
    fresh();
    scribble(1);
    std::vector<uint8_t> base = screen();
    int32_t whole = save_screen_rect(0, 0, 639, 479);  // many strips
    scribble(2);
    std::vector<uint8_t> second = screen();
    int32_t a = save_screen_rect(100, 100, 300, 200);
    scribble(3);
    std::vector<uint8_t> third = screen();
    int32_t b = save_screen_rect(200, 150, 400, 300);
    EXPECT_EQ(saved_area_count(), 3);
    // Out of order: a first, then a new area c, then b: b is still whole.
    restore_screen_rect(a);
    // Saved after a was given back, so a store that reuses freed room must do it without damaging
    // b.
    int32_t c = save_screen_rect(0, 0, 50, 50);
    restore_screen_rect(c);
    restore_screen_rect(b);
    std::vector<uint8_t> now = screen();
    // The right edge 400 was widened to 407, and 200 already starts a group. Restoring a put older
    // pixels into part of this rectangle, which b must replace.
    for (int y = 150; y <= 300; y++)
        for (int x = 200; x <= 407; x++)
            ASSERT_EQ(now[size_t(y) * 640 + x], third[size_t(y) * 640 + x]);
    restore_screen_rect(whole);
    EXPECT_EQ(screen(), base);
    EXPECT_EQ(saved_area_count(), 0);
    EXPECT_EQ(show_state.saved_area_top, -1);
    // Unknown and freed positions do nothing.
    restore_screen_rect(whole);
    // The value that an empty rectangle yields can be passed back without a check.
    restore_screen_rect(-1);
    EXPECT_EQ(screen(), base);
}

// A window shown with the save-under style and destroyed leaves the screen as
// it was, through the hooks.
TEST(ScreenSave, WindowHooksLeaveTheScreenAsItWas) {
    fresh();
    install_screen_save_hooks();
    scribble(4);
    std::vector<uint8_t> before = screen();
    window_record w{}, inner{};
    init_window(&w, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_THIN_FRAME | STYLE_SHOWN, &root_window,
                33, 41, 200, 120);
    init_window(&inner, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_SHOWN, &w, 10, 10, 50, 40);
    EXPECT_EQ(saved_area_count(), 2);
    // Only the outer window is destroyed, yet the inner one's saved area must go too.
    destroy_window(&w);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(saved_area_count(), 0);
    // The hooks outlive this test, so they are removed before other tests open windows.
    set_save_under_hooks(nullptr, nullptr);
}
