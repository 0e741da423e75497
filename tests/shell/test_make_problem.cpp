// A problem made wholly in SHELL, headless, with the package's own programs:
// in a folder holding only the coaxial cable's model file, File New, the
// problem description dialog, the length units, the data editor and its
// property dialogs, then Solve and SHOW's values at points. The values equal
// those of the bundled example, and the data file SHELL wrote reads back
// (through the tests' own reader) to the example's chunks. The same problem
// with a boundary law entered in millimetres and in metres stores the same
// floats and solves to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "tests/support/data_file_reader.h"

namespace fs = std::filesystem;

namespace {

const char *const LEAVE = "key Esc\nkey Enter\n";

// SHOW's Values at points typed in the problem's unit, then out of SHOW.
std::string show_values(const std::vector<std::pair<double, double>> &points) {
    std::string s = "key a\n";
    for (auto [x, y] : points) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "key Tab\ntext \"%.6g\"\nkey Tab\ntext \"%.6g\"\nkey Enter\n", x, y);
        s += text;
    }
    return s + "key Esc\nkey Esc\nkey Enter\n";
}

// A package with the solver, the calculator and SHOW, and a folder cable/ in
// its working folder holding only the example's model file.
struct made_problem {
    shell_package p{std::vector<std::string>{}};
    std::string dir;
    made_problem() {
        for (const char *program : {"FIELDLIN.OVL", "FIELDHP.OVL", "POSTCALC.OVL", "SHOW.OVL"})
            p.install(program);
        dir = p.work + "/cable";
        fs::create_directories(dir);
        fs::copy_file(fs::path(KARVO_SOURCE_DIR) / "examples/coax/coax.mod", dir + "/coax.mod");
    }
    run_result run(const std::string &events, const std::vector<std::string> &args = {}) {
        run_spec spec;
        spec.argv = {p.bin + "/karvo"};
        for (const std::string &a : args) spec.argv.push_back(a);
        write_text_file(p.events, events);
        write_text_file(p.standin_script, "");
        spec.env = {"KARVO_VIDEO=headless",
                    "KARVO_EVENTS=" + p.events,
                    "KARVO_TRACE=" + p.trace,
                    "KARVO_STANDIN_LOG=" + p.log,
                    "KARVO_STANDIN_SCRIPT=" + p.standin_script,
                    "KARVO_MACHINE="};
        spec.cwd = dir;
        return run_program(spec);
    }
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const std::string &l : p.traced("values")) out.push_back(l);
        return out;
    }
};

// The script that makes the cable: File Open at start cancelled; File New
// "cable.pbm"; Edit, Problem: the model coax.mod; Options, Length Units:
// unit (its hot key); Edit, Data: created; Polyethylene's absolute
// permittivity; Core at 100 V; Shield by shield_law (the keys after its
// Dirichlet box is set); the data saved.
std::string make_cable(const char *unit_key, const std::string &shield_law) {
    return "key Esc\n"
           "key Alt-F\nkey Enter\ntext \"cable.pbm\"\nkey Enter\n"
           "key Alt-E\nkey Enter\nkey Alt-g\ntext \"coax.mod\"\nkey Enter\n"
           "key Alt-O\nkey Enter\nkey " +
           std::string(unit_key) +
           "\nkey Enter\n"
           "key Alt-E\nkey d\nkey Enter\n"
           "key Enter\nkey Alt-b\nkey Alt-x\ntext \"2.03646e-11\"\nkey Enter\n"
           "key Alt-e\nkey Alt-l\ntext \"Core\"\nkey Enter\nkey Alt-d\ntext \"100\"\nkey Enter\n"
           "key Alt-l\ntext \"Shield\"\nkey Enter\nkey Alt-d\n" +
           shield_law +
           "key Enter\n"
           "key Esc\nkey Enter\n";
}

const std::vector<std::pair<double, double>> POINTS_MM = {{0, 2}, {1.5, 1.5}, {-2.9, 0.4}};

}  // namespace

