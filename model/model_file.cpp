// Writer and readers of the model file.
#include "model/model_file.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "lib/error.h"
#include "lib/float_bits.h"
#include "lib/name_text.h"
#include "lib/path.h"
#include "lib/pool.h"
#include "lib/stream.h"
#include "model/discretise.h"
#include "model/mesh_store.h"
#include "model/topology.h"

static const char MODEL_SIGNATURE[] = "KM 300";

// ---- flags ----

struct flag_bit {
    uint16_t memory;  // bit of the record in memory
    uint16_t file;    // bit of the file record
};

// The file tables: edges bit 1 mesh, bit 2 auxiliary; vertices bit 1 mesh node,
// bit 2 user spacing, bit 3 auxiliary; blocks bit 1 reserved, bit 2 meshed,
// bit 3 isolated vertex; labels bit 0 block, bit 1 edge, bit 2 vertex.
static const flag_bit edge_file_flags[] = {{EDGE_MESH, 0x02}, {EDGE_AUX, 0x04}};
static const flag_bit vertex_file_flags[] = {
    {VERTEX_MESH, 0x02}, {VERTEX_USER_SPACING, 0x04}, {VERTEX_AUX, 0x08}};
static const flag_bit block_file_flags[] = {
    {BLOCK_RESERVED, 0x02}, {BLOCK_MESHED, 0x04}, {BLOCK_ISOLATED, 0x08}};
static const flag_bit label_file_flags[] = {
    {LABEL_BLOCK, 0x01}, {LABEL_EDGE, 0x02}, {LABEL_VERTEX, 0x04}};

struct flag_table {
    const flag_bit *bits;
    int count;
};

static flag_table model_flag_table(model_record_kind kind) {
    switch (kind) {
        case MODEL_FILE_EDGE:
            return {edge_file_flags, 2};
        case MODEL_FILE_VERTEX:
            return {vertex_file_flags, 3};
        case MODEL_FILE_BLOCK:
            return {block_file_flags, 3};
        case MODEL_FILE_LABEL:
            return {label_file_flags, 3};
    }
    return {nullptr, 0};
}

uint16_t model_flags_to_file(model_record_kind kind, uint16_t memory_flags) {
    flag_table t = model_flag_table(kind);
    uint16_t out = 0;
    for (int i = 0; i < t.count; i++)
        if (memory_flags & t.bits[i].memory) out |= t.bits[i].file;
    return out;
}

uint16_t model_flags_from_file(model_record_kind kind, uint16_t file_flags) {
    flag_table t = model_flag_table(kind);
    uint16_t out = 0;
    for (int i = 0; i < t.count; i++)
        if (file_flags & t.bits[i].file) out |= t.bits[i].memory;
    return out;
}

// ---- lengths ----

float model_length_from_file(float value, double factor) {
    return static_cast<float>(static_cast<double>(value) * factor);
}

float model_length_to_file(double value, double factor) {
    if (factor == 1.0) return static_cast<float>(value);
    const double exact = value / factor;
    const float nearest = static_cast<float>(exact);
    const float target = static_cast<float>(value);
    // Multiplying by the factor is not one-to-one on floats: of the floats around
    // value / factor, take the nearest one that reads back as the value.
    float best = nearest;
    double best_error = -1.0;
    float lower = nearest, upper = nearest;
    for (int i = 0; i <= 3; i++) {
        for (float c : {lower, upper}) {
            if (model_length_from_file(c, factor) != target) continue;
            double error = std::fabs(static_cast<double>(c) - exact);
            if (best_error < 0 || error < best_error) {
                best = c;
                best_error = error;
            }
        }
        lower = std::nextafter(lower, -INFINITY);
        upper = std::nextafter(upper, INFINITY);
    }
    return best;
}

// ---- status line ----

// The name of the model file as messages show it.
static std::string model_shown_name(const model_state *m) {
    return path_relative_to_dir(m->file_name, nullptr);
}

// A status message made of a text, a file name (shown in the package's
// characters) and a text.
static void model_status_name(model_state *m, const char *before, const std::string &name,
                              const char *after) {
    model_status(m, (before + name_shown(name) + after).c_str());
}

// Percentage shown last by show_save_progress (one status line per program).
static int save_progress_shown = -1;

void show_save_progress(model_state *m, double fraction) {
    int percent = static_cast<int>(fraction * 100.0 + 0.5);
    if (percent == save_progress_shown && fraction != 0.0) return;
    save_progress_shown = percent;
    if (fraction == 0.0) model_status_name(m, "Saving to file ", model_shown_name(m), ", ");
    char text[32];
    std::snprintf(text, sizeof text, "+%2d%s", percent, percent % 100 == 0 ? "% complete" : "");
    model_status(m, text);
}

// ---- writing ----

// A work pool destroyed with its scope, also when a raise unwinds past it.
struct scoped_pool {
    pool *p;
    explicit scoped_pool(unsigned size) : p(pool_create(size)) {}
    ~scoped_pool() { pool_destroy(p); }
    scoped_pool(const scoped_pool &) = delete;
    scoped_pool &operator=(const scoped_pool &) = delete;
};

// Number of breaking points the file gives an edge: its discretisation when it
// belongs to a mesh, else 0.
static int model_file_point_count(const model_state *m, int32_t e) {
    if (!(model_edge(m, e)->flags & EDGE_MESH)) return 0;
    int n = discretise_edge(m, e, nullptr);
    return n < 1 ? 0 : n;
}

