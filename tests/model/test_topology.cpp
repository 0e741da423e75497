// Rings, contour records, splitting and the measures of the topology.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/pool.h"
#include "model/discretise.h"
#include "model/topology.h"
#include "tests/model/model_fixture.h"

namespace {

// Number of records in block b's chain.
int chain_length(const model_state *m, int32_t b) {
    int n = 0;
    // The walk starts at the successor of b, so b's own record is not counted; a block with
    // nothing inside it gives 0. A negative number ends the chain.
    for (int32_t c = model_block(m, b)->next; c >= 0; c = model_block(m, c)->next) n++;
    return n;
}

TEST(Topology, TriangleMakesOneCounterClockwiseBlockInsideTheOuterContour) {
    fx_model f;
    model_state *m = f.get();
    // Each vertex without an edge has a contour record of its own. With the outer region that
    // makes 4 records here; joining a to b leaves 3, joining c leaves 2.
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 4, 0), c = fx_vertex(m, 0, 3);
    fx_edge(m, a, b);
    EXPECT_EQ(model_check(m), 0);
    fx_edge(m, b, c);
    EXPECT_EQ(model_check(m), 0);
    EXPECT_EQ(m->block_count, 2);  // the outer region and one tree contour
    // Closing the loop splits the tree contour in two: the counter-clockwise one inside, and the
    // clockwise one that remains in the outer region.
    int32_t e = fx_edge(m, c, a);
    ASSERT_EQ(model_check(m), 0);
    EXPECT_EQ(m->block_count, 3);
    int32_t inside = fx_left_block(m, e), outside = model_edge(m, e)->half[1].block;
    EXPECT_EQ(model_block(m, inside)->owner, -1);
    // Legs of 4 and 3 give 4 * 3 / 2 = 6. The same triangle walked from outside gives -6, so the
    // sign tells a block from a hole.
    EXPECT_NEAR(contour_area(m, inside), 6.0, 1e-6);
    EXPECT_EQ(model_block(m, outside)->owner, m->outer_block);
    EXPECT_NEAR(contour_area(m, outside), -6.0, 1e-6);
    EXPECT_FALSE(model_block(m, outside)->flags & BLOCK_EMPTY);
}

TEST(Topology, LoopAroundIsolatedVertexAndHoleMovesThemIntoTheNewBlock) {
    fx_model f;
    model_state *m = f.get();
    int32_t p = fx_vertex(m, 5, 5);
    int32_t outside = fx_vertex(m, 20, 20);
    // A small triangle inside the loop to be drawn: its outer contour is a
    // record of the outer region until the loop closes around it.
    int32_t t0 = fx_vertex(m, 3, 3), t1 = fx_vertex(m, 4, 3), t2 = fx_vertex(m, 3, 4);
    fx_edge(m, t0, t1);
    fx_edge(m, t1, t2);
    int32_t te = fx_edge(m, t2, t0);
    // The triangle is drawn counter-clockwise, so the second half of its last edge faces outwards
    // and belongs to the contour that has to change owner.
    int32_t hole = model_edge(m, te)->half[1].block;
    int32_t q[4] = {fx_vertex(m, 0, 0), fx_vertex(m, 10, 0), fx_vertex(m, 10, 10),
                    fx_vertex(m, 0, 10)};
    // Only three sides are drawn here. The loop stays open, so the check that follows still sees p
    // and the triangle in the outer region.
    for (int i = 0; i < 3; i++) fx_edge(m, q[i], q[i + 1]);
    ASSERT_EQ(model_check(m), 0);
    int32_t e = fx_edge(m, q[3], q[0]);
    ASSERT_EQ(model_check(m), 0);
    int32_t block = fx_left_block(m, e);
    // For an isolated vertex, entry holds the number of its contour record, not of a half-edge,
    // which is why it goes to model_block.
    EXPECT_EQ(model_block(m, model_vertex(m, p)->entry)->owner, block);
    EXPECT_EQ(model_block(m, hole)->owner, block);
    // The vertex at (20,20) lies outside the loop and has to stay behind: the move is decided for
    // each record by its position.
    EXPECT_EQ(model_block(m, model_vertex(m, outside)->entry)->owner, m->outer_block);
    // The two records are that of p and the outer contour of the small triangle. The triangle's
    // corners have edges and so no records of their own.
    EXPECT_EQ(chain_length(m, block), 2);
}

