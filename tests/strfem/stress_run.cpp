// Running the stress programs alone (see stress_run.h).
#include "tests/strfem/stress_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/block_run.h"

namespace stress_run {

using namespace field_fixture;

// Builds small stress problems, runs the solver programs on them in a folder of their own and
// brings the results back to mesh points. The chunk builders fill the data of a problem, and
// runner::solve writes its files, starts the programs through run_alone and spreads the
// node-ordered results over the mesh by node_order. Two error measures compare a result with an
// exact field or with a reference body. For such a reference, freefem_elasticity writes the same
// problem as a FreeFem++ script, whose output alternates u_x and u_y like the solver's results.
chunk moduli(float e, float nu) {
    return {50, {e, e, e, nu, nu, nu, e / (2 * (1 + nu))}};
}
chunk moduli(float ex, float ey, float ez, float nxy, float nxz, float nyz, float g) {
    return {50, {ex, ey, ez, nxy, nxz, nyz, g}};
}
chunk expansion(float alpha, float dT) {
    return {60, {alpha, alpha, alpha, dT, 0}};
}
chunk expansion(float ax, float ay, float az, float dT) {
    return {60, {ax, ay, az, dT, 0}};
}
chunk body_force(float fx, float fy, float fxx, float fxy, float fyx, float fyy) {
    return {70, {fx, fy, fxx, fxy, fyx, fyy}};
}
// The prescribed displacement is c0 + c1 x + c2 y, so law_x(0) holds u_x at zero. With c0 = 2e-3
// and c2 = -1e-4, a point at y = 0.05 gets 1.995e-3.
chunk law_x(float c0, float c1, float c2) {
    return {150, {c0, c1, c2}};
}
chunk law_y(float c0, float c1, float c2) {
    return {151, {c0, c1, c2}};
}
chunk surface_force(float fx, float fy) {
    return {160, {fx, fy}};
}
chunk pressure(float p0, float px, float py) {
    return {170, {p0, px, py}};
}
chunk fixed_x(float v) {
    return {220, {v}};
}
chunk fixed_y(float v) {
    return {221, {v}};
}
chunk force(float fx, float fy) {
    return {230, {fx, fy}};
}
chunk spring_x(float k, float u0) {
    return {240, {k, u0}};
}
chunk spring_y(float k, float u0) {
    return {241, {k, u0}};
}

int point_at(const mesh &m, double x, double y) {
    for (size_t i = 0; i < m.points.size(); i++)
        if (std::fabs(m.points[i].x - x) < 1e-9 && std::fabs(m.points[i].y - y) < 1e-9)
            return int(i);
    return -1;
}

// Both components share one scale, so a component that is zero everywhere does not cause a
// division by zero. When the whole exact field is zero the absolute error is returned. A NaN
// displacement (a point without a node) loses its comparison in std::max and does not count.
double worst_relative(const outcome &o, const mesh &m,
                      const std::function<std::array<double, 2>(double, double)> &exact) {
    double worst = 0, scale = 0;
    for (size_t i = 0; i < m.points.size(); i++) {
        const auto e = exact(m.points[i].x, m.points[i].y);
        scale = std::max({scale, std::fabs(e[0]), std::fabs(e[1])});
        worst = std::max({worst, std::fabs(o.u[i][0] - e[0]), std::fabs(o.u[i][1] - e[1])});
    }
    return scale > 0 ? worst / scale : worst;
}

mesh plate_with_hole(int nr, int nt) {
    mesh m;
    const double hole = 0.01, w = 0.1, q = 1.2;
    // Points are stored ring by ring with nt + 1 rays each, so this must match the push order
    // below. With nt = 18, at(1, 0) is 19.
    auto at = [&](int i, int j) { return i * (nt + 1) + j; };
    for (int i = 0; i <= nr; i++)
        for (int j = 0; j <= nt; j++) {
            const double t = M_PI / 2 * j / nt;
            double cx = hole * std::cos(t), cy = hole * std::sin(t);
            // The ray at angle t leaves the plate through x = w up to 45 degrees and through y = w
            // beyond. At 30 degrees it ends at (0.1, 0.0577).
            double sx = 2 * j <= nt ? w : w / std::tan(t), sy = 2 * j <= nt ? w * std::tan(t) : w;
            // cos and tan of M_PI / 2 are not exact in floating point; set values put the last ray
            // exactly on x = 0 and, below, the diagonal ray on the corner.
            if (j == nt) cx = sx = 0, cy = hole, sy = w;
            if (2 * j == nt) sx = sy = w;
            // g runs from 0 at the hole to 1 at the side, each step 1.2 times the one before. With
            // nr = 12 the first step is 0.2 / 7.916 = 0.025 of the ray. nr must be at least 1, or
            // this is 0 / 0.
            const double g = (std::pow(q, i) - 1) / (std::pow(q, nr) - 1);
            m.points.push_back({cx + g * (sx - cx), cy + g * (sy - cy)});
        }
    for (int i = 0; i < nr; i++)
        for (int j = 0; j < nt; j++) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run
            // counter-clockwise. Each needs its own entry in region.
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            m.region.push_back(0);
            m.region.push_back(0);
        }
    return m;
}

