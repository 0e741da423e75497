/*
 * Loads a solved field problem into show_state: the descriptor gives the paths and the unit, the
 * model the geometry, the data files the materials, and the results the field values. The readers
 * depend on each other in that order, since lengths need the descriptor's factor, activity needs
 * the materials, and the size and layout of the results follow from the activity flags. The model
 * stream stays open from read_model to load_results, which continues where the former stopped.
 * Edge chains and block meshes go to the large store, and the page_in functions bring back one
 * block or edge at a time into the shared node and half-edge buffers. Damaged files raise
 * ERR_INVALID_DATA, which the handler of each reader turns into a message with the file's name.
 */
#include "show/loaders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "lib/bigstore.h"
#include "lib/float_bits.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/screen_config.h"
#include "model/model_file.h"
#include "problem/descriptor.h"
#include "show/fatal.h"
#include "show/quantities.h"
#include "show/show_state.h"

// ---------------------------------------------------------------------------
// Small helpers

[[noreturn]] static void loader_invalid() {
    raise_error_code(ERR_INVALID_DATA);
}

// A 16-bit reference read from a file: in [0, limit), or -1 when allowed.
static int16_t loader_ref(int16_t r, int32_t limit, bool none_allowed) {
    // The limit is 32 bits wide, so a count above 32767 still compares correctly with the 16-bit
    // reference. With a limit of 0 nothing passes but an allowed -1.
    if (r == -1 && none_allowed) return r;
    if (r < 0 || r >= limit) loader_invalid();
    return r;
}

// An edge-use number is edge * 2 + side, so use 7 is side 1 of edge 3. The number must already be
// in range, as there is no check here.
view_edge_use &edge_use(int16_t use) {
    return show_state.edges[use >> 1].use[use & 1];
}

// The vertex field holds the vertex where an edge-use arrives, so the one it leaves is found at
// its twin.
int16_t use_origin(int16_t use) {
    return edge_use(twin_of(use)).vertex;
}

static view_edge &use_edge(int16_t use) {
    return show_state.edges[use >> 1];
}

static bool use_block_active(int16_t use) {
    // An edge-use not yet given a block has -1 here and counts as inactive.
    int16_t b = edge_use(use).block;
    return b >= 0 && (show_state.blocks[b].flags & VB_ACTIVE);
}

// A length of a file, in metres and already checked against its bound, in the
// descriptor's unit (the bounds leave room for every unit's factor).
static float scaled_length(float metres, double factor) {
    // The product is formed in double and rounded to float just once.
    return static_cast<float>(double(metres) * factor);
}

// A signature of two letters and a version not greater than " 300" in byte order.
static bool loader_signature_ok(const uint8_t *h, const char *letters) {
    // The comparison covers four bytes after the letters: " 300" and " 299" pass, " 301" does not.
    return h[0] == letters[0] && h[1] == letters[1] && std::memcmp(h + 2, " 300", 4) <= 0;
}

// The number of nodes a chain of the edge holds (a non-meshed edge holds none).
static int edge_chain_length(const view_edge &e) {
    // A meshed edge without inner nodes has the count 0 and a non-meshed one -1. Both give 0, so
    // callers can use the result directly in sizes and loops.
    return e.node_count > 0 ? e.node_count : 0;
}

// ---------------------------------------------------------------------------
// Problem descriptor

void show_read_problem_descriptor(const char *name) {
    std::string full;
    // When no absolute path can be made, the name is used as it was given.
    if (!path_absolute(name, full)) full = name;
    show_state.descriptor_path = merge_path(full, ".pbm", "e");
    const char *path = show_state.descriptor_path.c_str();
    problem_descriptor d;
    int result = 0;
    // The messages below are chosen by the last stream failure, so one left over from an earlier
    // file must be cleared first.
    stream_clear_failure();
    int code = catch_error_code([&] { result = read_problem_descriptor(path, d); });
    // A file that cannot be opened shows as a negative result with no error raised, unlike the
    // read errors handled next.
    if (code == NO_ERROR_RAISED && result < 0)
        report_fatal_message("Unable to open file %s", name_shown(path).c_str());
    // A file that ends too early is reported as a bad format, the same as invalid contents. The
    // general IO message comes last, for what the more specific tests leave over.
    if (code != NO_ERROR_RAISED) {
        if (code == ERR_INVALID_DATA ||
            (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_END_OF_FILE))
            report_fatal_message("Problem descriptor file %s has invalid format",
                                 name_shown(path).c_str());
        if (code == ERR_IO && stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR)
            report_fatal_message("%s", name_shown(stream_failure_text()).c_str());
        report_fatal_message("IO error while reading file %s", name_shown(path).c_str());
    }
    show_state.descriptor_header = d.header;
    show_state.model_path = d.model_name;
    show_state.data_path = d.data_name;
    show_state.library_path = d.library_name;
    // The results file is not named in the descriptor: its path is made from the descriptor's own
    // path and the extension .res.
    show_state.results_path = merge_path(".res", show_state.descriptor_path, "pn");
    const char *letters = d.header.problem_class == PROBLEM_PLANE ? "xy" : "zr";
    // Three bytes take the terminating zero along with the two letters.
    std::memcpy(show_state.coordinate_letters, letters, 3);
    // Files hold metres, so the factor is the reciprocal of the unit's size. With a unit of 0.001
    // m it is 1000, and a length of 0.05 in the file becomes 50. This must be set before
    // read_model, which scales every coordinate with it.
    show_state.length_factor = 1.0 / length_unit_factor(d.header.length_unit);
}

// ---------------------------------------------------------------------------
// Model

