// File > Import DXF in MODELER, started from SHELL under karvo: the bundled
// coaxial cable's two circles imported from a DXF file written by ezdxf, then
// labelled, given spacings, meshed and saved in the editor, and solved; the
// potential meets U(r) = 100 ln(3.5 / r) / ln(3.5) within 1 % of the core's.
#include <gtest/gtest.h>

#include <filesystem>

#include "modeler_fixture.h"

namespace fs = std::filesystem;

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
    // File New, File Import DXF: the drawing's extents -4.2 .. 4.2 become the
    // window, so the cursor steps are 0.5 and start in the centre.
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
