/*
 * Turns a physical data file into an in-memory store of labels and back. Loading resets the store
 * unless merging, may seed it with placeholders for the model's labels, then reads the block, edge
 * and vertex sections in turn; each record's chunks are validated in its bytes before a chain is
 * built from them. New rows wait past the table's count until their section ends, then are
 * counted, sorted and stripped of duplicates, because find_label needs sorted tables. Saving
 * measures every record first, so the header can go out ahead of the sections. Errors are raised
 * as codes, which the load and save functions turn into status messages and -1.
 */
#include "problem/datafile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "lib/float_bits.h"
#include "lib/mem.h"
#include "lib/name_text.h"
#include "problem/label_order.h"

// Six characters without a closing NUL, so it is copied and compared by length, not as a C string.
static const char data_signature[6] = {'K', 'D', ' ', '3', '0', '0'};

constexpr int MODEL_HEADER_SIZE = 64;
// Two bytes of kind bits followed by the 16-byte name field.
constexpr int MODEL_LABEL_RECORD_SIZE = 18;

// ---------------------------------------------------------------------------
// Header

data_file_header data_header_decode(const uint8_t *b) {
    // Decoding checks nothing: callers test the signature on the raw bytes and pass each section
    // through data_check_section before relying on its count and offset.
    data_file_header h{};
    std::memcpy(h.signature, b, 6);
    h.time_stamp = stream_get_i32(b + 6);
    h.type = stream_get_i16(b + 10);
    h.problem_class = stream_get_i16(b + 12);
    // Each kind takes six bytes, a 2-byte count and a 4-byte offset. For k = 1 the count is at 14
    // + 6 = 20 and the offset at 22; three kinds end at 32, where the mask starts.
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        h.count[k] = stream_get_i16(b + 14 + 6 * k);
        h.offset[k] = stream_get_i32(b + 16 + 6 * k);
    }
    h.nonlinear_mask = stream_get_i16(b + 32);
    return h;
}

// Must mirror data_header_decode position for position. The two write and read the fields singly,
// so the padding of the struct in memory does not reach the file.
void data_header_encode(const data_file_header &h, uint8_t *b) {
    std::memcpy(b, h.signature, 6);
    stream_put_i32(b + 6, h.time_stamp);
    stream_put_i16(b + 10, h.type);
    stream_put_i16(b + 12, h.problem_class);
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        stream_put_i16(b + 14 + 6 * k, h.count[k]);
        stream_put_i32(b + 16 + 6 * k, h.offset[k]);
    }
    stream_put_i16(b + 32, h.nonlinear_mask);
}

// "KD", " 3", and a version not above " 300" compared bytewise.
static bool data_signature_ok(const uint8_t *b) {
    // With the first four bytes fixed, the comparison decides on the last two: "KD 300" passes,
    // while "KD 301" is refused because '1' is above '0'.
    return b[0] == 'K' && b[1] == 'D' && b[2] == ' ' && b[3] == '3' &&
           std::memcmp(b + 2, data_signature + 2, 4) <= 0;
}

// ---------------------------------------------------------------------------
// Entries

int label_in_model(const char *row) {
    // A row pointer aims at the status mark, two bytes into the entry, so the flags byte lies at
    // index -2.
    return (reinterpret_cast<const uint8_t *>(row)[-2] & LABEL_IN_MODEL) ? 1 : 0;
}

// The link is at entry byte 21, which is 19 from the row pointer. It is read through
// stream_get_u32 because that position need not be aligned for a 32-bit load.
chunk_link label_first_chunk(const char *row) {
    return stream_get_u32(reinterpret_cast<const uint8_t *>(row) + 19);
}

void label_set_first_chunk(char *row, chunk_link first) {
    stream_put_u32(reinterpret_cast<uint8_t *>(row) + 19, first);
}

char *new_label_entry(label_store &s, const char *name, uint8_t flags, char mark) {
    // Only the flags, mark, blank and name are written below. The NUL after the name, the spare
    // byte and the zero chunk link depend on pool_alloc handing out a zeroed record.
    uint8_t *e = static_cast<uint8_t *>(pool_alloc(s.entries));
    e[0] = uint8_t(flags & LABEL_IN_MODEL);
    e[2] = uint8_t(mark);
    e[3] = ' ';
    // A longer name is cut to 16 bytes, which keeps the copy short of the byte for the NUL and of
    // the chunk link behind it.
    size_t n = strnlen(name, LABEL_NAME_SIZE);
    std::memcpy(e + 4, name, n);
    return reinterpret_cast<char *>(e + 2);
}

// Frees an entry that is in no table, with its chunks.
static void data_free_entry(label_store &s, char *row) {
    // The chunks go first, since the link to them is stored in the entry that the next line gives
    // back.
    free_label_chunks(s, row);
    pool_free(s.entries, label_entry_bytes(row));
}

// Clearing the link leaves a valid label without chunks, so the entry can be given a new chain
// afterwards. The status mark is not adjusted here.
void free_label_chunks(label_store &s, char *row) {
    chunk_free_chain(s.nodes, label_first_chunk(row));
    label_set_first_chunk(row, 0);
}