// The model's records after the header, in file order.
static void model_read_records(xfile &f, int32_t n_edges, int32_t n_vertices, int32_t n_blocks,
                               int32_t n_labels) {
    // Edges come first and leave the vertex and block of both their uses at -1. The vertex rings
    // then fill in the vertices and the block boundaries the blocks, so a value already set
    // reveals a duplicate and a remaining -1 reveals a gap.
    show_record &s = show_state;
    const double k = s.length_factor;
    const int32_t uses = 2 * n_edges;
    for (int32_t i = 0; i < n_edges; i++) {
        uint8_t r[MODEL_EDGE_SIZE];
        xfread(r, 1, sizeof r, f);
        view_edge &e = s.edges[i];
        uint16_t ff = stream_get_u16(r + ME_FLAGS);
        // Edges, vertices and blocks all start as active. The real activity is known only with the
        // materials and is worked out again by load_physical_data and activate_edges_and_vertices.
        e.flags = static_cast<uint16_t>(VE_ACTIVE | ((ff & 0x04) ? VE_AUX : 0));
        e.radius = scaled_length(float_get_within(r + ME_RADIUS, FLOAT_BOUND_ARC), k);
        e.cx = scaled_length(float_get_within(r + ME_CX, FLOAT_BOUND_ARC), k);
        e.cy = scaled_length(float_get_within(r + ME_CY, FLOAT_BOUND_ARC), k);
        int16_t points = stream_get_i16(r + ME_POINTS);
        // Bit 0x02 marks a meshed edge, whose count may be 0 but not negative. Without the bit the
        // count in the file is ignored and -1 stored, which keeps "not meshed" apart from "meshed
        // with no inner nodes".
        if (ff & 0x02) {
            if (points < 0) loader_invalid();
            e.node_count = points;
        } else {
            e.node_count = -1;
        }
        e.store_position = -1;
        e.label = loader_ref(stream_get_i16(r + ME_LABEL), n_labels, true);
        for (int side = 0; side < 2; side++) {
            view_edge_use &u = e.use[side];
            u.side = static_cast<uint8_t>(side);
            u.next = loader_ref(stream_get_i16(r + (side ? ME_NEXT1 : ME_NEXT0)), uses, false);
            u.vertex = -1;
            u.block = -1;
        }
    }
    for (int32_t i = 0; i < n_vertices; i++) {
        uint8_t r[MODEL_VERTEX_SIZE];
        xfread(r, 1, sizeof r, f);
        view_vertex &v = s.vertices[i];
        uint16_t ff = stream_get_u16(r + MV_FLAGS);
        v.flags = static_cast<uint16_t>(VV_ACTIVE | ((ff & 0x08) ? VV_AUX : 0));
        v.x = scaled_length(float_get_within(r + MV_X, FLOAT_BOUND_COORDINATE), k);
        v.y = scaled_length(float_get_within(r + MV_Y, FLOAT_BOUND_COORDINATE), k);
        v.first_use = loader_ref(stream_get_i16(r + MV_HALF), uses, true);
        v.label = loader_ref(stream_get_i16(r + MV_LABEL), n_labels, true);
        // An isolated vertex has no ring to walk.
        if (v.first_use < 0) continue;
        // Every edge-use of the ring leaves this vertex: its twin arrives here.
        int16_t u = v.first_use;
        int32_t steps = 0;
        do {
            // A damaged ring may run into a loop that misses its start, such as a, b, c, b. The
            // second visit to b finds its twin's vertex already set and stops the walk there, and
            // the step limit bounds it as well.
            if (++steps > uses) loader_invalid();
            view_edge_use &t = edge_use(twin_of(u));
            if (t.vertex != -1) loader_invalid();  // an edge-use in two rings
            t.vertex = static_cast<int16_t>(i);
            u = edge_use(u).next;
        } while (u != v.first_use);
    }
    // An edge-use that no ring reached would give use_origin the index -1 later on, so the model
    // is refused here.
    for (int32_t i = 0; i < uses; i++)
        if (edge_use(static_cast<int16_t>(i)).vertex < 0) loader_invalid();
    for (int32_t i = 0; i < n_blocks; i++) {
        uint8_t r[MODEL_BLOCK_SIZE];
        xfread(r, 1, sizeof r, f);
        view_block &b = s.blocks[i];
        uint16_t ff = stream_get_u16(r + MB_FLAGS);
        b.flags = VB_ACTIVE;
        uint16_t interior = stream_get_u16(r + MB_INTERIOR);
        uint16_t mesh_edges = stream_get_u16(r + MB_MESH_EDGES);
        int16_t boundary = stream_get_i16(r + MB_BOUNDARY);
        // Mesh references are 16-bit signed numbers. With 16383 mesh edges the highest half-edge
        // is 2 * 16382 + 1 = 32765, and with 32767 nodes the highest index is 32766, so both fit.
        // A boundary cannot have more nodes than the mesh has edges, because each boundary node
        // starts one boundary edge.
        if (ff & 0x04) {
            // The mesh's half-edge references are words: mesh edge * 2 + side.
            if (interior > 32767 || mesh_edges > 16383 || boundary < 1 || boundary > mesh_edges ||
                interior + boundary > 32767)
                loader_invalid();
            b.interior_nodes = static_cast<int16_t>(interior);
            b.mesh_edges = static_cast<int16_t>(mesh_edges);
            b.boundary_nodes = boundary;
        } else {
            // The -1 in mesh_edges is the mark of a block without a mesh, tested by
            // skip_block_mesh and results_allocate_buffers.
            b.interior_nodes = 0;
            b.mesh_edges = -1;
            b.boundary_nodes = -1;
        }
        b.owner = loader_ref(stream_get_i16(r + MB_OWNER), n_blocks, true);
        b.inner_list = -1;
        b.crossed = 0;
        b.store_position = -1;
        // For now this is an index into the label table. load_physical_data replaces it by the
        // index of the material.
        b.material = loader_ref(stream_get_i16(r + MB_LABEL), n_labels, true);
        int16_t start = stream_get_i16(r + MB_START);
        // Bit 0x08 means a block without a boundary, and the start reference is then not even
        // checked.
        b.first_use = (ff & 0x08) ? -1 : loader_ref(start, uses, true);
        // The box and the ranges start out empty, with minima at the largest float and maxima at
        // the smallest, so the first value compared replaces both.
        for (int c = 0; c < 4; c++) b.box[c] = c < 2 ? FLT_MAX : -FLT_MAX;
        for (int t = 0; t < MAX_DISPLAY_TYPES; t++) {
            b.minimum[t] = FLT_MAX;
            b.maximum[t] = -FLT_MAX;
        }
        if (b.first_use < 0) {
            if (ff & 0x04) loader_invalid();  // a mesh without a boundary
            continue;
        }
        int16_t u = b.first_use;
        int32_t steps = 0;
        do {
            if (++steps > uses) loader_invalid();
            view_edge_use &eu = edge_use(u);
            if (eu.block != -1) loader_invalid();  // an edge-use on two boundaries
            eu.block = static_cast<int16_t>(i);
            // The twin of u leaves the vertex where u arrives, and its successor in that vertex's
            // ring is the next edge-use along the same boundary. All boundary walks here use this
            // step, while next alone turns around a vertex.
            u = edge_use(twin_of(u)).next;
        } while (u != b.first_use);
    }
    // activate_edges_and_vertices indexes the blocks with both uses of each edge unchecked, so
    // every use must have a block by now.
    for (int32_t i = 0; i < uses; i++)
        if (edge_use(static_cast<int16_t>(i)).block < 0) loader_invalid();
    // This needs a pass of its own, because the loop above resets inner_list block by block. The
    // field serves both as the head of the owner's list and as the link to the next inner block.
    // If block 0 owns 1 and 2, then block 0 points to 2, 2 points to 1, and 1 holds -1.
    for (int32_t i = 0; i < n_blocks; i++) {
        view_block &b = s.blocks[i];
        if (b.owner < 0) continue;
        if (b.owner == i) loader_invalid();
        b.inner_list = s.blocks[b.owner].inner_list;
        s.blocks[b.owner].inner_list = static_cast<int16_t>(i);
    }
}

// The labels lie at an offset of their own, while the edge points and block meshes follow the
// records directly. The position is therefore saved and restored, as load_results goes on reading
// from it.
static void model_read_labels(xfile &f, int64_t offset, int32_t n_labels) {
    int64_t mesh_section = xftell(f);
    xfseek(f, offset, 0);
    for (int32_t i = 0; i < n_labels; i++) {
        uint8_t r[MODEL_LABEL_SIZE];
        xfread(r, 1, sizeof r, f);
        view_label &l = show_state.labels_table[i];
        uint16_t ff = stream_get_u16(r);
        l.flags = static_cast<uint8_t>(((ff & 1) ? VL_BLOCK : 0) | ((ff & 2) ? VL_EDGE : 0) |
                                       ((ff & 4) ? VL_VERTEX : 0));
        // An index of -1 means unresolved. data_read_file relies on it to find the labels that
        // still need a material.
        l.block_index = l.edge_index = l.vertex_index = -1;
        std::memcpy(l.name, r + 2, 16);
        // A name that fills all 16 bytes has no zero in the file, so the terminator is added here.
        l.name[16] = 0;
    }
    xfseek(f, mesh_section, 0);
}

