#include "platform/conv_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CONV_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define CONV_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define CONV_POISON(addr, size) ((void)(addr), (void)(size))
#define CONV_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

constexpr uint32_t PARAGRAPH = 16;
constexpr uint64_t MAX_BUDGET_BYTES = uint64_t(CONV_MEMORY_MAX_KB) * 1024;

// One live block. The block occupies the paragraphs [header, header + 1 + paragraphs):
// the header paragraph, then the data the pointer names.
struct conv_block {
    uint32_t paragraphs;    // data paragraphs, at least 1
    uint32_t bytes;         // far heap: bytes asked for; DOS-style: paragraphs * 16
    conv_memory_kind kind;  // CONV_MEMORY_FAR or CONV_MEMORY_DOS
};

// The machine's conventional memory: one per program.
struct conv_arena {
    bool ready = false;                     // mapped (lazily, on first use)
    uint8_t *base = nullptr;                // start of the mapping, page aligned
    size_t mapped = 0;                      // bytes mapped
    uint32_t paragraphs = 0;                // budget in paragraphs
    std::map<uint32_t, conv_block> blocks;  // live blocks by header paragraph
    std::map<uint32_t, uint32_t> holes;     // free runs: first paragraph -> length
    uint32_t fail_countdown = 0;            // allocations until the injected failure, 0 none
    bool failure_fired = false;             // the injected failure has happened
    uint32_t used_end = 0;                  // paragraphs from here on were never handed
                                            //   out: the mapping still holds its zeros
};

conv_arena arena;

uint64_t paragraphs_for(uint64_t bytes) {
    return std::max<uint64_t>(1, (bytes + 15) / 16);
}

uint8_t *paragraph_address(uint32_t paragraph) {
    return arena.base + uint64_t(paragraph) * PARAGRAPH;
}

// Bytes of a block the program may touch: the far-heap byte count, or whole
// paragraphs of a DOS-style block.
uint32_t accessible_bytes(const conv_block &b) {
    return b.kind == CONV_MEMORY_FAR ? b.bytes : b.paragraphs * PARAGRAPH;
}

void arena_unmap() {
    if (arena.base) {
        CONV_UNPOISON(arena.base, arena.mapped);
        munmap(arena.base, arena.mapped);
    }
    arena.base = nullptr;
    arena.mapped = 0;
    arena.paragraphs = 0;
    arena.blocks.clear();
    arena.holes.clear();
    arena.used_end = 0;
}

// Maps an empty arena of bytes. A host that cannot map it leaves an arena of no
// memory, in which every allocation fails as out of memory.
void arena_map(uint64_t bytes) {
    arena_unmap();
    arena.ready = true;
    uint64_t paragraphs = bytes / PARAGRAPH;
    if (paragraphs < 2) return;
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t length = size_t((paragraphs * PARAGRAPH + page - 1) / page * page);
    void *m = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
        std::fprintf(stderr, "Cannot reserve %llu bytes of conventional memory\n",
                     static_cast<unsigned long long>(bytes));
        return;
    }
    arena.base = static_cast<uint8_t *>(m);
    arena.mapped = length;
    arena.paragraphs = uint32_t(paragraphs);
    arena.holes[0] = arena.paragraphs;
    CONV_POISON(arena.base, arena.mapped);
}

// First use: the budget from KARVOMEM, or the default. A value that is not a valid
// number of kilobytes is reported once and the default is used.
void arena_ready() {
    if (arena.ready) return;
    uint32_t kb = CONV_MEMORY_DEFAULT_KB;
    const char *text = std::getenv("KARVOMEM");
    if (text && *text && !conv_memory_parse_kb(text, &kb)) {
        std::fprintf(stderr, "KARVOMEM=%s is not a number of kilobytes from %u to %u; using %u\n",
                     text, CONV_MEMORY_MIN_KB, CONV_MEMORY_MAX_KB, CONV_MEMORY_DEFAULT_KB);
        kb = CONV_MEMORY_DEFAULT_KB;
    }
    arena_map(uint64_t(kb) * 1024);
}

