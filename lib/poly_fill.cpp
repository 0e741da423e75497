/*
 * Turns closed contours into horizontal spans, one pixel row at a time. Filing an edge clips it at
 * the top of the view, computes its first crossing with a remainder and links its index into the
 * bucket of its first row. Drawing moves indices from the buckets to an active list, sorts that
 * list by crossing, paints the pairs and steps the remaining edges by addition alone. The calls
 * must come in the order begin, add, draw: adding and drawing do nothing while buckets is null,
 * and drawing releases everything again.
 */
#include "lib/poly_fill.h"

#include <algorithm>
#include <vector>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/mem.h"
#include "lib/window.h"

scanfill_state::~scanfill_state() {
    mem_free(edges);
    mem_free(buckets);
}

// floor(a / b) for b > 0.
static __int128 scanfill_floor_div(__int128 a, __int128 b) {
    // C++ division truncates towards zero, so a negative inexact quotient is one too high: -7 / 2
    // gives -3 with remainder -1, and the floor is -4.
    __int128 q = a / b;
    if (a % b != 0 && a < 0) q--;
    return q;
}

static void scanfill_release(scanfill_state *s) {
    mem_free(s->edges);
    mem_free(s->buckets);
    s->edges = nullptr;
    s->buckets = nullptr;
    s->count = s->capacity = s->rows = 0;
}

void scanfill_begin(scanfill_state *s) {
    scanfill_release(s);
    const view_transform *v = current_view();
    s->px1 = v->px1;
    s->py1 = v->py1;
    s->px2 = v->px2;
    s->py2 = v->py2;
    int32_t rows = s->py2 >= s->py1 ? s->py2 - s->py1 + 1 : 0;
    // Always a block, even for an empty view, so that begun and not begun differ.
    s->buckets = static_cast<int32_t *>(xalloc(static_cast<uint32_t>(rows) * 4));
    s->rows = rows;
    std::fill(s->buckets, s->buckets + rows, -1);
}

// The next free edge record, growing the array by half again when it is full.
static scanfill_edge *scanfill_new_edge(scanfill_state *s) {
    if (s->count == s->capacity) {
        int32_t capacity = s->capacity < 16 ? 16 : s->capacity + s->capacity / 2;
        uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(scanfill_edge);
        if (bytes > 0xFFFFFFFFu) raise_error_code(ERR_OUT_OF_MEMORY);
        // The array may move here, which is why buckets and next hold indices and not pointers.
        s->edges = static_cast<scanfill_edge *>(xrealloc(s->edges, static_cast<uint32_t>(bytes)));
        s->capacity = capacity;
    }
    return &s->edges[s->count++];
}

void scanfill_add_edge(scanfill_state *s, gfx_point p, gfx_point q) {
    if (!s->buckets || p.y == q.y) return;
    if (p.y > q.y) std::swap(p, q);
    // The lower end is exclusive, so an edge with q.y equal to py1 covers no row of the view.
    if (p.y > s->py2 || q.y <= s->py1) return;
    int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
    int32_t first = std::max(p.y, s->py1);
    scanfill_edge *e = scanfill_new_edge(s);
    e->first_row = first;
    e->last_row = q.y - 1;
    e->two_dy = 2 * dy;
    // Adding dy before dividing by 2 dy rounds halves up. The product can pass 64 bits, hence the
    // wider type. From (0,0) to (3,2), row 0 gives num 2, x 0 and remainder 2; with step 1 and
    // step_remainder 2, row 1 reaches remainder 4, which carries and makes x 2.
    __int128 num = static_cast<__int128>(2) * (first - p.y) * dx + dy;
    __int128 x = scanfill_floor_div(num, e->two_dy);
    e->x = p.x + static_cast<int64_t>(x);
    e->remainder = static_cast<int64_t>(num - x * e->two_dy);
    e->step = static_cast<int64_t>(scanfill_floor_div(dx, dy));
    e->step_remainder = 2 * dx - e->step * e->two_dy;
    // Into the bucket of its first row, in increasing x.
    int32_t index = static_cast<int32_t>(e - s->edges);
    int32_t *link = &s->buckets[first - s->py1];
    while (*link >= 0 && s->edges[*link].x < e->x) link = &s->edges[*link].next;
    e->next = *link;
    *link = index;
}

