// MODELER.OVL as a process: from SHELL's Edit > Geometry on the bundled coax
// (remeshed, saved, solved against the closed form), alone on every bundled
// example, its start-up failures, the file commands' questions, Esc during a
// build and a save on a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "lib/stream.h"
#include "model/model_file.h"
#include "modeler_fixture.h"
#include "tests/fieldlin/field_fixture.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/support/data_file_reader.h"
#include "tests/support/io_fixtures.h"

namespace fs = std::filesystem;

namespace {

const char *const LEAVE_SHELL = "key Esc\nkey Enter\n";
// Results > Solve, then No to "Do you want to see the results?".
const char *const SOLVE = "key Alt-R\nkey Enter\nkey Esc\n";

bool traced_status(const shell_package &p, const std::string &text) {
    return any_contains(p.traced("status"), "MODELER.OVL " + text);
}

}  // namespace

// Edit > Geometry on the bundled coax: the model drawn, its mesh removed, the
// spacing of the core vertex nearest the centre made finer, the mesh of the
// polyethylene rebuilt with its progress window, saved; back in SHELL the
// summary shows the new node count, and the solution is at least as close to
// U(r) as the bundled mesh's.
TEST(ModelerFromShell, CoaxRemeshedSavedAndSolvedAgainstTheClosedForm) {
    modeler_package p;
    std::string pbm = p.example("coax");
    run_result r = p.run_karvo(std::string(SOLVE) + LEAVE_SHELL, {pbm});
    ASSERT_EQ(r.status, 0) << r.err;
    double bundled = coax_error(p.path("coax.mod"), p.path("coax.res"));
    fs::remove(p.trace);

    std::string events =
        "key Alt-E\nkey g\nshot coax-drawn\n"
        "key e\nkey r\nshot coax-removed\n"
        // Set Spacing: the cursor starts in the centre; Enter picks the
        // nearest vertex, the core's right one; four steps left, its left one.
        "key c\nkey Enter\ntext \"0.18\"\nkey Enter\n"
        "key Left Left Left Left\nkey Enter\ntext \"0.18\"\nkey Enter\nkey Esc\n"
        // Build Mesh in the polyethylene, three cursor steps left of the core.
        "key m\nkey Left Left Left\nkey Enter\nwait 3\npoll-shot coax-building\nkey Esc\n"
        "shot coax-built\nkey Esc\nkey f\nkey s\nkey x\nshot coax-summary\n";
    r = p.run_karvo(events + SOLVE + LEAVE_SHELL, {pbm});
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_EQ(p.traced("end"),
              (std::vector<std::string>{"SHELL.OVL 1", "MODELER.OVL 0", "SHELL.OVL 2",
                                        "FIELDLIN.OVL 0", "SHELL.OVL 0"}))
        << read_text_file(p.trace);
    long nodes = model_node_total(p.path("coax.mod"));
    EXPECT_GT(nodes, 372);
    EXPECT_LE(nodes, 500);
    EXPECT_TRUE(traced_status(p, "$" + std::to_string(nodes) + " nodes of mesh"));
    for (const char *shot :
         {"coax-drawn", "coax-removed", "coax-building", "coax-built", "coax-summary"})
        expect_reference(p.path(std::string(shot) + ".png"), shot);
    double remeshed = coax_error(p.path("coax.mod"), p.path("coax.res"));
    EXPECT_LE(remeshed, bundled) << "bundled mesh " << bundled << " V, remeshed " << remeshed;
    EXPECT_LT(remeshed, 0.5);
}

