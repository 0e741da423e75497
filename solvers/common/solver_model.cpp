#include "solvers/common/solver_model.h"

#include <cstdio>
#include <cstring>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "solvers/common/solver_frame.h"

// Offsets of the model file's header and the sizes of its records.
enum : int {
    MODEL_HEADER_SIZE = 64,
    MH_EDGES = 12,
    MH_VERTICES = 14,
    MH_BLOCKS = 16,
    MH_LABELS = 18,
    MH_LABEL_OFFSET = 20,
    MH_EXTRA_BYTES = 62,
    MODEL_EDGE_SIZE = 22,
    MODEL_VERTEX_SIZE = 18,
    MODEL_BLOCK_SIZE = 14,
    MODEL_LABEL_SIZE = 18,
};

// Offsets inside the records.
enum : int {
    ME_RADIUS = 2, ME_NODES = 14, ME_LABEL = 16, ME_NEXT0 = 18, ME_NEXT1 = 20,
    MV_X = 2, MV_Y = 6, MV_RING = 10, MV_LABEL = 16,
    MB_FLAGS = 0, MB_INTERIOR = 2, MB_MESH_EDGES = 4, MB_BOUNDARY = 6, MB_START = 10, MB_LABEL = 12,
};

constexpr uint16_t MODEL_BLOCK_FILE_MESHED = 0x04;    // the block's mesh is in the mesh section
constexpr uint16_t MODEL_BLOCK_FILE_ISOLATED = 0x08;  // the start is an isolated vertex

xfile solver_open_file(const std::string &path) {
    // An empty name completed with its folder names no file at all.
    if (path.empty() || path.back() == '/') return xfile();
    xfile f = xftry_open(path.c_str(), "rb");
    // A folder, a FIFO or a device in place of an input is named as such
    // (the stream module never waits on one).
    if (!f && stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR)
        fail_with_message("%s", name_shown(stream_failure_text()).c_str());
    return f;
}

// ---------------------------------------------------------------------------
// The problem descriptor

// A descriptor's file name: a relative name lies in or below the descriptor's
// folder, so it is taken from there; an empty one becomes the bare folder,
// which opens as no file.
static std::string descriptor_complete_name(const char *name, const std::string &folder) {
    if (name[0] == '/') return name;
    return folder + name;
}

void read_problem_descriptor(solver_state *s, const char *name) {
    solver_problem &p = s->problem;
    std::string full;
    if (!path_absolute(name, full)) full = name;
    full = merge_path(full, ".pbm", "e");
    p.descriptor_path = full;

    xfile f = solver_open_file(full);
    if (!f) fail_with_message("Unable to open file %s", name_shown(full).c_str());
    char names[3][DESCRIPTOR_NAME_SIZE];
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                xfread(p.header, 1, DESCRIPTOR_HEADER_SIZE, f);
                if (std::memcmp(p.header, "KP", 2) != 0 || std::memcmp(p.header + 2, " 3", 2) != 0 ||
                    std::memcmp(p.header + 2, " 300", 4) > 0)
                    raise_error_code(ERR_INVALID_DATA);
                for (auto &n : names) {
                    xfread(n, 1, DESCRIPTOR_NAME_SIZE, f);
                    // A name fills at most 63 bytes: the field holds its terminator.
                    if (std::memchr(n, 0, DESCRIPTOR_NAME_SIZE) == nullptr)
                        raise_error_code(ERR_INVALID_DATA);
                }
            });
            xfclose(f);
        },
        [&](int code) {
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                fail_with_message("Problem descriptor file %s has invalid format",
                                  name_shown(full).c_str());
            fail_with_message("IO error while reading file %s", name_shown(full).c_str());
        });

    p.type = stream_get_i16(p.header + 10);
    p.problem_class = stream_get_i16(p.header + 12);
    p.precision = stream_get_i16(p.header + 14);
    p.flags = stream_get_i16(p.header + 16);
    std::string folder = split_path(full).directory;
    p.model_path = descriptor_complete_name(names[0], folder);
    p.data_path = descriptor_complete_name(names[1], folder);
    p.library_path = descriptor_complete_name(names[2], folder);
}

