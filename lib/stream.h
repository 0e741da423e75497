// Checked streams, little-endian fields, safe replacement of files, and the
// critical-error policy.
//
// Every stream call here raises ERR_IO (2, "Fatal i/o error") instead of
// returning a failure: opening, reading (also a read that stops at the end of
// the file), writing, seeking, flushing and closing. The streams are the
// standard library's buffered FILE streams, held by an owning handle, `xfile`:
// `xfclose` always closes and empties the handle, so a handler that runs after a
// failed close never closes the stream a second time, and a handle that goes out
// of scope while a raise unwinds closes its stream quietly.
//
// A reader whose file format treats a short file as "Invalid data" wraps its
// reads in `stream_eof_is_invalid_data`, which turns a raise caused by the end
// of the file into ERR_INVALID_DATA (3) and lets every other code through.
// `stream_last_failure` tells what the newest raise of this module met (the end
// of the file, a system error and its errno, an input that is no regular file,
// a refused link), with a text that says what is wrong and where, so that a
// program's message can name the folder that is not writable or the link that
// was refused; a writer can say "Disk full" for ENOSPC.
//
// Inputs are opened without blocking and only as regular files: a folder, a
// FIFO or a device in place of a file is refused at once.
//
// Binary files are little-endian without padding and are read and written field
// by field: `xfread_u16` and its kin on streams, `stream_get_u16` /
// `stream_put_u16` and their kin on byte buffers.
//
// A file written over an existing one goes through `stream_write_replacing`
// (or `stream_replace_begin` and `stream_replace_commit`): the new contents go
// to a temporary file in the same folder, created exclusively, and only a
// complete, checked, synced write is renamed over the old file. Any failure
// removes the temporary file, leaves the old file whole and raises 2. The
// temporary's name carries the writer's pid, so that a later writer removes
// what a killed one left; a symbolic link is followed only when nobody else can
// have planted it.
//
// Critical errors: the operating system never prompts; a failing device makes
// the call fail. What is left of that policy on Linux is that no failing write
// may kill the program: `install_critical_error_handler` makes a write to a
// closed pipe (SIGPIPE) and a write past the file-size limit (SIGXFSZ) fail with
// EPIPE / EFBIG, which the checked streams then raise as 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/error.h"

// ---------------------------------------------------------------------------
// The owning handle

// One open stream or none. Move-only; destroying a handle that still holds a
// stream closes it without raising (the unwinding path; data not yet flushed
// may be lost there, which is why writers end with `xfclose`).
struct xfile {
    FILE *fp = nullptr;  // the stream, nullptr when the handle is empty

    xfile() = default;
    explicit xfile(FILE *stream) : fp(stream) {}
    xfile(xfile &&other) noexcept : fp(other.fp) { other.fp = nullptr; }
    xfile &operator=(xfile &&other) noexcept;
    xfile(const xfile &) = delete;
    xfile &operator=(const xfile &) = delete;
    ~xfile();

    explicit operator bool() const { return fp != nullptr; }
};

// ---------------------------------------------------------------------------
// What the newest raise met

enum stream_failure_kind : uint8_t {
    STREAM_FAILURE_NONE = 0,         // no raise yet (or cleared)
    STREAM_FAILURE_END_OF_FILE = 1,  // a read stopped at the end of the file; no system error
    STREAM_FAILURE_SYSTEM = 2,       // a call failed; error_number holds its errno
    STREAM_FAILURE_NOT_REGULAR = 3,  // an input is a folder (EISDIR) or another non-regular file
    STREAM_FAILURE_REFUSED = 4,      // a write was refused: an untrusted link, or a file in the
                                     // way of a fixed temporary name (EPERM / EEXIST)
};

struct stream_failure {
    stream_failure_kind kind;  // see above
    int error_number;          // errno of a system failure (ENOSPC, EIO, ...), 0 otherwise
    std::string text;          // what went wrong and where, for messages ("the folder /w
                               // is not writable", "/w/a.res is a folder"); "" when unknown
    bool raised;               // a raise of 2 came with it (false: a failed xftry_open,
                               // which its caller reports in its own words)
};

// The failure behind the newest ERR_IO raised by this module (or by
// `xfopen`/`xftry_open`, which record why an open failed).
stream_failure stream_last_failure();

// The last failure's text, or a text made from its errno ("the disk is full",
// "input/output error"), or "" when there is none.
std::string stream_failure_text();

// Records a failure with its text as the last one, as the cause of a raise of
// 2 that follows (for modules that build on the streams, such as the large
// store's temporary file).
void stream_set_failure(stream_failure_kind kind, int error_number, const std::string &text);

// Raises 2 for the last failure (a failed xftry_open that the caller does not
// report itself, such as an input that is no regular file).
[[noreturn]] void stream_raise_failure();

// For a program's last word on a raise of 2 that nothing reported: the text of
// the last failure when a raise came with it and it says what and where, else
// "" (then "Fatal I/O error" alone is all that is known).
std::string stream_raised_failure_text();

// Forgets the last failure (kind NONE).
void stream_clear_failure();

