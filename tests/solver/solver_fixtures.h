// Fixture files of the solver tests: problem descriptors, model files and
// physical data files written from their format tables, and the small helpers
// the tests share (a fatal-message hook that throws, a state made from files).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/stream.h"
#include "solvers/common/solver_model.h"

// ---------------------------------------------------------------------------
// Model files

struct fx_vertex {
    float x, y;      // metres
    int label = -1;  // index in fx_model::labels, -1 none
};

struct fx_edge {
    int from, to;         // vertex indices: side 0 runs from `from` to `to`
    int label = -1;
    uint16_t nodes = 0;   // breaking points, spread evenly along the chord
    float radius = 0.0f;  // 0 straight; an arc otherwise (its ring order is the chord's)
};

// The face on the left of side `side` of edge `edge` becomes a labelled block.
struct fx_face {
    int edge, side;
    int label = -1;
    bool meshed = true;
    uint16_t interior = 0;       // interior mesh nodes
    uint16_t extra_edges = 0;    // mesh edges beyond the boundary segments
};

struct fx_model {
    std::vector<fx_vertex> vertices;
    std::vector<fx_edge> edges;
    std::vector<fx_face> faces;
    std::vector<std::string> labels;     // names, their kinds from what uses them
    std::vector<int> label_flags;        // when not empty: the file's flag word of each label
    uint16_t extra_header_bytes = 0;
    int16_t problem_class = 0;
    const char *version = " 300";
};

// What the writer made: the bytes, and where things lie in them.
struct fx_model_file {
    std::vector<uint8_t> bytes;
    std::vector<int> face_block;   // block index of each fx_face
    int block_count = 0;
    size_t mesh_offset = 0;        // start of the mesh section
    size_t label_offset = 0;
};

fx_model_file fx_model_bytes(const fx_model &m);

// A rectangle of nx by ny unit cells, (0,0) to (nx, ny): vertices row by row,
// horizontal edges first (row by row, left to right), then vertical ones.
// Every cell is a face (listed in cell order) with the given label, meshed with
// `interior` interior nodes; each edge carries `nodes` breaking points.
fx_model fx_grid(int nx, int ny, int label, uint16_t interior = 0, uint16_t nodes = 0);

// ---------------------------------------------------------------------------
// Problem descriptors

struct fx_descriptor {
    int16_t type = 0, problem_class = 0, precision = 1, flags = 0;
    std::string model, data, library;   // the names as stored (relative or full)
    const char *signature = "KP 300";
};

std::vector<uint8_t> fx_descriptor_bytes(const fx_descriptor &d);

// ---------------------------------------------------------------------------
// Physical data files

struct fx_chunk {
    uint16_t tag;
    std::vector<float> data;
    int size = -1;             // the size word when not -1 (else 2 + 4 * floats)
};

struct fx_record {
    std::string name;
    std::vector<fx_chunk> chunks;
    int length = -1;           // the length word when not -1
};

struct fx_data {
    std::vector<fx_record> blocks, edges, vertices;
    const char *signature = "KD 300";
    int16_t type = 0;
};

std::vector<uint8_t> fx_data_bytes(const fx_data &d);

// Chunks of the field solvers.
fx_chunk fx_material(float kx, float ky);
fx_chunk fx_source(float q);
fx_chunk fx_coercive(float hx, float hy);
fx_chunk fx_law(float u0, float a = 0.0f, float b = 0.0f);
fx_chunk fx_surface(float s);
fx_chunk fx_convection(float t0, float alpha, float beta = 0.0f);
fx_chunk fx_const_potential();
fx_chunk fx_value(float v);
fx_chunk fx_point_source(float q);

// ---------------------------------------------------------------------------
// Files and states

void fx_write(const std::string &path, const std::vector<uint8_t> &bytes);

// The text of fail_with_message, thrown by the hook the tests install.
struct fx_fatal {
    std::string text;
};

// Installs the throwing hook for as long as it lives.
struct fx_fatal_hook_scope {
    fx_fatal_hook_scope();
    ~fx_fatal_hook_scope();
};

// Reads a model file's bytes into s (read_model on a temporary file); returns
// the code raised, or NO_ERROR_RAISED. A raise of 2 at the end of the file
// counts as 3, as the frame counts it.
int fx_read_model(solver_state *s, const std::vector<uint8_t> &bytes, const std::string &dir);

// The text of the fatal message body() ended with, or "" when it returned.
template <class Body>
std::string fx_fatal_text(Body &&body) {
    fx_fatal_hook_scope hook;
    try {
        body();
    } catch (const fx_fatal &f) {
        return f.text;
    }
    return "";
}
