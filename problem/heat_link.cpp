// The thermal link's reading (see heat_link.h).
#include "problem/heat_link.h"

#include <cstring>
#include <filesystem>

#include "lib/error.h"
#include "lib/float_bits.h"

namespace {

constexpr int DATA_HEADER_BYTES = 34;
constexpr int DATA_BLOCK_COUNT = 14;  // int16 count, then the int32 section offset
constexpr int LABEL_NAME_BYTES = 16;
constexpr int RESULTS_HEADER_BYTES = 44;

// The heat problem's activity on the model, as its solver and its derivative
// calculator see it, and the derivative records of each active vertex.
struct heat_layout {
    // One entry for each block, edge or vertex, in the model's order. An interface edge is always
    // an active one too.
    std::vector<uint8_t> block_active, edge_active, edge_interface, vertex_active;
    std::vector<int32_t> vertex_records;
};

// Activity is derived in steps: labels decide blocks, blocks decide edges, and edges decide
// vertices. A block whose label is negative or beyond label_heat is inactive.
heat_layout layout_of(const heat_link_model &m, const std::vector<uint8_t> &label_heat) {
    heat_layout h;
    const size_t nb = m.block_label.size(), ne = m.edges.size(), nv = m.vertex_ring.size();
    h.block_active.assign(nb, 0);
    for (size_t b = 0; b < nb; b++) {
        const int32_t l = m.block_label[b];
        h.block_active[b] = l >= 0 && size_t(l) < label_heat.size() && label_heat[size_t(l)];
    }
    // A block index out of range, such as a negative one, counts as inactive, so edges with a
    // block on one side only need no special case.
    auto active = [&](int32_t b) { return b >= 0 && size_t(b) < nb && h.block_active[size_t(b)]; };
    auto label = [&](int32_t b) {
        return b >= 0 && size_t(b) < nb ? m.block_label[size_t(b)] : -1;
    };
    h.edge_active.assign(ne, 0);
    h.edge_interface.assign(ne, 0);
    for (size_t e = 0; e < ne; e++) {
        const heat_link_edge &edge = m.edges[e];
        const int32_t b0 = edge.block[0], b1 = edge.block[1];
        // One active side makes an edge active; an interface needs both, and either a label of its
        // own or different block labels. Two active blocks with labels 3 and 5 make an interface;
        // with 3 and 3 the edge must have a label.
        h.edge_active[e] = active(b0) || active(b1);
        h.edge_interface[e] =
            active(b0) && active(b1) && (edge.label >= 0 || label(b0) != label(b1));
    }
    h.vertex_active.assign(nv, 0);
    h.vertex_records.assign(nv, 0);
    for (size_t v = 0; v < nv; v++) {
        // Interface edges at it, plus one when a use borders a block outside
        // the heat problem: two or more make it a multi-sector vertex.
        int n = 0, g = 0;
        bool any = false;
        for (const heat_link_use &use : m.vertex_ring[v]) {
            if (use.edge < 0 || size_t(use.edge) >= ne) continue;
            any = any || h.edge_active[size_t(use.edge)];
            if (h.edge_interface[size_t(use.edge)])
                n++;
            else if (!active(use.block))
                g = 1;
        }
        h.vertex_active[v] = any;
        // Two interface edges and one or more uses bordering inactive blocks give 2 + 1 = 3
        // records. A single interface edge among active blocks gives 1, the minimum.
        h.vertex_records[v] = n + g >= 2 ? n + g : 1;
    }
    return h;
}

// Negative counts become 0, so that the size sums and the reading loops agree.
int64_t nodes_of(int32_t n) {
    return n > 0 ? n : 0;
}

}  // namespace

// Asking the file system recognises one file under two spellings or through a link. When it cannot
// answer, as when neither file exists, the texts are compared.
bool heat_link_same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return ec ? a == b : same;
}

