#include "lib/bigstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "lib/error.h"
#include "lib/mem.h"
#include "lib/xms.h"

static constexpr int64_t BIGSTORE_MAX_END = INT32_MAX;  // the stream's positions are 32-bit
static const char BIGSTORE_TEMP_NAME[] = "$KARVO$.TMP";

static bigstore_record store = {};

// Raises 2 for a failure of the store itself (an extended-memory move, a
// stream grown past its limit), so that no older failure's text is taken for
// its cause.
[[noreturn]] static void bigstore_raise_io() {
    stream_clear_failure();
    raise_error_code(ERR_IO);
}
static bool bigstore_at_exit_listed = false;  // bigstore_exit_handler is on the at-exit list

const bigstore_record &bigstore_state() { return store; }
int32_t bigstore_tell() { return store.position; }
xfile &bigstore_temp_stream() { return store.temp; }

// ---------------------------------------------------------------------------
// The temporary file

// The folder of the temporary file: KARVOTMP when it is set and not empty, else
// the current directory; made absolute so that the file can be removed wherever
// the program stands at exit.
static std::string bigstore_temp_folder() {
    const char *env = std::getenv("KARVOTMP");
    std::string dir = (env != nullptr && *env != '\0') ? env : ".";
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() > 2 && dir.compare(dir.size() - 2, 2, "/.") == 0) dir.resize(dir.size() - 2);
    return dir == "/" ? "" : dir;
}

// Raises 2 for a temporary file that cannot be made in folder, recording what
// went wrong and where for the caller's message.
[[noreturn]] static void bigstore_cannot_create(const std::string &folder, int error_number) {
    const char *env = std::getenv("KARVOTMP");
    std::string where = folder.empty() ? "/" : folder;
    if (env != nullptr && *env != '\0') where += " (KARVOTMP)";
    std::string why;
    switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
        why = "the folder is not writable";
        break;
    case ENOENT:
    case ENOTDIR:
        why = "there is no such folder";
        break;
    default:
        why = std::strerror(error_number);
        break;
    }
    stream_set_failure(STREAM_FAILURE_SYSTEM, error_number,
                       "Unable to create the temporary file " + std::string(BIGSTORE_TEMP_NAME) +
                           " in " + where + ": " + why);
    raise_error_code(ERR_IO);
}

void bigstore_open_temp() {
    if (store.temp) return;
    std::string folder = bigstore_temp_folder();
    // Files of this name left by runs that were killed are removed first.
    stream_remove_dead_temporaries(folder + "/", std::string(BIGSTORE_TEMP_NAME) + ".");
    // A unique suffix keeps concurrent runs and other users apart; O_EXCL with
    // O_NOFOLLOW never opens a file or a link that someone else put there.
    std::random_device entropy;
    std::mt19937_64 rng((static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^
                        static_cast<uint64_t>(getpid()));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string path =
            folder + "/" + BIGSTORE_TEMP_NAME + "." + std::to_string(getpid()) + ".";
        for (int i = 0; i < 6; i++) path += letters[rng() % (sizeof letters - 1)];
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            bigstore_cannot_create(folder, errno);
        }
        FILE *fp = fdopen(fd, "w+b");
        if (fp == nullptr) {
            int e = errno;
            close(fd);
            unlink(path.c_str());
            bigstore_cannot_create(folder, e);
        }
        setvbuf(fp, nullptr, _IONBF, 0);  // the staging buffer is the only buffer
        store.temp = xfile(fp);
        store.temp_path = path;
        store.file_read_pos = store.file_write_pos = -1;
        if (!bigstore_at_exit_listed) {
            bigstore_at_exit_listed = true;
            std::atexit(bigstore_exit_handler);
        }
        return;
    }
    bigstore_cannot_create(folder, EEXIST);
}

void bigstore_exit_handler() {
    xfdiscard(store.temp);
    if (!store.temp_path.empty()) {
        unlink(store.temp_path.c_str());
        store.temp_path.clear();
    }
}

// ---------------------------------------------------------------------------
// Failure recovery

// Makes the store consistent after a failed write: the end is cut back to held
// (the end of what the tiers really hold), nothing is staged, the file's
// positions are unknown and the position is the end.
static void bigstore_cut_end(int64_t held) {
    if (held < store.end) store.end = static_cast<int32_t>(std::max<int64_t>(held, 0));
    store.position = store.end;
    store.read_ahead = 0;
    store.write_behind = 0;
    store.file_read_pos = store.file_write_pos = -1;
}

