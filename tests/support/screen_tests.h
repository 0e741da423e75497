// What the tests of the screen modules share: a fresh start for every module
// that keeps state, and the lines of a trace file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/machine.h"

// Every module forgets its state and the machine starts anew in text mode.
inline void forget_everything() {
    menu_forget_for_test();
    window_forget_for_test();
    text_forget_for_test();
    input_forget_for_test();
    screen_config_forget_for_test();
    machine_detach_for_test();
}

// A trace line without its time and program name: "<ms> <program> <kind>
// <text>" becomes "<kind> <text>".
inline std::string trace_line_text(const std::string &line) {
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    return b == std::string::npos ? line : line.substr(b + 1);
}

// The lines of the trace file at path written after the byte offset mark,
// each as trace_line_text gives it.
inline std::vector<std::string> trace_lines_since(const std::string &path, std::streamoff mark) {
    std::ifstream f(path);
    f.seekg(mark);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) out.push_back(trace_line_text(line));
    return out;
}

// The byte offset of the trace file's end, 0 when there is none yet.
inline std::streamoff trace_end_mark(const std::string &path) {
    std::ifstream f(path, std::ios::ate);
    return f ? static_cast<std::streamoff>(f.tellg()) : 0;
}
