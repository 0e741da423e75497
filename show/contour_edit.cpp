/*
 * Runs the contour menu and the operations behind it: adding free segments, edge chains or whole
 * blocks, clearing, reversing and undoing. contour_edit_menu enables its items from the state of
 * the shared contour record and passes each choice to one operation. Records that are on the
 * screen are changed between an erasing and a showing toggle, and lengths, areas, flags and region
 * marks are recomputed from the pieces. Appending goes through the cursor to the end of the
 * current piece, so that piece must be set first. Clearing is deferred: the records stay until the
 * next choice other than Undo.
 */
#include "show/contour_edit.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "lib/cursor_input.h"
#include "lib/entry_form.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "show/contour.h"
#include "show/contour_draw.h"
#include "show/loaders.h"
#include "show/picking.h"
#include "show/picture.h"
#include "show/show_state.h"
#include "show/trace.h"

namespace {

enum edit_code : uint8_t {
    EDIT_UNDO = 0,
    EDIT_ADD_LINE = 2,
    EDIT_ADD_EDGE = 3,
    EDIT_ADD_BLOCK = 4,
    EDIT_CLEAR = 5,
    EDIT_DIRECTION = 7,
};

// A template: contour_edit_menu copies it for each round and sets the disabled flags and the Undo
// text in the copy. Undo must stay at index 0, where that text is written.
const menu_item edit_items[] = {
    {0, EDIT_UNDO, "Can't Undo", nullptr},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, EDIT_ADD_LINE, "Add &Line", "Add free line segment or arc to contour"},
    {0, EDIT_ADD_EDGE, "Add &Edge", "Add edge to contour"},
    {0, EDIT_ADD_BLOCK, "Add &Block", "Add block to contour"},
    {0, EDIT_CLEAR, "&Clear", "Clear the contour"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {0, EDIT_DIRECTION, "C&hange Direction", "Change the contour directions"},
    {MENU_END, 0, nullptr, nullptr},
};

const char *const undo_labels[5][2] = {
    {"Can't Undo", nullptr},
    {"&Undo Add Line", "Undo last add free line segment"},
    {"&Undo Add Edge", "Undo last add edge"},
    {"&Undo Add Block", "Undo last add block"},
    {"&Undo Clear", "Undo clear the contour"},
};

constexpr double TINY_ARC = 1e-6;  // radians: a smaller arc angle is a straight segment

void view_centre(float *x, float *y) {
    *x = 0.5f * (show_state.view_window[0] + show_state.view_window[2]);
    *y = 0.5f * (show_state.view_window[1] + show_state.view_window[3]);
}

bool vertex_aux(int16_t v) {
    return (show_state.vertices[v].flags & VV_AUX) != 0;
}

// The edge-use leaving the vertex along the user edge that arrives over
// `over` (an edge-use arriving at the vertex): the next non-auxiliary one.
int16_t continue_at_vertex(int16_t over) {
    // Walks the ring of edge-uses around the vertex, leaving out the edge just arrived over and
    // auxiliary edges, and takes the first that remains; the result is -1 when the vertex has no
    // ring or nothing remains.
    const show_record &s = show_state;
    int16_t v = edge_use(over).vertex;
    int16_t first = s.vertices[v].first_use, u = first;
    if (first < 0) return -1;
    do {
        if ((u >> 1) != (over >> 1) && !(s.edges[u >> 1].flags & VE_AUX)) return u;
        u = edge_use(u).next;
    } while (u != first);
    return -1;
}

// The end of the chain walking forward from the edge-use.
int16_t chain_end(int16_t u, void (*callback)(int16_t, int), int colour) {
    // Auxiliary vertices divide one user edge into several model edges, so the walk goes on
    // through them and stops at the first ordinary vertex. The guard ends it on a ring made up of
    // auxiliary vertices alone.
    for (int guard = 0; guard < show_state.edges.count + 1; guard++) {
        if (callback) callback(static_cast<int16_t>(u >> 1), colour);
        if (!vertex_aux(edge_use(u).vertex)) return u;
        int16_t n = continue_at_vertex(u);
        if (n < 0) return u;
        u = n;
    }
    return u;
}

contour_reference vertex_ref(int16_t v) {
    return contour_reference{REF_VERTEX, v};
}

// Appends an edge fragment along the edge-use; 1, or 3 after "!Out of memory".
int add_edge_use_fragment(int16_t u) {
    show_record &s = show_state;
    // The fragment goes to the end of the current piece, so callers must make their piece current
    // and add edge-uses in the order of travel.
    contour_fragment *f = append_contour_fragment();
    if (!f) {
        status_printf("!Out of memory");
        return 3;
    }
    int16_t from = use_origin(u), to = edge_use(u).vertex;
    f->sx = s.vertices[from].x;
    f->sy = s.vertices[from].y;
    f->ex = s.vertices[to].x;
    f->ey = s.vertices[to].y;
    f->start_ref = vertex_ref(from);
    f->end_ref = vertex_ref(to);
    f->edge_use = u;
    f->flags = FRAG_COMPLETE;
    if (!vertex_aux(from)) f->flags |= FRAG_CHAIN_START;
    if (!vertex_aux(to)) f->flags |= FRAG_CHAIN_END;
    s.edges[u >> 1].flags |= VE_IN_CONTOUR;
    return 1;
}

void finish_all_pieces() {
    for (contour_piece *p = contour.first; p; p = p->next) finish_contour_piece(p);
}

void refresh_derived() {
    mark_contour_region();
    finish_all_pieces();
    update_contour_totals();
}

// Finds the last fragment without moving the fragment cursor, and gives null for a null or empty
// piece.
contour_fragment *last_of(contour_piece *p) {
    contour_fragment *f = p ? p->first : nullptr;
    while (f && f->next) f = f->next;
    return f;
}

// Enters one free fragment after the last one of the current piece: 0 when the
// user cancelled, 1 added (the piece still open), 2 added and closed, 3 no memory.
int add_free_segment(double angle) {
    show_record &s = show_state;
    contour_piece *piece = current_piece();
    contour_fragment *previous = last_of(piece);
    // The record is made before a point is asked for, so a cancelled entry has to take it away
    // again; in a new piece that leaves no fragment, and the piece goes too.
    contour_fragment *f = append_contour_fragment();
    if (!f) {
        status_printf("!Out of memory");
        return 3;
    }
    float x, y;
    if (previous) {
        f->sx = previous->ex;
        f->sy = previous->ey;
        f->start_ref = previous->end_ref;
    } else {
        view_centre(&x, &y);
        if (enter_point(&x, &y, "Locate the fragment starts position (<TAB> = keyboard input)",
                        "Enter start point co_ordinates") != 0) {
            remove_last_fragment();
            status_printf(" ");
            return 0;
        }
        f->start_ref = locate_model_point(&x, &y, s.snap_tolerance, true);
        f->sx = x;
        f->sy = y;
    }
    set_rubber_band_anchor(f->sx, f->sy);
    x = f->sx;
    y = f->sy;
    int r = enter_point(&x, &y, "Locate the fragment ends position (<TAB> = keyboard input)",
                        "Enter end point co_ordinates");
    // An end point within the pick tolerance of the start counts as a cancel, so picking the start
    // again ends the entry.
    if (r != 0 || std::hypot(double(x) - f->sx, double(y) - f->sy) <= s.pick_tolerance) {
        remove_last_fragment();
        clear_rubber_band_anchor();
        status_printf(" ");
        return 0;
    }
    f->end_ref = locate_model_point(&x, &y, s.snap_tolerance, true);
    f->ex = x;
    f->ey = y;
    clear_rubber_band_anchor();
    status_printf(" ");
    if (std::abs(angle) >= TINY_ARC) {
        if (angle < 0) {
            f->flags |= FRAG_CLOCKWISE;
            angle = -angle;
        }
        // t is the cotangent of half the angle; the centre lies at the start plus half of the
        // chord and t times its left normal. For 90 degrees from (1,0) to (0,1), t = 1, the offset
        // is (-1,0) and the centre is (0,0) with radius 1. A clockwise arc is worked out from its
        // end, from where it runs counter-clockwise. Past 180 degrees t turns negative and moves
        // the centre to the other side of the chord.
        double t = std::tan(M_PI / 2 - angle / 2);
        bool cw = f->flags & FRAG_CLOCKWISE;
        double dx = cw ? f->sx - f->ex : f->ex - f->sx, dy = cw ? f->sy - f->ey : f->ey - f->sy;
        double ox = 0.5 * (dx - t * dy), oy = 0.5 * (t * dx + dy);
        f->radius = static_cast<float>(std::hypot(ox, oy));
        f->cx = static_cast<float>((cw ? f->ex : f->sx) + ox);
        f->cy = static_cast<float>((cw ? f->ey : f->sy) + oy);
    }
    f->flags = static_cast<uint8_t>((f->flags & ~(FRAG_CHAIN_START | FRAG_CHAIN_END)) | FRAG_FREE);
    toggle_contour_drawing();  // erase without the new fragment
    // Set after the erasing pass, because draw_contour draws the previous fragment's end according
    // to whether its successor is complete; set earlier, it would make that pass differ from the
    // one that showed the contour.
    f->flags |= FRAG_COMPLETE;
    contour_fragment *first = piece->first;
    // The test first != f keeps a lone fragment from closing on its own start. On a match the end
    // point may be moved onto the first start, and it then takes over that start's reference.
    bool closed =
        first != f && contour_points_coincide(true, &f->ex, &f->ey, f->end_ref, first->sx,
                                              first->sy, first->start_ref, s.pick_tolerance);
    if (closed) f->end_ref = first->start_ref;
    toggle_contour_drawing();
    if (closed) piece->flags |= PIECE_CLOSED;
    return closed ? 2 : 1;
}

// The chain end to continue the contour from, -1 none (see Add Edge).
int16_t choose_chain_attachment(int16_t edge, const int16_t end[2]) {
    show_record &s = show_state;
    if (!contour.first) return end[0];
    contour_piece *p = last_piece();
    // Looks for a chain end that lies at the contour's last point. A match changes the last
    // fragment: its end may move, and it takes the vertex reference.
    auto fits = [&]() -> int16_t {
        contour_fragment *l = last_of(p);
        for (int k = 0; k < 2; k++) {
            int16_t v = edge_use(end[k]).vertex;
            if (contour_points_coincide(true, &l->ex, &l->ey, l->end_ref, s.vertices[v].x,
                                        s.vertices[v].y, vertex_ref(v), s.pick_tolerance)) {
                l->end_ref = vertex_ref(v);
                return end[k];
            }
        }
        return -1;
    };
    int16_t u = fits();
    if (u >= 0) return u;
    contour_fragment *first = p->first;
    bool some_free = false, some_start = false;
    for (contour_fragment *f = first; f; f = f->next) {
        if (f->flags & FRAG_FREE) some_free = true;
        if (!(f->flags & FRAG_FREE) && (f->flags & FRAG_CHAIN_START)) some_start = true;
    }
    // Whether the piece may be reversed to try its other end: a piece that starts free needs a
    // second fragment, one that starts on an edge needs a free fragment or an edge-chain start. A
    // lone free segment is thus continued from its end point alone.
    bool may = (first->flags & FRAG_FREE) ? first->next != nullptr : (some_free || some_start);
    (void)edge;
    if (!may) return -1;
    reverse_contour_piece(p);
    u = fits();
    if (u < 0) reverse_contour_piece(p);
    return u;
}

bool block_marked(int16_t b) {
    return b >= 0 && (show_state.blocks[b].flags & VB_CONTOUR_A);
}

// A boundary edge-use of the marked group where a new piece starts, -1 none.
int16_t find_block_group_start() {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.blocks.count; i++) {
        if (!block_marked(static_cast<int16_t>(i)) || s.blocks[i].first_use < 0) continue;
        int16_t first = s.blocks[i].first_use, u = first;
        do {
            // A start needs the group on its own side and not on its twin's, an edge that no
            // earlier piece has taken (VE_CONTOUR_A), and an ordinary vertex as origin, so that
            // the piece opens on an edge-chain start.
            if (!vertex_aux(use_origin(u)) && block_marked(edge_use(u).block) &&
                !block_marked(edge_use(twin_of(u)).block) &&
                !(s.edges[u >> 1].flags & VE_CONTOUR_A))
                return u;
            u = edge_use(twin_of(u)).next;
        } while (u != first);
    }
    return -1;
}

