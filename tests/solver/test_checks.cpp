// The checks of a resolved model and the prescribed values of its vertices.
#include <gtest/gtest.h>

#include <string>

#include "lib/error.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_checks.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

namespace {

struct checks_fixture : ::testing::Test {
    temp_dir dir{"karvo-checks"};
    solver_state s;

    // Reads the model and the data and resolves the labels.
    void load(const fx_model &m, const fx_data &d) {
        s.problem.data_path = dir.path + "/p.des";
        s.problem.library_path = dir.path + "/";
        fx_write(s.problem.data_path, fx_data_bytes(d));
        ASSERT_EQ(fx_read_model(&s, fx_model_bytes(m).bytes, dir.path), NO_ERROR_RAISED);
        ASSERT_EQ(fx_fatal_text([&] {
                      read_physical_data(&s);
                      resolve_label_flags(&s);
                  }),
                  "");
    }
    // All three checks in the frame's order; the message, or "".
    std::string check() {
        return fx_fatal_text([&] {
            check_mesh_and_conditions(&s);
            s.labels.release();
            check_dirichlet_conflicts(&s);
            check_enough_conditions(&s);
        });
    }
};

// One unit cell "Body" whose bottom edge (0,0)-(1,0) is "A" and whose right
// edge (1,0)-(1,1) is "B"; they meet at vertex 1, (1, 0).
fx_model cell_with_two_edges() {
    fx_model m = fx_grid(1, 1, 0);
    m.labels = {"Body", "A", "B"};
    m.edges[0].label = 1;
    m.edges[3].label = 2;
    return m;
}

fx_data body_and_edges(fx_chunk a, fx_chunk b) {
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}};
    d.edges = {{"A", {a}}, {"B", {b}}};
    return d;
}

}  // namespace

TEST_F(checks_fixture, TheNodeLimitCountsPresentNodesAndPrintsTheLimit) {
    struct limit_case {
        solver_limits limits;
        uint16_t interior;
        bool accepted;
    };
    // 4 vertices, 4 edges of 2 nodes: 12 nodes besides the interior.
    const limit_case cases[] = {
        {FIELDLIN_LIMITS, 488, true},
        {FIELDLIN_LIMITS, 489, false},
        {STRFEM_LIMITS, 238, true},
        {STRFEM_LIMITS, 239, false},
    };
    for (const limit_case &c : cases) {
        fx_model m = fx_grid(1, 1, 0, c.interior, 2);
        m.labels = {"Body", "A"};
        m.edges[0].label = 1;
        // An absent second cell's nodes do not count.
        m.vertices.push_back({2, 0});
        m.vertices.push_back({2, 1});
        m.edges.push_back({1, 4, -1, 50});
        m.edges.push_back({4, 5, -1, 50});
        m.edges.push_back({3, 5, -1, 50});
        m.faces.push_back({4, 0, -1, true, 400});
        s.limits = c.limits;
        load(m, body_and_edges(fx_law(0), fx_law(0)));
        std::string expected = c.accepted ? ""
                                          : "Mesh limit (" + std::to_string(c.limits.node_limit) +
                                                " nodes) exceeded";
        EXPECT_EQ(check(), expected) << c.interior;
    }
}

TEST_F(checks_fixture, AModelWithoutAPresentBlockIsRefused) {
    fx_model m = cell_with_two_edges();
    fx_data d = body_and_edges(fx_law(0), fx_law(0));
    d.blocks[0].chunks = {fx_source(3)};  // labelled, but no material
    load(m, d);
    EXPECT_EQ(check(), "None labelled block");
}

