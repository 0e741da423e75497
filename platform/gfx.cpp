#include "platform/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/machine.h"

// This program's drawing state.
struct gfx_state {
    bool ready;       // false until the first use or mode set
    int colour;       // 0..15
    uint16_t style;   // line style, bit 15 first
    int mode;         // gfx_write_mode
    uint8_t mask[8];  // fill mask rows
    bool solid;       // the mask is all ones
    gfx_rect clip;    // as set; intersected with the screen when drawing
    gfx_point pen;    // pixels
};
static gfx_state gfx = {};

void gfx_reset_state() {
    machine_state *m = machine();
    gfx.ready = true;
    gfx.colour = 15;
    gfx.style = GFX_SOLID_LINE;
    gfx.mode = GFX_SET;
    std::memset(gfx.mask, 0xFF, sizeof gfx.mask);
    gfx.solid = true;
    gfx.clip = {0, 0, m->width - 1, m->height - 1};
    gfx.pen = {0, 0};
}

static gfx_state &gfx_now() {
    if (!gfx.ready) gfx_reset_state();
    return gfx;
}

void gfx_set_colour(int colour) {
    gfx_now().colour = colour & 15;
}
int gfx_colour() {
    return gfx_now().colour;
}
void gfx_set_line_style(uint16_t pattern) {
    gfx_now().style = pattern;
}
uint16_t gfx_line_style() {
    return gfx_now().style;
}
void gfx_set_write_mode(int mode) {
    gfx_now().mode = (mode >= GFX_SET && mode <= GFX_AND) ? mode : GFX_SET;
}
int gfx_write_mode() {
    return gfx_now().mode;
}

void gfx_set_fill_mask(const uint8_t mask[8]) {
    gfx_state &g = gfx_now();
    std::memcpy(g.mask, mask, 8);
    g.solid = true;
    for (int i = 0; i < 8; i++) g.solid = g.solid && mask[i] == 0xFF;
}
void gfx_get_fill_mask(uint8_t mask[8]) {
    std::memcpy(mask, gfx_now().mask, 8);
}
void gfx_set_solid_fill() {
    static const uint8_t solid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    gfx_set_fill_mask(solid);
}
bool gfx_fill_is_solid() {
    return gfx_now().solid;
}

void gfx_set_clip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    gfx_now().clip = {x1, y1, x2, y2};
}
void gfx_clip_to_screen() {
    machine_state *m = machine();
    gfx_now().clip = {0, 0, m->width - 1, m->height - 1};
}

// The clip region intersected with the screen; empty (x1 > x2) in text mode.
static gfx_rect gfx_effective_clip() {
    machine_state *m = machine();
    gfx_state &g = gfx_now();
    if (!m->graphics) return {0, 0, -1, -1};
    return {std::max<int32_t>(g.clip.x1, 0), std::max<int32_t>(g.clip.y1, 0),
            std::min<int32_t>(g.clip.x2, m->width - 1),
            std::min<int32_t>(g.clip.y2, m->height - 1)};
}

gfx_rect gfx_clip() {
    return gfx_effective_clip();
}

static bool gfx_empty(const gfx_rect &r) {
    return r.x1 > r.x2 || r.y1 > r.y2;
}


// One pixel with the write mode Mode.
template <int Mode>
static inline void gfx_plot_mode(uint8_t &p, uint8_t colour) {
    if (Mode == GFX_XOR)
        p = (p ^ colour) & 15;
    else if (Mode == GFX_OR)
        p = (p | colour) & 15;
    else if (Mode == GFX_AND)
        p = (p & colour) & 15;
    else
        p = colour & 15;
}

// One pixel, known to be inside the screen, with a write mode.
static inline void gfx_plot(machine_state *m, int64_t x, int64_t y, int colour, int mode) {
    uint8_t &p = m->fb[y * m->width + x];
    uint8_t c = static_cast<uint8_t>(colour);
    switch (mode) {
        case GFX_XOR:
            gfx_plot_mode<GFX_XOR>(p, c);
            break;
        case GFX_OR:
            gfx_plot_mode<GFX_OR>(p, c);
            break;
        case GFX_AND:
            gfx_plot_mode<GFX_AND>(p, c);
            break;
        default:
            gfx_plot_mode<GFX_SET>(p, c);
            break;
    }
}

