/*
 * Keeps a byte stream in one fixed-size memory block, used like a file: writes and reads share one
 * position, which seeks move. The furthest point written, high_water, bounds reads and is the end
 * that seeks measure from. The block does not grow.
 */
#include "solvers/common/work_store.h"

#include <cstring>

#include "lib/error.h"
#include "lib/mem.h"

bool work_store_create(work_store *ws, uint32_t capacity) {
    // Frees the buffer ws already holds, so ws must be initialised before its first create.
    work_store_destroy(ws);
    ws->buffer = static_cast<uint8_t *>(mem_alloc(capacity));
    ws->capacity = ws->buffer ? capacity : 0;
    return ws->buffer != nullptr;
}

void work_store_destroy(work_store *ws) {
    mem_free(ws->buffer);
    *ws = work_store{};
}

void work_store_configure(work_store *, int32_t, int) {}

void work_store_write(work_store *ws, const void *source, int32_t n) {
    if (n <= 0) return;
    // With capacity 100 and position 90, writing 20 bytes stores 10, moves position to 100, then
    // raises.
    int64_t room = int64_t{ws->capacity} - ws->position;
    if (room > 0) {
        int32_t count = room < n ? static_cast<int32_t>(room) : n;
        std::memcpy(ws->buffer + ws->position, source, static_cast<size_t>(count));
        ws->position += count;
        if (static_cast<uint32_t>(ws->position) > ws->high_water)
            ws->high_water = static_cast<uint32_t>(ws->position);
    }
    if (n > room) raise_error_code(ERR_OUT_OF_MEMORY);
}

void work_store_read(work_store *ws, void *destination, int32_t n) {
    if (n <= 0) return;
    if (int64_t{ws->position} + n > int64_t{ws->high_water}) raise_error_code(ERR_UNKNOWN);
    std::memcpy(destination, ws->buffer + ws->position, static_cast<size_t>(n));
    ws->position += n;
}

int work_store_seek(work_store *ws, int32_t offset, int origin) {
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = ws->position; break;
    case 2: base = ws->high_water; break;
    default: return -1;
    }
    int64_t target = base + offset;
    // A rejected seek leaves position unchanged; a target past high_water is accepted, but reading
    // there raises.
    if (target < 0 || target > INT32_MAX) return -1;
    ws->position = static_cast<int32_t>(target);
    return 0;
}

int32_t work_store_tell(const work_store *ws) { return ws->position; }