void bigstore_io_error() {
    int64_t length = 0;
    if (store.temp) {
        clearerr(store.temp.fp);
        struct stat st;
        if (fstat(fileno(store.temp.fp), &st) == 0) length = st.st_size;
    }
    // File offset `length` stands for stream position length + extended end - bias.
    bigstore_cut_end(length + store.extended_end - store.file_bias);
    raise_error_code(ERR_IO);
}

// ---------------------------------------------------------------------------
// The slow tiers

void bigstore_read_slow(void *dest, int32_t count) {
    assert(store.position >= static_cast<int64_t>(store.memory_part));
    store.slow_reads++;
    uint8_t *p = static_cast<uint8_t *>(dest);
    int64_t left = count;
    if (left > 0 && store.position < store.extended_end) {
        int64_t n = std::min(left, store.extended_end - store.position);
        uint32_t offset = static_cast<uint32_t>(store.position - store.memory_part);
        // A failed move would leave the caller's buffer stale: never pass it on.
        if (!xms_copy_from_emb(p, offset, static_cast<uint32_t>(n))) bigstore_raise_io();
        store.position += static_cast<int32_t>(n);
        p += n;
        left -= n;
    }
    if (left <= 0) return;
    if (!store.temp) bigstore_raise_io();  // data past the extended tier, but no file
    if (store.position != store.file_read_pos) {
        store.file_seeks++;
        xfseek(store.temp, store.position + store.file_bias - store.extended_end, 0);
    }
    store.file_write_pos = -1;
    store.file_read_pos = -1;  // unknown until the read is through
    while (left > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(left, BIGSTORE_FILE_PIECE));
        xfread(p, 1, piece, store.temp);
        store.position += static_cast<int32_t>(piece);
        p += piece;
        left -= static_cast<int64_t>(piece);
    }
    store.file_read_pos = store.position;
}

void bigstore_write_slow(const void *src, int32_t count) {
    assert(store.position >= static_cast<int64_t>(store.memory_part));
    store.slow_writes++;
    const uint8_t *p = static_cast<const uint8_t *>(src);
    int64_t left = count;
    if (left > 0 && store.position < store.extended_end) {
        int64_t n = std::min(left, store.extended_end - store.position);
        uint32_t offset = static_cast<uint32_t>(store.position - store.memory_part);
        if (!xms_copy_to_emb(p, offset, static_cast<uint32_t>(n))) {
            bigstore_cut_end(store.position);
            bigstore_raise_io();
        }
        store.position += static_cast<int32_t>(n);
        p += n;
        left -= n;
    }
    if (left <= 0) return;
    bool failed = false;
    with_handler_frame(
        [&] {
            bigstore_open_temp();
            if (store.position != store.file_write_pos) {
                store.file_seeks++;
                xfseek(store.temp, store.position + store.file_bias - store.extended_end, 0);
            }
            store.file_read_pos = -1;
            store.file_write_pos = -1;
            while (left > 0) {
                size_t piece = static_cast<size_t>(std::min<int64_t>(left, BIGSTORE_FILE_PIECE));
                xfwrite(p, 1, piece, store.temp);
                store.position += static_cast<int32_t>(piece);
                p += piece;
                left -= static_cast<int64_t>(piece);
            }
            store.file_write_pos = store.position;
        },
        [&](int) { failed = true; });
    if (failed) bigstore_io_error();
}

// ---------------------------------------------------------------------------
// Staging

// Writes the staged bytes out to the slow tiers; the position stays logical.
static void bigstore_flush_write_behind() {
    if (store.write_behind == 0) return;
    int32_t n = store.write_behind;
    store.write_behind = 0;  // on failure the staged bytes are gone and the end is cut
    store.position -= n;
    bigstore_write_slow(store.staging, n);
}

// Zero bytes written into the gap of a write past the end.
static const uint8_t bigstore_zeros[BIGSTORE_STAGING_BYTES] = {};

// Fills the stream from its end up to the position with zero bytes, so that a
// gap never shows what an earlier layout left in the tiers.
static void bigstore_fill_gap() {
    int32_t target = store.position;
    bigstore_seek(0, 2);
    while (store.position < target) {
        int32_t n = std::min<int32_t>(target - store.position, BIGSTORE_STAGING_BYTES);
        bigstore_write(bigstore_zeros, n);
    }
}

// ---------------------------------------------------------------------------
// Reading, writing, seeking