TEST(Topology, ConnectingAnIsolatedVertexDeletesItsRecord) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 1, 0), c = fx_vertex(m, 5, 5);
    fx_edge(m, a, b);
    // Read after the first edge, when c is the one vertex still isolated, so the drop of one can
    // only be the record of c.
    uint16_t blocks = m->block_count;
    fx_edge(m, b, c);
    EXPECT_EQ(m->block_count, blocks - 1);
    EXPECT_FALSE(model_vertex(m, c)->flags & VERTEX_ISOLATED);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Topology, SplittingAnEdgeInterpolatesTheSpacingLinearly) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0, -1, 1.0f), b = fx_vertex(m, 3, 0, -1, 3.0f);
    int32_t e = fx_edge(m, a, b);
    int32_t v = new_vertex_record(m, 1, 0);
    int32_t d = insert_vertex_in_edge(m, e, v);
    // The new vertex lies a third of the way along: 1 + (3 - 1) / 3 = 1.6667.
    EXPECT_NEAR(model_vertex(m, v)->spacing, 1.6667, 1e-4);
    // After the split the old edge e runs from a to v, and the returned half-edge d belongs to the
    // new part and points at b.
    EXPECT_EQ(model_half(m, d)->vertex, b);
    EXPECT_EQ(model_edge(m, e)->half[0].vertex, v);
    // The flag is cleared by hand once the vertex is part of an edge, before the model is checked.
    model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Topology, SplittingAnArcOfABlockKeepsTheBlockWhole) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 4, 0);
    fx_edge(m, a, b);
    // The arc runs counter-clockwise from (4,0) back to (0,0), a quarter turn about (2,-2) with
    // radius 2.828, so it bulges upwards and closes a block with the straight edge.
    int32_t arc = fx_edge(m, b, a, M_PI / 2);
    ASSERT_EQ(model_check(m), 0);
    const editor_edge *r = model_edge(m, arc);
    double mid = std::atan2(0.0 - r->cy, 2.0 - r->cx);  // direction of the chord's middle
    (void)mid;
    // The arc's middle: centre plus radius towards the side the arc bulges to.
    double cx = r->cx, cy = r->cy, rad = r->radius;
    // The centre is on the line x = 2, so the direction towards (2,2) passes through the arc's
    // middle or its opposite point. Here it is straight up and gives (2, 0.828); the opposite
    // point is (2, -4.828).
    double ang = std::atan2(2.0 - cy, 2.0 - cx);
    double sx = cx + rad * std::cos(ang), sy = cy + rad * std::sin(ang);
    double ox = cx - rad * std::cos(ang), oy = cy - rad * std::sin(ang);
    // The point of the arc is whichever of the two lies within its span.
    if (!point_in_edge_span(m, sx, sy, arc)) {
        sx = ox;
        sy = oy;
    }
    int32_t v = new_vertex_record(m, static_cast<float>(sx), static_cast<float>(sy));
    // Measured before the split, because afterwards arc names only the first part of the old edge.
    // The left block's contour must then run over both parts and enclose the same area.
    double before = contour_area(m, fx_left_block(m, arc));
    insert_vertex_in_edge(m, arc, v);
    model_vertex(m, v)->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    EXPECT_EQ(model_check(m), 0);
    // The tolerance leaves room for the middle having been rounded to float, which puts the vertex
    // slightly off the exact arc.
    EXPECT_NEAR(contour_area(m, fx_left_block(m, arc)), before, 1e-4);
}