// Reads the header, geometry and labels, scaling lengths by the factor that
// show_read_problem_descriptor has set. On return the stream stands at the start of the edge
// points. Invalid contents, including a file that ends too early, stop with a message, and other
// errors are raised again for the caller.
void read_model(xfile &model) {
    show_record &s = show_state;
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[MODEL_HEADER_SIZE];
                xfread(h, 1, sizeof h, model);
                if (!loader_signature_ok(h, "KM")) loader_invalid();
                int32_t n_edges = stream_get_u16(h + MH_EDGES);
                int32_t n_vertices = stream_get_u16(h + MH_VERTICES);
                int32_t n_blocks = stream_get_u16(h + MH_BLOCKS);
                int32_t n_labels = stream_get_i16(h + MH_LABELS);
                int64_t label_offset = stream_get_u32(h + MH_LABEL_OFFSET);
                if (n_labels < 0) loader_invalid();
                for (int c = 0; c < 4; c++)
                    s.model_window[c] = scaled_length(
                        float_get_within(h + MH_WINDOW + 4 * c, FLOAT_BOUND_COORDINATE),
                        s.length_factor);
                // Elements 0 and 1 are the lower corner and 2 and 3 the upper. An empty window is
                // refused too, since the tolerances below are fractions of its width.
                if (!(s.model_window[2] > s.model_window[0]) ||
                    !(s.model_window[3] > s.model_window[1]))
                    loader_invalid();
                s.model_width = s.model_window[2] - s.model_window[0];
                // The tolerances grow with the model: a width of 200 gives a pick tolerance of 1
                // and a snap tolerance of about 0.00024, in the descriptor's unit.
                s.pick_tolerance = 0.005 * s.model_width;
                s.snap_tolerance = 1.1920928955078125e-6 * s.model_width;
                uint16_t extra = stream_get_u16(h + MH_EXTRA);
                // The records may start later than the end of the header. The seek is absolute, so
                // the extra bytes count from there.
                if (extra) xfseek(model, MODEL_HEADER_SIZE + extra, 0);
                // The counts are unsigned words and can reach 65535, so they are checked before
                // anything is allocated. The code raised is not ERR_INVALID_DATA, so a model that
                // is too large is not reported as a damaged file.
                if (n_vertices > SHOW_MAX_VERTICES || n_edges > SHOW_MAX_EDGES ||
                    n_blocks > SHOW_MAX_BLOCKS)
                    raise_error_code(ERR_OUT_OF_MEMORY);
                s.vertices.allocate(n_vertices);
                s.edges.allocate(n_edges);
                s.blocks.allocate(n_blocks);
                model_read_records(model, n_edges, n_vertices, n_blocks, n_labels);
                s.labels_table.allocate(n_labels);
                model_read_labels(model, label_offset, n_labels);
            });
        },
        [&](int code) {
            if (code == ERR_INVALID_DATA) {
                xfdiscard(model);
                report_fatal_message("%s: invalid file format", name_shown(s.model_path).c_str());
            }
            raise_error_code(code);
        });
}

// ---------------------------------------------------------------------------
// Physical data

void read_curve_points(xfile &data, label_material &material, int32_t data_bytes) {
    // The chunk must hold exactly the header and n points. A count that disagrees with the chunk's
    // size is refused before any memory is allocated for it.
    if (data_bytes < DATA_CURVE_HEADER + DATA_CURVE_POINT) loader_invalid();
    uint8_t h[DATA_CURVE_HEADER];
    xfread(h, 1, sizeof h, data);
    int16_t n = stream_get_i16(h);
    if (n < 1 || DATA_CURVE_HEADER + DATA_CURVE_POINT * static_cast<int32_t>(n) != data_bytes)
        loader_invalid();
    // A curve from an earlier chunk is released, and pointer and count are reset at once, so that
    // an error in the allocation leaves no dangling pointer.
    mem_free(material.curve);
    material.curve = nullptr;
    material.curve_count = 0;
    // The room is counted in file records, so view_curve_point must not become larger than
    // DATA_CURVE_POINT.
    auto *points = static_cast<view_curve_point *>(xalloc(n * DATA_CURVE_POINT));
    // The material owns the array before the points are read, so an error halfway does not lose
    // it. The count stays 0 until all the points are in and checked.
    material.curve = points;
    for (int i = 0; i < n; i++) {
        uint8_t r[DATA_CURVE_POINT];
        xfread(r, 1, sizeof r, data);
        view_curve_point &p = points[i];
        p.x = float_get_within(r, FLOAT_BOUND_CURVE);
        p.y = float_get_within(r + 4, FLOAT_BOUND_CURVE);
        p.c1 = float_get_within(r + 8, FLOAT_BOUND_CURVE);
        p.c2 = float_get_within(r + 12, FLOAT_BOUND_CURVE);
        p.c3 = float_get_within(r + 16, FLOAT_BOUND_CURVE);
        // The arguments must rise strictly, so two points with the same x are refused as well.
        if (i > 0 && !(p.x > points[i - 1].x)) loader_invalid();
    }
    material.curve_count = n;
}

// Reads the chunks of one material until exactly length bytes are used up. A later chunk with the
// same id replaces what an earlier one set. Without a chunk of id 0 the material stays not
// present, and load_physical_data then leaves its blocks inactive.
void read_material_chunks(xfile &data, label_material &material, int32_t length) {
    material.flags &= static_cast<uint16_t>(~MATERIAL_PRESENT);
    while (length > 0) {
        if (length < 4) loader_invalid();
        int16_t size = xfread_i16(data);
        uint16_t tag = xfread_u16(data);
        if (size < 2 || size + 2 > length) loader_invalid();
        // The size counts the tag but not itself. A size of 10 takes 12 bytes from the length and
        // leaves a body of 8, enough for two floats.
        length -= size + 2;
        int32_t bytes = size - 2;
        int id = tag & 0xFF;
        bool nonlinear = tag & 0x8000;
        // Both top bits are needed for a curve. With 0x4000 alone the chunk is read as constants,
        // and with 0x8000 alone it is refused below.
        bool curve = (tag & 0xC000) == 0xC000;
        if (id == 0) {
            if (curve) {
                read_curve_points(data, material, bytes);
            } else {
                // A nonlinear material is always a curve; anything else is damage.
                if (nonlinear || bytes < 8) loader_invalid();
                material.property[0] = xfread_f32_within(data, FLOAT_BOUND_MATERIAL);
                material.property[1] = xfread_f32_within(data, FLOAT_BOUND_MATERIAL);
                // A longer body is allowed: the bytes after the two values are skipped, so that
                // the next chunk starts in the right place.
                xfseek(data, bytes - 8, 1);
                // Constants replace a curve that an earlier chunk may have given.
                mem_free(material.curve);
                material.curve = nullptr;
                material.curve_count = 0;
            }
            material.flags =
                static_cast<uint16_t>((material.flags & ~MATERIAL_NONLINEAR) | MATERIAL_PRESENT |
                                      (nonlinear ? MATERIAL_NONLINEAR : 0));
        } else if (id == 40) {
            // A magnet's coercive force: field strength inside is nu B - Hc.
            if (bytes < 8) loader_invalid();
            material.coercive[0] = xfread_f32_within(data, FLOAT_BOUND_MATERIAL);
            material.coercive[1] = xfread_f32_within(data, FLOAT_BOUND_MATERIAL);
            xfseek(data, bytes - 8, 1);
        } else if (id == 20) {
            // A source, constant or a curve of temperature: only its presence counts.
            if (bytes < 4) loader_invalid();
            xfseek(data, bytes, 1);
            // The 1 is just a mark, as load_physical_data only tests whether the source differs
            // from 0.
            material.source = 1.0f;
        } else {
            // Chunks with other ids are stepped over by their size and do not count as errors.
            xfseek(data, bytes, 1);
        }
    }
}

