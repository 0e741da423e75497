// Seeded mutation fuzzing of every reader of the problem data: descriptors,
// data files, model label sections, curve chunks. Each mutant must be read or
// refused with the readers' errors; a store that was read passes its checker
// and saves and reloads to the same bytes. Run under the sanitizers, this
// finds reads out of bounds, endless loops and leaks. KARVO_FUZZ_ROUNDS
// scales the number of mutants (default 1), KARVO_FUZZ_SEED varies them
// (default 0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "fixture.h"
#include "lib/error.h"
#include "problem/curve.h"
#include "problem/datafile.h"
#include "problem/descriptor.h"

namespace {

// Text that is not a number gives 0, the same as an unset variable.
unsigned fuzz_seed() {
    const char *text = std::getenv("KARVO_FUZZ_SEED");
    return text ? unsigned(std::strtoul(text, nullptr, 10)) : 0u;
}

// Zero, negative or unreadable values count as 1, so the loops below always run.
int fuzz_rounds() {
    const char *text = std::getenv("KARVO_FUZZ_ROUNDS");
    int n = text ? std::atoi(text) : 1;
    return n > 0 ? n : 1;
}

// One to four random edits of the seed.
std::vector<uint8_t> mutate(std::vector<uint8_t> b, std::mt19937 &rng) {
    // Words are stored low byte first below, so -2 becomes FE FF. Small sizes and the ends of the
    // signed range are more likely to upset a length check than random bits.
    static const int words[] = {0, 1, 2, 3, 15, 16, 17, 18, 20, 22, 34, 64, 232,
                                -1, -2, 0x7FFF, -0x8000, 0x4000, 0xC000};
    static const uint8_t bytes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x10, 0x14, 0x20, 0x0F};
    // Gives an index from 0 to n - 1; n = 0 is treated as 1 to avoid a division by zero, so
    // callers indexing the bytes check for an empty vector themselves.
    auto pick = [&](size_t n) { return size_t(rng() % (n ? n : 1)); };
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; e++) {
        switch (rng() % 7) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = bytes[pick(sizeof bytes)];
            break;
        // Two of the seven cases share this edit, so words are overwritten twice as often as any
        // other change is made.
        case 2:
        case 3:
            if (b.size() >= 2) {
                // The last start chosen is size - 2, which keeps at + 1 inside the vector.
                size_t at = pick(b.size() - 1);
                int v = words[pick(sizeof words / sizeof words[0])];
                b[at] = uint8_t(v & 0xFF);
                b[at + 1] = uint8_t((v >> 8) & 0xFF);
            }
            break;
        case 4:
            // The new length runs from 0 to the present size, so this only shortens, sometimes to
            // nothing and sometimes not at all.
            b.resize(pick(b.size() + 1));
            break;
        case 5:
            for (int i = int(rng() % 40); i > 0; i--) b.push_back(uint8_t(rng()));
            break;
        case 6:
            if (!b.empty()) {
                // The length is 1 to 40 but never past the end: from the last byte the limit is 1,
                // pick returns 0 and one byte is copied.
                size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(40, b.size() - from));
                // The slice is copied out first, because inserting a vector's own range into
                // itself is not allowed.
                std::vector<uint8_t> slice(b.begin() + long(from), b.begin() + long(from + len));
                b.insert(b.begin() + long(pick(b.size())), slice.begin(), slice.end());
            }
            break;
        }
    }
    return b;
}

// The seed mixes a label without chunks, curve and float chunks, and a chunk without content, so
// that edits reach each of these paths in the loader.
fixture_data seed_data() {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    d.labels[KIND_BLOCK] = {
        {"Air", {}},
        {"core", {fixture_curve_chunk(0, {{0, 1, 0.5f, 0, 0}, {1, 2, 1, 0, 0}, {3, 3, 0, 0, 0}}),
                  fixture_curve_chunk(20, {{250, 10, -1, 0, 0}})}},
        {"plain", {fixture_float_chunk(0, {5, 5}), fixture_float_chunk(30, {1})}},
    };
    d.labels[KIND_EDGE] = {{"conv", {fixture_float_chunk(0x8000 | 120, {1, 2, 3})}},
                           {"zero", {{2, 140, {}}}}};
    d.labels[KIND_VERTEX] = {{"v", {fixture_float_chunk(200, {7})}}};
    return d;
}

}  // namespace

