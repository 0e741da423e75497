#include "show/integrals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "show/contour.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/show_state.h"
#include "show/trace.h"
#include "show/triangles.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

// The operands of one node: position in metres, value, field, flux and moduli.
struct operand {
    double x, y, u;
    double ex, ey, em;
    double dx, dy, dm;
};

operand operand_of(const integral_node &n) {
    const double f = show_state.length_factor;
    float field[2] = {static_cast<float>(n.ex), static_cast<float>(n.ey)};
    show_vector d = flux_from_field(n.value, field);
    operand o{n.x / f, n.y / f, n.value,
              n.ex,    n.ey,    std::hypot(n.ex, n.ey),
              d.x,     d.y,     std::hypot(d.x, d.y)};
    return o;
}

bool axisymmetric() {
    return show_state.descriptor_header.problem_class != 0;
}

double w2(int i, int j) {
    return i == j ? 1.0 / 3 : 1.0 / 6;
}
double w3(int s) {
    return (s == 0 || s == 3) ? 0.25 : 1.0 / 12;
}
double w4(int s) {
    return (s == 0 || s == 4) ? 0.2 : (s == 1 || s == 3) ? 0.05 : 1.0 / 30;
}

// The vector operand of a kind: the field for 11, 12, 17, the flux otherwise.
void vector_of(int kind, const operand &o, double *vx, double *vy) {
    bool field = kind == KIND_FIELD_T || kind == KIND_FIELD_N || kind == KIND_FIELD_DV;
    *vx = field ? o.ex : o.dx;
    *vy = field ? o.ey : o.dy;
}

}  // namespace

void line_integrand(int kind, const integral_node &na, const integral_node &nb, double out[2],
                    double *length) {
    const operand o[2] = {operand_of(na), operand_of(nb)};
    const double dx = o[1].x - o[0].x, dy = o[1].y - o[0].y;
    const double nx = dy, ny = -dx, tx = dx, ty = dy, ds = std::hypot(dx, dy);
    const bool axi = axisymmetric();
    const double rho[2] = {o[0].y, o[1].y};
    out[0] = out[1] = 0;
    *length += ds;
    switch (kind) {
        case KIND_FORCE_MAGNETIC:
        case KIND_FORCE_ELECTRIC:
            for (int i = 0; i < 2; i++)
                for (int j = 0; j < 2; j++) {
                    double dn = o[j].dx * nx + o[j].dy * ny, half = 0.5 * o[i].em * o[j].dm;
                    double bx = o[i].ex * dn - half * nx, by = o[i].ey * dn - half * ny;
                    double w = 0;
                    if (!axi)
                        w = w2(i, j);
                    else
                        for (int k = 0; k < 2; k++) w += TWO_PI * w3(i + j + k) * rho[k];
                    out[0] += w * bx;
                    out[1] += w * by;
                }
            break;
        case KIND_TORQUE:
            for (int i = 0; i < 2; i++)
                for (int j = 0; j < 2; j++)
                    for (int k = 0; k < 2; k++) {
                        double rxe = o[i].x * o[j].ey - o[i].y * o[j].ex;
                        double dn = o[k].dx * nx + o[k].dy * ny;
                        double b = rxe * dn + 0.5 * o[j].em * o[k].dm * (o[i].x * tx + o[i].y * ty);
                        double w = 0;
                        if (!axi)
                            w = w3(i + j + k);
                        else
                            for (int l = 0; l < 2; l++) w += TWO_PI * w4(i + j + k + l) * rho[l];
                        out[0] += w * b;
                    }
            break;
        case KIND_NORMAL_FLUX:
        case KIND_FIELD_N:
        case KIND_FLUX_N:
            for (int i = 0; i < 2; i++) {
                double vx, vy;
                vector_of(kind, o[i], &vx, &vy);
                double vn = vx * nx + vy * ny;
                if (!axi)
                    out[0] += 0.5 * vn;
                else
                    for (int j = 0; j < 2; j++) out[0] += TWO_PI * w2(i, j) * rho[j] * vn;
            }
            break;
        case KIND_FIELD_T:
        case KIND_FLUX_T:
            for (int i = 0; i < 2; i++) {
                double vx, vy;
                vector_of(kind, o[i], &vx, &vy);
                out[0] += 0.5 * (vx * tx + vy * ty);
            }
            break;
        case KIND_U_DS:
            if (!axi)
                out[0] = 0.5 * (o[0].u + o[1].u) * ds;
            else
                for (int i = 0; i < 2; i++)
                    for (int j = 0; j < 2; j++) out[0] += TWO_PI * ds * w2(i, j) * o[i].u * rho[j];
            break;
        case KIND_U2_DS:
            for (int i = 0; i < 2; i++)
                for (int j = 0; j < 2; j++) {
                    if (!axi)
                        out[0] += ds * w2(i, j) * o[i].u * o[j].u;
                    else
                        for (int k = 0; k < 2; k++)
                            out[0] += TWO_PI * ds * w3(i + j + k) * o[i].u * o[j].u * rho[k];
                }
            break;
        default:
            break;
    }
}

