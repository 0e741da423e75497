/*
 * Holds the menu tables and runs the bar as a modal loop that turns keys and clicks into a command
 * code. The tables are live data: layout_menu_bar writes pixel ranges into them and set_menu_state
 * changes their flags, while drawing and hit testing read both. So layout_menu_bar has to run
 * before run_menu or any drawing. run_menu keeps a title, a current item and an open state, and
 * returns the chosen code without carrying it out; the caller does that.
 */
#include "shell/shell_menu.h"

#include <algorithm>
#include <cstring>

#include "lib/input.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "shell/shell_state.h"

namespace {

// The two zeros that end each row are first and last, filled in by layout_menu_bar. Row order sets
// the order on screen and for the arrow keys; commands are found by code, so rows can move within
// a table. The MENU_END row must stay last, since every walk stops on it.
shell_menu_entry file_items[] = {
    {0, CMD_NEW, "&New...", nullptr, "Creates new problem description", 0, 0},
    {0, CMD_OPEN, "&Open...", nullptr, "Opens problem description file", 0, 0},
    {0, CMD_SAVE, "&Save", nullptr, "Saves problem description", 0, 0},
    {0, CMD_SAVE_AS, "Save &As...", nullptr, "Saves problem description with a new name", 0, 0},
    {MENU_SEPARATOR, 0, nullptr, nullptr, nullptr, 0, 0},
    {0, CMD_EXIT, "E&xit", nullptr, "Quits KARVO", 0, 0},
    {MENU_END, 0, nullptr, nullptr, nullptr, 0, 0},
};

shell_menu_entry edit_items[] = {
    {0, CMD_PROBLEM, "&Problem...", nullptr, "Defines problem", 0, 0},
    {0, CMD_GEOMETRY, "&Geometry", nullptr, "Edits problem geometry", 0, 0},
    {0, CMD_DATA, "&Data...", nullptr,
     "Edits properties of materials, sources and boundary conditions", 0, 0},
    {0, CMD_LIBRARY_DATA, "&Library Data...", nullptr, "Edits library data file", 0, 0},
    {MENU_END, 0, nullptr, nullptr, nullptr, 0, 0},
};

shell_menu_entry results_items[] = {
    {0, CMD_SOLVE, "&Solve Problem", nullptr, "Solves the problem to get the results", 0, 0},
    {0, CMD_ANALYZE, "&Analyze", nullptr, "Presents the results of the problem for analysis", 0, 0},
    {MENU_END, 0, nullptr, nullptr, nullptr, 0, 0},
};

shell_menu_entry options_items[] = {
    {0, CMD_LENGTH_UNITS, "Length &Units", nullptr, "Selects length units", 0, 0},
    {0, CMD_COLORS, "&Colors", nullptr, "Selects color scheme", 0, 0},
    {MENU_END, 0, nullptr, nullptr, nullptr, 0, 0},
};

// The codes here must equal item code & 0xFFF0, because set_menu_state and run_menu find an item's
// menu that way: CMD_DATA is 19, and 19 & 0xFFF0 is 16, the Edit menu.
shell_menu_entry menu_bar[] = {
    {0, CMD_FILE_MENU, "&File", file_items, "Open and save problem description, exit to DOS", 0, 0},
    {0, CMD_EDIT_MENU, "&Edit", edit_items, "Edit problem description, geometry or data", 0, 0},
    {0, CMD_RESULTS_MENU, "&Results", results_items, "Solve problem and analyze the results", 0, 0},
    {0, CMD_OPTIONS_MENU, "&Options", options_items, "Select length units and color scheme", 0, 0},
    {MENU_END, 0, nullptr, nullptr, nullptr, 0, 0},
};

// A non-null parent is taken as the sign that the window exists, both here and for the pull-down
// below.
window_record bar_window;       // the bar across the top of the screen
window_record pulldown_window;  // the open pull-down, shown while one is open

int cell_width() {
    return screen_params.cell_width;
}
int cell_height() {
    return screen_params.cell_height;
}
// The height is odd so that one pixel row lies exactly in the middle: with a cell height of 16 it
// is 9, and the line falls on row 4.
int separator_height() {
    return 2 * (cell_height() / 4) + 1;
}

int bar_count() {
    int n = 0;
    while (!(menu_bar[n].flags & MENU_END)) n++;
    return n;
}

// Separators are ruled out by their missing label, so MENU_SEPARATOR needs no test of its own.
bool item_selectable(const shell_menu_entry &e) {
    return e.label && !(e.flags & (MENU_DISABLED | MENU_INERT));
}

// The title's flag 0x04 follows its items: set when none is enabled.
void refresh_title_states() {
    for (shell_menu_entry *t = menu_bar; !(t->flags & MENU_END); t++) {
        bool any = false;
        for (shell_menu_entry *i = t->items; !(i->flags & MENU_END); i++)
            if (i->label && !(i->flags & MENU_DISABLED)) any = true;
        // The bit is recomputed from the items each time, so a value set directly on a title does
        // not last.
        t->flags = uint8_t(any ? t->flags & ~MENU_DISABLED : t->flags | MENU_DISABLED);
    }
}

// The character after the first '&' of a label, upper-cased; 0 without one.
int label_hot_letter(const char *label) {
    // The unsigned cast keeps character codes above 127 from turning negative. "E&xit" gives 'X'.
    const char *amp = label ? std::strchr(label, '&') : nullptr;
    return amp && amp[1] ? cp_toupper(static_cast<unsigned char>(amp[1])) : 0;
}

// The margin of 5 * cell_width() / 2 on each side is also draw_item's text_x, so the two must
// change together. Ten characters at a cell width of 8 give 80 + 40 = 120 pixels.
int pulldown_width(const shell_menu_entry *items) {
    int longest = 10;
    for (const shell_menu_entry *i = items; !(i->flags & MENU_END); i++)
        if (i->label) longest = std::max(longest, markup_text_length(i->label));
    return longest * cell_width() + 2 * (5 * cell_width() / 2);
}

// Paints one whole row, so the highlight is moved by drawing the old item plain and the new one as
// current. The row's first and last must already be laid out and the pull-down window must exist.
void draw_item(const shell_menu_entry &item, bool current) {
    window_selection selected(&pulldown_window);
    int width = pulldown_window.x2 - pulldown_window.x1 + 1;
    if (!item.label) {
        // This fill takes screen coordinates, hence the added window origin; the win_ calls below
        // take the window's own.
        fill_rect_background(pulldown_window.x1, pulldown_window.y1 + item.first,
                             pulldown_window.x2, pulldown_window.y1 + item.last);
        if (item.flags & MENU_SEPARATOR) {
            int previous = set_draw_colour(colour_slots[SLOT_TEXT]);
            int middle = (item.first + item.last) / 2;
            win_moveto(0, middle);
            win_lineto(width - 1, middle);
            set_draw_colour(previous);
        }
        return;
    }
    int band = current ? colour_slots[SLOT_SELECTION_BACKGROUND] : pulldown_window.colour;
    // Giving both colours the same value makes the highlight a plain band, whatever pattern the
    // window background has.
    int band_second = current ? band : pulldown_window.second_colour;
    win_fill_rect_two_colour(0, item.first, width - 1, item.last, band, band_second);
    bool disabled = item.flags & MENU_DISABLED;
    int previous = set_draw_colour(colour_slots[current ? SLOT_SELECTED_TEXT : SLOT_TEXT]);
    int text_x = 5 * cell_width() / 2;
    // Centres a character cell in the row and takes its bottom pixel line. For a row from 0 to 19
    // and a cell height of 16 that is 0 + 2 + 16 - 1 = 17.
    int baseline =
        item.first + (item.last - item.first + 1 - cell_height()) / 2 + cell_height() - 1;
    // The mark goes into the left margin: with a cell width of 8 the text starts at 20 and the
    // mark at 8, which leaves half a cell between them.
    if (item.flags & MENU_CHECKED) {
        win_moveto(text_x - 3 * cell_width() / 2, baseline);
        draw_text_maybe_grey("\xFB", disabled);
    }
    win_moveto(text_x, baseline);
    draw_text_maybe_grey(item.label, disabled);
    set_draw_colour(previous);
}

void show_help(const shell_menu_entry &e) {
    // An entry without help leaves the previous status text standing.
    if (e.help) status_printf("%s", e.help);
}

// Does nothing when no pull-down is open, so callers need not check first.
void close_pulldown() {
    if (pulldown_window.parent) destroy_window(&pulldown_window);
}

// The next selectable item after index i in direction step, wrapping; -1 when
// the pull-down has none.
int step_item(const shell_menu_entry *items, int i, int step) {
    int n = 0;
    while (!(items[n].flags & MENU_END)) n++;
    if (n == 0) return -1;
    for (int k = 1; k <= n; k++) {
        // Adding n after the first remainder brings a negative index back into range. In the File
        // menu n is 6, the separator included: stepping by -1 from 0 gives -1, then 5, Exit. The
        // last round, k = n, comes back to i itself, so a lone selectable item is its own
        // neighbour.
        int j = ((i + step * k) % n + n) % n;
        if (item_selectable(items[j])) return j;
    }
    return -1;
}

// The next enabled title after index t in direction step, wrapping.
int step_title(int t, int step) {
    int n = bar_count();
    for (int k = 1; k <= n; k++) {
        int j = ((t + step * k) % n + n) % n;
        if (!(menu_bar[j].flags & MENU_DISABLED)) return j;
    }
    // With every title disabled the index stays as it was, so the result can be used on menu_bar
    // without a check.
    return t;
}

// x needs no offset because the bar window starts at screen column 0.
int title_at(int x, int y) {
    if (y < bar_window.y1 || y > bar_window.y2) return -1;
    for (int t = 0; t < bar_count(); t++)
        if (x >= menu_bar[t].first && x <= menu_bar[t].last) return t;
    return -1;
}

// Separators and disabled rows are returned too, so the caller must still ask item_selectable. The
// result -1 means the point is outside the pull-down, which run_menu treats differently from a
// dead row.
int item_at(const shell_menu_entry *items, int x, int y) {
    if (!pulldown_window.parent || !(pulldown_window.style & STYLE_SHOWN)) return -1;
    if (x < pulldown_window.x1 || x > pulldown_window.x2) return -1;
    int dy = y - pulldown_window.y1;
    for (int i = 0; !(items[i].flags & MENU_END); i++)
        if (dy >= items[i].first && dy <= items[i].last) return i;
    return -1;
}

// The letter must already be upper-cased, as label_hot_letter's result is.
int title_with_letter(int letter) {
    for (int t = 0; t < bar_count(); t++)
        if (!(menu_bar[t].flags & MENU_DISABLED) && label_hot_letter(menu_bar[t].label) == letter)
            return t;
    return -1;
}

int title_with_alt_key(int event) {
    for (int t = 0; t < bar_count(); t++)
        if (!(menu_bar[t].flags & MENU_DISABLED) && label_hotkey(menu_bar[t].label) == event)
            return t;
    return -1;
}

}  // namespace