TEST(Fuzz, DescriptorReaders) {
    fixture_dir dir;
    fixture_descriptor d;
    d.type = 3;
    d.model = "m.mod";
    d.data = "x/d.dht";
    fixture_bytes rec;
    // After the time record comes an unknown tag 9 of size 4, the tag plus one word, and then the
    // terminating 0.
    rec.i16(18).i16(0).f32(1).f32(2).f32(3).f32(4).i16(4).i16(9).i16(0).i16(0);
    d.records = rec.b;
    std::vector<uint8_t> seed = d.bytes();
    // Each test has its own sequence: seed 0 gives 1 here and 2 in the next test, seed 1 gives
    // 1001 and 1002. The same seed repeats the same mutants.
    std::mt19937 rng(1 + 1000 * fuzz_seed());
    std::string path = dir.file("f.pbm");
    int read_ok = 0;
    for (int i = 0; i < 2000 * fuzz_rounds(); i++) {
        fixture_write(path, mutate(seed, rng));
        fixture_hooks hooks;
        problem_state p;
        problem_init(p, &hooks.hooks);
        p.path = path;
        int result = 0;
        int code = catch_error_code([&] { result = read_problem_file(p); });
        ASSERT_TRUE(code == NO_ERROR_RAISED || code == ERR_INVALID_DATA) << i << " " << code;
        if (code == NO_ERROR_RAISED) {
            // The file exists, so without a raised error the result cannot be -1.
            ASSERT_EQ(result, 0);
            read_ok++;
            // What was read can be written and reads back the same.
            problem_state q;
            problem_init(q, &hooks.hooks);
            // Both problems get the same path, so relative names are completed from the same
            // folder and can be compared.
            p.path = q.path = dir.file("g.pbm");
            // A refused write is accepted here; only a file that was written must read back.
            if (write_problem_file(p, 0) == 0) {
                ASSERT_EQ(read_problem_file(q), 0) << i;
                EXPECT_EQ(q.header.type, p.header.type);
                EXPECT_EQ(q.model_name, p.model_name);
            }
        }
        // The second reader gets the mutant itself, not the copy saved above.
        problem_descriptor other;
        code = catch_error_code([&] { result = read_problem_descriptor(path.c_str(), other); });
        ASSERT_TRUE(code == NO_ERROR_RAISED || code == ERR_INVALID_DATA) << i << " " << code;
    }
    // Without this the test would pass even if every mutant were refused at the first check.
    EXPECT_GT(read_ok, 100);  // the mutants reach past the checks
}

