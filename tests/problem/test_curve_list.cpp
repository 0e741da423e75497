// Chunk nodes and their cursors; curve point lists and the curve chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lib/error.h"
#include "lib/pool.h"
#include "problem/chunk.h"
#include "problem/curve.h"

namespace {

// Owns the node pool of one test. The destructor gives it back even when a failed ASSERT leaves
// the test early.
struct node_pool {
    pool *p = pool_create(CHUNK_NODE_SIZE);
    ~node_pool() { pool_destroy(p); }
};

// Number of nodes from link to the chain's end.
int chain_length(pool *p, chunk_link link) {
    // Follows the raw node links, so chunks linked behind the first one are counted too: three
    // nodes of one chunk and one of the next give 4.
    int n = 0;
    for (; link != 0; link = chunk_node_next(p, link)) n++;
    return n;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The step of 7 is odd, so the bytes repeat only after 256 of them; data copied to the wrong
    // place or a node read twice shows up in a comparison.
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 7);
    return v;
}

// The list's checker finds nothing.
void expect_list_sound(const point_list &l) { EXPECT_EQ(curve_list_check(l), 0); }

}  // namespace

TEST(ChunkNodes, NodeCountsAndLayoutConstants) {
    EXPECT_EQ(CHUNK_FIRST_CAPACITY, 22);
    EXPECT_EQ(CHUNK_NEXT_CAPACITY, 26);
    struct row {
        int bytes, nodes;
    } rows[] = {{0, 1}, {1, 1}, {22, 1}, {23, 2}, {48, 2}, {49, 3}, {74, 3}, {75, 4}, {398, 16}};
    // The first node holds 22 bytes and each further one 26: 48 = 22 + 26 still fits two nodes, 49
    // needs a third. For 398, the 376 bytes past the first node take 15 more, 16 in all. Zero
    // bytes still take a node.
    for (const row &r : rows) EXPECT_EQ(chunk_node_count(r.bytes), r.nodes) << r.bytes;
}

TEST(ChunkNodes, CursorWritesAndReadsAcrossNodes) {
    node_pool np;
    for (int n : {0, 1, 22, 23, 48, 49, 200}) {
        chunk_link first = new_chunk_node(np.p, 1);
        // The size word counts the data and the two bytes of the tag, hence n + 2.
        chunk_node_set_header(np.p, first, int16_t(n + 2), 99);
        std::vector<uint8_t> data = pattern(size_t(n), uint8_t(n));
        // Position 0 stands for the start of the chunk's data. After a write the position is an
        // offset within the node, which is why it can be compared with CHUNK_NODE_NEXT_DATA and
        // CHUNK_NODE_SIZE below.
        chunk_cursor w = {first, 0};
        chunk_write_bytes(np.p, data.data(), data.size(), w);
        // Only the first node was made by hand; the write itself has to append the others, and no
        // more of them than the data needs.
        EXPECT_EQ(chain_length(np.p, first), chunk_node_count(n)) << n;
        if (n == 23) {  // the second node holds exactly one byte, right at its data start
            EXPECT_EQ(w.position, CHUNK_NODE_NEXT_DATA + 1);
            EXPECT_EQ(chunk_node_bytes(np.p, w.node)[CHUNK_NODE_NEXT_DATA], data[22]);
        }
        // A node filled to its last byte gets no successor yet: the cursor rests at the node's end
        // and the chain is still one node long.
        if (n == 22) {
            EXPECT_EQ(w.position, CHUNK_NODE_SIZE);
        }
        std::vector<uint8_t> back(static_cast<size_t>(n));
        chunk_cursor r = {first, 0};
        chunk_read_bytes(np.p, back.data(), back.size(), r);
        EXPECT_EQ(back, data) << n;
        EXPECT_EQ(chunk_node_size(np.p, first), n + 2);
        EXPECT_EQ(chunk_node_tag(np.p, first), 99);
        chunk_free_chain(np.p, first);
    }
    EXPECT_EQ(pool_check(np.p), 0);
}

