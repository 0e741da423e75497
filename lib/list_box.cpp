/*
 * Keeps a scrolling view (top, rows_minus_one) and a selection over an array of string pointers,
 * and draws both with as little repainting as it can. Keys and clicks enter through
 * list_box_key_loop, which turns them into a new index or top row and passes it to
 * list_set_selection or list_scroll_to; these repaint single rows, move the screen image, or fall
 * back to draw_list_box. The scroll bar or drop-down arrow is drawn while the list still has its
 * full width, after which x2 is narrowed and LIST_SIDE_SHOWN set, so code needing the whole
 * rectangle must add that strip back. A drop-down runs the same key loop on a temporary list that
 * borrows the item array.
 */
#include "lib/list_box.h"

#include <cstdlib>
#include <cstring>

#include "lib/error.h"
#include "lib/input.h"
#include "lib/mem.h"
#include "lib/name_text.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "platform/gfx.h"

static int list_cw() { return screen_params.cell_width; }
static int list_ch() { return screen_params.cell_height; }
static int list_row_height() { return list_ch() + 1; }

static const char LIST_UP_GLYPH[] = "\xDB";
static const char LIST_DOWN_GLYPH[] = "\xDC";
static const char LIST_DROP_GLYPH[] = "\xDA";

int list_box_width_for_chars(int n) { return n * list_cw() + screen_params.scroll_bar_width + 4; }
int32_t list_box_height_for_rows(int n) { return static_cast<int32_t>(n) * list_row_height(); }

static window_record *list_window(list_box_record *l) { return &l->control.window; }
static int32_t list_rows(const list_box_record *l) { return l->rows_minus_one + 1; }
static bool list_shown(const list_box_record *l) { return l->control.window.style & STYLE_SHOWN; }
static bool list_bar_usable(const list_box_record *l) {
    return !(l->scroll_bar.style & STYLE_DISABLED);
}

void create_list_box(list_box_record *l, unsigned style, int x, int y, int width, int height) {
    int ch1 = list_row_height();
    // With rows of 17 lines, a height of 50 gives 2 rows and is cut to 34; a one-row list keeps
    // the height it was given.
    int rows = height / ch1;
    if (rows < 1) rows = 1;
    if (rows > 1) height = rows * ch1;
    l->up_arrow = control_record{};
    l->down_arrow = control_record{};
    l->scroll_bar = window_record{};
    l->thumb = window_record{};
    l->items = nullptr;
    l->capacity = 0;
    l->last = -1;
    l->selected = -1;
    l->top = 0;
    l->rows_minus_one = rows - 1;
    window_record *w = list_window(l);
    // STYLE_SHOWN is held back here so that draw_list_box, called last, finds the list not yet
    // shown and puts it up itself.
    init_window(w, WINDOW_LIST_BOX, (style & ~STYLE_SHOWN) | STYLE_THIN_FRAME, current_window(),
                x, y, width, height);
    l->control.label = nullptr;
    l->control.label_x = l->control.label_y = -1;
    l->control.group = 0;
    l->control.text = nullptr;
    l->control.max_chars = 0;
    l->control.saved_cursor = -1;
    l->control.saved_first = 0;
    int sbw = screen_params.scroll_bar_width, bh = screen_params.button_height;
    // The size is read back from the window, because the side parts are placed by its real
    // rectangle.
    width = w->x2 - w->x1 + 1;
    height = w->y2 - w->y1 + 1;
    init_window(&l->scroll_bar, WINDOW_SCROLL_BAR, STYLE_THIN_FRAME, w, width - sbw, 0, sbw,
                height);
    window_selection inside(w);
    if (height < 3 * bh) {
        // This flag on the bar is what list_bar_usable reads, so such a list never reaches
        // update_list_scroll_bar through drawing or scrolling.
        l->scroll_bar.style |= STYLE_DISABLED;
        if (style & CONTROL_DROP_DOWN)
            create_push_button(&l->down_arrow, 0, width - sbw, 0, sbw, bh, LIST_DROP_GLYPH);
    } else {
        l->scroll_bar.second_colour = colour_slots[SLOT_SCROLL_BAR_SECOND];
        init_window(&l->thumb, WINDOW_PLAIN, STYLE_DISABLED | STYLE_THIN_FRAME, &l->scroll_bar, 0,
                    bh + 2, sbw, bh);
        // The arrows are created with the bar as current window so that they become its children;
        // list_serve_scroll_bar_click finds the bar through their parent.
        window_selection bar(&l->scroll_bar);
        create_push_button(&l->up_arrow, 0, 0, 0, sbw, bh, LIST_UP_GLYPH);
        create_push_button(&l->down_arrow, 0, 0, height - bh, sbw, bh, LIST_DOWN_GLYPH);
    }
    if (style & STYLE_SHOWN) draw_list_box(l);
}