// The live block whose data starts at p, or blocks.end().
std::map<uint32_t, conv_block>::iterator find_block(const void *p) {
    auto end = arena.blocks.end();
    if (!p || !arena.base) return end;
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(arena.base);
    if (a < b + PARAGRAPH || a >= b + uint64_t(arena.paragraphs) * PARAGRAPH) return end;
    if ((a - b) % PARAGRAPH) return end;
    return arena.blocks.find(uint32_t((a - b) / PARAGRAPH - 1));
}

std::map<uint32_t, conv_block>::iterator live_block(const void *p) {
    auto it = find_block(p);
    assert(it != arena.blocks.end() && "not the start of a live conventional-memory block");
    return it;
}

// One allocation: false when the injected failure is due now.
bool allocation_granted() {
    if (arena.fail_countdown == 0) return true;
    if (--arena.fail_countdown > 0) return true;
    arena.failure_fired = true;
    return false;
}

// Returns the paragraphs [first, first + count) to the free runs, merging with
// the runs on either side.
void add_hole(uint32_t first, uint32_t count) {
    auto next = arena.holes.lower_bound(first);
    if (next != arena.holes.end() && next->first == first + count) {
        count += next->second;
        next = arena.holes.erase(next);
    }
    if (next != arena.holes.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == first) {
            prev->second += count;
            return;
        }
    }
    arena.holes.emplace(first, count);
}

// Zeroes the bytes [from, from + count) of the arena that were handed out
// before, leaving those the fresh mapping still holds as zeros untouched (the
// system supplies their pages zero-filled when they are first used), and
// moves the mark of handed-out paragraphs past end_paragraph.
void zero_for_use(uint8_t *from, uint64_t count, uint32_t end_paragraph) {
    uint8_t *used = paragraph_address(arena.used_end);
    if (from < used)
        std::memset(from, 0, size_t(std::min<uint64_t>(count, uint64_t(used - from))));
    arena.used_end = std::max(arena.used_end, end_paragraph);
}

// Makes a block's accessible bytes addressable and the rest of its paragraphs
// (and its header) not.
void expose(uint32_t header, const conv_block &b) {
    uint8_t *data = paragraph_address(header + 1);
    CONV_POISON(paragraph_address(header), (uint64_t(b.paragraphs) + 1) * PARAGRAPH);
    CONV_UNPOISON(data, accessible_bytes(b));
}

}  // namespace

bool conv_memory_parse_kb(const char *text, uint32_t *kb) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end != '\0') return false;
    if (v < CONV_MEMORY_MIN_KB || v > CONV_MEMORY_MAX_KB) return false;
    *kb = uint32_t(v);
    return true;
}

void *conv_memory_alloc(uint32_t bytes, conv_memory_kind kind) {
    assert(kind == CONV_MEMORY_FAR || kind == CONV_MEMORY_DOS);
    arena_ready();
    if (!allocation_granted()) return nullptr;
    uint64_t need = paragraphs_for(bytes) + 1;
    for (auto it = arena.holes.begin(); it != arena.holes.end(); ++it) {
        if (it->second < need) continue;
        uint32_t header = it->first, left = it->second - uint32_t(need);
        arena.holes.erase(it);
        if (left) arena.holes.emplace(header + uint32_t(need), left);
        conv_block b{uint32_t(need - 1), 0, kind};
        b.bytes = kind == CONV_MEMORY_FAR ? bytes : b.paragraphs * PARAGRAPH;
        arena.blocks.emplace(header, b);
        expose(header, b);
        uint8_t *data = paragraph_address(header + 1);
        zero_for_use(data, accessible_bytes(b), header + 1 + b.paragraphs);
        return data;
    }
    return nullptr;
}

void conv_memory_free(void *block) {
    if (!block) return;
    auto it = live_block(block);
    if (it == arena.blocks.end()) return;
    uint32_t header = it->first, count = it->second.paragraphs + 1;
    arena.blocks.erase(it);
    CONV_POISON(paragraph_address(header), uint64_t(count) * PARAGRAPH);
    add_hole(header, count);
}

