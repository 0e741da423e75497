// The physical data file and the label store: hand-made files read back,
// round trips, placeholders, merging, damaged files, failed saves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

#include "fixture.h"
#include "lib/error.h"
#include "lib/fpe.h"
#include "lib/name_text.h"
#include "lib/stream.h"
#include "platform/conv_memory.h"
#include "problem/curve.h"
#include "problem/datafile.h"
#include "tests/support/io_fixtures.h"

namespace {

// Gives each test a temporary folder, recorded user answers, a heat statics problem and an empty
// label store bound to that problem. Whatever a test does, the store must pass its checker at the
// end, so a test that damages the store has to repair it first.
struct datafile_test : ::testing::Test {
    fixture_dir dir;
    fixture_hooks hooks;
    problem_state p;
    label_store s{};

    void SetUp() override {
        problem_init(p, &hooks.hooks);
        p.path = dir.file("p.pbm");
        p.header.type = PROBLEM_HEAT_STATICS;
        p.model_name = dir.file("p.mod");
        p.data_name = dir.file("p.dht");
        // The store keeps a pointer to the problem, so the problem must be initialised before this
        // and outlive the store.
        reset_label_store(s, &p);
    }
    void TearDown() override {
        EXPECT_EQ(label_store_check(s), 0);
        destroy_label_store(s);
        problem_close_streams(p);
    }

    // With merge 0 the file replaces the store's labels, with merge 1 it is added to them. With
    // model 1 the labels named in the model file come in as well. The result is 0, or -1 when the
    // load is refused.
    int load(const std::string &path, int merge = 0, int model = 0) {
        return load_data_file(s, path.c_str(), merge, model);
    }
    // Saves to path as if the user agreed.
    int save(const std::string &path) {
        // An unchanged store is not written at all, so the flag has to be set first; the answer 0
        // then stands for Yes.
        s.changed = 1;
        hooks.save_answer = 0;
        return save_data_file(s, path.c_str(), 0);
    }
    // The kind's list rows: "mark blank name".
    std::vector<std::string> rows(int kind) const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < s.tables[kind].count; i++) out.push_back(s.tables[kind].rows[i]);
        return out;
    }
    char *row(int kind, const char *name) {
        int i = find_label(s, name, kind);
        // The pointer leads into the store itself, so a test can alter the status mark through
        // r[0].
        return i < 0 ? nullptr : s.tables[kind].rows[i];
    }
    // The chunks of a label as (size, tag, data).
    std::vector<fixture_chunk> chunks(const char *r) {
        std::vector<fixture_chunk> out;
        // chunk_after steps from chunk to chunk and passes over continuation nodes; a link of 0
        // ends the walk, at once for a label without chunks.
        for (chunk_link c = label_first_chunk(r); c != 0; c = chunk_after(s.nodes, c)) {
            fixture_chunk k{chunk_node_size(s.nodes, c), chunk_node_tag(s.nodes, c), {}};
            // The size counts the two bytes of the tag, so a chunk of size 2, such as that of
            // "wall", has no data at all.
            k.data.resize(size_t(k.size - 2));
            chunk_cursor cur = {c, 0};
            chunk_read_bytes(s.nodes, k.data.data(), k.data.size(), cur);
            out.push_back(k);
        }
        return out;
    }
};

std::string mark_row(char mark, const std::string &name) { return std::string(1, mark) + " " + name; }

fixture_data sample_data() {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    // The class differs from the 0 the store writes, so the round trip test has to level this byte
    // before it compares.
    d.problem_class = 1;
    // The block names are in the store's own order, which ignores case ("copper" before "Iron"),
    // so a file written back can match byte for byte. The last name fills all 16 name bytes and
    // leaves no room for a terminator.
    d.labels[KIND_BLOCK] = {
        {"Air", {}},  // excluded block
        {"copper", {fixture_float_chunk(0, {400, 400}), fixture_float_chunk(20, {1e6f})}},
        {"Iron", {fixture_curve_chunk(0, {{200, 80, 0.1f, 0, 0}, {400, 60, -0.1f, 0, 0}},
                                      {0, 0, 500, 100}),
                  fixture_float_chunk(30, {3.5e6f})}},
        {"sixteen-chars-xx", {fixture_float_chunk(0, {1, 2})}},
    };
    d.labels[KIND_EDGE] = {
        {"hot", {fixture_float_chunk(100, {300, 0, 0})}},
        {"rad", {fixture_float_chunk(0x8000 | 120, {290, 5, 0.5f})}},
        {"wall", {{2, 140, {}}}},
    };
    d.labels[KIND_VERTEX] = {{"pt", {fixture_float_chunk(210, {12})}}};
    return d;
}

}  // namespace

