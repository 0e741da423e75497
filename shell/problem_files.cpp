/*
 * Answers small questions about the problem's files, keeping opened streams in caches the caller
 * owns and turning read failures into plain return values.
 */
#include "shell/problem_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "lib/name_text.h"
#include "lib/path.h"

xfile *problem_cached_stream(xfile &cache, const std::string &name) {
    if (cache) {
        // The name is not compared with the open stream, so whoever changes a name must discard
        // its cache first.
        xfseek(cache, 0, 0);
        return &cache;
    }
    if (name.empty()) return nullptr;
    cache = xftry_open(name.c_str(), "rb");
    return cache ? &cache : nullptr;
}

bool problem_file_exists(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool problem_file_may_exist(const std::string &path) {
    struct stat st;
    if (path.empty()) return false;
    if (stat(path.c_str(), &st) == 0) return true;
    // errno is still the one set by the failed stat; no call may come between.
    return errno != ENOENT && errno != ENOTDIR;
}

bool file_signature_ok(const uint8_t *front, char a, char b) {
    static const char version[4] = {' ', '3', '0', '0'};
    if (front[0] != uint8_t(a) || front[1] != uint8_t(b)) return false;
    if (front[2] != ' ' || front[3] != '3') return false;
    // The earlier tests fix the space and the 3, so this limits the last two bytes: " 300" passes,
    // " 301" fails.
    return std::memcmp(front + 2, version, 4) <= 0;
}

bool read_file_front(xfile &f, uint8_t *front, int size) {
    int code = catch_error_code([&] {
        xfseek(f, 0, 0);
        xfread(front, 1, size_t(size), f);
    });
    return code == NO_ERROR_RAISED;
}

std::string results_file_name(const problem_state &p) {
    return merge_path(".res", p.path, "pn");
}

std::string display_name(const std::string &path) {
    return name_shown(path_relative_to_dir(path, nullptr));
}
