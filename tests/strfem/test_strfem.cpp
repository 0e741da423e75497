// STRFEM run alone: the refusals, the supports and conditions, and the
// results layout, on small rectangles whose displacements are known exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/strfem/stress_run.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

constexpr float E = 2e11f, NU = 0.3f;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A plate [0, lx] x [0, ly] of nx by ny cells, block "Steel"; its four sides
// carry the labels "Left", "Right", "Bottom", "Top" and the corners the
// labels "P00", "P10", "P01", "P11" (each with the data the test gives; a
// label without data is an empty record).
struct plate {
    double lx = 0.1, ly = 0.05;
    int nx = 8, ny = 4;
    problem p;
    plate(double lx_ = 0.1, double ly_ = 0.05, int nx_ = 8, int ny_ = 4, bool mirrored = false)
        : lx(lx_), ly(ly_), nx(nx_), ny(ny_) {
        p.model.m = rectangle_mesh(
            0, lx, nx, 0, ly, ny, [](double, double) { return 0; }, mirrored);
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Left", "Right", "Bottom", "Top", "P00", "P10", "P01", "P11"};
        const double X = lx, Y = ly;
        p.model.edge_label = [X, Y](point a, point b, int, int) {
            if (a.x == 0 && b.x == 0) return 1;
            if (near(a.x, X) && near(b.x, X)) return 2;
            if (a.y == 0 && b.y == 0) return 3;
            if (near(a.y, Y) && near(b.y, Y)) return 4;
            return -1;
        };
        const mesh &m = p.model.m;
        p.model.vertex_labels = {{point_at(m, 0, 0), 5},
                                 {point_at(m, lx, 0), 6},
                                 {point_at(m, 0, ly), 7},
                                 {point_at(m, lx, ly), 8}};
        p.data.blocks = {{"Steel", {moduli(E, NU)}}};
        for (const char *n : {"Left", "Right", "Bottom", "Top"}) p.data.edges.push_back({n, {}});
        for (const char *n : {"P00", "P10", "P01", "P11"}) p.data.vertices.push_back({n, {}});
    }
    std::vector<chunk> &block() { return p.data.blocks[0].chunks; }
    std::vector<chunk> &edge(const std::string &n) { return find(p.data.edges, n); }
    std::vector<chunk> &vertex(const std::string &n) { return find(p.data.vertices, n); }
    static std::vector<chunk> &find(std::vector<label_data> &l, const std::string &n) {
        for (auto &d : l)
            if (d.name == n) return d.chunks;
        std::abort();
    }
};

// A bar pulled on its right end, held in x on its left and in y at one
// corner: uniform stress, exact in every form. The pull as a surface force,
// as a negative pressure, and as two point forces on a bar one cell high;
// isotropic and orthotropic. With eps_x = sig_x / Ex - nu_xy sig_y / Ey and
// its kin, a pull sig along x gives in plane stress eps_x = sig / Ex,
// eps_y = -nu_xy sig / Ey; in plane strain sig_z = nu_xz sig holds eps_z = 0
// and eps_x = sig (1 / Ex - nu_xz^2 / Ez), eps_y = -sig (nu_xy / Ey +
// nu_xz nu_yz / Ez).
TEST(Strfem, UniaxialBarIsExact) {
    const float sigma = 1e8f;
    struct row {
        const char *what;
        bool plane_strain;
        int load;    // 0 surface force, 1 pressure, 2 point forces
        float c[7];  // Ex, Ey, Ez, nu_xy, nu_xz, nu_yz, G_xy
    };
    const float g = E / (2 * (1 + NU));
    const float iso[7] = {E, E, E, NU, NU, NU, g};
    const float ortho[7] = {1e11f, 3e10f, 5e10f, 0.25f, 0.2f, 0.35f, 2e10f};
    std::vector<row> rows = {{"surface force, plane stress", false, 0, {}},
                             {"negative pressure, plane stress", false, 1, {}},
                             {"surface force, plane strain", true, 0, {}},
                             {"point forces, plane stress", false, 2, {}},
                             {"orthotropic, plane stress", false, 0, {}},
                             {"orthotropic, plane strain", true, 0, {}}};
    for (size_t i = 0; i < rows.size(); i++)
        std::copy(i < 4 ? iso : ortho, (i < 4 ? iso : ortho) + 7, rows[i].c);
    for (const row &r : rows) {
        plate pl(0.1, 0.05, 8, r.load == 2 ? 1 : 4);
        pl.p.plane_strain = r.plane_strain;
        pl.block() = {moduli(r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6])};
        pl.edge("Left") = {law_x(0)};
        pl.vertex("P00") = {fixed_y(0)};
        if (r.load == 0) pl.edge("Right") = {surface_force(sigma, 0)};
        if (r.load == 1) pl.edge("Right") = {pressure(-sigma)};
        if (r.load == 2) {
            pl.vertex("P10") = {force(sigma * 0.025f, 0)};
            pl.vertex("P11") = {force(sigma * 0.025f, 0)};
        }
        runner run;
        outcome o = run.solve(pl.p);
        ASSERT_EQ(o.status, 0) << r.what << ": " << o.message << o.err;
        const double ex = r.c[0], ey = r.c[1], ez = r.c[2], nxy = r.c[3], nxz = r.c[4],
                     nyz = r.c[5];
        const double sx = r.plane_strain ? sigma * (1 / ex - nxz * nxz / ez) : sigma / ex;
        const double sy = r.plane_strain ? -sigma * (nxy / ey + nxz * nyz / ez) : -nxy * sigma / ey;
        EXPECT_LT(worst_relative(o, pl.p.model.m,
                                 [&](double x, double y) -> std::array<double, 2> {
                                     return {sx * x, sy * y};
                                 }),
                  1e-5)
            << r.what;
    }
}

