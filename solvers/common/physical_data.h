// Physical data of the model's labels, and the condition flags they give the
// model's blocks, edges and vertices.
//
// Every label the model attaches to a block, an edge or a vertex must find its
// data in the problem's physical data file or, failing that, in the library
// data file. `read_physical_data` matches the labels against both files, data
// file first, and keeps one compact data record per resolved label of each
// kind; `resolve_label_flags` then turns those records into the flags of the
// model records, decides which blocks, edges and vertices take part in the
// solution ("present"), and adds the axis conditions of axisymmetric
// magnetostatics. Names are matched byte for byte.
//
// A data file record is a length word, a 16-byte name and chunks: a size word
// s, a tag word and s - 2 bytes of data. The field readers take the chunks
// they know by the tag's low byte and skip the others by their size. Every
// size is checked against the record and the record against the file: a chunk
// that does not fit is "Data file %s has invalid format".
//
// This module owns the data files' reading for the field solvers. The solvers
// whose block data differs (curves, elastic constants) give their own readers
// through `label_data_readers`.
#pragma once

#include <cstdint>
#include <type_traits>

#include "lib/float_bits.h"
#include "lib/stream.h"
#include "solvers/common/solver_model.h"

// How one program keeps its labels' data.
struct label_data_readers {
    // Makes the data tables for counts[0] block, counts[1] edge and counts[2]
    // vertex labels. Raises 1 when memory is short.
    void (*reserve)(solver_state *s, const uint32_t counts[3]);
    // Reads the chunks of one record (bytes of them, at the stream's position)
    // into data record index of the kind: [0] block, [1] edge, [2] vertex.
    // Leaves the stream at the record's end. Raises 3 for a chunk that does not
    // fit the record, 2 for a failed read.
    void (*read_fields[3])(solver_state *s, xfile &f, int32_t index, int32_t bytes);
};

// The field solvers' readers: block_label_data, edge_label_data and
// vertex_label_data in s's tables.
extern const label_data_readers field_data_readers;

// The three field readers (tags 0, 20, 40 / 100, 110, 120, 140 / 200, 210).
void read_block_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes);
void read_edge_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes);
void read_vertex_data_fields(solver_state *s, xfile &f, int32_t index, int32_t bytes);

// Reads the data of every label in s->labels from the data file, then the
// library file (a file that cannot be opened is skipped); the first record of
// a name resolves the first unresolved label of that kind and name. Never
// returns on a fatal message: "IO error while reading file %s", "Data file %s
// has invalid format", "Data file %s, label %s: value %g out of range (%g at
// most)" for a finite value beyond its quantity's bound, "Unresolved %s label:
// %s". Raises 1 when memory is short.
void read_physical_data(solver_state *s, const label_data_readers &readers = field_data_readers);

// Sets the condition flags of blocks, edges and vertices from their labels'
// data and replaces each record's label by its data index. Never returns for a
// present block without a mesh ("The block labelled '%s' has no mesh").
void resolve_label_flags(solver_state *s);

// 1 when vertex v takes part (an edge at it is present), and then moves its
// first side to the first side of its ring whose edge is present; else 0.
int vertex_is_present(solver_state *s, int32_t v);

// The data file's header: its size and where each section's int16 count and
// int32 offset stand, sections in the order block, edge, vertex.
enum : int {
    DATA_HEADER_SIZE = 34,
    DH_BLOCK_COUNT = 14,
    DH_EDGE_COUNT = 20,
    DH_VERTEX_COUNT = 26,
};

// Raises 3 unless the header starts with the signature of a data file of
// version 3.00 or older ("KD 300" and below).
void check_data_signature(const uint8_t header[DATA_HEADER_SIZE]);

// The first label of s with kind (0 block, 1 edge, 2 vertex) and name whose data
// of that kind is not resolved yet; -1 none.
int32_t first_unresolved_label(solver_state *s, int kind, const char *name);

// Reads the chunks of one record: for each chunk its size word s (the tag and
// the data) and tag word, then calls field(tag's low byte, data length) with the
// stream at the chunk's data; field reads at most that many bytes and returns
// how many it read, and the rest of the chunk is skipped. A field that takes a
// third argument gets the whole tag word too (its bits 15 and 14 mark curves).
// Raises 3 when a chunk does not fit what is left of the record. For the
// solvers' own field readers.
template <class Field>
void read_data_chunks(xfile &f, int32_t bytes, Field &&field);

// Reads n floats of a chunk with at least 4 n data bytes into out; raises 3 for
// a shorter chunk and for a float that is not finite or beyond bound (its
// quantity's bound of lib/float_bits.h), decided on its bits. Returns the
// bytes read.
int32_t read_chunk_floats(xfile &f, int32_t length, float *out, int n,
                          float bound = FLOAT_BOUND_MATERIAL);

// ---------------------------------------------------------------------------

template <class Field>
void read_data_chunks(xfile &f, int32_t bytes, Field &&field) {
    while (bytes > 0) {
        if (bytes < 4) raise_error_code(ERR_INVALID_DATA);
        int32_t size = xfread_u16(f);
        uint16_t tag = xfread_u16(f);
        if (size < 2 || size + 2 > bytes) raise_error_code(ERR_INVALID_DATA);
        bytes -= size + 2;
        int32_t length = size - 2;
        int32_t used;
        if constexpr (std::is_invocable_v<Field, int, int32_t, uint16_t>)
            used = field(tag & 0xFF, length, tag);
        else
            used = field(tag & 0xFF, length);
        if (used < length) xfseek(f, length - used, 1);
    }
}
