// The advancing front and smoothing on boundary polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "lib/error.h"
#include "model/front.h"
#include "model/mesh_check.h"

namespace {

std::vector<mesh_xy> regular_polygon(int n, double r, double cx = 0, double cy = 0) {
    std::vector<mesh_xy> p;
    for (int i = 0; i < n; i++) {
        double a = 2 * M_PI * i / n;
        p.push_back(
            {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
    }
    return p;
}

// Boundary nodes along a closed polyline, each side cut into pieces of about h.
std::vector<mesh_xy> subdivided(const std::vector<mesh_xy> &corners, double h) {
    std::vector<mesh_xy> p;
    for (size_t i = 0; i < corners.size(); i++) {
        mesh_xy a = corners[i], b = corners[(i + 1) % corners.size()];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        int n = std::max(1, static_cast<int>(std::lround(len / h)));
        for (int k = 0; k < n; k++) {
            double t = static_cast<double>(k) / n;
            p.push_back({static_cast<float>(a.x + t * (b.x - a.x)),
                         static_cast<float>(a.y + t * (b.y - a.y))});
        }
    }
    return p;
}

int mesh_code(piece_mesh *pm, front_run *run, const std::vector<mesh_xy> &b) {
    return catch_error_code([&] { mesh_polygon(pm, run, b); });
}

TEST(Front, AngleCodes) {
    mesh_xy o{0, 0}, e{1, 0}, n{0, 1}, w{-1, 0};
    EXPECT_EQ(front_angle(n, o, e), 15000);  // 90 degrees counter-clockwise from e to n
    EXPECT_EQ(front_angle(e, o, n), FRONT_ANGLE_STRAIGHT);  // 270: reflex
    EXPECT_EQ(front_angle(w, o, e), FRONT_ANGLE_STRAIGHT);  // 180: straight
    EXPECT_EQ(front_angle(e, o, e), FRONT_ANGLE_STRAIGHT);  // 0
    mesh_xy d75{static_cast<float>(std::cos(75 * M_PI / 180)),
                static_cast<float>(std::sin(75 * M_PI / 180))};
    EXPECT_EQ(front_angle(d75, o, e), 12500);
}

// A unit square whose sides carry no node: one node in front of corner 0 at
// the ideal distance, one close, the last triangle; smoothing then puts the
// node at the centre in one sweep.
TEST(Front, UnitSquareWorkedCase) {
    std::vector<mesh_xy> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    piece_mesh pm;
    front_run run;
    start_piece_front(&pm, &run, sq);
    for (int i = 0; i < 4; i++) EXPECT_EQ(pm.key[i], 30000);
    mesh_xy p = ideal_node_position(pm, 0);
    double r = (std::sqrt(2.0) / std::sqrt(3.0) + 2) / 3;  // 0.9388
    EXPECT_NEAR(p.x, r, 1e-6);
    EXPECT_NEAR(p.y, r, 1e-6);
    advance_front(&pm, &run);
    ASSERT_EQ(mesh_interior_count(pm), 1);
    EXPECT_NEAR(pm.node[4].x, 0.9388, 1e-4);
    EXPECT_NEAR(pm.node[4].y, 0.9388, 1e-4);
    EXPECT_EQ(mesh_edge_count(pm), 8);
    EXPECT_EQ(mesh_triangles(pm).size(), 4u);
    EXPECT_EQ(run.node_total, 1);
    EXPECT_EQ(mesh_check(pm, "square"), 0);
    smooth_mesh(&pm, &run);
    EXPECT_EQ(pm.node[4].x, 0.5f);
    EXPECT_EQ(pm.node[4].y, 0.5f);
    EXPECT_EQ(mesh_check(pm, "square smoothed"), 0);
}

TEST(Front, TriangleGetsNoInteriorNode) {
    piece_mesh pm;
    front_run run;
    ASSERT_EQ(mesh_code(&pm, &run, {{0, 0}, {2, 0}, {0.5f, 1}}), NO_ERROR_RAISED);
    EXPECT_EQ(mesh_interior_count(pm), 0);
    EXPECT_EQ(mesh_edge_count(pm), 3);
    EXPECT_EQ(mesh_check(pm, "triangle"), 0);
}

// Which corners are closed and which are extended: the first step of the
// front on a polygon whose node 0 has the sharpest corner. The break hook stops
// the front after that step.
bool first_step_extends(const std::vector<mesh_xy> &poly) {
    piece_mesh pm;
    front_run run;
    int polls = 0;
    run.ctx = &polls;
    run.break_requested = [](void *c) { return ++*static_cast<int *>(c) > 1 ? 1 : 0; };
    start_piece_front(&pm, &run, poly);
    EXPECT_EQ(catch_error_code([&] { advance_front(&pm, &run); }), ERR_USER_INTERRUPT);
    return mesh_interior_count(pm) == 1;
}

TEST(Front, CornerDecisions) {
    // A hexagon whose vertex 0 is pushed out along its bisector until its angle
    // is `degrees`; the base angles of the corner triangle stay above 30.
    struct corner_case {
        double degrees;
        bool extended;
    } cases[] = {{60, false}, {75, false}, {80, false}, {89, false}, {90, true}, {100, true}};
    for (const corner_case &c : cases) {
        std::vector<mesh_xy> hex;
        double t = 0.5 + std::sqrt(0.75) / std::tan(c.degrees * M_PI / 360);
        hex.push_back({static_cast<float>(t), 0});
        for (int k = 1; k < 6; k++)
            hex.push_back({static_cast<float>(std::cos(k * M_PI / 3)),
                           static_cast<float>(std::sin(k * M_PI / 3))});
        EXPECT_EQ(first_step_extends(hex), c.extended) << c.degrees << " degrees";
    }
    // A corner of 80 degrees whose triangle would have a base angle of 7 degrees
    // at its far neighbour gets a node.
    float lx = static_cast<float>(0.5 * std::cos(80 * M_PI / 180)),
          ly = static_cast<float>(0.5 * std::sin(80 * M_PI / 180));
    EXPECT_TRUE(first_step_extends({{0, 0}, {4, 0}, {4, 4}, {lx, 4}, {lx, ly}}));
}

TEST(Front, NoChoosableNodeIsAnInternalError) {
    std::vector<mesh_xy> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    piece_mesh pm;
    front_run run;
    start_piece_front(&pm, &run, sq);
    for (auto &k : pm.key) k = FRONT_KEY_PARKED;
    EXPECT_EQ(catch_error_code([&] { advance_front(&pm, &run); }), ERR_INVALID_DATA);
    EXPECT_EQ(run.mesh_error, 6);
}

TEST(Front, TooCoarseBoundary) {
    piece_mesh pm;
    front_run run;
    EXPECT_EQ(mesh_code(&pm, &run, {{0, 0}, {1, 0}}), ERR_INVALID_DATA);
    EXPECT_EQ(run.mesh_error, 8);
}

TEST(Front, NodeLimit) {
    std::vector<mesh_xy> b = subdivided({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.02);
    piece_mesh pm;
    front_run run;
    run.node_total = static_cast<int32_t>(b.size());
    run.node_limit = 300;
    int progress_calls = 0;
    run.ctx = &progress_calls;
    run.progress = [](void *ctx, int32_t total) {
        ++*static_cast<int *>(ctx);
        EXPECT_TRUE(total % 10 == 0 || total == 301);
    };
    EXPECT_EQ(mesh_code(&pm, &run, b), ERR_INVALID_DATA);
    EXPECT_EQ(run.mesh_error, 7);
    EXPECT_EQ(run.node_total, 301);
    EXPECT_GT(progress_calls, 0);
}

TEST(Front, BreakRequested) {
    std::vector<mesh_xy> b = subdivided({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.1);
    int polls = 0;
    for (int stop_at : {1, 5, 40}) {
        piece_mesh pm;
        front_run run;
        polls = 0;
        struct ctx_t {
            int *polls;
            int stop_at;
        } ctx{&polls, stop_at};
        run.ctx = &ctx;
        run.break_requested = [](void *c) {
            auto *x = static_cast<ctx_t *>(c);
            return ++*x->polls >= x->stop_at ? 1 : 0;
        };
        EXPECT_EQ(mesh_code(&pm, &run, b), ERR_USER_INTERRUPT) << stop_at;
    }
}

// A ring around one interior node whose plain average lies outside the node's
// star: the smoothing keeps the node where it is rather than turn a triangle.
TEST(Front, SmoothingNeverInverts) {
    // Boundary nodes of a dart: a long spike to the right, the rest close by.
    std::vector<mesh_xy> ring{
        {10, 0}, {0.3f, 0.05f}, {-0.2f, 0.3f}, {-0.3f, -0.1f}, {0.3f, -0.05f}};
    int n = static_cast<int>(ring.size());
    piece_mesh pm;
    pm.boundary_count = n;
    pm.node = ring;
    pm.node.push_back({0, 0});
    pm.key.assign(n + 1, 0);
    pm.node_half.assign(n + 1, -1);
    pm.next.assign(4 * n, -1);
    pm.dest.assign(4 * n, -1);
    for (int i = 0; i < n; i++) {
        int fwd = 2 * i, back = 2 * ((i + n - 1) % n) + 1, spoke = 2 * (n + i);
        pm.dest[fwd] = (i + 1) % n;
        pm.dest[2 * i + 1] = i;
        pm.dest[spoke] = n;
        pm.dest[spoke + 1] = i;
        pm.next[back] = spoke;
        pm.next[spoke] = fwd;
        pm.next[fwd] = back;
        pm.node_half[i] = back;
        pm.next[spoke + 1] = 2 * (n + (i + n - 1) % n) + 1;  // clockwise around the centre
    }
    pm.node_half[n] = 2 * n + 1;
    ASSERT_EQ(mesh_check(pm, "dart"), 0);
    // The plain average would turn a triangle over.
    mesh_xy avg{0, 0};
    for (auto &p : ring) avg.x += p.x / n, avg.y += p.y / n;
    bool inverts = false;
    for (int i = 0; i < n; i++) inverts |= twice_signed_area(avg, ring[i], ring[(i + 1) % n]) <= 0;
    ASSERT_TRUE(inverts);
    front_run run;
    smooth_mesh(&pm, &run);
    EXPECT_EQ(mesh_check(pm, "dart smoothed"), 0);
    EXPECT_EQ(pm.node[n].x, 0.0f);
}

// Two coincident boundary nodes make the smoothing tolerance 0: the sweeps
// still end, at their cap.
TEST(Front, SmoothingSweepsAreCapped) {
    std::vector<mesh_xy> b = subdivided({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.1);
    piece_mesh pm;
    front_run run;
    start_piece_front(&pm, &run, b);
    advance_front(&pm, &run);
    pm.node[1] = pm.node[0];
    int sweeps = 0;
    run.ctx = &sweeps;
    run.break_requested = [](void *c) {
        ++*static_cast<int *>(c);
        return 0;
    };
    smooth_mesh(&pm, &run);
    EXPECT_LE(sweeps, SMOOTH_SWEEP_LIMIT);
}

// Random star-shaped and jagged polygons: every mesh passes the checker.
TEST(Front, RandomPolygons) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> u(0, 1);
    int meshed = 0;
    for (int trial = 0; trial < 300; trial++) {
        int corners = 3 + static_cast<int>(u(rng) * 9);
        std::vector<mesh_xy> poly;
        double base = 0.5 + u(rng);
        for (int i = 0; i < corners; i++) {
            double a = 2 * M_PI * (i + 0.8 * u(rng)) / corners;
            double r = base * (0.4 + 0.6 * u(rng));
            poly.push_back(
                {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
        }
        std::vector<mesh_xy> b = subdivided(poly, 0.05 + 0.2 * u(rng));
        if (b.size() < 3 || b.size() > 300) continue;
        piece_mesh pm;
        front_run run;
        run.node_total = static_cast<int32_t>(b.size());
        run.node_limit = 100000;
        int code = mesh_code(&pm, &run, b);
        ASSERT_EQ(code, NO_ERROR_RAISED) << "trial " << trial << " mesh error " << run.mesh_error;
        ASSERT_EQ(mesh_check(pm, "random", -1), 0) << "trial " << trial;
        meshed++;
    }
    EXPECT_GT(meshed, 200);
}

TEST(Front, RegularPolygonsAreWellShaped) {
    for (int n : {6, 12, 24, 40}) {
        piece_mesh pm;
        front_run run;
        ASSERT_EQ(mesh_code(&pm, &run, regular_polygon(n, 1)), NO_ERROR_RAISED);
        ASSERT_EQ(mesh_check(pm, "polygon"), 0);
        auto tris = mesh_triangle_positions(pm);
        mesh_quality q = measure_mesh_quality(tris);
        EXPECT_GT(q.min_angle, 20) << n;
        EXPECT_GT(q.q_mean, 0.85) << n;
    }
}

// The node across each interior edge lies on or outside the circumcircle of
// the triangle on the edge's other side (to rounding).
bool locally_delaunay(const piece_mesh &pm, int32_t e) {
    int32_t h = 2 * e, t = 2 * e + 1;
    mesh_xy u = pm.node[pm.dest[t]], v = pm.node[pm.dest[h]];
    mesh_xy a = pm.node[pm.dest[pm.next[t]]], b = pm.node[pm.dest[pm.next[h]]];
    auto circle_test = [](mesh_xy p, mesh_xy q, mesh_xy r, mesh_xy d) {
        double m[3][3];
        const mesh_xy row[3] = {p, q, r};
        for (int i = 0; i < 3; i++) {
            double x = double(row[i].x) - d.x, y = double(row[i].y) - d.y;
            m[i][0] = x, m[i][1] = y, m[i][2] = x * x + y * y;
        }
        double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        return det / std::pow(m[0][2] + m[1][2] + m[2][2], 2);
    };
    return circle_test(u, v, a, b) <= 1e-6;
}

// A rhombus closed at its blunt corner has the long diagonal; the flip takes
// the short one, and a second pass finds nothing to flip.
TEST(Front, FlipTakesTheShortDiagonal) {
    std::vector<mesh_xy> rhombus{{-2, 0}, {0, -1}, {2, 0}, {0, 1}};
    piece_mesh pm;
    front_run run;
    start_piece_front(&pm, &run, rhombus);
    close_front_node(&pm, &run, 1);  // the diagonal from node 0 to node 2
    ASSERT_EQ(mesh_edge_count(pm), 5);
    EXPECT_EQ(flip_to_delaunay(&pm, &run), 1);
    std::set<int32_t> ends{pm.dest[8], pm.dest[9]};
    EXPECT_EQ(ends, (std::set<int32_t>{1, 3}));
    EXPECT_EQ(mesh_check(pm, "rhombus"), 0);
    EXPECT_EQ(flip_to_delaunay(&pm, &run), 0);
}

// On graded and random boundaries the flips keep every node, edge count and
// boundary edge, leave every interior edge locally Delaunay and never lower
// the smallest angle; the whole pass keeps the boundary where it was and
// does better than the plain smoothing: a smallest angle at least as large, up
// to the 40 degrees above which it trades angle for shape.
TEST(Front, QualityPassKeepsNodesAndBoundary) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::vector<mesh_xy>> boundaries;
    // A rectangle whose right side is divided ten times finer than its left.
    std::vector<mesh_xy> graded;
    for (int i = 0; i < 4; i++) graded.push_back({float(i), 0});
    for (int i = 0; i < 20; i++) graded.push_back({4, float(0.1 * i)});
    for (int i = 0; i < 4; i++) graded.push_back({float(4 - i), 2});
    graded.push_back({0, 1});
    boundaries.push_back(graded);
    for (int trial = 0; trial < 60; trial++) {
        int corners = 3 + static_cast<int>(u(rng) * 9);
        std::vector<mesh_xy> poly;
        for (int i = 0; i < corners; i++) {
            double a = 2 * M_PI * (i + 0.8 * u(rng)) / corners, r = 0.4 + 0.6 * u(rng);
            poly.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        std::vector<mesh_xy> b = subdivided(poly, 0.05 + 0.2 * u(rng));
        if (b.size() >= 3 && b.size() <= 300) boundaries.push_back(b);
    }
    int flipped_meshes = 0;
    for (size_t k = 0; k < boundaries.size(); k++) {
        piece_mesh pm;
        front_run run;
        run.node_limit = 100000;
        ASSERT_EQ(mesh_code(&pm, &run, boundaries[k]), NO_ERROR_RAISED) << k;
        const size_t nodes = pm.node.size();
        const int32_t edges = mesh_edge_count(pm), nb = pm.boundary_count;
        double before = measure_mesh_quality(mesh_triangle_positions(pm)).min_angle;
        if (flip_to_delaunay(&pm, &run) > 0) flipped_meshes++;
        ASSERT_EQ(mesh_check(pm, "flipped", -1), 0) << k;
        EXPECT_EQ(pm.node.size(), nodes);
        EXPECT_EQ(mesh_edge_count(pm), edges);
        for (int32_t i = 0; i < nb; i++) {
            EXPECT_EQ(pm.dest[2 * i], (i + 1) % nb) << k;
            EXPECT_EQ(pm.dest[2 * i + 1], i) << k;
        }
        for (int32_t e = nb; e < edges; e++) EXPECT_TRUE(locally_delaunay(pm, e)) << k;
        EXPECT_GE(measure_mesh_quality(mesh_triangle_positions(pm)).min_angle, before - 1e-3)
            << k;
        piece_mesh flipped = pm;
        improve_mesh(&pm, &run);
        ASSERT_EQ(mesh_check(pm, "improved", -1), 0) << k;
        EXPECT_EQ(pm.node.size(), nodes);
        EXPECT_EQ(mesh_edge_count(pm), edges);
        for (int32_t i = 0; i < nb; i++) {
            EXPECT_EQ(pm.node[i].x, boundaries[k][i].x) << k;
            EXPECT_EQ(pm.node[i].y, boundaries[k][i].y) << k;
        }
        smooth_mesh(&flipped, &run);
        double smoothed = measure_mesh_quality(mesh_triangle_positions(flipped)).min_angle;
        double improved = measure_mesh_quality(mesh_triangle_positions(pm)).min_angle;
        EXPECT_GE(improved, std::fmin(smoothed, 40) - 1e-3) << k;
        // On the graded rectangle the plain smoothing leaves about 7 degrees
        // and the sweeps double it.
        if (k == 0) {
            EXPECT_GT(improved, smoothed + 5) << "graded";
        }
    }
    EXPECT_GT(flipped_meshes, 0);
}

}  // namespace