// Top and bottom pixel lines of visible row r (0 = the top row), absolute.
static int list_row_top(const list_box_record *l, int32_t r) {
    const window_record *w = &l->control.window;
    int ch1 = list_row_height();
    // Leftover lines are split so that the rows sit centred. With rows of 17 lines, a 20-line
    // window gives (21 % 17) / 2 = 2 lines above the first row, while one of exactly 34 lines
    // gives 0.
    return w->y1 + ((w->y2 - w->y1 + 2) % ch1) / 2 + static_cast<int>(r) * ch1;
}

// Draws a visible row: fill and text, highlighted when selected in a list of
// more than one row, with the focus marks for the selected row of a focused
// list.
static void list_paint_row(list_box_record *l, int32_t i) {
    window_record *w = list_window(l);
    window_selection self(w);
    // Both lines are inclusive, so a row fills cell height + 1 lines and meets the next row
    // without a gap.
    int top = list_row_top(l, i - l->top), bottom = top + list_ch();
    // The test for i >= 0 matters because selected is -1 when nothing is selected.
    bool selected = i == l->selected && i >= 0;
    bool highlight = selected && l->rows_minus_one > 0;
    int text = colour_slots[highlight ? SLOT_SELECTED_TEXT : SLOT_TEXT];
    int back = highlight ? colour_slots[SLOT_SELECTION_BACKGROUND] : w->colour;
    fill_rect_two_colour(w->x1, top, w->x2, bottom, back,
                         highlight ? back : w->second_colour);
    // A row past the last item, or one with a null string, ends up as plain background.
    if (i >= 0 && i <= l->last && l->items && l->items[i]) {
        control_text_scope t(text);
        set_markup_mode(MARKUP_NONE);
        gfx_moveto(w->x1 + 2, bottom - 1);
        if (w->style & LIST_SYSTEM_NAMES)
            draw_text(name_shown(l->items[i]).c_str());
        else
            draw_text(l->items[i]);
    }
    if (selected && (w->style & CONTROL_FOCUS)) {
        int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
        uint16_t style = gfx_line_style();
        gfx_set_line_style(GFX_SOLID_LINE);
        int slot6 = colour_slots[SLOT_TEXT];
        // The outline is left out when its colour would equal the row's background or the list's
        // own colour.
        if (slot6 != back && slot6 != w->colour) gfx_rect_outline(w->x1, top, w->x2, bottom);
        gfx_set_line_style(style);
        gfx_set_colour(text);
        // draw_focus_box gets coordinates relative to the window, unlike the absolute ones used by
        // the gfx calls above.
        draw_focus_box(0, top - w->y1, w->x2 - w->x1, bottom - w->y1);
        set_draw_colour(previous);
    }
}

void draw_list_row(list_box_record *l, int32_t i) {
    // This also drops index -1, as top is not negative, so callers can pass the old selection
    // without checking it.
    if (!list_shown(l) || i < l->top || i > l->top + l->rows_minus_one) return;
    list_paint_row(l, i);
}

// Draws the visible rows; with clear, also the rows without an item.
static void list_draw_rows(list_box_record *l, bool clear) {
    for (int32_t r = 0; r <= l->rows_minus_one; r++) {
        int32_t i = l->top + r;
        // Without clear, rows with no item are skipped because the window has just been shown
        // afresh; a list that was already on the screen may still have old text there and needs
        // them filled.
        if (clear || i == l->selected || i <= l->last) list_paint_row(l, i);
    }
}