std::string freefem_elasticity(const mesh_export::exported_mesh &m,
                               const std::vector<std::array<double, 2>> &material,
                               bool plane_strain,
                               const std::vector<std::pair<int, std::string>> &held, int load_label,
                               const std::string &load) {
    // The script names a model edge by its index plus one. Edge labels {2, 3, 3} give "2, 3" for
    // label 3. At least one edge must carry the label, or the int1d or on term is left without a
    // list.
    auto edges_of = [&](int label) {
        std::string list;
        for (size_t e = 0; e < m.edge_label.size(); e++)
            if (m.edge_label[e] == label)
                list += (list.empty() ? "" : ", ") + std::to_string(e + 1);
        return list;
    };
    std::ostringstream s;
    // 17 significant digits carry a double through text without loss.
    s.precision(17);
    // E and nu start at zero and each added term counts only in its own region, so region 2 of two
    // gets 0 * E1 + 1 * E2.
    s << "mesh Th = readmesh(\"mesh.msh\");\n"
      << "fespace Vh(Th, [P1, P1]);\nfespace Wh(Th, P1);\nfespace Ph(Th, P0);\n"
      << "Vh [ux, uy], [vx, vy];\nPh E = 0, nu = 0;\n";
    // Written as reals: a large whole number would be read as an int.
    for (size_t l = 0; l < material.size(); l++)
        s << "E = E + (region == " << l + 1 << ") * " << std::scientific << material[l][0]
          << ";\nnu = nu + (region == " << std::defaultfloat << l + 1 << ") * " << std::scientific
          << material[l][1] << std::defaultfloat << ";\n";
    // Plane strain: lambda = E nu / ((1 + nu)(1 - 2 nu)); plane stress:
    // E nu / (1 - nu^2); mu = E / (2 (1 + nu)).
    s << "Ph mu = E / (2 * (1 + nu)), la = "
      << (plane_strain ? "E * nu / ((1 + nu) * (1 - 2 * nu))" : "E * nu / (1 - nu * nu)") << ";\n"
      << "solve el([ux, uy], [vx, vy]) = int2d(Th)(la * (dx(ux) + dy(uy)) * (dx(vx) + dy(vy))"
      << " + 2 * mu * (dx(ux) * dx(vx) + dy(uy) * dy(vy))"
      << " + mu * (dy(ux) + dx(uy)) * (dy(vx) + dx(vy)))"
      << " - int1d(Th, " << edges_of(load_label) << ")(" << load << ")";
    // The on() terms continue the solve statement begun above; its semicolon comes only after the
    // last of them.
    for (const auto &[label, condition] : held)
        s << " + on(" << edges_of(label) << ", " << condition << ")";
    s << ";\nWh wx = ux, wy = uy;\n"
      << "{ ofstream f(\"values.txt\"); f.precision(17);\n"
      << "  for (int i = 0; i < Wh.ndof; i++) f << wx[][i] << endl << wy[][i] << endl; }\n";
    return s.str();
}

// Compares by index over the common length only, so a caller that needs equal lengths checks them
// itself. The reference alone sets the scale: {0, 2} against {0.1, 2} gives about 0.05.
double relative_difference(const std::vector<double> &reference, const std::vector<float> &values) {
    double scale = 0, worst = 0;
    for (size_t i = 0; i < reference.size() && i < values.size(); i++) {
        scale = std::max(scale, std::fabs(reference[i]));
        worst = std::max(worst, std::fabs(reference[i] - values[i]));
    }
    return scale > 0 ? worst / scale : worst;
}

