// The physical quantities of each problem class, the eight display types
// derived from them, their labels, and the per-block and global value ranges.
//
// A class is described by four quantities: the value (potential, vector
// potential, temperature), the field vector (E, B, or the temperature gradient
// G, shown as the gradient although the derivative calculator stores its
// negative), the derived vector (D, H = nu B - Hc, heat flux) and the material
// property (relative permittivity, relative permeability, conductivity). The
// display types, in point-record order:
//   0 value, 1 field modulus, 2 field x, 3 field y,
//   4 derived modulus, 5 derived x, 6 derived y, 7 material property.
#pragma once

#include <cstdint>

#include "show/records.h"
#include "show/show_state.h"

enum : int16_t {
    DISPLAY_VALUE = 0,
    DISPLAY_FIELD = 1,
    DISPLAY_FIELD_X = 2,
    DISPLAY_FIELD_Y = 3,
    DISPLAY_DERIVED = 4,
    DISPLAY_DERIVED_X = 5,
    DISPLAY_DERIVED_Y = 6,
    DISPLAY_PROPERTY = 7,
};

// The eight floats of a point, indexed by display type.
struct point_record {
    float q[DISPLAY_TYPE_COUNT];
};

// The fixed table: 3 classes x 4 quantities.
extern const quantity_record quantity_table[3][4];

// The class index of a problem type: 0 electrostatics, 1 magnetostatics, 2
// every other type.
int16_t class_of_problem_type(int16_t type);

// Sets the coordinate letters from the descriptor's class, copies the class's
// four quantities into show_state and builds the display type labels.
void select_class_tables();

// The quantity record a display type is shown with (0, 1, 2 or 3).
int quantity_of_display_type(int display_type);

// The eight values at a point of the given value and field vector, with the
// current material.
point_record point_quantities(double value, const float field[2]);

// The value of the current display type.
double quantity_value(double value, const float field[2]);

// Minimum and maximum of the current display type within the block.
void block_quantity_range(int16_t block, float *minimum, float *maximum);

// Widens the block's bounding box to hold the node.
void widen_block_box(view_block &b, const view_node &node);

// While loading, for the paged-in block: makes its material current, sets its
// bounding box from the boundary nodes and its eight minima and maxima over all
// its nodes.
void block_value_ranges(int16_t block);

// The global minima and maxima over the active blocks' ranges.
void init_after_load();
