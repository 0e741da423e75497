/*
 * Creates and draws one-line text fields and runs the editor loop that changes the caller's buffer
 * in place. The loop keeps the text length, the cursor position and the first visible position in
 * locals; each pass scrolls the view to the cursor, redraws what changed, blinks the cursor until
 * an event is pending and then acts on that event. Keys it has no use for go on to
 * dialog_key_loop. Between runs the cursor and view survive in saved_cursor and saved_first, where
 * a cursor of -1 asks for a fresh entry with the text selected.
 */
#include "lib/edit_field.h"

#include <cassert>
#include <cstring>

#include "lib/input.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "platform/gfx.h"

static int edit_cw() { return screen_params.cell_width; }
static int edit_ch() { return screen_params.cell_height; }

int edit_field_width_for_chars(int n) { return n * edit_cw() + 2; }
int edit_field_height() { return edit_ch() + 2; }

void create_edit_field(control_record *f, unsigned style, int x, int y, int width, int height) {
    assert(f->text && f->max_chars >= 1);
    int cw = edit_cw();
    // Two pixels of the width hold no text: with cw 8, width 47 gives 45 / 8 = 5 characters, and
    // the field is made 42 pixels wide.
    int chars = (width - 2) / cw;
    if (chars < 1) chars = 1;
    if (height == -1) height = edit_field_height();
    // A control's record starts blank but for the caller's buffer.
    char *text = f->text;
    int32_t max_chars = f->max_chars;
    // STYLE_SHOWN is held back until the record is complete; draw_edit_field then shows the window
    // itself.
    init_window(&f->window, WINDOW_EDIT_FIELD, (style | STYLE_THIN_FRAME) & ~STYLE_SHOWN,
                current_window(), x, y, chars * cw + 2, height);
    f->label = nullptr;
    f->label_x = f->label_y = -1;
    f->group = 0;
    f->text = text;
    f->max_chars = max_chars;
    f->saved_cursor = -1;
    f->saved_first = 0;
    // Ends the text even when the caller's buffer holds no terminator; this is the one byte beyond
    // max_chars.
    f->text[max_chars] = '\0';
    if (style & STYLE_SHOWN) draw_edit_field(f);
}

// The baseline of the field's text, absolute.
static int edit_baseline(const window_record *w) { return (w->y1 + w->y2 + edit_ch() - 1) / 2; }

void draw_edit_field(control_record *f) {
    window_record *w = &f->window;
    w->style &= ~CONTROL_REDRAW;
    if (!(w->style & STYLE_SHOWN)) show_window(w);
    window_selection self(w);
    clear_current_window();
    control_text_scope text(colour_slots[SLOT_TEXT]);
    set_markup_mode(MARKUP_NONE);
    // Drawing starts at the first character, whatever view the editor had scrolled to.
    gfx_moveto(w->x1 + 2, edit_baseline(w));
    draw_text(f->text);
}

// The colours of the field's text: selected while the text is to be replaced.
static int edit_text_colour(const window_record *w) {
    return colour_slots[(w->style & EDIT_REPLACE) ? SLOT_SELECTED_TEXT : SLOT_TEXT];
}
static int edit_back_colour(const window_record *w) {
    return (w->style & EDIT_REPLACE) ? colour_slots[SLOT_SELECTION_BACKGROUND] : w->colour;
}

// Redraws the text from position g to the end of the view (first visible
// position e, v characters visible) and clears the rest of the field.
static void edit_redraw_from(control_record *f, int e, int g, int n, int v) {
    window_record *w = &f->window;
    int cw = edit_cw(), ch = edit_ch();
    // The position after the last one to draw: with e 3, v 10 and n 20 it is 13, so g 5 draws 8
    // characters from column 2. When g equals end, as after deleting the last character, only the
    // clearing below runs.
    int end = n < e + v ? n : e + v;
    int x = w->x1 + 2 + (g - e) * cw;
    // Centres the text row: with ch 14, y1 100 and y2 115 the baseline is (215 + 13) / 2 = 114,
    // one row above the bottom edge.
    int baseline = edit_baseline(w);
    if (g < end) {
        control_text_scope text(edit_text_colour(w));
        set_markup_mode(MARKUP_NONE);
        set_text_background(edit_back_colour(w));
        gfx_moveto(x, baseline);
        draw_text_run(f->text + g, end - g);
        x += (end - g) * cw;
    }
    // The cells after the text, also where a deleted character was.
    fill_rect_two_colour(x, baseline - ch + 1, w->x2, baseline + 1, w->colour, w->colour);
}

