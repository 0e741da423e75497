// The solver frame run as a process: a test solver on the frame, started alone
// with a monitor block of the test's making, headless.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/monitor_block.h"
#include "tests/solver/solver_fixtures.h"
#include "tests/support/block_run.h"
#include "tests/support/io_fixtures.h"

namespace {

// Every test starts the test solver as a separate process and judges it from outside: by its exit
// status, the message left in the monitor block, the status lines in the trace and the files in
// the folder. The usual path is problem(), which writes the descriptor, model and data, then
// run(), which creates the block and starts the solver in that folder, then message(),
// status_lines() and files(). Whatever a test wants damaged must be changed between problem() and
// run(), and a message must be read before the next run() creates the block anew.
struct frame_run : ::testing::Test {
    temp_dir dir{"karvo solver"};
    std::string block_file;
    block_file_spec spec;

    void SetUp() override {
        block_file = dir.path + "/block";
        spec.action_code = 33;
        // The default names p.pbm. Tests that need another descriptor or a colour table overwrite
        // this file before they call run().
        write_text_file(dir.path + "/karvo.ini", "[karvo]\nProblem=p.pbm\n");
    }
    std::string path(const std::string &name) const { return dir.path + "/" + name; }

    // The descriptor p.pbm naming m.mod and p.des, with the model and the data.
    void problem(const fx_model &m, const fx_data &d, fx_descriptor desc = {},
                 const std::string &name = "p.pbm") {
        // The model and data names are set here whatever the caller's descriptor holds, so only
        // its other fields have an effect. A test that needs other file names has to write the
        // descriptor itself.
        desc.model = "m.mod";
        desc.data = "p.des";
        fx_write(path(name), fx_descriptor_bytes(desc));
        fx_write(path("m.mod"), fx_model_bytes(m).bytes);
        fx_write(path("p.des"), fx_data_bytes(d));
    }
    run_result run(const std::vector<std::string> &env = {}) {
        // The block is created for each run, so a message of an earlier run cannot be taken for
        // this one's. EXPECT is used because the ASSERT macros of GoogleTest work only in
        // functions that return void.
        EXPECT_TRUE(block_file_create(block_file, spec));
        return run_with_block(KARVO_TEST_SOLVER, block_file, 0, 3,
                              headless_env(env, path("trace.log")), dir.path);
    }
    std::string message() {
        block_fields f;
        EXPECT_TRUE(block_file_read(block_file, 0, &f));
        return f.message;
    }
    std::vector<std::string> status_lines() { return trace_status_lines(path("trace.log")); }
    // The names in the folder, but the test's own files.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.path.c_str());
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != "block" && n != "trace.log" && n != "events")
                names.push_back(n);
        }
        closedir(d);
        // readdir promises no order. Sorting lets the tests compare the whole folder with a
        // literal list, which also reveals a leftover temporary file.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A 2 by 2 grid of "Body" cells, two nodes on every edge and three interior
// nodes in every cell; the bottom edges "Ground" (0), the top edges "Top" (10).
fx_model plate() {
    fx_model m = fx_grid(2, 2, 0, 3, 2);
    m.labels = {"Body", "Ground", "Top"};
    // The grid numbers its horizontal edges first, two to a row from the bottom: 0 and 1 lie at y
    // = 0, 2 and 3 at y = 1, 4 and 5 at y = 2. The vertical ones follow from 6 to 11 and stay
    // without a label.
    m.edges[0].label = m.edges[1].label = 1;
    m.edges[4].label = m.edges[5].label = 2;
    return m;
}

fx_data plate_data() {
    fx_data d;
    d.blocks = {{"Body", {fx_material(1, 1)}}};
    // "Top" has to stay last: the unresolved label case drops the last entry and expects the
    // message to name it.
    d.edges = {{"Ground", {fx_law(0)}}, {"Top", {fx_law(10)}}};
    return d;
}

// 9 vertices, 12 edges of 2 nodes, 4 cells of 3.
constexpr int PLATE_NODES = 9 + 24 + 12;

}  // namespace

