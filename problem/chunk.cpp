/*
 * Keeps the fixed table of known chunks and stores chunk data in linked pool records of 32 bytes.
 * Links resolve to record bytes through chunk_node_bytes, and the accessors read and write header
 * fields at fixed offsets in them. Writing and reading share one cursor scheme: copy what fits in
 * the current node, then step to the continuation, which a writer may add and a reader must find.
 * A chunk has no end mark of its own; it ends where the next link is 0 or leads to a node flagged
 * as first.
 */
#include "problem/chunk.h"

#include <cassert>
#include <cstring>

#include "lib/error.h"
#include "lib/stream.h"

// Sizes count the 2-byte tag: 10 is the tag plus two 4-byte floats.
static const chunk_spec chunk_specs[] = {
    {CHUNK_MATERIAL, KIND_BLOCK, 10, true},
    {CHUNK_SOURCE, KIND_BLOCK, 6, true},
    {CHUNK_SPECIFIC_HEAT, KIND_BLOCK, 6, false},
    {CHUNK_COERCIVE_FORCE, KIND_BLOCK, 10, false},
    {CHUNK_ELASTIC, KIND_BLOCK, 30, false},
    {CHUNK_EXPANSION, KIND_BLOCK, 22, false},
    {CHUNK_BODY_FORCE, KIND_BLOCK, 26, false},
    {CHUNK_ALLOWABLE, KIND_BLOCK, 10, false},
    {CHUNK_EDGE_VALUE, KIND_EDGE, 14, false},
    {CHUNK_SURFACE_SOURCE, KIND_EDGE, 6, false},
    {CHUNK_CONVECTION, KIND_EDGE, 14, false},
    {CHUNK_NO_DATA, KIND_EDGE, 2, false},
    {CHUNK_DISPLACEMENT_1, KIND_EDGE, 14, false},
    {CHUNK_DISPLACEMENT_2, KIND_EDGE, 14, false},
    {CHUNK_SURFACE_FORCE, KIND_EDGE, 10, false},
    {CHUNK_PRESSURE, KIND_EDGE, 14, false},
    {CHUNK_VERTEX_VALUE, KIND_VERTEX, 6, false},
    {CHUNK_POINT_SOURCE, KIND_VERTEX, 6, false},
    {CHUNK_FIXED_1, KIND_VERTEX, 6, false},
    {CHUNK_FIXED_2, KIND_VERTEX, 6, false},
    {CHUNK_FORCE, KIND_VERTEX, 10, false},
    {CHUNK_SUPPORT_1, KIND_VERTEX, 10, false},
    {CHUNK_SUPPORT_2, KIND_VERTEX, 10, false},
};

// Both kind and id must match, so an id under the wrong label kind gives nullptr, as does a tag
// whose high bits were not masked off.
const chunk_spec *chunk_spec_of(int kind, unsigned id) {
    for (const chunk_spec &s : chunk_specs)
        if (s.kind == kind && s.id == id) return &s;
    return nullptr;
}

int chunk_node_count(int32_t data_bytes) {
    if (data_bytes <= CHUNK_FIRST_CAPACITY) return 1;
    // Rounds up: 48 bytes give 1 + 51 / 26 = 2 nodes, 49 give 1 + 52 / 26 = 3.
    return 1 + (data_bytes - CHUNK_FIRST_CAPACITY + CHUNK_NEXT_CAPACITY - 1) / CHUNK_NEXT_CAPACITY;
}

uint8_t *chunk_node_bytes(pool *nodes, chunk_link link) {
    assert(link != 0);
    void *slot = pool_element_at(nodes, int32_t(link - 1));
    assert(slot != nullptr);
    return static_cast<uint8_t *>(slot);
}

chunk_link new_chunk_node(pool *nodes, int first) {
    uint8_t *node = static_cast<uint8_t *>(pool_alloc(nodes));
    if (first) node[0] = CHUNK_NODE_FIRST;
    return chunk_link(pool_index_of(nodes, node) + 1);
}

chunk_link chunk_node_next(pool *nodes, chunk_link link) {
    // The link starts at byte 2, which is not a multiple of 4, so it goes through the stream
    // helpers instead of a uint32_t pointer.
    return stream_get_u32(chunk_node_bytes(nodes, link) + 2);
}

