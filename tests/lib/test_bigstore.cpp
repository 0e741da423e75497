// Tests of the large store: its edge cases, a differential run against a plain
// byte array across tier layouts, and its failures (full disk, a truncated file,
// a lost extended block, a missing folder).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/bigstore.h"
#include "lib/error.h"
#include "lib/mem.h"
#include "lib/xms.h"
#include "platform/conv_memory.h"
#include "platform/xms.h"
#include "tests/support/io_fixtures.h"

namespace {

// Names of the entries of a folder, "." and ".." left out.
std::vector<std::string> folder_entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Every test starts from an empty store over a machine with the extended memory
// it asks for, 1 MB of conventional memory, and KARVOTMP naming a fresh folder.
struct BigstoreTest : ::testing::Test {
    std::string tmp;  // the folder KARVOTMP names

    void SetUp() override {
        char templ[] = "/tmp/karvo_bigstore_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        tmp = templ;
        setenv("KARVOTMP", tmp.c_str(), 1);
        bigstore_reset();
        ASSERT_TRUE(conv_memory_set_budget(1 << 20));
    }
    void TearDown() override {
        bigstore_reset();
        xms_test_reset();
        xms_driver_set_budget_kb(XMS_DRIVER_DEFAULT_KB);
        conv_memory_set_budget(CONV_MEMORY_DEFAULT_KB * 1024);
        unsetenv("KARVOTMP");
        for (const auto &n : folder_entries(tmp)) unlink((tmp + "/" + n).c_str());
        rmdir(tmp.c_str());
    }

    // Gives the store an extended block of kb kilobytes (0: no driver).
    static void use_extended_memory(uint32_t kb) {
        xms_test_reset();
        xms_driver_set_budget_kb(kb);
        EXPECT_EQ(bigstore_init_xms(), kb * 1024);
    }

    // Sets the memory part to about bytes: leaves the rest of the largest free
    // block to others.
    static void set_memory_part_to(uint32_t bytes) {
        uint32_t largest = conv_memory_largest_free() + bigstore_state().memory_part;
        ASSERT_GE(largest, bytes);
        bigstore_set_memory_part(0, largest - bytes);
    }

    static std::vector<uint8_t> read_all() {
        std::vector<uint8_t> all(static_cast<size_t>(bigstore_state().end));
        EXPECT_EQ(bigstore_seek(0, 0), 0);
        if (!all.empty()) {
            EXPECT_EQ(bigstore_read(all.data(), static_cast<int32_t>(all.size())),
                      static_cast<int32_t>(all.size()));
        }
        return all;
    }
};

TEST_F(BigstoreTest, SmallRecordsStayStagedUntilASeek) {
    for (uint32_t emb_kb : {64u, 0u}) {  // extended block, then the file
        SCOPED_TRACE(emb_kb);
        bigstore_reset();
        use_extended_memory(emb_kb);
        std::vector<uint8_t> data = pattern(60, emb_kb);
        for (int i = 0; i < 10; i++) EXPECT_EQ(bigstore_write(&data[i * 6], 6), (i + 1) * 6);
        EXPECT_EQ(bigstore_state().write_behind, 60);
        EXPECT_EQ(bigstore_state().slow_writes, 0u);
        EXPECT_TRUE(folder_entries(tmp).empty()) << "nothing reached a slow tier yet";
        EXPECT_EQ(bigstore_tell(), 60);
        ASSERT_EQ(bigstore_seek(0, 0), 0);
        EXPECT_EQ(bigstore_state().write_behind, 0);
        EXPECT_EQ(bigstore_state().slow_writes, 1u);
        for (int i = 0; i < 10; i++) {
            uint8_t rec[6];
            ASSERT_EQ(bigstore_read(rec, 6), 6);
            EXPECT_EQ(0, std::memcmp(rec, &data[i * 6], 6)) << i;
        }
        EXPECT_EQ(bigstore_state().slow_reads, 1u) << "one read-ahead of the whole 60 bytes";
    }
}

TEST_F(BigstoreTest, TemporaryFileFolderAndName) {
    std::string cwd_before(PATH_MAX, '\0');
    ASSERT_NE(getcwd(cwd_before.data(), cwd_before.size()), nullptr);
    cwd_before.resize(std::strlen(cwd_before.c_str()));
    std::string sub = tmp + "/" + std::string(60, 'd');  // longer than DOS allowed: kept
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string here = tmp + "/here";
    ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
    struct {
        const char *what;
        const char *karvotmp;  // NULL: unset
        std::string folder;    // where the file must appear
    } cases[] = {
        {"folder", tmp.c_str(), tmp},
        {"folder with a trailing separator", nullptr, tmp},
        {"a long folder", sub.c_str(), sub},
        {"unset: the current directory", nullptr, here},
        {"empty: the current directory", "", here},
    };
    std::string with_slash = tmp + "/";
    cases[1].karvotmp = with_slash.c_str();
    ASSERT_EQ(chdir(here.c_str()), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bigstore_reset();
        use_extended_memory(0);
        if (c.karvotmp) setenv("KARVOTMP", c.karvotmp, 1);
        else unsetenv("KARVOTMP");
        std::vector<uint8_t> data = pattern(5000, 1);
        bigstore_write(data.data(), 5000);  // no memory tiers: the first write makes the file
        const std::string &path = bigstore_state().temp_path;
        ASSERT_EQ(path.rfind(c.folder + "/$KARVO$.TMP.", 0), 0u) << path;
        EXPECT_EQ(path.find('/', c.folder.size() + 1), std::string::npos) << path;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 5000);
        bigstore_open_temp();
        EXPECT_EQ(bigstore_state().temp_path, path) << "opened once";
        bigstore_exit_handler();
        EXPECT_NE(lstat(path.c_str(), &st), 0) << "removed at exit";
    }
    ASSERT_EQ(chdir(cwd_before.c_str()), 0);
    rmdir(sub.c_str());
    rmdir(here.c_str());
}

