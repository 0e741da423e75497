// The problem descriptor file: reading, writing, names, versions, failures.
#include "problem/descriptor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "fixture.h"
#include "lib/error.h"
#include "lib/settings.h"

namespace {

// The problem is given the address of the hooks, so p is declared after them and is destroyed
// first.
struct descriptor_test : ::testing::Test {
    fixture_dir dir;
    fixture_hooks hooks;
    problem_state p;

    void SetUp() override { problem_init(p, &hooks.hooks); }
    void TearDown() override { problem_close_streams(p); }

    // Reads the file at name into p, returning the result or the raised code + 100.
    int read(const std::string &name) {
        // Three outcomes fold into one number: 0 for a file that was read, -1 for one that cannot
        // be opened, and 100 plus the code for a raised error. Code 3 thus comes back as 103 and
        // cannot be taken for a returned value.
        p.path = dir.file(name);
        int result = 0;
        int code = catch_error_code([&] { result = read_problem_file(p); });
        return code == NO_ERROR_RAISED ? result : 100 + code;
    }
};

// The leading 18 counts the tag word and the four floats, 2 + 16, but not itself, so the whole
// record takes 20 bytes in the file.
std::vector<uint8_t> time_record(float a, float b, float c, float d) {
    fixture_bytes r;
    r.i16(18).i16(0).f32(a).f32(b).f32(c).f32(d);
    return r.b;
}

}  // namespace

TEST_F(descriptor_test, HandMadeFileReadsBackItsFields) {
    // The file is given as raw numbers instead of being saved by write_problem_file, so a mistake
    // shared by writer and reader cannot cancel itself out.
    fixture_descriptor d;
    d.time_stamp = 1700000000;
    d.type = 3;
    d.problem_class = 1;
    d.precision = 2;
    d.flags = 3;
    d.unit = 2;
    // Twenty different values, so a field read from a shifted offset shows up at once.
    for (int i = 0; i < 20; i++) d.reserved[i] = uint8_t(i + 1);
    d.model = "coax.mod";
    d.data = "sub/coax.dht";
    d.library = "/elsewhere/lib.dht";
    fixture_bytes rec;
    // Size 6 is the tag word 7 plus four bytes of content. The reader must step over exactly that
    // much to land on the time record behind it.
    rec.i16(6).i16(7).i32(0x55555555);  // an unknown tag is skipped
    rec.raw(time_record(0.5f, 2.0f, 10.0f, 100.0f)).i16(0);
    d.records = rec.b;
    fixture_write(dir.file("p.pbm"), d.bytes());

    ASSERT_EQ(read("p.pbm"), 0);
    EXPECT_EQ(std::memcmp(p.header.signature, "KP 300", 6), 0);
    EXPECT_EQ(p.header.time_stamp, 1700000000);
    EXPECT_EQ(p.header.type, PROBLEM_HEAT_DYNAMICS);
    EXPECT_EQ(p.header.problem_class, PROBLEM_AXISYMMETRIC);
    EXPECT_EQ(p.header.precision, PRECISION_HIGH);
    EXPECT_EQ(p.header.flags, PROBLEM_PLANE_STRAIN | PROBLEM_NONLINEAR);
    EXPECT_EQ(p.header.length_unit, UNIT_CENTIMETERS);
    for (int i = 0; i < 20; i++) EXPECT_EQ(p.header.reserved[i], i + 1);
    EXPECT_EQ(p.model_name, dir.file("coax.mod"));
    EXPECT_EQ(p.data_name, dir.file("sub/coax.dht"));  // relative names: from the descriptor's folder
    EXPECT_EQ(p.library_name, "/elsewhere/lib.dht");
    EXPECT_EQ(p.times.calc_step, 0.5f);
    EXPECT_EQ(p.times.output_step, 2.0f);
    EXPECT_EQ(p.times.start_output, 10.0f);
    EXPECT_EQ(p.times.finish, 100.0f);
    EXPECT_EQ(p.changed, 0);
}

