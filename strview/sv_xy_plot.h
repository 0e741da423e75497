// STRVIEW's X-Y plot along a contour through SHOW's X-Y code: the displayed
// quantity from the displacements and strains at the trace locations (a node,
// a fraction of a mesh side, or a point inside a triangle) and along model
// edges from the node chain on the contour's side, and the tabulated samples
// as fifteen-column rows.
#pragma once

#include <cstdint>

#include "strview/stress.h"

struct trace_point;

// The stress point at a trace location in the paged-in block: a node's
// displacement and first strain triple; on a mesh side between nodes A and B
// A's + (B's - A's) t with t = distance from A / the side's length; inside a
// triangle the linear interpolation.
stress_point sv_location_stress_point(const trace_point &at);

// The stress point between node-buffer entries a and b at the fraction f, at
// (x, y) in descriptor units; second takes the other side's strain triples.
stress_point sv_side_stress_point(int a, int b, double f, bool second, double x, double y);

// Makes SHOW's X-Y plot use STRVIEW's records, quantities and commands.
void sv_install_xy_plot_hooks();