void draw_list_box(list_box_record *l) {
    window_record *w = list_window(l);
    window_selection self(w);
    pointer_hide_for_drawing();
    // Cleared before drawing, since list_set_selection only stores its values while this flag is
    // set.
    w->style &= ~CONTROL_REDRAW;
    if (l->last < 0) w->style |= STYLE_DISABLED;
    bool was_shown = w->style & STYLE_SHOWN;
    if (!was_shown) show_window(w);
    // The side parts come before the rows: they change x2, and each row is filled up to x2.
    if (list_bar_usable(l)) {
        update_list_scroll_bar(l);
    } else if ((w->style & CONTROL_DROP_DOWN) && !(l->down_arrow.window.style & STYLE_SHOWN)) {
        // The arrow must be drawn before x2 shrinks, as the list clips its children.
        draw_push_button(&l->down_arrow);
        w->style |= LIST_SIDE_SHOWN;
        w->x2 = static_cast<int16_t>(w->x2 - screen_params.scroll_bar_width - 1);
    }
    list_draw_rows(l, was_shown);
    pointer_show_after_drawing();
}

void redraw_list_box_whole(list_box_record *l) {
    window_record *w = list_window(l);
    if (!(w->style & STYLE_SHOWN)) {
        draw_list_box(l);
        return;
    }
    pointer_hide_for_drawing();
    // Its full width for the scope, so that the parts at its side are drawn
    // inside its clip.
    int side = (w->style & LIST_SIDE_SHOWN) ? screen_params.scroll_bar_width + 1 : 0;
    w->x2 = static_cast<int16_t>(w->x2 + side);
    // STYLE_SHOWN is taken off each part just before that part is shown again, parents before
    // their children: list, bar, arrows, then thumb.
    w->style &= ~STYLE_SHOWN;
    show_window(w);
    if (l->scroll_bar.style & STYLE_SHOWN) {
        l->scroll_bar.style &= ~STYLE_SHOWN;
        show_window(&l->scroll_bar);
        for (control_record *arrow : {&l->up_arrow, &l->down_arrow}) {
            arrow->window.style &= ~STYLE_SHOWN;
            draw_push_button(arrow);
        }
        l->thumb.style &= ~STYLE_SHOWN;
        show_window(&l->thumb);
    } else if (l->down_arrow.window.style & STYLE_SHOWN) {
        l->down_arrow.window.style &= ~STYLE_SHOWN;
        draw_push_button(&l->down_arrow);
    }
    // Narrowed again before the rows are drawn, or they would paint over the bar or arrow.
    w->x2 = static_cast<int16_t>(w->x2 - side);
    list_draw_rows(l, false);
    pointer_show_after_drawing();
}

void list_set_selection(list_box_record *l, int32_t i) {
    int32_t t = l->top;
    if (i >= 0) {
        // The view moves only as far as needed. With 20 items, 5 visible rows and top 3, selecting
        // 10 gives top 10 - 4 = 6, while selecting 5 leaves top at 3. The largest top is 15, so
        // the last page stays full.
        int32_t max_top = l->last - l->rows_minus_one;
        if (max_top < 0) max_top = 0;
        if (t > max_top) t = max_top;
        if (i < t) t = i;
        if (i > t + l->rows_minus_one) t = i - l->rows_minus_one;
    }
    if (list_window(l)->style & CONTROL_REDRAW) {
        // Drawn whole when its dialog redraws it.
        l->selected = i;
        l->top = t;
        return;
    }
    if (l->rows_minus_one > 0 || i == -1) {
        int32_t old = l->selected;
        // The order counts: with selected at -1 the old row is repainted plain, and the scroll
        // then neither moves nor paints a highlight. Only after that is the new row marked and
        // drawn.
        l->selected = -1;
        draw_list_row(l, old);
        if (t != l->top) list_scroll_to(l, t);
        l->selected = i;
        draw_list_row(l, i);
    } else {
        // In a one-row list the visible row is the selection, so top follows it.
        l->selected = l->top = i;
        draw_list_row(l, i);
    }
}