TEST_F(descriptor_test, VersionsAndSignatures) {
    // The last version digit is compared by order, not for equality: "KP 301" is newer than 300
    // and refused by both readers, while byte 0x01 lies below '0' and passes both.
    struct row {
        const char *signature;
        int shell;  // read_problem_file: 0, or 100 + raised code
        int other;  // read_problem_descriptor likewise
    } rows[] = {
        // SHELL wants bytes 2 and 3 to be " 3": an older major version such as
        // " 299" or " 200" is refused by it and accepted by the other readers.
        {"KP 300", 0, 0},   {"KP 299", 103, 0},   {"KP 301", 103, 103}, {"KP 400", 103, 103},
        {"KP 200", 103, 0}, {"KD 300", 103, 103}, {"kp 300", 103, 103}, {"KP 30\x01", 0, 0},
    };
    for (const row &r : rows) {
        fixture_descriptor d;
        d.signature = r.signature;
        fixture_write(dir.file("v.pbm"), d.bytes());
        EXPECT_EQ(read("v.pbm"), r.shell) << r.signature;
        problem_descriptor other;
        int result = 0;
        int code = catch_error_code(
            [&] { result = read_problem_descriptor(dir.file("v.pbm").c_str(), other); });
        EXPECT_EQ(code == NO_ERROR_RAISED ? result : 100 + code, r.other) << r.signature;
    }
    // A missing file is an ordinary -1 from both readers. Nothing is raised, or the result here
    // would be 100 or more.
    EXPECT_EQ(read("missing.pbm"), -1);
    problem_descriptor other;
    EXPECT_EQ(read_problem_descriptor(dir.file("missing.pbm").c_str(), other), -1);
}

TEST_F(descriptor_test, OtherReadersCompleteNamesAndIgnoreRecords) {
    fixture_descriptor d;
    d.signature = "KP 200";
    d.model = "m.mod";
    d.data = "/abs/d.des";
    // The word 5 announces five bytes that do not follow, which read_problem_file would refuse
    // with 103.
    d.records = {0x05, 0x00};  // a damaged record list is not their business
    fixture_write(dir.file("o.pbm"), d.bytes());
    problem_descriptor other;
    ASSERT_EQ(read_problem_descriptor(dir.file("o.pbm").c_str(), other), 0);
    EXPECT_EQ(other.model_name, dir.file("m.mod"));
    EXPECT_EQ(other.data_name, "/abs/d.des");
    // An empty name stays empty. Completing it would turn it into the name of the folder.
    EXPECT_EQ(other.library_name, "");
}

TEST_F(descriptor_test, DamagedFilesAreInvalidAndLeaveTheProblemAlone) {
    // Starts from a valid descriptor and applies one change, so each row can be refused only for
    // the fault it names. The model name differs from the one already in p, which shows whether a
    // refused read stored anything.
    auto with = [](auto change) {
        fixture_descriptor d;
        d.model = "keep.mod";
        change(d);
        return d.bytes();
    };
    // Size 1 is too small for the two-byte tag. Size 18 with three bytes behind it runs past the
    // end. An empty record list ends the file right after the names, without even the word 0.
    // Sixty-four characters fill the name field and leave no NUL.
    struct row {
        const char *what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"type 5", with([](fixture_descriptor &d) { d.type = 5; })},
        {"type -1", with([](fixture_descriptor &d) { d.type = -1; })},
        {"class 2", with([](fixture_descriptor &d) { d.problem_class = 2; })},
        {"precision 3", with([](fixture_descriptor &d) { d.precision = 3; })},
        {"unit 4", with([](fixture_descriptor &d) { d.unit = 4; })},
        {"record size 1", with([](fixture_descriptor &d) { d.records = {1, 0, 0, 0, 0, 0}; })},
        {"record past the end", with([](fixture_descriptor &d) { d.records = {18, 0, 0, 0, 1}; })},
        {"no terminating word", with([](fixture_descriptor &d) { d.records = {}; })},
        {"name without NUL", with([](fixture_descriptor &d) { d.model = std::string(64, 'x'); })},
    };
    for (const row &r : rows) {
        // Start afresh for each row, so that nothing carries over from the one before.
        problem_init(p, &hooks.hooks);
        p.model_name = "/before.mod";
        fixture_write(dir.file("bad.pbm"), r.bytes);
        EXPECT_EQ(read("bad.pbm"), 103) << r.what;
        // The reader may store names only after the whole file has passed its checks; some of
        // these faults lie in the records, behind the names.
        EXPECT_EQ(p.model_name, "/before.mod") << r.what;
    }
    // A negative size ends the list like 0.
    fixture_write(dir.file("neg.pbm"), with([](fixture_descriptor &d) { d.records = {0xFE, 0xFF}; }));
    // The bytes FE FF are the little-endian word -2.
    EXPECT_EQ(read("neg.pbm"), 0);
    // Every cut of a valid file is invalid.
    fixture_descriptor d;
    // The time record makes the file 232 + 20 + 2 = 254 bytes long, so the cuts also fall inside
    // the record and inside the final word.
    d.type = 3;
    d.records = time_record(1, 2, 3, 4);
    d.records.push_back(0);
    d.records.push_back(0);
    std::vector<uint8_t> whole = d.bytes();
    // Cut 0 is an empty file: it exists, so it raises invalid data and does not return -1. Cut 252
    // keeps the whole time record and loses only the terminating word, and is refused as well.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        fixture_write(dir.file("cut.pbm"), std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(read("cut.pbm"), 103) << cut;
    }
}

