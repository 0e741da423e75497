// File > Import DXF in MODELER, started from SHELL under karvo: the bundled
// coaxial cable's two circles imported from a DXF file written by ezdxf, then
// labelled, given spacings, meshed and saved in the editor, and solved; the
// potential meets U(r) = 100 ln(3.5 / r) / ln(3.5) within 1 % of the core's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "model/model_file.h"
#include "modeler_fixture.h"

namespace fs = std::filesystem;

namespace {

// A DXF file of the given entities, with the extents in its header.
std::string drawing(const std::string &entities, double x1, double y1, double x2, double y2) {
    char header[256];
    std::snprintf(header, sizeof header,
                  "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n%g\n20\n%g\n9\n$EXTMAX\n10\n%g\n"
                  "20\n%g\n0\nENDSEC\n",
                  x1, y1, x2, y2);
    return header + ("0\nSECTION\n2\nENTITIES\n" + entities) + "0\nENDSEC\n0\nEOF\n";
}

// The window of a model file in millimetres, read by the model reader.
std::vector<float> model_window(const std::string &path) {
    model_state m;
    model_init(&m);
    m.length_factor = 1000;
    m.file_name = path;
    std::vector<float> w;
    if (read_model_file(&m) == 0) w.assign(m.window, m.window + 4);
    model_free(&m);
    return w;
}

}  // namespace

// The window after an import is square, as Zoom Natural makes it: a circle
// in a 100 x 40 drawing stays round and a rectangle on the extents inside the
// frame. The extents' centre (50, 20) with half the longer side and a
// twentieth to spare gives -2.5 .. 102.5 by -32.5 .. 72.5, snapped to steps
// of 10. The note of what was left out stays on the status line.
TEST(DxfInModeler, TheWindowIsSquareAndTheNoteStays) {
    modeler_package p;
    p.example("coax");
    std::string rect = "0\nLINE\n10\n0\n20\n0\n11\n100\n21\n0\n0\nLINE\n10\n100\n20\n0\n11\n100\n"
                       "21\n40\n0\nLINE\n10\n100\n20\n40\n11\n0\n21\n40\n0\nLINE\n10\n0\n20\n40\n"
                       "11\n0\n21\n0\n";
    std::string lw = "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n10\n1\n20\n1\n";
    write_text_file(p.path("wide.dxf"),
                    drawing(rect + "0\nCIRCLE\n10\n50\n20\n20\n40\n15\n" + lw, 0, 0, 100, 40));
    run_result r = p.run_modeler(
        "key f\nkey n\nkey f\nkey i\ntext \"wide.dxf\"\nkey Enter\nshot dxf-wide\n"
        "key f\nkey a\ntext \"wide.mod\"\nkey Enter\nkey x\n");
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_EQ(model_window(p.path("wide.mod")), (std::vector<float>{-10, -40, 110, 80}));
    EXPECT_EQ(read_and_check_model(p.path("wide.mod"), 1000.0), 0);
    EXPECT_TRUE(any_contains(p.traced("status"),
                             "MODELER.OVL $DXF import left out 1 LWPOLYLINE, ELLIPSE or SPLINE "
                             "entities"))
        << read_text_file(p.trace);
    expect_reference(p.path("dxf-wide.png"), "dxf-wide");
}

// Extents that reach almost to the model file's bound (1e6 m, 1e9 in this
// problem's millimetres) give a window that Natural's margin would widen
// beyond it; the window is kept within, and the saved model reads back.
TEST(DxfInModeler, AWindowNearTheBoundIsKeptWithinIt) {
    modeler_package p;
    p.example("coax");
    write_text_file(p.path("far.dxf"),
                    drawing("0\nLINE\n10\n-990000000\n20\n0\n11\n990000000\n21\n0\n", -9.9e8,
                            -1, 9.9e8, 1));
    run_result r = p.run_modeler("key f\nkey n\nkey f\nkey i\ntext \"far.dxf\"\nkey Enter\n"
                                 "key f\nkey a\ntext \"far.mod\"\nkey Enter\nkey x\n");
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_EQ(read_and_check_model(p.path("far.mod"), 1000.0), 0);
    std::vector<float> w = model_window(p.path("far.mod"));
    ASSERT_EQ(w.size(), 4u);
    for (float v : w) EXPECT_LE(std::fabs(v), 1e9f);
    EXPECT_LT(w[0], -9.9e8f);
    EXPECT_GT(w[2], 9.9e8f);
}

