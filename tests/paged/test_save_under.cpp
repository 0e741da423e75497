// The screen save-under through paged memory, on a headless 640 x 480 machine:
// every pixel comes back, also when the strips went to the swap file; a handle of
// 0 is "nothing saved" and the first page's handle is 1; the bottom strip is the
// short one; rows of any width fit a page; failures save nothing and leak nothing.
#include <gtest/gtest.h>

#include <vector>

#include "lib/error.h"
#include "paged_fixture.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "lib/save_under.h"
#include "tests/support/headless_machine.h"

namespace {

class SaveUnder : public Paged {
protected:
    void SetUp() override {
        Paged::SetUp();
        ASSERT_TRUE(headless_machine_start());
    }
    void TearDown() override {
        machine_detach_for_test();
        Paged::TearDown();
    }

    // A screen of seeded noise.
    static void draw_noise(uint32_t seed) {
        std::mt19937 rng(seed);
        for (int y = 0; y < video_height(); y++) {
            for (int x = 0; x < video_width(); x++) gfx_put_pixel_colour(x, y, int(rng() & 15));
        }
    }
    static std::vector<uint8_t> screen() {
        const uint8_t *p = video_pixels();
        return std::vector<uint8_t>(p, p + size_t(video_width()) * size_t(video_height()));
    }
    static void scribble() {
        gfx_set_colour(5);
        gfx_fill_rect(0, 0, video_width() - 1, video_height() - 1);
    }
    // The strips of a handle, from the top down: left x, top row, width, height.
    static std::vector<gfx_rect> strips(uint32_t handle) {
        std::vector<gfx_rect> out;
        for (int page = int(handle) - 1; page != PAGE_NONE;) {
            page_bytes b = read_page(page);
            int x = stream_get_i16(b.data() + SAVE_UNDER_X);
            int y = stream_get_i16(b.data() + SAVE_UNDER_Y);
            int w = stream_get_u16(b.data() + SAVE_UNDER_IMAGE);
            int h = stream_get_u16(b.data() + SAVE_UNDER_IMAGE + 2);
            out.push_back({x, y, x + w - 1, y + h - 1});
            page = stream_get_i16(b.data() + PAGE_CHAIN_WORD);
        }
        return out;
    }
};

TEST_F(SaveUnder, RestoresEveryPixel) {
    const gfx_rect rects[] = {
        {0, 0, 639, 479},      // the whole screen: 80 strips of 6 rows
        {13, 7, 200, 100},     // unaligned: saved from x 8 to 207
        {-20, -5, 30, 40},     // off the top-left corner
        {600, 400, 700, 500},  // off the bottom-right corner
        {320, 240, 320, 240},  // one pixel
    };
    // SHELL: 3 frames and no extended memory, so the strips go to the swap file;
    // MODELER: frames enough for the whole screen.
    start(PAGED_REDUCED ? 90 : 3, 0);
    uint32_t seed = 1;
    for (const gfx_rect &r : rects) {
        SCOPED_TRACE(::testing::Message() << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2);
        draw_noise(seed++);
        std::vector<uint8_t> before = screen();
        uint32_t handle = save_under_window(r.x1, r.y1, r.x2, r.y2);
        ASSERT_NE(handle, 0u);
        scribble();
        gfx_set_clip(10, 10, 20, 20);  // the restore draws over any clip
        restore_under_window(handle);
        EXPECT_EQ(gfx_clip().x1, 10) << "the clip is kept";
        gfx_clip_to_screen();
        std::vector<uint8_t> after = screen();
        int x1 = std::max(r.x1, 0) & ~7, y1 = std::max(r.y1, 0);
        int x2 = std::min(r.x2, 639) | 7, y2 = std::min(r.y2, 479);
        int wrong = 0;
        for (int y = 0; y < 480; y++) {
            for (int x = 0; x < 640; x++) {
                bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                uint8_t want = inside ? before[size_t(y) * 640 + size_t(x)] : 5;
                wrong += after[size_t(y) * 640 + size_t(x)] != want;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(free_pages(), int(PAGE_COUNT)) << "the pages are freed";
    }
    if (!PAGED_REDUCED) {
        EXPECT_GT(paged_memory_state().swap_reads, 0u);
    }
}

TEST_F(SaveUnder, HandlesAreThePagePlusOneAndZeroIsNothing) {
    start(20, 0);
    draw_noise(7);
    std::vector<uint8_t> before = screen();
    EXPECT_EQ(save_under_window(100, 100, 50, 200), 0u) << "empty";
    EXPECT_EQ(save_under_window(700, 10, 800, 20), 0u) << "right of the screen";
    EXPECT_EQ(save_under_window(-100, 10, -9, 20), 0u) << "left of the screen";
    EXPECT_EQ(save_under_window(10, 500, 20, 600), 0u) << "below the screen";
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
    restore_under_window(0);  // does nothing
    EXPECT_EQ(screen(), before);

    // Two windows, the first saved in page 0 alone: its handle is 1.
    uint32_t first = save_under_window(0, 0, 15, 3);
    EXPECT_EQ(first, 1u);
    gfx_set_colour(9);
    gfx_fill_rect(0, 0, 15, 3);
    std::vector<uint8_t> with_first = screen();
    uint32_t second = save_under_window(0, 2, 639, 20);
    EXPECT_EQ(second, 5u) << "pages 1 to 4, the top strip written last";
    gfx_set_colour(12);
    gfx_fill_rect(0, 2, 639, 20);
    restore_under_window(second);
    EXPECT_EQ(screen(), with_first);
    restore_under_window(first);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));

    video_set_mode(VIDEO_TEXT_MODE);
    EXPECT_EQ(save_under_window(0, 0, 10, 10), 0u) << "no graphics mode";
}

TEST_F(SaveUnder, TheBottomStripIsTheShortOne) {
    start(20, 0);
    // 640 pixels: 320 bytes a row, 6 rows a strip; 20 rows: 6, 6, 6 and 2.
    uint32_t handle = save_under_window(0, 100, 639, 119);
    std::vector<gfx_rect> s = strips(handle);
    ASSERT_EQ(s.size(), 4u);
    const int tops[] = {100, 106, 112, 118}, bottoms[] = {105, 111, 117, 119};
    for (size_t i = 0; i < s.size(); i++) {
        EXPECT_EQ(s[i].x1, 0);
        EXPECT_EQ(s[i].x2, 639);
        EXPECT_EQ(s[i].y1, tops[i]);
        EXPECT_EQ(s[i].y2, bottoms[i]);
    }
    restore_under_window(handle);
    // A narrow rectangle is one strip, widened to whole groups of 8 pixels.
    handle = save_under_window(13, 0, 30, 11);  // 8 .. 31: 12 bytes a row, 169 rows a strip
    s = strips(handle);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].x1, 8);
    EXPECT_EQ(s[0].x2, 31);
    EXPECT_EQ(s[0].y1, 0);
    EXPECT_EQ(s[0].y2, 11);
    restore_under_window(handle);
}

