// Out of memory in the middle of every operation (a memory block or a frame of
// the paged memory that is not there), and damaged files at random: the raised
// code is right, the model stays sound, nothing crashes.
#include <gtest/gtest.h>

#include <random>

#include "lib/error.h"
#include "model/model_file.h"
#include "model/topology.h"
#include "platform/conv_memory.h"
#include "lib/paged_memory.h"
#include "tests/model/model_fixture.h"
#include "tests/support/paged_model.h"

namespace {

// Blocks per 2048-byte chunk of the block pool, edges per chunk of the edge pool.
constexpr int BLOCKS_PER_CHUNK = 2040 / sizeof(editor_block);
constexpr int EDGES_PER_CHUNK = 2040 / sizeof(editor_edge);

TEST(ModelFaults, ClosingALoopWithoutMemoryForItsBlockTakesTheEdgeOutAgain) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 4, 0), c = fx_vertex(m, 0, 3);
    fx_edge(m, a, b);
    fx_edge(m, b, c);
    for (int i = 0; m->block_count < BLOCKS_PER_CHUNK; i++) fx_vertex(m, 10.0f + i, 10.0f);
    ASSERT_EQ(model_check(m), 0);
    // The block pool is full: the record the loop needs takes a new chunk, and
    // no frame is left for it.
    int code;
    {
        paged_frames_held held;
        code = catch_error_code([&] { fx_edge(m, c, a); });
    }
    EXPECT_EQ(code, ERR_OUT_OF_MEMORY);
    EXPECT_EQ(m->edge_count, 2);
    EXPECT_EQ(m->block_count, BLOCKS_PER_CHUNK);
    EXPECT_EQ(model_check(m), 0);
    fx_edge(m, c, a);  // with memory it works
    EXPECT_EQ(model_check(m), 0);
}

TEST(ModelFaults, SplittingWithoutMemoryForTheSecondPieceFreesTheNewVertex) {
    fx_model f;
    model_state *m = f.get();
    int32_t prev = fx_vertex(m, 0, 0, -1, 1.0f);
    int32_t first = -1;
    for (int i = 1; m->edge_count < EDGES_PER_CHUNK; i++) {
        int32_t v = fx_vertex(m, static_cast<float>(i), 0, -1, 1.0f);
        int32_t e = fx_edge(m, prev, v);
        if (first < 0) first = e;
        prev = v;
    }
    ASSERT_EQ(model_check(m), 0);
    const uint16_t vertices = m->vertex_count;
    int32_t v = new_vertex_record(m, 0.5f, 0.0f);
    int code;
    {
        paged_frames_held held;  // the second piece's edge needs a new chunk
        code = catch_error_code([&] { insert_vertex_in_edge(m, first, v); });
    }
    EXPECT_EQ(code, ERR_OUT_OF_MEMORY);
    EXPECT_EQ(m->vertex_count, vertices);
    EXPECT_EQ(m->edge_count, EDGES_PER_CHUNK);
    EXPECT_EQ(model_check(m), 0);
}

TEST(ModelFaults, WriteAndReadFailingAtEveryAllocation) {
    fx_model f;
    model_state *m = f.get();
    fx_meshed_square(m, 0.1f, 0.3f, 1.0f);
    for (int i = 0; i < 100; i++) fx_vertex(m, 5.0f + i, 5.0f);
    ASSERT_EQ(model_check(m), 0);
    m->file_name = fx_temp_path("faults.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);

    int failures = 0;
    for (uint32_t n = 1;; n++) {
        m->model_dirty = DIRTY_ALL;
        conv_memory_fail_nth_allocation(n);
        int r = write_model_file(m);
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        ASSERT_EQ(model_check(m), 0) << n;
        if (!fired) {
            ASSERT_EQ(r, 0);
            break;
        }
        failures++;
        EXPECT_EQ(r, -1) << n;
        EXPECT_EQ(f.messages.back(), "!Out of memory") << n;
        EXPECT_EQ(m->model_dirty, DIRTY_ALL);
        std::vector<uint8_t> now = fx_read_bytes(m->file_name);
        ASSERT_EQ(now.size(), good.size()) << n;
    }
    EXPECT_GT(failures, 0);

    failures = 0;
    for (uint32_t n = 1;; n++) {
        fx_model g;
        g->file_name = m->file_name;
        conv_memory_fail_nth_allocation(n);
        int r = -2;
        int code = catch_error_code([&] { r = read_model_file(g.get()); });
        bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        ASSERT_EQ(model_check(g.get()), 0) << n;
        if (!fired) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(g->node_total, 9);
            break;
        }
        failures++;
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY) << n;
    }
    EXPECT_GT(failures, 0);
}

