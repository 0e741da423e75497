// Region and line integrals over contours that follow mesh sides (grid lines,
// diagonals, block boundaries, the model's outer boundary) and over contours
// with free arcs (discs, lenses, annular sectors), on fixture grids with a
// linear field, checked against closed forms; and the bundled examples, where
// a free polygon through a block's corners must give what Add Block gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "show/contour.h"
#include "show/contour_edit.h"
#include "show/integrals.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "show/trace.h"
#include "show/zoom.h"
#include "show_chain.h"
#include "show_fixture.h"
#include "show_harness.h"
#include "tests/support/block_run.h"

namespace fs = std::filesystem;

namespace {

constexpr double UA = 0.5, UB = 2, UC = -3;  // U = a + b x + c y
const float EPS0 = 8.8541878128e-12f;
const double E2 = UB * UB + UC * UC;  // |E|^2 of the linear field

double exact_u(double x, double y) {
    return UA + UB * x + UC * y;
}

using point = std::array<double, 2>;
using polygon = std::vector<point>;

// The unit square on an n x n grid carrying the linear field; with split the
// columns x < 0.5 are one block (eps0) and the rest another (3 eps0).
fx_problem grid_problem(int n, bool split, int problem_class = 0) {
    fx_problem p;
    p.nx = p.ny = n;
    p.problem_class = problem_class;
    p.map = [n](double u, double v) { return fx_point{u / n, v / n}; };
    p.cells.assign(size_t(n * n), 0);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) p.cells[size_t(j * n + i)] = split && 2 * i >= n ? 1 : 0;
    p.regions.push_back(fx_linear_region("a", UA, UB, UC, EPS0));
    if (split) p.regions.push_back(fx_linear_region("b", UA, UB, UC, 3 * EPS0));
    return p;
}

struct loaded {
    fx_dir dir;
    fx_files f;
    explicit loaded(const fx_problem &p) {
        harness_screen("");
        contour_reset();
        f = fx_write_problem(p, dir.path, "ri");
        harness_load(f.pbm);
        layout_show_windows();
    }
    ~loaded() { contour_reset(); }
};

// A free segment or arc appended to the last piece.
void add_free(point a, point b, point c = {0, 0}, double r = 0, bool cw = false) {
    last_piece();
    contour_fragment *f = append_contour_fragment();
    ASSERT_NE(f, nullptr);
    f->sx = float(a[0]), f->sy = float(a[1]), f->ex = float(b[0]), f->ey = float(b[1]);
    f->cx = float(c[0]), f->cy = float(c[1]), f->radius = float(r);
    f->flags = FRAG_FREE | FRAG_COMPLETE | (cw ? FRAG_CLOCKWISE : 0);
    f->start_ref = locate_model_point(&f->sx, &f->sy, show_state.snap_tolerance, false);
    f->end_ref = locate_model_point(&f->ex, &f->ey, show_state.snap_tolerance, false);
}

void finish_contour() {
    for (contour_piece *p = contour.first; p; p = p->next) finish_contour_piece(p);
    update_contour_totals();
    mark_contour_region();
}

// A closed polygon of free segments as a new piece.
void free_polygon(const polygon &p) {
    append_contour_piece();
    for (size_t k = 0; k < p.size(); k++) add_free(p[k], p[(k + 1) % p.size()]);
}

// Signed area, first moments and the integral of U^2 over polygons (pieces
// summed), from the signed fan of each: the midpoints of a triangle's sides
// integrate quadratics exactly.
struct moments {
    double area = 0, sx = 0, sy = 0, u2 = 0;
};
moments polygon_moments(const std::vector<polygon> &pieces) {
    moments m;
    for (const polygon &p : pieces)
        for (size_t k = 1; k + 1 < p.size(); k++) {
            const point &a = p[0], &b = p[k], &c = p[k + 1];
            double s = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
            m.area += s;
            m.sx += s * (a[0] + b[0] + c[0]) / 3;
            m.sy += s * (a[1] + b[1] + c[1]) / 3;
            double q = 0;
            for (int i = 0; i < 3; i++) {
                const point &p1 = i == 0 ? a : i == 1 ? b : c, &p2 = i == 2 ? a : i == 0 ? b : c;
                double u = exact_u(0.5 * (p1[0] + p2[0]), 0.5 * (p1[1] + p2[1]));
                q += u * u / 3;
            }
            m.u2 += s * q;
        }
    return m;
}

