// STRFEM against closed forms and against FreeFem++ on the same mesh: free
// thermal expansion (exact), a plate heated linearly through the thermal link
// from a solved heat problem, the thick cylinder under internal pressure in
// plane strain, plane stress and as a long axisymmetric cylinder, and the
// plate with a hole pulled at one end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/mesh_export.h"
#include "tests/strfem/stress_run.h"
#include "tests/support/block_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

constexpr float E = 2e11f, NU = 0.3f;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A plate 0.1 x 0.05 held at (0, 0) and in x at (0, 0.05): nothing else
// resists its expansion. Sides "Rim", corners "Pin" and "Slide".
problem free_plate(int16_t problem_class, bool plane_strain, chunk material, chunk expand) {
    problem p;
    p.problem_class = p.model.problem_class = problem_class;
    p.plane_strain = plane_strain;
    p.model.m = rectangle_mesh(0, 0.1, 10, 0, 0.05, 5, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Steel", "Rim", "Pin", "Slide"};
    p.model.edge_label = [](point, point, int, int) { return 1; };
    p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}, {point_at(p.model.m, 0, 0.05), 3}};
    p.data.blocks = {{"Steel", {material, expand}}};
    p.data.edges = {{"Rim", {}}};
    p.data.vertices = {{"Pin", {fixed_x(0), fixed_y(0)}}, {"Slide", {fixed_x(0)}}};
    return p;
}

TEST(StrfemAccuracy, FreeThermalExpansionIsExact) {
    const float alpha = 1.2e-5f, dT = 100;
    struct row {
        const char *what;
        int16_t problem_class;
        bool plane_strain;
        chunk material, expand;
        double sx, sy;  // strains
    };
    const double a = double(alpha) * dT;
    const row rows[] = {
        {"plane stress", 0, false, moduli(E, NU), expansion(alpha, dT), a, a},
        {"plane stress, the unused fifth float set", 0, false, moduli(E, NU),
         chunk{60, {alpha, alpha, alpha, dT, 1e6f}}, a, a},
        {"plane strain", 0, true, moduli(E, NU), expansion(alpha, dT), (1 + NU) * a, (1 + NU) * a},
        {"axisymmetric", 1, false, moduli(E, NU), expansion(alpha, dT), a, a},
        {"orthotropic, plane stress", 0, false,
         moduli(1e11f, 3e10f, 5e10f, 0.25f, 0.2f, 0.3f, 2e10f), expansion(2e-5f, 5e-6f, 1e-5f, dT),
         2e-5 * dT, 5e-6 * dT},
    };
    for (const row &r : rows) {
        runner run;
        problem p = free_plate(r.problem_class, r.plane_strain, r.material, r.expand);
        outcome o = run.solve(p);
        ASSERT_EQ(o.status, 0) << r.what << ": " << o.message << o.err;
        EXPECT_LT(worst_relative(o, p.model.m,
                                 [&](double x, double y) -> std::array<double, 2> {
                                     return {r.sx * x, r.sy * y};
                                 }),
                  1e-6)
            << r.what;
    }
}

// The heat problem on the same model with T = 50 + 1000 x on its rim, solved
// by FIELDHP and differentiated by POSTCALC (the file STRFEM reads is the
// rewritten one); the stress problem takes its temperatures through the key
// Thermal. A free plate under a linear temperature has no stress:
// u_x = alpha (50 x + 1000 (x^2 - y^2) / 2) - theta y, u_y = alpha (50 +
// 1000 x) y + theta x, theta = -alpha 1000 Ly / 2 from the supports.
struct heat_linked : ::testing::Test {
    runner run;
    problem p = free_plate(0, false, moduli(E, NU), expansion(1.2e-5f, 0));

    // The heat problem name.pbm with its data file name.dht; with a library,
    // name.lib holds the block label once more, without a material.
    void write_heat_problem(const std::string &name, int16_t type, const std::string &model,
                            bool library = false) {
        write_file(run.dir.dir + "/p.mod", make_model(p.model).bytes);
        data_spec h;
        h.type = type;
        h.blocks = {{"Steel", {material(50)}}};
        h.edges = {{"Rim", {law(50, 1000, 0)}}};
        h.vertices = {{"Pin", {}}, {"Slide", {}}};
        write_file(run.dir.dir + "/" + name + ".dht", data_file_bytes(h));
        if (library) {
            data_spec lib;
            lib.type = type;
            lib.blocks = {{"Steel", {}}};
            write_file(run.dir.dir + "/" + name + ".lib", data_file_bytes(lib));
        }
        write_file(
            run.dir.dir + "/" + name + ".pbm",
            descriptor_bytes(type, 0, 2, model, name + ".dht", library ? name + ".lib" : ""));
    }
    void solve_heat(bool library = false) {
        write_heat_problem("h", 2, "p.mod", library);
        std::string message;
        ASSERT_EQ(run_alone(run.dir.dir, KARVO_BIN_DIR "/FIELDHP.OVL", "h.pbm", "", &message), 0)
            << message;
        ASSERT_EQ(run_alone(run.dir.dir, KARVO_BIN_DIR "/POSTCALC.OVL", "h.pbm", "", &message), 0)
            << message;
    }
};

