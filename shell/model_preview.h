// The model preview of SHELL's problem summary: the model's edges and vertices
// drawn from the model file into a small world-view window, and the number of
// mesh nodes the file reports.
//
// The preview reads only what it draws: the header (view window, counts, node
// total), the edge records (straight or arc, centre, the two ring links) and
// the vertex records, whose half-edge rings give every edge its end points.
// Edges that meshing added (splitting chords, hole bridges) are not drawn;
// vertices that no drawn edge meets are drawn as points, unless meshing made
// them.
//
// Colours: background slot 11, edges slot 33, vertices slot 31.
#pragma once

#include <cstdint>

#include "lib/window.h"
#include "problem/descriptor.h"

// Colour slots of the preview.
enum : int {
    PREVIEW_SLOT_EDGE = 33,
    PREVIEW_SLOT_VERTEX = 31,
};

// Draws the model of p into the preview window (a shown world-view window),
// through p's cached model stream. Returns the model's total number of mesh
// nodes (0 without a mesh), or -1 when the model file cannot be opened (the
// preview stays shown, empty) or cannot be read (the preview window is then
// hidden). Never raises.
int32_t draw_model_preview(problem_state &p, window_record *preview);