int menu_bar_height() {
    return cell_height() + cell_height() / 4;
}

// Code 0 finds the File title; separators also carry code 0 but are skipped for want of a label.
// The pointer leads into the live table, so later flag changes show through it.
const shell_menu_entry *find_menu_entry(int code) {
    for (shell_menu_entry *t = menu_bar; !(t->flags & MENU_END); t++) {
        if (t->code == code) return t;
        for (shell_menu_entry *i = t->items; !(i->flags & MENU_END); i++)
            if (i->label && i->code == code) return i;
    }
    return nullptr;
}

// An item's code works as well, since the low four bits are masked off. An unknown menu gives
// false.
bool menu_title_disabled(int menu_code) {
    refresh_title_states();
    const shell_menu_entry *t = find_menu_entry(menu_code & 0xFFF0);
    return t && (t->flags & MENU_DISABLED);
}

// Changes the tables only; the screen shows the new state at the next drawing. Code 19 reaches
// just the Data item, while 16 reaches every labelled item of Edit.
void set_menu_state(int code, int bits, bool on) {
    for (shell_menu_entry *t = menu_bar; !(t->flags & MENU_END); t++) {
        if ((code & 0xFFF0) != t->code) continue;
        for (shell_menu_entry *i = t->items; !(i->flags & MENU_END); i++) {
            if (!i->label || ((code & 0x0F) && i->code != code)) continue;
            i->flags = uint8_t(on ? i->flags | bits : i->flags & ~bits);
        }
    }
    refresh_title_states();
}

