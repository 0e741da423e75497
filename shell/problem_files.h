// The files of the current problem as SHELL looks at them for its own checks:
// the cached streams of the model, data and library files, the signature and
// time stamp at the front of the files the programs write, the results file's
// name, and names as the user is shown them.
//
// Every file of the package begins with two letters and a version (" 300") and
// a 32-bit time stamp at offset 6: SHELL reads no more than that front, and the
// label sections where the nonlinearity scan needs them (nonlinear_scan.h).
//
// This module keeps no state; the cached streams are the problem's
// (problem_state in descriptor.h).
#pragma once

#include <cstdint>
#include <string>

#include "lib/stream.h"
#include "problem/descriptor.h"

constexpr int RESULTS_HEADER_SIZE = 44;  // bytes of the results file's header
constexpr int MODEL_FRONT_SIZE = 64;     // bytes of the model file's header (model_file.h)
constexpr int FILE_STAMP_OFFSET = 6;     // int32 time stamp in every header

// The cached stream rewound to its start, or the file name opened for reading
// and kept in cache. nullptr when name is empty or the file cannot be opened.
// Raises 2 when a cached stream cannot be rewound.
xfile *problem_cached_stream(xfile &cache, const std::string &name);

// True when path names an existing file (or anything the system can stat).
bool problem_file_exists(const std::string &path);

// True unless the system says that nothing of that name exists (ENOENT or
// ENOTDIR): a file that cannot be tested for another reason counts as there.
bool problem_file_may_exist(const std::string &path);

// The signature test of the readers: letters a, b, then " 3" and a version not
// above " 300", bytewise.
bool file_signature_ok(const uint8_t *front, char a, char b);

// Reads the first size bytes of f from its start into front (size at most
// 64). Returns false, raising nothing, when the file is shorter or cannot be
// read.
bool read_file_front(xfile &f, uint8_t *front, int size);

// The results file of the problem: the descriptor's folder and name with the
// extension ".res".
std::string results_file_name(const problem_state &p);

// A path as the user is shown it: relative to the current folder when it lies
// in it or below it, else whole; in the package's characters (name_text.h).
std::string display_name(const std::string &path);
