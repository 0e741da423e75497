// The form of the edge and vertex dialogs: conditions as check boxes, each
// with rows of entry fields and their static texts, and the loop that runs
// them.
//
// A row is enabled or disabled as a whole by the dialog's rule; an enabled
// row shows its values, a disabled one empty fields and its texts greyed.
// When an enabled field whose text the user changed is left (the focus
// moves, Enter, OK), its text must hold exactly one number, else "!Invalid
// value of parameter" is shown, and the number must lie within the field's
// bound, else the bound's message is; a check box the same event toggled is set
// back and the focus stays; a valid number replaces the value by the
// relative-change rule and is shown re-formatted. A text the dialog wrote
// itself is never parsed again, so that opening and confirming a dialog
// keeps every value to the last bit. Esc and Cancel always end the dialog.
//
// The form owns its controls' records; the dialog fills them and gives the
// rules.
#pragma once

#include <functional>
#include <vector>

#include "lib/dialog.h"
#include "shell/property_kit.h"

constexpr int CONDITION_MAX_ROWS = 8;
constexpr int CONDITION_MAX_BOXES = 4;
constexpr int CONDITION_ROW_ENTRIES = 3;
constexpr int CONDITION_ROW_TEXTS = 5;

// One row of fields with its static texts.
struct condition_row {
    prop_entry entries[CONDITION_ROW_ENTRIES];
    int entry_count;
    control_record texts[CONDITION_ROW_TEXTS];
    int text_count;
    bool enabled;
};

struct condition_form {
    condition_row rows[CONDITION_MAX_ROWS];
    int row_count;
    control_record boxes[CONDITION_MAX_BOXES];  // the conditions' check boxes
    int box_count;
    control_record groups[4];
    int group_count;
    control_record ok, cancel;
    int format_width, format_digits;  // format_double_in_width of the fields
    int field_chars;                  // characters of a field
    float bound;                      // the fields' bound (prop_bound_fault) as rows are added
};

// Adds a row at y (relative to the dialog) whose first text (may be nullptr)
// lies at x and whose fields and further texts follow from left to right as
// layout says: for each item, 'f' a field or 't' the next text of texts.
// values are the fields' values (in shown units); the fields take the form's
// bound, with a stored value equal to the shown one (a dialog that converts
// sets an entry's to_stored). Returns the row's index.
int condition_add_row(condition_form &f, int x, int y, const char *layout, const char *const *texts,
                      const double *values);

// Adds a check box at (x, y); returns its index.
int condition_add_box(condition_form &f, int x, int y, const char *label, bool checked);

// Runs the loop. row_enabled(row) says whether a row is enabled;
// on_box(box, focus) is called after a check box changed (its new state in
// the record) and may set *focus to the control that gets the focus. Returns
// 0 after OK (the values are the last valid entries) and -1 after Cancel or Esc.
int condition_run(condition_form &f, const std::function<bool(int)> &row_enabled,
                  const std::function<void(int, control_record **)> &on_box);

// The OK and Cancel buttons at y, centred in a dialog of width.
void condition_add_buttons(condition_form &f, int width, int y);

// Field entry i of row r.
inline double &condition_value(condition_form &f, int r, int i) {
    return f.rows[r].entries[i].value;
}