void scanfill_add_world_edge(scanfill_state *s, double x1, double y1, double x2, double y2) {
    const view_transform *v = current_view();
    gfx_point p = view_world_to_pixel(v, x1, y1), q = view_world_to_pixel(v, x2, y2);
    if (p.y != q.y) scanfill_add_edge(s, p, q);
}

// The drawing state a fill changes, restored when the fill ends.
struct scanfill_saved_state {
    scanfill_saved_state() : colour(gfx_colour()), mode(gfx_write_mode()), style(gfx_line_style()) {
        gfx_get_fill_mask(mask);
        solid = gfx_fill_is_solid();
        pointer_hide_for_drawing();
    }
    // Runs also when growing the active list throws, so the pointer and the drawing state come
    // back in either case.
    ~scanfill_saved_state() {
        gfx_set_colour(colour);
        gfx_set_write_mode(mode);
        gfx_set_line_style(style);
        if (solid)
            gfx_set_solid_fill();
        else
            gfx_set_fill_mask(mask);
        pointer_show_after_drawing();
    }
    int colour, mode;
    uint16_t style;
    uint8_t mask[8];
    bool solid;
};

void scanfill_draw(scanfill_state *s, int mode, int colour, int second) {
    if (!s->buckets) return;
    if (mode < GFX_SET || mode > GFX_AND) mode = GFX_SET;
    bool two_colours = (second & 0xFF) != (colour & 0xFF);
    {
        scanfill_saved_state saved;
        gfx_set_line_style(GFX_SOLID_LINE);
        // For second 0x73 the high nibble 7 picks pattern 7 mod 6 = 1, and the low nibble paints
        // in colour 3.
        const uint8_t *pattern = window_fill_patterns[((second >> 4) & 0x0F) % 6];
        std::vector<int32_t> active;
        int32_t waiting = s->count;  // edges not yet taken from their buckets
        for (int32_t row = s->py1; row <= s->py2; row++) {
            for (int32_t i = s->buckets[row - s->py1]; i >= 0; i = s->edges[i].next) {
                active.push_back(i);
                waiting--;
            }
            if (active.empty()) {
                // With no edge active or waiting, the rows below are empty; otherwise this is a
                // gap between contours.
                if (waiting == 0) break;
                continue;
            }
            std::sort(active.begin(), active.end(),
                      [s](int32_t a, int32_t b) { return s->edges[a].x < s->edges[b].x; });
            // Pairs of crossings by parity: every edge counts, coincident ones too.
            for (size_t k = 0; k + 1 < active.size(); k += 2) {
                // Crossings 3 and 8 fill pixels 4 to 8, while two crossings at 3 give left 4 and
                // right 3, an empty span.
                int64_t left = s->edges[active[k]].x + 1, right = s->edges[active[k + 1]].x;
                if (left > s->px2) break;
                if (right < s->px1 || left > right) continue;
                int32_t x1 = static_cast<int32_t>(std::max<int64_t>(left, s->px1));
                int32_t x2 = static_cast<int32_t>(std::min<int64_t>(right, s->px2));
                gfx_set_write_mode(mode);
                gfx_set_colour(colour);
                gfx_line(x1, row, x2, row);
                if (two_colours) {
                    gfx_set_fill_mask(pattern);
                    gfx_set_colour(second & 0x0F);
                    gfx_fill_rect(x1, row, x2, row);
                }
            }
            // Edges ending on this row leave; the others step to the next row.
            size_t kept = 0;
            for (int32_t i : active) {
                scanfill_edge &e = s->edges[i];
                if (e.last_row <= row) continue;
                e.x += e.step;
                e.remainder += e.step_remainder;
                // Both remainders were below two_dy, so their sum is below twice that and one
                // carry is enough.
                if (e.remainder >= e.two_dy) {
                    e.remainder -= e.two_dy;
                    e.x++;
                }
                active[kept++] = i;
            }
            active.resize(kept);
        }
    }
    scanfill_release(s);
}

void build_polygon_edges(const gfx_point *points, int count, int colour, int second) {
    scanfill_state s;
    scanfill_begin(&s);
    // The modulo joins the last point to the first; a count of 0 never reaches it.
    for (int i = 0; i < count; i++) scanfill_add_edge(&s, points[i], points[(i + 1) % count]);
    scanfill_draw(&s, GFX_SET, colour, second);
}
