// mesh_fixture: the fixture builder as a program, for making the bundled
// examples and for the comparison with the reference mesher.
//
//   mesh_fixture build DESCRIPTION OUTDIR NAME
//       builds the problem and writes OUTDIR/NAME.pbm, .mod and the data file;
//       prints the node count and the quality of the mesh
//   mesh_fixture gmsh DESCRIPTION OUTDIR NAME
//       builds the problem and writes, per meshed block, OUTDIR/NAME_bK.geo
//       (its boundary nodes for the reference mesher) and OUTDIR/NAME_bK.msh
//   mesh_fixture gmsh-pieces DESCRIPTION OUTDIR NAME
//       as gmsh, with the chords and bridges that split each block into pieces
//       (their nodes and edges) as lines inside the block, so that the
//       reference mesher keeps them as ours does
//   mesh_fixture quality FILE.msh...
//       the quality figures of the triangles of the files, taken together
//
// The model lives in MODELER's paged memory, started as MODELER starts it.
//
// Exit code 0 when done, 1 on a failure (with a message on standard error).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/mesh_check.h"
#include "model/mesh_store.h"
#include "model/mesher.h"
#include "tests/mesh/mesh_fixture.h"

namespace {

void print_quality(const mesh_quality &q, long nodes) {
    std::printf(
        "nodes %ld triangles %d min_angle %.2f max_angle %.2f under20 %.4f q_mean %.4f q_p5 %.4f "
        "rr_min %.4f rr_mean %.4f\n",
        nodes, q.triangles, q.min_angle, q.max_angle, q.share_under_20, q.q_mean, q.q_p5, q.rr_min,
        q.rr_mean);
}

// Triangles of a version 2.2 mesh file (element type 2), appended to tris;
// returns the number of nodes, -1 when the file cannot be read.
long read_msh(const char *path, std::vector<mesh_tri_xy> *tris) {
    std::ifstream in(path);
    if (!in) return -1;
    std::string word;
    std::vector<mesh_xy> nodes;
    std::vector<long> ids;
    long count = -1;
    while (in >> word) {
        if (word == "$Nodes") {
            long n;
            in >> n;
            count = n;
            for (long i = 0; i < n; i++) {
                long id;
                double x, y, z;
                in >> id >> x >> y >> z;
                if (id >= static_cast<long>(nodes.size())) nodes.resize(id + 1, {0, 0});
                nodes[id] = {static_cast<float>(x), static_cast<float>(y)};
            }
        } else if (word == "$Elements") {
            long n;
            in >> n;
            std::string line;
            std::getline(in, line);
            for (long i = 0; i < n && std::getline(in, line); i++) {
                std::istringstream ls(line);
                long id, type, ntags;
                ls >> id >> type >> ntags;
                for (long t = 0; t < ntags; t++) ls >> id;
                if (type != 2) continue;
                long a, b, c;
                ls >> a >> b >> c;
                auto at = [&](long k) {
                    return k >= 0 && k < static_cast<long>(nodes.size()) ? nodes[k] : mesh_xy{0, 0};
                };
                tris->push_back({at(a), at(b), at(c)});
            }
        }
    }
    return count;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "quality") == 0) {
        std::vector<mesh_tri_xy> tris;
        long nodes = 0;
        for (int i = 2; i < argc; i++) {
            long n = read_msh(argv[i], &tris);
            if (n < 0) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            nodes += n;
        }
        print_quality(measure_mesh_quality(tris), nodes);
        return 0;
    }
    const bool to_gmsh = argc == 5 && (std::strcmp(argv[1], "gmsh") == 0 ||
                                       std::strcmp(argv[1], "gmsh-pieces") == 0);
    if (argc != 5 || (std::strcmp(argv[1], "build") != 0 && !to_gmsh)) {
        std::fprintf(stderr,
                     "usage: mesh_fixture build|gmsh|gmsh-pieces DESCRIPTION OUTDIR NAME\n"
                     "       mesh_fixture quality FILE.msh...\n");
        return 1;
    }
    mesh_store_start();
    std::string text = fixture_read_text(argv[2]);
    if (text.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    fixture_model fm;
    fixture_problem p;
    std::string error = build_fixture(text, &fm, &p);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (p.mesh_error) {
        std::fprintf(stderr, "%s: mesh error %d: %s\n", argv[2], p.mesh_error,
                     mesh_error_message(p.mesh_error));
        return 1;
    }
    int faults = mesh_check_model(&fm.m);
    if (faults) {
        std::fprintf(stderr, "%s: %d faults in the mesh\n", argv[2], faults);
        return 1;
    }
    if (to_gmsh) {
        int n = export_gmsh(&fm, argv[3], argv[4], std::strcmp(argv[1], "gmsh-pieces") == 0);
        std::printf("blocks %d\n", n);
        return n > 0 ? 0 : 1;
    }
    error = write_fixture_files(&fm, p, argv[3], argv[4]);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    print_quality(measure_mesh_quality(model_mesh_triangles(&fm.m)), fm.m.node_total);
    return 0;
}
