// The thermal link (see thermal_link.h).
#include "solvers/strfem/thermal_link.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_frame.h"
#include "solvers/strfem/stress_data.h"

namespace {

thermal_link link;  // the run's link: one per program

constexpr int RESULTS_HEADER_BYTES = 44;

// True when the two paths name one file (or, when either cannot be looked
// up, are the same text).
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return ec ? a == b : same;
}

// True when the descriptor named a file at path (an empty name is completed
// to the bare folder).
bool file_named(const std::string &path) {
    return !path.empty() && path.back() != '/';
}

// Reads the block section of one heat data file: each record's label, the
// first time it is met, takes the record's verdict on the heat material.
// Returns false, having read nothing, when the file cannot be opened.
bool read_heat_labels(solver_state *s, const std::string &path, std::vector<uint8_t> &matched) {
    xfile f = solver_open_file(path);
    if (!f) return false;
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[DATA_HEADER_SIZE];
                xfread(h, 1, sizeof h, f);
                check_data_signature(h);
                const uint16_t count = stream_get_u16(h + DH_BLOCK_COUNT);
                const uint32_t offset = stream_get_u32(h + DH_BLOCK_COUNT + 2);
                if (count > 0) xfseek(f, offset, 0);
                for (uint16_t i = 0; i < count; i++) {
                    int32_t length = xfread_u16(f);
                    char name[LABEL_NAME_LENGTH + 1];
                    xfread(name, 1, LABEL_NAME_LENGTH, f);
                    name[LABEL_NAME_LENGTH] = '\0';
                    if (length < LABEL_NAME_LENGTH) raise_error_code(ERR_INVALID_DATA);
                    length -= LABEL_NAME_LENGTH;
                    int32_t match = -1;
                    for (uint32_t l = 0; l < s->labels.count && match < 0; l++)
                        if ((s->labels[l].kinds & LABEL_BLOCK) &&
                            std::strcmp(s->labels[l].name, name) == 0)
                            match = int32_t(l);
                    if (match >= 0 && !matched[size_t(match)]) {
                        matched[size_t(match)] = 1;
                        link.label_heat[size_t(match)] = record_has_heat_material(f, length);
                    } else {
                        xfseek(f, length, 1);
                    }
                }
            });
            xfclose(f);
        },
        [&](int code) {
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                fail_with_message("Data file %s has invalid format", name_shown(path).c_str());
            if (code == ERR_IO)
                fail_with_message("IO error while reading file %s", name_shown(path).c_str());
            raise_error_code(code);
        });
    return true;
}

// Reads the heat problem's data file, then its library file. The heat solver
// resolved every block label of the model from them, so a file it read that
// cannot be read now is named, never skipped into temperatures that do not
// fit: the data file always, a library file the descriptor names when some
// block label is left without a record.
void read_heat_data(solver_state *s, const solver_problem &heat, std::vector<uint8_t> &matched) {
    if (!read_heat_labels(s, heat.data_path, matched))
        fail_with_message("Unable to open file %s", name_shown(heat.data_path).c_str());
    if (read_heat_labels(s, heat.library_path, matched) || !file_named(heat.library_path)) return;
    for (uint32_t l = 0; l < s->labels.count; l++)
        if ((s->labels[l].kinds & LABEL_BLOCK) && !matched[l])
            fail_with_message("Unable to open file %s", name_shown(heat.library_path).c_str());
}

// The heat problem's activity on the model, as its solver and its derivative
// calculator see it: blocks with a heat material, the edges beside them, the
// vertices at those edges; interface edges and multi-sector vertices carry
// more than one derivative record.
struct heat_layout {
    std::vector<uint8_t> block_active, edge_active, edge_interface, vertex_active;
    std::vector<int32_t> vertex_records;  // derivative records of each active vertex
};

