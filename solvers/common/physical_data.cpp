/*
 * Turns the label records of the physical data files into compact tables, then into condition
 * flags on blocks, edges and vertices. read_physical_data counts labels per kind, reserves the
 * tables, reads the data file and then the library file, and ends the program if a label is still
 * unresolved. Each matched record goes to a field reader, which stores its values and sets a flag
 * for each chunk it knows. resolve_label_flags must run after that, because it swaps label indices
 * for data indices; it works from blocks to edges to vertices, as presence passes along that way.
 */
#include "solvers/common/physical_data.h"

#include <cstring>
#include <string>

#include "lib/error.h"
#include "lib/name_text.h"
#include "solvers/common/solver_frame.h"

// Chunk ids of the field solvers.
enum : int {
    TAG_MATERIAL = 0,
    TAG_VOLUME_SOURCE = 20,
    TAG_COERCIVE = 40,
    TAG_LAW = 100,
    TAG_SURFACE_SOURCE = 110,
    TAG_THIRD_KIND = 120,
    TAG_CONST_POTENTIAL = 140,
    TAG_VERTEX_VALUE = 200,
    TAG_POINT_SOURCE = 210,
};

// A finite value beyond its bound that a chunk held, for the refusal's
// message; found false while none was met.
static struct {
    // Shared between read_chunk_floats, which fills it just before raising, and the handler in
    // read_data_file, since the raised code alone cannot carry the value.
    bool found;
    float value, bound;
} refused_value;

// A chunk longer than needed is accepted: with n = 3 and 16 data bytes this returns 12, and
// read_data_chunks skips the remaining 4.
int32_t read_chunk_floats(xfile &f, int32_t length, float *out, int n, float bound) {
    if (length < 4 * n) raise_error_code(ERR_INVALID_DATA);
    for (int i = 0; i < n; i++) {
        const uint32_t bits = xfread_u32(f);
        if (!float_bits_within(bits, bound)) {
            // An infinity or NaN is not recorded, so it ends in the plain "invalid format" message
            // instead of one that quotes a value.
            if (float_bits_finite(bits)) refused_value = {true, float_from_bits(bits), bound};
            raise_error_code(ERR_INVALID_DATA);
        }
        out[i] = float_from_bits(bits);
    }
    return 4 * n;
}

void read_block_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    block_label_data &d = s->block_data[index];
    d.flags = 0;
    // The lambda returns how many bytes it consumed; read_data_chunks uses that to move to the
    // next chunk, so a wrong count would misalign the rest of the record.
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        float v[2];
        switch (tag) {
        case TAG_MATERIAL:
            read_chunk_floats(f, length, v, 2, FLOAT_BOUND_MATERIAL);
            d.material_x = v[0];
            d.material_y = v[1];
            d.flags |= BLOCK_DATA_MATERIAL;
            return 8;
        case TAG_VOLUME_SOURCE:
            read_chunk_floats(f, length, &d.source, 1, FLOAT_BOUND_MATERIAL);
            d.flags |= BLOCK_DATA_SOURCE;
            return 4;
        case TAG_COERCIVE:
            read_chunk_floats(f, length, v, 2, FLOAT_BOUND_MATERIAL);
            d.coercive_x = v[0];
            d.coercive_y = v[1];
            d.flags |= BLOCK_DATA_COERCIVE;
            return 8;
        // Returning 0 for an unknown tag makes read_data_chunks skip the whole chunk.
        default: return 0;
        }
    });
}

void read_edge_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    edge_label_data &d = s->edge_data[index];
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        switch (tag) {
        case TAG_LAW:
            d.flags |= EDGE_DATA_LAW;
            // The three floats land in consecutive coef entries starting at EDGE_U0, so the order
            // of those indices must match the order in the chunk.
            return read_chunk_floats(f, length, &d.coef[EDGE_U0], 3, FLOAT_BOUND_BOUNDARY);
        case TAG_SURFACE_SOURCE:
            d.flags |= EDGE_DATA_SURFACE;
            return read_chunk_floats(f, length, &d.coef[EDGE_SURFACE], 1,
                                     FLOAT_BOUND_BOUNDARY);
        case TAG_THIRD_KIND:
            d.flags |= EDGE_DATA_THIRD_KIND;
            return read_chunk_floats(f, length, &d.coef[EDGE_T0], 3, FLOAT_BOUND_BOUNDARY);
        case TAG_CONST_POTENTIAL:
            // The presence of this chunk is the whole condition; any data it has is skipped.
            d.flags |= EDGE_DATA_CONST;
            return 0;
        default: return 0;
        }
    });
}