TEST(ChunkNodes, ReadingPastTheChunkIsInvalidData) {
    node_pool np;
    chunk_link a = new_chunk_node(np.p, 1);
    chunk_link b = new_chunk_node(np.p, 1);
    // b is made as a first node, so it is a chunk of its own and not a continuation of a. A read
    // that merely followed the links would run on into its bytes.
    chunk_node_set_next(np.p, a, b);
    uint8_t buf[30];
    chunk_cursor c = {a, 0};
    chunk_read_bytes(np.p, buf, 22, c);  // the whole first node
    EXPECT_EQ(catch_error_code([&] { chunk_read_bytes(np.p, buf, 1, c); }), ERR_INVALID_DATA);
    chunk_cursor d = {b, 0};
    // Here the chain ends as well: 22 bytes come from the node and the 23rd has no node to come
    // from.
    EXPECT_EQ(catch_error_code([&] { chunk_read_bytes(np.p, buf, 23, d); }), ERR_INVALID_DATA);
    chunk_cursor none = {0, 0};
    EXPECT_EQ(catch_error_code([&] { chunk_read_bytes(np.p, buf, 1, none); }), ERR_INVALID_DATA);
}

TEST(ChunkNodes, GrowingAChunkKeepsTheNextChunkLinked) {
    node_pool np;
    chunk_link a = new_chunk_node(np.p, 1);
    chunk_link b = new_chunk_node(np.p, 1);
    chunk_node_set_next(np.p, a, b);
    // 60 bytes are 22 + 26 + 12, so a needs two more nodes. They have to go in between a and b;
    // behind b they would leave b in the middle of a's data.
    std::vector<uint8_t> data = pattern(60, 3);
    chunk_cursor w = {a, 0};
    chunk_write_bytes(np.p, data.data(), data.size(), w);
    EXPECT_EQ(chunk_after(np.p, a), b);
    EXPECT_EQ(chain_length(np.p, a), 4);  // three nodes for a, then b
    // Rewriting in place follows the existing continuations.
    std::vector<uint8_t> other = pattern(60, 50);
    chunk_cursor w2 = {a, 0};
    chunk_write_bytes(np.p, other.data(), other.size(), w2);
    EXPECT_EQ(chain_length(np.p, a), 4);
    std::vector<uint8_t> back(60);
    chunk_cursor r = {a, 0};
    chunk_read_bytes(np.p, back.data(), back.size(), r);
    EXPECT_EQ(back, other);
}

TEST(CurveList, SetDeleteFindAndLinks) {
    point_list l;
    curve_list_init(l);
    // The result is the index of the point in order of x. Setting 2, 1, 4, 3 gives 0, 0, 2, 2,
    // since x = 3 goes in before x = 4 and moves it to index 3.
    EXPECT_EQ(curve_set_point(l, 2.0f, 20.0f), 0);
    EXPECT_EQ(curve_set_point(l, 1.0f, 10.0f), 0);  // before the first
    EXPECT_EQ(curve_set_point(l, 4.0f, 40.0f), 2);  // at the end
    EXPECT_EQ(curve_set_point(l, 3.0f, 30.0f), 2);  // in between
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.modified, 1);
    expect_list_sound(l);
    // The same x replaces y and keeps the count.
    EXPECT_EQ(curve_set_point(l, 3.0f, 33.0f), 2);
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(curve_point_get(l, curve_point_at(l, 2)).y, 33.0f);
    // Near equality finds, relative to the x asked for.
    EXPECT_EQ(curve_find_point(l, 3.00002), 2);
    // An error of 0.00002 at x = 3 is about 7e-6 of x and counts as equal; 0.0001 is about 3e-5 of
    // x and does not.
    EXPECT_EQ(curve_find_point(l, 3.0001), -1);
    EXPECT_EQ(curve_find_point(l, 0.0), -1);
    EXPECT_EQ(curve_point_at(l, 4), 0u);
    EXPECT_EQ(curve_point_at(l, -1), 0u);
    // Deleting the first makes the next one first; out of range does nothing.
    curve_delete_point(l, 0);
    curve_delete_point(l, 7);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(curve_point_get(l, l.first).x, 2.0f);
    expect_list_sound(l);
    // The points left are x = 2, 3, 4. Index 2 removes the last one, then index 0 is deleted twice
    // because the remaining point moves up to it.
    curve_delete_point(l, 2);
    curve_delete_point(l, 0);
    curve_delete_point(l, 0);
    EXPECT_EQ(l.count, 0);
    expect_list_sound(l);
    curve_free_points(l);
}

