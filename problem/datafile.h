// The physical data file and SHELL's label store.
//
// Physical properties (materials, sources, boundary conditions) are attached
// to labels by name and kept in a physical data file; a library data file of
// the same format holds properties shared by several problems. The extension
// follows the problem type (data_file_extension); the signature is "KD 300".
// SHELL is the only writer. The label store holds the labels of the one file
// being edited: the data editor and the property dialogs work on it.
//
// File layout (little-endian, no padding):
//   data_file_header, 34 bytes:
//     0  6 bytes  "KD" and " 300"
//     6  int32    time stamp of the save
//    10  int16    problem type of the descriptor at writing
//    12  int16    class of the descriptor (written, never checked)
//    14  int16    block record count     16  int32  block section offset (34)
//    20  int16    edge record count      22  int32  edge section offset
//    26  int16    vertex record count    28  int32  vertex section offset
//    32  int16    nonlinear kind mask: 1 block, 2 edge, 4 vertex label with a
//                 chunk whose tag has bit 15
//   then the three sections, blocks, edges, vertices, each a run of
//   label_data_records: int16 length (16 + sum of chunk sizes + 2 each),
//   16 name bytes (zero-padded, no NUL at 16 characters), the chunks (chunk.h).
//
// In memory a label is a 25-byte pool record (label_entry):
//     0  byte    flags: bit 0 the pool's free mark, bit 1 LABEL_IN_MODEL
//     1  byte    spare, 0
//     2  char    status mark: LABEL_DEFINED, LABEL_PLACEHOLDER or LABEL_EXCLUDED
//     3  char    blank
//     4  17 char name and its NUL
//    21  uint32  first chunk node (chunk_link), 0 for none
// Each kind's table holds pointers to its entries' status marks, sorted by
// compare_names_cp866, so that a row reads "mark, blank, name": the text of
// the label's line in the editor's lists.
#pragma once

#include <cstdint>
#include <string>

#include "lib/pool.h"
#include "lib/stream.h"
#include "problem/chunk.h"
#include "problem/descriptor.h"
#include "problem/label_name.h"

constexpr int DATA_HEADER_SIZE = 34;
constexpr int LABEL_ENTRY_SIZE = 25;     // pool record of a label
constexpr int16_t LABEL_TABLE_MAX = 32767;  // entries a kind can have (the files' counts)

constexpr uint8_t LABEL_IN_MODEL = 0x02;     // flags bit: the model uses the label
constexpr char LABEL_DEFINED = 0x20;         // status mark of a label with data
constexpr char LABEL_PLACEHOLDER = 0x0F;     // a model label that no file defines
constexpr char LABEL_EXCLUDED = 0x13;        // a block label without chunks

// The nonlinear-mask bit of a label kind: 1, 2, 4.
constexpr int16_t label_kind_bit(int kind) { return int16_t(1 << kind); }

struct data_file_header {
    char signature[6];      // "KD" and " 300"
    int32_t time_stamp;     // seconds since 1970 at writing
    int16_t type;           // problem type at writing
    int16_t problem_class;  // class at writing
    int16_t count[3];       // records per kind (blocks, edges, vertices)
    int32_t offset[3];      // file offset of each kind's section
    int16_t nonlinear_mask; // label_kind_bit of each kind with a nonlinear chunk
};

data_file_header data_header_decode(const uint8_t *bytes);
void data_header_encode(const data_file_header &h, uint8_t *bytes);

// One kind's sorted table.
struct label_table {
    char **rows;       // pointers at the entries' status marks, nullptr while capacity is 0
    int32_t count;     // rows in use, 0 .. LABEL_TABLE_MAX
    int32_t capacity;  // rows the block has room for
};

struct label_store {
    pool *entries;                       // label_entry records, nullptr before a reset
    pool *nodes;                         // chunk_node records
    label_table tables[LABEL_KIND_COUNT];
    int16_t changed;                     // the store differs from its file
    problem_state *problem;              // the current problem: type, names, streams, hooks
};

// --- Entries -------------------------------------------------------------

inline char label_mark(const char *row) { return row[0]; }
inline const char *label_name(const char *row) { return row + 2; }
inline uint8_t *label_entry_bytes(char *row) { return reinterpret_cast<uint8_t *>(row) - 2; }
int label_in_model(const char *row);
chunk_link label_first_chunk(const char *row);
void label_set_first_chunk(char *row, chunk_link first);

