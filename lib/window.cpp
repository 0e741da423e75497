/*
 * Keeps a tree of rectangular windows, paints them and their frames, and maps world coordinates to
 * pixels for windows that show a plot. Records are linked through first_child and next_sibling and
 * hold absolute screen coordinates, so init_window adds the parent's origin once and nothing needs
 * to walk up the tree to draw. The selected window supplies the clip, the origin of the win_
 * functions and the background colours. Showing can save the screen beneath through hooks, and
 * hiding repaints the area and hands the saved screen back. Dialogs are windows on a common
 * desktop, with a count that drives their placement and decides which one looks active.
 */
#include "lib/window.h"

#include <cmath>
#include <vector>

#include "lib/input.h"
#include "lib/screen_config.h"
#include "platform/video.h"

window_record root_window;
window_record status_window;
window_record main_area_window;
window_record drawing_window;
window_record overview_window;

// Indexed by style & STYLE_SECOND_VIEW. Windows with the same index share one transform, so
// setting up one of them replaces the pixel rectangle of the other.
view_transform view_transforms[2];
static view_transform *window_view = &view_transforms[0];

// fill_rect_two_colour picks a row by the high four bits of the second colour, modulo 6, so the
// number of rows and that modulus belong together.
const uint8_t window_fill_patterns[6][8] = {
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},
    {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

// Null until the first select_window with a window; the origin is then 0, 0 and the background
// comes from root_window.
static window_record *window_current = nullptr;
static window_record *window_desktop = &root_window;
static int window_dialogs = 0;   // dialogs made by open_dialog_window and not destroyed

// Stand in while no hooks are set, so callers need no null test. The handle 0 means that nothing
// was saved, which window_drop_children relies on.
static uint32_t window_save_nothing(int, int, int, int) { return 0; }
static void window_restore_nothing(uint32_t) {}
static save_under_fn window_save = window_save_nothing;
static restore_under_fn window_restore = window_restore_nothing;

static void window_paint(window_record *w);
static window_redraw_fn window_control_redraw = window_paint;

view_transform *current_view() { return window_view; }

void set_save_under_hooks(save_under_fn save, restore_under_fn restore) {
    window_save = save ? save : window_save_nothing;
    window_restore = restore ? restore : window_restore_nothing;
}

void set_control_redraw_hook(window_redraw_fn redraw) {
    window_control_redraw = redraw ? redraw : window_paint;
}

window_record *current_window() { return window_current; }

// Line drawing of frames and outlines: solid lines in set mode whatever the
// caller left, restored after.
struct window_plain_lines {
    window_plain_lines() : mode(gfx_write_mode()), style(gfx_line_style()) {
        gfx_set_write_mode(GFX_SET);
        gfx_set_line_style(GFX_SOLID_LINE);
    }
    ~window_plain_lines() {
        gfx_set_write_mode(mode);
        gfx_set_line_style(style);
    }
    int mode;
    uint16_t style;
};

// The 3D bit is tested first because an inactive dialog carries both bits and still has its full
// thick frame.
static int window_frame_width(const window_record *w) {
    if (w->style & STYLE_3D_FRAME) return screen_params.frame_thickness;
    if (w->style & STYLE_THIN_FRAME) return 1;
    return 0;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Turns a position relative to the parent into screen coordinates, cuts it to the parent and links
// the record. The window is cut, not shifted: in a parent spanning 100 to 199, x = 20 with width
// 100 gives 120 to 199. One lying wholly to the right gets x1 = 200 and x2 = 199, an empty window.
// The record must not be linked under a parent already, since its next_sibling is overwritten and
// the old list would break.
void init_window(window_record *w, int type, unsigned style, window_record *parent, int x, int y,
                 int width, int height) {
    int x1 = x, y1 = y, x2 = x + width - 1, y2 = y + height - 1;
    if (parent) {
        x1 += parent->x1;
        x2 += parent->x1;
        y1 += parent->y1;
        y2 += parent->y1;
        x1 = clamp_int(x1, parent->x1, parent->x2 + 1);
        y1 = clamp_int(y1, parent->y1, parent->y2 + 1);
        if (x2 > parent->x2) x2 = parent->x2;
        if (y2 > parent->y2) y2 = parent->y2;
    }
    w->x1 = static_cast<int16_t>(x1);
    w->y1 = static_cast<int16_t>(y1);
    w->x2 = static_cast<int16_t>(x2);
    w->y2 = static_cast<int16_t>(y2);
    w->type = static_cast<int16_t>(type);
    // The shown bit is held back because show_window sets it itself and saves the screen beneath
    // only while it is clear.
    w->style = static_cast<uint16_t>(style & ~STYLE_SHOWN);
    w->colour = w->second_colour = colour_slots[SLOT_WINDOW];
    w->parent = parent;
    w->first_child = nullptr;
    w->next_sibling = nullptr;
    w->save_handle = 0;
    w->dialog = false;
    if (parent) {
        // Plain windows go to the front of the list and other types to the end. Since
        // window_at_point takes the first hit, a newer plain window wins over an older one where
        // they overlap.
        if (type == WINDOW_PLAIN) {
            w->next_sibling = parent->first_child;
            parent->first_child = w;
        } else {
            window_record **link = &parent->first_child;
            while (*link) link = &(*link)->next_sibling;
            *link = w;
        }
    }
    // Only the pixel rectangle is set here. Scale and offset keep their old values until
    // update_view_transform runs.
    if (style & STYLE_WORLD_VIEW) {
        view_transform &v = view_transforms[style & STYLE_SECOND_VIEW];
        v.px1 = w->x1;
        v.py1 = w->y1;
        v.px2 = w->x2;
        v.py2 = w->y2;
    }
    if (style & STYLE_SHOWN) show_window(w);
}

// Clip and pointer area are set together, so that the pointer code knows which part of the screen
// is being drawn on.
void set_clip_rect(int x1, int y1, int x2, int y2) {
    gfx_set_clip(x1, y1, x2, y2);
    pointer_exclude_area(x1, y1, x2, y2);
}

void clip_to_window_rect(const window_record *w) {
    if (!w) w = &root_window;
    set_clip_rect(w->x1, w->y1, w->x2, w->y2);
}

window_record *select_window(window_record *w) {
    window_record *previous = window_current;
    // Null widens the clip to the whole screen but leaves the current window, and with it the
    // origin and colours, as they were.
    if (!w) {
        set_clip_rect(0, 0, video_width() - 1, video_height() - 1);
        return previous;
    }
    window_current = w;
    if (w->style & STYLE_WORLD_VIEW) {
        window_view = &view_transforms[w->style & STYLE_SECOND_VIEW];
        // Uses the view's pixel rectangle, which can be smaller than the window when margins leave
        // room around the plot.
        set_clip_rect(window_view->px1, window_view->py1, window_view->px2, window_view->py2);
    } else {
        set_clip_rect(w->x1, w->y1, w->x2, w->y2);
    }
    return previous;
}

int set_draw_colour(int colour) {
    int previous = gfx_colour();
    gfx_set_colour(colour);
    return previous;
}

// Lays a solid coat of the first colour, then a patterned one in the second colour. The second
// value packs two things: 17h means pattern 1 in colour 7. When the low bytes of both values are
// equal the second coat is skipped. Colour and fill mask are restored, so text drawing can call
// this between glyphs.
void fill_rect_two_colour(int x1, int y1, int x2, int y2, int colour, int second) {
    int previous = gfx_colour();
    uint8_t mask[8];
    gfx_get_fill_mask(mask);
    gfx_set_solid_fill();
    gfx_set_colour(colour);
    gfx_fill_rect(x1, y1, x2, y2);
    if ((second & 0xFF) != (colour & 0xFF)) {
        gfx_set_fill_mask(window_fill_patterns[((second >> 4) & 0x0F) % 6]);
        gfx_set_colour(second & 0x0F);
        gfx_fill_rect(x1, y1, x2, y2);
    }
    gfx_set_fill_mask(mask);
    gfx_set_colour(previous);
}

// Offsets that turn window coordinates into screen coordinates; the functions beginning with win_
// add them, the others expect screen coordinates.
static int window_dx() { return window_current ? window_current->x1 : 0; }
static int window_dy() { return window_current ? window_current->y1 : 0; }

void win_fill_rect_two_colour(int x1, int y1, int x2, int y2, int colour, int second) {
    fill_rect_two_colour(x1 + window_dx(), y1 + window_dy(), x2 + window_dx(), y2 + window_dy(),
                         colour, second);
}

// Takes screen coordinates; the current window contributes only its two colours.
void fill_rect_background(int x1, int y1, int x2, int y2) {
    const window_record *w = window_current ? window_current : &root_window;
    fill_rect_two_colour(x1, y1, x2, y2, w->colour, w->second_colour);
}

void win_fill_rect_background(int x1, int y1, int x2, int y2) {
    fill_rect_background(x1 + window_dx(), y1 + window_dy(), x2 + window_dx(), y2 + window_dy());
}

void clear_current_window() {
    const window_record *w = window_current ? window_current : &root_window;
    fill_rect_two_colour(w->x1, w->y1, w->x2, w->y2, w->colour, w->second_colour);
}

void win_moveto(int x, int y) { gfx_moveto(x + window_dx(), y + window_dy()); }
void win_lineto(int x, int y) { gfx_lineto(x + window_dx(), y + window_dy()); }

void win_fill_rect(int x1, int y1, int x2, int y2) {
    gfx_fill_rect(x1 + window_dx(), y1 + window_dy(), x2 + window_dx(), y2 + window_dy());
}

void win_draw_rect(int x1, int y1, int x2, int y2) {
    gfx_rect_outline(x1 + window_dx(), y1 + window_dy(), x2 + window_dx(), y2 + window_dy());
}

// Draws in the current colour and changes only the line style, to one with every second pixel set.
void draw_focus_box(int x1, int y1, int x2, int y2) {
    uint16_t style = gfx_line_style();
    gfx_set_line_style(0x5555);
    win_draw_rect(x1, y1, x2, y2);
    gfx_set_line_style(style);
}

// Leaves a margin of one cell on the left and half a cell at the top, and puts the pen on the
// bottom row of the cell. With cells of 8 by 16, column 0 and row 0 give x = 8 and y = 8 + 16 - 1
// = 23 within the window.
void moveto_text_cell(int c, int r) {
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    gfx_moveto(window_dx() + cw * (c + 1), window_dy() + ch / 2 + ch * (r + 1) - 1);
}

// One ring of a frame at distance d outside the window: the left and top edges
// in one colour, then the right and bottom edges in another.
static void window_ring(const window_record *w, int d, int left_top, int right_bottom) {
    int x1 = w->x1 - d, y1 = w->y1 - d, x2 = w->x2 + d, y2 = w->y2 + d;
    gfx_set_colour(left_top);
    gfx_line(x1, y2, x1, y1);
    gfx_line(x1, y1, x2, y1);
    // The second colour is drawn last and so takes the two corners that both halves share, top
    // right and bottom left.
    gfx_set_colour(right_bottom);
    gfx_line(x2, y1, x2, y2);
    gfx_line(x2, y2, x1, y2);
}

// Draws rings outwards from the window's edge, so the clip in force has to reach beyond the window
// itself. With a thickness of 4, rings 2 and 3 are the face, ring 4 is light at the top left and
// dark at the bottom right, and ring 1 has the two swapped.
void draw_3d_frame(window_record *w) {
    window_plain_lines plain;
    int previous = gfx_colour();
    int t = screen_params.frame_thickness;
    int face, light, dark;
    // On a dialog the thin-frame bit does not mean a thin frame but marks it inactive: the edges
    // are then drawn in the text colour without light and shade.
    if (w->style & STYLE_THIN_FRAME) {   // inactive
        face = w->colour == colour_slots[SLOT_WINDOW] ? w->colour : colour_slots[SLOT_ROOT_SECOND];
        light = dark = colour_slots[SLOT_TEXT];
    } else {
        face = colour_slots[SLOT_FRAME_FACE];
        light = colour_slots[SLOT_FRAME_LIGHT];
        dark = colour_slots[SLOT_FRAME_DARK];
    }
    for (int d = 2; d < t; d++) window_ring(w, d, face, face);
    window_ring(w, t, light, dark);
    window_ring(w, 1, dark, light);
    gfx_set_colour(previous);
}

// Fills a window with its colours and draws its frame, under the clip in force.
static void window_paint(window_record *w) {
    fill_rect_two_colour(w->x1, w->y1, w->x2, w->y2, w->colour, w->second_colour);
    if (w->style & STYLE_3D_FRAME) {
        draw_3d_frame(w);
    } else if (w->style & STYLE_THIN_FRAME) {
        window_plain_lines plain;
        int previous = gfx_colour();
        gfx_set_colour(colour_slots[SLOT_TEXT]);
        gfx_rect_outline(w->x1 - 1, w->y1 - 1, w->x2 + 1, w->y2 + 1);
        gfx_set_colour(previous);
    }
}

void show_window(window_record *w) {
    int f = window_frame_width(w);
    // The save must come before painting, and only when the window is not yet on the screen;
    // otherwise the window's own picture would be stored as what lies beneath it.
    if ((w->style & STYLE_SAVE_UNDER) && !(w->style & STYLE_SHOWN))
        w->save_handle = window_save(w->x1 - f, w->y1 - f, w->x2 + f, w->y2 + f);
    // Painted under the parent's clip, because the frame lies outside the window's own rectangle.
    window_selection parent_clip(w->parent);
    window_paint(w);
    w->style |= STYLE_SHOWN;
}

// The rectangle a shown window covers on the screen, its frame included.
static gfx_rect window_covered(const window_record *w) {
    int f = window_frame_width(w);
    gfx_rect r{w->x1 - f, w->y1 - f, w->x2 + f, w->y2 + f};
    if (w->style & STYLE_SCROLL_BAR) r.x2 += screen_params.scroll_bar_width + 1;
    return r;
}

// Repaints the covered rectangle from the back to the front: first the parent, then for a
// save-under window its shown siblings, and last the saved screen on top. Without a save hook the
// repainted parent and siblings are what remains. A window without a parent only loses its shown
// bit; nothing is repainted.
void hide_window(window_record *w) {
    gfx_rect r = window_covered(w);
    window_record *previous = window_current;
    // Cleared so that a later show_window saves the screen beneath afresh.
    w->style &= ~STYLE_SHOWN;
    if (window_record *parent = w->parent) {
        // Limits the repainting to the uncovered part; the parent and the siblings are painted in
        // full otherwise.
        set_clip_rect(r.x1, r.y1, r.x2, r.y2);
        window_paint(parent);
        if (w->style & STYLE_SAVE_UNDER) {
            // Oldest first (the list has the newest plain window first), so that
            // the siblings stack as they were shown.
            std::vector<window_record *> shown;
            for (window_record *c = parent->first_child; c; c = c->next_sibling)
                if (c != w && (c->style & STYLE_SHOWN)) shown.push_back(c);
            for (auto c = shown.rbegin(); c != shown.rend(); ++c) window_paint(*c);
            window_restore(w->save_handle);
            w->save_handle = 0;
        }
    }
    // The clip was narrowed above, so selecting again puts it back.
    if (previous) select_window(previous);
    else select_window(nullptr);
}

// Before a window goes, its children go unseen (the window's own hide covers
// them); a saved screen under one of them is put back and its store freed.
static void window_drop_children(window_record *w) {
    for (window_record *c = w->first_child; c;) {
        // Read before the links of c are cleared below.
        window_record *next = c->next_sibling;
        // Depth first, so saved screens are put back from the innermost windows outwards.
        window_drop_children(c);
        c->style &= ~STYLE_SHOWN;
        if (c->save_handle) {
            window_restore(c->save_handle);
            c->save_handle = 0;
        }
        c->first_child = nullptr;
        c->next_sibling = nullptr;
        c->parent = nullptr;
        c = next;
    }
    w->first_child = nullptr;
}

static bool window_is_inactive_dialog(const window_record *w) {
    const unsigned bits = STYLE_3D_FRAME | STYLE_SHOWN | STYLE_THIN_FRAME;
    return w->dialog && (w->style & bits) == bits;
}

static void window_reactivate(window_record *dialog) {
    // The bit has to go before the frame is drawn, since draw_3d_frame chooses its colours by it.
    dialog->style &= ~STYLE_THIN_FRAME;
    window_selection parent_clip(dialog->parent);
    draw_3d_frame(dialog);
}

static bool window_contains(const window_record *ancestor, const window_record *w) {
    // Starts at w itself, so a window counts as containing itself.
    for (; w; w = w->parent)
        if (w == ancestor) return true;
    return false;
}

// The order matters: the selection leaves the subtree first, then the children are dropped, then
// the window is hidden while its parent link is still there to repaint through, and only then is
// it unlinked. The record itself is not freed and stays the caller's.
void destroy_window(window_record *w) {
    if (window_contains(w, window_current)) select_window(w->parent);
    window_drop_children(w);
    if (w->style & STYLE_SHOWN) hide_window(w);
    window_record *parent = w->parent;
    if (parent) {
        for (window_record **link = &parent->first_child; *link; link = &(*link)->next_sibling) {
            if (*link == w) {
                *link = w->next_sibling;
                break;
            }
        }
    }
    // Only dialogs directly on the present desktop are counted down.
    if (w->dialog && parent == window_desktop && window_dialogs > 0) {
        window_dialogs--;
        // The list has the newest dialog first, so while others stay open the first inactive one
        // found is the one to wake. Once the count reaches 0, all that are still marked inactive
        // are woken.
        for (window_record *c = parent->first_child; c; c = c->next_sibling) {
            if (!window_is_inactive_dialog(c)) continue;
            window_reactivate(c);
            if (window_dialogs > 0) break;   // only the newest while others stay open
        }
    }
    // Cleared so that another call for this record cannot lower the dialog count again.
    w->dialog = false;
    w->parent = nullptr;
    w->next_sibling = nullptr;
}

// Unlike init_window this takes screen coordinates and inclusive right and bottom edges. Only the
// window's own rectangle changes; its children and any view transform keep theirs.
void move_window(window_record *w, int x1, int y1, int x2, int y2) {
    if (window_record *p = w->parent) {
        x1 = clamp_int(x1, p->x1, p->x2 + 1);
        y1 = clamp_int(y1, p->y1, p->y2 + 1);
        if (x2 > p->x2) x2 = p->x2;
        if (y2 > p->y2) y2 = p->y2;
    }
    bool shown = w->style & STYLE_SHOWN;
    // A window that merely grows to the right or downwards still covers its old area, so nothing
    // is uncovered and hiding it first would be needless repainting.
    bool moves_or_shrinks = x1 != w->x1 || y1 != w->y1 || x2 < w->x2 || y2 < w->y2;
    window_record *previous = window_current;
    if (shown && moves_or_shrinks) hide_window(w);
    w->x1 = static_cast<int16_t>(x1);
    w->y1 = static_cast<int16_t>(y1);
    w->x2 = static_cast<int16_t>(x2);
    w->y2 = static_cast<int16_t>(y2);
    if (shown) show_window(w);
    // Also renews the clip when the moved window is itself the selected one.
    if (previous) select_window(previous);
}

// Hidden, disabled and no-hit windows never match, and neither does null. The frame is not part of
// the hit area, but the scroll bar is, by the same width that window_covered adds.
int point_in_window(int x, int y, const window_record *w) {
    if (!w || !(w->style & STYLE_SHOWN) || (w->style & (STYLE_NO_HIT | STYLE_DISABLED))) return 0;
    int x2 = w->x2;
    if (w->style & STYLE_SCROLL_BAR) x2 += screen_params.scroll_bar_width + 1;
    return x >= w->x1 && x <= x2 && y >= w->y1 && y <= w->y2;
}

// Goes down level by level and returns the deepest window hit. A disabled child is passed over, so
// the point goes to a sibling beneath it or to the parent.
window_record *window_at_point(int x, int y, window_record *w) {
    if (!point_in_window(x, y, w)) return nullptr;
    for (;;) {
        window_record *hit = nullptr;
        for (window_record *c = w->first_child; c && !hit; c = c->next_sibling)
            if (point_in_window(x, y, c)) hit = c;
        if (!hit) return w;
        w = hit;
    }
}

// destroy_window compares a dialog's parent with this desktop, so dialogs opened on the old one
// are no longer counted down after a change.
void set_dialog_desktop(window_record *w) { window_desktop = w ? w : &root_window; }
window_record *dialog_desktop() { return window_desktop; }
int open_dialog_count() { return window_dialogs; }

// Control style bits the dialog look depends on (see the dialog module).
static const uint16_t CONTROL_FOCUSED = 0x0100;
static const uint16_t CONTROL_FOCUS_DRAWN = 0x0080;
static const uint16_t BUTTON_NOT_DEFAULT = 0x0040;

// Places the dialog, makes the active one inactive, then shows and selects the new one. Returns
// the window selected before, so that the caller can select it again later.
window_record *open_dialog_window(window_record *w, int width, int height, int alert) {
    static const int cascade[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    // An alert is centred whatever is open; other dialogs cycle through five places, so the sixth
    // is centred again.
    int k = alert ? 0 : window_dialogs % 5;
    window_record *desk = window_desktop;
    int t = screen_params.frame_thickness;
    // Half the space left beside the framed dialog. On a desktop 640 wide, with thickness 4 and
    // width 300, it is 166, so the centred x is 170. A cascade step moves two thirds of that
    // margin, here 110, to 280 or 60, and the dialog stays on the desktop.
    int mx = (desk->x2 - desk->x1 + 1 - 2 * t - width) / 2;
    int my = (desk->y2 - desk->y1 + 1 - 2 * t - height) / 2;
    int x = t + mx + (2 * mx * cascade[k][0]) / 3;
    int y = t + my + (2 * my * cascade[k][1]) / 3;
    for (window_record *d = desk->first_child; d; d = d->next_sibling) {
        const unsigned active = STYLE_3D_FRAME | STYLE_SHOWN;
        // Skips what is not a dialog, is hidden or is already inactive.
        if (!d->dialog || (d->style & (active | STYLE_THIN_FRAME)) != active) continue;
        d->style |= STYLE_THIN_FRAME;
        {
            window_selection clip(desk);
            draw_3d_frame(d);
        }
        for (window_record *c = d->first_child; c; c = c->next_sibling) {
            if (!(c->style & STYLE_SHOWN) || !(c->style & CONTROL_FOCUSED)) continue;
            // The focus leaves the old dialog along with its active look; each control changed is
            // redrawn at once through the hook. A push button is also marked as not the default.
            c->style &= ~(CONTROL_FOCUSED | CONTROL_FOCUS_DRAWN);
            if (c->type == WINDOW_PUSH_BUTTON) c->style |= BUTTON_NOT_DEFAULT;
            window_selection clip(d);
            window_control_redraw(c);
        }
    }
    // Created without the shown bit, so that the second colour and the dialog flag are in place
    // before the first painting.
    init_window(w, WINDOW_PLAIN, STYLE_3D_FRAME | STYLE_SAVE_UNDER, desk, x, y, width, height);
    w->second_colour = colour_slots[alert ? SLOT_ALERT_SECOND : SLOT_DIALOG_SECOND];
    w->dialog = true;
    show_window(w);
    window_dialogs++;
    return select_window(w);
}

// Keeps a world rectangle usable: a side of zero length is widened about its
// centre by a millionth of its magnitude (or 1e-6 at 0).
static void view_widen(double &lo, double &hi) {
    // Only equal ends are touched. Reversed ends are kept and give a mirrored axis.
    if (hi != lo) return;
    double half = std::fabs(lo) * 1e-6;
    if (half == 0) half = 1e-6;
    lo -= half;
    hi += half;
}

static void view_set_world(view_transform *v, double x1, double y1, double x2, double y2) {
    // Widened while still double. A millionth of the magnitude is several times the precision of a
    // float, so the ends stay apart after the conversion.
    view_widen(x1, x2);
    view_widen(y1, y2);
    v->wx1 = static_cast<float>(x1);
    v->wy1 = static_cast<float>(y1);
    v->wx2 = static_cast<float>(x2);
    v->wy2 = static_cast<float>(y2);
    v->x_exponent = v->y_exponent = 0;
}

// The limit of 3e38 lies below the largest float, about 3.4e38, so the values stay finite when
// stored, even after view_widen.
static bool view_finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::fabs(a) < 3e38 && std::fabs(b) < 3e38 && std::fabs(c) < 3e38 &&
           std::fabs(d) < 3e38;
}

// Gives the current window its world rectangle and keeps a margin free on each side, for a window
// from 100 to 299 with left 40 and right 10 the pixels 140 to 289. Does nothing when no world-view
// window is selected or a value is out of range. The clip follows the inner rectangle, so the
// margins cannot be drawn on until another clip is set.
void set_view_world_rect_margins(double x1, double y1, double x2, double y2, int left, int bottom,
                                 int right, int top) {
    window_record *w = window_current;
    if (!w || !(w->style & STYLE_WORLD_VIEW) || !view_finite(x1, y1, x2, y2)) return;
    view_transform *v = &view_transforms[w->style & STYLE_SECOND_VIEW];
    window_view = v;
    view_set_world(v, x1, y1, x2, y2);
    v->px1 = static_cast<int16_t>(w->x1 + left);
    v->py1 = static_cast<int16_t>(w->y1 + top);
    v->px2 = static_cast<int16_t>(w->x2 - right);
    v->py2 = static_cast<int16_t>(w->y2 - bottom);
    set_clip_rect(v->px1, v->py1, v->px2, v->py2);
    update_view_transform();
}

void set_view_world_rect(double x1, double y1, double x2, double y2) {
    set_view_world_rect_margins(x1, y1, x2, y2, 0, 0, 0, 0);
}

void update_view_transform() {
    view_transform *v = window_view;
    // Subtracted in double, since ends of -3e38 and 3e38 are too far apart for a float. The
    // difference can still be 0: view_widen compares doubles, and two distinct ones can round to
    // the same float.
    double dx = static_cast<double>(v->wx2) - v->wx1;
    double dy = static_cast<double>(v->wy2) - v->wy1;
    // A degenerate world side maps every point to the middle of the pixel side.
    if (dx != 0 && std::isfinite(dx)) {
        v->x_scale = (v->px2 - v->px1) / dx;
        // The 0.5 makes the later floor round to the nearest pixel. Pixels 0 to 639 for world 0 to
        // 10 give scale 63.9 and offset 0.5, so 10 maps to 639.5 and lands on 639.
        v->x_offset = 0.5 + v->px1 - v->wx1 * v->x_scale;
    } else {
        v->x_scale = 0;
        v->x_offset = 0.5 + (v->px1 + v->px2) / 2.0;
    }
    if (dy != 0 && std::isfinite(dy)) {
        // Pixel rows grow downwards and world values upwards, hence the negative scale: the upper
        // world edge wy2 falls on the top row py1 and wy1 on the bottom row py2.
        v->y_scale = (v->py1 - v->py2) / dy;
        v->y_offset = 0.5 + v->py1 - v->wy2 * v->y_scale;
    } else {
        v->y_scale = 0;
        v->y_offset = 0.5 + (v->py1 + v->py2) / 2.0;
    }
}

static int32_t view_saturate(double p) {
    const double limit = 1073741824.0;   // 2^30: far outside any screen, far from overflow
    // Every comparison with a NaN is false, so it would slip past the limits below, and converting
    // it to an integer is undefined.
    if (std::isnan(p)) return static_cast<int32_t>(-limit);
    // Floor rather than a plain cast, which would round -0.5 up to 0 and make the pixel at 0 too
    // wide.
    p = std::floor(p);
    if (p > limit) return static_cast<int32_t>(limit);
    if (p < -limit) return static_cast<int32_t>(-limit);
    return static_cast<int32_t>(p);
}

// Works from the transform passed in, not from the current view, and relies on
// update_view_transform having run since its rectangles last changed.
gfx_point view_world_to_pixel(const view_transform *v, double x, double y) {
    return gfx_point{view_saturate(x * v->x_scale + v->x_offset),
                     view_saturate(y * v->y_scale + v->y_offset)};
}

// Saved screens are not handed back to the restore hook; their handles are simply forgotten along
// with the records.
void window_forget_for_test() {
    for (window_record *w : {&root_window, &status_window, &main_area_window, &drawing_window,
                             &overview_window})
        *w = window_record{};
    for (auto &v : view_transforms) v = view_transform{};
    window_view = &view_transforms[0];
    window_current = nullptr;
    window_desktop = &root_window;
    window_dialogs = 0;
    window_save = window_save_nothing;
    window_restore = window_restore_nothing;
    window_control_redraw = window_paint;
}