// Walks the records that follow a label's name; bytes must be exactly their length. It goes on
// after a match, because the caller needs the stream at the end of this label to read the next
// one.
bool heat_link_record_has_heat_material(xfile &f, int32_t bytes) {
    bool found = false;
    while (bytes > 0) {
        if (bytes < 4) raise_error_code(ERR_INVALID_DATA);
        const int32_t size = xfread_u16(f);
        const uint16_t tag = xfread_u16(f);
        // The size counts the tag but not its own two bytes: a record of size 18 takes 20.
        if (size < 2 || size + 2 > bytes) raise_error_code(ERR_INVALID_DATA);
        bytes -= size + 2;
        // Only the low byte of the tag decides, so 0x0100 matches as well as 0.
        if ((tag & 0xFF) == 0) found = true;
        if (size > 2) xfseek(f, size - 2, 1);
    }
    return found;
}

void heat_link_read_labels(xfile &f, const heat_link_model &m, std::vector<uint8_t> &matched,
                           std::vector<uint8_t> &label_heat) {
    const size_t labels = m.block_label_name.size();
    // Growing the vectors keeps the entries they already have, so calls for several files
    // accumulate in them, and a label matched in an earlier file keeps its answer.
    matched.resize(labels, 0);
    label_heat.resize(labels, 0);
    uint8_t h[DATA_HEADER_BYTES];
    xfread(h, 1, sizeof h, f);
    // The test for " 3" is needed besides the upper limit, because " 200" sorts below " 300" and
    // would pass that alone.
    if (std::memcmp(h, "KD", 2) != 0 || std::memcmp(h + 2, " 3", 2) != 0 ||
        std::memcmp(h + 2, " 300", 4) > 0)
        raise_error_code(ERR_INVALID_DATA);
    const uint16_t count = stream_get_u16(h + DATA_BLOCK_COUNT);
    const uint32_t offset = stream_get_u32(h + DATA_BLOCK_COUNT + 2);
    // With no labels the offset is not used and may hold anything.
    if (count > 0) xfseek(f, offset, 0);
    for (uint16_t i = 0; i < count; i++) {
        int32_t length = xfread_u16(f);
        char name[LABEL_NAME_BYTES + 1];
        xfread(name, 1, LABEL_NAME_BYTES, f);
        // A name that fills all 16 bytes has no NUL of its own in the file.
        name[LABEL_NAME_BYTES] = '\0';
        // The length includes the name, so 36 leaves 20 bytes of records.
        if (length < LABEL_NAME_BYTES) raise_error_code(ERR_INVALID_DATA);
        length -= LABEL_NAME_BYTES;
        // The first block label of that name, byte for byte.
        size_t match = labels;
        for (size_t l = 0; l < labels && match == labels; l++)
            if (m.block_label_name[l] && std::strcmp(m.block_label_name[l], name) == 0) match = l;
        // The first entry for a label decides. Repeated and unknown ones are skipped by their
        // length, which keeps the stream on the next entry.
        if (match < labels && !matched[match]) {
            matched[match] = 1;
            label_heat[match] = heat_link_record_has_heat_material(f, length);
        } else {
            xfseek(f, length, 1);
        }
    }
}