TEST_F(datafile_test, HandMadeFileReadsBackToItsLabels) {
    fixture_data d = sample_data();
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    EXPECT_EQ(rows(KIND_BLOCK),
              (std::vector<std::string>{mark_row(LABEL_EXCLUDED, "Air"), mark_row(' ', "copper"),
                                        mark_row(' ', "Iron"), mark_row(' ', "sixteen-chars-xx")}));
    EXPECT_EQ(rows(KIND_EDGE), (std::vector<std::string>{"  hot", "  rad", "  wall"}));
    EXPECT_EQ(rows(KIND_VERTEX), (std::vector<std::string>{"  pt"}));
    for (int k = 0; k < 3; k++) {
        for (const fixture_label &l : d.labels[k]) {
            char *r = row(k, l.name.c_str());
            // ASSERT and not EXPECT, since a null row would be dereferenced in the next lines.
            ASSERT_NE(r, nullptr) << l.name;
            // The file was loaded without the model, so no label may be marked as used in it.
            EXPECT_FALSE(label_in_model(r));
            std::vector<fixture_chunk> got = chunks(r);
            ASSERT_EQ(got.size(), l.chunks.size()) << l.name;
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(got[i].size, l.chunks[i].size);
                EXPECT_EQ(got[i].tag, l.chunks[i].tag);
                EXPECT_EQ(got[i].data, l.chunks[i].data);
            }
        }
    }
    // The curve reads back through the curve chunk reader.
    point_list curve;
    curve_list_init(curve);
    // The curve is the first chunk of "Iron", so the label's first link is where the reader has to
    // start.
    chunk_cursor c = {label_first_chunk(row(KIND_BLOCK, "Iron")), 0};
    load_curve_chunk(curve, s.nodes, c);
    EXPECT_EQ(curve.count, 2);
    EXPECT_EQ(curve.view[2], 500.0f);
    // Fitting the two points anew would give the straight line between 80 and 60, which is 70 at x
    // = 300. The expected 90 comes from the slope 0.1 in the file, so the stored coefficients must
    // be the ones used.
    EXPECT_FLOAT_EQ(float(curve_value(curve, 300.0)), 80.0f + 0.1f * 100.0f);
    curve_free_points(curve);
    EXPECT_EQ(s.changed, 0);
}

TEST_F(datafile_test, WriteReadWriteIsByteIdentical) {
    fixture_data d = sample_data();
    std::vector<uint8_t> original = d.bytes();
    fixture_write(p.data_name, original);
    ASSERT_EQ(load(p.data_name), 0);
    ASSERT_EQ(save(dir.file("one.dht")), 0);
    std::vector<uint8_t> one = fixture_read(dir.file("one.dht"));
    // Only the time stamp and the class (the descriptor's) differ from the hand-made file.
    ASSERT_EQ(one.size(), original.size());
    std::vector<uint8_t> a = one, b = original;
    // Bytes 6 to 9 hold the time stamp, which differs between two saves; they are set to zero on
    // both sides before comparing.
    for (int i = 6; i < 10; i++) a[size_t(i)] = b[size_t(i)] = 0;
    b[12] = 0;  // the store writes the descriptor's class, plane
    EXPECT_EQ(a, b);
    EXPECT_EQ(one[32], 1 | 2);  // mask: a block curve, an edge radiation coefficient

    // The second round starts from a file the store wrote itself, so apart from the time stamp
    // nothing may differ, the class included.
    ASSERT_EQ(load(dir.file("one.dht")), 0);
    ASSERT_EQ(save(dir.file("two.dht")), 0);
    std::vector<uint8_t> two = fixture_read(dir.file("two.dht"));
    for (int i = 6; i < 10; i++) one[size_t(i)] = two[size_t(i)] = 0;
    EXPECT_EQ(one, two);
}

