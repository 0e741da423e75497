/*
 * Rectangles of screen pixels are copied to the large store strip by strip and put back later,
 * which is how the screen under a window comes back. The hooks at the end turn store positions
 * into handles; save_stack remembers the extent of each area, and show_state.saved_area_top tells
 * where the next save begins. A save appends at that top; a restore marks its area dead, and the
 * top falls back only when the areas above are dead too. Once the store is started over the kept
 * positions mean nothing, so screen_save_forget belongs with that step.
 */
#include "show/screen_save.h"

#include <algorithm>
#include <vector>

#include "lib/bigstore.h"
#include "lib/mem.h"
#include "lib/stream.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/video.h"
#include "show/show_state.h"

namespace {

struct saved_area {
    int32_t position;  // where the area starts in the store
    int32_t end;       // the position after its end mark
    bool live;
};

std::vector<saved_area> save_stack;

// The top after the stack's last live area; -1 when none is left.
void save_settle_top() {
    while (!save_stack.empty() && !save_stack.back().live) save_stack.pop_back();
    show_state.saved_area_top = save_stack.empty() ? -1 : save_stack.back().end;
}

}  // namespace

int32_t save_screen_rect(int x1, int y1, int x2, int y2) {
    int width = video_width(), height = video_height();
    if (width <= 0 || height <= 0) return -1;
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    // Widens the area to whole 8-pixel columns: 13 to 50 becomes 8 to 55. The screen's right edge
    // still limits x2.
    x1 = std::max(x1, 0) & ~7;
    x2 = std::min(x2 | 7, width - 1);
    if (x1 > x2 || y1 > y2) return -1;
    // The buffer holds one strip: its count word, then x, y and the image.
    uint8_t *buffer = static_cast<uint8_t *>(mem_alloc(SAVE_BUFFER_BYTES + 2));
    if (!buffer) return -1;
    int32_t result = -1;
    int code = catch_error_code([&] {
        if (show_state.saved_area_top < 0)
            bigstore_seek(0, 2);
        else
            bigstore_seek(show_state.saved_area_top, 0);
        result = bigstore_tell();
        // Rows per strip so that count, x, y and the image fit the buffer; a row
        // wider than the buffer cannot be saved.
        uint32_t row_bytes = gfx_image_size(x1, 0, x2, 0) - 4;
        // At 320 bytes a row this gives 25 rows. The rows take at most 8184 bytes, the image
        // header 4 and the leading count, x and y 6: 8194, exactly the buffer allocated.
        int32_t rows = static_cast<int32_t>((SAVE_BUFFER_BYTES - 8) / row_bytes);  // 8184 / row
        if (rows < 1) raise_error_code(ERR_OUT_OF_MEMORY);
        for (int y = y1; y <= y2; y += rows) {
            int last = std::min(y + rows - 1, y2);
            uint32_t image = gfx_image_size(x1, y, x2, last);
            stream_put_u16(buffer, static_cast<uint16_t>(image + 4));
            stream_put_i16(buffer + 2, static_cast<int16_t>(x1));
            stream_put_i16(buffer + 4, static_cast<int16_t>(y));
            gfx_get_image(x1, y, x2, last, buffer + 6);
            bigstore_write(buffer, static_cast<int32_t>(image + 6));
        }
        uint8_t end[2] = {0, 0};
        bigstore_write(end, 2);
    });
    mem_free(buffer);
    if (code != NO_ERROR_RAISED) return -1;
    // Reached only when every strip and the end mark were written, so the stack holds complete
    // areas only.
    save_stack.push_back(saved_area{result, bigstore_tell(), true});
    show_state.saved_area_top = bigstore_tell();
    return result;
}

void restore_screen_rect(int32_t position) {
    if (position < 0) return;
    auto it = std::find_if(save_stack.begin(), save_stack.end(),
                           [&](const saved_area &a) { return a.position == position && a.live; });
    if (it == save_stack.end()) return;
    // Done before the reading, so the area is freed even when the buffer or the store fails.
    it->live = false;
    uint8_t *buffer = static_cast<uint8_t *>(mem_alloc(SAVE_BUFFER_BYTES));
    if (buffer) {
        catch_error_code([&] {
            bigstore_seek(position, 0);
            gfx_clip_to_screen();
            for (;;) {
                uint8_t head[2];
                if (bigstore_read(head, 2) == 0) break;
                uint16_t count = stream_get_u16(head);
                // The end mark's 0 leaves the loop here, as does a count without room for x, y,
                // the image header and a byte of pixels.
                if (count < 9 || count > SAVE_BUFFER_BYTES) break;
                if (bigstore_read(buffer, count) == 0) break;
                gfx_put_image(stream_get_i16(buffer), stream_get_i16(buffer + 2), buffer + 4,
                              count - 4u);
            }
        });
        mem_free(buffer);
    }
    save_settle_top();
}

static uint32_t screen_save_hook(int x1, int y1, int x2, int y2) {
    int32_t position = save_screen_rect(x1, y1, x2, y2);
    // Position 0 is a valid area, so the shift by one keeps handle 0 for "nothing saved".
    return position < 0 ? 0 : static_cast<uint32_t>(position) + 1;
}

static void screen_restore_hook(uint32_t handle) {
    if (handle) restore_screen_rect(static_cast<int32_t>(handle - 1));
}

void install_screen_save_hooks() {
    set_save_under_hooks(screen_save_hook, screen_restore_hook);
}

int saved_area_count() {
    int n = 0;
    for (const saved_area &a : save_stack) n += a.live;
    return n;
}

void screen_save_forget() {
    save_stack.clear();
    show_state.saved_area_top = -1;
}
