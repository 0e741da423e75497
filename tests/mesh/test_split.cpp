// Hole bridging and block splitting.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/error.h"
#include "model/discretise.h"
#include "model/geometry.h"
#include "model/mesh_check.h"
#include "model/split.h"
#include "model/topology.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

std::string square_text(double h) {
    std::string s = std::to_string(h);
    return "vertex a 0 0 spacing " + s + "\nvertex b 1 0 spacing " + s + "\nvertex c 1 1 spacing " +
           s + "\nvertex d 0 1 spacing " + s + "\nedge a b\nedge b c\nedge c d\nedge d a\nnomesh\n";
}

int32_t first_block(const model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (b != m->outer_block && k->owner < 0 && !(k->flags & BLOCK_ISOLATED)) return b;
    }
    return -1;
}

int aux_edges(const model_state *m) {
    int n = 0;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        n += (model_edge(m, e)->flags & EDGE_AUX) != 0;
    return n;
}

// A small model: k = 150 and T = 36. A square of fewer than 36 boundary
// points stays whole; one of 36 (C = 0.125, C n^2 = 162 > 150) is cut.
TEST(Split, SquareIsCutFromThirtySixPoints) {
    struct size_case {
        int per_side;
        bool cut;
    } cases[] = {{3, false}, {8, false}, {9, true}, {12, true}};
    for (const size_case &c : cases) {
        fixture_model fm;
        fixture_problem p;
        ASSERT_EQ(build_fixture(square_text(1.0 / c.per_side), &fm, &p), "");
        model_state *m = &fm.m;
        ASSERT_LT(estimate_total_nodes(m), 300);  // k stays 150
        std::vector<int32_t> pieces{first_block(m)};
        split_block_into_pieces(m, &pieces);
        EXPECT_EQ(pieces.size() > 1, c.cut) << c.per_side << " per side";
        EXPECT_EQ(model_check(m), 0);
    }
}

TEST(Split, OneHoleGetsOneBridgeBetweenNearestNodes) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/annulus.txt") +
                                "nomesh\n",
                            &fm, &p),
              "");
    model_state *m = &fm.m;
    int32_t ring = find_block_at_point(m, 0.7, 0);
    ASSERT_GE(model_block(m, ring)->next, 0);  // the hole's contour is in its chain
    int error = 0;
    join_block_contours(m, ring, &error);
    EXPECT_EQ(aux_edges(m), 1);
    EXPECT_LT(model_block(m, ring)->next, 0);
    int32_t bridge = -1;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        if (model_edge(m, e)->flags & EDGE_AUX) bridge = e;
    // Both ends are the vertices on the x axis, the nearest nodes of the two circles.
    EXPECT_NEAR(edge_length(m, bridge), 0.6, 1e-6);
    // The bridge has the block on both sides: the piece is self-touching and is cut.
    EXPECT_EQ(model_edge(m, bridge)->half[0].block, model_edge(m, bridge)->half[1].block);
    std::vector<int32_t> pieces{ring};
    split_block_into_pieces(m, &pieces);
    EXPECT_GT(pieces.size(), 1u);
    EXPECT_EQ(model_check(m), 0);
}

TEST(Split, IsolatedVertexIsBridgedAndBecomesAMeshNode) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/isolated.txt"),
                            &fm, &p),
              "");
    model_state *m = &fm.m;
    int32_t v = nearest_vertex(m, 0.37, 0.61);
    const editor_vertex *r = model_vertex(m, v);
    EXPECT_FALSE(r->flags & VERTEX_ISOLATED);
    EXPECT_TRUE(r->flags & VERTEX_MESH);
    EXPECT_TRUE(model_edge(m, half_edge_of(r->entry))->flags & EDGE_AUX);
    EXPECT_EQ(mesh_check_model(m), 0);
}

TEST(Split, ChordEndOnABreakingPointSplitsTheModelEdge) {
    fixture_model fm;
    fixture_problem p;
    ASSERT_EQ(build_fixture(fixture_read_text(KARVO_SOURCE_DIR "/tests/mesh/fixtures/strip.txt"),
                            &fm, &p),
              "");
    model_state *m = &fm.m;
    int found = 0;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        if (!(r->flags & VERTEX_AUX)) continue;
        int plain = 0, aux = 0;
        int32_t h = r->entry;
        do {
            (model_edge(m, half_edge_of(h))->flags & EDGE_AUX ? aux : plain)++;
            h = model_half(m, h)->next;
        } while (h != r->entry);
        EXPECT_EQ(plain, 2);
        EXPECT_GE(aux, 1);
        EXPECT_TRUE(r->flags & VERTEX_MESH);
        found++;
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(mesh_check_model(m), 0);
}