TEST(MakeProblem, TheCoaxialCableMadeInShellSolvesAsTheExample) {
    // The example as it is bundled.
    made_problem example;
    fs::remove(example.dir + "/coax.mod");
    fs::remove(example.dir);
    fs::copy(fs::path(KARVO_SOURCE_DIR) / "examples/coax", example.dir);
    run_result r = example.run("key Alt-R\nkey Enter\nkey Enter\n" + show_values(POINTS_MM) + LEAVE,
                               {"coax.pbm"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = example.values();
    ASSERT_EQ(expected.size(), 24u);

    made_problem made;
    r = made.run(make_cable("Alt-l", "") + "key Alt-R\nkey Enter\nkey Enter\n" +
                 show_values(POINTS_MM) + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ends;
    for (const std::string &e : made.p.traced("end")) ends.push_back(e);
    EXPECT_EQ(ends, (std::vector<std::string>{"SHELL.OVL 2", "FIELDLIN.OVL 0", "POSTCALC.OVL 0",
                                              "SHELL.OVL 1", "SHOW.OVL 0", "SHELL.OVL 0"}));
    EXPECT_EQ(made.values(), expected);

    // The data file: the example's chunks, read by the tests' own reader.
    read_data_file got = read_data_file_at(made.dir + "/cable.des");
    read_data_file want = read_data_file_at(example.dir + "/coax.des");
    ASSERT_TRUE(got.ok);
    ASSERT_TRUE(want.ok);
    EXPECT_EQ(got.type, want.type);
    for (int k = 0; k < 3; k++) EXPECT_EQ(got.labels[k], want.labels[k]) << k;
    // The descriptor: electrostatics, plane, normal precision, millimetres.
    std::string pbm = read_text_file(made.dir + "/cable.pbm");
    ASSERT_GE(pbm.size(), 232u);
    EXPECT_EQ(pbm.substr(0, 6), "KP 300");
    EXPECT_EQ(pbm[10], 0);
    EXPECT_EQ(pbm[12], 0);
    EXPECT_EQ(pbm[14], 1);
    EXPECT_EQ(pbm[18], 1);
    EXPECT_EQ(std::string(pbm.c_str() + 40), "coax.mod");
    EXPECT_EQ(std::string(pbm.c_str() + 104), "cable.des");
    EXPECT_EQ(fs::exists(made.dir + "/cable.res"), true);
}

// The shield at U = 0 + a x + b y: a = 2000 V/m, b = -1000 V/m typed per
// millimetre (2, -1) and per metre (2000, -1000). Both store the same floats
// (per metre) and solve to the same potentials at the same points.
TEST(MakeProblem, ALawInMillimetresIsStoredPerMetreAndSolvesAsInMetres) {
    made_problem mm, m;
    auto law = [](const char *a, const char *b) {
        return std::string("key Tab\ntext \"") + a + "\"\nkey Tab\ntext \"" + b + "\"\n";
    };
    run_result r = mm.run(make_cable("Alt-l", law("2", "-1")) +
                          "key Alt-R\nkey Enter\nkey Enter\n" + show_values(POINTS_MM) + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<double, double>> points_m;
    for (auto [x, y] : POINTS_MM) points_m.push_back({x / 1000, y / 1000});
    r = m.run(make_cable("Alt-m", law("2000", "-1000")) + "key Alt-R\nkey Enter\nkey Enter\n" +
              show_values(points_m) + LEAVE);
    ASSERT_EQ(r.status, 0) << r.err;

    for (made_problem *p : {&mm, &m}) {
        read_data_file f = read_data_file_at(p->dir + "/cable.des");
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(f.labels[1].size(), 2u);
        EXPECT_EQ(f.labels[1][1].name, "Shield");
        ASSERT_EQ(f.labels[1][1].chunks.size(), 1u);
        EXPECT_EQ(f.labels[1][1].chunks[0].tag, 100);
        EXPECT_EQ(f.labels[1][1].chunks[0].values, (std::vector<float>{0, 2000, -1000}));
    }
    // The potentials agree (to the last digit SHOW prints, for the typed
    // points are rounded to floats in each unit).
    auto potentials = [](const made_problem &p) {
        std::vector<double> out;
        for (const std::string &l : p.values()) {
            size_t at = l.find("U{-} = ");
            if (at != std::string::npos) out.push_back(std::stod(l.substr(at + 7)));
        }
        return out;
    };
    std::vector<double> a = potentials(mm), b = potentials(m);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 2e-4 * std::fabs(a[i])) << i;
}
