// The thermal link in STRVIEW (see sv_thermal.h).
#include "strview/sv_thermal.h"

#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/stream.h"
#include "problem/descriptor.h"
#include "problem/heat_link.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "strview/sv_records.h"

namespace {

// The model as the link sees it, from the records read_model filled (block
// materials still hold label indices).
heat_link_model link_model() {
    const show_record &s = show_state;
    heat_link_model m;
    // One entry per label, null where it is no block label, so positions stay equal to label
    // indices.
    m.block_label_name.assign(size_t(s.labels_table.count), nullptr);
    for (int32_t l = 0; l < s.labels_table.count; l++)
        if (s.labels_table[l].flags & VL_BLOCK)
            m.block_label_name[size_t(l)] = s.labels_table[l].name;
    for (int32_t b = 0; b < s.blocks.count; b++) {
        const view_block &blk = s.blocks[b];
        m.block_label.push_back(blk.material);
        // A negative count is passed on as 0.
        m.block_interior.push_back(blk.interior_nodes > 0 ? blk.interior_nodes : 0);
    }
    for (int32_t e = 0; e < s.edges.count; e++) {
        const view_edge &edge = s.edges[e];
        m.edges.push_back(heat_link_edge{{edge.use[0].block, edge.use[1].block},
                                         edge.label,
                                         edge.node_count > 0 ? edge.node_count : 0});
    }
    // Each edge owns two consecutive uses, so u >> 1 is the edge of use u: uses 6 and 7 belong to
    // edge 3.
    const int32_t uses = 2 * s.edges.count;
    m.vertex_ring.resize(size_t(s.vertices.count));
    for (int32_t v = 0; v < s.vertices.count; v++) {
        const int16_t first = s.vertices[v].first_use;
        // A vertex with no valid first use keeps an empty ring.
        if (first < 0 || first >= uses) continue;
        int16_t u = first;
        // The walk normally ends on returning to the first use. The step limit also ends a chain
        // that loops without meeting it again: with 3 edges, at most 7 entries are stored.
        for (int32_t steps = 0; steps <= uses; steps++) {
            const view_edge_use &eu = edge_use(u);
            m.vertex_ring[size_t(v)].push_back(heat_link_use{u >> 1, eu.block});
            u = eu.next;
            if (u == first || u < 0 || u >= uses) break;
        }
    }
    return m;
}

// The heat problem's descriptor, as the postprocessors read descriptors.
problem_descriptor read_linked_descriptor(const std::string &path) {
    problem_descriptor d;
    int result = 0;
    // Cleared first, so that the failure kind tested below can only come from this read.
    stream_clear_failure();
    int code = catch_error_code([&] { result = read_problem_descriptor(path.c_str(), d); });
    // A negative result without a raised code means the file could not be opened.
    if (code == NO_ERROR_RAISED && result < 0)
        report_fatal_message("Unable to open file %s", name_shown(path).c_str());
    // A file that ends too early counts as bad format, not as an IO error, so this test must come
    // before the plain ERR_IO one.
    if (code == ERR_INVALID_DATA ||
        (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE))
        report_fatal_message("Problem descriptor file %s has invalid format",
                             name_shown(path).c_str());
    if (code == ERR_IO)
        report_fatal_message("IO error while reading file %s", name_shown(path).c_str());
    // Codes without a message of their own here go on to the caller.
    if (code != NO_ERROR_RAISED) raise_error_code(code);
    return d;
}

}  // namespace

// Must run once labels, blocks, edges and vertices are filled and while block materials are still
// label indices, because link_model copies them as such. The steps after the fatal reports rely on
// those calls not returning.
void sv_load_thermal_link(const char *setting) {
    strview_record &sv = strview_state;
    // The old link is dropped before anything can fail; a null or empty setting then simply leaves
    // the program unlinked.
    sv.thermal_linked = 0;
    sv.heat_block.clear();
    sv.heat = heat_link_temperatures{};
    if (!setting || !*setting) return;

    const show_record &s = show_state;
    std::string full;
    const std::string named = merge_path(setting, s.descriptor_path, "p");
    // If no absolute path can be formed, the merged name is used as it is.
    if (!path_absolute(named.c_str(), full)) full = named;
    const std::string descriptor = merge_path(full, ".pbm", "e");
    const problem_descriptor d = read_linked_descriptor(descriptor);
    if (d.header.type != PROBLEM_HEAT_STATICS)
        report_fatal_message("The thermal problem %s is not a heat transfer problem",
                             name_shown(descriptor).c_str());
    // Labels and results are matched against the mesh loaded here, so both problems must share one
    // model.
    if (!heat_link_same_file(d.model_name, s.model_path))
        report_fatal_message("The thermal problem %s uses another model",
                             name_shown(descriptor).c_str());

    const heat_link_model m = link_model();
    std::vector<uint8_t> matched, label_heat;
    matched.assign(m.block_label_name.size(), 0);
    label_heat.assign(m.block_label_name.size(), 0);
    // The data file is read before the library, and both passes share the same two arrays. An
    // empty name, a bare directory or a file that does not open is skipped, whereas a missing
    // results file below is fatal.
    for (const std::string &path : {d.data_name, d.library_name}) {
        if (path.empty() || path.back() == '/') continue;
        xfile f = show_open_input(path);
        if (!f) continue;
        heat_link_read_file(f, path, report_fatal_message,
                            [&] { heat_link_read_labels(f, m, matched, label_heat); });
    }

    // The results are looked for beside the descriptor: heat.pbm leads to heat.res in the same
    // directory.
    const path_pieces pieces = split_path(descriptor);
    const std::string results = pieces.directory + pieces.name + ".res";
    xfile f = show_open_input(results);
    if (!f) report_fatal_message("Unable to open file %s", name_shown(results).c_str());
    bool fits = false;
    heat_link_read_file(f, results, report_fatal_message,
                        [&] { fits = heat_link_read_results(f, m, label_heat, sv.heat); });
    if (!fits)
        report_fatal_message("The results file %s does not match the model",
                             name_shown(results).c_str());
    sv.heat_block.assign(size_t(s.blocks.count), 0);
    for (size_t b = 0; b < m.block_label.size(); b++) {
        const int32_t l = m.block_label[b];
        // A block is heat-linked when its label is; a label index of -1 or past the end gives 0.
        sv.heat_block[b] = l >= 0 && size_t(l) < label_heat.size() && label_heat[size_t(l)];
    }
    // Set last, so the flag is 1 only when the temperatures and block marks are complete.
    sv.thermal_linked = 1;
}
