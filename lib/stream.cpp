#include "lib/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// The failure behind the newest raise of this module.
static stream_failure stream_failure_now = {STREAM_FAILURE_NONE, 0, {}, false};

stream_failure stream_last_failure() {
    return stream_failure_now;
}

void stream_clear_failure() {
    stream_failure_now = {STREAM_FAILURE_NONE, 0, {}, false};
}

void stream_set_failure(stream_failure_kind kind, int error_number, const std::string &text) {
    stream_failure_now = {kind, error_number, text, true};
}

void stream_raise_failure() {
    stream_failure_now.raised = true;
    raise_error_code(ERR_IO);
}

std::string stream_raised_failure_text() {
    return stream_failure_now.raised ? stream_failure_now.text : std::string();
}

// What an errno means, in words that fit after "Unable to ...: ".
static std::string stream_errno_text(int error_number) {
    switch (error_number) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is exhausted";
    case EFBIG:
        return "the file size limit is reached";
    case EROFS:
        return "the file system is read-only";
    default: {
        std::string text = std::strerror(error_number);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
        return text;
    }
    }
}

std::string stream_failure_text() {
    const stream_failure &f = stream_failure_now;
    if (!f.text.empty()) return f.text;
    if (f.kind == STREAM_FAILURE_END_OF_FILE) return "the file ends too early";
    if (f.kind == STREAM_FAILURE_SYSTEM) return stream_errno_text(f.error_number);
    return "";
}

// Records a system failure with its errno (EIO when the call left none) and
// raises 2.
[[noreturn]] static void stream_raise_system(int error_number) {
    stream_failure_now = {STREAM_FAILURE_SYSTEM, error_number != 0 ? error_number : EIO, {}, true};
    raise_error_code(ERR_IO);
}

// Records a failure with its text and raises 2.
[[noreturn]] static void stream_raise_with(stream_failure_kind kind, int error_number,
                                           const std::string &text) {
    stream_failure_now = {kind, error_number, text, true};
    raise_error_code(ERR_IO);
}

[[noreturn]] static void stream_raise_end_of_file() {
    stream_failure_now = {STREAM_FAILURE_END_OF_FILE, 0, {}, true};
    raise_error_code(ERR_IO);
}

// A failed open of path for reading, in words naming it.
static std::string stream_open_failure_text(const std::string &path, int error_number) {
    switch (error_number) {
    case ENOENT:
        return path + " does not exist";
    case EACCES:
        return path + " may not be read";
    case EISDIR:
        return path + " is a folder";
    default:
        return path + ": " + stream_errno_text(error_number);
    }
}

// A checked call on an empty handle is our own mistake, but it must not crash
// a program in the field: it fails like a closed stream.
static FILE *stream_of(xfile &f) {
    if (f.fp == nullptr) stream_raise_system(EBADF);
    return f.fp;
}

// ---------------------------------------------------------------------------
// The owning handle

xfile &xfile::operator=(xfile &&other) noexcept {
    if (this != &other) {
        xfdiscard(*this);
        fp = other.fp;
        other.fp = nullptr;
    }
    return *this;
}

xfile::~xfile() {
    xfdiscard(*this);
}

// ---------------------------------------------------------------------------
// Opening and closing

// Opens a file for reading (mode "r..."): without blocking, so that a FIFO
// with no writer or a device cannot stall the program, and only when it is a
// regular file; then the descriptor is made blocking again for the stream.
static FILE *stream_open_for_reading(const char *path, const char *mode) {
    int access_mode = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    int fd = open(path, access_mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno != 0 ? errno : EIO;
        stream_failure_now = {e == EISDIR ? STREAM_FAILURE_NOT_REGULAR : STREAM_FAILURE_SYSTEM, e,
                              stream_open_failure_text(path, e), false};
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        close(fd);
        std::string text = std::string(path) + (folder ? " is a folder" : " is not a regular file");
        stream_failure_now = {STREAM_FAILURE_NOT_REGULAR, folder ? EISDIR : ENXIO, text, false};
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    FILE *fp = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) fp = fdopen(fd, mode);
    if (fp == nullptr) {
        int e = errno != 0 ? errno : EIO;
        close(fd);
        stream_failure_now = {STREAM_FAILURE_SYSTEM, e, stream_open_failure_text(path, e), false};
    }
    return fp;
}