TEST_F(datafile_test, TypesAndSignatures) {
    struct row {
        int problem_type, file_type;
        const char *signature;
        int result;
    } rows[] = {
        {PROBLEM_HEAT_STATICS, PROBLEM_HEAT_DYNAMICS, "KD 300", 0},  // both .dht
        {PROBLEM_HEAT_DYNAMICS, PROBLEM_HEAT_STATICS, "KD 300", 0},
        {PROBLEM_MAGNETOSTATICS, PROBLEM_ELECTROSTATICS, "KD 300", -1},  // a .des file
        {PROBLEM_STRESS, PROBLEM_STRESS, "KD 30\x01", 0},  // below " 300", major version 3
        {PROBLEM_STRESS, PROBLEM_STRESS, "KD 299", -1},   // not major version 3
        {PROBLEM_STRESS, PROBLEM_STRESS, "KD 301", -1},
        {PROBLEM_STRESS, PROBLEM_STRESS, "KD 200", -1},
        {PROBLEM_STRESS, PROBLEM_STRESS, "KP 300", -1},
        {PROBLEM_STRESS, 5, "KD 300", -1},
        {PROBLEM_STRESS, -1, "KD 300", -1},
    };
    for (const row &r : rows) {
        // The problem's type decides which file types are accepted: the two heat types share the
        // .dht file and accept each other's, while a type without a partner here accepts its own.
        p.header.type = int16_t(r.problem_type);
        fixture_data d;
        d.type = r.file_type;
        d.signature = r.signature;
        // One label is enough to tell from the count whether the file was read.
        d.labels[KIND_VERTEX] = {{"v", {}}};
        fixture_write(dir.file("t.dat"), d.bytes());
        hooks.messages.clear();
        EXPECT_EQ(load(dir.file("t.dat")), r.result) << r.signature << " " << r.file_type;
        if (r.result < 0) {
            EXPECT_EQ(hooks.last(), "!File " + dir.file("t.dat") + " has invalid format");
            // The first two rows have loaded "v", so a count of 0 after the third shows that a
            // refused load also drops the labels held before it.
            EXPECT_EQ(s.tables[KIND_VERTEX].count, 0);
        } else {
            EXPECT_EQ(s.tables[KIND_VERTEX].count, 1);
        }
    }
    // A file named in Cyrillic is named in the package's characters.
    const std::string cyrillic = dir.file("\u041E\u043F\u044B\u0442.dat");  // Опыт
    fixture_data d;
    // The wrong signature is there to force the message that contains the file name.
    d.signature = "KX 300";
    fixture_write(cyrillic, d.bytes());
    EXPECT_EQ(load(cyrillic), -1);
    EXPECT_EQ(hooks.last(), "!File " + name_shown(cyrillic) + " has invalid format");
    // Without this the check above could pass with a name that needed no conversion and would
    // prove nothing.
    EXPECT_NE(name_shown(cyrillic), cyrillic);
}

TEST_F(datafile_test, FirstRecordOfANameWinsAndCaseMakesAnotherLabel) {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    // The records are out of order on purpose. Names that differ only in case stand next to each
    // other after loading, the capital first, and the second "b" is dropped.
    d.labels[KIND_BLOCK] = {{"b", {fixture_float_chunk(0, {1, 1})}},
                            {"A", {fixture_float_chunk(0, {2, 2})}},
                            {"b", {fixture_float_chunk(0, {3, 3})}},
                            {"a", {fixture_float_chunk(0, {4, 4})}},
                            {"B", {}}};
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    EXPECT_EQ(rows(KIND_BLOCK), (std::vector<std::string>{"  A", "  a", "\x13 B", "  b"}));
    EXPECT_EQ(chunks(row(KIND_BLOCK, "b"))[0].data, fixture_float_chunk(0, {1, 1}).data);
    EXPECT_EQ(find_label(s, "a", KIND_BLOCK), 1);
    ASSERT_EQ(save(dir.file("dup.dht")), 0);
    std::vector<uint8_t> bytes = fixture_read(dir.file("dup.dht"));
    // Byte 14 is the low byte of the block count: five records were read and the repeated "b" is
    // gone.
    EXPECT_EQ(bytes[14], 4);  // four block records
    // The excluded block is written with a length of 16.
    fixture_data back;
    back.type = PROBLEM_HEAT_STATICS;
    back.labels[KIND_BLOCK] = {{"A", {fixture_float_chunk(0, {2, 2})}},
                               {"a", {fixture_float_chunk(0, {4, 4})}},
                               {"B", {}},
                               {"b", {fixture_float_chunk(0, {1, 1})}}};
    std::vector<uint8_t> expected = back.bytes();
    // The time stamp is taken over from the saved file, so that the comparison covers all the
    // other bytes.
    for (int i = 6; i < 10; i++) expected[size_t(i)] = bytes[size_t(i)];
    EXPECT_EQ(bytes, expected);
}