// A piece of hand-made points with its running sums.
split_piece piece_of(const std::vector<std::pair<float, float>> &pts) {
    split_piece sp;
    double per = 0, cross = 0;
    size_t n = pts.size();
    for (size_t i = 0; i < n; i++) {
        split_point p{1, static_cast<int32_t>(i), pts[i].first, pts[i].second, per, cross, -1, -1};
        sp.pt.push_back(p);
        auto q = pts[(i + 1) % n];
        per += std::hypot(q.first - pts[i].first, q.second - pts[i].second);
        cross += static_cast<double>(pts[i].first) * q.second -
                 static_cast<double>(pts[i].second) * q.first;
    }
    sp.perimeter = per;
    sp.cross_total = cross;
    return sp;
}

TEST(Split, ChordValidity) {
    fixture_model fm;
    // A U. (A chord across the gap between its arms crosses nothing; the area
    // of its side, which runs clockwise, rules it out in the chord choice.)
    split_piece u = piece_of({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_EQ(chord_is_valid(&fm.m, u, 5, 2), 0);  // (1, 1) to (3, 3): crosses the right arm
    EXPECT_EQ(chord_is_valid(&fm.m, u, 0, 5), 1);  // (0, 0) to (1, 1): inside
    EXPECT_EQ(chord_is_valid(&fm.m, u, 7, 2), 0);  // (0, 3) to (3, 3): crosses both arms' gap
    EXPECT_EQ(chord_is_valid(&fm.m, u, 1, 4), 1);  // (3, 0) to (2, 1)
}

TEST(Split, ChordChoiceNeverKeepsAPieceWhole) {
    fixture_model fm;
    split_piece sq = piece_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    std::vector<int32_t> all{0, 1, 2, 3};
    int32_t a = -1, b = -1;
    // In the fallback mode ends may be neighbours by index, but a chord must
    // leave both sides three points: only the diagonals remain.
    ASSERT_EQ(choose_split_chord(&fm.m, sq, all, nullptr, 0.125, SPLIT_FALLBACK, 36, &a, &b), 1);
    EXPECT_EQ((b - a + 4) % 4, 2);
    split_piece tri = piece_of({{0, 0}, {1, 0}, {0, 1}});
    std::vector<int32_t> three{0, 1, 2};
    EXPECT_EQ(choose_split_chord(&fm.m, tri, three, nullptr, 0.1, SPLIT_FALLBACK, 36, &a, &b), 0);
}

TEST(Split, NearestPoints) {
    fixture_model fm;
    model_state *m = &fm.m;
    int32_t a = insert_vertex_at(m, 0, 0), b = insert_vertex_at(m, 4, 0);
    int32_t c = insert_vertex_at(m, 1, 1), d = insert_vertex_at(m, 3, 2);
    add_edge_between(m, a, b, 0);
    add_edge_between(m, c, d, 0);
    double p1[2], p2[2];
    EXPECT_NEAR(nearest_points_between_edges(m, 0, 1, p1, p2), 1, 1e-9);
    EXPECT_NEAR(p1[0], 1, 1e-9);
    EXPECT_NEAR(p2[1], 1, 1e-9);
    // An arc above the segment bulging towards it, its centre over it: the gap
    // runs along the radius.
    int32_t e = insert_vertex_at(m, 3, 4), f = insert_vertex_at(m, 1, 4);
    add_edge_between(m, f, e, M_PI);  // lower half circle about (2, 4), radius 1
    int32_t arc = nearest_edge(m, 2, 2.9);
    double px, py;
    EXPECT_NEAR(nearest_point_on_edge(m, 2, 2.5, arc, &px, &py), 0.5, 1e-6);
    EXPECT_NEAR(py, 3, 1e-6);
    EXPECT_NEAR(nearest_points_between_edges(m, 0, arc, p1, p2), 3, 1e-6);
    EXPECT_NEAR(p1[0], 2, 1e-6);
    EXPECT_NEAR(p2[1], 3, 1e-6);
}

}  // namespace
