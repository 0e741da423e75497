// What SHELL's process tests share: a package folder laid out as an install
// (karvo, SHELL.OVL and the screen configurations copied, for they find their
// folder from /proc/self/exe; the stand-in under the names of the programs
// SHELL queues), a working folder with a problem in it, and the runs: karvo
// with an event script, or SHELL alone with a block file of the test's making.
#pragma once

#include <string>
#include <vector>

#include "tests/support/block_run.h"
#include "tests/support/png_read.h"

// A problem's files as the cases need them, written into a folder.
struct problem_files_spec {
    std::string name = "coax";  // descriptor coax.pbm, model coax.mod, data coax.des ...
    int type = 0;               // problem type
    int precision = 1;
    bool model = true;     // write the model file
    bool data = true;      // write the data file
    bool library = false;  // name (and write) a library data file lib<ext>
    bool write_library = true;
    bool nonlinear_data = false;  // a nonlinear chunk on the model's block label
    long stamp = 1000;            // time stamp of the model file
    long data_stamp = 1000;       // of the data file
    long library_stamp = 1000;    // of the library data file
    long results_stamp = -1;      // write a results file with this stamp (-1: none)
};
// Writes the files; returns the descriptor's path.
std::string write_problem(const std::string &folder, const problem_files_spec &spec);

// Writes a model file with a square block whose top side is an arc, an
// isolated vertex, and, with meshed, a meshed square of nine nodes beside it.
void write_preview_model(const std::string &path, bool meshed);

struct shell_package {
    temp_dir top;
    std::string bin;   // karvo and the programs
    std::string work;  // the user's folder: the problem, karvo.ini
    std::string trace, log, standin_script, events;

    // programs: names the stand-in answers to. bin_name: the folder's name
    // below the temporary folder (may hold '/' and blanks).
    explicit shell_package(const std::vector<std::string> &programs = default_programs(),
                           const std::string &bin_name = "bin");
    static std::vector<std::string> default_programs();

    // Copies a built program of the package into bin (as the real one, not a
    // stand-in).
    void install(const std::string &program);

    // karvo in work with args, the event script and the stand-in's script.
    run_result run_karvo(const std::string &events_text, const std::vector<std::string> &args = {},
                         const std::string &standin = "");
    // SHELL alone, with a block file made from spec and args after the address.
    run_result run_shell(const block_file_spec &spec, const std::string &events_text,
                         const std::vector<std::string> &args = {});
    // The block file of the last run_shell.
    block_fields block() const;

    // The texts of the trace lines of a kind ("status", "message", "start", "end", ...),
    // "PROGRAM TEXT" each.
    std::vector<std::string> traced(const std::string &kind) const;
    // The names of the stand-in's starts, in order.
    std::vector<std::string> started() const;
    std::string block_file() const { return top.path + "/block"; }
};

// The block SHELL finds at the package's first start: nothing handed over
// yet and no token.
block_file_spec first_start();

// True when some line of lines contains part.
bool any_contains(const std::vector<std::string> &lines, const std::string &part);
