/*
 * Creates, draws and runs the controls of a dialog, each a window record with label data, whose
 * style bits carry its state. Creation leaves STYLE_SHOWN clear until the control is drawn, since
 * a clear bit marks a first showing, when some parts are painted that later redraws leave alone.
 * An event goes from a key loop to activate_control, which changes style bits and names the
 * control that has the result, but paints nothing except a pressed button. The rest is painted by
 * comparison: save_control_states records the styles beforehand, and restore_control_states,
 * called with the same current window, redraws what differs.
 */
#include "lib/dialog.h"

#include <cassert>

#include "lib/edit_field.h"
#include "lib/input.h"
#include "lib/list_box.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "platform/gfx.h"
#include "platform/machine.h"
#include "platform/timer.h"

static int dialog_cw() { return screen_params.cell_width; }
static int dialog_ch() { return screen_params.cell_height; }

// The setters return the previous value, which is kept for the destructor. Nested scopes must
// therefore end in reverse order, as block scope gives, or an outer setting is lost.
control_text_scope::control_text_scope(int colour) {
    get_text_align(&saved_h, &saved_v);
    set_text_align(0, 0);
    saved_background = set_text_background(TEXT_BACKGROUND_NONE);
    saved_markup = set_markup_mode(MARKUP_FULL);
    saved_colour = set_draw_colour(colour);
}

control_text_scope::~control_text_scope() {
    set_text_align(saved_h, saved_v);
    set_text_background(saved_background);
    set_markup_mode(saved_markup);
    set_draw_colour(saved_colour);
}

// Solid lines in set mode for the scope, whatever the caller left.
struct dialog_plain_lines {
    // The initialisers read the current mode and style before the body changes them, so the
    // destructor can put both back on any way out of the block.
    dialog_plain_lines() : mode(gfx_write_mode()), style(gfx_line_style()) {
        gfx_set_write_mode(GFX_SET);
        gfx_set_line_style(GFX_SOLID_LINE);
    }
    ~dialog_plain_lines() {
        gfx_set_write_mode(mode);
        gfx_set_line_style(style);
    }
    int mode;
    uint16_t style;
};

// The window module redraws the focused controls of a dialog that goes
// inactive through this hook.
static void dialog_redraw_window(window_record *w) { redraw_control(as_control(w)); }

// Each way of creating a control passes through here, so the hook is in place before the first
// control can need it. Further calls store the same pointer again.
static void dialog_install_hooks() { set_control_redraw_hook(dialog_redraw_window); }

// Fills the control part of a record (the window part is init_window's).
static void dialog_clear_control_fields(control_record *c, const char *label) {
    // Only the pointer is kept, so the label text must live as long as the control does.
    c->label = label;
    c->label_x = c->label_y = -1;
    c->group = 0;
    c->saved_cursor = -1;
    c->saved_first = 0;
}

static int dialog_label_length(const control_record *c) { return markup_text_length(c->label); }

static bool dialog_disabled(const control_record *c) { return c->window.style & STYLE_DISABLED; }

// ---------------------------------------------------------------------------
// Push buttons

void create_push_button(control_record *b, unsigned style, int x, int y, int width, int height,
                        const char *label) {
    dialog_install_hooks();
    int cw = dialog_cw();
    // A width of -1 asks for one fitted to the label: at least six characters, plus one cell of
    // margin on each side. With 8-pixel cells a 4-character label gives 8 * (6 + 2) = 64 pixels, a
    // 10-character one 96.
    if (width == -1) {
        int n = markup_text_length(label);
        width = cw * ((n > 6 ? n : 6) + 2);
    }
    if (height == -1) height = screen_params.button_height;
    // STYLE_SHOWN is held back here whatever the caller passed, because draw_push_button paints
    // the outer frame only when it finds the bit clear.
    init_window(&b->window, WINDOW_PUSH_BUTTON, (style | STYLE_THIN_FRAME) & ~STYLE_SHOWN,
                current_window(), x, y, width, height);
    dialog_clear_control_fields(b, label);
    b->text = nullptr;
    b->max_chars = 0;
    b->window.colour = b->window.second_colour = colour_slots[SLOT_BUTTON_FACE];
    if (style & STYLE_SHOWN) draw_push_button(b);
}

