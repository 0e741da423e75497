// The thermal link (see thermal_link.h).
#include "solvers/strfem/thermal_link.h"

#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/settings.h"
#include "lib/stream.h"
#include "solvers/common/solver_frame.h"
#include "solvers/strfem/stress_data.h"

namespace {

thermal_link link;  // the run's link: one per program

// True when the descriptor named a file at path (an empty name is completed
// to the bare folder).
bool file_named(const std::string &path) {
    return !path.empty() && path.back() != '/';
}

// The stress model as the link sees it, from the records the frame read
// (block and edge labels still label indices).
heat_link_model link_model(const solver_state *s) {
    auto count_of = [](uint16_t n) -> int32_t { return n == MODEL_COUNT_NONE ? 0 : n; };
    const uint32_t nb = s->blocks.count, ne = s->edges.count, nv = s->vertices.count;
    heat_link_model m;
    m.block_label_name.assign(s->labels.count, nullptr);
    for (uint32_t l = 0; l < s->labels.count; l++)
        if (s->labels[l].kinds & LABEL_BLOCK) m.block_label_name[l] = s->labels[l].name;
    for (uint32_t b = 0; b < nb; b++) {
        m.block_label.push_back(s->blocks[b].label);
        m.block_interior.push_back(count_of(s->blocks[b].interior_nodes));
    }
    for (uint32_t e = 0; e < ne; e++) {
        const model_edge &edge = s->edges[e];
        m.edges.push_back(heat_link_edge{
            {edge.sides[0].block, edge.sides[1].block}, edge.label, count_of(edge.node_count)});
    }
    m.vertex_ring.resize(nv);
    for (uint32_t v = 0; v < nv; v++) {
        const int32_t first = s->vertices[v].first_side;
        if (first < 0) continue;
        int32_t side = first;
        uint32_t steps = 0;
        do {
            const model_side &use = s->edges[side_edge(side)].sides[side_number(side)];
            m.vertex_ring[v].push_back(heat_link_use{side_edge(side), use.block});
            side = use.next;
        } while (side != first && ++steps <= 2 * ne);
    }
    return m;
}

// Reads the block section of one heat data file into the link's verdicts.
// Returns false, having read nothing, when the file cannot be opened.
bool read_heat_labels(const heat_link_model &m, const std::string &path,
                      std::vector<uint8_t> &matched) {
    xfile f = solver_open_file(path);
    if (!f) return false;
    heat_link_read_file(f, path, fail_with_message,
                        [&] { heat_link_read_labels(f, m, matched, link.label_heat); });
    return true;
}

// Reads the heat problem's data file, then its library file. The heat solver
// resolved every block label of the model from them, so a file it read that
// cannot be read now is named, never skipped into temperatures that do not
// fit: the data file always, a library file the descriptor names when some
// block label is left without a record.
void read_heat_data(const solver_state *s, const heat_link_model &m, const solver_problem &heat,
                    std::vector<uint8_t> &matched) {
    if (!read_heat_labels(m, heat.data_path, matched))
        fail_with_message("Unable to open file %s", name_shown(heat.data_path).c_str());
    if (read_heat_labels(m, heat.library_path, matched) || !file_named(heat.library_path)) return;
    for (uint32_t l = 0; l < s->labels.count; l++)
        if ((s->labels[l].kinds & LABEL_BLOCK) && !matched[l])
            fail_with_message("Unable to open file %s", name_shown(heat.library_path).c_str());
}

// Reads the temperatures from the heat problem's results file, either body
// layout; a file that cannot be opened or read, or that fits neither layout,
// ends the run with its message.
void read_linked_results(const heat_link_model &m) {
    xfile f = solver_open_file(link.results_path);
    if (!f) fail_with_message("Unable to open file %s", name_shown(link.results_path).c_str());
    bool fits = false;
    heat_link_read_file(f, link.results_path, fail_with_message, [&] {
        fits = heat_link_read_results(f, m, link.label_heat, link.temperatures);
    });
    if (!fits)
        fail_with_message("The results file %s does not match the model",
                          name_shown(link.results_path).c_str());
}

}  // namespace

thermal_link *thermal_link_current() {
    return &link;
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
    if (!heat_link_same_file(heat.problem.model_path, s->problem.model_path))
        fail_with_message("The thermal problem %s uses another model",
                          name_shown(link.descriptor_path).c_str());
    const path_pieces pieces = split_path(link.descriptor_path);
    link.results_path = pieces.directory + pieces.name + ".res";

    link.label_heat.assign(s->labels.count, 0);
    std::vector<uint8_t> matched(s->labels.count, 0);
    const heat_link_model m = link_model(s);
    read_heat_data(s, m, heat.problem, matched);
    stress_data *d = stress_data_current();
    for (uint32_t l = 0; l < s->labels.count; l++) {
        const int32_t index = s->labels[l].block_data;
        if (!(s->labels[l].kinds & LABEL_BLOCK) || index < 0) continue;
        uint8_t &flags = d->blocks[index].flags;
        flags = static_cast<uint8_t>(link.label_heat[l] ? flags | SBD_HEAT : flags & ~SBD_HEAT);
        // A block outside the heat problem gets no thermal load.
        if (!link.label_heat[l]) flags &= static_cast<uint8_t>(~SBD_EXPANSION);
    }
    read_linked_results(m);
}

float thermal_vertex_t(const thermal_link *t, int32_t v) {
    return t->linked ? heat_link_vertex_t(t->temperatures, v) : 0.0f;
}
float thermal_edge_t(const thermal_link *t, int32_t e, int32_t node) {
    return t->linked ? heat_link_edge_t(t->temperatures, e, node) : 0.0f;
}
float thermal_block_t(const thermal_link *t, int32_t b, int32_t interior) {
    return t->linked ? heat_link_block_t(t->temperatures, b, interior) : 0.0f;
}