void region_integrand(int kind, const integral_node t[3], double out[2], double *area) {
    const double f = show_state.length_factor;
    operand o[3];
    for (int i = 0; i < 3; i++) o[i] = operand_of(t[i]);
    double h =
        ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x)) / (f * f);
    *area += 0.5 * h;
    const bool axi = axisymmetric();
    const double weight = axi ? TWO_PI * h : h;
    auto pair_w = [](int i, int j) { return (1.0 + (i == j)) / 24; };
    auto t3 = [](int i, int j, int k) {
        int same = (i == j) + (j == k) + (i == k);
        return same == 3 ? 1.0 / 20 : same == 1 ? 1.0 / 60 : 1.0 / 120;
    };
    auto value = [&](const operand &p) {
        return kind == KIND_FIELD2_DV ? p.em : kind == KIND_FLUX2_DV ? p.dm : p.u;
    };
    double sx = 0, sy = 0;
    switch (kind) {
        case KIND_MEAN_POTENTIAL:
        case KIND_U_DV:
            for (int i = 0; i < 3; i++) {
                if (!axi) {
                    sx += o[i].u / 6;
                } else {
                    for (int j = 0; j < 3; j++) sx += pair_w(i, j) * o[i].y * o[j].u;
                }
            }
            break;
        case KIND_ENERGY_MAGNETIC:
        case KIND_ENERGY_ELECTRIC:
        case KIND_FIELD_FLUX_DV: {
            double half = kind == KIND_FIELD_FLUX_DV ? 1 : 0.5;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    if (!axi)
                        sx += half * pair_w(i, j) * o[i].em * o[j].dm;
                    else
                        for (int k = 0; k < 3; k++)
                            sx += half * t3(i, j, k) * o[i].em * o[j].dm * o[k].y;
                }
            break;
        }
        case KIND_U2_DV:
        case KIND_FIELD2_DV:
        case KIND_FLUX2_DV:
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    if (!axi)
                        sx += pair_w(i, j) * value(o[i]) * value(o[j]);
                    else
                        for (int k = 0; k < 3; k++)
                            sx += t3(i, j, k) * value(o[i]) * value(o[j]) * o[k].y;
                }
            break;
        case KIND_FIELD_DV:
        case KIND_FLUX_DV:
            for (int i = 0; i < 3; i++) {
                double vx, vy;
                vector_of(kind, o[i], &vx, &vy);
                if (!axi) {
                    sx += vx / 6;
                    sy += vy / 6;
                } else {
                    for (int j = 0; j < 3; j++) {
                        sx += pair_w(i, j) * o[j].y * vx;
                        sy += pair_w(i, j) * o[j].y * vy;
                    }
                }
            }
            break;
        default:
            break;
    }
    out[0] = weight * sx;
    out[1] = weight * sy;
}

