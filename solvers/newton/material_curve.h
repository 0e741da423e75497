// Material curves in the nonlinear solvers: reading them from the physical
// data, and evaluating them with their derivatives.
//
// A nonlinear block gives its conductivity k(T), its heat source q(T) or its
// B-H curve as a curve chunk: a point count n, the curve editor's view window
// (16 bytes the solvers do not use) and n segments of five floats (x, y and
// the cubic coefficients of the interval that follows the point; layout and
// single-segment evaluation in problem/curve.h). The solvers evaluate, in every
// triangle of every outer step, a value and the derivative the correction
// system needs:
//
//   conductivity and source  below the first point the curve goes on straight
//                            with the first slope; a source's rising slope
//                            counts as 0 (it would make the system indefinite)
//   reluctivity              nu = H / B at s = B^2 and dnu/ds, with the
//                            differential reluctivity nu + 2 s dnu/ds kept
//                            at 0.6 nu or more by limiting dnu/ds
//
// Curves are checked where they are read: at least one point, the chunk's
// length matching its count, finite numbers in strictly increasing x, and a
// B-H curve starting at B = 0. A curve that fails is an invalid data file.
//
// This module owns the curves' store (per block data record) and the
// evaluators; the chunk layout and the cubic are problem/curve.h's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/stream.h"
#include "problem/curve.h"
#include "solvers/common/solver_model.h"

using material_curve = std::span<const curve_segment>;

// The curves of one block data record (empty when the block has none).
struct block_curves {
    std::vector<curve_segment> material;  // conductivity or B-H
    std::vector<curve_segment> source;    // heat source
    std::string label;                    // the block label's name, for messages; "" unknown
};

// The program's curves, by block data index; sized when the data tables are.
std::vector<block_curves> &curve_table();

// True for the tag of a curve chunk (bits 15 and 14).
inline bool curve_chunk_tag(uint16_t tag) {
    return (tag & 0xC000) == 0xC000;
}

// The data tables of a nonlinear solver for counts[0] block, counts[1] edge
// and counts[2] vertex labels, and the curve table (label_data_readers'
// reserve). Raises 1 when memory is short.
void curve_data_reserve(solver_state *s, const uint32_t counts[3]);

// Reads the data of a curve chunk of length bytes at the stream's position
// into out. b_h: the curve must start at B = 0. Returns the bytes read (all
// of them). Raises 3 for a count below 1, a length other than 18 + 20 n, a
// number that is not finite or points not in strictly increasing x (or a B-H
// curve not starting at 0); 1 when memory is short; 2 for a failed read.
int32_t read_curve(xfile &f, int32_t length, bool b_h, std::vector<curve_segment> *out);

// Reads chunk 0 (the material) of a nonlinear block's data into d: with tag
// bits 15 and 14 a curve (b_h: a B-H curve) into *curve and curve_flag set in
// d.flags, else the two constants and curve_flag cleared; the material flag
// set either way. Returns the bytes read. Raises as read_curve, or 3 for a
// chunk too short for two constants.
int32_t read_material_chunk(xfile &f, int32_t length, uint16_t tag, bool b_h, uint8_t curve_flag,
                            block_label_data *d, std::vector<curve_segment> *curve);

// The segment to evaluate at v (v at or above the first point): the last
// segment at or beyond its x, else the one with x_i <= v < x_i+1.
int find_curve_segment(material_curve c, double v);

struct curve_eval {
    double value;
    double derivative;
};

// Keeps the name of every block label in the curve table (block_curves'
// label), while the label table is there: the checks free it before the
// curves are evaluated.
void curve_keep_label_names(const solver_state *s);

// A material value (a conductivity, a reluctivity) that block data record
// index's curve gave. Ends the run with "The block labelled '%s' has invalid
// material properties" when it is not finite or below FLT_MIN (no positive
// number a float holds): such a material makes the element terms and the
// levels divide by nothing. Returns v.
double curve_material_value(int32_t index, double v);

// k(T) and dk/dT.
curve_eval eval_conductivity_curve(material_curve c, double t);
// q(T) and dq/dT, a positive slope replaced by 0.
curve_eval eval_source_curve(material_curve c, double t);
// nu and dnu/ds at s = B^2 (s >= 0): at s = 0 the first slope of H(B) and no
// derivative; dnu/ds limited so that nu + 5 s dnu/ds stays at least 0.
curve_eval eval_reluctivity_curve(material_curve c, double s);