bool fragment_shared(const contour_fragment *f) {
    if (f->flags & FRAG_FREE) return false;
    uint16_t fl = show_state.edges[f->edge_use >> 1].flags;
    // VE_CONTOUR_A marks the edges of the block being added and VE_IN_CONTOUR those of the contour
    // before it; an edge with both bounds the old region and the new block, and is cancelled from
    // both.
    return (fl & VE_CONTOUR_A) && (fl & VE_IN_CONTOUR);
}

// Moves the fragments after f into a new piece after p.
void split_piece_after(contour_piece *p, contour_fragment *f) {
    contour_fragment *rest = f->next;
    if (!rest) return;
    contour_piece *saved = current_piece();
    contour_piece *q = append_contour_piece();
    if (!q) {
        set_current_piece(saved);
        return;
    }
    f->next = nullptr;
    rest->previous = nullptr;
    q->first = rest;
    for (contour_fragment *g = rest; g; g = g->next)
        if (!(g->flags & FRAG_FREE)) show_state.edges[g->edge_use >> 1].flags &= ~VE_CONTOUR_A;
    finish_contour_piece(p);
    finish_contour_piece(q);
    update_contour_totals();
    set_current_piece(saved);
}

// Removes the shared fragments of a closed piece, which leaves open pieces for join_open_pieces.
// The chain is first rotated to bring its last shared fragment to the tail; then the tail is
// dropped, or the piece is split behind the next shared one. A S1 B S2 C becomes C A S1 B S2, then
// C A S1 B, then C A S1 and B, and finally C A and B.
void cancel_shared_fragments(contour_piece *p) {
    contour_fragment *last = last_of(p);
    contour_fragment *shared = last;
    while (shared && !fragment_shared(shared)) shared = shared->previous;
    if (!shared) return;
    if (shared->next) {
        // Rotate: the successor becomes the first fragment, the shared one the last.
        contour_fragment *head = p->first, *succ = shared->next;
        last->next = head;
        head->previous = last;
        shared->next = nullptr;
        succ->previous = nullptr;
        p->first = succ;
    }
    for (;;) {
        last = last_of(p);
        shared = last;
        while (shared && !fragment_shared(shared)) shared = shared->previous;
        if (!shared) return;
        if (shared == last) {
            if (shared->previous)
                shared->previous->next = nullptr;
            else
                p->first = nullptr;
            shared->next = nullptr;
            free_fragment_chain(shared);
            if (!p->first) {
                unlink_contour_piece(p);
                return;
            }
            finish_contour_piece(p);
        } else {
            split_piece_after(p, shared);
        }
    }
}

