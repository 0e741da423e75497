/*
 * Shows the boundary condition of an edge label as a form and writes it back as the label's
 * chunks. The field problems share edit_edge_field, driven by a table of conditions of which one
 * at most can be set, while the stress dialog combines displacements, pressure and force. Both
 * read the chunks into values in the user's length unit, run the form, then free the old chunks
 * and write new ones in metres. Cancelling returns before the store is touched, and the changed
 * flag is raised only if the label's snapshots before and after differ.
 */
#include "shell/edge_dialogs.h"

#include <cstring>

#include "lib/float_bits.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "shell/condition_form.h"

namespace {

// The kinds of field-problem conditions.
enum condition_kind : char {
    ROW_LAW = 'l',         // value, a, b of value + a first + b second
    ROW_VALUE = 'v',       // one value
    ROW_CONVECTION = 'c',  // T0, alpha, beta
    ROW_NONE = 'n',        // no data
};

// Ties a check box to the chunk that stores its condition and to the layout of its input row.
// edit_edge_field has room for 4 conditions in a table, so a longer one needs larger arrays there.
struct edge_condition {
    const char *box;    // check box text
    uint8_t id;         // chunk id
    char kind;          // condition_kind
    const char *label;  // the first field's label
    const char *unit;   // after the row, nullptr for none
};

// The Neumann text is split after \xC8 because the D that follows is a hex digit and would be
// taken into the escape.
const edge_condition electrostatic_conditions[] = {
    {"&Dirichlet Condition: U = U{-o}", CHUNK_EDGE_VALUE, ROW_LAW, "&U{-o} =", "(V)"},
    {"&Neumann Condition: D{-n} = \xC1 (\xC8"
     "D{-n} = \xC1)",
     CHUNK_SURFACE_SOURCE, ROW_VALUE, "\xC1 =", "(C/m{+2})"},
    {"&Conductor: U = const", CHUNK_NO_DATA, ROW_NONE, nullptr, nullptr},
};

// The convection row has no unit text, as its three fields have different dimensions.
const edge_condition heat_conditions[] = {
    {"Condition of the &1{+st} Kind: T = T{-o}", CHUNK_EDGE_VALUE, ROW_LAW, "&T{-o} =", "(K)"},
    {"Condition of the &2{+nd} Kind: \xBA{-n}\xD1T/\xD1n = q", CHUNK_SURFACE_SOURCE, ROW_VALUE,
     "q = ", "(W/m{+2})"},
    {"Convection/Radiation Condition: \xBA{-n}\xD1T/\xD1n = -\xB0(T-T{-o})-\xB1(T{+4}-T{-o}{+4})",
     CHUNK_CONVECTION, ROW_CONVECTION, "&T{-o} =", nullptr},
    {"&Constant Temperature Condition: T = const", CHUNK_NO_DATA, ROW_NONE, nullptr, nullptr},
};

// The zero flux condition uses the same chunk id as the electrostatic conductor; the problem type
// decides which of the two it means.
const edge_condition magnetic_conditions[] = {
    {"&Dirichlet Condition: A = A{-o}", CHUNK_EDGE_VALUE, ROW_LAW, "&A{-o} =", "(Wb)"},
    {"&Neumann Condition: H{-t} = \xC1 (\xC8H{-t} = \xC1)", CHUNK_SURFACE_SOURCE, ROW_VALUE,
     "\xC1 =", "(A/m)"},
    {"&Zero Flux Condition: B{-n} = 0", CHUNK_NO_DATA, ROW_NONE, nullptr, nullptr},
};

constexpr int FIELD_WIDTH = -10;  // format_double_in_width of the fields
constexpr int FIELD_DIGITS = 6;
constexpr int STRESS_DIGITS = 5;
constexpr int FIELD_CHARS = 11;

// The metres in one length unit, 0.001 for millimetres. Lengths are divided by it for display and
// multiplied to be stored; coefficients per length go the other way.
double unit_length(const label_store &s) {
    return length_unit_factor(s.problem->header.length_unit);
}

bool axisymmetric(const label_store &s) {
    return s.problem->header.problem_class == PROBLEM_AXISYMMETRIC;
}

// The field-problem dialog of a condition table.
int edit_edge_field(label_store &s, char *row, const edge_condition *conditions, int count,
                    bool magnetics) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    double L = unit_length(s);
    bool axi = axisymmetric(s);
    // Kept for comparison after OK, since the chunks are rewritten even if the user altered
    // nothing.
    std::vector<uint8_t> before = prop_snapshot(s, row);