TEST_F(descriptor_test, ShortTimeRecordKeepsDefaultsAndLongOneIsSkipped) {
    fixture_descriptor d;
    d.type = 3;
    fixture_bytes rec;
    // Size 10 is the tag plus two floats, 2 + 8; size 30 below is 2 + 16 + 12.
    rec.i16(10).i16(0).f32(7).f32(8);                     // only two floats
    rec.i16(30).i16(0).f32(1).f32(2).f32(3).f32(4).zeros(12);  // 12 bytes beyond the four
    rec.i16(0);
    d.records = rec.b;
    fixture_write(dir.file("t.pbm"), d.bytes());
    ASSERT_EQ(read("t.pbm"), 0);
    EXPECT_EQ(p.times.calc_step, 1.0f);  // the second record wins
    EXPECT_EQ(p.times.finish, 4.0f);
    // The short record alone, byte by byte: size 10, tag 0, then 00 00 40 40 for 3.0 and 00 00 00
    // 41 for 8.0, then the word 0.
    d.records = {10, 0, 0, 0, 0, 0, 0x40, 0x40, 0, 0, 0, 0x41, 0, 0};
    fixture_write(dir.file("t.pbm"), d.bytes());
    ASSERT_EQ(read("t.pbm"), 0);
    EXPECT_EQ(p.times.calc_step, 3.0f);
    EXPECT_EQ(p.times.output_step, 8.0f);
    // The read before left 3 and 4 in these two fields of the same p, so each read has to put the
    // defaults back before it applies the records.
    EXPECT_EQ(p.times.start_output, 0.0f);  // defaults
    EXPECT_EQ(p.times.finish, 1.0f);
}

TEST_F(descriptor_test, WritesBareNamesForItsFolderAndRoundTripsByteForByte) {
    p.path = dir.file("w.pbm");
    p.header.type = PROBLEM_MAGNETOSTATICS;
    p.header.length_unit = UNIT_MILLIMETERS;
    p.header.reserved[3] = 9;
    p.model_name = dir.file("w.mod");
    // A file in a subfolder keeps the part of its path below the descriptor's folder, while the
    // library outside that folder is stored whole.
    p.data_name = dir.file("sub/w.dms");
    p.library_name = "/usr/share/lib.dms";
    // A negative value marks a change that was not made by the user; the write clears it but does
    // not renew the time stamp, as it does for 1.
    p.changed = -1;
    p.header.time_stamp = 42;
    ASSERT_EQ(write_problem_file(p, 0), 0);
    EXPECT_EQ(p.changed, 0);
    EXPECT_EQ(p.header.time_stamp, 42);  // a change by the scan only keeps the time stamp
    EXPECT_EQ(p.model_name, dir.file("w.mod"));  // full again in memory

    // The expected file is built apart from the writer, with raw numbers for the type and unit
    // constants used above.
    fixture_descriptor d;
    d.time_stamp = 42;
    d.type = 1;
    d.unit = 1;
    d.reserved[3] = 9;
    d.model = "w.mod";
    d.data = "sub/w.dms";
    d.library = "/usr/share/lib.dms";
    std::vector<uint8_t> first = fixture_read(dir.file("w.pbm"));
    EXPECT_EQ(first, d.bytes());
    // 40 bytes of header, three name fields of 64 and the final word: 40 + 192 + 2 = 234. No time
    // record is written for this problem type.
    EXPECT_EQ(first.size(), 234u);  // ends right after the names with the word 0

    // A second problem reads the file and saves it untouched. Its changed flag is 0, so the stamp
    // 42 survives and the bytes can be compared whole.
    problem_state again;
    problem_init(again, &hooks.hooks);
    again.path = p.path;
    ASSERT_EQ(read_problem_file(again), 0);
    EXPECT_EQ(again.data_name, dir.file("sub/w.dms"));
    ASSERT_EQ(write_problem_file(again, 0), 0);
    EXPECT_EQ(fixture_read(dir.file("w.pbm")), first);
}

