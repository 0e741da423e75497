// SHOW's program state: the one record that the modules of the field
// postprocessor share, from the descriptor and the loaded model to the
// drawing layers, the scales and the menu choices.
//
// The record is a singleton of the program (`show_state`); each field says
// which module gives it its meaning. STRVIEW runs on the same record.
#pragma once

#include <cstdint>
#include <string>

#include "lib/window.h"
#include "platform/monitor_block.h"
#include "problem/descriptor.h"
#include "show/records.h"

// One physical quantity of a problem class (quantities.h).
struct quantity_record {
    uint8_t in_menu;            // 1 offered in the View menu, 0 not
    const char *long_name;      // "electric potential"
    const char *short_name;     // "potential"
    const char *capital_name;   // "Potential"
    const char *screen_symbol;  // symbol in the screen font ("U", "\xB4")
    const char *plain_symbol;   // symbol in plain characters
    const char *screen_unit;    // unit with markup ("C/m{+2}"), "" none
    const char *plain_unit;     // unit in plain characters
};

// The texts shown for one display type (quantities.h).
struct display_type_label {
    const char *capital_name;
    const char *screen_symbol;
    const char *plain_symbol;
    const char *screen_subscript;  // "" none
    const char *plain_subscript;
    const char *screen_unit;
    const char *plain_unit;
};

// A colour scale of one display type (scales.h).
struct scale_slot {
    double minimum, maximum;  // the range of the colour map
    double step;              // (maximum - minimum) / (N - 2), N colour bands
};

// Equal-value line spacing (equilines.h): levels base + k * step.
struct equiline_slot {
    double base;       // 0.5 * step
    double step;       // spacing of the levels
    double user_step;  // the step as set, before zoom rounding
};

// Vector grid (vectors.h).
struct grid_slot {
    double origin_x, origin_y;  // world position of grid point (0, 0)
    double cell;                // distance between grid points
    double user_cell;           // the cell as set, before zoom rounding
    double scale;               // cell * K: an arrow of v is scale * |v| long
};

// The material of the block made current (material.h).
struct current_material {
    int16_t block;                  // the current block, -1 none
    double coefficient[2];          // x and y coefficients, 0 for an inactive block
    int16_t nonlinear;              // 1 when the material is a curve
    int16_t curve_count;            // points of the current curve
    const view_curve_point *curve;  // the current curve, nullptr none
    double coercive[2];             // coercive force x, y (A/m) of a magnet, 0 0 otherwise
};

// Drawing layers (bits of `layers`).
enum : int16_t {
    LAYER_COLOUR_MAP = 1,
    LAYER_EQUILINES = 2,
    LAYER_VECTORS = 4,
    LAYER_MESH = 8,
};

// Problem classes of the tables (`class_index`).
enum : int16_t { CLASS_ELECTRIC = 0, CLASS_MAGNETIC = 1, CLASS_HEAT = 2 };

struct show_record {
    // Problem (loaders.h)
    problem_descriptor_header descriptor_header;  // the .pbm header as read
    double length_factor;                         // 1 / metres per unit: file lengths times this
    int16_t class_index;                          // CLASS_*
    char coordinate_letters[3];  // "xy" plane, "zr" axisymmetric (horizontal first)
    std::string descriptor_path, model_path, data_path, library_path, results_path;

    // Quantities (quantities.h)
    quantity_record quantities[4];                 // value, field, derived, material
    display_type_label labels[MAX_DISPLAY_TYPES];  // display_type_labels
    float global_minimum[MAX_DISPLAY_TYPES];       // over all active blocks
    float global_maximum[MAX_DISPLAY_TYPES];
    int16_t display_type_count;  // 8 in SHOW, 13 in STRVIEW

    // Model and mesh (loaders.h)
    float model_window[4];  // x1, y1, x2, y2 of the model file's view window
    mem_array<view_vertex> vertices;
    mem_array<view_edge> edges;
    mem_array<view_block> blocks;
    mem_array<view_label> labels_table;
    mem_array<label_material> materials;   // one per block label
    int16_t material_count;                // materials given out by the data reader
    mem_array<view_node> nodes;            // node buffer
    mem_array<view_half_edge> half_edges;  // mesh-edge buffer (two half-edges each)
    int16_t paged_block;                   // block whose mesh is in the buffers, -1 none
    int16_t paged_edge;                    // edge whose chain is in the node buffer, -1 none
    int16_t boundary_block;                // block whose boundary nodes are in the buffers, -1
    double pick_tolerance;                 // 0.005 * model width, rescaled by zooming
    double snap_tolerance;                 // 1.1920928955078125e-6 * model width, likewise
    double model_width;                    // x2 - x1 of the model window

    // Current material (material.h)
    current_material material;

    // Picture (picture.h, scales.h, equilines.h, vectors.h)
    int16_t layers;                        // LAYER_* bits
    int16_t display_type;                  // 0..7, the displayed quantity
    scale_slot scales[MAX_DISPLAY_TYPES];  // the first display_type_count used
    int16_t scale_index;                   // the current scale slot
    equiline_slot equilines[2];
    int16_t equiline_index;
    grid_slot grids[2];
    int16_t grid_index;
    int16_t draw_all_edges_flag;  // draw_all_edges includes every non-auxiliary edge
    int16_t polyline_mode;        // 0 plain, 1 XOR with visible joints, 2 XOR

    // Views (zoom.h)
    float view_window[4];    // the drawing window's world rectangle
    float zoom_window[4];    // the previous one
    int32_t saved_area_top;  // large-store position of the next saved screen area, -1

    // Menus
    int16_t main_choice, options_choice, view_choice, zoom_choice;

    // Values command (values.h)
    float pick_point[2];

    // The monitor block (show_main.h)
    monitor_block block;  // holds no block when started without one
};

extern show_record &show_state;

// Puts the record in its start state (no model, nothing loaded, choices 0).
// The program calls it once; tests call it before each case.
void show_state_reset();
