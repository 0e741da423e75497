// The reading behind the thermal link of a stress problem to a solved heat
// transfer problem (the settings key Thermal names the heat problem's
// descriptor): which block labels of the stress model have a heat material in
// the heat problem's data and library files, the heat problem's nodes on the
// model file both problems share, and the nodal temperatures from its results
// file. The stress solver applies them as thermal load; the stress
// postprocessor needs the same temperatures to take that load off again.
//
// The module reads and decides; its caller describes its model in
// heat_link_model, opens the files, and turns the error codes and verdicts
// into its own messages. The heat problem's nodes follow the solvers' node
// order over the heat problem's activity: a block is active when its label
// has a heat material (chunk tag 0, also as a curve), an edge when a block
// beside it is, a vertex when an edge at it is. Its results file may hold the
// solver's plain body (one float per node) or the body the derivative
// calculator leaves (each value followed by its derivative records: two on
// interface edges, one per sector at multi-sector vertices); its length tells
// which.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/name_text.h"
#include "lib/stream.h"

// An edge-use of a vertex's ring: its edge and the block on its side.
struct heat_link_use {
    int32_t edge;   // edge index
    int32_t block;  // block index, -1 none
};

struct heat_link_edge {
    int32_t block[2];  // blocks on side 0 and side 1, -1 none
    int32_t label;     // label index, -1 none
    int32_t nodes;     // mesh nodes strictly inside it, 0 when not meshed
};

// The stress model as the link sees it (the heat problem uses the same file).
struct heat_link_model {
    std::vector<const char *> block_label_name;  // per model label: its name, nullptr
                                                 // when it is no block label
    std::vector<int32_t> block_label;            // per block: label index, -1 none
    std::vector<int32_t> block_interior;         // per block: interior nodes
    std::vector<heat_link_edge> edges;
    std::vector<std::vector<heat_link_use>> vertex_ring;  // per vertex, empty when isolated
};

// Temperatures of the heat problem's nodes (in its unit, K), 0 where it has none.
struct heat_link_temperatures {
    std::vector<float> vertex_t;       // per vertex
    std::vector<int32_t> edge_first;   // per edge: its first node in edge_t, -1 none
    std::vector<float> edge_t;         // edge nodes in edge order
    std::vector<int32_t> block_first;  // per block: its first interior node in block_t, -1
    std::vector<float> block_t;        // interior nodes in file order
};

// True when the two paths name one file (or, when either cannot be looked
// up, are the same text): the heat problem's model against the stress
// problem's.
bool heat_link_same_file(const std::string &a, const std::string &b);

// Runs body on the open linked file f, named path, with the end of the file
// counting as damage, and closes f. A raise discards f and becomes the link's
// message through fatal (a program's message-and-exit): "Data file %s has
// invalid format" for damage, "IO error while reading file %s" for a read
// error; memory shortage goes through.
template <class Body>
void heat_link_read_file(xfile &f, const std::string &path, void (*fatal)(const char *format, ...),
                         Body &&body) {
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] { body(); });
            xfclose(f);
        },
        [&](int code) {
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                fatal("Data file %s has invalid format", name_shown(path).c_str());
            if (code == ERR_IO) fatal("IO error while reading file %s", name_shown(path).c_str());
            raise_error_code(code);
        });
}

// True when the chunks of one data record (bytes of them, the stream at the
// first) hold the heat material (tag 0, also as a curve). Raises 3 for a chunk
// that does not fit the record, 2 on a read error.
bool heat_link_record_has_heat_material(xfile &f, int32_t bytes);

// Reads the block section of one data file (the stream at its start): each
// record whose name is a block label of m, the first time one of its records
// is met (matched), sets that label's verdict in label_heat. So the data
// file's record decides for a label that both files hold when the data file
// is read first. Raises 3 for a bad signature ("KD", a version not above
// " 300") or record, 2 on a read error; the stream stays open.
void heat_link_read_labels(xfile &f, const heat_link_model &m, std::vector<uint8_t> &matched,
                           std::vector<uint8_t> &label_heat);

// Reads the temperatures of the heat problem's nodes from a results stream
// positioned after its 44-byte header, body_bytes long, into out. Returns
// false, reading nothing, when the length fits neither body layout. Raises 3
// for a value that is not finite or beyond the results' bound (decided on its
// bits), 2 on a read error.
bool heat_link_read_temperatures(xfile &f, int64_t body_bytes, const heat_link_model &m,
                                 const std::vector<uint8_t> &label_heat,
                                 heat_link_temperatures &out);

// Reads the temperatures of the heat problem's nodes from a whole results
// stream (the stream at its start): its 44-byte header, then the body as
// heat_link_read_temperatures reads it. Returns false, reading no values, when
// the body's length fits neither layout. Raises 3 for a header other than
// "KR", " 3" and a version not above " 300", and as heat_link_read_temperatures
// does; 2 on a read error.
bool heat_link_read_results(xfile &f, const heat_link_model &m,
                            const std::vector<uint8_t> &label_heat, heat_link_temperatures &out);

// A node's temperature: vertex v, node k of edge e, interior node i of block b;
// 0 when the heat problem has no such node.
float heat_link_vertex_t(const heat_link_temperatures &t, int32_t v);
float heat_link_edge_t(const heat_link_temperatures &t, int32_t e, int32_t k);
float heat_link_block_t(const heat_link_temperatures &t, int32_t b, int32_t i);
