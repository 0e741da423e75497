// Sparse symmetric elimination in minimum-degree order (see sparse_elim.h).
#include "solvers/common/sparse_elim.h"

#include <cassert>
#include <vector>

#include "lib/error.h"
#include "lib/mem.h"

// ---------------------------------------------------------------------------
// The coupling pool

namespace {

// Slots of a new pool's block, and the least it grows by.
constexpr int32_t FIRST_SLOTS = 64;

}  // namespace

template <class V>
void coupling_pool_create(coupling_pool<V> *cp) {
    cp->slots = nullptr;
    cp->capacity = 0;
    cp->used = 0;
    cp->spare.clear();
    cp->slots = static_cast<mesh_edge<V> *>(xalloc(uint32_t(FIRST_SLOTS * sizeof(mesh_edge<V>))));
    cp->capacity = FIRST_SLOTS;
}

template <class V>
void coupling_pool_destroy(coupling_pool<V> *cp) {
    mem_free(cp->slots);
    cp->slots = nullptr;
    cp->capacity = 0;
    cp->used = 0;
    cp->spare.clear();
}

template <class V>
void coupling_pool_clear(coupling_pool<V> *cp) {
    cp->spare.clear();
    cp->used = 0;
}

template <class V>
int32_t coupling_new(coupling_pool<V> *cp) {
    int32_t index;
    if (!cp->spare.empty()) {
        index = cp->spare.back();
        cp->spare.pop_back();
    } else {
        if (cp->used == cp->capacity) {
            // Half as many again: the block stays within a third of what its
            // couplings take.
            const int64_t grown = int64_t(cp->capacity) + cp->capacity / 2 + FIRST_SLOTS;
            if (grown > INT32_MAX / 2 || grown * int64_t(sizeof(mesh_edge<V>)) > UINT32_MAX)
                raise_error_code(ERR_OUT_OF_MEMORY);
            cp->slots = static_cast<mesh_edge<V> *>(
                xrealloc(cp->slots, uint32_t(grown * int64_t(sizeof(mesh_edge<V>)))));
            cp->capacity = int32_t(grown);
        }
        index = cp->used++;
    }
    mesh_edge<V> *e = cp->slots + index;
    *e = mesh_edge<V>{};
    e->next[0] = e->next[1] = -1;
    e->node[0] = e->node[1] = -1;
    return index;
}

template <class V>
void coupling_free(coupling_pool<V> *cp, int32_t slot) {
    assert(slot >= 0 && slot < cp->used);
    cp->spare.push_back(slot);
}

namespace {

template <class V>
int32_t &side_next(coupling_pool<V> *cp, int32_t side) {
    return coupling_at(cp, coupling_slot(side))->next[side & 1];
}

template <class V>
int side_node(coupling_pool<V> *cp, int32_t side) {
    return coupling_at(cp, coupling_slot(side))->node[side & 1];
}

template <class V>
V &side_coefficient(coupling_pool<V> *cp, int32_t side) {
    return coupling_at(cp, coupling_slot(side))->coefficient;
}

}  // namespace

template <class V>
int count_ring(coupling_pool<V> *cp, int32_t side) {
    if (side < 0) return 0;
    int n = 0;
    int32_t s = side;
    do {
        n++;
        s = side_next(cp, s);
    } while (s != side);
    return n;
}

template <class V>
int32_t find_ring_predecessor(coupling_pool<V> *cp, int32_t side) {
    int32_t s = side;
    while (side_next(cp, s) != side) s = side_next(cp, s);
    return s;
}

namespace {

// Puts side into the ring of node n after its first side and makes it the
// first side (the only side of an empty ring).
template <class V>
void ring_insert_first(elim_graph<V> *g, int n, int32_t side) {
    int32_t &first = g->nodes[n].ring;
    if (first < 0) {
        side_next(g->couplings, side) = side;
    } else {
        side_next(g->couplings, side) = side_next(g->couplings, first);
        side_next(g->couplings, first) = side;
    }
    first = side;
}

// Takes side out of the ring of node n; the ring then starts at its successor.
template <class V>
void ring_remove(elim_graph<V> *g, int n, int32_t side) {
    int32_t next = side_next(g->couplings, side);
    if (next == side) {
        g->nodes[n].ring = -1;
        return;
    }
    side_next(g->couplings, find_ring_predecessor(g->couplings, side)) = next;
    g->nodes[n].ring = next;
}

}  // namespace