TEST(Topology, PointInContour) {
    fx_model f;
    model_state *m = f.get();
    int32_t q[4] = {fx_vertex(m, 0, 0), fx_vertex(m, 4, 0), fx_vertex(m, 4, 4), fx_vertex(m, 0, 4)};
    int32_t e = -1;
    // The modulo joins the last corner back to the first, and e is left as that closing edge, with
    // the finished block on its left.
    for (int i = 0; i < 4; i++) e = fx_edge(m, q[i], q[(i + 1) % 4]);
    int32_t inside = fx_left_block(m, e), hole = model_edge(m, e)->half[1].block;
    // The field in_block is the expected return value: 0 outside, 1 on the contour itself, 2
    // strictly inside.
    struct point_case {
        double x, y;
        int in_block;
    } cases[] = {
        {2, 2, 2},   // inside
        {0, 0, 1},   // on a vertex
        {2, 0, 1},   // on a straight edge
        {5, 2, 0},   // outside
        {-1, 4, 0},  // level with a vertex
        {2, 4.5, 0},
    };
    // The point (-1,4) is level with the whole top side, so a horizontal line from it meets two
    // corners and an edge lengthwise, yet the answer must be 0.
    for (const point_case &c : cases) {
        EXPECT_EQ(point_in_contour(m, c.x, c.y, inside), c.in_block) << c.x << "," << c.y;
        // The clockwise contour around the block, seen from outside, encloses
        // the same area: the test is about enclosure, not orientation.
        EXPECT_EQ(point_in_contour(m, c.x, c.y, hole), c.in_block) << c.x << "," << c.y;
    }
    // The outer region has no bounding contour, so a point far from the square still counts as
    // inside it.
    EXPECT_EQ(point_in_contour(m, 100, 100, m->outer_block), 2);
}

TEST(Topology, PointInContourWithArcs) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, -1, 0), b = fx_vertex(m, 1, 0);
    // Two half circles make a circle of radius 1; a chord-less lens uses one
    // arc and a straight edge.
    int32_t lower = fx_edge(m, a, b, M_PI);
    fx_edge(m, b, a, M_PI);
    // The polygon through the two vertices is only a doubled line without area, so the points off
    // the x axis are classed rightly only if the bulge of the arcs is counted.
    int32_t disc = fx_left_block(m, lower);
    EXPECT_EQ(point_in_contour(m, 0, 0, disc), 2);
    EXPECT_EQ(point_in_contour(m, 0, 0.9, disc), 2);
    EXPECT_EQ(point_in_contour(m, 0, -0.9, disc), 2);
    EXPECT_EQ(point_in_contour(m, 0, 1.1, disc), 0);
    // This point is within the circle's bounding box but 1.13 from the centre, so a box test alone
    // would get it wrong.
    EXPECT_EQ(point_in_contour(m, 0.8, 0.8, disc), 0);
    EXPECT_EQ(point_in_contour(m, -2, 0, disc), 0);
    // This is vertex b, where the two arcs meet, so the answer is 1 as on any boundary.
    EXPECT_EQ(point_in_contour(m, 1, 0, disc), 1);
}

TEST(Topology, CircleOfTwoArcsHasAreaPiRSquared) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 1, 2), b = fx_vertex(m, 5, 2);
    // A half turn over a chord of 4 gives radius 2 about (3,2): the area is 4 pi, and each arc is
    // 2 pi long.
    int32_t e0 = fx_edge(m, a, b, M_PI);
    int32_t e1 = fx_edge(m, b, a, M_PI);
    ASSERT_EQ(model_check(m), 0);
    EXPECT_NEAR(contour_area(m, fx_left_block(m, e0)), M_PI * 4.0, 1e-5);
    EXPECT_NEAR(contour_area(m, model_edge(m, e0)->half[1].block), -M_PI * 4.0, 1e-5);
    EXPECT_NEAR(edge_length(m, e0), 2 * M_PI, 1e-5);
    EXPECT_NEAR(edge_length(m, e1), 2 * M_PI, 1e-5);
}

TEST(Topology, TangentTiesAreBrokenByCurvature) {
    fx_model f;
    model_state *m = f.get();
    // A straight edge and an arc leaving (0,0) with the same tangent (east):
    // the arc turns left, so the straight edge comes clockwise after it.
    edge_direction straight{1, 0, 0, 0};
    // The first two numbers are the tangent, which need not have unit length; the third is the
    // turn, 1 to the left and -1 to the right; the fourth is the radius.
    edge_direction left_arc{2, 0, 1, 2};
    edge_direction right_arc{2, 0, -1, 2};
    // The result is -1 when the first direction lies counter-clockwise of the second and 1 when it
    // lies clockwise. Swapping the arguments must flip the sign, or the order around a vertex
    // would depend on the order of the calls.
    EXPECT_EQ(compare_edge_directions(m, left_arc, straight), -1);
    EXPECT_EQ(compare_edge_directions(m, straight, left_arc), 1);
    EXPECT_EQ(compare_edge_directions(m, right_arc, straight), 1);
    // Two arcs turning the same way: the tighter one lies further left.
    edge_direction tight{1, 0, 1, 1};
    EXPECT_EQ(compare_edge_directions(m, left_arc, tight), 1);
    EXPECT_EQ(compare_edge_directions(m, tight, left_arc), -1);
    // Clearly different directions: the sign of the cross product.
    edge_direction north{0, 1, 0, 0};
    // East against north has the cross product 1 * 1 - 0 * 0 = 1, so curvature plays no part.
    EXPECT_EQ(compare_edge_directions(m, straight, north), 1);
    EXPECT_EQ(compare_edge_directions(m, north, straight), -1);
}

