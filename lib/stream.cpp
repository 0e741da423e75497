#include "lib/stream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// The failure behind the newest raise of this module.
static stream_failure stream_failure_now = {STREAM_FAILURE_NONE, 0};

stream_failure stream_last_failure() {
    return stream_failure_now;
}

void stream_clear_failure() {
    stream_failure_now = {STREAM_FAILURE_NONE, 0};
}

// Records a system failure with its errno (EIO when the call left none) and
// raises 2.
[[noreturn]] static void stream_raise_system(int error_number) {
    stream_failure_now = {STREAM_FAILURE_SYSTEM, error_number != 0 ? error_number : EIO};
    raise_error_code(ERR_IO);
}

[[noreturn]] static void stream_raise_end_of_file() {
    stream_failure_now = {STREAM_FAILURE_END_OF_FILE, 0};
    raise_error_code(ERR_IO);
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

xfile xftry_open(const char *path, const char *mode) {
    errno = 0;
    FILE *fp = std::fopen(path, mode);
    if (fp == nullptr) stream_failure_now = {STREAM_FAILURE_SYSTEM, errno != 0 ? errno : EIO};
    return xfile(fp);
}

xfile xfopen(const char *path, const char *mode) {
    xfile f = xftry_open(path, mode);
    if (!f) raise_error_code(ERR_IO);  // the errno is recorded by xftry_open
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

size_t xfread(void *buffer, size_t size, size_t count, xfile &f) {
    FILE *fp = stream_of(f);
    if (size == 0 || count == 0) return count;
    errno = 0;
    size_t got = std::fread(buffer, size, count, fp);
    if (std::ferror(fp)) stream_raise_system(errno);
    // A read that ends exactly at the end of the file is complete; one that
    // wanted more returns a short count with the end-of-file flag set.
    if (got < count) stream_raise_end_of_file();
    return got;
}

size_t xfread_some(void *buffer, size_t bytes, xfile &f) {
    FILE *fp = stream_of(f);
    if (bytes == 0) return 0;
    errno = 0;
    size_t got = std::fread(buffer, 1, bytes, fp);
    if (std::ferror(fp)) stream_raise_system(errno);
    return got;
}

size_t xfwrite(const void *buffer, size_t size, size_t count, xfile &f) {
    FILE *fp = stream_of(f);
    if (size == 0 || count == 0) {
        if (std::ferror(fp)) stream_raise_system(EIO);
        return count;
    }
    errno = 0;
    size_t put = std::fwrite(buffer, size, count, fp);
    if (put < count || std::ferror(fp)) stream_raise_system(errno);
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

stream_replacement stream_replace_begin(const char *path, const char *temp_name) {
    stream_replacement r;
    r.target = path;
    struct stat st;
    mode_t mode = stream_new_file_mode();
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace what the link names, so that the link itself stays.
        char *real = realpath(path, nullptr);
        if (real != nullptr) {
            r.target = real;
            std::free(real);
        }
    }
    if (stat(r.target.c_str(), &st) == 0) {
        // A file we may not write is not replaced behind its back either.
        if (access(r.target.c_str(), W_OK) != 0) stream_raise_system(errno);
        mode = st.st_mode & 07777;
    }

    std::string folder = stream_folder_of(r.target);
    if (temp_name == nullptr) {
        // target.XXXXXX, or a short name when that would be too long a name.
        std::string base = r.target.substr(folder.size());
        std::string name = (base.size() + 7 <= NAME_MAX ? r.target : folder + ".karvo") + ".XXXXXX";
        int fd = mkostemp(name.data(), O_CLOEXEC);  // O_CREAT|O_EXCL: never follows a link
        if (fd < 0) stream_raise_system(errno);
        r.temp = name;
        stream_temp_created(name);
        stream_adopt_temp(r, fd, mode);
        return r;
    }

    std::string name = folder + temp_name;
    struct stat old;
    if (lstat(name.c_str(), &old) == 0) {
        // A temporary left by an interrupted run of ours is overwritten; any
        // other file of that name (a link, a folder, someone else's) is not ours.
        if (!S_ISREG(old.st_mode) || old.st_uid != geteuid()) stream_raise_system(EEXIST);
        if (unlink(name.c_str()) != 0) stream_raise_system(errno);
    }
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) stream_raise_system(errno);
    r.temp = name;
    stream_temp_created(name);
    stream_adopt_temp(r, fd, mode);
    return r;
}

void stream_replace_commit(stream_replacement &r) {
    with_handler_frame(
        [&] {
            xfflush(r.file);
            if (fsync(fileno(r.file.fp)) != 0) stream_raise_system(errno);
            xfclose(r.file);
            if (rename(r.temp.c_str(), r.target.c_str()) != 0) stream_raise_system(errno);
            stream_temp_gone(r.temp);
            r.temp.clear();
        },
        [&](int code) {
            stream_replace_abandon(r);
            raise_error_code(code);
        });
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
