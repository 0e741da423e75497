// A solver program on the frame, for the frame's process tests: the field
// solvers' readers and checks, and in place of the numerics a build that walks
// the mesh section block by block and an "iteration" that counts, then writes
// one value per node in the results file's node order (the prescribed value of
// a prescribed node, 0 elsewhere).
//
// Environment: KARVO_TEST_STEP_MS, milliseconds each block and each iteration
// take (default 0); KARVO_TEST_ITERATIONS (default 5). It says "levels" and
// "iterations" on standard output as those phases begin.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/stream.h"
#include "platform/timer.h"
#include "solvers/common/edge_nodes.h"
#include "solvers/common/solver_frame.h"

static int test_env(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

static void test_step() {
    timer_delay_ms(test_env("KARVO_TEST_STEP_MS", 0));
    poll_cancel_and_time();
}

static void test_build_levels(solver_state *s, xfile &model) {
    std::printf("levels\n");
    std::fflush(stdout);
    work_store_create(&s->store, s->limits.work_store_capacity);
    work_store_configure(&s->store, 4096, 1);
    load_edge_nodes(s, model);
    show_status_line(2, "Loading, building, factorizing micro level");
    poll_cancel_and_time();
    solver_create_progress_bar();
    std::vector<uint8_t> mesh;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &block = s->blocks[b];
        if (block.mesh_edges != MODEL_COUNT_NONE) {
            size_t bytes = 4u * block.mesh_edges + 10u * block.interior_nodes;
            if (block.flags & BLOCK_PRESENT) {
                mesh.resize(bytes);
                if (bytes) xfread(mesh.data(), 1, bytes, model);
            } else {
                xfseek(model, static_cast<int64_t>(bytes), 1);
            }
        }
        solver_draw_progress(0, (b + 1.0) / s->blocks.count);
        test_step();
    }
    xfclose(model);
    show_status_line(2, "Building and factorizing macro level");
    poll_cancel_and_time();
}

static void test_iterate_and_save(solver_state *s, xfile &results) {
    std::printf("iterations\n");
    std::fflush(stdout);
    poll_cancel_and_time();
    show_status_line(2, "Iterations in progress");
    solver_draw_progress(0, 0);
    const int n = test_env("KARVO_TEST_ITERATIONS", 5);
    for (int k = 1; k <= n; k++) {
        show_status_line(2, "Iteration: %d", k);
        solver_draw_progress(0, static_cast<double>(k) / n);
        test_step();
    }
    show_status_line(2, "Saving solution");
    poll_cancel_and_time();
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const model_vertex &vertex = s->vertices[v];
        if (!(vertex.flags & VERTEX_PRESENT)) continue;
        xfwrite_f32(results, (vertex.flags & VERTEX_DIRICHLET) ? vertex.prescribed : 0.0f);
    }
    std::vector<edge_node> nodes;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT)) continue;
        nodes.resize(edge.node_count);
        work_store_seek(&s->store, edge.store_position, 0);
        edge_nodes_read(&s->store, nodes.data(), edge.node_count);
        for (const edge_node &node : nodes)
            xfwrite_f32(results, (edge.flags & EDGE_DIRICHLET) ? node.prescribed : 0.0f);
    }
    for (uint32_t b = 0; b < s->blocks.count; b++)
        if (s->blocks[b].flags & BLOCK_PRESENT)
            for (int i = 0; i < s->blocks[b].interior_nodes; i++) xfwrite_f32(results, 0.0f);
    poll_cancel_and_time();
}

static const solver_program test_solver_program = {
    FIELDLIN_LIMITS, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    test_build_levels, test_iterate_and_save,
};

int main(int argc, char **argv) { solver_main(argc, argv, test_solver_program); }
