// The three levels of the linear field solver and their build (see
// field_levels.h).
#include "solvers/common/field_levels.h"

#include <algorithm>

#include "lib/error.h"
#include "solvers/common/solver_frame.h"
#include "solvers/common/work_store.h"
#include "solvers/common/block_level.h"
#include "solvers/common/edge_chain.h"

namespace {

// Every function here that takes an lv works on this one object when it comes from
// field_levels_current, so a new build_levels replaces the state of the previous build.
field_levels levels;  // the run's levels: one per program

// The largest block work buffer the present blocks need: a head of two
// list heads and one record per boundary and interior node.
uint32_t block_buffer_bytes(const solver_state *s) {
    // Blocks take turns in the buffer, so the largest one sets the size, not the sum. With no
    // present block only the head remains.
    uint32_t largest = 0;
    for (uint32_t b = 0; b < s->blocks.count; b++) {
        const model_block &blk = s->blocks[b];
        if (!(blk.flags & BLOCK_PRESENT)) continue;
        uint32_t bn = blk.boundary_nodes == MODEL_COUNT_NONE ? 0 : blk.boundary_nodes;
        uint32_t bytes =
            uint32_t(EDGE_NODE_BYTES) * bn + uint32_t(INTERIOR_NODE_BYTES) * blk.interior_nodes;
        largest = std::max(largest, bytes);
    }
    return uint32_t(EDGE_NODE_BYTES) + largest;
}

}  // namespace

field_levels *field_levels_current() {
    return &levels;
}

field_kind field_kind_of(const solver_state *s) {
    return {s->problem.type, s->problem.problem_class};
}

// The framework's factor sits behind the blocks' own: with 3 blocks resident has 4 entries and
// this gives 3. With resident empty it gives -1, which field_factor_resident treats as not kept.
int32_t field_framework_slot(const field_levels *lv) {
    return int32_t(lv->resident.size()) - 1;
}

// Brings the factor of a slot into lv->factor by swapping, without copying entries. On false the
// caller has to fill lv->factor itself and then call field_factor_unpacked. For example, a first
// request for slot 0 gives false; once it is unpacked, a request for slot 1 parks it in
// resident[0], and a later request for slot 0 swaps it back and gives true.
bool field_factor_resident(field_levels *lv, int32_t slot) {
    // The test slot >= 0 matters because -1 also stands for no owner; without it a request for -1
    // would match an empty owner.
    if (lv->factor_owner == slot && slot >= 0) return true;
    if (lv->factor_owner >= 0) std::swap(lv->factor, lv->resident[size_t(lv->factor_owner)]);
    lv->factor_owner = -1;
    const bool kept = slot >= 0 && size_t(slot) < lv->resident.size();
    // Remembered for field_factor_unpacked, which takes no slot of its own.
    lv->pending_slot = kept ? slot : -1;
    if (!kept || !lv->resident_ready[size_t(slot)]) return false;
    std::swap(lv->factor, lv->resident[size_t(slot)]);
    lv->factor_owner = slot;
    return true;
}

void field_factor_unpacked(field_levels *lv) {
    // A factor without a slot (levels not made by build_levels) is not kept.
    if (lv->pending_slot >= 0) lv->resident_ready[size_t(lv->pending_slot)] = 1;
    // Ownership makes the next request for another slot park this factor in its place; with -1 it
    // stays unowned and may be overwritten.
    lv->factor_owner = lv->pending_slot;
}

void field_factor_drop(field_levels *lv, int32_t slot) {
    if (slot < 0 || size_t(slot) >= lv->resident.size()) return;
    // If the owner stayed set, the next request for this slot would return true at once and hand
    // out the dropped factor.
    if (lv->factor_owner == slot) lv->factor_owner = -1;
    lv->resident_ready[size_t(slot)] = 0;
}

// The ready flags take their length from resident, so resident must have its final size before
// this call.
void field_factor_forget(field_levels *lv) {
    lv->resident_ready.assign(lv->resident.size(), 0);
    lv->factor_owner = -1;
}

namespace {

int32_t edge_record_count(const solver_state *s, uint32_t e) {
    const uint16_t n = s->edges[e].node_count;
    return n == MODEL_COUNT_NONE ? 0 : n;
}

}  // namespace

// Lays the records of all present edges end to end in one array. Edges with 3 records, absent, and
// 5 records get the starts 0, -1 and 3, and a total of 8. The records come from the work store, so
// changes to records kept earlier must be flushed before calling this again.
void field_edges_keep(field_levels *lv) {
    solver_state *s = lv->s;
    // While this is false, field_edge_read goes to the store; were it still true, the loop below
    // would copy the array onto itself instead of filling it.
    lv->edges_resident = false;
    lv->edge_first.assign(s->edges.count, -1);
    size_t total = 0;
    for (uint32_t e = 0; e < s->edges.count; e++) {
        if (!(s->edges[e].flags & EDGE_PRESENT)) continue;
        lv->edge_first[e] = int32_t(total);
        total += size_t(edge_record_count(s, e));
    }
    lv->edge_records.resize(total);
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (lv->edge_first[e] >= 0)
            field_edge_read(lv, int32_t(e), lv->edge_records.data() + lv->edge_first[e],
                            edge_record_count(s, e));
    lv->edges_resident = true;
}

void field_edges_flush(field_levels *lv) {
    if (!lv->edges_resident) return;
    // Cleared before the writes so that field_edge_write reaches the store rather than the array.
    // It also makes a second flush do nothing.
    lv->edges_resident = false;
    solver_state *s = lv->s;
    for (uint32_t e = 0; e < s->edges.count; e++)
        if (lv->edge_first[e] >= 0)
            field_edge_write(lv, int32_t(e), lv->edge_records.data() + lv->edge_first[e],
                             edge_record_count(s, e));
}