// With a library that holds the block label without a heat material, the
// data file's record still decides: the block is heat-linked.
TEST_F(heat_linked, LinearTemperatureMatchesTheClosedForm) {
    solve_heat(true);
    run.thermal = "h.pbm";
    outcome o = run.solve(p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    const double alpha = 1.2e-5, theta = -alpha * 1000 * 0.05 / 2;
    EXPECT_LT(worst_relative(o, p.model.m,
                             [&](double x, double y) -> std::array<double, 2> {
                                 return {alpha * (50 * x + 1000 * (x * x - y * y) / 2) - theta * y,
                                         alpha * (50 + 1000 * x) * y + theta * x};
                             }),
              0.03);
    // Without the key, dT = 0 leaves the plate unloaded.
    run.thermal = "";
    o = run.solve(p);
    ASSERT_EQ(o.status, 0) << o.message;
    for (const auto &u : o.u) EXPECT_EQ(u[0], 0.0);
}

// A second block whose label has no heat material in the heat problem: with
// the link it gets no thermal load although its stress data expands it, so
// the result is the one without its expansion; without the link its dT
// applies. The heat results then hold vertices and edge nodes beside a block
// outside the heat problem.
TEST_F(heat_linked, BlocksOutsideTheHeatProblemGetNoThermalLoad) {
    p.model.m =
        rectangle_mesh(0, 0.1, 10, 0, 0.05, 5, [](double x, double) { return x < 0.05 ? 0 : 1; });
    p.model.region_label = {0, 4};
    p.model.labels.push_back("Brass");
    p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}, {point_at(p.model.m, 0, 0.05), 3}};
    write_file(run.dir.dir + "/p.mod", make_model(p.model).bytes);
    data_spec h;
    h.type = 2;
    h.blocks = {{"Steel", {material(50)}}, {"Brass", {}}};
    h.edges = {{"Rim", {law(50, 1000, 0)}}};
    h.vertices = {{"Pin", {}}, {"Slide", {}}};
    write_file(run.dir.dir + "/h.dht", data_file_bytes(h));
    write_file(run.dir.dir + "/h.pbm", descriptor_bytes(2, 0, 2, "p.mod", "h.dht"));
    std::string message;
    ASSERT_EQ(run_alone(run.dir.dir, KARVO_BIN_DIR "/FIELDHP.OVL", "h.pbm", "", &message), 0)
        << message;
    ASSERT_EQ(run_alone(run.dir.dir, KARVO_BIN_DIR "/POSTCALC.OVL", "h.pbm", "", &message), 0)
        << message;

    run.thermal = "h.pbm";
    p.data.blocks.push_back({"Brass", {moduli(1e11f, 0.34f), expansion(1.9e-5f, 100)}});
    outcome linked = run.solve(p);
    ASSERT_EQ(linked.status, 0) << linked.message << linked.err;
    p.data.blocks[1] = {"Brass", {moduli(1e11f, 0.34f)}};
    outcome without_expansion = run.solve(p);
    ASSERT_EQ(without_expansion.status, 0) << without_expansion.message;
    double scale = 0;
    for (size_t i = 0; i < linked.values.size(); i++) {
        scale = std::max(scale, double(std::fabs(linked.values[i])));
        EXPECT_NEAR(linked.values[i], without_expansion.values[i], 1e-6 * 1e-4) << i;
    }
    EXPECT_GT(scale, 1e-6);
    run.thermal = "";
    p.data.blocks[1] = {"Brass", {moduli(1e11f, 0.34f), expansion(1.9e-5f, 100)}};
    outcome unlinked = run.solve(p);
    ASSERT_EQ(unlinked.status, 0) << unlinked.message;
    const int corner = point_at(p.model.m, 0.1, 0);
    // The brass half, held by the steel half, still lengthens the plate.
    EXPECT_GT(unlinked.u[size_t(corner)][0] - without_expansion.u[size_t(corner)][0], 2e-5);
}

