// Drawing the model in the drawing and overview windows.
#include "modeler/model_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/menu.h"
#include "lib/poly_fill.h"
#include "lib/pool.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "lib/world_draw.h"
#include "model/discretise.h"
#include "modeler/editor_state.h"
#include "model/geometry.h"
#include "model/mesh_store.h"
#include "model/mesher.h"
#include "model/removal.h"
#include "model/topology.h"
#include "platform/gfx.h"
#include "lib/world_arc.h"

namespace {

// Draws the model through window selections: edges and vertices go to the drawing window and,
// unless auxiliary, to the overview as well, while meshes and block fills go to the drawing window
// alone. The overview also carries an XOR frame, whose state is shared by the functions here:
// drawing it a second time erases it, so frame_drawn must match the screen whenever no hold is
// active. Whatever paints in the overview therefore takes the frame off first and puts it back
// afterwards.
bool frame_drawn = false;     // the overview frame is on the screen
int frame_hold = 0;           // above 0: the frame is kept off the screen, and
                              // frame_drawn says whether it is drawn at the end
pool *draw_points = nullptr;  // mesh_point scratch of the polylines, emptied after each use

int slot(int s) {
    return colour_slots[s];
}

bool overview_on() {
    return modeler().overview_shown && overview_window.parent &&
           (overview_window.style & STYLE_SHOWN);
}

// The scratch pool of breaking points, empty.
pool *point_scratch() {
    // Created on first use and then kept. Points read through scratch_point last until the next
    // call, which empties the pool.
    if (!draw_points) draw_points = pool_create(sizeof(mesh_point));
    pool_clear(draw_points);
    return draw_points;
}

const mesh_point *scratch_point(int32_t i) {
    return static_cast<const mesh_point *>(pool_element_at(draw_points, i));
}

// The world rectangle of the current view, ordered.
struct world_box {
    double x1, y1, x2, y2;
};
world_box view_box() {
    // The view corners may come in either order, and the comparisons in boxes_meet need the
    // smaller one first.
    const view_transform *v = current_view();
    return {std::min<double>(v->wx1, v->wx2), std::min<double>(v->wy1, v->wy2),
            std::max<double>(v->wx1, v->wx2), std::max<double>(v->wy1, v->wy2)};
}

bool boxes_meet(const world_box &a, const world_box &b) {
    // Touching counts as meeting, so the box of a horizontal edge, which has no height, can still
    // pass.
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The bounding box of edge e: its ends and, for an arc, the extreme points of
// its circle that lie within its span.
world_box edge_box(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *a = model_vertex(m, r->half[0].vertex);
    const editor_vertex *b = model_vertex(m, r->half[1].vertex);
    world_box box{std::min(a->x, b->x), std::min(a->y, b->y), std::max(a->x, b->x),
                  std::max(a->y, b->y)};
    if (r->radius != 0.0f) {
        const double px[4] = {r->cx + r->radius, r->cx, r->cx - r->radius, r->cx};
        const double py[4] = {r->cy, r->cy + r->radius, r->cy, r->cy - r->radius};
        for (int i = 0; i < 4; i++) {
            // The ends alone would miss the bulge. A half circle about the origin from (1, 0) over
            // (0, 1) to (-1, 0) has ends with a flat box at y = 0; its top point lies in the span
            // and raises y2 to 1, while the bottom point does not and is skipped.
            if (!point_in_edge_span(m, px[i], py[i], e)) continue;
            box.x1 = std::min(box.x1, px[i]);
            box.x2 = std::max(box.x2, px[i]);
            box.y1 = std::min(box.y1, py[i]);
            box.y2 = std::max(box.y2, py[i]);
        }
    }
    return box;
}

// The edge as a line or an arc from its side-1 destination to its side-0
// destination, in the drawing colour of the current window.
void draw_edge_shape(const model_state *m, int32_t e) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *s = model_vertex(m, r->half[1].vertex);
    const editor_vertex *d = model_vertex(m, r->half[0].vertex);
    // A radius of exactly 0 marks a straight edge, whose centre is not used.
    if (r->radius == 0.0f)
        world_line_f(s->x, s->y, d->x, d->y);
    else
        draw_arc_world(s->x, s->y, d->x, d->y, r->cx, r->cy);
}

// The polyline through the breaking points (already in the scratch pool, n of
// them), each marked by a pixel in mark when that differs from line.
void draw_edge_polyline(const model_state *m, int32_t e, int32_t n, int line, int mark) {
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *s = model_vertex(m, r->half[1].vertex);
    const editor_vertex *d = model_vertex(m, r->half[0].vertex);
    gfx_set_colour(line);
    world_moveto_f(s->x, s->y);
    // With n = 0 this loop does nothing and the polyline is the single line between the ends.
    for (int32_t i = 0; i < n; i++) world_lineto_f(scratch_point(i)->x, scratch_point(i)->y);
    world_lineto_f(d->x, d->y);
    if (mark == line) return;
    gfx_set_colour(mark);
    // The marks come in a second pass, since lines drawn later would cover them.
    for (int32_t i = 0; i < n; i++) {
        gfx_point p = world_to_pixel(scratch_point(i)->x, scratch_point(i)->y);
        gfx_put_pixel(p.x, p.y);
    }
}

// True when a meshed block lies on one side of edge e.
bool edge_in_mesh(const model_state *m, int32_t e) {
    return (model_edge(m, e)->flags & EDGE_MESH) != 0;
}

// Draws the overview's part of an edge or a vertex between erasing and
// redrawing the frame.
template <typename F>
void in_overview(F draw) {
    if (!overview_on()) return;
    window_selection selected(&overview_window);
    // Painting over XORed pixels would make the next XOR leave traces, so a drawn frame is taken
    // off first. Its state is remembered here because the toggle flips frame_drawn.
    bool frame = frame_drawn;
    if (frame) toggle_overview_frame();
    draw();
    if (frame) toggle_overview_frame();
}

void hook_draw_edge(void *, model_state *m, int32_t e, int mode) {
    draw_edge(m, e, mode);
}
void hook_draw_vertex(void *, model_state *m, int32_t v, int mode) {
    draw_vertex(m, v, mode);
}
void hook_redraw(void *, model_state *m) {
    // The view rectangles are set from the model window first, so that the redraw uses the current
    // one.
    apply_model_window(m);
    redraw_model(m);
}
void hook_draw_block_mesh(void *, model_state *m, int32_t b) {
    // Passing true makes the drawing read the work pools as they stand and leave them filled for
    // the caller.
    draw_block_mesh(m, b, true);
}
void hook_draw_block_contours(void *, model_state *m, int32_t b) {
    draw_block_contours(m, b, true);
}
void hook_status(void *, const char *text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    status_printf("%s", text);
}

// The records of block b's chain to draw or fill: b's own block proper (its
// owner when it has one) and, when whole, every record of its chain; else the
// chain up to the first record with auxiliary edges.
template <typename F>
void for_chain(const model_state *m, int32_t b, bool whole, F visit) {
    const editor_block *k = model_block(m, b);
    int32_t first = k->owner >= 0 ? k->owner : b;
    int guard = 0;
    // The guard ends the walk after at most block_count + 1 records, even if the chain runs in a
    // circle. The first record is visited whatever its flags.
    for (int32_t c = first; c >= 0 && guard <= m->block_count;
         c = model_block(m, c)->next, guard++) {
        if (!whole && c != first && (model_block(m, c)->flags & BLOCK_AUX)) break;
        visit(c);
    }
}

// Calls visit(h) for every half-edge of contour record k.
template <typename F>
void for_contour(const model_state *m, int32_t k, F visit) {
    const editor_block *r = model_block(m, k);
    // The start of an isolated record is a vertex, not a half-edge, so it must not be walked.
    if (r->start < 0 || (r->flags & BLOCK_ISOLATED)) return;
    int32_t h = r->start;
    int walk = 0;
    // The test stands at the end because the walk begins at the half-edge it stops at. An edge
    // with both sides on this contour is visited twice. The limit of two half-edges per edge ends
    // a contour that never closes.
    do {
        visit(h);
        h = contour_next(m, h);
    } while (h != r->start && ++walk <= 2 * m->edge_count);
}

// Files the edges of half-edge h's polygon (its breaking points, or for an arc
// without spacings points at the temporary spacing) in the fill.
void add_fill_half_edge(model_state *m, scanfill_state *fill, int32_t h) {
    // The points run from the side-1 to the side-0 destination whichever half h is, so the fill
    // gets no orientation from the contour.
    int32_t e = half_edge_of(h);
    const editor_edge *r = model_edge(m, e);
    const editor_vertex *s = model_vertex(m, r->half[1].vertex);
    const editor_vertex *d = model_vertex(m, r->half[0].vertex);
    std::vector<mesh_xy> pts;
    pts.push_back({s->x, s->y});
    if (r->radius != 0.0f) {
        // Stays -1 without spacings at both ends, and is negative when the discretisation fails;
        // both cases lead to the temporary spacing below.
        int32_t n = -1;
        if (s->spacing != 0.0f && d->spacing != 0.0f) n = discretise_edge(m, e, point_scratch());
        if (n >= 0) {
            for (int32_t i = 0; i < n; i++)
                pts.push_back({scratch_point(i)->x, scratch_point(i)->y});
        } else {
            double ppu = std::fabs(current_view()->x_scale);
            // This chord length keeps the polygon within about 1/16 pixel of the arc. With radius
            // 50 and a scale of 4 it is sqrt(50 / 8) = 2.5 units, so a quarter circle of length
            // 78.5 gets 32 steps.
            double t = ppu > 0 ? std::sqrt(r->radius / (2.0 * ppu)) : r->radius;
            double len = edge_length(m, e);
            // The cap is applied before the conversion to int, so a huge quotient cannot overflow
            // it; the lower bound on t avoids dividing by zero.
            int steps = static_cast<int>(std::min(4096.0, std::ceil(len / std::max(t, 1e-30))));
            double a0 = std::atan2(s->y - r->cy, s->x - r->cx);
            double span = len / r->radius;
            // Steps 0 and steps are left out: the ends are taken from the vertices themselves, so
            // that adjoining edges meet exactly and the polygon has no gap.
            for (int i = 1; i < steps; i++) {
                double a = a0 + span * i / steps;
                pts.push_back({static_cast<float>(r->cx + r->radius * std::cos(a)),
                               static_cast<float>(r->cy + r->radius * std::sin(a))});
            }
        }
    }
    pts.push_back({d->x, d->y});
    for (size_t i = 0; i + 1 < pts.size(); i++)
        scanfill_add_world_edge(fill, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
}

}  // namespace

void apply_model_window(const model_state *m) {
    const modeler_state &s = modeler();
    for (window_record *w : {&drawing_window, &overview_window}) {
        if (!w->parent) continue;
        window_selection selected(w);
        // Only the drawing window follows the zoom; the overview keeps showing the whole model
        // window.
        const float *r = w == &drawing_window && s.zoomed ? s.view : m->window;
        set_view_world_rect(r[0], r[1], r[2], r[3]);
    }
}

void install_model_drawing(model_state *m) {
    model_hooks &h = m->hooks;
    // The drawing hooks of this file ignore ctx and work on the program's windows.
    h.ctx = nullptr;
    h.draw_edge = hook_draw_edge;
    h.draw_vertex = hook_draw_vertex;
    h.redraw_model = hook_redraw;
    h.draw_block_mesh = hook_draw_block_mesh;
    h.draw_block_contours = hook_draw_block_contours;
    h.remove_block_mesh = remove_block_mesh_hook;
    h.status = hook_status;
    h.break_requested = mesh_keyboard_break;
}

namespace {

// Draws or erases the frame on the screen.
void xor_overview_frame() {
    window_selection selected(&overview_window);
    const view_transform &d = view_transforms[0];
    int mode = gfx_write_mode();
    gfx_set_write_mode(GFX_XOR);
    // XOR with this pen turns the window colour into the frame colour and back: with colour 1 and
    // frame 14 the pen is 15, 1 ^ 15 = 14 and 14 ^ 15 = 1. Erasing needs the same rectangle as
    // drawing, so the frame must be off before either view changes.
    gfx_set_colour(slot(SLOT_MODEL_FRAME) ^ overview_window.colour);
    world_rect(d.wx1, d.wy1, d.wx2, d.wy2);
    gfx_set_write_mode(mode);
}

}  // namespace

void toggle_overview_frame() {
    if (!overview_on()) return;
    // During a hold only the flag flips; the screen catches up at the last release.
    if (frame_hold == 0) xor_overview_frame();
    frame_drawn = !frame_drawn;
}

// For when the frame's pixels are already gone: a toggle would then draw the frame instead of
// erasing it.
void forget_overview_frame() {
    frame_drawn = false;
}

void hold_overview_frame() {
    // Holds nest, and only the outermost one touches the screen. frame_drawn stays true, so the
    // edges drawn meanwhile flip it twice without any XOR, and one redraw at the end replaces a
    // pair per edge.
    if (frame_hold++ == 0 && frame_drawn && overview_on()) xor_overview_frame();
}

void release_overview_frame() {
    // Needs one call for each hold; the frame returns when the count is back at 0, if the flag
    // then asks for it.
    if (--frame_hold == 0 && frame_drawn && overview_on()) xor_overview_frame();
}

void draw_edge(model_state *m, int32_t e, int mode) {
    const editor_edge *r = model_edge(m, e);
    bool aux = r->flags & EDGE_AUX;
    bool selected = r->flags & EDGE_SELECTED;
    // The order of the tests matters: erasing wins over everything, and an auxiliary edge keeps
    // its own colour even when selected or highlighted.
    int line = mode == DRAW_ERASE                     ? slot(SLOT_DRAWING_BACKGROUND)
               : aux                                  ? slot(SLOT_MODEL_AUX)
               : (mode == DRAW_HIGHLIGHT || selected) ? slot(SLOT_MODEL_EDGE_SELECTED)
                                                      : slot(SLOT_MODEL_EDGE);
    // Breaking points get a colour of their own only on a normal, unselected edge that does not
    // border a shown mesh. Otherwise mark equals line, which also suppresses the auxiliary ends
    // below.
    bool plain_mark = mode == DRAW_NORMAL && !selected &&
                      !((m->display_options & SHOW_MESH) && edge_in_mesh(m, e));
    int mark = plain_mark ? slot(SLOT_MODEL_AUX) : line;
    pointer_hide_for_drawing();
    {
        window_selection selected_window(&drawing_window);
        // Clipping by box concerns the drawing window alone; the overview part below is drawn in
        // any case.
        if (boxes_meet(edge_box(m, e), view_box())) {
            // Stays -1 when no breaking points are to be shown; then, as after a failed
            // discretisation, the true line or arc is drawn.
            int32_t n = -1;
            if (m->display_options & (SHOW_BREAKING_POINTS | SHOW_MESH))
                n = discretise_edge(m, e, point_scratch());
            if (n >= 0) {
                draw_edge_polyline(m, e, n, line, mark);
            } else {
                gfx_set_colour(line);
                draw_edge_shape(m, e);
            }
        }
    }
    // A highlight is not shown in the overview, and auxiliary edges never appear there.
    if (!aux && mode != DRAW_HIGHLIGHT)
        in_overview([&] {
            gfx_set_colour(mode == DRAW_ERASE ? slot(SLOT_DRAWING_BACKGROUND)
                                              : slot(SLOT_MODEL_EDGE));
            draw_edge_shape(m, e);
        });
    r = model_edge(m, e);
    // The line has run over the markers at its ends, so they are drawn again. DRAW_NORMAL still
    // shows a selected vertex as selected, because draw_vertex looks at its flag. After erasing,
    // the ends are left to the caller.
    if (mode != DRAW_ERASE) {
        for (int side = 0; side < 2; side++) {
            int32_t v = r->half[side].vertex;
            if (v < 0) continue;
            if ((model_vertex(m, v)->flags & VERTEX_AUX) && mark == line) continue;
            draw_vertex(m, v, DRAW_NORMAL);
        }
    }
    pointer_show_after_drawing();
}

void draw_whole_edge(model_state *m, int32_t e, int mode) {
    // The pieces between true ends are drawn one by one: each piece's
    // breaking points are those of the whole edge's spacings at its ends.
    draw_edge(m, e, mode);
    for_edge_continuations(m, e, [&](int32_t k) { draw_edge(m, k, mode); });
}

void draw_spacing_circle(model_state *m, int32_t v, int mode) {
    const editor_vertex *r = model_vertex(m, v);
    if (!(r->spacing > 0.0f)) return;
    window_selection selected(&drawing_window);
    world_box view = view_box();
    // The test is on the centre: the circle of a vertex outside the view is left out even if it
    // would reach into it.
    if (r->x < view.x1 || r->x > view.x2 || r->y < view.y1 || r->y > view.y2) return;
    int colour = mode == DRAW_ERASE             ? slot(SLOT_DRAWING_BACKGROUND)
                 : (r->flags & VERTEX_SELECTED) ? slot(SLOT_MODEL_VERTEX_SELECTED)
                                                : slot(SLOT_MODEL_SPACING);
    pointer_hide_for_drawing();
    gfx_set_colour(colour);
    // Start and end are the same point, one spacing to the right of the vertex, which makes the
    // arc a full circle.
    draw_arc_world(r->x + r->spacing, r->y, r->x + r->spacing, r->y, r->x, r->y);
    pointer_show_after_drawing();
}

void draw_vertex(model_state *m, int32_t v, int mode) {
    const editor_vertex *r = model_vertex(m, v);
    bool aux = r->flags & VERTEX_AUX;
    pointer_hide_for_drawing();
    {
        window_selection selected(&drawing_window);
        if (aux) {
            bool entry_aux = !(r->flags & VERTEX_ISOLATED) && r->entry >= 0 &&
                             (model_edge(m, half_edge_of(r->entry))->flags & EDGE_AUX);
            // An auxiliary vertex shows as a pixel only while breaking points are displayed
            // without the mesh, and only if its entry edge is not auxiliary itself. An isolated
            // one or one without an entry counts as not auxiliary here.
            if ((m->display_options & SHOW_BREAKING_POINTS) && !(m->display_options & SHOW_MESH) &&
                !entry_aux) {
                gfx_set_colour(mode == DRAW_ERASE ? slot(SLOT_DRAWING_BACKGROUND)
                                                  : slot(SLOT_MODEL_AUX));
                int style = set_marker_style(MARKER_PIXEL);
                world_point_marker(r->x, r->y);
                set_marker_style(style);
            }
        } else {
            int colour = mode == DRAW_ERASE ? slot(SLOT_DRAWING_BACKGROUND)
                         : (mode == DRAW_HIGHLIGHT || (r->flags & VERTEX_SELECTED))
                             ? slot(SLOT_MODEL_VERTEX_SELECTED)
                             : slot(SLOT_MODEL_VERTEX);
            gfx_set_colour(colour);
            int style = set_marker_style(MARKER_PLUS);
            world_point_marker(r->x, r->y);
            set_marker_style(style);
        }
    }
    // Highlighting leaves the circle alone; erasing the vertex erases its circle too.
    if (mode != DRAW_HIGHLIGHT && (m->display_options & SHOW_SPACING) &&
        (r->flags & VERTEX_USER_SPACING))
        draw_spacing_circle(m, v, mode);
    if (!aux)
        in_overview([&] {
            gfx_set_colour(mode == DRAW_ERASE ? slot(SLOT_DRAWING_BACKGROUND)
                                              : slot(SLOT_MODEL_EDGE));
            int style = set_marker_style(MARKER_PLUS);
            world_point_marker(r->x, r->y);
            set_marker_style(style);
        });
    pointer_show_after_drawing();
}

void draw_block_mesh(model_state *m, int32_t k, bool loaded) {
    const editor_block *r = model_block(m, k);
    if (!r || r->mesh_edges == 0) return;
    window_selection selected(&drawing_window);
    // The piece's box from its contour's vertices, against the view.
    world_box box{1e300, 1e300, -1e300, -1e300};
    // The box starts inside out, so the first edge replaces all four limits. A record without a
    // contour to walk keeps it that way, meets no view and is not drawn.
    for_contour(m, k, [&](int32_t h) {
        world_box e = edge_box(m, half_edge_of(h));
        box = {std::min(box.x1, e.x1), std::min(box.y1, e.y1), std::max(box.x2, e.x2),
               std::max(box.y2, e.y2)};
    });
    if (!boxes_meet(box, view_box())) return;
    // An error raised inside reaches the second function, which empties the pools loaded here
    // before passing the error on. Without that the stored piece would stay behind in the shared
    // work pools.
    with_handler_frame(
        [&] {
            if (!loaded) {
                model_mesh_pools(m);
                // Mesh edges refer to boundary nodes by index, so these are collected before
                // anything is drawn. On failure the return leaves only this inner function, and
                // the contours at the end are still drawn.
                if (collect_block_boundary_nodes(m, k) < 0) {
                    model_empty_mesh_pools(m);
                    return;
                }
                r = model_block(m, k);
                mesh_store_get(m->mesh_nodes, r->node_pages);
                mesh_store_get(m->mesh_edges, r->edge_pages);
            }
            r = model_block(m, k);
            auto node_at = [&](int32_t n) -> const editor_mesh_node * {
                // Negative numbers are sorted out first, since their high bits could pass for the
                // boundary flag. The flag then chooses the pool and the rest is the index:
                // MESH_BOUNDARY_NODE | 5 is record 5 of the boundary nodes, plain 5 is record 5 of
                // the interior nodes.
                if (n < 0) return nullptr;
                if (n & MESH_BOUNDARY_NODE)
                    return static_cast<const editor_mesh_node *>(
                        pool_element_at(m->boundary_nodes, n & ~MESH_BOUNDARY_NODE));
                return static_cast<const editor_mesh_node *>(pool_element_at(m->mesh_nodes, n));
            };
            pointer_hide_for_drawing();
            gfx_set_colour(slot(SLOT_MODEL_AUX));
            for (int32_t i = 0; i < r->mesh_edges; i++) {
                const auto *me =
                    static_cast<const editor_mesh_edge *>(pool_element_at(m->mesh_edges, i));
                if (!me) continue;
                const editor_mesh_node *a = node_at(me->half[0].node);
                const editor_mesh_node *b = node_at(me->half[1].node);
                if (a && b) world_line_f(a->x, a->y, b->x, b->y);
            }
            pointer_show_after_drawing();
            if (!loaded) model_empty_mesh_pools(m);
        },
        [&](int code) {
            if (!loaded) model_empty_mesh_pools(m);
            raise_error_code(code);
        });
    // The contours come after the mesh, whose lines would otherwise cover them.
    draw_block_contours(m, k, false);
}

void draw_block_contours(model_state *m, int32_t b, bool whole) {
    for_chain(m, b, whole, [&](int32_t c) {
        const editor_block *r = model_block(m, c);
        // Here start names a vertex, as an isolated record has no edges. The return ends this
        // record only; the chain goes on.
        if (r->flags & BLOCK_ISOLATED) {
            draw_vertex(m, r->start, DRAW_NORMAL);
            return;
        }
        for_contour(m, c, [&](int32_t h) { draw_edge(m, half_edge_of(h), DRAW_NORMAL); });
    });
}

void fill_block_area(model_state *m, int32_t b, bool whole, int write_mode, int colour) {
    window_selection selected(&drawing_window);
    scanfill_state fill;
    scanfill_begin(&fill);
    const editor_block *k = model_block(m, b);
    int32_t first = k->owner >= 0 ? k->owner : b;
    // The outer block has no contour around it, so the left and right sides of the view close it.
    // On a row of a view from 0 to 10 where the model is crossed at 3 and 7, the fill covers 0 to
    // 3 and 7 to 10. Top and bottom sides would be parallel to the rows and add no crossing.
    if (first == m->outer_block) {
        world_box v = view_box();
        scanfill_add_world_edge(&fill, v.x1, v.y1, v.x1, v.y2);
        scanfill_add_world_edge(&fill, v.x2, v.y1, v.x2, v.y2);
    }
    for_chain(m, b, whole, [&](int32_t c) {
        for_contour(m, c, [&](int32_t h) { add_fill_half_edge(m, &fill, h); });
    });
    pool_clear(point_scratch());
    scanfill_draw(&fill, write_mode, colour, colour);
}

void draw_block_area(model_state *m, int32_t b, int mode) {
    const editor_block *k = model_block(m, b);
    int32_t owner = k->owner >= 0 ? k->owner : b;
    const editor_block *o = model_block(m, owner);
    bool meshed = false;
    // One meshed record in the chain is enough, because the fill below covers the whole chain at
    // once.
    for_chain(m, owner, true, [&](int32_t c) {
        if (model_block(m, c)->flags & BLOCK_MESHED) meshed = true;
    });
    // XOR keeps the mesh lines visible under the fill, and the pen swaps background and selection
    // colour. Each such call flips the area whatever the mode or the selected flag, so a caller
    // must make exactly one per change of the selection.
    if (meshed && mode != DRAW_ERASE) {
        fill_block_area(m, owner, true, GFX_XOR,
                        slot(SLOT_MODEL_BLOCK_SELECTED) ^ slot(SLOT_DRAWING_BACKGROUND));
        return;
    }
    bool lit = mode == DRAW_HIGHLIGHT || (mode != DRAW_ERASE && (o->flags & BLOCK_SELECTED));
    fill_block_area(m, owner, true, GFX_SET,
                    lit ? slot(SLOT_MODEL_BLOCK_SELECTED) : slot(SLOT_DRAWING_BACKGROUND));
}

void draw_block(model_state *m, int32_t b, int mode) {
    draw_block_area(m, b, mode);
    // The solid fill covers the lines at its border, so the contours are drawn after it.
    if (mode != DRAW_ERASE) draw_block_contours(m, b, true);
}

void redraw_model(model_state *m) {
    pointer_hide_for_drawing();
    {
        window_selection selected(&drawing_window);
        clear_current_window();
    }
    if (overview_on()) {
        window_selection selected(&overview_window);
        clear_current_window();
        // Clearing the window has wiped the frame, so the flag is reset without an XOR and the end
        // of the redraw draws it afresh.
        frame_drawn = false;
    } else if (frame_drawn) {
        toggle_overview_frame();
    }
    // draw_edge also draws the ends of these edges, so the vertex pass at the end has only the
    // remaining vertices to add.
    for (int32_t e = model_first_edge(m); e >= 0; e = model_next_edge(m, e))
        if (!(model_edge(m, e)->flags & EDGE_AUX)) draw_edge(m, e, DRAW_NORMAL);
    if (m->display_options & SHOW_MESH) {
        bool stop = false;
        for (int32_t b = model_first_block(m); b >= 0 && !stop; b = model_next_block(m, b)) {
            const editor_block *k = model_block(m, b);
            // Records with an owner are reached through the chain of their block proper and would
            // otherwise be drawn twice.
            if (k->owner >= 0 || b == m->outer_block) continue;
            bool any = false;
            for_chain(m, b, true, [&](int32_t c) {
                if (stop || !(model_block(m, c)->flags & BLOCK_MESHED)) return;
                any = true;
                // Asked before each meshed piece, so Esc stops between pieces. The selected
                // blocks, vertices and frame are still drawn afterwards.
                if (user_break_requested()) {
                    stop = true;
                    return;
                }
                draw_block_mesh(m, c, false);
            });
            if (any && !stop) draw_block_contours(m, b, true);
        }
    }
    // Must follow the mesh pass: a meshed block is lit by XOR over its finished mesh, and once per
    // redraw, since a second pass would put the light out again.
    for (int32_t b = model_first_block(m); b >= 0; b = model_next_block(m, b))
        if ((model_block(m, b)->flags & BLOCK_SELECTED) && model_block(m, b)->owner < 0 &&
            b != m->outer_block)
            draw_block(m, b, DRAW_HIGHLIGHT);
    for (int32_t v = model_first_vertex(m); v >= 0; v = model_next_vertex(m, v)) {
        const editor_vertex *r = model_vertex(m, v);
        bool isolated = r->flags & VERTEX_ISOLATED;
        bool entry_aux =
            !isolated && r->entry >= 0 && (model_edge(m, half_edge_of(r->entry))->flags & EDGE_AUX);
        // These vertices were not reached through a drawn edge: isolated ones, and true vertices
        // whose entry edge is auxiliary. The latter are left out while the mesh is shown.
        if (isolated ||
            (!(m->display_options & SHOW_MESH) && !(r->flags & VERTEX_AUX) && entry_aux))
            draw_vertex(m, v, DRAW_NORMAL);
        else if ((m->display_options & SHOW_SPACING) && (r->flags & VERTEX_USER_SPACING))
            draw_spacing_circle(m, v, DRAW_NORMAL);
    }
    // The frame goes on last, over the finished overview; with the overview off the call does
    // nothing.
    if (!frame_drawn) toggle_overview_frame();
    pointer_show_after_drawing();
}
