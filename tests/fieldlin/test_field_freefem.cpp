// The field solvers beside FreeFem++ on the very same mesh, with the same weak
// form: the model file is exported to FreeFem++'s mesh format, FreeFem++
// solves with P1 elements, and the two agree node by node to the solvers'
// tolerance where the element terms are the same integrals (plane problems,
// axisymmetric stiffness and sources), and to 1 % where the solvers lump a
// term (axisymmetric convection at the segment's middle radius, the 1/r of
// axisymmetric magnetostatics at each mesh edge's middle).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/fieldlin/field_run.h"
#include "tests/fieldlin/mesh_export.h"

using namespace field_fixture;
using namespace field_run;

namespace {

constexpr double MU0 = 4e-7 * M_PI;

const label_data *find(const std::vector<label_data> &list, const std::string &name) {
    for (const auto &l : list)
        if (l.name == name) return &l;
    return nullptr;
}
const chunk *find_chunk(const label_data *l, uint16_t tag) {
    if (!l) return nullptr;
    for (const auto &c : l->chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

std::string num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// The same problem in FreeFem++'s language on the exported mesh.
std::string freefem_script(const problem &p, const mesh_export::exported_mesh &m) {
    const auto &labels = p.model.labels;
    const bool axi = p.problem_class == 1;
    const bool magnetic = p.type == 1;
    std::ostringstream s;
    s << "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\nfespace Ph(Th, P0);\n"
      << "Vh u, v;\nPh kx = 0, ky = 0, q = 0, hx = 0, hy = 0;\n";
    for (size_t l = 0; l < labels.size(); l++) {
        const label_data *d = find(p.data.blocks, labels[l]);
        const chunk *mat = find_chunk(d, 0);
        if (!mat) continue;
        std::string in = "(region == " + std::to_string(l + 1) + ")";
        // Magnetostatics: nu_y multiplies (dA/dx)^2, nu_x (dA/dy)^2.
        double fx = magnetic ? mat->data[1] : mat->data[0],
               fy = magnetic ? mat->data[0] : mat->data[1];
        s << "kx = kx + " << in << " * " << num(fx) << ";\nky = ky + " << in << " * " << num(fy)
          << ";\n";
        if (const chunk *src = find_chunk(d, 20))
            s << "q = q + " << in << " * " << num(src->data[0]) << ";\n";
        if (const chunk *hc = find_chunk(d, 40))
            s << "hx = hx + " << in << " * " << num(hc->data[0]) << ";\nhy = hy + " << in << " * "
              << num(hc->data[1]) << ";\n";
    }
    // Conditions by model edge (FreeFem++ label = model edge + 1).
    std::string dirichlet, natural;
    std::vector<int> axis_edges;
    for (size_t e = 0; e < m.edge_label.size(); e++) {
        const int l = m.edge_label[e];
        const std::string fl = std::to_string(e + 1);
        if (l < 0) continue;
        const label_data *d = find(p.data.edges, labels[size_t(l)]);
        if (const chunk *c = find_chunk(d, 100)) {
            std::string law =
                num(c->data[0]) + " + " + num(c->data[1]) + " * x + " + num(c->data[2]) + " * y";
            if (magnetic && axi)  // a law for r A
                law = num(c->data[0]) + " + y * (" + num(c->data[1]) + " * x + 0.5 * " +
                      num(c->data[2]) + " * y)";
            dirichlet += " + on(" + fl + ", u = " + law + ")";
        }
        std::string w = axi && !magnetic ? "y * " : "";
        if (const chunk *c = find_chunk(d, 110))
            natural += " - int1d(Th, " + fl + ")(" + w + num(c->data[0]) + " * v)";
        if (const chunk *c = find_chunk(d, 120))
            natural += " + int1d(Th, " + fl + ")(" + w + num(c->data[1]) +
                       " * u * v) - int1d(Th, " + fl + ")(" + w + num(c->data[1]) + " * " +
                       num(c->data[0]) + " * v)";
    }
    if (magnetic && axi) {
        // The axis: every segment on y = 0 holds r A = 0.
        std::string on_axis;
        for (size_t e = 0; e < m.edge_label.size(); e++) {
            bool axis = true;
            for (const auto &sg : m.segments)
                if (sg[2] == int(e) &&
                    (m.nodes[size_t(sg[0])].y != 0 || m.nodes[size_t(sg[1])].y != 0))
                    axis = false;
            bool any = false;
            for (const auto &sg : m.segments) any = any || sg[2] == int(e);
            if (axis && any) on_axis += (on_axis.empty() ? "" : ", ") + std::to_string(e + 1);
        }
        if (!on_axis.empty()) dirichlet += " + on(" + on_axis + ", u = 0)";
    }
    std::string stiff = "kx * dx(u) * dx(v) + ky * dy(u) * dy(v)";
    s << "solve P(u, v) = ";
    if (axi && magnetic)
        s << "int2d(Th)((" << stiff << ") / y)";
    else if (axi)
        s << "int2d(Th, qft = qf1pT)(y * (" << stiff << "))";
    else
        s << "int2d(Th)(" << stiff << ")";
    s << " - int2d(Th)(" << (axi && !magnetic ? "y * " : "") << "q * v)";
    if (magnetic) s << " - int2d(Th)(hx * dy(v) - hy * dx(v))";
    s << natural << dirichlet << ";\n";
    s << "{ ofstream f(\"values.txt\"); f.precision(17);\n"
      << "  for (int i = 0; i < Vh.ndof; i++) f << u[][i] << endl; }\n";
    return s.str();
}

struct beside_freefem : ::testing::TestWithParam<program> {
    runner run;

    // Solves p with the program and with FreeFem++ on its mesh; returns the
    // largest difference relative to the largest value.
    void compare(problem p, double lumped_tolerance = 0) {
        if (!mesh_export::freefem_available()) GTEST_SKIP() << "FreeFem++ is not installed";
        p.precision = GetParam() == FIELDLIN ? 1 : 2;
        outcome o = run.solve(GetParam(), p);
        ASSERT_EQ(o.status, 0) << o.message << o.err;
        ASSERT_TRUE(o.has_results);
        mesh_export::exported_mesh m;
        std::string reason;
        ASSERT_TRUE(mesh_export::read_model_mesh(run.dir + "/p.mod", nullptr, &m, &reason))
            << reason;
        ASSERT_EQ(m.nodes.size(), o.values.size());
        ASSERT_TRUE(mesh_export::write_freefem_mesh(m, run.dir + "/mesh.msh"));
        std::vector<double> ff;
        std::string log;
        ASSERT_TRUE(mesh_export::run_freefem(run.dir, freefem_script(p, m), &ff, &log)) << log;
        ASSERT_EQ(ff.size(), o.values.size()) << log;
        double scale = 0, worst = 0;
        for (double v : ff) scale = std::max(scale, std::fabs(v));
        size_t at = 0;
        for (size_t i = 0; i < ff.size(); i++) {
            double d = std::fabs(ff[i] - o.values[i]);
            if (d > worst) worst = d, at = i;
        }
        // FIELDLIN computes in floats to a squared residual ratio of 1e-14, so
        // "about 1e-5" of the largest value; FIELDHP in doubles to 1e-22, left
        // with the float form of its results.
        const double tolerance = lumped_tolerance > 0     ? lumped_tolerance
                                 : GetParam() == FIELDLIN ? 3e-5
                                                          : 1e-7;
        EXPECT_LE(worst, tolerance * scale)
            << "node " << at << " at (" << m.nodes[at].x << ", " << m.nodes[at].y << "): ours "
            << o.values[at] << ", FreeFem++ " << ff[at] << "; largest value " << scale;
        RecordProperty("relative_difference", num(worst / scale));
    }
};

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

// A square inclusion of relative permittivity 4 in a box held at 0 and 100 on
// its left and right: the inclusion's boundary is a loop of edges that no
// prescribed value reaches along the edges.
TEST_P(beside_freefem, PlaneElectrostaticsWithAnInclusion) {
    problem p = inclusion_box(16, 16);
    p.data.edges[1] = {"Right", {law(100, 0, 20)}};
    compare(p);
}

// Heat in a plate: an orthotropic plate with a heated block, held at 20 on the
// left, cooled by convection on the right, a heat flux into its bottom.
problem plate_heat(bool axisymmetric) {
    problem p;
    p.type = 2;
    p.problem_class = p.model.problem_class = axisymmetric ? 1 : 0;
    p.model.m = rectangle_mesh(0, 0.2, 14, 0.05, 0.15, 8, [](double x, double y) {
        if (x > 0.06 && x < 0.12 && y > 0.0925 && y < 0.1175) return 2;
        return y < 0.1 ? 0 : 1;
    });
    p.model.region_label = {0, 0, 1};
    p.model.labels = {"Plate", "Heater", "Held", "Cooled", "Flux"};
    p.model.edge_label = [](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 2;
        if (near(a.x, 0.2) && near(b.x, 0.2)) return 3;
        if (near(a.y, 0.05) && near(b.y, 0.05)) return 4;
        return -1;
    };
    p.data.blocks = {{"Plate", {material(40, 15)}},
                     {"Heater", {material(200), volume_source(2e6)}}};
    p.data.edges = {
        {"Held", {law(20)}}, {"Cooled", {convection(25, 300)}}, {"Flux", {surface_source(5e3)}}};
    return p;
}

TEST_P(beside_freefem, PlaneHeatWithSourcesAndConvection) {
    compare(plate_heat(false));
}

// Axisymmetric heat with a source and a flux, no convection: the same
// integrals as FreeFem++'s one-point stiffness and exact loads.
TEST_P(beside_freefem, AxisymmetricHeatWithSources) {
    problem p = plate_heat(true);
    p.data.edges[1] = {"Cooled", {law(80)}};
    compare(p);
}

// Axisymmetric convection is lumped at each segment's middle radius.
TEST_P(beside_freefem, AxisymmetricHeatWithConvectionWithinOnePercent) {
    compare(plate_heat(true), 0.01);
}

// A magnet and an orthotropic iron block in air, A = 0 on the outer boundary.
TEST_P(beside_freefem, PlaneMagnetostaticsWithMagnets) {
    problem p;
    p.type = 1;
    p.model.m = rectangle_mesh(0, 0.1, 16, 0, 0.08, 12, [](double x, double y) {
        if (x > 0.025 && x < 0.05 && y > 0.02 && y < 0.06) return 2;  // magnet
        if (x > 0.05 && x < 0.075 && y > 0.02 && y < 0.06) return 3;  // iron
        return y < 0.04 ? 0 : 1;
    });
    p.model.region_label = {0, 0, 1, 2};
    p.model.labels = {"Air", "Magnet", "Iron", "Outer"};
    p.model.edge_label = [](point, point, int l, int r) { return l == -1 || r == -1 ? 3 : -1; };
    const float nu0 = float(1 / MU0);
    p.data.blocks = {{"Air", {material(nu0)}},
                     {"Magnet", {material(nu0 / 1.05f), coercive(8e5f, 3e5f)}},
                     {"Iron", {material(nu0 / 1000, nu0 / 200)}}};
    p.data.edges = {{"Outer", {law(0)}}};
    compare(p);
}

// Axisymmetric magnetostatics: the solver takes 1/r at each mesh edge's
// middle; a coil around an iron core, the axis the only condition but the
// far boundary.
TEST_P(beside_freefem, AxisymmetricMagnetostaticsWithinOnePercent) {
    problem p;
    p.type = 1;
    p.problem_class = p.model.problem_class = 1;
    // Rings close to the axis are finer, where psi = r A goes as r^2.
    std::vector<double> xs, ys;
    for (int i = 0; i <= 8; i++) xs.push_back(0.005 * i);
    for (double y : {0.0, 0.00125, 0.0025, 0.00375, 0.005, 0.0075}) ys.push_back(y);
    for (int j = 1; j <= 17; j++) ys.push_back(0.0075 + (0.05 - 0.0075) * j / 17);
    p.model.m = grid_mesh(xs, ys, [](double x, double y) {
        if (y < 0.01) return x < 0.02 ? 0 : 1;           // core, then air
        if (y > 0.02 && y < 0.03 && x < 0.02) return 2;  // coil
        return y < 0.025 ? 3 : 4;
    });
    p.model.region_label = {0, 1, 2, 1, 1};
    p.model.labels = {"Core", "Air", "Coil", "Far"};
    p.model.edge_label = [](point a, point b, int, int) {
        return near(a.y, 0.05) && near(b.y, 0.05) ? 3 : -1;
    };
    const float nu0 = float(1 / MU0);
    p.data.blocks = {{"Core", {material(nu0 / 500)}},
                     {"Air", {material(nu0)}},
                     {"Coil", {material(nu0), volume_source(2e6)}}};
    p.data.edges = {{"Far", {law(0)}}};
    compare(p, 0.01);
}

std::string program_name(const ::testing::TestParamInfo<program> &p) {
    return p.param == FIELDLIN ? "FIELDLIN" : "FIELDHP";
}

INSTANTIATE_TEST_SUITE_P(Programs, beside_freefem, ::testing::Values(FIELDLIN, FIELDHP),
                         program_name);

}  // namespace