TEST_F(BigstoreTest, MissingFolderRaisesTwoAndHoldsNothingLost) {
    use_extended_memory(4);  // 4096 bytes of extended memory, then the file
    setenv("KARVOTMP", (tmp + "/absent").c_str(), 1);
    std::vector<uint8_t> data = pattern(6000, 3);
    EXPECT_EQ(bigstore_write(data.data(), 100), 100);
    EXPECT_EQ(catch_error_code([&] { bigstore_write(data.data() + 100, 5900); }), ERR_IO);
    // The failure says what could not be made, where and why.
    EXPECT_EQ(stream_failure_text(), "Unable to create the temporary file $KARVO$.TMP in " + tmp +
                                         "/absent (KARVOTMP): there is no such folder");
    // The failed write does not count, though its first bytes reached the
    // extended block; the staged bytes before it were written out whole.
    EXPECT_EQ(bigstore_state().end, 100);
    EXPECT_EQ(bigstore_tell(), 100);
    EXPECT_EQ(read_all(), std::vector<uint8_t>(data.begin(), data.begin() + 100));
    // Staged bytes that cannot reach the file are cut off the end.
    ASSERT_EQ(bigstore_seek(4090, 0), 0);
    EXPECT_EQ(bigstore_write(data.data(), 20), 4110);
    EXPECT_EQ(catch_error_code([&] { bigstore_seek(0, 0); }), ERR_IO);
    EXPECT_EQ(bigstore_state().end, 4096);
    std::vector<uint8_t> expect(data.begin(), data.begin() + 100);
    expect.resize(4090, 0);
    expect.insert(expect.end(), data.begin(), data.begin() + 6);
    EXPECT_EQ(read_all(), expect);
}