// Springs hold the bar's left end: they stretch by the force over their
// stiffness and the bar moves on as before; a spring without stiffness in y
// holds nothing in y.
TEST(Strfem, SpringsCarryTheLoad) {
    const float sigma = 1e8f, k = 1e9f;
    plate pl(0.1, 0.05, 8, 1);
    pl.vertex("P00") = {spring_x(k, 0), spring_y(k, 0)};
    pl.vertex("P01") = {spring_x(k, 0.0f)};
    pl.edge("Right") = {surface_force(sigma, 0)};
    runner run;
    outcome o = run.solve(pl.p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    const double half = sigma * 0.05 / 2;  // force on each left corner
    const double shift = half / k;
    EXPECT_LT(worst_relative(o, pl.p.model.m,
                             [&](double x, double y) -> std::array<double, 2> {
                                 return {shift + sigma * x / E, -NU * sigma * y / E};
                             }),
              1e-4);

    pl.vertex("P00") = {spring_x(k, 0)};  // nothing holds y
    o = run.solve(pl.p);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.message, "Not enough boundary conditions");
}

// A hanging column under its own weight (nu = 0): u_x = f (L x - x^2 / 2) / E,
// on a mesh symmetric about the column's axis (on one whose diagonals all
// turn one way, first-order triangles bend the column under an axial load).
TEST(Strfem, BodyForce) {
    const float f = 7.8e4f;
    plate pl(1.0, 0.1, 16, 2, true);
    pl.block() = {moduli(E, 0.0f), body_force(f, 0)};
    pl.edge("Left") = {law_x(0)};
    pl.vertex("P00") = {fixed_y(0)};
    runner run;
    outcome o = run.solve(pl.p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    EXPECT_LT(worst_relative(o, pl.p.model.m,
                             [&](double x, double) -> std::array<double, 2> {
                                 return {f * (x - x * x / 2) / E, 0};
                             }),
              1e-3);
}

// The results hold 8 bytes per node in the solver's node order; a problem
// whose every boundary node is prescribed still writes every node, the
// prescribed ones as prescribed and the interior from them.
TEST(Strfem, ResultsLayoutWithEverythingPrescribed) {
    plate pl(0.1, 0.05, 4, 2);
    for (const char *n : {"Left", "Right", "Bottom", "Top"})
        pl.edge(n) = {law_x(0.001f, 0.01f, 0), law_y(-0.002f, 0, 0.02f)};
    runner run;
    outcome o = run.solve(pl.p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    ASSERT_EQ(o.values.size(), 2 * o.model.node_order.size());
    EXPECT_LT(worst_relative(o, pl.p.model.m,
                             [&](double x, double y) -> std::array<double, 2> {
                                 return {0.001 + 0.01 * x, -0.002 + 0.02 * y};
                             }),
              1e-6);
}

// What STRFEM refuses, each with its message and no results file.
TEST(Strfem, Refusals) {
    struct row {
        const char *what;
        std::function<void(plate &)> change;
        std::string message;  // "" accepted
    };
    const row rows[] = {
        {"one vertex fixed in both components",
         [](plate &p) {
             p.vertex("P00") = {fixed_x(0), fixed_y(0)};
         },
         "Not enough boundary conditions"},
        {"a second vertex fixed in x along the same line: a rotation is free",
         [](plate &p) {
             p.vertex("P00") = {fixed_x(0), fixed_y(0)};
             p.vertex("P10") = {fixed_x(0)};
         },
         "Not enough boundary conditions"},
        {"a second vertex fixed in x above the first",
         [](plate &p) {
             p.vertex("P00") = {fixed_x(0), fixed_y(0)};
             p.vertex("P01") = {fixed_x(0)};
         },
         ""},
        {"a supported edge holding x only", [](plate &p) { p.edge("Left") = {law_x(0)}; },
         "Not enough boundary conditions"},
        {"a support conflicting by more than 0.5 %",
         [](plate &p) {
             p.edge("Left") = {law_x(1.02e-3f)};
             p.vertex("P00") = {fixed_x(1e-3f), fixed_y(0)};
         },
         "Support conditions conflict at (0, 0)"},
        {"a support within 0.5 %",
         [](plate &p) {
             p.edge("Left") = {law_x(1.004e-3f)};
             p.vertex("P00") = {fixed_x(1e-3f), fixed_y(0)};
         },
         ""},
        {"an unknown chunk between known ones is skipped",
         [](plate &p) {
             p.vertex("P00") = {fixed_x(0), chunk{225, {7, 8, 9}}, fixed_y(0)};
             p.vertex("P01") = {fixed_x(0)};
         },
         ""},
        {"a vertex fixed in x on an edge with a y law only: both prescribed",
         [](plate &p) {
             p.edge("Bottom") = {law_y(0)};
             p.vertex("P00") = {fixed_x(0)};
         },
         ""},
        {"plane strain with nu = 0.5",
         [](plate &p) {
             p.p.plane_strain = true;
             p.block() = {moduli(E, 0.5f)};
         },
         "The block labelled 'Steel' has invalid material properties"},
        {"a zero modulus",
         [](plate &p) { p.block() = {moduli(0, 1e9f, 1e9f, 0.3f, 0.3f, 0.3f, 1e9f)}; },
         "The block labelled 'Steel' has invalid material properties"},
        {"plane stress with nu_xy^2 Ex / Ey above 1",
         [](plate &p) { p.block() = {moduli(9e9f, 1e9f, 1e9f, 0.4f, 0.1f, 0.1f, 1e9f)}; },
         "The block labelled 'Steel' has invalid material properties"},
        {"a mesh node moved across its neighbours: triangles without area",
         [](plate &p) {
             p.edge("Left") = {law_x(0), law_y(0)};
             p.p.model.m.points[size_t(point_at(p.p.model.m, 0.05, 0.025))].x += 0.02;
         },
         "The block labelled 'Steel' has a mesh triangle without area"},
        {"displacements beyond a float's range",
         [](plate &p) {
             p.block() = {moduli(1e-30f, 0.3f)};
             p.edge("Left") = {law_x(0)};
             p.edge("Right") = {surface_force(1e11f, 0)};
             p.vertex("P00") = {fixed_y(0)};
         },
         "Solution is not finite"},
        {"displacements within a float's range but beyond the node values' bound",
         [](plate &p) {
             p.block() = {moduli(1e-14f, 0.3f)};
             p.edge("Left") = {law_x(0)};
             p.edge("Right") = {surface_force(1e11f, 0)};
             p.vertex("P00") = {fixed_y(0)};
         },
         "Solution is not finite"},
        {"an axisymmetric model below the axis",
         [](plate &p) {
             p.p.problem_class = p.p.model.problem_class = 1;
             for (auto &pt : p.p.model.m.points) pt.y -= 0.01;
             p.edge("Left") = {law_x(0)};
         },
         "The model extends below the axis of symmetry"},
        {"an axisymmetric model held in x at one vertex",
         [](plate &p) {
             p.p.problem_class = p.p.model.problem_class = 1;
             p.vertex("P00") = {fixed_x(0)};
         },
         ""},
    };
    for (const row &r : rows) {
        plate pl;
        pl.edge("Right") = {surface_force(1e6f, 0)};
        pl.edge("Left") = {};
        r.change(pl);
        runner run;
        outcome o = run.solve(pl.p);
        if (r.message.empty()) {
            EXPECT_EQ(o.status, 0) << r.what << ": " << o.message;
        } else {
            EXPECT_EQ(o.status, 2) << r.what;
            EXPECT_EQ(o.message, r.message) << r.what;
            EXPECT_FALSE(o.has_results) << r.what;
        }
    }
}

// Each connected part needs its own supports.
TEST(Strfem, EveryPartNeedsSupports) {
    problem p;
    p.model.m = rectangle_mesh(0, 0.3, 6, 0, 0.1, 2, [](double x, double) {
        return x < 0.1 ? 0 : x > 0.2 ? 1 : -1;
    });
    p.model.region_label = {0, 0};
    p.model.labels = {"Steel", "Held"};
    p.model.edge_label = [](point a, point b, int, int) { return a.x == 0 && b.x == 0 ? 1 : -1; };
    p.data.blocks = {{"Steel", {moduli(E, NU)}}};
    p.data.edges = {{"Held", {law_x(0), law_y(0)}}};
    runner run;
    outcome o = run.solve(p);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.message, "Not enough boundary conditions");
}

// Two blocks that touch at one vertex, (0.1, 0.1): the lower one held along
// x = 0, the upper one pressed down on its top. The shared node holds the
// upper block's translation but not its turn about that node: alone it
// turns freely (and on this mesh the iteration's carried residual falls
// while its iterate runs away along the turn), and a roller at (0.2, 0.1)
// holds it only across the line from the hinge, in y.
TEST(Strfem, BlocksTouchingAtOneVertexTurnAboutIt) {
    struct row {
        const char *what;
        std::vector<chunk> roller;
        std::string message;  // "" solved
    };
    const row rows[] = {
        {"no roller", {}, "Not enough boundary conditions"},
        {"a roller along the line from the hinge", {fixed_x(0)}, "Not enough boundary conditions"},
        {"a roller across it", {fixed_y(0)}, ""},
    };
    for (const row &r : rows) {
        problem p = hinged_squares(4, r.roller, E, NU);
        runner run;
        outcome o = run.solve(p);
        if (!r.message.empty()) {
            EXPECT_EQ(o.status, 2) << r.what;
            EXPECT_EQ(o.message, r.message) << r.what;
            EXPECT_FALSE(o.has_results) << r.what;
            continue;
        }
        ASSERT_EQ(o.status, 0) << r.what << ": " << o.message << o.err;
        // The load, 1e6 N/m2 on a steel square of 0.1 m, bends the hinged
        // block by strains of some 1e-5: nothing moves by a millimetre.
        double largest = 0.0;
        for (float v : o.values) largest = std::max(largest, double(std::fabs(v)));
        EXPECT_GT(largest, 1e-8) << r.what;
        EXPECT_LT(largest, 1e-3) << r.what;
        EXPECT_EQ(o.u[size_t(point_at(p.model.m, 0.2, 0.1))][1], 0.0) << r.what;
    }
}

// 250 nodes are accepted, 251 refused.
TEST(Strfem, MeshLimit) {
    for (int extra : {0, 1}) {
        // 25 x 10 points, and a 251st through one more column of a 1-cell strip.
        problem p;
        p.model.m = rectangle_mesh(0, 0.24, 24, 0, 0.09, 9, [](double, double) { return 0; });
        if (extra) {
            mesh &m = p.model.m;
            const int a = point_at(m, 0.24, 0), b = point_at(m, 0.24, 0.01);
            m.points.push_back({0.25, 0});
            m.triangles.push_back({a, int(m.points.size()) - 1, b});
            m.region.push_back(0);
        }
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Held"};
        p.model.edge_label = [](point a, point b, int, int) {
            return a.x == 0 && b.x == 0 ? 1 : -1;
        };
        p.data.blocks = {{"Steel", {moduli(E, NU), body_force(1e4f, 0)}}};
        p.data.edges = {{"Held", {law_x(0), law_y(0)}}};
        runner run;
        outcome o = run.solve(p);
        if (extra) {
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.message, "Mesh limit (250 nodes) exceeded");
        } else {
            EXPECT_EQ(o.status, 0) << o.message << o.err;
        }
    }
}

