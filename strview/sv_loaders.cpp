/*
 * Loads the stress results and pages them back in. activate_blocks reads the materials and marks
 * blocks with elastic constants active; that activity decides which records the results file must
 * hold, so it has to come before sv_load_results. Loading takes vertices, edges and blocks in that
 * order, appends positions and payloads to the large store and keeps their offsets. The paging
 * functions later refill one shared payload buffer, and payload_block, payload_boundary and
 * payload_edge tell what it holds.
 */
#include "strview/sv_loaders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/bigstore.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/screen_config.h"
#include "model/model_file.h"
#include "show/fatal.h"
#include "show/loaders.h"
#include "show/quantities.h"
#include "show/show_state.h"
#include "strview/stress.h"
#include "strview/sv_records.h"

enum : int32_t {
    SV_CHUNK_ELASTIC = 50,
    SV_CHUNK_THERMAL = 60,
    SV_CHUNK_ALLOWABLE = 90,
    // Bytes per node: 2 + 3 + 3 floats of four bytes make 32, 2 + 3 make 20.
    SV_STORE_CHAIN = 32,     // ux, uy, strains, second strains
    SV_STORE_INTERIOR = 20,  // ux, uy, strains
};

[[noreturn]] static void sv_invalid() {
    raise_error_code(ERR_INVALID_DATA);
}

// Every float of the data, model and results files is classified by its bits
// against the bound of its quantity before anything computes with it: a
// signalling NaN would trap at its first comparison.

// A length of the model's mesh section, in the descriptor's unit.
static float sv_length(xfile &model) {
    float metres = xfread_f32_within(model, FLOAT_BOUND_COORDINATE);
    return static_cast<float>(double(metres) * show_state.length_factor);
}

static float sv_displacement(xfile &results) {
    return xfread_f32_within(results, FLOAT_BOUND_NODE_VALUE);
}

// Reads `count` floats of a chunk holding `bytes` data bytes; the floats the
// chunk lacks stay as they are, the bytes beyond them are skipped.
static void read_chunk_floats(xfile &f, float *out, int count, int32_t bytes) {
    // For seven floats, a chunk of 10 bytes gives two floats and skips 2 bytes; one of 40 bytes
    // gives seven and skips 12.
    int n = std::min<int32_t>(count, bytes / 4);
    for (int i = 0; i < n; i++) out[i] = xfread_f32_within(f, FLOAT_BOUND_MATERIAL);
    if (bytes > 4 * n) xfseek(f, bytes - 4 * n, 1);
}

// A chunk is a 16-bit size, a 16-bit tag and data. The size counts the tag but not itself, so a
// chunk takes size + 2 bytes and carries size - 2 bytes of data.
void sv_read_material_chunks(xfile &data, int16_t material, int32_t length) {
    strview_record &s = strview_state;
    if (material < 0 || material >= s.materials.count) sv_invalid();
    sv_material &m = s.materials[material];
    // Cleared first, so that a record without an elastic chunk leaves the material, and with it
    // its blocks, inactive.
    m.flags &= static_cast<uint16_t>(~SV_MATERIAL_ELASTIC);
    while (length > 0) {
        if (length < 4) sv_invalid();
        int16_t size = xfread_i16(data);
        uint16_t tag = xfread_u16(data);
        // With 34 bytes left, a size of 30 takes 32 and passes; the 2 bytes that remain cannot
        // hold a size and a tag, so the next turn refuses them.
        if (size < 2 || size + 2 > length) sv_invalid();
        length -= size + 2;
        int32_t bytes = size - 2;
        if (tag == SV_CHUNK_ELASTIC) {
            read_chunk_floats(data, m.elastic, 7, bytes);
            m.flags |= SV_MATERIAL_ELASTIC;
        } else if (tag == SV_CHUNK_THERMAL) {
            read_chunk_floats(data, m.thermal, 5, bytes);
        } else if (tag == SV_CHUNK_ALLOWABLE) {
            read_chunk_floats(data, m.allowable, 2, bytes);
        } else {
            xfseek(data, bytes, 1);
        }
    }
}