TEST_F(datafile_test, FindLabelNeedsIdenticalBytes) {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    d.labels[KIND_EDGE] = {{"A", {}}};
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    EXPECT_EQ(find_label(s, "A", KIND_EDGE), 0);
    // The table's order puts "A" and "a" side by side, but a search has to match the exact bytes
    // and not just the place in the order.
    EXPECT_EQ(find_label(s, "a", KIND_EDGE), -1);
    EXPECT_EQ(find_label(s, "A", KIND_BLOCK), -1);
}

TEST_F(datafile_test, ModelLabelsBecomePlaceholdersUnlessALibraryDefinesThem) {
    fixture_model m;
    // The number is a set of bits for the kinds: 1 block, 2 edge, 4 vertex. So 3 puts "both" into
    // the block list and the edge list.
    m.labels = {{1, "core"}, {1, "coil"}, {2, "outer"}, {3, "both"}, {4, "p1"}, {1, "lib"}};
    fixture_write(p.model_name, m.bytes());
    fixture_data lib;
    lib.type = PROBLEM_ELECTROSTATICS;  // the library's type is not checked here
    lib.labels[KIND_BLOCK] = {{"lib", {fixture_float_chunk(0, {1, 1})}}};
    lib.labels[KIND_EDGE] = {{"core", {}}};  // another kind: does not count
    p.library_name = dir.file("lib.dht");
    fixture_write(p.library_name, lib.bytes());
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    d.labels[KIND_BLOCK] = {{"core", {fixture_float_chunk(0, {5, 5})}}, {"extra", {}}};
    fixture_write(p.data_name, d.bytes());

    ASSERT_EQ(load(p.data_name, 0, 1), 0);
    // "core" is in the model and in the data file and stays defined. "coil" and "both" are only in
    // the model and become placeholders, "extra" has no chunks and counts as excluded, and "lib"
    // is left out because the library defines it as a block.
    EXPECT_EQ(rows(KIND_BLOCK), (std::vector<std::string>{"\x0F both", "\x0F coil", "  core",
                                                          "\x13 extra"}));
    EXPECT_EQ(rows(KIND_EDGE), (std::vector<std::string>{"\x0F both", "\x0F outer"}));
    EXPECT_EQ(rows(KIND_VERTEX), (std::vector<std::string>{"\x0F p1"}));
    EXPECT_TRUE(label_in_model(row(KIND_BLOCK, "core")));
    EXPECT_FALSE(label_in_model(row(KIND_BLOCK, "extra")));
    // Adding placeholders is no change by the user, so closing the problem must not ask to save.
    EXPECT_EQ(s.changed, 0);

    // Placeholders are never written.
    ASSERT_EQ(save(dir.file("out.dht")), 0);
    std::vector<uint8_t> bytes = fixture_read(dir.file("out.dht"));
    // From byte 14 on each kind has six bytes, a 16-bit count and a 32-bit offset, so the counts
    // are at 14, 20 and 26. Only "core" and "extra" are written.
    EXPECT_EQ(bytes[14], 2);
    EXPECT_EQ(bytes[20], 0);
    EXPECT_EQ(bytes[26], 0);

    // Without model labels, none of them.
    ASSERT_EQ(load(p.data_name, 0, 0), 0);
    EXPECT_EQ(rows(KIND_BLOCK), (std::vector<std::string>{"  core", "\x13 extra"}));
}

TEST_F(datafile_test, DamagedModelOrLibraryStopsTheLoad) {
    fixture_model m;
    m.signature = "KM 301";
    m.labels = {{1, "x"}};
    fixture_write(p.model_name, m.bytes());
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    fixture_write(p.data_name, d.bytes());
    EXPECT_EQ(load(p.data_name, 0, 1), -1);
    // The data file itself is sound; the message must name the file that stopped the load.
    EXPECT_EQ(hooks.last(), "!File " + p.model_name + " has invalid format");

    // The signature is made valid again, so that the next refusal can only come from the label
    // count.
    m.signature = "KM 300";
    fixture_bytes cut;
    cut.raw(m.bytes());
    cut.put_i16_at(18, 3);  // three labels promised, one there
    fixture_write(p.model_name, cut.b);
    EXPECT_EQ(load(p.data_name, 0, 1), -1);

    // With a sound model back in place, the library is the only damaged file. Its five bytes end
    // within the signature.
    fixture_write(p.model_name, m.bytes());
    p.library_name = dir.file("lib.dht");
    fixture_write(p.library_name, {'K', 'D', ' ', '3', '0'});
    EXPECT_EQ(load(p.data_name, 0, 1), -1);
    EXPECT_EQ(hooks.last(), "!File " + p.library_name + " has invalid format");

    // A missing model or library adds or removes nothing.
    std::remove(p.model_name.c_str());
    std::remove(p.library_name.c_str());
    EXPECT_EQ(load(p.data_name, 0, 1), 0);
}

