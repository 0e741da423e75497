// The list of the model's labels that the nonlinearity scan works through:
// the labels of the model file of the kinds asked for, each with the kinds it
// carries, taken off the list one kind at a time as the data files decide
// them. Names compare byte for byte, as the solvers match them.
//
// This module owns the list while a scan runs; the list's pool takes its
// chunks from the program's chunk source (paged memory in SHELL).
#pragma once

#include <cstdint>

#include "lib/pool.h"
#include "problem/descriptor.h"

// Kind bits of the list, the label kinds' mask bits doubled (bit 0 of a pool
// record's first byte is the pool's free mark).
enum : uint8_t {
    MODEL_LABEL_BLOCK = 0x02,
    MODEL_LABEL_EDGE = 0x04,
    MODEL_LABEL_VERTEX = 0x08,
};

constexpr int MODEL_LABEL_ELEMENT = 18;  // bytes of a list element: kind bits, name and NUL

// The model's labels of the kinds asked for, while a scan runs.
struct model_label_list {
    pool *labels = nullptr;  // 18-byte elements: kind bits, 16-character name and NUL
    int32_t count = 0;       // elements in the list
};

// Frees the list's pool; the list is empty after.
void free_model_labels(model_label_list &list);

// Reads the model file's labels of the requested kind bits (MODEL_LABEL_*)
// into the list, each with the requested kinds it carries. Returns the count.
// The model file comes from the problem's cached stream (opened and cached
// when closed). Raises 3 when the model file cannot be opened, its header is
// not a model header ("KM", version not above " 300") or its label section
// does not lie in the file; 1 when memory runs out; 2 on a read error.
int32_t load_model_labels(problem_state &p, model_label_list &list, int kind_bits);

// 1 when the list holds name (byte for byte) with kind_bit: the bit is then
// cleared, and the element freed when it has no bit left. 0 otherwise.
int take_model_label(model_label_list &list, const char *name, int kind_bit);
