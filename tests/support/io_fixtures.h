// Fixtures for the file tests: a scratch folder, files in it, and a child
// process in which a test can drop root, shrink limits or mount a small file
// system without touching the test program itself.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace io_fixtures {

// A fresh folder under the system's temporary folder, removed with all it holds.
// Mode 0755 so that a child that dropped root can still read it.
struct scratch_dir {
    std::string path;  // absolute, physical, without a trailing '/'

    scratch_dir() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/karvo-io-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        chmod(pattern.c_str(), 0755);
        char *real = realpath(pattern.c_str(), nullptr);
        path = real;
        std::free(real);
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string read_file(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Names in a folder, sorted, joined by blanks (to see that no temporary is left).
inline std::string list_dir(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto &n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// Exit code of a child that could not set up its conditions: the test skips.
constexpr int CHILD_CANNOT_SET_UP = 77;

// Runs body in a forked child and returns its exit code (128 + signal number
// when a signal ended it). body returns the exit code.
inline int run_in_child(const std::function<int()> &body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// In a child: gives up root for the unprivileged user "nobody" (65534), so that
// permissions apply. Without root there is nothing to give up. False on failure.
inline bool drop_root() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// In a child: makes dir a read-only folder for this process, by dropping root
// (a root-owned 0755 folder is then read-only) or, without root, by chmod.
inline bool make_dir_read_only_for_me(const std::string &dir) {
    if (geteuid() == 0) return drop_root();
    return chmod(dir.c_str(), 0555) == 0;
}

// In a child: mounts a tmpfs of size_kb kilobytes on dir in a private mount
// namespace (needs root or a user namespace). False when it is not possible.
inline bool mount_small_tmpfs(const std::string &dir, int size_kb) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::string options = "size=" + std::to_string(size_kb) + "k,mode=0755";
    return mount("karvo-test", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// In a child: makes dir read-only for this process and the programs it starts,
// root included, by a read-only bind mount in a private mount namespace (needs
// root or a user namespace). False when it is not possible.
inline bool mount_read_only(const std::string &dir) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return mount("none", dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Fills the file system that holds folder to its last byte with a file
// "filler" in it.
inline void fill_disk(const std::string &folder) {
    FILE *filler = std::fopen((folder + "/filler").c_str(), "wb");
    if (filler == nullptr) return;
    std::string page(4096, 'x');
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size() &&
           std::fflush(filler) == 0) {
    }
    while (std::fwrite(page.data(), 1, 1, filler) == 1 && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
}

}  // namespace io_fixtures