// Boundary nodes of a meshed contour: per half-edge its breaking points plus 1.
static int32_t model_file_boundary_count(const model_state *m, int32_t b) {
    const editor_block *k = model_block(m, b);
    if (k->flags & BLOCK_ISOLATED) return 1;
    if (k->start < 0) return 0;
    int32_t count = 0, h = k->start;
    int guard = 0;
    do {
        int n = discretise_edge(m, half_edge_of(h), nullptr);
        count += (n < 1 ? 0 : n) + 1;
        h = contour_next(m, h);
    } while (h != k->start && ++guard <= 2 * m->edge_count);
    return count;
}

static std::string model_limit_message(const char *what, long count, long most) {
    char text[160];
    std::snprintf(text, sizeof text, "!Model too large for its file: %ld %s, at most %ld", count,
                  what, most);
    return text;
}

// The first limit of the file's 16-bit fields that the model exceeds, as the
// status message; empty when it fits.
static std::string model_file_limits(const model_state *m) {
    struct limit {
        const char *what;
        long count;
        long most;
    };
    std::vector<limit> checks = {
        {"edges", m->edge_count, MODEL_MAX_EDGES},
        {"vertices", m->vertex_count, MODEL_MAX_RECORDS},
        {"blocks", m->block_count, MODEL_MAX_RECORDS},
        {"labels", m->label_count, MODEL_MAX_RECORDS},
    };
    // The record counts first: the records of a model beyond them are not
    // looked at.
    for (const limit &c : checks)
        if (c.count > c.most) return model_limit_message(c.what, c.count, c.most);
    checks.clear();
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->flags & BLOCK_MESHED) {
            checks.push_back({"mesh edges in one block", k->mesh_edges, MODEL_MAX_EDGES});
            checks.push_back({"boundary nodes of one block", model_file_boundary_count(m, b),
                              MODEL_MAX_RECORDS});
        }
    }
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        checks.push_back({"breaking points on one edge", model_file_point_count(m, e), 65535});
    for (const limit &c : checks)
        if (c.count > c.most) return model_limit_message(c.what, c.count, c.most);
    return {};
}

// Appends little-endian fields to a file image.
struct file_image {
    std::vector<uint8_t> bytes;
    size_t pos = 0;

    uint8_t *at(size_t n) {
        if (pos + n > bytes.size()) bytes.resize(pos + n);
        uint8_t *p = bytes.data() + pos;
        pos += n;
        return p;
    }
    void u16(uint16_t v) { stream_put_u16(at(2), v); }
    void i16(int32_t v) { stream_put_i16(at(2), static_cast<int16_t>(v)); }
    void u32(uint32_t v) { stream_put_u32(at(4), v); }
    void f32(float v) { stream_put_f32(at(4), v); }
    void f64(double v) { stream_put_f64(at(8), v); }
};

static void model_put_records(const model_state *m, file_image &img) {
    const double f = m->length_factor;
    img.pos = MODEL_HEADER_SIZE;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        const editor_edge *r = model_edge(m, e);
        img.u16(model_flags_to_file(MODEL_FILE_EDGE, r->flags));
        img.f32(model_length_to_file(r->radius, f));
        img.f32(model_length_to_file(r->cx, f));
        img.f32(model_length_to_file(r->cy, f));
        img.u16(static_cast<uint16_t>(model_file_point_count(m, e)));
        img.i16(r->label);
        img.i16(r->half[0].next);
        img.i16(r->half[1].next);
    }
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        img.u16(model_flags_to_file(MODEL_FILE_VERTEX, r->flags));
        img.f32(model_length_to_file(r->x, f));
        img.f32(model_length_to_file(r->y, f));
        img.i16((r->flags & VERTEX_ISOLATED) ? -1 : r->entry);
        img.f32(model_length_to_file(r->spacing, f));
        img.i16(r->label);
    }
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        const bool meshed = k->flags & BLOCK_MESHED;
        img.u16(model_flags_to_file(MODEL_FILE_BLOCK, k->flags));
        img.u16(k->interior_nodes);
        img.u16(k->mesh_edges);
        img.i16(meshed ? model_file_boundary_count(m, b) : -1);
        img.i16(k->owner);
        img.i16(k->start);
        img.i16(k->label);
    }
}

// Length of the mesh section of a full write.
static size_t model_mesh_section_size(const model_state *m) {
    size_t size = 0;
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        size += MODEL_POINT_SIZE * static_cast<size_t>(model_file_point_count(m, e));
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (k->flags & BLOCK_MESHED)
            size += MODEL_MESH_EDGE_SIZE * size_t{k->mesh_edges} +
                    MODEL_MESH_NODE_SIZE * size_t{k->interior_nodes};
    }
    return size;
}

