// The nodes along the model edges: their store form and their loading from
// the mesh section. Built for both value types.
#include <gtest/gtest.h>

#include <vector>

#include "lib/error.h"
#include "solvers/common/edge_nodes.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

TEST(EdgeNodes, AStoredRecordTakesElevenValuesAndTwoRowCounts) {
    EXPECT_EQ(EDGE_NODE_BYTES, sizeof(solver_value) == 4 ? 48 : 92);
    work_store ws;
    ASSERT_TRUE(work_store_create(&ws, 10 * EDGE_NODE_BYTES));
    std::vector<edge_node> nodes(3);
    for (int i = 0; i < 3; i++) {
        edge_node &n = nodes[i];
        solver_value base = static_cast<solver_value>(i * 100);
        n = {base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7,
             {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 9)},
             base + 8, base + 9, base + 10, base + 11};
    }
    edge_nodes_write(&ws, nodes.data(), 3);
    EXPECT_EQ(work_store_tell(&ws), 3 * EDGE_NODE_BYTES);
    std::vector<edge_node> back(3);
    ASSERT_EQ(work_store_seek(&ws, 0, 0), 0);
    edge_nodes_read(&ws, back.data(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(back[i].block_diagonal, nodes[i].block_diagonal);
        EXPECT_EQ(back[i].chain_link, nodes[i].chain_link);
        EXPECT_EQ(back[i].rows[1], nodes[i].rows[1]);
        EXPECT_EQ(back[i].chain_diagonal, nodes[i].chain_diagonal);
        EXPECT_EQ(back[i].product, nodes[i].product);
    }
    EXPECT_EQ(catch_error_code([&] { edge_nodes_read(&ws, back.data(), 1); }), ERR_UNKNOWN);
    work_store_destroy(&ws);
}

TEST(EdgeNodes, PresentEdgesGetTheirNodesWithPrescribedValuesAndAbsentOnesAreSkipped) {
    temp_dir dir("karvo-edge-nodes");
    // Two cells; only the left one has a material. Its bottom edge carries a
    // law; the right cell's edges have 3 nodes each, the left ones 2, and the
    // left cell's top edge none.
    fx_model m = fx_grid(2, 1, 0, 0, 2);
    m.labels = {"Body", "Air", "Ground"};
    m.faces[1].label = 1;
    m.edges[0].label = 2;
    for (int e : {1, 3, 6}) m.edges[e].nodes = 3;
    m.edges[2].nodes = 0;
    fx_model_file file = fx_model_bytes(m);
    fx_write(dir.path + "/m.mod", file.bytes);
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}, {"Air", {}}};
    d.edges = {{"Ground", {fx_law(10, 3, 0)}}};
    fx_write(dir.path + "/p.des", fx_data_bytes(d));

    solver_state s;
    s.problem.data_path = dir.path + "/p.des";
    s.problem.library_path = dir.path + "/";
    xfile f = xfopen((dir.path + "/m.mod").c_str(), "rb");
    ASSERT_EQ(fx_fatal_text([&] {
                  read_model(&s, f);
                  read_physical_data(&s);
                  resolve_label_flags(&s);
                  check_mesh_and_conditions(&s);
              }),
              "");
    ASSERT_TRUE(work_store_create(&s.store, 1000));
    ASSERT_EQ(catch_error_code([&] { load_edge_nodes(&s, f); }), NO_ERROR_RAISED);
    // The whole edge part of the mesh section was consumed: 7 edges, 2 + 3 + 0 + 3 + 2 + 2 + 3.
    EXPECT_EQ(xftell(f), static_cast<int64_t>(file.mesh_offset + 8 * 15));

    const int32_t present[] = {0, 2, 4, 5};
    int32_t position = 0;
    for (int32_t e : present) {
        EXPECT_EQ(s.edges[e].store_position, position) << e;
        position += s.edges[e].node_count * EDGE_NODE_BYTES;
    }
    EXPECT_EQ(s.edges[2].store_position, s.edges[4].store_position);  // no nodes, still a place
    for (int32_t e : {1, 3, 6}) EXPECT_EQ(s.edges[e].store_position, -1) << e;
    EXPECT_EQ(s.store.high_water, static_cast<uint32_t>(position));

    // The bottom edge's nodes lie at x = 1/3 and 2/3 and carry 10 + 3 x.
    edge_node nodes[2];
    ASSERT_EQ(work_store_seek(&s.store, s.edges[0].store_position, 0), 0);
    edge_nodes_read(&s.store, nodes, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(nodes[0].x), 1.0f / 3.0f);
    EXPECT_EQ(nodes[0].y, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(nodes[0].prescribed), 11.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(nodes[1].prescribed), 12.0f);
    EXPECT_EQ(nodes[1].rhs, 0);
    // The middle edge has no law: its nodes' values stay 0.
    ASSERT_EQ(work_store_seek(&s.store, s.edges[5].store_position, 0), 0);
    edge_nodes_read(&s.store, nodes, 2);
    EXPECT_EQ(nodes[1].prescribed, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(nodes[1].y), 2.0f / 3.0f);

    // A store too small for the nodes is out of memory.
    xfseek(f, static_cast<int64_t>(file.mesh_offset), 0);
    ASSERT_TRUE(work_store_create(&s.store, 5 * EDGE_NODE_BYTES));
    EXPECT_EQ(catch_error_code([&] { load_edge_nodes(&s, f); }), ERR_OUT_OF_MEMORY);
}