// The same with the frames of the paged memory: the writer's work pools and
// the reader's model and stored meshes take frames; with too few the write
// leaves the old file, the read leaves nothing behind.
TEST(ModelFaults, WriteAndReadOutOfFramesAtEveryFrame) {
    fx_model f;
    model_state *m = f.get();
    fx_meshed_square(m, 0.1f, 0.3f, 1.0f);
    for (int i = 0; i < 200; i++) fx_vertex(m, 5.0f + i, 5.0f);
    m->file_name = fx_temp_path("frames.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
    const int pages = paged_pages_in_use();

    int failures = 0;
    for (uint32_t spare = 0;; spare++) {
        m->model_dirty = DIRTY_ALL;
        int r;
        {
            paged_frames_held held(spare);
            r = write_model_file(m);
        }
        ASSERT_EQ(model_check(m), 0) << spare;
        ASSERT_EQ(paged_pages_in_use(), pages) << spare;
        if (r == 0) break;
        failures++;
        EXPECT_EQ(f.messages.back(), "!Out of memory") << spare;
        EXPECT_EQ(fx_read_bytes(m->file_name).size(), good.size()) << spare;
    }
    EXPECT_GT(failures, 0);

    failures = 0;
    for (uint32_t spare = 0;; spare++) {
        fx_model g;
        g->file_name = m->file_name;
        int r = -2, code;
        {
            paged_frames_held held(spare);
            code = catch_error_code([&] { r = read_model_file(g.get()); });
        }
        ASSERT_EQ(model_check(g.get()), 0) << spare;
        ASSERT_EQ(paged_memory_check(), 0) << spare;
        if (code == NO_ERROR_RAISED) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(g->node_total, 9);
            EXPECT_EQ(paged_pages_in_use(), 2 * pages);
            break;
        }
        failures++;
        EXPECT_EQ(code, ERR_OUT_OF_MEMORY) << spare;
        EXPECT_EQ(paged_pages_in_use(), pages) << spare;
    }
    EXPECT_GT(failures, 5);
}

TEST(ModelFaults, RandomlyDamagedFilesNeverCrashTheReader) {
    fx_model f;
    model_state *m = f.get();
    fx_meshed_square(m, 0.1f, 0.3f, 1.0f);
    int32_t a = fx_vertex(m, 5, 0), b = fx_vertex(m, 7, 0), c = fx_vertex(m, 6, 2);
    fx_edge(m, a, b);
    fx_edge(m, b, c, 0.8);
    fx_edge(m, c, a);
    m->file_name = fx_temp_path("fuzz.mod");
    ASSERT_EQ(write_model_file(m), 0);
    const std::vector<uint8_t> good = fx_read_bytes(m->file_name);
    std::mt19937 rng(7);
    int accepted = 0;
    for (int round = 0; round < 5000; round++) {
        std::vector<uint8_t> bytes = good;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; i++) {
            size_t at = 10 + rng() % (bytes.size() - 10);
            bytes[at] = static_cast<uint8_t>(rng());
        }
        std::string path = fx_temp_path("fuzz_case.mod");
        fx_write_bytes(path, bytes);
        fx_model g;
        g->file_name = path;
        int r = -2;
        int code = catch_error_code([&] { r = read_model_file(g.get()); });
        ASSERT_EQ(code, NO_ERROR_RAISED) << round;  // the budget suffices for any such file
        if (r == 0) accepted++;
    }
    EXPECT_GT(accepted, 0);  // changes to coordinates and spacings are still models
}

}  // namespace