TEST_F(checks_fixture, PrescribedValuesMustAgreeWhereEdgesMeet) {
    struct conflict_case {
        fx_chunk a, b;
        bool conflict;
        float value;  // vertex 1's value when accepted
    };
    const conflict_case cases[] = {
        {fx_law(1.0f), fx_law(1.004f), false, 1.004f},
        {fx_law(1.0f), fx_law(1.02f), true, 0},
        {fx_law(1.0f), fx_law(-1.0f), true, 0},
        {fx_law(0.0f), fx_law(0.0f), false, 0.0f},
        // Laws in x and y: A = 3 + 2x gives 5 at (1, 0), B = 5 - 4y gives 5.
        {fx_law(3, 2, 0), fx_law(5, 0, -4), false, 5.0f},
        {fx_law(3, 2, 0), fx_law(6, 0, -4), true, 0},
    };
    for (const conflict_case &c : cases) {
        load(cell_with_two_edges(), body_and_edges(c.a, c.b));
        std::string text = check();
        if (c.conflict) {
            EXPECT_EQ(text, "Dirichlet conditions conflict at (1, 0)") << c.a.data[0];
        } else {
            EXPECT_EQ(text, "") << c.a.data[0];
            EXPECT_FLOAT_EQ(static_cast<float>(s.vertices[1].prescribed), c.value);
        }
    }
}

TEST_F(checks_fixture, ValuesThatAreZeroUpToRoundingDoNotConflict) {
    // At x = 0.1f the law 1 - 10 x is zero but for the rounding of 0.1.
    fx_model m = cell_with_two_edges();
    for (fx_vertex &v : m.vertices) v.x *= 0.1f;
    load(m, body_and_edges(fx_law(1, -10, 0), fx_law(0)));
    EXPECT_EQ(check(), "");
    load(m, body_and_edges(fx_law(1, -10, 0), fx_law(0.001f)));
    EXPECT_EQ(check(), "Dirichlet conditions conflict at (0.1, 0)");
}

TEST_F(checks_fixture, AVertexValueMeetsTheFirstEdgeAndEachEdgeTheOneBefore) {
    fx_model m = cell_with_two_edges();
    m.labels.push_back("Pin");
    m.vertices[1].label = 3;
    fx_data d = body_and_edges(fx_law(1.009f), fx_law(1.018f));
    d.vertices = {{"Pin", {fx_value(1.0f)}}};
    load(m, d);
    // 1.018 is too far from 1.0, but is compared with 1.009 only.
    EXPECT_EQ(check(), "");
    EXPECT_FLOAT_EQ(static_cast<float>(s.vertices[1].prescribed), 1.018f);
    // A Dirichlet vertex without Dirichlet edges keeps its label's value.
    d = body_and_edges(fx_surface(1), fx_surface(2));
    d.vertices = {{"Pin", {fx_value(4.0f)}}};
    load(m, d);
    EXPECT_EQ(check(), "");
    EXPECT_FLOAT_EQ(static_cast<float>(s.vertices[1].prescribed), 4.0f);
}

TEST_F(checks_fixture, AConstantPotentialEdgeMayNotTouchADirichletEdge) {
    const struct {
        int16_t type;
        const char *message;
    } cases[] = {
        {PROBLEM_ELECTROSTATICS, "'U = const' and Dirichlet edges cannot contact"},
        {PROBLEM_MAGNETOSTATICS, "'Zero flux' and Dirichlet edges cannot contact"},
        {PROBLEM_HEAT, "'T = const' and 'first kind condition' edges cannot contact"},
    };
    for (const auto &c : cases) {
        s.problem.type = c.type;
        load(cell_with_two_edges(), body_and_edges(fx_law(1), fx_const_potential()));
        EXPECT_EQ(check(), c.message);
    }
}

TEST_F(checks_fixture, ConvectionFixesTheTemperatureOnlyWithAPositiveCoefficient) {
    s.problem.type = PROBLEM_HEAT;
    load(cell_with_two_edges(), body_and_edges(fx_convection(20, 0), fx_surface(5)));
    EXPECT_EQ(check(), "Not enough boundary conditions");
    load(cell_with_two_edges(), body_and_edges(fx_convection(20, 0.5f), fx_surface(5)));
    EXPECT_EQ(check(), "");
}

