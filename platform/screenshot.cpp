#include "platform/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

// The folder part of path with its trailing '/', or "" for a bare name.
static std::string screenshot_folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why a temporary could not be created in the folder of path, as the
// package's writers say it.
static std::string screenshot_create_failure(const std::string &path, int error_number) {
    std::string folder = screenshot_folder_of(path);
    if (folder.empty()) {
        char cwd[PATH_MAX];
        folder = getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
    } else if (folder.size() > 1) {
        folder.pop_back();
    }
    if (error_number == EACCES || error_number == EPERM)
        return "the folder " + folder + " is not writable";
    if (error_number == EROFS)
        return "the folder " + folder + " is not writable (read-only file system)";
    if (error_number == ENOENT) return "the folder " + folder + " does not exist";
    return std::string(std::strerror(error_number)) + " in the folder " + folder;
}

// The permission bits a new file gets: 0666 less the process's umask.
static mode_t screenshot_new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Encodes the w x h indexed pixels with the palette into the stream. False
// when libpng met an error (a failed write among them).
static bool screenshot_encode(FILE *f, int w, int h, const std::vector<uint8_t> &pixels,
                              png_color *palette) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // set between setjmp and a possible longjmp
    if (png && info && setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                   PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 16);
        png_write_info(png, info);
        for (int y = 0; y < h; y++)
            png_write_row(png, pixels.data() + static_cast<size_t>(y) * w);
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

bool screenshot_write_png(const std::string &path, std::string *why) {
    std::string failure;
    std::string &reason = why != nullptr ? *why : failure;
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
    // mkostemp creates the temporary exclusively: a link planted under its
    // name is never followed.
    std::string temp = path + ".tmp.XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = screenshot_create_failure(path, errno);
        return false;
    }
    FILE *f = fchmod(fd, screenshot_new_file_mode()) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        reason = temp + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    errno = 0;
    bool ok = screenshot_encode(f, w, h, pixels, palette);
    bool had_error = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || had_error) ok = false;
    if (!ok) reason = temp + ": " + std::strerror(errno != 0 ? errno : EIO);
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        reason = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}
