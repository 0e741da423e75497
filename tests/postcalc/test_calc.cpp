// The calculator on fixture problems: the derivatives, the interface and
// sector records, the layout of the rewritten file.
#include <gtest/gtest.h>

#include <cmath>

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
    fx_problem grid = mixed_grid();
    fx_problem ring = fan(6, 0.02, 10.0, 4);
    ring.labels = {{"a"}, {"b"}, {"gap", false}};
    for (int i = 0; i < 6; i++) ring.faces[i].label = std::vector<int>{0, 1, 2, 0, 2, 0}[i];
    for (const fx_problem *p : {&grid, &ring}) {
        calc_dir dir;
        fx_model_info m = fx_build(*p);
        rewritten r = solve_fixture(dir, *p, m, u);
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

}  // namespace