namespace {

// A file that cannot be opened returns false and leaves *out as it was; an empty file counts as
// read.
bool read_bytes(const std::string &path, std::vector<uint8_t> *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

}  // namespace

int run_alone(const std::string &dir, const std::string &program, const std::string &problem,
              const std::string &thermal, std::string *message, std::string *err,
              const std::vector<std::string> &env) {
    // The ini file and the block must be in place before the program starts, and both are written
    // anew for each run.
    write_text_file(dir + "/karvo.ini", "[karvo]\nProblem=" + problem + "\n" +
                                            (thermal.empty() ? "" : "Thermal=" + thermal + "\n"));
    block_file_spec spec;
    spec.action_code = 33;
    const std::string block = dir + "/block";
    block_file_create(block, spec);
    run_result r = run_with_block(program, block, 0, 3, headless_env(env), dir);
    block_fields f;
    // If the block cannot be read back, *message keeps its earlier value. err is appended to, so
    // solve collects the output of both programs in one string.
    if (block_file_read(block, 0, &f)) *message = f.message;
    if (err) *err += r.err;
    return r.status;
}

outcome runner::solve(const problem &p, bool strains) {
    outcome o;
    const std::string &d = dir.dir;
    o.model = make_model(p.model);
    problem_files files = write_problem(d, "p", 4, p.problem_class, p.precision, o.model, p.data);
    // write_problem is given no plane strain setting, so byte 16 is set in the finished
    // descriptor, before the program reads it.
    if (p.plane_strain) {
        std::vector<uint8_t> b;
        read_bytes(files.descriptor, &b);
        b[16] = 1;
        write_file(files.descriptor, b);
    }
    // A runner can solve several times in the same folder; without this, a failed run would pick
    // up the results of the one before.
    std::remove(files.results.c_str());
    o.status = run_alone(d, KARVO_BIN_DIR "/STRFEM.OVL", "p.pbm", thermal, &o.message, &o.err, env);
    o.has_results = read_results(files.results, &o.values);
    const size_t np = p.model.m.points.size(), nn = o.model.node_order.size();
    o.u.assign(np, {std::nan(""), std::nan("")});
    // Results are pairs in node order, so if node 3 is mesh point 7, values[6] and values[7] go to
    // u[7]. A body of another size leaves all of u NaN.
    if (o.has_results && o.values.size() == 2 * nn)
        for (size_t i = 0; i < nn; i++)
            o.u[size_t(o.model.node_order[i])] = {o.values[2 * i], o.values[2 * i + 1]};
    if (!strains || o.status != 0) return o;
    // This rewrites karvo.ini without the Thermal key and replaces o.status, so a failure here
    // shows as the outcome's status.
    o.status = run_alone(d, KARVO_BIN_DIR "/STRCALC.OVL", "p.pbm", "", &o.message, &o.err);
    std::vector<uint8_t> b;
    o.strain.assign(np, {std::nan(""), std::nan(""), std::nan("")});
    // The expected file is 44 bytes followed by five floats per node: 35 nodes make 744 bytes.
    // With any other size, strain stays NaN.
    if (o.status != 0 || !read_bytes(files.results, &b) || b.size() != 44 + 20 * nn) return o;
    for (size_t i = 0; i < nn; i++) {
        float v[5];
        // memcpy avoids reading floats through a byte buffer; the last three of the five are the
        // strains.
        std::memcpy(v, b.data() + 44 + 20 * i, sizeof v);
        o.strain[size_t(o.model.node_order[i])] = {v[2], v[3], v[4]};
    }
    return o;
}

problem quarter_cylinder(bool plane_strain, float e, float nu) {
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    problem p;
    p.plane_strain = plane_strain;
    p.model.m = sector_mesh(0.1, 0.2, 9, 0, M_PI / 2, 24, [](double, double) { return 0; });
    p.model.region_label = {0};
    p.model.labels = {"Tube", "Bore", "XSym", "YSym"};
    // Both ends must lie on the line or arc, so an edge that merely starts at the bore stays
    // unlabelled. The numbers index labels, and the tolerance absorbs the rounding of the arc's
    // coordinates.
    p.model.edge_label = [near](point a, point b, int, int) {
        if (near(std::hypot(a.x, a.y), 0.1) && near(std::hypot(b.x, b.y), 0.1)) return 1;
        if (near(a.y, 0) && near(b.y, 0)) return 2;
        if (near(a.x, 0) && near(b.x, 0)) return 3;
        return -1;
    };
    p.data.blocks = {{"Tube", {moduli(e, nu)}}};
    p.data.edges = {{"Bore", {pressure(1e8f)}}, {"XSym", {law_y(0)}}, {"YSym", {law_x(0)}}};
    return p;
}

problem hinged_squares(int cells, const std::vector<chunk> &roller, float e, float nu) {
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    problem p;
    // Only the lower left and upper right quarters carry material. cells must be even so that a
    // grid line falls on 0.1: 4 cells put nodes at 0.05 steps, while 5 would miss both the hinge
    // and the roller point.
    p.model.m = rectangle_mesh(0, 0.2, cells, 0, 0.2, cells, [](double x, double y) {
        return x < 0.1 && y < 0.1 ? 0 : x > 0.1 && y > 0.1 ? 1 : -1;
    });
    // Two separate regions share label 0, so one "Steel" entry serves both squares.
    p.model.region_label = {0, 0};
    p.model.labels = {"Steel", "Held", "Top", "Roller"};
    p.model.edge_label = [near](point a, point b, int, int) {
        if (a.x == 0 && b.x == 0) return 1;
        if (near(a.y, 0.2) && near(b.y, 0.2)) return 2;
        return -1;
    };
    p.model.vertex_labels = {{point_at(p.model.m, 0.2, 0.1), 3}};
    p.data.blocks = {{"Steel", {moduli(e, nu)}}};
    // Over the top's width of 0.1 the load adds up to 1e5 N downwards per metre of depth.
    p.data.edges = {{"Held", {law_x(0), law_y(0)}}, {"Top", {surface_force(0, -1e6f)}}};
    p.data.vertices = {{"Roller", roller}};
    return p;
}

}  // namespace stress_run
