// STRVIEW's default scales and grids, its Scaling dialog by script, the
// Values lines and the table row.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "lib/menu.h"
#include "lib/window.h"
#include "show/scales.h"
#include "show/show_state.h"
#include "strview/sv_commands.h"
#include "strview/sv_grids.h"
#include "strview/sv_records.h"
#include "sv_harness.h"

namespace {

// A 2 m x 1 m plate with u = (ux0 + 1e-3 x, 0): its nodes span x in [0, 2].
void load_plate(fx_dir &dir, double ux0, double a, const std::string &events = "") {
    harness_screen(events);
    fx_problem p = sv_problem(
        {sv_linear_region("m", sv_isotropic(1e9f, 0.25f), {ux0, 0}, a, 0, 0, 0)}, 0, 0, 8, 4);
    p.map = [](double u, double v) { return fx_point{u * 0.25, v * 0.25}; };
    fx_files f = fx_write_problem(p, dir.path, "plate");
    ASSERT_EQ(sv_harness_load_message(f.pbm), "");
    harness_layout();
    sv_default_scales();
}

double grid_k(int kind) {
    double cell, k;
    sv_get_grid(kind, &cell, &k);
    return k;
}

}  // namespace

TEST(StrviewScales, DefaultsFromTheModelAndItsResults) {
    struct defaults_case {
        double ux0, a;  // u = ux0 + a x
        double k_displacement;
    };
    // |u| up to 0.003: 0.5 / 0.003 = 166.7 rounds to 200; no displacement: 1.
    for (defaults_case c : {defaults_case{1e-3, 1e-3, 200}, defaults_case{0, 0, 1}}) {
        fx_dir dir;
        load_plate(dir, c.ux0, c.a);
        for (int kind : {SV_GRID_VECTOR, SV_GRID_SHAPE, SV_GRID_TENSOR})
            EXPECT_DOUBLE_EQ(sv_grid(kind).cell, 0.1) << kind;
        EXPECT_NEAR(grid_k(SV_GRID_VECTOR), c.k_displacement, 1e-9);
        EXPECT_NEAR(grid_k(SV_GRID_SHAPE), c.k_displacement, 1e-9);
        // Tensor grid: sigma1 = E / (1 - nu^2) a = 1.0667e6 for a = 1e-3: 0.5 / that
        // rounds to 5e-7.
        EXPECT_NEAR(grid_k(SV_GRID_TENSOR), c.a > 0 ? 5e-7 : 1, 1e-12);
        // Vector and shape grids start half a cell below the view, the tensor grid above.
        EXPECT_NEAR(sv_grid(SV_GRID_VECTOR).origin_x, show_state.view_window[0] - 0.050001, 1e-9);
        EXPECT_NEAR(sv_grid(SV_GRID_TENSOR).origin_y, show_state.view_window[1] + 0.050001, 1e-9);
    }
    // Zoom by 2: cells of 0.05, K kept.
    double k = grid_k(SV_GRID_SHAPE);
    sv_rescale_grids(2);
    EXPECT_DOUBLE_EQ(sv_grid(SV_GRID_SHAPE).cell, 0.05);
    EXPECT_NEAR(grid_k(SV_GRID_SHAPE), k, 1e-12);
}

TEST(StrviewScales, ScalingDialogByScript) {
    // Boundary alone: the displacement factor is the only field.
    {
        fx_dir dir;
        load_plate(dir, 1e-3, 1e-3, "text \"50\"\nkey Enter\n");
        show_state.layers = SV_LAYER_BOUNDARY;
        double vector_scale = sv_grid(SV_GRID_VECTOR).scale;
        EXPECT_EQ(sv_scaling_dialog(0), 1);
        EXPECT_NEAR(sv_grid(SV_GRID_SHAPE).scale, 50, 1e-9);
        EXPECT_DOUBLE_EQ(sv_grid(SV_GRID_SHAPE).cell, 0.1);
        EXPECT_NEAR(sv_grid(SV_GRID_VECTOR).scale, vector_scale, 1e-9);
    }
    // A cell of 0 leaves every grid as it was; the range alone sets the scale.
    {
        fx_dir dir;
        load_plate(dir, 1e-3, 1e-3,
                   "text \"0\"\nkey Enter\ntext \"-1\"\nkey Tab\ntext \"7\"\n"
                   "key Enter\n");
        show_state.layers = SV_LAYER_SHAPE | SV_LAYER_BOUNDARY | SV_LAYER_VECTORS;
        grid_slot before[SV_GRID_KINDS];
        for (int kind = 0; kind < SV_GRID_KINDS; kind++) before[kind] = sv_grid(kind);
        EXPECT_EQ(sv_scaling_dialog(0), 1);
        for (int kind = 0; kind < SV_GRID_KINDS; kind++) {
            EXPECT_EQ(sv_grid(kind).cell, before[kind].cell) << kind;
            EXPECT_EQ(sv_grid(kind).scale, before[kind].scale) << kind;
        }
        EXPECT_EQ(sv_scaling_dialog(1), 1);
        double low, high;
        get_scale_range(&low, &high);
        EXPECT_EQ(low, -1);
        EXPECT_EQ(high, 7);
    }
}

TEST(StrviewValues, LinesRowsAndPointsOutside) {
    fx_dir dir;
    load_plate(dir, 1e-3, 1e-3);
    point_record13 p{};
    ASSERT_EQ(sv_values_at_point(1.0, 0.5, &p), 1);
    EXPECT_NEAR(p.q[SV_UX], 2e-3, 1e-9);
    EXPECT_NEAR(p.q[SV_SIGMA_X], 1e9 / (1 - 0.0625) * 1e-3, 1);
    EXPECT_EQ(sv_values_at_point(3.0, 0.5, &p), 0);
    ASSERT_EQ(sv_values_at_point(1.0, 0.5, &p), 1);
    char lines[10][96];
    ASSERT_EQ(sv_values_lines(p, 30, lines), 10);
    // The order: |u|, ux, uy, sigma1, sigma2, sigma_z, Tresca, von Mises, MC, DP.
    EXPECT_EQ(std::string(lines[0]).rfind("\xB3{-} = ", 0), 0u) << lines[0];
    EXPECT_EQ(std::string(lines[1]).rfind("\xB3{-x} = ", 0), 0u) << lines[1];
    EXPECT_EQ(std::string(lines[3]).rfind("\xC1{-1} = ", 0), 0u) << lines[3];
    EXPECT_EQ(std::string(lines[5]).rfind("\xC1{-z} = ", 0), 0u) << lines[5];
    EXPECT_EQ(std::string(lines[9]).rfind("\xC1{-Pr} = ", 0), 0u) << lines[9];
    EXPECT_NE(std::string(lines[7]).find("N/m{+2}"), std::string::npos);
    // A table row: fifteen "%#13.4g" numbers, sigma_z's 0 among them.
    std::string row = sv_table_row(1.0, 0.5, p);
    ASSERT_EQ(row.size(), 15u * 13u + 1u);
    std::istringstream in(row);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    ASSERT_EQ(v.size(), 15u);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_NEAR(v[3], 2e-3, 1e-6);  // ux
    EXPECT_NEAR(v[5], p.q[SV_SIGMA_X], 1e3);
    EXPECT_EQ(v[10], 0);  // sigma_z, plane stress
    EXPECT_NEAR(v[11], p.q[SV_VON_MISES], 1e3);
}
