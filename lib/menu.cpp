/*
 * Runs the pop-up menus, the status line and the progress bar. A menu run walks its table once to
 * measure it and collect the selectable entries, opens or reuses the window, draws, then loops on
 * events and redraws just the entries that lose or gain the selection. Entry help and other
 * messages meet in the va_list status call, where the lock and the kind of the last message decide
 * whether a new one may show. The progress bar remembers its last percentage, so calls that bring
 * no growth draw nothing. Menus, status messages and progress bars each select their own window
 * and select another again when done.
 */
#include "lib/menu.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/input.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "platform/gfx.h"
#include "platform/trace.h"

// ---------------------------------------------------------------------------
// Pop-up menus

static window_record menu_record;

window_record *menu_window() { return &menu_record; }

// One selectable entry of the menu being run.
struct menu_entry {
    // Points into the caller's table, so the table must stay valid for the whole menu run.
    const menu_item *item;
    int top;                 // pixels below the menu window's top
};

// Computed per popup_menu call. With ch = 16 an entry is 16 + 4 = 20 pixels high and a gap 2 * 3 +
// 1 = 7.
struct menu_layout {
    int cw, ch;
    int entry_height;        // ch + ch / 4
    int gap_height;          // 2 (ch / 5) + 1
    int width, height;       // of the menu window
};

// Disabled and inert entries fail here yet still take a full row when drawn, so rows and
// selectable entries are counted separately.
static bool menu_selectable(const menu_item *item) {
    return item->label && !(item->flags & (MENU_DISABLED | MENU_INERT));
}

// An entry without help leaves the earlier status text standing.
static void menu_show_help(const menu_item *item) {
    if (item->help) status_printf("%s", item->help);
}

// Fills the whole band before the text, so a redraw with the other selected value replaces the old
// look without a separate erase.
void draw_menu_item(const menu_item *item, int y, int width, int height, int baseline,
                    int selected) {
    window_record *w = current_window();
    int band = selected ? colour_slots[SLOT_SELECTION_BACKGROUND] : w->colour;
    int band_second = selected ? band : w->second_colour;
    win_fill_rect_two_colour(0, y, width - 1, y + height - 1, band, band_second);
    bool disabled = item->flags & MENU_DISABLED;
    int colour = selected ? SLOT_SELECTED_TEXT : SLOT_TEXT;
    int previous = set_draw_colour(colour_slots[colour]);
    int cw = screen_params.cell_width;
    // The mark sits in column 1 and the label starts in column 3, so labels line up whether
    // checked or not.
    if (item->flags & MENU_CHECKED) {
        win_moveto(cw, y + baseline);
        draw_text_maybe_grey("\xFB", disabled);
    }
    win_moveto(3 * cw, y + baseline);
    draw_text_maybe_grey(item->label, disabled);
    set_draw_colour(previous);
}

static void menu_draw_separator(const menu_layout &m, int gap_top) {
    int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
    // With ch = 16 this is row 3 of the 7-row gap, its middle.
    win_moveto(0, gap_top + m.ch / 5);
    win_lineto(m.width - 1, gap_top + m.ch / 5);
    set_draw_colour(previous);
}

// Draws every entry and separator; the current one selected.
static void menu_draw_all(const menu_item *items, const menu_layout &m, const menu_item *current) {
    // Must advance exactly as the measuring loop in popup_menu does; otherwise single-entry
    // redraws and click tests, which use the recorded tops, would miss the drawn rows.
    int y = 0;
    for (const menu_item *item = items; !(item->flags & MENU_END); item++) {
        if (item->label) {
            draw_menu_item(item, y, m.width, m.entry_height, m.ch - 1, item == current);
            y += m.entry_height;
        } else {
            if (item->flags & MENU_SEPARATOR) menu_draw_separator(m, y);
            y += m.gap_height;
        }
    }
}

static void menu_draw_entry(const menu_layout &m, const menu_entry &e, bool selected) {
    draw_menu_item(e.item, e.top, m.width, m.entry_height, m.ch - 1, selected);
}

static void menu_close() {
    if (menu_record.style & STYLE_SHOWN || menu_record.parent) destroy_window(&menu_record);
}

