#include "platform/video.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/trace.h"

static const video_mode_info video_modes[] = {
    {VIDEO_TEXT_MODE, 640, 400, 0}, {0x10, 640, 350, 16},   {0x12, 640, 480, 16},
    {0x102, 800, 600, 16},          {0x104, 1024, 768, 16},
};

// The 16 colours of a VGA after a mode set, as 6-bit DAC levels 0x00BBGGRR.
static constexpr uint32_t video_bgr(uint32_t r, uint32_t g, uint32_t b) {
    return (b << 16) | (g << 8) | r;
}
const uint32_t video_default_palette[16] = {
    video_bgr(0, 0, 0),    video_bgr(0, 0, 42),   video_bgr(0, 42, 0),   video_bgr(0, 42, 42),
    video_bgr(42, 0, 0),   video_bgr(42, 0, 42),  video_bgr(42, 21, 0),  video_bgr(42, 42, 42),
    video_bgr(21, 21, 21), video_bgr(21, 21, 63), video_bgr(21, 63, 21), video_bgr(21, 63, 63),
    video_bgr(63, 21, 21), video_bgr(63, 21, 63), video_bgr(63, 63, 21), video_bgr(63, 63, 63),
};

const video_mode_info *video_find_mode(int mode) {
    for (const video_mode_info &m : video_modes)
        if (m.mode == mode) return &m;
    return nullptr;
}

video_config video_query() {
    machine_state *m = machine();
    video_config c;
    c.adapter = VIDEO_ADAPTER_VGA;
    c.mode = static_cast<int16_t>(m->mode);
    c.width = static_cast<int16_t>(m->width);
    c.height = static_cast<int16_t>(m->height);
    c.colours = static_cast<int16_t>(m->graphics ? 16 : 0);
    return c;
}

bool video_set_mode(int mode) {
    const video_mode_info *info = video_find_mode(mode);
    if (!info) return false;
    machine_state *m = machine();
    {
        machine_guard g;
        m->mode = info->mode;
        m->width = info->width;
        m->height = info->height;
        m->graphics = info->colours != 0;
        // A graphics mode's screen is cleared; bytes beyond it are never shown
        // or read, and a later mode clears its own. Text mode shows and reads
        // no pixels (every reader of the framebuffer asks for a graphics mode
        // first), so a program leaving for it at its end does not clear it. A
        // machine made by this process reads as zero already: its pages are
        // left to be touched by the first drawing.
        bool fresh = machine_take_fresh_framebuffer();
        if (m->graphics && !fresh)
            std::memset(m->fb, 0, size_t(info->width) * size_t(info->height));
        std::memcpy(m->palette, video_default_palette, sizeof m->palette);
        // As a mouse driver watching the mode sets: the ranges become the new screen.
        machine_mouse &ms = m->mouse;
        ms.x_min = ms.y_min = 0;
        ms.x_max = info->width - 1;
        ms.y_max = info->height - 1;
        ms.x = std::min(ms.x, ms.x_max);
        ms.y = std::min(ms.y, ms.y_max);
    }
    machine_screen_changed(m);
    gfx_reset_state();
    trace_printf("mode", "%d", mode);
    return true;
}

int video_mode() {
    return machine()->mode;
}
bool video_is_graphics() {
    return machine()->graphics != 0;
}
int video_width() {
    return machine()->width;
}
int video_height() {
    return machine()->height;
}

void video_set_palette(const uint32_t palette[16]) {
    machine_state *m = machine();
    {
        machine_guard g;
        for (int i = 0; i < 16; i++) m->palette[i] = palette[i] & 0x003F3F3F;
    }
    machine_screen_changed(m);
}

void video_get_palette(uint32_t palette[16]) {
    machine_state *m = machine();
    machine_guard g;
    std::memcpy(palette, m->palette, sizeof m->palette);
}

uint32_t video_rgb(int index) {
    uint32_t v = machine()->palette[index & 15];
    uint32_t r = (v & 0x3F) * 255 / 63;
    uint32_t g = ((v >> 8) & 0x3F) * 255 / 63;
    uint32_t b = ((v >> 16) & 0x3F) * 255 / 63;
    return (r << 16) | (g << 8) | b;
}

uint8_t *video_pixels() {
    return machine()->fb;
}

void video_changed() {
    machine_screen_changed(machine());
}
