// Element pools: slot arithmetic, iteration both ways, compaction, release of empty
// chunks, the running index, a pluggable chunk source, misuse, a long random run
// against a reference set, and injected allocation failures. Every test ends with
// pool_check finding nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "lib/error.h"
#include "lib/mem.h"
#include "lib/pool.h"
#include "platform/conv_memory.h"

namespace {

class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(conv_memory_live_blocks(), 0u) << "an earlier test leaked blocks";
        ASSERT_TRUE(conv_memory_set_budget(4 * 1024 * 1024));
    }
    void TearDown() override {
        conv_memory_fail_nth_allocation(0);
        pool_set_chunk_source(nullptr);
        EXPECT_EQ(conv_memory_live_blocks(), 0u) << "blocks leaked";
    }
};

// All live slots, by forward iteration from the start.
std::vector<void *> forwards(pool *p) {
    std::vector<void *> out;
    pool_iter_start(p, nullptr);
    while (void *s = pool_iter_next(p)) out.push_back(s);
    return out;
}

// All live slots, by backward iteration from the end, reversed into forward order.
std::vector<void *> backwards(pool *p) {
    std::vector<void *> out;
    pool_iter_start(p, POOL_ITER_END);
    while (void *s = pool_iter_prev(p)) out.push_back(s);
    std::reverse(out.begin(), out.end());
    return out;
}

// A record as the package keeps them: a flags byte whose bit 0 the pool owns.
struct record {
    uint8_t flags;  // bit 0 reserved for the pool
    uint8_t spare;
    uint16_t tag_low;   // tag bits 0-15
    uint16_t tag_high;  // tag bits 16-31
};
static_assert(sizeof(record) == 6);

void put_tag(void *slot, uint32_t tag) {
    record r{0x02, 0, uint16_t(tag), uint16_t(tag >> 16)};
    std::memcpy(slot, &r, sizeof r);
}

uint32_t tag_of(const void *slot) {
    record r;
    std::memcpy(&r, slot, sizeof r);
    return uint32_t(r.tag_low) | uint32_t(r.tag_high) << 16;
}

}  // namespace

TEST_F(Pool, SlotGeometry) {
    struct {
        unsigned asked;
        uint16_t slot_size;
        uint32_t per_chunk;
        uint16_t end_offset;
    } cases[] = {
        {20, 20, 102, 2048}, {2040, 2040, 1, 2048}, {7, 7, 291, 2045},     {3, 6, 340, 2048},
        {0, 6, 340, 2048},   {6, 6, 340, 2048},     {1000, 1000, 2, 2008}, {1021, 1021, 1, 1029},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        pool *p = pool_create(c.asked);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->slot_size, c.slot_size);
        EXPECT_EQ(p->end_offset, c.end_offset);
        EXPECT_EQ(pool_slots_per_chunk(p), c.per_chunk);
        EXPECT_TRUE(p->flags & POOL_PACKED);  // an empty pool is packed
        // The first chunk holds exactly per_chunk slots at 8 + i * size; the next
        // allocation opens a second chunk.
        std::vector<uint8_t *> slots;
        for (uint32_t i = 0; i <= c.per_chunk; i++) slots.push_back((uint8_t *)pool_alloc(p));
        EXPECT_EQ(p->chunk_count, 2u);
        for (uint32_t i = 0; i < c.per_chunk; i++) {
            EXPECT_EQ(slots[i], p->chunks[0] + 8 + i * c.slot_size);
        }
        EXPECT_EQ(slots[c.per_chunk], p->chunks[1] + 8);
        EXPECT_EQ(pool_check(p), 0);
        pool_destroy(p);
    }
    EXPECT_EQ(pool_create(2041), nullptr);
    EXPECT_EQ(pool_create(65536 + 20), nullptr);
    pool_destroy(nullptr);
}

