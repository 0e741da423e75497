// The data editor through the real dialog loop, on files in a temporary
// folder: the model's labels as placeholders, Add and Open, Delete, Rename,
// Copy, Merge, and what the saved file holds, read back by the tests' own
// reader of data files.
#include <filesystem>
#include <fstream>

#include "editor_fixture.h"
#include "shell/block_dialogs.h"
#include "shell/data_editor.h"
#include "tests/support/data_file_reader.h"

namespace fs = std::filesystem;

namespace {

// Writes a data file of the type with the labels (blocks, edges, vertices).
void write_data_file(const std::string &path, int type, const std::vector<read_label> labels[3]) {
    // The header takes 34 bytes: the signature at 0, the type at 10, then from 14 one six-byte
    // entry for each kind of label, a 16-bit count followed by the 32-bit offset of its first
    // label. The numbers are written low byte first. The block labels start right after the
    // header, at 34.
    std::vector<uint8_t> b(34, 0);
    std::memcpy(b.data(), "KD 300", 6);
    auto put16 = [&](size_t at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, int v) {
        for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put16(10, type);
    for (int k = 0; k < 3; k++) {
        put16(14 + 6 * size_t(k), int(labels[k].size()));
        // The offset is the buffer's size so far, so it has to be taken before this kind's labels
        // are appended. A kind without labels gets a count of 0 and the offset where the next kind
        // starts.
        put32(16 + 6 * size_t(k), int(b.size()));
        for (const read_label &l : labels[k]) {
            // Positions are indices because the resizes below can move the buffer. A label opens
            // with 2 bytes for its size and 16 for its name, zero-filled after the text, so a name
            // passed in must fit in 16 bytes.
            size_t at = b.size();
            b.resize(at + 18, 0);
            std::memcpy(&b[at + 2], l.name.data(), l.name.size());
            for (const read_chunk &c : l.chunks) {
                size_t ct = b.size();
                b.resize(ct + 4 + 4 * c.values.size());
                // The size counts the tag and the floats but not itself: three floats give 2 + 12
                // = 14 in a chunk of 16 bytes.
                put16(ct, int(2 + 4 * c.values.size()));
                put16(ct + 2, c.tag);
                std::memcpy(&b[ct + 4], c.values.data(), 4 * c.values.size());
            }
            // The size is known once the chunks are in place, and leaves out its own two bytes.
            // Core with one chunk of three floats takes 18 + 16 = 34 bytes and stores 32.
            put16(at, int(b.size() - at - 2));
        }
    }
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before a test opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Fills the byte form along with the floats, so that an expected chunk has both, as a chunk read
// from a file does. It suits plain float chunks; a curve chunk is checked through its raw bytes
// instead.
read_chunk chunk_of(uint16_t tag, std::vector<float> values) {
    read_chunk c;
    c.tag = tag;
    c.values = values;
    c.raw.resize(4 * values.size());
    std::memcpy(c.raw.data(), values.data(), c.raw.size());
    return c;
}

std::vector<std::string> names_of(const std::vector<read_label> &labels) {
    std::vector<std::string> out;
    for (const read_label &l : labels) out.push_back(l.name);
    return out;
}

// Gives each test an empty folder, the coaxial model and a data file name for which no file exists
// yet. A test that needs an existing file writes it first; in the others the script's first Enter
// answers the question about creating it.
class data_editor_test : public editor_test {
protected:
    std::string dir;
    void SetUp() override {
        editor_test::SetUp();
        dir = dialog_test_file("data-editor");
        // Clears what a run that never reached TearDown may have left. A leftover data file would
        // suppress the creation question and shift every key of the script.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The coaxial cable's model: block label Polyethylene, edge labels
        // Core and Shield.
        fs::copy_file(fs::path(KARVO_SOURCE_DIR) / "examples/coax/coax.mod", dir + "/coax.mod");
        // Tests of another problem type call problem() again and replace only data_name, relying
        // on the model name set here for their placeholders.
        problem(PROBLEM_ELECTROSTATICS, PROBLEM_PLANE, UNIT_MILLIMETERS);
        p.path = dir + "/cable.pbm";
        p.model_name = dir + "/coax.mod";
        p.data_name = dir + "/cable.des";
    }
    void TearDown() override {
        fs::remove_all(dir);
        editor_test::TearDown();
    }
};

// The dialog takes relative permittivity but the file holds the absolute value, so a typed 2 is
// expected as 2 times EPSILON_0, narrowed to float.
const float REL2 = float(2 * EPSILON_0);

}  // namespace

TEST_F(data_editor_test, a_new_file_lists_the_model_labels_and_saves_what_is_defined) {
    // OK to "create it now?"; Enter opens the selected placeholder
    // Polyethylene; relative permittivity 2; the edge Core by its name, a
    // Dirichlet condition of 100; Esc and Yes to the save question.
    script("key Enter\n" + shot("data-editor") +
           "key Enter\ntext \"2\"\nkey Enter\n"
           "key Alt-e\nkey Alt-l\ntext \"Core\"\n" +
           shot("data-editor-typed") + "key Enter\nkey Alt-d\ntext \"100\"\nkey Enter\n" +
           shot("data-editor-defined") + "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.signature, "KD 300");
    EXPECT_EQ(f.type, PROBLEM_ELECTROSTATICS);
    ASSERT_EQ(f.labels[0].size(), 1u);
    // One typed permittivity fills both floats of the chunk.
    EXPECT_EQ(f.labels[0][0], (read_label{"Polyethylene", {chunk_of(0, {REL2, REL2})}}));
    // Shield stays a placeholder: not written.
    ASSERT_EQ(f.labels[1].size(), 1u);
    EXPECT_EQ(f.labels[1][0], (read_label{"Core", {chunk_of(100, {100, 0, 0})}}));
    EXPECT_TRUE(f.labels[2].empty());
    check_shot("data-editor");
    check_shot("data-editor-typed");
    check_shot("data-editor-defined");
}

TEST_F(data_editor_test, add_cancel_excluded_delete_rename_and_copy) {
    std::vector<read_label> labels[3];
    labels[0] = {{"Extra", {chunk_of(0, {REL2, REL2})}},
                 {"Polyethylene", {chunk_of(0, {REL2, REL2})}}};
    labels[1] = {{"Core", {chunk_of(100, {100, 0, 0})}}};
    // The file exists before the dialog opens, so the scripts below start without the Enter that
    // answers the creation question.
    write_data_file(p.data_name, PROBLEM_ELECTROSTATICS, labels);
    // The rows share one file and each starts from what the row before saved, so their order
    // matters: Air is added by the second and deleted by the third, and the rename leaves the
    // placeholder that the later copy fills. A row added in the middle changes the expected names
    // of those after it.
    struct row {
        const char *what;
        // A script that changes data ends with Esc to leave the editor and Enter to accept saving.
        // One that changes nothing ends with two Escs: the first closes the inner dialog, the
        // second leaves the editor, where no save question comes.
        const char *script;
        // The names in file order, which is sorted and not the order of entry: Air goes ahead of
        // Extra, and Polyethylen2 ahead of Polyethylene because the digit sorts before the letter.
        std::vector<std::string> blocks, edges;
    } rows[] = {
        {"a new name cancelled adds nothing",
         "key Alt-l\ntext \"New\"\nkey Enter\nkey Esc\nkey Esc\n",
         {"Extra", "Polyethylene"},
         {"Core"}},
        {"a block without properties is an excluded block",
         "key Alt-l\ntext \"Air\"\nkey Enter\nkey Enter\nkey Esc\nkey Enter\n",
         {"Air", "Extra", "Polyethylene"},
         {"Core"}},
        {"deleting a label the model does not use removes it",
         "key Alt-l\ntext \"Air\"\nkey Alt-d\nkey Enter\nkey Esc\nkey Enter\n",
         {"Extra", "Polyethylene"},
         {"Core"}},
        {"deleting a model label leaves a placeholder",
         "key Alt-e\nkey Alt-l\ntext \"Core\"\nkey Alt-d\nkey Enter\nkey Esc\nkey Enter\n",
         {"Extra", "Polyethylene"},
         {}},
        {"renaming a model label leaves a placeholder",
         "key Alt-l\ntext \"Polyethylene\"\nkey Alt-r\nkey Backspace\ntext \"2\"\nkey Enter\n"
         "key Esc\nkey Enter\n",
         {"Extra", "Polyethylen2"},
         {}},
        {"copying onto a placeholder fills it",
         "key Alt-l\ntext \"Extra\"\nkey Alt-c\ntext \"Polyethylene\"\nkey Enter\nkey Esc\n"
         "key Enter\n",
         {"Extra", "Polyethylen2", "Polyethylene"},
         {}},
        {"copying onto a defined label is refused",
         "key Alt-l\ntext \"Extra\"\nkey Alt-c\ntext \"Polyethylene\"\nkey Enter\nkey Esc\n"
         "key Esc\n",
         {"Extra", "Polyethylen2", "Polyethylene"},
         {}},
        {"a name with a wildcard cannot be a copy's name",
         "key Alt-l\ntext \"Extra\"\nkey Alt-c\ntext \"Ex*\"\nkey Enter\nkey Esc\nkey Esc\n",
         {"Extra", "Polyethylen2", "Polyethylene"},
         {}},
    };
    for (const row &r : rows) {
        // Marks the trace before the dialog runs, so that a message from an earlier row cannot
        // satisfy the check below.
        std::streamoff mark = dialog_trace_mark();
        script(r.script);
        EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0) << r.what;
        read_data_file f = read_data_file_at(p.data_name);
        ASSERT_TRUE(f.ok) << r.what;
        EXPECT_EQ(names_of(f.labels[0]), r.blocks) << r.what;
        EXPECT_EQ(names_of(f.labels[1]), r.edges) << r.what;
        // The row is picked by its description, so rewording it there means changing this string
        // too.
        if (std::string(r.what) == "copying onto a defined label is refused") {
            EXPECT_TRUE(saw(mark, "status !This label already exists"));
        }
    }
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_EQ(f.labels[0].size(), 3u);
    // The excluded block had no chunks; the renamed label kept its data, and
    // the copy has Extra's.
    EXPECT_EQ(f.labels[0][1].chunks, (std::vector<read_chunk>{chunk_of(0, {REL2, REL2})}));
    EXPECT_EQ(f.labels[0][2].chunks, (std::vector<read_chunk>{chunk_of(0, {REL2, REL2})}));
}

// Confirming the block dialog with nothing typed defines the label, and a defined label is saved
// even without chunks. Polyethylene, never opened here, stays a placeholder and is left out, hence
// the count of one.
TEST_F(data_editor_test, an_excluded_block_is_written_with_no_chunks) {
    script("key Enter\nkey Alt-l\ntext \"Air\"\nkey Enter\nkey Enter\n" +
           shot("data-editor-excluded") + "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.labels[0].size(), 1u);
    EXPECT_EQ(f.labels[0][0], (read_label{"Air", {}}));
    check_shot("data-editor-excluded");
}

TEST_F(data_editor_test, a_file_that_fails_to_load_opens_no_editor_and_a_failed_merge_says_so) {
    // A magnetostatics file in an electrostatics problem.
    std::vector<read_label> labels[3];
    labels[0] = {{"Iron", {chunk_of(0, {1000, 1000})}}};
    write_data_file(p.data_name, PROBLEM_MAGNETOSTATICS, labels);
    std::ifstream in(p.data_name, std::ios::binary);
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function. The bytes are kept to show that a refused load does not rewrite
    // the file.
    std::vector<char> before((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::streamoff mark = dialog_trace_mark();
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), -1);
    EXPECT_TRUE(saw(mark, "status !File " + p.data_name + " has invalid format"));
    std::ifstream again(p.data_name, std::ios::binary);
    std::vector<char> after((std::istreambuf_iterator<char>(again)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(before, after);

    // Merging that file into a new one fails with the same message and adds nothing.
    std::string foreign = dir + "/foreign.des";
    // Moving the file away gives the merge a source with the wrong type and leaves no file under
    // the problem's own data name.
    fs::rename(p.data_name, foreign);
    label_store s{};
    reset_label_store(s, &p);
    mark = dialog_trace_mark();
    script("text \"" + foreign + "\"\nkey Enter\n");
    EXPECT_EQ(merge_data_dialog(s), -1);
    EXPECT_TRUE(saw(mark, "status !File " + foreign + " has invalid format"));
    EXPECT_EQ(s.tables[0].count, 0);
    destroy_label_store(s);
}

// An empty name, a leading space or tab and the wildcards * and ? are refused, while a space
// inside the name is accepted. The result is 1 for valid and 0 for refused.
TEST(ValidLabelName, Refusals) {
    EXPECT_EQ(valid_label_name("Core"), 1);
    EXPECT_EQ(valid_label_name("Core 2"), 1);
    for (const char *bad : {"", " Core", "\tCore", "Co*", "C?re"})
        EXPECT_EQ(valid_label_name(bad), 0) << bad;
}

// Stress data typed in millimetres through the editor: the displacement law's
// constant and a vertex displacement are stored in metres, the pressure's
// coefficient per metre; the saved file read back by the tests' reader.
TEST_F(data_editor_test, stress_lengths_typed_in_millimetres_are_stored_in_metres) {
    problem(PROBLEM_STRESS, PROBLEM_PLANE, UNIT_MILLIMETERS);
    p.data_name = dir + "/frame.dsa";
    script(
        "key Enter\n"
        "key Alt-e\nkey Alt-l\ntext \"Core\"\nkey Enter\n"
        "key Alt-x\nkey Tab Tab\ntext \"1\"\nkey Alt-p\ntext \"3\"\nkey Tab\ntext \"2\"\n"
        "key Enter\n"
        "key Alt-v\nkey Alt-l\ntext \"Tip\"\nkey Enter\n"
        "key Alt-y\nkey Tab\ntext \"0.5\"\nkey Enter\n"
        "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.type, PROBLEM_STRESS);
    ASSERT_EQ(f.labels[1].size(), 1u);
    // A typed constant of 1 mm is stored as 1 / 1000 = 0.001, and a pressure coefficient of 2 per
    // mm as 2 * 1000 = 2000 per metre. The pressure's constant term 3 is stored as typed.
    EXPECT_EQ(f.labels[1][0],
              (read_label{"Core", {chunk_of(150, {0.001f, 0, 0}), chunk_of(170, {3, 2000, 0})}}));
    ASSERT_EQ(f.labels[2].size(), 1u);
    EXPECT_EQ(f.labels[2][0], (read_label{"Tip", {chunk_of(221, {0.0005f})}}));
}

TEST_F(data_editor_test, copy_and_rename_dialog_pictures) {
    std::vector<read_label> labels[3];
    labels[0] = {{"Polyethylene", {chunk_of(0, {REL2, REL2})}}};
    write_data_file(p.data_name, PROBLEM_ELECTROSTATICS, labels);
    // Both inner dialogs are left with Esc, so nothing changes and one more Esc closes the editor
    // without a save question.
    script("key Alt-c\n" + shot("copy-label") + "key Esc\nkey Alt-r\n" + shot("rename-label") +
           "key Esc\nkey Esc\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    check_shot("copy-label");
    check_shot("rename-label");
}

// A nonlinear heat problem described wholly in the dialogs: the block's
// conductivity typed as a curve of temperature with a heat source, an edge
// at a fixed temperature, one with convection; saved and read back.
TEST_F(data_editor_test, a_nonlinear_heat_problem_described_in_the_dialogs) {
    problem(PROBLEM_HEAT_STATICS, PROBLEM_PLANE, UNIT_MILLIMETERS);
    p.data_name = dir + "/slab.dht";
    // The first Enter creates the file and the second opens Polyethylene. Alt-n leads to the
    // curve, where each point is a temperature, Tab, a conductivity and Enter; Esc returns to the
    // block dialog for the heat source. The two edges follow, then Esc and Enter to save.
    script(
        "key Enter\n"
        "key Enter\nkey Alt-n\n"
        "text \"300\"\nkey Tab\ntext \"40\"\nkey Enter\n"
        "text \"600\"\nkey Tab\ntext \"50\"\nkey Enter\n"
        "text \"900\"\nkey Tab\ntext \"60\"\nkey Enter\nkey Esc\n"
        "key Alt-p\ntext \"1e5\"\nkey Enter\n"
        "key Alt-e\nkey Alt-l\ntext \"Core\"\nkey Enter\nkey Alt-1\ntext \"400\"\nkey Enter\n"
        "key Alt-l\ntext \"Shield\"\nkey Enter\nkey Tab Tab Space\ntext \"300\"\nkey Tab\n"
        "text \"10\"\nkey Enter\n"
        "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.nonlinear_mask, 1);  // the block's curve
    ASSERT_EQ(f.labels[0].size(), 1u);
    const std::vector<read_chunk> &block = f.labels[0][0].chunks;
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0].tag, CHUNK_MATERIAL | CHUNK_NONLINEAR | CHUNK_CURVE);
    // A curve chunk has 18 bytes ahead of its points and 20 bytes for each point, so three points
    // give 78. The point count is in the first two bytes, low byte first.
    ASSERT_EQ(block[0].raw.size(), 18u + 3 * 20);
    EXPECT_EQ(block[0].raw[0] | block[0].raw[1] << 8, 3);
    // Each point is five floats, the argument first and the value second; the other three are not
    // checked here. The copy avoids reading floats straight out of a byte buffer.
    float point[5];
    std::memcpy(point, &block[0].raw[18 + 20], 20);  // the second point
    EXPECT_EQ(point[0], 600);
    EXPECT_EQ(point[1], 50);
    EXPECT_EQ(block[1], chunk_of(20, {1e5f}));
    ASSERT_EQ(f.labels[1].size(), 2u);
    EXPECT_EQ(f.labels[1][0], (read_label{"Core", {chunk_of(100, {400, 0, 0})}}));
    // The floats follow the order of typing, 300 and then 10; the third field was left alone and
    // stays 0.
    EXPECT_EQ(f.labels[1][1], (read_label{"Shield", {chunk_of(120, {300, 10, 0})}}));
}

// A stress problem described wholly in the dialogs: an orthotropic block
// with thermal strain and a body force, an edge fixed both ways.
TEST_F(data_editor_test, a_stress_problem_described_in_the_dialogs) {
    problem(PROBLEM_STRESS, PROBLEM_PLANE, UNIT_METERS);
    p.data_name = dir + "/frame.dsa";
    script(
        "key Enter\n"
        "key Enter\ntext \"2e11\"\nkey Alt-a\nkey Tab Tab\ntext \"1e11\"\nkey Tab\n"
        "text \"1e11\"\nkey Tab\ntext \"0.3\"\nkey Tab\ntext \"0.25\"\nkey Tab\ntext \"0.25\"\n"
        "key Tab\ntext \"5e10\"\nkey PgDn\n"
        "text \"1.2e-5\"\nkey Tab\ntext \"1.3e-5\"\nkey Tab\ntext \"1.4e-5\"\nkey Tab\n"
        "text \"50\"\nkey Alt-f\nkey Tab Tab Tab\ntext \"-9810\"\nkey Enter\n"
        "key Alt-e\nkey Alt-l\ntext \"Core\"\nkey Enter\nkey Alt-x\nkey Alt-y\nkey Enter\n"
        "key Esc\nkey Enter\n");
    EXPECT_EQ(edit_data_dialog(p, DATA_EDIT_DATA), 0);
    read_data_file f = read_data_file_at(p.data_name);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.labels[0].size(), 1u);
    // Tag 50 holds three Young's moduli, three Poisson's ratios and the shear modulus; tag 60
    // three expansion coefficients, the temperature difference and a fifth float, 0 for a new
    // chunk. In tag 70 the field three Tabs after the first is the second float, so the tab order
    // is not the storage order.
    EXPECT_EQ(f.labels[0][0],
              (read_label{"Polyethylene",
                          {chunk_of(50, {2e11f, 1e11f, 1e11f, 0.3f, 0.25f, 0.25f, 5e10f}),
                           chunk_of(60, {1.2e-5f, 1.3e-5f, 1.4e-5f, 50, 0}),
                           chunk_of(70, {0, -9810, 0, 0, 0, 0})}}));
    ASSERT_EQ(f.labels[1].size(), 1u);
    // Fixing an edge writes a chunk of zeros for each direction. The zeros are data: the presence
    // of the chunk is what records the support.
    EXPECT_EQ(f.labels[1][0],
              (read_label{"Core", {chunk_of(150, {0, 0, 0}), chunk_of(151, {0, 0, 0})}}));
}