template <class V>
int32_t new_fill_entry(elim_graph<V> *g, int a, int b, double v) {
    int32_t slot = coupling_new(g->couplings);
    mesh_edge<V> *e = coupling_at(g->couplings, slot);
    e->coefficient = V(v);
    e->node[0] = int16_t(b);
    e->node[1] = int16_t(a);
    ring_insert_first(g, a, coupling_side(slot, 0));
    ring_insert_first(g, b, coupling_side(slot, 1));
    g->nodes[a].degree++;
    g->nodes[b].degree++;
    return slot;
}

template <class V>
void unlink_mesh_edge(elim_graph<V> *g, int32_t slot) {
    mesh_edge<V> *e = coupling_at(g->couplings, slot);
    int a = e->node[1], b = e->node[0];  // side 0 leaves a, side 1 leaves b
    ring_remove(g, a, coupling_side(slot, 0));
    ring_remove(g, b, coupling_side(slot, 1));
    coupling_free(g->couplings, slot);
}

template <class V>
void elim_add_remaining(elim_graph<V> *g, int n) {
    elim_node<V> &r = g->nodes[n];
    r.marks = 0;
    r.degree = uint16_t(count_ring(g->couplings, r.ring));
    r.prev = int16_t(g->remaining_last);
    r.next = -1;
    if (g->remaining_last >= 0)
        g->nodes[g->remaining_last].next = int16_t(n);
    else
        g->remaining_first = n;
    g->remaining_last = n;
}

