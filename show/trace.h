// Tracing a free contour fragment (a straight segment or a circular arc)
// through the model and its mesh.
//
// The fragment is cut where it crosses the model edges that border a meshed
// block (every crossing within the snap tolerance of a vertex is the vertex);
// each stretch that lies in a meshed block goes to a block callback, the rest
// is only counted in the length. The standard block callback cuts its stretch
// where it crosses the block's mesh sides and passes through its nodes (a node
// within the tolerance wins over the sides beside it) and hands every triangle
// piece to an element callback, with the locations at its two ends. A block
// without results (inactive) counts as unmeshed.
//
// The accumulator is a double to which the length walked is added: inside an
// element callback it holds the distance along the contour up to the piece's
// start. Tolerance: the snap tolerance of show_state. The trace pages blocks
// and edges into the buffers; a caller that needs a block afterwards pages it
// in again.
//
// The module also supplies the point location of the contour editor and the
// value and field vector at a trace location.
#pragma once

#include <cstdint>
#include <functional>

#include "show/contour.h"
#include "show/material.h"

// The geometry walked, from the fragment.
struct trace_piece {
    uint8_t clockwise;      // the arc runs clockwise
    double sx, sy, ex, ey;  // start and end
    double cx, cy, r;       // arc centre and radius; r 0 for a straight segment
    double total;           // its length
};

// A location on the piece. At the model level kind is a REF_* kind; inside a
// paged-in block: TRACE_SIDE (ref: the half-edge), TRACE_NODE (ref: the node
// in the node buffer) or TRACE_INSIDE (ref: a half-edge of the triangle).
// triangle is a half-edge of the triangle of the piece the location ends or
// starts, -1 at the model level.
enum : int16_t { TRACE_SIDE = 1, TRACE_NODE = 2, TRACE_INSIDE = 4 };
struct trace_point {
    int16_t kind;
    int16_t block;  // the block, -1 at the model level outside blocks
    int16_t ref;
    int16_t triangle;
    double x, y;
    double along;  // distance along the piece from its start
};

// Called for every triangle piece; 0 to go on, -1 to end the trace.
using trace_element_callback = std::function<int(const trace_piece &, const trace_point &from,
                                                 const trace_point &to, double *accumulator)>;
// Called for every stretch inside a meshed block.
using trace_block_function = std::function<int(
    const trace_piece &, const trace_point &from, const trace_point &to, int16_t block,
    int restricted, double *accumulator, const trace_element_callback &)>;

// Stretches that could not be followed through a block's mesh since the
// count was last set to 0 (the rest of such a stretch is only counted in the
// length).
extern int trace_lost_stretches;

trace_piece make_trace_piece(const contour_fragment *f);

// Walks the free fragment. block >= 0 restricts the callbacks to that block.
// Returns 0, or -1 when the fragment is not free or a callback returned -1
// (the standard one after Esc, Ctrl-C or key 255).
int trace_contour_piece(const contour_fragment *f, double *accumulator, int16_t block,
                        const trace_block_function &block_callback,
                        const trace_element_callback &element_callback);

// The standard block callback: walks the stretch through the block's triangles.
// A stretch that cannot be followed ends quietly (0).
int trace_block_callback(const trace_piece &piece, const trace_point &from, const trace_point &to,
                         int16_t block, int restricted, double *accumulator,
                         const trace_element_callback &element_callback);

// The length along the piece between two of its points; its point at a
// distance along; the distance of a point from it; the midpoint of a stretch.
double piece_length(const trace_piece &p, double x1, double y1, double x2, double y2);
void piece_point_at(const trace_piece &p, double along, double *x, double *y);
double distance_to_piece(const trace_piece &p, double x, double y);
void piece_midpoint(const trace_piece &p, const trace_point &from, const trace_point &to, double *x,
                    double *y);

// What lies at a point: a vertex within twice the tolerance, an edge within
// the tolerance, a meshed block, or outside. With snap the point moves onto
// the vertex or edge.
contour_reference locate_model_point(float *x, float *y, double tolerance, bool snap);

// Whether the point lies on the edge within the tolerance (with snap moved
// onto it: onto a node within twice the tolerance, else onto the edge).
bool point_on_model_edge(float *x, float *y, int16_t edge, double tolerance, bool snap);

// The block on whose side a contour fragment along the edge-use takes the
// field: the block across the edge when it has results, else the edge-use's
// own block; -1 for an edge without mesh or results on either side.
int16_t edge_field_block(int16_t use);

// The name of the descriptor's length unit: "m", "mm", "cm" or "km".
const char *length_unit_name();

// The value and the stored field vector at a location in the paged-in block.
double value_at_location(const trace_point &at);
show_vector vector_at_location(const trace_point &at);