// Every bundled model opens and is written again whole with its meshes and
// node count unchanged: only the time stamp may differ.
TEST(ModelerAlone, EveryBundledModelSavesWithItsMeshesUnchanged) {
    for (const char *name : {"capacitor", "coax", "magnet", "microstrip", "slab"}) {
        SCOPED_TRACE(name);
        modeler_package p;
        p.example(name);
        std::string model = p.path(std::string(name) + ".mod");
        std::string before = model_without_stamp(model);
        // Save As under its own name writes the whole file anew: records,
        // breaking points recomputed from the spacings, the stored meshes.
        run_result r = p.run_modeler("key f\nkey a\ntext \"" + std::string(name) +
                                     ".mod\"\nkey Enter\nkey y\nkey x\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(any_contains(p.traced("message"), "Do you want to replace the existing"));
        EXPECT_TRUE(any_contains(p.traced("status"), "MODELER.OVL $" + std::string(name)));
        EXPECT_FALSE(any_contains(p.traced("status"), "MODELER.OVL !"));
        EXPECT_TRUE(model_without_stamp(model) == before);
    }
}

// Esc halfway through a build: the mesher puts the block back as it was, so
// the model saved after it is the model saved before it, byte for byte.
TEST(ModelerAlone, EscDuringBuildLeavesTheModelAsItWas) {
    modeler_package p;
    p.example("coax");
    std::string model = p.path("coax.mod");
    std::string before_build = "key e\nkey r\nkey Esc\nkey f\nkey s\n";
    std::string build = "key e\nkey m\nkey Right Right Right\nkey Enter\n";
    // How long the build takes on the virtual clock.
    run_result r = p.run_modeler(before_build + build + "key Esc\nkey Esc\nkey x\nkey n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    int start = -1, end = -1;
    {
        std::ifstream in(p.trace);
        for (std::string line; std::getline(in, line);) {
            if (start < 0 && line.find("Splitting block") != std::string::npos)
                start = std::atoi(line.c_str());
            if (line.find("nodes of mesh") != std::string::npos) end = std::atoi(line.c_str());
        }
    }
    ASSERT_GT(end - start, 20) << read_text_file(p.trace);
    p.example("coax");
    fs::remove(p.trace);
    std::string mid = "wait " + std::to_string((end - start) / 2) + "\nkey Esc\n";
    // After the cancel the Mesh menu is open again: leave it and MODELER,
    // which does not ask about saving, for the model is as it was saved.
    r = p.run_modeler(before_build + build + mid + "key Esc\nkey x\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(traced_status(p, "nodes of mesh")) << read_text_file(p.trace);
    EXPECT_TRUE(traced_status(p, "$Cancelled")) << read_text_file(p.trace);
    EXPECT_FALSE(any_contains(p.traced("message"), "save changes")) << read_text_file(p.trace);
    std::string saved = model_without_stamp(model);
    EXPECT_EQ(model_node_total(model), 0);
    // The save before the build agrees with a save without any build.
    p.example("coax");
    fs::remove(p.trace);
    r = p.run_modeler(before_build + "key x\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(model_without_stamp(model) == saved);
}

// A save on a full disk says so and leaves the old model file whole, with no
// temporary file left behind; the model stays unsaved, so leaving asks again.
TEST(ModelerAlone, SaveOnAFullDiskKeepsTheOldFileAndSaysSo) {
    modeler_package p;
    std::string disk = p.path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    int result = io_fixtures::run_in_child([&] {
        if (!io_fixtures::mount_small_tmpfs(disk, 64)) return io_fixtures::CHILD_CANNOT_SET_UP;
        p.example("coax");
        for (const char *f : {"coax.pbm", "coax.mod", "coax.des", "karvo.ini"})
            fs::copy_file(p.path(f), disk + "/" + f);
        std::string before = file_bytes(disk + "/coax.mod");
        io_fixtures::fill_disk(disk);
        // Remove the meshes, save (refused), leave: the question comes, No.
        run_result r = p.run_modeler("key e\nkey r\nkey Esc\nkey f\nkey s\nkey x\nkey n\n", disk);
        int names = 0;
        for (const auto &entry : fs::directory_iterator(disk)) names += entry.exists();
        bool asked = any_contains(p.traced("message"), "Do you want to save changes to");
        bool said = any_contains(p.traced("status"), "MODELER.OVL !Disk full");
        return r.status == 0 && said && asked && names == 5 &&
                       file_bytes(disk + "/coax.mod") == before
                   ? 0
                   : 1;
    });
    if (result == io_fixtures::CHILD_CANNOT_SET_UP) GTEST_SKIP() << "cannot mount a small tmpfs";
    EXPECT_EQ(result, 0) << read_text_file(p.trace);
}

// The start-up's failures: exit codes before the screen, fatal boxes after.
TEST(ModelerAlone, StartUpFailures) {
    modeler_package p;
    p.example("coax");
    // No argument, and one that is not an address.
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{p.bin + "/MODELER.OVL"},
          std::vector<std::string>{p.bin + "/MODELER.OVL", "0003:0000"}}) {
        run_spec spec;
        spec.argv = argv;
        spec.env = headless_env({});
        spec.cwd = p.work;
        EXPECT_EQ(run_program(spec).status, 1);
    }
    {
        block_file_spec spec;
        spec.token = BLOCK_TOKEN_BAD;
        block_file_create(p.block_file(), spec);
        run_result r =
            run_with_block(p.bin + "/MODELER.OVL", p.block_file(), 0, 3, headless_env({}), p.work);
        EXPECT_EQ(r.status, 8);
    }
    struct fatal_case {
        const char *ini;
        const char *version;  // of coax.pbm, nullptr as bundled
        size_t cut;           // coax.pbm cut to this length, 0 whole
        const char *message;
    };
    const fatal_case cases[] = {
        {"[karvo]\n", nullptr, 0, "No problem descriptor specified"},
        {"[karvo]\nProblem=missing.pbm\n", nullptr, 0, "Unable to open file"},
        {"[karvo]\nProblem=coax\n", " 299", 0, "has invalid format"},
        {"[karvo]\nProblem=coax.pbm\n", " 301", 0, "has invalid format"},
        // A descriptor that ends in its header or in its names is a read
        // error; a whole header is checked first.
        {"[karvo]\nProblem=coax.pbm\n", nullptr, 3, "IO error while reading file"},
        {"[karvo]\nProblem=coax.pbm\n", nullptr, 20, "IO error while reading file"},
        {"[karvo]\nProblem=coax.pbm\n", " 301", 20, "IO error while reading file"},
        {"[karvo]\nProblem=coax.pbm\n", nullptr, 100, "IO error while reading file"},
        {"[karvo]\nProblem=coax.pbm\n", " 301", 100, "has invalid format"},
    };
    for (const fatal_case &c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " cut " + std::to_string(c.cut));
        p.example("coax");
        write_text_file(p.path("karvo.ini"), c.ini);
        std::string d = file_bytes(p.path("coax.pbm"));
        if (c.version) d.replace(2, 4, c.version);
        if (c.cut) d.resize(c.cut);
        write_text_file(p.path("coax.pbm"), d);
        fs::remove(p.trace);
        run_result r = p.run_modeler("key Enter\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(any_contains(p.traced("message"), c.message)) << read_text_file(p.trace);
    }
}

// A model that cannot be read at start-up is named with the reason on the
// status line, and MODELER goes on with an empty model (Info says so); a
// model that does not exist yet starts empty without a word.
TEST(ModelerAlone, AnUnreadableModelIsNamedWithTheReason) {
    struct unreadable_case {
        const char *what;
        void (*make)(const std::string &path);
        const char *reason;  // "" for no message
    };
    const unreadable_case cases[] = {
        {"fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         " is not a regular file"},
        {"folder", [](const std::string &path) { fs::create_directory(path); }, " is a folder"},
        {"missing", [](const std::string &) {}, ""},
    };
    for (const unreadable_case &c : cases) {
        SCOPED_TRACE(c.what);
        modeler_package p;
        p.example("coax");
        fs::remove(p.path("coax.mod"));
        c.make(p.path("coax.mod"));
        run_result r = p.run_modeler("key i\nkey m\nkey Esc\nkey x\n");
        EXPECT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
        EXPECT_TRUE(traced_status(p, "$Model is empty")) << read_text_file(p.trace);
        auto status = p.traced("status");
        if (c.reason[0])
            EXPECT_TRUE(any_contains(status, "MODELER.OVL !" + p.path("coax.mod") + c.reason))
                << read_text_file(p.trace);
        else
            EXPECT_FALSE(any_contains(status, "MODELER.OVL !")) << read_text_file(p.trace);
    }
}

// A bundled model with one vertex moved, so that the stored meshes around it
// no longer fit: MODELER drops them with their chords and bridges, says so,
// and saves a model the checker finds sound.
TEST(ModelerAlone, MeshesThatNoLongerFitAreDroppedAndTheModelStaysSound) {
    struct moved_case {
        int vertex;
        int axis;    // 0 x, 1 y
        float move;  // times the window's width
    };
    // The first leaves a vertex of a removed chord outside its loop, the
    // second turns a bridged hole so that its vertex lies outside the block.
    for (moved_case c : {moved_case{31, 0, -0.2f}, moved_case{19, 1, 0.05f}}) {
        SCOPED_TRACE(c.vertex);
        modeler_package p;
        p.example("electromagnet");
        const std::string model = p.path("electromagnet.mod");
        std::string b = file_bytes(model);
        auto at = [&](size_t offset) { return reinterpret_cast<uint8_t *>(&b[offset]); };
        const size_t x = 64 + 22 * stream_get_u16(at(12)) + 18 * size_t(c.vertex) + 2;
        const float width = stream_get_f32(at(32)) - stream_get_f32(at(24));
        stream_put_f32(at(x + 4 * size_t(c.axis)),
                       stream_get_f32(at(x + 4 * size_t(c.axis))) + c.move * width);
        const double factor = stream_get_f64(at(40));
        write_text_file(model, b);
        run_result r = p.run_modeler("key f\nkey s\nkey x\n");
        EXPECT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
        EXPECT_TRUE(traced_status(p, "!Stored mesh does not fit the model and was dropped"))
            << read_text_file(p.trace);
        EXPECT_NE(file_bytes(model), b);
        EXPECT_EQ(read_and_check_model(model, factor), 0);
        // The node total MODELER kept is the one its meshes count.
        model_state m;
        model_init(&m);
        m.length_factor = factor;
        m.file_name = model;
        EXPECT_EQ(read_model_file(&m), 0);
        EXPECT_EQ(m.node_total, model_node_total(model));
        model_free(&m);
    }
}

// The file commands' questions and the ways out.
TEST(ModelerAlone, FileCommandsAndLeaving) {
    struct leave_case {
        const char *events;
        int status;
        const char *message;  // a message box that must come ("" for none)
        bool saved;           // coax.mod changed
    };
    const leave_case cases[] = {
        // Exit from the menu with a clean model leaves at once.
        {"key x\n", 0, "", false},
        // Esc at the main menu asks first; Cancel stays, then OK leaves.
        {"key Esc\nkey Right\nkey Enter\nkey Esc\nkey Enter\n", 0, "Exit to the KARVO Shell?",
         false},
        // A dirty model: Cancel stays, Yes saves and leaves.
        {"key e\nkey r\nkey Esc\nkey x\nkey Esc\nkey x\nkey y\n", 0,
         "Do you want to save changes to", true},
        // The current file of a clean model is re-read without a question.
        {"key f\nkey o\ntext \"coax.mod\"\nkey Enter\nkey x\n", 0, "", false},
    };
    for (const leave_case &c : cases) {
        SCOPED_TRACE(c.events);
        modeler_package p;
        p.example("coax");
        std::string before = model_without_stamp(p.path("coax.mod"));
        run_result r = p.run_modeler(c.events);
        EXPECT_EQ(r.status, c.status) << r.err << read_text_file(p.trace);
        auto messages = p.traced("message");
        if (c.message[0])
            EXPECT_TRUE(any_contains(messages, c.message)) << read_text_file(p.trace);
        else
            EXPECT_TRUE(messages.empty()) << read_text_file(p.trace);
        EXPECT_EQ(model_without_stamp(p.path("coax.mod")) != before, c.saved);
        // After a save its '$' message holds the status line.
        if (!c.saved) {
            EXPECT_TRUE(any_contains(p.traced("status"), "MODELER.OVL Please wait one moment..."));
        }
    }
}

// Opening a file that does not exist asks to create it; OK starts an empty
// model under that name, which Save then writes.
TEST(ModelerAlone, OpeningAMissingFileOffersToCreateIt) {
    modeler_package p;
    p.example("coax");
    run_result r = p.run_modeler(
        "key f\nkey o\ntext \"fresh.mod\"\nkey Enter\nkey Enter\nshot fresh\n"
        "key f\nkey s\nkey x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(any_contains(p.traced("message"), "does not exist.")) << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(p.traced("status"), "$File: " + p.path("fresh.mod")));
    ASSERT_TRUE(fs::exists(p.path("fresh.mod")));
    EXPECT_EQ(model_node_total(p.path("fresh.mod")), 0);
}

// Build Mesh on the outer region does nothing and the pick goes on; with no
// spacing anywhere the build commands are disabled.
TEST(ModelerAlone, BuildMeshPicks) {
    modeler_package p;
    p.example("coax");
    // Eight steps up from the centre lie outside the shield.
    run_result r = p.run_modeler(
        "key e\nkey r\nkey m\nkey Up Up Up Up Up Up Up Up\nkey Enter\nkey Esc\nkey Esc\n"
        "key x\nkey n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    auto status = p.traced("status");
    EXPECT_FALSE(any_contains(status, "Splitting block")) << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(status, "MODELER.OVL Pick a block to build the mesh"));
}

// File Open in a folder of 5000 models of 40-character names lists them
// whole and opens the last in byte order: MODELER's memory reserve holds the
// dialog's item arrays as SHELL's does.
TEST(ModelerAlone, FileOpenListsFiveThousandLongNames) {
    modeler_package p;
    p.example("coax");
    auto long_name = [](int i) {
        char name[64];
        std::snprintf(name, sizeof name, "long_named_model_file_number____%04d.mod", i);
        return std::string(name);
    };
    ASSERT_EQ(long_name(0).size(), 40u);
    for (int i = 0; i < 4999; i++) std::ofstream(p.path(long_name(i))) << "x";
    fs::copy_file(p.path("coax.mod"), p.path(long_name(4999)));
    run_result r = p.run_modeler("key f\nkey o\nkey Tab\nkey End\nkey Enter\nkey x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(any_contains(p.traced("status"), "Out of memory"));
    EXPECT_TRUE(traced_status(p, "$File: " + p.path(long_name(4999)))) << read_text_file(p.trace);
}

namespace {

// SHELL's File New at start (the File Open offered first cancelled), the
// problem NAME.pbm naming the model NAME.mod, lengths in millimetres; then
// Edit > Geometry, which opens MODELER on the model that does not exist yet.
std::string new_problem_then_geometry(const std::string &name) {
    return "key Esc\nkey Alt-F\nkey Enter\ntext \"" + name + ".pbm\"\nkey Enter\n"
           "key Alt-E\nkey Enter\nkey Alt-g\ntext \"" + name + ".mod\"\nkey Enter\n"
           "key Alt-O\nkey Enter\nkey Alt-l\nkey Enter\nkey Alt-E\nkey g\n";
}

// SHELL's Edit > Data on a problem without a data file: created; then each
// label's dialog opened by its name in the data editor, with the keys that
// fill it in; then the editor closed and the data saved.
std::string data_through_the_editor(
    const std::vector<std::pair<std::string, std::string>> &blocks,
    const std::vector<std::pair<std::string, std::string>> &edges) {
    std::string s = "key Alt-E\nkey d\nkey Enter\n";
    for (const auto &[kind, list] : {std::pair{"key Alt-b\n", &blocks}, {"key Alt-e\n", &edges}}) {
        s += kind;
        for (const auto &[label, keys] : *list)
            s += "key Alt-l\ntext \"" + label + "\"\nkey Enter\n" + keys + "key Enter\n";
    }
    return s + "key Esc\nkey Enter\n";
}

// Keys of the block dialog that type an absolute permittivity.
std::string absolute_permittivity(const char *value) {
    return std::string("key Alt-b\nkey Alt-x\ntext \"") + value + "\"\n";
}

// Keys of the edge dialog that set U = value.
std::string dirichlet(const char *value) {
    return std::string("key Alt-d\ntext \"") + value + "\"\n";
}

}  // namespace

// The coaxial cable made without any file: SHELL's File New names the
// problem and its model; MODELER draws it from nothing (a default window
// typed in, the four vertices typed, the two circles as arcs of 180 degrees
// picked by keys), labels the edges and the block, sets spacings, meshes and
// saves; back in SHELL the data editor and the property dialogs give the
// labels their data, and the solution meets U(r) within 1 % of the core's
// potential.
TEST(ModelerFromShell, CoaxDrawnFromNothingLabelledMeshedAndSolved) {
    modeler_package p;
    auto typed_point = [](const char *x, const char *y) {
        return std::string("key Tab\ntext \"") + x + "\"\nkey Tab\ntext \"" + y + "\"\nkey Enter\n";
    };
    auto label = [](const char *name) {
        return std::string("key Enter\ntext \"") + name + "\"\nkey Enter\n";
    };
    auto spacing = [](const char *value) {
        return std::string("key Enter\ntext \"") + value + "\"\nkey Enter\n";
    };
    const std::string left4 = "key Left Left Left Left\n", right4 = "key Right Right Right Right\n";
    std::string events = new_problem_then_geometry("coax") + "shot drawn-coax-empty\n";
    events +=
        "key z\nkey k\ntext \"-4.2\"\nkey Tab\ntext \"4.2\"\nkey Tab\ntext \"-4.2\"\n"
        "key Tab\ntext \"4.2\"\nkey Enter\n";
    events += "key m\nkey v\n" + typed_point("1", "0") + typed_point("-1", "0") +
              typed_point("3.5", "0") + typed_point("-3.5", "0") + "key Esc\n";
    // Arcs of 180 degrees: the core from (1, 0), the shield from (3.5, 0); the
    // cursor steps are 0.5 in this window.
    events += "key e\ntext \"180\"\nkey Enter\nkey Enter\n" + left4 + "key Enter\n" + right4 +
              "key Enter\nkey Esc\nkey Right Right Right Right Right\nkey Enter\n" + left4 + left4 +
              left4 + "key Left Left\nkey Enter\n" + right4 + right4 + right4 +
              "key Right Right\nkey Enter\nkey Esc\nkey Esc\nshot drawn-coax\nkey Esc\n";
    // Label Edges: above and below the shield, then below and above the core.
    events += "key l\nkey e\nkey Up Up Up Up Up Up Up\n" + label("Shield") +
              "key Down Down Down Down Down Down Down Down Down Down Down Down Down Down\n" +
              label("Shield") + "key Left Left Left Left Left Left Left\nkey Up Up Up Up\n" +
              label("Core") + "key Up Up Up Up Up Up\n" + label("Core") + "key Esc\n";
    events += "key b\n" + label("Polyethylene") + "key Esc\nkey Esc\n";
    // Spacings at the four vertices, then Build Mesh in the polyethylene.
    events += "key e\nkey c\n" + spacing("0.2") + left4 + spacing("0.2") +
              "key Right Right Right Right Right Right Right Right Right\n" + spacing("0.45") +
              left4 + left4 + left4 + "key Left Left\n" + spacing("0.45") + "key Esc\n";
    events += "key m\nkey Right Right Right\nkey Enter\nkey Esc\nshot drawn-coax-meshed\nkey Esc\n";
    events += "key f\nkey s\nkey x\n";
    events += data_through_the_editor({{"Polyethylene", absolute_permittivity("2.03646e-11")}},
                                      {{"Core", dirichlet("100")}, {"Shield", dirichlet("0")}});
    events += "shot drawn-coax-data\n";
    run_result r = p.run_karvo(events + SOLVE + LEAVE_SHELL);
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_EQ(p.traced("end"),
              (std::vector<std::string>{"SHELL.OVL 1", "MODELER.OVL 0", "SHELL.OVL 2",
                                        "FIELDLIN.OVL 0", "SHELL.OVL 0"}))
        << read_text_file(p.trace);
    EXPECT_FALSE(any_contains(p.traced("status"), "MODELER.OVL !")) << read_text_file(p.trace);
    EXPECT_FALSE(any_contains(p.traced("status"), "SHELL.OVL !")) << read_text_file(p.trace);
    for (const char *shot : {"drawn-coax-empty", "drawn-coax", "drawn-coax-meshed",
                             "drawn-coax-data"})
        expect_reference(p.path(std::string(shot) + ".png"), shot);
    EXPECT_GT(model_node_total(p.path("coax.mod")), 200);
    EXPECT_LT(coax_error(p.path("coax.mod"), p.path("coax.res")), 1.0);
    // The data file SHELL wrote: the three labels with what the dialogs set.
    read_data_file data = read_data_file_at(p.path("coax.des"));
    ASSERT_TRUE(data.ok);
    ASSERT_EQ(data.labels[0].size(), 1u);
    EXPECT_EQ(data.labels[0][0].name, "Polyethylene");
    std::vector<std::pair<std::string, std::vector<float>>> edges;
    for (const read_label &l : data.labels[1])
        edges.push_back({l.name, l.chunks.empty() ? std::vector<float>{} : l.chunks[0].values});
    EXPECT_EQ(edges, (std::vector<std::pair<std::string, std::vector<float>>>{
                         {"Core", {100, 0, 0}}, {"Shield", {0, 0, 0}}}));
}

// A new model: Info says it is empty and opens nothing; with two vertices and
// no block, Select Blocks says there are none.
TEST(ModelerAlone, EmptyModelAnswers) {
    modeler_package p;
    p.example("coax");
    run_result r = p.run_modeler(
        "key f\nkey n\nkey i\nkey m\nkey v\nkey Tab\ntext \"0.2\"\nkey Tab\ntext \"0.5\"\n"
        "key Enter\nkey Tab\ntext \"0.7\"\nkey Tab\ntext \"0.5\"\nkey Enter\nkey Esc\nkey Esc\n"
        "key l\nkey s\nkey b\nkey Esc\nkey Esc\nkey x\nkey n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(traced_status(p, "$Model is empty")) << read_text_file(p.trace);
    EXPECT_TRUE(traced_status(p, "!There are no blocks")) << read_text_file(p.trace);
}

// Every editing menu once over the bundled coax (display toggles, the
// attraction radius refused and taken, zooms, selections, Label Selected,
// Find Label, Copy Edge, Remove Edge, Remove Vertex): the program stays up,
// and the model it saves reads back sound.
TEST(ModelerAlone, EveryEditingMenuLeavesASoundModel) {
    modeler_package p;
    p.example("coax");
    // Options: spacing circles and breaking points on; the radius 0.05, then -1.
    std::string events = R"(key o
key s
key b
key Esc
key o
key e
text "0.05"
key Enter
key o
key e
text "-1"
key Enter
)";
    // Zoom Natural, a Large Window, back to Default; select a block, an edge
    // and a vertex; Label Selected (Esc), Find Label of the first block label.
    events += R"(key z
key n
key z
key l
key Enter
key Enter
key z
key d
key e
key s
key b
key Up Up Up
key Enter
key Esc
key e
key Up Up Up Up Up Up
key Enter
key Esc
key v
key Enter
key Esc
key Esc
key Esc
key l
key l
key Esc
key Esc
key Esc
key Esc
key l
key n
key Tab
key Enter
key Esc
)";
    // Copy Edge by (0.5, 0), Remove Edge, Remove Vertex; save and leave.
    events += R"(key m
key c
text "0.5"
key Tab
text "0"
key Enter
key Up Up Up Up Up Up
key Enter
key Esc
key d
key Enter
key Esc
key r
key Enter
key Esc
key Esc
key f
key s
key x
)";
    run_result r = p.run_modeler(events);
    EXPECT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    auto errors = p.traced("status");
    int refused = 0;
    for (const std::string &line : errors) {
        if (line.find("MODELER.OVL !") == std::string::npos) continue;
        EXPECT_NE(line.find("attraction radius"), std::string::npos) << line;
        refused++;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(read_and_check_model(p.path("coax.mod"), 1000.0), 0);
}

namespace {

// Arrow keys that move the cursor by (dx, dy) in steps of 0.5 (the coarse
// step of a window 8.4 wide).
std::string cursor_by(double dx, double dy) {
    std::string keys;
    for (int i = 0; i < int(std::lround(std::fabs(dx) / 0.5)); i++) keys += dx > 0 ? " Right" : " Left";
    for (int i = 0; i < int(std::lround(std::fabs(dy) / 0.5)); i++) keys += dy > 0 ? " Up" : " Down";
    return keys.empty() ? "" : "key" + keys + "\n";
}

}  // namespace

// A problem drawn from nothing with a hole and two materials: a plate from x
// = -3 to 3 (air left, a dielectric of four times its permittivity right, the
// interface at x = 0), a square hole in the air, U = 0 on the left side and
// 100 on the right, the data given in SHELL's data editor. Solved, the flux density across the interface is the
// same from both sides: the normal D of the triangles along it, summed over
// their edges on it, agree within 3 %.
TEST(ModelerFromShell, TwoMaterialsWithAHoleKeepTheFluxAcrossTheInterface) {
    modeler_package p;
    using namespace field_fixture;
    const float eps0 = 8.85419e-12f;
    auto typed_point = [](double x, double y) {
        char text[96];
        std::snprintf(text, sizeof text, "key Tab\ntext \"%g\"\nkey Tab\ntext \"%g\"\nkey Enter\n",
                      x, y);
        return std::string(text);
    };
    const double outer[6][2] = {{-3, -1.5}, {0, -1.5}, {3, -1.5}, {3, 1.5}, {0, 1.5}, {-3, 1.5}};
    const double hole[4][2] = {{-2, -0.5}, {-1, -0.5}, {-1, 0.5}, {-2, 0.5}};
    std::string events = new_problem_then_geometry("p");
    events += "key z\nkey k\ntext \"-4.2\"\nkey Tab\ntext \"4.2\"\nkey Tab\ntext \"-4.2\"\n"
              "key Tab\ntext \"4.2\"\nkey Enter\n";
    events += "key m\nkey v\n";
    for (const auto &v : outer) events += typed_point(v[0], v[1]);
    for (const auto &v : hole) events += typed_point(v[0], v[1]);
    events += "key Esc\nkey e\ntext \"0\"\nkey Enter\n";
    // The outline from (-3, -1.5) round, the interface, the hole; the cursor
    // starts in the centre.
    double at[2] = {0, 0};
    auto pick = [&](double x, double y) {
        std::string keys = cursor_by(x - at[0], y - at[1]) + "key Enter\n";
        at[0] = x;
        at[1] = y;
        return keys;
    };
    for (int i = 0; i <= 6; i++) events += pick(outer[i % 6][0], outer[i % 6][1]);
    // One pick a statement: each moves the cursor from where the last left it.
    events += "key Esc\n";
    events += pick(0, -1.5);
    events += pick(0, 1.5);
    events += "key Esc\n";
    for (int i = 0; i <= 4; i++) events += pick(hole[i % 4][0], hole[i % 4][1]);
    events += "key Esc\nkey Esc\nshot two-materials\nkey Esc\n";
    // Labels: the left and right sides, then the two blocks.
    events += "key l\nkey e\n";
    events += pick(-3, 0);
    events += "text \"Left\"\nkey Enter\n";
    events += pick(3, 0);
    events += "text \"Right\"\nkey Enter\nkey Esc\nkey b\n";
    events += pick(1.5, 0);
    events += "text \"Dielectric\"\nkey Enter\n";
    events += pick(-2.5, 1);
    events += "text \"Air\"\nkey Enter\nkey Esc\nkey Esc\n";
    // Mesh: select both blocks, one spacing for all their vertices, build them.
    events += "key e\nkey s\nkey b\n";
    events += pick(1.5, 0);
    events += pick(-2.5, 1);
    events += "key Esc\nkey Esc\n";
    events += "key c\ntext \"0.3\"\nkey Enter\nkey m\nshot two-materials-meshed\nkey Esc\n";
    events += "key f\nkey s\nkey x\n";
    events += data_through_the_editor(
        {{"Air", absolute_permittivity("8.85419e-12")},
         {"Dielectric", absolute_permittivity("3.541676e-11")}},
        {{"Left", dirichlet("0")}, {"Right", dirichlet("100")}});
    events += "shot two-materials-data\n";
    run_result r = p.run_karvo(events + SOLVE + LEAVE_SHELL);
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);

    EXPECT_EQ(p.traced("end"), (std::vector<std::string>{"SHELL.OVL 1", "MODELER.OVL 0",
                                                         "SHELL.OVL 2", "FIELDLIN.OVL 0",
                                                         "SHELL.OVL 0"}))
        << read_text_file(p.trace);
    EXPECT_FALSE(any_contains(p.traced("status"), "MODELER.OVL !")) << read_text_file(p.trace);
    for (const char *shot : {"two-materials", "two-materials-meshed", "two-materials-data"})
        expect_reference(p.path(std::string(shot) + ".png"), shot);

    mesh_export::exported_mesh mesh;
    std::string reason;
    ASSERT_TRUE(mesh_export::read_model_mesh(p.path("p.mod"), [](int l) { return l >= 0; },
                                             &mesh, &reason))
        << reason;
    std::vector<float> u;
    ASSERT_TRUE(read_results(p.path("p.res"), &u));
    ASSERT_EQ(u.size(), mesh.nodes.size());
    double flux[2] = {0, 0};  // air, dielectric: the sum of D_x times the edge on x = 0
    int sides[2] = {0, 0};
    for (const auto &t : mesh.triangles) {
        const mesh_export::node &a = mesh.nodes[t[0]], &b = mesh.nodes[t[1]], &c = mesh.nodes[t[2]];
        std::vector<int> on;
        for (int k = 0; k < 3; k++)
            if (std::fabs(mesh.nodes[t[k]].x) < 1e-9) on.push_back(t[k]);
        if (on.size() != 2) continue;
        double area2 = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        double dudx = (u[t[0]] * (b.y - c.y) + u[t[1]] * (c.y - a.y) + u[t[2]] * (a.y - b.y)) /
                      area2;
        int side = (a.x + b.x + c.x) > 0 ? 1 : 0;
        double eps = side ? 4 * eps0 : eps0;
        double length = std::fabs(mesh.nodes[on[0]].y - mesh.nodes[on[1]].y);
        flux[side] += -eps * dudx * length;
        sides[side]++;
    }
    EXPECT_GT(sides[0], 3);
    EXPECT_GT(sides[1], 3);
    EXPECT_LT(flux[1], 0);  // U rises to the right: D points left
    EXPECT_LT(std::fabs(flux[0] - flux[1]), 0.03 * std::fabs(flux[1]))
        << "air " << flux[0] << ", dielectric " << flux[1];
}

// Save on an unnamed model asks for a name; cancelling leaves the model
// unsaved and dirty, so leaving asks about "Untitled.mod".
TEST(ModelerAlone, SaveOnAnUnnamedModelAsksForAName) {
    modeler_package p;
    p.example("coax");
    run_result r = p.run_modeler(
        "key f\nkey n\nkey m\nkey v\nkey Tab\ntext \"0.5\"\nkey Tab\ntext \"0.5\"\nkey Enter\n"
        "key Esc\nkey Esc\nkey f\nkey s\nkey Esc\nkey x\nkey n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(any_contains(p.traced("message"), "Do you want to save changes to\\rUntitled.mod?"))
        << read_text_file(p.trace);
    std::vector<std::string> models;
    for (const auto &entry : fs::directory_iterator(p.work))
        if (entry.path().extension() == ".mod") models.push_back(entry.path().filename());
    EXPECT_EQ(models, std::vector<std::string>{"coax.mod"});
}

// Esc while the stored meshes load asks whether to cancel; Yes keeps the
// geometry and labels without meshes.
TEST(ModelerAlone, EscWhileLoadingMeshesOffersToCancel) {
    modeler_package p;
    p.example("coax");
    run_result r = p.run_modeler("wait 1\nkey Esc\nkey y\nkey f\nkey s\nkey x\n");
    EXPECT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(p.traced("message"), "Do you want to cancel mesh loading?"))
        << read_text_file(p.trace);
    EXPECT_TRUE(traced_status(p, "$Mesh loading has been cancelled"));
    // Saved, the model has its geometry and labels and no node.
    EXPECT_EQ(model_node_total(p.path("coax.mod")), 0);
    EXPECT_EQ(read_and_check_model(p.path("coax.mod"), 1000.0), 0);
    EXPECT_NE(file_bytes(p.path("coax.mod")).find("Polyethylene"), std::string::npos);
}
