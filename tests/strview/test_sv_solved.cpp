// STRVIEW on what STRFEM and STRCALC really wrote: its stresses against the
// closed forms of the thick cylinder, free thermal expansion, a bar pulled
// uniaxially, the plate with a hole, and bodies heated through the thermal
// link by a solved heat problem (clamped, free, under a temperature gradient).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "lib/settings.h"
#include "show_chain.h"
#include "strview/stress.h"
#include "strview/sv_commands.h"
#include "strview/sv_records.h"
#include "sv_harness.h"
#include "tests/fieldlin/field_run.h"
#include "tests/strfem/stress_run.h"

using namespace field_fixture;
using namespace stress_run;

namespace {

constexpr float E = 2e11f, NU = 0.3f;

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// Solves p with STRFEM and STRCALC and loads the results into STRVIEW.
void solve_and_load(runner &run, const problem &p) {
    outcome o = run.solve(p, true);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    ASSERT_EQ(sv_harness_load_message(run.dir.dir + "/p.pbm"), "");
}

// The values at (x, y), moved 1e-7 towards the first quadrant's inside so
// that a point on a side or an arc's chord lies in a triangle.
point_record13 at(double x, double y) {
    point_record13 r{};
    const double d = 1e-7;
    x += x < 0.05 ? d : -d;
    y += y < 0.05 ? d : -d;
    EXPECT_EQ(sv_values_at_point(x, y, &r), 1) << x << " " << y;
    return r;
}

// The settings key Thermal for the loads of one test (STRVIEW reads it as it
// reads karvo.ini's [karvo] section).
struct thermal_key {
    explicit thermal_key(const char *value) { ini_set(INI_KARVO_SECTION, "Thermal", value); }
    ~thermal_key() { ini_set(INI_KARVO_SECTION, "Thermal", nullptr); }
};

// A plate x0..x1 by y0..y1 (10 x 5 cells) of "Steel" (E, NU, alpha, dT), its
// sides "Rim" and, when clamped, x = x0 and x = x1 "End" held in x; corner
// (x0, y0) "Pin" and (x0, y1) "Slide". Plane problems: free, Pin fixed in
// both and Slide in x; clamped, Pin fixed in y. Axisymmetric ones stay free
// in r: free, Pin fixed in x (the axial direction) alone.
problem heated_plate(int16_t problem_class, bool plane_strain, bool clamped, double x0, double x1,
                     double y0, double y1, float alpha, float dT) {
    problem p;
    p.problem_class = p.model.problem_class = problem_class;
    p.plane_strain = plane_strain;
    p.model.m = rectangle_mesh(x0, x1, 10, y0, y1, 5, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Steel", "Rim", "Pin", "Slide", "End"};
    p.model.edge_label = [=](point a, point b, int, int) {
        const bool end = (near(a.x, x0) && near(b.x, x0)) || (near(a.x, x1) && near(b.x, x1));
        return clamped && end ? 4 : 1;
    };
    p.model.vertex_labels = {{point_at(p.model.m, x0, y0), 2}, {point_at(p.model.m, x0, y1), 3}};
    p.data.blocks = {{"Steel", {moduli(E, NU), expansion(alpha, dT)}}};
    p.data.edges = {{"Rim", {}}, {"End", {law_x(0)}}};
    if (problem_class == 1 && clamped)
        p.data.vertices = {{"Pin", {}}, {"Slide", {}}};
    else if (problem_class == 1)
        p.data.vertices = {{"Pin", {fixed_x(0)}}, {"Slide", {}}};
    else if (clamped)
        p.data.vertices = {{"Pin", {fixed_y(0)}}, {"Slide", {}}};
    else
        p.data.vertices = {{"Pin", {fixed_x(0), fixed_y(0)}}, {"Slide", {fixed_x(0)}}};
    return p;
}

// The heat problem h.pbm (type 2, or another) on the model file p.mod (the
// stress problem's, written here): its block labels conduct (all but
// insulator, which has no material), its edge labels hold T = t0 + tx x.
void write_heat_problem(runner &run, const problem &p, float t0, float tx,
                        const std::string &insulator = "", int16_t type = 2,
                        const std::string &model = "p.mod") {
    const std::string &d = run.dir.dir;
    write_file(d + "/p.mod", make_model(p.model).bytes);
    data_spec h;
    h.type = type;
    h.problem_class = p.problem_class;
    for (const label_data &b : p.data.blocks)
        h.blocks.push_back({b.name, b.name == insulator ? std::vector<chunk>{}
                                                        : std::vector<chunk>{material(50)}});
    for (const label_data &e : p.data.edges) h.edges.push_back({e.name, {law(t0, tx, 0)}});
    for (const label_data &v : p.data.vertices) h.vertices.push_back({v.name, {}});
    write_file(d + "/h.dht", data_file_bytes(h));
    write_file(d + "/h.pbm", descriptor_bytes(type, p.problem_class, 2, model, "h.dht"));
}

// The heat problem solved by FIELDHP and, with derivatives, differentiated by
// POSTCALC (the file STRFEM and STRVIEW read is then the rewritten one).
void solve_heat(runner &run, const problem &p, float t0, float tx,
                const std::string &insulator = "", bool derivatives = true) {
    write_heat_problem(run, p, t0, tx, insulator);
    const std::string &d = run.dir.dir;
    std::string message;
    ASSERT_EQ(run_alone(d, KARVO_BIN_DIR "/FIELDHP.OVL", "h.pbm", "", &message), 0) << message;
    if (!derivatives) return;
    ASSERT_EQ(run_alone(d, KARVO_BIN_DIR "/POSTCALC.OVL", "h.pbm", "", &message), 0) << message;
}

// Solves the heat problem, then p with the key Thermal, then STRCALC, and
// loads the results into STRVIEW with the key set.
void solve_linked_and_load(runner &run, const problem &p, float t0, float tx,
                           const std::string &insulator = "", bool derivatives = true) {
    solve_heat(run, p, t0, tx, insulator, derivatives);
    run.thermal = "h.pbm";
    outcome o = run.solve(p, true);
    ASSERT_EQ(o.status, 0) << o.message << o.err;
    thermal_key key("h.pbm");
    ASSERT_EQ(sv_harness_load_message(run.dir.dir + "/p.pbm"), "");
}

}  // namespace

// The thick cylinder a = 0.1, b = 0.2 under p = 1e8 inside, plane strain:
// sigma_r = A - B / r^2, sigma_theta = A + B / r^2 with A = p a^2 / (b^2 - a^2),
// B = A b^2; on the x axis sigma_x = sigma_r. The calculator's strains at a
// boundary node come from a one-sided fit, first order in the spacing there:
// with 9 even rings the radial stress at the bore comes out about 30 % low
// (the error is about (1 - nu) / (1 - 2 nu) B h / a^3 for a ring spacing h), so
// the 240 nodes are 19 rings growing by 1.1 outwards and 11 cells along the arc.
TEST(StrviewSolved, LameCylinder) {
    problem p = quarter_cylinder(true, E, NU);
    std::vector<double> radii = {0.1};
    double h = 0.1 * (1.1 - 1) / (std::pow(1.1, 19) - 1);
    for (int i = 0; i < 19; i++, h *= 1.1) radii.push_back(radii.back() + h);
    radii.back() = 0.2;
    p.model.m = sector_mesh(radii, 0, M_PI / 2, 11, [](double, double) { return 0; });
    runner run;
    solve_and_load(run, p);
    const double A = 1e8 * 0.01 / 0.03, B = A * 0.04;
    // First-order elements and nodal strains: the hoop stress within 6 % of
    // itself, the radial one within 7 % of the pressure at the bore and 5 %
    // elsewhere.
    struct probe {
        double r, tolerance;  // the radial stress's, relative to the pressure
    };
    for (probe q : {probe{0.1, 0.07}, probe{0.15, 0.05}, probe{0.2, 0.05}}) {
        // Just inside the annulus, on the x axis and on the y axis.
        const double r = q.r * (q.r < 0.15 ? 1 + 1e-6 : 1 - 1e-6);
        point_record13 v{}, w{};
        ASSERT_EQ(sv_values_at_point(r, 1e-7, &v), 1) << q.r;
        ASSERT_EQ(sv_values_at_point(1e-7, r, &w), 1) << q.r;
        double radial = A - B / (q.r * q.r), hoop = A + B / (q.r * q.r);
        EXPECT_NEAR(v.q[SV_SIGMA_Y], hoop, 0.06 * hoop) << q.r;
        EXPECT_NEAR(w.q[SV_SIGMA_X], hoop, 0.06 * hoop) << q.r;
        RecordProperty("sigma_r_" + std::to_string(q.r), std::to_string(v.q[SV_SIGMA_X]));
        EXPECT_NEAR(v.q[SV_SIGMA_X], radial, q.tolerance * 1e8) << q.r;
        EXPECT_NEAR(w.q[SV_SIGMA_Y], radial, q.tolerance * 1e8) << q.r;
        // Plane strain: sigma_z = nu (sigma_r + sigma_theta).
        EXPECT_NEAR(v.q[SV_SIGMA_Z], NU * (radial + hoop), q.tolerance * 1e8) << q.r;
    }
}

// A plate 0.1 x 0.05 held at one corner and in x at another, heated freely,
// and the same plate pulled by 1e8 Pa on x = 0.1.
TEST(StrviewSolved, FreeExpansionAndUniaxialPull) {
    auto plate = [](int16_t problem_class, bool plane_strain, chunk load) {
        problem p;
        p.problem_class = p.model.problem_class = problem_class;
        p.plane_strain = plane_strain;
        p.model.m = rectangle_mesh(0, 0.1, 10, 0, 0.05, 5, [](double, double) { return 0; });
        p.model.region_label = {0};
        p.model.labels = {"Steel", "Rim", "Pin", "Slide", "End"};
        p.model.edge_label = [](point a, point b, int, int) {
            return near(a.x, 0.1) && near(b.x, 0.1) ? 4 : 1;
        };
        p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}, {point_at(p.model.m, 0, 0.05), 3}};
        p.data.blocks = {{"Steel", {moduli(E, NU)}}};
        p.data.edges = {{"Rim", {}}, {"End", {load}}};
        p.data.vertices = {{"Pin", {fixed_x(0), fixed_y(0)}}, {"Slide", {fixed_x(0)}}};
        return p;
    };
    const float alpha = 1.2e-5f, dT = 100;
    struct kind {
        int16_t problem_class;
        bool plane_strain;
    };
    for (kind k : {kind{0, false}, kind{0, true}, kind{1, false}}) {
        problem p = plate(k.problem_class, k.plane_strain, chunk{160, {0, 0}});
        p.data.blocks = {{"Steel", {moduli(E, NU), expansion(alpha, dT)}}};
        runner run;
        solve_and_load(run, p);
        const double free_stress = E * double(alpha) * dT;
        for (double x : {0.0, 0.05, 0.1})
            for (double y : {0.0, 0.03}) {
                point_record13 v = at(x, y);
                for (int t : {SV_SIGMA_X, SV_SIGMA_Y, SV_TAU_XY})
                    EXPECT_NEAR(v.q[t], 0, 5e-3 * free_stress) << k.problem_class << x << y << t;
                // Plane strain holds the body at e_z = 0: sigma_z = -E alpha dT.
                EXPECT_NEAR(v.q[SV_SIGMA_Z], k.plane_strain ? -free_stress : 0, 5e-3 * free_stress);
                if (!k.plane_strain) {
                    EXPECT_NEAR(v.q[SV_VON_MISES], 0, 5e-3 * free_stress);
                }
            }
    }
    // Pulled: x = 0 held in x, its lower corner in y too.
    problem p = plate(0, false, surface_force(1e8f, 0));
    p.model.labels.push_back("Left");
    p.model.edge_label = [](point a, point b, int, int) {
        if (near(a.x, 0.1) && near(b.x, 0.1)) return 4;
        return near(a.x, 0) && near(b.x, 0) ? 5 : 1;
    };
    p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}};
    p.data.edges.push_back({"Left", {law_x(0)}});
    p.data.vertices = {{"Pin", {fixed_y(0)}}, {"Slide", {}}};
    runner run;
    solve_and_load(run, p);
    for (double x : {0.0, 0.05, 0.1})
        for (double y : {0.0, 0.02, 0.05}) {
            point_record13 v = at(x, y);
            EXPECT_NEAR(v.q[SV_VON_MISES], 1e8, 1e8 * 1e-3) << x << " " << y;
            EXPECT_NEAR(v.q[SV_TRESCA], 1e8, 1e8 * 1e-3) << x << " " << y;
            EXPECT_NEAR(v.q[SV_SIGMA_1], 1e8, 1e8 * 1e-3) << x << " " << y;
        }
}

