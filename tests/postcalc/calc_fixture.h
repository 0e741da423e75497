// Problems for the calculator tests, written from the format tables: a model
// of straight-edged triangular and quadrilateral blocks, each meshed by a
// structured grid (a triangle cut into m^2 triangles, a quadrilateral into
// m x n cells of two triangles), its descriptor, its data file and a results
// file whose values are a given function of the node's position.
//
// The fixture knows the node order and the activity of its own problem, from
// the rules (a block is active when its label has a material, an edge when a
// block beside it is, a vertex when an edge at it is), independently of the
// calculator.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct fx_point {
    double x, y;  // metres
};

// A block: its corners counter-clockwise (3 or 4 vertex indices).
struct fx_face {
    std::vector<int> corners;
    int label = -1;  // index in fx_problem::labels, -1 none
    bool meshed = true;
};

struct fx_label {
    std::string name;
    bool material = true;        // the data has a material chunk (tag 0)
    float kx = 1.0f, ky = 1.0f;  // its values
    float source = 0.0f;         // volume source (chunk 20) when not 0
};

struct fx_problem {
    std::vector<fx_point> vertices;
    std::vector<fx_face> faces;
    std::vector<fx_label> labels;
    std::map<std::pair<int, int>, int> divisions;  // segments of the edge (a, b), a < b
    int default_divisions = 2;
    std::map<std::pair<int, int>, int> edge_labels;  // label index of the edge (a, b), a < b
    bool uniform_diagonals = false;                  // every quadrilateral cell cut the same way
    int16_t type = 0, problem_class = 0, precision = 1;
    std::vector<std::pair<int, std::vector<float>>> edge_laws;  // edge label index -> U0, a, b
};

// What the writer made.
struct fx_node {
    double x, y;
    int kind;   // 0 vertex, 1 edge node, 2 interior node
    int owner;  // model vertex, edge or block index
    int index;  // the node's place in its edge (side-0 order) or block
};

struct fx_edge {
    int from, to;  // side 0 runs from `from` to `to`
    int label = -1;
    int segments = 1;
    std::vector<int> nodes;   // global node ids of its breaking points, side-0 order
    int block[2] = {-1, -1};  // block on side 0 and side 1
};

struct fx_model_info {
    std::vector<uint8_t> bytes;
    std::vector<fx_node> nodes;  // all mesh nodes: vertices first (index = vertex)
    std::vector<fx_edge> edges;
    std::vector<int> face_block;  // block record of each face
    int block_count = 0;
    std::vector<bool> block_active, edge_active, vertex_active;
    std::vector<bool> edge_interface;              // two derivatives per node
    std::vector<int> vertex_records;               // derivative records of each active vertex
    std::vector<int> order;                        // node ids in the results' node order
    std::vector<std::vector<int>> block_interior;  // per block: interior node ids, file order
};

fx_model_info fx_build(const fx_problem &p);

// The edge index of the model edge between vertices a and b, -1 none.
int fx_edge_index(const fx_model_info &m, int a, int b);

std::vector<uint8_t> fx_descriptor_bytes(const fx_problem &p, const std::string &model,
                                         const std::string &data, const std::string &library = "");
std::vector<uint8_t> fx_data_bytes(const fx_problem &p);

// A data file of block records only: name and whether it has a material.
std::vector<uint8_t> fx_block_data_bytes(const std::vector<std::pair<std::string, bool>> &blocks,
                                         const char *signature = "KD 300");

// A plain results body: one value per node in the node order.
std::vector<uint8_t> fx_results_bytes(const fx_model_info &m,
                                      const std::function<double(double, double)> &u,
                                      const char *version = " 300");

void fx_write(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> fx_read(const std::string &path);

// Writes name.pbm, name.mod, name.des (by the problem type's extension) and
// name.res into folder; returns the descriptor's path.
std::string fx_write_problem(const std::string &folder, const std::string &name,
                             const fx_problem &p, const fx_model_info &m,
                             const std::function<double(double, double)> &u);

// The rewritten body read back from the layout: per node in the node order
// its value and its records, the counts from the fixture's own activity,
// interface and sector rules. Returns false when the size does not match.
struct fx_record_node {
    int node;  // node id
    float value;
    std::vector<std::pair<float, float>> records;
};
bool fx_read_rewritten(const std::vector<uint8_t> &bytes, const fx_model_info &m,
                       std::vector<fx_record_node> *out);

// A unit grid of nx x ny square blocks of side h, (0, 0) to (nx h, ny h),
// vertices row by row from the bottom; every block gets label `label`.
fx_problem fx_grid(int nx, int ny, double h, int divisions, int label);