// ---------------------------------------------------------------------------
// Opening and closing

// Opens path with an fopen mode ("rb", "wb", "r+b", ...). Raises 2 when it
// cannot be opened. A mode for reading ('r' first) opens only a regular file:
// the file is opened without blocking (a FIFO with no writer, a device) and
// checked before it is used, so that an input that is a folder, a FIFO or a
// device is refused at once (kind NOT_REGULAR) instead of blocking for ever.
xfile xfopen(const char *path, const char *mode);

// Opens path like xfopen but returns an empty handle when it cannot be opened
// (the errno is kept in stream_last_failure) - for callers that report a missing
// file in their own words.
xfile xftry_open(const char *path, const char *mode);

// Flushes, then always closes the stream and empties the handle. Returns 0.
// Raises 2 when the flush or the close failed or the stream's error flag was
// set: data that did not reach the file is never reported as written. An empty
// handle is a no-op returning 0.
int xfclose(xfile &f);

// Closes without raising and empties the handle (for handlers that abandon a
// stream). An empty handle is a no-op.
void xfdiscard(xfile &f);

// ---------------------------------------------------------------------------
// Reading, writing, seeking

// Reads count elements of size bytes. Returns count. Raises 2 when fewer were
// read: at the end of the file (error flag clear, failure kind END_OF_FILE) or
// on a read error (kind SYSTEM).
size_t xfread(void *buffer, size_t size, size_t count, xfile &f);

// Reads up to bytes bytes; returns how many were read (fewer only at the end
// of the file). Raises 2 on a read error only. For copying and slurping.
size_t xfread_some(void *buffer, size_t bytes, xfile &f);

// Writes count elements of size bytes; returns count. Raises 2 when not all
// were written or the error flag is set. A full disk may only show at the
// flush or the close, which raise then.
size_t xfwrite(const void *buffer, size_t size, size_t count, xfile &f);

// Writes the bytes of text (no terminator).
void xfwrite_text(xfile &f, std::string_view text);

// Seeks to offset from origin (0 start, 1 current position, 2 end); returns 0.
// Raises 2 when the seek fails (a negative target, a pipe) or the stream's
// error flag is set afterwards.
int xfseek(xfile &f, int64_t offset, int origin);

// The current position. Raises 2 when it cannot be told.
int64_t xftell(xfile &f);

// The length of the file in bytes, counting data still buffered for writing;
// the position is kept. Raises 2 for a stream that cannot seek.
int64_t xfsize(xfile &f);

// Flushes buffered output. Raises 2 when the flush fails.
void xfflush(xfile &f);

// Runs body() under a frame that turns a raise of 2 caused by the end of the
// file into 3 ("Invalid data") and raises every other code again unchanged.
// The last failure is cleared first, so only a short read inside body counts.
template <class Body>
void stream_eof_is_invalid_data(Body &&body) {
    stream_clear_failure();
    with_handler_frame(body, [](int code) {
        if (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE)
            raise_error_code(ERR_INVALID_DATA);
        raise_error_code(code);
    });
}

// ---------------------------------------------------------------------------
// Little-endian fields on streams (each raises like xfread / xfwrite)

uint8_t xfread_u8(xfile &f);
uint16_t xfread_u16(xfile &f);
int16_t xfread_i16(xfile &f);
uint32_t xfread_u32(xfile &f);
int32_t xfread_i32(xfile &f);
float xfread_f32(xfile &f);
double xfread_f64(xfile &f);

void xfwrite_u8(xfile &f, uint8_t v);
void xfwrite_u16(xfile &f, uint16_t v);
void xfwrite_i16(xfile &f, int16_t v);
void xfwrite_u32(xfile &f, uint32_t v);
void xfwrite_i32(xfile &f, int32_t v);
void xfwrite_f32(xfile &f, float v);
void xfwrite_f64(xfile &f, double v);

// ---------------------------------------------------------------------------
// Little-endian fields in byte buffers (for headers read or built whole)

