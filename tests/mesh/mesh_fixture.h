// The fixture builder: a problem described in a few lines of text, built
// through the geometry kernel and the mesher, and written as the package's
// three files (problem descriptor, model file, physical data file).
//
// The text, one command per line, '#' starting a comment:
//   problem TYPE [plane|axisymmetric] [draft|normal|high] [m|mm|cm|km]
//       TYPE electrostatics, magnetostatics, heat or stress
//   window X1 Y1 X2 Y2            view window (default: the vertices' box and a margin)
//   vertex NAME X Y [spacing S] [label L]
//   edge A B [arc DEGREES] [label L]
//       an arc of that span, counter-clockwise from A to B (negative: from B to A)
//   block X Y label L             labels the block that contains the point
//   skip X Y                      leaves the block that contains the point unmeshed
//   data block|edge|vertex L CHUNK V...
//       a chunk of label L's physical data: CHUNK a name of the table in
//       mesh_fixture.cpp (material, source, convection, edge_value, ...) or a
//       number, then exactly as many floats as the chunk holds
//   curve block L CHUNK X Y X Y ...
//       a material curve (B-H, or a property over temperature) as chunk CHUNK
//       (material or source) of block label L: its points, fitted as the curve
//       editors fit them; the chunk is nonlinear data. A convection chunk with
//       a radiation coefficient is nonlinear data too.
//   nomesh                        leave the blocks unmeshed
// Coordinates and spacings are in the problem's length unit. Every block
// proper is meshed in pool order (but those skipped) unless nomesh is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"
#include "tests/mesh/fixture_files.h"

// A model state set up for building: initialised, with the mesh removal hook
// and a status hook that keeps every message.
struct fixture_model {
    model_state m;
    std::vector<std::string> messages;
    fixture_model();
    ~fixture_model();
    fixture_model(const fixture_model &) = delete;
    fixture_model &operator=(const fixture_model &) = delete;
};

// Builds the model the text describes into fm (geometry, spacings, labels,
// meshes). Returns "" or the first error ("line N: ...").
std::string build_fixture(const std::string &text, fixture_model *fm, fixture_problem *p);

// Reads a whole file; "" when it cannot be read.
std::string fixture_read_text(const std::string &path);

// Writes dir/name.pbm, dir/name.mod and the data file dir/name.<ext>. Returns
// "" or a message.
std::string write_fixture_files(fixture_model *fm, const fixture_problem &p, const std::string &dir,
                                const std::string &name);

// Writes, for every meshed block proper, dir/name_bK.geo (its boundary loops
// as points and lines for the reference mesher) and dir/name_bK.msh (our mesh,
// version 2.2). An isolated vertex inside the block is a point in the surface.
// with_chords adds the chords and bridges that split the block into pieces,
// with their nodes, as lines in the surface. Returns the number of blocks
// written.
int export_gmsh(fixture_model *fm, const std::string &dir, const std::string &name,
                bool with_chords = false);