// A killed run leaves its temporary file behind; the next run removes the
// files of processes that are gone and keeps those of live ones.
TEST_F(BigstoreTest, TemporaryFilesOfKilledRunsAreRemoved) {
    use_extended_memory(0);
    int killed = io_fixtures::run_in_child([&] {
        std::vector<uint8_t> data = pattern(5000, 1);
        bigstore_write(data.data(), 5000);
        raise(SIGKILL);
        return 0;
    });
    ASSERT_EQ(killed, 128 + SIGKILL);
    std::vector<std::string> left = folder_entries(tmp);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("$KARVO$.TMP.", 0), 0u) << left[0];
    // pid 1 is always alive: its file is a live run's and stays.
    io_fixtures::write_file(tmp + "/$KARVO$.TMP.1.abcdef", "live");
    std::vector<uint8_t> data = pattern(5000, 2);
    bigstore_write(data.data(), 5000);
    std::vector<std::string> now = folder_entries(tmp);
    std::sort(now.begin(), now.end());
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], "$KARVO$.TMP.1.abcdef");
    EXPECT_EQ(tmp + "/" + now[1], bigstore_state().temp_path);
}

TEST_F(BigstoreTest, ReadsPastTheEndReadNothing) {
    struct {
        const char *what;
        uint32_t part;    // memory part
        uint32_t emb_kb;  // extended block
    } layouts[] = {{"memory", 4096, 0}, {"extended", 0, 8}, {"file", 0, 0}};
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.what);
        bigstore_reset();
        use_extended_memory(l.emb_kb);
        if (l.part) set_memory_part_to(l.part);
        std::vector<uint8_t> data = pattern(100, 4);
        ASSERT_EQ(bigstore_write(data.data(), 100), 100);
        struct {
            int32_t at, count, result;
        } reads[] = {{95, 10, 0}, {95, 5, 5}, {0, 101, 0}, {0, 100, 100},
                     {100, 1, 0}, {100, 0, 0}, {50, -1, 0}, {120, 1, 0}};
        for (const auto &r : reads) {
            ASSERT_EQ(bigstore_seek(r.at, 0), 0);
            std::vector<uint8_t> buf(128, 0xCD);
            EXPECT_EQ(bigstore_read(buf.data(), r.count), r.result) << r.at << "+" << r.count;
            EXPECT_EQ(bigstore_tell(), r.at + r.result);
            if (r.result == 0) {
                EXPECT_EQ(buf, std::vector<uint8_t>(128, 0xCD)) << "buffer untouched";
            } else {
                EXPECT_EQ(0, std::memcmp(buf.data(), &data[r.at], r.result));
            }
        }
    }
}

TEST_F(BigstoreTest, SeekTargetsAndGaps) {
    use_extended_memory(0);
    std::vector<uint8_t> data = pattern(100, 5);
    ASSERT_EQ(bigstore_write(data.data(), 100), 100);
    struct {
        int32_t offset;
        int origin;
        int result;
        int32_t position;  // afterwards
    } seeks[] = {
        {-1, 0, -1, 100},       {50, 0, 0, 50},         {-60, 1, -1, 50},
        {-50, 1, 0, 0},         {-101, 2, -1, 0},       {-100, 2, 0, 0},
        {10, 2, 0, 110},        {5, 3, -1, 110},        {5, -1, -1, 110},
        {INT32_MAX, 1, -1, 110}, {INT32_MAX, 0, 0, INT32_MAX}, {0, 0, 0, 0},
    };
    for (const auto &s : seeks) {
        EXPECT_EQ(bigstore_seek(s.offset, s.origin), s.result) << s.offset << "," << s.origin;
        EXPECT_EQ(bigstore_tell(), s.position) << s.offset << "," << s.origin;
    }
    // Nothing may grow the stream past 2^31 - 1 bytes.
    ASSERT_EQ(bigstore_seek(INT32_MAX - 2, 0), 0);
    EXPECT_EQ(catch_error_code([&] { bigstore_write(data.data(), 3); }), ERR_IO);
    EXPECT_EQ(bigstore_state().end, 100);
    // Counts of 0 or less write nothing and answer the end.
    EXPECT_EQ(bigstore_write(data.data(), 0), 100);
    EXPECT_EQ(bigstore_write(data.data(), -5), 100);
    // A write past the end: the gap reads as zero bytes.
    ASSERT_EQ(bigstore_seek(10, 2), 0);
    EXPECT_EQ(bigstore_write(data.data(), 5), 115);
    std::vector<uint8_t> expect = data;
    expect.resize(110, 0);
    expect.insert(expect.end(), data.begin(), data.begin() + 5);
    EXPECT_EQ(read_all(), expect);
}