static void model_put_mesh_section(model_state *m, file_image &img, size_t final_size) {
    const double f = m->length_factor;
    scoped_pool points(sizeof(mesh_point));
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
        if (!(model_edge(m, e)->flags & EDGE_MESH)) continue;
        show_save_progress(m, static_cast<double>(img.pos) / final_size);
        pool_clear(points.p);
        int n = discretise_edge(m, e, points.p);
        for (int i = 0; i < n; i++) {
            const auto *pt = static_cast<const mesh_point *>(pool_element_at(points.p, i));
            img.f32(model_length_to_file(pt->x, f));
            img.f32(model_length_to_file(pt->y, f));
        }
    }
    model_mesh_pools(m);
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        const editor_block *k = model_block(m, b);
        if (!(k->flags & BLOCK_MESHED)) continue;
        show_save_progress(m, static_cast<double>(img.pos) / final_size);
        mesh_store_get(m->mesh_edges, k->edge_pages);
        mesh_store_get(m->mesh_nodes, k->node_pages);
        if (mesh_store_count(k->edge_pages, sizeof(editor_mesh_edge)) != k->mesh_edges ||
            mesh_store_count(k->node_pages, sizeof(editor_mesh_node)) != k->interior_nodes) {
            model_empty_mesh_pools(m);
            raise_error_code(ERR_UNKNOWN);  // the record's counts lie about its mesh
        }
        for (int32_t i = 0; i < k->mesh_edges; i++) {
            const auto *r =
                static_cast<const editor_mesh_edge *>(pool_element_at(m->mesh_edges, i));
            img.i16(r->half[0].next);
            img.i16(r->half[1].next);
        }
        for (int32_t i = 0; i < k->interior_nodes; i++) {
            const auto *r =
                static_cast<const editor_mesh_node *>(pool_element_at(m->mesh_nodes, i));
            img.f32(model_length_to_file(r->x, f));
            img.f32(model_length_to_file(r->y, f));
            img.i16(r->half);
        }
        model_empty_mesh_pools(m);
    }
    show_save_progress(m, static_cast<double>(img.pos) / final_size);
}

static void model_put_labels(const model_state *m, file_image &img, size_t offset) {
    img.pos = offset;
    for (int32_t l = model_first_label(m); l >= 0; l = model_next_label(m, l)) {
        const editor_label *r = model_label(m, l);
        img.u16(model_flags_to_file(MODEL_FILE_LABEL, r->flags));
        uint8_t *name = img.at(LABEL_NAME_SIZE);
        std::memset(name, 0, LABEL_NAME_SIZE);
        std::memcpy(name, r->name, strnlen(r->name, LABEL_NAME_SIZE));
    }
}

static void model_put_header(const model_state *m, file_image &img, uint32_t stamp,
                             uint32_t label_offset) {
    const double f = m->length_factor;
    img.pos = 0;
    std::memcpy(img.at(6), MODEL_SIGNATURE, 6);
    img.u32(stamp);
    img.u16(m->problem_class);
    img.u16(m->edge_count);
    img.u16(m->vertex_count);
    img.u16(m->block_count);
    img.u16(m->label_count);
    img.u32(label_offset);
    for (float w : m->window) img.f32(model_length_to_file(w, f));
    img.f64(f);
    img.u16(m->carried_word);
    img.u32(static_cast<uint32_t>(m->node_total));
    std::memset(img.at(8), 0, 8);
    img.u16(0);
}

// The existing file as it is, when a partial write can patch it: the same
// format and counts, records right after the header, labels at the end.
// Empty when the write must be full.
static std::vector<uint8_t> model_patchable_file(const model_state *m) {
    std::vector<uint8_t> old;
    xfile f = xftry_open(m->file_name.c_str(), "rb");
    if (!f) return old;
    int64_t size = xfsize(f);
    if (size < MODEL_HEADER_SIZE || size > (int64_t{1} << 31)) return old;
    old.resize(static_cast<size_t>(size));
    xfread(old.data(), 1, old.size(), f);
    xfclose(f);
    const uint8_t *h = old.data();
    const size_t records = MODEL_HEADER_SIZE + size_t{MODEL_EDGE_SIZE} * m->edge_count +
                           size_t{MODEL_VERTEX_SIZE} * m->vertex_count +
                           size_t{MODEL_BLOCK_SIZE} * m->block_count;
    const uint32_t label_offset = stream_get_u32(h + MH_LABEL_OFFSET);
    const bool fits =
        std::memcmp(h, MODEL_SIGNATURE, 6) == 0 && stream_get_u16(h + MH_EXTRA) == 0 &&
        stream_get_u16(h + MH_EDGES) == m->edge_count &&
        stream_get_u16(h + MH_VERTICES) == m->vertex_count &&
        stream_get_u16(h + MH_BLOCKS) == m->block_count && label_offset >= records &&
        label_offset + uint64_t{MODEL_LABEL_SIZE} * stream_get_u16(h + MH_LABELS) == old.size();
    if (!fits) old.clear();
    return old;
}