TEST(Topology, ArcAndStraightEdgeBetweenTheSameVerticesMakeALens) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 2, 0);
    fx_edge(m, a, b);
    // A positive angle runs counter-clockwise from a to b, so this arc sags about 0.126 below the
    // straight edge. The three records are the outer region, the lens and the contour around the
    // lens.
    int32_t arc = fx_edge(m, a, b, 0.5);
    ASSERT_EQ(model_check(m), 0);
    EXPECT_EQ(m->block_count, 3);
    int32_t arc2 = fx_edge(m, a, b, 0.25);  // between the two
    ASSERT_EQ(model_check(m), 0);
    EXPECT_GT(contour_area(m, fx_left_block(m, arc2)), 0);
    // The flatter arc sags only about 0.063 and cuts the lens in two. The left of arc is now the
    // lower sliver, the left of arc2 the upper one.
    EXPECT_NE(fx_left_block(m, arc), fx_left_block(m, arc2));
}

TEST(Topology, DuplicateTest) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 2, 0), c = fx_vertex(m, 2, 2);
    fx_edge(m, a, b);
    fx_edge(m, b, c, 1.0);
    // Builds an edge from s to t that stays out of the rings, so it can be compared with the model
    // without changing it. As everywhere in these records, half[0] holds the end and half[1] the
    // start.
    auto pending = [&](int32_t s, int32_t t, float radius, float cx, float cy) {
        int32_t p = model_new_pending_edge(m);
        editor_edge *r = model_edge(m, p);
        r->half[0].vertex = t;
        r->half[1].vertex = s;
        r->radius = radius;
        r->cx = cx;
        r->cy = cy;
        return p;
    };
    EXPECT_EQ(edge_is_duplicate(m, pending(a, b, 0, 0, 0)), -1);
    // Direction does not matter for a straight edge: b to a is the same line as a to b.
    EXPECT_EQ(edge_is_duplicate(m, pending(b, a, 0, 0, 0)), -1);
    EXPECT_EQ(edge_is_duplicate(m, pending(a, c, 0, 0, 0)), 0);
    // Edges are numbered from 0 in the order drawn, so number 1 is the arc from b to c.
    const editor_edge *arc = model_edge(m, 1);
    EXPECT_EQ(edge_is_duplicate(m, pending(b, c, arc->radius, arc->cx, arc->cy)), -1);
    // Sharing both ends is not enough. The arc spans 1 radian over a chord of 2 and stands about
    // 0.26 off the straight line.
    EXPECT_EQ(edge_is_duplicate(m, pending(b, c, 0, 0, 0)), 0);
    // A straight edge against an arc so flat it cannot be told from it.
    EXPECT_EQ(edge_is_duplicate(m, pending(a, b, 1e6f, 1.0f, 1e6f)), -1);
    model_empty_pending(m);
}

TEST(Topology, RefitArcCentre) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 2, 0);
    int32_t p = model_new_pending_edge(m);
    editor_edge *r = model_edge(m, p);
    r->half[0].vertex = b;
    r->half[1].vertex = a;
    r->cx = 1.3f;
    r->cy = -2.0f;
    r->radius = 1.0f;
    // The centre moves onto the perpendicular bisector of the chord, here x = 1, keeping its
    // distance of 2 from the chord. The radius follows from the ends, sqrt(1 + 4), and the 1.0
    // given before is dropped.
    refit_arc_centre(m, p);
    EXPECT_FLOAT_EQ(r->cx, 1.0f);
    EXPECT_FLOAT_EQ(r->cy, -2.0f);
    EXPECT_NEAR(r->radius, std::sqrt(5.0), 1e-6);
    model_empty_pending(m);
}