bool heat_link_read_temperatures(xfile &f, int64_t body_bytes, const heat_link_model &m,
                                 const std::vector<uint8_t> &label_heat,
                                 heat_link_temperatures &out) {
    const heat_layout h = layout_of(m, label_heat);
    const size_t nb = m.block_label.size(), ne = m.edges.size(), nv = m.vertex_ring.size();
    // The body is measured for two layouts: 4 bytes a node, or each temperature followed by 8
    // bytes for each derivative record. Two vertices with 1 record, an ordinary edge of 3 nodes
    // and a block with 4 interior nodes make 9 nodes: 36 bytes plain, 9 * 12 = 108 with
    // derivatives.
    int64_t nodes = 0, rewritten = 0;
    for (size_t v = 0; v < nv; v++)
        if (h.vertex_active[v]) {
            nodes++;
            rewritten += 4 + 8 * int64_t(h.vertex_records[v]);
        }
    for (size_t e = 0; e < ne; e++)
        if (h.edge_active[e]) {
            const int64_t n = nodes_of(m.edges[e].nodes);
            nodes += n;
            rewritten += n * (h.edge_interface[e] ? 20 : 12);
        }
    for (size_t b = 0; b < nb; b++)
        if (h.block_active[b]) {
            const int64_t n = nodes_of(m.block_interior[b]);
            nodes += n;
            rewritten += 12 * n;
        }
    // The size alone tells the layouts apart. If neither fits, the body does not belong to this
    // model and activity; nothing is read and out stays as it was.
    bool plain;
    if (body_bytes == 4 * nodes)
        plain = true;
    else if (body_bytes == rewritten)
        plain = false;
    else
        return false;

    // Reads one temperature and steps over its derivatives, if the layout has them. The calls must
    // follow the file's order, vertices, then edges, then block interiors, and pass the record
    // counts used in the sums above.
    auto value = [&](int records) -> float {
        const float t = xfread_f32_within(f, FLOAT_BOUND_NODE_VALUE);
        if (!plain && records > 0) xfseek(f, 8 * int64_t(records), 1);
        return t;
    };
    heat_link_temperatures t;
    t.vertex_t.assign(nv, 0.0f);
    for (size_t v = 0; v < nv; v++)
        if (h.vertex_active[v]) t.vertex_t[v] = value(h.vertex_records[v]);
    // -1 marks an inactive edge; an active one gets the index of its first node in edge_t, even if
    // it has none.
    t.edge_first.assign(ne, -1);
    for (size_t e = 0; e < ne; e++) {
        if (!h.edge_active[e]) continue;
        t.edge_first[e] = int32_t(t.edge_t.size());
        for (int64_t k = 0; k < nodes_of(m.edges[e].nodes); k++)
            t.edge_t.push_back(value(h.edge_interface[e] ? 2 : 1));
    }
    t.block_first.assign(nb, -1);
    for (size_t b = 0; b < nb; b++) {
        if (!h.block_active[b]) continue;
        t.block_first[b] = int32_t(t.block_t.size());
        for (int64_t k = 0; k < nodes_of(m.block_interior[b]); k++) t.block_t.push_back(value(1));
    }
    // Assigned only after the whole body was read, so a read error leaves the caller's old
    // temperatures.
    out = std::move(t);
    return true;
}

bool heat_link_read_results(xfile &f, const heat_link_model &m,
                            const std::vector<uint8_t> &label_heat, heat_link_temperatures &out) {
    uint8_t h[RESULTS_HEADER_BYTES];
    xfread(h, 1, sizeof h, f);
    if (std::memcmp(h, "KR", 2) != 0 || std::memcmp(h + 2, " 3", 2) != 0 ||
        std::memcmp(h + 2, " 300", 4) > 0)
        raise_error_code(ERR_INVALID_DATA);
    // All that follows the header is the body, and its size selects the layout.
    const int64_t body = xfsize(f) - RESULTS_HEADER_BYTES;
    xfseek(f, RESULTS_HEADER_BYTES, 0);
    return heat_link_read_temperatures(f, body, m, label_heat, out);
}

// Inactive vertices hold 0 as well, so a result of 0 does not show whether the vertex belongs to
// the heat problem.
float heat_link_vertex_t(const heat_link_temperatures &t, int32_t v) {
    return v >= 0 && size_t(v) < t.vertex_t.size() ? t.vertex_t[size_t(v)] : 0.0f;
}

// k counts from the edge's first node: with edge_first 3, k = 1 reads edge_t[4]. The end test is
// against the list of all edges, so k must be below this edge's own node count.
float heat_link_edge_t(const heat_link_temperatures &t, int32_t e, int32_t k) {
    if (e < 0 || size_t(e) >= t.edge_first.size() || t.edge_first[size_t(e)] < 0 || k < 0)
        return 0.0f;
    const size_t i = size_t(t.edge_first[size_t(e)]) + size_t(k);
    return i < t.edge_t.size() ? t.edge_t[i] : 0.0f;
}

// Works like heat_link_edge_t, with i counting the block's interior nodes; an inactive block gives
// 0.
float heat_link_block_t(const heat_link_temperatures &t, int32_t b, int32_t i) {
    if (b < 0 || size_t(b) >= t.block_first.size() || t.block_first[size_t(b)] < 0 || i < 0)
        return 0.0f;
    const size_t j = size_t(t.block_first[size_t(b)]) + size_t(i);
    return j < t.block_t.size() ? t.block_t[j] : 0.0f;
}