TEST(Fuzz, DataFileModelAndLibraryReaders) {
    fixture_dir dir;
    std::vector<uint8_t> data_seed = seed_data().bytes();
    fixture_model m;
    // "core" and "conv" are in the data file, "lib" and "both" only in the library, and "hole" in
    // neither.
    m.labels = {{1, "core"}, {1, "hole"}, {2, "conv"}, {6, "both"}, {1, "lib"}};
    std::vector<uint8_t> model_seed = m.bytes();
    fixture_data lib;
    lib.type = PROBLEM_HEAT_STATICS;
    lib.labels[KIND_BLOCK] = {{"lib", {fixture_float_chunk(0, {1, 1})}}};
    lib.labels[KIND_VERTEX] = {{"both", {}}};
    std::vector<uint8_t> lib_seed = lib.bytes();

    std::mt19937 rng(2 + 1000 * fuzz_seed());
    int loaded = 0;
    for (int i = 0; i < 2000 * fuzz_rounds(); i++) {
        fixture_hooks hooks;
        problem_state p;
        problem_init(p, &hooks.hooks);
        p.path = dir.file("p.pbm");
        p.header.type = PROBLEM_HEAT_STATICS;
        p.model_name = dir.file("p.mod");
        p.data_name = dir.file("p.dht");
        p.library_name = dir.file("lib.dht");
        int which = i % 4;  // mutate the data file (twice as often), the model, the library
        // All three files are written anew each round and just one is mutated, so damage does not
        // pile up and a failure points to one reader.
        fixture_write(p.data_name, which <= 1 ? mutate(data_seed, rng) : data_seed);
        fixture_write(p.model_name, which == 2 ? mutate(model_seed, rng) : model_seed);
        fixture_write(p.library_name, which == 3 ? mutate(lib_seed, rng) : lib_seed);

        label_store s{};
        reset_label_store(s, &p);
        // No catch_error_code here: this loader must report bad data by returning -1 with a
        // message, not by letting an error out.
        int result = load_data_file(s, p.data_name.c_str(), 0, 1);
        // Checked before the result is looked at, since a failed load must leave a sound store
        // too.
        ASSERT_EQ(label_store_check(s), 0) << i;
        if (result == 0) {
            loaded++;
            // Every curve chunk loads or is refused.
            for (int32_t r = 0; r < s.tables[KIND_BLOCK].count; r++) {
                const char *row = s.tables[KIND_BLOCK].rows[r];
                // Link 0 ends the chain of chunks.
                for (chunk_link c = label_first_chunk(row); c != 0; c = chunk_after(s.nodes, c)) {
                    if (!(chunk_node_tag(s.nodes, c) & CHUNK_CURVE)) continue;
                    point_list curve;
                    curve_list_init(curve);
                    chunk_cursor cursor = {c, 0};
                    int code = catch_error_code([&] { load_curve_chunk(curve, s.nodes, cursor); });
                    ASSERT_TRUE(code == NO_ERROR_RAISED || code == ERR_INVALID_DATA);
                    // The list must be consistent even when the chunk was refused halfway, as it
                    // is freed below in both cases.
                    ASSERT_EQ(curve_list_check(curve), 0);
                    // An empty curve has no range or value to ask for.
                    if (code == NO_ERROR_RAISED && curve.count > 0) {
                        double lo, hi;
                        curve_value_range(curve, -10, 1000, &lo, &hi);
                        (void)curve_value(curve, 0.5);
                    }
                    curve_free_points(curve);
                }
            }
            // Save, reload, save again: the same bytes but the time stamp.
            s.changed = 1;
            hooks.save_answer = 0;
            std::string one = dir.file("one.dht"), two = dir.file("two.dht");
            ASSERT_EQ(save_data_file(s, one.c_str(), 0), 0) << i;
            label_store t{};
            reset_label_store(t, &p);
            ASSERT_EQ(load_data_file(t, one.c_str(), 0, 0), 0) << i << " " << hooks.last();
            t.changed = 1;
            ASSERT_EQ(save_data_file(t, two.c_str(), 0), 0);
            std::vector<uint8_t> a = fixture_read(one), b = fixture_read(two);
            ASSERT_EQ(a.size(), b.size());
            // Bytes 6 to 9 hold the time stamp, which may differ between the two saves, so they
            // are zeroed in both.
            for (int k = 6; k < 10; k++) a[size_t(k)] = b[size_t(k)] = 0;
            ASSERT_EQ(a, b) << i;
            destroy_label_store(t);
        } else {
            ASSERT_EQ(result, -1);
            ASSERT_FALSE(hooks.messages.empty());
        }
        // Merging a mutant into a sound store keeps it sound.
        label_store u{};
        reset_label_store(u, &p);
        fixture_write(dir.file("good.dht"), data_seed);
        ASSERT_EQ(load_data_file(u, dir.file("good.dht").c_str(), 0, 0), 0);
        fixture_write(dir.file("m.dht"), mutate(data_seed, rng));
        // The result is ignored on purpose: a merge may succeed or be refused, but either way the
        // store must stay sound.
        load_data_file(u, dir.file("m.dht").c_str(), 1, 0);
        ASSERT_EQ(label_store_check(u), 0) << i;
        destroy_label_store(u);
        destroy_label_store(s);
        problem_close_streams(p);
    }
    // Guards against a loader that refuses everything, which would skip the curve and reload
    // checks.
    EXPECT_GT(loaded, 100);
}
