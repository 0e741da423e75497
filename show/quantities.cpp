/*
 * Turns a nodal value and its field vector into the eight figures that can be displayed, and
 * gathers their ranges. select_class_tables copies the table row of the current problem class into
 * show_state and builds the labels from it, so class_index and the descriptor must be set first.
 * During loading, block_value_ranges runs point_quantities over each node of the paged-in block
 * and folds the results into that block's ranges. init_after_load then merges the active blocks
 * into the global ranges, so it has to come after the last block.
 */
#include "show/quantities.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "show/material.h"

// Units: V, V/m, C/m2; Wb/m (the vector potential, flux per unit length), T,
// A/m; K, K/m, W/m2 (heat flux density), W/(K m).
const quantity_record quantity_table[3][4] = {
    {
        {1, "electric potential", "potential", "Potential", "U", "U", "V", "V"},
        {1, "electric field strength", "strength", "Strength", "E", "E", "V/m", "V/m"},
        {1, "electric displacement", "displacement", "Displacement", "D", "D", "C/m{+2}", "C/m2"},
        {1, "dielectric permittivity", "permittivity", "Permittivity", "\xB4", "K", "", ""},
    },
    {
        {1, "magnetic field vector potential", "potential", "Potential", "A", "A", "Wb/m",
         "Wb/m"},
        {1, "magnetic flux density", "flux density", "Flux Density", "B", "B", "T", "T"},
        {1, "magnetic field strength", "strength", "Strength", "H", "H", "A/m", "A/m"},
        {1, "magnetic permeability", "permeability", "Permeability", "\xBB", "K", "", ""},
    },
    {
        {1, "temperature", "temperature", "Temperature", "T", "T", "K", "K"},
        {0, "temperature gradient", "grad (t)", "Grad (T)", "G", "G", "K/m", "K/m"},
        {1, "thermal flux", "heat flux", "Heat Flux", "\x94", "F", "W/m{+2}", "W/m2"},
        {1, "thermal conductivity", "conductivity", "Conductivity", "\xBA", "l", "W/K\xF9m",
         "W/K\xF9m"},
    },
};

// One-letter subscripts of the coordinate letters.
static char quantity_letters[2][2];

// The result is the row index into quantity_table. A type that is neither electrostatic nor
// magnetostatic falls through to heat, so it still gets a valid row.
int16_t class_of_problem_type(int16_t type) {
    if (type == PROBLEM_ELECTROSTATICS) return CLASS_ELECTRIC;
    if (type == PROBLEM_MAGNETOSTATICS) return CLASS_MAGNETIC;
    return CLASS_HEAT;
}

// The moduli and components of one vector share a record: type 5 (derived x) gives 2, as types 4
// and 6 do. Values below 0 give 0 and values above 7 give 3, so the result is a valid index for
// any input.
int quantity_of_display_type(int t) {
    if (t <= 0) return 0;
    if (t <= 3) return 1;
    if (t <= 6) return 2;
    return 3;
}

void select_class_tables() {
    show_record &s = show_state;
    const char *letters = s.descriptor_header.problem_class == PROBLEM_PLANE ? "xy" : "zr";
    s.coordinate_letters[0] = letters[0];
    s.coordinate_letters[1] = letters[1];
    s.coordinate_letters[2] = 0;
    for (int i = 0; i < 2; i++) {
        quantity_letters[i][0] = letters[i];
        quantity_letters[i][1] = 0;
    }
    // The labels below are built from these copies, so the copy has to come first.
    for (int q = 0; q < 4; q++) s.quantities[q] = quantity_table[s.class_index][q];
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        const quantity_record &q = s.quantities[quantity_of_display_type(t)];
        display_type_label &l = s.labels[t];
        l = display_type_label{q.capital_name, q.screen_symbol, q.plain_symbol, "", "",
                               q.screen_unit,  q.plain_unit};
        if (t == DISPLAY_FIELD_X || t == DISPLAY_DERIVED_X)
            l.screen_subscript = l.plain_subscript = quantity_letters[0];
        if (t == DISPLAY_FIELD_Y || t == DISPLAY_DERIVED_Y)
            l.screen_subscript = l.plain_subscript = quantity_letters[1];
        // Permittivity and permeability are relative values and carry the subscript r on screen;
        // conductivity is absolute and has none. The plain subscript stays empty.
        if (t == DISPLAY_PROPERTY && s.class_index != CLASS_HEAT) l.screen_subscript = "r";
    }
}