// Cursor movement works on indexes into entries, which holds selectable rows only, so no key
// handler has to skip gaps or disabled rows. Only MENU_END stops the walks over the table.
int popup_menu(const menu_item *items, int default_code) {
    if (!items) {
        menu_close();
        return -1;
    }
    menu_layout m;
    m.cw = screen_params.cell_width;
    m.ch = screen_params.cell_height;
    m.entry_height = m.ch + m.ch / 4;
    m.gap_height = 2 * (m.ch / 5) + 1;
    std::vector<menu_entry> entries;
    // The minimum of 10 characters gives a narrow menu (10 + 5) * 8 = 120 pixels with 8-pixel
    // cells.
    int longest = 10, y = 0, current = 0;
    for (const menu_item *item = items; !(item->flags & MENU_END); item++) {
        if (!item->label) {
            y += m.gap_height;
            continue;
        }
        int length = markup_text_length(item->label);
        if (length > longest) longest = length;
        if (menu_selectable(item)) {
            // The size before the push is the index this entry is about to get. If several
            // selectable entries share default_code the last one wins; with no match current stays
            // 0.
            if (item->code == default_code) current = static_cast<int>(entries.size());
            entries.push_back(menu_entry{item, y});
        }
        y += m.entry_height;
    }
    // Leaves before the window, selection or mouse mode is touched, so there is nothing to undo.
    if (entries.empty()) return -1;
    // The five extra cells are three before the label, where the check mark goes, and two after
    // it.
    m.width = (longest + 5) * m.cw;
    m.height = y;

    if (!(menu_record.style & STYLE_SHOWN)) {
        window_record *area = &main_area_window;
        int area_width = area->x2 - area->x1 + 1;
        // Centred across the main area: 640 pixels and a 120-pixel menu give x = (640 - 120 + 1) /
        // 2 = 260.
        init_window(&menu_record, WINDOW_PLAIN, STYLE_SHOWN | STYLE_THIN_FRAME, area,
                    (area_width - m.width + 1) / 2, 0, m.width, m.height);
    } else {
        // A window kept open by an earlier choice is reused at its existing size, so the bands
        // take their width from it and not from the new labels.
        m.width = menu_record.x2 - menu_record.x1 + 1;
    }
    window_record *previous = select_window(&menu_record);
    int saved_mouse = set_mouse_mode(MOUSE_MODE_POINTER);
    menu_draw_all(items, m, entries[current].item);
    menu_show_help(entries[current].item);

    int last = static_cast<int>(entries.size()) - 1;
    int chosen = -1;      // index of the chosen entry
    bool escaped = false;
    bool stale = false;   // the current entry is not drawn selected yet
    while (chosen < 0 && !escaped) {
        int event = wait_event();
        int next = current;
        switch (event) {
        case EV_ENTER: chosen = current; break;
        case EV_ESC: escaped = true; break;
        case EV_UP: case EV_LEFT: case EV_CTRL_LEFT: case EV_CTRL_UP:
            // Wraps at the ends: with four entries last is 3, so going up from 0 gives 3 and going
            // down from 3 gives 0.
            next = current == 0 ? last : current - 1;
            break;
        case EV_DOWN: case EV_RIGHT: case EV_CTRL_RIGHT: case EV_CTRL_DOWN:
            next = current == last ? 0 : current + 1;
            break;
        case EV_HOME: case EV_PGUP: case EV_CTRL_HOME: next = 0; break;
        case EV_END: case EV_PGDN: case EV_CTRL_END: next = last; break;
        case EV_MOUSE_CLICK: {
            pixel_pair at = pointer_position();
            // This break leaves the switch only; a click beside the menu is ignored and the loop
            // goes on.
            if (at.x < menu_record.x1 || at.x > menu_record.x2) break;
            for (int i = 0; i <= last; i++) {
                // Recorded tops are relative to the window while the pointer is compared with y1,
                // hence the sum. The range excludes its lower end, so touching rows cannot both
                // match, and a click on a gap or an unselectable row chooses nothing.
                int top = menu_record.y1 + entries[i].top;
                if (at.y >= top && at.y < top + m.entry_height) chosen = i;
            }
            break;
        }
        default: {
            int code = hotkey_code(event);
            // The search starts after the current entry and reaches the current one last: with
            // four entries and current = 1 it tries 2, 3, 0, 1. The first match ends it.
            for (int k = 1; k <= last + 1 && chosen < 0; k++) {
                int i = (current + k) % (last + 1);
                if (label_hotkey(entries[i].item->label) == code) chosen = i;
            }
            break;
        }
        }
        // A hot key or click can choose an entry other than the highlighted one. Its selected look
        // is put off, as it matters only if the menu stays open.
        if (chosen >= 0 && chosen != current) {
            menu_draw_entry(m, entries[current], false);
            current = chosen;
            stale = true;
        } else if (chosen < 0 && !escaped && next != current) {
            menu_draw_entry(m, entries[current], false);
            current = next;
            stale = true;
            // The new highlight and help text are drawn only when no event is waiting, which saves
            // drawing entries that are merely passed over.
            if (poll_event() == 0) {
                menu_draw_entry(m, entries[current], true);
                menu_show_help(entries[current].item);
                stale = false;
            }
        }
    }
    int result = -1;
    if (chosen >= 0) {
        const menu_item *item = entries[chosen].item;
        result = item->code;
        if (item->flags & MENU_KEEP_OPEN) {
            // The window outlives this call, so it has to show the chosen entry highlighted.
            if (stale) menu_draw_entry(m, entries[chosen], true);
        } else {
            menu_close();
        }
    } else {
        menu_close();
    }
    set_mouse_mode(saved_mouse);
    // If the menu window itself was selected on entry it may have been destroyed just now, so the
    // main area takes its place.
    select_window(previous == &menu_record ? &main_area_window : previous);
    return result;
}