xfile xftry_open(const char *path, const char *mode) {
    errno = 0;
    if (mode[0] == 'r') return xfile(stream_open_for_reading(path, mode));
    FILE *fp = std::fopen(path, mode);
    if (fp == nullptr) {
        int e = errno != 0 ? errno : EIO;
        stream_failure_now = {STREAM_FAILURE_SYSTEM, e,
                              std::string(path) + ": " + stream_errno_text(e), false};
    }
    return xfile(fp);
}

xfile xfopen(const char *path, const char *mode) {
    xfile f = xftry_open(path, mode);
    if (!f) stream_raise_failure();  // the cause is recorded by xftry_open
    return f;
}

int xfclose(xfile &f) {
    if (f.fp == nullptr) return 0;
    FILE *fp = f.fp;
    f.fp = nullptr;  // from here on the stream is closed whatever happens
    errno = 0;
    int failed_errno = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) failed_errno = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(fp) != 0 && failed_errno == 0) failed_errno = errno != 0 ? errno : EIO;
    if (failed_errno != 0) stream_raise_system(failed_errno);
    return 0;
}

void xfdiscard(xfile &f) {
    if (f.fp == nullptr) return;
    std::fclose(f.fp);
    f.fp = nullptr;
}

// ---------------------------------------------------------------------------
// Reading, writing, seeking

// The programs have one thread: the streams are read and written without
// taking their locks (the readers take a field of a few bytes at a time).
size_t xfread(void *buffer, size_t size, size_t count, xfile &f) {
    FILE *fp = stream_of(f);
    if (size == 0 || count == 0) return count;
    errno = 0;
    size_t got = fread_unlocked(buffer, size, count, fp);
    if (ferror_unlocked(fp)) stream_raise_system(errno);
    // A read that ends exactly at the end of the file is complete; one that
    // wanted more returns a short count with the end-of-file flag set.
    if (got < count) stream_raise_end_of_file();
    return got;
}

size_t xfread_some(void *buffer, size_t bytes, xfile &f) {
    FILE *fp = stream_of(f);
    if (bytes == 0) return 0;
    errno = 0;
    size_t got = fread_unlocked(buffer, 1, bytes, fp);
    if (ferror_unlocked(fp)) stream_raise_system(errno);
    return got;
}

size_t xfwrite(const void *buffer, size_t size, size_t count, xfile &f) {
    FILE *fp = stream_of(f);
    if (size == 0 || count == 0) {
        if (std::ferror(fp)) stream_raise_system(EIO);
        return count;
    }
    errno = 0;
    size_t put = fwrite_unlocked(buffer, size, count, fp);
    if (put < count || ferror_unlocked(fp)) stream_raise_system(errno);
    return put;
}

void xfwrite_text(xfile &f, std::string_view text) {
    xfwrite(text.data(), 1, text.size(), f);
}

int xfseek(xfile &f, int64_t offset, int origin) {
    FILE *fp = stream_of(f);
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) stream_raise_system(EINVAL);
    errno = 0;
    if (fseeko(fp, static_cast<off_t>(offset), whence[origin]) != 0 || std::ferror(fp))
        stream_raise_system(errno);
    return 0;
}

int64_t xftell(xfile &f) {
    FILE *fp = stream_of(f);
    errno = 0;
    off_t at = ftello(fp);
    if (at < 0) stream_raise_system(errno);
    return static_cast<int64_t>(at);
}

int64_t xfsize(xfile &f) {
    int64_t at = xftell(f);
    xfseek(f, 0, 2);
    int64_t end = xftell(f);
    xfseek(f, at, 0);
    return end;
}

void xfflush(xfile &f) {
    FILE *fp = stream_of(f);
    errno = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp)) stream_raise_system(errno);
}

// ---------------------------------------------------------------------------
// Little-endian fields on streams

// One field of N bytes: read whole, then decoded by get.
template <size_t N, class Get>
static auto stream_read_field(xfile &f, Get get) {
    uint8_t b[N];
    xfread(b, 1, N, f);
    return get(b);
}

// One field of N bytes: encoded by put, then written whole.
template <size_t N, class Put, class T>
static void stream_write_field(xfile &f, Put put, T v) {
    uint8_t b[N];
    put(b, v);
    xfwrite(b, 1, N, f);
}

