// Little-endian bytes appended one field at a time, for fixtures that lay out
// the package's binary files from their format tables, independently of the
// code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct byte_writer {
    std::vector<uint8_t> b;

    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void i16(int v) { u16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    // s in a field of width bytes, zero-padded (cut when longer).
    void text(const std::string &s, size_t width) {
        for (size_t i = 0; i < width; i++) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    // Overwrites the bytes at offset `at`.
    void put_u16(size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put_u32(size_t at, uint32_t v) {
        put_u16(at, static_cast<uint16_t>(v));
        put_u16(at + 2, static_cast<uint16_t>(v >> 16));
    }
};