void chunk_node_set_next(pool *nodes, chunk_link link, chunk_link next) {
    stream_put_u32(chunk_node_bytes(nodes, link) + 2, next);
}

int chunk_node_is_first(pool *nodes, chunk_link link) {
    return (chunk_node_bytes(nodes, link)[0] & CHUNK_NODE_FIRST) ? 1 : 0;
}

int16_t chunk_node_size(pool *nodes, chunk_link link) {
    return stream_get_i16(chunk_node_bytes(nodes, link) + 6);
}

uint16_t chunk_node_tag(pool *nodes, chunk_link link) {
    return stream_get_u16(chunk_node_bytes(nodes, link) + 8);
}

void chunk_node_set_header(pool *nodes, chunk_link link, int16_t size, uint16_t tag) {
    // For first nodes only: in a continuation, bytes 6 to 9 hold chunk data and would be
    // overwritten.
    uint8_t *node = chunk_node_bytes(nodes, link);
    stream_put_i16(node + 6, size);
    stream_put_u16(node + 8, tag);
}

// Moves a cursor that stands at its node's end on to the chunk's next
// continuation node; with append, a missing one is linked in after the
// current node. Without append a missing one raises ERR_INVALID_DATA.
static void chunk_cursor_advance(pool *nodes, chunk_cursor &c, bool append) {
    chunk_link next = chunk_node_next(nodes, c.node);
    if (next == 0 || chunk_node_is_first(nodes, next)) {
        if (!append) raise_error_code(ERR_INVALID_DATA);
        chunk_link added = new_chunk_node(nodes, 0);
        // The new node takes over the old link before the current node is redirected, so the
        // label's later chunks stay on the chain.
        chunk_node_set_next(nodes, added, next);
        chunk_node_set_next(nodes, c.node, added);
        next = added;
    }
    c.node = next;
    c.position = CHUNK_NODE_NEXT_DATA;
}

void chunk_write_bytes(pool *nodes, const void *source, size_t count, chunk_cursor &c) {
    const uint8_t *from = static_cast<const uint8_t *>(source);
    if (c.position == 0) c.position = CHUNK_NODE_FIRST_DATA;
    while (count > 0) {
        // Advancing waits until bytes remain, so 22 bytes fill a first node, leave the cursor at
        // 32 and append no empty node. Writing 30 puts 8 in a continuation and ends at position
        // 14.
        if (c.position >= CHUNK_NODE_SIZE) chunk_cursor_advance(nodes, c, true);
        size_t room = size_t(CHUNK_NODE_SIZE - c.position);
        size_t piece = count < room ? count : room;
        std::memcpy(chunk_node_bytes(nodes, c.node) + c.position, from, piece);
        from += piece;
        count -= piece;
        c.position = int16_t(c.position + piece);
    }
}

void chunk_read_bytes(pool *nodes, void *destination, size_t count, chunk_cursor &c) {
    uint8_t *to = static_cast<uint8_t *>(destination);
    if (c.node == 0) raise_error_code(ERR_INVALID_DATA);
    if (c.position == 0) c.position = CHUNK_NODE_FIRST_DATA;
    while (count > 0) {
        // If this raises, the pieces copied so far are already in destination.
        if (c.position >= CHUNK_NODE_SIZE) chunk_cursor_advance(nodes, c, false);
        size_t room = size_t(CHUNK_NODE_SIZE - c.position);
        size_t piece = count < room ? count : room;
        std::memcpy(to, chunk_node_bytes(nodes, c.node) + c.position, piece);
        to += piece;
        count -= piece;
        c.position = int16_t(c.position + piece);
    }
}

void chunk_free_chain(pool *nodes, chunk_link link) {
    while (link != 0) {
        // The link is read first, since the record belongs to the pool once freed.
        chunk_link next = chunk_node_next(nodes, link);
        pool_free(nodes, chunk_node_bytes(nodes, link));
        link = next;
    }
}

chunk_link chunk_after(pool *nodes, chunk_link first) {
    // Starts past first, whose own flag would otherwise end the search at once.
    chunk_link link = chunk_node_next(nodes, first);
    while (link != 0 && !chunk_node_is_first(nodes, link)) link = chunk_node_next(nodes, link);
    return link;
}
