// STRVIEW's setup files: SHOW's header and contour records, then the
// thirteen scale slots (312 bytes) and the vector, tensor and shape grids
// (80 bytes each: the two grid slots of the kind, lengths in metres). The
// whole file is checked before anything of it is applied; a grid's current
// slot must be one the grid accepts (a cell of at least the smallest cell, a
// factor above 0, or at least 0 for the shape grid).
#pragma once

#include <cstdint>
#include <vector>

// Makes SHOW's setup code write and read STRVIEW's tail.
void sv_install_setup_hooks();
