// The screen demo: loads the screen configuration of a colour scheme and shows
// what the screen modules draw, one page per key:
//   1. the main windows with colour-map bands, two dialogs (the lower one
//      inactive) with markup text, Greek and Cyrillic letters, greyed text and
//      a progress bar, the status line with both fields, and a pop-up menu
//      (which waits for its key);
//   2.-4. every glyph of the 8-, 14- and 16-row fonts: codes 00h-FFh as text
//      draws them (registered glyphs 80h-EFh, the ROM font elsewhere), and the
//      ROM font's own 80h-FFh.
// Usage: screen_demo [LETTERS]   (no letters: Default; c, l or g)
// Exit codes: 0 done, 6 the screen configuration failed.
#include <cstdio>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/gfx.h"
#include "platform/trace.h"

enum { CMD_OPEN = 1, CMD_SAVE, CMD_GRID, CMD_EXTRA, CMD_QUIT };

static const menu_item demo_menu[] = {
    {0, CMD_OPEN, "&Open...", "Open a problem"},
    {0, CMD_SAVE, "&Save", "Save the problem"},
    {MENU_SEPARATOR, 0, nullptr, nullptr},
    {MENU_CHECKED | MENU_KEEP_OPEN, CMD_GRID, "&Grid", "Show the grid"},
    {MENU_DISABLED, CMD_EXTRA, "E&xtra", "Not available"},
    {0, 0, nullptr, nullptr},
    {0, CMD_QUIT, "&Quit", "Leave the demo"},
    {MENU_END, 0, nullptr, nullptr},
};

static const char *scheme_name(int letter) {
    switch (letter) {
    case 'c': return "Full Color";
    case 'l': return "LCD Monochrome";
    case 'g': return "Monochrome Hardcopy";
    default: return "Default";
    }
}

// The colour-map bands as stripes across the drawing window, an outline of a
// square and its diagonals through the view in the overview window.
static void draw_main_windows() {
    layout_main_windows(0, 0, 10, 10);
    select_window(&drawing_window);
    int n = colour_map_colours[0];
    const window_record &d = drawing_window;
    int h = d.y2 - d.y1 + 1;
    for (int i = 0; i < n; i++) {
        int y1 = d.y1 + i * h / n, y2 = d.y1 + (i + 1) * h / n - 1;
        fill_rect_two_colour(d.x1, y1, d.x2, y2, colour_map_colours[1 + 2 * i],
                             colour_map_colours[2 + 2 * i]);
    }
    select_window(&overview_window);
    const view_transform *v = current_view();
    gfx_set_colour(colour_slots[40]);   // outline
    gfx_point corner[4] = {view_world_to_pixel(v, 1, 1), view_world_to_pixel(v, 9, 1),
                           view_world_to_pixel(v, 9, 9), view_world_to_pixel(v, 1, 9)};
    for (int i = 0; i < 4; i++)
        gfx_line(corner[i].x, corner[i].y, corner[(i + 1) % 4].x, corner[(i + 1) % 4].y);
    gfx_set_colour(colour_slots[37]);   // mesh
    gfx_line(corner[0].x, corner[0].y, corner[2].x, corner[2].y);
    gfx_line(corner[1].x, corner[1].y, corner[3].x, corner[3].y);
}

static void text_line(int row, const char *text) {
    moveto_text_cell(1, row);
    draw_markup_text(text);
}

static void draw_dialogs(window_record &lower, window_record &upper, window_record &bar) {
    open_dialog_window(&lower, 360, 152, 0);
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    text_line(0, "Hot keys: &File, &Edit, E&xit");
    text_line(1, "Markup: H{-2}O, x{+2}, C/m{+2}, {-min}");
    // Greek letters and signs: epsilon, mu, lambda, rho, sigma, the partial
    // sign, capital Delta, degree, less-or-equal, middle dot.
    text_line(2, "Greek: \xB4 \xBB \xBA \xC0 \xC1 \xD1 \xC8 20\xF8 a\xF3" "b W/K\xF9m");
    // "Привет, мир" in code page 866.
    text_line(3, "Cyrillic: \x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0");
    moveto_text_cell(1, 4);
    draw_text_maybe_grey("Greyed: &Disabled entry", 1);
    text_line(5, "~Markup off: A&B {+x}");
    init_window(&bar, WINDOW_PLAIN, STYLE_THIN_FRAME | STYLE_SHOWN, &lower, 8, 122, 344, 20);
    draw_progress(&bar, 0);
    draw_progress(&bar, 0.6);

    open_dialog_window(&upper, 240, 90, 0);
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    set_text_align(1, 1);
    win_moveto(120, 30);
    draw_markup_text("The newest dialog\nis the active one");
    set_text_align(0, 0);
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    draw_focus_box(10, 55, 229, 80);
}

static void draw_glyph_page(int height) {
    select_window(&root_window);
    clear_current_window();
    select_font(height);
    int cell_h = height + 2, cell_w = 12;
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    gfx_moveto(8, 4 + 14);
    char title[64];
    std::snprintf(title, sizeof title, "%d-row font", height);
    select_font(14);
    draw_text(title);
    select_font(height);
    // Codes 00h-FFh as text draws them.
    int x0 = 8, y0 = 24;
    fill_rect_two_colour(x0 - 2, y0 - 2, x0 + 16 * cell_w, y0 + 16 * cell_h, colour_slots[SLOT_WINDOW],
                         colour_slots[SLOT_WINDOW]);
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    for (int c = 0; c < 256; c++) {
        char s[2] = {static_cast<char>(c), 0};
        gfx_moveto(x0 + (c % 16) * cell_w, y0 + (c / 16) * cell_h + height - 1);
        draw_text_run(s, 1);
    }
    // The ROM font's own 80h-FFh, with the registration set aside.
    font_slot registered = *registered_font(height);
    register_font(height, 0, 0, nullptr);
    select_font(height);
    int x1 = x0 + 16 * cell_w + 24;
    fill_rect_two_colour(x1 - 2, y0 - 2, x1 + 16 * cell_w, y0 + 8 * cell_h,
                         colour_slots[SLOT_WINDOW], colour_slots[SLOT_WINDOW]);
    gfx_set_colour(colour_slots[SLOT_TEXT]);
    for (int c = 0x80; c < 256; c++) {
        char s[2] = {static_cast<char>(c), 0};
        gfx_moveto(x1 + (c % 16) * cell_w, y0 + ((c - 0x80) / 16) * cell_h + height - 1);
        draw_text_run(s, 1);
    }
    register_font(height, registered.first, registered.count, registered.glyphs);
    select_font(screen_params.cell_height);
    status_printf("%d-row font: 00h-FFh as drawn; the ROM's 80h-FFh", height);
    status_printf("\tpress a key");
}

int main(int argc, char **argv) {
    trace_program_start(argc, argv);
    const char *letters = argc > 1 ? argv[1] : "";
    if (load_screen_config(letters) != 0) {
        std::fprintf(stderr, "screen_demo: the screen configuration failed\n");
        trace_program_end(6);
        return 6;
    }
    draw_main_windows();
    window_record lower, upper, bar;
    draw_dialogs(lower, upper, bar);
    status_printf("%s scheme: windows, dialogs, a menu", scheme_name(colour_slots[SLOT_SCHEME]));
    status_printf("\tx = 1.25");
    popup_menu(demo_menu, CMD_GRID);   // waits: the first page is complete
    destroy_window(&upper);
    destroy_window(&lower);
    for (int height : {8, 14, 16}) {
        draw_glyph_page(height);
        wait_event();
    }
    trace_program_end(0);
    return 0;
}