// The write itself: returns 0, or -1 after its own message.
static int model_write(model_state *m) {
    model_compact(m);
    model_update_labels(m);
    std::string too_large = model_file_limits(m);
    if (!too_large.empty()) {
        model_status(m, too_large.c_str());
        return -1;
    }
    if (m->full_write_needed) m->model_dirty = DIRTY_ALL;
    file_image img;
    bool full = m->model_dirty == DIRTY_ALL;
    uint32_t stamp = static_cast<uint32_t>(std::time(nullptr));
    uint32_t label_offset = 0;
    if (!full) {
        img.bytes = model_patchable_file(m);
        if (img.bytes.empty()) {
            full = true;
            m->model_dirty = DIRTY_ALL;
        } else {
            label_offset = stream_get_u32(img.bytes.data() + MH_LABEL_OFFSET);
            uint16_t stored_labels = stream_get_u16(img.bytes.data() + MH_LABELS);
            if (stored_labels != m->label_count) m->model_dirty |= DIRTY_LABELS;
            img.bytes.resize(label_offset + size_t{MODEL_LABEL_SIZE} * m->label_count);
            if (m->model_dirty < DIRTY_RECORDS) stamp = stream_get_u32(img.bytes.data() + MH_TIME);
        }
    }
    show_save_progress(m, 0.0);
    if (full) {
        size_t records = MODEL_HEADER_SIZE + size_t{MODEL_EDGE_SIZE} * m->edge_count +
                         size_t{MODEL_VERTEX_SIZE} * m->vertex_count +
                         size_t{MODEL_BLOCK_SIZE} * m->block_count;
        size_t final_size =
            records + model_mesh_section_size(m) + size_t{MODEL_LABEL_SIZE} * m->label_count;
        img.bytes.assign(final_size, 0);
        model_put_records(m, img);
        model_put_mesh_section(m, img, final_size);
        label_offset = static_cast<uint32_t>(img.pos);
    } else if (m->model_dirty & DIRTY_RECORDS) {
        model_put_records(m, img);
    }
    if (full || (m->model_dirty & DIRTY_LABELS)) model_put_labels(m, img, label_offset);
    model_put_header(m, img, stamp, label_offset);

    std::optional<stream_replacement> r;
    int code = catch_error_code([&] { r.emplace(stream_replace_begin(m->file_name.c_str())); });
    if (code != NO_ERROR_RAISED) {
        model_status_name(m, "!Unable to open file ", m->file_name, "");
        return -1;
    }
    xfwrite(img.bytes.data(), 1, img.bytes.size(), r->file);
    stream_replace_commit(*r);
    show_save_progress(m, 1.0);
    m->model_dirty = 0;
    m->full_write_needed = 0;
    char text[64];
    std::snprintf(text, sizeof text, ": %ld bytes", static_cast<long>(img.bytes.size()));
    model_status_name(m, "$", model_shown_name(m), text);
    return 0;
}

int write_model_file(model_state *m) {
    int result = -1;
    stream_clear_failure();
    with_handler_frame([&] { result = model_write(m); },
                       [&](int code) {
                           model_empty_mesh_pools(m);
                           const char *text = "!Internal error";
                           if (code == ERR_IO)
                               text = stream_last_failure().error_number == ENOSPC ? "!Disk full"
                                                                                   : "!I/O error";
                           else if (code == ERR_OUT_OF_MEMORY)
                               text = "!Out of memory";
                           model_status(m, text);
                           result = -1;
                       });
    return result;
}

// ---- reading ----

namespace {

// Bounded reading from the whole file. Reading past the end raises ERR_IO with
// hit_end set, which the readers report as a short file.
struct file_cursor {
    const std::vector<uint8_t> &bytes;
    size_t pos = 0;
    bool hit_end = false;

    const uint8_t *take(size_t n) {
        if (pos > bytes.size() || bytes.size() - pos < n) {
            hit_end = true;
            raise_error_code(ERR_IO);
        }
        const uint8_t *p = bytes.data() + pos;
        pos += n;
        return p;
    }
    void skip(size_t n) { take(n); }
    uint16_t u16() { return stream_get_u16(take(2)); }
    int16_t i16() { return stream_get_i16(take(2)); }
    uint32_t u32() { return stream_get_u32(take(4)); }
    // A float decided on by its bits before anything computes with it.
    float f32_within(float bound) { return float_get_within(take(4), bound); }
};

// What the readers keep of the file besides the model itself.
struct read_state {
    model_state *m;
    file_cursor &in;
    std::vector<uint16_t> stored_points;   // breaking points of each edge, as stored
    std::vector<int16_t> boundary_counts;  // field at block offset 6
    bool old_format = false;
    char version[4] = {};      // old format: the four version characters
    double file_factor = 0.0;  // the writer's length factor; 0 for the old format
};

[[noreturn]] void invalid() {
    raise_error_code(ERR_INVALID_DATA);
}

// A length of the file (metres) in the model's unit. The stored float is
// decided on by its bits, within bound, before anything computes with it: a
// NaN, an infinity or a value beyond the bound makes the file invalid.
float file_length(const uint8_t *p, float bound, double factor) {
    return model_length_from_file(float_get_within(p, bound), factor);
}

// The same for a double of the old format.
float old_file_length(const uint8_t *p, float bound, double factor) {
    return static_cast<float>(double_get_within(p, bound) * factor);
}

}  // namespace

// A model without any record, not even the outer region, that reads for m:
// m's hooks, file name, length factor, class and display options.
static void model_empty_for_reading(model_state *fresh, const model_state *m) {
    model_init(fresh);
    model_free_block(fresh, fresh->outer_block);
    pool_clear(fresh->blocks);
    fresh->outer_block = -1;
    fresh->hooks = m->hooks;
    fresh->file_name = m->file_name;
    fresh->length_factor = m->length_factor;
    fresh->problem_class = m->problem_class;
    fresh->display_options = m->display_options;
}

// A half-edge reference of the file: -1 or below 2 E.
static int32_t checked_half(int32_t ref, int32_t edges, bool none_allowed) {
    if (ref == -1 && none_allowed) return -1;
    if (ref < 0 || ref >= 2 * edges) invalid();
    return ref;
}

// Gives every twin met on vertex v's ring v as destination.
static void model_rebuild_ring(model_state *m, int32_t v, int32_t entry) {
    int32_t h = entry;
    for (int32_t steps = 0;; steps++) {
        if (steps >= 2 * m->edge_count) invalid();
        half_edge *twin = model_half(m, half_twin(h));
        if (twin->vertex != -1) invalid();  // a half-edge in two rings
        twin->vertex = v;
        h = model_half(m, h)->next;
        if (h == entry) return;
        if (h < 0) invalid();
    }
}

