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
#include <utility>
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

// FreeFem++'s program file, found on PATH; empty when it is not installed.
std::string freefem_path();

// True when FreeFem++ can be run here.
bool freefem_available();

// Writes script (FreeFem++'s language) into dir as script_name.
bool write_freefem_script(const std::string &dir, const std::string &script,
                          const char *script_name = "script.edp");

// One run of FreeFem++ on a script already in dir, started directly (no shell
// between), as the package's own programs are started.
struct freefem_run {
    bool ok = false;      // FreeFem++ ran and ended with 0
    double wall = 0;      // seconds from the start to the end of the process
    double cpu = 0;       // its user and system seconds
    std::string log;      // what it wrote to its standard output and error
};
freefem_run run_freefem_script(const std::string &dir, const char *script_name = "script.edp");

// The script that only starts FreeFem++ and ends: its start-up alone.
extern const char *const FREEFEM_EMPTY_SCRIPT;

// Readies FreeFem++'s side of a benchmark in dir: reads the mesh of the model
// file model (every labelled block), writes it as dir/mesh.msh, the script
// script_of(mesh) as dir/script.edp and the empty script as dir/empty.edp.
// Returns the mesh (empty when the model could not be read, with a message).
exported_mesh prepare_freefem(const std::string &model, const std::string &dir,
                              const std::function<std::string(const exported_mesh &)> &script_of);

// Runs script in dir; the script writes its values, one a line, to the file
// "values.txt" in dir, which is read back. Returns false when FreeFem++ failed
// (its output then in *log).
bool run_freefem(const std::string &dir, const std::string &script, std::vector<double> *values,
                 std::string *log);

// Reads dir/values.txt, one number a line; false when it is missing.
bool read_freefem_values(const std::string &dir, std::vector<double> *values);

// The times of one command over the rounds of a benchmark, one sample a round.
struct timing_samples {
    std::vector<double> wall, cpu;  // seconds
    void add(double wall_seconds, double cpu_seconds) {
        wall.push_back(wall_seconds);
        cpu.push_back(cpu_seconds);
    }
};

// The median of the samples (0 for none).
double median_of(std::vector<double> v);

// Prints, for each of ours, the medians of its wall and CPU time and the
// medians of its round-by-round ratios to FreeFem++'s whole run and to
// FreeFem++'s work after its start-up (its run less the same round's run of
// the empty script); then FreeFem++'s own rows. All of them were measured in
// the same rounds, in turn.
void print_beside_freefem(const std::vector<std::pair<std::string, timing_samples>> &ours,
                          const timing_samples &freefem, const timing_samples &startup);

}  // namespace mesh_export
