/*
 * Keeps the contour as a doubly linked list of pieces, each a doubly linked list of fragments, and
 * measures and marks what it encloses. A fragment is either free, with its own geometry, or runs
 * along an edge of the view. Most list operations work through the piece and fragment cursors in
 * the global contour state, so a call that moves a cursor affects the calls after it.
 * finish_contour_piece derives a piece's length, flags and area and then marks its blocks;
 * update_contour_totals sums the pieces. Region marking writes flags into the edges and blocks of
 * show_state.
 */
#include "show/contour.h"

#include <cmath>
#include <utility>

#include "lib/mem.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "show/loaders.h"
#include "show/show_state.h"
#include "show/trace.h"

contour_state contour;

namespace {

constexpr double FULL_TURN = 6.283185307179586;

// Splits directions into two half-planes, with the positive x axis in the upper one and the
// negative x axis in the lower. A horizontal chord through the tested point therefore has its ends
// in different halves, and piece_winding notices it.
int above(double x, double y) {
    return y > 0 || (y == 0 && x > 0);
}

int sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The arc of a fragment, as centre, radius and direction: free arcs, and edge
// fragments on arc edges (side 0 runs counter-clockwise). False for a chord.
bool fragment_arc(const contour_fragment *f, double *cx, double *cy, double *r, bool *cw) {
    if (f->flags & FRAG_FREE) {
        // A radius of 0 or less stands for a straight fragment, for free fragments and edges
        // alike.
        if (f->radius <= 0) return false;
        *cx = f->cx;
        *cy = f->cy;
        *r = f->radius;
        *cw = (f->flags & FRAG_CLOCKWISE) != 0;
        return true;
    }
    // An edge use packs the edge index and the side: use 7 is side 1 of edge 3. On side 1 the edge
    // is run backwards, so its arc turns clockwise.
    const view_edge &e = show_state.edges[f->edge_use >> 1];
    if (e.radius <= 0) return false;
    *cx = e.cx;
    *cy = e.cy;
    *r = e.radius;
    *cw = (f->edge_use & 1) != 0;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursors

contour_piece *first_piece() {
    return contour.piece_cursor = contour.first;
}
contour_piece *next_piece() {
    // Stepping past the end leaves the cursor null, and further steps keep it null until a first,
    // last or set call places it again.
    return contour.piece_cursor = contour.piece_cursor ? contour.piece_cursor->next : nullptr;
}
contour_piece *previous_piece() {
    return contour.piece_cursor = contour.piece_cursor ? contour.piece_cursor->previous : nullptr;
}
contour_piece *last_piece() {
    // The list has no tail pointer, so the last piece is found by walking from the head.
    contour_piece *p = contour.first;
    while (p && p->next) p = p->next;
    return contour.piece_cursor = p;
}
contour_piece *current_piece() {
    return contour.piece_cursor;
}
contour_piece *set_current_piece(contour_piece *p) {
    // The fragment cursor is left as it was and may still point into another piece.
    return contour.piece_cursor = p;
}
contour_fragment *first_fragment() {
    // Fragments are reached through the piece cursor; without a current piece the result is null.
    return contour.fragment_cursor = contour.piece_cursor ? contour.piece_cursor->first : nullptr;
}
contour_fragment *next_fragment() {
    contour_fragment *f = contour.fragment_cursor;
    return contour.fragment_cursor = f ? f->next : nullptr;
}
contour_fragment *previous_fragment() {
    contour_fragment *f = contour.fragment_cursor;
    return contour.fragment_cursor = f ? f->previous : nullptr;
}
contour_fragment *last_fragment() {
    contour_fragment *f = contour.piece_cursor ? contour.piece_cursor->first : nullptr;
    while (f && f->next) f = f->next;
    return contour.fragment_cursor = f;
}
contour_fragment *current_fragment() {
    return contour.fragment_cursor;
}
contour_fragment *set_current_fragment(contour_fragment *f) {
    return contour.fragment_cursor = f;
}

// ---------------------------------------------------------------------------
// List operations

contour_piece *append_contour_piece() {
    auto *p = static_cast<contour_piece *>(mem_alloc(sizeof(contour_piece)));
    if (!p) return nullptr;
    *p = contour_piece{};
    // last_piece also moves the piece cursor, which is harmless here because the new piece becomes
    // current at the end. It has to run before p is linked in, or it would find p itself.
    contour_piece *last = last_piece();
    p->previous = last;
    if (last)
        last->next = p;
    else
        contour.first = p;
    contour.count++;
    return set_current_piece(p);
}

// Removes p from the list and frees the piece record, but hands its fragment chain to the caller,
// who then owns it. Null means either that p is not in the list or that it had no fragments.
contour_fragment *unlink_contour_piece(contour_piece *p) {
    contour_piece *q = contour.first;
    while (q && q != p) q = q->next;
    if (!q) return nullptr;
    if (p->previous)
        p->previous->next = p->next;
    else
        contour.first = p->next;
    if (p->next) p->next->previous = p->previous;
    // The cursor moves to the previous piece, or to the next when the first one goes, so that it
    // never points at the freed record.
    if (contour.piece_cursor == p) contour.piece_cursor = p->previous ? p->previous : p->next;
    contour_fragment *chain = p->first;
    // The fragment cursor is dropped if it points into the detached chain, since the caller may
    // free that chain.
    if (contour.fragment_cursor) {
        for (contour_fragment *f = chain; f; f = f->next)
            if (f == contour.fragment_cursor) contour.fragment_cursor = nullptr;
    }
    mem_free(p);
    update_contour_totals();
    return chain;
}

// Appends to the current piece and returns null when there is none or memory runs out. The new
// fragment becomes current.
contour_fragment *append_contour_fragment() {
    contour_piece *p = contour.piece_cursor;
    if (!p) return nullptr;
    auto *f = static_cast<contour_fragment *>(mem_alloc(sizeof(contour_fragment)));
    if (!f) return nullptr;
    *f = contour_fragment{};
    // A new fragment starts as free, with no edge and no reference points. While FRAG_FREE is set,
    // the routines here do not read edge_use, so the -1 is never used as an index.
    f->flags = FRAG_FREE;
    f->edge_use = -1;
    f->start_ref = f->end_ref = contour_reference{REF_NONE, -1};
    contour_fragment *last = p->first;
    while (last && last->next) last = last->next;
    f->previous = last;
    if (last)
        last->next = f;
    else
        p->first = f;
    return contour.fragment_cursor = f;
}

void free_fragment_chain(contour_fragment *f) {
    while (f) {
        // The link is read before the node is freed.
        contour_fragment *n = f->next;
        // The undo record may point at a fragment of this chain and must not outlive it.
        if (contour.undo_fragment == f) contour.undo_fragment = nullptr;
        mem_free(f);
        f = n;
    }
}

void remove_last_fragment() {
    contour_piece *p = contour.piece_cursor;
    if (!p) return;
    // last_fragment moves the fragment cursor to the fragment about to go, so the cursor is set
    // again below, before the memory is freed.
    contour_fragment *f = last_fragment();
    // An empty current piece is removed as a whole; its chain is null, and freeing that does
    // nothing.
    if (!f) {
        free_fragment_chain(unlink_contour_piece(p));
        return;
    }
    if (f->previous)
        f->previous->next = nullptr;
    else
        p->first = nullptr;
    if (!(f->flags & FRAG_FREE)) show_state.edges[f->edge_use >> 1].flags &= ~VE_IN_CONTOUR;
    contour.fragment_cursor = f->previous;
    f->next = nullptr;
    free_fragment_chain(f);
    // A piece that has lost its only fragment is removed too, and the last remaining piece becomes
    // current.
    if (!p->first) {
        unlink_contour_piece(p);
        last_piece();
    }
}

void clear_contour() {
    while (contour.first) {
        contour_piece *p = last_piece();
        free_fragment_chain(unlink_contour_piece(p));
    }
    // Totals and cursors are reset after the loop because each unlink recalculates the totals and
    // may move the piece cursor.
    contour.length = contour.area = 0;
    contour.flags = 0;
    contour.count = 0;
    contour.piece_cursor = nullptr;
    contour.fragment_cursor = nullptr;
    show_record &s = show_state;
    for (int32_t i = 0; i < s.edges.count; i++)
        s.edges[i].flags &= static_cast<uint16_t>(~(VE_CONTOUR_A | VE_IN_CONTOUR));
    for (int32_t i = 0; i < s.blocks.count; i++)
        s.blocks[i].flags &= static_cast<uint16_t>(~(VB_CONTOUR_A | VB_CONTOUR_B));
    contour.undo_kind = UNDO_NONE;
    contour.undo_fragment = nullptr;
}

// Frees the lists and returns the state to its starting values. Unlike clear_contour it does not
// touch the flags of the view's edges and blocks.
void contour_reset() {
    while (contour.first) {
        contour_piece *p = contour.first;
        contour.first = p->next;
        // Done before the state is overwritten, because free_fragment_chain still looks at
        // contour.undo_fragment.
        free_fragment_chain(p->first);
        mem_free(p);
    }
    contour = contour_state{};
    // Has to follow the assignment above, which would overwrite it. Block 0 is a real index, so -1
    // stands for no block.
    contour.undo_block = -1;
    contour.last_choice = 3;
}

// ---------------------------------------------------------------------------
// Lengths, areas, closing

double edge_length(int16_t edge) {
    const show_record &s = show_state;
    const view_edge &e = s.edges[edge];
    // The two uses of an edge start at opposite ends, so their origins are its two end vertices.
    const view_vertex &a = s.vertices[use_origin(static_cast<int16_t>(2 * edge))];
    const view_vertex &b = s.vertices[use_origin(static_cast<int16_t>(2 * edge + 1))];
    if (e.radius <= 0) return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    double ax = a.x - e.cx, ay = a.y - e.cy, bx = b.x - e.cx, by = b.y - e.cy;
    // The dot and cross products give the counter-clockwise angle from a to b. For radius 1, a at
    // (1, 0) and b at (0, 1) they are 0 and 1, a quarter turn, and the length is about 1.571.
    double phi = polar_angle(ax * bx + ay * by, ax * by - ay * bx);
    // An angle of 0 on an arc edge means that its ends coincide, so the edge is a full circle.
    if (phi == 0) phi = FULL_TURN;
    return e.radius * phi;
}

double fragment_length(const contour_fragment *f) {
    if (!(f->flags & FRAG_FREE)) return edge_length(static_cast<int16_t>(f->edge_use >> 1));
    if (f->radius <= 0) return std::hypot(double(f->ex) - f->sx, double(f->ey) - f->sy);
    double ax = f->sx - f->cx, ay = f->sy - f->cy, bx = f->ex - f->cx, by = f->ey - f->cy;
    double dot = ax * bx + ay * by, cr = ax * by - ay * bx;
    // Negating the cross product measures the angle the other way round: from (1, 0) to (0, 1)
    // clockwise is three quarters of a turn, about 4.712 for radius 1.
    double phi = (f->flags & FRAG_CLOCKWISE) ? polar_angle(dot, -cr) : polar_angle(dot, cr);
    return f->radius * phi;
}

// Signed area, positive when the piece runs counter-clockwise. The cross products of the chord
// ends give twice the polygon area, and each arc adds twice the segment between itself and its
// chord. A half circle of radius 1 from (1, 0) to (-1, 0), closed by a chord, sums to pi and gives
// pi / 2.
double contour_piece_area(const contour_piece *p) {
    if (!(p->flags & PIECE_CLOSED)) return 0;
    double sum = 0;
    for (const contour_fragment *f = p->first; f; f = f->next) {
        sum += double(f->sx) * f->ey - double(f->ex) * f->sy;
        double cx, cy, r;
        bool cw;
        if (!fragment_arc(f, &cx, &cy, &r, &cw)) continue;
        double x1 = f->sx - cx, y1 = f->sy - cy, x2 = f->ex - cx, y2 = f->ey - cy;
        double c = x1 * y2 - x2 * y1;
        double phi = polar_angle(x1 * x2 + y1 * y2, c);
        // The angle is counter-clockwise, so a clockwise arc gets the negative remainder: three
        // quarters of a turn becomes minus one quarter.
        if (cw) phi -= FULL_TURN;
        sum += r * r * phi - c;
    }
    return 0.5 * sum;
}

bool contour_points_coincide(bool snap, float *ax, float *ay, contour_reference ra, float bx,
                             float by, contour_reference rb, double tolerance) {
    // Two vertices are compared by index alone, so distinct vertices stay distinct however close
    // they lie.
    if (ra.kind == REF_VERTEX && rb.kind == REF_VERTEX) return ra.index == rb.index;
    if (std::hypot(double(*ax) - bx, double(*ay) - by) > tolerance) return false;
    // Snapping moves point a onto b, but never a vertex, whose position belongs to the view.
    if (snap && ra.kind != REF_VERTEX) {
        *ax = bx;
        *ay = by;
    }
    return true;
}

// Recomputes all derived data of a piece from its fragments. The closed flag must be settled
// before the area, which is 0 for an open piece, and the area before the marking, which reads its
// sign.
void finish_contour_piece(contour_piece *p) {
    p->length = 0;
    p->flags &= static_cast<uint8_t>(~(PIECE_FREE | PIECE_CLOSED));
    contour_fragment *last = nullptr;
    for (contour_fragment *f = p->first; f; f = f->next) {
        p->length += fragment_length(f);
        if (f->flags & FRAG_FREE) p->flags |= PIECE_FREE;
        last = f;
    }
    if (last) {
        // Local copies serve because the comparison takes pointers; snapping is off, so the
        // fragment keeps its coordinates.
        float x = p->first->sx, y = p->first->sy;
        if (contour_points_coincide(false, &x, &y, p->first->start_ref, last->ex, last->ey,
                                    last->end_ref, show_state.snap_tolerance))
            p->flags |= PIECE_CLOSED;
    }
    p->area = contour_piece_area(p);
    mark_piece_region(p);
}

void update_contour_totals() {
    // Closed is assumed and withdrawn by the first open piece, while free starts unset and is
    // added by a free piece.
    contour.flags = CONTOUR_CLOSED;
    contour.length = contour.area = 0;
    contour.count = 0;
    for (contour_piece *p = contour.first; p; p = p->next) {
        if (!(p->flags & PIECE_CLOSED)) contour.flags &= static_cast<uint8_t>(~CONTOUR_CLOSED);
        if (p->flags & PIECE_FREE) contour.flags |= CONTOUR_FREE;
        contour.length += p->length;
        contour.area += p->area;
        contour.count++;
    }
    // Without pieces the assumption above was never tested, so an empty contour is not reported as
    // closed.
    if (!contour.first) contour.flags = 0;
}

// Reverses the order of the list and the direction of each fragment. The enclosed region and the
// length stay the same; only the sign of the area changes. Calling it twice restores the piece.
void reverse_contour_piece(contour_piece *p) {
    contour_fragment *f = p->first, *last = nullptr;
    while (f) {
        contour_fragment *n = f->next;
        // After this swap f->next leads backwards, which is why the old link was saved in n.
        std::swap(f->next, f->previous);
        std::swap(f->sx, f->ex);
        std::swap(f->sy, f->ey);
        std::swap(f->start_ref, f->end_ref);
        if (f->flags & FRAG_FREE) {
            if (f->radius > 0) f->flags ^= FRAG_CLOCKWISE;
        } else {
            f->edge_use = twin_of(f->edge_use);
            // Running backwards, the start of a chain becomes its end, so the two marks change
            // places.
            uint8_t s = f->flags & FRAG_CHAIN_START, e = f->flags & FRAG_CHAIN_END;
            f->flags = static_cast<uint8_t>((f->flags & ~(FRAG_CHAIN_START | FRAG_CHAIN_END)) |
                                            (s ? FRAG_CHAIN_END : 0) | (e ? FRAG_CHAIN_START : 0));
        }
        last = f;
        f = n;
    }
    if (last) p->first = last;
    p->area = -p->area;
}

// ---------------------------------------------------------------------------
// Inside test

int point_in_piece(double x, double y) {
    contour_piece *p = contour.piece_cursor;
    // With no current piece, or an empty one, each point counts as inside.
    if (!p || !p->first) return 2;
    int w = piece_winding(p, x, y);
    // Translates the winding: on the contour gives 1, enclosed in either direction gives 2,
    // outside gives 0.
    return w == 2 ? 1 : w != 0 ? 2 : 0;
}

// Returns 1 or -1 for a point enclosed counter-clockwise or clockwise, 0 for one outside and 2 for
// one found on the contour. It counts half turns: a chord whose ends lie in different half-planes
// as seen from the point adds the sign of its turn. For a counter-clockwise square around the
// point only the left and right sides do so, giving o = 2 and the result 1.
int piece_winding(const contour_piece *p, double x, double y) {
    int o = 0;
    for (const contour_fragment *f = p->first; f; f = f->next) {
        double sx = f->sx - x, sy = f->sy - y, ex = f->ex - x, ey = f->ey - y;
        if ((sx == 0 && sy == 0) || (ex == 0 && ey == 0)) return 2;
        int d = sign(sx * ey - sy * ex);
        bool differ = above(sx, sy) != above(ex, ey);
        double cx, cy, r;
        bool cw;
        if (!fragment_arc(f, &cx, &cy, &r, &cw)) {
            if (differ) {
                // Ends in different halves and a cross product of 0 put the point on the chord
                // between them.
                if (d == 0) return 2;
                o += d;
            }
            continue;
        }
        // Seen from outside the circle, the arc turns as far as its chord does, so the chord rule
        // applies.
        if (std::hypot(x - cx, y - cy) > r) {
            if (differ) o += d;
            continue;
        }
        // The point is within the circle. If it lies between chord and arc, the chord's turn has
        // the wrong sense, and 2 * big_o adds the full turn by which the arc differs. With the
        // point on the chord itself the arc makes exactly one half turn.
        int big_o = cw ? -1 : 1;
        if (d == 0) {
            o += big_o;
        } else {
            if (big_o + d == 0) o += 2 * big_o;
            if (differ) o += d;
        }
    }
    return o == 2 ? 1 : o == -2 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Region marking

void mark_contour_edges() {
    // Rebuilds the edge flags from the fragments. flood_mark_blocks stops only at flagged edges,
    // so the flags must be up to date before a region is marked.
    show_record &s = show_state;
    for (int32_t i = 0; i < s.edges.count; i++) s.edges[i].flags &= ~VE_IN_CONTOUR;
    for (contour_piece *p = contour.first; p; p = p->next)
        for (contour_fragment *f = p->first; f; f = f->next)
            if (!(f->flags & FRAG_FREE)) s.edges[f->edge_use >> 1].flags |= VE_IN_CONTOUR;
}

// Marks a block and, recursively, its neighbours across edges that are not on the contour. An
// inner record is replaced by its owner, so that a block is always handled through one index.
void flood_mark_blocks(int16_t block, int hole) {
    show_record &s = show_state;
    if (block < 0) return;
    if (s.blocks[block].owner >= 0) block = s.blocks[block].owner;
    view_block &b = s.blocks[block];
    if (b.first_use < 0) return;
    uint16_t want = static_cast<uint16_t>(VB_CONTOUR_B | (hole ? VB_CONTOUR_C : 0));
    // A block that already carries exactly these marks ends the recursion. One with the other kind
    // of mark is repainted, so a later piece overrides an earlier one.
    if ((b.flags & (VB_CONTOUR_B | VB_CONTOUR_C)) == want) return;
    // Marked before the neighbours are visited, so that a flood coming back to this block stops.
    b.flags = static_cast<uint16_t>((b.flags & ~(VB_CONTOUR_B | VB_CONTOUR_C)) | want);
    // The block's outer ring and the rings of the inner records it owns.
    for (int16_t ring = block; ring >= 0;
         ring = ring == block ? b.inner_list : s.blocks[ring].inner_list) {
        int16_t first = s.blocks[ring].first_use;
        if (first < 0) continue;
        if (ring != block)
            s.blocks[ring].flags = static_cast<uint16_t>(
                (s.blocks[ring].flags & ~(VB_CONTOUR_B | VB_CONTOUR_C)) | want);
        int16_t u = first;
        do {
            if (!(s.edges[u >> 1].flags & VE_IN_CONTOUR)) {
                int16_t other = edge_use(twin_of(u)).block;
                // An inner record stands for the block that owns it.
                if (other >= 0 && s.blocks[other].owner >= 0) other = s.blocks[other].owner;
                if (other >= 0 && other != block) flood_mark_blocks(other, hole);
            }
            // Steps to the next use on the ring by way of the twin, until the walk is back at its
            // first use.
            u = edge_use(twin_of(u)).next;
        } while (u != first);
    }
}

// Sets the crossed word of every meshed block a free fragment of the piece
// passes through, and of the block along each edge fragment.
static void mark_crossed_blocks(contour_piece *p) {
    show_record &s = show_state;
    for (contour_fragment *f = p->first; f; f = f->next) {
        if (!(f->flags & FRAG_FREE)) {
            // An edge fragment runs between two blocks; the one on the side of its use is taken,
            // which depends on the piece's direction.
            int16_t b = edge_use(f->edge_use).block;
            if (b >= 0) s.blocks[b].crossed = 1;
            continue;
        }
        double length = 0;
        trace_contour_piece(
            f, &length, -1,
            [](const trace_piece &, const trace_point &, const trace_point &, int16_t block, int,
               double *, const trace_element_callback &) {
                show_state.blocks[block].crossed = 1;
                return 0;
            },
            nullptr);
    }
}

// The blocks a free piece encloses without crossing them: a block is tested at
// a vertex of its boundary that is not on the contour.
static void mark_enclosed_blocks(contour_piece *p) {
    show_record &s = show_state;
    // point_in_piece tests the current piece, so the cursor is borrowed and put back at the end.
    contour_piece *saved = current_piece();
    set_current_piece(p);
    for (int32_t i = 0; i < s.blocks.count; i++) {
        view_block &b = s.blocks[i];
        if (b.crossed || b.first_use < 0 || b.owner >= 0) continue;
        int16_t u = b.first_use;
        do {
            const view_vertex &v = s.vertices[use_origin(u)];
            int inside = point_in_piece(v.x, v.y);
            // A vertex on the contour decides nothing and the walk goes on. The first one off it
            // settles the whole block, because the contour does not cross this block.
            if (inside != 1) {
                if (inside == 2) b.flags |= VB_CONTOUR_B;
                break;
            }
            u = edge_use(twin_of(u)).next;
        } while (u != b.first_use);
    }
    set_current_piece(saved);
}

void mark_piece_region(contour_piece *p) {
    show_record &s = show_state;
    if (!(p->flags & PIECE_CLOSED) || !p->first) return;
    if (!(p->flags & PIECE_FREE)) {
        // A negative area means a clockwise piece, which marks a hole. It is reversed for the
        // flood so that its edge uses face the enclosed side, and reversed back afterwards.
        bool negative = p->area < 0;
        if (negative) reverse_contour_piece(p);
        for (contour_fragment *f = p->first; f; f = f->next)
            flood_mark_blocks(edge_use(f->edge_use).block, negative ? 1 : 0);
        if (negative) reverse_contour_piece(p);
        return;
    }
    bool negative = p->area < 0;
    // Reversed for the same reason: mark_crossed_blocks takes the block on the side of the edge
    // use.
    if (negative) reverse_contour_piece(p);
    for (int32_t i = 0; i < s.blocks.count; i++) s.blocks[i].crossed = 0;
    // Crossed blocks must be known first, because mark_enclosed_blocks skips them and tests only
    // the rest.
    mark_crossed_blocks(p);
    mark_enclosed_blocks(p);
    for (int32_t i = 0; i < s.blocks.count; i++)
        if (s.blocks[i].crossed) s.blocks[i].flags |= VB_CONTOUR_B;
    if (negative) reverse_contour_piece(p);
}

void mark_contour_region() {
    show_record &s = show_state;
    // Old marks are cleared for all blocks first, since the marking of a piece never removes those
    // of a region that is no longer enclosed.
    for (int32_t i = 0; i < s.blocks.count; i++) {
        s.blocks[i].crossed = 0;
        s.blocks[i].flags &= static_cast<uint16_t>(~(VB_CONTOUR_B | VB_CONTOUR_C));
    }
    // List order matters: where a hole and an outer piece flood the same block, the later one
    // decides its mark.
    for (contour_piece *p = contour.first; p; p = p->next) mark_piece_region(p);
}
