/*
 * Edits the colour range, the line spacing and the vector grid together in one form. The current
 * settings are copied into local variables, the form works on those, and only a confirmed form
 * hands them to the setters. Entries are live only for the layers that are switched on, or for the
 * range alone when range_only is set.
 */
#include "show/scaling.h"

#include <cstdio>

#include "lib/entry_form.h"
#include "show/equilines.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "show/vectors.h"

int scaling_dialog(int range_only) {
    show_record &s = show_state;
    int slot = s.scale_index;
    int t = s.display_type;
    const display_type_label &l = s.labels[t];
    const quantity_record &q = s.quantities[quantity_of_display_type(t)];
    bool component = t == DISPLAY_FIELD_X || t == DISPLAY_FIELD_Y || t == DISPLAY_DERIVED_X ||
                     t == DISPLAY_DERIVED_Y;
    // Meaningful only for a component; for other types it holds the second letter and is not used.
    char letter = t == DISPLAY_FIELD_X || t == DISPLAY_DERIVED_X ? s.coordinate_letters[0]
                                                                 : s.coordinate_letters[1];
    char min_label[40], max_label[40], help[120], step_label[40];
    if (component) {
        // For the x component of the electric field in a plane problem this gives Ex followed by
        // the min subscript.
        std::snprintf(min_label, sizeof min_label, "%s%c{-min}  =", l.screen_symbol, letter);
        std::snprintf(max_label, sizeof max_label, "%s%c{-max}  =", l.screen_symbol, letter);
        std::snprintf(help, sizeof help, "Editing %s %s%c range", q.long_name, q.screen_symbol,
                      letter);
    } else {
        std::snprintf(min_label, sizeof min_label, "%s{-min}   =", l.screen_symbol);
        std::snprintf(max_label, sizeof max_label, "%s{-max}   =", l.screen_symbol);
        std::snprintf(help, sizeof help, "Editing %s %s range", q.long_name, q.screen_symbol);
    }
    // The equal-value lines belong to the value itself, so the label uses quantity 0 whatever type
    // is displayed.
    std::snprintf(step_label, sizeof step_label, "d%s{-equ}  =", s.quantities[0].screen_symbol);
    bool range = range_only || (s.layers & LAYER_COLOUR_MAP);
    bool lines = !range_only && (s.layers & LAYER_EQUILINES);
    bool vectors = !range_only && (s.layers & LAYER_VECTORS);
    double minimum, maximum;
    // Reads the slot in scale_index, whereas the labels follow display_type; the two must agree on
    // entry.
    get_scale_range(&minimum, &maximum);
    double step = get_equiline_spacing();
    double cell, k;
    get_vector_grid(&cell, &k);
    // An entry whose layer is off gets an empty format but keeps its place in the list. The item
    // of null pointers ends the list.
    const form_item items[] = {
        {range ? "%.6lg" : "", min_label, &minimum, nullptr, help},
        {range ? "%.6lg" : "", max_label, &maximum, nullptr, help},
        {lines ? "%.6lg" : "", step_label, &step, nullptr, "Editing distance between lines"},
        {vectors ? "%.6lg" : "", "cell:   ", &cell, nullptr, "Editing vector grid cell size"},
        {vectors ? "%.6lg" : "", "K{-vector}:", &k, nullptr, "Editing vector scale factor"},
        {nullptr, nullptr, std::monostate{}, nullptr, nullptr},
    };
    int result = 0;
    if (run_value_form(items) == 0) {
        // Each setter runs only if its entries were live, and judges its own values, so one
        // refused entry does not hold back the others. The result is 1 even then.
        if (range) set_scale_range(minimum, maximum);
        if (lines) set_equiline_spacing(step);
        if (vectors) set_vector_grid(cell, k);
        result = 1;
    }
    // Restores the slot found on entry, after Cancel as well.
    select_scale_slot(slot);
    return result;
}