// floor(a / b) for b > 0.
static __int128 gfx_floor_div(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b) != 0 && a < 0) q--;
    return q;
}

// The pixels of one line after its clipping: where the first is, how many,
// the steps through the framebuffer and the rounding's remainder.
struct gfx_walk {
    int64_t at;           // framebuffer index of the first pixel
    int64_t count;        // pixels
    int64_t major_step;   // index step along the major axis
    int64_t minor_step;   // index step along the minor axis
    int64_t r;            // remainder of the rounding at the first pixel
    int64_t r_step;       // 2 dminor (0 for a line of one pixel)
    int64_t two_n;        // 2 dmajor (at least 2)
    int64_t k;            // index of the first pixel from the line's start point
    int64_t k_step;       // +1 or -1
    uint16_t style;       // the pattern, bit 15 first
    uint8_t colour;
};


template <int Mode>
static void gfx_walk_line(uint8_t *fb, gfx_walk w) {
    bool solid = w.style == 0xFFFF;
    for (int64_t i = 0; i < w.count; i++) {
        if (solid || ((w.style >> (15 - (w.k & 15))) & 1)) gfx_plot_mode<Mode>(fb[w.at], w.colour);
        w.k += w.k_step;
        w.at += w.major_step;
        w.r += w.r_step;
        if (w.r >= w.two_n) {
            w.r -= w.two_n;
            w.at += w.minor_step;
        } else if (w.r < 0) {
            w.r += w.two_n;
            w.at -= w.minor_step;
        }
    }
}

