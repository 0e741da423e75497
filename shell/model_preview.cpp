#include "shell/model_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/float_bits.h"
#include "lib/pool.h"
#include "lib/screen_config.h"
#include "lib/stream.h"
#include "lib/world_draw.h"
#include "model/model_file.h"
#include "platform/gfx.h"
#include "shell/problem_files.h"
#include "lib/world_arc.h"

namespace {

// File flag bits the preview needs.
constexpr uint16_t EDGE_FILE_AUX = 0x04;    // a splitting chord or hole bridge made by meshing
constexpr uint16_t VERTEX_FILE_AUX = 0x08;  // a vertex made by meshing

// One edge of the file while the preview draws. A pool record: bit 0 of the
// first byte belongs to the pool.
struct preview_edge {
    uint8_t marks;  // bit 1: drawn (not auxiliary); bits 2, 3: end of side 0, 1 known
    uint8_t spare;
    int16_t next[2];   // ring successor of each side's half-edge, -1 for none
    float radius;      // metres, 0 for a straight edge
    float cx, cy;      // arc centre, metres
    float x[2], y[2];  // origin of each side's half-edge: start and end point
};

constexpr uint8_t EDGE_DRAWN = 0x02;
constexpr uint8_t EDGE_END_KNOWN[2] = {0x04, 0x08};

// The world window of the preview: the model's view window widened to a
// square about its centre, so that the square box shows the model undistorted.
// Raises 3 for a corner that is no finite float within the coordinates' bound.
void preview_set_view(const uint8_t *header) {
    double x1 = float_get_within(header + MH_WINDOW, FLOAT_BOUND_COORDINATE);
    double y1 = float_get_within(header + MH_WINDOW + 4, FLOAT_BOUND_COORDINATE);
    double x2 = float_get_within(header + MH_WINDOW + 8, FLOAT_BOUND_COORDINATE);
    double y2 = float_get_within(header + MH_WINDOW + 12, FLOAT_BOUND_COORDINATE);
    double half = std::max(std::fabs(x2 - x1), std::fabs(y2 - y1)) / 2;
    double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    set_view_world_rect(mx - half, my - half, mx + half, my + half);
}

// Reads the model and draws it; returns the node total. Raises 3 for a file
// that is not a model or whose sections do not fit it, 1, 2.
int32_t preview_read_and_draw(xfile &f, pool *edges) {
    uint8_t header[MODEL_HEADER_SIZE];
    xfread(header, 1, sizeof header, f);
    if (!file_signature_ok(header, 'K', 'M')) raise_error_code(ERR_INVALID_DATA);
    int32_t edge_count = stream_get_i16(header + MH_EDGES);
    int32_t vertex_count = stream_get_i16(header + MH_VERTICES);
    int64_t start = MODEL_HEADER_SIZE + int64_t(stream_get_u16(header + MH_EXTRA));
    if (edge_count < 0 || edge_count > MODEL_MAX_EDGES || vertex_count < 0 ||
        start + int64_t(edge_count) * MODEL_EDGE_SIZE + int64_t(vertex_count) * MODEL_VERTEX_SIZE >
            xfsize(f))
        raise_error_code(ERR_INVALID_DATA);
    xfseek(f, start, 0);

    std::vector<preview_edge *> table;
    table.reserve(size_t(edge_count));
    for (int32_t e = 0; e < edge_count; e++) {
        uint8_t r[MODEL_EDGE_SIZE];
        xfread(r, 1, sizeof r, f);
        auto *edge = static_cast<preview_edge *>(pool_alloc(edges));
        edge->marks = (stream_get_u16(r + ME_FLAGS) & EDGE_FILE_AUX) ? 0 : EDGE_DRAWN;
        edge->radius = float_get_within(r + ME_RADIUS, FLOAT_BOUND_ARC);
        edge->cx = float_get_within(r + ME_CX, FLOAT_BOUND_ARC);
        edge->cy = float_get_within(r + ME_CY, FLOAT_BOUND_ARC);
        edge->next[0] = stream_get_i16(r + ME_NEXT0);
        edge->next[1] = stream_get_i16(r + ME_NEXT1);
        table.push_back(edge);
    }

    preview_set_view(header);
    int previous_style = set_marker_style(MARKER_BLOCK);
    set_draw_colour(colour_slots[PREVIEW_SLOT_VERTEX]);
    int32_t half_edges = 2 * edge_count;
    for (int32_t v = 0; v < vertex_count; v++) {
        uint8_t r[MODEL_VERTEX_SIZE];
        xfread(r, 1, sizeof r, f);
        uint16_t flags = stream_get_u16(r + MV_FLAGS);
        float x = float_get_within(r + MV_X, FLOAT_BOUND_COORDINATE);
        float y = float_get_within(r + MV_Y, FLOAT_BOUND_COORDINATE);
        int32_t first = stream_get_i16(r + MV_HALF);
        // The vertex is the origin of every half-edge of its ring: it lends
        // its position to the drawn ones. The walk is bounded, whatever the
        // links say.
        bool on_drawn_edge = false;
        int32_t h = first;
        for (int32_t steps = 0; h >= 0 && h < half_edges && steps < half_edges; steps++) {
            preview_edge *edge = table[size_t(h >> 1)];
            if (edge->marks & EDGE_DRAWN) {
                edge->x[h & 1] = x;
                edge->y[h & 1] = y;
                edge->marks |= EDGE_END_KNOWN[h & 1];
                on_drawn_edge = true;
            }
            h = edge->next[h & 1];
            if (h == first) break;
        }
        if (!on_drawn_edge && !(flags & VERTEX_FILE_AUX)) world_point_marker(x, y);
    }
    set_marker_style(previous_style);

    set_draw_colour(colour_slots[PREVIEW_SLOT_EDGE]);
    for (preview_edge *edge : table) {
        if ((edge->marks & (EDGE_DRAWN | EDGE_END_KNOWN[0] | EDGE_END_KNOWN[1])) !=
            (EDGE_DRAWN | EDGE_END_KNOWN[0] | EDGE_END_KNOWN[1]))
            continue;
        if (edge->radius == 0)
            world_line(edge->x[0], edge->y[0], edge->x[1], edge->y[1]);
        else
            draw_arc_world(edge->x[0], edge->y[0], edge->x[1], edge->y[1], edge->cx, edge->cy);
    }
    return stream_get_i32(header + MH_NODE_TOTAL);
}

}  // namespace

int32_t draw_model_preview(problem_state &p, window_record *preview) {
    xfile *f = nullptr;
    // A model that cannot be opened (none named, or missing) leaves the box
    // shown and empty.
    if (catch_error_code([&] { f = problem_cached_stream(p.model_stream, p.model_name); }) !=
            NO_ERROR_RAISED ||
        !f)
        return -1;
    pool *edges = nullptr;
    int32_t nodes = -1;
    window_record *previous = select_window(preview);
    int code = catch_error_code([&] {
        edges = pool_create(sizeof(preview_edge));
        stream_eof_is_invalid_data([&] { nodes = preview_read_and_draw(*f, edges); });
    });
    pool_destroy(edges);
    select_window(previous);
    if (code != NO_ERROR_RAISED) {
        hide_window(preview);
        return -1;
    }
    return nodes;
}
