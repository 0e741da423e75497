/*
 * Builds small binary files in memory from plain field values, and gives tests a scratch folder,
 * file access and scripted hooks. The bytes() methods chain fixture_bytes calls; each appended
 * number goes out through u8, low byte first, whatever the host's byte order. Where a header needs
 * offsets into what follows, the body is built first in its own buffer and appended after the
 * header. The hooks record calls in the fixture and read their answers at call time, so a test can
 * change an answer between calls.
 */
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

fixture_bytes &fixture_bytes::u8(unsigned v) {
    b.push_back(uint8_t(v));
    return *this;
}
fixture_bytes &fixture_bytes::u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
fixture_bytes &fixture_bytes::i16(int v) { return u16(unsigned(v) & 0xFFFF); }
// Keeps the low 32 bits, so negative values and unsigned bit patterns both pass: -2 gives FE FF FF
// FF.
fixture_bytes &fixture_bytes::i32(long v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++) u8((u >> (8 * i)) & 0xFF);
    return *this;
}
fixture_bytes &fixture_bytes::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(long(u));
}
fixture_bytes &fixture_bytes::f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    i32(long(uint32_t(u)));
    return i32(long(uint32_t(u >> 32)));
}
fixture_bytes &fixture_bytes::text(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
}
// A string of exactly width bytes leaves no terminating zero. A longer one throws, since it would
// shift all later fields.
fixture_bytes &fixture_bytes::field(const std::string &s, size_t width) {
    if (s.size() > width) throw std::logic_error("fixture field too long");
    text(s);
    return zeros(width - s.size());
}
fixture_bytes &fixture_bytes::raw(const std::vector<uint8_t> &bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
}
fixture_bytes &fixture_bytes::zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
}
// Overwrites bytes already appended; offset + 1 must be below size(), as nothing grows or checks
// the buffer.
void fixture_bytes::put_i16_at(size_t offset, int v) {
    b[offset] = uint8_t(v & 0xFF);
    b[offset + 1] = uint8_t((v >> 8) & 0xFF);
}
void fixture_bytes::put_i32_at(size_t offset, long v) {
    for (int i = 0; i < 4; i++) b[offset + i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
}

std::vector<uint8_t> fixture_descriptor::bytes() const {
    fixture_bytes f;
    // With the 20 default reserved bytes the header takes 40 bytes, so the records start at 40 + 3
    // * 64 = 232. Another reserved length moves everything after it.
    f.field(signature, 6).i32(time_stamp).i16(type).i16(problem_class).i16(precision);
    f.i16(flags).i16(unit).raw(reserved);
    f.field(model, 64).field(data, 64).field(library, 64).raw(records);
    return f.b;
}

fixture_chunk fixture_float_chunk(unsigned tag, std::vector<float> values) {
    fixture_bytes d;
    for (float v : values) d.f32(v);
    // The size counts the tag and the data but not its own word: three floats give 2 + 12 = 14.
    return {int(2 + d.size()), tag, d.b};
}

fixture_chunk fixture_curve_chunk(unsigned id, std::vector<std::vector<float>> segments,
                                  std::vector<float> view) {
    fixture_bytes d;
    d.i16(int(segments.size()));
    for (float v : view) d.f32(v);
    for (const auto &s : segments)
        for (float v : s) d.f32(v);
    return {int(2 + d.size()), 0xC000u | id, d.b};
}

std::vector<uint8_t> fixture_data::bytes() const {
    fixture_bytes body;
    long offsets[3];
    int computed_mask = 0;
    for (int k = 0; k < 3; k++) {
        // 34 is the header length: 14 bytes up to the class, three count and offset pairs of 6,
        // and the mask. A kind without labels gets the offset where the next kind starts.
        offsets[k] = long(34 + body.size());
        for (const fixture_label &l : labels[k]) {
            int length = 16;
            for (const fixture_chunk &c : l.chunks) {
                // The extra 2 is the chunk's size word; the record's own length word is not
                // counted. A label with one three-float chunk has length 16 + 14 + 2 = 32.
                length += c.size + 2;
                if (c.tag & 0x8000) computed_mask |= 1 << k;
            }
            body.i16(length).field(l.name, 16);
            for (const fixture_chunk &c : l.chunks) body.i16(c.size).u16(c.tag).raw(c.data);
        }
    }
    fixture_bytes f;
    f.field(signature, 6).i32(time_stamp).i16(type).i16(problem_class);
    for (int k = 0; k < 3; k++) f.i16(int(labels[k].size())).i32(offsets[k]);
    f.i16(mask >= 0 ? mask : computed_mask);
    f.raw(body.b);
    return f.b;
}

std::vector<uint8_t> fixture_model::bytes() const {
    fixture_bytes body;
    if (geometry) {
        // edge 0: straight, no mesh, label 0, rings: each side's successor is itself
        body.u16(0).f32(0).f32(0).f32(0).i16(0).i16(0).i16(0).i16(1);
        // vertices at (0, 0) and (1, 0), leaving by side 0 and side 1
        body.u16(0).f32(0).f32(0).i16(0).f32(0).i16(-1);
        body.u16(0).f32(1).f32(0).i16(1).f32(0).i16(-1);
        // blocks: the outer region, then one block on side 0
        body.u16(0).i16(0).i16(0).i16(-1).i16(-1).i16(-1).i16(-1);
        body.u16(0).i16(0).i16(0).i16(-1).i16(-1).i16(0).i16(0);
    }
    int edges = geometry ? 1 : 0, vertices = geometry ? 2 : 0, blocks = geometry ? 2 : 1;
    fixture_bytes f;
    f.field(signature, 6).i32(1000).i16(0).i16(edges).i16(vertices).i16(blocks);
    // Labels follow the 64-byte header and the body. The geometry takes 22 + 2 * 18 + 2 * 14 = 86
    // bytes, which puts them at 150; without it they start at 64.
    f.i16(int(labels.size())).i32(long(64 + body.size()));
    f.f32(0).f32(0).f32(1).f32(1).f64(1.0).i16(0).i32(0).zeros(8).i16(0);
    f.raw(body.b);
    for (const auto &[kinds, name] : labels) f.u16(kinds).field(name, 16);
    return f.b;
}

fixture_dir::fixture_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "karvo-problem-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

fixture_dir::~fixture_dir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

void fixture_write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("fixture write failed: " + path);
}

std::vector<uint8_t> fixture_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty; fixture_exists tells the two apart.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool fixture_exists(const std::string &path) { return std::filesystem::exists(path); }

fixture_hooks::fixture_hooks() {
    // The lambdas capture nothing and reach the fixture through ctx, so it must stay at this
    // address while the hooks are in use.
    hooks.ctx = this;
    hooks.status = [](void *ctx, const char *text) {
        static_cast<fixture_hooks *>(ctx)->messages.push_back(text);
    };
    hooks.message_box = [](void *ctx, const char *text, const problem_button *, int, int) {
        auto *h = static_cast<fixture_hooks *>(ctx);
        h->boxes.push_back(text);
        return h->box_answer;
    };
    hooks.ask_file_name = [](void *ctx, std::string *name, const char *pattern, const char *,
                             const char *, const char *) {
        auto *h = static_cast<fixture_hooks *>(ctx);
        h->file_patterns.push_back(pattern);
        if (h->file_answer == 0) *name = h->file_name;
        return h->file_answer;
    };
    hooks.ask_save_changes = [](void *ctx, const char *, const char *) {
        auto *h = static_cast<fixture_hooks *>(ctx);
        h->save_questions++;
        return h->save_answer;
    };
}