bool same_object(contour_reference a, contour_reference b) {
    return a.kind == b.kind && a.index == b.index && a.index >= 0;
}

void join_open_pieces() {
    bool joined = true;
    // Each join frees b and lengthens a, so the scan starts again until a pass joins nothing.
    // Pieces V1-V2, V3-V1 and V2-V3 first give V1-V3, then V1-V1, which is closed.
    while (joined) {
        joined = false;
        for (contour_piece *a = contour.first; a && !joined; a = a->next) {
            if (a->flags & PIECE_CLOSED) continue;
            for (contour_piece *b = contour.first; b; b = b->next) {
                if (b == a || (b->flags & PIECE_CLOSED) || !b->first || !a->first) continue;
                contour_fragment *al = last_of(a);
                if (!same_object(al->end_ref, b->first->start_ref)) continue;
                contour_fragment *chain = unlink_contour_piece(b);
                al->next = chain;
                chain->previous = al;
                finish_contour_piece(a);
                update_contour_totals();
                joined = true;
                break;
            }
        }
    }
    mark_contour_edges();
}

void clear_temporary_marks() {
    show_record &s = show_state;
    for (int32_t i = 0; i < s.edges.count; i++) s.edges[i].flags &= ~VE_CONTOUR_A;
    for (int32_t i = 0; i < s.blocks.count; i++) s.blocks[i].flags &= ~VB_CONTOUR_A;
}

}  // namespace

