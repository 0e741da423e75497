// Small builders of models for the tests: isolated vertices with their contour
// records, straight and arc edges linked by the topology, and a hand-built
// meshed square.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

// A model_state that is initialised and freed with its scope.
struct fx_model {
    model_state m;
    std::vector<std::string> messages;  // status-line texts, in order
    fx_model();
    ~fx_model();
    fx_model(const fx_model &) = delete;
    fx_model &operator=(const fx_model &) = delete;
    model_state *operator->() { return &m; }
    model_state *get() { return &m; }
};

// An isolated vertex at (x, y) with its contour record owned by `owner`
// (the outer region when -1), settled (not new).
int32_t fx_vertex(model_state *m, float x, float y, int32_t owner = -1, float spacing = 0.0f);

// An edge from a to b linked by insert_edge_topology. angle 0 is straight;
// otherwise the arc's angular span, its sign choosing the side (positive: the
// arc runs counter-clockwise from a to b).
int32_t fx_edge(model_state *m, int32_t a, int32_t b, double angle = 0.0);

// The contour record on the left of the side-0 half-edge of edge e.
int32_t fx_left_block(const model_state *m, int32_t e);

// A square of side 2 * unit at (x0, y0), spacing `unit` at its corners, meshed
// by hand: one breaking point per edge, one interior node at the centre and 16
// mesh edges (8 boundary edges and 8 spokes). Returns the square's block.
int32_t fx_meshed_square(model_state *m, float x0, float y0, float unit);

// Path of a scratch file for this test program.
std::string fx_temp_path(const std::string &name);

// The bytes of a file (empty when it cannot be read).
std::vector<uint8_t> fx_read_bytes(const std::string &path);
void fx_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
