// The calculator on fixture problems: the derivatives, the interface and
// sector records, the layout of the rewritten file.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "derivs/postcalc.h"
#include "solvers/common/solver_frame.h"
#include "tests/postcalc/calc_fixture.h"
#include "tests/postcalc/calc_run.h"

namespace {

// Blocks of a 2 x 2 grid with two materials and a block without one, and a
// labelled edge between two blocks of one material: ordinary, interface and
// boundary edges, vertices with and without sectors.
fx_problem mixed_grid() {
    fx_problem p = fx_grid(2, 2, 0.01, 3, 0);
    p.labels = {{"iron"}, {"air"}, {"void", false}, {"cut"}};
    p.faces[1].label = 0;
    p.faces[2].label = 1;
    p.faces[3].label = 2;
    p.edge_labels[{1, 4}] = 3;  // between the two "iron" blocks
    return p;
}

// A fan of k triangles around vertex 0 at the origin, the outer vertices on
// a circle of radius r at angles start + 360 i / k degrees.
fx_problem fan(int k, double r, double start_degrees, int divisions) {
    fx_problem p;
    p.vertices.push_back({0, 0});
    for (int i = 0; i < k; i++) {
        double a = (start_degrees + 360.0 * i / k) * M_PI / 180.0;
        p.vertices.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int i = 0; i < k; i++) {
        fx_face f;
        f.corners = {0, 1 + i, 1 + (i + 1) % k};
        p.faces.push_back(f);
    }
    p.default_divisions = divisions;
    return p;
}

// The mixed grid, and a fan of six whose blocks alternate between two
// materials and a gap without one.
std::vector<fx_problem> grid_and_ring() {
    fx_problem ring = fan(6, 0.02, 10.0, 4);
    ring.labels = {{"a"}, {"b"}, {"gap", false}};
    for (int i = 0; i < 6; i++) ring.faces[i].label = std::vector<int>{0, 1, 2, 0, 2, 0}[i];
    return {mixed_grid(), ring};
}

struct rewritten {
    calc_run run;
    std::vector<fx_record_node> nodes;
    bool layout_ok = false;
};

rewritten solve_fixture(const calc_dir &dir, const fx_problem &p, const fx_model_info &m,
                        const std::function<double(double, double)> &u) {
    rewritten r;
    std::string pbm = fx_write_problem(dir.path, "case", p, m, u);
    r.run = run_postcalc(pbm);
    r.layout_ok = fx_read_rewritten(fx_read(dir.path + "/case.res"), m, &r.nodes);
    return r;
}

// A linear field gives its exact gradient at every node and in every record.
TEST(Calc, LinearFieldGivesItsGradientEverywhere) {
    const double b = 200.0, c = -300.0;
    auto u = [&](double x, double y) { return 10.0 + b * x + c * y; };
    for (const fx_problem &p : grid_and_ring()) {
        calc_dir dir;
        fx_model_info m = fx_build(p);
        rewritten r = solve_fixture(dir, p, m, u);
        ASSERT_EQ(r.run.fatal, "");
        ASSERT_EQ(r.run.code, NO_ERROR_RAISED);
        ASSERT_TRUE(r.run.rewritten);
        ASSERT_TRUE(r.layout_ok);
        const double tolerance = 1e-5 * std::hypot(b, c);
        int records = 0, multi = 0;
        for (const fx_record_node &n : r.nodes) {
            const fx_node &node = m.nodes[n.node];
            EXPECT_NEAR(n.value, u(float(node.x), float(node.y)), 1e-6 * 10.0);
            if (n.records.size() > 1) multi++;
            for (auto [ex, ey] : n.records) {
                EXPECT_NEAR(ex, -b, tolerance) << "node " << n.node;
                EXPECT_NEAR(ey, -c, tolerance) << "node " << n.node;
                records++;
            }
        }
        EXPECT_EQ(size_t(records) > r.nodes.size(), true);
        EXPECT_GT(multi, 0);  // interface nodes and sector vertices took part
    }
}

// Records of a node, by node id.
const fx_record_node &node_of(const rewritten &r, int id) {
    for (const fx_record_node &n : r.nodes)
        if (n.node == id) return n;
    throw std::logic_error("no such node");
}

void expect_record(std::pair<float, float> got, double ex, double ey, double tolerance,
                   const char *what) {
    EXPECT_NEAR(got.first, ex, tolerance) << what;
    EXPECT_NEAR(got.second, ey, tolerance) << what;
}

// Four triangles around the origin: "a" above (45 to 135 degrees), "b" to the
// right (-45 to 45), no material in the other two. The field is linear in
// each of "a" and "b" with different gradients, continuous across the
// interface at 45 degrees. The centre has one interface edge and borders the
// inactive region: two sectors. Its ring runs clockwise from the edge at 135
// degrees; the walk starts at the interface edge (45 degrees), passes "b",
// ends the first sector at the first inactive block and the second back at
// the interface after "a": records (b, a). The outer vertex at 45 degrees
// has the same two blocks, its walk meets "a" first: records (a, b).
TEST(Calc, SectorsFollowTheWalkOrder) {
    const double ga[2] = {1.0, 2.0}, gb[2] = {3.0, 0.0};  // ga - gb is across the 45-degree line
    auto u = [&](double x, double y) {
        double angle = std::atan2(y, x) * 180.0 / M_PI;
        const double *g = (angle >= -45.0 - 1e-9 && angle <= 45.0 + 1e-9) ? gb : ga;
        return 0.05 + g[0] * x + g[1] * y;
    };
    fx_problem p = fan(4, 0.03, 45.0, 3);
    p.labels = {{"a"}, {"b"}, {"none", false}};
    p.faces[0].label = 0;  // 45..135
    p.faces[1].label = 2;
    p.faces[2].label = 2;
    p.faces[3].label = 1;  // 315..45
    calc_dir dir;
    fx_model_info m = fx_build(p);
    rewritten r = solve_fixture(dir, p, m, u);
    ASSERT_EQ(r.run.fatal, "");
    ASSERT_TRUE(r.layout_ok);
    const double tol = 1e-5 * 3.0;
    const fx_record_node &centre = node_of(r, 0);
    ASSERT_EQ(centre.records.size(), 2u);
    expect_record(centre.records[0], -gb[0], -gb[1], tol, "centre, first sector (b)");
    expect_record(centre.records[1], -ga[0], -ga[1], tol, "centre, last sector (a, at S)");
    const fx_record_node &outer = node_of(r, 1);
    ASSERT_EQ(outer.records.size(), 2u);
    expect_record(outer.records[0], -ga[0], -ga[1], tol, "outer vertex, first sector (a)");
    expect_record(outer.records[1], -gb[0], -gb[1], tol, "outer vertex, last sector (b)");
    // The interface edge's nodes: side 0 (on the left of the centre's use) is "a".
    const int e = fx_edge_index(m, 0, 1);
    ASSERT_TRUE(m.edge_interface[e]);
    ASSERT_EQ(m.edges[e].from, 0);
    for (int id : m.edges[e].nodes) {
        const fx_record_node &n = node_of(r, id);
        ASSERT_EQ(n.records.size(), 2u);
        expect_record(n.records[0], -ga[0], -ga[1], tol, "interface node, side 0");
        expect_record(n.records[1], -gb[0], -gb[1], tol, "interface node, side 1");
    }
    // Every other node sees one block's gradient.
    for (const fx_record_node &n : r.nodes) {
        if (n.records.size() != 1) continue;
        const fx_node &node = m.nodes[n.node];
        double angle = std::atan2(node.y, node.x) * 180.0 / M_PI;
        const double *g = (angle > -45.0 - 1e-6 && angle < 45.0 - 1e-6) ? gb : ga;
        expect_record(n.records[0], -g[0], -g[1], tol, "one-block node");
    }
}

// The sector tests of the activity rules: interface edges n and an inactive
// neighbour g at the centre of a fan, and the record counts they give.
TEST(Calc, SectorCountsFollowInterfacesAndGaps) {
    struct {
        std::vector<int> labels;  // per triangle: 0 "a", 1 "b", 2 no material
        bool labelled_edge;       // the edge at the fan's start angle is labelled
        size_t centre_records;
        const char *what;
    } cases[] = {
        {{0, 0, 0, 0}, true, 1, "n = 1, g = 0: an interface ending inside one region"},
        {{0, 2, 0, 2}, false, 1, "n = 0, g = 1: two gaps, no interface"},
        {{0, 1, 0, 1}, false, 4, "n = 4, g = 0: four interfaces"},
        {{0, 1, 2, 2}, false, 2, "n = 1, g = 1: a border vertex"},
        {{0, 1, 2, 0, 2, 0}, false, 2, "n = 1, g = 1: two gaps, only the first ends a sector"},
        {{0, 0, 0, 0, 0, 0}, false, 1, "one region, one label"},
    };
    for (auto &c : cases) {
        const int k = static_cast<int>(c.labels.size());
        fx_problem p = fan(k, 0.02, 30.0, 2);
        p.labels = {{"a"}, {"b"}, {"none", false}, {"line"}};
        for (int i = 0; i < k; i++) p.faces[i].label = c.labels[i];
        if (c.labelled_edge) p.edge_labels[{0, 1}] = 3;
        calc_dir dir;
        fx_model_info m = fx_build(p);
        rewritten r = solve_fixture(dir, p, m, [](double x, double y) { return x - 2 * y; });
        ASSERT_EQ(r.run.fatal, "") << c.what;
        ASSERT_TRUE(r.layout_ok) << c.what;
        EXPECT_EQ(node_of(r, 0).records.size(), c.centre_records) << c.what;
        for (const fx_record_node &n : r.nodes)
            for (auto rec : n.records) expect_record(rec, -1.0, 2.0, 1e-5 * 2.3, c.what);
    }
}

// A node on an edge between two blocks of one label fits over both blocks
// (one derivative); between different labels it gets each block's own.
TEST(Calc, InterfaceNodesGetOneSidedDerivatives) {
    // Two squares side by side; the field bends at x = 0.01.
    auto u = [](double x, double y) {
        return x <= 0.01 ? 4.0 * x + y : 0.04 + 0.5 * (x - 0.01) + y;
    };
    for (bool interface : {false, true}) {
        fx_problem p = fx_grid(2, 1, 0.01, 4, 0);
        p.labels = {{"left"}, {"right"}};
        p.faces[1].label = interface ? 1 : 0;
        calc_dir dir;
        fx_model_info m = fx_build(p);
        rewritten r = solve_fixture(dir, p, m, u);
        ASSERT_EQ(r.run.fatal, "");
        ASSERT_TRUE(r.layout_ok);
        const int e = fx_edge_index(m, 1, 4);  // the shared edge, x = 0.01
        ASSERT_EQ(m.edge_interface[e], interface);
        for (int id : m.edges[e].nodes) {
            const fx_record_node &n = node_of(r, id);
            if (interface) {
                ASSERT_EQ(n.records.size(), 2u);
                // Side 0 runs upwards: the left block lies on its left.
                expect_record(n.records[0], -4.0, -1.0, 1e-4, "left side");
                expect_record(n.records[1], -0.5, -1.0, 1e-4, "right side");
            } else {
                ASSERT_EQ(n.records.size(), 1u);
                EXPECT_LT(n.records[0].first, -0.5 - 0.1);  // between the two slopes
                EXPECT_GT(n.records[0].first, -4.0 + 0.1);
                EXPECT_NEAR(n.records[0].second, -1.0, 1e-4);
            }
        }
        // A vertex of a single block is fitted over that block only.
        expect_record(node_of(r, 0).records[0], -4.0, -1.0, 1e-4, "corner of the left block");
        expect_record(node_of(r, 2).records[0], -0.5, -1.0, 1e-4, "corner of the right block");
    }
}

// What a record means by problem: -grad u; in magnetostatics B from A, and in
// axisymmetric problems from the solver's r A.
TEST(Calc, RecordsByProblemType) {
    const double b = 3.0, c = -2.0;
    struct {
        int16_t type, problem_class;
        std::function<double(double, double)> solver_value;
        std::function<double(double, double)> value;  // what the calculator keeps
        double ex, ey;
    } cases[] = {
        {0, 0, [&](double x, double y) { return b * x + c * y; },
         [&](double x, double y) { return b * x + c * y; }, -b, -c},
        {2, 1, [&](double x, double y) { return b * x + c * y; },
         [&](double x, double y) { return b * x + c * y; }, -b, -c},
        {1, 0, [&](double x, double y) { return b * x + c * y; },
         [&](double x, double y) { return b * x + c * y; }, c, -b},
        // r A with A = c r: a uniform axial field B = 2 c, also on the axis.
        {1, 1, [&](double, double y) { return c * y * y; }, [&](double, double y) { return c * y; },
         2 * c, 0.0},
    };
    for (auto &k : cases) {
        fx_problem p = fx_grid(2, 2, 0.01, 3, 0);
        p.labels = {{"m"}};
        p.type = k.type;
        p.problem_class = k.problem_class;
        calc_dir dir;
        fx_model_info m = fx_build(p);
        rewritten r = solve_fixture(dir, p, m, k.solver_value);
        ASSERT_EQ(r.run.fatal, "");
        ASSERT_TRUE(r.layout_ok);
        int on_axis = 0;
        for (const fx_record_node &n : r.nodes) {
            const double x = float(m.nodes[n.node].x), y = float(m.nodes[n.node].y);
            EXPECT_NEAR(n.value, k.value(x, y), 1e-6);
            if (y == 0.0) on_axis++;
            for (auto rec : n.records) expect_record(rec, k.ex, k.ey, 1e-4, "record");
        }
        EXPECT_GT(on_axis, 0);
    }
}

}  // namespace

