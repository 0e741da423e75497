// The nonlinearity scan over hand-made model and data files: which record
// decides a label, which sections are read, what a damaged or missing file
// and a lack of memory make of the answer.
#include <gtest/gtest.h>

#include "fixture.h"
#include "lib/error.h"
#include "lib/mem.h"
#include "lib/pool.h"
#include "shell/model_labels.h"
#include "shell/nonlinear_scan.h"

namespace {

constexpr unsigned MATERIAL = 0;
constexpr unsigned CONVECTION = 120;
constexpr unsigned VERTEX_VALUE = 200;
constexpr unsigned NONLINEAR = 0x8000;

fixture_chunk bh_curve() {
    return fixture_curve_chunk(MATERIAL, {{0, 0, 1, 0, 0}, {1, 1, 1, 0, 0}});
}
fixture_chunk linear_material() {
    return fixture_float_chunk(MATERIAL, {1e-9f, 1e-9f});
}
fixture_chunk radiation() {
    return fixture_float_chunk(CONVECTION | NONLINEAR, {300.0f, 10.0f, 1e-8f});
}
fixture_chunk convection() {
    return fixture_float_chunk(CONVECTION, {300.0f, 10.0f, 0.0f});
}

// Label kinds in the model file's flag word.
constexpr unsigned BLOCK = 1, EDGE = 2, VERTEX = 4;

// A problem whose model, data and library files lie in a scratch folder.
struct scan_case {
    fixture_dir dir;
    problem_state p;
    scan_case() {
        problem_init(p, nullptr);
        p.path = dir.file("p.pbm");
    }
    ~scan_case() { problem_close_streams(p); }
    void model(std::vector<std::pair<unsigned, std::string>> labels) {
        fixture_model m;
        m.labels = std::move(labels);
        model_bytes(m.bytes());
    }
    void model_bytes(const std::vector<uint8_t> &bytes) {
        p.model_name = dir.file("p.mod");
        fixture_write(p.model_name, bytes);
    }
    void data(const fixture_data &d) { data_bytes(d.bytes()); }
    void data_bytes(const std::vector<uint8_t> &bytes) {
        p.data_name = dir.file("p.dms");
        fixture_write(p.data_name, bytes);
    }
    void library(const fixture_data &d) {
        p.library_name = dir.file("lib.dms");
        fixture_write(p.library_name, d.bytes());
    }
    // A fresh scan: cached streams closed, so that rewritten files are read.
    bool nonlinear() {
        problem_close_streams(p);
        p.scan_valid = 0;
        update_nonlinear_flag(p);
        EXPECT_EQ(p.scan_valid, 1);
        return p.header.flags & PROBLEM_NONLINEAR;
    }
};

fixture_data data_of(int kind, std::vector<fixture_label> labels, int mask = -1) {
    fixture_data d;
    d.labels[kind] = std::move(labels);
    d.mask = mask;
    return d;
}

}  // namespace

TEST(NonlinearScan, OnlyLabelsTheModelUsesCount) {
    scan_case c;
    c.model({{BLOCK, "Iron"}, {EDGE, "Air"}});
    // A B-H curve on a block label the model does not use, or uses as an
    // edge label only, leaves the problem linear.
    c.data(data_of(0, {{"Air", {bh_curve()}}, {"Iron", {linear_material()}}}));
    EXPECT_FALSE(c.nonlinear());
    c.data(data_of(0, {{"Iron", {bh_curve()}}}));
    EXPECT_TRUE(c.nonlinear());
    // Names match byte for byte.
    c.data(data_of(0, {{"IRON", {bh_curve()}}}));
    EXPECT_FALSE(c.nonlinear());
}

TEST(NonlinearScan, RadiationOnAModelEdgeMakesHeatTransferNonlinear) {
    scan_case c;
    c.model({{EDGE, "Surface"}, {BLOCK, "Body"}});
    fixture_data d;
    d.type = 2;
    d.labels[0] = {{"Body", {linear_material()}}};
    d.labels[1] = {{"Surface", {convection()}}};
    c.data(d);
    EXPECT_FALSE(c.nonlinear());
    d.labels[1] = {{"Surface", {convection(), radiation()}}};
    c.data(d);
    EXPECT_TRUE(c.nonlinear());
}

