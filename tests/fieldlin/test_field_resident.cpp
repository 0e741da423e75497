// The factors and edge records the iterations keep unpacked, in process: a
// second problem solved after a first in the same process gets its own
// factors, never the first one's, and each gives exactly what the solver
// program gives alone; when the iterations end the work store holds the edge
// records they left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "solvers/common/solver_frame.h"
#include "solvers/common/work_store.h"
#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/in_process_solve.h"

namespace {

[[noreturn]] void resident_fatal(const char *message) {
    ADD_FAILURE() << message;
    std::abort();
}

TEST(ResidentFactors, EachProblemInOneProcessGetsItsOwnFactors) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    field_run::runner a, b;
    field_run::problem pa = field_run::inclusion_box(8, 5), pb = field_run::inclusion_box(10, 8);
    pa.precision = pb.precision = 2;
    field_run::outcome oa = a.solve(field_run::FIELDHP, pa), ob = b.solve(field_run::FIELDHP, pb);
    ASSERT_EQ(oa.status, 0) << oa.message;
    ASSERT_EQ(ob.status, 0) << ob.message;
    for (const std::string *dir : {&a.dir, &b.dir, &a.dir}) {
        const field_run::outcome &alone = dir == &a.dir ? oa : ob;
        solver_set_fatal_hook(resident_fatal);
        EXPECT_EQ(in_process::solve(*dir, "in-process.res"), alone.values) << *dir;
    }
}

TEST(ResidentEdges, TheStoreHoldsTheEdgeRecordsTheIterationsLeft) {
    setenv("KARVO_VIDEO", "headless", 1);
    setenv("KARVO_EVENTS", "", 1);
    field_run::runner run;
    field_run::problem p = field_run::inclusion_box(10, 8);
    p.precision = 2;
    field_run::outcome alone = run.solve(field_run::FIELDHP, p);
    ASSERT_EQ(alone.status, 0) << alone.message;
    solver_set_fatal_hook(resident_fatal);
    solver_state s;
    std::vector<float> values = in_process::solve(run.dir, "in-process.res", nullptr, &s);
    ASSERT_EQ(values, alone.values);
    // The edges' node values follow the present vertices in the results body,
    // each edge's nodes in its own direction; the store's records end with
    // them as their work values.
    size_t at = 0;
    for (uint32_t v = 0; v < s.vertices.count; v++)
        if (s.vertices[v].flags & VERTEX_PRESENT) at++;
    size_t checked = 0;
    for (uint32_t e = 0; e < s.edges.count; e++) {
        const model_edge &edge = s.edges[e];
        if (!(edge.flags & EDGE_PRESENT)) continue;
        const int32_t n = edge.node_count == MODEL_COUNT_NONE ? 0 : edge.node_count;
        std::vector<edge_node> nodes(static_cast<size_t>(n));
        work_store_seek(&s.store, edge.store_position, 0);
        edge_nodes_read(&s.store, nodes.data(), n);
        for (const edge_node &node : nodes) {
            ASSERT_LT(at, values.size());
            EXPECT_EQ(float(node.prescribed), values[at++]) << "edge " << e;
            if (!(edge.flags & EDGE_DIRICHLET)) checked++;
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
