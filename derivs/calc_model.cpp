/*
 * Turns the solvers' model into the calculators' own vertex, edge and block records and decides
 * which of them carry results. read_model fills the records with everything marked active, then
 * set_activity_flags resolves the block labels from the data files and derives the real flags,
 * from blocks to edges to vertices. clear_inactive_edge_flags relies on those edge flags, so it
 * comes after. The sector functions and calc_model_check read the finished flags through side
 * references, two per edge, that link the uses into vertex rings and block contours.
 */
#include "derivs/calc_model.h"

#include <cstdio>
#include <cstring>

#include "lib/error.h"
#include "lib/name_text.h"
#include "solvers/common/physical_data.h"
#include "solvers/common/solver_frame.h"

// The sign test comes first because a use on the outer side has block -1, which must not index the
// table; such a use counts as inactive.
bool calc_use_block_active(const calc_state *s, int32_t use) {
    const int32_t b = calc_use(s, use).block;
    return b >= 0 && (s->blocks[b].flags & CALC_BLOCK_ACTIVE);
}

// ---------------------------------------------------------------------------
// Reading

void read_model(calc_state *s, xfile &f) {
    solver_state *r = &s->reader;
    // The limits must be in place before the reader runs, since it applies them to the record
    // counts.
    r->limits = s->flavour->limits;
    read_model(r, f);

    s->edges.allocate(r->edges.count);
    for (uint32_t e = 0; e < r->edges.count; e++) {
        const model_edge &from = r->edges[e];
        calc_edge &to = s->edges[e];
        // Active is provisional here and gets recomputed from the blocks. The labelled bit is the
        // one that has to last, because the edge's label index is gone once the solver's tables
        // are released.
        to.flags = CALC_EDGE_ACTIVE | (from.label >= 0 ? CALC_EDGE_LABELLED : 0);
        to.node_count = from.node_count;
        to.store_position = -1;
        for (int k = 0; k < 2; k++) {
            to.uses[k].next = from.sides[k].next;
            to.uses[k].far_vertex = from.sides[k].end_vertex;
            to.uses[k].block = from.sides[k].block;
        }
    }
    s->vertices.allocate(r->vertices.count);
    for (uint32_t v = 0; v < r->vertices.count; v++) {
        const model_vertex &from = r->vertices[v];
        calc_vertex &to = s->vertices[v];
        to.x = from.x;
        to.y = from.y;
        to.first_use = from.first_side;
        to.flags = CALC_VERTEX_ACTIVE;
    }
    s->blocks.allocate(r->blocks.count);
    for (uint32_t b = 0; b < r->blocks.count; b++) {
        const model_block &from = r->blocks[b];
        calc_block &to = s->blocks[b];
        to.flags = CALC_BLOCK_ACTIVE;
        to.first_use = from.first_side;
        to.interior_nodes = from.interior_nodes;
        to.mesh_edges = from.mesh_edges;
        to.boundary_nodes = from.boundary_nodes;
        to.store_position = -1;
        to.label = from.label;
    }
    // The calculator's records hold all it needs of these; the labels stay
    // for the resolution.
    r->vertices.release();
    r->edges.release();
    r->blocks.release();
}

// ---------------------------------------------------------------------------
// Block labels

int has_material_field(xfile &f, uint8_t material_tag, int32_t bytes) {
    // One matching chunk is enough: chunks with other tags never set the word back to 0.
    int word = 0;
    read_data_chunks(f, bytes, [&](int tag, int32_t) {
        if (tag == material_tag) word = 1;
        return 0;
    });
    return word;
}