void draw_model_edges() {
    show_record &s = show_state;
    window_record *previous = select_window(&drawing_window);
    for (int32_t i = 0; i < s.edges.count; i++) {
        if (s.edges[i].flags & VE_AUX) continue;
        if (s.edges[i].flags & VE_ACTIVE) {
            draw_chain_edge(static_cast<int16_t>(i), colour_slots[SLOT_MODEL_EDGE]);
            continue;
        }
        int colour = set_draw_colour(colour_slots[SLOT_MODEL_EDGE]);
        const view_vertex &a = s.vertices[use_origin(static_cast<int16_t>(2 * i))];
        const view_vertex &b = s.vertices[use_origin(static_cast<int16_t>(2 * i + 1))];
        world_line(a.x, a.y, b.x, b.y);
        set_draw_colour(colour);
    }
    select_window(previous);
}

void walk_edge_chain(int16_t edge, int16_t end[2], void (*callback)(int16_t, int), int colour) {
    // Both walks begin on the picked edge, so the callback gets it twice; plain drawing can bear
    // that, while exclusive-or drawing would cancel itself.
    end[0] = chain_end(static_cast<int16_t>(2 * edge), callback, colour);
    end[1] = chain_end(static_cast<int16_t>(2 * edge + 1), callback, colour);
}

