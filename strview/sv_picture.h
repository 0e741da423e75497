// STRVIEW's picture in the drawing window, layer by layer: colour map (with
// its legend), mesh, stress tensors, deformed shape grid, deformed boundary,
// displacement vectors; Esc after any mesh edge draws the outline and ends it.
//
// Colours (slots of the screen configuration): outline 40, deformed outline
// 30, mesh 37, vectors 41, tensor bar of a positive principal stress 49, of a
// zero or negative one 50, undeformed shape grid 51, deformed shape grid 52;
// the colour map's bands from the configuration's band table.
//
// Out of memory while drawing abandons the picture with "!Out of memory" and
// the program goes on.
#pragma once

#include <cstdint>

enum : int {
    SV_SLOT_OUTLINE = 40,
    SV_SLOT_DEFORMED_OUTLINE = 30,
    SV_SLOT_MESH = 37,
    SV_SLOT_VECTORS = 41,
    SV_SLOT_BAR_POSITIVE = 49,
    SV_SLOT_BAR_NEGATIVE = 50,
    SV_SLOT_GRID_UNDEFORMED = 51,
    SV_SLOT_GRID_DEFORMED = 52,
    // Grid lines of one block and pass beyond this are not drawn.
    SV_MAX_GRID_LINES = 4096,
};

// Draws the whole picture; 1 when it ran to the end, 0 after Esc or when out
// of memory abandoned it. Installed as SHOW's picture driver.
int sv_draw_picture();

// Deformed mode of the outline routines: on, the deformation scale is the
// shape grid's cell * K; off, 1.
void set_deformed_mode(int on);

// P + scale * u interpolated linearly in h's triangle (descriptor units).
void deformed_point_at(int16_t h, double x, double y, double scale, double *dx, double *dy);

// Whether the block's box, enlarged by its displacement extremes times the
// deformation scale, overlaps the view window.
bool deformed_block_bbox(int16_t block);

// The crossings of the paged-in block's boundary polygon with the line
// coordinate c of the pass ('Y': y = c, crossings in x; 'X': x = c, in y),
// ascending. A side counts on [lower end, upper end), so that a vertex on the
// line is crossed once and a side along the line not at all.
int boundary_crossings(int16_t block, char pass, double c, double *out, int capacity);

// The shape layer of one block (undeformed: straight lines in slot 51);
// 0 after Esc.
int draw_deformed_grid(int16_t block, int undeformed);

// The displacement arrows and the principal-stress bars of h's triangle.
int sv_draw_vectors_in_triangle(int16_t h);
int draw_tensors_in_triangle(int16_t h);

// Installs the picture driver, the outline hook and the zoom hook in SHOW's code.
void sv_install_picture_hooks();
