#include "lib/mem.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "lib/error.h"
#include "platform/conv_memory.h"

// Far-heap blocks are arena blocks of their own, so a freed one goes straight back
// to the free memory: the far heap never holds free space that a large block could
// use, and there is nothing to give back before a large allocation.

void *mem_alloc(uint32_t size) {
    if (size < MEM_SMALL_LIMIT) return conv_memory_alloc(size, CONV_MEMORY_FAR);
    return alloc_dos_block(size);
}

void mem_free(void *block) {
    if (!block) return;
    if (conv_memory_block_kind(block) == CONV_MEMORY_DOS) {
        free_dos_block(block);
    } else {
        conv_memory_free(block);  // a far-heap block (anything else is asserted there)
    }
}

// Resizes a far-heap block: in place when the memory after it allows, else by
// moving within the far heap; a size the far heap cannot hold moves the block to
// a DOS-style block. Contents are kept up to the smaller size.
static void *far_heap_resize(void *block, uint32_t size) {
    if (size <= MEM_FAR_HEAP_MAX && conv_memory_resize(block, size)) return block;
    void *moved =
        size <= MEM_FAR_HEAP_MAX ? conv_memory_alloc(size, CONV_MEMORY_FAR) : alloc_dos_block(size);
    if (!moved) return nullptr;
    huge_copy(moved, block, std::min(size, conv_memory_block_size(block)));
    conv_memory_free(block);
    return moved;
}

void *mem_realloc(void *block, uint32_t size) {
    switch (block ? conv_memory_block_kind(block) : CONV_MEMORY_DOS) {
        case CONV_MEMORY_DOS:
            return resize_dos_block(block, size);
        case CONV_MEMORY_FAR:
            if (size == 0) {
                conv_memory_free(block);
                return nullptr;
            }
            return far_heap_resize(block, size);
        case CONV_MEMORY_NONE:
            break;
    }
    assert(!"mem_realloc of an address that is not the start of a live block");
    return nullptr;
}

// Grows a DOS-style block in place as far as the memory after it allows and
// returns its size.
static uint32_t grow_in_place(void *block) {
    uint32_t most = conv_memory_max_size(block);
    if (most > conv_memory_block_size(block)) conv_memory_resize(block, most);
    return conv_memory_block_size(block);
}

uint32_t mem_grow_to_largest(void **block) {
    void *old = *block;
    uint32_t size = 0;
    if (old) {
        size = conv_memory_block_kind(old) == CONV_MEMORY_DOS ? grow_in_place(old)
                                                              : conv_memory_block_size(old);
    }
    uint32_t largest = conv_memory_largest_free();
    if (largest <= size) return size;
    void *moved = alloc_dos_block(largest);
    if (!moved) return size;
    if (old) {
        huge_copy(moved, old, size);
        mem_free(old);
    }
    *block = moved;
    return grow_in_place(moved);  // the old block may have lain right after it
}

void *xalloc(uint32_t size) {
    void *block = mem_alloc(size);
    if (!block) raise_error_code(ERR_OUT_OF_MEMORY);
    return block;
}

void *xrealloc(void *block, uint32_t size) {
    void *resized = mem_realloc(block, size);
    if (!resized && size != 0) raise_error_code(ERR_OUT_OF_MEMORY);
    return resized;
}

void *alloc_dos_block(uint32_t size) {
    return conv_memory_alloc(size, CONV_MEMORY_DOS);
}

void free_dos_block(void *block) {
    if (!block) return;
    assert(conv_memory_block_kind(block) == CONV_MEMORY_DOS);
    conv_memory_free(block);
}

void *resize_dos_block(void *block, uint32_t size) {
    if (!block) return size ? alloc_dos_block(size) : nullptr;
    if (size == 0) {
        free_dos_block(block);
        return nullptr;
    }
    if (conv_memory_resize(block, size)) return block;
    void *moved = alloc_dos_block(size);
    if (!moved) return nullptr;
    huge_copy(moved, block, std::min(size, conv_memory_block_size(block)));
    free_dos_block(block);
    return moved;
}

void *normalize_far_ptr(void *p) {
    return p;
}

void *huge_copy(void *destination, const void *source, uint32_t count) {
    if (count == 0) return destination;
    [[maybe_unused]] auto d = reinterpret_cast<uintptr_t>(destination);
    [[maybe_unused]] auto s = reinterpret_cast<uintptr_t>(source);
    assert((d + count <= s || s + count <= d) && "huge_copy of overlapping blocks");
    std::memcpy(destination, source, count);
    return destination;
}

void *huge_fill(void *destination, uint8_t value, uint32_t count) {
    if (count) std::memset(destination, value, count);
    return destination;
}