TEST_F(datafile_test, MergeKeepsDefinedFillsPlaceholdersAddsNew) {
    fixture_model m;
    m.labels = {{1, "hole"}};
    fixture_write(p.model_name, m.bytes());
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    d.labels[KIND_BLOCK] = {{"keep", {fixture_float_chunk(0, {1, 1})}}};
    fixture_write(p.data_name, d.bytes());
    // After this "keep" is defined with 1, 1 and "hole" is a placeholder from the model: the two
    // states that the merge has to treat differently.
    ASSERT_EQ(load(p.data_name, 0, 1), 0);

    fixture_data other;
    // Merging accepts the other heat type just as a plain load does.
    other.type = PROBLEM_HEAT_DYNAMICS;
    other.labels[KIND_BLOCK] = {{"keep", {fixture_float_chunk(0, {9, 9})}},
                                {"hole", {fixture_float_chunk(0, {2, 2})}},
                                {"new", {fixture_float_chunk(0, {3, 3})}}};
    fixture_write(dir.file("other.dht"), other.bytes());
    ASSERT_EQ(load(dir.file("other.dht"), 1), 0);
    EXPECT_EQ(rows(KIND_BLOCK), (std::vector<std::string>{"  hole", "  keep", "  new"}));
    EXPECT_EQ(chunks(row(KIND_BLOCK, "keep"))[0].data, fixture_float_chunk(0, {1, 1}).data);
    EXPECT_EQ(chunks(row(KIND_BLOCK, "hole"))[0].data, fixture_float_chunk(0, {2, 2}).data);
    // A filled placeholder changes its status but still belongs to the model.
    EXPECT_TRUE(label_in_model(row(KIND_BLOCK, "hole")));
    // A merge alters what the data file should hold, so unlike a plain load it sets the flag.
    EXPECT_EQ(s.changed, 1);

    hooks.messages.clear();
    // When merging, a missing file is an error and not an offer to create one, and the three
    // labels stay.
    EXPECT_EQ(load(dir.file("absent.dht"), 1), -1);
    EXPECT_EQ(hooks.last(), "!Unable to open file " + dir.file("absent.dht"));
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_EQ(s.tables[KIND_BLOCK].count, 3);
}

// A folder or a FIFO in place of the data file is named as such, never
// waited on, and leaves the store as it was.
TEST_F(datafile_test, AFolderOrAFifoAsTheDataFileIsNamed) {
    ASSERT_EQ(mkdir(dir.file("d.dht").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("f.dht").c_str(), 0600), 0);
    struct named_case {
        const char *name, *why;
    } cases[] = {{"d.dht", " is a folder"}, {"f.dht", " is not a regular file"}};
    for (const named_case &c : cases) {
        for (int merge : {0, 1}) {
            hooks.messages.clear();
            // Opening a FIFO for reading blocks until someone opens it for writing, and nobody
            // does here, so a load that just opened the path would hang the test.
            EXPECT_EQ(load(dir.file(c.name), merge), -1) << c.name;
            EXPECT_EQ(hooks.last(),
                      "!Unable to open file " + dir.file(c.name) + ": " + dir.file(c.name) + c.why);
            // The path exists, so the question whether to create the file must not come up, not
            // even with merge 0.
            EXPECT_TRUE(hooks.boxes.empty()) << c.name;
        }
    }
}

TEST_F(datafile_test, MissingFileAsksBeforeAnEmptyStore) {
    std::string path = dir.file("new.dht");
    hooks.box_answer = -1;
    // Declining the question makes the load fail, while OK below gives an empty store and the
    // result 0.
    EXPECT_EQ(load(path), -1);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], "File " + path + "\rdoes not exist.\rDo you want to create it now?");
    hooks.box_answer = 1;  // OK
    EXPECT_EQ(load(path), 0);
    EXPECT_FALSE(fixture_exists(path));  // created by the first save only
    // Without hooks the answer is no.
    s.problem->hooks = nullptr;
    EXPECT_EQ(load(path), -1);
}

