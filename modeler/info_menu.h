// The Info pull-down of MODELER: counts over the model and, object by object
// as the user picks them, the data of one block, edge or vertex, in a text
// panel beside the drawing.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

enum info_menu_code : int { INFO_CMD_BLOCKS = 0, INFO_CMD_EDGES = 1, INFO_CMD_VERTICES = 2 };

// Runs the pull-down until Esc; with no vertex only "$Model is empty".
void info_menu(model_state *m);

// The panel draws what follows this byte of a line in the label colour (the
// byte itself is not drawn).
constexpr char LABEL_COLOUR_MARK = '\x01';

// The panel's lines for the model's counts and for one object (-1: counts
// only), as info_menu shows them.
std::vector<std::string> vertex_info_lines(model_state *m, int32_t v);
std::vector<std::string> edge_info_lines(model_state *m, int32_t e);
std::vector<std::string> block_info_lines(model_state *m, int32_t b);

// "label" and the value in 18 characters: the value formatted in (length of
// the label - 18) characters with 5 significant digits.
std::string info_value_text(const char *label, double value);