// ---------------------------------------------------------------------------
// The model file

[[noreturn]] static void model_invalid() { raise_error_code(ERR_INVALID_DATA); }

// A side reference read from the file: -1 (0xFFFF) or a side of one of the
// edges.
static int32_t model_side_ref(const uint8_t *p, uint32_t edges) {
    uint16_t r = stream_get_u16(p);
    if (r == 0xFFFF) return -1;
    if (r >= 2 * edges) model_invalid();
    return r;
}

// A label index read from the file: -1 or one of the labels.
static int32_t model_label_ref(const uint8_t *p, uint32_t labels) {
    int16_t r = stream_get_i16(p);
    if (r == -1) return -1;
    if (r < 0 || static_cast<uint32_t>(r) >= labels) model_invalid();
    return r;
}

// Walks the ring of vertex v and makes v the end vertex of the opposite side
// of every side in it. A ring that leaves the edge table, does not come back to
// its first side within as many steps as there are sides, or takes a side that
// another ring holds, is an invalid file.
static void model_walk_vertex_ring(solver_state *s, int32_t v) {
    const int32_t first = s->vertices[v].first_side;
    if (first < 0) return;
    const uint32_t sides = 2 * s->edges.count;
    uint32_t steps = 0;
    int32_t side = first;
    do {
        if (side < 0 || ++steps > sides) model_invalid();
        model_side &opposite = model_side_at(s, side_opposite(side));
        if (opposite.end_vertex != -1) model_invalid();
        opposite.end_vertex = v;
        side = model_side_at(s, side).next;
    } while (side != first);
}

// Walks the contour of block b, making b the block of every side in it, and
// for a meshed block checks its boundary node count against the nodes along
// its edges (the block's first boundary segments are laid along them).
static void model_walk_block_contour(solver_state *s, int32_t b, bool meshed) {
    model_block &block = s->blocks[b];
    const int32_t first = block.first_side;
    if (first < 0) {
        if (meshed) model_invalid();  // a mesh needs a contour to lie in
        return;
    }
    const uint32_t sides = 2 * s->edges.count;
    uint32_t steps = 0;
    uint32_t boundary = 0;
    int32_t side = first;
    do {
        if (side < 0 || ++steps > sides) model_invalid();
        model_side &here = model_side_at(s, side);
        if (here.block != -1) model_invalid();
        here.block = b;
        uint16_t nodes = s->edges[side_edge(side)].node_count;
        if (meshed) {
            if (nodes == MODEL_COUNT_NONE) model_invalid();
            boundary += nodes + 1u;
        }
        side = model_side_at(s, side_opposite(side)).next;
    } while (side != first);
    if (meshed && (boundary != block.boundary_nodes || block.mesh_edges < boundary))
        model_invalid();
}