// The plate with a hole (a quarter of 0.2 x 0.2 with a hole of radius 0.01,
// pulled by 1e8 Pa, 13 x 19 nodes): sigma_x at the top of the hole is about
// three times the pull, and the pull itself far from it.
TEST(StrviewSolved, PlateWithAHole) {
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
    runner run;
    solve_and_load(run, p);
    point_record13 top = at(0, 0.01);
    RecordProperty("concentration", std::to_string(top.q[SV_SIGMA_X] / 1e8));
    EXPECT_GT(top.q[SV_SIGMA_X], 2.6e8);
    EXPECT_LT(top.q[SV_SIGMA_X], 3.2e8);
    // At the side of the hole the pull's direction is compressed: about -p.
    point_record13 side = at(0.01, 0);
    EXPECT_LT(side.q[SV_SIGMA_Y], -0.6e8);
    point_record13 far = at(0.1, 0.1);
    EXPECT_NEAR(far.q[SV_SIGMA_X], 1e8, 0.1e8);
}

// Bodies held at both ends x = x0, x1 in x and free across, at 400 K from the
// heat problem with dT = 300 (the reference): a temperature change of 100 K.
// Plane stress: sigma_x = -E alpha 100; plane strain (e_z = 0 too): sigma_x =
// sigma_z = -E alpha 100 / (1 - nu); the axisymmetric tube (r 10 to 30 mm, z
// 0 to 20 mm, held in z, free in r): sigma_z (STRVIEW's sigma_x, the axial
// stress) = -E alpha 100, sigma_r = sigma_theta = 0, u_r = alpha 100 (1 + nu) r.
// The plate also as two blocks of two labels (the heat results then hold an
// interface edge and vertices of two sectors) and from the heat solver's own
// results (one value per node).
TEST(StrviewSolved, HeatLinkedClampedBodies) {
    const float alpha = 1e-5f;
    const double heat = double(E) * alpha * 100;
    struct row {
        const char *what;
        int16_t problem_class;
        bool plane_strain;
        double x1, y0, y1;
        double sx, sy, sz;
        bool two_blocks = false, derivatives = true;
    };
    const row rows[] = {
        {"plane stress", 0, false, 0.1, 0, 0.05, -heat, 0, 0},
        {"plane strain", 0, true, 0.1, 0, 0.05, -heat / (1 - NU), 0, -heat / (1 - NU)},
        {"axisymmetric tube", 1, false, 0.02, 0.01, 0.03, -heat, 0, 0},
        {"two blocks", 0, false, 0.1, 0, 0.05, -heat, 0, 0, true},
        {"plain heat results", 0, false, 0.1, 0, 0.05, -heat, 0, 0, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        runner run;
        problem p =
            heated_plate(r.problem_class, r.plane_strain, true, 0, r.x1, r.y0, r.y1, alpha, 300);
        if (r.two_blocks) {
            p.model.m = rectangle_mesh(0, r.x1, 10, r.y0, r.y1, 5,
                                       [&](double x, double) { return x < r.x1 / 2 ? 0 : 1; });
            p.model.labels.push_back("Steel2");
            p.model.region_label = {0, 5};
            p.model.vertex_labels = {{point_at(p.model.m, 0, r.y0), 2},
                                     {point_at(p.model.m, 0, r.y1), 3}};
            p.data.blocks.push_back({"Steel2", p.data.blocks[0].chunks});
        }
        solve_linked_and_load(run, p, 400, 0, "", r.derivatives);
        for (double fx : {0.05, 0.5, 0.95})
            for (double fy : {0.05, 0.5, 0.95}) {
                const double x = r.x1 * fx, y = r.y0 + (r.y1 - r.y0) * fy;
                point_record13 v{};
                ASSERT_EQ(sv_values_at_point(x, y, &v), 1) << x << " " << y;
                EXPECT_NEAR(v.q[SV_SIGMA_X], r.sx, 1e-3 * heat) << x << " " << y;
                EXPECT_NEAR(v.q[SV_SIGMA_Y], r.sy, 1e-3 * heat) << x << " " << y;
                EXPECT_NEAR(v.q[SV_SIGMA_Z], r.sz, 1e-3 * heat) << x << " " << y;
                EXPECT_NEAR(v.q[SV_TAU_XY], 0, 1e-3 * heat) << x << " " << y;
                if (r.problem_class == 1) {
                    EXPECT_NEAR(v.q[SV_UY], alpha * 100 * (1 + NU) * y, 1e-3 * alpha * 100 * y);
                }
            }
    }
}

// The tube of the clamped bodies in STRVIEW.OVL itself, headless, with
// Thermal in karvo.ini: Values at a point shows the axial stress -E alpha 100
// and no radial or hoop stress.
TEST(StrviewSolved, HeatLinkedTubeInTheProgram) {
    const float alpha = 1e-5f;
    runner run;
    problem p = heated_plate(1, false, true, 0, 0.02, 0.01, 0.03, alpha, 300);
    solve_heat(run, p, 400, 0);
    run.thermal = "h.pbm";
    ASSERT_EQ(run.solve(p, true).status, 0);
    const std::string d = run.dir.dir, script = d + "/events", trace = d + "/trace";
    write_text_file(script,
                    "key a\n" + typed_point(0.011, 0.021) + "key Esc\nkey Esc\nkey Enter\n");
    std::string message, err;
    ASSERT_EQ(run_alone(d, KARVO_BIN_DIR "/STRVIEW.OVL", "p.pbm", "h.pbm", &message, &err,
                        {"KARVO_EVENTS=" + script, "KARVO_TRACE=" + trace}),
              0)
        << message << err;
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find(" values ");
        if (at != std::string::npos) lines.push_back(l.substr(at + 8));
    }
    // The trace holds the window's lines in UTF-8: sigma 1 the radial stress,
    // sigma 2 the axial one, sigma theta the hoop stress.
    const double heat = double(E) * alpha * 100;
    auto one = [&](const std::string &symbol) {
        std::vector<double> v = traced_values(lines, symbol);
        EXPECT_EQ(v.size(), 1u) << symbol;
        return v.empty() ? std::nan("") : v[0];
    };
    EXPECT_NEAR(one("\u03C3{-1}"), 0, 1e-3 * heat);
    EXPECT_NEAR(one("\u03C3{-2}"), -heat, 1e-3 * heat);
    EXPECT_NEAR(one("\u03C3{-\u03B8}"), 0, 1e-3 * heat);
    EXPECT_NEAR(one("\u03B4{-r}"), alpha * 100 * (1 + NU) * 0.021, 1e-3 * 2.73e-5);
}