// Returns an empty file object when the file cannot be opened, which lets data_read_file skip it.
// A path that is not a regular file is fatal instead.
xfile show_open_input(const std::string &path) {
    xfile f = xftry_open(path.c_str(), "rb");
    if (!f && stream_last_failure().kind == STREAM_FAILURE_NOT_REGULAR)
        report_fatal_message("%s", name_shown(stream_failure_text()).c_str());
    return f;
}
// When set, this function reads each matched label's chunks in place of read_material_chunks. It
// must consume exactly length bytes, because the next block record is read straight after it.
void (*label_chunk_reader)(xfile &data, int16_t material, int32_t length) = nullptr;

// Reads one data file's block section; a file that cannot be opened is skipped.
static void data_read_file(const std::string &path) {
    if (path.empty() || path.back() == '/') return;  // no name: its folder alone
    xfile f = show_open_input(path);
    if (!f) return;
    show_record &s = show_state;
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[DATA_FILE_HEADER];
                xfread(h, 1, sizeof h, f);
                // Together with the upper bound of the signature test this leaves " 300" as the
                // one version written in digits.
                if (!loader_signature_ok(h, "KD") || h[2] != ' ' || h[3] != '3') loader_invalid();
                int16_t count = stream_get_i16(h + DATA_BLOCK_COUNT);
                int32_t offset = stream_get_i32(h + DATA_BLOCK_OFFSET);
                if (count < 0 || offset < DATA_FILE_HEADER) loader_invalid();
                xfseek(f, offset, 0);
                for (int r = 0; r < count; r++) {
                    int16_t length = xfread_i16(f);
                    char name[17] = {};
                    xfread(name, 1, 16, f);
                    if (length < 16) loader_invalid();
                    // The length of a record includes the 16-byte name, so a length of 40 leaves
                    // 24 bytes of chunks.
                    int32_t rest = length - 16;
                    int found = -1;
                    // Only block labels still without a material can match. The first definition
                    // of a name therefore settles a label, and a record that finds no open label
                    // is skipped whole.
                    for (int32_t l = 0; l < s.labels_table.count && found < 0; l++) {
                        const view_label &vl = s.labels_table[l];
                        if ((vl.flags & VL_BLOCK) && vl.block_index == -1 &&
                            std::strncmp(vl.name, name, 16) == 0)
                            found = l;
                    }
                    if (found < 0) {
                        xfseek(f, rest, 1);
                        continue;
                    }
                    view_label &vl = s.labels_table[found];
                    // This cannot run past the materials array: it has one place for each block
                    // label, and a label is given an index at most once.
                    vl.block_index = s.material_count++;
                    if (label_chunk_reader)
                        label_chunk_reader(f, vl.block_index, rest);
                    else
                        read_material_chunks(f, s.materials[vl.block_index], rest);
                }
            });
        },
        [&](int code) {
            // The file is local to this function, so it is discarded whatever the error was.
            xfdiscard(f);
            if (code == ERR_INVALID_DATA)
                report_fatal_message("%s: invalid file format", name_shown(path).c_str());
            raise_error_code(code);
        });
    xfclose(f);
}

// Resolves the block labels from the data file first and then from the library, so the library
// only fills what the data file left open. A missing file is no error in itself, but a block label
// unresolved after both is fatal. Edge and vertex labels are not looked up here.
void read_data_file() {
    show_record &s = show_state;
    int32_t block_labels = 0;
    for (int32_t l = 0; l < s.labels_table.count; l++)
        if (s.labels_table[l].flags & VL_BLOCK) block_labels++;
    s.materials.allocate(block_labels);
    s.material_count = 0;
    data_read_file(s.data_path);
    data_read_file(s.library_path);
    for (int32_t l = 0; l < s.labels_table.count; l++) {
        const view_label &vl = s.labels_table[l];
        if ((vl.flags & VL_BLOCK) && vl.block_index < 0)
            report_fatal_message("Unresolved %s label: %s", "block", vl.name);
    }
}

// Walks the vertex's ring for the first edge-use whose edge is active and returns its edge-use
// number, not the edge's. The result is -1 for an isolated vertex or one with inactive edges only.
// The test is on VE_ACTIVE, not on the node count.
int16_t find_meshed_edge_at_vertex(int16_t vertex) {
    int16_t first = show_state.vertices[vertex].first_use;
    if (first < 0) return -1;
    int16_t u = first;
    do {
        if (use_edge(u).flags & VE_ACTIVE) return u;
        u = edge_use(u).next;
    } while (u != first);
    return -1;
}

// Each two-sided edge separates two sectors, and the inactive surroundings count as one more
// separator however many edge-uses border them. One separator alone does not divide the ring: a
// single two-sided edge ending inside the active area gives 1 and false, while one that meets the
// outer boundary gives 1 + 1 and true.
bool vertex_has_sectors(int16_t vertex) {
    int16_t first = show_state.vertices[vertex].first_use;
    if (first < 0) return false;
    int n = 0, g = 0;
    int16_t u = first;
    do {
        if (use_edge(u).flags & VE_TWO_SIDED)
            n++;
        else if (!use_block_active(u))
            g = 1;
        u = edge_use(u).next;
    } while (u != first);
    return n + g >= 2;
}

// Turns the blocks' label indexes into material indexes and derives the activity of blocks, edges
// and vertices from the materials. It must run once after read_model: a second run would take the
// material indexes for label indexes.
void load_physical_data() {
    read_data_file();
    show_record &s = show_state;
    for (int32_t i = 0; i < s.blocks.count; i++) {
        view_block &b = s.blocks[i];
        b.flags &= static_cast<uint16_t>(~(VB_ACTIVE | VB_SOURCE | VB_NONLINEAR));
        if (b.material < 0) continue;
        b.material = s.labels_table[b.material].block_index;
        // A label that is not a block label was given no material, so its block stays inactive.
        if (b.material < 0) continue;
        const label_material &m = s.materials[b.material];
        if (m.flags & MATERIAL_PRESENT) b.flags |= VB_ACTIVE;
        if (m.source != 0) b.flags |= VB_SOURCE;
        if (m.flags & MATERIAL_NONLINEAR) b.flags |= VB_NONLINEAR;
    }
    activate_edges_and_vertices();
}

// Derives edge flags from the blocks and then vertex flags from the edges; the order matters
// because the ring walks at the vertices test the new edge flags. It needs valid blocks on both
// sides of every edge, which read_model has checked.
void activate_edges_and_vertices() {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.edges.count; i++) {
        view_edge &e = s.edges[i];
        e.flags &= static_cast<uint16_t>(~(VE_ACTIVE | VE_TWO_SIDED));
        const view_block &b0 = s.blocks[e.use[0].block];
        const view_block &b1 = s.blocks[e.use[1].block];
        bool a0 = b0.flags & VB_ACTIVE, a1 = b1.flags & VB_ACTIVE;
        if (a0 || a1) e.flags |= VE_ACTIVE;
        // Two derivatives are kept where the field may jump: between two active blocks with
        // different materials, or across a labelled edge. An unlabelled edge inside one material
        // needs only one.
        if (a0 && a1 && (e.label >= 0 || b0.material != b1.material)) e.flags |= VE_TWO_SIDED;
    }
    for (int32_t i = 0; i < s.vertices.count; i++) {
        view_vertex &v = s.vertices[i];
        v.flags &= static_cast<uint16_t>(~(VV_ACTIVE | VV_MULTI_SECTOR));
        int16_t u = find_meshed_edge_at_vertex(static_cast<int16_t>(i));
        if (u < 0) continue;
        // The ring stays the same and only its starting point moves, to an edge-use with an active
        // edge. The records in the results are walked from this start, so it must be set before
        // they are read.
        v.first_use = u;
        v.flags |= VV_ACTIVE;
        if (vertex_has_sectors(static_cast<int16_t>(i))) v.flags |= VV_MULTI_SECTOR;
    }
}