// Checks that contour walks from start close and meet no record yet.
static void model_check_contour(const model_state *m, int32_t start) {
    int32_t h = start;
    for (int32_t steps = 0;; steps++) {
        if (steps >= 2 * m->edge_count) invalid();
        if (model_half(m, h)->block != -1) invalid();
        h = model_half(m, half_twin(h))->next;
        if (h < 0) invalid();
        if (h == start) return;
    }
}

// Records of either format. Edge records differ; vertices and blocks share the
// layout, but the old format keeps label numbers in the label field.
static void read_model_records(read_state &st, int32_t ne, int32_t nv, int32_t nb, int32_t nl) {
    model_state *m = st.m;
    file_cursor &in = st.in;
    const double f = m->length_factor;
    for (int32_t i = 0; i < ne; i++) model_new_edge(m);
    for (int32_t i = 0; i < nv; i++) model_new_vertex(m);
    for (int32_t i = 0; i < nb; i++) model_new_block(m);
    auto label_of = [&](int16_t raw) -> int16_t {
        if (st.old_format) return raw;  // a label number, resolved at the end
        if (raw < -1 || raw >= nl) invalid();
        return raw;
    };
    st.stored_points.assign(ne, 0);
    for (int32_t e = 0; e < ne; e++) {
        editor_edge *r = model_edge(m, e);
        const uint8_t *p = in.take(st.old_format ? size_t{OLD_EDGE_SIZE} : size_t{MODEL_EDGE_SIZE});
        r->flags = model_flags_from_file(MODEL_FILE_EDGE, stream_get_u16(p));
        int16_t next0, next1;
        if (st.old_format) {
            r->radius = old_file_length(p + 2, FLOAT_BOUND_ARC, f);
            r->cx = file_length(p + 10, FLOAT_BOUND_ARC, f);
            r->cy = file_length(p + 14, FLOAT_BOUND_ARC, f);
            r->label = stream_get_i16(p + 24);
            next0 = stream_get_i16(p + 26);
            next1 = stream_get_i16(p + 28);
        } else {
            r->radius = file_length(p + ME_RADIUS, FLOAT_BOUND_ARC, f);
            r->cx = file_length(p + ME_CX, FLOAT_BOUND_ARC, f);
            r->cy = file_length(p + ME_CY, FLOAT_BOUND_ARC, f);
            st.stored_points[e] = stream_get_u16(p + ME_POINTS);
            r->label = label_of(stream_get_i16(p + ME_LABEL));
            next0 = stream_get_i16(p + ME_NEXT0);
            next1 = stream_get_i16(p + ME_NEXT1);
        }
        if (r->radius < 0.0f) invalid();
        r->half[0].next = checked_half(next0, ne, false);
        r->half[1].next = checked_half(next1, ne, false);
    }
    std::vector<int32_t> entries(nv);
    for (int32_t v = 0; v < nv; v++) {
        editor_vertex *r = model_vertex(m, v);
        const uint8_t *p = in.take(MODEL_VERTEX_SIZE);
        r->flags = model_flags_from_file(MODEL_FILE_VERTEX, stream_get_u16(p + MV_FLAGS));
        r->x = file_length(p + MV_X, FLOAT_BOUND_COORDINATE, f);
        r->y = file_length(p + MV_Y, FLOAT_BOUND_COORDINATE, f);
        entries[v] = checked_half(stream_get_i16(p + MV_HALF), ne, true);
        r->entry = entries[v];
        r->spacing = file_length(p + MV_SPACING, FLOAT_BOUND_COORDINATE, f);
        if (r->spacing < 0.0f) invalid();
        r->label = label_of(stream_get_i16(p + MV_LABEL));
        if (r->flags & VERTEX_MESH) m->node_total++;
    }
    for (int32_t v = 0; v < nv; v++)
        if (entries[v] >= 0) model_rebuild_ring(m, v, entries[v]);
    for (int32_t e = 0; e < ne; e++) {
        const editor_edge *r = model_edge(m, e);
        if (r->half[0].vertex < 0 || r->half[1].vertex < 0 ||
            r->half[0].vertex == r->half[1].vertex)
            invalid();
    }
    st.boundary_counts.assign(nb, -1);
    for (int32_t b = 0; b < nb; b++) {
        editor_block *k = model_block(m, b);
        const uint8_t *p = in.take(MODEL_BLOCK_SIZE);
        k->flags = model_flags_from_file(MODEL_FILE_BLOCK, stream_get_u16(p + MB_FLAGS));
        if (k->flags & BLOCK_ISOLATED) k->flags |= BLOCK_EMPTY;
        k->interior_nodes = stream_get_u16(p + MB_INTERIOR);
        k->mesh_edges = stream_get_u16(p + MB_MESH_EDGES);
        st.boundary_counts[b] = stream_get_i16(p + MB_BOUNDARY);
        int16_t owner = stream_get_i16(p + MB_OWNER);
        if (owner < -1 || owner >= nb || owner == b) invalid();
        k->owner = owner;
        k->next = -1;
        int16_t start = stream_get_i16(p + MB_START);
        k->label = label_of(stream_get_i16(p + MB_LABEL));
        if (!(k->flags & BLOCK_MESHED)) k->interior_nodes = k->mesh_edges = 0;
        if (k->flags & BLOCK_ISOLATED) {
            if (start < 0 || start >= nv || (k->flags & BLOCK_MESHED)) invalid();
            editor_vertex *v = model_vertex(m, start);
            if (entries[start] >= 0 || (v->flags & VERTEX_ISOLATED)) invalid();
            v->flags |= VERTEX_ISOLATED;
            v->entry = b;
            k->start = start;
        } else if (start == -1) {
            if (m->outer_block >= 0 || owner != -1 || (k->flags & BLOCK_MESHED)) invalid();
            k->start = -1;
            m->outer_block = b;
        } else {
            k->start = checked_half(start, ne, false);
            model_check_contour(m, k->start);
            assign_contour_block(m, b);
        }
        m->node_total += k->interior_nodes;
    }
    if (m->outer_block < 0) invalid();
    for (int32_t e = 0; e < ne; e++) {
        const editor_edge *r = model_edge(m, e);
        if (r->half[0].block < 0 || r->half[1].block < 0) invalid();
    }
    for (int32_t v = 0; v < nv; v++)
        if (entries[v] < 0 && !(model_vertex(m, v)->flags & VERTEX_ISOLATED)) invalid();
    // Chains: each owned record directly behind its owner, so that a chain lists
    // its members in reverse file order.
    for (int32_t b = 0; b < nb; b++) {
        editor_block *k = model_block(m, b);
        if (k->owner < 0) continue;
        if (model_block(m, k->owner)->owner >= 0) invalid();
        int32_t owner = k->owner;
        model_chain_behind(m, owner, b);
    }
}