namespace {

// The rewritten file read by a reader of its own, written from the layouts
// alone (tests/postcalc/read_rewritten.py): sizes, counts and records.
TEST(Calc, AnIndependentReaderAgrees) {
    const double b = -70.0, c = 25.0;
    auto u = [&](double x, double y) { return 0.5 + b * x + c * y; };
    for (const fx_problem &p : grid_and_ring()) {
        calc_dir dir;
        fx_model_info m = fx_build(p);
        std::string pbm = fx_write_problem(dir.path, "case", p, m, u);
        ASSERT_TRUE(run_postcalc(pbm).rewritten);
        std::string log = dir.path + "/reader.log";
        std::string command = std::string("python3 ") + KARVO_REWRITTEN_READER + " " + pbm + " " +
                              std::to_string(b) + " " + std::to_string(c) + " > " + log + " 2>&1";
        int status = std::system(command.c_str());
        std::vector<uint8_t> text = fx_read(log);
        std::string out(text.begin(), text.end());
        EXPECT_EQ(status, 0) << out;
        int interface_nodes = 0, sector_vertices = 0, records = 0;
        for (size_t e = 0; e < m.edges.size(); e++)
            if (m.edge_interface[e]) interface_nodes += static_cast<int>(m.edges[e].nodes.size());
        for (size_t v = 0; v < m.vertex_records.size(); v++)
            if (m.vertex_active[v] && m.vertex_records[v] > 1) sector_vertices++;
        std::vector<fx_record_node> nodes;
        ASSERT_TRUE(fx_read_rewritten(fx_read(dir.path + "/case.res"), m, &nodes));
        for (auto &n : nodes) records += static_cast<int>(n.records.size());
        EXPECT_EQ(out.substr(0, out.find('\n')),
                  "nodes " + std::to_string(m.order.size()) + " records " +
                      std::to_string(records) + " interface-nodes " +
                      std::to_string(interface_nodes) + " sector-vertices " +
                      std::to_string(sector_vertices));
        EXPECT_GT(sector_vertices, 0);
        EXPECT_GT(interface_nodes, 0);
    }
}

}  // namespace