// The pieces cut to x < 0.5 (each a simple polygon clipped by a half-plane).
std::vector<polygon> left_half(const std::vector<polygon> &pieces) {
    std::vector<polygon> out;
    for (const polygon &p : pieces) {
        polygon q;
        for (size_t k = 0; k < p.size(); k++) {
            const point &a = p[k], &b = p[(k + 1) % p.size()];
            bool ia = a[0] < 0.5, ib = b[0] < 0.5;
            if (ia) q.push_back(a);
            if (ia != ib) {
                double t = (0.5 - a[0]) / (b[0] - a[0]);
                q.push_back({0.5, a[1] + t * (b[1] - a[1])});
            }
        }
        if (q.size() >= 3) out.push_back(q);
    }
    return out;
}

void expect_relative(double got, double want, double scale, const std::string &what) {
    EXPECT_NEAR(got, want, 1e-6 * scale) << what;
}

}  // namespace

// Polygons along grid lines, diagonals, the interface edge and the outer
// boundary, one of them with a hole running the other way, and two with one
// side along mesh sides and the others through triangles: area, U, U^2, E,
// D and the energy are the closed forms; a block's corners typed as a free
// polygon give what Add Block gives.
TEST(RegionIntegrals, ContoursAlongMeshSidesAreExact) {
    loaded l(grid_problem(8, true));
    const polygon rect = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.625}, {0.25, 0.625}};
    const polygon diag = {{0.125, 0.125}, {0.375, 0.125}, {0.75, 0.5}, {0.5, 0.5}};
    const polygon square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const polygon ell = {{0, 0}, {0.5, 0}, {0.5, 0.25}, {0.25, 0.25}, {0.25, 0.75}, {0, 0.75}};
    const polygon stair = {{0.5, 0.125},  {0.875, 0.125}, {0.875, 0.375}, {0.625, 0.375},
                           {0.625, 0.75}, {0.375, 0.75},  {0.125, 0.5},   {0.5, 0.5}};
    // One side along a grid line or a diagonal, the others through triangles.
    const polygon mixed = {{0.25, 0.25}, {0.75, 0.25}, {0.4, 0.8}};
    const polygon slant = {{0.125, 0.125}, {0.625, 0.625}, {0.2, 0.7}};
    const polygon hole(rect.rbegin(), rect.rend());
    // The right-hand block as a hole: its sides on the outer boundary run
    // against the outer piece's.
    const polygon right_hole = {{0.5, 0}, {0.5, 1}, {1, 1}, {1, 0}};
    const std::vector<std::vector<polygon>> cases = {
        {rect},  {diag}, {square}, {ell}, {stair}, {square, hole}, {square, right_hole},
        {mixed}, {slant}};
    for (size_t i = 0; i < cases.size(); i++) {
        clear_contour();
        for (const polygon &p : cases[i]) free_polygon(p);
        finish_contour();
        moments m = polygon_moments(cases[i]);
        double left = polygon_moments(left_half(cases[i])).area;
        double eps_area = EPS0 * (left + 3 * (m.area - left));
        std::string at = "case " + std::to_string(i);
        integral_result u = integrate_over_contour_region(KIND_U_DV);
        EXPECT_FALSE(u.incomplete) << at;
        expect_relative(u.area, m.area, m.area, at + " area");
        expect_relative(u.x, UA * m.area + UB * m.sx + UC * m.sy, m.area, at + " U");
        expect_relative(integrate_over_contour_region(KIND_U2_DV).x, m.u2, m.u2, at + " U2");
        integral_result e = integrate_over_contour_region(KIND_FIELD_DV);
        expect_relative(e.x, -UB * m.area, E2 * m.area, at + " Ex");
        expect_relative(e.y, -UC * m.area, E2 * m.area, at + " Ey");
        integral_result d = integrate_over_contour_region(KIND_FLUX_DV);
        expect_relative(d.x, -UB * eps_area, E2 * eps_area, at + " Dx");
        double w = 0.5 * E2 * eps_area;
        expect_relative(integrate_over_contour_region(KIND_ENERGY_ELECTRIC).x, w, w, at + " W");
    }
    // Each block as Add Block makes it and as a free polygon through its corners.
    const polygon halves[2] = {{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}},
                               {{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}}};
    for (int b = 0; b < 2; b++) {
        const int kinds[] = {KIND_U_DV, KIND_U2_DV, KIND_FIELD_DV, KIND_FLUX2_DV,
                             KIND_ENERGY_ELECTRIC};
        std::vector<integral_result> block, typed;
        clear_contour();
        add_block_to_contour(int16_t(l.f.region_block[size_t(b)]));
        finish_contour();
        for (int k : kinds) block.push_back(integrate_over_contour_region(k));
        clear_contour();
        free_polygon(halves[b]);
        finish_contour();
        for (int k : kinds) typed.push_back(integrate_over_contour_region(k));
        for (size_t k = 0; k < block.size(); k++) {
            double scale = std::hypot(block[k].x, block[k].y);
            std::string at = "block " + std::to_string(b) + " kind " + std::to_string(kinds[k]);
            expect_relative(typed[k].x, block[k].x, scale, at);
            expect_relative(typed[k].y, block[k].y, scale, at);
            expect_relative(typed[k].area, block[k].area, block[k].area, at + " area");
        }
    }
}