// Removes the mesh of every meshed block for which drop(block) holds, one at
// a time, the first such block looked up again after each removal (one
// removal may free or reuse the records of others).
template <typename F>
static void model_remove_meshes_where(model_state *m, F drop) {
    for (int32_t guard = 0; guard <= 2 * int32_t{m->block_count} + 2; guard++) {
        int32_t found = -1;
        for (int32_t b = model_first_block(m); b >= 0 && found < 0; b = model_next_block(m, b)) {
            const editor_block *k = model_block(m, b);
            if ((k->flags & BLOCK_MESHED) && drop(k)) found = b;
        }
        if (found < 0) return;
        model_remove_block_mesh(m, found);
        const editor_block *k = model_block(m, found);
        if (k && (k->flags & BLOCK_MESHED)) return;  // a removal that did nothing
    }
}

// Reads the meshes of the meshed blocks; the stream stands at the breaking
// points. Returns 0, or -1 when loading was cancelled or the file ended early.
static int read_model_meshes_common(read_state &st) {
    model_state *m = st.m;
    file_cursor &in = st.in;
    const double f = m->length_factor;
    int result = 0;
    std::vector<int32_t> mismatched;
    with_handler_frame(
        [&] {
            model_mesh_pools(m);
            const bool every_edge = st.old_format && std::memcmp(st.version, " 201", 4) < 0;
            for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e)) {
                const bool meshed = model_edge(m, e)->flags & EDGE_MESH;
                int n = discretise_edge(m, e, nullptr);
                if (n < 1) n = 0;
                if (meshed) m->node_total += n;
                // The current format says how many points it stored; the old one
                // only implies it through the same discretisation.
                size_t stored = st.old_format ? ((meshed || every_edge) ? n : 0)
                                              : (meshed ? st.stored_points[e] : 0);
                in.skip(MODEL_POINT_SIZE * stored);
            }
            for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
                editor_block *k = model_block(m, b);
                if (!(k->flags & BLOCK_MESHED)) continue;
                if (m->hooks.break_requested && m->hooks.break_requested(m->hooks.ctx) &&
                    m->hooks.confirm_cancel_mesh_loading &&
                    m->hooks.confirm_cancel_mesh_loading(m->hooks.ctx)) {
                    model_status(m, "$Mesh loading has been cancelled");
                    result = -1;
                    return;
                }
                const int32_t edges = k->mesh_edges, nodes = k->interior_nodes;
                // The boundary is counted before it is built, so that a boundary
                // that cannot be the stored one is never made.
                int32_t counted = model_file_boundary_count(m, b);
                bool matches = counted > 0 && counted <= edges &&
                               (st.old_format || counted == st.boundary_counts[b]);
                int32_t n = matches ? collect_block_boundary_nodes(m, b) : -1;
                matches = matches && n == counted;
                if (!matches) {
                    // Boundary nodes own the first mesh edges; a boundary that is
                    // not the stored one makes the stored mesh meaningless.
                    in.skip(size_t{MODEL_MESH_EDGE_SIZE} * edges +
                            size_t{MODEL_MESH_NODE_SIZE} * nodes);
                    model_empty_mesh_pools(m);
                    mismatched.push_back(b);
                    continue;
                }
                for (int32_t i = 0; i < edges; i++) {
                    auto *r = static_cast<editor_mesh_edge *>(pool_alloc(m->mesh_edges));
                    for (int s = 0; s < 2; s++) {
                        int16_t next = in.i16();
                        if (next < 0 || next >= 2 * edges) invalid();
                        r->half[s].side = static_cast<uint8_t>(s);
                        r->half[s].next = next;
                        r->half[s].node = -1;
                    }
                }
                for (int32_t i = 0; i < nodes; i++) {
                    auto *r = static_cast<editor_mesh_node *>(pool_alloc(m->mesh_nodes));
                    r->key = 0;
                    r->x = model_length_from_file(in.f32_within(FLOAT_BOUND_COORDINATE), f);
                    r->y = model_length_from_file(in.f32_within(FLOAT_BOUND_COORDINATE), f);
                    int16_t half = in.i16();
                    if (half < 0 || half >= 2 * edges) invalid();
                    r->half = half;
                }
                auto mesh_half = [&](int32_t h) {
                    return &static_cast<editor_mesh_edge *>(pool_element_at(m->mesh_edges, h >> 1))
                                ->half[h & 1];
                };
                auto ring = [&](int32_t entry, int32_t node) {
                    int32_t h = entry;
                    for (int32_t steps = 0;; steps++) {
                        if (steps >= 2 * edges) invalid();
                        mesh_half_edge *twin = mesh_half(h ^ 1);
                        if (twin->node != -1) invalid();
                        twin->node = node;
                        h = mesh_half(h)->next;
                        if (h == entry) return;
                    }
                };
                for (int32_t i = 0; i < nodes; i++)
                    ring(static_cast<editor_mesh_node *>(pool_element_at(m->mesh_nodes, i))->half,
                         i);
                for (int32_t i = 0; i < n; i++) ring(half_ref(i, 0), i | MESH_BOUNDARY_NODE);
                for (int32_t i = 0; i < 2 * edges; i++)
                    if (mesh_half(i)->node < 0) invalid();
                k->node_pages = mesh_store_put(m->mesh_nodes);
                k->edge_pages = mesh_store_put(m->mesh_edges);
                if (m->hooks.draw_block_mesh) m->hooks.draw_block_mesh(m->hooks.ctx, m, b);
                model_empty_mesh_pools(m);
            }
            for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
                const editor_block *k = model_block(m, b);
                if ((k->flags & BLOCK_MESHED) && k->owner < 0 && m->hooks.draw_block_contours)
                    m->hooks.draw_block_contours(m->hooks.ctx, m, b);
            }
        },
        [&](int code) {
            model_empty_mesh_pools(m);
            if (code == ERR_IO && in.hit_end) {
                in.hit_end = false;
                model_status(m, "!Unexpected end of file");
                result = -1;
                return;
            }
            raise_error_code(code);
        });
    // Removing one mesh may free or reuse the records of others, so the next
    // one to go is looked up afresh each time: a meshed block whose mesh was
    // never stored.
    model_remove_meshes_where(m, [](const editor_block *k) { return k->edge_pages < 0; });
    // A model read with another length factor than its writer's is the same in
    // metres, but its lengths round otherwise in the new unit, and a breaking
    // point count that lies at one half may come out one different: say so.
    if (!mismatched.empty() && result == 0)
        model_status(m, st.file_factor != 0.0 && st.file_factor != f
                            ? "!Stored mesh does not fit the model in this length unit and "
                              "was dropped"
                            : "!Stored mesh does not fit the model and was dropped");
    return result;
}