TEST(CurveList, EvaluationFollowsTheFit) {
    point_list l;
    curve_list_init(l);
    l.constant = 7.5f;
    EXPECT_EQ(curve_value(l, 3.0), 7.5);  // an empty list has its constant
    EXPECT_EQ(curve_find_segment(l, 1.0), 0u);
    curve_set_point(l, 1.0f, 5.0f);
    for (double x : {-10.0, 1.0, 50.0}) EXPECT_EQ(curve_value(l, x), 5.0);
    curve_set_point(l, 3.0f, 9.0f);
    // The slope is (9 - 5) / (3 - 1) = 2, so x = -1 gives 5 - 2 * 2 = 1 and x = 10 gives 9 + 2 * 7
    // = 23.
    EXPECT_DOUBLE_EQ(curve_value(l, -1.0), 1.0);  // the line through both, beyond both ends
    EXPECT_DOUBLE_EQ(curve_value(l, 10.0), 23.0);
    curve_set_point(l, 4.0f, 8.0f);
    curve_set_point(l, 6.0f, 12.0f);
    std::vector<curve_segment> s = curve_list_segments(l);
    EXPECT_EQ(curve_find_segment(l, 0.5), CURVE_BEFORE_FIRST);
    // A segment begins at its own point, so x = 3 belongs to the point at 3 and not to the segment
    // that ends there. Past the last point the last link is returned.
    EXPECT_EQ(curve_find_segment(l, 3.0), curve_point_at(l, 1));
    EXPECT_EQ(curve_find_segment(l, 5.9), curve_point_at(l, 2));
    EXPECT_EQ(curve_find_segment(l, 99.0), curve_point_at(l, 3));
    for (double x = -2.0; x < 9.0; x += 0.37) {
        // List and segment array are compared without a tolerance, so both evaluations must round
        // alike. The sweep also covers x below the first point at 1 and above the last at 6.
        EXPECT_EQ(curve_value(l, x), curve_segments_value(s, x)) << x;
        curve_link seg = curve_find_segment(l, x);
        EXPECT_EQ(curve_value(l, x, seg), curve_value(l, x)) << x;
    }
    curve_free_points(l);
}

TEST(CurveList, ValueRangeMatchesDenseSampling) {
    std::mt19937 rng(7);
    // A step of at least 0.1 keeps x increasing, so each point is appended and none replaces
    // another.
    std::uniform_real_distribution<float> step(0.1f, 3.0f), value(-50.0f, 50.0f);
    for (int trial = 0; trial < 60; trial++) {
        point_list l;
        curve_list_init(l);
        float x = value(rng);
        int n = 1 + trial % 9;
        for (int i = 0; i < n; i++) {
            curve_set_point(l, x, value(rng));
            x += step(rng);
        }
        // After the loop x is already one step past the last point, so the window reaches beyond
        // the curve on both sides.
        double a = curve_point_get(l, l.first).x - 2.0, b = x + 1.0;
        if (trial % 3 == 1) a += 3.0;  // a window that starts inside the curve
        double lo, hi;
        curve_value_range(l, a, b, &lo, &hi);
        double slo = INFINITY, shi = -INFINITY;
        for (int k = 0; k <= 20000; k++) {
            double v = curve_value(l, a + (b - a) * k / 20000.0);
            slo = std::min(slo, v);
            shi = std::max(shi, v);
        }
        // The range must enclose the samples almost exactly. The other way the bound is looser, a
        // thousandth of the span, because sampling can miss the true peak by a little.
        double tol = 1e-6 * (std::fabs(slo) + std::fabs(shi) + 1.0);
        EXPECT_LE(lo, slo + tol) << trial;
        EXPECT_GE(hi, shi - tol) << trial;
        EXPECT_GE(lo, slo - 1e-3 * (shi - slo + 1)) << trial;  // no more than the curve reaches
        EXPECT_LE(hi, shi + 1e-3 * (shi - slo + 1)) << trial;
        curve_free_points(l);
    }
}