TEST(NonlinearScan, DataFileDecidesALabelOnlyWhenItsMaskNamesTheKind) {
    scan_case c;
    c.model({{BLOCK, "Core"}});
    c.library(data_of(0, {{"Core", {bh_curve()}}}));
    // Linear in the data file, nonlinear in the library. The data file's
    // block section is read only when its mask has the block bit: then its
    // linear record wins; without the bit the library decides.
    c.data(data_of(0, {{"Core", {linear_material()}}}, 1));
    EXPECT_FALSE(c.nonlinear());
    c.data(data_of(0, {{"Core", {linear_material()}}}, 0));
    EXPECT_TRUE(c.nonlinear());
    // The other kinds' bits do not open the block section.
    c.data(data_of(0, {{"Core", {linear_material()}}}, 6));
    EXPECT_TRUE(c.nonlinear());
}

TEST(NonlinearScan, ALabelOfTwoKindsIsDecidedPerKind) {
    scan_case c;
    c.model({{BLOCK | VERTEX, "Shared"}});
    fixture_data d;
    d.labels[0] = {{"Shared", {linear_material()}}};
    d.labels[2] = {{"Shared", {fixture_float_chunk(VERTEX_VALUE | NONLINEAR, {1})}}};
    c.data(d);
    EXPECT_TRUE(c.nonlinear());
    d.labels[2] = {{"Shared", {fixture_float_chunk(VERTEX_VALUE, {1})}}};
    c.data(d);
    EXPECT_FALSE(c.nonlinear());
}

TEST(NonlinearScan, MissingAndDamagedFilesMakeItLinear) {
    scan_case c;
    c.model({{BLOCK, "Iron"}});
    c.data(data_of(0, {{"Iron", {bh_curve()}}}));
    ASSERT_TRUE(c.nonlinear());

    std::vector<uint8_t> good = fixture_data(data_of(0, {{"Iron", {bh_curve()}}})).bytes();
    struct damage {
        const char *what;
        size_t offset;
        int value;  // 16-bit value written at offset
    } damages[] = {
        {"record length below the name", 34, 3},
        {"record length past the file", 34, 30000},
        {"chunk size past its record", 34 + 2 + 16, 500},
        {"chunk size below its tag", 34 + 2 + 16, 1},
        {"negative block count", 14, -1},
        {"signature", 0, 'X' | 'D' << 8},
        {"newer version", 4, '0' | '1' << 8},
    };
    for (const damage &d : damages) {
        std::vector<uint8_t> bytes = good;
        bytes[d.offset] = uint8_t(d.value & 0xFF);
        bytes[d.offset + 1] = uint8_t((d.value >> 8) & 0xFF);
        c.data_bytes(bytes);
        EXPECT_FALSE(c.nonlinear()) << d.what;
    }
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        c.data_bytes(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        EXPECT_FALSE(c.nonlinear()) << "data cut at " << cut;
    }

    c.data(data_of(0, {{"Iron", {bh_curve()}}}));
    fixture_model m;
    m.labels = {{BLOCK, "Iron"}};
    std::vector<uint8_t> model = m.bytes();
    for (size_t cut : {size_t(0), size_t(10), size_t(63), model.size() - 1}) {
        c.model_bytes(std::vector<uint8_t>(model.begin(), model.begin() + long(cut)));
        EXPECT_FALSE(c.nonlinear()) << "model cut at " << cut;
    }
    std::remove(c.p.model_name.c_str());
    EXPECT_FALSE(c.nonlinear());
    c.model({{BLOCK, "Iron"}});
    std::remove(c.p.data_name.c_str());
    EXPECT_FALSE(c.nonlinear());
}

namespace {
void *failing_chunk() {
    raise_error_code(ERR_OUT_OF_MEMORY);
}
void give_back(void *chunk) {
    mem_free(chunk);
}
const pool_chunk_source no_memory = {failing_chunk, give_back};
}  // namespace

TEST(NonlinearScan, LackOfMemoryMakesItNonlinear) {
    scan_case c;
    c.model({{BLOCK, "Iron"}});
    // The mask says the block section may hold a nonlinear chunk: the model's
    // labels must be listed, and there is no memory for the list.
    c.data(data_of(0, {{"Iron", {linear_material()}}}, 1));
    EXPECT_FALSE(c.nonlinear());
    pool_set_chunk_source(&no_memory);
    bool nonlinear = c.nonlinear();
    pool_set_chunk_source(nullptr);
    EXPECT_TRUE(nonlinear);
}