namespace {

point on_circle(point c, double r, double phi) {
    return {c[0] + r * std::cos(phi), c[1] + r * std::sin(phi)};
}

// A closed piece of counter-clockwise arcs round a circle, n of them.
void free_circle(point c, double r, int n, double start) {
    append_contour_piece();
    for (int k = 0; k < n; k++)
        add_free(on_circle(c, r, start + 2 * M_PI * k / n),
                 on_circle(c, r, start + 2 * M_PI * (k + 1) / n), c, r);
}

// Area and first moments of shapes bounded by arcs.
struct shape {
    double area, sx, sy;
};

// The circular segment of radius r about c over [a, a + t].
shape segment_shape(point c, double r, double a, double t) {
    double area = 0.5 * r * r * (t - std::sin(t));
    double arm = 2.0 / 3 * r * r * r * std::pow(std::sin(0.5 * t), 3);  // area * centroid distance
    double mid = a + 0.5 * t;
    return {area, c[0] * area + arm * std::cos(mid), c[1] * area + arm * std::sin(mid)};
}

}  // namespace

// Discs, lenses and annular sectors of free arcs on a coarse grid (cells of
// 0.125, a disc of radius 0.12 lies in a few triangles) and a fine one: the
// region integrals of a linear field and the line integrals along the arcs
// are the closed forms.
TEST(RegionIntegrals, ArcsAreFollowedExactly) {
    for (int n : {8, 24}) {
        loaded l(grid_problem(n, false));
        const std::string grid = "grid " + std::to_string(n) + " ";
        auto check_region = [&](const shape &s, double u2, const std::string &what) {
            finish_contour();
            integral_result u = integrate_over_contour_region(KIND_U_DV);
            EXPECT_FALSE(u.incomplete) << grid << what;
            expect_relative(u.area, s.area, s.area, grid + what + " area");
            expect_relative(contour.area, s.area, s.area, grid + what + " contour area");
            expect_relative(u.x, UA * s.area + UB * s.sx + UC * s.sy, s.area, grid + what + " U");
            integral_result e = integrate_over_contour_region(KIND_FIELD_DV);
            expect_relative(e.x, -UB * s.area, E2 * s.area, grid + what + " Ex");
            expect_relative(e.y, -UC * s.area, E2 * s.area, grid + what + " Ey");
            double w = 0.5 * EPS0 * E2 * s.area;
            expect_relative(integrate_over_contour_region(KIND_ENERGY_ELECTRIC).x, w, w,
                            grid + what + " W");
            if (u2 > 0)
                expect_relative(integrate_over_contour_region(KIND_U2_DV).x, u2, u2,
                                grid + what + " U2");
        };
        // Discs: U^2 over a disc is A U(c)^2 + |grad U|^2 pi r^4 / 4.
        struct {
            point c;
            double r;
            int arcs;
        } discs[] = {{{0.5, 0.5}, 0.12, 2}, {{0.45, 0.55}, 0.3, 3}, {{0.31, 0.62}, 0.05, 2}};
        for (const auto &d : discs) {
            clear_contour();
            free_circle(d.c, d.r, d.arcs, 0.3);
            double area = M_PI * d.r * d.r, uc = exact_u(d.c[0], d.c[1]);
            check_region({area, d.c[0] * area, d.c[1] * area},
                         area * uc * uc + E2 * M_PI * std::pow(d.r, 4) / 4, "disc");
            // Along the circle: its length, U ds and U^2 ds.
            integral_result len = begin_contour_integral(KIND_U_DS);
            double perimeter = 2 * M_PI * d.r;
            expect_relative(len.length, perimeter, perimeter, grid + "circle length");
            expect_relative(len.x, perimeter * uc, perimeter, grid + "circle U ds");
            double u2 = perimeter * uc * uc + E2 * M_PI * std::pow(d.r, 3);
            expect_relative(begin_contour_integral(KIND_U2_DS).x, u2, u2, grid + "circle U2 ds");
        }
        // A lens of two 60-degree arcs about centres 2 r cos(30) apart: two
        // segments on the common chord.
        for (double r : {0.1, 0.35}) {
            const point m = {0.52, 0.47};
            const double h = r * std::cos(M_PI / 6);
            const point c1 = {m[0] - h, m[1]}, c2 = {m[0] + h, m[1]};
            const point top = {m[0], m[1] + 0.5 * r}, bottom = {m[0], m[1] - 0.5 * r};
            clear_contour();
            append_contour_piece();
            add_free(bottom, top, c1, r);
            add_free(top, bottom, c2, r);
            double area = 2 * segment_shape(c1, r, -M_PI / 6, M_PI / 3).area;
            check_region({area, m[0] * area, m[1] * area}, 0, "lens");
            expect_relative(begin_contour_integral(KIND_U_DS).length, 2 * r * M_PI / 3, r,
                            grid + "lens length");
        }
        // Annular sectors: a ccw outer arc, a cw inner one and two radial sides.
        struct {
            point c;
            double r1, r2, a, b;
        } sectors[] = {{{0.4, 0.35}, 0.1, 0.45, 0.2, 1.6}, {{0.6, 0.6}, 0.2, 0.3, 2.0, 4.5}};
        for (const auto &s : sectors) {
            clear_contour();
            append_contour_piece();
            add_free(on_circle(s.c, s.r1, s.a), on_circle(s.c, s.r2, s.a));
            add_free(on_circle(s.c, s.r2, s.a), on_circle(s.c, s.r2, s.b), s.c, s.r2);
            add_free(on_circle(s.c, s.r2, s.b), on_circle(s.c, s.r1, s.b));
            add_free(on_circle(s.c, s.r1, s.b), on_circle(s.c, s.r1, s.a), s.c, s.r1, true);
            double t = s.b - s.a, area = 0.5 * t * (s.r2 * s.r2 - s.r1 * s.r1);
            double cube = (std::pow(s.r2, 3) - std::pow(s.r1, 3)) / 3;
            check_region({area, s.c[0] * area + cube * (std::sin(s.b) - std::sin(s.a)),
                          s.c[1] * area + cube * (std::cos(s.a) - std::cos(s.b))},
                         0, "sector");
            // Along the outer arc alone: E n ds for the constant field, and the
            // tangential field U(A) - U(B).
            clear_contour();
            append_contour_piece();
            point a = on_circle(s.c, s.r2, s.a), b = on_circle(s.c, s.r2, s.b);
            add_free(a, b, s.c, s.r2);
            finish_contour();
            double en = s.r2 * (-UB * (std::sin(s.b) - std::sin(s.a)) +
                                UC * (std::cos(s.b) - std::cos(s.a)));
            expect_relative(begin_contour_integral(KIND_FIELD_N).x, en, s.r2 * std::sqrt(E2),
                            grid + "arc E n");
            expect_relative(begin_contour_integral(KIND_FIELD_T).x,
                            exact_u(a[0], a[1]) - exact_u(b[0], b[1]), s.r2 * std::sqrt(E2),
                            grid + "arc E t");
        }
    }
}