namespace {

// The activity and interface rules on the records themselves, and the
// checker that watches them.
TEST(Calc, ActivityAndInterfaceFlags) {
    fx_problem p = mixed_grid();  // iron, iron | air, void; "cut" between the irons
    p.edge_labels[{5, 8}] = 3;    // a labelled edge between "void" and the outside
    calc_dir dir;
    fx_model_info m = fx_build(p);
    std::string pbm = fx_write_problem(dir.path, "case", p, m, [](double, double) { return 0.0; });
    calc_state s;
    s.flavour = &postcalc_flavour;
    read_problem_descriptor(&s.reader, pbm.c_str());
    xfile model = xfopen(s.reader.problem.model_path.c_str(), "rb");
    read_model(&s, model);
    set_activity_flags(&s);
    clear_inactive_edge_flags(&s);
    EXPECT_EQ(calc_model_check(&s), 0);
    for (size_t e = 0; e < m.edges.size(); e++) {
        const calc_edge &edge = s.edges[e];
        EXPECT_EQ(bool(edge.flags & CALC_EDGE_ACTIVE), bool(m.edge_active[e])) << e;
        EXPECT_EQ(bool(edge.flags & CALC_EDGE_INTERFACE), bool(m.edge_interface[e])) << e;
    }
    const calc_edge &cut = s.edges[fx_edge_index(m, 1, 4)];       // labelled, one material
    const calc_edge &iron_air = s.edges[fx_edge_index(m, 3, 4)];  // two materials
    const calc_edge &iron_void = s.edges[fx_edge_index(m, 4, 5)];
    const calc_edge &outside = s.edges[fx_edge_index(m, 5, 8)];  // void | outside, labelled
    EXPECT_TRUE(cut.flags & CALC_EDGE_INTERFACE);
    EXPECT_TRUE(iron_air.flags & CALC_EDGE_INTERFACE);
    EXPECT_TRUE(iron_void.flags & CALC_EDGE_ACTIVE);
    EXPECT_FALSE(iron_void.flags & CALC_EDGE_INTERFACE);
    EXPECT_FALSE(outside.flags & (CALC_EDGE_ACTIVE | CALC_EDGE_LABELLED));
    EXPECT_FALSE(s.vertices[8].flags & CALC_VERTEX_ACTIVE);
    EXPECT_TRUE(s.vertices[4].flags & CALC_VERTEX_SECTORS);
    EXPECT_EQ(calc_vertex_record_count(&s, 4), 3);
    // The checker sees a flag that the rules do not give.
    s.edges[fx_edge_index(m, 4, 5)].flags |= CALC_EDGE_INTERFACE;
    EXPECT_GT(calc_model_check(&s), 0);
}

}  // namespace
