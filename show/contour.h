// The contour: a path over the model along which, or inside which, the
// postprocessor integrates, plots and tabulates field quantities.
//
// A contour is a list of pieces; each piece is a connected chain of fragments;
// a fragment is a free straight segment or circular arc drawn by the user, or
// one model edge followed on one of its sides (an edge-use: the fragment runs
// from the vertex of its twin to its own vertex). The module owns the records,
// their cursors and list operations, each piece's length, signed area and
// closed flag, the contour's totals, and the marking of the model blocks that
// lie inside the closed contour.
//
// Records are memory blocks of lib/mem, so that they draw on the package's
// memory budget; model objects are named by their index (an edge-use by its
// reference edge * 2 + side). Lengths are in the descriptor's length unit.
// Marks kept in the model records: edge VE_CONTOUR_A (Add Block's temporary
// mark) and VE_IN_CONTOUR; block VB_CONTOUR_A (temporary mark), VB_CONTOUR_B
// (candidate for region integrals), VB_CONTOUR_C (excluded: inside a hole)
// and the crossed word (a free segment passes through the block or an edge
// fragment runs along it).
#pragma once

#include <cstdint>

// What a fragment end lies on.
enum : int16_t {
    REF_NONE = 0,
    REF_EDGE = 1,        // on a model edge (index: the edge)
    REF_VERTEX = 2,      // at a model vertex (the vertex)
    REF_BLOCK = 4,       // inside a meshed block (the block)
    REF_OUTSIDE = 0x10,  // outside every meshed block (index -1)
};

struct contour_reference {
    int16_t kind;   // REF_*
    int16_t index;  // the object, -1 none
};

// Fragment flags.
enum : uint8_t {
    FRAG_COMPLETE = 0x01,     // fully entered
    FRAG_FREE = 0x02,         // a free segment or arc; clear: on a model edge
    FRAG_CHAIN_START = 0x04,  // an edge fragment that starts at an edge-chain end
    FRAG_CHAIN_END = 0x08,    // ... that ends at an edge-chain end
    FRAG_CLOCKWISE = 0x10,    // the free arc runs clockwise
};

// Piece flags and contour flags.
enum : uint8_t {
    PIECE_FREE = 0x01,      // the piece holds a free segment
    PIECE_CLOSED = 0x02,    // the piece is closed
    CONTOUR_FREE = 0x01,    // some piece holds a free segment
    CONTOUR_CLOSED = 0x02,  // every piece is closed (clear when there is none)
};

struct contour_fragment {
    uint8_t flags;         // FRAG_*
    int16_t edge_use;      // the edge-use followed (edge fragments), -1 otherwise
    float sx, sy, ex, ey;  // start and end points
    contour_reference start_ref, end_ref;
    float cx, cy, radius;  // the arc's centre and radius; all 0 for a straight segment
    contour_fragment *next, *previous;
};

struct contour_piece {
    uint8_t flags;  // PIECE_*
    contour_piece *next, *previous;
    contour_fragment *first;
    double length;  // sum of its fragments' lengths
    double area;    // signed: positive counter-clockwise, 0 when open
};

// Undo kinds.
enum : int16_t {
    UNDO_NONE = 0,
    UNDO_ADD_LINE = 1,
    UNDO_ADD_EDGE = 2,
    UNDO_ADD_BLOCK = 3,
    UNDO_CLEAR = 4,
};

struct contour_state {
    uint8_t flags;  // CONTOUR_*
    uint16_t count;
    contour_piece *first;
    double length, area;              // totals
    double arc_angle;                 // last arc angle entered (degrees)
    int16_t undo_kind;                // UNDO_*
    contour_fragment *undo_fragment;  // kinds 1 and 2
    int16_t undo_block;               // kind 3
    int16_t last_choice;              // item the editor opens on
    contour_piece *piece_cursor;
    contour_fragment *fragment_cursor;
};

extern contour_state contour;

// Cursors: each returns what it leaves in its cursor, nullptr at the end.
contour_piece *first_piece();
contour_piece *next_piece();
contour_piece *previous_piece();
contour_piece *last_piece();
contour_piece *current_piece();
contour_piece *set_current_piece(contour_piece *p);
contour_fragment *first_fragment();  // of the current piece
contour_fragment *next_fragment();
contour_fragment *previous_fragment();
contour_fragment *last_fragment();
contour_fragment *current_fragment();
contour_fragment *set_current_fragment(contour_fragment *f);

// A new empty piece after the last one, made current; nullptr without memory.
contour_piece *append_contour_piece();
// Unlinks and frees the piece, updates the totals; returns its first fragment
// (the caller frees the chain); nullptr for a piece not in the list.
contour_fragment *unlink_contour_piece(contour_piece *p);
// A new free fragment after the last one of the current piece, all
// co-ordinates 0; nullptr without a current piece or memory.
contour_fragment *append_contour_fragment();
// Removes the last fragment of the current piece (and the piece when it
// becomes empty); an edge fragment's edge leaves the contour.
void remove_last_fragment();
// Frees a chain of fragments.
void free_fragment_chain(contour_fragment *f);
// Removes everything; clears the marks of every edge and block and the undo.
void clear_contour();
// Puts the contour in its start state (the program's start, tests).
void contour_reset();

// The length of an edge (an arc's by its angle).
double edge_length(int16_t edge);
double fragment_length(const contour_fragment *f);
double contour_piece_area(const contour_piece *p);
// Length, free flag, closed flag, area, then the region marking of the piece.
void finish_contour_piece(contour_piece *p);
// Flags, totals and count from the pieces.
void update_contour_totals();
// Reverses the piece: links, ends, references, arc direction, edge-uses.
void reverse_contour_piece(contour_piece *p);

// Whether two points coincide: two vertex references by naming one vertex,
// otherwise by a distance not above tolerance; then with snap set and a not a
// vertex, a is moved onto b.
bool contour_points_coincide(bool snap, float *ax, float *ay, contour_reference ra, float bx,
                             float by, contour_reference rb, double tolerance);

// For the current piece: 1 on the contour, 2 inside, 0 outside (2 for a piece
// without fragments).
int point_in_piece(double x, double y);

// The piece's winding about the point: 1 inside a counter-clockwise piece, -1
// inside a clockwise one, 0 outside, 2 on the piece.
int piece_winding(const contour_piece *p, double x, double y);

// The region marking: candidates (VB_CONTOUR_B) and excluded blocks
// (VB_CONTOUR_C) of the closed pieces.
void mark_contour_region();
void mark_piece_region(contour_piece *p);
void flood_mark_blocks(int16_t block, int hole);
// The in-contour flag on exactly the edges that carry an edge fragment.
void mark_contour_edges();