// ---------------------------------------------------------------------------
// The status line

enum status_kind : char {
    // The values are the marker characters themselves, so a message's first character can be
    // compared and stored directly.
    STATUS_PLAIN = 0,
    STATUS_ERROR = '!',
    STATUS_STICKY = '$',
    STATUS_APPEND = '+',
    STATUS_RIGHT = '\t',
};

static char status_last_kind = STATUS_PLAIN;   // of the last left-field message shown
static int status_last_length = 0;             // characters of the last left-field text
static bool status_lock = false;

// Leaves status_last_kind alone: the next message still needs it to know that error colours must
// be cleared away.
void status_clear_lock() { status_lock = false; }
bool status_locked() { return status_lock; }

// The colours stay in the window record, so error colours last until a later message sets them
// back.
static void status_set_colours(int slot) {
    status_window.colour = status_window.second_colour = colour_slots[slot];
}

void status_vprintf(const char *format, va_list args) {
    if (!format) return;
    char message[256];
    // Longer messages are cut to 255 characters, marker included.
    std::vsnprintf(message, sizeof message, format, args);
    char first = message[0];
    char kind = (first == STATUS_ERROR || first == STATUS_STICKY || first == STATUS_APPEND ||
                 first == STATUS_RIGHT)
                    ? first
                    : static_cast<char>(STATUS_PLAIN);
    const char *text = kind == STATUS_PLAIN ? message : message + 1;

    // An error on the line stays until the next event is taken; a sticky
    // message likewise, except that the right field may still change. An error
    // always shows: it must never be lost behind a sticky message.
    if (status_lock) {
        if (status_last_kind == STATUS_ERROR && kind != STATUS_ERROR) return;
        if (status_last_kind == STATUS_STICKY && kind != STATUS_STICKY && kind != STATUS_RIGHT &&
            kind != STATUS_ERROR)
            return;
    }
    // Comes after the lock test, so a message that was held back is not traced; the marker is
    // still in front.
    trace_status(message);

    window_record *previous = select_window(&status_window);
    int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int x1 = status_window.x1, x2 = status_window.x2;
    // With x2 = 639 and 8-pixel cells the right field runs from 639 - 120 + 1 = 520 to 639.
    int right_start = x2 - 15 * cw + 1;
    // An error covers the right field too, so the whole line is cleared; filling only the new
    // message's own area would leave error colours beside it.
    if (status_last_kind == STATUS_ERROR && kind != STATUS_ERROR) {
        status_set_colours(SLOT_STATUS_BACKGROUND);
        clear_current_window();
    }
    if (kind == STATUS_ERROR) {
        status_set_colours(SLOT_STATUS_ERROR_BACKGROUND);
        status_lock = true;
    } else if (kind == STATUS_STICKY) {
        status_lock = true;
    }

    gfx_rect area{x1, status_window.y1, right_start - 1, status_window.y2};
    int pen_x = x1 + cw;
    if (kind == STATUS_ERROR) {
        area.x2 = x2;
    } else if (kind == STATUS_RIGHT) {
        area.x1 = pen_x = right_start;
        area.x2 = x2;
    }
    else if (kind == STATUS_APPEND) pen_x = x1 + cw + status_last_length * cw;
    // Keeps long left-hand text out of the right field; only an error may run across the full
    // width.
    set_clip_rect(area.x1, area.y1, area.x2, area.y2);
    if (kind != STATUS_APPEND) fill_rect_background(area.x1, area.y1, area.x2, area.y2);

    int saved_h, saved_v;
    get_text_align(&saved_h, &saved_v);
    set_text_align(0, 0);
    int saved_background = set_text_background(TEXT_BACKGROUND_NONE);
    int colour = set_draw_colour(
        colour_slots[kind == STATUS_ERROR ? SLOT_STATUS_ERROR_TEXT : SLOT_STATUS_TEXT]);
    gfx_moveto(pen_x, status_window.y2 - ch / 8);
    draw_text(text);
    set_draw_colour(colour);
    set_text_background(saved_background);
    set_text_align(saved_h, saved_v);

    int length = static_cast<int>(std::strlen(text));
    // A right-field message changes neither value, so later appends still find the end of the left
    // text and a sticky message keeps its protection.
    if (kind == STATUS_PLAIN || kind == STATUS_STICKY || kind == STATUS_ERROR) {
        status_last_length = length;
        status_last_kind = kind;
    } else if (kind == STATUS_APPEND) {
        status_last_length += length;
    }
    if (kind == STATUS_ERROR) beep();
    if (previous) select_window(previous);
    else select_window(nullptr);
}