void activate_blocks() {
    show_record &s = show_state;
    int32_t block_labels = 0;
    for (int32_t l = 0; l < s.labels_table.count; l++)
        if (s.labels_table[l].flags & VL_BLOCK) block_labels++;
    strview_state.materials.allocate(block_labels);
    label_chunk_reader = sv_read_material_chunks;
    // The error is caught only to take the chunk reader out of its hook again; it is raised anew
    // right after.
    int code = catch_error_code([] { read_data_file(); });
    label_chunk_reader = nullptr;
    if (code != NO_ERROR_RAISED) raise_error_code(code);
    for (int32_t i = 0; i < s.blocks.count; i++) {
        view_block &b = s.blocks[i];
        b.flags &= static_cast<uint16_t>(~(VB_ACTIVE | VB_SOURCE | VB_NONLINEAR));
        if (b.material < 0) continue;
        // Until here b.material is a label number, afterwards a material index. Running this loop
        // twice on the same blocks would take the index for a label number. A negative value at
        // either stage leaves the block inactive.
        b.material = s.labels_table[b.material].block_index;
        if (b.material < 0) continue;
        if (strview_state.materials[b.material].flags & SV_MATERIAL_ELASTIC) b.flags |= VB_ACTIVE;
    }
    activate_edges_and_vertices();
    clear_inactive_labels();
}

void sv_check_model_limits() {
    const show_record &s = show_state;
    if (s.vertices.count > STRVIEW_MAX_VERTICES || s.edges.count > STRVIEW_MAX_EDGES ||
        s.blocks.count > STRVIEW_MAX_BLOCKS)
        raise_error_code(ERR_OUT_OF_MEMORY);
}

static int edge_nodes(const view_edge &e) {
    return e.node_count > 0 ? e.node_count : 0;
}

// Adds up what the reading passes consume: 8 bytes per vertex plus 12 per strain record, 20 or 32
// per edge node, 20 per interior node. A two-sided edge with 3 nodes adds 96. sv_load_results
// demands an exact match, so a change to what a pass reads must be repeated here.
int64_t sv_expected_results_size() {
    const show_record &s = show_state;
    int64_t size = RESULTS_HEADER_SIZE;
    for (int32_t i = 0; i < s.vertices.count; i++)
        if (s.vertices[i].flags & VV_ACTIVE)
            size += 8 + 12 * vertex_record_count(static_cast<int16_t>(i));
    for (int32_t i = 0; i < s.edges.count; i++) {
        const view_edge &e = s.edges[i];
        if (e.flags & VE_ACTIVE)
            size += int64_t(edge_nodes(e)) * ((e.flags & VE_TWO_SIDED) ? 32 : 20);
    }
    for (int32_t i = 0; i < s.blocks.count; i++)
        if (s.blocks[i].flags & VB_ACTIVE) size += int64_t(s.blocks[i].interior_nodes) * 20;
    return size;
}

// An edge has two uses of three floats each, hence the 6 floats per edge that sv_load_results
// allocates.
static float *use_strain(int16_t use) {
    return &strview_state.use_strain[3 * int32_t(use)];
}

// A strain triple: derivative records of the results file.
static void read_triple(xfile &f, float t[3]) {
    for (int c = 0; c < 3; c++) t[c] = xfread_f32_within(f, FLOAT_BOUND_DERIVATIVE);
}

// The vertex pass: displacements, and the sector strains into the edge-uses.
static void sv_read_vertices(xfile &results) {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.vertices.count; i++) {
        view_vertex &v = s.vertices[i];
        if (!(v.flags & VV_ACTIVE)) continue;
        float *u = &strview_state.vertex_u[2 * i];
        u[0] = sv_displacement(results);
        u[1] = sv_displacement(results);
        v.value = std::hypot(u[0], u[1]);
        float t[3];
        // The two callbacks share t: the first fills it from the file, the second copies the
        // triple last read to edge-use w.
        walk_vertex_records(
            static_cast<int16_t>(i), [&] { read_triple(results, t); },
            [&](int16_t w) { std::memcpy(use_strain(w), t, sizeof t); });
    }
}