bool conv_memory_resize(void *block, uint32_t bytes) {
    auto it = live_block(block);
    if (it == arena.blocks.end()) return false;
    uint32_t header = it->first;
    conv_block &b = it->second;
    conv_block grown = b;
    grown.paragraphs = uint32_t(std::min<uint64_t>(paragraphs_for(bytes), UINT32_MAX));
    grown.bytes = b.kind == CONV_MEMORY_FAR ? bytes : grown.paragraphs * PARAGRAPH;
    uint32_t old_access = accessible_bytes(b), new_access = accessible_bytes(grown);
    uint32_t end = header + 1 + b.paragraphs;  // first paragraph after the block
    if (grown.paragraphs > b.paragraphs) {
        auto hole = arena.holes.find(end);
        uint32_t extra = grown.paragraphs - b.paragraphs;
        if (hole == arena.holes.end() || hole->second < extra) return false;
        uint32_t left = hole->second - extra;
        arena.holes.erase(hole);
        if (left) arena.holes.emplace(end + extra, left);
    } else if (grown.paragraphs < b.paragraphs) {
        uint32_t released = b.paragraphs - grown.paragraphs;
        CONV_POISON(paragraph_address(end - released), uint64_t(released) * PARAGRAPH);
        add_hole(end - released, released);
    }
    b = grown;
    expose(header, b);
    if (new_access > old_access) {
        zero_for_use(static_cast<uint8_t *>(block) + old_access, new_access - old_access,
                     header + 1 + b.paragraphs);
    }
    return true;
}

uint32_t conv_memory_max_size(const void *block) {
    auto it = live_block(block);
    if (it == arena.blocks.end()) return 0;
    uint64_t paragraphs = it->second.paragraphs;
    auto hole = arena.holes.find(it->first + 1 + it->second.paragraphs);
    if (hole != arena.holes.end()) paragraphs += hole->second;
    return uint32_t(std::min<uint64_t>(paragraphs * PARAGRAPH, UINT32_MAX - 15));
}

uint32_t conv_memory_block_size(const void *block) {
    auto it = live_block(block);
    return it == arena.blocks.end() ? 0 : accessible_bytes(it->second);
}

uint32_t conv_memory_block_paragraphs(const void *block) {
    auto it = live_block(block);
    return it == arena.blocks.end() ? 0 : it->second.paragraphs;
}

conv_memory_kind conv_memory_block_kind(const void *address) {
    auto it = find_block(address);
    return it == arena.blocks.end() ? CONV_MEMORY_NONE : it->second.kind;
}

uint32_t conv_memory_largest_free() {
    arena_ready();
    uint32_t largest = 0;
    for (const auto &[first, count] : arena.holes) largest = std::max(largest, count);
    return largest < 2 ? 0 : (largest - 1) * PARAGRAPH;
}

uint32_t conv_memory_free_total() {
    arena_ready();
    uint64_t total = 0;
    for (const auto &[first, count] : arena.holes) total += count;
    return uint32_t(total * PARAGRAPH);
}

uint32_t conv_memory_live_blocks() {
    return uint32_t(arena.blocks.size());
}

uint32_t conv_memory_budget() {
    arena_ready();
    return arena.paragraphs * PARAGRAPH;
}

bool conv_memory_set_budget(uint32_t bytes) {
    if (!arena.blocks.empty()) return false;
    if (bytes < 2 * PARAGRAPH || bytes > MAX_BUDGET_BYTES) return false;
    arena_map(bytes);
    return arena.base != nullptr;
}

bool conv_memory_reset() {
    if (!arena.blocks.empty()) return false;
    arena.ready = false;
    arena_ready();
    return true;
}

void conv_memory_fail_nth_allocation(uint32_t n) {
    arena.fail_countdown = n;
    arena.failure_fired = false;
}

bool conv_memory_failure_fired() {
    return arena.failure_fired;
}
