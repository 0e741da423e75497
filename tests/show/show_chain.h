// A package run as the user's Analyze after Solve starts it: MONITOR (a copy
// of karvo) in a package folder whose SHELL.OVL is the test suite's stand-in,
// which queues FIELDLIN, POSTCALC and SHOW in the block and hands over; the
// real programs are linked in beside it. The problem lies in the working
// folder with its karvo.ini.
#pragma once

#include <string>
#include <vector>

#include "show_fixture.h"
#include "tests/support/block_run.h"

struct show_chain {
    temp_dir top{"karvo show chain"};
    std::string bin;   // karvo and the programs
    std::string work;  // the working folder: problem, karvo.ini, script, trace, shots

    show_chain();

    // Writes the problem and karvo.ini into the working folder.
    fx_files problem(const fx_problem &p, const std::string &name);

    // Copies a bundled example (examples/NAME) into the working folder with
    // its karvo.ini; returns the descriptor's path.
    std::string example(const std::string &name);

    // Runs karvo headless with the SHOW event script; returns its run. The
    // stand-in SHELL queues the solver chain and SHOW at its first start and
    // ends the package at its second.
    run_result run(const std::string &events, const std::vector<std::string> &env = {},
                   const std::string &solver = "FIELDLIN.OVL");

    // The programs started, from the stand-in's log and the trace, in order,
    // with their exit codes from the trace ("FIELDLIN.OVL 0").
    std::vector<std::string> ends();

    // The trace's lines of one kind, texts only.
    std::vector<std::string> trace(const std::string &kind);

    std::string path(const std::string &name) const { return work + "/" + name; }
};

// The numbers after " = " in the Values window lines of one symbol ("U{-}"),
// in the order the points were shown.
std::vector<double> traced_values(const std::vector<std::string> &lines, const std::string &symbol);

// The events that type one point (x, y) into the Values command's fields.
std::string typed_point(double x, double y);

// Compares a shot with its reference (SHOW_REFERENCES/NAME.png) pixel by
// pixel; with SHOW_WRITE_REFERENCES set the shot becomes the reference
// (tests/show/make-references does that on purpose).
void expect_reference(const std::string &shot, const std::string &name);

// Runs one program of the solver chain (a solver, POSTCALC) alone in dir as
// MONITOR would, headless; a failure is added to the test with the block's
// message. Returns the program's status.
int run_chain_program(const std::string &program, const std::string &dir);
