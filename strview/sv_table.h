// STRVIEW's table files: SHOW's Values and Tabulate tables with fifteen
// columns (x, y, then display types 0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1, 3, 4)
// and their header.
#pragma once

#include <cstdio>

#include "strview/stress.h"

// Writes the header (an empty line, three title lines, an empty line; the
// column titles are SHOW's table_column_title of the display types in the
// row's order); 0, or -1 after a write error.
int sv_write_table_header(FILE *stream);

// Writes the point's row into the Values table when it is open.
void sv_write_values_row(double x, double y, const point_record13 &p);

// Makes SHOW's table code write STRVIEW's header.
void sv_install_table_hooks();