// The node is obtained before the chain is touched, so a raise leaves the label as it was. The
// size counts the tag and the data; the caller still has to write size - 2 data bytes through the
// returned cursor.
chunk_cursor label_append_chunk(label_store &s, char *row, int16_t size, uint16_t tag) {
    chunk_link added = new_chunk_node(s.nodes, 1);
    chunk_node_set_header(s.nodes, added, size, tag);
    chunk_link link = label_first_chunk(row);
    // An empty label takes the new node as its first. Otherwise the walk goes node by node, not
    // chunk by chunk, because the last chunk may span several nodes and the link belongs on the
    // very last one.
    if (link == 0) {
        label_set_first_chunk(row, added);
    } else {
        while (chunk_node_next(s.nodes, link) != 0) link = chunk_node_next(s.nodes, link);
        chunk_node_set_next(s.nodes, link, added);
    }
    return {added, 0};
}

// A chunk's size excludes its own 2-byte size field, hence the + 2: a label with one chunk of size
// 6 gives 16 + 8 = 24. The sum is kept in 32 bits, so callers can detect a length beyond the
// file's 16-bit field.
int32_t label_record_length(const label_store &s, const char *row) {
    int32_t length = LABEL_NAME_SIZE;
    for (chunk_link c = label_first_chunk(row); c != 0; c = chunk_after(s.nodes, c))
        length += chunk_node_size(s.nodes, c) + 2;
    return length;
}