TEST_F(Pool, AllocFreeIterateCompact) {
    pool *p = pool_create(20);
    void *s1 = pool_alloc(p), *s2 = pool_alloc(p), *s3 = pool_alloc(p);
    put_tag(s1, 1);
    put_tag(s3, 3);
    pool_free(p, s2);
    EXPECT_FALSE(p->flags & POOL_PACKED);
    EXPECT_EQ(forwards(p), (std::vector<void *>{s1, s3}));
    EXPECT_EQ(backwards(p), (std::vector<void *>{s1, s3}));
    EXPECT_EQ(pool_check(p), 0);

    std::vector<std::pair<void *, const void *>> moves;
    pool_compact(p, [&](void *dst, const void *src) {
        moves.emplace_back(dst, src);
        std::memcpy(dst, src, 20);
    });
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, s2);
    EXPECT_EQ(moves[0].second, s3);
    EXPECT_TRUE(p->flags & POOL_PACKED);
    EXPECT_EQ(forwards(p), (std::vector<void *>{s1, s2}));
    EXPECT_EQ(backwards(p), (std::vector<void *>{s1, s2}));
    EXPECT_EQ(tag_of(s2), 3u);
    EXPECT_EQ(pool_check(p), 0);
    // A packed pool's next slot is the first free one: the third again.
    EXPECT_EQ(pool_alloc(p), s3);
    // Compacting a packed pool does nothing.
    pool_compact(p, [&](void *, const void *) { ADD_FAILURE() << "moved in a packed pool"; });
    pool_destroy(p);
}

TEST_F(Pool, MoveThatRaisesLeavesThePoolSound) {
    pool *p = pool_create(20);
    std::vector<void *> s;
    for (int i = 0; i < 10; i++) {
        s.push_back(pool_alloc(p));
        put_tag(s.back(), i);
    }
    for (int i : {1, 3, 5}) pool_free(p, s[i]);
    int moves = 0;
    int code = catch_error_code([&] {
        pool_compact(p, [&](void *dst, const void *src) {
            if (++moves == 2) raise_error_code(ERR_USER_INTERRUPT);
            std::memcpy(dst, src, 20);
        });
    });
    EXPECT_EQ(code, ERR_USER_INTERRUPT);
    EXPECT_EQ(pool_check(p), 0);
    EXPECT_FALSE(p->flags & POOL_PACKED);
    // The first move happened (9 went to 1); 8, whose move raised, stayed where it was.
    std::vector<uint32_t> tags;
    for (void *slot : forwards(p)) tags.push_back(tag_of(slot));
    EXPECT_EQ(tags, (std::vector<uint32_t>{0, 9, 2, 4, 6, 7, 8}));
    pool_destroy(p);
}