TEST(NonlinearScan, AFlipByTheScanAloneMarksTheDescriptorMinusOne) {
    scan_case c;
    c.model({{BLOCK, "Iron"}});
    c.data(data_of(0, {{"Iron", {bh_curve()}}}));
    c.p.changed = 0;
    EXPECT_TRUE(c.nonlinear());
    EXPECT_EQ(c.p.changed, -1);
    // A user's change stays a user's change.
    c.data(data_of(0, {{"Iron", {linear_material()}}}));
    c.p.changed = 1;
    EXPECT_FALSE(c.nonlinear());
    EXPECT_EQ(c.p.changed, 1);
    // No flip, no mark; other flag bits are kept.
    c.p.changed = 0;
    c.p.header.flags = PROBLEM_PLANE_STRAIN;
    EXPECT_FALSE(c.nonlinear());
    EXPECT_EQ(c.p.changed, 0);
    EXPECT_EQ(c.p.header.flags, PROBLEM_PLANE_STRAIN);
}

TEST(NonlinearScan, RunsOnceUntilInvalidated) {
    scan_case c;
    c.model({{BLOCK, "Iron"}});
    c.data(data_of(0, {{"Iron", {linear_material()}}}));
    EXPECT_FALSE(c.nonlinear());
    c.data(data_of(0, {{"Iron", {bh_curve()}}}));
    problem_close_streams(c.p);
    update_nonlinear_flag(c.p);  // still valid: nothing read
    EXPECT_FALSE(c.p.header.flags & PROBLEM_NONLINEAR);
    c.p.scan_valid = 0;
    update_nonlinear_flag(c.p);
    EXPECT_TRUE(c.p.header.flags & PROBLEM_NONLINEAR);
}

TEST(ModelLabels, TakenKindByKind) {
    scan_case c;
    c.model({{BLOCK | EDGE, "A"}, {VERTEX, "B"}, {EDGE, "C"}});
    model_label_list list;
    EXPECT_EQ(load_model_labels(c.p, list, MODEL_LABEL_BLOCK | MODEL_LABEL_EDGE), 2);
    EXPECT_EQ(take_model_label(list, "B", MODEL_LABEL_VERTEX), 0);  // not asked for
    EXPECT_EQ(take_model_label(list, "A", MODEL_LABEL_BLOCK), 1);
    EXPECT_EQ(take_model_label(list, "A", MODEL_LABEL_BLOCK), 0);  // taken already
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(take_model_label(list, "a", MODEL_LABEL_EDGE), 0);  // byte for byte
    EXPECT_EQ(take_model_label(list, "A", MODEL_LABEL_EDGE), 1);
    EXPECT_EQ(list.count, 1);  // no kind left: the element is freed
    EXPECT_EQ(take_model_label(list, "C", MODEL_LABEL_EDGE), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(pool_check(list.labels), 0);
    free_model_labels(list);

    // A 16-character name (no terminator in the file) is kept whole.
    c.model({{BLOCK, "ABCDEFGHIJKLMNOP"}});
    problem_close_streams(c.p);
    EXPECT_EQ(load_model_labels(c.p, list, MODEL_LABEL_BLOCK), 1);
    EXPECT_EQ(take_model_label(list, "ABCDEFGHIJKLMNOP", MODEL_LABEL_BLOCK), 1);
    free_model_labels(list);
}

TEST(ModelLabels, ALabelSectionOutsideTheFileIsInvalidData) {
    scan_case c;
    fixture_model m;
    m.labels = {{BLOCK, "A"}};
    fixture_bytes b;
    b.b = m.bytes();
    b.put_i16_at(18, 5);  // five labels where one is
    c.model_bytes(b.b);
    model_label_list list;
    EXPECT_EQ(catch_error_code([&] { load_model_labels(c.p, list, MODEL_LABEL_BLOCK); }),
              ERR_INVALID_DATA);
    free_model_labels(list);
    std::remove(c.p.model_name.c_str());
    problem_close_streams(c.p);
    EXPECT_EQ(catch_error_code([&] { load_model_labels(c.p, list, MODEL_LABEL_BLOCK); }),
              ERR_INVALID_DATA);
    free_model_labels(list);
}
