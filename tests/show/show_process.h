// Running SHOW.OVL (and the solver chain before it) as processes on fixture
// problems, headless, with event scripts; and reading what they leave: exit
// status, the block's message, the trace and the screenshots.
#pragma once

#include <string>
#include <vector>

#include "show_fixture.h"
#include "tests/support/block_run.h"

struct show_process {
    fx_dir dir;
    std::string block;  // the block file
    std::string trace;  // the trace of the runs

    show_process();

    // Writes karvo.ini naming the descriptor (and the colour scheme letters).
    void settings(const std::string &problem, const std::string &colour_table = "");

    // Writes the problem; with solve, runs FIELDLIN and POSTCALC on it.
    fx_files problem(const fx_problem &p, const std::string &name, bool solve);

    // Runs a program of the bin folder with the block (token as given) and
    // the event script. Returns the run.
    run_result run(const std::string &program, const std::string &events,
                   block_token_kind token = BLOCK_TOKEN_OK,
                   const std::vector<std::string> &env = {});
    // Runs SHOW.OVL without any argument, or with the given ones.
    run_result run_alone(const std::vector<std::string> &args, const std::string &events = "");

    std::string message();  // the block's message after the last run
    std::vector<std::string> trace_lines(const std::string &kind);  // texts of a kind, in order
    std::string path(const std::string &name) const { return dir.path + "/" + name; }
};

// The pixels of an indexed PNG written by a shot: width, height and the indexes.
struct shot_image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    int at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
bool read_shot(const std::string &path, shot_image *out);