uint8_t xfread_u8(xfile &f) {
    uint8_t b;
    xfread(&b, 1, 1, f);
    return b;
}

uint16_t xfread_u16(xfile &f) {
    return stream_read_field<2>(f, stream_get_u16);
}

int16_t xfread_i16(xfile &f) {
    return static_cast<int16_t>(xfread_u16(f));
}

uint32_t xfread_u32(xfile &f) {
    return stream_read_field<4>(f, stream_get_u32);
}

int32_t xfread_i32(xfile &f) {
    return static_cast<int32_t>(xfread_u32(f));
}

float xfread_f32(xfile &f) {
    return stream_read_field<4>(f, stream_get_f32);
}

double xfread_f64(xfile &f) {
    return stream_read_field<8>(f, stream_get_f64);
}

void xfwrite_u8(xfile &f, uint8_t v) {
    xfwrite(&v, 1, 1, f);
}

void xfwrite_u16(xfile &f, uint16_t v) {
    stream_write_field<2>(f, stream_put_u16, v);
}

void xfwrite_i16(xfile &f, int16_t v) {
    xfwrite_u16(f, static_cast<uint16_t>(v));
}

void xfwrite_u32(xfile &f, uint32_t v) {
    stream_write_field<4>(f, stream_put_u32, v);
}

void xfwrite_i32(xfile &f, int32_t v) {
    xfwrite_u32(f, static_cast<uint32_t>(v));
}

void xfwrite_f32(xfile &f, float v) {
    stream_write_field<4>(f, stream_put_f32, v);
}

void xfwrite_f64(xfile &f, double v) {
    stream_write_field<8>(f, stream_put_f64, v);
}

// ---------------------------------------------------------------------------
// Replacing a file safely

stream_replacement::stream_replacement(stream_replacement &&other) noexcept
    : file(std::move(other.file)), target(std::move(other.target)), temp(std::move(other.temp)) {
    other.temp.clear();  // the moved-from record must never remove our temporary
}

stream_replacement::~stream_replacement() {
    stream_replace_abandon(*this);
}

// The temporaries of replacements under way. A program that ends in the middle
// of a write (a trapped floating-point error, a raise with no frame) never runs
// the replacement's destructor; the at-exit handler removes what is left, so no
// half-written temporary stays beside the file. Allocated once and never freed,
// so that it outlives every static destructor.
static std::vector<std::string> *stream_live_temps = nullptr;

static void stream_remove_live_temps() {
    if (stream_live_temps == nullptr) return;
    for (const std::string &name : *stream_live_temps) unlink(name.c_str());
    stream_live_temps->clear();
}

static void stream_temp_created(const std::string &name) {
    if (stream_live_temps == nullptr) {
        stream_live_temps = new std::vector<std::string>;
        std::atexit(stream_remove_live_temps);
    }
    stream_live_temps->push_back(name);
}

