// Fixtures of the nonlinear solvers' tests (see nonlinear_fixture.h).
#include "tests/nonlinear/nonlinear_fixture.h"

#include <cmath>
#include <sstream>

using namespace field_fixture;
using field_run::problem;

namespace nonlinear_fixture {

namespace {

bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

std::string num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

}  // namespace

// An iron yoke beside a coil in air, A = 0 on the outer boundary (plane), or
// a coil around an iron core on the axis (axisymmetric; the axis holds r A = 0
// by itself).
problem yoke(bool axisymmetric, const chunk &iron, float current, int nx, int ny) {
    problem p;
    p.type = 1;
    p.precision = 2;
    p.problem_class = p.model.problem_class = int16_t(axisymmetric);
    if (!axisymmetric) {
        p.model.m = rectangle_mesh(0, 0.1, nx, 0, 0.08, ny, [](double x, double y) {
            if (x > 0.025 && x < 0.05 && y > 0.02 && y < 0.06) return 2;  // coil
            if (x > 0.05 && x < 0.075 && y > 0.02 && y < 0.06) return 3;  // iron
            return y < 0.04 ? 0 : 1;
        });
        p.model.region_label = {0, 0, 1, 2};
        p.model.edge_label = [](point, point, int l, int r) { return l == -1 || r == -1 ? 3 : -1; };
    } else {
        std::vector<double> xs, ys;
        for (int i = 0; i <= 10; i++) xs.push_back(0.005 * i);
        for (double y : {0.0, 0.00125, 0.0025, 0.00375, 0.005, 0.0075}) ys.push_back(y);
        for (int j = 1; j <= 17; j++) ys.push_back(0.0075 + (0.05 - 0.0075) * j / 17);
        p.model.m = grid_mesh(xs, ys, [](double x, double y) {
            if (y < 0.01) return x < 0.03 ? 2 : 0;           // core, then air
            if (y > 0.02 && y < 0.03 && x < 0.03) return 1;  // coil
            return 0;
        });
        p.model.region_label = {0, 1, 2};
        p.model.edge_label = [](point a, point b, int, int) {
            return near(a.y, 0.05) && near(b.y, 0.05) ? 3 : -1;
        };
    }
    p.model.labels = {"Air", "Coil", "Iron", "Outer"};
    p.data.blocks = {{"Air", {material(NU0)}},
                     {"Coil", {material(NU0), volume_source(current)}},
                     {"Iron", {iron}}};
    p.data.edges = {{"Outer", {law(0)}}};
    return p;
}

namespace {

// The B-H curve's segments in FreeFem++'s language, with H(B) and H'(B) of
// the segment holding B.
std::string freefem_curve(const std::vector<curve_segment> &g) {
    std::ostringstream s;
    s << "int n = " << g.size() << ";\nreal[int] X(n), C0(n), C1(n), C2(n), C3(n);\n";
    for (size_t i = 0; i < g.size(); i++)
        s << "X[" << i << "] = " << num(g[i].x) << "; C0[" << i << "] = " << num(g[i].y) << "; C1["
          << i << "] = " << num(g[i].c1) << "; C2[" << i << "] = " << num(g[i].c2) << "; C3[" << i
          << "] = " << num(g[i].c3) << ";\n";
    // H(B) and H'(B) of the segment holding B.
    s << "func int seg(real b) { int k = 0; for (int i = 0; i < n; i++) if (b >= X[i]) k = i;"
         " return k; }\n"
         "func real hval(real b) { int k = seg(b); real t = b - X[k];"
         " return ((C3[k] * t + C2[k]) * t + C1[k]) * t + C0[k]; }\n"
         "func real hder(real b) { int k = seg(b); real t = b - X[k];"
         " return (3 * C3[k] * t + 2 * C2[k]) * t + C1[k]; }\n";
    return s.str();
}

}  // namespace

// FreeFem++'s Newton on the same weak form, plane: P1 potentials, the
// reluctivity and its derivative per triangle from the same cubic segments.
std::string freefem_newton_script(const std::vector<curve_segment> &g, double current,
                                  const std::string &outer, double tolerance) {
    std::ostringstream s;
    s << "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\nfespace Ph(Th, P0);\n";
    s << freefem_curve(g);
    s << "real nu0 = " << num(double(NU0)) << ", J = " << num(current)
      << ", tolerance = " << num(tolerance) << ";\n"
      << "Ph iron = (region == 3), coil = (region == 2);\n"
      << "Vh u = 0, du, v;\nPh nu, dnu, gx, gy;\nint steps = 0;\n"
      << "for (int it = 0; it < 200; it++) {\n"
      << "  gx = dx(u); gy = dy(u);\n"
      << "  for (int k = 0; k < Ph.ndof; k++) {\n"
      << "    if (iron[][k] > 0.5) {\n"
      << "      real s2 = gx[][k]^2 + gy[][k]^2;\n"
      << "      if (s2 == 0) { nu[][k] = C1[0]; dnu[][k] = 0; }\n"
      << "      else { real b = sqrt(s2); real h = hval(b); nu[][k] = h / b;\n"
      << "             dnu[][k] = (hder(b) - h / b) / (2 * s2); }\n"
      << "    } else { nu[][k] = nu0; dnu[][k] = 0; }\n"
      << "  }\n"
      << "  solve N(du, v) = int2d(Th)(nu * (dx(du) * dx(v) + dy(du) * dy(v))\n"
      << "      + 2 * dnu * (gx * dx(du) + gy * dy(du)) * (gx * dx(v) + gy * dy(v)))\n"
      << "    + int2d(Th)(nu * (dx(u) * dx(v) + dy(u) * dy(v))) - int2d(Th)(coil * J * v)\n"
      << "    + on(" << outer << ", du = 0);\n"
      << "  u[] += du[];\n  steps++;\n"
      << "  if (du[].l2 <= tolerance * u[].l2) break;\n"
      << "}\n"
      << "{ ofstream f(\"values.txt\"); f.precision(17);\n"
      << "  for (int i = 0; i < Vh.ndof; i++) f << u[][i] << endl; }\n"
      << "{ ofstream f(\"steps.txt\"); f << steps << endl; }\n";
    return s.str();
}

// The Jacobian's second term takes dT at each point of the triangle: grad T .
// grad v is constant there, so its integral holds the mean of dT over the
// triangle, which is what the centroid conductivity's derivative asks for.
std::string freefem_heat_newton_script(double k0, double k1, const std::string &left,
                                       double t_left, const std::string &right, double t_right,
                                       double tolerance) {
    std::ostringstream s;
    s << "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\nfespace Ph(Th, P0);\n"
      << "real k0 = " << num(k0) << ", k1 = " << num(k1) << ", tolerance = " << num(tolerance)
      << ";\n"
      << "Vh T = 0, dT, v;\nPh k;\nint steps = 0;\n"
      << "for (int it = 0; it < 200; it++) {\n"
      << "  k = k0 + k1 * T;\n"
      << "  solve N(dT, v) = int2d(Th)(k * (dx(dT) * dx(v) + dy(dT) * dy(v))\n"
      << "      + k1 * dT * (dx(T) * dx(v) + dy(T) * dy(v)))\n"
      << "    + int2d(Th)(k * (dx(T) * dx(v) + dy(T) * dy(v)))\n"
      << "    + on(" << left << ", dT = " << num(t_left) << " - T)"
      << " + on(" << right << ", dT = " << num(t_right) << " - T);\n"
      << "  T[] += dT[];\n  steps++;\n"
      << "  if (dT[].l2 <= tolerance * T[].l2) break;\n"
      << "}\n"
      << "{ ofstream f(\"values.txt\"); f.precision(17);\n"
      << "  for (int i = 0; i < Vh.ndof; i++) f << T[][i] << endl; }\n"
      << "{ ofstream f(\"steps.txt\"); f << steps << endl; }\n";
    return s.str();
}

// The same Newton iteration for the axisymmetric form, whose stiffness takes
// 1 / r at each mesh edge's middle: assembled edge by edge in FreeFem++'s
// language (the couplings of each triangle's three edges with nu per
// triangle, B^2 = |grad (r A)|^2 / r_c^2 at its centroid radius r_c) and
// solved by FreeFem++'s sparse solver; dirichlet lists the nodes held at 0.
std::string freefem_axisymmetric_script(const std::vector<curve_segment> &g, double current,
                                        const std::vector<int> &dirichlet) {
    std::ostringstream s;
    s << "mesh Th = readmesh(\"mesh.msh\");\nfespace Vh(Th, P1);\n" << freefem_curve(g);
    s << "real nu0 = " << num(double(NU0)) << ", Jc = " << num(current) << ";\n"
      << "int nd = " << dirichlet.size() << ";\nint[int] fixed(nd);\n";
    for (size_t i = 0; i < dirichlet.size(); i++)
        s << "fixed[" << i << "] = " << dirichlet[i] << ";\n";
    s << "int nn = Th.nv;\nreal[int] u(nn), r(nn), du(nn);\nu = 0;\n"
      << "real[int,int] M(nn, nn);\n"
      << "for (int it = 0; it < 200; it++) {\n"
      << "  M = 0; r = 0;\n"
      << "  for (int k = 0; k < Th.nt; k++) {\n"
      << "    int[int] v = [Th[k][0], Th[k][1], Th[k][2]];\n"
      << "    real[int] x = [Th(v[0]).x, Th(v[1]).x, Th(v[2]).x];\n"
      << "    real[int] y = [Th(v[0]).y, Th(v[1]).y, Th(v[2]).y];\n"
      << "    real d = (y[1] - y[2]) * (x[0] - x[2]) - (y[0] - y[2]) * (x[1] - x[2]);\n"
      << "    if (d < 0) { int t = v[1]; v[1] = v[2]; v[2] = t; real tx = x[1]; x[1] = x[2];"
         " x[2] = tx; real ty = y[1]; y[1] = y[2]; y[2] = ty; d = -d; }\n"
      << "    real[int] bx(3), by(3);\n"
      << "    for (int i = 0; i < 3; i++) { int j = (i + 1) % 3, l = (i + 2) % 3;"
         " bx[i] = y[j] - y[l]; by[i] = x[l] - x[j]; }\n"
      << "    real gx = 0, gy = 0;\n"
      << "    for (int i = 0; i < 3; i++) { gx += u[v[i]] * bx[i]; gy += u[v[i]] * by[i]; }\n"
      << "    real rc = (y[0] + y[1] + y[2]) / 3;\n"
      << "    gx = gx / d / rc; gy = gy / d / rc;\n"
      << "    real s2 = gx^2 + gy^2, nu = nu0, dnu = 0;\n"
      << "    int reg = Th[k].label;\n"
      << "    if (reg == 3) {\n"
      << "      if (s2 == 0) { nu = C1[0]; }\n"
      << "      else { real b = sqrt(s2); real h = hval(b); nu = h / b;"
         " dnu = (hder(b) - nu) / (2 * s2); }\n"
      << "    }\n"
      << "    for (int i = 0; i < 3; i++) {\n"
      << "      int j = (i + 1) % 3;\n"
      << "      real rm = 0.5 * (y[i] + y[j]);\n"
      << "      real e = rm > 0 ? 1 / rm : 0;\n"
      << "      real c = -nu * (bx[i] * bx[j] + by[i] * by[j]) / (2 * d);\n"
      << "      real cm = c - dnu * (gx * bx[i] + gy * by[i]) * (gx * bx[j] + gy * by[j]) / d;\n"
      << "      real f = c * e * (u[v[i]] - u[v[j]]);\n"
      << "      r[v[i]] -= f; r[v[j]] += f;\n"
      << "      M(v[i], v[i]) += cm * e; M(v[j], v[j]) += cm * e;\n"
      << "      M(v[i], v[j]) -= cm * e; M(v[j], v[i]) -= cm * e;\n"
      << "    }\n"
      << "    if (reg == 2) for (int i = 0; i < 3; i++) r[v[i]] += Jc * d / 6;\n"
      << "  }\n"
      << "  for (int q = 0; q < nd; q++) { int i = fixed[q];"
         " for (int j = 0; j < nn; j++) M(i, j) = 0; M(i, i) = 1; r[i] = 0; }\n"
      << "  matrix A = M;\n  set(A, solver = sparsesolver);\n"
      << "  du = A^-1 * r;\n  u += du;\n"
      << "  if (du.linfty <= 1e-13 * u.linfty) break;\n"
      << "}\n"
      << "{ ofstream f(\"values.txt\"); f.precision(17);\n"
      << "  for (int i = 0; i < nn; i++) f << u[i] << endl; }\n";
    return s.str();
}

}  // namespace nonlinear_fixture