static int read_model_meshes(read_state &st) {
    return read_model_meshes_common(st);
}
static int read_model_meshes_v201(read_state &st) {
    return read_model_meshes_common(st);
}

static void model_drop_all_meshes(model_state *m) {
    model_remove_meshes_where(m, [](const editor_block *) { return true; });
}

static void model_after_geometry(model_state *m) {
    m->display_options &= static_cast<uint16_t>(~SHOW_MESH);
    if (m->hooks.redraw_model) m->hooks.redraw_model(m->hooks.ctx, m);
    m->display_options |= SHOW_MESH;
}

static void read_model_file_current(read_state &st) {
    model_state *m = st.m;
    file_cursor &in = st.in;
    const double f = m->length_factor;
    const uint8_t *h = in.take(MODEL_HEADER_SIZE);
    float window[4];
    for (int i = 0; i < 4; i++)
        window[i] = file_length(h + MH_WINDOW + 4 * i, FLOAT_BOUND_COORDINATE, f);
    model_set_window(m, window[0], window[1], window[2], window[3]);
    const int32_t ne = stream_get_u16(h + MH_EDGES), nv = stream_get_u16(h + MH_VERTICES);
    const int32_t nb = stream_get_u16(h + MH_BLOCKS), nl = stream_get_u16(h + MH_LABELS);
    const uint32_t label_offset = stream_get_u32(h + MH_LABEL_OFFSET);
    const uint16_t carried = stream_get_u16(h + MH_CARRIED);
    // Only compared with the model's factor; any double the float range holds.
    st.file_factor = double_get_within(h + MH_LENGTH_FACTOR, FLT_MAX);
    in.skip(stream_get_u16(h + MH_EXTRA));
    // Every count against the file's length before anything is allocated.
    const uint64_t records = uint64_t{MODEL_EDGE_SIZE} * ne + uint64_t{MODEL_VERTEX_SIZE} * nv +
                             uint64_t{MODEL_BLOCK_SIZE} * nb;
    if (in.pos + records > in.bytes.size()) invalid();
    // A cut mesh section is reported on its own and keeps the model; labels that
    // are not all there make the file invalid.
    if (label_offset < in.pos + records ||
        (nl > 0 && label_offset + uint64_t{MODEL_LABEL_SIZE} * nl > in.bytes.size()))
        invalid();
    read_model_records(st, ne, nv, nb, nl);
    model_after_geometry(m);
    if (read_model_meshes(st) < 0) model_drop_all_meshes(m);
    in.pos = label_offset;
    for (int32_t l = 0; l < nl; l++) {
        const uint8_t *p = in.take(MODEL_LABEL_SIZE);
        char name[LABEL_NAME_SIZE + 1] = {};
        std::memcpy(name, p + 2, LABEL_NAME_SIZE);
        model_new_label(m, name);
    }
    m->carried_word = carried;
}