namespace {

// A remaining node's degree kept by its place in the remaining list, which
// never changes during an elimination (nodes only leave it), so that a pass
// scans a contiguous array instead of following the list through the nodes.
constexpr uint16_t RANK_GONE = UINT16_MAX;  // the node has been eliminated

// A neighbour's coupling to the current pivot and its place in the pivot's
// ring, noted by node.
struct coupling_to_pivot {
    double coupling;
    int32_t serial;  // the pivot it was noted for
    uint32_t place;  // its place in the pivot's ring
};

template <class V>
struct elim_run {
    elim_graph<V> *g;
    factor_sink sink;
    pivot_guard_fn guard;
    void *guard_ctx;
    std::vector<int32_t> rank;        // by node: its place in the remaining list, -1 none
    std::vector<int32_t> at_rank;     // by place: the node
    std::vector<uint16_t> degree_at;  // by place: the node's degree, RANK_GONE once eliminated
    std::vector<coupling_to_pivot> to_pivot;  // by node
    int32_t pivot_serial = 0;                 // pivots eliminated so far
    std::vector<double> multiplier;           // by place in the pivot's ring: l
    std::vector<uint64_t> joined;             // by place: the later places joined to it
};

// Copies node n's degree to its place (nodes outside the list have none).
template <class V>
void sync_degree(elim_run<V> *run, int n) {
    int32_t r = run->rank[size_t(n)];
    if (r >= 0) run->degree_at[size_t(r)] = run->g->nodes[n].degree;
}

// Moves P from the remaining list to the end of the eliminated list.
template <class V>
void move_to_eliminated(elim_graph<V> *g, int p) {
    elim_node<V> &r = g->nodes[p];
    if (r.prev >= 0)
        g->nodes[r.prev].next = r.next;
    else
        g->remaining_first = r.next;
    if (r.next >= 0)
        g->nodes[r.next].prev = r.prev;
    else
        g->remaining_last = r.prev;
    r.prev = int16_t(g->eliminated_last);
    r.next = -1;
    if (g->eliminated_last >= 0)
        g->nodes[g->eliminated_last].next = int16_t(p);
    else
        g->eliminated_first = p;
    g->eliminated_last = p;
}

// Eliminates pivot p. full: p starts a chain (its neighbourhood is marked and
// fill-in is made); otherwise p is a candidate of the chain, whose neighbours
// all lie in the marked neighbourhood, already joined to each other. Returns
// the next candidate (-1 none); *last_neighbour gets the last neighbour handled
// (-1 when p had none).
//
// The rings are walked through local copies of the slots' and the nodes'
// addresses (the slots' taken again after each fill-in, which may move them).
template <class V>
int eliminate_one(elim_run<V> *run, int p, bool full, int *last_neighbour) {
    elim_graph<V> *g = run->g;
    coupling_pool<V> *cp = g->couplings;
    elim_node<V> *const nodes = g->nodes.data();
    mesh_edge<V> *slots = cp->slots;
    auto next = [&slots](int32_t side) -> int32_t & { return slots[side >> 1].next[side & 1]; };
    auto named = [&slots](int32_t side) -> int { return slots[side >> 1].node[side & 1]; };
    auto coefficient = [&slots](int32_t side) -> V & { return slots[side >> 1].coefficient; };
    elim_node<V> &pn = nodes[p];
    double pivot = double(pn.diagonal);
    if (run->guard) pivot = run->guard(run->guard_ctx, p, pivot);
    double d = 1.0 / pivot;
    pn.diagonal = V(d);
    int candidate = -1;
    *last_neighbour = -1;
    int32_t first = pn.ring;
    if (first >= 0) {
        // Mark the neighbourhood; a neighbour stays a candidate when all its
        // own neighbours are p or neighbours of p.
        if (full) {
            int32_t s = first;
            do {
                nodes[named(s)].marks |= ELIM_NEIGHBOUR | ELIM_CANDIDATE;
                s = next(s);
            } while (s != first);
        }
        // Each neighbour's coupling to p and its place in p's ring, noted by
        // node before anything changes: a neighbour m's coupling to p, which
        // the update of an earlier neighbour and its fill-in read, keeps its
        // value until m itself is updated.
        const int32_t serial = ++run->pivot_serial;
        uint32_t pc = 0;
        int32_t s = first;
        do {
            coupling_to_pivot &cm = run->to_pivot[size_t(named(s))];
            cm.coupling = double(coefficient(s));
            cm.serial = serial;
            cm.place = pc++;
            s = next(s);
        } while (s != first);
        const uint32_t words = (pc + 63) / 64;
        if (full) run->joined.assign(size_t(pc) * words, 0);
        if (run->multiplier.size() < pc) run->multiplier.resize(pc);
        // For each neighbour n in p's ring order, with one walk of n's ring:
        // rotate it so that its first side's successor names p (when full,
        // n stays a candidate only if every node it names is p or a neighbour
        // of p); make n's multiplier l = t d and take l t from its diagonal;
        // and take t_m l from n's coupling to every neighbour m of p not yet
        // updated (these couplings are distinct, so the order of the walk
        // does not matter). Which of them n is joined to is kept for the
        // fill-in, made afterwards in the same order as the updates.
        s = first;
        uint32_t i = 0;
        do {
            const int n = named(s);
            elim_node<V> &nn = nodes[n];
            const double t = double(coefficient(s));
            const double l = t * d;
            coefficient(s) = V(l);
            nn.diagonal = V(double(nn.diagonal) - l * t);
            run->multiplier[i] = l;
            uint64_t *joined = full ? run->joined.data() + size_t(i) * words : nullptr;
            int32_t start = nn.ring, u = start, new_first = -1;
            int m = named(u);
            do {
                const int32_t after = next(u);
                const int m_after = named(after);
                // The side before p's, looked for as the links are walked
                // from the first side's successor round to the first side.
                if (m_after == p && (full || new_first < 0)) new_first = u;
                if (m != p) {
                    elim_node<V> &mn = nodes[m];
                    if (full && !(mn.marks & ELIM_NEIGHBOUR)) nn.marks &= uint8_t(~ELIM_CANDIDATE);
                    if ((mn.marks & ELIM_NEIGHBOUR) && !(mn.marks & ELIM_UPDATED)) {
                        const coupling_to_pivot &cm = run->to_pivot[size_t(m)];
                        const bool noted = cm.serial == serial;
                        // A marked node that p's ring does not name has no
                        // coupling to p noted: its ring's first side's
                        // successor gives it, as it always has.
                        const double tm = noted ? cm.coupling : double(coefficient(next(mn.ring)));
                        V &c = coefficient(u);
                        c = V(double(c) - tm * l);
                        if (full) {
                            if (noted)
                                joined[cm.place / 64] |= uint64_t{1} << (cm.place % 64);
                            else
                                mn.marks |= ELIM_JOINED;
                        }
                    }
                }
                u = after;
                m = m_after;
            } while (u != start);
            assert(new_first >= 0);
            nn.ring = new_first;
            nn.marks |= ELIM_UPDATED;
            s = next(s);
            i++;
        } while (s != first);
        // Fill-in: each pair of p's neighbours n before m (in p's ring order)
        // that were not joined gets a coupling of -t_m l_n.
        if (full) {
            s = first;
            i = 0;
            do {
                const int n = named(s);
                const uint64_t *joined = run->joined.data() + size_t(i) * words;
                const double l = run->multiplier[i];
                uint32_t j = i + 1;
                for (int32_t u = next(s); u != first; u = next(u), j++) {
                    const int m = named(u);
                    elim_node<V> &mn = nodes[m];
                    const bool was_joined =
                        ((joined[j / 64] >> (j % 64)) & 1) != 0 || (mn.marks & ELIM_JOINED);
                    if (!was_joined) {
                        new_fill_entry(g, m, n, -run->to_pivot[size_t(m)].coupling * l);
                        slots = cp->slots;
                        sync_degree(run, m);
                        sync_degree(run, n);
                    }
                    mn.marks &= uint8_t(~ELIM_JOINED);
                }
                s = next(s);
                i++;
            } while (s != first);
        }
        // Hand out the factor entries and take p out of its neighbours' rings.
        s = first;
        do {
            int32_t following = next(s);
            int n = named(s);
            elim_node<V> &nn = nodes[n];
            nn.marks &= uint8_t(~ELIM_UPDATED);
            if (nn.marks & ELIM_CANDIDATE) candidate = n;
            int32_t pside = next(nn.ring);
            if (pside == nn.ring)
                nn.ring = -1;
            else
                next(nn.ring) = next(pside);
            nn.degree--;
            sync_degree(run, n);
            run->sink.put(run->sink.ctx, double(coefficient(s)), n);
            *last_neighbour = n;
            coupling_free(cp, coupling_slot(s));
            s = following;
        } while (s != first);
        pn.ring = -1;
    }
    if (run->rank[size_t(p)] >= 0) run->degree_at[size_t(run->rank[size_t(p)])] = RANK_GONE;
    move_to_eliminated(g, p);
    return candidate;
}

// Eliminates p and the chain of candidates that follows it.
template <class V>
void eliminate_node(elim_run<V> *run, int p) {
    int last_neighbour = -1;
    int c = eliminate_one(run, p, true, &last_neighbour);
    while (c >= 0) c = eliminate_one(run, c, false, &last_neighbour);
    if (last_neighbour >= 0) {
        elim_graph<V> *g = run->g;
        elim_node<V> &ln = g->nodes[last_neighbour];
        ln.marks &= uint8_t(~ELIM_NEIGHBOUR);
        int32_t first = ln.ring;
        if (first >= 0) {
            int32_t s = first;
            do {
                g->nodes[side_node(g->couplings, s)].marks &= uint8_t(~ELIM_NEIGHBOUR);
                s = side_next(g->couplings, s);
            } while (s != first);
        }
    }
}

}  // namespace