TEST_F(datafile_test, NodeBoundaryChunks) {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    std::vector<uint8_t> d22(22, 0xAB), d23(23, 0xCD);
    // The 23rd byte differs from the rest, so it can be recognised when it turns up alone in the
    // second node.
    d23[22] = 0xEE;
    d.labels[KIND_BLOCK] = {{"x", {{24, 7, d22}, {25, 8, d23}}}};  // unknown ids keep any size
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    chunk_link first = label_first_chunk(row(KIND_BLOCK, "x"));
    // The raw link is followed here and not chunk_after, because the test is about single nodes.
    chunk_link second = chunk_node_next(s.nodes, first);
    EXPECT_TRUE(chunk_node_is_first(s.nodes, second));  // 22 bytes: one node
    chunk_link tail = chunk_node_next(s.nodes, second);
    ASSERT_NE(tail, 0u);
    EXPECT_FALSE(chunk_node_is_first(s.nodes, tail));  // 23 bytes: a second node ...
    EXPECT_EQ(chunk_node_bytes(s.nodes, tail)[CHUNK_NODE_NEXT_DATA], 0xEE);  // ... with 1 byte
    EXPECT_EQ(chunk_node_next(s.nodes, tail), 0u);
}

TEST_F(datafile_test, SavingTheDataFileClearsChangedAndInvalidatesTheScan) {
    fixture_data d = sample_data();
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    EXPECT_TRUE(bool(p.data_stream));  // kept open for later reading
    // Set by hand, so that the checks below can tell which saves clear it and which leave it
    // alone.
    p.scan_valid = 1;
    // Unchanged: nothing to write, nothing asked.
    EXPECT_EQ(save_data_file(s, p.data_name.c_str(), 0), 0);
    EXPECT_EQ(hooks.save_questions, 0);
    EXPECT_EQ(p.scan_valid, 1);
    // Changed, the user says No: nothing written.
    s.changed = 1;
    // The answer 1 is No: the caller may go on, so the result is 0. The answer -1 cancels and is
    // passed on as -1.
    hooks.save_answer = 1;
    // The single byte on disk differs from anything the store would write, so a save despite the
    // No would be noticed.
    fixture_write(p.data_name, {1});
    EXPECT_EQ(save_data_file(s, p.data_name.c_str(), 0), 0);
    EXPECT_EQ(fixture_read(p.data_name), (std::vector<uint8_t>{1}));
    hooks.save_answer = -1;
    EXPECT_EQ(save_data_file(s, p.data_name.c_str(), 0), -1);
    // Yes.
    ASSERT_EQ(save(p.data_name), 0);
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(p.scan_valid, 0);
    // The save replaces the file, so the stream kept open on the old contents must be closed.
    EXPECT_FALSE(bool(p.data_stream));
    // Save As elsewhere: the changed flag stays, the scan is not concerned.
    s.changed = 1;
    p.scan_valid = 1;
    hooks.file_answer = 0;
    hooks.file_name = dir.file("copy.dht");
    // The third argument asks the user for a file name, and the copy goes there instead of to the
    // path passed in.
    EXPECT_EQ(save_data_file(s, p.data_name.c_str(), 1), 0);
    EXPECT_EQ(hooks.file_patterns.back(), "*.dht");
    // The problem's own data file still lacks the changes, so a copy elsewhere does not settle
    // them.
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(p.scan_valid, 1);
    EXPECT_EQ(load(dir.file("copy.dht")), 0);
    EXPECT_EQ(s.tables[KIND_EDGE].count, 3);
    // Save As without hooks is refused.
    p.hooks = nullptr;
    EXPECT_EQ(save_data_file(s, dir.file("never.dht").c_str(), 1), -1);
    EXPECT_FALSE(fixture_exists(dir.file("never.dht")));
}

