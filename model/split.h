// Making a block ready for the advancing front: hole bridging and splitting.
//
// join_block_contours connects every inner contour of a block (holes, isolated
// vertices, parts lying inside it) to its outer contour by a straight auxiliary
// bridge, shortest first, so that the block has one contour.
// split_block_into_pieces then cuts each piece by straight auxiliary chords
// between boundary points until every piece is small, or compact enough: a
// piece with fewer than T points (and no edge used on both sides) is kept, a
// larger one is cut by the chord that best balances the compactness
// C = 2 A / P^2 of the two sides, where the size limit T = sqrt(9 k) and the
// budget k grow with the estimated node count of the whole model.
//
// Bridges and chords are edges flagged auxiliary, their new end vertices
// vertices flagged auxiliary; they exist only while the block has a mesh
// (removal.h takes them out). Esc or Ctrl-C (the model's break hook) raises 4.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

// One boundary point of the piece being cut, in contour order.
struct split_point {
    int kind;          // 0 a breaking point; 1 plus its reflex weight for a model vertex
    int32_t index;     // along the contour, 0 = the vertex the walk starts with
    float x, y;        // length unit
    double perimeter;  // length of the contour from point 0 to this point
    double cross_sum;  // sum of P_j x P_j+1 over the segments before this point
    int32_t vertex;    // the model vertex (kind >= 1), -1 for a breaking point
    int32_t half;      // contour half-edge the point leaves (vertex) or lies on
};

// The points of one piece and their totals.
struct split_piece {
    int32_t block = -1;  // the piece's record
    std::vector<split_point> pt;
    double perimeter = 0;             // whole contour
    double cross_total = 0;           // twice the signed area
    std::vector<mesh_point> refused;  // ends of chords found unusable, in pairs
};

// Search modes of choose_split_chord.
enum { SPLIT_NORMAL = 0, SPLIT_FORCED = 1, SPLIT_SELF_TOUCHING = 2, SPLIT_FALLBACK = 3 };

// Bridges every inner contour of block b to its outer contour. Raises 4 on a
// break, 1 when memory runs out, 3 with *mesh_error = 6 when a bridge does not
// join its contours.
void join_block_contours(model_state *m, int32_t b, int *mesh_error);

// Cuts every piece of the list, appending each new piece to it (new pieces are
// cut in turn). Raises 4 on a break, 1 when memory runs out.
void split_block_into_pieces(model_state *m, std::vector<int32_t> *pieces);

// The best chord between the candidates of list1 and those that follow it in
// the same list (list2 null) or those of list2; both lists hold point indices.
// c is the piece's compactness, t the size limit. Returns 1 with the ends in
// *a and *b (a from list1), or 0. Raises 4 on a break.
int choose_split_chord(const model_state *m, const split_piece &sp,
                       const std::vector<int32_t> &list1, const std::vector<int32_t> *list2,
                       double c, int mode, int t, int32_t *a, int32_t *b);

// 1 when the chord between points a and b lies inside the piece: no boundary
// point near it (within 0.7 times the length of the segment leaving that
// point), no boundary segment crossing it, and no arc of the contour crossing
// it either (the points stand for an arc by its chords, which a straight cut
// near an arc's end can pass while it crosses the arc itself). Raises 4 on a
// break.
int chord_is_valid(const model_state *m, const split_piece &sp, int32_t a, int32_t b);

// Distance from (x, y) to edge e and the nearest point of e (an end vertex when
// the point lies beyond the edge).
double nearest_point_on_edge(const model_state *m, double x, double y, int32_t e, double *px,
                             double *py);

// True when the segment p1-p2 crosses an edge of the contours of the given
// records (only their arcs with arcs_only) anywhere but at its own ends.
bool segment_crosses_contours(const model_state *m, const std::vector<int32_t> &records, double x1,
                              double y1, double x2, double y2, bool arcs_only);

// Smallest distance between edges e1 and e2 and a pair of points realising
// it: p1 on e1, p2 on e2.
double nearest_points_between_edges(const model_state *m, int32_t e1, int32_t e2, double p1[2],
                                    double p2[2]);
