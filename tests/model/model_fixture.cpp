/*
 * Builds small models directly from records, with no mesh generation, so that tests know each
 * index and flag. A vertex starts as its own isolated contour in a block's chain; linking edges
 * between vertices goes through the topology code, which then decides the blocks. The meshed
 * square rests on both steps and fills the mesh pools by hand before storing them with the block.
 * Byte-level file helpers complete the set.
 */
#include "tests/model/model_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "lib/pool.h"
#include "model/mesh_store.h"
#include "model/topology.h"

static void fx_status(void *ctx, const char *text) {
    static_cast<fx_model *>(ctx)->messages.push_back(text);
}

fx_model::fx_model() {
    model_init(&m);
    // The hook context is this object's address, so the model must stay inside the fx_model that
    // built it.
    m.hooks.ctx = this;
    m.hooks.status = fx_status;
    model_set_window(&m, 0.0f, 0.0f, 10.0f, 10.0f);
}

fx_model::~fx_model() {
    model_free(&m);
}

int32_t fx_vertex(model_state *m, float x, float y, int32_t owner, float spacing) {
    int32_t v = new_vertex_record(m, x, y);
    int32_t k = model_new_block(m);
    editor_block *r = model_block(m, k);
    r->flags = BLOCK_ISOLATED | BLOCK_EMPTY;
    r->start = v;
    editor_vertex *vr = model_vertex(m, v);
    // For an isolated vertex, entry holds the index of its contour record instead of a half-edge;
    // the record's start points back to the vertex.
    vr->entry = k;
    vr->spacing = spacing;
    if (spacing > 0) vr->flags |= VERTEX_USER_SPACING;
    vr->flags &= static_cast<uint16_t>(~VERTEX_NEW);
    model_chain_behind(m, owner < 0 ? m->outer_block : owner, k);
    return v;
}

int32_t fx_edge(model_state *m, int32_t a, int32_t b, double angle) {
    int32_t e = model_new_edge(m);
    editor_edge *r = model_edge(m, e);
    int32_t s = a, t = b;
    if (angle != 0.0) {
        // A negative angle swaps the ends, so the stored arc is always counter-clockwise from s to
        // t. Side 0 then runs from b to a, and fx_left_block gives the block to the left of that
        // direction.
        if (angle < 0) {
            s = b;
            t = a;
        }
        const editor_vertex *sv = model_vertex(m, s), *tv = model_vertex(m, t);
        double theta = std::fabs(angle);
        double dx = static_cast<double>(tv->x) - sv->x, dy = static_cast<double>(tv->y) - sv->y;
        // The centre lies on the chord's perpendicular bisector, k half-chords to the left of s to
        // t. From (0, 0) to (2, 0) with a quarter turn, k is 1, the centre (1, 1) and the radius
        // the square root of 2. A half turn gives k = 0, the chord's midpoint; larger angles put
        // the centre on the right.
        double k = std::tan(M_PI / 2 - theta / 2);
        double cx = sv->x + (dx - k * dy) / 2, cy = sv->y + (dy + k * dx) / 2;
        r->cx = static_cast<float>(cx);
        r->cy = static_cast<float>(cy);
        r->radius = static_cast<float>(std::hypot(cx - sv->x, cy - sv->y));
    }
    r->half[0].vertex = t;
    r->half[1].vertex = s;
    insert_edge_topology(m, e);
    m->model_dirty = DIRTY_ALL;
    return e;
}

int32_t fx_left_block(const model_state *m, int32_t e) {
    return model_edge(m, e)->half[0].block;
}

int32_t fx_meshed_square(model_state *m, float x0, float y0, float unit) {
    const float s = 2 * unit;
    int32_t v[4] = {fx_vertex(m, x0, y0, -1, unit), fx_vertex(m, x0 + s, y0, -1, unit),
                    fx_vertex(m, x0 + s, y0 + s, -1, unit), fx_vertex(m, x0, y0 + s, -1, unit)};
    int32_t e[4];
    for (int i = 0; i < 4; i++) e[i] = fx_edge(m, v[i], v[(i + 1) % 4]);
    // Read only after the fourth edge has closed the loop; the counter-clockwise corners put the
    // inside on the left of side 0.
    int32_t b = fx_left_block(m, e[0]);
    for (int i = 0; i < 4; i++) {
        model_vertex(m, v[i])->flags |= VERTEX_MESH;
        model_edge(m, e[i])->flags |= EDGE_MESH;
    }
    // Boundary nodes 0..7 run counter-clockwise from v[0] (the block's start
    // half-edge leaves v[0]); node i owns mesh edge i (i -> i+1); spoke 8 + j
    // runs from the centre to node j.
    model_block(m, b)->start = half_ref(e[0], 0);
    model_mesh_pools(m);
    pool_clear(m->mesh_edges);
    pool_clear(m->mesh_nodes);
    for (int i = 0; i < 16; i++) pool_alloc(m->mesh_edges);
    auto half = [&](int32_t h) {
        return &static_cast<editor_mesh_edge *>(pool_element_at(m->mesh_edges, h >> 1))
                    ->half[h & 1];
    };
    for (int i = 0; i < 16; i++)
        for (int side = 0; side < 2; side++) half(2 * i + side)->side = static_cast<uint8_t>(side);
    for (int i = 0; i < 8; i++) {
        // These are the three half-edges leaving node i, and next turns clockwise about the node.
        // For node 0 they are halves 15, 17 and 0, linked 15 to 17 to 0 and back to 15.
        int32_t back = half_ref((i + 7) % 8, 1), spoke = half_ref(8 + i, 1), fwd = half_ref(i, 0);
        half(back)->next = spoke;
        half(spoke)->next = fwd;
        half(fwd)->next = back;
        // About the centre the clockwise order runs from spoke i to spoke i - 1; adding 7 modulo 8
        // keeps the index from going negative.
        half(half_ref(8 + i, 0))->next = half_ref(8 + (i + 7) % 8, 0);
        half(fwd)->node = ((i + 1) % 8) | MESH_BOUNDARY_NODE;
        half(back)->node = ((i + 7) % 8) | MESH_BOUNDARY_NODE;
        // A node number without the boundary flag indexes the interior nodes, where the centre is
        // the first and only one.
        half(spoke)->node = 0;
        half(half_ref(8 + i, 0))->node = i | MESH_BOUNDARY_NODE;
    }
    auto *c = static_cast<editor_mesh_node *>(pool_alloc(m->mesh_nodes));
    c->x = x0 + unit;
    c->y = y0 + unit;
    c->half = half_ref(8, 0);
    editor_block *k = model_block(m, b);
    k->flags |= BLOCK_MESHED;
    k->interior_nodes = 1;
    k->mesh_edges = 16;
    k->node_pages = mesh_store_put(m->mesh_nodes);
    k->edge_pages = mesh_store_put(m->mesh_edges);
    model_empty_mesh_pools(m);
    // Four corners, four breaking points and the centre.
    m->node_total += 4 + 4 + 1;
    return b;
}

std::string fx_temp_path(const std::string &name) {
    return std::string(KARVO_TEST_BIN_DIR) + "/model_" + name;
}

std::vector<uint8_t> fx_read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void fx_write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