// Moves the rows that stay on the screen by one row up (dir 1) or down (-1),
// in strips as large as image memory allows. False when not even a strip of
// one row could be had.
static bool list_move_image(list_box_record *l, int dir) {
    window_record *w = list_window(l);
    int ch1 = list_row_height();
    int first = list_row_top(l, 0);
    int keep = l->rows_minus_one * ch1;   // pixel lines that stay
    int strip = keep;
    void *buffer = nullptr;
    uint32_t size = 0;
    for (;;) {
        // A size of 0 is treated like a failed allocation. With 68 lines to keep and rows of 17,
        // strips of 68, 34 and 17 lines are tried before giving up; the caller then redraws the
        // whole list.
        size = gfx_image_size(w->x1, 0, w->x2, strip - 1);
        if (size && (buffer = mem_alloc(size)) != nullptr) break;
        if (strip <= ch1) return false;
        strip = strip / 2 > ch1 ? strip / 2 : ch1;
    }
    window_selection self(w);
    pointer_hide_for_drawing();
    auto *image = static_cast<uint8_t *>(buffer);
    // Scrolling down the list moves the picture up: copy from the top, else
    // from the bottom, so that no strip overwrites lines still to be moved.
    for (int done = 0; done < keep;) {
        int h = keep - done < strip ? keep - done : strip;
        // With the first row at 100, rows of 17, 68 lines to keep and strips of 34, scrolling down
        // copies 117-150 to 100 and then 151-184 to 134. Scrolling up copies 134-167 to 151 first
        // and then 100-133 to 117.
        int from = dir > 0 ? first + ch1 + done : first + keep - done - h;
        int to = dir > 0 ? from - ch1 : from + ch1;
        gfx_get_image(w->x1, from, w->x2, from + h - 1, image);
        gfx_put_image(w->x1, to, image, size);
        done += h;
    }
    pointer_show_after_drawing();
    mem_free(buffer);
    return true;
}

void list_scroll_to(list_box_record *l, int32_t t) {
    int32_t old = l->top;
    if (t == old) return;
    // Stored before the test for a shown list, so a hidden one appears at the new position later.
    // The value is not clamped here; the callers in this file do that.
    l->top = t;
    if (!list_shown(l)) return;
    int32_t step = t - old;
    if ((step == 1 || step == -1) && l->rows_minus_one > 0 && list_move_image(l, step)) {
        // The move leaves one row stale: the bottom one after scrolling down, the top one after
        // scrolling up.
        list_paint_row(l, step > 0 ? t + l->rows_minus_one : t);
        if (list_bar_usable(l)) update_list_scroll_bar(l);
        return;
    }
    draw_list_box(l);
}

void list_grow_items(list_box_record *l) {
    if (l->last < l->capacity - 1) return;
    // Capacity starts at 20 and then grows by half, rounded up: 20, 30, 45, 68. When memory is
    // short the increment is halved and tried again, which works because a failed mem_realloc
    // leaves the old array in place.
    int32_t g = l->capacity == 0 ? 20 : (l->capacity + 1) / 2;
    for (;;) {
        // Computed in 64 bits so that a count too large for mem_realloc's 32-bit size is refused
        // instead of wrapping. On the first call items is null and mem_realloc simply allocates.
        uint64_t bytes = static_cast<uint64_t>(l->capacity + g) * sizeof(const char *);
        void *grown = bytes <= UINT32_MAX && l->capacity + g > l->capacity
                          ? mem_realloc(l->items, static_cast<uint32_t>(bytes))
                          : nullptr;
        if (grown) {
            l->items = static_cast<const char **>(grown);
            l->capacity += g;
            return;
        }
        g /= 2;
        if (g < 2) raise_error_code(ERR_OUT_OF_MEMORY);
    }
}

void list_append_item(list_box_record *l, const char *item) {
    // Room is made before last changes, so the list is unchanged if this raises. Nothing is drawn
    // here; the caller redraws.
    list_grow_items(l);
    l->items[++l->last] = item;
}

void list_clear_items(list_box_record *l) {
    l->last = -1;
    l->selected = -1;
    l->top = 0;
}