TEST_F(frame_run, WithoutAnAddressArgumentTheRunEndsSilentlyWithCode1) {
    problem(plate(), plate_data());
    for (std::vector<std::string> argv : {std::vector<std::string>{KARVO_TEST_SOLVER},
                                          {KARVO_TEST_SOLVER, "x#0003:0000"},
                                          {KARVO_TEST_SOLVER, "#0003:000"},
                                          {KARVO_TEST_SOLVER, "#0009:0000"}}) {
        // The program is started directly, with these arguments and no block file at all. With no
        // block to carry a message, the exit status, the trace and the folder are all there is to
        // check.
        run_spec r;
        r.argv = argv;
        r.env = {"KARVO_VIDEO=headless", "KARVO_TRACE=" + path("trace.log")};
        r.cwd = dir.path;
        EXPECT_EQ(run_program(r).status, 1) << argv.back();
    }
    EXPECT_TRUE(status_lines().empty());  // nothing was drawn
    EXPECT_EQ(files(), (std::vector<std::string>{"karvo.ini", "m.mod", "p.des", "p.pbm"}));
}

TEST_F(frame_run, ATokenThatDiffersInItsNinthByteIsRefusedWithCode8) {
    problem(plate(), plate_data());
    ASSERT_TRUE(block_file_create(block_file, spec));
    // The token's terminator is its ninth byte.
    std::fstream f(block_file, std::ios::in | std::ios::out | std::ios::binary);
    // The first eight bytes stay right, so a comparison that stopped after eight characters would
    // accept this token.
    f.seekp(BLOCK_LAUNCH_TOKEN + 8);
    f.put('X');
    // The stream must be closed before the solver starts, or the changed byte could still sit in
    // its buffer. run() cannot be used here, since it would create the block again and undo the
    // change.
    f.close();
    run_result r = run_with_block(KARVO_TEST_SOLVER, block_file, 0, 3,
                                  {"KARVO_VIDEO=headless", "KARVO_TRACE=" + path("trace.log")},
                                  dir.path);
    EXPECT_EQ(r.status, 8);
    EXPECT_TRUE(status_lines().empty());
}

TEST_F(frame_run, AMissingOrEmptyProblemKeyIsReportedThroughTheBlock) {
    // The key is empty, then absent beside another key, then the whole file is empty. No
    // descriptor is written in this test, so the message has to come before any attempt to open
    // one.
    for (const char *ini : {"[karvo]\nProblem=\n", "[karvo]\nColorTable=c\n", ""}) {
        write_text_file(path("karvo.ini"), ini);
        EXPECT_EQ(run().status, 2) << ini;
        EXPECT_EQ(message(), "No problem descriptor specified") << ini;
    }
}

TEST_F(frame_run, AnUnknownColourSchemeFailsTheScreenWithCode6) {
    problem(plate(), plate_data());
    // The problem itself is complete and solvable, so the scheme is the only reason left for the
    // run to fail.
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=p.pbm\nColorTable=zz\n");
    EXPECT_EQ(run().status, 6);
}

TEST_F(frame_run, ASolvedProblemGetsItsResultsFileBesideTheDescriptor) {
    // Only the extension is replaced; the name keeps its case and its dots.
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=Case.Study.pbm\nColorTable=c\n");
    problem(plate(), plate_data(), {}, "Case.Study.pbm");
    // An older results file lies in the way. The exact size and the signature checked below show
    // that it was replaced, not appended to or left alone.
    write_text_file(path("Case.Study.res"), "old results");
    // Taken before the run, so that the time stamp in the results can be held between this moment
    // and the one after the run.
    time_t before = time(nullptr);
    run_result r = run();
    ASSERT_EQ(r.status, 0) << r.err << message();
    EXPECT_EQ(files(), (std::vector<std::string>{"Case.Study.pbm", "Case.Study.res", "karvo.ini",
                                                 "m.mod", "p.des"}));
    std::string res = read_text_file(path("Case.Study.res"));
    // The header has 44 bytes: 6 of signature, 4 of time stamp and 34 zeros. One 4-byte float per
    // node follows, here 44 + 4 * 45 = 224 bytes.
    ASSERT_EQ(res.size(), 44u + 4 * PLATE_NODES);
    EXPECT_EQ(res.substr(0, 6), "KR 300");
    int32_t stamp = stream_get_i32(reinterpret_cast<const uint8_t *>(res.data()) + 6);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, time(nullptr));
    EXPECT_EQ(res.substr(10, 34), std::string(34, '\0'));
    // Vertex 7, (1, 2), lies on a top edge: its value is 10; vertex 4, (1, 1), is free.
    const uint8_t *body = reinterpret_cast<const uint8_t *>(res.data()) + 44;
    // The vertices come first among the values and in the model's order, so vertex k is found at 4
    // * k.
    EXPECT_EQ(stream_get_f32(body + 4 * 7), 10.0f);
    EXPECT_EQ(stream_get_f32(body + 4 * 4), 0.0f);
    std::vector<std::string> status = status_lines();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0], "Press <ESC> to cancel solving");
}