// Removes the labels of inactive edges and vertices. It reads the activity flags, so it belongs
// after activate_edges_and_vertices.
void clear_inactive_labels() {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.edges.count; i++)
        if (!(s.edges[i].flags & VE_ACTIVE)) s.edges[i].label = -1;
    for (int32_t i = 0; i < s.vertices.count; i++)
        if (!(s.vertices[i].flags & VV_ACTIVE)) s.vertices[i].label = -1;
}

// ---------------------------------------------------------------------------
// Results

int vertex_record_count(int16_t vertex) {
    // Counts the derivative records of a vertex by the same rule as vertex_has_sectors. The count
    // must equal the number of records walk_vertex_records reads, or the size check in
    // load_results would refuse good files.
    const view_vertex &v = show_state.vertices[vertex];
    if (!(v.flags & VV_MULTI_SECTOR)) return 1;
    int n = 0, g = 0;
    int16_t u = v.first_use;
    do {
        if (use_edge(u).flags & VE_TWO_SIDED)
            n++;
        else if (!use_block_active(u))
            g = 1;
        u = edge_use(u).next;
    } while (u != v.first_use);
    return n + g;
}

// A vertex takes 4 bytes for its value and 8 for each derivative record, so two sectors make 20.
// An edge node takes 12 bytes, or 20 with a derivative for each side, and an interior node 12.
// Inactive parts take nothing, so the activity flags must be final before this is called.
int64_t expected_results_size() {
    const show_record &s = show_state;
    int64_t size = RESULTS_HEADER_SIZE;
    for (int32_t i = 0; i < s.vertices.count; i++)
        if (s.vertices[i].flags & VV_ACTIVE)
            size += 4 + 8 * vertex_record_count(static_cast<int16_t>(i));
    for (int32_t i = 0; i < s.edges.count; i++) {
        const view_edge &e = s.edges[i];
        if (e.flags & VE_ACTIVE)
            size += int64_t(edge_chain_length(e)) * ((e.flags & VE_TWO_SIDED) ? 20 : 12);
    }
    for (int32_t i = 0; i < s.blocks.count; i++)
        if (s.blocks[i].flags & VB_ACTIVE) size += int64_t(s.blocks[i].interior_nodes) * 12;
    return size;
}

// Floats of the results and the model are checked by their bits against their
// quantity's bound: a non-finite one is damage (the programs that write these
// files never write one), and so is one beyond the bound.

// A derivative record: two floats.
static void read_pair(xfile &f, float d[2]) {
    d[0] = xfread_f32_within(f, FLOAT_BOUND_DERIVATIVE);
    d[1] = xfread_f32_within(f, FLOAT_BOUND_DERIVATIVE);
}

// The vertex pass: values and the sector derivatives into the edge-uses.
void walk_vertex_records(int16_t vertex, const std::function<void()> &read_record,
                         const std::function<void(int16_t use)> &store) {
    // For a vertex with n two-sided edge-uses and g gaps, one record is read here, one after each
    // two-sided use except the start, and one after the first gap. That makes 1 + (n - 1) + g = n
    // + g, the number vertex_record_count gives.
    const view_vertex &v = show_state.vertices[vertex];
    read_record();
    if (!(v.flags & VV_MULTI_SECTOR)) {
        int16_t u = v.first_use;
        do {
            store(u);
            u = edge_use(u).next;
        } while (u != v.first_use);
        return;
    }
    // One record per sector: a sector ends after a two-sided edge-use and
    // after the first edge-use that borders an inactive block; the walk starts
    // after S, the first two-sided edge-use, and ends with S itself, after
    // which nothing more is read.
    int16_t start = v.first_use;
    while (!(use_edge(start).flags & VE_TWO_SIDED)) start = edge_use(start).next;
    // The search for the start does end: a multi-sector vertex has at least two separators and at
    // most one of them is the gap, so there is a two-sided edge-use in the ring.
    bool gap_seen = false;
    for (int16_t u = edge_use(start).next;; u = edge_use(u).next) {
        store(u);
        if (u == start) break;
        if (use_edge(u).flags & VE_TWO_SIDED) {
            read_record();
        } else if (!gap_seen && !use_block_active(u)) {
            gap_seen = true;
            read_record();
        }
    }
}

static void results_read_vertices(xfile &results) {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.vertices.count; i++) {
        view_vertex &v = s.vertices[i];
        if (!(v.flags & VV_ACTIVE)) continue;
        v.value = xfread_f32_within(results, FLOAT_BOUND_NODE_VALUE);
        float d[2];
        // Both functions share d: each record read stays there and is copied to every edge-use of
        // its sector until the next one replaces it.
        walk_vertex_records(
            static_cast<int16_t>(i), [&] { read_pair(results, d); },
            [&](int16_t u) { std::memcpy(edge_use(u).derivative, d, sizeof d); });
    }
}

// The edge pass: each active edge's node chain from the model and the results
// into the large store.
static void results_read_edges(xfile &model, xfile &results) {
    show_record &s = show_state;
    std::vector<uint8_t> chain;
    for (int32_t i = 0; i < s.edges.count; i++) {
        view_edge &e = s.edges[i];
        int n = edge_chain_length(e);
        if (!(e.flags & VE_ACTIVE)) {
            // The model holds the points of every meshed edge, but the results only those of
            // active ones. The model is moved past the points here and the results are left alone,
            // which keeps the two files in step.
            if (e.node_count > 0) xfseek(model, int64_t(n) * MODEL_POINT_SIZE, 1);
            e.store_position = -1;
            continue;
        }
        chain.assign(size_t(n) * STORE_CHAIN_NODE, 0);
        for (int k = 0; k < n; k++) {
            view_node node{};
            // A chain node belongs to no mesh yet; build_boundary_nodes gives it a half-edge once
            // it becomes part of a block's boundary.
            node.first_half = -1;
            node.x = scaled_length(xfread_f32_within(model, FLOAT_BOUND_COORDINATE),
                                   s.length_factor);
            node.y = scaled_length(xfread_f32_within(model, FLOAT_BOUND_COORDINATE),
                                   s.length_factor);
            node.value = xfread_f32_within(results, FLOAT_BOUND_NODE_VALUE);
            read_pair(results, node.derivative);
            if (e.flags & VE_TWO_SIDED)
                read_pair(results, node.derivative2);
            else
                std::memcpy(node.derivative2, node.derivative, sizeof node.derivative);
            store_put_chain_node(chain.data() + size_t(k) * STORE_CHAIN_NODE, node);
        }
        // Chains are appended at the end of the store and found again by the position noted here.
        bigstore_seek(0, 2);
        e.store_position = bigstore_tell();
        bigstore_write(chain.data(), static_cast<int32_t>(chain.size()));
    }
}

// Reads an edge's stored chain into out (n nodes, in edge order).
static void store_read_chain(const view_edge &e, view_node *out) {
    int n = edge_chain_length(e);
    // An empty chain has nothing in the store, so it is neither sought nor read.
    if (n == 0) return;
    std::vector<uint8_t> chain(size_t(n) * STORE_CHAIN_NODE);
    bigstore_seek(e.store_position, 0);
    if (bigstore_read(chain.data(), static_cast<int32_t>(chain.size())) == 0)
        raise_error_code(ERR_IO);
    for (int k = 0; k < n; k++)
        out[k] = store_get_chain_node(chain.data() + size_t(k) * STORE_CHAIN_NODE);
}