// Axisymmetric, U = 1: the region integral over a disc is 2 pi times its
// first moment about the axis, U ds along its circle 2 pi r times 2 pi y(c).
TEST(RegionIntegrals, ArcsCarryTheAxisymmetricRadius) {
    fx_problem p = grid_problem(8, false, 1);
    p.regions[0] = fx_linear_region("a", 1, 0, 0, EPS0);
    loaded l(p);
    const point c = {0.47, 0.36};
    const double r = 0.2;
    free_circle(c, r, 2, 0.7);
    finish_contour();
    double area = M_PI * r * r;
    double want = 2 * M_PI * c[1] * area;
    expect_relative(integrate_over_contour_region(KIND_U_DV).x, want, want, "U dv");
    double ring = 2 * M_PI * r * 2 * M_PI * c[1];
    expect_relative(begin_contour_integral(KIND_U_DS).x, ring, ring, "U ds");
}

namespace {

// Copies the bundled example into dir, solves and differentiates it and loads
// it; returns false when a program failed.
bool load_solved_example(const std::string &name, const std::string &solver, const fx_dir &dir) {
    std::string from = std::string(KARVO_SOURCE_DIR) + "/examples/" + name;
    for (const auto &entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), dir.path + "/" + entry.path().filename().string());
    std::string ini = "[karvo]\nProblem=" + name + ".pbm\n";
    fx_write_file(dir.path + "/karvo.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    if (run_chain_program(solver, dir.path) != 0) return false;
    if (run_chain_program("POSTCALC.OVL", dir.path) != 0) return false;
    harness_screen("");
    contour_reset();
    harness_load(dir.path + "/" + name + ".pbm");
    layout_show_windows();
    return true;
}

// The corners of the contour that Add Block made, piece by piece in its
// direction; empty when a fragment follows an arc edge.
std::vector<polygon> contour_corners() {
    std::vector<polygon> out;
    for (const contour_piece *p = contour.first; p; p = p->next) {
        polygon q;
        for (const contour_fragment *f = p->first; f; f = f->next) {
            if (show_state.edges[f->edge_use >> 1].radius > 0) return {};
            q.push_back({f->sx, f->sy});
        }
        out.push_back(q);
    }
    return out;
}

}  // namespace