// File names outside ASCII are shown in the package's characters: the trace,
// which has what the screen showed in UTF-8 again, holds them as they are on
// disk, in the import's message, the replace question, "$File: %s" and the
// start-up's fatal box.
TEST(DxfInModeler, NamesAreShownInThePackagesCharacters) {
    const std::string drawing_name = "\u0427\u0435\u0440\u0442\u0435\u0436";  // Чертеж
    const std::string model_name = "\u0417\u0430\u0434\u0430\u0447\u0430";    // Задача
    modeler_package p;
    p.example("coax");
    write_text_file(p.path(drawing_name + ".dxf"),
                    drawing("0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n", 0, 0, 1, 1));
    const std::string save_as = "key f\nkey a\ntext \"" + model_name + ".mod\"\nkey Enter\n";
    run_result r = p.run_modeler("key f\nkey n\nkey f\nkey i\ntext \"" + drawing_name +
                                 ".dxf\"\nkey Enter\n" + save_as + save_as +
                                 "key y\nkey f\nkey o\ntext \"" + model_name +
                                 ".mod\"\nkey Enter\nkey x\n");
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_TRUE(fs::exists(p.path(model_name + ".mod")));
    EXPECT_TRUE(any_contains(p.traced("status"), drawing_name + ".dxf..."))
        << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(p.traced("message"), model_name + ".mod?")) << read_text_file(p.trace);
    bool file_shown = false;
    for (const std::string &line : p.traced("status"))
        file_shown |= line.find("MODELER.OVL $File: ") != std::string::npos &&
                      line.find(model_name + ".mod") != std::string::npos;
    EXPECT_TRUE(file_shown) << read_text_file(p.trace);

    write_text_file(p.path("karvo.ini"), "[karvo]\nProblem=" + model_name + ".pbm\n");
    fs::remove(p.trace);
    r = p.run_modeler("key Enter\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(any_contains(p.traced("message"), "Unable to open file"));
    EXPECT_TRUE(any_contains(p.traced("message"), model_name + ".pbm")) << read_text_file(p.trace);
}

