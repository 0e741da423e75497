// The Label pull-down of MODELER and its label dialog: label names given to
// blocks, edges and vertices, picked one by one or all selected objects of a
// kind at once, and Find Label, which selects the objects of one label.
//
// A label is a record of the model's label list (model.h): a name of up to 16
// bytes. Names are compared byte for byte (a name in other letter case is
// another label) and listed in the package's name order (problem/label_order.h).
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

enum label_menu_code : int {
    LABEL_CMD_SELECT = 5,
    LABEL_CMD_SELECTED = 6,
    LABEL_CMD_BLOCKS = 7,
    LABEL_CMD_EDGES = 8,
    LABEL_CMD_VERTICES = 9,
    LABEL_CMD_FIND = 10,
};

// Object kinds of the label commands.
enum label_kind : int { LABEL_KIND_BLOCK = 0, LABEL_KIND_EDGE = 1, LABEL_KIND_VERTEX = 2 };

// The label index of "no label", and the results of label_object_dialog.
constexpr int32_t LABEL_NONE = -1;
constexpr int32_t LABEL_MIXED = -2;  // objects with different labels
constexpr int32_t LABEL_NO_CHANGE = -3;

// Runs the pull-down until Esc.
void label_menu(model_state *m);

// True for a name the dialog accepts: not beginning with a blank, and without
// '*' and '?' unless made of them alone; at most 16 bytes.
bool label_name_valid(const std::string &name);

// The index of the label named exactly name, a new label appended when there
// is none. Raises 1.
int32_t find_label_by_name(model_state *m, const std::string &name);

// The rows of the dialog's list for a kind: "  (unlabelled)" first, then the
// names of the labels the objects of that kind use and those the data files
// know for it, sorted in the package's name order.
std::vector<std::string> fill_label_list(model_state *m, int kind);

// What the typed result of the dialog means for objects whose label is index
// (or LABEL_MIXED): LABEL_NO_CHANGE, LABEL_NONE, or a label index (a new
// label is made for a new name; the labels are then marked dirty).
int32_t label_dialog_result(model_state *m, int32_t index, const std::string &typed);

// The label of block b and of every piece chained to it; of edge e and its
// continuations through auxiliary vertices.
void set_block_label(model_state *m, int32_t b, int32_t label);
void set_edge_label(model_state *m, int32_t e, int32_t label);

// Selects exactly the objects of a kind whose label is index.
void select_objects_by_label(model_state *m, int kind, int32_t index);