// The edge pass: positions into SHOW's chains, payloads into STRVIEW's.
static void sv_read_edges(xfile &model, xfile &results) {
    show_record &s = show_state;
    std::vector<uint8_t> chain, pay;
    for (int32_t i = 0; i < s.edges.count; i++) {
        view_edge &e = s.edges[i];
        int n = edge_nodes(e);
        strview_state.edge_payload[i] = -1;
        if (!(e.flags & VE_ACTIVE)) {
            // The model file also holds the points of inactive edges, so they are stepped over to
            // reach the next edge; the results file has no records for them.
            if (n > 0) xfseek(model, int64_t(n) * MODEL_POINT_SIZE, 1);
            e.store_position = -1;
            continue;
        }
        chain.assign(size_t(n) * STORE_CHAIN_NODE, 0);
        pay.assign(size_t(n) * SV_STORE_CHAIN, 0);
        for (int k = 0; k < n; k++) {
            view_node node{};
            node.first_half = -1;
            node.x = sv_length(model);
            node.y = sv_length(model);
            float p[8];
            p[0] = sv_displacement(results);
            p[1] = sv_displacement(results);
            read_triple(results, p + 2);
            // A one-sided edge repeats its triple, so that later code can read either side without
            // testing the flag.
            if (e.flags & VE_TWO_SIDED)
                read_triple(results, p + 5);
            else
                std::memcpy(p + 5, p + 2, 3 * sizeof(float));
            node.value = std::hypot(p[0], p[1]);
            store_put_chain_node(chain.data() + size_t(k) * STORE_CHAIN_NODE, node);
            for (int c = 0; c < 8; c++)
                stream_put_f32(pay.data() + size_t(k) * SV_STORE_CHAIN + 4 * c, p[c]);
        }
        bigstore_seek(0, 2);
        // The offset is taken at the end of the store before writing, and is where
        // read_chain_payload seeks later.
        e.store_position = bigstore_tell();
        bigstore_write(chain.data(), static_cast<int32_t>(chain.size()));
        bigstore_seek(0, 2);
        strview_state.edge_payload[i] = bigstore_tell();
        bigstore_write(pay.data(), static_cast<int32_t>(pay.size()));
    }
}

// The stored payloads of an edge's chain, in edge order.
static void read_chain_payload(int32_t edge, sv_payload *out) {
    int n = edge_nodes(show_state.edges[edge]);
    // Nothing was stored for an edge without nodes, and a read that returns 0 counts as an I/O
    // error below.
    if (n == 0) return;
    std::vector<uint8_t> pay(size_t(n) * SV_STORE_CHAIN);
    bigstore_seek(strview_state.edge_payload[edge], 0);
    if (bigstore_read(pay.data(), static_cast<int32_t>(pay.size())) == 0) raise_error_code(ERR_IO);
    for (int k = 0; k < n; k++) {
        const uint8_t *p = pay.data() + size_t(k) * SV_STORE_CHAIN;
        sv_payload &q = out[k];
        q.u[0] = stream_get_f32(p);
        q.u[1] = stream_get_f32(p + 4);
        for (int c = 0; c < 3; c++) {
            q.strain[c] = stream_get_f32(p + 8 + 4 * c);
            q.strain2[c] = stream_get_f32(p + 20 + 4 * c);
        }
        // The temperature is not part of the stored record; it is looked up in the heat link at
        // each paging.
        q.t = heat_link_edge_t(strview_state.heat, edge, k);
    }
}