// 1 when some chunk of the label has the nonlinear bit.
static int data_label_nonlinear(const label_store &s, const char *row) {
    for (chunk_link c = label_first_chunk(row); c != 0; c = chunk_after(s.nodes, c))
        if (chunk_node_tag(s.nodes, c) & CHUNK_NONLINEAR) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The store

void destroy_label_store(label_store &s) {
    for (label_table &t : s.tables) {
        mem_free(t.rows);
        // Rows, count and capacity are zeroed together, and the pool pointers below are cleared,
        // so the store reads as empty and a later reset does not free the same blocks twice. The
        // changed flag and the problem pointer are left alone.
        t = label_table{};
    }
    pool_destroy(s.entries);
    pool_destroy(s.nodes);
    s.entries = nullptr;
    s.nodes = nullptr;
}

void reset_label_store(label_store &s, problem_state *problem) {
    // The old contents go before the new pools are created, so row pointers into the old entry
    // pool cannot survive. If a pool cannot be created, changed and problem keep their former
    // values.
    destroy_label_store(s);
    s.entries = pool_create(LABEL_ENTRY_SIZE);
    s.nodes = pool_create(CHUNK_NODE_SIZE);
    s.changed = 0;
    s.problem = problem;
}

void reserve_label_table(label_store &s, int kind, int32_t needed) {
    label_table &t = s.tables[kind];
    if (needed <= t.capacity) return;
    if (needed > LABEL_TABLE_MAX) raise_error_code(ERR_OUT_OF_MEMORY);
    // With capacity 20 and needed 21 the step is 10: 31 rows are tried first, then 21, and then
    // the loop ends. An empty table that needs 5 tries 25, then 5.
    int32_t step = t.capacity > 0 ? (t.capacity + 1) / 2 : 20;
    for (int32_t capacity = needed + step; capacity >= needed; capacity -= step) {
        // The clamp cannot fall below needed, which was checked against the maximum above.
        int32_t size = std::min<int32_t>(capacity, LABEL_TABLE_MAX);
        void *rows = mem_realloc(t.rows, uint32_t(size) * uint32_t(sizeof(char *)));
        // The table is changed only on success, so after a failed attempt the old block and
        // capacity stay in force for the next, smaller one.
        if (rows) {
            t.rows = static_cast<char **>(rows);
            t.capacity = size;
            return;
        }
    }
    raise_error_code(ERR_OUT_OF_MEMORY);
}

int compare_label_entries(const char *a, const char *b) {
    return compare_names_cp866(label_name(a), label_name(b));
}

// Stability matters to data_sort_unique: among equal names the row that stood first stays first,
// so labels already in the store come before those just appended from a file.
void sort_labels(label_store &s, int kind) {
    label_table &t = s.tables[kind];
    if (t.count < 2) return;
    std::stable_sort(t.rows, t.rows + t.count,
                     [](const char *a, const char *b) { return compare_label_entries(a, b) < 0; });
}

// Sorts the kind's table and drops every entry whose name equals the one
// before it (the later of two records of one name), freeing it.
static void data_sort_unique(label_store &s, int kind) {
    sort_labels(s, kind);
    label_table &t = s.tables[kind];
    // Kept rows are packed to the front in place. Rows a, a, b become a, b: the second a equals
    // the last kept row and is freed, then b moves to index 1. The comparison uses the last kept
    // row, which has not been freed.
    int32_t kept = 0;
    for (int32_t i = 0; i < t.count; i++) {
        if (kept > 0 && compare_label_entries(t.rows[kept - 1], t.rows[i]) == 0) {
            data_free_entry(s, t.rows[i]);
            continue;
        }
        t.rows[kept++] = t.rows[i];
    }
    t.count = kept;
}

// Looks only at rows below the count, so rows that data_read_section has appended but not yet
// counted are not found. The table must be sorted by the same comparison; an empty table gives hi
// = -1 and the result -1.
int find_label(const label_store &s, const char *name, int kind) {
    const label_table &t = s.tables[kind];
    int32_t lo = 0, hi = t.count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = compare_names_cp866(name, label_name(t.rows[mid]));
        if (c == 0) return int(mid);
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Collects faults instead of stopping at the first, and skips ahead only where going on would mean
// following a pointer or link that has just failed its test.
int label_store_check(const label_store &s) {
    int faults = 0;
    auto fault = [&](int kind, int32_t i, const char *what) {
        std::fprintf(stderr, "label store: kind %d row %d: %s\n", kind, int(i), what);
        faults++;
    };
    // A store without pools is valid as long as all its tables are empty, as after
    // destroy_label_store.
    if (!s.entries || !s.nodes) {
        for (int k = 0; k < LABEL_KIND_COUNT; k++)
            if (s.tables[k].count != 0) fault(k, -1, "rows without pools");
        return faults;
    }
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        const label_table &t = s.tables[k];
        if (t.count < 0 || t.count > t.capacity || t.capacity > LABEL_TABLE_MAX ||
            (t.count > 0 && !t.rows)) {
            fault(k, -1, "bad count or capacity");
            continue;
        }
        for (int32_t i = 0; i < t.count; i++) {
            const char *row = t.rows[i];
            const uint8_t *e = reinterpret_cast<const uint8_t *>(row) - 2;
            // The pointer is tested against the pool before any byte of the entry is read.
            if (pool_index_of(s.entries, e) < 0) {
                fault(k, i, "entry not in the entry pool");
                continue;
            }
            // Any bit besides LABEL_IN_MODEL is a fault. This includes the pool's free mark, so an
            // entry that was freed but is still listed shows up here.
            if (e[0] & ~LABEL_IN_MODEL) fault(k, i, "bad flags");
            char mark = row[0];
            if (mark != LABEL_DEFINED && mark != LABEL_PLACEHOLDER && mark != LABEL_EXCLUDED)
                fault(k, i, "bad status mark");
            if (row[1] != ' ') fault(k, i, "no blank after the mark");
            if (!std::memchr(row + 2, 0, LABEL_NAME_SIZE + 1)) fault(k, i, "name not terminated");
            // Equality counts as a fault too, so this also finds two rows of one name.
            if (i > 0 && compare_label_entries(t.rows[i - 1], row) >= 0)
                fault(k, i, "table not strictly sorted");
            chunk_link c = label_first_chunk(row);
            if (mark == LABEL_PLACEHOLDER && c != 0) fault(k, i, "placeholder with chunks");
            if (mark == LABEL_EXCLUDED && (k != KIND_BLOCK || c != 0))
                fault(k, i, "excluded mark on a label that is not a bare block");
            if (mark == LABEL_DEFINED && k == KIND_BLOCK && c == 0)
                fault(k, i, "block label without chunks not marked excluded");
            // The guard counts chunks, so a chain that loops back on itself still ends the walk.
            // The length is added up along the way, for the check after the loop.
            int32_t guard = 0, length = LABEL_NAME_SIZE;
            while (c != 0) {
                if (pool_index_of(s.nodes, chunk_node_bytes(s.nodes, c)) < 0 ||
                    !chunk_node_is_first(s.nodes, c)) {
                    fault(k, i, "chain does not start a chunk with a first node");
                    break;
                }
                int16_t size = chunk_node_size(s.nodes, c);
                if (size < 2) fault(k, i, "chunk size below 2");
                length += size + 2;
                int nodes = 1;
                chunk_link n = chunk_node_next(s.nodes, c);
                // Passes over the continuation nodes of one chunk. The bound of 2000 stops a loop
                // that contains no first node; the outer loop then meets a node that is not a
                // first one and reports it.
                while (n != 0 && !chunk_node_is_first(s.nodes, n) && nodes <= 2000) {
                    nodes++;
                    n = chunk_node_next(s.nodes, n);
                }
                // The node count follows from the data bytes alone, so the 2 tag bytes are taken
                // off. Sizes below 2 were reported above and would give a negative length here.
                if (size >= 2 && nodes != chunk_node_count(size - 2))
                    fault(k, i, "chunk's node count does not match its size");
                c = n;
                if (++guard > 100000) {
                    fault(k, i, "chain does not end");
                    break;
                }
            }
            // The record length is a signed 16-bit field in the file, so a longer label could not
            // be saved.
            if (length > 32767) fault(k, i, "record longer than 32767 bytes");
        }
    }
    return faults;
}

// ---------------------------------------------------------------------------
// Loading

// One chunk of a record read from a file, validated, still in the record's bytes.
struct data_chunk_ref {
    // Counts the 2 tag bytes as well as the data. The data pointer aims into the caller's record
    // buffer and holds only until that buffer is refilled for the next record.
    int16_t size;
    uint16_t tag;
    const uint8_t *data;  // size - 2 bytes
};

// Splits a record's chunk bytes into chunks and checks each: a size of at
// least 2 that fits the record, the size of its id's spec for this kind, and
// for a curve (bits 15 and 14 on a curve id) a point count that matches the
// size. Raises ERR_INVALID_DATA.
// A finite value beyond the bound that a record held, for the refusal's
// message; found false while none was met.
static struct {
    // A raise carries only an error code, so the label and value travel to load_data_file's
    // handler through this object. It is cleared at the start of each load; the label is a copy
    // because the caller's name buffer is gone by then.
    bool found;
    std::string label;
    float value;
} data_refused;

static std::vector<data_chunk_ref> data_parse_chunks(const uint8_t *bytes, int32_t length, int kind,
                                                     const char *label) {
    std::vector<data_chunk_ref> chunks;
    int32_t at = 0;
    while (at < length) {
        // A chunk needs at least its size and tag, 4 bytes, before either may be read.
        if (length - at < 4) raise_error_code(ERR_INVALID_DATA);
        int16_t size = stream_get_i16(bytes + at);
        uint16_t tag = stream_get_u16(bytes + at + 2);
        // The size field does not count itself, so what may follow is the rest less 2. With 8
        // bytes left the largest valid size is 6: a 2-byte tag and 4 data bytes.
        if (size < 2 || size > length - at - 2) raise_error_code(ERR_INVALID_DATA);
        // The spec is null when the id is unknown for this kind. A curve is then refused, while a
        // plain chunk is kept as read, without a check of its size or values.
        const chunk_spec *spec = chunk_spec_of(kind, tag & CHUNK_ID_MASK);
        const uint8_t *data = bytes + at + 4;
        if (tag & CHUNK_CURVE) {
            // The order of the tests matters: the point count is read from the data only after the
            // size has been found large enough for a curve of no points.
            if (!(tag & CHUNK_NONLINEAR) || !spec || !spec->curve_allowed ||
                size < curve_chunk_size(0) || curve_chunk_size(stream_get_i16(data)) != size)
                raise_error_code(ERR_INVALID_DATA);
        } else if (spec) {
            if (size != spec->size) raise_error_code(ERR_INVALID_DATA);
            // Its values are decided on by their bits before any dialog computes
            // with them: no NaN, no infinity, nothing beyond the largest bound
            // of the quantities such chunks hold (the solvers bound each
            // quantity on its own).
            for (int32_t i = 0; i + 4 <= size - 2; i += 4) {
                uint32_t bits = stream_get_u32(data + i);
                if (float_bits_within(bits, FLOAT_BOUND_MATERIAL)) continue;
                // Only a finite value is remembered, since the message prints it as a number. A
                // NaN or an infinity leaves found false and ends in the invalid format message.
                if (float_bits_finite(bits)) data_refused = {true, label, float_from_bits(bits)};
                raise_error_code(ERR_INVALID_DATA);
            }
        }
        chunks.push_back({size, tag, data});
        at += 2 + size;
    }
    return chunks;
}

// A detached chain holding the chunks; on a raise the nodes taken so far are
// freed.
static chunk_link data_build_chain(label_store &s, const std::vector<data_chunk_ref> &chunks) {
    // Both links live outside the two functions below, so the handler sees how far the chain had
    // grown when the raise came.
    chunk_link first = 0, last_node = 0;
    with_handler_frame(
        [&] {
            for (const data_chunk_ref &c : chunks) {
                chunk_link node = new_chunk_node(s.nodes, 1);
                chunk_node_set_header(s.nodes, node, c.size, c.tag);
                // The node is linked in before its data is written. If the write raises, the chain
                // from first already reaches this node and the handler can free it.
                if (first == 0)
                    first = node;
                else
                    chunk_node_set_next(s.nodes, last_node, node);
                chunk_cursor cursor = {node, 0};
                chunk_write_bytes(s.nodes, c.data, size_t(c.size - 2), cursor);
                // Writing moves the cursor along the chunk's nodes, so its node is now the end of
                // the chain, where the next chunk has to be attached.
                last_node = cursor.node;
            }
        },
        [&](int code) {
            chunk_free_chain(s.nodes, first);
            raise_error_code(code);
        });
    return first;
}

// A label name from its 16-byte field (NUL-terminated in out).
static void data_name_field(const uint8_t *field, char out[LABEL_NAME_SIZE + 1]) {
    // A name of 16 characters fills the field without a NUL, so one is added behind the copy.
    std::memcpy(out, field, LABEL_NAME_SIZE);
    out[LABEL_NAME_SIZE] = 0;
}

// Checks a section's count and offset against the file.
static void data_check_section(const data_file_header &h, int kind, int64_t file_length) {
    // The offset of a kind with no records is not examined. For the others only the section's
    // start is checked here; the end of each record is tested as it is read.
    if (h.count[kind] < 0) raise_error_code(ERR_INVALID_DATA);
    if (h.count[kind] > 0 &&
        (h.offset[kind] < DATA_HEADER_SIZE || h.offset[kind] > file_length))
        raise_error_code(ERR_INVALID_DATA);
}

// Reads one section of records into the store. Rows appended for new labels
// lie beyond the table's count until the section is done; *appended counts
// them, so that a raise can free them.
static void data_read_section(label_store &s, xfile &f, const data_file_header &h, int kind,
                              int64_t file_length, int merge, int32_t *appended) {
    label_table &t = s.tables[kind];
    std::vector<uint8_t> record;
    xfseek(f, h.offset[kind], 0);
    int64_t at = h.offset[kind];
    for (int r = 0; r < h.count[kind]; r++) {
        int16_t length = xfread_i16(f);
        // Tested before the buffer is sized and filled. The position at is tracked by hand: a
        // record of length 24 at offset 34 moves it to 34 + 2 + 24 = 60, which may at most equal
        // the file length.
        if (length < LABEL_NAME_SIZE || at + 2 + length > file_length)
            raise_error_code(ERR_INVALID_DATA);
        record.resize(size_t(length));
        xfread(record.data(), 1, record.size(), f);
        at += 2 + length;
        char name[LABEL_NAME_SIZE + 1];
        data_name_field(record.data(), name);
        // The chunks are validated before the name is looked up, so a damaged record fails the
        // load even when the store already has that label and would skip it.
        std::vector<data_chunk_ref> chunks = data_parse_chunks(
            record.data() + LABEL_NAME_SIZE, length - LABEL_NAME_SIZE, kind, name);

        int found = find_label(s, name, kind);
        // A label already defined in the store wins. A placeholder filled by an earlier record no
        // longer has the placeholder mark, so a second record of that name is skipped here; a
        // repeated new name is appended and dropped by data_sort_unique.
        if (found >= 0 && label_mark(t.rows[found]) != LABEL_PLACEHOLDER) continue;
        // Only a block turns excluded for lack of chunks; an edge or vertex without chunks is
        // still defined. label_store_check expects the same rule.
        char mark = (kind == KIND_BLOCK && chunks.empty()) ? LABEL_EXCLUDED : LABEL_DEFINED;
        // Built before any row is changed, so a raise here leaves a placeholder as it was.
        chunk_link chain = data_build_chain(s, chunks);
        if (found >= 0) {
            char *row = t.rows[found];
            row[0] = mark;
            row[1] = ' ';
            // The old link can be overwritten without freeing anything because a placeholder has
            // no chunks. The flags byte is not touched, so the label stays marked as used by the
            // model.
            label_set_first_chunk(row, chain);
        } else {
            char *row = nullptr;
            // Until the row holds the link, nothing else refers to the chain, so a failure to get
            // the entry must free it here.
            with_handler_frame([&] { row = new_label_entry(s, name, 0, mark); },
                               [&](int code) {
                                   chunk_free_chain(s.nodes, chain);
                                   raise_error_code(code);
                               });
            label_set_first_chunk(row, chain);
            // The caller has reserved room for every record of the section, so this index stays
            // within the capacity.
            t.rows[t.count + *appended] = row;
            (*appended)++;
        }
        if (merge) s.changed = 1;
    }
}

int load_data_file(label_store &s, const char *path, int merge, int with_model_labels) {
    problem_state &p = *s.problem;
    std::string shown = path;  // the file named in a message
    // These decide whether a stream held open in the problem state can be reused and whether a
    // newly opened one is handed over to it. If both names match the path, the data file takes
    // precedence.
    bool is_data = !p.data_name.empty() && p.data_name == path;
    bool is_library = !is_data && !p.library_name.empty() && p.library_name == path;
    xfile local;
    xfile *f = &local;
    int result = 0;
    int section_kind = -1;
    int32_t appended = 0;
    // Without this, a refusal left from an earlier load could be blamed for a format error in this
    // one.
    data_refused.found = false;

    with_handler_frame(
        [&] {
            if (!merge) {
                reset_label_store(s, &p);
                if (with_model_labels) {
                    // Names the file being read at each step, so that a raise from the model or
                    // the library is reported under that file and not under path.
                    shown = p.model_name;
                    add_model_label_placeholders(s);
                    bool any = false;
                    for (const label_table &t : s.tables) any = any || t.count > 0;
                    // With no placeholders there is nothing to drop, so the library is not opened.
                    if (!p.library_name.empty() && any) {
                        shown = p.library_name;
                        drop_library_placeholders(s);
                    }
                    shown = path;
                }
            }
            // A stream still open from an earlier load stands wherever that load stopped, so it is
            // wound back to the start.
            if (is_data && p.data_stream) {
                f = &p.data_stream;
                xfseek(*f, 0, 0);
            } else if (is_library && p.library_stream) {
                f = &p.library_stream;
                xfseek(*f, 0, 0);
            } else {
                local = xftry_open(path, "rb");
                if (!local) {
                    stream_failure failure = stream_last_failure();
                    if (!merge && failure.error_number == ENOENT) {
                        static const problem_button buttons[] = {
                            {1, "OK", "\"OK\" button creates the file"},
                            {2, "Cancel", "\"Cancel\" button overrules new file creation"},
                        };
                        std::string message = "File " + name_shown(path) +
                                              "\rdoes not exist.\rDo you want to create it now?";
                        // Nothing is created here: on OK the load returns 0 with the freshly reset
                        // store and any placeholders in it, and the file comes into being with a
                        // later save.
                        result = problem_message_box(p.hooks, message.c_str(), buttons, 2, 1) == 1
                                     ? 0
                                     : -1;
                    } else {
                        // Why, when known (a folder, a FIFO, no permission);
                        // a missing file to merge is plain.
                        const std::string why =
                            failure.error_number == ENOENT ? "" : stream_failure_text();
                        if (why.empty())
                            problem_status(p.hooks, "!Unable to open file %s",
                                           name_shown(path).c_str());
                        else
                            problem_status(p.hooks, "!Unable to open file %s: %s",
                                           name_shown(path).c_str(), name_shown(why).c_str());
                        result = -1;
                    }
                    // Leaves only this inner function; load_data_file then returns the result set
                    // above.
                    return;
                }
            }

            data_file_header h;
            int64_t file_length = 0;
            stream_eof_is_invalid_data([&] {
                uint8_t bytes[DATA_HEADER_SIZE];
                xfread(bytes, 1, sizeof bytes, *f);
                h = data_header_decode(bytes);
                // Types are compared by their file extension, so two types that share one accept
                // each other's files. Both are range-checked first because the extension is looked
                // up by type.
                if (!data_signature_ok(bytes) || h.type < 0 || h.type >= PROBLEM_TYPE_COUNT ||
                    p.header.type < 0 || p.header.type >= PROBLEM_TYPE_COUNT ||
                    std::strcmp(data_file_extension(h.type), data_file_extension(p.header.type)))
                    raise_error_code(ERR_INVALID_DATA);
                file_length = xfsize(*f);
                for (int k = 0; k < LABEL_KIND_COUNT; k++) data_check_section(h, k, file_length);
                for (int k = 0; k < LABEL_KIND_COUNT; k++) {
                    // Reserves for the case that no record matches a label already held: 100 rows
                    // and 30 records need room for 130. It comes before section_kind is set, as
                    // nothing has been appended yet.
                    reserve_label_table(s, k, s.tables[k].count + h.count[k]);
                    // While this is set, the handler owns the rows past the count. It is cleared
                    // once the count has taken them in; otherwise a later raise would free entries
                    // that the table still lists.
                    section_kind = k;
                    appended = 0;
                    data_read_section(s, *f, h, k, file_length, merge, &appended);
                    s.tables[k].count += appended;
                    section_kind = -1;
                    data_sort_unique(s, k);
                }
            });
            // The stream of the problem's own data or library file stays open for the next load,
            // while that of any other file is closed.
            if (f == &local && (is_data || is_library)) {
                (is_data ? p.data_stream : p.library_stream) = std::move(local);
            } else if (f == &local) {
                xfclose(local);
            }
        },
        [&](int code) {
            // Frees only the unfinished section's new rows. Sections read earlier, and
            // placeholders already filled, remain in the store.
            if (section_kind >= 0) {
                label_table &t = s.tables[section_kind];
                for (int32_t i = 0; i < appended; i++) data_free_entry(s, t.rows[t.count + i]);
            }
            bool short_file = code == ERR_IO &&
                              stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE;
            if (code == ERR_OUT_OF_MEMORY)
                problem_status(p.hooks, "!Out of memory");
            else if (code == ERR_INVALID_DATA && data_refused.found)
                problem_status(p.hooks, "!File %s, label %s: value %g out of range (%g at most)",
                               name_shown(shown).c_str(), data_refused.label.c_str(),
                               double(data_refused.value), double(FLOAT_BOUND_MATERIAL));
            else if (code == ERR_INVALID_DATA || short_file)
                problem_status(p.hooks, "!File %s has invalid format", name_shown(shown).c_str());
            else
                problem_status(p.hooks, "!I/O error");
            // Dropping the problem's stream as well makes the next load open the file anew instead
            // of going on with one that failed. The error ends here: it is not raised again, and
            // the caller sees -1.
            xfdiscard(local);
            if (f != &local) xfdiscard(*f);
            result = -1;
        });
    return result;
}

// ---------------------------------------------------------------------------
// Model-label placeholders

void add_model_label_placeholders(label_store &s) {
    problem_state &p = *s.problem;
    if (p.model_name.empty()) return;
    xfile f = xftry_open(p.model_name.c_str(), "rb");
    if (!f) return;
    stream_eof_is_invalid_data([&] {
        uint8_t header[MODEL_HEADER_SIZE];
        xfread(header, 1, sizeof header, f);
        // The same rule as in data_signature_ok, with "KM" in front.
        if (header[0] != 'K' || header[1] != 'M' || header[2] != ' ' || header[3] != '3' ||
            std::memcmp(header + 2, " 300", 4) > 0)
            raise_error_code(ERR_INVALID_DATA);
        int16_t labels = stream_get_i16(header + 18);
        int32_t offset = stream_get_i32(header + 20);
        if (labels < 0) raise_error_code(ERR_INVALID_DATA);
        // Returns from the inner function only, so the file is still closed and the tables are
        // sorted below.
        if (labels == 0) return;
        if (offset < MODEL_HEADER_SIZE ||
            int64_t(offset) + int64_t(labels) * MODEL_LABEL_RECORD_SIZE > xfsize(f))
            raise_error_code(ERR_INVALID_DATA);
        xfseek(f, offset, 0);
        for (int i = 0; i < labels; i++) {
            uint8_t record[MODEL_LABEL_RECORD_SIZE];
            xfread(record, 1, sizeof record, f);
            uint16_t kinds = stream_get_u16(record);
            char name[LABEL_NAME_SIZE + 1];
            data_name_field(record + 2, name);
            for (int k = 0; k < LABEL_KIND_COUNT; k++) {
                // One model record can stand for several kinds: a value of 5 has bits 0 and 2 set
                // and adds a block and a vertex placeholder, each with an entry of its own.
                if (!(kinds & (1u << k))) continue;
                label_table &t = s.tables[k];
                reserve_label_table(s, k, t.count + 1);
                t.rows[t.count] = new_label_entry(s, name, LABEL_IN_MODEL, LABEL_PLACEHOLDER);
                // Raised only after the entry exists, so a failed allocation leaves no counted row
                // without an entry.
                t.count++;
            }
        }
    });
    xfclose(f);
    // Rows were appended in file order. Sorting restores what find_label needs and merges names
    // that the model lists more than once.
    for (int k = 0; k < LABEL_KIND_COUNT; k++) data_sort_unique(s, k);
}

// Matches on name and kind without looking at the status mark, so a defined label would go as
// well. load_data_file calls it right after a reset, when the tables hold only placeholders.
void drop_library_placeholders(label_store &s) {
    problem_state &p = *s.problem;
    if (p.library_name.empty()) return;
    xfile f = xftry_open(p.library_name.c_str(), "rb");
    if (!f) return;
    // The entries to drop are only marked while the file is read, so that a
    // damaged library leaves the store as it was.
    std::vector<bool> drop[LABEL_KIND_COUNT];
    // The marks are row indices, so the tables must keep their order and count until the sweep at
    // the end.
    for (int k = 0; k < LABEL_KIND_COUNT; k++) drop[k].assign(size_t(s.tables[k].count), false);
    stream_eof_is_invalid_data([&] {
        uint8_t bytes[DATA_HEADER_SIZE];
        xfread(bytes, 1, sizeof bytes, f);
        if (!data_signature_ok(bytes)) raise_error_code(ERR_INVALID_DATA);
        data_file_header h = data_header_decode(bytes);
        int64_t file_length = xfsize(f);
        for (int k = 0; k < LABEL_KIND_COUNT; k++) data_check_section(h, k, file_length);
        for (int k = 0; k < LABEL_KIND_COUNT; k++) {
            xfseek(f, h.offset[k], 0);
            int64_t at = h.offset[k];
            for (int r = 0; r < h.count[k]; r++) {
                int16_t length = xfread_i16(f);
                if (length < LABEL_NAME_SIZE || at + 2 + length > file_length)
                    raise_error_code(ERR_INVALID_DATA);
                uint8_t field[LABEL_NAME_SIZE];
                xfread(field, 1, sizeof field, f);
                // Seeks on from the current position past the chunks, which are not examined here;
                // a record of length 24 skips 8 bytes.
                xfseek(f, length - LABEL_NAME_SIZE, 1);
                at += 2 + length;
                char name[LABEL_NAME_SIZE + 1];
                data_name_field(field, name);
                int found = find_label(s, name, k);
                if (found >= 0) drop[k][size_t(found)] = true;
            }
        }
    });
    xfclose(f);
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        label_table &t = s.tables[k];
        // Packing the kept rows to the front preserves their order, so the table needs no new
        // sort.
        int32_t kept = 0;
        for (int32_t i = 0; i < t.count; i++) {
            if (drop[k][size_t(i)])
                data_free_entry(s, t.rows[i]);
            else
                t.rows[kept++] = t.rows[i];
        }
        t.count = kept;
    }
}