heat_layout heat_layout_of(const solver_state *s) {
    heat_layout h;
    const uint32_t nb = s->blocks.count, ne = s->edges.count, nv = s->vertices.count;
    h.block_active.assign(nb, 0);
    for (uint32_t b = 0; b < nb; b++) {
        const int32_t l = s->blocks[b].label;
        h.block_active[b] = l >= 0 && link.label_heat[size_t(l)];
    }
    auto active = [&](int32_t b) { return b >= 0 && h.block_active[size_t(b)]; };
    h.edge_active.assign(ne, 0);
    h.edge_interface.assign(ne, 0);
    for (uint32_t e = 0; e < ne; e++) {
        const model_edge &edge = s->edges[e];
        const int32_t b0 = edge.sides[0].block, b1 = edge.sides[1].block;
        h.edge_active[e] = active(b0) || active(b1);
        h.edge_interface[e] = active(b0) && active(b1) &&
                              (edge.label >= 0 || s->blocks[b0].label != s->blocks[b1].label);
    }
    h.vertex_active.assign(nv, 0);
    h.vertex_records.assign(nv, 0);
    for (uint32_t v = 0; v < nv; v++) {
        const int32_t first = s->vertices[v].first_side;
        if (first < 0) continue;
        int n = 0, g = 0;
        bool any = false;
        int32_t side = first;
        uint32_t steps = 0;
        do {
            const model_side &use = s->edges[side_edge(side)].sides[side_number(side)];
            any = any || h.edge_active[size_t(side_edge(side))];
            if (h.edge_interface[size_t(side_edge(side))])
                n++;
            else if (!active(use.block))
                g = 1;
            side = use.next;
        } while (side != first && ++steps <= 2 * ne);
        h.vertex_active[v] = any;
        h.vertex_records[v] = n + g >= 2 ? n + g : 1;
    }
    return h;
}

[[noreturn]] void layout_mismatch() {
    fail_with_message("The results file %s does not match the model",
                      name_shown(link.results_path).c_str());
}

// Reads the temperatures from the results stream after its header; bytes is
// the body's length.
void read_temperatures(const solver_state *s, xfile &f, int64_t bytes) {
    const heat_layout h = heat_layout_of(s);
    const uint32_t nb = s->blocks.count, ne = s->edges.count, nv = s->vertices.count;
    auto count_of = [](uint16_t n) -> int64_t { return n == MODEL_COUNT_NONE ? 0 : n; };
    int64_t nodes = 0, rewritten = 0;
    for (uint32_t v = 0; v < nv; v++)
        if (h.vertex_active[v]) {
            nodes++;
            rewritten += 4 + 8 * int64_t(h.vertex_records[v]);
        }
    for (uint32_t e = 0; e < ne; e++)
        if (h.edge_active[e]) {
            const int64_t n = count_of(s->edges[e].node_count);
            nodes += n;
            rewritten += n * (h.edge_interface[e] ? 20 : 12);
        }
    for (uint32_t b = 0; b < nb; b++)
        if (h.block_active[b]) {
            const int64_t n = count_of(s->blocks[b].interior_nodes);
            nodes += n;
            rewritten += 12 * n;
        }
    bool plain;
    if (bytes == 4 * nodes)
        plain = true;
    else if (bytes == rewritten)
        plain = false;
    else
        layout_mismatch();

    auto value = [&](int records) -> float {
        // Classified by its bits: a signalling NaN traps when compared.
        const float t = xfread_f32_within(f, FLOAT_BOUND_NODE_VALUE);
        if (!plain && records > 0) xfseek(f, 8 * int64_t(records), 1);
        return t;
    };
    link.vertex_t.assign(nv, 0.0f);
    for (uint32_t v = 0; v < nv; v++)
        if (h.vertex_active[v]) link.vertex_t[v] = value(h.vertex_records[v]);
    link.edge_first.assign(ne, -1);
    link.edge_t.clear();
    for (uint32_t e = 0; e < ne; e++) {
        if (!h.edge_active[e]) continue;
        link.edge_first[e] = int32_t(link.edge_t.size());
        for (int64_t k = 0; k < count_of(s->edges[e].node_count); k++)
            link.edge_t.push_back(value(h.edge_interface[e] ? 2 : 1));
    }
    link.block_first.assign(nb, -1);
    link.block_t.clear();
    for (uint32_t b = 0; b < nb; b++) {
        if (!h.block_active[b]) continue;
        link.block_first[b] = int32_t(link.block_t.size());
        for (int64_t k = 0; k < count_of(s->blocks[b].interior_nodes); k++)
            link.block_t.push_back(value(1));
    }
}

