// Sparse symmetric elimination in minimum-degree order.
//
// The field solvers eliminate two sparse symmetric systems this way: the
// interior nodes of each block (block_level.h) and the vertex framework
// (edge_chain.h). Both are graphs of nodes joined by couplings: a coupling is a
// `mesh_edge` slot of an element pool, whose two sides name its two nodes and
// lie in the rings of the opposite nodes. The elimination is Gaussian (LDL^T)
// on the graph: pivot P with inverse pivot d, each coupling t to a neighbour n
// becomes the multiplier l = t d, n's diagonal loses l t, each pair of P's
// neighbours (n, m) loses t_m l_n (a fill-in coupling is made where there was
// none), and one factor entry {l, n} per neighbour is handed to a sink in
// elimination order. Candidates whose neighbours all lie in P's neighbourhood
// are eliminated at once after P without further fill-in.
//
// Nodes are referred to by their index in the node array (16-bit in stored
// entries); the array may hold records that never join the elimination (a
// block's boundary records). Couplings are referred to by side: slot index
// times 2 plus the side (0 or 1), -1 for none.
//
// This module owns the coupling pool wrapper, the elimination and the
// triangular solves. It does not own where the nodes come from or where the
// factor entries go.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>


// One coupling between two nodes, in a pool slot. Side s names node[s] and lies
// in the ring of node[s ^ 1].
template <class V>
struct mesh_edge {
    uint8_t flags;    // no flag is used; kept 0
    V coefficient;    // the stiffness entry K_ab (the negated coupling); after
                      //   elimination the multiplier l
    int32_t next[2];  // next side in the ring of the node the side leaves, -1 none
    int16_t node[2];  // node named by side 0 and by side 1
};

// Marks of a node during the elimination.
enum : uint8_t {
    ELIM_NEIGHBOUR = 0x01,  // neighbour of the current pivot
    ELIM_CANDIDATE = 0x02,  // all its neighbours are the pivot or its neighbours
    ELIM_UPDATED = 0x04,    // its couplings to the other neighbours are updated
    ELIM_JOINED = 0x08,     // already coupled to the neighbour being updated
};

// A node of an elimination graph. Boundary records of a block use only the
// fields up to y.
template <class V>
struct elim_node {
    V diagonal;       // the diagonal; after elimination the inverse pivot
    V work;           // right-hand side; the work value of the solves
    int32_t ring;     // first side of its ring, -1 empty
    float x, y;       // metres, while a block is assembled
    uint16_t degree;  // sides in its ring; after elimination its factor entry count
    uint8_t marks;    // ELIM_*
    int16_t prev;     // previous node in its list, -1 none
    int16_t next;     // next node in its list, -1 none
};

// A pool of couplings of one value type: its slots lie side by side in one
// memory block of the package's allocator, so that a side's coupling is one
// index away, which the ring walks of the elimination do at every step. The
// block grows (and may move) when a new coupling finds no free slot: callers
// keep slot indices, never slot addresses, across coupling_new.
//
// A freed slot stays the pool's, on a list of spare slot indices that new
// couplings take first, last freed first; the block is asked for a slot only
// when none is spare. Clearing frees every slot and keeps the block.
template <class V>
struct coupling_pool {
    mesh_edge<V> *slots = nullptr;  // `capacity` slots; nullptr before create
    int32_t capacity = 0;           // slots the block holds
    int32_t used = 0;               // slots handed out since the last clear (0 .. used-1)
    std::vector<int32_t> spare;     // freed slot indices, reused last first
};

// Creates the pool. Raises 1 when memory is short.
template <class V>
void coupling_pool_create(coupling_pool<V> *cp);
// Gives back every chunk. An uncreated pool is ignored.
template <class V>
void coupling_pool_destroy(coupling_pool<V> *cp);
// Frees every slot; the next allocations come from the same chunks.
template <class V>
void coupling_pool_clear(coupling_pool<V> *cp);
// A new coupling, zeroed (coefficient 0, rings and nodes to be set by the
// caller): its slot index. Raises 1 when memory is short.
template <class V>
int32_t coupling_new(coupling_pool<V> *cp);
// The coupling of a slot index (valid until the next coupling_new).
template <class V>
inline mesh_edge<V> *coupling_at(coupling_pool<V> *cp, int32_t slot) {
    assert(slot >= 0 && slot < cp->used);
    return cp->slots + slot;
}
// Frees a coupling's slot.
template <class V>
void coupling_free(coupling_pool<V> *cp, int32_t slot);

