/*
 * Evaluates the nodal values at a point inside a triangle: the corners are found by walking its
 * half-edges, and six components are interpolated from them. Nodes and payloads come from the
 * shared buffers, so the triangle's block must be the one paged in for both.
 */
#include "strview/sv_interpolate.h"

#include "show/show_state.h"
#include "show/triangles.h"

double interpolate_linear(const double n0[2], const double n1[2], const double n2[2], double f0,
                          double f1, double f2, double px, double py) {
    double ax = n1[0] - n0[0], ay = n1[1] - n0[1];
    double bx = n2[0] - n0[0], by = n2[1] - n0[1];
    double dx = px - n0[0], dy = py - n0[1];
    double cross = ax * by - ay * bx;
    if (cross == 0) return f0;
    return f0 + ((dy * ax - dx * ay) * (f2 - f0) - (dy * bx - dx * by) * (f1 - f0)) / cross;
}

stress_point triangle_stress_point(int16_t h, double x, double y) {
    const show_record &s = show_state;
    int16_t n[3];
    for (int k = 0; k < 3; k++) {
        n[k] = s.half_edges[h].node;
        h = triangle_next(h);
    }
    double pos[3][2];
    float f[3][6];
    for (int k = 0; k < 3; k++) {
        pos[k][0] = s.nodes[n[k]].x;
        pos[k][1] = s.nodes[n[k]].y;
        const sv_payload &p = strview_state.payload[n[k]];
        f[k][0] = p.u[0];
        f[k][1] = p.u[1];
        for (int c = 0; c < 3; c++) f[k][2 + c] = p.strain[c];
        f[k][5] = p.t;
    }
    double v[6];
    for (int c = 0; c < 6; c++)
        v[c] = float(interpolate_linear(pos[0], pos[1], pos[2], f[0][c], f[1][c], f[2][c], x, y));
    // Coordinates were multiplied by length_factor when loaded, so the position is divided by it
    // here; displacements were never scaled.
    const double k = s.length_factor;
    return stress_point{x / k, y / k, v[0], v[1], {v[2], v[3], v[4]}, v[5]};
}
