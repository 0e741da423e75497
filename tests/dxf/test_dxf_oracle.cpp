// The DXF fixtures that ezdxf writes, imported by karvo-dxf-import and checked
// against what ezdxf reads back from the same files: every sample of every
// imported edge lies on the drawing, and every piece of the drawing is covered
// (only one way where the import leaves pieces out on purpose).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "model/model_file.h"
#include "tests/support/block_run.h"

namespace {

const std::string python = KARVO_SYSTEM_PYTHON;
const std::string scripts = KARVO_DXF_SCRIPTS;
const std::string importer = std::string(KARVO_TEST_BIN_DIR) + "/../karvo-dxf-import";

// The fixtures, written once per test program into a folder of its own.
const temp_dir &fixtures() {
    static temp_dir dir("karvo-dxf");
    static bool made = false;
    if (!made) {
        run_spec spec;
        spec.argv = {python, scripts + "/make_fixtures.py", dir.path};
        run_result r = run_program(spec);
        EXPECT_EQ(r.status, 0) << r.err;
        made = true;
    }
    return dir;
}

run_result run(const std::vector<std::string> &argv) {
    run_spec spec;
    spec.argv = argv;
    return run_program(spec);
}

run_result import_fixture(const std::string &name, const std::string &model) {
    return run({importer, fixtures().path + "/" + name, model});
}

// Reads the model file back with the model reader: 0 when it reads and is
// sound, -1 when the reader refuses it, else the checker's count of faults.
int read_back(const std::string &path) {
    model_state m;
    model_init(&m);
    m.file_name = path;
    int faults = read_model_file(&m) == 0 ? model_check(&m) : -1;
    model_free(&m);
    return faults;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(DxfOracle, FixturesMatchWhatEzdxfReads) {
    struct row {
        const char *file;
        const char *oracle_options;  // "" both ways; --subset where pieces are left out;
                                     // nullptr: ezdxf cannot read it
        int edges;                   // expected edge count, -1 when only the oracle decides
    } rows[] = {
        {"r12_bulges.dxf", "", 6},
        {"r2000_lwpolyline.dxf", "--ignore LWPOLYLINE", 2},
        {"blocks.dxf", "", -1},
        {"crlf.dxf", "", -1},
        {"comments.dxf", "", -1},
        {"long_line.dxf", "", -1},
        {"bom.dxf", nullptr, -1},  // ezdxf does not read the mark; same model as blocks.dxf
        {"unequal.dxf", "--subset", 2},
        {"linetypes.dxf", "--subset", 4},
        {"default_extents.dxf", "", 1},
        {"large_offsets.dxf", "", 4},
        {"recursive_blocks.dxf", nullptr, 4},
        // 29 copies of two lines and a circle, two whole circles.
        {"arrays.dxf", "", 29 * 4 + 2 * 2},
    };
    temp_dir out("karvo-dxf-out");
    std::string blocks_summary;
    for (const row &r : rows) {
        std::string model = out.path + "/" + r.file + ".mod";
        run_result imp = import_fixture(r.file, model);
        ASSERT_EQ(imp.status, 0) << r.file << "\n" << imp.err;
        EXPECT_EQ(read_back(model), 0) << r.file;
        if (std::string(r.file) == "r2000_lwpolyline.dxf") {
            EXPECT_NE(imp.err.find("DXF import left out 1 LWPOLYLINE, ELLIPSE or SPLINE entities"),
                      std::string::npos)
                << imp.err;
        }
        if (std::string(r.file) == "recursive_blocks.dxf") {
            EXPECT_NE(imp.err.find("2 recursive block references"), std::string::npos) << imp.err;
        }
        std::vector<std::string> argv = {python, scripts + "/dxf_oracle.py",
                                         fixtures().path + "/" + r.file, model};
        std::string opts = r.oracle_options ? r.oracle_options : "";
        if (!opts.empty()) {
            size_t blank = opts.find(' ');
            argv.push_back(opts.substr(0, blank));
            if (blank != std::string::npos) argv.push_back(opts.substr(blank + 1));
        }
        run_result check = r.oracle_options ? run(argv) : run_result{0, "", ""};
        EXPECT_EQ(check.status, 0) << r.file << "\n" << check.out << check.err;
        if (r.edges >= 0) {
            std::string want = " " + std::to_string(r.edges) + " edges,";
            EXPECT_NE(imp.out.find(want), std::string::npos) << r.file << ": " << imp.out;
        }
        // The text variants of the blocks fixture give the same model.
        std::string file = r.file;
        if (file == "blocks.dxf") blocks_summary = imp.out;
        if (file == "crlf.dxf" || file == "comments.dxf" || file == "long_line.dxf" ||
            file == "bom.dxf") {
            EXPECT_EQ(imp.out, blocks_summary) << r.file;
        }
    }
}

TEST(DxfOracle, DamagedFixturesAreRefusedWithoutAModelFile) {
    temp_dir out("karvo-dxf-out");
    struct row {
        const char *file, *message;  // the message after "!File NAME" or "!Drawing NAME"
    } rows[] = {
        {"truncated.dxf", "!File %s has invalid format"},
        {"no_entities.dxf", "!File %s has invalid format"},
        {"survey.dxf", "!Drawing %s reaches beyond 1000000 m from the origin, the bound of a "
                       "model's coordinates"},
    };
    for (const row &c : rows) {
        std::string model = out.path + "/refused.mod";
        run_result r = import_fixture(c.file, model);
        EXPECT_EQ(r.status, 1) << c.file;
        std::string message = c.message;
        message.replace(message.find("%s"), 2, fixtures().path + "/" + c.file);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(model)) << c.file;
    }
}

}  // namespace