// Side references.
inline int32_t coupling_side(int32_t slot, int side) {
    return slot * 2 + side;
}
inline int32_t coupling_slot(int32_t side) {
    return side >> 1;
}

// Where the factor entries go: put(ctx, l, n) once per entry, in order.
struct factor_sink {
    void (*put)(void *ctx, double multiplier, int node);
    void *ctx;
};

// An elimination graph: the nodes, the couplings and the two lists.
template <class V>
struct elim_graph {
    std::span<elim_node<V>> nodes;  // all nodes, by index
    coupling_pool<V> *couplings;    // the pool the rings' sides come from
    int32_t remaining_first = -1;   // list of nodes still to eliminate
    int32_t remaining_last = -1;
    int32_t eliminated_first = -1;  // list of eliminated nodes, in elimination order
    int32_t eliminated_last = -1;
};

// Number of sides in the ring that starts at side (0 for -1).
template <class V>
int count_ring(coupling_pool<V> *cp, int32_t side);

// The side whose next is side (side itself for a ring of one).
template <class V>
int32_t find_ring_predecessor(coupling_pool<V> *cp, int32_t side);

// Adds a coupling of value v between nodes a and b: side 0 names b and goes in
// after a's first side, becoming a's first side; side 1 likewise for b. Both
// degrees grow by 1. Returns the slot. Raises 1 when memory is short.
template <class V>
int32_t new_fill_entry(elim_graph<V> *g, int a, int b, double v);

// Removes both sides of a coupling from their rings (each node's ring then
// starts at the successor of the removed side, or becomes empty) and frees the
// slot. Degrees are not changed.
template <class V>
void unlink_mesh_edge(elim_graph<V> *g, int32_t slot);

// Appends node n to the remaining list (marks cleared; degree = its ring count).
template <class V>
void elim_add_remaining(elim_graph<V> *g, int n);

// Eliminates every remaining node in minimum-degree passes: the smallest degree
// h and the first node in list order that has it start a pass, which eliminates
// every node from there to the end of the list whose degree is at most h when it
// is reached; then a new pass. Factor entries go to sink; the nodes end in the
// eliminated list in order. pivot_guard, when given, is called with each node
// and its pivot before the inverse is taken and returns the pivot to use (the
// framework's regularisation); without it there is no pivot test. Raises 1
// when the pool runs out.
using pivot_guard_fn = double (*)(void *ctx, int node, double pivot);
template <class V>
void eliminate_min_degree(elim_graph<V> *g, factor_sink sink, pivot_guard_fn guard = nullptr,
                          void *guard_ctx = nullptr);

// One factor entry as the solves read it.
template <class V>
struct factor_entry {
    V multiplier;  // l
    int16_t node;  // n
};

// A located factor: order lists the eliminated nodes, first[k] and count[k]
// locate node order[k]'s entries and inverse_pivot[k] is its inverse pivot.
template <class V>
struct factor_view {
    std::span<const int16_t> order;    // eliminated nodes in elimination order
    std::span<const uint32_t> first;   // first entry of each, by position in order
    std::span<const uint16_t> count;   // entries of each, by position in order
    std::span<const V> inverse_pivot;  // by position in order
    std::span<const factor_entry<V>> entries;
};

// The forward and backward solves with a factor. work(n) is the work value of
// node n: the right-hand side on entry, the solution on return. Forward, in
// elimination order: for each node a with a non-zero value, each entry {l, n}
// gives w_n -= w_a l, then w_a *= its inverse pivot; backward, in reverse
// order: w_a -= w_n l for each entry of a.
template <class V, class Work>
void factor_solve(const factor_view<V> &f, Work &&work) {
    // A node's entries never name the node itself, so its value is held in a
    // local while its entries are applied: the same operations in the same
    // order, without reloading it after every store.
    const size_t n = f.order.size();
    for (size_t k = 0; k < n; k++) {
        V &wa = work(f.order[k]);
        const V a = wa;
        if (a == V(0)) continue;
        const factor_entry<V> *e = f.entries.data() + f.first[k];
        const factor_entry<V> *end = e + f.count[k];
        for (; e != end; e++) work(e->node) -= a * e->multiplier;
        wa = a * f.inverse_pivot[k];
    }
    for (size_t k = n; k-- > 0;) {
        V &wa = work(f.order[k]);
        V a = wa;
        const factor_entry<V> *e = f.entries.data() + f.first[k];
        const factor_entry<V> *end = e + f.count[k];
        for (; e != end; e++) a -= work(e->node) * e->multiplier;
        wa = a;
    }
}