void add_model_labels(label_store &s) {
    // Placeholders must exist before the library is read, since dropping works on the rows already
    // present. Errors from either step pass to the caller.
    add_model_label_placeholders(s);
    bool any = false;
    for (const label_table &t : s.tables) any = any || t.count > 0;
    if (!s.problem->library_name.empty() && any) drop_library_placeholders(s);
}

// ---------------------------------------------------------------------------
// Saving

void write_label_section(label_store &s, xfile &f, int kind, int16_t &mask) {
    // Each record is put together in memory and written with one call. The skipping of
    // placeholders and the lengths must agree with the counting loop in save_data_file, which
    // fixes the header before this runs.
    const label_table &t = s.tables[kind];
    std::vector<uint8_t> record;
    for (int32_t i = 0; i < t.count; i++) {
        const char *row = t.rows[i];
        if (label_mark(row) == LABEL_PLACEHOLDER) continue;
        int32_t length = label_record_length(s, row);
        if (length > 32767) raise_error_code(ERR_INVALID_DATA);
        // Zero-filling supplies the padding after a name shorter than 16 characters.
        record.assign(size_t(2 + length), 0);
        stream_put_i16(record.data(), int16_t(length));
        std::memcpy(record.data() + 2, label_name(row), strnlen(label_name(row), LABEL_NAME_SIZE));
        size_t at = 2 + LABEL_NAME_SIZE;
        for (chunk_link c = label_first_chunk(row); c != 0; c = chunk_after(s.nodes, c)) {
            int16_t size = chunk_node_size(s.nodes, c);
            uint16_t tag = chunk_node_tag(s.nodes, c);
            if (tag & CHUNK_NONLINEAR) mask = int16_t(mask | label_kind_bit(kind));
            stream_put_i16(record.data() + at, size);
            stream_put_u16(record.data() + at + 2, tag);
            // The cursor starts at the chunk's first node, and the read gathers the data from
            // however many nodes hold it. The tag is written separately, hence size - 2.
            chunk_cursor cursor = {c, 0};
            chunk_read_bytes(s.nodes, record.data() + at + 4, size_t(size - 2), cursor);
            at += 2 + size_t(size);
        }
        xfwrite(record.data(), 1, record.size(), f);
    }
}