TEST_F(descriptor_test, HeatDynamicsEndsWithTheTimeRecord) {
    p.path = dir.file("h.pbm");
    p.header.type = PROBLEM_HEAT_DYNAMICS;
    // Powers of two are exact as floats, so the bytes can be compared without any rounding.
    p.times = {0.25f, 0.5f, 1.0f, 8.0f};
    ASSERT_EQ(write_problem_file(p, 0), 0);
    std::vector<uint8_t> bytes = fixture_read(dir.file("h.pbm"));
    // The records start at 232, behind the 40 header bytes and three names of 64.
    std::vector<uint8_t> tail(bytes.begin() + 232, bytes.end());
    std::vector<uint8_t> expected = time_record(0.25f, 0.5f, 1.0f, 8.0f);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(tail, expected);
}

TEST_F(descriptor_test, UserChangeRenewsTheTimeStamp) {
    p.path = dir.file("s.pbm");
    p.header.time_stamp = 5;
    p.changed = 1;
    // Taken before the write, so the comparison holds even if the clock moves on to the next
    // second in between.
    int32_t before = int32_t(std::time(nullptr));
    ASSERT_EQ(write_problem_file(p, 0), 0);
    EXPECT_GE(p.header.time_stamp, before);
    EXPECT_EQ(p.changed, 0);
}

TEST_F(descriptor_test, NameTooLongForItsFieldIsRefusedAndNothingWritten) {
    p.path = dir.file("n.pbm");
    // Three recognizable bytes stand in for the old file; opening it for writing before the names
    // are checked would lose them.
    fixture_write(p.path, {1, 2, 3});
    p.changed = 1;
    p.header.time_stamp = 77;
    p.model_name = "/" + std::string(63, 'm');  // 64 characters: no room for the NUL
    EXPECT_EQ(write_problem_file(p, 0), -1);
    EXPECT_NE(hooks.last().find("too long"), std::string::npos);
    EXPECT_EQ(fixture_read(p.path), (std::vector<uint8_t>{1, 2, 3}));
    // With changed at 1 a successful write would renew the stamp, so both fields show that the
    // refusal came before the state was touched.
    EXPECT_EQ(p.changed, 1);
    EXPECT_EQ(p.header.time_stamp, 77);
    // One slash and 62 letters make 63 characters, which with the NUL fill the 64-byte field
    // exactly.
    p.model_name = "/" + std::string(62, 'm');  // 63 fit
    EXPECT_EQ(write_problem_file(p, 0), 0);
}