// Displacement and temperature belong to the vertex, but its strains differ by sector, so the
// caller chooses which edge-uses supply them.
static sv_payload vertex_payload(int16_t vertex, const float *strain, const float *strain2) {
    sv_payload p{};
    p.u[0] = strview_state.vertex_u[2 * vertex];
    p.u[1] = strview_state.vertex_u[2 * vertex + 1];
    p.t = heat_link_vertex_t(strview_state.heat, vertex);
    std::memcpy(p.strain, strain, sizeof p.strain);
    std::memcpy(p.strain2, strain2, sizeof p.strain2);
    return p;
}

// The payloads of the block's boundary nodes, in SHOW's boundary order: per
// edge-use its vertex (the edge-use's sector strains), then the edge's nodes
// in edge order (side 0) or reversed (side 1, taking the second strains of a
// two-sided edge as the block's).
static void boundary_payloads(int16_t block) {
    show_record &s = show_state;
    const view_block &b = s.blocks[block];
    int32_t k = 0;
    int16_t u = b.first_use;
    do {
        const view_edge_use &eu = edge_use(u);
        const float *t = use_strain(u);
        strview_state.payload[k++] = vertex_payload(use_origin(u), t, t);
        // Uses 2e and 2e + 1 are the two sides of edge e: uses 6 and 7 both give edge 3.
        int32_t e = u >> 1;
        const view_edge &edge = s.edges[e];
        int n = edge_nodes(edge);
        if (n > 0) {
            sv_payload *chain = &strview_state.payload[k];
            read_chain_payload(e, chain);
            if (eu.side == 1) {
                std::reverse(chain, chain + n);
                // On a one-sided edge both triples are equal, so there is nothing to swap.
                if (edge.flags & VE_TWO_SIDED)
                    for (int j = 0; j < n; j++)
                        for (int c = 0; c < 3; c++)
                            std::swap(chain[j].strain[c], chain[j].strain2[c]);
            }
            k += n;
        }
        // The block's ring continues with the use after this one's twin and closes at first_use;
        // by then k has to equal b.boundary_nodes, because interior payloads start there.
        u = edge_use(twin_of(u)).next;
    } while (u != b.first_use);
}

// The block's thirteen ranges and its bounding box over the node buffer. A
// node whose values pass STRESS_BOUND (strains within their bound that a
// stiff material turns into stresses beyond the float range) makes the
// results invalid.
static void sv_block_ranges(int16_t block) {
    show_record &s = show_state;
    view_block &b = s.blocks[block];
    // The quantities are computed with the current stress material, so the block's own must be
    // selected before the loop.
    select_block_stress_material(block);
    int32_t n = b.boundary_nodes + b.interior_nodes;
    for (int32_t i = 0; i < n; i++) {
        const view_node &node = s.nodes[i];
        if (i < b.boundary_nodes) widen_block_box(b, node);
        point_record13 p = point_quantities13(node_stress_point(i));
        for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
            // Tested before the comparisons, so that no value out of bounds enters a range.
            if (!float_bits_within(float_bits_of(p.q[t]), STRESS_BOUND)) sv_invalid();
            b.minimum[t] = std::min(b.minimum[t], p.q[t]);
            b.maximum[t] = std::max(b.maximum[t], p.q[t]);
        }
    }
}