// The boundary nodes a block's ring gives; -1 when the ring walk does not close.
int32_t block_ring_node_count(const view_block &b) {
    int32_t count = 0, steps = 0;
    int16_t u = b.first_use;
    do {
        if (++steps > 2 * show_state.edges.count) return -1;
        // Each edge gives its starting vertex and its chain. Four edges with 3, 5, 3 and 5 inner
        // nodes make 4 + 16 = 20 boundary nodes.
        count += 1 + edge_chain_length(use_edge(u));
        u = edge_use(twin_of(u)).next;
    } while (u != b.first_use);
    return count;
}

// The block's boundary nodes in the node buffer, in boundary order, and the
// node links of its boundary mesh edges (boundary mesh edge k runs from node k
// to node k + 1). Returns the number of nodes.
int32_t build_boundary_nodes(int16_t block) {
    // The walk writes as many nodes as the ring gives, while the buffer was sized by
    // boundary_nodes. read_block_data has compared the two numbers, and later calls rely on that.
    show_record &s = show_state;
    const view_block &b = s.blocks[block];
    int32_t nb = b.boundary_nodes;
    int32_t k = 0;
    int16_t u = b.first_use;
    do {
        const view_edge_use &eu = edge_use(u);
        const view_vertex &v = s.vertices[use_origin(u)];
        view_node &vn = s.nodes[k++];
        vn.x = v.x;
        vn.y = v.y;
        vn.value = v.value;
        std::memcpy(vn.derivative, eu.derivative, sizeof vn.derivative);
        std::memcpy(vn.derivative2, eu.derivative, sizeof vn.derivative2);
        const view_edge &e = use_edge(u);
        int n = edge_chain_length(e);
        if (n > 0) {
            view_node *chain = &s.nodes[k];
            store_read_chain(e, chain);
            // A chain is stored in the direction of side 0. Seen from side 1 it runs backwards and
            // the far derivative becomes the near one, so the nodes are reversed and, on a
            // two-sided edge, the derivative pairs exchanged.
            if (eu.side == 1) {
                std::reverse(chain, chain + n);
                if (e.flags & VE_TWO_SIDED)
                    for (int j = 0; j < n; j++)
                        for (int c = 0; c < 2; c++)
                            std::swap(chain[j].derivative[c], chain[j].derivative2[c]);
            }
            k += n;
        }
        u = edge_use(twin_of(u)).next;
    } while (u != b.first_use);
    for (int32_t j = 0; j < nb; j++) {
        s.nodes[j].first_half = static_cast<int16_t>(2 * j);
        // The last boundary edge closes the ring. With four nodes, half-edge 6 leaves node 3 and
        // arrives at node 0, while its twin 7 arrives at node 3.
        s.half_edges[2 * j].node = static_cast<int16_t>((j + 1) % nb);
        s.half_edges[2 * j + 1].node = static_cast<int16_t>(j);
    }
    s.boundary_block = block;
    s.paged_edge = -1;
    return nb;
}

// Brings in the boundary nodes alone, without reading the block's mesh from the store. The
// interior nodes and the remaining half-edges then do not belong to this block, so paged_block is
// cleared. A block already paged in whole passes the first test and is kept.
void page_in_block_boundary(int16_t block) {
    if (show_state.boundary_block == block) return;
    const view_block &b = show_state.blocks[block];
    for (int32_t j = 0; j < b.boundary_nodes; j++) {
        show_state.half_edges[2 * j].side = 0;
        show_state.half_edges[2 * j + 1].side = 1;
    }
    build_boundary_nodes(block);
    show_state.paged_block = -1;
}

// Rebuilds a whole block in the buffers: the boundary nodes from the vertices and edge chains,
// then the half-edges and interior nodes from the store. Nothing is read when the block is already
// there. The buffers are shared, so paging in another block or an edge replaces the contents.
void page_in_block(int16_t block) {
    show_record &s = show_state;
    if (s.paged_block == block) return;
    const view_block &b = s.blocks[block];
    build_boundary_nodes(block);
    int32_t m = b.mesh_edges, ni = b.interior_nodes, nb = b.boundary_nodes;
    std::vector<uint8_t> bytes(size_t(m) * STORE_MESH_EDGE + size_t(ni) * STORE_INTERIOR_NODE);
    bigstore_seek(b.store_position, 0);
    if (!bytes.empty() && bigstore_read(bytes.data(), static_cast<int32_t>(bytes.size())) == 0)
        raise_error_code(ERR_IO);
    // The stored half-edges also cover the boundary and replace the links that
    // build_boundary_nodes has just made. The order of the bytes, mesh edges and then interior
    // nodes, must match what load_results writes.
    for (int32_t k = 0; k < m; k++)
        store_get_mesh_edge(bytes.data() + size_t(k) * STORE_MESH_EDGE, s.half_edges[2 * k],
                            s.half_edges[2 * k + 1]);
    const uint8_t *p = bytes.data() + size_t(m) * STORE_MESH_EDGE;
    for (int32_t i = 0; i < ni; i++)
        s.nodes[nb + i] = store_get_interior_node(p + size_t(i) * STORE_INTERIOR_NODE);
    s.paged_block = block;
    s.paged_edge = -1;
}

// Puts an edge into the node buffer as its start vertex, its chain and its end vertex, and returns
// the number of nodes, n + 2. The first derivative belongs to side 0 and the second to side 1. At
// the start, side 0 is the sector of u0 and the next use in the ring lies across the edge; at the
// end u1 is on side 1, so the two sources change places. The nodes overwrite any paged block, so
// both block marks are cleared.
int page_in_edge(int16_t edge) {
    show_record &s = show_state;
    const view_edge &e = s.edges[edge];
    int n = edge_chain_length(e);
    int16_t u0 = static_cast<int16_t>(2 * edge), u1 = static_cast<int16_t>(2 * edge + 1);
    const view_vertex &start = s.vertices[use_origin(u0)];
    const view_vertex &end = s.vertices[use_origin(u1)];
    view_node &a = s.nodes[0];
    a = view_node{};
    a.first_half = -1;
    a.x = start.x;
    a.y = start.y;
    a.value = start.value;
    std::memcpy(a.derivative, edge_use(u0).derivative, sizeof a.derivative);
    std::memcpy(a.derivative2, edge_use(edge_use(u0).next).derivative, sizeof a.derivative2);
    store_read_chain(e, &s.nodes[1]);
    view_node &z = s.nodes[n + 1];
    z = view_node{};
    z.first_half = -1;
    z.x = end.x;
    z.y = end.y;
    z.value = end.value;
    std::memcpy(z.derivative, edge_use(edge_use(u1).next).derivative, sizeof z.derivative);
    std::memcpy(z.derivative2, edge_use(u1).derivative, sizeof z.derivative2);
    s.paged_block = -1;
    s.boundary_block = -1;
    s.paged_edge = edge;
    return n + 2;
}

// Gives every twin of the half-edges leaving node its arriving node. Raises 3
// when the ring does not close or a half-edge already leaves another node.
void link_node_ring(int32_t node, int32_t half_count) {
    show_record &s = show_state;
    int16_t first = s.nodes[node].first_half;
    int16_t h = first;
    int32_t steps = 0;
    do {
        if (++steps > half_count) loader_invalid();
        view_half_edge &t = s.half_edges[twin_of(h)];
        // A value of -1 means not yet linked, and finding the same node again is accepted. Another
        // node there would mean that one half-edge leaves two nodes.
        if (t.node != -1 && t.node != node) loader_invalid();
        t.node = static_cast<int16_t>(node);
        h = s.half_edges[h].next;
    } while (h != first);
}