void edit_cursor_blink_wait(int column, int character) {
    window_record *w = current_window();
    int cw = edit_cw(), ch = edit_ch();
    int x = w->x1 + 2 + column * cw;
    int baseline = edit_baseline(w);
    // Past the end of the text there is no selection to match, so the cell keeps the field's own
    // colours.
    bool on_text = (w->style & EDIT_REPLACE) && character != 0;
    int bar = colour_slots[on_text ? SLOT_SELECTED_TEXT : SLOT_TEXT];
    int back = on_text ? colour_slots[SLOT_SELECTION_BACKGROUND] : w->colour;
    auto draw_cell = [&] {
        fill_rect_two_colour(x, baseline - ch + 1, x + cw - 1, baseline, back, back);
        // A blank or the 0 past the end needs no more than the background.
        if (character > ' ') {
            control_text_scope text(bar);
            set_markup_mode(MARKUP_NONE);
            char cell[2] = {static_cast<char>(character), 0};
            gfx_moveto(x, baseline);
            draw_text(cell);
        }
    };
    for (;;) {
        fill_rect_two_colour(x, baseline - ch / 14, x + cw - 1, baseline, bar, bar);
        // The event stays pending for the caller. Leaving the loop here still passes through the
        // last draw_cell, which removes the bar.
        if (poll_event_until(250)) break;
        draw_cell();
        if (poll_event_until(250)) break;
    }
    draw_cell();
}

