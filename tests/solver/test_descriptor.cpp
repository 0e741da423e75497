// The solvers' problem descriptor reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "solvers/common/solver_model.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"

namespace {

// Each test writes a descriptor into a temporary folder, has read_problem_descriptor read it, and
// checks either the fatal text or the fields it left in the solver state. An empty text stands for
// a successful read, so acceptance and refusal go through the same helper. The state is shared by
// all reads of one test, so a later read has to overwrite what an earlier one stored.
struct descriptor_fixture : ::testing::Test {
    temp_dir dir{"karvo-descriptor"};
    solver_state s;

    std::string path(const std::string &name) const { return dir.path + "/" + name; }
    std::string read(const std::string &name) {
        return fx_fatal_text([&] { read_problem_descriptor(&s, name.c_str()); });
    }
};

}  // namespace

TEST_F(descriptor_fixture, VersionsNewerThanOursAndOfAnotherGenerationAreRefused) {
    struct version_case {
        const char *signature;
        bool accepted;
    };
    // Exactly one signature passes. The neighbours 299 and 301 are both refused, and so is the
    // right number behind another prefix or behind the same letters in lower case.
    const version_case cases[] = {
        {"KP 300", true},  {"KP 299", false},  {"KP 301", false}, {"KP 310", false},
        {"KP 250", false}, {"KP 400", false}, {"KQ 300", false}, {"kp 300", false},
    };
    for (const version_case &c : cases) {
        fx_descriptor d;
        d.signature = c.signature;
        d.model = "m.mod";
        fx_write(path("p.pbm"), fx_descriptor_bytes(d));
        std::string text = read(path("p.pbm"));
        if (c.accepted)
            EXPECT_EQ(text, "") << c.signature;
        else
            EXPECT_EQ(text, "Problem descriptor file " + path("p.pbm") + " has invalid format")
                << c.signature;
    }
}

TEST_F(descriptor_fixture, ACutDescriptorIsInvalidAtEveryLength) {
    fx_descriptor d;
    d.model = "m.mod";
    std::vector<uint8_t> bytes = fx_descriptor_bytes(d);
    // The three names end at byte 40 + 3 * 64 = 232. The loop therefore runs from an empty file up
    // to 231 bytes, where only the last byte of the third name is lacking.
    for (size_t n = 0; n < 40 + 3 * 64; n++) {
        fx_write(path("cut.pbm"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        EXPECT_EQ(read(path("cut.pbm")),
                  "Problem descriptor file " + path("cut.pbm") + " has invalid format")
            << n;
    }
    // The records after the names are not read: a file that ends with the names is whole.
    fx_write(path("cut.pbm"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 232));
    EXPECT_EQ(read(path("cut.pbm")), "");
}

TEST_F(descriptor_fixture, ANameThatFillsItsWholeFieldIsInvalid) {
    fx_descriptor d;
    // A name field has 64 bytes and must hold the terminator too: 63 characters just fit, 64 leave
    // no room for it.
    d.model = std::string(63, 'm');
    fx_write(path("p.pbm"), fx_descriptor_bytes(d));
    EXPECT_EQ(read(path("p.pbm")), "");
    d.model = std::string(64, 'm');
    fx_write(path("p.pbm"), fx_descriptor_bytes(d));
    EXPECT_EQ(read(path("p.pbm")), "Problem descriptor file " + path("p.pbm") + " has invalid format");
}

TEST_F(descriptor_fixture, NamesAreCompletedWithTheDescriptorsFolderAndKeepTheirCase) {
    ASSERT_EQ(mkdir(path("Case Dir").c_str(), 0700), 0);
    fx_descriptor d;
    d.type = 2;
    d.problem_class = 1;
    d.precision = 2;
    // The three names cover the three ways of completion: a bare name and a name with a subfolder
    // are put behind the descriptor's folder, an absolute path is kept as it is.
    d.model = "Model.MOD";
    d.data = "sub/Data.dht";
    d.library = "/elsewhere/Lib.dht";
    fx_write(path("Case Dir/Heat.pbm"), fx_descriptor_bytes(d));

    // Given without its extension, the descriptor gets ".pbm".
    EXPECT_EQ(read(path("Case Dir/Heat")), "");
    EXPECT_EQ(s.problem.descriptor_path, path("Case Dir/Heat.pbm"));
    EXPECT_EQ(s.problem.type, 2);
    EXPECT_EQ(s.problem.problem_class, 1);
    EXPECT_EQ(s.problem.precision, 2);
    EXPECT_EQ(s.problem.model_path, path("Case Dir/Model.MOD"));
    EXPECT_EQ(s.problem.data_path, path("Case Dir/sub/Data.dht"));
    EXPECT_EQ(s.problem.library_path, "/elsewhere/Lib.dht");

    // An empty library name is the bare folder: no file to read.
    d.library = "";
    fx_write(path("Case Dir/Heat.pbm"), fx_descriptor_bytes(d));
    EXPECT_EQ(read(path("Case Dir/Heat.pbm")), "");
    EXPECT_EQ(s.problem.library_path, path("Case Dir/"));
    EXPECT_FALSE(solver_open_file(s.problem.library_path));
}

TEST_F(descriptor_fixture, AMissingDescriptorOrAFolderCannotBeOpened) {
    EXPECT_EQ(read(path("none")), "Unable to open file " + path("none.pbm"));
    // A folder or a FIFO is named as what it is, and never waited on.
    ASSERT_EQ(mkdir(path("folder.pbm").c_str(), 0700), 0);
    EXPECT_EQ(read(path("folder.pbm")), path("folder.pbm") + " is a folder");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo(path("fifo.pbm").c_str(), 0600), 0);
    EXPECT_EQ(read(path("fifo.pbm")), path("fifo.pbm") + " is not a regular file");
}
