// Material curves in the nonlinear solvers (see material_curve.h).
#include "solvers/newton/material_curve.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "lib/error.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_frame.h"

namespace {

// One entry per block data index, holding its curves and label name. Reserving again replaces all
// entries, so nothing may keep a reference across that.
std::vector<block_curves> curves;

// Value and slope of a segment's cubic at v.
curve_eval segment_eval(const curve_segment &g, double v) {
    // The cubic runs in the distance from the segment's start. With c1 = 2, c2 = 3, c3 = 1 and t =
    // 2 the slope is (6 + 6) * 2 + 2 = 26.
    const double t = v - double(g.x);
    const double c1 = g.c1, c2 = g.c2, c3 = g.c3;
    return {curve_segment_value(g, v), (3.0 * c3 * t + 2.0 * c2) * t + c1};
}

// The curve as a function of temperature: straight below its first point.
curve_eval temperature_curve(material_curve c, double t) {
    const curve_segment &first = c[0];
    // The first tangent is continued instead of the cubic. It can still go negative: y = 10 at x =
    // 300 with c1 = 0.1 gives -5 at 150.
    if (t <= double(first.x)) {
        return {double(first.y) + double(first.c1) * (t - double(first.x)), double(first.c1)};
    }
    return segment_eval(c[size_t(find_curve_segment(c, t))], t);
}

}  // namespace

std::vector<block_curves> &curve_table() {
    return curves;
}

// The counts are for blocks, edges and vertices, in that order. A failed allocation of the curves
// becomes the solver's own error code.
void curve_data_reserve(solver_state *s, const uint32_t counts[3]) {
    s->block_data.allocate(counts[0]);
    s->edge_data.allocate(counts[1]);
    s->vertex_data.allocate(counts[2]);
    try {
        curves.assign(counts[0], block_curves{});
    } catch (const std::bad_alloc &) {
        raise_error_code(ERR_OUT_OF_MEMORY);
    }
}

int32_t read_curve(xfile &f, int32_t length, bool b_h, std::vector<curve_segment> *out) {
    if (length < CURVE_HEADER_SIZE) raise_error_code(ERR_INVALID_DATA);
    const int16_t n = int16_t(xfread_u16(f));
    for (int i = 0; i < 4; i++) (void)xfread_f32(f);
    // The count must account for the chunk's length exactly, so the loop below can't read into the
    // next chunk.
    if (n < 1 || length != CURVE_HEADER_SIZE + CURVE_SEGMENT_SIZE * int32_t(n))
        raise_error_code(ERR_INVALID_DATA);
    try {
        out->assign(size_t(n), curve_segment{});
    } catch (const std::bad_alloc &) {
        raise_error_code(ERR_OUT_OF_MEMORY);
    }
    for (int16_t i = 0; i < n; i++) {
        curve_segment &g = (*out)[size_t(i)];
        // Classified by their bits: a signalling NaN traps when compared.
        g.x = xfread_f32_within(f, FLOAT_BOUND_CURVE);
        g.y = xfread_f32_within(f, FLOAT_BOUND_CURVE);
        g.c1 = xfread_f32_within(f, FLOAT_BOUND_CURVE);
        g.c2 = xfread_f32_within(f, FLOAT_BOUND_CURVE);
        g.c3 = xfread_f32_within(f, FLOAT_BOUND_CURVE);
        // The abscissas must rise strictly, as find_curve_segment's bisection relies on it; equal
        // ones are refused too.
        if (i > 0 && !(g.x > (*out)[size_t(i) - 1].x)) raise_error_code(ERR_INVALID_DATA);
    }
    if (b_h && (*out)[0].x != 0.0f) raise_error_code(ERR_INVALID_DATA);
    return length;
}

int32_t read_material_chunk(xfile &f, int32_t length, uint16_t tag, bool b_h, uint8_t curve_flag,
                            block_label_data *d, std::vector<curve_segment> *curve) {
    d->flags |= BLOCK_DATA_MATERIAL;
    if (curve_chunk_tag(tag)) {
        d->flags |= curve_flag;
        return read_curve(f, length, b_h, curve);
    }
    d->flags &= uint8_t(~curve_flag);
    float v[2];
    read_chunk_floats(f, length, v, 2);
    d->material_x = v[0];
    d->material_y = v[1];
    return 8;
}

// Must run after curve_data_reserve, which clears the names. If several labels share an index, the
// last one's name stays.
void curve_keep_label_names(const solver_state *s) {
    for (uint32_t l = 0; l < s->labels.count; l++) {
        const label_record &label = s->labels[l];
        const int32_t index = label.block_data;
        if ((label.kinds & LABEL_BLOCK) && index >= 0 && size_t(index) < curves.size())
            curves[size_t(index)].label = label.name;
    }
}

// Passes v through unchanged if it is finite and at least FLT_MIN, so zero and negative values end
// the run.
double curve_material_value(int32_t index, double v) {
    if (!std::isfinite(v) || v < double(FLT_MIN)) {
        const bool known = index >= 0 && size_t(index) < curves.size();
        fail_with_message("The block labelled '%s' has invalid material properties",
                          known ? curves[size_t(index)].label.c_str() : "");
    }
    return v;
}

// Needs a non-empty curve. Bisection keeps v below c[upper].x; a v before the first point ends at
// segment 0. For abscissas 0, 1, 2, 4 and v = 1.5 the bounds go 0..3, 1..3, 1..2, giving 1.
int find_curve_segment(material_curve c, double v) {
    int lower = 0, upper = int(c.size()) - 1;
    if (v >= double(c[size_t(upper)].x)) return upper;
    while (upper - lower > 1) {
        const int middle = lower + (upper - lower) / 2;
        if (v < double(c[size_t(middle)].x))
            upper = middle;
        else
            lower = middle;
    }
    return lower;
}

curve_eval eval_conductivity_curve(material_curve c, double t) {
    return temperature_curve(c, t);
}

curve_eval eval_source_curve(material_curve c, double t) {
    curve_eval e = temperature_curve(c, t);
    // Only the slope is cut, not the value: the residual stays exact while the matrix never loses
    // diagonal weight to a rising source.
    if (e.derivative > 0.0) e.derivative = 0.0;
    return e;
}

curve_eval eval_reluctivity_curve(material_curve c, double s) {
    // At B = 0 the quotient H / B can't be formed; its limit is the initial slope.
    if (s <= 0.0) return {double(c[0].c1), 0.0};
    const double b = std::sqrt(s);
    const curve_eval h = segment_eval(c[size_t(find_curve_segment(c, b))], b);
    const double nu = h.value / b;
    double dnu = (h.derivative - nu) / (2.0 * s);
    // Limits a falling reluctivity so that nu + 2 s dnu stays at least 0.6 nu. With nu = 10, s = 4
    // and dH/dB = 2, dnu is -1, gets cut to -0.5, and the differential value becomes 6 instead of
    // 2.
    if (dnu < 0.0 && nu + 5.0 * s * dnu < 0.0) dnu = -nu / (5.0 * s);
    return {nu, dnu};
}