void read_model(solver_state *s, xfile &f) {
    uint8_t h[MODEL_HEADER_SIZE];
    xfread(h, 1, sizeof h, f);
    if (std::memcmp(h, "KM", 2) != 0 || std::memcmp(h + 2, " 300", 4) > 0) model_invalid();
    const uint32_t ne = stream_get_u16(h + MH_EDGES);
    const uint32_t nv = stream_get_u16(h + MH_VERTICES);
    const uint32_t nb = stream_get_u16(h + MH_BLOCKS);
    const uint32_t nl = stream_get_u16(h + MH_LABELS);
    const uint32_t label_offset = stream_get_u32(h + MH_LABEL_OFFSET);
    const uint32_t extra = stream_get_u16(h + MH_EXTRA_BYTES);

    // The sections must lie in the file before anything is made for them.
    const int64_t file_size = xfsize(f);
    const int64_t records_start = MODEL_HEADER_SIZE + int64_t{extra};
    const int64_t records_end = records_start + int64_t{MODEL_EDGE_SIZE} * ne +
                                int64_t{MODEL_VERTEX_SIZE} * nv + int64_t{MODEL_BLOCK_SIZE} * nb;
    if (records_end > file_size || label_offset < records_end ||
        label_offset + int64_t{MODEL_LABEL_SIZE} * nl > file_size)
        model_invalid();

    // Each table of the original program had to fit in one 64 KB segment,
    // which gives each solver its limits.
    if (nv > s->limits.max_vertices || ne > s->limits.max_edges || nb > s->limits.max_blocks)
        raise_error_code(ERR_OUT_OF_MEMORY);
    s->vertices.allocate(nv);
    s->edges.allocate(ne);
    s->blocks.allocate(nb);
    const bool axis_rules = problem_is_axisymmetric_magnetostatics(s->problem);

    xfseek(f, records_start, 0);
    uint8_t r[MODEL_EDGE_SIZE];
    for (uint32_t e = 0; e < ne; e++) {
        xfread(r, 1, MODEL_EDGE_SIZE, f);
        model_edge &edge = s->edges[e];
        edge.flags = EDGE_PRESENT;
        const float radius = float_get_within(r + ME_RADIUS, FLOAT_BOUND_ARC);
        if (axis_rules && radius == 0.0f) edge.flags |= EDGE_STRAIGHT;
        edge.node_count = stream_get_u16(r + ME_NODES);
        edge.store_position = -1;
        edge.label = model_label_ref(r + ME_LABEL, nl);
        edge.law_data = -1;
        for (int k = 0; k < 2; k++) {
            edge.sides[k].side = static_cast<uint8_t>(k);
            edge.sides[k].next = model_side_ref(r + (k == 0 ? ME_NEXT0 : ME_NEXT1), ne);
            edge.sides[k].end_vertex = -1;
            edge.sides[k].block = -1;
        }
    }

    for (uint32_t v = 0; v < nv; v++) {
        xfread(r, 1, MODEL_VERTEX_SIZE, f);
        model_vertex &vertex = s->vertices[v];
        vertex.flags = VERTEX_PRESENT;
        vertex.x = float_get_within(r + MV_X, FLOAT_BOUND_COORDINATE);
        vertex.y = float_get_within(r + MV_Y, FLOAT_BOUND_COORDINATE);
        vertex.first_side = model_side_ref(r + MV_RING, ne);
        vertex.label = model_label_ref(r + MV_LABEL, nl);
        model_walk_vertex_ring(s, static_cast<int32_t>(v));
    }
    // Every side leaves some vertex: a side no ring holds has no ends.
    for (uint32_t e = 0; e < ne; e++)
        if (s->edges[e].sides[0].end_vertex < 0 || s->edges[e].sides[1].end_vertex < 0)
            model_invalid();

    for (uint32_t b = 0; b < nb; b++) {
        xfread(r, 1, MODEL_BLOCK_SIZE, f);
        model_block &block = s->blocks[b];
        uint16_t file_flags = stream_get_u16(r + MB_FLAGS);
        block.flags = BLOCK_PRESENT;
        block.interior_nodes = stream_get_u16(r + MB_INTERIOR);
        block.mesh_edges = stream_get_u16(r + MB_MESH_EDGES);
        block.boundary_nodes = stream_get_u16(r + MB_BOUNDARY);
        block.first_side = (file_flags & MODEL_BLOCK_FILE_ISOLATED)
                               ? -1
                               : model_side_ref(r + MB_START, ne);
        block.label = model_label_ref(r + MB_LABEL, nl);
        block.store_position = -1;
        block.entry_count = 0;
        model_walk_block_contour(s, static_cast<int32_t>(b),
                                 (file_flags & MODEL_BLOCK_FILE_MESHED) || model_block_has_mesh(block));
    }

    // The mesh section follows the records: the nodes along the edges, then
    // the mesh edges and interior nodes of the blocks. It must end where the
    // labels begin or before, so that reading it never runs into them.
    int64_t mesh_size = 0;
    for (uint32_t e = 0; e < ne; e++)
        if (s->edges[e].node_count != MODEL_COUNT_NONE) mesh_size += 8 * s->edges[e].node_count;
    for (uint32_t b = 0; b < nb; b++)
        if (s->blocks[b].mesh_edges != MODEL_COUNT_NONE)
            mesh_size += 4 * s->blocks[b].mesh_edges + 10 * s->blocks[b].interior_nodes;
    if (records_end + mesh_size > label_offset) model_invalid();

    // The labels lie at the end of the file, after the mesh section; the
    // stream comes back to the mesh section afterwards.
    s->labels.allocate(nl);
    const int64_t mesh_start = xftell(f);
    xfseek(f, label_offset, 0);
    for (uint32_t l = 0; l < nl; l++) {
        xfread(r, 1, MODEL_LABEL_SIZE, f);
        label_record &label = s->labels[l];
        uint16_t kinds = stream_get_u16(r);
        label.kinds = static_cast<uint8_t>(((kinds & 1) ? LABEL_BLOCK : 0) |
                                           ((kinds & 2) ? LABEL_EDGE : 0) |
                                           ((kinds & 4) ? LABEL_VERTEX : 0));
        std::memcpy(label.name, r + 2, LABEL_NAME_LENGTH);
        label.name[LABEL_NAME_LENGTH] = '\0';
        label.vertex_data = label.edge_data = label.block_data = -1;
    }
    // A record that carries a label makes the label one of its kind, whatever
    // the label's own flags say: the label must then be resolved for that
    // kind, and no record refers to a data index that cannot exist.
    for (uint32_t v = 0; v < nv; v++)
        if (s->vertices[v].label >= 0) s->labels[s->vertices[v].label].kinds |= LABEL_VERTEX;
    for (uint32_t e = 0; e < ne; e++)
        if (s->edges[e].label >= 0) s->labels[s->edges[e].label].kinds |= LABEL_EDGE;
    for (uint32_t b = 0; b < nb; b++)
        if (s->blocks[b].label >= 0) s->labels[s->blocks[b].label].kinds |= LABEL_BLOCK;
    xfseek(f, mesh_start, 0);
}