void contour_add_line() {
    double angle = contour.arc_angle;
    if (enter_value("Arc angle:", "Enter degree measure of the arc (zero for line segment)",
                    &angle) != 0)
        return;
    // The angle is kept as typed for the next prompt. The remainder then drops full turns: 450
    // gives 90, 360 gives 0 and so a straight segment, and -90 stays clockwise.
    contour.arc_angle = angle;
    angle = std::fmod(angle, 360.0);
    contour_piece *piece = contour.first ? last_piece() : append_contour_piece();
    if (!piece) {
        status_printf("!Out of memory");
        return;
    }
    for (;;) {
        int r = add_free_segment(angle * M_PI / 180);
        if (r == 1 || r == 2) {
            contour.undo_kind = UNDO_ADD_LINE;
            contour.undo_fragment = last_of(piece);
        }
        if (r != 1) break;
    }
    if (contour.first && current_piece()) finish_contour_piece(current_piece());
    update_contour_totals();
    mark_contour_region();
}

void contour_add_edge() {
    show_record &s = show_state;
    float x, y;
    if (!contour.first || contour.undo_kind == UNDO_CLEAR) {
        view_centre(&x, &y);
    } else {
        contour_fragment *l = last_of(last_piece());
        x = l->ex;
        y = l->ey;
    }
    set_pick_point(x, y);
    for (;;) {
        int16_t edge = pick_edge("Pick up an edge");
        if (edge < 0) return;
        if (s.edges[edge].flags & VE_IN_CONTOUR) {
            status_printf("!This edge is now included in contour");
            wait_event();
            continue;
        }
        int16_t end[2];
        walk_edge_chain(edge, end, nullptr, 0);
        // Erased before the attachment is chosen, because that choice may move the contour's last
        // point or reverse its piece.
        toggle_contour_drawing();
        int16_t chosen = choose_chain_attachment(edge, end);
        if (chosen < 0) {
            toggle_contour_drawing();
            select_window(&drawing_window);
            walk_edge_chain(edge, end, draw_chain_edge, colour_slots[SLOT_ILLEGAL_EDGE]);
            status_printf("!This edge is illegal");
            walk_edge_chain(edge, end, draw_chain_edge, colour_slots[SLOT_MODEL_EDGE]);
            continue;
        }
        contour_piece *piece = contour.first ? last_piece() : append_contour_piece();
        if (!piece) {
            status_printf("!Out of memory");
            toggle_contour_drawing();
            return;
        }
        // The chosen use arrives at the chain end where the contour stops; its twin leaves from
        // there, so the new fragments continue the piece.
        int16_t u = twin_of(chosen);
        for (int guard = 0; guard <= s.edges.count; guard++) {
            if (add_edge_use_fragment(u) != 1) {
                refresh_derived();
                toggle_contour_drawing();
                return;
            }
            if (!vertex_aux(edge_use(u).vertex)) break;
            int16_t n = continue_at_vertex(u);
            if (n < 0) break;
            u = n;
        }
        contour_fragment *first = piece->first, *last = last_of(piece);
        contour.undo_kind = UNDO_ADD_EDGE;
        contour.undo_fragment = last;
        if (contour_points_coincide(true, &first->sx, &first->sy, first->start_ref, last->ex,
                                    last->ey, last->end_ref, s.pick_tolerance))
            first->start_ref = last->end_ref;
        finish_contour_piece(piece);
        update_contour_totals();
        toggle_contour_drawing();
        set_pick_point(last->ex, last->ey);
        if (piece->flags & PIECE_CLOSED) return;
    }
}