TEST_F(datafile_test, DamagedFilesAreRefusedNeverHalfRead) {
    // Makes a small sound file anew for each case, so that each refusal comes from a single
    // altered field.
    auto base = [] {
        fixture_data d;
        d.type = PROBLEM_HEAT_STATICS;
        d.labels[KIND_BLOCK] = {{"m", {fixture_float_chunk(0, {1, 2})}}};
        d.labels[KIND_EDGE] = {{"e", {fixture_float_chunk(110, {3})}}};
        return fixture_bytes{d.bytes()};
    };
    // Offsets in the base file: header 34; block record at 34 (length word,
    // 16 name bytes, chunk size at 52, tag at 54); edge record at 34 + 2 + 28 = 64.
    struct row {
        const char *what;
        size_t offset;
        int value;  // int16 put at offset
    } rows[] = {
        {"negative block count", 14, -1},
        {"block count beyond the file", 14, 5},
        {"block offset inside the header", 16, 10},
        {"block offset past the end", 16, 5000},
        {"edge offset past the end", 22, 30000},
        {"record length below 16", 34, 15},
        {"record length past the end", 34, 400},
        {"chunk size 0", 52, 0},
        {"chunk size -2", 52, -2},
        {"chunk size past the record", 52, 12},
        {"material chunk of a wrong size", 52, 6},
        {"curve bit without the nonlinear bit", 54, 0x4000},
        {"curve on a chunk that takes none", 54, 0xC000 | 30},
        {"curve whose n does not match", 54, 0xC000},
    };
    // The block record is 16 name bytes, a size word and 10 bytes of chunk, 28 in all, so a chunk
    // size of 12 runs 2 bytes past it. A size of 6 leaves one float where this material has two.
    // Read as a curve, the low bytes of 1.0f give n = 0, which calls for a size of 20 and not 10.
    for (const row &r : rows) {
        fixture_bytes b = base();
        b.put_i16_at(r.offset, r.value);
        // The two offset fields are 32 bits wide, so the value is put again over all four bytes.
        if (r.offset == 16 || r.offset == 22) b.put_i32_at(r.offset, r.value);
        fixture_write(p.data_name, b.b);
        hooks.messages.clear();
        EXPECT_EQ(load(p.data_name), -1) << r.what;
        EXPECT_EQ(hooks.last(), "!File " + p.data_name + " has invalid format") << r.what;
        EXPECT_EQ(label_store_check(s), 0) << r.what;
    }
    std::vector<uint8_t> whole = base().b;
    // Each shorter beginning of the file is tried, from the empty file to the one lacking just the
    // last byte; the whole file is left out because it is valid.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        fixture_write(p.data_name, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(load(p.data_name), -1) << cut;
        EXPECT_EQ(label_store_check(s), 0) << cut;
    }
}