TEST_F(heat_linked, LinkedProblemsThatDoNotFitAreRefused) {
    const std::string dir = run.dir.dir;
    struct row {
        const char *what;
        std::function<void()> setup;
        std::string message;
        const char *thermal = "h.pbm";
    };
    const row rows[] = {
        {"not a heat problem", [&] { write_heat_problem("h", 0, "p.mod"); },
         "The thermal problem " + dir + "/h.pbm is not a heat transfer problem"},
        {"another model", [&] { write_heat_problem("h", 2, "q.mod"); },
         "The thermal problem " + dir + "/h.pbm uses another model"},
        {"no results", [&] { write_heat_problem("h", 2, "p.mod"); },
         "Unable to open file " + dir + "/h.res"},
        {"results of another size",
         [&] {
             write_heat_problem("h", 2, "p.mod");
             std::vector<uint8_t> b(44 + 4 * 7, 0);
             std::memcpy(b.data(), "KR 300", 6);
             write_file(dir + "/h.res", b);
         },
         "The results file " + dir + "/h.res does not match the model"},
        {"no descriptor", [&] { std::remove((dir + "/h.pbm").c_str()); },
         "Unable to open file " + dir + "/h.pbm"},
        // A data file the heat problem was solved with and that is gone now
        // is named, not skipped into results that seem not to fit; so is a
        // named library that the labels needed.
        {"no data file",
         [&] {
             solve_heat();
             std::remove((dir + "/h.dht").c_str());
         },
         "Unable to open file " + dir + "/h.dht"},
        {"no library that held the label",
         [&] {
             data_spec h, lib;
             h.type = lib.type = 2;
             h.edges = {{"Rim", {law(50, 1000, 0)}}};
             h.vertices = {{"Pin", {}}, {"Slide", {}}};
             lib.blocks = {{"Steel", {material(50)}}};
             write_file(dir + "/h.dht", data_file_bytes(h));
             write_file(dir + "/h.lib", data_file_bytes(lib));
             write_file(dir + "/h.pbm", descriptor_bytes(2, 0, 2, "p.mod", "h.dht", "h.lib"));
             std::string message;
             ASSERT_EQ(run_alone(dir, KARVO_BIN_DIR "/FIELDHP.OVL", "h.pbm", "", &message), 0)
                 << message;
             std::remove((dir + "/h.lib").c_str());
         },
         "Unable to open file " + dir + "/h.lib"},
        // A name outside ASCII reaches SHELL in the package's characters.
        {"Cyrillic name, no results",
         [&] { write_heat_problem("\u0422\u0435\u043F\u043B\u043E", 2, "p.mod"); },
         "Unable to open file " + dir + "/\x92\xA5\xAF\xAB\xAE.res",
         "\u0422\u0435\u043F\u043B\u043E.pbm"},
    };
    for (const row &r : rows) {
        std::remove((dir + "/h.res").c_str());
        std::remove((dir + "/h.dht").c_str());
        r.setup();
        run.thermal = r.thermal;
        outcome o = run.solve(p);
        EXPECT_EQ(o.status, 2) << r.what;
        EXPECT_EQ(o.message, r.message) << r.what;
    }
}

TEST(StrfemAccuracy, ThickCylinder) {
    struct row {
        const char *what;
        bool plane_strain;
        double ua, ub;
    };
    for (const row r : {row{"plane strain", true, 9.5333e-5, 6.0667e-5},
                        row{"plane stress", false, 9.8333e-5, 6.6667e-5}}) {
        runner run;
        problem p = quarter_cylinder(r.plane_strain, E, NU);
        outcome o = run.solve(p);
        ASSERT_EQ(o.status, 0) << r.what << ": " << o.message << o.err;
        ASSERT_EQ(o.model.node_order.size(), 250u);
        const int a = point_at(p.model.m, 0.1, 0), b = point_at(p.model.m, 0.2, 0);
        EXPECT_NEAR(o.u[size_t(a)][0], r.ua, 0.03 * r.ua) << r.what;
        EXPECT_NEAR(o.u[size_t(b)][0], r.ub, 0.01 * r.ub) << r.what;
    }
    // The long cylinder, axisymmetric: z along x in [0, 0.05], r along y,
    // u_z = 0 at both ends; the plane-strain closed form.
    problem p;
    p.problem_class = p.model.problem_class = 1;
    p.model.m = rectangle_mesh(0, 0.05, 9, 0.1, 0.2, 24, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Tube", "Bore", "Ends"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (near(a.y, 0.1) && near(b.y, 0.1)) return 1;
        if ((near(a.x, 0) && near(b.x, 0)) || (near(a.x, 0.05) && near(b.x, 0.05))) return 2;
        return -1;
    };
    p.data.blocks = {{"Tube", {moduli(E, NU)}}};
    p.data.edges = {{"Bore", {pressure(1e8f)}}, {"Ends", {law_x(0)}}};
    runner run;
    outcome o = run.solve(p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    for (double x : {0.0, 0.05}) {
        const int a = point_at(p.model.m, x, 0.1), b = point_at(p.model.m, x, 0.2);
        ASSERT_GE(a, 0);
        EXPECT_NEAR(o.u[size_t(a)][1], 9.5333e-5, 0.005 * 9.5333e-5) << x;
        EXPECT_NEAR(o.u[size_t(b)][1], 6.0667e-5, 0.005 * 6.0667e-5) << x;
        EXPECT_NEAR(o.u[size_t(a)][0], 0.0, 1e-3 * 9.5333e-5);
    }
}

// The plate with a hole: a quarter of a 0.2 x 0.2 plate with a hole of radius
// 0.01, pulled by 1e8 Pa on x = 0.1, plane stress; 13 x 19 nodes graded
// towards the hole.
problem kirsch_plate() {
    problem p;
    p.model.m = plate_with_hole(12, 18);
    p.model.region_label = {0};
    p.model.labels = {"Plate", "XSym", "YSym", "Pull"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.y == 0 && b.y == 0) return 1;
        if (a.x == 0 && b.x == 0) return 2;
        if (near(a.x, 0.1) && near(b.x, 0.1)) return 3;
        return -1;
    };
    p.data.blocks = {{"Plate", {moduli(E, NU)}}};
    p.data.edges = {{"XSym", {law_y(0)}}, {"YSym", {law_x(0)}}, {"Pull", {surface_force(1e8f, 0)}}};
    return p;
}