void list_free_items(list_box_record *l) {
    // mem_free accepts null, so a list that never held items can be freed too.
    mem_free(l->items);
    l->items = nullptr;
    l->capacity = 0;
    list_clear_items(l);
}

// Moves a shown window to a new absolute rectangle without redrawing it.
static void list_place(window_record *w, int x1, int y1, int x2, int y2) {
    w->x1 = static_cast<int16_t>(x1);
    w->y1 = static_cast<int16_t>(y1);
    w->x2 = static_cast<int16_t>(x2);
    w->y2 = static_cast<int16_t>(y2);
}

void update_list_scroll_bar(list_box_record *l) {
    window_record *w = list_window(l);
    window_record *bar = &l->scroll_bar;
    int sbw = screen_params.scroll_bar_width;
    int32_t rows = list_rows(l), n = l->last + 1;
    if (n > rows) {
        if (!(bar->style & STYLE_SHOWN)) {
            // Shown while the list still spans it (the list clips its children).
            show_window(bar);
            w->style |= LIST_SIDE_SHOWN;
            w->x2 = static_cast<int16_t>(w->x2 - sbw - 1);
            l->up_arrow.window.style &= ~STYLE_SHOWN;
            l->down_arrow.window.style &= ~STYLE_SHOWN;
            draw_push_button(&l->up_arrow);
            draw_push_button(&l->down_arrow);
        }
        int a = l->up_arrow.window.y2, b = l->down_arrow.window.y1;
        int64_t track = b - a - 3;
        int64_t last = l->last, top = l->top;
        int y1 = static_cast<int>((last + top * track) / n) + a + 2;
        int y2 = static_cast<int>((track * (top + rows - 1 - last) - last) / n) + b - 2;
        if (y2 - y1 + 1 < list_ch()) {
            // The two ends round separately, so a short thumb could change length as it moves. Its
            // length is therefore taken from rows and n alone: 5 of 1000 rows on 100 lines gives
            // size 0, a single line.
            int size = static_cast<int>((track * rows + last) / n) - 1;
            if (size < 0) size = 0;
            if (top == last) y1 = y2 - size;
            else y2 = y1 + size;
        }
        window_record *thumb = &l->thumb;
        window_selection on_bar(bar);
        if (thumb->style & STYLE_SHOWN) {
            // At the end of its track the thumb's frame falls on the line next to the arrow. The
            // rectangle is shrunk by a line before hiding to spare that line; list_place sets a
            // new one right after.
            if (thumb->y1 - 1 <= a + 1) thumb->y1++;
            if (thumb->y2 + 1 >= b - 1) thumb->y2--;
            hide_window(thumb);
        }
        list_place(thumb, bar->x1, y1, bar->x2, y2);
        show_window(thumb);
    } else if (bar->style & STYLE_SHOWN) {
        hide_window(bar);
        // Marked by hand so that the hiding step above is skipped when the bar next appears.
        l->thumb.style &= ~STYLE_SHOWN;
        w->x2 = static_cast<int16_t>(w->x2 + sbw + 1);
        w->style &= ~LIST_SIDE_SHOWN;
        window_selection self(w);
        // This wipes the list along with the strip the bar leaves, so the rows have to be drawn
        // afterwards, as draw_list_box does.
        clear_current_window();
    }
}

// ---------------------------------------------------------------------------
// The list's loop

// Takes the further events equal to key that are waiting; returns how many.
static int32_t list_take_repeats(int key) {
    int32_t count = 0;
    // Folds a held key into one move: with 3 more Down events waiting and selection 2, the list
    // goes straight to 6 with one redraw.
    while (poll_event() == key) {
        wait_event();
        count++;
    }
    return count;
}

// The character type-ahead compares: the first after one leading '[', or,
// when that is no letter or digit, the next one; 0 when there is none.
static int list_key_characters(const char *item, int *first, int *second) {
    *first = *second = 0;
    if (!item) return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(item);
    // For "[-a-]" this gives '-' and 'a'; as '-' is neither letter nor digit, typing A finds the
    // item by its second character.
    if (*p == '[') p++;
    *first = p[0];
    *second = p[0] ? p[1] : 0;
    return *first;
}