void add_block_to_contour(int16_t block) {
    show_record &s = show_state;
    if (contour.count == 1 && contour.first->area < 0) {
        reverse_contour_piece(contour.first);
        contour.first->area = contour_piece_area(contour.first);
    }
    clear_temporary_marks();
    mark_contour_region();
    // Which blocks lay inside the contour before this block was added.
    std::vector<bool> inside(static_cast<size_t>(s.blocks.count));
    // Copied now because finish_contour_piece, called while pieces are cut, marks regions again.
    for (int32_t i = 0; i < s.blocks.count; i++)
        inside[size_t(i)] = (s.blocks[i].flags & VB_CONTOUR_B) != 0;
    // Blocks are added as a group, whichever member was picked: the owner and the blocks chained
    // from it through inner_list.
    int16_t group = s.blocks[block].owner >= 0 ? s.blocks[block].owner : block;
    for (int16_t b = group; b >= 0; b = s.blocks[b].inner_list) s.blocks[b].flags |= VB_CONTOUR_A;
    for (int16_t start; (start = find_block_group_start()) >= 0;) {
        contour_piece *p = append_contour_piece();
        if (!p) {
            status_printf("!Out of memory");
            clear_contour();
            return;
        }
        int16_t u = start;
        for (int guard = 0; guard <= 2 * s.edges.count; guard++) {
            view_edge &e = s.edges[u >> 1];
            uint16_t was = e.flags & VE_IN_CONTOUR;
            e.flags |= VE_CONTOUR_A;
            if (add_edge_use_fragment(u) != 1) {
                clear_contour();
                return;
            }
            // add_edge_use_fragment has just set VE_IN_CONTOUR; the earlier state is put back,
            // because fragment_shared reads the flag as membership in the contour before this
            // block. Without this each new edge would look shared.
            e.flags = static_cast<uint16_t>((e.flags & ~VE_IN_CONTOUR) | was);
            int16_t n = edge_use(twin_of(u)).next;
            // Turns around the vertex until the use again has the group on its own side and not on
            // its twin's, which passes over edges between two marked blocks; the count of 64
            // bounds the turn.
            for (int k = 0; k < 64 && !(block_marked(edge_use(n).block) &&
                                        !block_marked(edge_use(twin_of(n)).block));
                 k++)
                n = edge_use(n).next;
            u = n;
            if (u == start) break;
        }
        p->flags |= PIECE_CLOSED;
    }
    for (contour_piece *p = contour.first, *n; p; p = n) {
        n = p->next;
        cancel_shared_fragments(p);
    }
    mark_contour_edges();
    for (contour_piece *p = contour.first; p; p = p->next) {
        if (!p->first || (p->first->flags & FRAG_FREE)) continue;
        int16_t b = edge_use(p->first->edge_use).block;
        if (b >= 0 && s.blocks[b].owner >= 0) b = s.blocks[b].owner;
        // A block that was already inside the contour is being cut out of it, so what remains of
        // its boundary is turned to run as the edge of a hole.
        if (block_marked(b) && inside[size_t(b)]) reverse_contour_piece(p);
    }
    join_open_pieces();
    clear_temporary_marks();
}

void contour_add_block() {
    for (;;) {
        bool allowed =
            !contour.first || ((contour.flags & CONTOUR_CLOSED) && !(contour.flags & CONTOUR_FREE));
        if (!allowed) return;
        int16_t block = pick_block("Pick up a block");
        if (block < 0) return;
        toggle_contour_drawing();
        add_block_to_contour(block);
        contour.undo_kind = UNDO_ADD_BLOCK;
        contour.undo_block = block;
        finish_all_pieces();
        mark_contour_region();
        update_contour_totals();
        toggle_contour_drawing();
    }
}

void contour_clear() {
    toggle_contour_drawing();
    contour.undo_kind = UNDO_CLEAR;
}

void contour_change_direction() {
    toggle_contour_drawing();
    for (contour_piece *p = contour.first; p; p = p->next) reverse_contour_piece(p);
    toggle_contour_drawing();
    refresh_derived();
}