// Free bodies heated through the link from dT = 300 (the reference) to the
// heat problem's 400 K: no stress anywhere.
TEST(StrviewSolved, HeatLinkedFreeExpansion) {
    const float alpha = 1.2e-5f;
    const double heat = double(E) * alpha * 100;
    for (int16_t problem_class : {0, 1}) {
        SCOPED_TRACE(problem_class);
        runner run;
        problem p = heated_plate(problem_class, false, false, 0, 0.1, 0.01, 0.06, alpha, 300);
        solve_linked_and_load(run, p, 400, 0);
        for (double x : {0.005, 0.05, 0.095})
            for (double y : {0.015, 0.035, 0.055}) {
                point_record13 v{};
                ASSERT_EQ(sv_values_at_point(x, y, &v), 1) << x << " " << y;
                for (int t : {SV_SIGMA_X, SV_SIGMA_Y, SV_SIGMA_Z, SV_TAU_XY, SV_VON_MISES})
                    EXPECT_NEAR(v.q[t], 0, 2e-3 * heat) << x << " " << y << " " << t;
            }
    }
}

// A free plane-stress plate under the linear temperature T = 50 + 1000 x
// (dT = 0): thermal strain alone, no stress (the closed form), while the
// strains themselves follow alpha T.
TEST(StrviewSolved, HeatLinkedLinearGradientIsStressFree) {
    const float alpha = 1.2e-5f;
    runner run;
    problem p = heated_plate(0, false, false, 0, 0.1, 0, 0.05, alpha, 0);
    solve_linked_and_load(run, p, 50, 1000);
    const double scale = double(E) * alpha * 150;
    double worst = 0;
    for (double x : {0.013, 0.05, 0.087})
        for (double y : {0.012, 0.025, 0.038}) {
            point_record13 v{};
            ASSERT_EQ(sv_values_at_point(x, y, &v), 1) << x << " " << y;
            for (int t : {SV_SIGMA_X, SV_SIGMA_Y, SV_TAU_XY})
                worst = std::max(worst, double(std::fabs(v.q[t])));
        }
    RecordProperty("worst_relative", std::to_string(worst / scale));
    EXPECT_LT(worst, 0.02 * scale);
}