TEST_F(frame_run, FatalMessagesOfTheReadersAndChecksReachShell) {
    struct failing_case {
        const char *what;
        // A plain function pointer takes only lambdas without captures, so each case reaches the
        // folder through the fixture passed to it.
        void (*prepare)(frame_run &t);
        std::string message;
    };
    const failing_case cases[] = {
        {"missing model", [](frame_run &t) { std::remove(t.path("m.mod").c_str()); },
         "Unable to open file " + path("m.mod")},
        {"unresolved label",
         [](frame_run &t) {
             fx_data d = plate_data();
             d.edges.pop_back();
             fx_write(t.path("p.des"), fx_data_bytes(d));
         },
         "Unresolved edge label: Top"},
        {"model shorter than its header",
         [](frame_run &t) {
             std::vector<uint8_t> bytes = fx_model_bytes(plate()).bytes;
             bytes.resize(30);
             fx_write(t.path("m.mod"), bytes);
         },
         "Model file " + path("m.mod") + " has invalid format"},
        {"model without its last label byte",
         [](frame_run &t) {
             std::vector<uint8_t> bytes = fx_model_bytes(plate()).bytes;
             // The labels are the last part of the model file, so dropping one byte damages the
             // last label and nothing before it.
             bytes.pop_back();
             fx_write(t.path("m.mod"), bytes);
         },
         "Model file " + path("m.mod") + " has invalid format"},
        {"mesh section cut short",
         [](frame_run &t) {
             // The labels follow at once: the mesh of the last cell lacks its end.
             fx_model_file file = fx_model_bytes(plate());
             size_t cut = file.label_offset - 20;
             std::vector<uint8_t> bytes(file.bytes.begin(), file.bytes.begin() + cut);
             bytes.insert(bytes.end(), file.bytes.begin() + file.label_offset, file.bytes.end());
             // The header's label offset is moved along with the labels. They can still be found
             // and read, and only the mesh section is 20 bytes short.
             stream_put_u32(bytes.data() + 20, static_cast<uint32_t>(cut));
             fx_write(t.path("m.mod"), bytes);
         },
         "Model file " + path("m.mod") + " has invalid format"},
        {"bad data file",
         [](frame_run &t) { write_text_file(t.path("p.des"), "KD 300 and nothing else"); },
         "Data file " + path("p.des") + " has invalid format"},
        {"node limit",
         [](frame_run &t) {
             fx_model m = plate();
             // The cell had 3 interior nodes and gets 500 - 45 + 3 + 1 = 459. The total becomes 45
             // - 3 + 459 = 501, just one above the limit.
             m.faces[0].interior = 500 - PLATE_NODES + 3 + 1;
             fx_write(t.path("m.mod"), fx_model_bytes(m).bytes);
         },
         "Mesh limit (500 nodes) exceeded"},
        {"floating part",
         [](frame_run &t) {
             // A second plate beside the first, without conditions.
             fx_model m = plate();
             // The second plate's vertices are appended, so its edges must be shifted by the 9
             // vertices already there, and its face by the 12 edges. Its cell is labelled "Body"
             // and thus present, but its edges carry no label and hence no condition.
             int base = static_cast<int>(m.vertices.size());
             fx_model second = fx_grid(1, 1, 0, 1, 1);
             for (fx_vertex v : second.vertices) m.vertices.push_back({v.x + 5, v.y});
             for (fx_edge e : second.edges) m.edges.push_back({e.from + base, e.to + base, -1, e.nodes});
             m.faces.push_back({second.faces[0].edge + 12, 0, 0, true, 1});
             fx_write(t.path("m.mod"), fx_model_bytes(m).bytes);
         },
         "Not enough boundary conditions"},
    };
    for (const failing_case &c : cases) {
        // All three files are written anew for each case, which undoes the damage of the case
        // before.
        problem(plate(), plate_data());
        c.prepare(*this);
        // Listed after the damage is done, since one case removes the model. The run must leave
        // just this set behind.
        std::vector<std::string> before = files();
        EXPECT_EQ(run().status, 2) << c.what;
        EXPECT_EQ(message(), c.message) << c.what;
        EXPECT_EQ(files(), before) << c.what;  // no results file, no temporary
    }
}