// Checks the paged-in block's mesh: every half-edge arrives somewhere, and every
// face inside the block is a triangle. Raises 3 otherwise.
void block_mesh_check(const view_block &b) {
    const show_record &s = show_state;
    int32_t halves = 2 * b.mesh_edges;
    for (int32_t h = 0; h < halves; h++)
        if (s.half_edges[h].node < 0) loader_invalid();
    for (int32_t h = 0; h < halves; h++) {
        // Boundary mesh edge k has its inner half at 2k and its outer half at 2k + 1, so the odd
        // numbers below 2 * boundary_nodes lie outside the block and bound no triangle.
        if (h < 2 * b.boundary_nodes && (h & 1)) continue;  // the outside of the boundary
        int16_t a = s.half_edges[twin_of(static_cast<int16_t>(h))].next;
        int16_t c = s.half_edges[twin_of(a)].next;
        int16_t back = s.half_edges[twin_of(c)].next;
        // Taking the next of the twin moves to the following side of the same face, so three such
        // steps from h must lead back to it.
        if (back != h) loader_invalid();
        // An inner triangle must not run over the outer half of a boundary edge. Every side gets
        // its turn as a, because each half-edge of the face is tried as h.
        if (a < 2 * b.boundary_nodes && (a & 1)) loader_invalid();
    }
}

// Reads an active block's mesh from the model and its interior values from the
// results into the buffers, links it and computes its ranges.
static void read_block_data(int16_t block, xfile &model, xfile &results) {
    show_record &s = show_state;
    const view_block &b = s.blocks[block];
    int32_t m = b.mesh_edges, halves = 2 * m;
    for (int32_t k = 0; k < m; k++) {
        for (int side = 0; side < 2; side++) {
            view_half_edge &h = s.half_edges[2 * k + side];
            h.side = static_cast<uint8_t>(side);
            h.mark = 0;
            h.next = loader_ref(xfread_i16(model), halves, false);
            h.node = -1;
        }
    }
    // This must come before build_boundary_nodes, which would otherwise write a boundary of the
    // wrong length into the buffers.
    if (b.first_use < 0 || block_ring_node_count(b) != b.boundary_nodes) loader_invalid();
    int32_t nb = build_boundary_nodes(block);
    // build_boundary_nodes fills in the arrivals from the order of the nodes alone. They are
    // cleared so that only the mesh's own rings set them, and block_mesh_check can find a
    // half-edge that no ring reaches.
    for (int32_t j = 0; j < nb; j++) {
        s.half_edges[2 * j].node = -1;
        s.half_edges[2 * j + 1].node = -1;
    }
    for (int32_t j = 0; j < nb; j++) link_node_ring(j, halves);
    for (int32_t i = 0; i < b.interior_nodes; i++) {
        view_node &n = s.nodes[nb + i];
        n.x = scaled_length(xfread_f32_within(model, FLOAT_BOUND_COORDINATE), s.length_factor);
        n.y = scaled_length(xfread_f32_within(model, FLOAT_BOUND_COORDINATE), s.length_factor);
        n.first_half = loader_ref(xfread_i16(model), halves, false);
        n.value = xfread_f32_within(results, FLOAT_BOUND_NODE_VALUE);
        read_pair(results, n.derivative);
        std::memcpy(n.derivative2, n.derivative, sizeof n.derivative);
    }
    for (int32_t i = 0; i < b.interior_nodes; i++) link_node_ring(nb + i, halves);
    block_mesh_check(b);
    s.paged_block = block;
    s.paged_edge = -1;
    block_value_ranges(block);
}

// Buffer sizes from the largest active block and edge.
static void results_allocate_buffers() {
    show_record &s = show_state;
    // The minimum of two leaves room for the end nodes of an edge with no chain. The nodes must
    // also hold the longest active chain with both its ends, because page_in_edge uses the same
    // buffer.
    int32_t nodes = 2, halves = 2;
    for (int32_t i = 0; i < s.blocks.count; i++) {
        const view_block &b = s.blocks[i];
        if (!(b.flags & VB_ACTIVE)) continue;
        // The -1 of a block without a mesh must not get as far as the sizes used for reading.
        if (b.mesh_edges < 0) loader_invalid();  // results for a block without a mesh
        nodes = std::max<int32_t>(nodes, b.boundary_nodes + b.interior_nodes);
        halves = std::max<int32_t>(halves, 2 * b.mesh_edges);
    }
    for (int32_t i = 0; i < s.edges.count; i++)
        if (s.edges[i].flags & VE_ACTIVE)
            nodes = std::max<int32_t>(nodes, edge_chain_length(s.edges[i]) + 2);
    s.nodes.allocate(nodes);
    s.half_edges.allocate(halves);
}

bool open_loading_bar(window_record *parent, window_record &bar) {
    // Without a parent there is no bar, and the result tells the caller whether there is a window
    // to destroy.
    if (!parent) return false;
    int pw = parent->x2 - parent->x1 + 1;
    int ph = parent->y2 - parent->y1 + 1;
    // The bar takes four fifths of the parent's width and is centred: in a parent 500 wide it is
    // 400 wide and starts at 50.
    int w = pw * 4 / 5, hgt = 2 * screen_params.cell_height;
    init_window(&bar, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SHOWN, parent, (pw - w) / 2,
                (ph - hgt) / 2, w, hgt);
    draw_progress(&bar, 0);
    return true;
}

// The model holds the mesh of an inactive block too, but the results do not, so only the model is
// moved on. A block without a mesh has no bytes in either file.
void skip_block_mesh(xfile &model, view_block &b) {
    if (b.mesh_edges >= 0)
        xfseek(model,
               int64_t(b.mesh_edges) * MODEL_MESH_EDGE_SIZE +
                   int64_t(b.interior_nodes) * MODEL_MESH_NODE_SIZE,
               1);
    b.store_position = -1;
}

// Called after each block, active or not, so the bar ends full after the last one. A null bar just
// leaves out the drawing; the user can still cancel between blocks.
void loading_block_done(window_record *bar, int32_t i, int32_t n) {
    if (bar) draw_progress(bar, double(i + 1) / n);
    if (user_break_requested()) {
        status_printf("Loading cancelled");
        show_exit(0);
    }
}

// Reads both files side by side, the model from where read_model left it: vertices, edge chains,
// then blocks. Each step must consume exactly its own bytes in both, or everything after it would
// be read shifted. Materials and activity must be in place first.
void load_results(xfile &model, xfile &results, window_record *progress_parent) {
    show_record &s = show_state;
    window_record bar{};
    bool bar_shown = false;
    with_handler_frame(
        [&] {
            stream_eof_is_invalid_data([&] {
                uint8_t h[RESULTS_HEADER_SIZE];
                xfread(h, 1, sizeof h, results);
                if (!loader_signature_ok(h, "KR")) loader_invalid();
                // The rewritten body has one exact length for this model: anything
                // else is the solver's plain body, another model's results or damage.
                if (xfsize(results) != expected_results_size()) loader_invalid();
                bar_shown = open_loading_bar(progress_parent, bar);
                results_read_vertices(results);
                // The sizes depend only on the model and the activity flags. The buffers must
                // exist before the first block is read into them.
                results_allocate_buffers();
                bigstore_set_memory_part(51200, 0);
                results_read_edges(model, results);
                for (int32_t i = 0; i < s.blocks.count; i++) {
                    view_block &b = s.blocks[i];
                    if (b.flags & VB_ACTIVE) {
                        read_block_data(static_cast<int16_t>(i), model, results);
                        // The block has just been checked and linked in the buffers, so what is
                        // stored needs no further checks when page_in_block reads it back.
                        std::vector<uint8_t> bytes(size_t(b.mesh_edges) * STORE_MESH_EDGE +
                                                   size_t(b.interior_nodes) * STORE_INTERIOR_NODE);
                        for (int32_t k = 0; k < b.mesh_edges; k++)
                            store_put_mesh_edge(bytes.data() + size_t(k) * STORE_MESH_EDGE,
                                                s.half_edges[2 * k], s.half_edges[2 * k + 1]);
                        uint8_t *p = bytes.data() + size_t(b.mesh_edges) * STORE_MESH_EDGE;
                        for (int32_t n = 0; n < b.interior_nodes; n++)
                            store_put_interior_node(p + size_t(n) * STORE_INTERIOR_NODE,
                                                    s.nodes[b.boundary_nodes + n]);
                        bigstore_seek(0, 2);
                        b.store_position = bigstore_tell();
                        bigstore_write(bytes.data(), static_cast<int32_t>(bytes.size()));
                    } else {
                        skip_block_mesh(model, b);
                    }
                    loading_block_done(bar_shown ? &bar : nullptr, i, s.blocks.count);
                }
            });
        },
        [&](int code) {
            // The bar goes first, before any message is shown. Its flag is set only after the
            // window was made, so an error in the header does not destroy a window that does not
            // exist.
            if (bar_shown) destroy_window(&bar);
            xfdiscard(model);
            xfdiscard(results);
            if (code == ERR_INVALID_DATA)
                report_fatal_message("%s: invalid file format", name_shown(s.results_path).c_str());
            raise_error_code(code);
        });
    // The buffers still hold the last block read. Clearing the marks makes the next request load
    // from the store.
    s.paged_block = -1;
    s.boundary_block = -1;
    init_after_load();
    if (bar_shown) destroy_window(&bar);
}