void read_vertex_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes) {
    vertex_label_data &d = s->vertex_data[index];
    d.flags = 0;
    read_data_chunks(f, bytes, [&](int tag, int32_t length) -> int32_t {
        switch (tag) {
        case TAG_VERTEX_VALUE:
            d.flags |= VERTEX_DATA_VALUE;
            // A prescribed value and a point source share d.value, and the flag tells which of the
            // two it is.
            return read_chunk_floats(f, length, &d.value, 1, FLOAT_BOUND_BOUNDARY);
        case TAG_POINT_SOURCE:
            d.flags |= VERTEX_DATA_SOURCE;
            return read_chunk_floats(f, length, &d.value, 1, FLOAT_BOUND_BOUNDARY);
        default: return 0;
        }
    });
}

// The counts are upper limits for next_index in read_data_file: a label resolves at most once per
// kind, so the indices handed out stay inside the tables.
static void field_reserve(solver_state *s, const uint32_t counts[3]) {
    s->block_data.allocate(counts[0]);
    s->edge_data.allocate(counts[1]);
    s->vertex_data.allocate(counts[2]);
}

const label_data_readers field_data_readers = {
    field_reserve,
    {read_block_data_fields, read_edge_data_fields, read_vertex_data_fields},
};

// ---------------------------------------------------------------------------
// Matching labels

// The kinds in the order of the data file's sections.
static const uint8_t data_kind_bits[3] = {LABEL_BLOCK, LABEL_EDGE, LABEL_VERTEX};
static const char *const data_kind_names[3] = {"block", "edge", "vertex"};

// Returns a reference so that callers can both test the index for -1 and assign it.
static int32_t &label_data_index(label_record &l, int kind) {
    return kind == 0 ? l.block_data : kind == 1 ? l.edge_data : l.vertex_data;
}

void check_data_signature(const uint8_t header[DATA_HEADER_SIZE]) {
    // The last test compares the four bytes after "KD" as text, so "KD 300" passes and "KD 301"
    // raises.
    if (std::memcmp(header, "KD", 2) != 0 || std::memcmp(header + 2, " 3", 2) != 0 ||
        std::memcmp(header + 2, " 300", 4) > 0)
        raise_error_code(ERR_INVALID_DATA);
}

int32_t first_unresolved_label(solver_state *s, int kind, const char *name) {
    for (uint32_t l = 0; l < s->labels.count; l++) {
        label_record &label = s->labels[l];
        // Skipping resolved labels gives the data file priority over the library: a later record
        // of the same name finds no open label and is passed over, unless another label has that
        // name.
        if ((label.kinds & data_kind_bits[kind]) && label_data_index(label, kind) == -1 &&
            std::strcmp(label.name, name) == 0)
            return static_cast<int32_t>(l);
    }
    return -1;
}