TEST_F(Pool, RunningIndex) {
    pool *p = pool_create(20);
    for (int i = 0; i < 150; i++) pool_alloc(p);
    uint8_t *second = p->chunks[1] + 8;
    EXPECT_EQ(pool_index_of(p, second), 102);
    EXPECT_EQ(pool_element_at(p, 102), second);
    EXPECT_EQ(pool_element_at(p, 0), p->chunks[0] + 8);
    EXPECT_EQ(pool_element_at(p, 203), p->chunks[1] + 8 + 101 * 20);  // free, still a slot
    EXPECT_EQ(pool_element_at(p, 204), nullptr);
    EXPECT_EQ(pool_element_at(p, -1), nullptr);
    int outside = 0;
    struct {
        const void *address;
        int32_t index;
    } cases[] = {
        {p->chunks[0], -1},          // the header
        {p->chunks[0] + 7, -1},      // still the header
        {p->chunks[0] + 8 + 19, 0},  // inside the first slot
        {p->chunks[0] + 2047, 101},  // the last byte of the last slot
        {p->chunks[1] + 2047, 203},
        {&outside, -1},  // in no chunk
        {nullptr, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(pool_index_of(p, c.address), c.index) << c.address;
    for (int32_t i = 0; i < 204; i++) EXPECT_EQ(pool_index_of(p, pool_element_at(p, i)), i);
    pool_destroy(p);

    pool *q = pool_create(7);  // end offset 2045: bytes 2045-2047 are no slot
    pool_alloc(q);
    EXPECT_EQ(pool_index_of(q, q->chunks[0] + 2044), 290);
    EXPECT_EQ(pool_index_of(q, q->chunks[0] + 2045), -1);
    pool_destroy(q);
}

TEST_F(Pool, IteratorStartsAndPositions) {
    pool *p = pool_create(20);
    // Empty pool: every start leaves the iterator exhausted.
    pool_iter_start(p, POOL_ITER_END);
    EXPECT_EQ(p->iter_chunk, 0u);
    EXPECT_EQ(pool_iter_prev(p), nullptr);
    EXPECT_EQ(pool_iter_next(p), nullptr);
    pool_iter_start(p, nullptr);
    EXPECT_EQ(pool_iter_next(p), nullptr);

    std::vector<void *> s;
    for (int i = 0; i < 110; i++) s.push_back(pool_alloc(p));
    // A packed pool with free slots: the end is its first free slot.
    pool_iter_start(p, POOL_ITER_END);
    EXPECT_EQ(pool_iter_prev(p), s[109]);
    EXPECT_EQ(pool_iter_next(p), s[109]);
    EXPECT_EQ(pool_iter_next(p), nullptr);  // then the first free slot ends it
    EXPECT_EQ(p->iter_chunk, 0u);

    pool_free(p, s[105]);
    pool_free(p, s[109]);
    pool_free(p, s[0]);
    // From a slot: next returns it, prev the live slot before it (across a chunk).
    pool_iter_start(p, s[102]);
    EXPECT_EQ(pool_iter_prev(p), s[101]);
    pool_iter_start(p, s[102]);
    EXPECT_EQ(pool_iter_next(p), s[102]);
    pool_iter_start(p, s[105]);  // a free slot: next skips it, prev gives 104
    EXPECT_EQ(pool_iter_next(p), s[106]);
    pool_iter_start(p, s[105]);
    EXPECT_EQ(pool_iter_prev(p), s[104]);
    // Unpacked end: past the last chunk's last slot; free slots are skipped.
    pool_iter_start(p, POOL_ITER_END);
    EXPECT_EQ(pool_iter_prev(p), s[108]);
    // At the start prev gives NULL and the position stays there.
    pool_iter_start(p, s[1]);
    EXPECT_EQ(pool_iter_prev(p), nullptr);
    EXPECT_EQ(pool_iter_next(p), s[1]);
    // A saved position comes back.
    pool_iter_start(p, s[50]);
    pool_position saved = pool_iter_save(p);
    pool_iter_next(p);
    pool_iter_next(p);
    pool_iter_restore(p, saved);
    EXPECT_EQ(pool_iter_next(p), s[50]);
    pool_iter_restore(p, pool_position{9, 8});  // no such chunk
    EXPECT_EQ(pool_iter_next(p), nullptr);
    // Addresses that are no slot of the pool leave it exhausted.
    int outside = 0;
    for (const void *bad : {(const void *)&outside, (const void *)p->chunks[0],
                            (const void *)((uint8_t *)s[3] + 1)}) {
        pool_iter_start(p, bad);
        EXPECT_EQ(pool_iter_next(p), nullptr);
    }
    EXPECT_EQ(pool_check(p), 0);
    pool_destroy(p);
}

TEST_F(Pool, ReleaseEmptyChunks) {
    // Packed: a trailing, entirely free chunk goes and its slots are never handed out.
    pool *p = pool_create(20);
    std::vector<void *> s;
    for (int i = 0; i < 205; i++) s.push_back(pool_alloc(p));  // chunks 0-2, chunk 2 one slot
    pool_free(p, s[204]);
    pool_compact(p, [](void *, const void *) { ADD_FAILURE(); });  // already in order
    ASSERT_TRUE(p->flags & POOL_PACKED);
    uint32_t blocks = conv_memory_live_blocks();
    pool_release_empty_chunks(p);
    EXPECT_EQ(p->chunk_count, 2u);
    EXPECT_EQ(conv_memory_live_blocks(), blocks - 1);
    EXPECT_EQ(p->free_list, 0u);
    EXPECT_EQ(pool_check(p), 0);
    uint8_t *next = (uint8_t *)pool_alloc(p);  // grows a new chunk
    EXPECT_EQ(p->chunk_count, 3u);
    EXPECT_EQ(next, p->chunks[2] + 8);
    EXPECT_EQ(pool_check(p), 0);

    // Packed with the first free slot in an earlier chunk: every chunk after it goes,
    // and the list ends at the last slot of the kept chunks.
    pool_clear(p);
    for (int i = 0; i < 50; i++) pool_alloc(p);
    pool_release_empty_chunks(p);
    EXPECT_EQ(p->chunk_count, 1u);
    EXPECT_EQ(pool_check(p), 0);
    int fresh = 0;
    while (p->chunk_count == 1) {
        pool_alloc(p);
        fresh++;
    }
    EXPECT_EQ(fresh, 102 - 50 + 1);

    // Packed and entirely free: no chunk is left.
    pool_clear(p);
    pool_iter_start(p, POOL_ITER_END);
    pool_release_empty_chunks(p);
    EXPECT_EQ(p->chunk_count, 0u);
    EXPECT_EQ(p->iter_chunk, 0u);
    EXPECT_EQ(pool_check(p), 0);

    // Unpacked: a middle chunk without a live slot goes; later chunks renumber, the
    // free list is rebuilt ascending, and an iterator follows its chunk.
    s.clear();
    for (int i = 0; i < 306; i++) s.push_back(pool_alloc(p));
    for (int i = 102; i < 204; i++) pool_free(p, s[i]);
    pool_free(p, s[5]);
    pool_iter_start(p, s[250]);
    pool_release_empty_chunks(p);
    EXPECT_EQ(p->chunk_count, 2u);
    EXPECT_EQ(pool_check(p), 0);
    EXPECT_EQ(pool_iter_next(p), s[250]);
    EXPECT_EQ(pool_index_of(p, s[204]), 102);
    EXPECT_EQ(pool_alloc(p), s[5]);
    std::vector<void *> live = forwards(p);
    ASSERT_EQ(live.size(), 102u + 102u);
    EXPECT_EQ(live[102], s[204]);
    // An iterator inside a released chunk is reset.
    for (int i = 0; i < 102; i++) pool_free(p, s[i]);
    pool_iter_start(p, s[40]);
    pool_release_empty_chunks(p);
    EXPECT_EQ(p->chunk_count, 1u);
    EXPECT_EQ(p->iter_chunk, 0u);
    EXPECT_EQ(pool_check(p), 0);
    EXPECT_EQ(forwards(p).size(), 102u);
    pool_destroy(p);
}

TEST_F(Pool, ClearThenAllocGivesFirstSlotZeroed) {
    pool *p = pool_create(24);
    for (int i = 0; i < 200; i++) std::memset(pool_alloc(p), 0xEE, 24);
    pool_iter_start(p, nullptr);
    pool_clear(p);
    EXPECT_EQ(p->iter_chunk, 0u);
    EXPECT_TRUE(p->flags & POOL_PACKED);
    EXPECT_EQ(pool_check(p), 0);
    auto *s = (uint8_t *)pool_alloc(p);
    EXPECT_EQ(s, p->chunks[0] + 8);
    for (int i = 0; i < 24; i++) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(forwards(p), std::vector<void *>{s});
    pool_destroy(p);
}

TEST_F(Pool, RecordsStayAligned) {
    struct node {
        uint16_t flags;
        double x, y;
        node *link;
    };
    pool *p = pool_create(sizeof(node));
    for (int i = 0; i < 300; i++) {
        void *s = pool_alloc(p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(node), 0u);
        auto *n = static_cast<node *>(s);
        n->x = i;
        n->link = n;
    }
    pool_destroy(p);
}

TEST_F(Pool, MisuseIsCaughtAndLeavesThePoolSound) {
    pool *p = pool_create(20);
    void *a = pool_alloc(p), *b = pool_alloc(p);
    pool_free(p, a);
    EXPECT_DEBUG_DEATH(pool_free(p, a), "already free");
    int outside = 0;
    EXPECT_DEBUG_DEATH(pool_free(p, &outside), "not a slot");
    EXPECT_DEBUG_DEATH(pool_free(p, (uint8_t *)b + 2), "not a slot");
    EXPECT_EQ(pool_check(p), 0);
    // Two allocations never share a slot.
    void *c = pool_alloc(p), *d = pool_alloc(p);
    EXPECT_NE(c, d);
    EXPECT_EQ(pool_check(p), 0);
    pool_destroy(p);
}

TEST_F(Pool, CheckerFindsDamage) {
    pool *p = pool_create(20);
    std::vector<uint8_t *> s;
    for (int i = 0; i < 110; i++) s.push_back((uint8_t *)pool_alloc(p));
    pool_free(p, s[3]);
    pool_free(p, s[4]);
    ASSERT_EQ(pool_check(p), 0);
    ::testing::internal::CaptureStderr();
    s[10][0] |= POOL_FREE_MARK;  // a free mark without a list entry
    EXPECT_GT(pool_check(p), 0);
    s[10][0] &= uint8_t(~POOL_FREE_MARK);
    uint8_t saved[4];
    std::memcpy(saved, s[4] + 1, 4);
    uint32_t self = p->free_list;  // s[4] is the head: make it link to itself
    uint8_t le[4] = {uint8_t(self), uint8_t(self >> 8), uint8_t(self >> 16), uint8_t(self >> 24)};
    std::memcpy(s[4] + 1, le, 4);
    EXPECT_GT(pool_check(p), 0);
    std::memcpy(s[4] + 1, saved, 4);
    p->chunks[1][0] = 7;  // a damaged header link
    EXPECT_GT(pool_check(p), 0);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("pool_check: "), std::string::npos);
    pool_relink(p);  // rebuilds the headers and the list from the marks
    EXPECT_EQ(pool_check(p), 0);
    pool_destroy(p);
}

// A chunk source of fixed frames, as paged memory supplies them.
namespace {
alignas(16) uint8_t frames[6][POOL_CHUNK_SIZE];
bool frame_taken[6];
int frames_out = 0;

void *take_frame() {
    for (int i = 0; i < 6; i++) {
        if (!frame_taken[i]) {
            frame_taken[i] = true;
            frames_out++;
            std::memset(frames[i], 0xCC, POOL_CHUNK_SIZE);  // frames are not zeroed
            return frames[i];
        }
    }
    raise_error_code(ERR_OUT_OF_MEMORY);
}

void give_back_frame(void *chunk) {
    int i = int((uint8_t(*)[POOL_CHUNK_SIZE])chunk - frames);
    ASSERT_TRUE(i >= 0 && i < 6 && frame_taken[i]);
    frame_taken[i] = false;
    frames_out--;
}

const pool_chunk_source frame_source = {take_frame, give_back_frame};
}  // namespace

TEST_F(Pool, ChunksFromAnotherSource) {
    pool *before = pool_create(20);  // keeps the default source
    pool_set_chunk_source(&frame_source);
    pool *p = pool_create(300);  // 6 slots a chunk
    pool_set_chunk_source(nullptr);
    uint32_t blocks = conv_memory_live_blocks();
    std::vector<void *> s;
    for (int i = 0; i < 36; i++) s.push_back(pool_alloc(p));
    EXPECT_EQ(frames_out, 6);
    EXPECT_EQ(conv_memory_live_blocks(), blocks + 2);  // the two tables, no chunk
    EXPECT_EQ(catch_error_code([&] { pool_alloc(p); }), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(p->chunk_count, 6u);
    EXPECT_EQ(pool_check(p), 0);
    for (int i = 0; i < 12; i++) pool_free(p, s[i]);
    pool_release_empty_chunks(p);
    EXPECT_EQ(frames_out, 4);

    // Paged memory writes chunks out with their first 8 bytes overwritten and puts
    // them back into other frames; relinking makes the pool whole again.
    std::vector<void *> live = forwards(p);
    std::vector<std::vector<uint8_t>> copies;
    for (uint32_t n = 0; n < p->chunk_count; n++) {
        copies.emplace_back(p->chunks[n], p->chunks[n] + POOL_CHUNK_SIZE);
        std::memset(p->chunks[n], 0x5A, 8);
    }
    for (uint32_t n = 0; n < p->chunk_count; n++) give_back_frame(p->chunks[n]);
    p->chunk_count = 0;
    p->free_list = 0;
    for (auto &copy : copies) {
        auto *frame = static_cast<uint8_t *>(take_frame());
        std::memcpy(frame, copy.data(), POOL_CHUNK_SIZE);
        pool_append_chunk(p, frame);
    }
    pool_relink(p);
    EXPECT_EQ(pool_check(p), 0);
    EXPECT_EQ(forwards(p).size(), live.size());
    EXPECT_TRUE(p->flags & POOL_PACKED);
    pool_destroy(p);
    EXPECT_EQ(frames_out, 0);
    pool_destroy(before);
}

// Random operations against a reference set; the checker runs after every step.
class PoolRandom : public Pool, public ::testing::WithParamInterface<unsigned> {};

TEST_P(PoolRandom, MatchesReferenceSet) {
    const unsigned slot_size = GetParam();
    std::mt19937 rng(20240601u + slot_size);
    pool *p = pool_create(slot_size);
    std::map<void *, uint32_t> live;  // slot -> tag
    uint32_t next_tag = 1;
    auto expected_order = [&] {
        std::vector<std::pair<int32_t, void *>> v;
        for (auto &[s, t] : live) v.emplace_back(pool_index_of(p, s), s);
        std::sort(v.begin(), v.end());
        std::vector<void *> out;
        for (auto &e : v) out.push_back(e.second);
        return out;
    };
    auto random_live = [&] {
        auto it = live.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
        return it->first;
    };
    std::uniform_int_distribution<int> op(0, 999);
    for (int step = 0; step < 12000; step++) {
        int r = op(rng);
        size_t cap = 2500;
        if (r < 470 && live.size() < cap) {
            void *s = pool_alloc(p);
            ASSERT_EQ(live.count(s), 0u) << "slot handed out twice";
            for (unsigned i = 0; i < slot_size; i++) ASSERT_EQ(((uint8_t *)s)[i], 0);
            put_tag(s, next_tag);
            live[s] = next_tag++;
        } else if (r < 900 && !live.empty()) {
            void *s = random_live();
            pool_free(p, s);
            live.erase(s);
        } else if (r < 930) {
            std::map<void *, uint32_t> moved;
            pool_compact(p, [&](void *dst, const void *src) {
                ASSERT_EQ(live.count(dst), 0u) << "moved onto a live record";
                auto it = live.find(const_cast<void *>(src));
                ASSERT_NE(it, live.end()) << "moved a free slot";
                std::memcpy(dst, src, slot_size);
                live[dst] = it->second;
                live.erase(it);
            });
            EXPECT_TRUE(p->flags & POOL_PACKED);
            // Packed: the live records hold the running indexes 0 .. count - 1.
            for (auto &[s, t] : live) ASSERT_LT(pool_index_of(p, s), int32_t(live.size()));
        } else if (r < 955) {
            pool_release_empty_chunks(p);
            for (uint32_t n = 0; n < p->chunk_count; n++) {
                ASSERT_FALSE(pool_chunk_is_free(p, p->chunks[n])) << "chunk " << n << " kept";
            }
        } else if (r < 975) {
            ASSERT_EQ(forwards(p), expected_order());
        } else if (r < 995) {
            ASSERT_EQ(backwards(p), expected_order());
        } else if (r < 998 && !live.empty()) {
            // From a live slot: next gives it and then every later one.
            void *from = random_live();
            std::vector<void *> order = expected_order();
            auto at = std::find(order.begin(), order.end(), from);
            pool_iter_start(p, from);
            std::vector<void *> got;
            while (void *s = pool_iter_next(p)) got.push_back(s);
            ASSERT_EQ(got, std::vector<void *>(at, order.end()));
            pool_iter_start(p, from);
            ASSERT_EQ(pool_iter_prev(p), at == order.begin() ? nullptr : *(at - 1));
        } else if (r == 998) {
            pool_clear(p);
            live.clear();
        } else {
            for (auto &[s, t] : live) ASSERT_EQ(pool_element_at(p, pool_index_of(p, s)), s);
        }
        ASSERT_EQ(pool_check(p), 0) << "after step " << step << ", operation " << r;
        if (step % 500 == 0) {
            for (auto &[s, t] : live) ASSERT_EQ(tag_of(s), t);
        }
    }
    for (auto &[s, t] : live) ASSERT_EQ(tag_of(s), t);
    EXPECT_EQ(forwards(p), expected_order());
    pool_destroy(p);
}

INSTANTIATE_TEST_SUITE_P(SlotSizes, PoolRandom, ::testing::Values(6u, 7u, 20u, 48u, 682u));

TEST_F(Pool, InjectedFailuresRaiseOneAndKeepThePoolSound) {
    int failures = 0;
    for (uint32_t n = 1;; n++) {
        pool *p = nullptr;
        std::vector<void *> held;
        conv_memory_fail_nth_allocation(n);
        int code = catch_error_code([&] {
            p = pool_create(20);
            for (int i = 0; i < 700; i++) {
                held.push_back(pool_alloc(p));
                if (i % 3 == 0) {
                    pool_free(p, held.back());
                    held.pop_back();
                }
                if (i == 400) {
                    pool_compact(p, [&](void *dst, const void *src) {
                        std::memcpy(dst, src, 20);
                        *std::find(held.begin(), held.end(), src) = dst;
                    });
                    pool_release_empty_chunks(p);
                }
            }
            pool_grow(p);
        });
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        if (!fired) {
            EXPECT_EQ(code, NO_ERROR_RAISED);
            pool_destroy(p);
            break;
        }
        failures++;
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY) << "failing allocation " << n;
        if (p) {
            EXPECT_EQ(pool_check(p), 0) << "failing allocation " << n;
            std::vector<void *> expect = held;
            std::sort(expect.begin(), expect.end(),
                      [&](void *a, void *b) { return pool_index_of(p, a) < pool_index_of(p, b); });
            EXPECT_EQ(forwards(p), expect) << "failing allocation " << n;
            void *more = pool_alloc(p);  // the pool still works
            EXPECT_NE(more, nullptr);
        }
        pool_destroy(p);
        EXPECT_EQ(conv_memory_live_blocks(), 0u) << "failing allocation " << n;
    }
    EXPECT_GE(failures, 6);  // descriptor, tables and chunks
}

TEST_F(Pool, ExhaustedBudgetRaisesOneFromAlloc) {
    ASSERT_TRUE(conv_memory_set_budget(16 * 1024));
    pool *p = pool_create(100);
    std::vector<void *> held;
    int code = catch_error_code([&] {
        for (;;) held.push_back(pool_alloc(p));
    });
    EXPECT_EQ(code, ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool_check(p), 0);
    // 16 KB hold 7 chunks of 2048 bytes (and headers, the descriptor, the tables).
    EXPECT_EQ(p->chunk_count, 7u);
    EXPECT_EQ(held.size(), 7u * 20);
    pool_destroy(p);
}