// An active block: its mesh from the model, its interior displacements and
// strains from the results; positions and links into SHOW's buffers and the
// store, payloads into STRVIEW's.
static void sv_read_block(int16_t block, xfile &model, xfile &results) {
    show_record &s = show_state;
    view_block &b = s.blocks[block];
    int32_t m = b.mesh_edges, halves = 2 * m;
    for (int32_t k = 0; k < m; k++) {
        for (int side = 0; side < 2; side++) {
            view_half_edge &h = s.half_edges[2 * k + side];
            h.side = static_cast<uint8_t>(side);
            h.mark = 0;
            h.next = xfread_i16(model);
            // next serves as an index into half_edges, so it is checked before anything walks the
            // mesh.
            if (h.next < 0 || h.next >= halves) sv_invalid();
            h.node = -1;
        }
    }
    // A ring whose length differs from boundary_nodes would misplace the interior nodes and could
    // overrun the buffers, which are sized from that count.
    if (b.first_use < 0 || block_ring_node_count(b) != b.boundary_nodes) sv_invalid();
    int32_t nb = build_boundary_nodes(block);
    // The nb boundary edges are reset in a loop of their own: done inside the linking loop, the
    // reset could wipe nodes that an earlier ring had set.
    for (int32_t j = 0; j < nb; j++) s.half_edges[2 * j].node = s.half_edges[2 * j + 1].node = -1;
    for (int32_t j = 0; j < nb; j++) link_node_ring(j, halves);
    boundary_payloads(block);
    std::vector<uint8_t> pay(size_t(b.interior_nodes) * SV_STORE_INTERIOR);
    for (int32_t i = 0; i < b.interior_nodes; i++) {
        view_node &n = s.nodes[nb + i];
        n.x = sv_length(model);
        n.y = sv_length(model);
        n.first_half = xfread_i16(model);
        if (n.first_half < 0 || n.first_half >= halves) sv_invalid();
        sv_payload &p = strview_state.payload[nb + i];
        p.u[0] = sv_displacement(results);
        p.u[1] = sv_displacement(results);
        read_triple(results, p.strain);
        std::memcpy(p.strain2, p.strain, sizeof p.strain);
        p.t = heat_link_block_t(strview_state.heat, block, i);
        n.value = std::hypot(p.u[0], p.u[1]);
        n.derivative[0] = n.derivative[1] = n.derivative2[0] = n.derivative2[1] = 0;
        uint8_t *q = pay.data() + size_t(i) * SV_STORE_INTERIOR;
        for (int c = 0; c < 2; c++) stream_put_f32(q + 4 * c, p.u[c]);
        for (int c = 0; c < 3; c++) stream_put_f32(q + 8 + 4 * c, p.strain[c]);
    }
    for (int32_t i = 0; i < b.interior_nodes; i++) link_node_ring(nb + i, halves);
    block_mesh_check(b);
    // The marks of both buffers name this block while its ranges are computed; sv_load_results
    // clears them after the last block.
    s.paged_block = block;
    s.paged_edge = -1;
    strview_state.payload_block = block;
    strview_state.payload_edge = -1;
    sv_block_ranges(block);
    // SHOW's layout of the mesh and interior positions, then the payloads.
    std::vector<uint8_t> bytes(size_t(m) * STORE_MESH_EDGE +
                               size_t(b.interior_nodes) * STORE_INTERIOR_NODE);
    for (int32_t k = 0; k < m; k++)
        store_put_mesh_edge(bytes.data() + size_t(k) * STORE_MESH_EDGE, s.half_edges[2 * k],
                            s.half_edges[2 * k + 1]);
    uint8_t *p = bytes.data() + size_t(m) * STORE_MESH_EDGE;
    for (int32_t n = 0; n < b.interior_nodes; n++)
        store_put_interior_node(p + size_t(n) * STORE_INTERIOR_NODE, s.nodes[nb + n]);
    bigstore_seek(0, 2);
    b.store_position = bigstore_tell();
    bigstore_write(bytes.data(), static_cast<int32_t>(bytes.size()));
    bigstore_seek(0, 2);
    // Only interior payloads are stored per block. Boundary payloads are put together again from
    // the vertex and edge data whenever the block is paged in.
    strview_state.block_payload[block] = bigstore_tell();
    if (!pay.empty()) bigstore_write(pay.data(), static_cast<int32_t>(pay.size()));
}

