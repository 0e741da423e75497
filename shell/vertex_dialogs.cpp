/*
 * Edits the boundary conditions attached to a vertex label. The three field problems share one
 * routine and differ only in a table of texts, while stress analysis has its own form. Both
 * routines unpack the label's chunks into local numbers, run a condition_form on them and, after
 * OK, free the old chunks and write new ones from the form. A snapshot taken before the edit is
 * compared with one taken after it to decide whether the store has changed. Cancel returns before
 * any chunk is touched.
 */
#include "shell/vertex_dialogs.h"

#include "lib/float_bits.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "shell/condition_form.h"

namespace {

// One condition of a field-problem vertex: its box, field and units.
struct vertex_condition {
    const char *box;
    const char *label;
    // A plane problem states a source per metre of depth and an axisymmetric one as a total, hence
    // (C/m) against (C). The prescribed values have the same unit in both.
    const char *unit_plane;
    const char *unit_axi;
};

// The value (tag 200) and the source (210) of each field problem.
const vertex_condition electrostatic_vertex[2] = {
    {"&Dirichlet Condition: U = U{-o}", "U{-o} =", "(V)", "(V)"},
    {"Electric &Charge", "q =", "(C/m)", "(C)"},
};
const vertex_condition heat_vertex[2] = {
    {"Condition of the &1{+st} Kind: T = T{-o}", "T{-o} =", "(K)", "(K)"},
    {"Heat &Source", "q =", "(W/m)", "(W)"},
};
const vertex_condition magnetic_vertex[2] = {
    {"&Dirichlet Condition: A = A{-o}", "A{-o} =", "(Wb)", "(Wb)"},
    {"Linear &Current", "j =", "(A)", "(A)"},
};

// Index 0 is the prescribed value and index 1 the source throughout: in the conditions table, ids,
// values, the boxes and the rows. Reordering one of them means reordering all.
int edit_vertex_field(label_store &s, char *row, const vertex_condition *conditions) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    bool axi = s.problem->header.problem_class == PROBLEM_AXISYMMETRIC;
    std::vector<uint8_t> before = prop_snapshot(s, row);
    static const uint8_t ids[2] = {CHUNK_VERTEX_VALUE, CHUNK_POINT_SOURCE};
    double values[2] = {0, 0};
    // Becomes the index of the first value or source chunk found. Once it is set the inner loop no
    // longer runs, so at most one box starts checked.
    int set = -1;
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        for (int i = 0; i < 2 && set < 0; i++) {
            if ((c.tag & CHUNK_ID_MASK) != ids[i]) continue;
            float v;
            prop_read_floats(s, c, &v, 1);
            values[i] = v;
            set = i;
        }
    }
    int width = 52 * cw, height = 14 * ch;
    prop_dialog_frame frame(width, height, prop_title("Node Label: %s", label_name(row)));
    condition_form f{};
    f.format_width = -12;
    f.format_digits = 6;
    f.field_chars = 13;
    f.bound = FLOAT_BOUND_BOUNDARY;
    int y = 5 * ch / 2;
    for (int i = 0; i < 2; i++) {
        condition_add_box(f, 2 * cw, y, conditions[i].box, i == set);
        const char *texts[] = {conditions[i].label,
                               axi ? conditions[i].unit_axi : conditions[i].unit_plane};
        // Row i is added along with box i, so that one index serves both in row_enabled and
        // on_box.
        condition_add_row(f, 4 * cw, y + 2 * ch, "ft", texts, &values[i]);
        y += 4 * ch;
    }
    condition_add_buttons(f, width, height - 5 * ch / 2);
    status_printf("Edit node data");
    auto row_enabled = [&](int r) { return prop_checked(f.boxes[r]); };
    auto on_box = [&](int box, control_record **focus) {
        // Clearing a box needs no further work: both may be off, which means the vertex has no
        // condition.
        if (!prop_checked(f.boxes[box])) return;
        // 1 - box is the other box, so checking one condition removes the other.
        prop_set_checked(f.boxes[1 - box], false);
        *focus = &f.rows[box].entries[0].edit;
    };
    if (condition_run(f, row_enabled, on_box) != 0) return -1;
    // The comparison is made after narrowing to float, on the number that would be stored. A
    // source of 0 loses its box and is not written, whereas a prescribed value of 0 is a real
    // condition and is kept.
    float source = float(condition_value(f, 1, 0));
    if (source == 0) prop_set_checked(f.boxes[1], false);
    // The new values live in the form, not in the chunks, so the old chunks can go before the new
    // one is written.
    free_label_chunks(s, row);
    for (int i = 0; i < 2; i++) {
        if (!prop_checked(f.boxes[i])) continue;
        float v = float(condition_value(f, i, 0));
        prop_write_floats(s, row, ids[i], &v, 1);
    }
    // Comparing contents means that OK without an edit need not mark the store as changed.
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}

}  // namespace

