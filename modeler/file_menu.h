// MODELER's File pull-down and the questions around leaving or replacing the
// current model: New, Open, Save, Save As, and the way back to SHELL.
//
// The model's file name, its dirty word (model.h) and the reader and writer
// of the model file (model_file.h) are used as they stand. Every question is a
// message box whose buttons each have a help line.
#pragma once

#include <string>

#include "model/model.h"

enum file_menu_code : int {
    FILE_CMD_NEW = 0,
    FILE_CMD_OPEN = 1,
    FILE_CMD_IMPORT_DXF = 2,
    FILE_CMD_SAVE = 3,
    FILE_CMD_SAVE_AS = 4,
};

// Runs the File pull-down once (it opens at the last item chosen). Returns -1.
int file_menu(model_state *m);

// Save (ask false: asks for a name only when the model has none) and Save As
// (ask true). Returns 0 when written, -1 when cancelled or failed.
int save_model_command(model_state *m, bool ask);

// New (open false) or Open (open true).
void open_model_command(model_state *m, bool open);

// The save question before the model is left. Returns 1 when the caller must
// stop (Cancel, Esc, or Yes and the save failed), else 0.
int ask_save_model_changes(model_state *m, const char *cancel_help);

// Asks for a new model name ("*.mod"); 0 with the name taken (the dirty word
// is then 15), -1 when cancelled.
int ask_output_file_name(model_state *m);

// The file dialog until a name is given, asking before an existing file is
// replaced. 0 with name the chosen full path, -1 when cancelled.
int ask_file_name_confirm_replace(std::string &name, const char *pattern, const char *prompt,
                                  const char *cancel_help);

// 0 when the file can be read or may be created; -1 when it does not exist and
// the user would not create it.
int confirm_create_file(const std::string &name);

// Empties the model (the outer region alone, the default view window, the
// dirty word 0) and redraws.
void clear_model(model_state *m);

// clear_model, then reads name (when not empty) as the model file; a file
// that cannot be read leaves an empty model under that name. Sets the view
// window, attraction radius and tolerance from the model's window and draws.
void load_model_or_new(model_state *m, const std::string &name);

// Leaves MODELER for SHELL with exit code 0: a dirty model is offered for
// saving first (Cancel keeps MODELER running); a clean one, with ask set, is
// left only after "Exit to the KARVO Shell?" is answered OK.
void exit_to_shell(model_state *m, bool ask);
