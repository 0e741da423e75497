/*
 * Builds a dialog form of number rows, check boxes and two push buttons inside one condition_form,
 * then runs it until it is accepted or cancelled. The add functions come first, and the indexes
 * they return are the ones condition_run later passes to row_enabled and on_box. The run loop
 * takes typed text into an entry when focus leaves its field or the form is accepted, then
 * recomputes which rows are enabled.
 */
#include "shell/condition_form.h"

#include <cassert>
#include <cstring>
#include <string>

#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"

// Lays the row out from left to right, one item per character of layout: 'f' takes the next of
// values, any other character the next of texts from index 1. So "ftf" needs texts[0], which may
// be null, texts[1] and two values. Returns the row's index.
int condition_add_row(condition_form &f, int x, int y, const char *layout, const char *const *texts,
                      const double *values) {
    assert(f.row_count < CONDITION_MAX_ROWS);
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    condition_row &r = f.rows[f.row_count];
    r.entry_count = r.text_count = 0;
    r.enabled = true;
    // Centres the texts on the height of the field: with a field 24 high and a cell of 16, they
    // sit at y + 19.
    int baseline = y + (edit_field_height() + ch) / 2 - 1;
    const char *first = texts[0];
    int t = 1;
    // The first text is the first field's label (so that its hot key reaches it).
    int at = x + (first ? (markup_text_length(first) + 1) * cw : 0);
    for (const char *c = layout; *c; c++) {
        if (*c == 'f') {
            assert(r.entry_count < CONDITION_ROW_ENTRIES);
            prop_entry &e = r.entries[r.entry_count];
            prop_create_entry(e, STYLE_SHOWN, at, y, f.field_chars,
                              r.entry_count == 0 ? first : nullptr, x, values[r.entry_count], true,
                              f.format_width, f.format_digits);
            e.bound = f.bound;
            r.entry_count++;
            at += edit_field_width_for_chars(f.field_chars) + cw / 2;
        } else {
            assert(r.text_count < CONDITION_ROW_TEXTS);
            const char *text = texts[t++];
            create_labelled_control(&r.texts[r.text_count++], WINDOW_LABEL, STYLE_SHOWN, -1, -1, -1,
                                    -1, text, at, baseline);
            at += (markup_text_length(text) + 1) * cw;
        }
    }
    return f.row_count++;
}

int condition_add_box(condition_form &f, int x, int y, const char *label, bool checked) {
    assert(f.box_count < CONDITION_MAX_BOXES);
    create_check_box(&f.boxes[f.box_count], STYLE_SHOWN | (checked ? CONTROL_CHECKED : 0), x, y, -1,
                     -1, label);
    return f.box_count++;
}

void condition_add_buttons(condition_form &f, int width, int y) {
    int cw = screen_params.cell_width;
    // The buttons stand either side of the middle, two cells apart: for width 400 and cell width
    // 8, OK spans 112 to 192 and Cancel 208 to 288.
    create_push_button(&f.ok, STYLE_SHOWN | CONTROL_DEFAULT, width / 2 - 11 * cw, y, 10 * cw, -1,
                       "OK");
    create_push_button(&f.cancel, STYLE_SHOWN, width / 2 + cw, y, 10 * cw, -1, "Cancel");
}

// The entry whose edit field is c, nullptr when c is none.
static prop_entry *condition_entry_of(condition_form &f, control_record *c) {
    for (int r = 0; r < f.row_count; r++)
        for (int i = 0; i < f.rows[r].entry_count; i++)
            if (&f.rows[r].entries[i].edit == c) return &f.rows[r].entries[i];
    return nullptr;
}

// Enables or disables the rows by the rule: an enabled row shows its values,
// a disabled one empty fields and greyed texts.
static void condition_apply_rows(condition_form &f, const std::function<bool(int)> &row_enabled,
                                 bool initial) {
    for (int i = 0; i < f.row_count; i++) {
        condition_row &r = f.rows[i];
        bool en = row_enabled(i);
        // Rows whose state is unchanged are skipped, except on the first pass, when
        // condition_add_row has marked them enabled before the rule was ever asked.
        if (!initial && en == r.enabled) continue;
        r.enabled = en;
        for (int k = 0; k < r.entry_count; k++) {
            prop_enable(r.entries[k].edit, en);
            if (en)
                prop_show_value(r.entries[k], f.format_width, f.format_digits);
            else
                prop_clear_text(r.entries[k]);
        }
        for (int k = 0; k < r.text_count; k++) prop_enable(r.texts[k], en);
    }
}