    // The chunks read: the first condition found is set.
    int set = -1;
    double values[4][3] = {};
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        for (int i = 0; i < count && set < 0; i++) {
            // The mask leaves the id alone, so a convection chunk is recognised with or without
            // its nonlinear flag.
            if ((c.tag & CHUNK_ID_MASK) != conditions[i].id) continue;
            float v[3];
            prop_read_floats(s, c, v, 3);
            for (int k = 0; k < 3; k++) values[i][k] = v[k];
            // From per metre to per length unit: a stored slope of 100 V/m shows as 0.1 when the
            // unit is the millimetre. The constant term has no length in it and stays.
            if (conditions[i].kind == ROW_LAW) {
                values[i][1] *= L;
                values[i][2] *= L;
            }
            set = i;
        }
    }

    int width = 72 * cw;
    int height = 5 * ch / 2;
    // Follows the steps of y in the layout loop: 2 lines for a box and 2 more for its row, if it
    // has one. The two must be changed together. The electrostatic table takes 4 + 4 + 2 lines.
    for (int i = 0; i < count; i++) height += conditions[i].kind == ROW_NONE ? 2 * ch : 4 * ch;
    height += 4 * ch;
    prop_dialog_frame frame(width, height, prop_title("Edge Label: %s", label_name(row)));
    condition_form f{};
    f.format_width = FIELD_WIDTH;
    f.format_digits = FIELD_DIGITS;
    f.field_chars = FIELD_CHARS;
    f.bound = FLOAT_BOUND_BOUNDARY;
    // The form row of each condition, -1 for one without fields. Form rows are numbered as they
    // are added, so they need not match the condition numbers.
    int row_of[4] = {-1, -1, -1, -1};
    int y = 5 * ch / 2;
    const char *first = axi ? "\xF9z +" : "\xF9x +";
    const char *second = axi ? "\xF9r" : "\xF9y";
    for (int i = 0; i < count; i++) {
        const edge_condition &c = conditions[i];
        condition_add_box(f, 2 * cw, y, c.box, i == set);
        y += 2 * ch;
        if (c.kind == ROW_LAW) {
            // In the layout string f is a field and t a text. The first field takes the first text
            // as its label and the other fields have none, so three fields with five texts fill
            // "ftftftt". The axisymmetric magnetic law has factors of its own: 1/r on the first
            // value, then z and r/2.
            if (magnetics && axi) {
                const char *texts[] = {c.label, "\xF9(1/r) +", "\xF9z +", "\xF9(r/2)", c.unit};
                row_of[i] = condition_add_row(f, 4 * cw, y, "ftftftt", texts, values[i]);
            } else {
                const char *texts[] = {c.label, " +", first, second, c.unit};
                row_of[i] = condition_add_row(f, 4 * cw, y, "ftftftt", texts, values[i]);
            }
            // The coefficients are shown per length unit, stored per metre.
            for (int k = 1; k < 3; k++) f.rows[row_of[i]].entries[k].to_stored = 1 / L;
        } else if (c.kind == ROW_VALUE) {
            const char *texts[] = {c.label, c.unit};
            row_of[i] = condition_add_row(f, 4 * cw, y, "ft", texts, values[i]);
        } else if (c.kind == ROW_CONVECTION) {
            const char *texts[] = {c.label, "\xB0 =", "\xB1 ="};
            row_of[i] = condition_add_row(f, 4 * cw, y, "ftftf", texts, values[i]);
        }
        if (c.kind != ROW_NONE) y += 2 * ch;
    }
    condition_add_buttons(f, width, height - 5 * ch / 2);
    status_printf("Edit boundary condition");

    // A row is open for input while the box of its condition is checked.
    auto row_enabled = [&](int r) {
        for (int i = 0; i < count; i++)
            if (row_of[i] == r) return prop_checked(f.boxes[i]);
        return false;
    };
    // Checking a box clears the others and moves the focus to the first field of its row, if it
    // has one. Unchecking does nothing more, so the form can end with no condition set.
    auto on_box = [&](int box, control_record **focus) {
        if (!prop_checked(f.boxes[box])) return;
        for (int i = 0; i < count; i++)
            if (i != box) prop_set_checked(f.boxes[i], false);
        if (row_of[box] >= 0) *focus = &f.rows[row_of[box]].entries[0].edit;
    };
    if (condition_run(f, row_enabled, on_box) != 0) return -1;

    // Drops all the chunks of the label, whatever their ids. With no box checked nothing is
    // written afterwards and the label stays without a condition.
    free_label_chunks(s, row);
    for (int i = 0; i < count; i++) {
        if (!prop_checked(f.boxes[i])) continue;
        const edge_condition &c = conditions[i];
        float v[3] = {0, 0, 0};
        int n = 0;
        if (row_of[i] >= 0) {
            // 3 values for a law or convection, 1 for a single value. A condition without a row
            // keeps n at 0 and its chunk carries no floats.
            n = f.rows[row_of[i]].entry_count;
            for (int k = 0; k < n; k++) v[k] = float(condition_value(f, row_of[i], k));
            // Undoes the scaling made on reading: 0.1 per millimetre becomes 100 per metre. The
            // division is done in double before rounding to float.
            if (c.kind == ROW_LAW) {
                v[1] = float(condition_value(f, row_of[i], 1) / L);
                v[2] = float(condition_value(f, row_of[i], 2) / L);
            }
        }
        uint16_t tag = c.id;
        // The third convection value multiplies the fourth powers of temperature, so the condition
        // is nonlinear only when it is not zero.
        if (c.kind == ROW_CONVECTION && v[2] != 0) tag |= CHUNK_NONLINEAR;
        prop_write_floats(s, row, tag, v, n);
    }
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}

}  // namespace

