/*
 * Turns a picked point into lines of text and shows them in a box over the side window until the
 * user leaves. point_values supplies a callback to values_window, which runs the pick loop and
 * asks it for the lines at each point; the callback goes through values_at_point to the mesh and
 * through values_lines to the text. The labels in show_state decide which quantities appear, both
 * when the box is sized and when its lines are built.
 */
#include "show/values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/entry_form.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/trace.h"
#include "show/loaders.h"
#include "show/locate.h"
#include "show/material.h"
#include "show/show_state.h"
#include "show/table.h"

int values_at_point(double x, double y, point_record *out) {
    int16_t block = find_block_at_point(x, y);
    if (block < 0) return 0;
    // The element search and the interpolation work on the paged-in block, so the paging comes
    // first. On a miss the record is left unfilled.
    page_in_block(block);
    int16_t h = find_element_in_block(x, y, block);
    if (h < 0) return 0;
    select_block_material(block);
    show_vector v = interpolate_vector(h, x, y);
    float field[2] = {static_cast<float>(v.x), static_cast<float>(v.y)};
    *out = point_quantities(interpolate_value(h, x, y), field);
    return 1;
}

// The display types with a screen symbol, and the longest screen unit.
static int values_counted(int *longest_unit) {
    int n = 0;
    *longest_unit = 0;
    for (const display_type_label &l : show_state.labels) {
        if (!l.screen_symbol[0]) continue;
        n++;
        *longest_unit = std::max(*longest_unit, markup_text_length(l.screen_unit));
    }
    return n;
}

int values_lines(const point_record &p, int window_chars, char lines[DISPLAY_TYPE_COUNT][96]) {
    int longest = 0;
    values_counted(&longest);
    int n = 0;
    for (int t = 0; t < DISPLAY_TYPE_COUNT; t++) {
        const display_type_label &l = show_state.labels[t];
        if (!l.screen_symbol[0]) continue;
        // Room is kept for the longest unit on every line, not just for the line's own. With 30
        // characters, a longest unit of 5 and a symbol and subscript of 1 each, the value gets 30
        // - 5 - 1 - 1 - 1 - 5 = 17.
        int width = window_chars - longest - 1 - markup_text_length(l.screen_symbol) -
                    markup_text_length(l.screen_subscript) - 5;
        std::string value = format_double_in_width(p.q[t], std::max(width, 1), -5);
        std::snprintf(lines[n++], sizeof lines[0], "%s{-%s} = %s %s", l.screen_symbol,
                      l.screen_subscript, value.c_str(), l.screen_unit);
    }
    return n;
}

void values_window(int line_count, const values_lines_at &lines_at) {
    show_record &s = show_state;
    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    window_record &side = overview_window;
    int side_w = side.x2 - side.x1 + 1, side_h = side.y2 - side.y1 + 1;
    // The extra row is split into half-cell margins: with 8 lines and 16-pixel cells the box is
    // 144 high and the text positions run from 23 to 135.
    int w = side_w - cw + 1, h = (line_count + 1) * ch;
    window_record box{};
    init_window(&box, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_THIN_FRAME, &side, cw / 2,
                std::max(0, (side_h - h) / 2), w, h);
    float x = 0.5f * (s.view_window[0] + s.view_window[2]);
    float y = 0.5f * (s.view_window[1] + s.view_window[3]);
    for (;;) {
        // The previous round leaves the box selected, so the drawing window is selected again
        // before picking.
        select_window(&drawing_window);
        if (enter_point(&x, &y, "Locate the point or <ESC> to finish (<TAB> = keyboard input)",
                        "Enter point co-ordinates") != 0)
            break;
        char lines[VALUES_MAX_LINES][96];
        int n = lines_at(x, y, w / cw, lines);
        if (n <= 0) {
            if (box.style & STYLE_SHOWN) hide_window(&box);
            status_printf("!No field calculated here. Try again");
            continue;
        }
        if (box.style & STYLE_SHOWN) {
            select_window(&box);
            clear_current_window();
        } else {
            show_window(&box);
            select_window(&box);
        }
        int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
        for (int i = 0; i < n; i++) {
            win_moveto(cw / 2, ch / 2 + (i + 1) * ch - 1);
            draw_markup_text(lines[i]);
            trace_printf("values", "%s", lines[i]);
        }
        set_draw_colour(colour);
        // Only a point that gave lines is kept as the pick point; a miss continues the loop before
        // this.
        s.pick_point[0] = x;
        s.pick_point[1] = y;
    }
    destroy_window(&box);
    select_window(&drawing_window);
}

void point_values() {
    int longest = 0;
    int count = values_counted(&longest);
    values_window(count, [](double x, double y, int chars, char lines[][96]) {
        point_record p;
        if (!values_at_point(x, y, &p)) return 0;
        // The point also goes to the table file when one is open.
        if (table_file_open()) write_point_row(x, y, p);
        char own[DISPLAY_TYPE_COUNT][96];
        int n = values_lines(p, chars, own);
        for (int i = 0; i < n; i++) std::memcpy(lines[i], own[i], sizeof own[i]);
        return n;
    });
}
