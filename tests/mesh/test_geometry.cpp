// The geometry kernel: vertices, edges, intersections and the questions of
// picking, each followed by the model's own checker.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/error.h"
#include "model/geometry.h"
#include "model/mesh_check.h"
#include "model/topology.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

// A model with the window 0..10, so that the attraction radius is 0.05.
struct geo_model : fixture_model {
    geo_model() { model_set_window(&m, 0, 0, 10, 10); }
    int32_t v(float x, float y) { return insert_vertex_at(&m, x, y); }
    void edge(int32_t a, int32_t b, double degrees = 0) {
        add_edge_between(&m, a, b, degrees * M_PI / 180);
    }
};

const editor_vertex *vx(const model_state *m, int32_t v) {
    return model_vertex(m, v);
}

TEST(Geometry, VertexWithinTwiceTheAttractionRadiusIsReused) {
    geo_model g;
    int32_t a = g.v(1, 1);
    int32_t b = g.v(1.15f, 1);
    ASSERT_NE(a, b);
    // (1.09, 1) is nearer to b, but a comes first and lies within 0.1.
    EXPECT_EQ(g.v(1.09f, 1), a);
    EXPECT_EQ(g.m.vertex_count, 2);
    EXPECT_EQ(g.v(1.3f, 1), 2);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, VertexNearAnEdgeLandsOnTheFirstSuchEdge) {
    geo_model g;
    g.edge(g.v(0, 0), g.v(4, 0));
    g.edge(g.v(0.5f, 0.08f), g.v(4.5f, 0.08f));
    ASSERT_EQ(g.m.edge_count, 2);
    int32_t v = g.v(2, 0.04f);  // within 0.05 of both edges
    EXPECT_EQ(vx(&g.m, v)->x, 2.0f);
    EXPECT_EQ(vx(&g.m, v)->y, 0.0f);
    EXPECT_FALSE(vx(&g.m, v)->flags & VERTEX_ISOLATED);
    EXPECT_EQ(g.m.edge_count, 3);  // only the first edge was split
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, IsolatedVertexGetsItsContourRecordInItsBlock) {
    geo_model g;
    int32_t a = g.v(0, 0), b = g.v(4, 0), c = g.v(4, 4), d = g.v(0, 4);
    g.edge(a, b), g.edge(b, c), g.edge(c, d), g.edge(d, a);
    int32_t inside = find_block_at_point(&g.m, 2, 2);
    int32_t p = g.v(1, 3);
    const editor_vertex *pv = vx(&g.m, p);
    ASSERT_TRUE(pv->flags & VERTEX_ISOLATED);
    const editor_block *rec = model_block(&g.m, pv->entry);
    EXPECT_EQ(rec->flags & (BLOCK_ISOLATED | BLOCK_EMPTY), BLOCK_ISOLATED | BLOCK_EMPTY);
    EXPECT_EQ(rec->owner, inside);
    EXPECT_EQ(find_block_at_point(&g.m, 1, 3), inside);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, EdgeFromAVertexToItselfAddsNothing) {
    geo_model g;
    int32_t a = g.v(1, 1);
    g.edge(a, a);
    g.edge(a, a, 90);
    EXPECT_EQ(g.m.edge_count, 0);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, EdgesTouchingAtASharedEndMakeNoVertex) {
    geo_model g;
    int32_t a = g.v(1, 1), b = g.v(5, 1), c = g.v(5, 4);
    g.edge(a, b);
    g.edge(a, c);
    g.edge(a, b, 120);  // an arc between the same ends, bulging below
    float pts[4];
    EXPECT_EQ(intersect_edge_pair(&g.m, 0, 1, pts), 0);
    EXPECT_EQ(g.m.vertex_count, 3);
    EXPECT_EQ(g.m.edge_count, 3);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, SegmentCrossingAnArcTwiceIsCutTwice) {
    geo_model g;
    int32_t a = g.v(7, 5), b = g.v(3, 5);
    g.edge(a, b, 180);  // upper half circle about (5, 5), radius 2
    g.edge(g.v(2, 6), g.v(8, 6));
    EXPECT_EQ(g.m.vertex_count, 6);
    EXPECT_EQ(g.m.edge_count, 6);
    int found = 0;
    for (int32_t v = model_first_vertex(&g.m); v >= 0; v = model_next_vertex(&g.m, v)) {
        const editor_vertex *r = vx(&g.m, v);
        if (std::fabs(r->y - 6) < 1e-5 && std::fabs(std::fabs(r->x - 5) - std::sqrt(3.0)) < 1e-5)
            found++;
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, EdgeOverAnIdenticalEdgeIsDropped) {
    geo_model g;
    int32_t a = g.v(1, 1), b = g.v(5, 1);
    g.edge(a, b);
    g.edge(b, a);
    EXPECT_EQ(g.m.edge_count, 1);
    g.edge(a, b, 60);
    g.edge(b, a, -60);  // the same arc, given from the other end
    EXPECT_EQ(g.m.edge_count, 2);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, CrossingLinesSplitBoth) {
    geo_model g;
    g.edge(g.v(1, 1), g.v(5, 5));
    g.edge(g.v(1, 5), g.v(5, 1));
    EXPECT_EQ(g.m.vertex_count, 5);
    EXPECT_EQ(g.m.edge_count, 4);
    int32_t centre = nearest_vertex(&g.m, 3, 3);
    EXPECT_NEAR(vx(&g.m, centre)->x, 3, 1e-6);
    EXPECT_EQ(model_check(&g.m), 0);
}

// Crossings far from the origin, where the float steps of the coordinates
// exceed the window-relative tolerance, still split both edges.
TEST(Geometry, CrossingFarFromTheOriginSplitsBothEdges) {
    fixture_model fm;
    model_set_window(&fm.m, 10000, 10000, 10001, 10001);
    model_state *m = &fm.m;
    add_edge_between(m, insert_vertex_at(m, 10000.1f, 10000.13f),
                     insert_vertex_at(m, 10000.9f, 10000.71f), 0);
    add_edge_between(m, insert_vertex_at(m, 10000.17f, 10000.8f),
                     insert_vertex_at(m, 10000.83f, 10000.2f), 0);
    EXPECT_EQ(m->vertex_count, 5);
    EXPECT_EQ(m->edge_count, 4);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Geometry, IntersectionsOfArcs) {
    geo_model g;
    // Upper half circles of radius 2 about (4, 5) and (6, 5.01) cross once,
    // on the perpendicular bisector of their centres.
    g.edge(g.v(6, 5), g.v(2, 5), 180);
    g.edge(g.v(8, 5.01f), g.v(4, 5.01f), 180);
    EXPECT_EQ(g.m.vertex_count, 5);
    EXPECT_EQ(g.m.edge_count, 4);
    int32_t x = nearest_vertex(&g.m, 5, 6.7);
    double h = std::sqrt(4 - (1 + 0.005 * 0.005));  // half the common chord
    EXPECT_NEAR(vx(&g.m, x)->x, 5 - h * 0.01 / std::hypot(2.0, 0.01), 1e-5);
    EXPECT_NEAR(vx(&g.m, x)->y, 5.005 + h * 2 / std::hypot(2.0, 0.01), 1e-5);
    // Tangent circles touch once; concentric ones never meet.
    geo_model t;
    t.edge(t.v(6, 5), t.v(2, 5), -180);  // lower half about (4, 5)
    t.edge(t.v(2, 1), t.v(6, 1), -180);  // upper half about (4, 1), touching at (4, 3)
    EXPECT_EQ(t.m.vertex_count, 5);
    EXPECT_EQ(model_check(&g.m), 0);
    EXPECT_EQ(model_check(&t.m), 0);
}

TEST(Geometry, PointOnEdge) {
    geo_model g;
    g.edge(g.v(1, 1), g.v(5, 1));
    g.edge(g.v(5, 5), g.v(1, 5), 180);  // upper half circle about (3, 5)
    EXPECT_EQ(point_on_edge(&g.m, 3, 1.01, 0, 0.02), 1);
    EXPECT_EQ(point_on_edge(&g.m, 3, 1.03, 0, 0.02), 0);
    EXPECT_EQ(point_on_edge(&g.m, 5.01, 1, 0, 0.02), 0);  // beyond the end
    EXPECT_EQ(point_on_edge(&g.m, 3, 7.01, 1, 0.02), 1);
    EXPECT_EQ(point_on_edge(&g.m, 3, 2.99, 1, 0.02), 0);  // on the circle, outside the span
}

TEST(Geometry, NearestEdgeThroughAVertexSector) {
    geo_model g;
    int32_t o = g.v(5, 5);
    g.edge(o, g.v(8, 5));  // east
    g.edge(o, g.v(5, 8));  // north
    // Beyond the ends of both, nearest to the vertex: the edge angularly nearer.
    EXPECT_EQ(nearest_edge(&g.m, 4, 4.5), 1);  // 117 degrees from north, 153 from east
    EXPECT_EQ(nearest_edge(&g.m, 4.5, 4), 0);
    EXPECT_EQ(nearest_edge(&g.m, 7, 5.5), 0);
    EXPECT_EQ(nearest_vertex(&g.m, 7.9, 5.2), 1);
}

TEST(Geometry, FindBlockAtPointWithHoleAndIsland) {
    geo_model g;
    auto square = [&](float x0, float y0, float s) {
        int32_t a = g.v(x0, y0), b = g.v(x0 + s, y0), c = g.v(x0 + s, y0 + s), d = g.v(x0, y0 + s);
        g.edge(a, b), g.edge(b, c), g.edge(c, d), g.edge(d, a);
    };
    square(1, 1, 8);
    square(3, 3, 4);
    int32_t outer = find_block_at_point(&g.m, 2, 2);
    int32_t island = find_block_at_point(&g.m, 5, 5);
    EXPECT_NE(outer, island);
    EXPECT_NE(outer, g.m.outer_block);
    EXPECT_EQ(find_block_at_point(&g.m, 0.5, 0.5), g.m.outer_block);
    EXPECT_NEAR(contour_area(&g.m, island), 16, 1e-6);
    EXPECT_EQ(model_check(&g.m), 0);
}

TEST(Geometry, CopiedEdgeGoesFromTrueEndToTrueEnd) {
    // The strip is cut by chords; some chord ends split its long edges.
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/strip.txt"),
                            &fm, &p),
              "");
    model_state *m = &fm.m;
    int32_t piece = -1;
    for (int32_t e = model_first_edge(m); e >= 0 && piece < 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        if (!(r->flags & EDGE_AUX) && (model_vertex(m, r->half[0].vertex)->flags & VERTEX_AUX))
            piece = e;
    }
    ASSERT_GE(piece, 0) << "no model edge split by a chord end";
    int32_t start = true_edge_end(m, half_ref(piece, 1)),
            end = true_edge_end(m, half_ref(piece, 0));
    float sx = model_vertex(m, start)->x, sy = model_vertex(m, start)->y;
    float ex = model_vertex(m, end)->x, ey = model_vertex(m, end)->y;
    uint16_t edges = m->edge_count;
    copy_edge_shifted(m, piece, 0, 5);
    EXPECT_EQ(m->edge_count, edges + 1);
    int32_t a = nearest_vertex(m, sx, sy + 5), b = nearest_vertex(m, ex, ey + 5);
    EXPECT_FLOAT_EQ(model_vertex(m, a)->y, sy + 5);
    EXPECT_FLOAT_EQ(model_vertex(m, b)->x, ex);
    EXPECT_EQ(mesh_check_model(m), 0);
}

}  // namespace