void draw_push_button(control_record *b) {
    window_record *w = &b->window;
    dialog_plain_lines plain;
    w->style &= ~CONTROL_REDRAW;
    int text = colour_slots[SLOT_TEXT];
    // The frame lies one pixel outside the button's own rectangle, so it is drawn with the parent
    // selected. It doesn't depend on focus or pressing and is needed only once.
    if (!(w->style & STYLE_SHOWN)) {
        window_selection parent(w->parent);
        w->style |= STYLE_SHOWN;
        int previous = set_draw_colour(text);
        gfx_rect_outline(w->x1 - 1, w->y1 - 1, w->x2 + 1, w->y2 + 1);
        set_draw_colour(previous);
    }
    window_selection self(w);
    bool is_default = w->style & CONTROL_DEFAULT;
    bool pressed = w->style & CONTROL_PRESSED;
    int left = w->x1, top = w->y1, right = w->x2, bottom = w->y2;
    int previous = set_draw_colour(text);
    if (is_default && colour_slots[SLOT_DEFAULT_BUTTON_LABEL] == colour_slots[SLOT_TEXT]) {
        // Without a colour of its own the default button gets a second ring.
        gfx_rect_outline(left, top, right, bottom);
        // The edges move in by one pixel so that the face and the bevel below leave the ring
        // standing.
        left++, top++, right--, bottom--;
    }
    fill_rect_two_colour(left, top, right, bottom, colour_slots[SLOT_BUTTON_FACE],
                         colour_slots[SLOT_BUTTON_FACE]);
    // A pressed button has one dark line along the left and top. A raised one has a light line
    // there and two dark lines along the right and bottom, which makes it seem to stand out.
    gfx_set_colour(colour_slots[pressed ? SLOT_BUTTON_SHADOW : SLOT_BUTTON_LIGHT]);
    gfx_line(left, bottom, left, top);
    gfx_line(left, top, right, top);
    if (!pressed) {
        gfx_set_colour(colour_slots[SLOT_BUTTON_SHADOW]);
        gfx_line(right, top + 1, right, bottom);
        gfx_line(right - 1, top + 2, right - 1, bottom);
        gfx_line(left + 1, bottom, right, bottom);
        gfx_line(left + 2, bottom - 1, right, bottom - 1);
    }
    int cw = dialog_cw(), ch = dialog_ch();
    if (w->style & CONTROL_FOCUS) {
        gfx_set_colour(text);
        // draw_focus_box takes coordinates relative to the selected window, unlike the gfx calls
        // around it, so the window's origin is subtracted.
        draw_focus_box(left + cw / 2 - w->x1, top + 2 - w->y1, right - cw / 2 - w->x1,
                       bottom - 2 - w->y1);
    }
    if (b->label) {
        // Centres the text cells, with y as their lowest row. For a button at 100..163 by 50..71,
        // 8 by 16 cells and 4 characters, x is (263 - 32 + 2) / 2 = 116 and y is (50 + 16 + 71 -
        // 1) / 2 = 68. The text then covers rows 53 to 68, three rows from either edge.
        int x = (w->x1 + w->x2 - dialog_label_length(b) * cw + 2) / 2;
        int y = (w->y1 + ch + w->y2 - 1) / 2;
        // The label moves with the face, one pixel right and down, while the button is held.
        if (pressed) x++, y++;
        control_text_scope t(colour_slots[is_default ? SLOT_DEFAULT_BUTTON_LABEL : SLOT_TEXT]);
        gfx_moveto(x, y);
        draw_text_maybe_grey(b->label, dialog_disabled(b));
    }
    set_draw_colour(previous);
}

// Shows the button pressed for 150 ms and then released, and returns only after that. A button
// that is already pressed isn't drawn again first.
void flash_push_button(control_record *b) {
    if (!(b->window.style & CONTROL_PRESSED)) {
        b->window.style |= CONTROL_PRESSED;
        draw_push_button(b);
    }
    uint64_t end = timer_ms() + 150;
    // The clock is read again after each delay, so one that ends early doesn't shorten the flash.
    // Each pass uses a single reading for both the test and the subtraction, so the delay can't
    // come out negative.
    for (uint64_t now = timer_ms(); now < end; now = timer_ms())
        timer_delay_ms(static_cast<int>(end - now));
    b->window.style &= ~CONTROL_PRESSED;
    draw_push_button(b);
}

// ---------------------------------------------------------------------------
// Labels, radio buttons, check boxes and group boxes

void create_labelled_control(control_record *c, int type, unsigned style, int x, int y, int width,
                             int height, const char *label, int label_x, int label_y) {
    dialog_install_hooks();
    int cw = dialog_cw(), ch = dialog_ch();
    window_record *parent = current_window();
    if (type == WINDOW_LABEL) {
        // With no position of its own, a label window is laid around its text. For label_x 20,
        // label_y 40 and 16-pixel cells it starts at 19, 25 and is 17 high, so its last row is one
        // below the text.
        if (x == -1 && y == -1) {
            x = label_x - 1;
            y = label_y - ch + 1;
            if (width == -1) width = markup_text_length(label) * cw + 1;
            if (height == -1) height = ch + 1;
        }
        init_window(&c->window, WINDOW_LABEL, (style | STYLE_NO_HIT) & ~STYLE_SHOWN, parent, x,
                    y, width, height);
        if (parent) {
            c->window.colour = parent->colour;
            c->window.second_colour = parent->second_colour;
        }
        dialog_clear_control_fields(c, label);
        c->text = nullptr;
        c->max_chars = 0;
    } else if (type == WINDOW_EDIT_FIELD) {
        // The window is created unshown and the label stored after that, so that the redraw at the
        // end is the first drawing and already has the label.
        create_edit_field(c, style & ~STYLE_SHOWN, x, y, width, height);
        c->label = label;
    } else {
        assert(type == WINDOW_LIST_BOX);
        create_list_box(as_list_box(c), style & ~STYLE_SHOWN, x, y, width, height);
        c->label = label;
    }
    // Window coordinates are absolute. They are made relative to the parent here, to be comparable
    // with the label position.
    int px = parent ? parent->x1 : 0, py = parent ? parent->y1 : 0;
    int x1 = c->window.x1 - px, x2 = c->window.x2 - px;
    int y1 = c->window.y1 - py, y2 = c->window.y2 - py;
    c->label_x = static_cast<int16_t>(label_x == -1 ? x1 : label_x);
    if (label_y == -1) {
        // A label that starts left or right of the control is centred on its height, and any other
        // goes above it. With 16-pixel cells and a control on rows 40 to 59, that is (40 + 59 +
        // 15) / 2 = 57 beside it, or 40 - 4 - 2 = 34 above.
        bool beside = c->label_x < x1 || c->label_x > x2;
        label_y = beside ? (y1 + y2 + ch - 1) / 2 : y1 - ch / 4 - 2;
    }
    c->label_y = static_cast<int16_t>(label_y);
    if (style & STYLE_SHOWN) redraw_control(c);
}