TEST_F(BigstoreTest, SequentialRecordsCostOneSlowTransferPer4096Bytes) {
    use_extended_memory(16);  // 16384 bytes, then the file
    std::vector<uint8_t> data = pattern(100000, 6);
    for (size_t at = 0; at < data.size(); at += 100) bigstore_write(&data[at], 100);
    ASSERT_EQ(bigstore_seek(0, 0), 0);
    EXPECT_EQ(bigstore_state().slow_writes, (100000u + 4095) / 4096);
    EXPECT_EQ(bigstore_state().file_seeks, 1u) << "the file stood where the next write went";
    std::vector<uint8_t> back(100000);
    for (size_t at = 0; at < back.size(); at += 100) ASSERT_EQ(bigstore_read(&back[at], 100), 100);
    EXPECT_EQ(back, data);
    EXPECT_EQ(bigstore_state().slow_reads, (100000u + 4095) / 4096);
    EXPECT_EQ(bigstore_state().file_seeks, 2u);
    // Transfers of 4096 bytes and more bypass the staging buffer.
    uint32_t reads = bigstore_state().slow_reads;
    ASSERT_EQ(bigstore_seek(0, 0), 0);
    ASSERT_EQ(bigstore_read(back.data(), 50000), 50000);
    EXPECT_EQ(bigstore_state().slow_reads, reads + 1);
    EXPECT_EQ(bigstore_state().read_ahead, 0);
}