// Draws the line from (px, py) to (qx, qy) with the pattern and write mode.
// The pixels are a function of the unordered pair of end points: along the
// major axis, from the end with the smaller major coordinate A to the other B,
// the minor coordinate is a + round((t - A) * dminor / dmajor), halves rounded
// up. Only the pixels inside the clip are visited, found by a binary search
// along the major axis, so the line is never clipped by moving its end points.
static void gfx_draw_line(int64_t px, int64_t py, int64_t qx, int64_t qy, uint16_t style, int mode,
                          int colour) {
    machine_state *m = machine();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c)) return;
    bool x_major = std::llabs(qx - px) >= std::llabs(qy - py);
    // Major coordinate u, minor v; the clip in the same terms.
    int64_t pu = x_major ? px : py, pv = x_major ? py : px;
    int64_t qu = x_major ? qx : qy, qv = x_major ? qy : qx;
    int64_t cu1 = x_major ? c.x1 : c.y1, cu2 = x_major ? c.x2 : c.y2;
    int64_t cv1 = x_major ? c.y1 : c.x1, cv2 = x_major ? c.y2 : c.x2;
    bool from_p = pu <= qu;
    int64_t au = from_p ? pu : qu, av = from_p ? pv : qv;
    int64_t bu = from_p ? qu : pu, bv = from_p ? qv : pv;
    int64_t n = bu - au;   // >= 0
    int64_t dv = bv - av;  // |dv| <= n
    // Offset of the minor coordinate from av at u.
    auto offset_at = [&](int64_t u) -> int64_t {
        if (n == 0) return 0;
        if (n < (int64_t(1) << 30)) {  // u - au and |dv| are at most n: no overflow
            int64_t a = 2 * dv * (u - au) + n, b = 2 * n;
            int64_t q = a / b;
            return a % b != 0 && a < 0 ? q - 1 : q;
        }
        return static_cast<int64_t>(gfx_floor_div(static_cast<__int128>(2) * dv * (u - au) + n,
                                                  static_cast<__int128>(2) * n));
    };
    auto v_at = [&](int64_t u) -> int64_t { return av + offset_at(u); };
    int64_t lo = std::max(au, cu1), hi = std::min(bu, cu2);
    if (lo > hi) return;
    auto inside_low = [&](int64_t u) { return dv >= 0 ? v_at(u) >= cv1 : v_at(u) <= cv2; };
    auto inside_high = [&](int64_t u) { return dv >= 0 ? v_at(u) <= cv2 : v_at(u) >= cv1; };
    int64_t first = lo, last = hi;
    // A line with both ends inside the clip is drawn whole; otherwise v is
    // monotone in u: narrow [lo, hi] to where v lies inside [cv1, cv2].
    if (lo != au || hi != bu || std::min(av, bv) < cv1 || std::max(av, bv) > cv2) {
        if (!inside_low(hi) || !inside_high(lo)) return;
        int64_t a = lo, b = hi;  // first u with inside_low
        while (a < b) {
            int64_t mid = a + (b - a) / 2;
            if (inside_low(mid))
                b = mid;
            else
                a = mid + 1;
        }
        first = a;
        a = lo, b = hi;  // last u with inside_high
        while (a < b) {
            int64_t mid = a + (b - a + 1) / 2;
            if (inside_high(mid))
                a = mid;
            else
                b = mid - 1;
        }
        last = a;
    }
    if (first > last) return;
    // Walk from first to last with the exact remainder of the rounding.
    int64_t off = offset_at(first);
    int64_t v = av + off;
    int64_t two_n = 2 * (n == 0 ? 1 : n);
    int64_t r = n == 0 ? 0
                       : static_cast<int64_t>(static_cast<__int128>(2) * dv * (first - au) + n -
                                              static_cast<__int128>(off) * two_n);
    // The walk goes through the framebuffer by index: one step along the
    // major axis each pixel, one along the minor axis when the remainder
    // carries over.
    int64_t width = m->width;
    gfx_walk walk{x_major ? v * width + first : first * width + v,
                  last - first + 1,
                  x_major ? 1 : width,
                  x_major ? width : 1,
                  r,
                  n ? 2 * dv : 0,
                  two_n,
                  from_p ? first - au : bu - first,  // index of the pixel from the start point
                  from_p ? 1 : -1,
                  style,
                  static_cast<uint8_t>(colour)};
    switch (mode) {
        case GFX_XOR:
            gfx_walk_line<GFX_XOR>(m->fb, walk);
            break;
        case GFX_OR:
            gfx_walk_line<GFX_OR>(m->fb, walk);
            break;
        case GFX_AND:
            gfx_walk_line<GFX_AND>(m->fb, walk);
            break;
        default:
            gfx_walk_line<GFX_SET>(m->fb, walk);
            break;
    }
    machine_screen_changed(m);
}

void gfx_moveto(int32_t x, int32_t y) {
    gfx_now().pen = {x, y};
}
gfx_point gfx_pen() {
    return gfx_now().pen;
}

void gfx_lineto(int32_t x, int32_t y) {
    gfx_state &g = gfx_now();
    gfx_draw_line(g.pen.x, g.pen.y, x, y, g.style, g.mode, g.colour);
    g.pen = {x, y};
}

void gfx_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    gfx_state &g = gfx_now();
    gfx_draw_line(x1, y1, x2, y2, g.style, g.mode, g.colour);
}

void gfx_rect_outline(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    gfx_state &g = gfx_now();
    gfx_draw_line(x1, y1, x2, y1, g.style, g.mode, g.colour);
    gfx_draw_line(x2, y1, x2, y2, g.style, g.mode, g.colour);
    gfx_draw_line(x2, y2, x1, y2, g.style, g.mode, g.colour);
    gfx_draw_line(x1, y2, x1, y1, g.style, g.mode, g.colour);
}

// A horizontal run of a fill: set mode, through the fill mask, clipped.
static void gfx_fill_span(machine_state *m, const gfx_rect &c, int64_t x1, int64_t x2, int64_t y) {
    if (y < c.y1 || y > c.y2) return;
    x1 = std::max<int64_t>(x1, c.x1);
    x2 = std::min<int64_t>(x2, c.x2);
    if (x1 > x2) return;
    uint8_t *row = m->fb + y * m->width;
    uint8_t colour = static_cast<uint8_t>(gfx.colour);
    if (gfx.solid) {
        std::memset(row + x1, colour, static_cast<size_t>(x2 - x1 + 1));
        return;
    }
    uint8_t bits = gfx.mask[y & 7];
    for (int64_t x = x1; x <= x2; x++)
        if (bits & (0x80 >> (x & 7))) row[x] = colour;
}