// File names outside ASCII are UTF-8 on disk; the block's message holds them
// in the package's characters (code page 866, a placeholder for what the fonts
// lack), which is what SHELL shows.
TEST_F(frame_run, FileNamesInMessagesAreInThePackagesCharacters) {
    const std::string model = "\u041C\u043E\u0434\u0435\u043B\u044C.mod";  // Cyrillic
    const std::string model_shown = "\x8C\xAE\xA4\xA5\xAB\xEC.mod";
    const std::string data = "Gr\u00F6\u00DFe.des";
    // The two letters outside the code page become one placeholder each, although each takes two
    // bytes in UTF-8. The literal is split because the "e" after \xFE would otherwise be read as
    // another hexadecimal digit.
    const std::string data_shown =
        "Gr\xFE\xFE"
        "e.des";
    struct named_case {
        const char *what;
        void (*prepare)(frame_run &t, const std::string &model, const std::string &data);
        std::string message;
    };
    const named_case cases[] = {
        {"missing model",
         [](frame_run &t, const std::string &m, const std::string &) {
             std::remove(t.path(m).c_str());
         },
         "Unable to open file " + path(model_shown)},
        {"damaged model",
         [](frame_run &t, const std::string &m, const std::string &) {
             std::vector<uint8_t> bytes = fx_model_bytes(plate()).bytes;
             bytes.resize(30);
             fx_write(t.path(m), bytes);
         },
         "Model file " + path(model_shown) + " has invalid format"},
        {"damaged data",
         [](frame_run &t, const std::string &, const std::string &d) {
             write_text_file(t.path(d), "KD 300 and nothing else");
         },
         "Data file " + path(data_shown) + " has invalid format"},
    };
    for (const named_case &c : cases) {
        // problem() would set the names m.mod and p.des, so the descriptor and its files are
        // written by hand.
        fx_descriptor desc;
        desc.model = model;
        desc.data = data;
        fx_write(path("p.pbm"), fx_descriptor_bytes(desc));
        fx_write(path(model), fx_model_bytes(plate()).bytes);
        fx_write(path(data), fx_data_bytes(plate_data()));
        c.prepare(*this, model, data);
        EXPECT_EQ(run().status, 2) << c.what;
        EXPECT_EQ(message(), c.message) << c.what;
    }
    // A descriptor named so, damaged.
    const std::string descriptor = "\u0417\u0430\u0434\u0430\u0447\u0430.pbm";
    // The signature is the accepted one but nothing follows it, so the file is refused as cut
    // short, under its own name in the package's characters.
    write_text_file(path(descriptor), "KP 300");
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=" + descriptor + "\n");
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(message(), "Problem descriptor file " + path("\x87\xA0\xA4\xA0\xE7\xA0.pbm") +
                             " has invalid format");
}

TEST_F(frame_run, MoreVerticesThanTheSolverTakesIsOutOfMemory) {
    fx_model m = plate();
    // 9 + 1414 = 1423 vertices. The added ones belong to no edge or cell, so the refusal is about
    // the vertex count itself: it ends with code 3, not with the node limit's message and code 2.
    for (int i = 0; i < 1414; i++) m.vertices.push_back({100.0f + i, 100.0f});
    problem(m, plate_data());
    EXPECT_EQ(run().status, 3);
}