// A double as a float, saturating at the largest finite float: a product of
// extreme data must not overflow the conversion (which would end the program).
static float quantity_float(double v) {
    // clamp would pass a NaN through, since its comparisons are false, and the NaN would then
    // reach the ranges. An infinity needs no such case: clamp turns it into plus or minus FLT_MAX.
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

// The field vector as it is shown: E and B as stored; in heat transfer the
// temperature gradient G, the negative of the stored vector.
static show_vector shown_field(const float field[2]) {
    // In heat transfer a stored (3, -4) is shown as (-3, 4). The modulus is 5 either way, which is
    // why the callers take it from the stored vector.
    double sign = show_state.class_index == CLASS_HEAT ? -1.0 : 1.0;
    return show_vector{sign * field[0], sign * field[1]};
}

point_record point_quantities(double value, const float field[2]) {
    point_record p;
    // The flux and the property are computed from the stored vector, not from the sign-changed one
    // in f. Both depend on the current material, so the point's block must have been selected
    // beforehand.
    show_vector d = flux_from_field(value, field);
    show_vector f = shown_field(field);
    p.q[DISPLAY_VALUE] = quantity_float(value);
    p.q[DISPLAY_FIELD] = quantity_float(std::hypot(double(field[0]), double(field[1])));
    p.q[DISPLAY_FIELD_X] = quantity_float(f.x);
    p.q[DISPLAY_FIELD_Y] = quantity_float(f.y);
    p.q[DISPLAY_DERIVED] = quantity_float(std::hypot(d.x, d.y));
    p.q[DISPLAY_DERIVED_X] = quantity_float(d.x);
    p.q[DISPLAY_DERIVED_Y] = quantity_float(d.y);
    p.q[DISPLAY_PROPERTY] = quantity_float(material_property_at(value, field));
    return p;
}

// Computes just the current display type, by the same rules as point_quantities; a new type or
// sign rule has to go into both. The result stays a double, without the saturation and the NaN
// replacement done there.
double quantity_value(double value, const float field[2]) {
    switch (show_state.display_type) {
        case DISPLAY_VALUE:
            return value;
        case DISPLAY_FIELD:
            return std::hypot(double(field[0]), double(field[1]));
        case DISPLAY_FIELD_X:
            return shown_field(field).x;
        case DISPLAY_FIELD_Y:
            return shown_field(field).y;
        case DISPLAY_PROPERTY:
            return material_property_at(value, field);
        // The three derived types share one flux evaluation; what is neither x nor y gives the
        // modulus.
        default: {
            show_vector d = flux_from_field(value, field);
            if (show_state.display_type == DISPLAY_DERIVED_X) return d.x;
            if (show_state.display_type == DISPLAY_DERIVED_Y) return d.y;
            return std::hypot(d.x, d.y);
        }
    }
}

void block_quantity_range(int16_t block, float *minimum, float *maximum) {
    const view_block &b = show_state.blocks[block];
    *minimum = b.minimum[show_state.display_type];
    *maximum = b.maximum[show_state.display_type];
}

// Only ever grows the box, so it must hold a starting value before the first node. A box of 0, 0,
// 2, 1 and a node at (3, -1) give 0, -1, 3, 1.
void widen_block_box(view_block &b, const view_node &node) {
    b.box[0] = std::min(b.box[0], node.x);
    b.box[1] = std::min(b.box[1], node.y);
    b.box[2] = std::max(b.box[2], node.x);
    b.box[3] = std::max(b.box[3], node.y);
}

void block_value_ranges(int16_t block) {
    show_record &s = show_state;
    view_block &b = s.blocks[block];
    // point_quantities reads the current material, so this must precede the loop.
    select_block_material(block);
    int32_t n = b.boundary_nodes + b.interior_nodes;
    for (int32_t i = 0; i < n; i++) {
        const view_node &node = s.nodes[i];
        // The node buffer holds the boundary nodes first, so the index alone tells them apart.
        if (i < b.boundary_nodes) widen_block_box(b, node);
        // On a two-sided edge, derivative is the vector on this block's side, so the neighbour's
        // field stays out of this block's range.
        point_record p = point_quantities(node.value, node.derivative);
        for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
            // The ranges are widened, not reset, so they need starting values before this runs.
            b.minimum[t] = std::min(b.minimum[t], p.q[t]);
            b.maximum[t] = std::max(b.maximum[t], p.q[t]);
        }
    }
}

void init_after_load() {
    show_record &s = show_state;
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        // Inverted limits let the first active block replace them. With no active block the
        // minimum stays above the maximum, and round_scale_range then leaves the slot unchanged.
        s.global_minimum[t] = FLT_MAX;
        s.global_maximum[t] = -FLT_MAX;
    }
    for (int32_t i = 0; i < s.blocks.count; i++) {
        const view_block &b = s.blocks[i];
        if (!(b.flags & VB_ACTIVE)) continue;
        for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
            s.global_minimum[t] = std::min(s.global_minimum[t], b.minimum[t]);
            s.global_maximum[t] = std::max(s.global_maximum[t], b.maximum[t]);
        }
    }
}