static int32_t list_type_ahead(const list_box_record *l, int key) {
    if (l->last < 0) return -1;
    int u = cp_toupper(key);
    int32_t count = l->last + 1;
    // The search begins after the selection and wraps, so pressing a letter again steps through
    // its matches. With 5 items and selection 3 the order is 4, 0, 1, 2, 3. Without a match the
    // selection itself comes back.
    int32_t start = l->selected + 1;
    for (int32_t k = 0; k < count; k++) {
        int32_t i = (start + k) % count;
        int first, second;
        // Names are compared in the form list_paint_row shows, so the typed letter matches what is
        // on the screen.
        if (l->control.window.style & LIST_SYSTEM_NAMES)
            list_key_characters(name_shown(l->items[i]).c_str(), &first, &second);
        else
            list_key_characters(l->items[i], &first, &second);
        if (!first) continue;
        if (cp_toupper(first) == u) return i;
        if (!cp_isalnum(first) && second && cp_toupper(second) == u) return i;
    }
    return l->selected;
}

dialog_event list_box_key_loop(list_box_record *l) {
    window_record *w = list_window(l);
    control_record *self = &l->control;
    if (!(w->style & CONTROL_FOCUS)) {
        w->style |= CONTROL_FOCUS;
        // On gaining focus with no event waiting, this makes the first pass select an item and
        // draw the focus marks.
        if (!poll_event()) push_back_event(DIALOG_NOTHING);
    }
    for (;;) {
        int k = wait_event_serving_scroll_bars();
        dialog_event event{DIALOG_FOCUS_MOVED, self};
        // While n stays -1 nothing is selected and the loop waits for the next event.
        int32_t n = -1;
        int32_t new_top = l->top;
        bool paged = false;
        int32_t step = l->rows_minus_one > 1 ? l->rows_minus_one : 1;
        switch (k) {
        case DIALOG_NOTHING:   // entering: the selection, or the first item
            n = l->selected > 0 ? l->selected : 0;
            if (l->last < 0) n = -1;
            break;
        case EV_UP:
        case EV_CTRL_UP:
            n = l->selected - 1 - list_take_repeats(k);
            if (n < 0) n = 0;
            if (l->last < 0) n = -1;
            break;
        case EV_DOWN:
        case EV_CTRL_DOWN:
            n = l->selected + 1 + list_take_repeats(k);
            if (n > l->last) n = l->last;
            break;
        case EV_HOME:
        case EV_CTRL_HOME: n = l->last >= 0 ? 0 : -1; break;
        case EV_END:
        case EV_CTRL_END: n = l->last; break;
        case EV_PGUP:
        case EV_CTRL_PGUP:
            new_top = l->top - step;
            if (new_top < 0) new_top = 0;
            paged = true;
            break;
        case EV_PGDN:
        case EV_CTRL_PGDN: {
            int32_t max_top = l->last - l->rows_minus_one;
            if (max_top < 0) max_top = 0;
            new_top = l->top + step;
            if (new_top > max_top) new_top = max_top;
            // Page Down must not move the view back when top already lies beyond max_top.
            if (new_top < l->top) new_top = l->top;
            paged = true;
            break;
        }
        case EV_ENTER:
            // The Enter that closes a temporary list comes out of the drop-down's own loop as
            // DIALOG_ACTIVATED; put back, it is then read once more as Enter.
            if (w->style & CONTROL_PAIRED) push_back_event(EV_ENTER);
            return dialog_event{EV_ENTER, self};
        case EV_ESC: return dialog_event{EV_ESC, self};
        case EV_ALT_UP:
        case EV_ALT_DOWN:
            if (w->style & CONTROL_DROP_DOWN) {
                event = run_dropdown_list(l);
                // An event for another control goes straight out, with the focus flag already
                // cleared by run_dropdown_list. Otherwise the flag is set again, and selecting n
                // redraws the row with its marks.
                if (event.control != self) return event;
                w->style |= CONTROL_FOCUS;
                n = l->selected;
                if (n < 0) {
                    draw_list_row(l, n);
                    return dialog_event{DIALOG_ACTIVATED, self};
                }
                break;
            }
            if (w->style & CONTROL_PAIRED) return dialog_event{EV_ALT_DOWN, self};
            goto other_key;
        case EV_MOUSE_CLICK: {
            pixel_pair p = pointer_position();
            if (!point_in_window(p.x, p.y, w)) goto other_key;
            if (l->rows_minus_one == 0) {
                n = l->top;
            } else {
                int row = (p.y - list_row_top(l, 0)) / list_row_height();
                // With the first row at 100, rows of 17 and top 6, a click at 140 gives row 2 and
                // item 8. A click in the margin above the first row counts as row 0.
                n = l->top + (row < 0 ? 0 : row);
            }
            // Compared before n is limited to last, so a click on the empty space below the items
            // does not count as one on a selected last item.
            if ((w->style & LIST_CLICK_SELECTED_ENTERS) && n == l->selected && n >= 0)
                return dialog_event{EV_ENTER, self};
            if (n > l->last) n = l->last;
            // The selection is returned first and Alt+Down is read on the next call. It opens a
            // drop-down, while in a temporary list it is returned as an event and so closes it.
            if (w->style & (CONTROL_DROP_DOWN | CONTROL_PAIRED)) push_back_event(EV_ALT_DOWN);
            break;
        }
        default:
            if (k >= 32 && k <= 254) {
                n = list_type_ahead(l, k);
                break;
            }
        other_key: {
            // Keys the list does not use go back into the queue for dialog_key_loop. If focus
            // leaves, the row is redrawn without its marks; if nothing came of the key, an
            // unpaired list keeps waiting.
            push_back_event(k);
            dialog_event d = dialog_key_loop(self);
            if (d.control != self) {
                w->style &= ~CONTROL_FOCUS;
                draw_list_row(l, l->selected);
                return d;
            }
            if (d.code == DIALOG_NOTHING && !(w->style & CONTROL_PAIRED)) continue;
            return d;
        }
        }
        if (paged) {
            if (new_top != l->top) list_scroll_to(l, new_top);
            // The selection moves only when paging leaves it outside the view. With 5 rows, top 0
            // and selection 2, Page Down moves top to 4 and selects 4; had 4 been selected
            // already, n stays -1 and the loop goes on.
            if (l->selected >= 0 && l->selected < l->top) n = l->top;
            else if (l->selected > l->top + l->rows_minus_one) n = l->top + l->rows_minus_one;
        }
        if (n >= 0) {
            list_set_selection(l, n);
            return dialog_event{DIALOG_ACTIVATED, self};
        }
    }
}