// Reads one data file: every record of each section resolves the first label
// of its kind and name that is still unresolved. The file's problem type is not
// checked. Ends the program on a fatal message.
static void read_data_file(solver_state *s, const std::string &path,
                           const label_data_readers &readers, int32_t next_index[3]) {
    xfile f = solver_open_file(path);
    // A file that does not open is no error here; labels it would have resolved are reported at
    // the end of read_physical_data.
    if (!f) return;
    std::string reading;  // the label whose record is being read
    refused_value.found = false;
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[DATA_HEADER_SIZE];
                xfread(h, 1, sizeof h, f);
                check_data_signature(h);
                const int sections[3] = {DH_BLOCK_COUNT, DH_EDGE_COUNT, DH_VERTEX_COUNT};
                for (int kind = 0; kind < 3; kind++) {
                    // Each section entry is a 16-bit count followed by a 32-bit offset from the
                    // file's start: for blocks, the count at byte 14 and the offset at 16.
                    uint16_t count = stream_get_u16(h + sections[kind]);
                    uint32_t offset = stream_get_u32(h + sections[kind] + 2);
                    if (count == 0) continue;
                    xfseek(f, offset, 0);
                    for (uint16_t i = 0; i < count; i++) {
                        int32_t length = xfread_u16(f);
                        char name[LABEL_NAME_LENGTH + 1];
                        xfread(name, 1, LABEL_NAME_LENGTH, f);
                        name[LABEL_NAME_LENGTH] = '\0';
                        // The record length includes the name, so a smaller one would turn
                        // negative below. With a 16-byte name, a length of 40 leaves 24 bytes of
                        // chunks.
                        if (length < LABEL_NAME_LENGTH) raise_error_code(ERR_INVALID_DATA);
                        length -= LABEL_NAME_LENGTH;
                        // Set before the fields are read, so that the handler can name the label
                        // if a value is refused.
                        reading = name;
                        const int32_t match = first_unresolved_label(s, kind, name);
                        if (match >= 0) {
                            int32_t index = next_index[kind]++;
                            label_data_index(s->labels[match], kind) = index;
                            readers.read_fields[kind](s, f, index, length);
                        } else {
                            // Steps over the chunks from the current position, which leaves the
                            // stream at the next record.
                            xfseek(f, length, 1);
                        }
                    }
                }
            });
            xfclose(f);
        },
        [&](int code) {
            // The file is released first because fail_with_message does not return.
            xfdiscard(f);
            if (code == ERR_IO)
                fail_with_message("IO error while reading file %s", name_shown(path).c_str());
            if (code == ERR_INVALID_DATA && refused_value.found)
                fail_with_message("Data file %s, label %s: value %g out of range (%g at most)",
                                  name_shown(path).c_str(), reading.c_str(),
                                  double(refused_value.value), double(refused_value.bound));
            if (code == ERR_INVALID_DATA)
                fail_with_message("Data file %s has invalid format", name_shown(path).c_str());
            // Other codes, such as a memory shortage, go on to the caller.
            raise_error_code(code);
        });
}

void read_physical_data(solver_state *s, const label_data_readers &readers) {
    uint32_t counts[3] = {0, 0, 0};
    for (uint32_t l = 0; l < s->labels.count; l++) {
        label_record &label = s->labels[l];
        // -1 marks a label as unresolved; first_unresolved_label and the final check both rely on
        // it.
        label.block_data = label.edge_data = label.vertex_data = -1;
        for (int kind = 0; kind < 3; kind++)
            if (label.kinds & data_kind_bits[kind]) counts[kind]++;
    }
    readers.reserve(s, counts);

    // Shared by both files, so library records continue the numbering: after 3 block records from
    // the data file, the next block gets index 3.
    int32_t next_index[3] = {0, 0, 0};
    read_data_file(s, s->problem.data_path, readers, next_index);
    read_data_file(s, s->problem.library_path, readers, next_index);

    for (uint32_t l = 0; l < s->labels.count; l++) {
        label_record &label = s->labels[l];
        for (int kind = 0; kind < 3; kind++)
            if ((label.kinds & data_kind_bits[kind]) && label_data_index(label, kind) == -1)
                fail_with_message("Unresolved %s label: %s", data_kind_names[kind], label.name);
    }
}

// ---------------------------------------------------------------------------
// Flags

int vertex_is_present(solver_state *s, int32_t v) {
    // Walks the ring of sides around the vertex until it returns to the start, so the ring must be
    // closed. The edges' EDGE_PRESENT flags must already be set.
    model_vertex &vertex = s->vertices[v];
    const int32_t first = vertex.first_side;
    if (first < 0) return 0;
    int32_t side = first;
    do {
        if (s->edges[side_edge(side)].flags & EDGE_PRESENT) {
            vertex.first_side = side;
            return 1;
        }
        side = model_side_at(s, side).next;
    } while (side != first);
    return 0;
}

// Sets or clears bits of flags after a condition.
static void flag_set(uint8_t &flags, uint8_t bits, bool on) {
    flags = static_cast<uint8_t>(on ? flags | bits : flags & ~bits);
}

