/*
 * Implements the scaling dialog and the readout of stress values at a point. The dialog copies the
 * current range and grid factors into locals, lets a form edit them and stores them only if the
 * form is accepted. For the readout, values_window calls back with a position, sv_values_at_point
 * turns it into thirteen quantities, one table row is written and ten of the quantities become
 * text lines. On the way the point's block becomes the current stress material and stays so
 * afterwards.
 */
#include "strview/sv_commands.h"

#include <algorithm>
#include <cstring>

#include "lib/entry_form.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/trace.h"
#include "show/locate.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/values.h"
#include "strview/sv_grids.h"
#include "strview/sv_interpolate.h"
#include "strview/sv_loaders.h"
#include "strview/sv_table.h"

namespace {

struct range_labels {
    const char *minimum, *maximum, *help;
};

// Indexed by display type, so the rows must keep that order: 0 displacement, 1 to 4 equivalent
// stresses, 5 to 7 principal stresses, 8 to 10 stress components, 11 and 12 displacement
// components.
const range_labels range_table[SV_DISPLAY_TYPES] = {
    {"D{-min}  = ", "D{-max}  = ", "Editing displacement range"},
    {"S{-Emin} = ", "S{-Emax} = ", "Editing the equivalence stress range"},
    {"S{-Emin} = ", "S{-Emax} = ", "Editing the equivalence stress range"},
    {"S{-Emin} = ", "S{-Emax} = ", "Editing the equivalence stress range"},
    {"S{-Emin} = ", "S{-Emax} = ", "Editing the equivalence stress range"},
    {"S{-1min} = ", "S{-1max} = ", "Editing the principal stress range"},
    {"S{-2min} = ", "S{-2max} = ", "Editing the principal stress range"},
    {"S{-3min} = ", "S{-3max} = ", "Editing the principal stress range"},
    {"S{-Xmin} = ", "S{-Xmax} = ", "Editing the stress component range"},
    {"S{-Ymin} = ", "S{-Ymax} = ", "Editing the stress component range"},
    {"S{-XYmin} =", "S{-XYmax} =", "Editing the stress component range"},
    {"D{-Xmin} = ", "D{-Xmax} = ", "Editing displacement range"},
    {"D{-Ymin} = ", "D{-Ymax} = ", "Editing displacement range"},
};

// Display types in the order of the window's lines. The stress components 8, 9 and 10 are left
// out, which reduces thirteen quantities to ten.
const int values_order[10] = {0, 11, 12, 5, 6, 7, 1, 2, 3, 4};
// Column order of a table row: every display type once, with 2 ahead of 1.
const int table_order[13] = {0, 11, 12, 8, 9, 10, 5, 6, 7, 2, 1, 3, 4};

}  // namespace