dialog_event run_dropdown_list(list_box_record *l) {
    window_record *w = list_window(l);
    window_record *parent = w->parent;
    control_record *self = &l->control;
    int ch1 = list_row_height();
    int32_t count = l->last + 1;
    int32_t wanted = count < 6 ? count : 6;
    int32_t below = parent ? (parent->y2 - w->y2 - 1) / ch1 : 0;
    int32_t above = parent ? (w->y1 - parent->y1 - 1) / ch1 : 0;
    // Below the list where a row fits there, else above it where more fit.
    bool up = below < wanted && above > below;
    int32_t rows = up ? above : below;
    if (rows > wanted) rows = wanted;
    // An empty list ends here too, since it wants no rows.
    if (rows < 1 || !parent) {
        beep();
        return dialog_event{DIALOG_NOTHING, self};
    }

    list_box_record temp{};
    int x = w->x1 - parent->x1;
    int right = l->down_arrow.window.style & STYLE_SHOWN ? l->down_arrow.window.x2 : w->x2;
    int height = rows * ch1;
    int y = up ? w->y1 - 2 - height - parent->y1 : w->y2 + 2 - parent->y1;
    {
        window_selection in_parent(parent);
        // Created without STYLE_SHOWN, as it must not be drawn before its items and selection are
        // filled in below.
        create_list_box(&temp, STYLE_SAVE_UNDER | CONTROL_FOCUS | CONTROL_PAIRED |
                                   LIST_CLICK_SELECTED_ENTERS,
                        x, y, right - w->x1 + 1, height);
    }
    // In the child order just after its list, so that walks from it stop there.
    window_record *tw = list_window(&temp);
    for (window_record **link = &parent->first_child; *link; link = &(*link)->next_sibling) {
        if (*link == tw) {
            *link = tw->next_sibling;
            break;
        }
    }
    tw->next_sibling = w->next_sibling;
    w->next_sibling = tw;
    // The array is only borrowed: it must not be freed through temp, and it must not grow while
    // temp is open, since growing may move it.
    temp.items = l->items;
    temp.capacity = l->capacity;
    temp.last = l->last;
    temp.selected = l->selected;
    // A selection beyond the first page is put on the bottom row: selection 9 with 6 rows gives
    // top 4.
    temp.top = temp.selected > temp.rows_minus_one ? temp.selected - temp.rows_minus_one : 0;

    w->style &= ~CONTROL_FOCUS;
    draw_list_row(l, l->selected);
    l->down_arrow.window.style |= CONTROL_PRESSED;
    if (l->down_arrow.window.style & STYLE_SHOWN) draw_push_button(&l->down_arrow);
    draw_list_box(&temp);

    dialog_event event;
    for (;;) {
        event = list_box_key_loop(&temp);
        if (event.control != &temp.control) break;
        if (event.code == DIALOG_ACTIVATED) {
            // The owning list follows each move at once, so its selection is already current when
            // Enter or Esc closes the temporary list.
            if (temp.selected != l->selected) list_set_selection(l, temp.selected);
            continue;
        }
        // temp is a local record, so the event must name the lasting list before it is returned.
        event.control = self;
        break;
    }

    // Read before destroy_window, together with the rectangle. If the screen below could not be
    // saved, the controls there are redrawn, over an area that includes the frame and any scroll
    // bar.
    bool saved = tw->save_handle != 0;
    int rx1 = tw->x1 - 1, ry1 = tw->y1 - 1, rx2 = tw->x2 + 1, ry2 = tw->y2 + 1;
    if (tw->style & LIST_SIDE_SHOWN) rx2 += screen_params.scroll_bar_width + 1;
    destroy_window(tw);
    if (!saved) redraw_controls_in_area(parent, rx1, ry1, rx2, ry2);
    l->down_arrow.window.style &= ~CONTROL_PRESSED;
    if (l->down_arrow.window.style & STYLE_SHOWN) draw_push_button(&l->down_arrow);
    return event;
}