// A value no sound file holds is refused by its bits when the file is read,
// under the floating-point traps the programs run with, so that no dialog
// computes with it later.
TEST_F(datafile_test, HostileFloatsAreRefusedUnderTheTraps) {
    fixture_data d;
    d.type = PROBLEM_HEAT_STATICS;
    d.labels[KIND_BLOCK] = {{"m", {fixture_float_chunk(0, {1, 2})}}};
    d.labels[KIND_EDGE] = {{"e", {fixture_float_chunk(110, {3})}}};
    const std::vector<uint8_t> good = d.bytes();
    // The material's x at 56 and y at 60, the edge's surface source at 86.
    const size_t fields[] = {56, 60, 86};
    // As IEEE 754 floats these are a signalling NaN, a quiet NaN with the sign set, plus infinity,
    // and a finite value far beyond the accepted bound.
    const uint32_t hostile[] = {0x7fa00000u, 0xffc00000u, 0x7f800000u, 0x7149f2cau};  // 1e30
    // Confirms that the offsets really hit the floats; otherwise the cases below would damage
    // something else and be refused for the wrong reason.
    ASSERT_EQ(stream_get_f32(&good[60]), 2.0f);
    ASSERT_EQ(stream_get_f32(&good[86]), 3.0f);
    // A trap that fires would end the process, so the loads run in a child, which also keeps the
    // trap settings out of the other tests. The child reports by number: 0 for success, 100 when
    // the good file fails, otherwise the failing case from 1 to 12. So 5 is the first bit pattern
    // in the float at 60.
    const int result = io_fixtures::run_in_child([&] {
        fpe_install();
        fixture_write(p.data_name, good);
        if (load(p.data_name) != 0) return 100;
        int n = 0;
        for (size_t at : fields) {
            for (uint32_t bits : hostile) {
                n++;
                std::vector<uint8_t> b = good;
                // The bits are stored as an integer, so the test itself does no floating-point
                // operation on them that could trap.
                stream_put_u32(&b[at], bits);
                fixture_write(p.data_name, b);
                hooks.messages.clear();
                // A finite value beyond the bound is named with its label.
                const std::string expected = bits == 0x7149f2cau
                                                 ? "!File " + p.data_name + ", label " +
                                                       (at == 86 ? "e" : "m") +
                                                       ": value 1e+30 out of range (1e+15 at most)"
                                                 : "!File " + p.data_name + " has invalid format";
                if (load(p.data_name) != -1 || hooks.last() != expected ||
                    label_store_check(s) != 0)
                    return n;
            }
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(datafile_test, FailedSaveLeavesTheOldFileWhole) {
    fixture_data d = sample_data();
    fixture_write(p.data_name, d.bytes());
    ASSERT_EQ(load(p.data_name), 0);
    install_critical_error_handler();
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Copied from the old limits so that the hard limit stays; lowering just the soft one lets the
    // test raise it again without privileges.
    rlimit small = old;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    // The write crosses the 64 bytes and fails partway, much as on a full disk. It also raises
    // SIGXFSZ, whose default action ends the process, so coming back with a result is part of what
    // is tested.
    int result = save(p.data_name);
    // Restored before any check, because the limit holds for the whole process and later writes
    // would fail too.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(hooks.last(), "!I/O error");
    // Equal down to the time stamp, so the old file was not rewritten with the same labels either.
    EXPECT_EQ(fixture_read(p.data_name), d.bytes());
    // The changes are not on disk, so the flag must stay for another attempt.
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(save(dir.file("missing/x.dht")), -1);
    EXPECT_EQ(hooks.last(), "!Unable to open file " + dir.file("missing/x.dht") + ": the folder " +
                                dir.file("missing") + " does not exist");
}

TEST_F(datafile_test, TablesGrowByHalfTheirCapacity) {
    reserve_label_table(s, KIND_EDGE, 1);
    EXPECT_EQ(s.tables[KIND_EDGE].capacity, 21);
    // Asking for exactly the present capacity must not grow the table; the first request beyond it
    // does, from 21 to 33.
    reserve_label_table(s, KIND_EDGE, 21);
    EXPECT_EQ(s.tables[KIND_EDGE].capacity, 21);
    reserve_label_table(s, KIND_EDGE, 22);
    EXPECT_EQ(s.tables[KIND_EDGE].capacity, 33);
    EXPECT_EQ(catch_error_code([&] { reserve_label_table(s, KIND_EDGE, 40000); }),
              ERR_OUT_OF_MEMORY);
}

TEST_F(datafile_test, OutOfMemoryWhileLoadingLeavesASoundStore) {
    fixture_data d = sample_data();
    fixture_write(p.data_name, d.bytes());
    // Fail the n-th allocation for n = 1, 2, ... until the load succeeds.
    for (uint32_t n = 1;; n++) {
        conv_memory_fail_nth_allocation(n);
        int result = load(p.data_name);
        bool fired = conv_memory_failure_fired();
        // Passing 0 turns the planned failure off, so that the check after it runs with a working
        // allocator.
        conv_memory_fail_nth_allocation(0);
        EXPECT_EQ(label_store_check(s), 0) << n;
        // No failure fired, so the load made fewer than n allocations. Each of them has then
        // failed once in an earlier round and the loop is done.
        if (!fired) {
            EXPECT_EQ(result, 0);
            break;
        }
        // A table that cannot grow by a full step takes a smaller one, so a
        // single failure need not end the load.
        if (result != 0) {
            EXPECT_EQ(hooks.last(), "!Out of memory") << n;
        }
        EXPECT_TRUE(result == 0 || result == -1) << n;
        // Keeps the loop from running on for ever if the failure should fire in each round.
        ASSERT_LT(n, 500u);
    }
}

TEST_F(datafile_test, CheckerFindsDamage) {
    fixture_write(p.data_name, sample_data().bytes());
    ASSERT_EQ(load(p.data_name), 0);
    EXPECT_EQ(label_store_check(s), 0);
    char *r = row(KIND_EDGE, "hot");
    r[0] = 'x';  // no status mark
    EXPECT_GT(label_store_check(s), 0);
    // A placeholder stands for a label without data, so one that still has chunks must be
    // reported.
    r[0] = LABEL_PLACEHOLDER;  // a placeholder with chunks
    EXPECT_GT(label_store_check(s), 0);
    r[0] = LABEL_DEFINED;
    std::swap(s.tables[KIND_EDGE].rows[0], s.tables[KIND_EDGE].rows[1]);  // out of order
    EXPECT_GT(label_store_check(s), 0);
    // Each damage is undone before the next, so that one finding cannot hide behind another.
    std::swap(s.tables[KIND_EDGE].rows[0], s.tables[KIND_EDGE].rows[1]);
    chunk_link c = label_first_chunk(r);
    // The chunk of "hot" has a tag and three floats, 2 + 12 = 14, and sits in one node. A size of
    // 40 means 38 data bytes, which need a second node that the chain does not have.
    chunk_node_set_header(s.nodes, c, 40, chunk_node_tag(s.nodes, c));  // size says two nodes
    EXPECT_GT(label_store_check(s), 0);
    // The true size is put back, which TearDown needs as well, since it runs the checker once
    // more.
    chunk_node_set_header(s.nodes, c, 14, chunk_node_tag(s.nodes, c));
    EXPECT_EQ(label_store_check(s), 0);
}