// Ranges are inclusive and adjoin: a title of 4 shown characters at a cell width of 8 takes 32 +
// 18 = 50 pixels, so it covers 0 to 49 and the next starts at 50. In the pull-downs, with a cell
// height of 16, item rows are 20 high and separators 9, which puts File's separator at 80 to 88
// and Exit at 89 to 108.
void layout_menu_bar() {
    int cw = cell_width(), bar = menu_bar_height();
    int x = 0;
    for (shell_menu_entry *t = menu_bar; !(t->flags & MENU_END); t++) {
        t->first = int16_t(x);
        x += markup_text_length(t->label) * cw + 2 * (cw + 1);
        t->last = int16_t(x - 1);
        int y = 0;
        for (shell_menu_entry *i = t->items; !(i->flags & MENU_END); i++) {
            int h = i->label ? bar : separator_height();
            i->first = int16_t(y);
            i->last = int16_t(y + h - 1);
            y += h;
        }
    }
    // Lets the layout be run again without leaving an earlier bar window behind.
    if (bar_window.parent) destroy_window(&bar_window);
    init_window(&bar_window, WINDOW_PLAIN, STYLE_SHOWN, &root_window, 0, 0, root_window.x2 + 1,
                bar);
    draw_menu_bar();
}

void draw_menu_bar() {
    refresh_title_states();
    {
        // The inner block ends this selection before draw_menu_title makes its own.
        window_selection selected(&bar_window);
        clear_current_window();
    }
    for (shell_menu_entry *t = menu_bar; !(t->flags & MENU_END); t++) draw_menu_title(t, false);
}

