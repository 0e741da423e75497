#include "strview/sv_setup.h"

#include <cstring>

#include "lib/stream.h"
#include "show/setup.h"
#include "show/show_state.h"
#include "strview/sv_records.h"

namespace {

// The grids in file order: vector, tensor, shape.
const int grid_order[SV_GRID_KINDS] = {SV_GRID_VECTOR, SV_GRID_TENSOR, SV_GRID_SHAPE};

// The tail read by the check, applied when the whole file is valid.
struct pending_tail {
    scale_slot scales[SV_DISPLAY_TYPES];
    grid_slot grids[SV_GRID_KINDS][2];
};
pending_tail pending;

void put_f64(std::vector<uint8_t> &out, double v) {
    size_t at = out.size();
    out.resize(at + 8);
    stream_put_f64(&out[at], v);
}

void write_tail(std::vector<uint8_t> &out) {
    const double f = show_state.length_factor;
    for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
        const scale_slot &sc = show_state.scales[t];
        put_f64(out, sc.minimum);
        put_f64(out, sc.maximum);
        put_f64(out, sc.step);
    }
    for (int kind : grid_order)
        for (const grid_slot &g : strview_state.grids[kind]) {
            put_f64(out, g.origin_x / f);
            put_f64(out, g.origin_y / f);
            put_f64(out, g.cell / f);
            put_f64(out, g.user_cell / f);
            put_f64(out, g.scale / f);
        }
}

// The current slot of a kind must be one the grid accepts.
bool current_slot_valid(int kind, const grid_slot &g) {
    if (!(g.cell > 0) || g.cell < show_state.model_width * 1e-4) return false;
    return kind == SV_GRID_SHAPE ? g.scale >= 0 : g.scale > 0;
}

// The tail with every value within what the drawing takes (setup.h's
// bounds, lengths before the unit's factor) and each kind's current slot one
// its grid accepts.
bool check_tail(const uint8_t *p) {
    const double f = show_state.length_factor;
    pending_tail t{};
    for (scale_slot &sc : t.scales) {
        if (!setup_scale_from_bytes(p, sc)) return false;
        p += 24;
    }
    for (int kind : grid_order)
        for (grid_slot &g : t.grids[kind]) {
            if (!setup_grid_from_bytes(p, f, g)) return false;
            p += 40;
        }
    for (int kind = 0; kind < SV_GRID_KINDS; kind++)
        if (!current_slot_valid(kind, t.grids[kind][0])) return false;
    pending = t;
    return true;
}

void apply_tail() {
    std::memcpy(show_state.scales, pending.scales, sizeof pending.scales);
    std::memcpy(strview_state.grids, pending.grids, sizeof pending.grids);
}

const setup_tail_hooks tail_hooks = {
    SETUP_STRVIEW_TAIL,
    SETUP_SHOW_TAIL,
    SV_LAYER_MAP | SV_LAYER_BOUNDARY | SV_LAYER_SHAPE | SV_LAYER_VECTORS | SV_LAYER_TENSORS |
        SV_LAYER_MESH,
    SV_DISPLAY_TYPES,
    write_tail,
    check_tail,
    apply_tail,
};

}  // namespace

void sv_install_setup_hooks() {
    setup_tail = &tail_hooks;
}