// Resolves what it can of the block labels from one data file; *next_index
// counts the block data indices given. Never returns on a fatal message.
static void resolve_from_file(calc_state *s, const std::string &path, int32_t *next_index) {
    xfile f = solver_open_file(path);
    // Skipping is harmless by itself: a block label that neither file resolves still stops the run
    // in resolve_block_labels.
    if (!f) return;
    solver_table<label_record> &labels = s->reader.labels;
    // The error is caught here so that the file can be discarded before the message or the
    // re-raise leaves this function.
    int code = catch_error_code([&] {
        stream_eof_is_invalid_data([&] {
            uint8_t h[DATA_HEADER_SIZE];
            xfread(h, 1, sizeof h, f);
            check_data_signature(h);
            const uint32_t count = stream_get_u16(h + DH_BLOCK_COUNT);
            const uint32_t offset = stream_get_u32(h + DH_BLOCK_COUNT + 2);
            const int64_t size = xfsize(f);
            // An offset equal to the file size passes, which suits a file with no block records;
            // with a count above 0 the first read then meets the end of the file.
            if (offset > size) raise_error_code(ERR_INVALID_DATA);
            xfseek(f, offset, 0);
            for (uint32_t i = 0; i < count; i++) {
                int32_t length = xfread_u16(f);
                // The extra zeroed byte keeps the name terminated even when it fills its whole
                // field.
                char name[LABEL_NAME_LENGTH + 1] = {};
                xfread(name, 1, LABEL_NAME_LENGTH, f);
                // The stored length includes the name. A record of exactly LABEL_NAME_LENGTH bytes
                // leaves 0 for chunks and is accepted; one byte less gives -1 and is invalid.
                length -= LABEL_NAME_LENGTH;
                if (length < 0 || xftell(f) + length > size) raise_error_code(ERR_INVALID_DATA);
                const int32_t found = first_unresolved_label(&s->reader, 0, name);
                if (found < 0) {
                    xfseek(f, length, 1);
                    continue;
                }
                // Indices are given only to matches, in the order of the records and not of the
                // labels. If the data file resolves three labels they get 0, 1 and 2, and the
                // library file goes on at 3.
                const int32_t index = (*next_index)++;
                labels[found].block_data = index;
                s->materials[index] =
                    static_cast<uint8_t>(has_material_field(f, s->flavour->material_tag, length));
            }
        });
        xfclose(f);
    });
    if (code == NO_ERROR_RAISED) return;
    xfdiscard(f);
    if (code == ERR_INVALID_DATA)
        fail_with_message("%s: invalid file format", name_shown(path).c_str());
    raise_error_code(code);
}

void resolve_block_labels(calc_state *s) {
    solver_table<label_record> &labels = s->reader.labels;
    uint32_t block_labels = 0;
    for (uint32_t l = 0; l < labels.count; l++)
        if (labels[l].kinds & LABEL_BLOCK) block_labels++;
    // One entry per block label is enough, as each resolved label takes one index.
    s->materials.allocate(block_labels);
    int32_t next_index = 0;
    resolve_from_file(s, s->reader.problem.data_path, &next_index);
    resolve_from_file(s, s->reader.problem.library_path, &next_index);
    for (uint32_t l = 0; l < labels.count; l++)
        if ((labels[l].kinds & LABEL_BLOCK) && labels[l].block_data < 0)
            fail_with_message("Unresolved %s label: %s", "block", labels[l].name);
}

// ---------------------------------------------------------------------------
// Activity

int vertex_is_present(calc_state *s, int32_t v) {
    calc_vertex &vertex = s->vertices[v];
    const int32_t first = vertex.first_use;
    if (first < 0) return 0;
    int32_t use = first;
    do {
        if (s->edges[side_edge(use)].flags & CALC_EDGE_ACTIVE) {
            // Moves the ring's entry point to an active edge. With uses 4, 9, 12 in the ring
            // (edges 2, 4, 6) and edge 2 inactive but edge 4 active, first_use goes from 4 to 9.
            // Without an active edge it stays as it was.
            vertex.first_use = use;
            return 1;
        }
        use = calc_use(s, use).next;
    } while (use != first);
    return 0;
}