TEST(CurveList, ValueRangeTakesOnlyPointsInsideTheWindow) {
    point_list l;
    curve_list_init(l);
    curve_set_point(l, 0.0f, 100.0f);
    curve_set_point(l, 10.0f, 0.0f);
    double lo, hi;
    // Both points lie outside the window, so their 100 and 0 must not enter; the limits come from
    // the curve at the window's ends, 100 - 10 * 5 and 100 - 10 * 6.
    curve_value_range(l, 5.0, 6.0, &lo, &hi);  // the straight segment from 50 down to 40
    EXPECT_DOUBLE_EQ(hi, 50.0);
    EXPECT_DOUBLE_EQ(lo, 40.0);
    curve_free_points(l);
}

TEST(CurveList, PointLimit) {
    point_list l;
    curve_list_init(l);
    for (int i = 0; i < CURVE_MAX_POINTS; i++) ASSERT_EQ(curve_set_point(l, float(i), float(i % 7)), i);
    EXPECT_EQ(curve_set_point(l, -1.0f, 0.0f), -1);
    EXPECT_EQ(l.count, CURVE_MAX_POINTS);
    EXPECT_EQ(curve_set_point(l, 5.0f, 3.0f), 5);  // replacing a y is still allowed
    // The list is full, but x = 5 exists and could be replaced, so it is the NaN that is refused
    // here and not the count.
    EXPECT_EQ(curve_set_point(l, 5.0f, NAN), -1);  // a value that is no number never enters
    EXPECT_EQ(curve_set_point(l, INFINITY, 1.0f), -1);
    curve_free_points(l);
}

TEST(CurveChunk, StoreAndLoadRoundTripExactly) {
    node_pool np;
    point_list l;
    curve_list_init(l);
    for (float x : {0.0f, 0.4f, 0.9f, 1.3f, 1.7f, 2.2f}) curve_set_point(l, x, x * x * 1000.0f);
    l.view[0] = -1;
    l.view[1] = -2;
    l.view[2] = 3;
    l.view[3] = 4;
    chunk_link first = new_chunk_node(np.p, 1);
    chunk_node_set_header(np.p, first, int16_t(curve_chunk_size(l.count)), 0xC000);
    chunk_cursor w = {first, 0};
    store_curve_chunk(l, np.p, w);
    // The size is 2 for the tag, 2 for n, 16 for the four view floats and 20 for each of the six
    // segments: 2 + 18 + 120 = 140.
    EXPECT_EQ(curve_chunk_size(l.count), 140);
    EXPECT_EQ(chain_length(np.p, first), chunk_node_count(140 - 2));
    // The data bytes, field by field.
    std::vector<uint8_t> data(138);
    chunk_cursor r = {first, 0};
    chunk_read_bytes(np.p, data.data(), data.size(), r);
    EXPECT_EQ(data[0] | data[1] << 8, 6);
    float f;
    // The view floats begin at byte 2, right after n, so view[2] is 8 bytes further on.
    std::memcpy(&f, &data[2 + 8], 4);
    EXPECT_EQ(f, 3.0f);
    std::memcpy(&f, &data[18 + 20 * 5 + 4], 4);  // the last point's y
    EXPECT_EQ(f, 2.2f * 2.2f * 1000.0f);

    point_list back;
    curve_list_init(back);
    // Set beforehand so that the 0 expected after loading shows that the load resets the flags.
    back.view_flags = 3;
    chunk_cursor rc = {first, 0};
    load_curve_chunk(back, np.p, rc);
    EXPECT_EQ(back.count, 6);
    EXPECT_EQ(back.modified, 0);
    EXPECT_EQ(back.view_flags, 0);
    EXPECT_EQ(back.view[2], 3.0f);
    std::vector<curve_segment> a = curve_list_segments(l), b = curve_list_segments(back);
    ASSERT_EQ(a.size(), b.size());
    // Comparing the bits covers the coefficients as well as x and y: a load that fitted the curve
    // anew could differ in the last digits.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]), 0);
    for (double x = -1; x < 4; x += 0.1) EXPECT_EQ(curve_value(l, x), curve_value(back, x));
    expect_list_sound(back);
    curve_free_points(l);
    curve_free_points(back);
}

