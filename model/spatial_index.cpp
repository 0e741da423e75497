// The grid of the kernel's searches: see spatial_index.h.
#include "model/spatial_index.h"

#include <algorithm>
#include <cmath>

#include "model/topology.h"

namespace {

constexpr int32_t SPATIAL_MAX_SIDE = 1024;  // cells along either side of the grid

}  // namespace

// Cells in rows from the lower left corner; a place outside the grid counts
// in the cell at the grid's border nearest to it, so every place has a cell.
struct spatial_index {
    double x0 = 0, y0 = 0;  // lower left corner of the grid, length unit
    double cell = 1;        // side of a cell, length unit (> 0)
    int32_t nx = 1, ny = 1;
    std::vector<std::vector<int32_t>> vertex_cells, edge_cells;  // nx * ny each
    std::vector<int32_t> new_vertices, new_edges;  // noted, placed at the next question
};

namespace {

int32_t column_of(const spatial_index *s, double x) {
    double c = std::floor((x - s->x0) / s->cell);
    if (!(c >= 0)) return 0;  // also for -infinity
    return c >= s->nx - 1 ? s->nx - 1 : static_cast<int32_t>(c);
}

int32_t row_of(const spatial_index *s, double y) {
    double c = std::floor((y - s->y0) / s->cell);
    if (!(c >= 0)) return 0;
    return c >= s->ny - 1 ? s->ny - 1 : static_cast<int32_t>(c);
}

// Puts edge e into the cells it passes through: an arc into every cell of
// its box, a straight edge, row by row, into the cells between the ends of
// its piece in the row, and one more on either side against rounding.
void place_edge(model_state *m, int32_t e) {
    spatial_index *s = m->index;
    spatial_box b = spatial_edge_box(m, e);
    int32_t c1 = column_of(s, b.x1), c2 = column_of(s, b.x2);
    int32_t r1 = row_of(s, b.y1), r2 = row_of(s, b.y2);
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *z = model_vertex(m, r->half[0].vertex);
    double ax = a->x, ay = a->y, dx = static_cast<double>(z->x) - ax,
           dy = static_cast<double>(z->y) - ay;
    for (int32_t row = r1; row <= r2; row++) {
        int32_t from = c1, to = c2;
        if (r->radius == 0.0f && dy != 0 && r1 != r2) {
            // The part of the segment within the row's band (the border rows
            // reach to infinity, as their cells do).
            double lo = row == 0 ? -INFINITY : s->y0 + row * s->cell;
            double hi = row == s->ny - 1 ? INFINITY : s->y0 + (row + 1) * s->cell;
            lo = std::fmax(lo, b.y1);
            hi = std::fmin(hi, b.y2);
            double xl = ax + (lo - ay) * dx / dy, xh = ax + (hi - ay) * dx / dy;
            from = std::max(c1, column_of(s, std::fmin(xl, xh)) - 1);
            to = std::min(c2, column_of(s, std::fmax(xl, xh)) + 1);
        }
        for (int32_t col = from; col <= to; col++) s->edge_cells[row * s->nx + col].push_back(e);
    }
}

// Places the noted records by where they are now. An edge whose ends are not
// yet set waits for the next question.
void place_noted(model_state *m) {
    spatial_index *s = m->index;
    for (int32_t v : s->new_vertices) {
        const editor_vertex *r = model_vertex(m, v);
        if (r == nullptr) continue;
        s->vertex_cells[row_of(s, r->y) * s->nx + column_of(s, r->x)].push_back(v);
    }
    s->new_vertices.clear();
    size_t waiting = 0;
    for (int32_t e : s->new_edges) {
        const editor_edge *r = model_edge(m, e);
        if (r == nullptr) continue;
        if (r->half[0].vertex < 0 || r->half[1].vertex < 0) {
            s->new_edges[waiting++] = e;
            continue;
        }
        place_edge(m, e);
    }
    s->new_edges.resize(waiting);
}

void collect(model_state *m, const std::vector<std::vector<int32_t>> &cells, const spatial_box &b,
             std::vector<int32_t> *out) {
    out->clear();
    place_noted(m);
    const spatial_index *s = m->index;
    int32_t c1 = column_of(s, b.x1), c2 = column_of(s, b.x2);
    int32_t r1 = row_of(s, b.y1), r2 = row_of(s, b.y2);
    for (int32_t row = r1; row <= r2; row++)
        for (int32_t col = c1; col <= c2; col++) {
            const std::vector<int32_t> &c = cells[row * s->nx + col];
            out->insert(out->end(), c.begin(), c.end());
        }
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

}  // namespace

void spatial_index_install(model_state *m, const spatial_box &over, int32_t records) {
    spatial_index_remove(m);
    spatial_index *s = new spatial_index;
    double w = over.x2 - over.x1, h = over.y2 - over.y1;
    if (!(w >= 0) || !(h >= 0) || !std::isfinite(w) || !std::isfinite(h)) w = h = 0;
    // About one record per cell over the box's area; a box without area gets
    // a row of cells along its longer side.
    double n = std::max(records, 1);
    double cell = w > 0 && h > 0 ? std::sqrt(w * h / n) : std::max(w, h) / n;
    if (!(cell > 0)) cell = 1;
    cell = std::max({cell, w / SPATIAL_MAX_SIDE, h / SPATIAL_MAX_SIDE});
    s->x0 = w > 0 || h > 0 ? over.x1 : 0;
    s->y0 = w > 0 || h > 0 ? over.y1 : 0;
    s->cell = cell;
    s->nx = std::clamp(static_cast<int32_t>(std::ceil(w / cell)), 1, SPATIAL_MAX_SIDE);
    s->ny = std::clamp(static_cast<int32_t>(std::ceil(h / cell)), 1, SPATIAL_MAX_SIDE);
    try {
        s->vertex_cells.resize(static_cast<size_t>(s->nx) * s->ny);
        s->edge_cells.resize(static_cast<size_t>(s->nx) * s->ny);
    } catch (...) {
        delete s;
        throw;
    }
    m->index = s;
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        spatial_index_note_vertex(m, v);
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        spatial_index_note_edge(m, e);
}

void spatial_index_remove(model_state *m) {
    delete m->index;
    m->index = nullptr;
}

bool spatial_index_refused(const model_state *m) {
    if (m->node_total > 0) return true;
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if (model_block(m, b)->flags & (BLOCK_MESHED | BLOCK_AUX)) return true;
    return false;
}

void spatial_index_note_vertex(model_state *m, int32_t v) {
    if (m->index) m->index->new_vertices.push_back(v);
}

void spatial_index_note_edge(model_state *m, int32_t e) {
    if (m->index) m->index->new_edges.push_back(e);
}

bool spatial_index_joining_edges(const model_state *m, int32_t a, int32_t b,
                                 std::vector<int32_t> *out) {
    out->clear();
    if (m->index == nullptr) return false;
    const editor_vertex *av = model_vertex(m, a);
    if ((av->flags & VERTEX_ISOLATED) || av->entry < 0) return true;
    int32_t h = av->entry;
    for (int guard = 0; guard <= 2 * m->edge_count; guard++) {
        if (model_half(m, h)->vertex == b) out->push_back(half_edge_of(h));
        h = model_half(m, h)->next;
        if (h == av->entry) {
            std::sort(out->begin(), out->end());
            out->erase(std::unique(out->begin(), out->end()), out->end());
            return true;
        }
    }
    out->clear();
    return false;  // a ring that does not close
}

void spatial_index_vertices(model_state *m, const spatial_box &b, std::vector<int32_t> *out) {
    collect(m, m->index->vertex_cells, b, out);
}

void spatial_index_edges(model_state *m, const spatial_box &b, std::vector<int32_t> *out) {
    collect(m, m->index->edge_cells, b, out);
}

spatial_box spatial_edge_box(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[1].vertex);
    const editor_vertex *b = model_vertex(m, r->half[0].vertex);
    spatial_box box{std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmax(a->x, b->x),
                    std::fmax(a->y, b->y)};
    if (r->radius == 0.0f) return box;
    const double px[4] = {r->cx + r->radius, r->cx, r->cx - r->radius, r->cx};
    const double py[4] = {r->cy, r->cy + r->radius, r->cy, r->cy - r->radius};
    for (int i = 0; i < 4; i++) {
        if (!point_in_edge_span(m, px[i], py[i], e)) continue;
        box.x1 = std::fmin(box.x1, px[i]);
        box.y1 = std::fmin(box.y1, py[i]);
        box.x2 = std::fmax(box.x2, px[i]);
        box.y2 = std::fmax(box.y2, py[i]);
    }
    return box;
}