// Counts interface uses in n, while g stays 1 however many inactive wedges there are. One
// interface plus an inactive wedge gives 2 and has sectors; two inactive wedges without an
// interface give 1 and have none. As g is at most 1, a positive answer implies an interface use,
// which the sector walk needs as its start. The interface flags must be set already.
int vertex_has_sectors(const calc_state *s, int32_t v) {
    const int32_t first = s->vertices[v].first_use;
    if (first < 0) return 0;
    int n = 0, g = 0;
    int32_t use = first;
    do {
        if (calc_use_is_interface(s, use))
            n++;
        else if (!calc_use_block_active(s, use))
            g = 1;
        use = calc_use(s, use).next;
    } while (use != first);
    return n + g >= 2;
}

// Runs once per model, because it overwrites each block's label index with a block data index and
// a second run would look that up as a label. The three loops depend on their order, each using
// the flags set by the one before.
void set_activity_flags(calc_state *s) {
    resolve_block_labels(s);
    const solver_table<label_record> &labels = s->reader.labels;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        calc_block &block = s->blocks[b];
        block.flags &= static_cast<uint8_t>(~CALC_BLOCK_ACTIVE);
        if (block.label < 0) continue;
        // For example, a block with label 5 whose data got index 2 now holds 2, and materials[2]
        // decides its activity. resolve_block_labels has already stopped the run if a block label
        // had no index.
        block.label = labels[block.label].block_data;
        if (s->materials[block.label]) block.flags |= CALC_BLOCK_ACTIVE;
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        calc_edge &edge = s->edges[e];
        const int32_t b0 = edge.uses[0].block, b1 = edge.uses[1].block;
        const bool active0 = b0 >= 0 && (s->blocks[b0].flags & CALC_BLOCK_ACTIVE);
        const bool active1 = b1 >= 0 && (s->blocks[b1].flags & CALC_BLOCK_ACTIVE);
        // The labelled bit is left alone because the interface test below needs it.
        edge.flags &= static_cast<uint8_t>(~(CALC_EDGE_ACTIVE | CALC_EDGE_INTERFACE));
        if (active0 || active1) edge.flags |= CALC_EDGE_ACTIVE;
        // Both blocks being active also guarantees that b0 and b1 are not -1. Blocks of equal data
        // make an interface only along a labelled edge.
        if (active0 && active1 &&
            ((edge.flags & CALC_EDGE_LABELLED) || s->blocks[b0].label != s->blocks[b1].label))
            edge.flags |= CALC_EDGE_INTERFACE;
    }
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        calc_vertex &vertex = s->vertices[v];
        vertex.flags = 0;
        // Called for its side effect too, as it may move first_use, from which the sector walk
        // later starts.
        if (vertex_is_present(s, static_cast<int32_t>(v))) {
            vertex.flags |= CALC_VERTEX_ACTIVE;
            if (vertex_has_sectors(s, static_cast<int32_t>(v))) vertex.flags |= CALC_VERTEX_SECTORS;
        }
    }
}

void clear_inactive_edge_flags(calc_state *s) {
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (!(s->edges[e].flags & CALC_EDGE_ACTIVE))
            s->edges[e].flags &= static_cast<uint8_t>(~CALC_EDGE_LABELLED);
}

// ---------------------------------------------------------------------------
// Checker