void gfx_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    machine_state *m = machine();
    gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c) || x1 > x2 || y1 > y2) return;
    for (int64_t y = std::max(y1, c.y1); y <= std::min(y2, c.y2); y++)
        gfx_fill_span(m, c, x1, x2, y);
    machine_screen_changed(m);
}

// The rows of an ellipse by its bounding box: row y covers [left, right]. The
// ellipse fills the box (semi-axes half its width and height in pixels); a
// pixel belongs to it when its centre does, taking the middle row (or two) at
// the full width so that the ellipse reaches the sides of a low box, and every
// row keeps at least its middle pixel (or two), so a thin ellipse is never
// broken. Rows are mirrored exactly about the centre.
struct gfx_ellipse_box {
    int64_t x1, y1, x2, y2;
    double cx, cy, a, b;  // centre and semi-axes, pixel edges as integers
};

static gfx_ellipse_box gfx_ellipse_of(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    gfx_ellipse_box e{x1, y1, x2, y2, 0, 0, 0, 0};
    e.a = static_cast<double>(x2 - x1 + 1) / 2;
    e.b = static_cast<double>(y2 - y1 + 1) / 2;
    e.cx = static_cast<double>(x1) + e.a;
    e.cy = static_cast<double>(y1) + e.b;
    return e;
}

// Left end of row y (the right end is x1 + x2 - left); y inside the box.
static int64_t gfx_ellipse_left(const gfx_ellipse_box &e, int64_t y) {
    double t = (static_cast<double>(y) + 0.5 - e.cy) / e.b;
    if (std::llabs(2 * y - (e.y1 + e.y2)) <= 1) t = 0;  // the middle rows are whole
    double half = e.a * std::sqrt(std::max(0.0, 1.0 - t * t));
    int64_t left = static_cast<int64_t>(std::ceil(e.cx - half - 0.5));
    int64_t middle = static_cast<int64_t>(std::floor(e.cx - 0.5));
    return std::clamp(left, e.x1, middle);
}

void gfx_fill_ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    machine_state *m = machine();
    gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c)) return;
    gfx_ellipse_box e = gfx_ellipse_of(x1, y1, x2, y2);
    for (int64_t y = std::max<int64_t>(e.y1, c.y1); y <= std::min<int64_t>(e.y2, c.y2); y++) {
        int64_t left = gfx_ellipse_left(e, y);
        gfx_fill_span(m, c, left, e.x1 + e.x2 - left, y);
    }
    machine_screen_changed(m);
}

// Visits the outline pixels of an ellipse inside the clip, each once: the
// pixels of a row that are not inside the rows above and below as well.
template <class Visit>
static void gfx_ellipse_outline(const gfx_ellipse_box &e, const gfx_rect &c, Visit visit) {
    for (int64_t y = std::max<int64_t>(e.y1, c.y1); y <= std::min<int64_t>(e.y2, c.y2); y++) {
        int64_t l = gfx_ellipse_left(e, y), r = e.x1 + e.x2 - l;
        int64_t in_lo = l + 1, in_hi = r - 1;  // interior of this row
        if (y == e.y1 || y == e.y2) {
            in_lo = 1, in_hi = 0;
        } else {
            int64_t lu = gfx_ellipse_left(e, y - 1), ld = gfx_ellipse_left(e, y + 1);
            in_lo = std::max({in_lo, lu, ld});
            in_hi = std::min({in_hi, e.x1 + e.x2 - lu, e.x1 + e.x2 - ld});
        }
        auto run = [&](int64_t a, int64_t b) {
            for (int64_t x = std::max<int64_t>(a, c.x1); x <= std::min<int64_t>(b, c.x2); x++)
                visit(x, y);
        };
        if (in_lo > in_hi) {
            run(l, r);
        } else {
            run(l, in_lo - 1);
            run(in_hi + 1, r);
        }
    }
}