namespace {

void add(integral_result &r, const double v[2]) {
    r.x += v[0];
    r.y += v[1];
}

// Gauss-Legendre rules on [-1, 1]: eight points along arcs (exact for
// polynomials of degree 15), six across circular segments.
constexpr double GAUSS8_X[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                0.7966664774136267,  0.9602898564975363};
constexpr double GAUSS8_W[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                0.2223810344533745, 0.1012285362903763};
constexpr double GAUSS6_X[6] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                                0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
constexpr double GAUSS6_W[6] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                                0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

// Arcs are integrated in parts of at most this angle (radians): over an eighth
// of a half turn the eight-point rule leaves a relative error near 1e-14 for
// the trigonometric integrands of the kinds (degree 5 at most).
constexpr double ARC_PART = 0.39269908169872414;
// Circular segments in parts of at most a quarter of a half turn, so that the
// chord's distance from the centre stays smooth across the part's angles.
constexpr double SEGMENT_PART = 0.7853981633974483;

int arc_parts(double turn, double part) {
    return std::max(1, static_cast<int>(std::ceil(turn / part)));
}

// The integrand of a line kind per unit length at one point (the pointwise form
// of line_integrand), t the unit tangent in the direction of travel; the
// normal n = (t_y, -t_x) points to the right of the contour.
void line_density(int kind, const operand &o, double tx, double ty, double out[2]) {
    const double nx = ty, ny = -tx;
    const double axial = axisymmetric() ? TWO_PI * o.y : 1;
    double vx, vy;
    vector_of(kind, o, &vx, &vy);
    out[0] = out[1] = 0;
    switch (kind) {
        case KIND_FORCE_MAGNETIC:
        case KIND_FORCE_ELECTRIC: {
            double dn = o.dx * nx + o.dy * ny, half = 0.5 * o.em * o.dm;
            out[0] = axial * (o.ex * dn - half * nx);
            out[1] = axial * (o.ey * dn - half * ny);
            break;
        }
        case KIND_TORQUE: {
            double rxe = o.x * o.ey - o.y * o.ex, dn = o.dx * nx + o.dy * ny;
            out[0] = axial * (rxe * dn + 0.5 * o.em * o.dm * (o.x * tx + o.y * ty));
            break;
        }
        case KIND_NORMAL_FLUX:
        case KIND_FIELD_N:
        case KIND_FLUX_N:
            out[0] = axial * (vx * nx + vy * ny);
            break;
        case KIND_FIELD_T:
        case KIND_FLUX_T:
            out[0] = vx * tx + vy * ty;  // no radius in axisymmetric problems either
            break;
        case KIND_U_DS:
            out[0] = axial * o.u;
            break;
        case KIND_U2_DS:
            out[0] = axial * o.u * o.u;
            break;
        default:
            break;
    }
}

// The integrand of a region kind per unit area at one point (the pointwise
// form of region_integrand), with 2 pi rho in axisymmetric problems.
void region_density(int kind, const operand &o, double out[2]) {
    const double axial = axisymmetric() ? TWO_PI * o.y : 1;
    const double v = kind == KIND_FIELD2_DV ? o.em : kind == KIND_FLUX2_DV ? o.dm : o.u;
    double vx, vy;
    vector_of(kind, o, &vx, &vy);
    out[0] = out[1] = 0;
    switch (kind) {
        case KIND_MEAN_POTENTIAL:
        case KIND_U_DV:
            out[0] = axial * o.u;
            break;
        case KIND_ENERGY_MAGNETIC:
        case KIND_ENERGY_ELECTRIC:
            out[0] = axial * 0.5 * o.em * o.dm;
            break;
        case KIND_FIELD_FLUX_DV:
            out[0] = axial * o.em * o.dm;
            break;
        case KIND_U2_DV:
        case KIND_FIELD2_DV:
        case KIND_FLUX2_DV:
            out[0] = axial * v * v;
            break;
        case KIND_FIELD_DV:
        case KIND_FLUX_DV:
            out[0] = axial * vx;
            out[1] = axial * vy;
            break;
        default:
            break;
    }
}

void edge_piece_integral(int kind, int16_t use, integral_result &r) {
    show_record &s = show_state;
    int16_t block = edge_field_block(use);
    if (block < 0) return;
    int16_t edge = static_cast<int16_t>(use >> 1);
    select_block_material(block);
    int n = page_in_edge(edge);
    bool second = block != s.edges[edge].use[0].block;
    bool reverse = (use & 1) != 0;
    auto node = [&](int k) {
        const view_node &nd = s.nodes[reverse ? n - 1 - k : k];
        const float *d = second ? nd.derivative2 : nd.derivative;
        return integral_node{nd.x, nd.y, nd.value, d[0], d[1]};
    };
    for (int k = 0; k + 1 < n; k++) {
        double v[2];
        line_integrand(kind, node(k), node(k + 1), v, &r.length);
        add(r, v);
    }
}

integral_node node_at(const trace_point &at) {
    show_vector v = vector_at_location(at);
    return integral_node{at.x, at.y, value_at_location(at), v.x, v.y};
}

integral_node node_in_triangle(int16_t h, double x, double y) {
    show_vector v = interpolate_vector(h, x, y);
    return integral_node{x, y, interpolate_value(h, x, y), v.x, v.y};
}

// The angle of a point about the arc's centre.
double angle_about(const trace_piece &p, double x, double y) {
    return std::atan2(y - p.cy, x - p.cx);
}

// An arc piece inside triangle h, from `from` to `to`: the integrand taken at
// points of the arc itself with the triangle's field, and the arc's own length.
void arc_line_integral(int kind, const trace_piece &p, const trace_point &from,
                       const trace_point &to, int16_t h, integral_result &r) {
    const double f = show_state.length_factor;
    const double turn = (to.along - from.along) / p.r;
    if (!(turn > 0)) return;
    const double sense = p.clockwise ? -1 : 1;
    const double start = angle_about(p, from.x, from.y);
    const int parts = arc_parts(turn, ARC_PART);
    const double step = turn / parts;
    double sum[2] = {0, 0};
    for (int k = 0; k < parts; k++)
        for (int i = 0; i < 8; i++) {
            double phi = start + sense * step * (k + 0.5 * (1 + GAUSS8_X[i]));
            double c = std::cos(phi), s = std::sin(phi);
            operand o = operand_of(node_in_triangle(h, p.cx + p.r * c, p.cy + p.r * s));
            double v[2];
            line_density(kind, o, -sense * s, sense * c, v);
            double w = 0.5 * step * GAUSS8_W[i] * p.r / f;  // ds in metres
            sum[0] += w * v[0];
            sum[1] += w * v[1];
        }
    add(r, sum);
    r.length += turn * p.r / f;
}

// The winding of the whole contour about a point: the sum over its pieces,
// 2 per piece on which the point lies.
int contour_winding(double x, double y, bool *on) {
    int w = 0;
    *on = false;
    for (const contour_piece *p = contour.first; p; p = p->next) {
        int k = piece_winding(p, x, y);
        if (k == 2)
            *on = true;
        else
            w += k;
    }
    return w;
}

// One piece of the contour inside one triangle, in the contour's direction.
struct triangle_cut {
    int16_t block, triangle;  // a half-edge of the triangle
    double x1, y1, x2, y2;    // its ends
    double cx, cy, r;         // an arc's centre and radius; r 0 for a straight piece
    bool clockwise;           // the arc runs clockwise
    double turn;              // an arc's angle, radians
};

// A straight stretch of the contour: a free segment, or one mesh side of a
// model edge that an edge fragment follows, in the contour's direction.
struct contour_chord {
    double x1, y1, x2, y2;
};

// The contour's straight stretches; pages edges in, so it runs before any
// block is paged in.
std::vector<contour_chord> contour_chords() {
    const show_record &s = show_state;
    std::vector<contour_chord> out;
    for (const contour_piece *p = contour.first; p; p = p->next)
        for (const contour_fragment *f = p->first; f; f = f->next) {
            if (f->flags & FRAG_FREE) {
                if (f->radius <= 0) out.push_back(contour_chord{f->sx, f->sy, f->ex, f->ey});
                continue;
            }
            int16_t edge = static_cast<int16_t>(f->edge_use >> 1);
            const view_edge &e = s.edges[edge];
            if (!(e.flags & VE_ACTIVE) || e.store_position < 0) continue;  // no triangle beside it
            int n = page_in_edge(edge);
            bool reverse = (f->edge_use & 1) != 0;
            for (int k = 0; k + 1 < n; k++) {
                const view_node &a = s.nodes[reverse ? n - 1 - k : k];
                const view_node &b = s.nodes[reverse ? n - 2 - k : k + 1];
                out.push_back(contour_chord{a.x, a.y, b.x, b.y});
            }
        }
    return out;
}

int16_t triangle_key(int16_t h) {
    // The smallest of the triangle's three half-edges names it.
    int16_t a = h, b = triangle_next(a), c = triangle_next(b);
    return std::min(a, std::min(b, c));
}

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Whether the point lies within t of the line through a and b.
bool on_line(double ax, double ay, double bx, double by, double px, double py, double t) {
    double len = std::hypot(bx - ax, by - ay);
    return len > 0 && std::abs(cross(bx - ax, by - ay, px - ax, py - ay)) <= t * len;
}

// The circular segment between the chord and the arc about (cx, cy) of radius
// r over the angles [a, a + d], d at most SEGMENT_PART, with the field of
// triangle h (which holds it): its integral times sign added to the result, its
// area times sign to the area. Polar co-ordinates about the centre: for each
// angle the radius runs from the chord (at distance r cos(d / 2)) to the arc.
void segment_integral(int kind, int16_t h, double cx, double cy, double r, double a, double d,
                      double sign, integral_result &res) {
    const double f = show_state.length_factor;
    const double mid = a + 0.5 * d, chord = r * std::cos(0.5 * d);
    double sum[2] = {0, 0}, area = 0;
    for (int i = 0; i < 8; i++) {
        double phi = mid + 0.5 * d * GAUSS8_X[i], wphi = 0.5 * d * GAUSS8_W[i];
        double c = std::cos(phi), s = std::sin(phi);
        double inner = chord / std::cos(phi - mid);
        for (int j = 0; j < 6; j++) {
            double rho = inner + 0.5 * (r - inner) * (1 + GAUSS6_X[j]);
            double w = wphi * 0.5 * (r - inner) * GAUSS6_W[j] * rho / (f * f);  // dA in m2
            operand o = operand_of(node_in_triangle(h, cx + rho * c, cy + rho * s));
            double v[2];
            region_density(kind, o, v);
            sum[0] += w * v[0];
            sum[1] += w * v[1];
            area += w;
        }
    }
    res.x += sign * sum[0];
    res.y += sign * sum[1];
    res.area += sign * area;
}

// Integrates the part of triangle h inside the contour, given the contour's
// pieces in it, by the fan rule: the signed triangles from one corner over the
// boundary of that part, which is exact for the triangle's linear field. The
// boundary is made of the pieces that run through the triangle (an arc by its
// chords, each with the circular segment between chord and arc) and of the
// parts of the triangle's sides that lie inside. A piece that runs along a
// side is a side part, never a piece: the side lies inside when the triangle
// is on the contour's left there (chords gives the contour's straight
// stretches for that test), otherwise by the winding about a point just inside
// the side. Returns false, integrating nothing, when every piece runs along a
// side: the triangle then lies wholly inside or wholly outside.
bool integrate_cut_triangle(int kind, int16_t h, const std::vector<triangle_cut> &cuts,
                            const std::vector<contour_chord> &chords, integral_result &r) {
    const show_record &s = show_state;
    const double t = s.snap_tolerance;
    int16_t hs[3] = {h, triangle_next(h), 0};
    hs[2] = triangle_next(hs[1]);
    const view_node *from[3], *to[3];
    for (int k = 0; k < 3; k++) {
        from[k] = &s.nodes[s.half_edges[twin_of(hs[k])].node];
        to[k] = &s.nodes[s.half_edges[hs[k]].node];
    }
    auto along_side = [&](const triangle_cut &c, int k) {
        return c.r <= 0 && on_line(from[k]->x, from[k]->y, to[k]->x, to[k]->y, c.x1, c.y1, t) &&
               on_line(from[k]->x, from[k]->y, to[k]->x, to[k]->y, c.x2, c.y2, t);
    };
    bool through = false;
    for (const triangle_cut &c : cuts)
        if (!along_side(c, 0) && !along_side(c, 1) && !along_side(c, 2)) through = true;
    if (!through) return false;

    const view_node &apex_node = *from[0];
    integral_node apex{apex_node.x, apex_node.y, apex_node.value, apex_node.derivative[0],
                       apex_node.derivative[1]};
    auto fan = [&](double px, double py, double qx, double qy) {
        integral_node tri[3] = {apex, node_in_triangle(h, px, py), node_in_triangle(h, qx, qy)};
        double v[2];
        region_integrand(kind, tri, v, &r.area);
        add(r, v);
    };
    for (const triangle_cut &c : cuts) {
        if (along_side(c, 0) || along_side(c, 1) || along_side(c, 2)) continue;
        if (c.r <= 0 || !(c.turn > 0)) {
            fan(c.x1, c.y1, c.x2, c.y2);
            continue;
        }
        // The arc by chords between points of the arc, each with its segment;
        // the first and last chords end at the piece's own ends.
        const double sense = c.clockwise ? -1 : 1;
        const double start = std::atan2(c.y1 - c.cy, c.x1 - c.cx);
        const int parts = arc_parts(c.turn, SEGMENT_PART);
        const double step = c.turn / parts;
        double px = c.x1, py = c.y1;
        for (int k = 0; k < parts; k++) {
            double phi = start + sense * step * (k + 1);
            double qx = c.cx + c.r * std::cos(phi), qy = c.cy + c.r * std::sin(phi);
            if (k + 1 == parts) qx = c.x2, qy = c.y2;
            fan(px, py, qx, qy);
            double low = c.clockwise ? phi : phi - step;
            segment_integral(kind, h, c.cx, c.cy, c.r, low, step, sense, r);
            px = qx;
            py = qy;
        }
    }
    double gx = 0, gy = 0;
    for (int k = 0; k < 3; k++) {
        gx += to[k]->x / 3.0;
        gy += to[k]->y / 3.0;
    }
    for (int k = 0; k < 3; k++) {
        const view_node &a = *from[k], &b = *to[k];
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        if (len <= 0) continue;
        auto param = [&](double px, double py) {
            return ((px - a.x) * dx + (py - a.y) * dy) / (len * len);
        };
        std::vector<double> at = {0, 1};
        auto split = [&](double px, double py) {
            if (!on_line(a.x, a.y, b.x, b.y, px, py, t)) return;
            double u = param(px, py);
            if (u > 0 && u < 1) at.push_back(u);
        };
        for (const triangle_cut &c : cuts) {
            split(c.x1, c.y1);
            split(c.x2, c.y2);
        }
        // The contour's straight stretches along this side.
        std::vector<const contour_chord *> under;
        for (const contour_chord &c : chords)
            if (on_line(a.x, a.y, b.x, b.y, c.x1, c.y1, t) &&
                on_line(a.x, a.y, b.x, b.y, c.x2, c.y2, t)) {
                under.push_back(&c);
                split(c.x1, c.y1);
                split(c.x2, c.y2);
            }
        std::sort(at.begin(), at.end());
        for (size_t i = 0; i + 1 < at.size(); i++) {
            if ((at[i + 1] - at[i]) * len <= t) continue;
            double m = 0.5 * (at[i] + at[i + 1]);
            // The contour along this part: +1 for each stretch that has the
            // triangle on its left (runs the triangle's way round), -1 otherwise.
            int sense = 0;
            for (const contour_chord *c : under) {
                double u1 = param(c->x1, c->y1), u2 = param(c->x2, c->y2);
                if (m > std::min(u1, u2) && m < std::max(u1, u2)) sense += u2 > u1 ? 1 : -1;
            }
            if (sense < 0) continue;
            if (sense == 0) {
                // A point just inside the triangle from the part's middle.
                double mx = a.x + m * dx, my = a.y + m * dy;
                mx += 1e-6 * (gx - mx);
                my += 1e-6 * (gy - my);
                bool on;
                if (contour_winding(mx, my, &on) <= 0 || on) continue;
            }
            fan(a.x + at[i] * dx, a.y + at[i] * dy, a.x + at[i + 1] * dx, a.y + at[i + 1] * dy);
        }
    }
    return true;
}

// Triangle h whole when its centroid lies inside the contour (no piece of the
// contour runs through it).
void integrate_whole_triangle(int kind, int16_t h, integral_result &r) {
    const show_record &s = show_state;
    int16_t h1 = triangle_next(h), h2 = triangle_next(h1);
    const view_node &n0 = s.nodes[s.half_edges[h].node];
    const view_node &n1 = s.nodes[s.half_edges[h1].node];
    const view_node &n2 = s.nodes[s.half_edges[h2].node];
    bool on;
    if (contour_winding((n0.x + n1.x + n2.x) / 3.0, (n0.y + n1.y + n2.y) / 3.0, &on) <= 0) return;
    integral_node tri[3] = {{n0.x, n0.y, n0.value, n0.derivative[0], n0.derivative[1]},
                            {n1.x, n1.y, n1.value, n1.derivative[0], n1.derivative[1]},
                            {n2.x, n2.y, n2.value, n2.derivative[0], n2.derivative[1]}};
    double v[2];
    region_integrand(kind, tri, v, &r.area);
    add(r, v);
}

}  // namespace