// A new entry from the entry pool (not in a table): the flags (LABEL_IN_MODEL
// or 0), the mark, a blank, the name cut to 16 bytes, no chunks. Returns its
// row pointer. Raises ERR_OUT_OF_MEMORY.
char *new_label_entry(label_store &s, const char *name, uint8_t flags, char mark);

// Frees every node of the label's chunk chain; its first chunk becomes 0.
void free_label_chunks(label_store &s, char *row);

// Appends a chunk to the label: a first node with the size and tag, linked
// after the label's last node. Returns a cursor at the chunk's data for
// chunk_write_bytes. Raises ERR_OUT_OF_MEMORY.
chunk_cursor label_append_chunk(label_store &s, char *row, int16_t size, uint16_t tag);

// The label's record length in a file: 16 + sum(size + 2) over its chunks.
int32_t label_record_length(const label_store &s, const char *row);

// --- The store -----------------------------------------------------------

// Empties the store: tables freed (counts and capacities 0), both pools
// created anew, changed flag clear. problem is the current problem. A store
// starts zero-initialised (label_store{}). Raises ERR_OUT_OF_MEMORY when a
// pool cannot be had (the store is then empty, possibly without pools).
void reset_label_store(label_store &s, problem_state *problem);

// Frees the tables and both pools.
void destroy_label_store(label_store &s);

// Grows the kind's table to at least needed rows: by half its capacity
// (rounded up) beyond needed, or 20 for a table without rows, retrying
// smaller steps. Raises ERR_OUT_OF_MEMORY when no size covering needed can be
// had, or needed exceeds LABEL_TABLE_MAX.
void reserve_label_table(label_store &s, int kind, int32_t needed);

// Order of two rows by their names (compare_names_cp866).
int compare_label_entries(const char *a, const char *b);

// Sorts the kind's table by name (stable).
void sort_labels(label_store &s, int kind);

// The row index of the label named name in the kind's table (binary search
// with compare_names_cp866, so only a byte-identical name is found), or -1.
int find_label(const label_store &s, const char *name, int kind);

// Checks the store: tables strictly sorted, marks and flags valid, every
// chain made of whole chunks whose node counts match their sizes. Prints
// each fault on standard error and returns their number.
int label_store_check(const label_store &s);

// --- Files ---------------------------------------------------------------

// Loads the data file at path into the store. Unless merging, the store is
// reset first and, with with_model_labels, gets placeholders for the model's
// labels (add_model_labels). Labels already in the store win over the file's,
// placeholders are filled, a name that occurs twice in the file keeps its
// first record. When merging, every record taken sets the changed flag.
// Returns 0 when loaded, also when the file did not exist and the user
// agreed to create it (empty store); -1 after a status-line message when the
// file cannot be opened, does not exist and is not to be created, is not a
// data file of this problem type ("!File %s has invalid format"), is cut
// short or damaged, holds a value beyond the bound of its quantities ("!File
// %s, label %s: value %g out of range (%g at most)"), or memory runs out. After -1 nothing may be
// saved over the file from this store.
int load_data_file(label_store &s, const char *path, int merge, int with_model_labels);

// Saves the store to path. With save_as, asks for the name first. Otherwise
// nothing is written while the store is unchanged; a changed store asks
// whether to save it. The file is written through a temporary file and a
// rename. Returns 0 when written or when there was nothing to write, -1 when
// cancelled or failed (after a status-line message; the old file is whole).
// Writing under path clears the changed flag; writing the descriptor's data
// or library file invalidates the nonlinearity scan.
int save_data_file(label_store &s, const char *path, int save_as);

// Writes the kind's section: every entry but placeholders, in table order,
// ORing the kind's bit into mask for each label with a nonlinear chunk.
// Raises ERR_IO on a write failure.
void write_label_section(label_store &s, xfile &f, int kind, int16_t &mask);

// Placeholders for the model's labels less those the library defines.
void add_model_labels(label_store &s);

// Reads the descriptor's model file and appends a placeholder of each kind
// its label records carry; sorts the tables. A model file that cannot be
// opened adds nothing. Raises ERR_INVALID_DATA for a bad header or a label
// section outside the file.
void add_model_label_placeholders(label_store &s);

// Removes the entries whose names the descriptor's library file defines (of
// the same kind). A library that cannot be opened removes nothing. Raises
// ERR_INVALID_DATA for a bad signature or a damaged file.
void drop_library_placeholders(label_store &s);