// Width and height of a radio button or check box whose mark is w by h.
static void dialog_box_size(int &width, int &height, const char *label, int w, int h) {
    int cw = dialog_cw(), ch = dialog_ch();
    // Room for the mark, one cell between mark and label, the label and half a cell at the end. A
    // 12-pixel mark with 5 characters of 8 pixels needs 12 + 48 + 4 = 64.
    if (width == -1) width = w + (markup_text_length(label) + 1) * cw + cw / 2;
    if (height == -1) height = ch + 2 > h ? ch + 2 : h;
}

static void dialog_create_box(control_record *c, int type, unsigned style, int x, int y,
                              int width, int height, const char *label, int mark_width) {
    dialog_install_hooks();
    int ch = dialog_ch();
    init_window(&c->window, type, style & ~STYLE_SHOWN, current_window(), x, y, width, height);
    dialog_clear_control_fields(c, label);
    c->text = nullptr;
    c->max_chars = 0;
    // Here the label position is relative to the control itself, as draw_control_label expects for
    // this type. The text starts one cell to the right of the mark and is centred in height: 18
    // rows and 16-pixel cells give (18 + 16 - 1) / 2 = 16.
    c->label_x = static_cast<int16_t>(mark_width + dialog_cw());
    c->label_y = static_cast<int16_t>((c->window.y2 - c->window.y1 + 1 + ch - 1) / 2);
    if (style & STYLE_SHOWN) redraw_control(c);
}

void create_radio_button(control_record *radio, unsigned style, int x, int y, int width,
                         int height, const char *label, int group) {
    dialog_box_size(width, height, label, screen_params.radio_width, screen_params.radio_height);
    dialog_create_box(radio, WINDOW_RADIO_BUTTON, style, x, y, width, height, label,
                      screen_params.radio_width);
    // This has to follow dialog_create_box, which resets the group to 0. Drawing doesn't read the
    // group, so a button already shown there is right.
    radio->group = static_cast<int16_t>(group);
}

void create_check_box(control_record *box, unsigned style, int x, int y, int width, int height,
                      const char *label) {
    dialog_box_size(width, height, label, screen_params.check_width, screen_params.check_height);
    dialog_create_box(box, WINDOW_CHECK_BOX, style, x, y, width, height, label,
                      screen_params.check_width);
}

void create_group_box(control_record *box, unsigned style, int x, int y, int width, int height,
                      const char *label) {
    dialog_install_hooks();
    // STYLE_NO_HIT keeps the box out of the Tab walk and the arrow search. Its hot key still
    // works, by passing the focus on to a control after it.
    init_window(&box->window, WINDOW_GROUP_BOX, (style | STYLE_NO_HIT) & ~STYLE_SHOWN,
                current_window(), x, y, width, height);
    dialog_clear_control_fields(box, label);
    box->text = nullptr;
    box->max_chars = 0;
    box->label_x = static_cast<int16_t>(2 * dialog_cw());
    // This puts the top row of the label's text on the first row of the box.
    box->label_y = static_cast<int16_t>(dialog_ch() - 1);
    if (style & STYLE_SHOWN) redraw_control(box);
}

// The ring is painted only at the first showing. Later calls repaint just the dot and the label,
// which is enough for a change of check or focus.
void draw_radio_button(control_record *radio) {
    window_record *w = &radio->window;
    w->style &= ~CONTROL_REDRAW;
    int rw = screen_params.radio_width, rh = screen_params.radio_height;
    int x1 = w->x1, y1 = w->y1 + (w->y2 - w->y1 + 1 - rh) / 2;
    int x2 = x1 + rw - 1, y2 = y1 + rh - 1;
    if (!(w->style & STYLE_SHOWN)) {
        show_window(w);
        window_selection self(w);
        int previous = set_draw_colour(colour_slots[SLOT_WINDOW]);
        gfx_fill_ellipse(x1, y1, x2, y2);
        gfx_set_colour(colour_slots[SLOT_TEXT]);
        gfx_ellipse(x1, y1, x2, y2);
        set_draw_colour(previous);
    }
    {
        window_selection self(w);
        bool checked = w->style & CONTROL_CHECKED;
        // An unchecked button gets its dot in the window colour, which wipes out an earlier one.
        // The dot is inset by a quarter of the mark on each side, so a mark 12 wide has a dot 6
        // wide.
        int previous = set_draw_colour(colour_slots[checked ? SLOT_TEXT : SLOT_WINDOW]);
        gfx_fill_ellipse(x1 + rw / 4, y1 + rh / 4, x2 - rw / 4, y2 - rh / 4);
        set_draw_colour(previous);
    }
    draw_control_label(radio);
}

