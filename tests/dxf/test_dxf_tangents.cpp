// Rings at tangent contacts: lines through or ending at an arc's end point and
// tangent to it there, arcs touching a circle from outside and inside, and
// arcs nested at a vertex, at every tenth degree of rotation from 0 to 180,
// drawn through the kernel and imported from DXF files. The ring order at each
// contact is checked against probe points a little way along each edge (the
// true order of the edges near the vertex), and the checker must find the
// model sound, and find it unsound when two members with one tangent are put
// out of their curvature order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modeler/dxf_import.h"
#include "model/geometry.h"
#include "model/removal.h"
#include "model/topology.h"
#include "tests/support/io_fixtures.h"

namespace {

struct point {
    double x, y;
};

point rotated(point p, point about, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    double dx = p.x - about.x, dy = p.y - about.y;
    return {about.x + c * dx - s * dy, about.y + s * dx + c * dy};
}

point polar(point c, double r, double angle) {
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// A model with a square window of ten radii about the drawing's centre.
struct tangent_model {
    model_state m;
    tangent_model(point c, double r) {
        model_init(&m);
        m.hooks.remove_block_mesh = remove_block_mesh_hook;
        model_set_window(&m, float(c.x - 5 * r), float(c.y - 5 * r), float(c.x + 5 * r),
                         float(c.y + 5 * r));
    }
    ~tangent_model() { model_free(&m); }
    tangent_model(const tangent_model &) = delete;
    tangent_model &operator=(const tangent_model &) = delete;
};

// A point at distance step along half-edge h from the vertex it leaves.
point probe(const model_state *m, int32_t h, double step) {
    const editor_edge *e = model_edge(m, half_edge_of(h));
    const editor_vertex *o = model_vertex(m, half_origin(m, h));
    if (e->radius == 0.0f) {
        const editor_vertex *d = model_vertex(m, model_half(m, h)->vertex);
        double dx = double(d->x) - o->x, dy = double(d->y) - o->y, n = std::hypot(dx, dy);
        return {o->x + step * dx / n, o->y + step * dy / n};
    }
    // Side 0 runs counter-clockwise about the centre, side 1 clockwise.
    double turn = (h & 1 ? -1.0 : 1.0) * step / e->radius;
    return rotated({o->x, o->y}, {e->cx, e->cy}, turn);
}

// Empty when the ring of the vertex nearest p runs clockwise through the
// probe directions (the clockwise angles between consecutive members add up
// to one turn) and holds `members` half-edges.
std::string ring_fault(const model_state *m, point p, size_t members, double step) {
    const editor_vertex *r = model_vertex(m, nearest_vertex(m, p.x, p.y));
    if (std::hypot(r->x - p.x, r->y - p.y) > 1e-3 * step) return "no vertex at the contact";
    if (r->flags & VERTEX_ISOLATED) return "isolated";
    std::vector<double> angles;
    int32_t h = r->entry;
    do {
        point q = probe(m, h, step);
        angles.push_back(std::atan2(q.y - r->y, q.x - r->x));
        h = model_half(m, h)->next;
    } while (h != r->entry && angles.size() < 64);
    if (angles.size() != members) return "ring of " + std::to_string(angles.size());
    double turn = 0;
    for (size_t i = 0; i < angles.size(); i++) {
        double a = std::remainder(angles[i] - angles[(i + 1) % angles.size()], 2 * M_PI);
        turn += a < 0 ? a + 2 * M_PI : a;
    }
    if (std::fabs(turn - 2 * M_PI) > 1e-6) return "turns " + std::to_string(turn);
    return "";
}

// One drawing: its edges as DXF entities, or drawn through the kernel, about
// centre c with radius scale r, rotated by `angle`; the contacts with the
// number of half-edges each must have in its ring.
struct contact {
    point at;
    size_t members;
};
struct drawing {
    const char *name;
    std::vector<contact> (*add)(model_state *m, point c, double r, double angle);
    std::string (*dxf)(point c, double r, double angle);
};

void kernel_arc(model_state *m, point from, point to, double span) {
    int32_t a = insert_vertex_at(m, float(from.x), float(from.y));
    int32_t b = insert_vertex_at(m, float(to.x), float(to.y));
    add_edge_between(m, a, b, span);
}
void kernel_line(model_state *m, point from, point to) {
    kernel_arc(m, from, to, 0);
}

std::string group(int code, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%d\n%.17g\n", code, value);
    return text;
}
std::string dxf_line(point a, point b) {
    return "0\nLINE\n8\n0\n" + group(10, a.x) + group(20, a.y) + group(11, b.x) + group(21, b.y);
}
// Counter-clockwise from a0 to a1 (radians).
std::string dxf_arc(point c, double r, double a0, double a1) {
    return "0\nARC\n" + group(10, c.x) + group(20, c.y) + group(40, r) +
           group(50, a0 * 180 / M_PI) + group(51, a1 * 180 / M_PI);
}
std::string dxf_circle(point c, double r) {
    return "0\nCIRCLE\n" + group(10, c.x) + group(20, c.y) + group(40, r);
}

// A quarter arc about c from angle t to t + 90 degrees, and a line through
// its end point P tangent to the arc there, reaching beyond P on both sides.
std::vector<contact> line_through_arc_end(model_state *m, point c, double r, double t) {
    point p0 = polar(c, r, t), p1 = polar(c, r, t + M_PI / 2);
    kernel_arc(m, p0, p1, M_PI / 2);
    kernel_line(m, polar(p1, 1.5 * r, t), polar(p1, 2 * r, t + M_PI));
    return {{p1, 3}};
}
std::string line_through_arc_end_dxf(point c, double r, double t) {
    point p1 = polar(c, r, t + M_PI / 2);
    return dxf_arc(c, r, t, t + M_PI / 2) +
           dxf_line(polar(p1, 1.5 * r, t), polar(p1, 2 * r, t + M_PI));
}

// The same with two lines that end at P, one on each side.
std::vector<contact> lines_ending_at_arc_end(model_state *m, point c, double r, double t) {
    point p0 = polar(c, r, t), p1 = polar(c, r, t + M_PI / 2);
    kernel_arc(m, p0, p1, M_PI / 2);
    kernel_line(m, p1, polar(p1, 1.5 * r, t));
    kernel_line(m, polar(p1, 1.5 * r, t + M_PI), p1);
    return {{p1, 3}};
}
std::string lines_ending_at_arc_end_dxf(point c, double r, double t) {
    point p1 = polar(c, r, t + M_PI / 2);
    return dxf_arc(c, r, t, t + M_PI / 2) + dxf_line(p1, polar(p1, 1.5 * r, t)) +
           dxf_line(polar(p1, 1.5 * r, t + M_PI), p1);
}

// A circle of two half arcs meeting at angles t and t + 180 degrees; at t an
// arc of half its radius touches it from outside, at t + 180 degrees one of a
// third of its radius from inside.
std::vector<contact> arcs_touching_a_circle(model_state *m, point c, double r, double t) {
    point e = polar(c, r, t), w = polar(c, r, t + M_PI);
    kernel_arc(m, e, w, M_PI);
    kernel_arc(m, w, e, M_PI);
    kernel_arc(m, polar(c, 2 * r, t), e, M_PI);
    kernel_arc(m, polar(c, r / 3, t + M_PI), w, M_PI);
    return {{e, 3}, {w, 3}};
}
// In a DXF file the circle is one entity: its own vertices lie at 0 and 180
// degrees, and the touching arcs' ends split it at t and t + 180 degrees.
std::string arcs_touching_a_circle_dxf(point c, double r, double t) {
    return dxf_circle(c, r) + dxf_arc(polar(c, 1.5 * r, t), r / 2, t, t + M_PI) +
           dxf_arc(polar(c, 2 * r / 3, t + M_PI), r / 3, t + M_PI, t + 2 * M_PI);
}

// Two arcs of a half and a third of a circle's radius leaving the circle's
// vertex at t inside it, with the circle's own tangent: three arcs curving
// the same way from one tangent.
std::vector<contact> nested_arcs_at_a_vertex(model_state *m, point c, double r, double t) {
    point e = polar(c, r, t), w = polar(c, r, t + M_PI);
    kernel_arc(m, e, w, M_PI);
    kernel_arc(m, w, e, M_PI);
    kernel_arc(m, e, c, M_PI);
    kernel_arc(m, e, polar(c, r / 3, t), M_PI);
    return {{e, 4}};
}
std::string nested_arcs_at_a_vertex_dxf(point c, double r, double t) {
    return dxf_arc(c, r, t, t + M_PI) + dxf_arc(c, r, t + M_PI, t + 2 * M_PI) +
           dxf_arc(polar(c, r / 2, t), r / 2, t, t + M_PI) +
           dxf_arc(polar(c, 2 * r / 3, t), r / 3, t, t + M_PI);
}

const drawing drawings[] = {
    {"line through an arc's end", line_through_arc_end, line_through_arc_end_dxf},
    {"lines ending at an arc's end", lines_ending_at_arc_end, lines_ending_at_arc_end_dxf},
    {"arcs touching a circle", arcs_touching_a_circle, arcs_touching_a_circle_dxf},
    {"nested arcs at a vertex", nested_arcs_at_a_vertex, nested_arcs_at_a_vertex_dxf},
};

// Metres near the origin, and millimetres far from it (coordinates round to
// floats at every rotation).
struct scale {
    point centre;
    double r;
};
const scale scales[] = {{{3.7, 4.1}, 1.3}, {{1234.567, 987.654}, 31.7}};

// Exchanges ring member h with its successor (rings of three or more).
void exchange_with_successor(model_state *m, int32_t h) {
    int32_t p = ring_head(m, h), n = model_half(m, h)->next;
    model_half(m, p)->next = n;
    model_half(m, h)->next = model_half(m, n)->next;
    model_half(m, n)->next = h;
}

// Every pair of consecutive members of the ring at p that leave with one
// tangent, put out of their curvature order: the checker must see it, and
// the ring put back must be sound again. Returns the number of such pairs.
int swapped_ties_are_found(model_state *m, point p) {
    int32_t v = nearest_vertex(m, p.x, p.y);
    int ties = 0;
    int32_t h = model_vertex(m, v)->entry;
    for (int k = 0; k < 64; k++) {
        int32_t n = model_half(m, h)->next;
        edge_direction a = departure_direction(m, h, v), b = departure_direction(m, n, v);
        if (directions_coincide(m, a, b) && a.dx * b.dx + a.dy * b.dy > 0 &&
            model_half(m, n)->next != h) {
            ties++;
            exchange_with_successor(m, h);
            EXPECT_GT(model_check(m), 0);
            exchange_with_successor(m, n);
            EXPECT_EQ(model_check(m), 0);
        }
        h = model_half(m, h)->next;
        if (h == model_vertex(m, v)->entry) break;
    }
    return ties;
}

}  // namespace

TEST(Tangents, RingsAtTangentContactsRunClockwiseAtEveryRotation) {
    for (const drawing &d : drawings) {
        for (const scale &s : scales) {
            for (int degrees = 0; degrees <= 180; degrees += 10) {
                SCOPED_TRACE(std::string(d.name) + ", r " + std::to_string(s.r) + ", " +
                             std::to_string(degrees) + " degrees");
                tangent_model t(s.centre, s.r);
                std::vector<contact> contacts = d.add(&t.m, s.centre, s.r, degrees * M_PI / 180);
                EXPECT_EQ(model_check(&t.m), 0);
                for (contact c : contacts) {
                    EXPECT_EQ(ring_fault(&t.m, c.at, c.members, 0.01 * s.r), "");
                    EXPECT_GE(swapped_ties_are_found(&t.m, c.at), 1);
                }
            }
        }
    }
}

TEST(Tangents, ImportedTangentContactsRunClockwiseAtEveryRotation) {
    io_fixtures::scratch_dir dir;
    for (const drawing &d : drawings) {
        for (const scale &s : scales) {
            for (int degrees = 0; degrees <= 180; degrees += 10) {
                SCOPED_TRACE(std::string(d.name) + ", r " + std::to_string(s.r) + ", " +
                             std::to_string(degrees) + " degrees");
                const double t = degrees * M_PI / 180;
                // No header: the drawing goes into the model's own window.
                io_fixtures::write_file(
                    dir / "tangent.dxf",
                    "0\nSECTION\n2\nENTITIES\n" + d.dxf(s.centre, s.r, t) + "0\nENDSEC\n0\nEOF\n");
                tangent_model tm(s.centre, s.r);
                ASSERT_EQ(dxf_import_file(&tm.m, dir / "tangent.dxf", nullptr), DXF_IMPORTED);
                EXPECT_EQ(model_check(&tm.m), 0);
                tangent_model ref(s.centre, s.r);
                for (contact c : d.add(&ref.m, s.centre, s.r, t))
                    EXPECT_EQ(ring_fault(&tm.m, c.at, c.members, 0.01 * s.r), "");
            }
        }
    }
}
