// The calculator's files: the results header and size, a body that already
// holds derivatives, the data files and their labels, damaged models, short
// memory and failed writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "lib/bigstore.h"
#include "lib/stream.h"
#include "platform/conv_memory.h"
#include "tests/postcalc/calc_fixture.h"
#include "tests/postcalc/calc_run.h"
#include "tests/support/io_fixtures.h"

namespace {

double plane(double x, double y) {
    return 1.0 + 30.0 * x - 20.0 * y;
}

// One problem in its own folder.
struct calc_case {
    calc_dir dir;
    fx_problem p;
    fx_model_info m;
    std::string pbm;
    std::string res() const { return dir.path + "/case.res"; }
    std::string mod() const { return dir.path + "/case.mod"; }
    std::string des() const { return dir.path + "/case.des"; }

    explicit calc_case(fx_problem problem) : p(std::move(problem)), m(fx_build(p)) {
        pbm = fx_write_problem(dir.path, "case", p, m, plane);
    }
};

fx_problem two_labels() {
    fx_problem p = fx_grid(2, 1, 0.01, 3, 0);
    p.labels = {{"a"}, {"b"}};
    p.faces[1].label = 1;
    return p;
}

TEST(CalcFiles, ResultsSignatureAndVersion) {
    struct {
        const char *signature;
        bool accepted;
    } cases[] = {{"KR 300", true},  {"KR 250", true},  {"KR 301", false},
                 {"KR 310", false}, {"KX 300", false}, {"kr 300", false}};
    for (auto &c : cases) {
        calc_case k(two_labels());
        std::vector<uint8_t> res = fx_read(k.res());
        std::memcpy(res.data(), c.signature, 6);
        fx_write(k.res(), res);
        calc_run r = run_postcalc(k.pbm);
        if (c.accepted) {
            EXPECT_EQ(r.fatal, "") << c.signature;
            EXPECT_TRUE(r.rewritten) << c.signature;
        } else {
            EXPECT_EQ(r.fatal, k.res() + ": invalid file format") << c.signature;
            EXPECT_EQ(fx_read(k.res()), res) << c.signature;
        }
    }
}

// A second run finds the derivatives there already and leaves them alone;
// a body of any other size is refused and kept.
TEST(CalcFiles, BodySizeTellsPlainFromRewritten) {
    calc_case k(two_labels());
    ASSERT_TRUE(run_postcalc(k.pbm).rewritten);
    const std::vector<uint8_t> once = fx_read(k.res());
    calc_run again = run_postcalc(k.pbm);
    EXPECT_EQ(again.fatal, "");
    EXPECT_EQ(again.code, NO_ERROR_RAISED);
    EXPECT_FALSE(again.rewritten);
    EXPECT_EQ(fx_read(k.res()), once);

    const std::vector<uint8_t> plain = fx_results_bytes(k.m, plane);
    for (int change : {-4, -1, 1, 4, 8}) {
        std::vector<uint8_t> res = plain;
        if (change < 0)
            res.resize(res.size() + change);
        else
            res.insert(res.end(), change, 0);
        fx_write(k.res(), res);
        calc_run r = run_postcalc(k.pbm);
        EXPECT_EQ(r.fatal, k.res() + ": invalid file format") << change;
        EXPECT_EQ(fx_read(k.res()), res) << change;
    }
    // A value that is not finite was never written by a solver.
    for (float bad : {NAN, INFINITY}) {
        std::vector<uint8_t> res = plain;
        std::memcpy(res.data() + 44 + 8, &bad, 4);
        fx_write(k.res(), res);
        EXPECT_EQ(run_postcalc(k.pbm).fatal, k.res() + ": invalid file format");
    }
}

// Interface nodes write 20 bytes, other edge nodes and interior nodes 12, a
// vertex 4 and 8 per record.
TEST(CalcFiles, RecordSizes) {
    for (int second : {0, 1}) {
        fx_problem p = two_labels();
        p.faces[1].label = second;
        calc_case k(p);
        ASSERT_TRUE(run_postcalc(k.pbm).rewritten);
        size_t expected = 44;
        for (size_t v = 0; v < k.m.vertex_active.size(); v++)
            if (k.m.vertex_active[v]) expected += 4 + 8 * k.m.vertex_records[v];
        for (size_t e = 0; e < k.m.edges.size(); e++)
            expected += k.m.edges[e].nodes.size() * (k.m.edge_interface[e] ? 20 : 12);
        for (int b = 0; b < k.m.block_count; b++) expected += 12 * k.m.block_interior[b].size();
        EXPECT_EQ(fx_read(k.res()).size(), expected);
        const int shared = fx_edge_index(k.m, 1, 4);
        EXPECT_EQ(k.m.edge_interface[shared], second == 1);
    }
}

TEST(CalcFiles, ModelFaults) {
    {  // The only active block has no mesh.
        fx_problem p = fx_grid(1, 1, 0.01, 2, 0);
        p.labels = {{"a"}};
        p.faces[0].meshed = false;
        calc_case k(p);
        EXPECT_EQ(run_postcalc(k.pbm).fatal, k.mod() + ": invalid file format");
    }
    {  // No block has a material.
        fx_problem p = fx_grid(1, 1, 0.01, 2, 0);
        p.labels = {{"a", false}};
        calc_case k(p);
        EXPECT_EQ(run_postcalc(k.pbm).fatal, k.mod() + ": invalid file format");
    }
    {  // Files that are not there.
        calc_case k(two_labels());
        std::filesystem::remove(k.res());
        EXPECT_EQ(run_postcalc(k.pbm).fatal, "Unable to open file " + k.res());
        std::filesystem::remove(k.mod());
        EXPECT_EQ(run_postcalc(k.pbm).fatal, "Unable to open file " + k.mod());
    }
    {  // A model version from the future.
        calc_case k(two_labels());
        std::vector<uint8_t> mod = k.m.bytes;
        std::memcpy(mod.data() + 2, " 301", 4);
        fx_write(k.mod(), mod);
        EXPECT_EQ(run_postcalc(k.pbm).fatal, k.mod() + ": invalid file format");
    }
}

// Damaged mesh sections: every run ends with the model's "invalid file
// format" or computes, and the results are either rewritten whole or left.
TEST(CalcFiles, DamagedMeshSectionsAreRefusedNeverFollowed) {
    calc_case k(two_labels());
    const std::vector<uint8_t> good = k.m.bytes;
    const std::vector<uint8_t> plain = fx_read(k.res());
    // The mesh section: after the block records, up to the labels.
    const size_t records_end =
        64 + 22 * k.m.edges.size() + 18 * k.p.vertices.size() + 14 * size_t(k.m.block_count);
    uint32_t label_offset;
    std::memcpy(&label_offset, good.data() + 20, 4);
    std::mt19937 rng(1234);
    int refused = 0;
    for (int trial = 0; trial < 200; trial++) {
        std::vector<uint8_t> mod = good;
        std::uniform_int_distribution<size_t> at(records_end, label_offset - 1);
        int flips = 1 + trial % 3;
        for (int f = 0; f < flips; f++) {
            size_t i = at(rng);
            mod[i] = trial % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(mod[i] ^ 0x80);
        }
        fx_write(k.mod(), mod);
        fx_write(k.res(), plain);
        calc_run r = run_postcalc(k.pbm);
        ASSERT_EQ(r.code, NO_ERROR_RAISED) << trial;
        if (!r.fatal.empty()) {
            ASSERT_EQ(r.fatal, k.mod() + ": invalid file format") << trial;
            ASSERT_EQ(fx_read(k.res()), plain) << trial;
            refused++;
        } else {
            ASSERT_TRUE(r.rewritten);
        }
    }
    EXPECT_GT(refused, 50);
}

TEST(CalcFiles, BlockLabelsComeFromTheDataFileFirst) {
    fx_problem p = two_labels();
    calc_case k(p);
    const std::string lib = k.dir.path + "/lib.des";
    fx_write(k.pbm, fx_descriptor_bytes(p, "case.mod", "case.des", "lib.des"));
    // The data file makes "a" active and "b" not; the library says the opposite.
    fx_write(k.des(), fx_block_data_bytes({{"a", true}, {"b", false}}));
    fx_write(lib, fx_block_data_bytes({{"a", false}, {"b", true}}));
    auto layout_with = [&](bool a, bool b) {
        fx_problem q = p;
        q.labels[0].material = a;
        q.labels[1].material = b;
        fx_model_info m = fx_build(q);
        fx_write(k.res(), fx_results_bytes(m, plane));
        calc_run r = run_postcalc(k.pbm);
        std::vector<fx_record_node> nodes;
        return r.fatal.empty() && r.rewritten && fx_read_rewritten(fx_read(k.res()), m, &nodes);
    };
    EXPECT_TRUE(layout_with(true, false));
    // Without the data file, the library's records.
    std::filesystem::remove(k.des());
    EXPECT_TRUE(layout_with(false, true));
    // A label the data file has twice: the first record resolves it.
    fx_write(k.des(), fx_block_data_bytes({{"b", true}, {"a", true}, {"b", false}}));
    EXPECT_TRUE(layout_with(true, true));
    // A label found in neither file.
    fx_write(k.des(), fx_block_data_bytes({{"a", true}}));
    fx_write(lib, fx_block_data_bytes({{"B", true}}));
    EXPECT_EQ(run_postcalc(k.pbm).fatal, "Unresolved block label: b");
    // A damaged data file names itself.
    for (const char *signature : {"KD 301", "KX 300", "KD 200"}) {
        fx_write(k.des(), fx_block_data_bytes({{"a", true}, {"b", true}}, signature));
        EXPECT_EQ(run_postcalc(k.pbm).fatal, k.des() + ": invalid file format") << signature;
    }
    std::vector<uint8_t> cut = fx_block_data_bytes({{"a", true}, {"b", true}});
    cut.resize(cut.size() - 3);
    fx_write(k.des(), cut);
    EXPECT_EQ(run_postcalc(k.pbm).fatal, k.des() + ": invalid file format");
}

// More records than the tables hold: out of memory.
TEST(CalcFiles, TableLimits) {
    for (int extra : {0, 1}) {
        fx_problem p = fx_grid(1, 1, 0.01, 2, 0);
        p.labels = {{"a"}};
        while (p.vertices.size() < size_t(4095 + extra)) p.vertices.push_back({1.0, 1.0});
        calc_case k(p);
        calc_run r = run_postcalc(k.pbm);
        if (extra) {
            EXPECT_EQ(r.code, ERR_OUT_OF_MEMORY);
        } else {
            EXPECT_EQ(r.fatal, "");
            EXPECT_TRUE(r.rewritten);
        }
    }
}

// Every allocation failing in turn: the run raises 1 and leaves the results
// as they were, or it gets by and computes them; nothing stays allocated.
TEST(CalcFiles, OutOfMemoryAtEveryAllocation) {
    calc_case k(two_labels());
    const std::vector<uint8_t> plain = fx_read(k.res());
    ASSERT_TRUE(run_postcalc(k.pbm).rewritten);
    const std::vector<uint8_t> rewritten = fx_read(k.res());
    bigstore_reset();
    const uint32_t live = conv_memory_live_blocks();
    int failures = 0;
    for (uint32_t n = 1; n < 10000; n++) {
        fx_write(k.res(), plain);
        conv_memory_fail_nth_allocation(n);
        calc_run r = run_postcalc(k.pbm);
        const bool fired = conv_memory_failure_fired();
        conv_memory_fail_nth_allocation(0);
        bigstore_reset();
        EXPECT_EQ(conv_memory_live_blocks(), live) << n;
        if (!fired) break;
        if (r.code == ERR_OUT_OF_MEMORY) {
            failures++;
            EXPECT_EQ(fx_read(k.res()), plain) << n;
        } else {
            EXPECT_EQ(r.fatal, "") << n;
            EXPECT_EQ(fx_read(k.res()), rewritten) << n;
        }
    }
    EXPECT_GT(failures, 5);
}

// A failed write leaves the solver's results whole and no temporary file.
TEST(CalcFiles, FailedWritesKeepTheSolversResults) {
    install_critical_error_handler();
    for (bool full_disk : {false, true}) {
        calc_dir outer;
        const int result = io_fixtures::run_in_child([&] {
            std::string folder = outer.path + "/disk";
            mkdir(folder.c_str(), 0700);
            if (full_disk && !io_fixtures::mount_small_tmpfs(folder, 256))
                return io_fixtures::CHILD_CANNOT_SET_UP;
            fx_problem p = two_labels();
            fx_model_info m = fx_build(p);
            std::string pbm = fx_write_problem(folder, "case", p, m, plane);
            const std::string res = folder + "/case.res";
            const std::vector<uint8_t> plain = fx_read(res);
            if (full_disk) {
                io_fixtures::fill_disk(folder);
            } else {
                struct rlimit rl = {plain.size() + 16, plain.size() + 16};
                setrlimit(RLIMIT_FSIZE, &rl);
            }
            calc_run r = run_postcalc(pbm);
            const std::string expected = full_disk ? "Error writing file " + res + ": disk full"
                                                   : "IO error while writing file " + res;
            int entries = 0;
            for (auto &e : std::filesystem::directory_iterator(folder)) (void)e, entries++;
            bool ok =
                r.fatal == expected && fx_read(res) == plain && entries == (full_disk ? 5 : 4);
            if (!ok) std::fprintf(stderr, "message '%s', %d files\n", r.fatal.c_str(), entries);
            return ok ? 0 : 1;
        });
        if (full_disk && result == io_fixtures::CHILD_CANNOT_SET_UP) {
            GTEST_SKIP() << "no tmpfs could be mounted here; the file-size limit case ran";
        }
        EXPECT_EQ(result, 0) << (full_disk ? "full disk" : "file-size limit");
    }
}

}  // namespace