TEST_F(checks_fixture, EveryConnectedPartOfTheModelNeedsItsOwnCondition) {
    // Two cells of "Body": (0,0)-(1,1) and a second one placed as asked.
    auto two_parts = [](float dx, float dy) {
        fx_model m = cell_with_two_edges();
        for (int k = 0; k < 4; k++) m.vertices.push_back({m.vertices[k].x + dx, m.vertices[k].y + dy});
        m.edges.push_back({4, 5});
        m.edges.push_back({6, 7});
        m.edges.push_back({4, 6});
        m.edges.push_back({5, 7});
        m.faces.push_back({4, 0, 0});
        return m;
    };
    // Apart: the second cell floats although the first is fixed.
    load(two_parts(3, 0), body_and_edges(fx_law(1), fx_surface(2)));
    EXPECT_EQ(check(), "Not enough boundary conditions");
    // Touching at one corner the cells share a node, which fixes both.
    fx_model touching = two_parts(1, 1);
    // Vertex 4 lies on vertex 3: make the second cell use vertex 3.
    for (fx_edge &e : touching.edges) {
        if (e.from == 4) e.from = 3;
        if (e.to == 4) e.to = 3;
    }
    touching.vertices[4] = {9, 9};  // now isolated
    load(touching, body_and_edges(fx_law(1), fx_surface(2)));
    EXPECT_EQ(check(), "");
}

TEST_F(checks_fixture, ConditionsOfAbsentObjectsGoButTheirMarksOnPresentVerticesStay) {
    // Two cells, only the left one with a material. The right cell's bottom
    // edge (1,0)-(2,0) carries the only law: it takes no part, but its start
    // vertex (1,0) belongs to the left cell and stays fixed at the law's value.
    fx_model m = fx_grid(2, 1, 0);
    m.labels = {"Body", "Air", "A", "Spot"};
    m.faces[1].label = 1;
    m.edges[1].label = 2;
    m.vertices[5].label = 3;  // (2,1), absent
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}, {"Air", {}}};
    d.edges = {{"A", {fx_law(7, 1)}}};
    d.vertices = {{"Spot", {fx_value(2)}}};
    load(m, d);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(s.edges[1].flags & (EDGE_DIRICHLET | EDGE_PRESENT), 0);
    EXPECT_EQ(s.edges[1].label, -1);
    EXPECT_EQ(s.vertices[5].flags & VERTEX_DIRICHLET, 0);
    EXPECT_EQ(s.vertices[5].label, -1);
    EXPECT_TRUE(s.vertices[1].flags & VERTEX_DIRICHLET);
    EXPECT_FLOAT_EQ(static_cast<float>(s.vertices[1].prescribed), 8.0f);  // 7 + 1 x
}

TEST_F(checks_fixture, AnAxisVertexWithoutAnyValueIsZero) {
    // Axisymmetric magnetostatics; the cell's bottom edge is an arc on the
    // axis, so only the axis rule fixes its end vertices.
    s.problem.type = PROBLEM_MAGNETOSTATICS;
    s.problem.problem_class = CLASS_AXISYMMETRIC;
    fx_model m = fx_grid(1, 1, 0);
    m.labels = {"Body"};
    m.edges[0].radius = 3.0f;
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}};
    load(m, d);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(s.vertices[0].flags & VERTEX_DIRICHLET);
    EXPECT_EQ(s.vertices[0].prescribed, 0);
    EXPECT_EQ(s.vertices[1].prescribed, 0);
}

TEST_F(checks_fixture, TheDirichletLawOfTheProblemsClass) {
    load(cell_with_two_edges(), body_and_edges(fx_law(1, 2, 3), fx_surface(1)));
    const int32_t a = s.edges[0].label;
    EXPECT_FLOAT_EQ(edge_dirichlet_value(&s, 2, 5, a), 1 + 4 + 15);
    EXPECT_EQ(edge_dirichlet_value(&s, 2, 5, -1), 0.0f);
    EXPECT_EQ(edge_dirichlet_value(&s, 2, 5, s.edges[3].label), 0.0f);  // no law
    s.problem.type = PROBLEM_MAGNETOSTATICS;
    s.problem.problem_class = CLASS_AXISYMMETRIC;
    EXPECT_FLOAT_EQ(edge_dirichlet_value(&s, 2, 5, a), 1 + 5 * (2 * 2 + 0.5f * 3 * 5));
}