// Every bundled field example: each block bounded by straight edges, typed as
// a free polygon through its corners, integrates as Add Block integrates it.
TEST(RegionIntegrals, BundledBlocksTypedThroughTheirCornersEqualAddBlock) {
    const std::pair<const char *, const char *> examples[] = {
        {"slab", "FIELDLIN.OVL"},       {"magnet", "FIELDLIN.OVL"},
        {"microstrip", "FIELDLIN.OVL"}, {"capacitor", "FIELDHP.OVL"},
        {"furnace", "HEATITER.OVL"},    {"electromagnet", "MAGNITER.OVL"}};
    const int kinds[] = {KIND_U_DV,    KIND_U2_DV,    KIND_FIELD_DV,      KIND_FIELD2_DV,
                         KIND_FLUX_DV, KIND_FLUX2_DV, KIND_FIELD_FLUX_DV, KIND_ENERGY_MAGNETIC};
    for (const auto &e : examples) {
        fx_dir dir;
        ASSERT_TRUE(load_solved_example(e.first, e.second, dir)) << e.first;
        int compared = 0;
        for (int32_t b = 0; b < show_state.blocks.count; b++) {
            // Each block proper (a block split by meshing is one block).
            const view_block &vb = show_state.blocks[b];
            if (!(vb.flags & VB_ACTIVE) || vb.mesh_edges <= 0 || vb.owner >= 0) continue;
            clear_contour();
            add_block_to_contour(int16_t(b));
            std::vector<polygon> corners = contour_corners();
            if (corners.empty()) continue;
            std::vector<integral_result> block, typed;
            finish_contour();
            for (int k : kinds) block.push_back(integrate_over_contour_region(k));
            clear_contour();
            for (const polygon &q : corners) free_polygon(q);
            finish_contour();
            for (int k : kinds) typed.push_back(integrate_over_contour_region(k));
            for (size_t k = 0; k < block.size(); k++) {
                std::string at = std::string(e.first) + " block " + std::to_string(b) + " kind " +
                                 std::to_string(kinds[k]);
                double scale = std::hypot(block[k].x, block[k].y);
                EXPECT_FALSE(typed[k].incomplete) << at;
                expect_relative(typed[k].x, block[k].x, scale, at);
                expect_relative(typed[k].y, block[k].y, scale, at);
                expect_relative(typed[k].area, block[k].area, block[k].area, at + " area");
            }
            compared++;
        }
        EXPECT_GT(compared, 0) << e.first;
        contour_reset();
    }
}