int calc_model_check(const calc_state *s) {
    int faults = 0;
    auto fault = [&](const char *what, uint32_t index) {
        std::fprintf(stderr, "calculator model check: %s %u\n", what, index);
        faults++;
    };
    // Side references run from 0 to uses - 1, so 3 edges allow 0 to 5.
    const uint32_t uses = 2 * s->edges.count;
    auto valid = [&](int32_t use) { return use >= 0 && static_cast<uint32_t>(use) < uses; };
    for (uint32_t v = 0; v < s->vertices.count; v++) {
        const calc_vertex &vertex = s->vertices[v];
        if (vertex.first_use < 0) {
            if (vertex.flags) fault("isolated vertex with flags", v);
            continue;
        }
        int32_t use = vertex.first_use;
        // The step count ends a walk caught in a loop that misses its first use: with 6 uses the
        // body runs at most 7 times, more than any proper ring needs.
        uint32_t steps = 0;
        bool any_active = false;
        do {
            if (!valid(use)) break;
            if (calc_use_start_vertex(s, use) != static_cast<int32_t>(v))
                fault("ring use not leaving its vertex", v);
            any_active = any_active || (s->edges[side_edge(use)].flags & CALC_EDGE_ACTIVE);
            use = calc_use(s, use).next;
        } while (use != vertex.first_use && ++steps <= uses);
        // The flag checks below need any_active from a complete walk, so a broken ring is reported
        // and skipped.
        if (use != vertex.first_use) {
            fault("vertex ring not closed", v);
            continue;
        }
        if (bool(vertex.flags & CALC_VERTEX_ACTIVE) != any_active)
            fault("vertex activity not that of its edges", v);
        if ((vertex.flags & CALC_VERTEX_ACTIVE) &&
            !(s->edges[side_edge(vertex.first_use)].flags & CALC_EDGE_ACTIVE))
            fault("active vertex not starting at an active edge", v);
        if ((vertex.flags & CALC_VERTEX_ACTIVE) &&
            bool(vertex.flags & CALC_VERTEX_SECTORS) != bool(vertex_has_sectors(s, v)))
            fault("sector flag not the rule's", v);
    }
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const calc_block &block = s->blocks[b];
        if (block.first_use < 0) continue;
        int32_t use = block.first_use;
        uint32_t steps = 0;
        do {
            if (!valid(use)) break;
            if (calc_use(s, use).block != static_cast<int32_t>(b))
                fault("contour use not naming its block", b);
            // The opposite use leaves the far vertex, and the wedge between it and the next use
            // clockwise is on the left of that next use. This step therefore follows the contour
            // with the same block on the left.
            use = calc_use(s, side_opposite(use)).next;
        } while (use != block.first_use && ++steps <= uses);
        if (use != block.first_use) fault("block contour not closed", b);
    }
    for (uint32_t e = 0; e < s->edges.count; e++) {
        const calc_edge &edge = s->edges[e];
        const bool a0 = calc_use_block_active(s, static_cast<int32_t>(2 * e));
        const bool a1 = calc_use_block_active(s, static_cast<int32_t>(2 * e + 1));
        if (bool(edge.flags & CALC_EDGE_ACTIVE) != (a0 || a1))
            fault("edge activity not that of its blocks", e);
        // Checked one way only: an unlabelled edge between two active blocks of the same data is
        // rightly no interface.
        if ((edge.flags & CALC_EDGE_INTERFACE) && !(a0 && a1))
            fault("interface edge without two active blocks", e);
        // Holds only once clear_inactive_edge_flags has run after the activity flags were set.
        if (!(edge.flags & CALC_EDGE_ACTIVE) && (edge.flags & CALC_EDGE_LABELLED))
            fault("inactive edge keeping its label", e);
    }
    return faults;
}

// ---------------------------------------------------------------------------
// Sectors

int calc_vertex_record_uses(const calc_state *s, int32_t v, int32_t *uses, int capacity) {
    // An inactive vertex takes this path as well and reports one use, so activity has to be tested
    // separately.
    if (!(s->vertices[v].flags & CALC_VERTEX_SECTORS)) {
        if (capacity > 0) uses[0] = s->vertices[v].first_use;
        return 1;
    }
    int n = 0;
    calc_vertex_sectors(s, v, [&](int32_t, int32_t end) {
        // Counting goes on past the capacity, so a result above it tells the caller that the list
        // was cut: 4 sectors with room for 2 store two ends and return 4.
        if (n < capacity) uses[n] = end;
        n++;
    });
    return n;
}

int calc_vertex_record_count(const calc_state *s, int32_t v) {
    if (!(s->vertices[v].flags & CALC_VERTEX_SECTORS)) return 1;
    // The walk itself returns the number of sectors, so the callback has nothing to do.
    return calc_vertex_sectors(s, v, [](int32_t, int32_t) {});
}
