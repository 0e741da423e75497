#include "platform/screenshot.h"

#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

// The libpng functions the writer uses. The library is opened on the first
// screenshot, not linked: most runs take none, and every program would
// otherwise load it, and zlib, at its start.
struct screenshot_png_api {
    decltype(&png_create_write_struct) create_write_struct;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_set_longjmp_fn) set_longjmp_fn;
    decltype(&png_init_io) init_io;
    decltype(&png_set_IHDR) set_IHDR;
    decltype(&png_set_PLTE) set_PLTE;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
    decltype(&png_destroy_write_struct) destroy_write_struct;
};

// Looks up one function of the library into *fn; false when it is missing.
template <typename F>
static bool screenshot_find(void *lib, const char *name, F *fn) {
    *fn = reinterpret_cast<F>(dlsym(lib, name));
    return *fn != nullptr;
}

// The library's functions, opened once (the library of the version the
// writer was built against); nullptr when it cannot be had.
static const screenshot_png_api *screenshot_png() {
    static screenshot_png_api api;
    static int state = 0;  // 0 not tried, 1 ready, -1 unavailable
    if (state != 0) return state > 0 ? &api : nullptr;
    state = -1;
    static_assert(PNG_LIBPNG_VER_SONUM == 16 && PNG_LIBPNG_VER_DLLNUM == 16,
                  "the library's file name below follows the header's version");
    void *lib = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    bool ok = screenshot_find(lib, "png_create_write_struct", &api.create_write_struct) &&
              screenshot_find(lib, "png_create_info_struct", &api.create_info_struct) &&
              screenshot_find(lib, "png_set_longjmp_fn", &api.set_longjmp_fn) &&
              screenshot_find(lib, "png_init_io", &api.init_io) &&
              screenshot_find(lib, "png_set_IHDR", &api.set_IHDR) &&
              screenshot_find(lib, "png_set_PLTE", &api.set_PLTE) &&
              screenshot_find(lib, "png_write_info", &api.write_info) &&
              screenshot_find(lib, "png_write_row", &api.write_row) &&
              screenshot_find(lib, "png_write_end", &api.write_end) &&
              screenshot_find(lib, "png_destroy_write_struct", &api.destroy_write_struct);
    if (!ok) return nullptr;
    state = 1;
    return &api;
}

bool screenshot_write_png(const std::string &path) {
    const screenshot_png_api *png_api = screenshot_png();
    if (!png_api) return false;
    const screenshot_png_api &p = *png_api;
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
    png_structp png = p.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? p.create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set between setjmp and a possible longjmp
    if (png && info && setjmp(*p.set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) == 0) {
        p.init_io(png, f);
        p.set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                   PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
        p.set_PLTE(png, info, palette, 16);
        p.write_info(png, info);
        for (int y = 0; y < h; y++)
            p.write_row(png, pixels.data() + static_cast<size_t>(y) * w);
        p.write_end(png, info);
        ok = true;
    }
    p.destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
