// Table files (.tbl): plain text tables of points, each row a point's two
// co-ordinates and the eight display-type values there.
//
// Two tables can be open at a time: the Values table (kind 0), opened and
// closed from the Options menu, which gets a row for every point the Values
// command locates; and the Tabulate table (kind 1), open for one tabulation of
// the contour. Both may name the same file: the Values table is then suspended
// while the tabulation writes into the file and resumes after its rows.
//
// A new or overwritten file gets the header (an empty line, three title lines,
// an empty line); an appended one only when it is empty. Rows are ten numbers
// "%#13.4g": x, y in the descriptor's length unit and the eight values. An
// overwritten file is written to a temporary file beside it and renamed over
// the old one when the table is closed, so a failure leaves the old file
// whole; an appended file is written in place.
//
// The module owns both table slots and the sharing state.
#pragma once

#include <cstdio>
#include <string>

#include "show/quantities.h"

enum : int { TABLE_VALUES = 0, TABLE_TABULATE = 1 };

// Fills field (width characters and a NUL) with fill; a non-blank fill leaves
// the first and last characters blank. A text that fits is placed left
// (alignment 0), centred (1) or right (2); with a non-blank fill the
// characters before and after it become blanks inside the field. A longer
// text is left out.
void pad_field(char *field, int width, int alignment, char fill, const char *text);

// The title of a column: -2 and -1 the co-ordinates ("x (m)"), 0 and up the
// display types of the program's labels (symbol, subscript and unit in plain
// characters; an empty unit leaves blanks where its brackets would be).
std::string table_column_title(int column);

// Writes the header; 0, or -1 after a write error.
int write_table_header(FILE *stream);

// A program with its own columns installs its header writer here (nullptr:
// write_table_header); open_table_file writes the header through it.
extern int (*table_header_hook)(FILE *stream);

// Writes a prepared row (a whole line) into the Values (kind 0) or the
// Tabulate (kind 1) table; 0, or -1 as write_table_row.
int write_table_text(int kind, const std::string &row);

// Writes one row; -1 without a stream or after a write error (which closes
// the table the stream belongs to with "!Error writing table file - closing").
int write_table_row(FILE *stream, double x, double y, const point_record &p);

// Asks for a table file and opens it as the Values (kind 0) or the Tabulate
// (kind 1) table. name is the starting name (empty: the descriptor's path with
// ".tbl"; the Values table uses its own name); it receives the name chosen.
// mode 2 positions at the end after opening. Returns 1 when the table is open
// with its header written where needed, 0 otherwise ("$Table file is not
// opened" when the user cancels).
int open_table_file(int kind, std::string &name, int mode);

// Closes a table: kind 0 says "$Table file %s now closed" (or "!Error writing
// table file - closing"); kind 1 hands a shared file back to the Values table.
void close_table_file(int kind);

// Closes a table after a write error, with "!Error writing table file - closing".
void table_write_error(int kind);

// 1 while the Values table is open.
int table_file_open();

// The Values table's name, full or relative to the current folder; "" when closed.
std::string table_file_name(bool full);

// A row into the Values or the Tabulate table; 0, or -1 (see write_table_row).
int write_point_row(double x, double y, const point_record &p);
int write_tabulate_row(double x, double y, const point_record &p);

// The sharing state: 0 normal, 1 while a Tabulate table is being opened on the
// Values table's file, 2 while that file is open as the Tabulate table.
int table_sharing_state();

// Closes both tables quietly (renaming a finished overwrite into place); the
// program's exit and the tests call it.
void table_files_shutdown();