void gfx_ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    machine_state *m = machine();
    gfx_state &g = gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c)) return;
    gfx_ellipse_box e = gfx_ellipse_of(x1, y1, x2, y2);
    gfx_ellipse_outline(e, c, [&](int64_t x, int64_t y) { gfx_plot(m, x, y, g.colour, g.mode); });
    machine_screen_changed(m);
}

void gfx_arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t start_x, int32_t start_y,
             int32_t end_x, int32_t end_y) {
    machine_state *m = machine();
    gfx_state &g = gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c)) return;
    gfx_ellipse_box e = gfx_ellipse_of(x1, y1, x2, y2);
    const double two_pi = 6.283185307179586;
    // Angles counter-clockwise on the screen (y grows down), of pixel centres.
    auto angle = [&](double x, double y) { return std::atan2(e.cy - (y + 0.5), x + 0.5 - e.cx); };
    auto wrap = [&](double a) {
        a = std::fmod(a, two_pi);
        return a < 0 ? a + two_pi : a;
    };
    double a0 = angle(start_x, start_y);
    double sweep = wrap(angle(end_x, end_y) - a0);
    bool full = sweep == 0;
    gfx_ellipse_outline(e, c, [&](int64_t x, int64_t y) {
        if (full || wrap(angle(static_cast<double>(x), static_cast<double>(y)) - a0) <= sweep)
            gfx_plot(m, x, y, g.colour, g.mode);
    });
    machine_screen_changed(m);
}

void gfx_fill_polygon(const gfx_point *points, int count) {
    machine_state *m = machine();
    gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c) || count < 3) return;
    int64_t top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < count; i++) {
        top = std::min<int64_t>(top, points[i].y);
        bottom = std::max<int64_t>(bottom, points[i].y);
    }
    std::vector<int64_t> xs;
    for (int64_t y = std::max<int64_t>(top, c.y1); y <= std::min<int64_t>(bottom - 1, c.y2); y++) {
        xs.clear();
        for (int i = 0; i < count; i++) {
            gfx_point p = points[i], q = points[(i + 1) % count];
            if (p.y == q.y) continue;
            if (p.y > q.y) std::swap(p, q);
            if (y < p.y || y >= q.y) continue;
            int64_t dy = static_cast<int64_t>(q.y) - p.y, dx = static_cast<int64_t>(q.x) - p.x;
            __int128 num = static_cast<__int128>(2) * (y - p.y) * dx + dy;
            xs.push_back(p.x +
                         static_cast<int64_t>(gfx_floor_div(num, 2 * static_cast<__int128>(dy))));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) gfx_fill_span(m, c, xs[i] + 1, xs[i + 1], y);
    }
    machine_screen_changed(m);
}

int gfx_get_pixel(int32_t x, int32_t y) {
    machine_state *m = machine();
    if (!m->graphics || x < 0 || y < 0 || x >= m->width || y >= m->height) return 0;
    return m->fb[static_cast<int64_t>(y) * m->width + x];
}

void gfx_put_pixel_colour(int32_t x, int32_t y, int colour) {
    machine_state *m = machine();
    gfx_rect c = gfx_effective_clip();
    if (x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return;
    m->fb[static_cast<int64_t>(y) * m->width + x] = static_cast<uint8_t>(colour & 15);
    machine_screen_changed(m);
}

void gfx_put_pixel(int32_t x, int32_t y) {
    gfx_put_pixel_colour(x, y, gfx_now().colour);
}

void gfx_put_bits(int32_t x, int32_t y, uint8_t bits) {
    machine_state *m = machine();
    gfx_state &g = gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (!bits || y < c.y1 || y > c.y2) return;
    uint8_t *row = m->fb + static_cast<int64_t>(y) * m->width;
    for (int i = 0; i < 8; i++) {
        int64_t px = static_cast<int64_t>(x) + i;
        if ((bits & (0x80 >> i)) && px >= c.x1 && px <= c.x2)
            row[px] = static_cast<uint8_t>(g.colour);
    }
    machine_screen_changed(m);
}

uint32_t gfx_image_size(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 > x2 || y1 > y2) return 4;
    int64_t w = static_cast<int64_t>(x2) - x1 + 1, h = static_cast<int64_t>(y2) - y1 + 1;
    if (w > 65535 || h > 65535) return 0;
    return static_cast<uint32_t>(4 + h * ((w + 1) / 2));
}