inline uint16_t stream_get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t stream_get_i16(const uint8_t *p) {
    return static_cast<int16_t>(stream_get_u16(p));
}
inline uint32_t stream_get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t stream_get_i32(const uint8_t *p) {
    return static_cast<int32_t>(stream_get_u32(p));
}
inline uint64_t stream_get_u64(const uint8_t *p) {
    return static_cast<uint64_t>(stream_get_u32(p)) | static_cast<uint64_t>(stream_get_u32(p + 4))
                                                          << 32;
}
inline float stream_get_f32(const uint8_t *p) {
    uint32_t bits = stream_get_u32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline double stream_get_f64(const uint8_t *p) {
    uint64_t bits = stream_get_u64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void stream_put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void stream_put_i16(uint8_t *p, int16_t v) {
    stream_put_u16(p, static_cast<uint16_t>(v));
}
inline void stream_put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void stream_put_i32(uint8_t *p, int32_t v) {
    stream_put_u32(p, static_cast<uint32_t>(v));
}
inline void stream_put_u64(uint8_t *p, uint64_t v) {
    stream_put_u32(p, static_cast<uint32_t>(v));
    stream_put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void stream_put_f32(uint8_t *p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    stream_put_u32(p, bits);
}
inline void stream_put_f64(uint8_t *p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    stream_put_u64(p, bits);
}

// ---------------------------------------------------------------------------
// Replacing a file safely

// A file being written in place of another. Move-only. While it lives
// uncommitted, the target is untouched; destroying it uncommitted (a raise
// unwinding past it) closes and removes the temporary file.
struct stream_replacement {
    xfile file;          // stream on the temporary file ("w+b"): write the new contents here
    std::string target;  // the file replaced on commit (a symbolic link's target, resolved)
    std::string temp;    // the temporary file's path; empty once renamed or removed

    stream_replacement() = default;
    stream_replacement(stream_replacement &&other) noexcept;
    stream_replacement &operator=(stream_replacement &&) = delete;
    stream_replacement(const stream_replacement &) = delete;
    ~stream_replacement();
};

// Starts replacing path: creates the temporary file in path's folder,
// exclusively and without following a link (O_CREAT|O_EXCL|O_NOFOLLOW), with
// the old file's permissions (or the usual ones for a new file).
//
// With temp_name nullptr the temporary gets a unique name that carries the
// writer's process id, path.karvo-tmp.PID.XXXXXX (.karvo-tmp.PID.XXXXXX in the
// same folder when that name would be too long); leftovers of that form whose
// process is gone (a killed run) are removed first, those of live runs are
// left alone. With a fixed name (such as "karvo.$$$") a stale regular file of
// ours of that name is removed first, and anything else of that name (a link,
// another user's file) makes it fail, kind REFUSED, the text naming it.
//
// A symbolic link is followed only when it belongs to the user running the
// program and lies in a folder no one else can write; the file it points to is
// then replaced and the link stays. Any other link is refused (kind REFUSED,
// the text naming the link), so that a link planted by someone else never
// redirects a write. Raises 2 when the old file may not be written (a
// read-only file stays read-only), the folder is not writable, or the
// temporary cannot be created; the failure's text says which.
stream_replacement stream_replace_begin(const char *path, const char *temp_name = nullptr);

// How far a commit makes the new file survive a crash of the machine.
enum stream_commit_kind {
    // What the user made (problem, model, data, settings, setup, tables): the
    // contents and the rename are synced to the disk before the commit returns.
    STREAM_COMMIT_DURABLE,
    // What a program derives and can derive again (a results file): renamed
    // over the old one without waiting for the disk. A running system still
    // sees the old file or the new one whole; after a crash of the machine the
    // file may be the old one, empty or zero-filled, which every reader takes
    // for missing or invalid results (SHELL then offers to solve again).
    STREAM_COMMIT_DERIVED,
};

// Finishes: flushes and closes the temporary (checked), syncs it for a durable
// commit, and renames it over the target (atomic: a reader sees the old file or
// the new one, whole). On any failure the temporary is removed, the target is
// left as it was and 2 is raised.
void stream_replace_commit(stream_replacement &r,
                           stream_commit_kind kind = STREAM_COMMIT_DURABLE);

// Gives up: closes and removes the temporary file, never raises. Idempotent.
void stream_replace_abandon(stream_replacement &r);

// Opens path for appending in place (a table that grows row by row). The
// link check is stream_replace_begin's: a symbolic link is followed only when
// it is the running user's own in a folder no one else can write, any other
// is refused (kind REFUSED) with the same texts. Only a regular file is
// opened, without blocking, so that a FIFO or a device is refused at once
// (kind NOT_REGULAR, "... is not a regular file"); a file that may not be
// written raises with "... is read-only". A missing file is created (0666
// less the umask), never through a link. The stream is positioned at the
// end. Raises 2; the failure's text says what and where.
xfile stream_append_begin(const char *path);

// Writes path through a replacement: body(xfile &) writes the whole new
// contents, then the replacement is committed. A raise in body or in the commit
// removes the temporary, leaves path whole and goes on to the caller's frame.
template <class Body>
void stream_write_replacing(const char *path, Body &&body, const char *temp_name = nullptr) {
    stream_replacement r = stream_replace_begin(path, temp_name);
    body(r.file);
    stream_replace_commit(r);
}

// ---------------------------------------------------------------------------
// Critical-error policy

// Installs critical_error_fail for SIGPIPE and SIGXFSZ, so that such a failing
// write returns an error (EPIPE, EFBIG) to the checked stream, which raises 2,
// instead of ending the program. Every program but the monitor calls it first
// thing. The handlers are reset to the default in programs started later.
void install_critical_error_handler();

// The handler: does nothing, which lets the interrupted call fail.
void critical_error_fail(int signal_number);

// ---------------------------------------------------------------------------
// Leftovers of killed runs

// Removes the files in folder (with its trailing '/', or "" for the current
// one) whose names are prefix, then a process id, a '.' and a 6-character
// suffix, when they are regular files of the user running the program and that
// process no longer exists. Files of live processes (this one too) stay.
// Never raises.
void stream_remove_dead_temporaries(const std::string &folder, const std::string &prefix);
