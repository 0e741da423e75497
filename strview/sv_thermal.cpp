// The thermal link in STRVIEW (see sv_thermal.h).
#include "strview/sv_thermal.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/stream.h"
#include "shell/descriptor.h"
#include "shell/heat_link.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "strview/sv_records.h"

namespace {

constexpr int RESULTS_HEADER_BYTES = 44;

// True when the two paths name one file (or, when either cannot be looked
// up, are the same text).
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return ec ? a == b : same;
}

// The model as the link sees it, from the records read_model filled (block
// materials still hold label indices).
heat_link_model link_model() {
    const show_record &s = show_state;
    heat_link_model m;
    m.block_label_name.assign(size_t(s.labels_table.count), nullptr);
    for (int32_t l = 0; l < s.labels_table.count; l++)
        if (s.labels_table[l].flags & VL_BLOCK)
            m.block_label_name[size_t(l)] = s.labels_table[l].name;
    for (int32_t b = 0; b < s.blocks.count; b++) {
        const view_block &blk = s.blocks[b];
        m.block_label.push_back(blk.material);
        m.block_interior.push_back(blk.interior_nodes > 0 ? blk.interior_nodes : 0);
    }
    for (int32_t e = 0; e < s.edges.count; e++) {
        const view_edge &edge = s.edges[e];
        m.edges.push_back(heat_link_edge{{edge.use[0].block, edge.use[1].block},
                                         edge.label,
                                         edge.node_count > 0 ? edge.node_count : 0});
    }
    const int32_t uses = 2 * s.edges.count;
    m.vertex_ring.resize(size_t(s.vertices.count));
    for (int32_t v = 0; v < s.vertices.count; v++) {
        const int16_t first = s.vertices[v].first_use;
        if (first < 0 || first >= uses) continue;
        int16_t u = first;
        for (int32_t steps = 0; steps <= uses; steps++) {
            const view_edge_use &eu = edge_use(u);
            m.vertex_ring[size_t(v)].push_back(heat_link_use{u >> 1, eu.block});
            u = eu.next;
            if (u == first || u < 0 || u >= uses) break;
        }
    }
    return m;
}

// Runs body on an open linked file; a raise becomes the link's message for
// path ("Data file %s has invalid format" for damage, "IO error while reading
// file %s" for a read error); memory shortage goes through.
template <class Body>
void read_linked_file(xfile &f, const std::string &path, Body &&body) {
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] { body(); });
            xfclose(f);
        },
        [&](int code) {
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                report_fatal_message("Data file %s has invalid format", name_shown(path).c_str());
            if (code == ERR_IO)
                report_fatal_message("IO error while reading file %s", name_shown(path).c_str());
            raise_error_code(code);
        });
}

// The heat problem's descriptor, as the postprocessors read descriptors.
problem_descriptor read_linked_descriptor(const std::string &path) {
    problem_descriptor d;
    int result = 0;
    stream_clear_failure();
    int code = catch_error_code([&] { result = read_problem_descriptor(path.c_str(), d); });
    if (code == NO_ERROR_RAISED && result < 0)
        report_fatal_message("Unable to open file %s", name_shown(path).c_str());
    if (code == ERR_INVALID_DATA ||
        (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE))
        report_fatal_message("Problem descriptor file %s has invalid format",
                             name_shown(path).c_str());
    if (code == ERR_IO)
        report_fatal_message("IO error while reading file %s", name_shown(path).c_str());
    if (code != NO_ERROR_RAISED) raise_error_code(code);
    return d;
}

}  // namespace

void sv_load_thermal_link(const char *setting) {
    strview_record &sv = strview_state;
    sv.thermal_linked = 0;
    sv.heat_block.clear();
    sv.heat = heat_link_temperatures{};
    if (!setting || !*setting) return;

    const show_record &s = show_state;
    std::string full;
    const std::string named = merge_path(setting, s.descriptor_path, "p");
    if (!path_absolute(named.c_str(), full)) full = named;
    const std::string descriptor = merge_path(full, ".pbm", "e");
    const problem_descriptor d = read_linked_descriptor(descriptor);
    if (d.header.type != PROBLEM_HEAT_STATICS)
        report_fatal_message("The thermal problem %s is not a heat transfer problem",
                             name_shown(descriptor).c_str());
    if (!same_file(d.model_name, s.model_path))
        report_fatal_message("The thermal problem %s uses another model",
                             name_shown(descriptor).c_str());

    const heat_link_model m = link_model();
    std::vector<uint8_t> matched, label_heat;
    matched.assign(m.block_label_name.size(), 0);
    label_heat.assign(m.block_label_name.size(), 0);
    for (const std::string &path : {d.data_name, d.library_name}) {
        if (path.empty() || path.back() == '/') continue;
        xfile f = show_open_input(path);
        if (!f) continue;
        read_linked_file(f, path, [&] { heat_link_read_labels(f, m, matched, label_heat); });
    }

    const path_pieces pieces = split_path(descriptor);
    const std::string results = pieces.directory + pieces.name + ".res";
    xfile f = show_open_input(results);
    if (!f) report_fatal_message("Unable to open file %s", name_shown(results).c_str());
    bool fits = false;
    read_linked_file(f, results, [&] {
        uint8_t h[RESULTS_HEADER_BYTES];
        xfread(h, 1, sizeof h, f);
        if (std::memcmp(h, "KR", 2) != 0 || std::memcmp(h + 2, " 3", 2) != 0 ||
            std::memcmp(h + 2, " 300", 4) > 0)
            raise_error_code(ERR_INVALID_DATA);
        const int64_t body = xfsize(f) - RESULTS_HEADER_BYTES;
        xfseek(f, RESULTS_HEADER_BYTES, 0);
        fits = heat_link_read_temperatures(f, body, m, label_heat, sv.heat);
    });
    if (!fits)
        report_fatal_message("The results file %s does not match the model",
                             name_shown(results).c_str());
    sv.heat_block.assign(size_t(s.blocks.count), 0);
    for (size_t b = 0; b < m.block_label.size(); b++) {
        const int32_t l = m.block_label[b];
        sv.heat_block[b] = l >= 0 && size_t(l) < label_heat.size() && label_heat[size_t(l)];
    }
    sv.thermal_linked = 1;
}