static void stream_temp_gone(const std::string &name) {
    if (stream_live_temps == nullptr) return;
    auto &v = *stream_live_temps;
    for (size_t i = v.size(); i-- > 0;) {
        if (v[i] == name) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void stream_replace_abandon(stream_replacement &r) {
    xfdiscard(r.file);
    if (!r.temp.empty()) {
        unlink(r.temp.c_str());
        stream_temp_gone(r.temp);
        r.temp.clear();
    }
}

// The folder part of path with its trailing '/', or "" for a bare name.
static std::string stream_folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder as messages name it: without its trailing '/', the current folder
// by its full name.
static std::string stream_folder_shown(const std::string &folder) {
    if (folder.empty()) {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
    }
    return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
}

// Raises 2 for a temporary that cannot be created in folder, saying why.
[[noreturn]] static void stream_raise_cannot_create(const std::string &folder, int error_number) {
    std::string shown = stream_folder_shown(folder);
    if (error_number == EACCES || error_number == EPERM)
        stream_raise_with(STREAM_FAILURE_SYSTEM, error_number,
                          "the folder " + shown + " is not writable");
    if (error_number == EROFS)
        stream_raise_with(STREAM_FAILURE_SYSTEM, error_number,
                          "the folder " + shown + " is not writable (read-only file system)");
    if (error_number == ENOENT)
        stream_raise_with(STREAM_FAILURE_SYSTEM, error_number,
                          "the folder " + shown + " does not exist");
    stream_raise_with(STREAM_FAILURE_SYSTEM, error_number,
                      stream_errno_text(error_number) + " in the folder " + shown);
}

// The permission bits a new file gets: 0666 less the process's umask.
static mode_t stream_new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Opens fd as the replacement's stream, or closes it and raises 2.
static void stream_adopt_temp(stream_replacement &r, int fd, mode_t mode) {
    if (fchmod(fd, mode) != 0) {
        int e = errno;
        close(fd);
        stream_replace_abandon(r);
        stream_raise_system(e);
    }
    FILE *fp = fdopen(fd, "w+b");
    if (fp == nullptr) {
        int e = errno;
        close(fd);
        stream_replace_abandon(r);
        stream_raise_system(e);
    }
    r.file = xfile(fp);
}

// Raises 2 (kind REFUSED) unless the link at path, described by st, may be
// followed: it is the running user's own and its folder can be written by no
// one else (only its owner, the user or root, and no group or other write
// permission), so that nobody else can have planted or changed it.
static void stream_check_link(const std::string &path, const struct stat &st) {
    if (st.st_uid != geteuid())
        stream_raise_with(STREAM_FAILURE_REFUSED, EPERM,
                          path + " is a symbolic link of another user");
    std::string folder = stream_folder_of(path);
    struct stat dir;
    bool trusted = stat(folder.empty() ? "." : folder.c_str(), &dir) == 0 &&
                   (dir.st_uid == geteuid() || dir.st_uid == 0) &&
                   (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted)
        stream_raise_with(STREAM_FAILURE_REFUSED, EPERM,
                          path + " is a symbolic link in a folder others can write");
}

// The file that a write to path replaces: path itself, or what its chain of
// links names, each link checked by stream_check_link.
static std::string stream_resolve_target(const std::string &path) {
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        stream_check_link(at, st);
        char buf[PATH_MAX];
        ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
        if (n <= 0) stream_raise_system(errno);
        std::string next(buf, static_cast<size_t>(n));
        at = next[0] == '/' ? next : stream_folder_of(at) + next;
    }
    stream_raise_with(STREAM_FAILURE_SYSTEM, ELOOP, path + ": too many levels of symbolic links");
}

// The marker between a target's name and the writer's process id in the name
// of a replacement's temporary file.
static const char STREAM_TEMP_MARKER[] = ".karvo-tmp.";

void stream_remove_dead_temporaries(const std::string &folder, const std::string &prefix) {
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr) return;
    const pid_t me = getpid();
    while (const dirent *e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string_view rest = name.substr(prefix.size());
        size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot > 9 || rest.size() != dot + 7)
            continue;
        long pid = 0;
        bool digits = true;
        for (size_t i = 0; i < dot; i++) {
            if (rest[i] < '0' || rest[i] > '9') digits = false;
            pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0 || pid == me) continue;
        // Alive, or alive under another user (EPERM): not a leftover.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string full = folder + std::string(name);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        unlink(full.c_str());
    }
    closedir(d);
}

