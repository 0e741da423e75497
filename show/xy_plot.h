// The X-Y Plot command: the displayed quantity along a contour of one piece,
// drawn against the distance travelled along it in the drawing window in
// place of the model picture, with its submenu (editing the contour, zooming
// the quantity axis, the quantity and its scale), and the tabulation of the
// same curve into a table file at 20 equal steps per chain of fragments.
//
// Colours: axes and drop lines slot 45, the curve slot 46. Each chain of
// edge fragments and each free fragment starts and ends with a dotted drop
// line to the horizontal axis.
#pragma once

#include <cstdint>

#include "show/contour.h"

enum : int { SLOT_PLOT_AXES = 45, SLOT_PLOT_CURVE = 46 };

// A program with its own node records installs these (nullptr: SHOW's own):
// the block's material made current; the edge's node chain paged in (its
// length returned); the displayed quantity at an entry of the node buffer
// (second: the other side's values on a two-sided edge) and at a trace
// location; a sample row written between node-buffer entries a and b at the
// fraction f (at x, y) or at (x, y) in the triangle of the half-edge h (0, or
// -1 after a write error); and the View and Scaling commands of the submenu.
struct trace_point;
struct xy_plot_hooks {
    void (*select_material)(int16_t block);
    int (*page_edge)(int16_t edge);
    double (*node_quantity)(int entry, bool second);
    double (*location_quantity)(const trace_point &at);
    int (*side_sample)(int a, int b, double f, bool second, double x, double y);
    int (*triangle_sample)(int16_t h, double x, double y);
    int (*view_menu)(int quantity_only);
    int (*scaling_dialog)(int range_only);
};
extern const xy_plot_hooks *xy_hooks;

// The X-Y Plot submenu.
void xy_plot_menu();

// Draws the plot of the contour's first piece in the current window: the axes
// from 0 to the contour's length and over the quantity range, then the curve.
// Returns 0, or -1 after Esc.
int draw_xy_plot(double minimum, double maximum);

// Tabulates the contour's first piece (only for a contour of one piece with
// fragments) into a table file the user chooses; "$%d points written to file
// %s" at the end. Returns the rows written, -1 when nothing was tabulated.
int tabulate_contour();

// The length of the chain from the fragment: up to and including the first
// free fragment or fragment that ends at a chain end.
double chain_length(const contour_fragment *f);