integral_result begin_contour_integral(int kind) {
    integral_result r{};
    trace_lost_stretches = 0;
    for (contour_piece *p = contour.first; p; p = p->next) {
        for (contour_fragment *f = p->first; f; f = f->next) {
            if (!(f->flags & FRAG_FREE)) {
                edge_piece_integral(kind, f->edge_use, r);
                continue;
            }
            double acc = 0;
            int result = trace_contour_piece(
                f, &acc, -1, trace_block_callback,
                [&](const trace_piece &piece, const trace_point &from, const trace_point &to,
                    double *) {
                    if (piece.r > 0) {
                        arc_line_integral(kind, piece, from, to, from.triangle, r);
                        return 0;
                    }
                    double v[2];
                    line_integrand(kind, node_at(from), node_at(to), v, &r.length);
                    add(r, v);
                    return 0;
                });
            if (result < 0) {
                r.cancelled = true;
                r.x = r.y = 0;
                return r;
            }
        }
    }
    r.incomplete = trace_lost_stretches > 0;
    return r;
}

integral_result integrate_over_contour_region(int kind) {
    show_record &s = show_state;
    integral_result r{};
    trace_lost_stretches = 0;
    // The contour's pieces in each crossed triangle, block by block.
    std::vector<triangle_cut> cuts;
    for (contour_piece *p = contour.first; p; p = p->next)
        for (contour_fragment *f = p->first; f; f = f->next) {
            if (!(f->flags & FRAG_FREE)) continue;
            double acc = 0;
            int result = trace_contour_piece(
                f, &acc, -1, trace_block_callback,
                [&](const trace_piece &piece, const trace_point &from, const trace_point &to,
                    double *) {
                    double turn = piece.r > 0 ? (to.along - from.along) / piece.r : 0;
                    cuts.push_back(triangle_cut{from.block, triangle_key(from.triangle), from.x,
                                                from.y, to.x, to.y, piece.cx, piece.cy, piece.r,
                                                piece.clockwise != 0, turn});
                    return 0;
                });
            if (result < 0) {
                r.cancelled = true;
                return r;
            }
        }
    r.incomplete = trace_lost_stretches > 0;
    const std::vector<contour_chord> chords = contour_chords();
    for (int32_t b = 0; b < s.blocks.count; b++) {
        const view_block &vb = s.blocks[b];
        if (!(vb.flags & VB_ACTIVE) || vb.mesh_edges <= 0) continue;
        int16_t block = static_cast<int16_t>(b);
        page_in_block(block);
        select_block_material(block);
        std::vector<triangle_cut> mine;
        for (const triangle_cut &c : cuts)
            if (c.block == block) mine.push_back(c);
        reset_visited_marks(block);
        for (int32_t k = 0; k < 2 * vb.mesh_edges; k++) {
            int16_t h = static_cast<int16_t>(k);
            if (half_visited(h)) continue;
            mark_triangle(h);
            int16_t key = triangle_key(h);
            std::vector<triangle_cut> in;
            for (const triangle_cut &c : mine)
                if (c.triangle == key) in.push_back(c);
            if (!in.empty() && integrate_cut_triangle(kind, key, in, chords, r)) continue;
            integrate_whole_triangle(kind, h, r);
        }
    }
    return r;
}