// Buffers from the largest active block and edge.
static void sv_allocate_buffers() {
    show_record &s = show_state;
    // Starting at 2 keeps the buffers from being empty when no block or edge is active.
    int32_t nodes = 2, halves = 2;
    for (int32_t i = 0; i < s.blocks.count; i++) {
        const view_block &b = s.blocks[i];
        if (!(b.flags & VB_ACTIVE)) continue;
        if (b.mesh_edges < 0) sv_invalid();
        nodes = std::max<int32_t>(nodes, b.boundary_nodes + b.interior_nodes);
        halves = std::max<int32_t>(halves, 2 * b.mesh_edges);
    }
    // An edge is paged in with its two end vertices, so one with 9 nodes needs 11 places.
    for (int32_t i = 0; i < s.edges.count; i++)
        if (s.edges[i].flags & VE_ACTIVE)
            nodes = std::max<int32_t>(nodes, edge_nodes(s.edges[i]) + 2);
    s.nodes.allocate(nodes);
    s.half_edges.allocate(halves);
    strview_state.payload.allocate(nodes);
}

// With no active block the ranges stay inverted, the minimum at FLT_MAX and the maximum at
// -FLT_MAX.
static void sv_global_ranges() {
    show_record &s = show_state;
    for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
        s.global_minimum[t] = FLT_MAX;
        s.global_maximum[t] = -FLT_MAX;
    }
    for (int32_t i = 0; i < s.blocks.count; i++) {
        const view_block &b = s.blocks[i];
        if (!(b.flags & VB_ACTIVE)) continue;
        for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
            s.global_minimum[t] = std::min(s.global_minimum[t], b.minimum[t]);
            s.global_maximum[t] = std::max(s.global_maximum[t], b.maximum[t]);
        }
    }
}

void sv_load_results(xfile &model, xfile &results, window_record *progress_parent) {
    show_record &s = show_state;
    strview_record &sv = strview_state;
    window_record bar{};
    bool bar_shown = false;
    // If anything inside raises, the second function closes the bar and discards both files;
    // invalid data then ends in the fatal message, and other codes are raised again.
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[RESULTS_HEADER_SIZE];
                xfread(h, 1, sizeof h, results);
                // The four characters after KR are compared as bytes: \" 200\" and \" 300\" pass,
                // \" 301\" does not.
                if (h[0] != 'K' || h[1] != 'R' || std::memcmp(h + 2, " 300", 4) > 0) sv_invalid();
                // Checked before the allocations and passes below, which rely on the file matching
                // the model's activity.
                if (xfsize(results) != sv_expected_results_size()) sv_invalid();
                bar_shown = open_loading_bar(progress_parent, bar);
                sv.vertex_u.allocate(2 * s.vertices.count);
                sv.use_strain.allocate(6 * s.edges.count);
                sv.edge_payload.allocate(s.edges.count);
                sv.block_payload.allocate(s.blocks.count);
                // The order is that of the results file. The blocks also need the earlier passes,
                // because boundary_payloads combines vertex displacements, sector strains and
                // stored edge chains.
                sv_read_vertices(results);
                sv_allocate_buffers();
                bigstore_set_memory_part(51200, 0);
                sv_read_edges(model, results);
                for (int32_t i = 0; i < s.blocks.count; i++) {
                    view_block &b = s.blocks[i];
                    sv.block_payload[i] = -1;
                    if (b.flags & VB_ACTIVE) {
                        sv_read_block(static_cast<int16_t>(i), model, results);
                    } else {
                        // An inactive block has no results, but its mesh must be passed over for
                        // the next block to be read from the right place in the model.
                        skip_block_mesh(model, b);
                    }
                    loading_block_done(bar_shown ? &bar : nullptr, i, s.blocks.count);
                }
            });
        },
        [&](int code) {
            if (bar_shown) destroy_window(&bar);
            xfdiscard(model);
            xfdiscard(results);
            if (code == ERR_INVALID_DATA)
                report_fatal_message("%s: invalid file format", name_shown(s.results_path).c_str());
            raise_error_code(code);
        });
    // Nothing counts as paged in after loading, so the first request for a block or edge fills the
    // buffers from the store.
    s.paged_block = s.boundary_block = s.paged_edge = -1;
    sv.payload_block = sv.payload_boundary = sv.payload_edge = -1;
    sv_global_ranges();
    if (bar_shown) destroy_window(&bar);
}

