// Fixtures of the field solver tests: real triangulated models written as
// model files, with their problem descriptors and physical data files, and
// the reader of the results files the solvers write.
//
// A test describes a model by its mesh: points and counter-clockwise
// triangles, each triangle with a region (a block of the model; -1 is
// outside). The writer finds the model's edges itself: the boundaries between
// regions, cut into model edges at points where three regions meet, where a
// boundary turns by more than 20 degrees, where the segment label changes, or
// where the test asks for a vertex. Every region must be simply connected (a
// block with a hole is split into blocks of the same label by the test); a
// region without triangles is not allowed, a region with triangles whose
// label is -1 is an absent block. The outside is the outer region with one
// contour record per boundary loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace field_fixture {

struct point {
    double x, y;
};

struct mesh {
    std::vector<point> points;
    std::vector<std::array<int, 3>> triangles;  // point indices, counter-clockwise
    std::vector<int> region;                    // per triangle, >= 0
};

// A boundary segment from p to q, with region left on its left and right on
// its right (-1 outside): the label index of the model edge it belongs to, -1
// none.
using segment_label_fn = std::function<int(point p, point q, int left, int right)>;

struct model_spec {
    mesh m;
    std::vector<int> region_label;                   // label index of each region's block, -1 none
    segment_label_fn edge_label;                     // nullptr: no edge labels
    std::vector<int> forced_vertices;                // points that must be model vertices
    std::vector<std::pair<int, int>> vertex_labels;  // (point, label index)
    std::function<float(point p, point q)> arc_radius;  // radius of an edge, 0 straight
    std::vector<std::string> labels;                    // names; kinds from what uses them
    int16_t problem_class = 0;
};

// What the writer made, for the tests to find their nodes.
struct model_made {
    std::vector<uint8_t> bytes;
    std::vector<int> node_order;  // points in the solver's node order (all blocks present)
    int vertex_count = 0, edge_count = 0, block_count = 0;
    std::vector<int> vertex_point;  // point of each model vertex
};

model_made make_model(const model_spec &spec);

// Structured meshes.
// A rectangle [x0, x1] x [y0, y1] of nx by ny cells, each cut into two
// triangles by its "/" diagonal; region(cx, cy) gives each cell's region (cell
// centre), -1 leaves it out. mirrored: the diagonals turn in the quarters so
// that the mesh is symmetric about the rectangle's middle lines.
mesh rectangle_mesh(double x0, double x1, int nx, double y0, double y1, int ny,
                    const std::function<int(double cx, double cy)> &region, bool mirrored = false);
// Grid lines at given coordinates (sorted), same rules.
mesh grid_mesh(const std::vector<double> &xs, const std::vector<double> &ys,
               const std::function<int(double cx, double cy)> &region, bool mirrored = false);
// A ring sector of radii r0..r1 (nr cells) and angles t0..t1 (nt cells),
// region by cell centre (radius, angle).
mesh sector_mesh(double r0, double r1, int nr, double t0, double t1, int nt,
                 const std::function<int(double r, double t)> &region);
// The same with the ring radii given (increasing; cells between neighbours).
mesh sector_mesh(const std::vector<double> &radii, double t0, double t1, int nt,
                 const std::function<int(double r, double t)> &region);
// A disk sector from the centre to radius r1 in nr rings, nt cells along the
// angle from t0 to t1, a fan at the centre; ring radii grow geometrically from
// r_first by the given factor up to r1.
mesh disk_sector_mesh(const std::vector<double> &radii, double t0, double t1, int nt,
                      const std::function<int(double r, double t)> &region);

// ---------------------------------------------------------------------------
// Descriptors and data files

struct chunk {
    uint16_t tag;
    std::vector<float> data;
    std::vector<uint8_t> raw = {};  // when not empty, the chunk's data bytes in place of data
};
struct label_data {
    std::string name;
    std::vector<chunk> chunks;
};
struct data_spec {
    int16_t type = 0, problem_class = 0;
    std::vector<label_data> blocks, edges, vertices;
};

std::vector<uint8_t> data_file_bytes(const data_spec &d);
std::vector<uint8_t> descriptor_bytes(int16_t type, int16_t problem_class, int16_t precision,
                                      const std::string &model, const std::string &data,
                                      const std::string &library = "");

chunk material(float x, float y);
chunk material(float k);
chunk volume_source(float q);
chunk coercive(float hx, float hy);
chunk law(float u0, float a = 0, float b = 0);
chunk surface_source(float s);
chunk convection(float t0, float alpha);
chunk const_potential();
chunk vertex_value(float v);
chunk point_source(float q);
// A third-kind chunk with convection alpha and radiation beta to ambient t0.
chunk third_kind(float t0, float alpha, float beta);
// A curve chunk (tag id with bits 15 and 14): points x, y, c1, c2, c3 as five
// floats each, after the count and an empty view window.
chunk curve(uint16_t id, const std::vector<std::array<float, 5>> &points);

void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// A problem in a folder: name.pbm, name.mod and name.d?? (by type).
struct problem_files {
    std::string descriptor, model, data, results;
};
problem_files write_problem(const std::string &dir, const std::string &name, int16_t type,
                            int16_t problem_class, int16_t precision, const model_made &model,
                            const data_spec &data);

// ---------------------------------------------------------------------------
// Results

// The values of a results file: false when it is missing, its signature is
// not "KR 300" or its body is not a whole number of floats.
bool read_results(const std::string &path, std::vector<float> *values, uint32_t *stamp = nullptr);

}  // namespace field_fixture