void status_printf(const char *format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    status_vprintf(format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// The progress bar

static int progress_last = -1;   // percentage last drawn; -1 after a start over

void draw_progress(window_record *w, double fraction) {
    if (!(fraction >= 0)) fraction = 0;   // NaN too
    if (fraction > 1) fraction = 1;
    int percent = static_cast<int>(100 * fraction);
    // Zero percent always gets past the test below and draws, which is how a new bar starts after
    // one that reached 100.
    if (percent == 0) progress_last = -1;
    if (progress_last >= percent) return;
    progress_last = percent;

    window_record *previous = select_window(w);
    int width = w->x2 - w->x1 + 1;
    // The filled part in pixels: 0.25 of a 200-pixel window gives e = 50 and the label 25%.
    int e = static_cast<int>(fraction * width);
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", percent);
    int saved_h, saved_v;
    get_text_align(&saved_h, &saved_v);
    int saved_background = set_text_background(TEXT_BACKGROUND_NONE);
    int colour = gfx_colour();
    set_text_align(1, 1);
    int cx = (w->x1 + w->x2 + 1) / 2, cy = (w->y1 + w->y2 + 1) / 2;
    int bar = colour_slots[SLOT_PROGRESS];
    // The label is drawn twice at the same spot, clipped to the filled part in the window's colour
    // and to the rest in the bar's colour, so digits crossed by the edge stay readable on both
    // sides.
    if (e > 0) {
        set_clip_rect(w->x1, w->y1, w->x1 + e - 1, w->y2);
        fill_rect_two_colour(w->x1, w->y1, w->x1 + e - 1, w->y2, bar, bar);
        gfx_set_colour(w->colour);
        gfx_moveto(cx, cy);
        draw_text(label);
    }
    if (e < width) {
        set_clip_rect(w->x1 + e, w->y1, w->x2, w->y2);
        fill_rect_two_colour(w->x1 + e, w->y1, w->x2, w->y2, w->colour, w->colour);
        gfx_set_colour(bar);
        gfx_moveto(cx, cy);
        draw_text(label);
    }
    gfx_set_colour(colour);
    set_text_background(saved_background);
    set_text_align(saved_h, saved_v);
    if (previous) select_window(previous);
    else select_window(nullptr);
}

void menu_forget_for_test() {
    // Only resets the record; destroy_window is not called, so nothing is removed from the screen.
    menu_record = window_record{};
    status_last_kind = STATUS_PLAIN;
    status_last_length = 0;
    status_lock = false;
    progress_last = -1;
}