// Returns 1 when values were stored and the caller should redraw, 0 when the form was not
// accepted. A nonzero range_only limits both the form and the storing to minimum and maximum.
int sv_scaling_dialog(int range_only) {
    show_record &s = show_state;
    const int layers = s.layers;
    const range_labels &r = range_table[std::clamp<int>(s.display_type, 0, SV_DISPLAY_TYPES - 1)];
    const bool range = range_only || (layers & SV_LAYER_MAP);
    const bool any =
        !range_only &&
        (layers & (SV_LAYER_BOUNDARY | SV_LAYER_SHAPE | SV_LAYER_VECTORS | SV_LAYER_TENSORS));
    // An undeformed boundary without the shape layer offers the displacement factor but no cell
    // size; the shape grid's cell is still used below to convert that factor.
    const bool boundary_alone = (layers & SV_LAYER_BOUNDARY) && !(layers & SV_LAYER_SHAPE);
    const bool cell_shown = any && !boundary_alone;
    const bool tensor_shown = !range_only && (layers & SV_LAYER_TENSORS);
    const bool displ_shown = !range_only && ((layers & SV_LAYER_SHAPE) || boundary_alone);
    const bool vector_shown = !range_only && (layers & SV_LAYER_VECTORS);
    double minimum, maximum;
    get_scale_range(&minimum, &maximum);
    double cell = sv_grid(SV_GRID_SHAPE).cell;
    double tensor_k, unused;
    sv_get_grid(SV_GRID_TENSOR, &unused, &tensor_k);
    double vector_factor = sv_grid(SV_GRID_VECTOR).scale;
    double displ_factor = sv_grid(SV_GRID_SHAPE).scale;
    const form_item items[] = {
        {range ? "%.6lg" : "", r.minimum, &minimum, nullptr, r.help},
        {range ? "%.6lg" : "", r.maximum, &maximum, nullptr, r.help},
        {cell_shown ? "%.6lg" : "", "cell:   ", &cell, nullptr, "Editing grid cell size"},
        {tensor_shown ? "%.6lg" : "", "K{-tensor}:", &tensor_k, nullptr,
         "Editing tensor scale factor"},
        {displ_shown ? "%.6lg" : "", "K{-displ.}:", &displ_factor, nullptr,
         "Editing displacement scale factor"},
        {vector_shown ? "%.6lg" : "", "K{-vector}:", &vector_factor, nullptr,
         "Editing vector scale factor"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    if (run_value_form(items) != 0) return 0;
    if (range) set_scale_range(minimum, maximum);
    if (range_only) return 1;
    if (any) {
        // One cell size, read from the shape grid, is written to all three grids. tensor_k goes
        // back unconverted because sv_get_grid delivered it in the form sv_set_grid takes.
        sv_set_grid(SV_GRID_TENSOR, cell, tensor_k);
        // The form shows the full scale, while sv_set_grid is given the scale divided by the cell:
        // a factor of 100 with a cell of 0.5 is passed as 200. A zero cell would divide by zero,
        // so both factors become 0.
        if (cell != 0) {
            displ_factor /= cell;
            vector_factor /= cell;
        } else {
            displ_factor = vector_factor = 0;
        }
        sv_set_grid(SV_GRID_SHAPE, cell, displ_factor);
        sv_set_grid(SV_GRID_VECTOR, cell, vector_factor);
    }
    return 1;
}

// Returns 0 and leaves out untouched when the point lies in no block or in no triangle of its
// block.
int sv_values_at_point(double x, double y, point_record13 *out) {
    int16_t block = find_block_at_point(x, y);
    if (block < 0) return 0;
    // Must come before the triangle search, which works on this block's data.
    sv_page_in_block(block);
    int16_t h = find_element_in_block(x, y, block);
    if (h < 0) return 0;
    // point_quantities13 takes stiffness and allowable stresses from the current material, so
    // without this call the values would use whichever block was selected last.
    select_block_stress_material(block);
    *out = point_quantities13(triangle_stress_point(h, x, y));
    return 1;
}

int sv_values_lines(const point_record13 &p, int window_chars, char lines[10][96]) {
    int longest = 0;
    for (int t = 0; t <= 9; t++)
        longest = std::max(longest, markup_text_length(show_state.labels[t].screen_unit));
    for (int i = 0; i < 10; i++) {
        const display_type_label &l = show_state.labels[values_order[i]];
        // Columns left for the number after the longest unit, the symbol, the subscript and the
        // fixed characters. With 30 columns, a longest unit of 5 and one-character symbol and
        // subscript, 30 - 5 - 1 - 1 - 1 - 5 gives 17. In a very narrow window the width passed on
        // is held at 1 or more.
        int width = window_chars - longest - 1 - markup_text_length(l.screen_symbol) -
                    markup_text_length(l.screen_subscript) - 5;
        std::string value = format_double_in_width(p.q[values_order[i]], std::max(width, 1), -5);
        std::snprintf(lines[i], sizeof lines[0], "%s{-%s} = %s %s", l.screen_symbol,
                      l.screen_subscript, value.c_str(), l.screen_unit);
    }
    return 10;
}

void sv_point_values() {
    // The 10 requested here matches the line count of sv_values_lines. A miss returns 0 before
    // anything is written, so only points inside a triangle add a table row.
    values_window(10, [](double x, double y, int chars, char lines[][96]) {
        point_record13 p;
        if (!sv_values_at_point(x, y, &p)) return 0;
        sv_write_values_row(x, y, p);
        char own[10][96];
        int n = sv_values_lines(p, chars, own);
        for (int i = 0; i < n; i++) std::memcpy(lines[i], own[i], sizeof own[i]);
        return n;
    });
}

std::string sv_table_row(double x, double y, const point_record13 &p) {
    std::string row;
    char cell[32];
    auto put = [&](double v) {
        // The # flag keeps the decimal point and trailing zeros, so 2 prints as 2.000 padded to 13
        // characters. Two coordinates and thirteen quantities make 15 such columns, 195 characters
        // before the newline.
        std::snprintf(cell, sizeof cell, "%#13.4g", v);
        row += cell;
    };
    put(x);
    put(y);
    for (int t : table_order) put(p.q[t]);
    row += '\n';
    return row;
}
