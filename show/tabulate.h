// The X-Y Plot command's contour work: the submenu, editing the contour from
// it, and tabulating the field along a one-piece contour into a table file at
// 20 equal steps per chain of fragments.
#pragma once

#include <cstdint>

#include "show/contour.h"

// The X-Y Plot submenu.
void xy_plot_menu();

// Tabulates the contour's first piece (only for a contour of one piece with
// fragments) into a table file the user chooses; "$%d points written to file
// %s" at the end. Returns the rows written, -1 when nothing was tabulated.
int tabulate_contour();

// The length of the chain from the fragment: up to and including the first
// free fragment or fragment that ends at a chain end.
double chain_length(const contour_fragment *f);
