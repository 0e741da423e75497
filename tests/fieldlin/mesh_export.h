// Export of a model file's mesh to FreeFem++'s mesh format (.msh), and the
// running of a FreeFem++ script, so that the field solvers can be compared
// node by node with a solver nobody here wrote, on the very same mesh.
//
// The exported nodes follow the solvers' node order (the results files'
// order) for the blocks the caller includes: the vertices that take part, the
// nodes of the edges that take part in each edge's own direction, then the
// interior nodes of the included blocks. Triangles carry the block's label
// index + 1 as their region, boundary segments the model edge index + 1 as
// their label. The model file is read on its own here (not with the solvers'
// reader), so that a fault of that reader cannot hide itself.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace mesh_export {

struct node {
    double x, y;
};

struct exported_mesh {
    std::vector<node> nodes;                    // in the solvers' node order
    std::vector<std::array<int, 3>> triangles;  // node indices, counter-clockwise
    std::vector<int> triangle_label;            // the block's label index (-1 none)
    std::vector<std::array<int, 3>> segments;   // node, node, model edge index
    std::vector<int> edge_label;                // label index of each model edge, -1 none
};

// Reads the mesh of the blocks include(label index) accepts (nullptr: every
// labelled block). Returns false, with a reason, for a file it cannot read.
bool read_model_mesh(const std::string &path, const std::function<bool(int label)> &include,
                     exported_mesh *out, std::string *reason);

// Writes the mesh in FreeFem++'s .msh format. Returns false when it cannot.
bool write_freefem_mesh(const exported_mesh &m, const std::string &path);

// True when FreeFem++ can be run here.
bool freefem_available();

// Runs script (FreeFem++'s language) in dir; the script writes its values,
// one a line, to the file "values.txt" in dir, which is read back. Returns
// false when FreeFem++ failed (its output then in *log).
bool run_freefem(const std::string &dir, const std::string &script, std::vector<double> *values,
                 std::string *log);

}  // namespace mesh_export