// ---------------------------------------------------------------------------
// Scroll-bar clicks

bool list_serve_scroll_bar_click(window_record *window, int x, int y) {
    window_record *hit = control_at_point(x, y, window);
    if (!hit) return false;
    // The hit may be the bar or one of its children. A drop-down's arrow has the list itself as
    // parent, so it is not served here.
    window_record *bar = hit->type == WINDOW_SCROLL_BAR ? hit
                         : hit->parent && hit->parent->type == WINDOW_SCROLL_BAR ? hit->parent
                                                                                 : nullptr;
    if (!bar || !bar->parent || bar->parent->type != WINDOW_LIST_BOX) return false;
    list_box_record *l = as_list_box(as_control(bar->parent));
    int32_t page = l->rows_minus_one > 1 ? l->rows_minus_one : 1;
    int32_t delta = 0;
    if (hit == &l->up_arrow.window) {
        flash_push_button(&l->up_arrow);
        delta = -1;
    } else if (hit == &l->down_arrow.window) {
        flash_push_button(&l->down_arrow);
        delta = 1;
    } else if (l->thumb.style & STYLE_SHOWN) {
        if (y < l->thumb.y1) delta = -page;
        else if (y > l->thumb.y2) delta = page;
    }
    int32_t max_top = l->last - l->rows_minus_one;
    if (max_top < 0) max_top = 0;
    // A page is cut short at the end: with 20 items, 5 rows and top 14, 14 + 4 becomes 15. A click
    // on the thumb leaves delta at 0 but still counts as served.
    int32_t t = l->top + delta;
    if (t > max_top) t = max_top;
    if (t < 0) t = 0;
    window_selection keep(current_window());
    list_scroll_to(l, t);
    return true;
}