TEST_F(BigstoreTest, MemoryPartOverAllDataLeavesTheSlowTiersAlone) {
    use_extended_memory(16);
    std::vector<uint8_t> data = pattern(100000, 7);
    for (size_t at = 0; at < data.size(); at += 1000) bigstore_write(&data[at], 1000);
    ASSERT_FALSE(bigstore_state().temp_path.empty());
    bigstore_set_memory_part(0, 0);
    const bigstore_record &s = bigstore_state();
    EXPECT_GE(s.memory_part, 100000u);
    EXPECT_EQ(s.file_bias, 0);
    EXPECT_EQ(s.extended_end, s.memory_part + 16384);
    EXPECT_EQ(conv_memory_largest_free(), 0u) << "leave 0: the part took all there was";
    struct stat st;
    ASSERT_EQ(stat(s.temp_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the file holds nothing of the stream now";
    uint32_t reads = s.slow_reads, seeks = s.file_seeks;
    std::vector<uint8_t> back(100000);
    ASSERT_EQ(bigstore_seek(0, 0), 0);
    for (size_t at = 0; at < back.size(); at += 10) ASSERT_EQ(bigstore_read(&back[at], 10), 10);
    EXPECT_EQ(back, data);
    EXPECT_EQ(s.slow_reads, reads);
    EXPECT_EQ(s.file_seeks, seeks);
}

TEST_F(BigstoreTest, MemoryPartGrowthMovesDataAndKeepsPositions) {
    struct {
        const char *what;
        uint32_t emb_kb;
        uint32_t first, second;  // memory parts set one after the other (0: none)
    } cases[] = {
        {"into the extended block only", 64, 10000, 0},
        {"past the extended block into the file", 16, 30000, 0},
        {"no extended memory", 0, 20000, 0},
        {"twice", 16, 9000, 45000},
        {"not larger: nothing changes", 16, 30000, 20000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bigstore_reset();
        use_extended_memory(c.emb_kb);
        std::vector<uint8_t> data = pattern(120000, 8);
        for (size_t at = 0; at < data.size(); at += 3000) bigstore_write(&data[at], 3000);
        ASSERT_EQ(bigstore_seek(777, 0), 0);
        for (uint32_t part : {c.first, c.second}) {
            if (part == 0) continue;
            uint32_t before = bigstore_state().memory_part;
            set_memory_part_to(part);
            // Parts are whole paragraphs of the arena: within 32 bytes of the request.
            EXPECT_GE(bigstore_state().memory_part, std::max(before, part));
            EXPECT_LE(bigstore_state().memory_part, std::max(before, part) + 32);
            EXPECT_EQ(bigstore_tell(), 777) << "the position is kept";
            EXPECT_EQ(bigstore_state().extended_end,
                      bigstore_state().memory_part + int64_t{c.emb_kb} * 1024);
            EXPECT_EQ(read_all(), data);
            ASSERT_EQ(bigstore_seek(777, 0), 0);
        }
        // The store goes on working in the new layout: overwrite across every tier.
        std::vector<uint8_t> more = pattern(130000, 9);
        ASSERT_EQ(bigstore_seek(0, 0), 0);
        EXPECT_EQ(bigstore_write(more.data(), 130000), 130000);
        EXPECT_EQ(read_all(), more);
    }
}

TEST_F(BigstoreTest, MemoryPartWithReserveAndLeave) {
    use_extended_memory(0);
    std::vector<uint8_t> data = pattern(20000, 10);
    bigstore_write(data.data(), 20000);
    // Leaving more than there is changes nothing.
    bigstore_set_memory_part(0, 0xFFFFFFFFu);
    EXPECT_EQ(bigstore_state().memory_part, 0u);
    EXPECT_EQ(bigstore_state().conventional, nullptr);
    // The reserve is held while the block grows and is free afterwards.
    bigstore_set_memory_part(51200, 0);
    EXPECT_GT(bigstore_state().memory_part, 20000u);
    EXPECT_GE(conv_memory_largest_free(), 51200u);
    void *later = mem_alloc(51200);
    EXPECT_NE(later, nullptr) << "the far heap's room is there for later blocks";
    mem_free(later);
    EXPECT_EQ(read_all(), data);
}

// A run of seeded random writes, reads and seeks against a plain byte array, in
// each layout of the tiers. The memory part, if any, is set in the middle of the
// run (and for the large one grown again later), so data moves while in use.
TEST_F(BigstoreTest, DifferentialAgainstAByteArray) {
    const uint32_t parts[] = {0, 1000, 200000};   // no memory part, small, large
    const uint32_t embs[] = {0, 3, 64};           // no extended memory, small, large (KB)
    const size_t limit = 400000;                  // always past both memory tiers
    int layout = 0;
    for (uint32_t part : parts) {
        for (uint32_t emb_kb : embs) {
            SCOPED_TRACE(::testing::Message() << "part " << part << ", extended " << emb_kb);
            bigstore_reset();
            use_extended_memory(emb_kb);
            std::mt19937 rng(1234 + layout++);
            auto uniform = [&](int64_t lo, int64_t hi) {
                return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
            };
            std::vector<uint8_t> ref;
            int64_t pos = 0;
            const int steps = 3000;
            for (int step = 0; step < steps; step++) {
                if (part != 0 && step == steps / 3) set_memory_part_to(part);
                if (part == 200000 && step == 2 * steps / 3) set_memory_part_to(300000);
                int64_t size = 0;
                switch (uniform(0, 9)) {
                case 0: case 1: case 2: size = uniform(1, 64); break;
                case 3: case 4: size = uniform(65, 4095); break;
                case 5: size = uniform(4096, 20000); break;
                case 6: size = uniform(1, 8192); break;
                default: break;
                }
                int op = uniform(0, 2);
                if (size == 0) op = 2;
                if (op == 0) {  // write
                    if (pos + size > static_cast<int64_t>(limit)) {
                        op = 2;
                    } else {
                        std::vector<uint8_t> data(static_cast<size_t>(size));
                        for (auto &b : data) b = static_cast<uint8_t>(rng());
                        int32_t end = bigstore_write(data.data(), static_cast<int32_t>(size));
                        if (static_cast<int64_t>(ref.size()) < pos + size) {
                            ref.resize(static_cast<size_t>(pos + size), 0);
                        }
                        std::copy(data.begin(), data.end(), ref.begin() + pos);
                        pos += size;
                        ASSERT_EQ(end, static_cast<int32_t>(ref.size())) << "step " << step;
                    }
                } else if (op == 1) {  // read
                    std::vector<uint8_t> buf(static_cast<size_t>(size), 0xCD);
                    int32_t got = bigstore_read(buf.data(), static_cast<int32_t>(size));
                    if (pos + size > static_cast<int64_t>(ref.size())) {
                        ASSERT_EQ(got, 0) << "step " << step;
                        ASSERT_EQ(buf, std::vector<uint8_t>(buf.size(), 0xCD)) << "step " << step;
                    } else {
                        ASSERT_EQ(got, size) << "step " << step;
                        ASSERT_TRUE(std::equal(buf.begin(), buf.end(), ref.begin() + pos))
                            << "step " << step;
                        pos += size;
                    }
                }
                if (op == 2) {  // seek
                    int origin = static_cast<int>(uniform(0, 6));
                    origin = origin >= 3 ? (origin == 6 ? 3 : 2) : origin;  // mostly to the end
                    int64_t n = static_cast<int64_t>(ref.size());
                    int64_t offset = origin == 2 && uniform(0, 1) ? 0 : uniform(-n - 10, n + 10);
                    int64_t base = origin == 0 ? 0 : origin == 1 ? pos : n;
                    int64_t target = base + offset;
                    bool ok = origin <= 2 && target >= 0 && target <= static_cast<int64_t>(limit);
                    if (origin <= 2 && target > static_cast<int64_t>(limit)) continue;
                    int r = bigstore_seek(static_cast<int32_t>(offset), origin);
                    ASSERT_EQ(r, ok ? 0 : -1) << "step " << step;
                    if (ok) pos = target;
                }
                ASSERT_EQ(bigstore_tell(), pos) << "step " << step;
                const bigstore_record &s = bigstore_state();
                ASSERT_TRUE(s.read_ahead == 0 || s.write_behind == 0) << "step " << step;
            }
            EXPECT_GT(ref.size(), 200000u + 65536u) << "the run reached the file";
            EXPECT_EQ(read_all(), ref);
        }
    }
}

// A write that meets a full disk raises 2, and the store then holds exactly what
// its tiers hold: its end is cut back, and everything up to it reads back right.
// The disk is a 64 KB tmpfs in a mount namespace of a child process (as root), and
// the file-size limit of a child process.
TEST_F(BigstoreTest, FullDiskRaisesTwoAndKeepsTheStoreConsistent) {
    enum { BY_FILE_SIZE_LIMIT, BY_FULL_TMPFS };
    const int cannot_mount = 77;  // exit code of a child that could not make its disk
    const int32_t records[] = {6, 1000, 5000, 70001};  // staged, staged odd, direct, large
    bool skipped_tmpfs = false;
    ASSERT_EQ(mkdir((tmp + "/full").c_str(), 0700), 0);  // where each child mounts its disk
    for (int how : {BY_FILE_SIZE_LIMIT, BY_FULL_TMPFS}) {
        for (int32_t record : records) {
            SCOPED_TRACE(::testing::Message() << (how == BY_FULL_TMPFS ? "tmpfs" : "rlimit")
                                              << ", records of " << record);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::string folder = tmp;
                if (how == BY_FULL_TMPFS) {
                    folder = tmp + "/full";
                    if (unshare(CLONE_NEWNS) != 0 ||
                        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                        (std::perror("making the full disk"), _exit(cannot_mount));
                    setenv("KARVOTMP", folder.c_str(), 1);
                } else {
                    signal(SIGXFSZ, SIG_IGN);
                    struct rlimit rl = {50000, 50000};
                    setrlimit(RLIMIT_FSIZE, &rl);
                }
                bigstore_reset();
                use_extended_memory(8);
                std::vector<uint8_t> data = pattern(200000, 11);
                size_t written = 0;
                int code = catch_error_code([&] {
                    while (written + record <= data.size()) {
                        bigstore_write(&data[written], record);
                        written += record;
                    }
                });
                const bigstore_record &s = bigstore_state();
                struct stat st;
                stat(s.temp_path.c_str(), &st);
                // The end before the failed write was what had been written; the
                // end after it is cut to the extended block plus the file.
                int64_t held = 8192 + static_cast<int64_t>(st.st_size);
                bool ok = code == ERR_IO && st.st_size <= 65536 &&
                          s.end == std::min<int64_t>(static_cast<int64_t>(written), held) &&
                          bigstore_tell() == s.end && s.write_behind == 0;
                std::vector<uint8_t> back = read_all();
                ok = ok && std::equal(back.begin(), back.end(), data.begin());
                // The store goes on: rewriting the start works.
                int32_t cut = s.end;
                bigstore_seek(0, 0);
                bigstore_write(data.data(), 100);
                back = read_all();
                ok = ok && s.end == std::max(cut, 100) &&
                     std::equal(back.begin(), back.end(), data.begin());
                if (!ok) {
                    std::fprintf(stderr, "code %d end %d file %ld written %zu\n", code, s.end,
                                 static_cast<long>(st.st_size), written);
                }
                bigstore_exit_handler();
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            if (how == BY_FULL_TMPFS && WEXITSTATUS(status) == cannot_mount) {
                skipped_tmpfs = true;
                break;
            }
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    rmdir((tmp + "/full").c_str());
    if (skipped_tmpfs) GTEST_SKIP() << "no tmpfs could be mounted (not root?); rlimit cases ran";
}

TEST_F(BigstoreTest, TemporaryFileRemovedAfterARaiseWithNoFrame) {
    EXPECT_EXIT(
        {
            bigstore_reset();
            use_extended_memory(0);
            std::vector<uint8_t> data = pattern(10000, 12);
            bigstore_write(data.data(), 10000);
            if (folder_entries(tmp).size() != 1) std::_Exit(5);
            raise_error_code(ERR_IO);
        },
        ::testing::ExitedWithCode(1), "Fatal i/o error");
    EXPECT_TRUE(folder_entries(tmp).empty());
}

TEST_F(BigstoreTest, FailedFileReadLeavesTheStoreAsItWas) {
    use_extended_memory(0);
    std::vector<uint8_t> data = pattern(20000, 13);
    bigstore_write(data.data(), 20000);
    ASSERT_EQ(bigstore_seek(1000, 0), 0);
    ASSERT_EQ(truncate(bigstore_state().temp_path.c_str(), 10000), 0);  // lost behind our back
    for (int32_t count : {100, 10000}) {  // through the staging buffer, then directly
        std::vector<uint8_t> buf(10000, 0xCD);
        ASSERT_EQ(bigstore_seek(9000, 0), 0);
        EXPECT_EQ(catch_error_code([&] { bigstore_read(buf.data(), count); }), ERR_IO) << count;
        EXPECT_EQ(bigstore_tell(), 9000) << count;
        EXPECT_EQ(bigstore_state().end, 20000) << count;
        EXPECT_EQ(bigstore_state().read_ahead, 0) << count;
    }
    std::vector<uint8_t> start(9000);
    ASSERT_EQ(bigstore_seek(0, 0), 0);
    ASSERT_EQ(bigstore_read(start.data(), 9000), 9000);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), data.begin()));
}

TEST_F(BigstoreTest, FailedExtendedMoveIsAnErrorNeverGarbage) {
    use_extended_memory(16);
    std::vector<uint8_t> data = pattern(10000, 14);
    bigstore_write(data.data(), 10000);
    ASSERT_EQ(bigstore_seek(0, 0), 0);
    xms_driver_set_budget_kb(16);  // the machine lost the block: every move fails
    std::vector<uint8_t> buf(5000, 0xCD);
    EXPECT_EQ(catch_error_code([&] { bigstore_read(buf.data(), 5000); }), ERR_IO);
    EXPECT_EQ(buf, std::vector<uint8_t>(5000, 0xCD));
    EXPECT_EQ(catch_error_code([&] { bigstore_read(buf.data(), 10); }), ERR_IO);
    EXPECT_EQ(bigstore_tell(), 0);
    ASSERT_EQ(bigstore_seek(3000, 0), 0);
    EXPECT_EQ(catch_error_code([&] { bigstore_write(data.data(), 5000); }), ERR_IO);
    EXPECT_EQ(bigstore_state().end, 3000) << "cut back to before the failed move";
}

}  // namespace
