// Mesh spacing interpolation.
//
// The user sets a mesh spacing at some vertices; every other vertex gets the
// inverse-distance weighted mean of the spacings of its neighbours in a graph
// of the vertices, all free spacings solved at once. The graph couples each free
// vertex X to its nearest vertex and then to every nearer-first vertex N for
// which no other vertex lies in the circle with diameter XN (a Gabriel-like
// graph, so it is connected), dropping the vertices that lie behind an accepted
// neighbour as seen from X. Coupling X and N with weight w = 1 / |X - N| gives
// one row per free vertex,
//     sum_N w_XN s_X - sum_(N free) w_XN s_N = sum_(N fixed) w_XN s_N,
// a symmetric, positive definite system (every free vertex is linked to a
// fixed one through the graph), solved by a sparse Cholesky factorisation with
// minimum-degree ordering and mass elimination of indistinguishable nodes.
//
// A spacing is fixed when the user set it or the vertex is a node of an
// existing mesh; auxiliary vertices take no part. Results are rounded to 5
// significant digits.
#pragma once

#include <cstdint>
#include <vector>

struct model_state;

// One vertex of the interpolation.
struct spacing_site {
    double x, y;     // length unit
    double spacing;  // length unit; the result for a free site
    bool fixed;      // the spacing is known
};

// Work records of one interpolation. Nodes are the sites; the node list is a
// circular list through next/prev with the head at index `head` (one past the
// last site).
struct spacing_coupling {
    double coefficient;  // off-diagonal entry of the system (or of its factor)
    int32_t node[2];     // the two nodes it couples
    bool live;           // false once taken out by an elimination
};

struct spacing_factor_entry {
    double coefficient;  // entry of the Cholesky factor below the pivot
    int32_t node;        // its row
};

enum : uint8_t {
    SPACING_FIXED = 0x02,
    SPACING_NEIGHBOUR = 0x04,  // elimination mark: a neighbour of the pivot
    SPACING_MASS = 0x08,       // elimination mark: may be eliminated with the pivot
    SPACING_CANDIDATE = 0x10,  // graph building: still a candidate neighbour
    SPACING_ELIMINATED = 0x20,
};

struct spacing_node {
    uint8_t flags = 0;               // SPACING_*
    int32_t next = -1, prev = -1;    // node list
    double diagonal = 0;             // diagonal entry, the pivot after elimination
    double rhs = 0;                  // right-hand side, the solution at the end
    std::vector<int32_t> couplings;  // coupling ring, in order of creation
    int32_t coupling_count = 0;      // live couplings; after elimination the
                                     // number of factor entries
    std::vector<spacing_factor_entry> factor;
};

struct spacing_system {
    std::vector<spacing_site> *sites = nullptr;
    std::vector<spacing_node> node;  // one per site, then the list head
    std::vector<spacing_coupling> coupling;
    std::vector<int32_t> order;  // elimination order
    int32_t head = -1;
};

// Builds the graph: the node list (free nodes in reverse site order, then the
// fixed ones) and the couplings of every free node; then cuts the fixed nodes
// off the list, their spacings having gone into the right-hand sides.
void build_spacing_graph(spacing_system *sys);

// Adds coupling coefficient c between nodes x and n to both coupling rings.
void add_spacing_coupling(spacing_system *sys, int32_t x, int32_t n, double c);

// Factorises the system in place: minimum-degree order, each elimination
// followed by the mass elimination of neighbours whose couplings lead only to
// the pivot and its other neighbours. The list then holds the free nodes in
// elimination order.
void solve_spacing_system(spacing_system *sys);

// Eliminates node p (and the nodes it drags along by mass elimination); returns
// the first node that followed p in the list and is not eliminated.
int32_t eliminate_spacing_system(spacing_system *sys, int32_t p);

// Forward and back substitution: the right-hand sides become the solution.
void apply_interpolated_spacings(spacing_system *sys);

// Interpolates the spacing of every free site from the fixed ones (not
// rounded). With no fixed site every spacing becomes 0; with no free site
// nothing changes.
void interpolate_spacing_sites(std::vector<spacing_site> *sites);

// Brings the interpolated spacings of the model up to date: nothing unless
// spacings_stale is set (it is cleared). Vertices with a user spacing or in a
// mesh are fixed, auxiliary vertices take no part; every other vertex gets its
// interpolated spacing rounded to 5 significant digits, or 0 when no vertex
// has a spacing. Edges whose breaking points change are redrawn when they are
// shown. Raises 1.
void recalc_spacings(model_state *m);
