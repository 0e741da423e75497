// The Model, Options, Select and Zoom pull-downs of MODELER.
//
// Model draws and removes geometry through the geometry kernel (geometry.h)
// and the removals (removal.h); Options chooses what is drawn and the node
// attraction radius; Select marks blocks, edges and vertices; Zoom changes the
// view window and the model's default window (the one the file keeps).
#pragma once

#include "model/model.h"

// Item codes of the Model pull-down (0 to 3 are the shared File, Options,
// Zoom and Info items, 4 a separator).
enum model_menu_code : int {
    MODEL_CMD_ADD_VERTEX = 5,
    MODEL_CMD_ADD_EDGE = 6,
    MODEL_CMD_COPY_EDGE = 7,
    MODEL_CMD_REMOVE_VERTEX = 8,
    MODEL_CMD_REMOVE_EDGE = 9,
};
enum options_menu_code : int {
    OPTIONS_CMD_SPACING = 0,
    OPTIONS_CMD_BREAKING = 1,
    OPTIONS_CMD_MESH = 2,
    OPTIONS_CMD_EPSILON = 3,
};
enum select_menu_code : int {
    SELECT_CMD_BLOCKS = 0,
    SELECT_CMD_EDGES = 1,
    SELECT_CMD_VERTICES = 2,
    SELECT_CMD_UNSELECT = 3,
};
enum zoom_menu_code : int {
    ZOOM_CMD_DEFAULT = 0,
    ZOOM_CMD_NATURAL = 1,
    ZOOM_CMD_KEYBOARD = 2,
    ZOOM_CMD_LARGE = 3,
    ZOOM_CMD_SMALL = 4,
};

// The shared first items of the editor's pull-downs: 0 File, 1 Options,
// 2 Zoom, 3 Info. Runs the one of code and returns true; false for any other
// code.
bool shared_menu_command(model_state *m, int code);

// Runs each pull-down until Esc.
void model_menu(model_state *m);
void options_menu(model_state *m);
void select_menu(model_state *m);
void zoom_menu(model_state *m);

// Clears the selected mark of every block, edge and vertex and redraws.
void unselect_all(model_state *m);

// A new attraction radius: 0 and the value taken, or -1 (nothing changed,
// "!The attraction radius must be above 0 and below %g") for a value that is
// not positive or so large that every point of the window would snap to one
// vertex (half the window's width or more).
int set_attraction_radius(model_state *m, double radius);

// The window x1, y1, x2, y2 in order and square: swapped limits exchanged,
// the shorter side extended upward or rightward; a zero-size window grows by
// 1 in both directions.
void square_window(double w[4]);

// Snaps a window outward to the step 10^(floor(log10 a) - 1), a the larger of
// its sides (1 when 0).
void round_window_step(double w[4]);

// A square window around the model's extents (arcs included) with a margin,
// snapped with round_window_step; the default window when the model is empty.
void fit_window_to_model(const model_state *m, double w[4]);

// The window Natural makes for the box x1 <= x2, y1 <= y2: a square about its
// centre, a twentieth of its side to spare, snapped with round_window_step.
void fit_window_to_box(double x1, double y1, double x2, double y2, double w[4]);

// Makes w the view window; with new_default also the model's default window:
// the attraction radius and tolerance are then scaled by the ratio of the
// widths and the model is marked dirty. Redraws.
void apply_view_window(model_state *m, const double w[4], bool new_default);