// Old files below " 201" kept no owner for the pieces of a split block: every
// record across an auxiliary edge of a bridged or split block is made a piece
// of it again.
static void model_rebuild_pieces(model_state *m) {
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b)) {
        editor_block *k = model_block(m, b);
        if (!(k->flags & BLOCK_AUX) || k->owner >= 0) continue;
        int32_t tail = b;
        while (model_block(m, tail)->next >= 0) tail = model_block(m, tail)->next;
        for (int32_t rec = b; rec >= 0; rec = model_block(m, rec)->next) {
            const editor_block *r = model_block(m, rec);
            if ((r->flags & BLOCK_ISOLATED) || r->start < 0) continue;
            int32_t h = r->start;
            int guard = 0;
            do {
                if (model_edge(m, half_edge_of(h))->flags & EDGE_AUX) {
                    int32_t other = model_half(m, half_twin(h))->block;
                    editor_block *o = model_block(m, other);
                    if (other != b && o->owner < 0) {
                        o->owner = b;
                        o->next = -1;
                        model_block(m, tail)->next = other;
                        tail = other;
                    }
                }
                h = contour_next(m, h);
            } while (h != r->start && ++guard <= 2 * m->edge_count);
        }
    }
}

static void read_model_file_v201(read_state &st) {
    model_state *m = st.m;
    file_cursor &in = st.in;
    const double f = m->length_factor;
    in.pos = 0;
    const uint8_t *h = in.take(OLD_HEADER_SIZE);
    std::memcpy(st.version, h + 2, 4);
    if (std::memcmp(h + 2, " 2", 2) != 0 || std::memcmp(h + 2, " 201", 4) > 0) invalid();
    st.old_format = true;
    model_set_window(m, old_file_length(h + 12, FLOAT_BOUND_COORDINATE, f),
                     old_file_length(h + 20, FLOAT_BOUND_COORDINATE, f),
                     old_file_length(h + 28, FLOAT_BOUND_COORDINATE, f),
                     old_file_length(h + 36, FLOAT_BOUND_COORDINATE, f));
    const int32_t ne = stream_get_u16(h + 6), nv = stream_get_u16(h + 8),
                  nb = stream_get_u16(h + 10);
    const uint64_t records = uint64_t{OLD_EDGE_SIZE} * ne + uint64_t{MODEL_VERTEX_SIZE} * nv +
                             uint64_t{MODEL_BLOCK_SIZE} * nb;
    if (in.pos + records > in.bytes.size()) invalid();
    read_model_records(st, ne, nv, nb, 0);
    if (std::memcmp(st.version, " 201", 4) < 0) model_rebuild_pieces(m);
    model_after_geometry(m);
    if (read_model_meshes_v201(st) < 0) model_drop_all_meshes(m);
    // A label of the old format is the decimal form of its number.
    auto resolve = [&](int16_t &label) {
        uint16_t number = static_cast<uint16_t>(label);
        if (number == 0) {
            label = -1;
            return;
        }
        char name[8];
        std::snprintf(name, sizeof name, "%u", number);
        label = static_cast<int16_t>(intern_label_name(m, name));
    };
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        resolve(model_block(m, b)->label);
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        resolve(model_edge(m, e)->label);
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v))
        resolve(model_vertex(m, v)->label);
    m->carried_word = 0;
    m->file_name = old_model_name_to_mod(m->file_name);
    // The converted model goes to a file of a new name, which may hold another
    // model: the next save must write everything.
    m->model_dirty = DIRTY_ALL;
}

int read_model_file(model_state *m) {
    xfile f = xftry_open(m->file_name.c_str(), "rb");
    if (!f) {
        // A model that is not there yet is a new one; one that is there but
        // cannot be read is named with the reason (a folder, a FIFO, no
        // permission), and the caller starts a new model all the same.
        if (stream_last_failure().error_number != ENOENT) {
            std::string text = "!";
            text += name_shown(stream_failure_text());
            model_status(m, text.c_str());
        }
        return -1;
    }
    std::vector<uint8_t> bytes;
    int result = 0;
    stream_clear_failure();
    bytes.resize(static_cast<size_t>(xfsize(f)));
    if (!bytes.empty()) xfread(bytes.data(), 1, bytes.size(), f);
    xfclose(f);
    file_cursor in{bytes};
    // The file is read into a model of its own, which replaces m only when the
    // whole file has been read.
    model_state fresh;
    model_empty_for_reading(&fresh, m);
    read_state st{&fresh, in, {}, {}, false, {}, 0.0};
    with_handler_frame(
        [&] {
            const uint8_t *sig = in.take(6);
            if (sig[0] != MODEL_SIGNATURE[0] || sig[1] != MODEL_SIGNATURE[1] ||
                std::memcmp(sig + 2, MODEL_SIGNATURE + 2, 4) > 0)
                invalid();
            in.pos = 0;
            if (std::memcmp(sig + 2, " 3", 2) < 0)
                read_model_file_v201(st);
            else
                read_model_file_current(st);
        },
        [&](int code) {
            model_free(&fresh);
            if (code == ERR_INVALID_DATA || (code == ERR_IO && in.hit_end)) {
                model_status_name(m, "!File ", m->file_name, " has invalid format");
                result = -1;
                return;
            }
            raise_error_code(code);
        });
    if (result < 0) return result;
    fresh.full_write_needed = fresh.model_dirty != 0;
    model_free(m);
    *m = std::move(fresh);
    return 0;
}

std::string old_model_name_to_mod(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return name;
    std::string ext = name.substr(dot);
    if (ext.size() != 4) return name;
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".omd") return name;
    return name.substr(0, dot) + ".mod";
}
