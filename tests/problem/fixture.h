// Hand-made files for the problem data tests: a little-endian byte builder
// that lays out descriptor, data and model files field by field from the
// formats' tables, independently of the code under test; a scratch folder;
// hooks that record what the modules tell and answer their questions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problem/problem_hooks.h"

// Bytes built field by field, little-endian.
struct fixture_bytes {
    std::vector<uint8_t> b;

    fixture_bytes &u8(unsigned v);
    fixture_bytes &i16(int v);
    fixture_bytes &u16(unsigned v);
    fixture_bytes &i32(long v);
    fixture_bytes &f32(float v);
    fixture_bytes &f64(double v);
    fixture_bytes &text(const std::string &s);                  // the bytes, no terminator
    fixture_bytes &field(const std::string &s, size_t width);   // zero-padded to width
    fixture_bytes &raw(const std::vector<uint8_t> &bytes);
    fixture_bytes &zeros(size_t n);
    size_t size() const { return b.size(); }
    void put_i16_at(size_t offset, int v);
    void put_i32_at(size_t offset, long v);
};

// A descriptor file: header, three names, then the given record bytes (which
// should end with the terminating word).
struct fixture_descriptor {
    std::string signature = "KP 300";
    long time_stamp = 123456789;
    int type = 0, problem_class = 0, precision = 1, flags = 0, unit = 0;
    std::vector<uint8_t> reserved = std::vector<uint8_t>(20, 0);
    std::string model, data, library;
    std::vector<uint8_t> records = {0, 0};
    std::vector<uint8_t> bytes() const;
};

// One chunk of a label record.
struct fixture_chunk {
    int size;  // the size word
    unsigned tag;
    std::vector<uint8_t> data;  // size - 2 bytes (not checked: hostile chunks allowed)
};
fixture_chunk fixture_float_chunk(unsigned tag, std::vector<float> values);
// A curve chunk: tag with bits 15 and 14, n points (x, y, c1, c2, c3 each).
fixture_chunk fixture_curve_chunk(unsigned id, std::vector<std::vector<float>> segments,
                                  std::vector<float> view = {0, 0, 1, 1});

struct fixture_label {
    std::string name;  // up to 16 bytes
    std::vector<fixture_chunk> chunks;
};

// A data file of the given labels per kind; counts, offsets and lengths are
// computed from them, the mask from tag bit 15 unless mask >= 0 is given.
struct fixture_data {
    std::string signature = "KD 300";
    long time_stamp = 987654321;
    int type = 0, problem_class = 0;
    std::vector<fixture_label> labels[3];
    int mask = -1;
    std::vector<uint8_t> bytes() const;
};

// A model file: the 64-byte header, with geometry one straight edge between
// two vertices and its two blocks (the outer region and the inside), and the
// label section at its end, each label with its kind bits (1 block, 2 edge,
// 4 vertex).
struct fixture_model {
    std::string signature = "KM 300";
    bool geometry = true;
    std::vector<std::pair<unsigned, std::string>> labels;
    std::vector<uint8_t> bytes() const;
};

// A fresh folder under the system's temporary folder, removed with its files
// when the fixture goes.
struct fixture_dir {
    std::string path;  // ends without '/'
    fixture_dir();
    ~fixture_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

void fixture_write(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> fixture_read(const std::string &path);
bool fixture_exists(const std::string &path);

// Hooks that keep every status message and answer from set values.
struct fixture_hooks {
    std::vector<std::string> messages;  // status texts, kind character included
    std::vector<std::string> boxes;     // message box texts
    int box_answer = -1;                // code returned by message boxes
    int file_answer = -1;               // 0 accept (with file_name), -1 cancel
    std::string file_name;              // the name accepted
    std::vector<std::string> file_patterns;
    int save_answer = -1;               // 0 Yes, 1 No, -1 Cancel
    int save_questions = 0;
    problem_hooks hooks;
    fixture_hooks();
    fixture_hooks(const fixture_hooks &) = delete;
    std::string last() const { return messages.empty() ? "" : messages.back(); }
};