int32_t bigstore_write(const void *src, int32_t count) {
    if (count <= 0) return store.end;
    if (static_cast<int64_t>(store.position) + count > BIGSTORE_MAX_END) bigstore_raise_io();
    if (store.position > store.end) bigstore_fill_gap();
    store.read_ahead = 0;
    const uint8_t *p = static_cast<const uint8_t *>(src);
    int64_t left = count;
    if (store.position < static_cast<int64_t>(store.memory_part)) {
        assert(store.write_behind == 0);
        int64_t n = std::min<int64_t>(left, store.memory_part - store.position);
        huge_copy(store.conventional + store.position, p, static_cast<uint32_t>(n));
        store.position += static_cast<int32_t>(n);
        p += n;
        left -= n;
    }
    if (left >= BIGSTORE_STAGING_BYTES) {
        bigstore_flush_write_behind();
        bigstore_write_slow(p, static_cast<int32_t>(left));
    } else if (left > 0) {
        store.position -= store.write_behind;
        while (left >= BIGSTORE_STAGING_BYTES - store.write_behind) {
            int32_t fill = BIGSTORE_STAGING_BYTES - store.write_behind;
            std::memcpy(store.staging + store.write_behind, p, static_cast<size_t>(fill));
            p += fill;
            left -= fill;
            store.write_behind = 0;
            bigstore_write_slow(store.staging, BIGSTORE_STAGING_BYTES);
        }
        std::memcpy(store.staging + store.write_behind, p, static_cast<size_t>(left));
        store.write_behind = static_cast<uint16_t>(store.write_behind + left);
        store.position += store.write_behind;
    }
    if (store.position > store.end) store.end = store.position;
    return store.end;
}

int32_t bigstore_read(void *dest, int32_t count) {
    if (count <= 0) return 0;
    if (static_cast<int64_t>(store.position) + count > store.end) return 0;
    bigstore_flush_write_behind();
    int32_t start = store.position;
    with_handler_frame(
        [&] {
            uint8_t *p = static_cast<uint8_t *>(dest);
            int64_t left = count;
            if (store.position < static_cast<int64_t>(store.memory_part)) {
                assert(store.read_ahead == 0);
                int64_t n = std::min<int64_t>(left, store.memory_part - store.position);
                huge_copy(p, store.conventional + store.position, static_cast<uint32_t>(n));
                store.position += static_cast<int32_t>(n);
                p += n;
                left -= n;
            }
            if (left >= BIGSTORE_STAGING_BYTES) {
                int32_t ahead = store.read_ahead;
                std::memcpy(p, store.staging + BIGSTORE_STAGING_BYTES - ahead,
                            static_cast<size_t>(ahead));
                store.read_ahead = 0;
                store.position += ahead;
                p += ahead;
                left -= ahead;
                bigstore_read_slow(p, static_cast<int32_t>(left));
                return;
            }
            while (left > 0) {
                if (store.read_ahead == 0) {
                    int32_t n = static_cast<int32_t>(
                        std::min<int64_t>(store.end - store.position, BIGSTORE_STAGING_BYTES));
                    bigstore_read_slow(store.staging + BIGSTORE_STAGING_BYTES - n, n);
                    store.position -= n;  // the position stays logical
                    store.read_ahead = static_cast<uint16_t>(n);
                }
                int32_t k = static_cast<int32_t>(std::min<int64_t>(left, store.read_ahead));
                std::memcpy(p, store.staging + BIGSTORE_STAGING_BYTES - store.read_ahead,
                            static_cast<size_t>(k));
                store.read_ahead = static_cast<uint16_t>(store.read_ahead - k);
                store.position += k;
                p += k;
                left -= k;
            }
        },
        [&](int code) {
            // The store as before the call: its data was never touched.
            store.position = start;
            store.read_ahead = 0;
            store.file_read_pos = store.file_write_pos = -1;
            if (store.temp) clearerr(store.temp.fp);
            raise_error_code(code);
        });
    return count;
}

int bigstore_seek(int32_t offset, int origin) {
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = store.position; break;
    case 2: base = store.end; break;
    default: return -1;
    }
    int64_t target = base + offset;
    if (target < 0 || target > BIGSTORE_MAX_END) return -1;
    if (target == store.position) return 0;
    bigstore_flush_write_behind();
    store.read_ahead = 0;
    store.position = static_cast<int32_t>(target);
    return 0;
}

// ---------------------------------------------------------------------------
// The tiers' sizes