TEST_F(descriptor_test, FailedWritesLeaveTheOldFileWhole) {
    p.path = dir.file("f.pbm");
    fixture_write(p.path, {9, 9, 9});
    p.changed = 1;
    // A file size limit below the descriptor's length makes the write fail.
    install_critical_error_handler();
    // Writing past RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default. Only where the
    // signal is caught or ignored does the write return an error.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit goes down, so it can be raised again without privileges. 100 bytes is
    // less than the 234 of the shortest descriptor.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    int result = write_problem_file(p, 0);
    // The limit holds for the whole process, so it is restored before any check can report or
    // return.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(hooks.last(), "!I/O error");
    EXPECT_EQ(fixture_read(p.path), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(p.changed, 1);

    p.path = dir.file("no-such-folder/f.pbm");
    EXPECT_EQ(write_problem_file(p, 0), -1);
    EXPECT_EQ(hooks.last(), "!Unable to open file " + p.path + ": the folder " +
                                dir.file("no-such-folder") + " does not exist");
}

// Save As under a name that cannot be written renames nothing: the path, the
// changed flag and the time stamp stay, and the message says why.
TEST_F(descriptor_test, FailedSaveAsKeepsTheNameAndTheState) {
    p.path = dir.file("a.pbm");
    p.model_name = dir.file("a.mod");
    p.changed = 1;
    p.header.time_stamp = 1234;
    // The hook answers 0, the user accepting, and supplies file_name as the chosen name; -1 would
    // mean a cancelled dialog.
    hooks.file_answer = 0;
    hooks.file_name = dir.file("no-such-folder/b.pbm");
    EXPECT_EQ(write_problem_file(p, 1), -1);
    EXPECT_EQ(p.path, dir.file("a.pbm"));
    EXPECT_EQ(p.changed, 1);
    EXPECT_EQ(p.header.time_stamp, 1234);
    EXPECT_EQ(hooks.last(), "!Unable to open file " + dir.file("no-such-folder/b.pbm") +
                                ": the folder " + dir.file("no-such-folder") + " does not exist");
    // A model name that no longer fits its field under the new name (stored
    // whole, no longer relative) fails alike.
    p.model_name = dir.file(std::string(60, 'm') + ".mod");
    // The folder must exist here, otherwise the save would fail on the missing folder and never
    // show the message about the name.
    mkdir(dir.file("sub").c_str(), 0755);
    hooks.file_name = dir.file("sub/b.pbm");
    EXPECT_EQ(write_problem_file(p, 1), -1);
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // message begins and leaves the rest open.
    EXPECT_EQ(hooks.last().rfind("!File name too long", 0), 0u) << hooks.last();
    EXPECT_EQ(p.path, dir.file("a.pbm"));
    EXPECT_EQ(p.changed, 1);
}

TEST_F(descriptor_test, SaveAsAsksAndDefaultsRefuse) {
    // Without hooks nothing is asked and nothing is created.
    problem_state bare;
    problem_init(bare, nullptr);
    EXPECT_EQ(write_problem_file(bare, 1), -1);

    p.path = dir.file("a.pbm");
    p.model_name = dir.file("a.mod");
    // The user cancels: the save returns -1 and does not fall back to writing under the present
    // name.
    hooks.file_answer = -1;
    EXPECT_EQ(write_problem_file(p, 1), -1);
    EXPECT_FALSE(fixture_exists(p.path));
    EXPECT_EQ(hooks.file_patterns.back(), "*.pbm");

    hooks.file_answer = 0;
    hooks.file_name = dir.file("b.pbm");
    ASSERT_EQ(write_problem_file(p, 1), 0);
    EXPECT_EQ(p.path, dir.file("b.pbm"));
    EXPECT_TRUE(fixture_exists(dir.file("b.pbm")));
    EXPECT_EQ(p.changed, 0);

    // Save As under its own name writes it.
    std::remove(dir.file("b.pbm").c_str());
    // The file was removed first, so its presence afterwards proves a new write. The hook still
    // answers b.pbm, which is now the problem's own path.
    EXPECT_EQ(write_problem_file(p, 1), 0);
    EXPECT_TRUE(fixture_exists(dir.file("b.pbm")));
}

TEST_F(descriptor_test, SettingsKeysAreWrittenRelativeToTheCurrentFolder) {
    // The current folder belongs to the whole process and a failed ASSERT leaves the function at
    // once. Results are therefore kept in variables and checked only after the old folder is back.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ini_reset();
    p.path = dir.file("sub/q.pbm");
    int result = save_ini_settings(p, "l");
    std::vector<uint8_t> ini = fixture_read(dir.file("karvo.ini"));
    // A path outside the current folder cannot be shortened and is written whole. The first ini
    // contents were read before this, since the second save goes to the same file.
    p.path = "/elsewhere/r.pbm";
    int again = save_ini_settings(p, "");
    std::vector<uint8_t> ini2 = fixture_read(dir.file("karvo.ini"));
    ini_reset();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(again, 0);
    std::string text(ini.begin(), ini.end()), text2(ini2.begin(), ini2.end());
    EXPECT_NE(text.find("Problem=sub/q.pbm"), std::string::npos) << text;
    EXPECT_NE(text.find("ColorTable=l"), std::string::npos) << text;
    EXPECT_NE(text2.find("Problem=/elsewhere/r.pbm"), std::string::npos) << text2;
    EXPECT_NE(text2.find("ColorTable="), std::string::npos) << text2;
}

TEST_F(descriptor_test, DescriptorNamedRelativeToTheCurrentFolderStillGetsBareNames) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The descriptor has a relative name and the model a full one, so the writer must resolve the
    // current folder to see that both lie in the same place.
    p.path = "rel.pbm";
    p.model_name = dir.file("rel.mod");
    int written = write_problem_file(p, 0);
    // Reading asks nothing, so a problem without hooks will do.
    problem_state q;
    problem_init(q, nullptr);
    q.path = "rel.pbm";
    int read = read_problem_file(q);
    ASSERT_EQ(chdir(old), 0);
    ASSERT_EQ(written, 0);
    ASSERT_EQ(read, 0);
    std::vector<uint8_t> bytes = fixture_read(dir.file("rel.pbm"));
    // The model name field starts at byte 40, and the string is taken up to its NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[40])), "rel.mod");
    // The name comes back with its full folder although q.path has none, so it stays valid after
    // the current folder changes.
    EXPECT_EQ(q.model_name, dir.file("rel.mod"));
}