void sv_page_in_block_boundary(int16_t block) {
    strview_record &sv = strview_state;
    // Evaluated before SHOW's paging, which may change boundary_block. A fully paged block also
    // serves, as its boundary payloads lie at the start of the buffer.
    bool had = show_state.boundary_block == block &&
               (sv.payload_boundary == block || sv.payload_block == block);
    page_in_block_boundary(block);
    if (had) return;
    boundary_payloads(block);
    sv.payload_boundary = block;
    // The start of the buffer was overwritten, so the claim to a whole block or an edge is
    // withdrawn.
    sv.payload_block = -1;
    sv.payload_edge = -1;
}

void sv_page_in_block(int16_t block) {
    strview_record &sv = strview_state;
    // Both buffers must hold the block already; otherwise the payload is rebuilt, even if SHOW had
    // nothing to page.
    bool had = show_state.paged_block == block && sv.payload_block == block;
    page_in_block(block);
    if (had) return;
    const view_block &b = show_state.blocks[block];
    boundary_payloads(block);
    int32_t ni = b.interior_nodes, nb = b.boundary_nodes;
    std::vector<uint8_t> pay(size_t(ni) * SV_STORE_INTERIOR);
    if (!pay.empty()) {
        bigstore_seek(sv.block_payload[block], 0);
        if (bigstore_read(pay.data(), static_cast<int32_t>(pay.size())) == 0)
            raise_error_code(ERR_IO);
    }
    for (int32_t i = 0; i < ni; i++) {
        const uint8_t *p = pay.data() + size_t(i) * SV_STORE_INTERIOR;
        // Interior payloads follow the nb boundary ones, the same index as their nodes in SHOW's
        // buffer.
        sv_payload &q = sv.payload[nb + i];
        q.u[0] = stream_get_f32(p);
        q.u[1] = stream_get_f32(p + 4);
        for (int c = 0; c < 3; c++) q.strain[c] = q.strain2[c] = stream_get_f32(p + 8 + 4 * c);
        q.t = heat_link_block_t(sv.heat, block, i);
    }
    sv.payload_block = block;
    sv.payload_boundary = -1;
    sv.payload_edge = -1;
}

void sv_sync_payload() {
    const show_record &s = show_state;
    const strview_record &sv = strview_state;
    // A paged edge takes precedence over a block, and a block over a boundary. When the marks
    // agree nothing is read, so calling this for each node is cheap.
    if (s.paged_edge >= 0) {
        if (sv.payload_edge != s.paged_edge) sv_page_in_edge(s.paged_edge);
    } else if (s.paged_block >= 0) {
        if (sv.payload_block != s.paged_block) sv_page_in_block(s.paged_block);
    } else if (s.boundary_block >= 0) {
        if (sv.payload_boundary != s.boundary_block && sv.payload_block != s.boundary_block)
            sv_page_in_block_boundary(s.boundary_block);
    }
}

int sv_page_in_edge(int16_t edge) {
    strview_record &sv = strview_state;
    int n = page_in_edge(edge);
    int16_t u0 = static_cast<int16_t>(2 * edge), u1 = static_cast<int16_t>(2 * edge + 1);
    // strain is the side 0 block's value and strain2 the side 1 block's. At the start vertex, side
    // 0 begins with u0; the ring of side 1 arrives there along u1 and goes on with the use after
    // u0, whose sector strains are therefore the second triple.
    sv.payload[0] = vertex_payload(use_origin(u0), use_strain(u0), use_strain(edge_use(u0).next));
    read_chain_payload(edge, &sv.payload[1]);
    // At the end vertex the roles are exchanged: side 0 arrives along u0 and goes on with the use
    // after u1, while side 1 begins with u1.
    sv.payload[n - 1] =
        vertex_payload(use_origin(u1), use_strain(edge_use(u1).next), use_strain(u1));
    sv.payload_block = sv.payload_boundary = -1;
    sv.payload_edge = edge;
    return n;
}