// The virtual time (ms) of the trace's last program end.
int trace_end_time(const std::string &path) {
    std::ifstream in(path);
    int t = -1;
    for (std::string line; std::getline(in, line);)
        if (line.find(" end ") != std::string::npos) t = std::atoi(line.c_str());
    return t;
}

// Esc while STRFEM iterates: the results being written are removed, no
// temporary is left, exit code 1 and "Solving process cancelled". The run
// without Esc tells how long (on the virtual clock) the whole run takes; Esc
// comes near its end, long after the levels are built.
TEST(Strfem, EscCancelsTheRun) {
    plate pl(0.24, 0.09, 24, 9);
    pl.p.precision = 2;
    pl.edge("Left") = {law_x(0), law_y(0)};
    pl.edge("Right") = {surface_force(1e8f, 1e7f)};
    runner run;
    const std::string dir = run.dir.dir;
    run.env = {"KARVO_TRACE=" + dir + "/trace.log"};
    outcome full = run.solve(pl.p);
    ASSERT_EQ(full.status, 0) << full.message;
    const int total = trace_end_time(dir + "/trace.log");
    ASSERT_GT(total, 50);
    write_text_file(dir + "/events", "wait " + std::to_string(total - 10) + "\nkey Esc\n");
    std::remove((dir + "/trace.log").c_str());
    run.env.push_back("KARVO_EVENTS=" + dir + "/events");
    outcome o = run.solve(pl.p);
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(o.has_results);
    EXPECT_GT(trace_end_time(dir + "/trace.log"), total / 2);
    std::ifstream in(dir + "/trace.log");
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(trace.find("status Solving process cancelled"), std::string::npos);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"block", "events", "karvo.ini", "p.dsa", "p.mod",
                                               "p.pbm", "trace.log"}));
}

}  // namespace
