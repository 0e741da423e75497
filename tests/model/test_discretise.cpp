// Breaking points of edges and the node estimate.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/pool.h"
#include "model/discretise.h"
#include "model/topology.h"
#include "tests/model/model_fixture.h"

namespace {

// The points are copied into a vector before the pool is destroyed, so the result outlives it. On
// a count of -1, given for a spacing that is not set, the loop does not run and the vector comes
// back empty.
std::vector<mesh_point> points_of(model_state *m, int32_t e, int *count) {
    pool *p = pool_create(sizeof(mesh_point));
    *count = discretise_edge(m, e, p);
    std::vector<mesh_point> out;
    for (int i = 0; i < *count; i++)
        out.push_back(*static_cast<mesh_point *>(pool_element_at(p, i)));
    pool_destroy(p);
    return out;
}

TEST(Discretise, StraightEdges) {
    // points is the number of segments less one: for length 10 and spacing 3, 10 / 3 = 3.33 rounds
    // to 3 segments, which leaves 2 points inside the edge.
    struct edge_case {
        float length, s_start, s_end;
        int points;
    } cases[] = {
        {10, 3, 3, 2},                     // 10/3 and 20/3
        {1.49f, 1, 1, 0},                  // shorter than 1.5 spacings
        {1.51f, 1, 1, 1}, {10, 1, 4, 4},   // n = ln 4 / (2 asinh 0.15) = 4.638, N = 5
        {10, 4, 1, 4},    {10, 0, 1, -1},  // a spacing not set
        {10, 1, 0, -1},
    };
    for (const edge_case &c : cases) {
        fx_model f;
        model_state *m = f.get();
        int32_t a = fx_vertex(m, 0, 0, -1, c.s_start), b = fx_vertex(m, c.length, 0, -1, c.s_end);
        int32_t e = fx_edge(m, a, b);
        EXPECT_EQ(discretise_edge(m, e, nullptr), c.points) << c.length << " " << c.s_start;
        int n;
        std::vector<mesh_point> pts = points_of(m, e, &n);
        EXPECT_EQ(n, c.points);
    }
}

TEST(Discretise, EqualSpacingsGiveEqualSegments) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0, -1, 3), b = fx_vertex(m, 10, 0, -1, 3);
    int32_t e = fx_edge(m, a, b);
    int n;
    std::vector<mesh_point> pts = points_of(m, e, &n);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(pts[0].x, 10.0 / 3, 1e-5);
    EXPECT_NEAR(pts[1].x, 20.0 / 3, 1e-5);
    EXPECT_EQ(pts[0].y, 0.0f);
}

TEST(Discretise, GrowingSpacingsGiveGeometricSteps) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0, -1, 1), b = fx_vertex(m, 10, 0, -1, 4);
    int32_t e = fx_edge(m, a, b);
    int n;
    std::vector<mesh_point> pts = points_of(m, e, &n);
    ASSERT_EQ(n, 4);
    // Five segments between end spacings in the ratio 4 grow by q = 4^(1/5) = 1.3195 each. With
    // q^5 = 4 the first takes d = 0.3195 / 3 = 0.1065 of the length, so the points lie near 1.065,
    // 2.470, 4.325 and 6.771.
    const double q = std::pow(4.0, 0.2);
    const double d = (1 - q) / (1 - std::pow(q, 5));
    double x = 0, step = 10 * d;
    for (int i = 0; i < 4; i++) {
        x += step;
        EXPECT_NEAR(pts[i].x, x, 1e-5) << i;
        step *= q;
    }
    // Seen from the other end the same points in reverse: the edge the other way.
    fx_model g;
    model_state *m2 = g.get();
    int32_t a2 = fx_vertex(m2, 10, 0, -1, 4), b2 = fx_vertex(m2, 0, 0, -1, 1);
    int32_t e2 = fx_edge(m2, a2, b2);
    std::vector<mesh_point> back = points_of(m2, e2, &n);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(back[i].x, pts[3 - i].x, 1e-5);
}

TEST(Discretise, ArcPointsLieOnTheCircleCounterClockwise) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 1, 0, -1, 0.2f), b = fx_vertex(m, -1, 0, -1, 0.4f);
    int32_t e = fx_edge(m, a, b, M_PI);  // upper half circle about the origin
    int n;
    std::vector<mesh_point> pts = points_of(m, e, &n);
    ASSERT_GT(n, 3);
    double last = 0;
    for (const mesh_point &p : pts) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-5);
        // atan2 turns negative past the half circle, so a point beyond the end fails the
        // comparison with last, as does a repeated or backward one.
        double ang = std::atan2(p.y, p.x);
        EXPECT_GT(ang, last);
        last = ang;
    }
    EXPECT_LT(last, M_PI);
}

TEST(Discretise, CountIsAdditiveUnderSplitting) {
    // Linear spacing along an edge: splitting at a vertex with the interpolated
    // spacing keeps the segment count (up to rounding of each piece).
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0, -1, 0.5f), b = fx_vertex(m, 12, 0, -1, 2.0f);
    int32_t e = fx_edge(m, a, b);
    // Adding 1 turns points into segments. Here ln 4 / (2 asinh 0.0625) = 11.10 gives 11; the
    // pieces, with spacing 1.25 at the middle, give 7.34 and 3.76, rounded to 7 and 4, again 11.
    int whole = discretise_edge(m, e, nullptr) + 1;
    int32_t v = new_vertex_record(m, 6, 0);
    int32_t d = insert_vertex_in_edge(m, e, v);
    int parts =
        discretise_edge(m, e, nullptr) + 1 + discretise_edge(m, half_edge_of(d), nullptr) + 1;
    EXPECT_NEAR(parts, whole, 1);
}

TEST(Discretise, EstimateOfTheNodeCount) {
    fx_model f;
    model_state *m = f.get();
    int32_t q[4] = {fx_vertex(m, 0, 0, -1, 1), fx_vertex(m, 10, 0, -1, 1),
                    fx_vertex(m, 10, 10, -1, 1), fx_vertex(m, 0, 10, -1, 1)};
    int32_t square = -1;
    // The left side is the inside of the square only once the fourth edge closes the loop, so the
    // value of the last pass is the one that counts.
    for (int i = 0; i < 4; i++) square = fx_left_block(m, fx_edge(m, q[i], q[(i + 1) % 4]));
    // The estimate is 1.3 nodes for each spacing squared of area: 1.3 * 100 / 1 = 130.
    EXPECT_NEAR(estimate_total_nodes(m), 130.0, 1e-6);
    // A block of 2 x 2 inside: its area moves from the square to itself.
    int32_t h[4] = {fx_vertex(m, 4, 4, square, 1), fx_vertex(m, 6, 4, square, 1),
                    fx_vertex(m, 6, 6, square, 1), fx_vertex(m, 4, 6, square, 1)};
    for (int i = 0; i < 4; i++) fx_edge(m, h[i], h[(i + 1) % 4]);
    ASSERT_EQ(model_check(m), 0);
    EXPECT_NEAR(estimate_total_nodes(m), 1.3 * 96 + 1.3 * 4, 1e-6);
    // With 0.0001 at the outer corners the estimate stops at its ceiling of 100000, which is exact
    // and so is compared without a tolerance.
    for (int i = 0; i < 4; i++) model_vertex(m, q[i])->spacing = 1e-4f;
    EXPECT_EQ(estimate_total_nodes(m), 100000.0);
}

}  // namespace