void field_edge_read(field_levels *lv, int32_t e, edge_node *nodes, int32_t n) {
    // Returning here also keeps an edge without records from using its start, which can lie at the
    // very end of the array.
    if (n <= 0) return;
    if (lv->edges_resident) {
        std::copy_n(lv->edge_records.data() + lv->edge_first[size_t(e)], n, nodes);
        return;
    }
    work_store_seek(&lv->s->store, lv->s->edges[e].store_position, 0);
    edge_nodes_read(&lv->s->store, nodes, n);
}

// While the records are kept, a write changes only the array; the store sees it at
// field_edges_flush.
void field_edge_write(field_levels *lv, int32_t e, const edge_node *nodes, int32_t n) {
    if (n <= 0) return;
    if (lv->edges_resident) {
        std::copy_n(nodes, n, lv->edge_records.data() + lv->edge_first[size_t(e)]);
        return;
    }
    work_store_seek(&lv->s->store, lv->s->edges[e].store_position, 0);
    edge_nodes_write(&lv->s->store, nodes, n);
}

// Runs in a fixed order: state reset, edge records into the store, block level, edge chains,
// vertex conditions, conductor groups, framework. The model file is closed after the block level,
// so no later step may read it.
void build_levels(solver_state *s, xfile &model) {
    field_levels *lv = &levels;
    lv->s = s;
    // Reset before any edge access, since a run that ended early may have left it true with an
    // array that belongs to the old model.
    lv->edges_resident = false;
    lv->kind = field_kind_of(s);
    const uint32_t nv = s->vertices.count, ne = s->edges.count, nb = s->blocks.count;
    lv->first_eliminated.assign(nb, -1);
    // Two entries per edge; the group and elimination arrays around it use -1 for none.
    lv->side_rows.assign(size_t(2) * ne, 0);
    lv->group_head.assign(nv, -1);
    lv->next_member.assign(nv, -1);
    lv->first_group_edge.assign(nv, -1);
    lv->next_group_edge.assign(ne, -1);
    lv->heads.clear();
    lv->largest_block_entries = 0;
    lv->regularised_vertices = 0;
    // One slot per block and a last one for the framework, all starting empty.
    lv->resident.assign(size_t(nb) + 1, loaded_factor{});
    field_factor_forget(lv);

    // One block at a time lives in the block work buffer, which must stay
    // within one 64 KB segment.
    if (block_buffer_bytes(s) >= 65536) raise_error_code(ERR_OUT_OF_MEMORY);

    work_store_create(&s->store, s->limits.work_store_capacity);
    work_store_configure(&s->store, 4096, 1);
    load_edge_nodes(s, model);

    if (lv->hooks) {
        show_status_line(lv->hooks->build_line, "%s", lv->hooks->build_text);
        poll_cancel_and_time();
        coupling_pool_create(&lv->couplings);
        solver_draw_progress(lv->hooks->build_bar, 0.0);
    } else {
        show_status_line(2, "Loading, building, factorizing micro level");
        poll_cancel_and_time();
        coupling_pool_create(&lv->couplings);
        solver_create_progress_bar();
        solver_draw_progress(0, 0.0);
    }
    // The pool is destroyed on both ways out: the handler does it before raising the code again,
    // and the line after the call does it on success.
    with_handler_frame([&] { build_block_level(lv, model); },
                       [&](int code) {
                           coupling_pool_destroy(&lv->couplings);
                           raise_error_code(code);
                       });
    coupling_pool_destroy(&lv->couplings);
    xfclose(model);

    if (!lv->hooks) show_status_line(2, "Building and factorizing macro level");
    poll_cancel_and_time();
    // Each present edge gets its chain built, but only those that are neither Dirichlet nor
    // constant-potential are factorized. This matches the iteration, which skips the sweeps on
    // constant-potential edges.
    for (uint32_t e = 0; e < ne; e++) {
        const model_edge &edge = s->edges[e];
        if (!(edge.flags & EDGE_PRESENT)) continue;
        chain_read(lv, int32_t(e));
        build_edge_chain(lv, int32_t(e));
        if (!(edge.flags & (EDGE_DIRICHLET | EDGE_CONST_POTENTIAL)))
            factor_edge_chain(lv, int32_t(e));
        chain_write(lv, int32_t(e));
        poll_cancel_and_time();
    }
    for (uint32_t v = 0; v < nv; v++) {
        const model_vertex &vx = s->vertices[v];
        if ((vx.flags & VERTEX_PRESENT) && (vx.flags & (VERTEX_DIRICHLET | VERTEX_POINT_SOURCE)))
            apply_vertex_condition(lv, int32_t(v));
    }
    for (uint32_t v = 0; v < nv; v++) {
        const model_vertex &vx = s->vertices[v];
        if ((vx.flags & VERTEX_PRESENT) && (vx.flags & VERTEX_CONST_GROUP) &&
            (vx.flags & VERTEX_GROUP_HEAD))
            build_conductor_groups(lv, int32_t(v));
    }
    // The chain writes leave the store positioned at some edge, so the position is set anew before
    // the framework is written.
    work_store_seek(&s->store, 0, 2);
    lv->framework_position = work_store_tell(&s->store);
    build_framework(lv);
    lv->framework_entries =
        (work_store_tell(&s->store) - lv->framework_position) / FACTOR_ENTRY_BYTES;
    // Reserves for the larger of the biggest block factor and the framework, so that filling this
    // buffer up to that size does not reallocate. The capacity belongs to the buffer and moves
    // with it when factors are swapped.
    size_t largest = size_t(std::max(lv->largest_block_entries, lv->framework_entries));
    lv->factor.entries.reserve(largest);
}
