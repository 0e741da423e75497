// Stored meshes in paged memory: one page chain per stored pool.
#include "model/mesh_store.h"

#include <algorithm>

#include "lib/pool.h"
#include "lib/paged_memory.h"

static_assert(PAGE_SIZE == POOL_CHUNK_SIZE, "a stored chunk fills one page");

void mesh_store_start(uint32_t extra_reserve) {
    init_paged_memory(PAGED_MODELER_RESERVE + MESH_STORE_TABLE_RESERVE + extra_reserve);
}

int16_t mesh_store_put(pool *p) {
    return static_cast<int16_t>(pool_swap_out(p));
}

void mesh_store_get(pool *p, int16_t h) {
    pool_swap_in(p, h);
}

// True when the page is one of the table's and in use.
static bool mesh_store_page_in_use(int page) {
    return page >= 0 && page < static_cast<int>(PAGE_COUNT) &&
           !(page_descriptor_of(page).flags & PAGE_FREE);
}

int32_t mesh_store_count(int16_t h, size_t record_size) {
    if (!paged_memory_state().ready) return 0;
    // The slots of a chunk as the pool lays them out (lib/pool.h).
    const uint32_t size = std::max<uint32_t>(static_cast<uint32_t>(record_size), POOL_MIN_SLOT);
    const uint32_t end = POOL_CHUNK_SIZE - POOL_MAX_SLOT % size;
    alignas(16) uint8_t page[PAGE_SIZE];
    int32_t count = 0;
    // A chain holds each page once, so it is never longer than the table.
    int at = h;
    for (uint32_t n = 0; n < PAGE_COUNT && mesh_store_page_in_use(at); n++) {
        pager_read_page(page, at);
        for (uint32_t off = POOL_CHUNK_HEADER; off < end; off += size)
            if (!(page[off] & POOL_FREE_MARK)) count++;
        at = page_chain_next(at);
    }
    return count;
}

void mesh_store_free(int16_t h) {
    if (h >= 0) free_page_chain(h);
}