// The count passed here and in the next two functions must equal the length of the table.
int edit_edge_electrostatics(label_store &s, char *row) {
    return edit_edge_field(s, row, electrostatic_conditions, 3, false);
}

int edit_edge_heat(label_store &s, char *row) {
    return edit_edge_field(s, row, heat_conditions, 4, false);
}

// The last argument selects the magnetic form of the law row in axisymmetric problems.
int edit_edge_magnetics(label_store &s, char *row) {
    return edit_edge_field(s, row, magnetic_conditions, 3, true);
}

// Unlike the field conditions, the two displacement boxes are independent, and a fixed direction
// can go with a force in the other one. Each part has its own chunk, so a label may hold several.
int edit_edge_stress(label_store &s, char *row) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    double L = unit_length(s);
    bool axi = axisymmetric(s);
    std::vector<uint8_t> before = prop_snapshot(s, row);

    // Rows: 0 and 1 the displacement laws, 2 the pressure, 3 and 4 the
    // surface-force components.
    double values[5][3] = {};
    bool fixed[2] = {false, false};
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        unsigned id = c.tag & CHUNK_ID_MASK;
        float v[3];
        if (id == CHUNK_DISPLACEMENT_1 || id == CHUNK_DISPLACEMENT_2) {
            int k = id == CHUNK_DISPLACEMENT_2;
            // The first chunk of each direction counts and later ones are skipped, whereas a
            // repeated pressure or force chunk overwrites the one before.
            if (fixed[k]) continue;
            fixed[k] = true;
            prop_read_floats(s, c, v, 3);
            // The constant is a length, so 0.002 m shows as 2 in millimetres. The coefficients are
            // length per length and need no scaling.
            values[k][0] = v[0] / L;
            values[k][1] = v[1];
            values[k][2] = v[2];
        } else if (id == CHUNK_PRESSURE) {
            prop_read_floats(s, c, v, 3);
            values[2][0] = v[0];
            values[2][1] = v[1] * L;
            values[2][2] = v[2] * L;
        } else if (id == CHUNK_SURFACE_FORCE) {
            // One chunk holds both components, which are shown as rows 3 and 4.
            prop_read_floats(s, c, v, 2);
            values[3][0] = v[0];
            values[4][0] = v[1];
        }
    }

    int width = 66 * cw;
    int height = 22 * ch;
    prop_dialog_frame frame(width, height, prop_title("Edge Label: %s", label_name(row)));
    condition_form f{};
    f.format_width = FIELD_WIDTH;
    f.format_digits = STRESS_DIGITS;
    f.field_chars = FIELD_CHARS;
    f.bound = FLOAT_BOUND_BOUNDARY;
    const char *unit = prop_length_unit_text(s.problem->header.length_unit);
    const char *first = axi ? "\xF9z +" : "\xF9x +";
    const char *second = axi ? "\xF9r" : "\xF9y";

    // The groups start at 2.5, 10 and 14.5 lines and the last one ends at 18.5, just above the
    // buttons at 19.5.
    int y = 5 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 7 * ch,
                     "Fixed &Displacement");
    condition_add_box(f, 4 * cw, y + ch, axi ? "&Z" : "&X", fixed[0]);
    condition_add_box(f, 14 * cw, y + ch, axi ? "&R" : "&Y", fixed[1]);
    const char *law_labels[2][2] = {{"\xB3{-x} =", "\xB3{-y} ="}, {"\xB3{-z} =", "\xB3{-r} ="}};
    // The rows are used below by fixed numbers, so they must be added in this order: two laws,
    // pressure, two force components.
    for (int k = 0; k < 2; k++) {
        const char *texts[] = {law_labels[axi][k], " +", first, second, unit};
        condition_add_row(f, 4 * cw, y + 3 * ch + k * 2 * ch, "ftftftt", texts, values[k]);
    }
    y += 15 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 4 * ch,
                     "Normal Pressure");
    {
        const char *texts[] = {"&P =", " +", first, second, "(N/m{+2})"};
        condition_add_row(f, 4 * cw, y + 3 * ch / 2, "ftftftt", texts, values[2]);
    }
    y += 9 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 4 * ch,
                     "Surface Force");
    {
        const char *texts[] = {axi ? "&f{-z} =" : "&f{-x} ="};
        condition_add_row(f, 4 * cw, y + 3 * ch / 2, "f", texts, values[3]);
        const char *texts2[] = {axi ? "&f{-r} =" : "&f{-y} =", "(N/m{+2})"};
        condition_add_row(f, 30 * cw, y + 3 * ch / 2, "ft", texts2, values[4]);
    }
    // The laws' constants are shown in the length unit, the pressure's
    // coefficients per length unit; both are stored in metres.
    for (int k = 0; k < 2; k++) f.rows[k].entries[0].to_stored = L;
    for (int k = 1; k < 3; k++) f.rows[2].entries[k].to_stored = 1 / L;
    condition_add_buttons(f, width, height - 5 * ch / 2);
    status_printf("Edit edge data");

    // A row is disabled while its rule is true.
    static const int rules[5] = {16, 17, 2, 0, 1};
    auto row_enabled = [&](int r) {
        return !eval_enable_rule(rules[r], prop_checked(f.boxes[0]), prop_checked(f.boxes[1]));
    };
    // Checking one direction leaves the other as it is and does not move the focus.
    auto on_box = [](int, control_record **) {};
    if (condition_run(f, row_enabled, on_box) != 0) return -1;

    bool x = prop_checked(f.boxes[0]), yfix = prop_checked(f.boxes[1]);
    float law[2][3];
    for (int k = 0; k < 2; k++) {
        // Back to metres: 2 mm is stored as 0.002. The two coefficients are stored as shown.
        law[k][0] = float(condition_value(f, k, 0) * L);
        law[k][1] = float(condition_value(f, k, 1));
        law[k][2] = float(condition_value(f, k, 2));
    }
    float pressure[3] = {float(condition_value(f, 2, 0)), float(condition_value(f, 2, 1) / L),
                         float(condition_value(f, 2, 2) / L)};
    float force[2] = {float(condition_value(f, 3, 0)), float(condition_value(f, 4, 0))};
    // Disabled fields may still hold numbers, which must not be stored. Pressure is dropped when
    // both directions are fixed, and a force component when its own direction is.
    if (x && yfix) pressure[0] = pressure[1] = pressure[2] = 0;
    if (x) force[0] = 0;
    if (yfix) force[1] = 0;

    free_label_chunks(s, row);
    // A fixed direction is written even if its law is all zeros, since zero displacement is a
    // condition in itself. Pressure and force of zero mean no load and get no chunk; one nonzero
    // force component is enough to store both.
    if (x) prop_write_floats(s, row, CHUNK_DISPLACEMENT_1, law[0], 3);
    if (yfix) prop_write_floats(s, row, CHUNK_DISPLACEMENT_2, law[1], 3);
    if (pressure[0] != 0 || pressure[1] != 0 || pressure[2] != 0)
        prop_write_floats(s, row, CHUNK_PRESSURE, pressure, 3);
    if (force[0] != 0 || force[1] != 0) prop_write_floats(s, row, CHUNK_SURFACE_FORCE, force, 2);
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}