void draw_check_box(control_record *box) {
    window_record *w = &box->window;
    w->style &= ~CONTROL_REDRAW;
    if (!(w->style & STYLE_SHOWN)) show_window(w);
    int cw = screen_params.check_width, ch = screen_params.check_height;
    int x1 = w->x1, y1 = w->y1 + (w->y2 - w->y1 + 1 - ch) / 2;
    int x2 = x1 + cw - 1, y2 = y1 + ch - 1;
    {
        window_selection self(w);
        dialog_plain_lines plain;
        // The inside is filled each time, because a cross left from the checked state would
        // otherwise remain.
        fill_rect_two_colour(x1 + 1, y1 + 1, x2 - 1, y2 - 1, colour_slots[SLOT_WINDOW],
                             colour_slots[SLOT_WINDOW]);
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        gfx_rect_outline(x1, y1, x2, y2);
        if (w->style & CONTROL_CHECKED) {
            gfx_line(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
            gfx_line(x1 + 1, y2 - 1, x2 - 1, y1 + 1);
        }
        set_draw_colour(previous);
    }
    draw_control_label(box);
}

void draw_group_box(control_record *box) {
    window_record *w = &box->window;
    w->style &= ~CONTROL_REDRAW;
    // Its inside is the dialog's: never painted, so that the controls in it stay.
    w->style |= STYLE_SHOWN;
    int cw = dialog_cw(), ch = dialog_ch();
    // The top line runs through the label's height and is broken around the text. With 8 by 16
    // cells, label_x 16 and 5 characters, it lies 6 rows down, stops at 14 and goes on at 57,
    // while the text covers 16 to 55.
    int top = w->y1 + 2 * ch / 5;
    int gap1 = w->x1 + box->label_x - 2;
    int gap2 = w->x1 + box->label_x + dialog_label_length(box) * cw + 1;
    {
        window_selection self(w);
        dialog_plain_lines plain;
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        if (box->label) {
            gfx_line(w->x1, top, gap1, top);
            gfx_line(gap2, top, w->x2, top);
        } else {
            gfx_line(w->x1, top, w->x2, top);
        }
        gfx_line(w->x2, top, w->x2, w->y2);
        gfx_line(w->x2, w->y2, w->x1, w->y2);
        gfx_line(w->x1, w->y2, w->x1, top);
        set_draw_colour(previous);
    }
    draw_control_label(box);
}

// Whether the label of this control type lies inside the control.
static bool dialog_label_inside(const control_record *c) {
    int t = c->window.type;
    return t == WINDOW_RADIO_BUTTON || t == WINDOW_CHECK_BOX || t == WINDOW_GROUP_BOX;
}

void draw_control_label(control_record *c) {
    if (!c->label) return;
    window_record *w = &c->window;
    // The label position counts from this window: the control itself for marks and group boxes,
    // the parent for the others. A label outside its control can't be drawn without a parent.
    window_record *host = dialog_label_inside(c) ? w : w->parent;
    if (!host) return;
    window_selection select(host);
    int cw = dialog_cw(), ch = dialog_ch();
    int t = w->type;
    bool mark = t == WINDOW_RADIO_BUTTON || t == WINDOW_CHECK_BOX;
    int x1 = c->label_x - 4, x2 = c->label_x + dialog_label_length(c) * cw + 2;
    int y1 = c->label_y - ch + 1, y2 = c->label_y + 1;
    // Radio buttons and check boxes clear the same rectangle that the focus box uses, so the box
    // vanishes once the focus has gone. For other types the text goes over what is there, and a
    // caller that changes its look must call dialog_clear_label first.
    if (mark) win_fill_rect_background(x1, y1, x2, y2);
    {
        control_text_scope text(colour_slots[SLOT_TEXT]);
        win_moveto(c->label_x, c->label_y);
        draw_text_maybe_grey(c->label, dialog_disabled(c));
    }
    if (mark && (w->style & CONTROL_FOCUS)) {
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        draw_focus_box(x1, y1, x2, y2);
        set_draw_colour(previous);
    }
}

// The label area of an edit field or list box, absolute.
static gfx_rect dialog_outside_label_area(const control_record *c) {
    const window_record *p = c->window.parent;
    int cw = dialog_cw(), ch = dialog_ch();
    int x = (p ? p->x1 : 0) + c->label_x, y = (p ? p->y1 : 0) + c->label_y;
    return gfx_rect{x - 1, y - ch + 1, x + dialog_label_length(c) * cw, y + 1};
}

// Paints a label's area with the background of the window it is drawn in.
static void dialog_clear_label(control_record *c) {
    if (!c->label) return;
    window_record *w = &c->window;
    // A label window holds nothing but its text, so the whole of it is cleared.
    if (w->type == WINDOW_LABEL) {
        window_selection self(w);
        clear_current_window();
        return;
    }
    gfx_rect r;
    if (w->type == WINDOW_GROUP_BOX) {
        int ch = dialog_ch();
        // The rectangle stays just inside the gap in the top line, from one pixel after the first
        // part to one before the second, so the frame isn't damaged.
        r = gfx_rect{w->x1 + c->label_x - 1, w->y1 + c->label_y - ch + 1,
                     w->x1 + c->label_x + dialog_label_length(c) * dialog_cw(),
                     w->y1 + c->label_y + 1};
    } else {
        // Only edit fields and list boxes get here, as the callers pass no radio buttons or check
        // boxes. Those have label positions relative to themselves, which this area doesn't fit.
        r = dialog_outside_label_area(c);
    }
    window_selection host(dialog_label_inside(c) ? w : w->parent);
    fill_rect_background(r.x1, r.y1, r.x2, r.y2);
}

void redraw_control(control_record *c) {
    window_record *w = &c->window;
    switch (w->type) {
    case WINDOW_LABEL:
        // A label already on the screen isn't painted again here. A change between normal and grey
        // is handled by restore_control_states.
        if (!(w->style & STYLE_SHOWN)) {
            show_window(w);
            draw_control_label(c);
        }
        w->style &= ~CONTROL_REDRAW;
        break;
    case WINDOW_PUSH_BUTTON: draw_push_button(c); break;
    case WINDOW_RADIO_BUTTON: draw_radio_button(c); break;
    case WINDOW_CHECK_BOX: draw_check_box(c); break;
    case WINDOW_GROUP_BOX: draw_group_box(c); break;
    case WINDOW_EDIT_FIELD:
        // The label lies outside the field and is painted only with the first showing, so typing
        // in the field doesn't repaint it.
        if (!(w->style & STYLE_SHOWN)) draw_control_label(c);
        draw_edit_field(c);
        break;
    case WINDOW_LIST_BOX: {
        list_box_record *list = as_list_box(c);
        // The style before the change is needed below, to tell whether the disabled state changed
        // and whether the list was already on the screen.
        uint16_t before = w->style;
        // An empty list, with last below 0, becomes disabled, and filling it enables it again.
        // Whatever the caller set in STYLE_DISABLED is therefore overwritten at each redraw.
        if (list->last < 0) w->style |= STYLE_DISABLED;
        else w->style &= ~STYLE_DISABLED;
        if (((before ^ w->style) & STYLE_DISABLED) || !(before & STYLE_SHOWN)) {
            // Only a label that was on the screen has to be wiped before it is drawn in its new
            // shade.
            if (before & STYLE_SHOWN) dialog_clear_label(c);
            draw_control_label(c);
        }
        draw_list_box(list);
        break;
    }
    default: break;
    }
}

void erase_control(control_record *c) {
    window_record *w = &c->window;
    pointer_hide_for_drawing();
    // These labels are painted in the parent, so hiding the control's window would leave them
    // standing.
    if ((w->type == WINDOW_EDIT_FIELD || w->type == WINDOW_LIST_BOX) && c->label && w->parent) {
        gfx_rect r = dialog_outside_label_area(c);
        window_selection parent(w->parent);
        fill_rect_background(r.x1, r.y1, r.x2, r.y2);
    }
    if (w->style & STYLE_SHOWN) hide_window(w);
    pointer_show_after_drawing();
}

// ---------------------------------------------------------------------------
// Focus and the generic loop

void set_focus(control_record *new_control, control_record *old_control) {
    if (old_control && old_control != new_control) {
        old_control->window.style &= ~CONTROL_FOCUS;
        // The default look goes with the focus from one push button to the next. After a move to
        // another type of control, the button left behind has lost it.
        if (old_control->window.type == WINDOW_PUSH_BUTTON)
            old_control->window.style &= ~CONTROL_DEFAULT;
        if (old_control->window.type == WINDOW_EDIT_FIELD) old_control->saved_cursor = -1;
    }
    if (!new_control) return;
    // A list box never gets CONTROL_FOCUS from here, so code that looks for the focus can't rely
    // on that bit alone.
    if (new_control->window.type != WINDOW_LIST_BOX) new_control->window.style |= CONTROL_FOCUS;
    if (new_control->window.type == WINDOW_PUSH_BUTTON)
        new_control->window.style |= CONTROL_DEFAULT;
}

// Runs the loop that suits the focused control's type and returns its event. The control must not
// be null.
dialog_event dialog_get_event(control_record *focused) {
    switch (focused->window.type) {
    case WINDOW_EDIT_FIELD: return edit_field_run(focused);
    case WINDOW_LIST_BOX: return list_box_key_loop(as_list_box(focused));
    default: return dialog_key_loop(focused);
    }
}

static bool dialog_is_plain_or_label(const window_record *w) {
    return w->type == WINDOW_PLAIN || w->type == WINDOW_LABEL;
}

// A control Tab may give the focus to.
static bool dialog_tab_target(const window_record *w) {
    if (!(w->style & STYLE_SHOWN) || (w->style & (STYLE_NO_HIT | STYLE_DISABLED))) return false;
    if (dialog_is_plain_or_label(w)) return false;
    // Only the checked button of a radio group is a stop, so Tab passes the group in one step and
    // the arrows choose within it.
    return w->type != WINDOW_RADIO_BUTTON || (w->style & CONTROL_CHECKED);
}

// The siblings after c in child-list order, wrapping round, up to c itself
// (not included), or for a paired c up to the control before it.
static std::vector<window_record *> dialog_walk(window_record *c) {
    std::vector<window_record *> out;
    window_record *parent = c->parent;
    if (!parent) return out;
    window_record *stop = c;
    // For children A, B, C, D the walk from B is C, D, A. If C is paired, the walk from C ends
    // before B, the control it belongs with, and gives D, A. A paired first child has no control
    // before it and keeps itself as the stop.
    if (c->style & CONTROL_PAIRED) {
        for (window_record *s = parent->first_child; s && s != c; s = s->next_sibling)
            if (s->next_sibling == c) stop = s;
    }
    for (window_record *s = c->next_sibling ? c->next_sibling : parent->first_child;
         s && s != stop && s != c; s = s->next_sibling ? s->next_sibling : parent->first_child)
        out.push_back(s);
    return out;
}

// The first (forward) or last (backward) Tab target of the walk from c.
static window_record *dialog_tab_from(window_record *c, bool backward) {
    window_record *found = nullptr;
    for (window_record *s : dialog_walk(c)) {
        if (!dialog_tab_target(s)) continue;
        found = s;
        // Going backward, the search runs on to the end of the walk, because its last target is
        // the nearest one before c. The result is null if nothing else can take the focus.
        if (!backward) break;
    }
    return found;
}

// Control and Alt make no difference to an arrow here. The result 0 means that the key isn't an
// arrow.
static int dialog_plain_arrow(int key) {
    switch (key) {
    case EV_UP: case EV_CTRL_UP: case EV_ALT_UP: return EV_UP;
    case EV_DOWN: case EV_CTRL_DOWN: case EV_ALT_DOWN: return EV_DOWN;
    case EV_LEFT: case EV_CTRL_LEFT: case EV_ALT_LEFT: return EV_LEFT;
    case EV_RIGHT: case EV_CTRL_RIGHT: case EV_ALT_RIGHT: return EV_RIGHT;
    default: return 0;
    }
}

// Goes down from w to the innermost window at the point and returns w itself when no child is hit,
// or null when the point is outside w.
window_record *control_at_point(int x, int y, window_record *w) {
    if (!point_in_window(x, y, w)) return nullptr;
    for (;;) {
        window_record *hit = nullptr;
        for (window_record *c = w->first_child; c; c = c->next_sibling) {
            if (!point_in_window(x, y, c)) continue;
            // Among overlapping siblings the first in the list wins, unless one with
            // STYLE_SAVE_UNDER is hit, which takes precedence over the others.
            if (!hit || (c->style & STYLE_SAVE_UNDER)) hit = c;
            if (c->style & STYLE_SAVE_UNDER) break;
        }
        if (!hit) return w;
        w = hit;
    }
}

// The control at the level of c's siblings that a click at the pointer hits:
// nullptr outside the dialog, c's parent on its background.
static window_record *dialog_clicked(window_record *c) {
    pixel_pair p = pointer_position();
    window_record *parent = c->parent;
    // The hit can be a window inside a control. The climb below goes up from it to the level of
    // c's siblings, since the focus is given to whole controls.
    window_record *hit = control_at_point(p.x, p.y, parent);
    if (!hit || hit == parent) return hit;
    while (hit->parent && hit->parent != parent) hit = hit->parent;
    return hit;
}

// The generic loop. Tab and Shift-Tab walk the child list (radio buttons only
// at their checked one); Enter and Space press a focused push button, Space
// toggles a focused check box; arrows go to the nearest control that way; a
// click activates the control hit (a list box gets the click for its own
// loop), beeps outside the dialog, and on a pressed focused button is Enter;
// any other key is tried as a hot key on the controls after the focused one
// and on the focused one itself, and comes back as it is when none has it.
dialog_event dialog_key_loop(control_record *focused) {
    window_record *c = &focused->window;
    // The event starts with the focused control in it. activate_control compares that with the
    // target to tell whether the focus moves.
    dialog_event event{DIALOG_NOTHING, focused};
    for (;;) {
        int k = wait_event_serving_scroll_bars();
        if (k == EV_TAB) {
            if (window_record *t = dialog_tab_from(c, false))
                return activate_control(event, as_control(t));
            return event;
        }
        if (k == EV_SHIFT_TAB) {
            window_record *t = dialog_tab_from(c, true);
            if (t && t != c) return activate_control(event, as_control(t));
            return event;
        }
        if (k == EV_ENTER || k == ' ') {
            if (c->type == WINDOW_PUSH_BUTTON) {
                // The button is drawn pressed at once, while a check box only has its bit flipped
                // and is painted when the states are compared.
                c->style |= CONTROL_PRESSED;
                draw_push_button(focused);
                event.code = DIALOG_ACTIVATED;
            } else if (k == ' ' && c->type == WINDOW_CHECK_BOX) {
                c->style ^= CONTROL_CHECKED;
                event.code = DIALOG_ACTIVATED;
            } else {
                event.code = k;
            }
            return event;
        }
        if (k == EV_ESC) {
            event.code = EV_ESC;
            return event;
        }
        if (int arrow = dialog_plain_arrow(k)) {
            // The search returns the focused control itself when nothing lies that way, and the
            // event then goes back as DIALOG_NOTHING.
            control_record *t = find_control_in_direction(focused, arrow);
            return t == focused ? event : activate_control(event, t);
        }
        if (k == EV_MOUSE_CLICK) {
            window_record *w = dialog_clicked(c);
            if (!w) beep();
            if (!w || w == c->parent) {
                // Outside the dialog, or on its background: the line editor
                // goes back to its cursor, other controls go on waiting.
                if (c->type == WINDOW_EDIT_FIELD) return event;
                continue;
            }
            if (w == c && c->type == WINDOW_PUSH_BUTTON && (c->style & CONTROL_PRESSED)) {
                event.code = EV_ENTER;
                return event;
            }
            // The click is put back for the list box's own loop to read once it has the focus.
            // When a paired control follows the list in the child list, the click only moves the
            // focus.
            if (w->type == WINDOW_LIST_BOX &&
                (!w->next_sibling || !(w->next_sibling->style & CONTROL_PAIRED)))
                push_back_event(EV_MOUSE_CLICK);
            // Types with no press action, such as edit fields, don't keep this code:
            // activate_control turns it into DIALOG_NOTHING or DIALOG_FOCUS_MOVED.
            event.code = DIALOG_ACTIVATED;
            return activate_control(event, as_control(w));
        }
        // Hot keys: the controls after c, then c itself.
        event.code = k;
        int h = hotkey_code(k);
        std::vector<window_record *> walk = dialog_walk(c);
        // With c at the end, controls that share a hot key take turns. If A and C both have it and
        // A has the focus, the first press finds C and the next one finds A.
        walk.push_back(c);
        for (window_record *s : walk) {
            if (!(s->style & STYLE_SHOWN)) continue;
            if (s->style & (STYLE_DISABLED | CONTROL_PAIRED)) continue;
            if (dialog_is_plain_or_label(s)) continue;
            if (label_hotkey(as_control(s)->label) != h) continue;
            // A group box can't hold the focus, so its hot key goes to the first Tab target after
            // it. Its controls must therefore follow it in the child list.
            if (s->type == WINDOW_GROUP_BOX) {
                window_record *t = dialog_tab_from(s, false);
                event.code = DIALOG_NOTHING;
                return t ? activate_control(event, as_control(t)) : event;
            }
            event.code = DIALOG_ACTIVATED;
            event = activate_control(event, as_control(s));
            // The control is taken from the returned event, because activate_control may have
            // chosen another than s. A drop-down one then finds Alt-Down waiting in its own loop.
            if (event.control->window.style & CONTROL_DROP_DOWN) push_back_event(EV_ALT_DOWN);
            return event;
        }
        return event;
    }
}

// The extent of a control for the arrow search: a list box's scroll bar or
// drop-down arrow counts as part of it.
static gfx_rect dialog_extent(const window_record *w) {
    gfx_rect r{w->x1, w->y1, w->x2, w->y2};
    if (w->style & STYLE_SCROLL_BAR) r.x2 += screen_params.scroll_bar_width + 1;
    return r;
}

control_record *find_control_in_direction(control_record *control, int arrow) {
    window_record *c = &control->window;
    if (!c->parent) return control;
    gfx_rect a = dialog_extent(c);
    window_record *best = nullptr;
    int best_d = 0, best_o = 0;
    for (window_record *t = c->parent->first_child; t; t = t->next_sibling) {
        if (t == c || !(t->style & STYLE_SHOWN)) continue;
        if (t->style & (STYLE_NO_HIT | STYLE_DISABLED | CONTROL_PAIRED)) continue;
        if (dialog_is_plain_or_label(t)) continue;
        gfx_rect b = dialog_extent(t);
        int o, d;
        if (arrow == EV_UP || arrow == EV_DOWN) {
            // o is how far the two spans overlap across the direction of the arrow, and d is the
            // gap along it. For Up, with a at x 10..50 and top 100 and b at x 30..90 and bottom
            // 80, o is 50 - 30 = 20 and d is 100 - 80 = 20.
            o = (a.x2 < b.x2 ? a.x2 : b.x2) - (a.x1 > b.x1 ? a.x1 : b.x1);
            d = arrow == EV_UP ? a.y1 - b.y2 : b.y1 - a.y2;
        } else {
            o = (a.y2 < b.y2 ? a.y2 : b.y2) - (a.y1 > b.y1 ? a.y1 : b.y1);
            d = arrow == EV_LEFT ? a.x1 - b.x2 : b.x1 - a.x2;
        }
        // Controls that lie only diagonally, or don't lie wholly beyond the edge in that
        // direction, are no candidates.
        if (o < 1 || d <= 0) continue;
        // The smallest gap wins, and with equal gaps the larger overlap. If both are equal, the
        // control earlier in the child list stays.
        if (!best || d < best_d || (d == best_d && o > best_o)) {
            best = t;
            best_d = d;
            best_o = o;
        }
    }
    return best ? as_control(best) : control;
}

// Looks only among siblings with the same group number. If none is checked it returns the given
// button, so the result is never null, but it needn't be checked.
control_record *checked_radio_in_group(control_record *radio) {
    window_record *parent = radio->window.parent;
    if (!parent) return radio;
    for (window_record *s = parent->first_child; s; s = s->next_sibling) {
        if (s->type != WINDOW_RADIO_BUTTON || as_control(s)->group != radio->group) continue;
        if (s->style & CONTROL_CHECKED) return as_control(s);
    }
    return radio;
}

// On entry event.control is the control that had the focus, and event.code says whether the target
// is to be pressed or just reached. On return the event names the control that should have the
// focus.
dialog_event activate_control(dialog_event event, control_record *target) {
    window_record *t = &target->window;
    control_record *result = target;
    if (t->type == WINDOW_RADIO_BUTTON && !(t->style & CONTROL_CHECKED)) {
        control_record *r = checked_radio_in_group(target);
        // The check moves on a press, or when an arrow comes from the checked button of the same
        // group. From an edit field, an arrow onto button 2 while button 1 is checked gives the
        // focus to button 1 and leaves the check alone.
        if (event.code == DIALOG_ACTIVATED || r == event.control) {
            // Clearing must come before setting: in a group with nothing checked, r is the target
            // itself and would otherwise end up unchecked.
            r->window.style &= ~CONTROL_CHECKED;
            t->style |= CONTROL_CHECKED;
            event.code = DIALOG_ACTIVATED;
        } else {
            event.code = DIALOG_NOTHING;
            result = r;
        }
    } else if (event.code == DIALOG_ACTIVATED) {
        if (t->type == WINDOW_PUSH_BUTTON) {
            if (!(t->style & CONTROL_PRESSED)) {
                t->style |= CONTROL_PRESSED;
                draw_push_button(target);
            }
            // A button inside a drop-down control answers for its parent, so the focus goes to the
            // whole control.
            if (t->parent && (t->parent->style & CONTROL_DROP_DOWN)) result = as_control(t->parent);
        } else if (t->type == WINDOW_CHECK_BOX) {
            t->style ^= CONTROL_CHECKED;
        } else {
            event.code = DIALOG_NOTHING;
        }
    }
    // Nothing was pressed, but the focus is to go elsewhere, which the caller has to be told.
    if (event.code == DIALOG_NOTHING && result != event.control) event.code = DIALOG_FOCUS_MOVED;
    event.control = result;
    return event;
}

// ---------------------------------------------------------------------------
// Redrawing what changed

std::vector<uint16_t> save_control_states() {
    std::vector<uint16_t> saved;
    if (window_record *w = current_window())
        for (window_record *c = w->first_child; c; c = c->next_sibling) saved.push_back(c->style);
    return saved;
}

void restore_control_states(const std::vector<uint16_t> &saved) {
    window_record *w = current_window();
    if (!w) return;
    bool hidden = false;
    size_t i = 0;
    for (window_record *cw = w->first_child; cw; cw = cw->next_sibling, i++) {
        if (!(cw->style & STYLE_SHOWN) || cw->type == WINDOW_PLAIN) continue;
        // A control added since the states were saved has no entry and counts as not shown before,
        // so it is drawn in full.
        uint16_t s = i < saved.size() ? saved[i] : 0;
        uint16_t n = cw->style;
        if (s == n && !(n & CONTROL_REDRAW)) continue;
        // The pointer is hidden only when the first change turns up, so a pass that finds none
        // doesn't make it flicker.
        if (!hidden) {
            pointer_hide_for_drawing();
            hidden = true;
        }
        control_record *c = as_control(cw);
        bool edit = cw->type == WINDOW_EDIT_FIELD;
        if (!(s & STYLE_SHOWN)) {
            // The control was made visible only by its style bit and isn't painted yet. Clearing
            // the bit makes redraw_control treat this as a first showing, with frame and label.
            cw->style &= ~STYLE_SHOWN;
            if (edit) cw->style &= ~EDIT_REPLACE;
            redraw_control(c);
            continue;
        }
        if (n & CONTROL_REDRAW) {
            if (edit) cw->style &= ~EDIT_REPLACE;
            // n still holds the old bits although drawing clears CONTROL_REDRAW in the record, so
            // the tests that follow see the state before the redraw.
            redraw_control(c);
        } else if (cw->type == WINDOW_PUSH_BUTTON || cw->type == WINDOW_RADIO_BUTTON ||
                   cw->type == WINDOW_CHECK_BOX) {
            redraw_control(c);
        } else if (edit && (n & EDIT_REPLACE) && !(n & CONTROL_FOCUS)) {
            cw->style &= ~EDIT_REPLACE;
            draw_edit_field(c);
        }
        if ((s ^ n) & STYLE_DISABLED) {
            int t = cw->type;
            // Buttons and check boxes have had their label repainted with them. For these four
            // types it is wiped and drawn apart, as the text alone wouldn't cover the old shade.
            if (t == WINDOW_LABEL || t == WINDOW_EDIT_FIELD || t == WINDOW_LIST_BOX ||
                t == WINDOW_GROUP_BOX) {
                dialog_clear_label(c);
                draw_control_label(c);
            }
        }
    }
    if (hidden) pointer_show_after_drawing();
}

static bool dialog_overlaps(const window_record *w, int x1, int y1, int x2, int y2) {
    gfx_rect r = dialog_extent(w);
    // Frames are painted one pixel outside the window's rectangle, so they widen it by that much.
    // Edges are inclusive, and a single shared pixel counts as an overlap.
    if (w->style & (STYLE_THIN_FRAME | STYLE_3D_FRAME))
        r = gfx_rect{r.x1 - 1, r.y1 - 1, r.x2 + 1, r.y2 + 1};
    return r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2;
}

void redraw_controls_in_area(window_record *parent, int x1, int y1, int x2, int y2) {
    if (!parent) return;
    window_selection select(parent);
    for (window_record *w = parent->first_child; w; w = w->next_sibling) {
        if (!(w->style & STYLE_SHOWN) || w->type == WINDOW_PLAIN) continue;
        control_record *c = as_control(w);
        bool outside_label = (w->type == WINDOW_EDIT_FIELD || w->type == WINDOW_LIST_BOX ||
                              w->type == WINDOW_LABEL) && c->label;
        // A label can lie in the area while its control doesn't, so it is tested separately and
        // before the control.
        if (outside_label) {
            gfx_rect r = dialog_outside_label_area(c);
            if (r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2) draw_control_label(c);
        }
        if (!dialog_overlaps(w, x1, y1, x2, y2)) continue;
        // Drawn anew as at its first showing.
        w->style &= ~STYLE_SHOWN;
        if (w->type == WINDOW_EDIT_FIELD) {
            // Called directly because redraw_control would paint the label as well, now that
            // STYLE_SHOWN is clear, even if it lies outside the area.
            draw_edit_field(c);
        } else if (w->type == WINDOW_LIST_BOX) {
            // The list box gets its bit back at once, since it is repainted by a function of its
            // own and not as a first showing.
            w->style |= STYLE_SHOWN;
            redraw_list_box_whole(as_list_box(c));
        } else if (w->type == WINDOW_LABEL) {
            show_window(w);
            draw_control_label(c);
        } else {
            redraw_control(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Waiting

// The window in which scroll-bar clicks count: the dialog holding the current
// window, else the root.
static window_record *dialog_scope() {
    for (window_record *w = current_window(); w; w = w->parent)
        if (w->dialog) return w;
    return &root_window;
}

int wait_event_serving_scroll_bars() {
    for (;;) {
        int k = wait_event();
        if (k != EV_MOUSE_CLICK) return k;
        pixel_pair p = pointer_position();
        // A click that the scroll bars have used up is not reported and the wait goes on. Others
        // are returned for the caller to place.
        if (!list_serve_scroll_bar_click(dialog_scope(), p.x, p.y)) return k;
    }
}

int poll_event_serving_scroll_bars() {
    for (;;) {
        int k = poll_event();
        if (k != EV_MOUSE_CLICK) return k;
        pixel_pair p = pointer_position();
        window_record *scope = dialog_scope();
        window_record *w = control_at_point(p.x, p.y, scope);
        // The innermost hit may be the bar or a window directly inside it, and both count as the
        // bar.
        bool on_bar = w && (w->type == WINDOW_SCROLL_BAR ||
                            (w->parent && w->parent->type == WINDOW_SCROLL_BAR));
        if (!on_bar) return k;
        // The polled click is taken from the queue before it is served, or the next poll would
        // find it again. Other events are returned without this step.
        wait_event();
        list_serve_scroll_bar_click(scope, p.x, p.y);
    }
}

int poll_event_until(int ms) {
    // A zero or negative time gives a deadline of now, so events are polled once without waiting.
    uint64_t deadline = timer_ms() + static_cast<uint64_t>(ms > 0 ? ms : 0);
    for (;;) {
        // Polling comes before the deadline test, so an event that is already there is returned
        // even when the time has run out.
        if (int k = poll_event_serving_scroll_bars()) return k;
        uint64_t now = timer_ms();
        if (now >= deadline) return 0;
        // The wait may end early, so only the remainder is asked for each time. With 50 ms from
        // 1000, a wake at 1020 that brings no event leads to a wait of 30.
        machine_wait_input(static_cast<int>(deadline - now));
    }
}