int save_data_file(label_store &s, const char *path, int save_as) {
    problem_state &p = *s.problem;
    std::string target = path;
    if (save_as) {
        std::string pattern = std::string("*") + data_file_extension(p.header.type);
        if (problem_ask_file_name(p.hooks, &target, pattern.c_str(), "Save data to file",
                                  "To save data with a filename type or select it in the list",
                                  "\"Cancel\" button overrules saving operation") != 0)
            return -1;
    } else {
        if (!s.changed) return 0;
        int answer = problem_ask_save_changes(
            p.hooks, path, "\"Cancel\" button returns to the Edit Data dialog box");
        if (answer < 0) return -1;
        // The answer 1 goes on without saving: it returns 0 like a success, but the changed flag
        // stays set.
        if (answer == 1) return 0;
    }

    // Counts, offsets and mask are known before writing, so the header is
    // written once, in front.
    data_file_header h{};
    std::memcpy(h.signature, data_signature, 6);
    h.time_stamp = static_cast<int32_t>(std::time(nullptr));
    h.type = p.header.type;
    h.problem_class = p.header.problem_class;
    // Lays out the sections ahead of writing. With one block whose record length is 24, the block
    // section starts at 34 and the edge section at 34 + 26 = 60.
    int64_t offset = DATA_HEADER_SIZE;
    for (int k = 0; k < LABEL_KIND_COUNT; k++) {
        const label_table &t = s.tables[k];
        int32_t count = 0;
        h.offset[k] = int32_t(offset);
        for (int32_t i = 0; i < t.count; i++) {
            const char *row = t.rows[i];
            if (label_mark(row) == LABEL_PLACEHOLDER) continue;
            int32_t length = label_record_length(s, row);
            if (length > 32767) {
                problem_status(p.hooks, "!Too much data for label %s", label_name(row));
                return -1;
            }
            if (data_label_nonlinear(s, row))
                h.nonlinear_mask = int16_t(h.nonlinear_mask | label_kind_bit(k));
            offset += 2 + length;
            count++;
        }
        // Fits 16 bits because reserve_label_table limits a table to 32767 rows.
        h.count[k] = int16_t(count);
    }

    // A stream still open on the target would go on showing the old contents, and load_data_file
    // would reuse it, so it is dropped before the file is replaced.
    if (!p.data_name.empty() && p.data_name == target) xfdiscard(p.data_stream);
    if (!p.library_name.empty() && p.library_name == target) xfdiscard(p.library_stream);

    // Optional because the replacement is made inside a function that may raise, yet has to
    // outlive it for the writing, commit or abandon below.
    std::optional<stream_replacement> r;
    stream_clear_failure();
    int code = catch_error_code([&] { r.emplace(stream_replace_begin(target.c_str())); });
    if (code != NO_ERROR_RAISED) {
        report_unwritable_file(p.hooks, target);
        return -1;
    }
    stream_clear_failure();
    code = catch_error_code([&] {
        uint8_t bytes[DATA_HEADER_SIZE];
        data_header_encode(h, bytes);
        xfwrite(bytes, 1, sizeof bytes, r->file);
        // Receives the bits that write_label_section gathers but is not used further: the header
        // written just above already carries the mask from the counting loop.
        int16_t mask = 0;
        for (int k = 0; k < LABEL_KIND_COUNT; k++) write_label_section(s, r->file, k, mask);
        // The commit comes last and inside the guarded part, so a failure in the writing or in the
        // commit itself leads to the abandon below.
        stream_replace_commit(*r);
    });
    if (code != NO_ERROR_RAISED) {
        stream_replace_abandon(*r);
        stream_failure failure = stream_last_failure();
        bool full = failure.kind == STREAM_FAILURE_SYSTEM && failure.error_number == ENOSPC;
        problem_status(p.hooks, full ? "!Disk full" : "!I/O error");
        return -1;
    }
    // A copy saved under another name leaves the flag set, since the file at path still differs
    // from the store.
    if (target == path) s.changed = 0;
    if ((!p.data_name.empty() && target == p.data_name) ||
        (!p.library_name.empty() && target == p.library_name))
        p.scan_valid = 0;
    return 0;
}