void draw_menu_title(shell_menu_entry *t, bool highlighted) {
    window_selection selected(&bar_window);
    int band = highlighted ? colour_slots[SLOT_SELECTION_BACKGROUND] : bar_window.colour;
    int band_second = highlighted ? band : bar_window.second_colour;
    win_fill_rect_two_colour(t->first, 0, t->last, menu_bar_height() - 1, band, band_second);
    int previous = set_draw_colour(colour_slots[highlighted ? SLOT_SELECTED_TEXT : SLOT_TEXT]);
    int ch = cell_height();
    // The offset of one cell plus one pixel is half of the 2 * (cw + 1) that layout_menu_bar adds
    // to a title's width, so the label sits centred.
    win_moveto(t->first + cell_width() + 1, (menu_bar_height() - ch) / 2 + ch - 1);
    draw_text_maybe_grey(t->label, t->flags & MENU_DISABLED);
    set_draw_colour(previous);
}

int draw_pulldown(shell_menu_entry *t) {
    // There is a single pull-down record, so the old window has to go before init_window fills it
    // again.
    close_pulldown();
    int height = 0;
    // The last row's value wins, which is the full height because the rows follow one another
    // without gaps.
    for (shell_menu_entry *i = t->items; !(i->flags & MENU_END); i++) height = i->last + 1;
    init_window(&pulldown_window, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SAVE_UNDER | STYLE_SHOWN,
                &root_window, t->first + 1, menu_bar_height() + 1, pulldown_width(t->items),
                height);
    int first = -1;
    for (int i = 0; !(t->items[i].flags & MENU_END); i++) {
        if (first < 0 && item_selectable(t->items[i])) first = i;
        // While nothing selectable has turned up, first is -1 and matches no index, so no row is
        // highlighted.
        draw_item(t->items[i], i == first);
    }
    return first;
}

