#include "lib/xms.h"

#include <cstdlib>

#include "platform/xms.h"

// What the program holds of the driver's memory.
static struct {
    bool driver_found = false;   // the driver answered the installation check
    uint16_t handle = 0;         // the held block, 0 when none
    bool hma_held = false;       // the high memory area is held and A20 enabled locally
    int registrations = 0;       // exit-handler registrations since the last test reset
    bool at_exit_listed = false; // xms_exit_handler is on the process's at-exit list
} xms_state;

bool xms_find_driver() {
    xms_state.driver_found = xms_driver_installed();
    return xms_state.driver_found;
}

// Called by the first caller that found the driver: puts the release on the
// at-exit list, once for the program.
static void xms_register_exit_handler() {
    if (xms_state.registrations > 0) return;
    xms_state.registrations++;
    if (!xms_state.at_exit_listed) {
        xms_state.at_exit_listed = true;
        std::atexit(xms_exit_handler);
    }
}

uint32_t xms_alloc_largest_emb() {
    if (xms_state.handle != 0) return xms_driver_block_bytes(xms_state.handle);
    if (!xms_find_driver()) return 0;
    xms_register_exit_handler();
    uint32_t kb = xms_driver_largest_free_kb();
    if (kb == 0) return 0;
    uint16_t handle = xms_driver_alloc(kb);
    if (handle == 0) return 0;
    xms_state.handle = handle;
    return xms_driver_block_bytes(handle);
}

uint32_t xms_emb_size() {
    return xms_state.handle != 0 ? xms_driver_block_bytes(xms_state.handle) : 0;
}

int xms_copy_from_emb(void *dest, uint32_t offset, uint32_t length) {
    if (xms_state.handle == 0 || dest == nullptr) return 0;
    xms_move_record move{};
    move.length = length;
    move.source_handle = xms_state.handle;
    move.source_offset = offset;
    move.dest_handle = 0;
    move.dest_offset = reinterpret_cast<uintptr_t>(dest);
    return xms_driver_move(move) ? 1 : 0;
}

int xms_copy_to_emb(const void *src, uint32_t offset, uint32_t length) {
    if (xms_state.handle == 0 || src == nullptr) return 0;
    xms_move_record move{};
    move.length = length;
    move.source_handle = 0;
    move.source_offset = reinterpret_cast<uintptr_t>(src);
    move.dest_handle = xms_state.handle;
    move.dest_offset = offset;
    return xms_driver_move(move) ? 1 : 0;
}

uint32_t xms_acquire_hma() {
    if (xms_state.hma_held) return XMS_HMA_BYTES;
    if (!xms_find_driver()) return 0;
    xms_register_exit_handler();
    if (!xms_driver_request_hma(0xFFFF)) return 0;
    if (!xms_driver_local_enable_a20()) {
        xms_driver_release_hma();
        return 0;
    }
    xms_state.hma_held = true;
    return XMS_HMA_BYTES;
}

uint8_t *xms_hma_address() { return xms_state.hma_held ? xms_driver_hma() : nullptr; }

void xms_exit_handler() {
    if (xms_state.handle != 0) {
        xms_driver_free(xms_state.handle);
        xms_state.handle = 0;
    }
    if (xms_state.hma_held) {
        xms_driver_local_disable_a20();
        xms_driver_release_hma();
        xms_state.hma_held = false;
    }
}

int xms_exit_handler_registrations() { return xms_state.registrations; }

void xms_test_reset() {
    xms_exit_handler();
    xms_state.driver_found = false;
    xms_state.registrations = 0;
}