uint32_t bigstore_init_xms() {
    uint32_t size = xms_alloc_largest_emb();
    store.extended_end = static_cast<int64_t>(store.memory_part) + size;
    return size;
}

// Once the memory tiers hold the whole stream, the file holds nothing of it: the
// file starts over at offset 0, emptied, so that its length keeps telling how much
// of the stream it holds.
static void bigstore_drop_file_contents() {
    store.file_bias = 0;
    store.file_read_pos = store.file_write_pos = -1;
    if (store.temp) {
        // Should this fail, the length overstates what the file holds, which
        // matters only after a later failed write; nothing better can be done here.
        int rc = ftruncate(fileno(store.temp.fp), 0);
        (void)rc;
    }
}

// Resizes the conventional block to bytes, keeping it when that fails.
static void bigstore_resize_block(uint32_t bytes) {
    if (bytes == 0) {
        mem_free(store.conventional);
        store.conventional = nullptr;
        return;
    }
    void *block = mem_realloc(store.conventional, bytes);
    if (block != nullptr) store.conventional = static_cast<uint8_t *>(block);
}

void bigstore_set_memory_part(uint16_t reserve, uint32_t leave) {
    uint32_t old_part = store.memory_part;
    int64_t emb_size = store.extended_end - old_part;

    void *reserved = reserve != 0 ? mem_alloc(reserve) : nullptr;
    void *block = store.conventional;
    uint32_t size = mem_grow_to_largest(&block);
    store.conventional = static_cast<uint8_t *>(block);
    uint32_t new_part = size > leave ? size - leave : 0;  // leaving more than there is: no part
    new_part = static_cast<uint32_t>(std::min<int64_t>(new_part, BIGSTORE_MAX_END));
    mem_free(reserved);

    if (new_part <= old_part) {
        bigstore_resize_block(old_part);
        return;
    }
    bigstore_resize_block(new_part);

    // Data at positions from the old part to the new part: into the block.
    int32_t saved = store.position;
    bigstore_seek(static_cast<int32_t>(old_part), 0);
    int64_t into_block = std::min<int64_t>(store.end, new_part) - old_part;
    if (into_block > 0) {
        // A failed read leaves the layout as it was; only the block is larger.
        with_handler_frame(
            [&] {
                int32_t got =
                    bigstore_read(store.conventional + old_part, static_cast<int32_t>(into_block));
                assert(got == into_block);
                (void)got;
            },
            [&](int code) {
                store.position = saved;
                raise_error_code(code);
            });
    }

    // The extended block is rewritten so that its offset 0 stands for the new
    // part. The source lies ahead of the destination, so a forward copy in pieces
    // never overwrites what it has still to read.
    store.read_ahead = 0;
    int64_t moved = 0;
    int64_t to_move = std::min<int64_t>(store.end - static_cast<int64_t>(new_part), emb_size);
    int code = catch_error_code([&] {
        while (moved < to_move) {
            int32_t piece =
                static_cast<int32_t>(std::min<int64_t>(to_move - moved, BIGSTORE_STAGING_BYTES));
            store.position = static_cast<int32_t>(new_part + moved);
            bigstore_read_slow(store.staging, piece);
            if (!xms_copy_to_emb(store.staging, static_cast<uint32_t>(moved),
                                 static_cast<uint32_t>(piece)))
                bigstore_raise_io();
            moved += piece;
        }
    });

    // File offsets of positions past the extended end stay the same.
    int64_t growth = static_cast<int64_t>(new_part) - old_part;
    store.file_bias += growth;
    store.extended_end += growth;
    store.memory_part = new_part;
    store.file_read_pos = store.file_write_pos = -1;
    store.read_ahead = 0;
    if (code != NO_ERROR_RAISED) {
        // The extended block holds the new layout only as far as it was rewritten.
        bigstore_cut_end(static_cast<int64_t>(new_part) + moved);
        if (store.extended_end >= store.end) bigstore_drop_file_contents();
        raise_error_code(ERR_IO);
    }
    if (store.extended_end >= store.end) bigstore_drop_file_contents();
    store.position = saved;
}

void bigstore_reset() {
    bigstore_exit_handler();
    mem_free(store.conventional);
    store.position = store.end = 0;
    store.memory_part = 0;
    store.conventional = nullptr;
    store.extended_end = 0;
    store.file_bias = 0;
    store.read_ahead = store.write_behind = 0;
    store.file_read_pos = store.file_write_pos = -1;
    store.slow_reads = store.slow_writes = store.file_seeks = 0;
}
