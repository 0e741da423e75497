#include "platform/screenshot.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

bool screenshot_write_png(const std::string &path) {
    machine_state *m = machine();
    int w = m->width, h = m->height;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 0);
    png_color palette[16];
    {
        machine_guard g;
        if (m->graphics) pixels.assign(m->fb, m->fb + pixels.size());
        for (int i = 0; i < 16; i++) {
            uint32_t rgb = video_rgb(i);
            palette[i] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                          static_cast<png_byte>(rgb)};
        }
    }
    std::string temp = path + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set between setjmp and a possible longjmp
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 16);
        png_write_info(png, info);
        for (int y = 0; y < h; y++) png_write_row(png, pixels.data() + static_cast<size_t>(y) * w);
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
