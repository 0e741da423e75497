// An independent reader of physical data files for the tests: it parses the
// bytes of a file as the format describes them (34-byte header, three
// sections of label records, chunks of size, tag and data) without any of
// SHELL's code, so that what SHELL writes is checked by something it did not
// write. Curve chunks are kept as their raw data.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

struct read_chunk {
    uint16_t tag = 0;
    std::vector<float> values;  // the data as floats (a curve's raw bytes in raw)
    std::vector<uint8_t> raw;
    bool operator==(const read_chunk &o) const { return tag == o.tag && raw == o.raw; }
};

struct read_label {
    std::string name;
    std::vector<read_chunk> chunks;
    bool operator==(const read_label &o) const { return name == o.name && chunks == o.chunks; }
};

struct read_data_file {
    bool ok = false;        // the file was read whole and consistent
    std::string signature;  // "KD 300"
    int type = -1, problem_class = -1;
    int nonlinear_mask = -1;
    std::vector<read_label> labels[3];  // blocks, edges, vertices, in file order
};

inline read_data_file read_data_file_bytes(const std::vector<uint8_t> &b) {
    read_data_file out;
    auto i16 = [&](size_t at) { return int16_t(b[at] | b[at + 1] << 8); };
    auto i32 = [&](size_t at) {
        return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                       uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 34) return out;
    out.signature.assign(reinterpret_cast<const char *>(b.data()), 6);
    out.type = i16(10);
    out.problem_class = i16(12);
    out.nonlinear_mask = i16(32);
    for (int k = 0; k < 3; k++) {
        int count = i16(14 + 6 * k);
        size_t at = size_t(i32(16 + 6 * k));
        for (int r = 0; r < count; r++) {
            if (at + 18 > b.size()) return out;
            int length = i16(at);
            if (length < 16 || at + 2 + size_t(length) > b.size()) return out;
            read_label l;
            l.name.assign(reinterpret_cast<const char *>(&b[at + 2]),
                          strnlen(reinterpret_cast<const char *>(&b[at + 2]), 16));
            size_t c = at + 18, end = at + 2 + size_t(length);
            while (c < end) {
                if (c + 4 > end) return out;
                int size = i16(c);
                if (size < 2 || c + 2 + size_t(size) > end) return out;
                read_chunk ch;
                ch.tag = uint16_t(i16(c + 2));
                ch.raw.assign(b.begin() + long(c + 4), b.begin() + long(c + 2 + size_t(size)));
                for (size_t v = 0; v + 4 <= ch.raw.size(); v += 4) {
                    float f;
                    std::memcpy(&f, &ch.raw[v], 4);
                    ch.values.push_back(f);
                }
                l.chunks.push_back(ch);
                c += 2 + size_t(size);
            }
            out.labels[k].push_back(l);
            at = end;
        }
    }
    out.ok = true;
    return out;
}

inline read_data_file read_data_file_at(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    return read_data_file_bytes(bytes);
}
