#include "platform/xms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

// Host memory for blocks and the high memory area: anonymous mappings, which the
// system hands out zero-filled page by page as they are first touched, so that
// taking the whole budget costs nothing until it is used.
struct xms_mapping_release {
    size_t length;
    void operator()(uint8_t *p) const {
        if (p) munmap(p, length);
    }
};
using xms_host_bytes = std::unique_ptr<uint8_t[], xms_mapping_release>;

// A zero-filled mapping of length bytes (at least one page), or an empty pointer
// when the system refuses it.
static xms_host_bytes xms_map_zeroed(size_t length) {
    size_t mapped = length == 0 ? 1 : length;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return xms_host_bytes(nullptr, xms_mapping_release{0});
    return xms_host_bytes(static_cast<uint8_t *>(p), xms_mapping_release{mapped});
}

// One block of extended memory: a host buffer of whole kilobytes.
struct xms_driver_block {
    xms_host_bytes bytes{nullptr, xms_mapping_release{0}};  // NULL while the handle is free
    uint32_t size;                                          // bytes, a multiple of 1024
};

// The machine's extended memory. The budget is read from the environment on the
// first call; blocks are numbered by handle - 1.
static struct {
    bool configured = false;          // budget read from KARVOXMS or set by a test
    uint32_t budget_kb = 0;           // total extended memory, 0 = no driver
    uint32_t used_kb = 0;             // kilobytes held by allocated blocks
    xms_driver_block blocks[XMS_DRIVER_HANDLES] = {};
    xms_host_bytes hma{nullptr, xms_mapping_release{0}};  // the high memory area while taken
    int a20_count = 0;                // local enables minus disables
} xms_machine;

bool xms_driver_parse_budget(const char *text, uint32_t *kb) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > XMS_DRIVER_MAX_KB) return false;
    }
    *kb = static_cast<uint32_t>(value);
    return true;
}

// Reads KARVOXMS once. A value that does not parse is reported and replaced by the
// default, so that a typing error cannot pass for "no extended memory".
static void xms_driver_configure() {
    if (xms_machine.configured) return;
    xms_machine.configured = true;
    xms_machine.budget_kb = XMS_DRIVER_DEFAULT_KB;
    const char *text = std::getenv("KARVOXMS");
    if (text == nullptr) return;
    uint32_t kb = 0;
    if (xms_driver_parse_budget(text, &kb)) {
        xms_machine.budget_kb = kb;
    } else {
        std::fprintf(stderr, "KARVOXMS=%s is not a number of kilobytes up to %u; using %u\n",
                     text, static_cast<unsigned>(XMS_DRIVER_MAX_KB),
                     static_cast<unsigned>(XMS_DRIVER_DEFAULT_KB));
    }
}

uint32_t xms_driver_budget_kb() {
    xms_driver_configure();
    return xms_machine.budget_kb;
}

bool xms_driver_installed() { return xms_driver_budget_kb() != 0; }

uint32_t xms_driver_largest_free_kb() {
    if (!xms_driver_installed()) return 0;
    // Blocks are separate host buffers, so free memory never fragments.
    return xms_machine.budget_kb - xms_machine.used_kb;
}

uint16_t xms_driver_alloc(uint32_t kb) {
    if (!xms_driver_installed() || kb > xms_driver_largest_free_kb()) return 0;
    for (uint32_t i = 0; i < XMS_DRIVER_HANDLES; i++) {
        xms_driver_block &b = xms_machine.blocks[i];
        if (b.bytes) continue;
        size_t size = static_cast<size_t>(kb) * 1024;
        // A block of 0 KB is legal and still needs a distinct, non-NULL buffer.
        b.bytes = xms_map_zeroed(size);
        if (!b.bytes) return 0;
        b.size = static_cast<uint32_t>(size);
        xms_machine.used_kb += kb;
        return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

static xms_driver_block *xms_driver_find(uint16_t handle) {
    if (handle == 0 || handle > XMS_DRIVER_HANDLES) return nullptr;
    xms_driver_block &b = xms_machine.blocks[handle - 1];
    return b.bytes ? &b : nullptr;
}

bool xms_driver_free(uint16_t handle) {
    xms_driver_block *b = xms_driver_find(handle);
    if (b == nullptr) return false;
    xms_machine.used_kb -= b->size / 1024;
    b->bytes.reset();
    b->size = 0;
    return true;
}

uint32_t xms_driver_block_bytes(uint16_t handle) {
    xms_driver_block *b = xms_driver_find(handle);
    return b ? b->size : 0;
}

// The address of length bytes at offset in the memory that handle names, or NULL
// when that range is not wholly inside it.
static uint8_t *xms_driver_range(uint16_t handle, uintptr_t offset, uint32_t length) {
    if (handle == 0) return reinterpret_cast<uint8_t *>(offset);
    xms_driver_block *b = xms_driver_find(handle);
    if (b == nullptr || offset > b->size || length > b->size - offset) return nullptr;
    return b->bytes.get() + offset;
}

bool xms_driver_move(const xms_move_record &move) {
    if (!xms_driver_installed()) return false;
    uint8_t *src = xms_driver_range(move.source_handle, move.source_offset, move.length);
    uint8_t *dst = xms_driver_range(move.dest_handle, move.dest_offset, move.length);
    if (src == nullptr || dst == nullptr) return false;
    if (move.length > 0) std::memmove(dst, src, move.length);
    return true;
}

bool xms_driver_request_hma(uint16_t bytes) {
    (void)bytes;  // the whole area goes to the first taker, whatever it asks for
    if (!xms_driver_installed() || xms_machine.hma) return false;
    xms_machine.hma = xms_map_zeroed(XMS_DRIVER_HMA_BYTES);
    return xms_machine.hma != nullptr;
}

bool xms_driver_release_hma() {
    if (!xms_machine.hma) return false;
    xms_machine.hma.reset();
    return true;
}

uint8_t *xms_driver_hma() { return xms_machine.hma.get(); }

bool xms_driver_local_enable_a20() {
    if (!xms_driver_installed()) return false;
    xms_machine.a20_count++;
    return true;
}

bool xms_driver_local_disable_a20() {
    if (!xms_driver_installed() || xms_machine.a20_count == 0) return false;
    xms_machine.a20_count--;
    return true;
}

bool xms_driver_a20_enabled() { return xms_machine.a20_count > 0; }

void xms_driver_set_budget_kb(uint32_t kb) {
    for (xms_driver_block &b : xms_machine.blocks) {
        b.bytes.reset();
        b.size = 0;
    }
    xms_machine.hma.reset();
    xms_machine.a20_count = 0;
    xms_machine.used_kb = 0;
    xms_machine.configured = true;
    xms_machine.budget_kb = kb > XMS_DRIVER_MAX_KB ? XMS_DRIVER_MAX_KB : kb;
}