stream_replacement stream_replace_begin(const char *path, const char *temp_name) {
    stream_replacement r;
    r.target = stream_resolve_target(path);
    struct stat st;
    mode_t mode = stream_new_file_mode();
    if (stat(r.target.c_str(), &st) == 0) {
        // A file we may not write is not replaced behind its back either.
        if (access(r.target.c_str(), W_OK) != 0) {
            int e = errno;
            if (e == EACCES)
                stream_raise_with(STREAM_FAILURE_SYSTEM, e, r.target + " is read-only");
            stream_raise_with(STREAM_FAILURE_SYSTEM, e, r.target + ": " + stream_errno_text(e));
        }
        mode = st.st_mode & 07777;
    }

    std::string folder = stream_folder_of(r.target);
    if (temp_name == nullptr) {
        // target.karvo-tmp.PID.XXXXXX, or without the target's name when that
        // would be too long a name.
        std::string base = r.target.substr(folder.size());
        std::string pid = std::to_string(getpid());
        if (base.size() + sizeof STREAM_TEMP_MARKER - 1 + pid.size() + 7 > NAME_MAX) base.clear();
        std::string prefix = base + STREAM_TEMP_MARKER;
        stream_remove_dead_temporaries(folder, prefix);
        std::string name = folder + prefix + pid + ".XXXXXX";
        int fd = mkostemp(name.data(), O_CLOEXEC);  // O_CREAT|O_EXCL: never follows a link
        if (fd < 0) stream_raise_cannot_create(folder, errno);
        r.temp = name;
        stream_temp_created(name);
        stream_adopt_temp(r, fd, mode);
        return r;
    }

    std::string name = folder + temp_name;
    std::string shown = folder.empty() ? stream_folder_shown(folder) + "/" + temp_name : name;
    struct stat old;
    if (lstat(name.c_str(), &old) == 0) {
        // A temporary left by an interrupted run of ours is overwritten; any
        // other file of that name (a link, a folder, someone else's) is not ours.
        if (S_ISLNK(old.st_mode))
            stream_raise_with(STREAM_FAILURE_REFUSED, EEXIST, shown + " is a symbolic link");
        if (!S_ISREG(old.st_mode))
            stream_raise_with(STREAM_FAILURE_REFUSED, EEXIST, shown + " is not a regular file");
        if (old.st_uid != geteuid())
            stream_raise_with(STREAM_FAILURE_REFUSED, EEXIST, shown + " belongs to another user");
        if (unlink(name.c_str()) != 0) stream_raise_cannot_create(folder, errno);
    }
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) stream_raise_cannot_create(folder, errno);
    r.temp = name;
    stream_temp_created(name);
    stream_adopt_temp(r, fd, mode);
    return r;
}

xfile stream_append_begin(const char *path) {
    const std::string target = stream_resolve_target(path);
    struct stat st;
    const bool existed = lstat(target.c_str(), &st) == 0;
    // O_NOFOLLOW: a link put in the target's place after the check is not
    // followed; O_NONBLOCK: a FIFO without a reader cannot stall the open.
    int fd = open(target.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (fd < 0) {
        int e = errno != 0 ? errno : EIO;
        if (e == ELOOP)
            stream_raise_with(STREAM_FAILURE_REFUSED, e, target + " is a symbolic link");
        if (e == EISDIR)
            stream_raise_with(STREAM_FAILURE_NOT_REGULAR, e, target + " is a folder");
        if (e == ENXIO || e == ENODEV)
            stream_raise_with(STREAM_FAILURE_NOT_REGULAR, e, target + " is not a regular file");
        if (!existed) stream_raise_cannot_create(stream_folder_of(target), e);
        if (e == EACCES || e == EPERM)
            stream_raise_with(STREAM_FAILURE_SYSTEM, e, target + " is read-only");
        stream_raise_with(STREAM_FAILURE_SYSTEM, e, target + ": " + stream_errno_text(e));
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        stream_raise_with(STREAM_FAILURE_NOT_REGULAR, ENXIO, target + " is not a regular file");
    }
    int flags = fcntl(fd, F_GETFL);
    FILE *fp = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) fp = fdopen(fd, "a");
    if (fp == nullptr) {
        int e = errno;
        close(fd);
        stream_raise_system(e);
    }
    xfile f(fp);
    xfseek(f, 0, 2);
    return f;
}

void stream_replace_commit(stream_replacement &r, stream_commit_kind kind) {
    const bool durable = kind == STREAM_COMMIT_DURABLE;
    with_handler_frame(
        [&] {
            xfflush(r.file);
            if (durable && fsync(fileno(r.file.fp)) != 0) stream_raise_system(errno);
            xfclose(r.file);
            if (rename(r.temp.c_str(), r.target.c_str()) != 0) stream_raise_system(errno);
            stream_temp_gone(r.temp);
            r.temp.clear();
        },
        [&](int code) {
            stream_replace_abandon(r);
            raise_error_code(code);
        });
    if (!durable) return;
    // Make the rename itself durable. The new file is in place already, so a
    // failure here is not reported as a lost write.
    std::string folder = stream_folder_of(r.target);
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// ---------------------------------------------------------------------------
// Critical-error policy

void critical_error_fail(int signal_number) {
    (void)signal_number;
}

void install_critical_error_handler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = critical_error_fail;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr);
}