TEST(CurveChunk, DamagedChunksAreInvalidAndLeaveAnEmptyList) {
    node_pool np;
    // Builds a curve chunk whose size word, n and segments are given separately, so that they can
    // contradict one another. The view is left at zero, and each segment is valid apart from its
    // x.
    auto chunk = [&](int size_word, int n, std::vector<float> xs) {
        chunk_link first = new_chunk_node(np.p, 1);
        chunk_node_set_header(np.p, first, int16_t(size_word), 0xC000);
        chunk_cursor w = {first, 0};
        uint8_t header[18] = {uint8_t(n & 0xFF), uint8_t((n >> 8) & 0xFF)};
        chunk_write_bytes(np.p, header, 18, w);
        for (float x : xs) {
            float seg[5] = {x, 1, 0, 0, 0};
            chunk_write_bytes(np.p, seg, 20, w);
        }
        return first;
    };
    // Two segments make a size of 2 + 18 + 40 = 60. With that size n = 3 would need 80 and n = 1
    // only 40, so each must be refused; the x cases have a matching n and fail on the values
    // alone.
    struct row {
        const char *what;
        chunk_link first;
    } rows[] = {
        {"n above the size", chunk(60, 3, {1, 2})},
        {"n below the size", chunk(60, 1, {1, 2})},
        {"negative n", chunk(20, -1, {})},
        {"x not increasing", chunk(60, 2, {2, 2})},
        {"x NaN", chunk(40, 1, {NAN})},
    };
    for (const row &r : rows) {
        point_list l;
        curve_list_init(l);
        curve_set_point(l, 1.0f, 1.0f);  // old points go
        chunk_cursor c = {r.first, 0};
        EXPECT_EQ(catch_error_code([&] { load_curve_chunk(l, np.p, c); }), ERR_INVALID_DATA)
            << r.what;
        EXPECT_EQ(l.count, 0) << r.what;
        // The failed load has already released the old points, so the loop has nothing left to
        // free.
        EXPECT_EQ(l.points, nullptr) << r.what;
    }
}

TEST(CurveList, CheckerFindsBrokenRings) {
    point_list l;
    curve_list_init(l);
    for (float x : {1.0f, 2.0f, 3.0f}) curve_set_point(l, x, x);
    EXPECT_EQ(curve_list_check(l), 0);
    curve_link second = curve_point_at(l, 1);
    curve_segment g = curve_point_get(l, second);
    g.x = 5.0f;  // out of order
    // curve_point_put stores the segment where it stands and does not sort, which is how x = 5
    // gets between 1 and 3.
    curve_point_put(l, second, g);
    EXPECT_GT(curve_list_check(l), 0);
    g.x = 2.0f;
    curve_point_put(l, second, g);
    l.count = 2;  // the ring is longer than the count
    EXPECT_GT(curve_list_check(l), 0);
    // With the count put back the checker must be content again, which shows that the finding came
    // from this damage alone.
    l.count = 3;
    EXPECT_EQ(curve_list_check(l), 0);
    curve_free_points(l);
}