// ---------------------------------------------------------------------------
// Store layouts

// An interior node is the first 22 bytes of a chain node: a chain node adds
// the second derivative, which an interior node takes equal to the first.
void store_put_interior_node(uint8_t *p, const view_node &n) {
    // The fields follow each other without gaps: 2 bytes for the half-edge and five floats of 4
    // make 22. The reader below uses the same offsets, so the two must change together.
    stream_put_i16(p, n.first_half);
    stream_put_f32(p + 2, n.x);
    stream_put_f32(p + 6, n.y);
    stream_put_f32(p + 10, n.value);
    stream_put_f32(p + 14, n.derivative[0]);
    stream_put_f32(p + 18, n.derivative[1]);
}

view_node store_get_interior_node(const uint8_t *p) {
    view_node n;
    n.first_half = stream_get_i16(p);
    n.x = stream_get_f32(p + 2);
    n.y = stream_get_f32(p + 6);
    n.value = stream_get_f32(p + 10);
    n.derivative[0] = n.derivative2[0] = stream_get_f32(p + 14);
    n.derivative[1] = n.derivative2[1] = stream_get_f32(p + 18);
    return n;
}

void store_put_chain_node(uint8_t *p, const view_node &n) {
    store_put_interior_node(p, n);
    // The second derivative starts right after the 22 bytes of the interior layout, which makes a
    // chain node 30 bytes long.
    stream_put_f32(p + 22, n.derivative2[0]);
    stream_put_f32(p + 26, n.derivative2[1]);
}

view_node store_get_chain_node(const uint8_t *p) {
    // The interior reader sets the second derivative equal to the first, and the stored pair then
    // replaces it.
    view_node n = store_get_interior_node(p);
    n.derivative2[0] = stream_get_f32(p + 22);
    n.derivative2[1] = stream_get_f32(p + 26);
    return n;
}

static void store_put_half(uint8_t *p, const view_half_edge &h) {
    // A half-edge takes 6 bytes: the side, a zero byte, the next half-edge and the arrival node.
    // The mark is not stored.
    p[0] = h.side;
    p[1] = 0;
    stream_put_i16(p + 2, h.next);
    stream_put_i16(p + 4, h.node);
}

static view_half_edge store_get_half(const uint8_t *p) {
    return view_half_edge{p[0], 0, stream_get_i16(p + 2), stream_get_i16(p + 4)};
}

void store_put_mesh_edge(uint8_t *p, const view_half_edge &h0, const view_half_edge &h1) {
    // Side 0 comes first and side 1 six bytes later, 12 bytes for a mesh edge.
    store_put_half(p, h0);
    store_put_half(p + 6, h1);
}

void store_get_mesh_edge(const uint8_t *p, view_half_edge &h0, view_half_edge &h1) {
    h0 = store_get_half(p);
    h1 = store_get_half(p + 6);
}

// ---------------------------------------------------------------------------
// Checker

int show_model_check() {
    // Checks the links and flags in show_state, prints each fault to the error output and returns
    // their number, 0 when all is consistent. It changes nothing and can be called with or without
    // loaded results.
    const show_record &s = show_state;
    int faults = 0;
    auto fault = [&](const char *what, int32_t index) {
        std::fprintf(stderr, "show_model_check: %s %d\n", what, index);
        faults++;
    };
    int32_t uses = 2 * s.edges.count;
    for (int32_t i = 0; i < uses; i++) {
        const view_edge_use &u = show_state.edges[i >> 1].use[i & 1];
        if (u.next < 0 || u.next >= uses) fault("edge-use next out of range", i);
        if (u.vertex < 0 || u.vertex >= s.vertices.count) fault("edge-use vertex out of range", i);
        if (u.block < 0 || u.block >= s.blocks.count) fault("edge-use block out of range", i);
    }
    // The walks below use these references as indexes, so they are not started when one is out of
    // range.
    if (faults) return faults;
    for (int32_t i = 0; i < s.vertices.count; i++) {
        const view_vertex &v = s.vertices[i];
        if (v.first_use < 0) {
            if (v.flags & VV_ACTIVE) fault("isolated vertex active", i);
            continue;
        }
        int16_t u = v.first_use;
        int32_t steps = 0;
        bool active = false;
        do {
            if (use_origin(u) != i) fault("ring edge-use leaves another vertex", i);
            active = active || (use_edge(u).flags & VE_ACTIVE);
            // The step count goes up only while the ring has not closed, so it exceeds the limit
            // just when the walk was cut off.
            u = edge_use(u).next;
        } while (u != v.first_use && ++steps <= uses);
        if (steps > uses) fault("vertex ring does not close", i);
        // A vertex must be active exactly when at least one edge of its ring is, which is the rule
        // activate_edges_and_vertices applies.
        if (active != bool(v.flags & VV_ACTIVE)) fault("vertex activity", i);
    }
    for (int32_t i = 0; i < s.edges.count; i++) {
        const view_edge &e = s.edges[i];
        bool a = (s.blocks[e.use[0].block].flags | s.blocks[e.use[1].block].flags) & VB_ACTIVE;
        if (a != bool(e.flags & VE_ACTIVE)) fault("edge activity", i);
        // A missing chain is a fault only once results are loaded, which shows in the node buffer
        // having been allocated.
        if ((e.flags & VE_ACTIVE) && e.store_position < 0 && s.nodes.count > 0 && e.node_count > 0)
            fault("active edge without a chain", i);
    }
    for (int32_t i = 0; i < s.blocks.count; i++) {
        const view_block &b = s.blocks[i];
        if (b.first_use < 0) continue;
        int16_t u = b.first_use;
        int32_t steps = 0;
        do {
            if (edge_use(u).block != i) fault("boundary edge-use of another block", i);
            u = edge_use(twin_of(u)).next;
        } while (u != b.first_use && ++steps <= uses);
        if (steps > uses) fault("block boundary does not close", i);
        // This holds only after load_physical_data, since before it the field is still a label
        // index.
        if ((b.flags & VB_ACTIVE) && (b.material < 0 || b.material >= s.material_count))
            fault("active block without a material", i);
    }
    return faults;
}