void read_linked_results(const solver_state *s) {
    xfile f = solver_open_file(link.results_path);
    if (!f) fail_with_message("Unable to open file %s", name_shown(link.results_path).c_str());
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[RESULTS_HEADER_BYTES];
                xfread(h, 1, sizeof h, f);
                if (std::memcmp(h, "KR", 2) != 0 || std::memcmp(h + 2, " 3", 2) != 0 ||
                    std::memcmp(h + 2, " 300", 4) > 0)
                    raise_error_code(ERR_INVALID_DATA);
                xfseek(f, 0, 2);
                const int64_t bytes = xftell(f) - RESULTS_HEADER_BYTES;
                xfseek(f, RESULTS_HEADER_BYTES, 0);
                read_temperatures(s, f, bytes);
            });
            xfclose(f);
        },
        [&](int code) {
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                fail_with_message("Data file %s has invalid format",
                                  name_shown(link.results_path).c_str());
            if (code == ERR_IO)
                fail_with_message("IO error while reading file %s",
                                  name_shown(link.results_path).c_str());
            raise_error_code(code);
        });
}

}  // namespace

thermal_link *thermal_link_current() {
    return &link;
}

bool record_has_heat_material(xfile &f, int32_t bytes) {
    bool found = false;
    read_data_chunks(f, bytes, [&](int tag, int32_t) -> int32_t {
        if (tag == 0) found = true;
        return 0;
    });
    return found;
}

void load_thermal_link(solver_state *s) {
    link = thermal_link{};
    const char *value = ini_get(INI_KARVO_SECTION, "Thermal");
    if (!value || !*value) return;
    link.linked = true;

    solver_state heat;
    const std::string named = merge_path(value, s->problem.descriptor_path, "p");
    read_problem_descriptor(&heat, named.c_str());
    link.descriptor_path = heat.problem.descriptor_path;
    if (heat.problem.type != PROBLEM_HEAT)
        fail_with_message("The thermal problem %s is not a heat transfer problem",
                          name_shown(link.descriptor_path).c_str());
    if (!same_file(heat.problem.model_path, s->problem.model_path))
        fail_with_message("The thermal problem %s uses another model",
                          name_shown(link.descriptor_path).c_str());
    const path_pieces pieces = split_path(link.descriptor_path);
    link.results_path = pieces.directory + pieces.name + ".res";

    link.label_heat.assign(s->labels.count, 0);
    std::vector<uint8_t> matched(s->labels.count, 0);
    read_heat_data(s, heat.problem, matched);
    stress_data *d = stress_data_current();
    for (uint32_t l = 0; l < s->labels.count; l++) {
        const int32_t index = s->labels[l].block_data;
        if (!(s->labels[l].kinds & LABEL_BLOCK) || index < 0) continue;
        uint8_t &flags = d->blocks[index].flags;
        flags = static_cast<uint8_t>(link.label_heat[l] ? flags | SBD_HEAT : flags & ~SBD_HEAT);
        // A block outside the heat problem gets no thermal load.
        if (!link.label_heat[l]) flags &= static_cast<uint8_t>(~SBD_EXPANSION);
    }
    read_linked_results(s);
}

float thermal_vertex_t(const thermal_link *t, int32_t v) {
    return t->linked && size_t(v) < t->vertex_t.size() ? t->vertex_t[size_t(v)] : 0.0f;
}
float thermal_edge_t(const thermal_link *t, int32_t e, int32_t node) {
    if (!t->linked || size_t(e) >= t->edge_first.size() || t->edge_first[size_t(e)] < 0)
        return 0.0f;
    return t->edge_t[size_t(t->edge_first[size_t(e)] + node)];
}
float thermal_block_t(const thermal_link *t, int32_t b, int32_t interior) {
    if (!t->linked || size_t(b) >= t->block_first.size() || t->block_first[size_t(b)] < 0)
        return 0.0f;
    return t->block_t[size_t(t->block_first[size_t(b)] + interior)];
}