// A bar of two blocks of one material, clamped at both ends; only the left
// block's label has a heat material. The left one (expanding along x alone)
// takes 400 K - dT = 100 K from the heat problem; the right one's own dT does
// not apply under the link. So sigma_x = -E alpha 100 / 2 throughout, sigma_y
// = 0 (both halves contract alike across).
TEST(StrviewSolved, HeatLinkedBlocksAloneCarryThermalLoad) {
    const float alpha = 1e-5f;
    runner run;
    problem p = heated_plate(0, false, true, 0, 0.1, 0, 0.05, alpha, 300);
    p.model.m =
        rectangle_mesh(0, 0.1, 10, 0, 0.05, 5, [](double x, double) { return x < 0.05 ? 0 : 1; });
    p.model.labels.push_back("Brass");
    p.model.region_label = {0, 5};
    p.model.vertex_labels = {{point_at(p.model.m, 0, 0), 2}, {point_at(p.model.m, 0, 0.05), 3}};
    p.data.blocks = {{"Steel", {moduli(E, NU), expansion(alpha, 0, 0, 300)}},
                     {"Brass", {moduli(E, NU), expansion(alpha, 100)}}};
    solve_linked_and_load(run, p, 400, 0, "Brass");
    const double sigma = -double(E) * alpha * 100 / 2;
    for (double x : {0.01, 0.04, 0.06, 0.09})
        for (double y : {0.01, 0.025, 0.04}) {
            point_record13 v{};
            ASSERT_EQ(sv_values_at_point(x, y, &v), 1) << x << " " << y;
            EXPECT_NEAR(v.q[SV_SIGMA_X], sigma, 2e-3 * std::fabs(sigma)) << x << " " << y;
            EXPECT_NEAR(v.q[SV_SIGMA_Y], 0, 2e-3 * std::fabs(sigma)) << x << " " << y;
        }
}