int edit_vertex_electrostatics(label_store &s, char *row) {
    return edit_vertex_field(s, row, electrostatic_vertex);
}

int edit_vertex_heat(label_store &s, char *row) {
    return edit_vertex_field(s, row, heat_vertex);
}

int edit_vertex_magnetics(label_store &s, char *row) {
    return edit_vertex_field(s, row, magnetic_vertex);
}

// Component 0 is x, or z in an axisymmetric problem, and component 1 is y, or r. The local arrays,
// boxes and chunk pairs all follow this numbering. Chunks that are absent leave their numbers at 0
// and their boxes unchecked.
int edit_vertex_stress(label_store &s, char *row) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    bool axi = s.problem->header.problem_class == PROBLEM_AXISYMMETRIC;
    double L = length_unit_factor(s.problem->header.length_unit);
    std::vector<uint8_t> before = prop_snapshot(s, row);

    // Rows: 0, 1 the fixed displacements; 2 the force (two fields); 3, 4 the
    // supports (k, d0).
    double fixed_value[2] = {0, 0}, force[2] = {0, 0}, support[2][2] = {};
    bool fixed[2] = {false, false};
    for (const prop_chunk &c : prop_label_chunks(s, row)) {
        unsigned id = c.tag & CHUNK_ID_MASK;
        float v[2];
        if (id == CHUNK_FIXED_1 || id == CHUNK_FIXED_2) {
            // The comparison yields 0 or 1, which is the component index.
            int k = id == CHUNK_FIXED_2;
            prop_read_floats(s, c, v, 1);
            fixed[k] = true;
            // Dividing by L turns metres into the shown unit: for millimetres L is 0.001, and a
            // stored 0.005 is shown as 5.
            fixed_value[k] = v[0] / L;
        } else if (id == CHUNK_FORCE) {
            prop_read_floats(s, c, v, 2);
            force[0] = v[0];
            force[1] = v[1];
        } else if (id == CHUNK_SUPPORT_1 || id == CHUNK_SUPPORT_2) {
            int k = id == CHUNK_SUPPORT_2;
            // The first number is the stiffness and is shown as stored; only the second is a
            // length and is scaled.
            prop_read_floats(s, c, v, 2);
            support[k][0] = v[0];
            support[k][1] = v[1] / L;
        }
    }

    int width = 60 * cw, height = 22 * ch;
    prop_dialog_frame frame(width, height, prop_title("Node Label: %s", label_name(row)));
    condition_form f{};
    f.format_width = -10;
    f.format_digits = 5;
    f.field_chars = 11;
    f.bound = FLOAT_BOUND_BOUNDARY;
    const char *unit = prop_length_unit_text(s.problem->header.length_unit);
    int y = 5 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 5 * ch,
                     "Rigid Constraint");
    condition_add_box(f, 4 * cw, y + ch, axi ? "&Z" : "&X", fixed[0]);
    condition_add_box(f, 4 * cw, y + 3 * ch, axi ? "&R" : "&Y", fixed[1]);
    {
        const char *t0[] = {axi ? "\xB3{-z} =" : "\xB3{-x} =", unit};
        // Later code addresses rows by the order in which they are added: displacements 0 and 1,
        // forces 2 and 3, supports 4 and 5. A row inserted between them shifts every index after
        // it.
        condition_add_row(f, 14 * cw, y + ch, "ft", t0, &fixed_value[0]);
        const char *t1[] = {axi ? "\xB3{-r} =" : "\xB3{-y} =", unit};
        condition_add_row(f, 14 * cw, y + 3 * ch, "ft", t1, &fixed_value[1]);
    }
    y += 11 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw, 4 * ch,
                     "External Force");
    const char *force_unit = axi ? "(N)" : "(N/m)";
    {
        // This row has no unit text because both force components stand on one line and the second
        // row carries the unit.
        const char *t0[] = {axi ? "&F{-z} =" : "&f{-x} ="};
        condition_add_row(f, 4 * cw, y + 3 * ch / 2, "f", t0, &force[0]);
        const char *t1[] = {axi ? "&F{-r} =" : "&f{-y} =", force_unit};
        condition_add_row(f, 28 * cw, y + 3 * ch / 2, "ft", t1, &force[1]);
    }
    y += 9 * ch / 2;
    create_group_box(&f.groups[f.group_count++], STYLE_SHOWN, 2 * cw, y, width - 4 * cw,
                     11 * ch / 2, "Elastic Support: F = -k\xF9(\xB3 - \xB3{-o})");
    const char *k_unit = axi ? "(N/m)" : "(N/m{+2})";
    // Indexed first by axi, where false selects the plane names, and then by component.
    const char *k_labels[2][2] = {{"&k{-x} =", "&k{-y} ="}, {"&k{-z} =", "&k{-r} ="}};
    const char *d_labels[2][2] = {{"\xB3{-ox} =", "\xB3{-oy} ="}, {"\xB3{-oz} =", "\xB3{-or} ="}};
    for (int k = 0; k < 2; k++) {
        // One row per component: k, its unit, then d0 and the length unit.
        const char *texts[] = {k_labels[axi][k], k_unit, d_labels[axi][k], unit};
        condition_add_row(f, 4 * cw, y + 3 * ch / 2 + k * 2 * ch, "fttft", texts, support[k]);
    }
    // The displacements are shown in the length unit, stored in metres.
    for (int k = 0; k < 2; k++) {
        // Entry 0 of a displacement row is a length, but in a support row entry 0 is the stiffness
        // and only entry 1 is a length.
        f.rows[k].entries[0].to_stored = L;
        f.rows[4 + k].entries[1].to_stored = L;
    }
    condition_add_buttons(f, width, height - 5 * ch / 2);
    status_printf("Edit node data");

    // Rows 0, 1 the displacements; 2, 3 the force components; 4, 5 the supports.
    auto row_enabled = [&](int r) {
        bool x = prop_checked(f.boxes[0]), yfix = prop_checked(f.boxes[1]);
        // Rows 2 and 4 belong to component 0 and are disabled once it is fixed; rows 3 and 5 reach
        // the default and follow component 1.
        switch (r) {
            case 0:
                return x;
            case 1:
                return yfix;
            case 2:
            case 4:
                return !x;
            default:
                return !yfix;
        }
    };
    // The boxes are independent, since both components may be fixed at once, so a click changes no
    // other control.
    auto on_box = [](int, control_record **) {};
    if (condition_run(f, row_enabled, on_box) != 0) return -1;

    bool x = prop_checked(f.boxes[0]), yfix = prop_checked(f.boxes[1]);
    // Multiplying by L takes the shown lengths back to metres, the reverse of the division made on
    // reading.
    float d[2] = {float(condition_value(f, 0, 0) * L), float(condition_value(f, 1, 0) * L)};
    // A fixed component gets force 0 whatever its disabled field still holds; the supports below
    // follow the same rule.
    float forces[2] = {x ? 0.0f : float(condition_value(f, 2, 0)),
                       yfix ? 0.0f : float(condition_value(f, 3, 0))};
    float supports[2][2];
    for (int k = 0; k < 2; k++) {
        bool fixed_k = k == 0 ? x : yfix;
        supports[k][0] = fixed_k ? 0.0f : float(condition_value(f, 4 + k, 0));
        supports[k][1] = float(condition_value(f, 4 + k, 1) * L);
    }
    free_label_chunks(s, row);
    if (x) prop_write_floats(s, row, CHUNK_FIXED_1, &d[0], 1);
    if (yfix) prop_write_floats(s, row, CHUNK_FIXED_2, &d[1], 1);
    // One chunk holds both components, so it is written as soon as either is not 0, and the other
    // goes along even if it is 0.
    if (forces[0] != 0 || forces[1] != 0) prop_write_floats(s, row, CHUNK_FORCE, forces, 2);
    // A stiffness of 0 means no support, and its reference displacement is dropped with it.
    if (supports[0][0] != 0) prop_write_floats(s, row, CHUNK_SUPPORT_1, supports[0], 2);
    if (supports[1][0] != 0) prop_write_floats(s, row, CHUNK_SUPPORT_2, supports[1], 2);
    if (prop_snapshot(s, row) != before) s.changed = 1;
    return 0;
}