void gfx_get_image(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t *image) {
    int64_t w = 0, h = 0;
    if (x1 <= x2 && y1 <= y2) {
        w = static_cast<int64_t>(x2) - x1 + 1;
        h = static_cast<int64_t>(y2) - y1 + 1;
    }
    if (w > 65535 || h > 65535) return;  // gfx_image_size said 0: nothing fits
    image[0] = static_cast<uint8_t>(w & 0xFF);
    image[1] = static_cast<uint8_t>(w >> 8);
    image[2] = static_cast<uint8_t>(h & 0xFF);
    image[3] = static_cast<uint8_t>(h >> 8);
    uint8_t *out = image + 4;
    int64_t row_bytes = (w + 1) / 2;
    std::memset(out, 0, static_cast<size_t>(h * row_bytes));
    machine_state *m = machine();
    if (!m->graphics) return;
    // Only the part of each row on the screen is read; the rest stays 0.
    int64_t i0 = std::max<int64_t>(0, -static_cast<int64_t>(x1));
    int64_t i1 = std::min<int64_t>(w, static_cast<int64_t>(m->width) - x1);
    for (int64_t r = 0; r < h; r++) {
        int64_t py = static_cast<int64_t>(y1) + r;
        if (py < 0 || py >= m->height || i0 >= i1) continue;
        uint8_t *row = out + r * row_bytes;
        const uint8_t *src = m->fb + py * m->width + x1 + i0;  // pixel i0
        int64_t i = i0;
        if (i % 2) row[i++ / 2] |= *src++ & 15;  // a right half first
        for (; i + 1 < i1; i += 2, src += 2)
            row[i / 2] = static_cast<uint8_t>((src[0] & 15) << 4 | (src[1] & 15));
        if (i < i1) row[i / 2] = static_cast<uint8_t>((*src & 15) << 4);
    }
}

bool gfx_put_image(int32_t x, int32_t y, const uint8_t *image, size_t size) {
    if (size < 4) return false;
    int64_t w = image[0] | (image[1] << 8), h = image[2] | (image[3] << 8);
    int64_t row_bytes = (w + 1) / 2;
    if (size < static_cast<size_t>(4 + h * row_bytes)) return false;
    machine_state *m = machine();
    gfx_now();
    gfx_rect c = gfx_effective_clip();
    if (gfx_empty(c)) return true;
    // Only the part of each row inside the clip rectangle is written.
    int64_t i0 = std::max<int64_t>(0, static_cast<int64_t>(c.x1) - x);
    int64_t i1 = std::min<int64_t>(w, static_cast<int64_t>(c.x2) - x + 1);
    for (int64_t r = 0; r < h && i0 < i1; r++) {
        int64_t py = static_cast<int64_t>(y) + r;
        if (py < c.y1 || py > c.y2) continue;
        const uint8_t *row = image + 4 + r * row_bytes;
        uint8_t *dst = m->fb + py * m->width + x + i0;  // pixel i0
        int64_t i = i0;
        if (i % 2) *dst++ = row[i++ / 2] & 15;  // a right half first
        for (; i + 1 < i1; i += 2, dst += 2) {
            dst[0] = row[i / 2] >> 4;
            dst[1] = row[i / 2] & 15;
        }
        if (i < i1) *dst = row[i / 2] >> 4;
    }
    machine_screen_changed(m);
    return true;
}

void gfx_clear_screen() {
    machine_state *m = machine();
    if (!m->graphics) return;
    std::memset(m->fb, 0, static_cast<size_t>(m->width) * m->height);
    machine_screen_changed(m);
}