TEST(StrfemAccuracy, PlateWithAHoleBesideFreeFem) {
    problem p = kirsch_plate();
    const int corner = point_at(p.model.m, 0.1, 0);
    for (int16_t precision : {0, 1}) {
        p.precision = precision;
        runner run;
        outcome o = run.solve(p);
        ASSERT_EQ(o.status, 0) << o.message << o.err;
        EXPECT_NEAR(o.u[size_t(corner)][0], 5.258e-5, 0.01 * 5.258e-5);
        EXPECT_NEAR(o.u[size_t(point_at(p.model.m, 0.01, 0))][0], 1.5e-5, 0.10 * 1.5e-5);
        EXPECT_NEAR(o.u[size_t(point_at(p.model.m, 0, 0.01))][1], -5e-6, 0.15 * 5e-6);
        if (!mesh_export::freefem_available()) GTEST_SKIP() << "FreeFem++ is not installed";
        mesh_export::exported_mesh m;
        std::string reason, log;
        ASSERT_TRUE(mesh_export::read_model_mesh(run.dir.dir + "/p.mod", nullptr, &m, &reason))
            << reason;
        ASSERT_TRUE(mesh_export::write_freefem_mesh(m, run.dir.dir + "/mesh.msh"));
        std::vector<double> ff;
        const std::string script = freefem_elasticity(
            m, {{2e11, 0.3}}, false, {{2, "ux = 0"}, {1, "uy = 0"}}, 3, "1e8 * vx");
        ASSERT_TRUE(mesh_export::run_freefem(run.dir.dir, script, &ff, &log)) << log;
        ASSERT_EQ(ff.size(), o.values.size()) << log;
        const double worst = relative_difference(ff, o.values);
        EXPECT_LE(worst, precision == 0 ? 1e-4 : 1e-6) << "precision " << precision;
        RecordProperty("relative_difference_" + std::to_string(precision), std::to_string(worst));
    }
}

// A stiff square inclusion in a plate held on its left and pulled on its
// right, plane strain: five blocks, interface edges and a contour inside the
// plate that no support reaches, beside FreeFem++ on the same mesh.
TEST(StrfemAccuracy, InclusionBesideFreeFem) {
    if (!mesh_export::freefem_available()) GTEST_SKIP() << "FreeFem++ is not installed";
    problem p;
    p.model = field_run::inclusion_box(12, 12).model;
    p.plane_strain = true;
    p.data.blocks = {{"Air", {moduli(2e11f, 0.3f)}}, {"Inclusion", {moduli(6e11f, 0.25f)}}};
    p.data.edges = {{"Left", {law_x(0), law_y(0)}}, {"Right", {surface_force(1e8f, 2e7f)}}};
    runner run;
    outcome o = run.solve(p);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    mesh_export::exported_mesh m;
    std::string reason, log;
    ASSERT_TRUE(mesh_export::read_model_mesh(run.dir.dir + "/p.mod", nullptr, &m, &reason))
        << reason;
    ASSERT_TRUE(mesh_export::write_freefem_mesh(m, run.dir.dir + "/mesh.msh"));
    const std::string script = freefem_elasticity(
        m, {{2e11, 0.3}, {6e11, 0.25}}, true, {{2, "ux = 0, uy = 0"}}, 3, "1e8 * vx + 2e7 * vy");
    std::vector<double> ff;
    ASSERT_TRUE(mesh_export::run_freefem(run.dir.dir, script, &ff, &log)) << log;
    ASSERT_EQ(ff.size(), o.values.size()) << log;
    EXPECT_LE(relative_difference(ff, o.values), 1e-6);
}

}  // namespace