// ---------------------------------------------------------------------------
// Checker

int solver_model_check(solver_state *s) {
    int faults = 0;
    auto fault = [&](const char *what, uint32_t index) {
        std::fprintf(stderr, "model check: %s %u\n", what, index);
        faults++;
    };
    const uint32_t sides = 2 * s->edges.count;
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        int32_t first = s->vertices[v].first_side;
        if (first < 0) continue;
        if (static_cast<uint32_t>(first) >= sides) {
            fault("vertex ring outside the edges", v);
            continue;
        }
        int32_t side = first;
        uint32_t steps = 0;
        do {
            if (side_start_vertex(s, side) != static_cast<int32_t>(v))
                fault("ring side not leaving its vertex", v);
            side = model_side_at(s, side).next;
        } while (side >= 0 && static_cast<uint32_t>(side) < sides && side != first &&
                 ++steps <= sides);
        if (side != first) fault("vertex ring not closed", v);
    }
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        int32_t first = s->blocks[b].first_side;
        if (first < 0) continue;
        int32_t side = first;
        uint32_t steps = 0;
        do {
            if (model_side_at(s, side).block != static_cast<int32_t>(b))
                fault("contour side not naming its block", b);
            side = model_side_at(s, side_opposite(side)).next;
        } while (side >= 0 && static_cast<uint32_t>(side) < sides && side != first &&
                 ++steps <= sides);
        if (side != first) fault("block contour not closed", b);
    }
    for (uint32_t e = 0; e < s->edges.count; e++)
        for (const model_side &sd : s->edges[e].sides)
            if (sd.end_vertex < 0 || static_cast<uint32_t>(sd.end_vertex) >= s->vertices.count)
                fault("side without an end vertex", e);
    return faults;
}