dialog_event edit_field_run(control_record *f) {
    window_record *w = &f->window;
    window_selection self(w);
    char *b = f->text;
    const int m = f->max_chars;
    int n = static_cast<int>(strnlen(b, static_cast<size_t>(m)));
    b[n] = '\0';
    // Undoes the width sum of create_edit_field: a 42 pixel field has x2 - x1 = 41, and 40 / 8 = 5
    // characters.
    const int v = (w->x2 - w->x1 - 1) / edit_cw();
    int d, e;
    int redraw = -1;   // position to redraw from, -1 nothing
    if (f->saved_cursor == -1) {
        w->style |= EDIT_REPLACE;
        clear_current_window();
        // In a full field the cursor stands on the last character, not after it: with m 8, a text
        // of 5 puts it at 5 and a text of 8 at 7.
        d = n < m - 1 ? n : m - 1;
        e = 0;
        redraw = 0;
    } else {
        d = f->saved_cursor;
        e = f->saved_first;
        // The saved position serves one run. An exit that does not store it again makes the next
        // entry a fresh one.
        f->saved_cursor = -1;
        int end = n < m - 1 ? n : m - 1;
        // The buffer is the caller's and may have become shorter between runs, so cursor and view
        // are forced back into the text.
        if (d > end) d = end;
        if (d < 0) d = 0;
        if (e < 0 || e > d) e = d;
    }
    int code = DIALOG_NOTHING;
    for (;;) {
        int end = n < m - 1 ? n : m - 1;   // the furthest cursor position
        if (d < e) redraw = e = d;
        // Scrolls just far enough to show the cursor in the last column: with v 10, d 10 and e 0
        // the view starts at 1.
        if (d > e + v - 1) redraw = e = d - v + 1;
        if (redraw >= 0) {
            edit_redraw_from(f, e, redraw < e ? e : redraw, n, v);
            redraw = -1;
        }
        // Tested after the redraw, so the change is on the screen before the caller hears of it.
        if (code == DIALOG_ACTIVATED && (w->style & EDIT_RETURN_EACH_CHANGE)) {
            // The field keeps the focus: the next run goes on from here.
            f->saved_cursor = d;
            f->saved_first = e;
            return dialog_event{DIALOG_ACTIVATED, f};
        }
        code = DIALOG_NOTHING;
        // The cast keeps characters above 127 positive; as negative values they would be drawn as
        // blanks.
        edit_cursor_blink_wait(d - e, d < n ? static_cast<uint8_t>(b[d]) : 0);
        int k = wait_event_serving_scroll_bars();

        bool printable = k >= 32 && k <= 254;
        if (!printable && k != EV_DEL && (w->style & EDIT_REPLACE)) {
            // Any other key keeps the text: it is shown normally again.
            w->style &= ~EDIT_REPLACE;
            edit_redraw_from(f, e, e, n, v);
        }
        if (printable) {
            if (w->style & EDIT_REPLACE) {
                w->style &= ~EDIT_REPLACE;
                n = d = e = 0;
                b[0] = '\0';
                redraw = 0;
            }
            // With room, the tail moves right together with its NUL. Without it, the length stays:
            // for m 4, typing x at position 1 of "abcd" gives "axbc".
            if (n < m) {
                std::memmove(b + d + 1, b + d, static_cast<size_t>(n - d + 1));
                n++;
            } else {
                // A full field: the last character falls off.
                std::memmove(b + d + 1, b + d, static_cast<size_t>(m - 1 - d));
                b[m] = '\0';
            }
            b[d] = static_cast<char>(k);
            // A replaced text has already asked for a redraw from 0, which must not be narrowed.
            if (redraw < 0) redraw = d;
            // The length may have changed since the top of the loop, so the cursor limit is worked
            // out again.
            end = n < m - 1 ? n : m - 1;
            d = d + 1 < end ? d + 1 : end;
            code = DIALOG_ACTIVATED;
            continue;
        }
        switch (k) {
        case EV_BACKSPACE:
            if (d > 0) {
                bool at_left_edge = d == e;
                // Deleting at the left edge scrolls back so that the character before the cursor
                // comes into view: d = e = 5 gives e 3 and the cursor at 4. EDIT_REPLACE is
                // already off here, so Backspace on a selected text removes one character, while
                // Del empties the field.
                if (at_left_edge) e = d - 2 > 0 ? d - 2 : 0;
                std::memmove(b + d - 1, b + d, static_cast<size_t>(n - d + 1));
                n--;
                d--;
                redraw = at_left_edge ? e : d;
                code = DIALOG_ACTIVATED;
            }
            continue;
        case EV_DEL:
            if ((w->style & EDIT_REPLACE) && n > 0) {
                w->style &= ~EDIT_REPLACE;
                n = d = e = 0;
                b[0] = '\0';
                redraw = 0;
                code = DIALOG_ACTIVATED;
            } else {
                w->style &= ~EDIT_REPLACE;
                if (d < n) {
                    // n - d bytes take the terminating NUL along.
                    std::memmove(b + d, b + d + 1, static_cast<size_t>(n - d));
                    n--;
                    redraw = d;
                    code = DIALOG_ACTIVATED;
                }
            }
            continue;
        case EV_HOME:
        case EV_CTRL_HOME: d = 0; continue;
        case EV_END:
        case EV_CTRL_END: d = end; continue;
        case EV_LEFT:
        case EV_CTRL_LEFT:
            if (d > 0) {
                d--;
                continue;
            }
            break;   // to the dialog
        case EV_RIGHT:
        case EV_CTRL_RIGHT:
            if (d < end) {
                d++;
                continue;
            }
            break;
        case EV_UP:
        case EV_DOWN:
            // This return, like that of Enter and Esc, leaves saved_cursor at -1, so the next run
            // selects the whole text.
            if (w->style & EDIT_UP_DOWN_END) return dialog_event{k, f};
            break;
        case EV_ENTER:
        case EV_ESC: return dialog_event{k, f};
        case EV_MOUSE_CLICK: {
            pixel_pair p = pointer_position();
            if (point_in_window(p.x, p.y, w)) {
                // With cw 8, x1 100 and e 3, a click at x 127 gives 3 + 25 / 8 = 6. A click beyond
                // the text goes to its end.
                int at = e + (p.x - w->x1 - 2) / edit_cw();
                d = at < 0 ? 0 : at > end ? end : at;
                continue;
            }
            break;
        }
        default: break;
        }
        // A key for the dialog.
        push_back_event(k);
        dialog_event event = dialog_key_loop(f);
        if (event.control == f) {
            if (event.code != EV_ENTER && event.code != EV_ESC) {
                f->saved_cursor = d;
                f->saved_first = e;
            }
        } else if (e > 0) {
            // The changed style word is what makes restore_control_states redraw the field, and
            // draw_edit_field then shows the text unscrolled.
            w->style |= EDIT_REPLACE;   // redrawn from its start when the focus has moved
        }
        return event;
    }
}
