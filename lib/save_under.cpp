/*
 * Copies a screen rectangle into a chain of memory pages and later paints it back. Saving cuts the
 * rectangle into strips by the plan, writes one page per piece and links each page to the one
 * before, so the handle names the last page written. Restoring walks the chain from there and
 * frees it, which makes a handle good for one restore.
 */
#include "lib/save_under.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "lib/error.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/video.h"
#include "lib/paged_memory.h"

static_assert(SAVE_UNDER_IMAGE + 4 + SAVE_UNDER_ROW_BYTES == int32_t(PAGE_SIZE));
static_assert(SAVE_UNDER_MAX_PIECE / 2 == SAVE_UNDER_ROW_BYTES);

save_under_plan save_under_plan_for(int32_t width) {
    assert(width > 0);
    int32_t piece = std::min(width, int32_t(SAVE_UNDER_MAX_PIECE));
    // The size of a one-row image less its 4-byte header is what a row costs. At two pixels a
    // byte, 640 pixels take 320 bytes, so a strip gets 2032 / 320 = 6 rows.
    int32_t row_bytes = int32_t(gfx_image_size(0, 0, piece - 1, 0)) - 4;
    return {piece, SAVE_UNDER_ROW_BYTES / row_bytes};
}

// Floor of x / 8 times 8, also for negative x.
static int32_t round_down_8(int32_t x) {
    // Masking the negated value after adding 7 rounds away from zero: -3 gives -8, where plain
    // division would give 0.
    return x >= 0 ? x & ~7 : -((-x + 7) & ~7);
}

uint32_t save_under_window(int x1, int y1, int x2, int y2) {
    if (!video_is_graphics()) return 0;
    y1 = std::max(y1, 0);
    x2 = std::min(x2, video_width() - 1);
    y2 = std::min(y2, video_height() - 1);
    x1 = std::max(round_down_8(x1), 0);
    x2 = round_down_8(x2) + 7;
    if (x1 > x2 || y1 > y2) return 0;
    save_under_plan plan = save_under_plan_for(x2 - x1 + 1);

    // The work buffer is the stack's: saving needs no frame, restoring never
    // fails for want of one.
    uint8_t page_data[PAGE_SIZE] = {};
    int chain = PAGE_NONE;      // the newest page written: the chain's head
    int unwritten = PAGE_NONE;  // a page taken but not yet in the chain
    int code = catch_error_code([&] {
        int32_t bottom = y2;
        // With y1 = 10, y2 = 29 and 6 rows, 19 % 6 = 1 puts top at 28. The full strips above then
        // end exactly at row 10.
        int32_t top = y2 - (y2 - y1) % plan.rows;  // the bottom strip may be short
        while (bottom >= y1) {
            for (int32_t px = x1; px <= x2; px += plan.piece_width) {
                int32_t px2 = std::min(px + plan.piece_width - 1, x2);
                stream_put_i16(page_data + PAGE_CHAIN_WORD, int16_t(chain));
                stream_put_i16(page_data + SAVE_UNDER_X, int16_t(px));
                stream_put_i16(page_data + SAVE_UNDER_Y, int16_t(top));
                gfx_get_image(px, top, px2, bottom, page_data + SAVE_UNDER_IMAGE);
                unwritten = alloc_page();
                // If this write raises, the page is in no chain yet, so unwritten is what lets the
                // cleanup free it.
                pager_write_page(page_data, unwritten);
                chain = unwritten;
                unwritten = PAGE_NONE;
            }
            bottom = top - 1;
            top = bottom - plan.rows + 1;
        }
    });
    if (code == NO_ERROR_RAISED) return uint32_t(chain) + 1;
    if (unwritten != PAGE_NONE) free_page(unwritten);
    free_page_chain(chain);
    return 0;
}

void restore_under_window(uint32_t handle) {
    if (handle == 0) return;
    int first = int(handle) - 1;
    assert(handle <= PAGE_COUNT && !(page_descriptor_of(first).flags & PAGE_FREE) &&
           "restore of a handle that holds nothing");
    if (handle > PAGE_COUNT || (page_descriptor_of(first).flags & PAGE_FREE)) return;

    gfx_rect clip = gfx_clip();
    gfx_clip_to_screen();
    uint8_t page_data[PAGE_SIZE];
    int code = catch_error_code([&] {
        // The step limit ends the walk even if damaged chain words form a loop.
        int steps = 0;
        for (int page = first; page != PAGE_NONE && steps < int(PAGE_COUNT); steps++) {
            pager_read_page(page_data, page);
            int32_t x = stream_get_i16(page_data + SAVE_UNDER_X);
            int32_t y = stream_get_i16(page_data + SAVE_UNDER_Y);
            gfx_put_image(x, y, page_data + SAVE_UNDER_IMAGE, size_t(PAGE_SIZE) - SAVE_UNDER_IMAGE);
            page = stream_get_i16(page_data + PAGE_CHAIN_WORD);
        }
    });
    gfx_set_clip(clip.x1, clip.y1, clip.x2, clip.y2);
    free_page_chain(first);
    // Raised only now, so that the clip is reset and the pages are freed on failure too.
    if (code != NO_ERROR_RAISED) raise_error_code(code);
}

void save_under_install() {
    set_save_under_hooks(save_under_window, restore_under_window);
}
