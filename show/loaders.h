// SHOW's readers of the problem descriptor, the model, the physical data and
// the results, the activity flags derived from the data, and the paging of one
// block's mesh or one edge's node chain from the large store.
//
// The readers check every count, size and reference against the files and
// against each other before they use it: a damaged file, a results file of the
// wrong length or a model changed since the solve ends the program through
// report_fatal_message (exit code 2) with the reader's message, never with a
// read out of bounds. Messages: "Unable to open file %s", "Problem descriptor
// file %s has invalid format", "IO error while reading file %s", "%s: invalid
// file format", "Unresolved %s label: %s"; Esc while loading the results shows
// "Loading cancelled" and ends with exit code 0.
//
// Results layout read here (after the derivative calculator): 44-byte header,
// then per active vertex its value and its derivative records (one, or one per
// sector), per active edge per node its value, derivative and, on a two-sided
// edge, the other side's derivative, per active block per interior node its
// value and derivative; all 32-bit floats.
//
// The module fills the records of show_state (records.h); it owns the large
// store's contents below the saved screen areas.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/stream.h"
#include "lib/window.h"
#include "show/records.h"

enum : int32_t {
    RESULTS_HEADER_SIZE = 44,
    DATA_FILE_HEADER = 34,   // data file header: "KD 300", time, type, class, counts
    DATA_BLOCK_COUNT = 14,   // int16 number of block label records
    DATA_BLOCK_OFFSET = 16,  // int32 offset of the block section
    DATA_CURVE_HEADER = 18,  // point count and the curve editor's window
    DATA_CURVE_POINT = 20,   // x, y, c1, c2, c3
};

// Opens path for reading; an empty handle when it cannot be opened. A folder,
// a FIFO or a device in its place (never waited on) ends SHOW with a message
// naming it ("%s is a folder", "%s is not a regular file").
xfile show_open_input(const std::string &path);

// Reads the descriptor named by name (".pbm" added when it has no extension):
// header, file paths, coordinate letters, length factor. Fatal on failure.
void show_read_problem_descriptor(const char *name);

// Reads the model's header, edges, vertices, blocks and labels; leaves the
// stream at the start of the mesh section. Fatal "%s: invalid file format"
// (model path) for a damaged file; out of memory and more than 3640 vertices,
// 1260 edges or 618 blocks raise 1.
void read_model(xfile &model);

// Resolves the block labels from the data file, then the library file (a file
// that cannot be opened is skipped). Fatal for a damaged file or a block label
// found in neither.
void read_data_file();

// Reads the chunks of one label record (length bytes) into the material.
// Raises 3 for a chunk whose size does not fit the record, a nonlinear chunk
// that is not a curve, or a damaged curve.
void read_material_chunks(xfile &data, label_material &material, int32_t length);

// Reads a curve chunk's data of data_bytes bytes into the material.
void read_curve_points(xfile &data, label_material &material, int32_t data_bytes);

// read_data_file, then the activity flags of blocks, edges and vertices.
void load_physical_data();

// When set, read_data_file hands each resolved block label's chunks (length
// bytes, the label's material index) to it in place of read_material_chunks:
// STRVIEW reads its own materials with the same label resolution.
extern void (*label_chunk_reader)(xfile &data, int16_t material, int32_t length);

// The activity flags of edges (active, two-sided) and vertices (active,
// multi-sector) from the blocks' active flags and materials.
void activate_edges_and_vertices();

// Label -1 for every inactive edge and vertex.
void clear_inactive_labels();

// The vertex tests of load_physical_data: the first edge-use of the ring whose
// edge is active (-1 none); whether the vertex carries one derivative per sector.
int16_t find_meshed_edge_at_vertex(int16_t vertex);
bool vertex_has_sectors(int16_t vertex);

// The derivative records of an active vertex as the calculator writes them:
// read_record reads the next one, store gives the last one read to an
// edge-use; one record for every edge-use of a vertex without sectors, else
// one per sector.
void walk_vertex_records(int16_t vertex, const std::function<void()> &read_record,
                         const std::function<void(int16_t use)> &store);

// Loading steps the postprocessors share: the progress bar centred in parent
// (false, nothing shown, for nullptr); an inactive block's mesh skipped in the
// model (no store position); after block i of n the bar moved and Esc ending
// the program with "Loading cancelled".
bool open_loading_bar(window_record *parent, window_record &bar);
void skip_block_mesh(xfile &model, view_block &b);
void loading_block_done(window_record *bar, int32_t i, int32_t n);

// Derivative records of an active vertex in the results: 1, or its sectors.
int vertex_record_count(int16_t vertex);

// Bytes the results file must have for the loaded model and its activity.
int64_t expected_results_size();

// Reads the results and the mesh section of the model into the large store.
// progress_parent is the window the progress bar is centred in (nullptr: no
// bar). Fatal "%s: invalid file format" (results path) when the results do not
// fit the model.
void load_results(xfile &model, xfile &results, window_record *progress_parent);

// The boundary nodes a block's ring gives; -1 when the ring walk does not close.
int32_t block_ring_node_count(const view_block &b);

// The block's boundary nodes in the node buffer, in boundary order, from the
// vertices and the stored chains, and the node links of its boundary mesh
// edges. Returns the number of nodes.
int32_t build_boundary_nodes(int16_t block);

// Gives every twin of the half-edges leaving node its arriving node. Raises 3
// when the ring does not close or a half-edge already leaves another node.
void link_node_ring(int32_t node, int32_t half_count);

// Checks the paged-in block's mesh: every half-edge arrives somewhere and
// every face inside the block is a triangle. Raises 3 otherwise.
void block_mesh_check(const view_block &b);

// Makes the block's mesh current in the buffers: boundary nodes first, then
// interior nodes; all its mesh edges. The block must be active.
void page_in_block(int16_t block);

// Rebuilds only the block's boundary nodes and the node links of its boundary
// mesh edges.
void page_in_block_boundary(int16_t block);

// Puts the edge's node chain at the start of the node buffer: entry 0 its
// start vertex, 1..n its nodes, n + 1 its end vertex. Returns n + 2. The edge
// must be active.
int page_in_edge(int16_t edge);

// The vertex an edge-use leaves (its twin's arriving vertex).
int16_t use_origin(int16_t use);

// The edge-use record of a reference.
view_edge_use &edge_use(int16_t use);

// Checks the loaded records: links in range, rings and boundaries closed,
// activity consistent. Prints each fault on standard error; returns their number.
int show_model_check();
