// What MODELER's process tests share: the package folder of SHELL's tests
// with MODELER.OVL in it, a bundled example copied into the working folder,
// MODELER run alone from a block as SHELL leaves it, the model file's header
// fields, and the reference screenshots.
#pragma once

#include <string>
#include <vector>

#include "shell_fixture.h"

// A package with MODELER.OVL and FIELDLIN.OVL; the stand-in plays POSTCALC
// and SHOW.
struct modeler_package : shell_package {
    modeler_package();
    // Copies examples/NAME into the working folder; returns the descriptor's name.
    std::string example(const std::string &name);
    // MODELER alone in cwd (the working folder when empty), as SHELL's Edit >
    // Geometry starts it, with the event script; extra environment added.
    run_result run_modeler(const std::string &script, const std::string &cwd = "",
                           const std::vector<std::string> &env = {});
    std::string path(const std::string &name) const { return work + "/" + name; }
};

// The bytes of a file ("" when it cannot be read).
std::string file_bytes(const std::string &path);
// The model file's node total (header offset 50), -1 when unreadable.
long model_node_total(const std::string &path);
// The model file without its time stamp (bytes 6 to 9), for comparisons.
std::string model_without_stamp(const std::string &path);

// Reads the model file with the editor's reader (lengths times factor) and
// returns model_check's count of faults; -1 when it cannot be read.
int read_and_check_model(const std::string &path, double factor);

// Compares the screenshot with tests/modeler/ref/NAME.png (KARVO_MAKE_REFERENCES=1
// makes it); a difference keeps the screenshot in the test folder.
void expect_reference(const std::string &shot, const std::string &name);