TEST(Topology, SpanTest) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 2, 0);
    int32_t s = fx_edge(m, a, b);
    int32_t arc = fx_edge(m, a, b, M_PI / 2);  // counter-clockwise from a to b: below
    // Only the position along the edge counts: a point 5 away from the line is within the span,
    // while (3,0) on the same line is past the end.
    EXPECT_TRUE(point_in_edge_span(m, 1, 5, s));
    EXPECT_FALSE(point_in_edge_span(m, 3, 0, s));
    // Seen from the centre (1,1), the arc covers the directions from -135 to -45 degrees. This
    // point is at -90 degrees, and (1,3) is at +90.
    EXPECT_TRUE(point_in_edge_span(m, 1, -0.4, arc));
    EXPECT_FALSE(point_in_edge_span(m, 1, 3, arc));
}

TEST(Topology, InsertingIntoAMeshedBlockRemovesItsMeshThroughTheHook) {
    fx_model f;
    model_state *m = f.get();
    int32_t b = fx_meshed_square(m, 0, 0, 1);
    ASSERT_EQ(model_check(m), 0);
    // The hook is a plain function pointer, so its lambda cannot capture and needs a static
    // counter. That outlives the test, hence the reset before each run.
    static int calls;
    calls = 0;
    m->hooks.remove_block_mesh = [](void *, model_state *mm, int32_t k) {
        calls++;
        model_forget_block_mesh(mm, k);
    };
    // The last argument places the vertex in block b straight away, at the middle of the square.
    int32_t v = fx_vertex(m, 1, 1, b);
    int32_t corner = model_half(m, model_block(m, b)->start)->vertex;
    fx_edge(m, corner, v);
    // Vertex and edge both go into the same block, but there is only one mesh to remove, so the
    // hook must run once over the two steps.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(model_block(m, b)->flags & BLOCK_MESHED);
    EXPECT_EQ(m->node_total, 0);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Topology, CollectBoundaryNodes) {
    fx_model f;
    model_state *m = f.get();
    int32_t b = fx_meshed_square(m, 0, 0, 1);
    // The square has sides of 2 and a spacing of 1, which puts 8 nodes around it, each corner
    // counted once. Node 1 is the middle of the bottom side.
    EXPECT_EQ(collect_block_boundary_nodes(m, b), 8);
    const auto *n1 = static_cast<const editor_mesh_node *>(pool_element_at(m->boundary_nodes, 1));
    EXPECT_FLOAT_EQ(n1->x, 1.0f);
    EXPECT_FLOAT_EQ(n1->y, 0.0f);
    model_empty_mesh_pools(m);
    // A spacing of 0 gives no usable step along the sides that meet here, so the collection must
    // fail with -1.
    model_vertex(m, 0)->spacing = 0;
    EXPECT_EQ(collect_block_boundary_nodes(m, b), -1);
    // Passes if there is no element 0, or if the low bit of its first byte is set. The null test
    // comes first so that the byte is not read through a null pointer.
    EXPECT_EQ(pool_element_at(m->boundary_nodes, 0) == nullptr ||
                  (*static_cast<const uint8_t *>(pool_element_at(m->boundary_nodes, 0)) & 1),
              true);
}

TEST(Topology, CompactionRenumbersEveryLink) {
    fx_model f;
    model_state *m = f.get();
    int32_t junk[3];
    // These take the lowest vertex numbers, so every vertex made later has to move when they are
    // gone.
    for (int i = 0; i < 3; i++) junk[i] = new_vertex_record(m, 50.0f + i, 50.0f);
    int32_t q[4] = {fx_vertex(m, 0, 0), fx_vertex(m, 4, 0), fx_vertex(m, 4, 4), fx_vertex(m, 0, 4)};
    int32_t p = fx_vertex(m, 2, 2);
    (void)p;
    for (int i = 0; i < 4; i++) fx_edge(m, q[i], q[(i + 1) % 4]);
    fx_edge(m, q[0], q[2]);
    // Freed only after the rest is built, so that no later vertex can take their places and fill
    // the gaps before compaction.
    for (int i = 0; i < 3; i++) model_free_vertex(m, junk[i]);
    ASSERT_EQ(model_check(m), 0);
    model_compact(m);
    EXPECT_EQ(model_check(m), 0);
    int32_t last = -1;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) last = v;
    // Five vertices remain, so without gaps the last number is 4. The isolated one at (2,2) also
    // tests the link between a vertex and its contour record.
    EXPECT_EQ(last, m->vertex_count - 1);
}