// A start code of -1 becomes 0xFFF0 after masking, matches no menu and leaves title at 0; 34
// becomes 32 and starts on Results.
int run_menu(int start_code) {
    refresh_title_states();
    int n = bar_count();
    int title = 0;
    for (int t = 0; t < n; t++)
        if (menu_bar[t].code == (start_code & 0xFFF0) && !(menu_bar[t].flags & MENU_DISABLED))
            title = t;
    if (menu_bar[title].flags & MENU_DISABLED) title = step_title(title, 1);
    int item = -1;  // current item of the open pull-down
    bool open = false;
    int saved_mouse = set_mouse_mode(MOUSE_MODE_POINTER);

    auto open_title = [&](int t, bool at_end) {
        // The old title is drawn plain before title changes; when t is the same title, the second
        // call simply highlights it again.
        draw_menu_title(&menu_bar[title], false);
        title = t;
        draw_menu_title(&menu_bar[title], true);
        item = draw_pulldown(&menu_bar[title]);
        open = true;
        if (at_end && item >= 0) {
            // Stepping back from the first selectable item wraps to the last one. If there is only
            // one, it is drawn plain and then highlighted again, which is why plain comes first.
            int last = step_item(menu_bar[title].items, item, -1);
            draw_item(menu_bar[title].items[item], false);
            item = last;
            draw_item(menu_bar[title].items[item], true);
        }
        show_help(item >= 0 ? menu_bar[title].items[item] : menu_bar[title]);
    };
    auto move_item = [&](int step) {
        int next = step_item(menu_bar[title].items, item, step);
        // With a single selectable item the step returns that item, and nothing is redrawn.
        if (next < 0 || next == item) return;
        draw_item(menu_bar[title].items[item], false);
        item = next;
        draw_item(menu_bar[title].items[item], true);
        show_help(menu_bar[title].items[item]);
    };
    // The title stays highlighted and the loop goes on, so the bar remains active with its own
    // help text.
    auto close = [&] {
        close_pulldown();
        open = false;
        item = -1;
        show_help(menu_bar[title]);
    };

    draw_menu_title(&menu_bar[title], true);
    show_help(menu_bar[title]);
    int chosen = -1;
    bool done = false;
    while (!done) {
        int event = wait_event();
        if (event == EV_MOUSE_CLICK) {
            pixel_pair at = pointer_position();
            int t = title_at(at.x, at.y);
            int i = open ? item_at(menu_bar[title].items, at.x, at.y) : -1;
            // Titles are tested first. A click on the open title closes it, one outside the bar
            // titles and the pull-down closes it too, and one on a separator or disabled item
            // changes nothing.
            if (t >= 0 && !(menu_bar[t].flags & MENU_DISABLED)) {
                if (open && t == title)
                    close();
                else
                    open_title(t, false);
            } else if (i >= 0 && item_selectable(menu_bar[title].items[i])) {
                chosen = menu_bar[title].items[i].code;
                done = true;
            } else if (open && i < 0) {
                close();
            }
            continue;
        }
        switch (event) {
            case EV_LEFT:
            case EV_RIGHT: {
                int t = step_title(title, event == EV_LEFT ? -1 : 1);
                if (open) {
                    open_title(t, false);
                } else {
                    draw_menu_title(&menu_bar[title], false);
                    title = t;
                    draw_menu_title(&menu_bar[title], true);
                    show_help(menu_bar[title]);
                }
                break;
            }
            case EV_DOWN:
                if (!open)
                    open_title(title, false);
                else if (item >= 0)
                    move_item(1);
                break;
            case EV_UP:
                if (!open)
                    open_title(title, true);
                else if (item >= 0)
                    move_item(-1);
                break;
            case EV_ENTER:
                if (!open) {
                    open_title(title, false);
                } else if (item >= 0) {
                    // No check for a disabled item is needed: draw_pulldown and step_item yield
                    // selectable items only.
                    chosen = menu_bar[title].items[item].code;
                    done = true;
                }
                break;
            case EV_ESC:
                if (open) {
                    close();
                } else {
                    // chosen is still -1 here, which the caller reads as leaving the bar.
                    done = true;
                }
                break;
            default: {
                // Tried before plain letters, so an Alt key opens its title even over an open
                // pull-down and never chooses an item there.
                int t = title_with_alt_key(event);
                if (t >= 0) {
                    open_title(t, false);
                    break;
                }
                if (event <= 0 || event > 255) break;
                int letter = cp_toupper(event);
                if (open) {
                    shell_menu_entry *items = menu_bar[title].items;
                    bool found = false;
                    for (int i = 0; !(items[i].flags & MENU_END); i++) {
                        // The open pull-down's letters win over the titles'. With Edit open, G
                        // chooses Geometry, while F matches none of its items and opens the File
                        // menu below.
                        if (item_selectable(items[i]) &&
                            label_hot_letter(items[i].label) == letter) {
                            chosen = items[i].code;
                            done = found = true;
                            break;
                        }
                    }
                    if (found) break;
                }
                t = title_with_letter(letter);
                if (t >= 0) open_title(t, false);
                break;
            }
        }
    }
    // The pull-down, the highlight and the mouse mode are put back before returning, so the
    // command starts from the plain bar.
    close_pulldown();
    draw_menu_title(&menu_bar[title], false);
    set_mouse_mode(saved_mouse);
    return chosen;
}