TEST(DxfInModeler, CoaxImportedLabelledMeshedAndSolved) {
    modeler_package p;
    std::string pbm = p.example("coax");
    fs::remove(p.path("coax.mod"));
    temp_dir drawings("karvo-dxf");
    run_spec make;
    make.argv = {KARVO_SYSTEM_PYTHON, std::string(KARVO_DXF_SCRIPTS) + "/make_fixtures.py",
                 drawings.path};
    ASSERT_EQ(run_program(make).status, 0);
    fs::copy_file(drawings.path + "/coax.dxf", p.path("coax.dxf"));

    auto label = [](const char *name) {
        return std::string("key Enter\ntext \"") + name + "\"\nkey Enter\n";
    };
    auto spacing = [](const char *value) {
        return std::string("key Enter\ntext \"") + value + "\"\nkey Enter\n";
    };
    const std::string left4 = "key Left Left Left Left\n", right4 = "key Right Right Right Right\n";
    // File New, File Import DXF: the drawing's extents -4.2 .. 4.2 give the
    // window as Zoom Natural makes it, -4.5 .. 4.5, and the cursor starts in
    // the centre.
    std::string events =
        "key Alt-E\nkey g\nkey f\nkey n\nkey f\nkey i\ntext \"coax.dxf\"\n"
        "key Enter\nshot dxf-coax\n";
    // Label Edges from the centre: the shield's upper and lower halves, then
    // the core's lower and upper ones; Label Blocks between the two.
    events += "key l\nkey e\nkey Up Up Up Up Up Up Up\n" + label("Shield") +
              "key Down Down Down Down Down Down Down Down Down Down Down Down Down Down\n" +
              label("Shield") + "key Up Up Up Up Up\n" + label("Core") + "key Up Up Up Up\n" +
              label("Core") + "key Esc\n";
    events += "key b\nkey Up Up Up Up\n" + label("Polyethylene") + "key Esc\nkey Esc\n";
    // Spacings at the four vertices from the core's right one, then Build
    // Mesh in the polyethylene.
    events += "key e\nkey c\nkey Down Down Down Down Down Down Right Right\n" + spacing("0.2") +
              left4 + spacing("0.2") +
              "key Right Right Right Right Right Right Right Right Right\n" + spacing("0.45") +
              left4 + left4 + left4 + "key Left Left\n" + spacing("0.45") + "key Esc\n";
    events += "key m\nkey Right Right Right\nkey Enter\nkey Esc\nkey Esc\n";
    events += "key f\nkey a\ntext \"coax.mod\"\nkey Enter\nkey y\nkey x\n";
    run_result r =
        p.run_karvo(events + "key Alt-R\nkey Enter\nkey Esc\nkey Esc\nkey Enter\n", {pbm});
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_EQ(p.traced("end"),
              (std::vector<std::string>{"SHELL.OVL 1", "MODELER.OVL 0", "SHELL.OVL 2",
                                        "FIELDLIN.OVL 0", "SHELL.OVL 0"}))
        << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(p.traced("status"), "MODELER.OVL Reading file "))
        << read_text_file(p.trace);
    EXPECT_FALSE(any_contains(p.traced("status"), "MODELER.OVL !")) << read_text_file(p.trace);
    expect_reference(p.path("dxf-coax.png"), "dxf-coax");
    EXPECT_EQ(read_and_check_model(p.path("coax.mod"), 1000.0), 0);
    EXPECT_GT(model_node_total(p.path("coax.mod")), 200);
    EXPECT_LT(coax_error(p.path("coax.mod"), p.path("coax.res")), 1.0);
}

// Esc while MODELER imports a drawing of 1000 lines stops the import through
// the keyboard poll: "$Cancelled", and the lines added so far stay in the
// model, which saves sound.
TEST(DxfInModeler, EscStopsTheImportAndKeepsWhatWasAdded) {
    modeler_package p;
    p.example("coax");
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 1000; i++) {
        char entity[128];
        std::snprintf(entity, sizeof entity, "0\nLINE\n10\n%d\n20\n0\n11\n%d\n21\n0.5\n", i, i);
        text += entity;
    }
    write_text_file(p.path("grid.dxf"), text + "0\nENDSEC\n0\nEOF\n");
    run_result r = p.run_modeler(
        "key f\nkey n\nkey f\nkey i\ntext \"grid.dxf\"\nkey Enter\nwait 12\nkey Esc\n"
        "key f\nkey a\ntext \"grid.mod\"\nkey Enter\nkey x\n");
    ASSERT_EQ(r.status, 0) << r.err << read_text_file(p.trace);
    EXPECT_TRUE(any_contains(p.traced("status"), "MODELER.OVL $Cancelled"))
        << read_text_file(p.trace);
    EXPECT_EQ(read_and_check_model(p.path("grid.mod"), 1000.0), 0);
    std::string model = file_bytes(p.path("grid.mod"));
    ASSERT_GT(model.size(), 14u);
    int edges = static_cast<uint8_t>(model[12]) | static_cast<uint8_t>(model[13]) << 8;
    EXPECT_GT(edges, 0);
    EXPECT_LT(edges, 1000);
}
