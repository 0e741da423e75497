// Stored meshes in memory blocks, one block per stored pool.
#include "modeler/mesh_store.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "lib/error.h"
#include "lib/mem.h"
#include "lib/pool.h"

namespace {

// Sets pools aside as flat copies and refills them later, with a table index as the handle. A
// non-null data pointer is what marks a slot as taken: storing takes the lowest slot without one,
// freeing resets it. Handles are therefore reused, and one must not be kept after its slot is
// freed.
struct stored_pool {
    void *data = nullptr;  // memory block of count * size bytes; nullptr for a free handle
    int32_t count = 0;     // records
    uint32_t size = 0;     // bytes per record
};

// The handles of the program; a handle is an index into this table.
std::vector<stored_pool> mesh_store_table;

}  // namespace

int16_t mesh_store_put(pool *p, size_t record_size) {
    int32_t count = 0;
    // The first byte of a record carries the free mark, and counting stops at the first free or
    // absent record: live 0, 1, 2 and a free 3 give 3.
    for (;; count++) {
        const auto *slot = static_cast<const uint8_t *>(pool_element_at(p, count));
        if (slot == nullptr || (*slot & POOL_FREE_MARK)) break;
    }
    if (count == 0) return -1;
    size_t handle = 0;
    while (handle < mesh_store_table.size() && mesh_store_table[handle].data) handle++;
    // Checked before the table grows, so 32767 is the highest handle given out.
    if (handle > INT16_MAX) raise_error_code(ERR_OUT_OF_MEMORY);
    if (handle == mesh_store_table.size()) mesh_store_table.emplace_back();
    auto *data = static_cast<uint8_t *>(xalloc(static_cast<uint32_t>(count * record_size)));
    for (int32_t i = 0; i < count; i++)
        std::memcpy(data + i * record_size, pool_element_at(p, i), record_size);
    // Filled in last: if the allocation raises, the slot still counts as free.
    mesh_store_table[handle] = {data, count, static_cast<uint32_t>(record_size)};
    return static_cast<int16_t>(handle);
}

void mesh_store_get(pool *p, int16_t h) {
    pool_clear(p);
    if (h < 0) return;
    assert(static_cast<size_t>(h) < mesh_store_table.size() && mesh_store_table[h].data);
    const stored_pool &s = mesh_store_table[h];
    const auto *data = static_cast<const uint8_t *>(s.data);
    for (int32_t i = 0; i < s.count; i++) std::memcpy(pool_alloc(p), data + i * s.size, s.size);
}

int32_t mesh_store_count(int16_t h) {
    if (h < 0 || static_cast<size_t>(h) >= mesh_store_table.size()) return 0;
    return mesh_store_table[h].count;
}

void mesh_store_free(int16_t h) {
    if (h < 0 || static_cast<size_t>(h) >= mesh_store_table.size()) return;
    mem_free(mesh_store_table[h].data);
    mesh_store_table[h] = {};
}

int mesh_store_in_use() {
    int n = 0;
    for (const stored_pool &s : mesh_store_table)
        if (s.data) n++;
    return n;
}