// The link's checks, as STRFEM makes them, on a stress problem solved alone.
TEST(StrviewSolved, LinkedProblemsThatDoNotFitAreRefused) {
    runner run;
    problem p = heated_plate(0, false, false, 0, 0.1, 0, 0.05, 1e-5f, 0);
    ASSERT_EQ(run.solve(p, true).status, 0);
    const std::string dir = run.dir.dir;
    auto damage = [&](const std::string &file, const char *bytes) {
        std::vector<uint8_t> b = fx_read_file(dir + "/" + file);
        ASSERT_GE(b.size(), 2u);
        std::memcpy(b.data(), bytes, 2);
        write_file(dir + "/" + file, b);
    };
    struct row {
        const char *what;
        std::function<void()> setup;
        std::string message;
    };
    const row rows[] = {
        {"not a heat problem", [&] { write_heat_problem(run, p, 400, 0, "", 0); },
         "The thermal problem " + dir + "/h.pbm is not a heat transfer problem"},
        {"another model", [&] { write_heat_problem(run, p, 400, 0, "", 2, "q.mod"); },
         "The thermal problem " + dir + "/h.pbm uses another model"},
        {"no results", [&] { write_heat_problem(run, p, 400, 0); },
         "Unable to open file " + dir + "/h.res"},
        {"results of another size",
         [&] {
             write_heat_problem(run, p, 400, 0);
             std::vector<uint8_t> b(44 + 4 * 7, 0);
             std::memcpy(b.data(), "KR 300", 6);
             write_file(dir + "/h.res", b);
         },
         "The results file " + dir + "/h.res does not match the model"},
        {"damaged results", [&] { solve_heat(run, p, 400, 0), damage("h.res", "KX"); },
         "Data file " + dir + "/h.res has invalid format"},
        {"damaged data file", [&] { solve_heat(run, p, 400, 0), damage("h.dht", "KX"); },
         "Data file " + dir + "/h.dht has invalid format"},
        {"no descriptor", [&] { std::remove((dir + "/h.pbm").c_str()); },
         "Unable to open file " + dir + "/h.pbm"},
    };
    thermal_key key("h.pbm");
    for (const row &r : rows) {
        std::remove((dir + "/h.res").c_str());
        r.setup();
        EXPECT_EQ(sv_harness_load_message(dir + "/p.pbm"), r.message) << r.what;
    }
}