// Returns 0 on acceptance and -1 on Esc or Cancel. Entries left earlier have already taken their
// typed values by then, so after -1 the caller must not use the values in f.
int condition_run(condition_form &f, const std::function<bool(int)> &row_enabled,
                  const std::function<void(int, control_record **)> &on_box) {
    {
        std::vector<uint16_t> saved = save_control_states();
        condition_apply_rows(f, row_enabled, true);
        restore_control_states(saved);
    }
    control_record *focused = nullptr;
    for (int i = 0; i < f.row_count && !focused; i++)
        if (f.rows[i].enabled && f.rows[i].entry_count) focused = &f.rows[i].entries[0].edit;
    if (!focused) focused = f.box_count ? &f.boxes[0] : &f.ok;
    {
        std::vector<uint16_t> saved = save_control_states();
        set_focus(focused, nullptr);
        if (focused != &f.ok) f.ok.window.style |= CONTROL_DEFAULT;
        restore_control_states(saved);
    }
    for (;;) {
        std::vector<uint16_t> saved = save_control_states();
        uint16_t before[CONDITION_MAX_BOXES];
        // The box styles are kept from before the event, both to detect a toggle and to undo it if
        // the typed number is refused.
        for (int i = 0; i < f.box_count; i++) before[i] = f.boxes[i].window.style;
        dialog_event ev = dialog_get_event(focused);
        if (ev.code == EV_ESC || (ev.code == DIALOG_ACTIVATED && ev.control == &f.cancel))
            return -1;
        bool ok = (ev.code == EV_ENTER && focused != &f.cancel) ||
                  (ev.code == DIALOG_ACTIVATED && ev.control == &f.ok);
        prop_entry *entry = condition_entry_of(f, focused);
        // Text is checked only when it was typed, its field is enabled, and the form is being
        // accepted or focus is leaving.
        if (entry && !(entry->edit.window.style & STYLE_DISABLED) &&
            (ok || ev.control != focused) && prop_text_typed(*entry)) {
            double typed;
            std::string fault = "!Invalid value of parameter";
            // A bound of zero or less means that any number which parses is accepted.
            if (prop_parse_number(entry->text, &typed))
                fault =
                    entry->bound > 0 ? prop_bound_fault(typed, entry->to_stored, entry->bound) : "";
            if (!fault.empty()) {
                status_printf("%s", fault.c_str());
                // A refused number keeps the focus where it is and cancels the event's effect:
                // boxes return to their earlier state and on_box is not called.
                for (int i = 0; i < f.box_count; i++) f.boxes[i].window.style = before[i];
                if (ev.control && ev.control->window.type == WINDOW_PUSH_BUTTON)
                    ev.control->window.style &= ~CONTROL_PRESSED;
                entry->edit.saved_cursor = -1;
                restore_control_states(saved);
                continue;
            }
            prop_take_value(entry->value, typed);
            prop_show_value(*entry, f.format_width, f.format_digits);
        }
        if (ok) {
            if (ev.control == &f.ok) flash_push_button(&f.ok);
            return 0;
        }
        control_record *target = ev.control;
        // Styles are read live, so if on_box switches a higher-numbered box, it is called for that
        // box too in this same pass.
        for (int i = 0; i < f.box_count; i++)
            if ((before[i] ^ f.boxes[i].window.style) & CONTROL_CHECKED) on_box(i, &target);
        // Runs after on_box so that row_enabled sees whatever the callback changed.
        condition_apply_rows(f, row_enabled, false);
        // on_box may have redirected the focus to a control that is disabled; the event's own
        // control is used then.
        if (target && (target->window.style & STYLE_DISABLED)) target = ev.control;
        prop_move_focus(focused, target, f.ok);
        restore_control_states(saved);
    }
}
