// Screenshots read back, to compare with reference pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct rgb_image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGB, rows top-down
};

// Reads a PNG file as RGB; false when it cannot.
inline bool read_png(const std::string &path, rgb_image &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}
