/*
 * Writes the header and rows of STRVIEW's table files through SHOW's table code, which reaches the
 * header writer by the installed hook. Header and rows must keep the same column order and the
 * width of 13 characters per column.
 */
#include "strview/sv_table.h"

#include <string>

#include "show/show_state.h"
#include "show/table.h"
#include "strview/sv_commands.h"

namespace {

// Type 2 stands before type 1 because the title line has von Mises before Tresca; change both
// together.
const int column_order[13] = {0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1, 3, 4};

// Appends a padded field to the line.
void put_field(std::string &line, int width, int alignment, char fill, const char *text) {
    char field[64];
    pad_field(field, width, alignment, fill, text);
    line += field;
}

}  // namespace

int sv_write_table_header(FILE *stream) {
    std::string line;
    // Widths are multiples of 13: 26 + 39 + 39 + 39 + 52 = 195, fifteen columns.
    put_field(line, 26, 1, '-', "Co-ordinates");
    put_field(line, 39, 1, '-', "Displacement");
    put_field(line, 39, 1, '-', "Stress");
    put_field(line, 39, 1, '-', "Principal Stresses");
    put_field(line, 52, 1, '-', "Failure Criteria");
    std::fprintf(stream, "\n%s\n", line.c_str());
    line.assign(26, ' ');
    put_field(line, 13, 2, ' ', "Modulus");
    put_field(line, 26, 1, ' ', "Components");
    line.append(78, ' ');
    for (const char *title : {"von Mises", "Tresca", "Mohr", "Prager"})
        put_field(line, 13, 2, ' ', title);
    std::fprintf(stream, "%s\n", line.c_str());
    // Columns -2 and -1 are x and y, which have no display type.
    for (int c = -2; c < 0; c++)
        std::fprintf(stream, "%*.*s", 13, 13, table_column_title(c).c_str());
    for (int t : column_order)
        std::fprintf(stream, "%*.*s", 13, 13, table_column_title(t).c_str());
    std::fprintf(stream, "\n\n");
    return std::ferror(stream) ? -1 : 0;
}

void sv_write_values_row(double x, double y, const point_record13 &p) {
    if (table_file_open()) write_table_text(TABLE_VALUES, sv_table_row(x, y, p));
}

void sv_install_table_hooks() {
    table_header_hook = sv_write_table_header;
}