template <class V>
void eliminate_min_degree(elim_graph<V> *g, factor_sink sink, pivot_guard_fn guard,
                          void *guard_ctx) {
    elim_run<V> run{g, sink, guard, guard_ctx, {}, {}, {}, {}, 0, {}, {}};
    run.rank.assign(g->nodes.size(), -1);
    run.to_pivot.assign(g->nodes.size(), coupling_to_pivot{0.0, 0, 0});
    for (int n = g->remaining_first; n >= 0; n = g->nodes[n].next) {
        run.rank[size_t(n)] = int32_t(run.at_rank.size());
        run.at_rank.push_back(n);
        run.degree_at.push_back(g->nodes[n].degree);
    }
    const size_t count = run.at_rank.size();
    const uint16_t *degree = run.degree_at.data();
    while (g->remaining_first >= 0) {
        // The smallest degree h and the first node in list order that has it.
        size_t r = 0;
        uint16_t h = RANK_GONE;
        for (size_t k = 0; k < count; k++) {
            if (degree[k] < h) {
                h = degree[k];
                r = k;
            }
        }
        assert(h != RANK_GONE);
        // From there to the end of the list, every node whose degree is at
        // most h when it is reached.
        for (;; r++) {
            while (r < count && degree[r] > h) r++;
            if (r >= count) break;
            eliminate_node(&run, run.at_rank[r]);
        }
    }
}

#define KARVO_SPARSE_ELIM_INSTANTIATE(V)                                    \
    template void coupling_pool_create<V>(coupling_pool<V> *);              \
    template void coupling_pool_destroy<V>(coupling_pool<V> *);             \
    template void coupling_pool_clear<V>(coupling_pool<V> *);               \
    template int32_t coupling_new<V>(coupling_pool<V> *);                   \
    template void coupling_free<V>(coupling_pool<V> *, int32_t);            \
    template int count_ring<V>(coupling_pool<V> *, int32_t);                \
    template int32_t find_ring_predecessor<V>(coupling_pool<V> *, int32_t); \
    template int32_t new_fill_entry<V>(elim_graph<V> *, int, int, double);  \
    template void unlink_mesh_edge<V>(elim_graph<V> *, int32_t);            \
    template void elim_add_remaining<V>(elim_graph<V> *, int);              \
    template void eliminate_min_degree<V>(elim_graph<V> *, factor_sink, pivot_guard_fn, void *);

KARVO_SPARSE_ELIM_INSTANTIATE(float)
KARVO_SPARSE_ELIM_INSTANTIATE(double)
