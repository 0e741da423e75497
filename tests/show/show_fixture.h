// Problems written for SHOW's tests, independently of the code under test: a
// structured grid of cells mapped into the plane, each cell belonging to a
// region (a block label with or without a material, and an analytic field), is
// turned into a descriptor, a meshed model file, a data file and a results
// file in the layout the derivative calculator leaves (values followed by
// derivative records, two on interface edges, one per sector at sector
// vertices), all laid out byte by byte from the formats' tables.
//
// Model vertices are the boundary grid nodes where the region boundaries meet,
// turn or change their label; model edges run between them with the grid
// nodes in between as breaking points; every region becomes one meshed block
// (regions must be connected and have no holes), the outside one contour
// record owned by the outer region. Each cell is cut into two triangles by
// its diagonal from (i, j) to (i + 1, j + 1).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using fx_point = std::array<double, 2>;
using fx_field = std::array<float, 2>;

// The material chunk of a region's label.
struct fx_material {
    bool present = true;  // false: the label has no material (an excluded block)
    float x = 1, y = 1;   // the two properties of a constant material
    std::vector<std::array<float, 5>> curve;  // with points: a curve material (x, y, c1, c2, c3)
    bool source = false;                      // a volume source chunk too
    float coercive[2] = {0, 0};               // a magnet's coercive force chunk (A/m) when not 0, 0
    // Stress labels: the chunks as bytes (size, tag, data), written in place
    // of the field chunks above when not empty.
    std::vector<uint8_t> raw;
    // The raw chunks hold no material (stress data without elastic moduli):
    // the label's blocks are inactive.
    bool raw_inactive = false;
};

struct fx_region {
    std::string label;  // block label, "" for none (an inactive block)
    fx_material material;
    bool in_library = false;  // the label's record goes to the library file
    // The field: the nodal value and the derivative record (the field vector as
    // the calculator stores it: (-dU/dx, -dU/dy), or (dA/dy, -dA/dx)).
    std::function<double(double x, double y)> value = [](double, double) { return 0.0; };
    std::function<fx_field(double x, double y)> field = [](double, double) {
        return fx_field{0, 0};
    };
    // Stress problems (type 4): each node's value is its displacement (ux, uy)
    // and each derivative record its strains (ex, ey, exy).
    std::function<std::array<float, 2>(double x, double y)> displacement = [](double, double) {
        return std::array<float, 2>{0, 0};
    };
    std::function<std::array<float, 3>(double x, double y)> strain = [](double, double) {
        return std::array<float, 3>{0, 0, 0};
    };
};

enum fx_results_kind {
    FX_RESULTS_REWRITTEN,  // after the derivative calculator
    FX_RESULTS_PLAIN,      // the solver's body: one value per node
};

struct fx_problem {
    int type = 0, problem_class = 0, unit = 0, flags = 0;
    int nx = 4, ny = 4;  // cells
    // Grid point (u, v), u in [0, nx], v in [0, ny], to metres. Orientation
    // preserving. Default: u * 0.25, v * 0.25.
    std::function<fx_point(double u, double v)> map;
    std::vector<int> cells;  // nx * ny region indices, row j = 0 first; empty: all region 0
    std::vector<fx_region> regions;
    // The label of the model edge through a boundary segment, "" for none.
    std::function<std::string(fx_point a, fx_point b)> edge_label;
    // Extra library-only labels: (name, material).
    std::vector<std::pair<std::string, fx_material>> library_extra;
    // Extra data-file labels written before the regions' (name, material).
    std::vector<std::pair<std::string, fx_material>> data_extra;
    // The edge labels' data: (name, chunks as bytes: size, tag, data).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> edge_data;
    fx_results_kind results = FX_RESULTS_REWRITTEN;
    float window[4] = {0, 0, 0, 0};  // metres; all 0: the nodes' bounding box
    // The arc of a model edge from its side-0 origin a to its destination b:
    // centre x, centre y and radius (an arc runs counter-clockwise from a to
    // b); a radius of 0, or no function, for a straight edge. The breaking
    // points stay the grid nodes.
    std::function<std::array<double, 3>(fx_point a, fx_point b)> edge_arc;
};

// What was written, and the model as the fixture numbered it.
struct fx_files {
    std::string pbm, mod, data, library, res;  // full paths ("" library: none)
    int vertices = 0, edges = 0, blocks = 0, labels = 0;
    int nodes = 0;  // nodes of the results (active vertices, edge nodes, interior nodes)
    std::vector<int> region_block;  // block record of each region
    std::vector<fx_point> vertex_position;
};

// Writes NAME.pbm, NAME.mod, NAME.<ext> (the type's data extension), NAME.lib
// (when a library is needed: as library data file) and NAME.res into dir.
fx_files fx_write_problem(const fx_problem &p, const std::string &dir, const std::string &name);

// Reads a whole file and writes one back.
std::vector<uint8_t> fx_read_file(const std::string &path);
void fx_write_file(const std::string &path, const std::vector<uint8_t> &bytes);

// A scratch folder that is removed with its contents.
struct fx_dir {
    std::string path;
    fx_dir();
    ~fx_dir();
    fx_dir(const fx_dir &) = delete;
    fx_dir &operator=(const fx_dir &) = delete;
};

// An edge chunk: the potential or temperature U0 + a x + b y on the edge.
std::vector<uint8_t> fx_dirichlet(float u0, float a = 0, float b = 0);

// A linear field U = a + b x + c y in a region: value and (-b, -c).
fx_region fx_linear_region(const std::string &label, double a, double b, double c, float eps = 1);

// The quarter annulus a <= r <= b, 0 <= angle <= 90 degrees, on an nr x na grid,
// in one region with U = u0 ln(b / r) / ln(b / a), E radial (the coaxial
// line's field), permittivity eps.
fx_problem fx_coax_problem(double a, double b, double u0, int nr, int na, float eps);