// Run this once per reading of the data: it overwrites each record's label with a data index,
// which a second run would take for a label index.
void resolve_label_flags(solver_state *s) {
    const bool axis_rules = problem_is_axisymmetric_magnetostatics(s->problem);

    for (uint32_t b = 0; b < s->blocks.count; b++) {
        model_block &block = s->blocks[b];
        block.flags &= static_cast<uint8_t>(~0x1F);
        if (block.label < 0) continue;
        const label_record &label = s->labels[block.label];
        block.label = label.block_data;
        // The low five bits are copied unchanged, so the block flags and the data record's flags
        // must keep the same bit positions.
        block.flags |= s->block_data[block.label].flags & 0x1F;
        if ((block.flags & BLOCK_PRESENT) && !model_block_has_mesh(block))
            fail_with_message("The block labelled '%s' has no mesh", label.name);
    }

    auto block_present = [&](int32_t b) { return b >= 0 && (s->blocks[b].flags & BLOCK_PRESENT); };
    for (uint32_t e = 0; e < s->edges.count; e++) {
        model_edge &edge = s->edges[e];
        // One present block on either side is enough; a side without a block has a negative index.
        flag_set(edge.flags, EDGE_PRESENT,
                 block_present(edge.sides[0].block) || block_present(edge.sides[1].block));
        edge.flags &= static_cast<uint8_t>(~(EDGE_DIRICHLET | EDGE_SURFACE_SOURCE |
                                             EDGE_THIRD_KIND | EDGE_CONST_POTENTIAL |
                                             EDGE_GROUPED));
        // An edge counts as lying on the axis only if it is straight and both ends have y exactly
        // 0; a curved edge may touch the axis at its ends and leave it between them.
        if (axis_rules && (edge.flags & EDGE_STRAIGHT) &&
            s->vertices[edge_start_vertex(s, e)].y == 0.0f &&
            s->vertices[edge_end_vertex(s, e)].y == 0.0f)
            edge.flags |= EDGE_DIRICHLET;
        if (edge.label < 0) continue;
        edge.label = s->labels[edge.label].edge_data;
        const uint8_t data = s->edge_data[edge.label].flags;
        // A label's data replaces the axis rule: an axis edge whose label has no law loses the
        // Dirichlet bit set above.
        flag_set(edge.flags, EDGE_DIRICHLET, data & EDGE_DATA_LAW);
        flag_set(edge.flags, EDGE_SURFACE_SOURCE, data & EDGE_DATA_SURFACE);
        flag_set(edge.flags, EDGE_THIRD_KIND, data & EDGE_DATA_THIRD_KIND);
        flag_set(edge.flags, EDGE_CONST_POTENTIAL, data & EDGE_DATA_CONST);
        // Kept apart from label because check_mesh_and_conditions resets the label of an absent
        // edge to -1, while check_dirichlet_conflicts may still need its law for a shared vertex.
        if (data & EDGE_DATA_LAW) edge.law_data = edge.label;
    }

    for (uint32_t v = 0; v < s->vertices.count; v++) {
        model_vertex &vertex = s->vertices[v];
        flag_set(vertex.flags, VERTEX_PRESENT, vertex_is_present(s, static_cast<int32_t>(v)));
        vertex.flags &= static_cast<uint8_t>(~(VERTEX_DIRICHLET | VERTEX_POINT_SOURCE |
                                               VERTEX_CONST_GROUP | VERTEX_GROUP_HEAD));
        if (axis_rules && vertex.y == 0.0f) vertex.flags |= VERTEX_DIRICHLET;
        if (vertex.label < 0) continue;
        vertex.label = s->labels[vertex.label].vertex_data;
        const uint8_t data = s->vertex_data[vertex.label].flags;
        flag_set(vertex.flags, VERTEX_DIRICHLET, data & VERTEX_DATA_VALUE);
        flag_set(vertex.flags, VERTEX_POINT_SOURCE, data & VERTEX_DATA_SOURCE);
    }

    // The ends of a Dirichlet edge are Dirichlet; the ends of a constant-
    // potential edge belong to a group. Present or not: an edge's label marks
    // its ends, which may take part through other edges.
    for (uint32_t e = 0; e < s->edges.count; e++) {
        // This needs its own pass after the vertex loop, which clears these same bits.
        const model_edge &edge = s->edges[e];
        // On one edge Dirichlet wins over constant potential. A vertex where edges of both sorts
        // meet collects both bits, and check_mesh_and_conditions refuses it. Each grouped vertex
        // starts as its own head.
        uint8_t bits = (edge.flags & EDGE_DIRICHLET) ? VERTEX_DIRICHLET
                       : (edge.flags & EDGE_CONST_POTENTIAL)
                           ? static_cast<uint8_t>(VERTEX_CONST_GROUP | VERTEX_GROUP_HEAD)
                           : 0;
        s->vertices[edge_start_vertex(s, e)].flags |= bits;
        s->vertices[edge_end_vertex(s, e)].flags |= bits;
    }
}