TEST(Topology, LabelsAreRecountedAndRenumbered) {
    fx_model f;
    model_state *m = f.get();
    int32_t a = fx_vertex(m, 0, 0), b = fx_vertex(m, 1, 0);
    int32_t e = fx_edge(m, a, b);
    // Interned before "iron", so that dropping it leaves a gap that forces "iron" to be
    // renumbered.
    int32_t unused = intern_label_name(m, "unused");
    int32_t iron = intern_label_name(m, "iron");
    EXPECT_EQ(intern_label_name(m, "iron"), iron);
    EXPECT_NE(intern_label_name(m, "Iron"), iron);  // bytes compared
    model_edge(m, e)->label = static_cast<int16_t>(iron);
    model_vertex(m, a)->label = static_cast<int16_t>(iron);
    // Cleared so that the label bit tested below can only come from model_update_labels.
    m->model_dirty = 0;
    model_update_labels(m);
    (void)unused;
    EXPECT_EQ(m->label_count, 1);
    EXPECT_TRUE(m->model_dirty & DIRTY_LABELS);
    // The number is read back from the edge, because iron may be out of date after the
    // renumbering.
    int16_t l = model_edge(m, e)->label;
    ASSERT_GE(l, 0);
    EXPECT_STREQ(model_label(m, l)->name, "iron");
    // The flags gather the kinds of user: one edge and one vertex carry this label.
    EXPECT_EQ(model_label(m, l)->flags, LABEL_EDGE | LABEL_VERTEX);
    EXPECT_EQ(model_check(m), 0);
}

TEST(ModelCheck, FindsBrokenModels) {
    // Each case damages one thing in a sound model. The cases reach records by fixed numbers and
    // so depend on the order in which the loop below builds the square.
    struct breakage {
        const char *what;
        void (*apply)(model_state *m);
    } cases[] = {
        {"count", [](model_state *m) { m->edge_count++; }},
        {"ring", [](model_state *m) { model_edge(m, 0)->half[0].next = half_ref(0, 0); }},
        {"block of a half-edge", [](model_state *m) { model_edge(m, 0)->half[0].block = 0; }},
        {"chain", [](model_state *m) { model_block(m, model_block(m, 0)->next)->owner = -1; }},
        {"empty flag", [](model_state *m) { model_block(m, 2)->flags ^= BLOCK_EMPTY; }},
        {"node total", [](model_state *m) { m->node_total = 5; }},
        {"ring order",
         [](model_state *m) {
             // Swap two members of a three-member ring.
             editor_vertex *v = model_vertex(m, 0);
             half_edge *h = model_half(m, v->entry);
             // Both links are read before any is written. The ring entry, n1, n2 becomes entry,
             // n2, n1: still closed and complete, so only a check of the order around the vertex
             // can notice.
             int32_t n1 = h->next, n2 = model_half(m, n1)->next;
             h->next = n2;
             model_half(m, n2)->next = n1;
             model_half(m, n1)->next = v->entry;
         }},
    };
    // The model is built anew for each case, as the damage is not undone.
    for (const breakage &c : cases) {
        fx_model f;
        model_state *m = f.get();
        int32_t q[4] = {fx_vertex(m, 0, 0), fx_vertex(m, 4, 0), fx_vertex(m, 4, 4),
                        fx_vertex(m, 0, 4)};
        for (int i = 0; i < 4; i++) fx_edge(m, q[i], q[(i + 1) % 4]);
        // The diagonal gives vertex 0 its third edge; a ring of two has no order to disturb.
        fx_edge(m, q[0], q[2]);
        // Shows the model is sound first, so that any fault found later comes from the damage.
        ASSERT_EQ(model_check(m), 0);
        c.apply(m);
        // Keeps the expected fault messages out of the test output. Googletest allows one capture
        // of stderr at a time, so each must be ended before the next case.
        testing::internal::CaptureStderr();
        int faults = model_check(m);
        testing::internal::GetCapturedStderr();
        // The exact number is left open, since one piece of damage can break several rules at
        // once.
        EXPECT_GT(faults, 0) << c.what;
    }
}

}  // namespace
