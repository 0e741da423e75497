// The data editor: Edit, Data and Edit, Library Data.
//
// The editor lists the labels of one physical data file in three lists
// (blocks, edges, vertices), and lets the user add, open, copy, rename and
// delete labels, merge another data file in and save the store under another
// name; a label's properties are edited in the property dialog of its kind
// and the problem type. In the data file of the problem, the labels the
// model uses and no file defines are listed as undefined placeholders. The
// file is written when the user agrees on closing, or by Save As.
//
// A file that cannot be loaded opens no editor, so nothing is ever saved
// over it. This module owns the label store while the editor runs.
#pragma once

#include "problem/datafile.h"

enum : int { DATA_EDIT_DATA = 1, DATA_EDIT_LIBRARY = 2 };

// Runs the editor on the problem's data file (DATA_EDIT_DATA, with the
// model's labels as placeholders) or library data file (DATA_EDIT_LIBRARY).
// Returns 0 when the editor ran, -1 when the file could not be loaded.
int edit_data_dialog(problem_state &p, int mode);

// 1 when the name is not empty, does not begin with white space and holds
// neither '*' nor '?'; else 0.
int valid_label_name(const char *name);

// Inserts the entry (a row pointer) into the kind's table in name order and
// sets the changed flag. Returns its index. Raises ERR_OUT_OF_MEMORY.
int insert_label_sorted(label_store &s, char *row, int kind);

// Removes the table slot index of the kind (the rest shift down).
void remove_label_entry(label_store &s, int index, int kind);

// Runs the property dialog of the name (trailing blanks cut) for its kind and
// the problem type; a new name gets a new entry, inserted on OK. Returns the
// label's index, or -1 (a new name cancelled).
int edit_label_properties(label_store &s, const char *name, int kind);

// The small Copy (mode 0) or Rename (mode 1) dialog for the label at index.
// Returns the target's index, or -1 when cancelled.
int copy_rename_label_dialog(label_store &s, int kind, int index, int mode);

// Asks whether to delete the label at index; a label the model uses stays as
// an undefined placeholder. Returns index, or -1 when cancelled.
int confirm_delete_label(label_store &s, int kind, int index);

// Merges another data file (chosen in the file dialog) into the store.
// Returns 0 when merged, -1 when cancelled or failed (after its message).
int merge_data_dialog(label_store &s);