TEST_F(SaveUnder, RowsOfAnyWidthFitAPage) {
    for (int32_t w : {8, 640, 1024, 4056, 4064, 4072, 8128, 40000, 65535}) {
        SCOPED_TRACE(w);
        save_under_plan plan = save_under_plan_for(w);
        EXPECT_GE(plan.rows, 1);
        EXPECT_LE(plan.piece_width, std::min(w, int32_t(SAVE_UNDER_MAX_PIECE)));
        uint32_t image = gfx_image_size(0, 0, plan.piece_width - 1, plan.rows - 1);
        EXPECT_LE(SAVE_UNDER_IMAGE + image, PAGE_SIZE);
        EXPECT_GT(SAVE_UNDER_IMAGE + gfx_image_size(0, 0, plan.piece_width - 1, plan.rows),
                  PAGE_SIZE)
            << "as many rows as fit";
    }
    EXPECT_EQ(save_under_plan_for(1024).rows, 3);
    EXPECT_EQ(save_under_plan_for(640).rows, 6);
}

TEST_F(SaveUnder, WithoutRoomNothingIsSavedAndNothingLeaks) {
    start(4, 0);
    draw_noise(3);
    if (PAGED_REDUCED) {
        // The whole screen needs 80 pages, in 4 frames.
        EXPECT_EQ(save_under_window(0, 0, 639, 479), 0u);
    } else {
        std::vector<int> taken;
        for (int i = 0; i < int(PAGE_COUNT) - 10; i++) taken.push_back(alloc_page());
        EXPECT_EQ(save_under_window(0, 0, 639, 479), 0u) << "10 pages for 80 strips";
        EXPECT_EQ(free_pages(), 10);
        for (int page : taken) free_page(page);
    }
    EXPECT_EQ(free_pages(), int(PAGE_COUNT));
    EXPECT_EQ(paged_memory_check(), 0);
}

}  // namespace