void contour_undo() {
    int kind = contour.undo_kind;
    // A cleared contour is already off the screen, so an erasing pass would show it instead.
    if (kind != UNDO_CLEAR) toggle_contour_drawing();
    if (kind == UNDO_ADD_LINE) {
        if (last_piece()) remove_last_fragment();
    } else if (kind == UNDO_ADD_EDGE) {
        while (last_piece()) {
            contour_fragment *f = last_fragment();
            if (!f) break;
            // An added chain may hold several fragments; they go from the tail back to the one
            // that starts at a chain end. The flags are read before the fragment is freed.
            bool stop = (f->flags & FRAG_CHAIN_START) || (f->flags & FRAG_FREE);
            remove_last_fragment();
            if (stop) break;
        }
    } else if (kind == UNDO_ADD_BLOCK) {
        // Adding the same block again undoes it, because its boundary edges are now shared and
        // cancel. A contour made of that block alone loses each fragment and is left empty.
        add_block_to_contour(contour.undo_block);
    }
    refresh_derived();
    toggle_contour_drawing();
    contour.undo_kind = UNDO_NONE;
    contour.undo_fragment = nullptr;
}

void contour_edit_menu(int standalone) {
    if (standalone) {
        set_draw_all_edges(1);
        select_window(&drawing_window);
        clear_current_window();
        draw_model_edges();
        toggle_contour_drawing();
    }
    menu_item items[sizeof edit_items / sizeof edit_items[0]];
    for (;;) {
        std::memcpy(items, edit_items, sizeof items);
        bool pending = contour.undo_kind == UNDO_CLEAR;
        // After an undo the kind is none; for an open contour it is taken from the last fragment
        // instead, so that Undo can be repeated back along the piece.
        if (contour.undo_kind == UNDO_NONE && contour.first && !(contour.flags & CONTOUR_CLOSED)) {
            contour_fragment *l = last_of(last_piece());
            if (l) {
                contour.undo_fragment = l;
                contour.undo_kind = (l->flags & FRAG_FREE) ? UNDO_ADD_LINE : UNDO_ADD_EDGE;
            }
        }
        bool undo_on = contour.first && contour.undo_kind != UNDO_NONE;
        int kind = undo_on ? contour.undo_kind : 0;
        items[0].label = undo_labels[kind][0];
        items[0].help = undo_labels[kind][1];
        if (!undo_on) items[0].flags |= MENU_DISABLED;
        // Lines and edges extend one open piece, so a closed contour or a second piece rules them
        // out. A pending clear counts as an empty contour in each of the tests below.
        bool many = contour.count >= 2 || (contour.flags & CONTOUR_CLOSED);
        for (menu_item &m : items) {
            if (!m.label) continue;
            if (m.code == EDIT_CLEAR && !(contour.first && !pending)) m.flags |= MENU_DISABLED;
            if ((m.code == EDIT_ADD_LINE || m.code == EDIT_ADD_EDGE) && many && !pending)
                m.flags |= MENU_DISABLED;
            if (m.code == EDIT_ADD_BLOCK &&
                !(!contour.first ||
                  (!(contour.flags & CONTOUR_FREE) && (contour.flags & CONTOUR_CLOSED)) || pending))
                m.flags |= MENU_DISABLED;
            if (m.code == EDIT_DIRECTION && !(contour.count == 1 && !pending))
                m.flags |= MENU_DISABLED;
        }
        int code = popup_menu(items, contour.last_choice);
        // Leaving the menu counts too: code is negative then, and the cleared records are freed
        // before the loop ends.
        if (pending && code != EDIT_UNDO) {
            clear_contour();
            contour.undo_kind = UNDO_NONE;
        }
        if (code < 0) break;
        contour.last_choice = static_cast<int16_t>(code);
        switch (code) {
            case EDIT_UNDO:
                contour_undo();
                break;
            case EDIT_ADD_LINE:
                contour_add_line();
                break;
            case EDIT_ADD_EDGE:
                contour_add_edge();
                break;
            case EDIT_ADD_BLOCK:
                contour_add_block();
                break;
            case EDIT_CLEAR:
                contour_clear();
                break;
            case EDIT_DIRECTION:
                contour_change_direction();
                break;
            default:
                break;
        }
    }
    if (standalone) {
        toggle_contour_drawing();
        set_draw_all_edges(0);
    }
}
