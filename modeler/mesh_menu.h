// The Mesh menu: mesh spacings at vertices, building meshes with a progress
// window, and removing them.
//
// After every change of spacings or meshes the interpolated spacings are
// brought up to date (spacing.h). Building goes through the mesh generator
// (mesher.h), which leaves a block as it was when its mesh fails or is
// cancelled with Esc.
#pragma once

#include <cstdint>

#include "model/model.h"

// Item codes of the Mesh menu (4 is a separator).
enum mesh_menu_code : int {
    MESH_CMD_FILE = 0,
    MESH_CMD_OPTIONS = 1,
    MESH_CMD_ZOOM = 2,
    MESH_CMD_INFO = 3,
    MESH_CMD_SELECT = 5,
    MESH_CMD_SET_SPACING = 6,
    MESH_CMD_BUILD_ALL = 7,
    MESH_CMD_BUILD = 8,
    MESH_CMD_REMOVE_ALL = 9,
    MESH_CMD_REMOVE = 10,
};

// Runs the menu until Esc. The overview window is not drawn meanwhile.
void mesh_menu(model_state *m);

// Set Spacing: for the selected vertices (or those of the selected edges or
// blocks), else for vertices picked one by one.
void set_spacing_command(model_state *m);

// Gives vertex v the user spacing s (length unit; below the tolerance: none).
// Removes the meshes around v. Returns 0, or -1 when the spacing would give an
// edge at v more breaking points than the model file can hold (nothing is
// changed then; "!Mesh spacing %g is too small for the edges at this vertex").
int set_vertex_spacing(model_state *m, int32_t v, double s);

// 1 when some non-auxiliary vertex has a spacing.
bool model_has_spacing(const model_state *m);

// Builds the mesh of block (a block proper), or with block -1 of every
// unmeshed block proper that is selected (all of them with all set), stopping
// at the first failure. Shows the progress window meanwhile. Returns 1 when a
// mesh error occurred, else 0.
int build_meshes(model_state *m, int32_t block, bool all);

// Removes the mesh of every meshed block and interpolates the spacings again.
void remove_all_meshes(model_state *m);