// The bundled coaxial cable (core 1 mm at 100 V, shield 3.5 mm at 0): the
// charge through a circle between them is 2 pi eps V / ln(b / a), the energy
// in a ring r1 < r < r2 is pi eps V^2 ln(r2 / r1) / ln(b / a)^2, per metre.
// The ring's area is exact; the bounds on charge and energy are those of the
// example's mesh (0.53 % and 0.95 % off).
TEST(RegionIntegrals, BundledCoaxChargeAndRingEnergy) {
    fx_dir dir;
    ASSERT_TRUE(load_solved_example("coax", "FIELDLIN.OVL", dir));
    const double a = 1, b = 3.5, v = 100, ln = std::log(b / a);
    float fx = float(2 * std::cos(1.0)), fy = float(2 * std::sin(1.0));
    contour_reference in = locate_model_point(&fx, &fy, 0, false);
    ASSERT_EQ(in.kind, REF_BLOCK);
    const double eps = show_state.materials[show_state.blocks[in.index].material].property[0];
    for (double r : {1.5, 2.25, 3.0}) {
        clear_contour();
        free_circle({0, 0}, r, 4, 0.1);
        finish_contour();
        double q = 2 * M_PI * eps * v / ln;
        EXPECT_NEAR(begin_contour_integral(KIND_FLUX_N).x / q, 1, 0.006) << r;
    }
    const double r1 = 1.5, r2 = 3.0;
    clear_contour();
    free_circle({0, 0}, r2, 4, 0.1);
    append_contour_piece();  // the hole, clockwise
    for (int k = 4; k > 0; k--)
        add_free(on_circle({0, 0}, r1, 0.1 + M_PI / 2 * k),
                 on_circle({0, 0}, r1, 0.1 + M_PI / 2 * (k - 1)), {0, 0}, r1, true);
    finish_contour();
    double w = M_PI * eps * v * v * std::log(r2 / r1) / (ln * ln);
    integral_result got = integrate_over_contour_region(KIND_ENERGY_ELECTRIC);
    EXPECT_NEAR(got.area / (M_PI * (r2 * r2 - r1 * r1) * 1e-6), 1, 1e-6);
    EXPECT_NEAR(got.x / w, 1, 0.012);
}
// The bundled capacitor's gap (plates at y = -3 and 3 mm): a disc of radius
// 2.5 mm of four arcs holds the stored energy, U^2 and E^2 of the inscribed
// polygon of 360 sides scaled by the ratio of the areas (its sides are far
// shorter than the mesh's: the slivers between them and the circle, 5e-5 of
// the area, are all that differs).
TEST(RegionIntegrals, BundledCapacitorDiscEqualsAFinePolygon) {
    fx_dir dir;
    ASSERT_TRUE(load_solved_example("capacitor", "FIELDHP.OVL", dir));
    const double r = 2.5;
    const int n = 360;
    const int kinds[] = {KIND_ENERGY_ELECTRIC, KIND_U2_DV, KIND_FIELD2_DV};
    free_circle({0, 0}, r, 4, 0.2);
    finish_contour();
    std::vector<integral_result> disc;
    for (int k : kinds) disc.push_back(integrate_over_contour_region(k));
    expect_relative(disc[0].area, M_PI * r * r * 1e-6, M_PI * r * r * 1e-6, "disc area");
    clear_contour();
    polygon fine;
    for (int k = 0; k < n; k++) fine.push_back(on_circle({0, 0}, r, 0.2 + 2 * M_PI * k / n));
    free_polygon(fine);
    finish_contour();
    const double shrink = std::sin(2 * M_PI / n) / (2 * M_PI / n);
    for (size_t k = 0; k < disc.size(); k++) {
        integral_result p = integrate_over_contour_region(kinds[k]);
        EXPECT_NEAR(p.area / (disc[k].area * shrink), 1, 1e-6) << kinds[k];
        EXPECT_NEAR(p.x / (disc[k].x * shrink), 1, 1e-4) << kinds[k];
    }
}