TEST_F(frame_run, EscWhileTheLevelsAreBuiltLeavesEverythingAsItWas) {
    problem(plate(), plate_data());
    write_text_file(path("p.res"), "old results");
    // With steps slowed to 100 ms, the key arrives in the third step, while the levels are still
    // being built. Without the delay the solver could be past that phase before the key comes.
    write_text_file(path("events"), "wait 250\nkey Esc\n");
    run_result r = run({"KARVO_EVENTS=" + path("events"), "KARVO_TEST_STEP_MS=100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("levels"), std::string::npos);
    // This shows that the cancel fell into the intended phase; otherwise the old results might
    // have survived for another reason.
    EXPECT_EQ(r.out.find("iterations"), std::string::npos);
    EXPECT_EQ(read_text_file(path("p.res")), "old results");
    EXPECT_EQ(files(), (std::vector<std::string>{"karvo.ini", "m.mod", "p.des", "p.pbm", "p.res"}));
    std::vector<std::string> status = status_lines();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Solving process cancelled");
}

TEST_F(frame_run, EscDuringTheIterationsRemovesTheResultsBeingWritten) {
    problem(plate(), plate_data());
    write_text_file(path("events"), "wait 1500\nkey Esc\n");
    // A hundred iterations of 100 ms would take about ten seconds, so a key after 1.5 seconds
    // comes after the levels but long before the end.
    run_result r = run({"KARVO_EVENTS=" + path("events"), "KARVO_TEST_STEP_MS=100",
                        "KARVO_TEST_ITERATIONS=100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("iterations"), std::string::npos);
    // There was no results file at the start, so neither a partial one nor a temporary may remain.
    EXPECT_EQ(files(), (std::vector<std::string>{"karvo.ini", "m.mod", "p.des", "p.pbm"}));
    EXPECT_EQ(status_lines().back(), "Solving process cancelled");
}

// The disk is a small tmpfs in a mount namespace of a child process (as root),
// filled but for the problem's files; without the rights the test is skipped.
TEST_F(frame_run, AFullDiskRemovesTheResultsAndSaysSo) {
    const std::string disk = path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    // A failed assertion in the child would not be counted by the parent's test. The child
    // therefore sums up its checks in its exit code: 0 for success, 1 for failure, and a separate
    // value when the disk cannot be mounted.
    const int result = io_fixtures::run_in_child([&] {
        if (!io_fixtures::mount_small_tmpfs(disk, 64)) return io_fixtures::CHILD_CANNOT_SET_UP;
        write_text_file(disk + "/karvo.ini", "[karvo]\nProblem=p.pbm\n");
        fx_descriptor desc;
        desc.model = "m.mod";
        desc.data = "p.des";
        fx_write(disk + "/p.pbm", fx_descriptor_bytes(desc));
        fx_write(disk + "/m.mod", fx_model_bytes(plate()).bytes);
        fx_write(disk + "/p.des", fx_data_bytes(plate_data()));
        // The disk is filled only once the problem's files are on it. The block file lies outside,
        // in the fixture's folder, so the solver can still leave its message there when the disk
        // is full.
        io_fixtures::fill_disk(disk);
        block_file_create(block_file, spec);
        run_result r = run_with_block(KARVO_TEST_SOLVER, block_file, 0, 3,
                                      {"KARVO_VIDEO=headless", "KARVO_EVENTS="}, disk);
        block_fields f;
        block_file_read(block_file, 0, &f);
        bool ok = r.status == 2 &&
                  f.message == "Error writing file " + disk + "/p.res: disk full";
        DIR *d = opendir(disk.c_str());
        // Names that begin with a dot are passed over, which also drops "." and "..". A results
        // file left behind would make the count six.
        int names = 0;
        while (dirent *e = readdir(d)) names += e->d_name[0] != '.';
        closedir(d);
        return ok && names == 5 ? 0 : 1;  // the five files of the test, nothing more
    });
    if (result == io_fixtures::CHILD_CANNOT_SET_UP)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(result, 0);
}

TEST_F(frame_run, AMessageLongerThanTheBlocksAreaIsCutToIt) {
    std::string deep = dir.path;
    for (int i = 0; i < 3; i++) {
        // The length is spread over three folders of 100 characters because common file systems
        // allow at most 255 bytes in a single name.
        deep += "/" + std::string(100, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    fx_descriptor desc;
    desc.model = "m.mod";  // not there
    fx_write(deep + "/p.pbm", fx_descriptor_bytes(desc));
    write_text_file(path("karvo.ini"), "[karvo]\nProblem=" + deep + "/p.pbm\n");
    EXPECT_EQ(run().status, 2);
    std::string full = "Unable to open file " + deep + "/m.mod";
    // Guards the test itself: if the message fitted the area, substr would return it whole and the
    // comparison below would pass without any cutting.
    ASSERT_GT(full.size(), static_cast<size_t>(BLOCK_MESSAGE_MAX));
    EXPECT_EQ(message(), full.substr(0, BLOCK_MESSAGE_MAX));
    // The slots after the message area were not touched: the block ends there.
    std::string bytes = read_text_file(block_file);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(MONITOR_BLOCK_SIZE));
    // The byte right behind the longest message is still zero, so even a message that was cut ends
    // with a terminator.
    EXPECT_EQ(bytes[BLOCK_MESSAGE + BLOCK_MESSAGE_MAX], '\0');
}
