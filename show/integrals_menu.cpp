/*
 * Runs the integrals menu of the drawing window and shows each computed result in a pop-up box.
 * integrals_menu loops over three submenus, rebuilding the item list on each pass from the
 * contour's state, and turns the code of the chosen item into a table row or an integrand kind.
 * characteristic_lines and raw_integral_lines then run the line or region integral and return
 * finished text lines, which show_box displays until a key is pressed. The current submenu and the
 * last choice in each one are kept at file scope, so they survive leaving the menu and coming
 * back.
 */
#include "show/integrals_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/input.h"
#include "lib/menu.h"
#include "lib/numfmt.h"
#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "platform/trace.h"
#include "show/contour.h"
#include "show/contour_draw.h"
#include "show/contour_edit.h"
#include "show/integrals.h"
#include "show/picture.h"
#include "show/show_state.h"

// The heat flux through a contour is a power: watts, per metre of depth in
// planar problems. The flux linkage's symbol is the font's psi (C6h, among
// the Greek small letters B0h..C7h); the heat flux's is the Cyrillic capital
// EF (94h), which looks like a capital phi.
const characteristic_record characteristic_table[3][4] = {
    {
        {0x0B, KIND_FORCE_ELECTRIC, "f", "Mechanical force", "Force", "Force", "N"},
        {0x13, KIND_TORQUE, "T", "Mechanical torque", "Torque", "Torque", "N\xF9m"},
        {0x13, KIND_NORMAL_FLUX, "Q", "Electrostatic charge", "Charge", "Charge", "C"},
        {0x05, KIND_ENERGY_ELECTRIC, "W", "Stored energy", "Energy", "Stored Energy", "J"},
    },
    {
        {0x0B, KIND_FORCE_MAGNETIC, "f", "Mechanical force", "Force", "Force", "N"},
        {0x13, KIND_TORQUE, "T", "Mechanical torque", "Torque", "Torque", "N\xF9m"},
        {0x05, KIND_MEAN_POTENTIAL, "\xC6", "Flux linkage per one turn", "Flux Linkage",
         "Flux linkage", "Wb"},
        {0x05, KIND_ENERGY_MAGNETIC, "W", "Stored energy", "Energy", "Stored energy", "J"},
    },
    {
        {0x03, KIND_NORMAL_FLUX, "\x94", "Heat flux", "Heat Flux", "Heat flux", "W"},
        {0, 0, "", "", "", "", ""},
        {0, 0, "", "", "", "", ""},
        {0, 0, "", "", "", "", ""},
    },
};

namespace {

// The values index last_choice directly, so slot 0 of that array stays unused and a new submenu
// needs a larger array.
enum : int { SUB_CHARACTERISTICS = 1, SUB_LINE = 2, SUB_VOLUME = 3 };

int current_submenu = SUB_CHARACTERISTICS;
// Item codes, not row indexes; the initial 0 is the code of Edit Contour.
int last_choice[4] = {0, 0, 0, 0};

// The order must match the forms and syms arrays in integrals_menu, since a menu code is turned
// into an index here by subtracting 2. Code 6, for example, gives index 4, KIND_U_DS, whose label
// is built from symbol_p and the ds form.
const int line_kinds[6] = {KIND_FIELD_T, KIND_FLUX_T, KIND_FIELD_N,
                           KIND_FLUX_N,  KIND_U_DS,   KIND_U2_DS};
// Parallel to the volume labels in the same way: code 8 gives index 6, KIND_FIELD_FLUX_DV, the one
// label made of two symbols.
const int volume_kinds[7] = {KIND_U_DV,    KIND_U2_DV,    KIND_FIELD_DV,     KIND_FIELD2_DV,
                             KIND_FLUX_DV, KIND_FLUX2_DV, KIND_FIELD_FLUX_DV};

// The three symbol functions read the current problem's quantities: entry 0 labels the U kinds,
// entry 1 the FIELD kinds and entry 2 the FLUX kinds.
const char *symbol_p() {
    return show_state.quantities[0].screen_symbol;
}
const char *symbol_f() {
    return show_state.quantities[1].screen_symbol;
}
const char *symbol_b() {
    return show_state.quantities[2].screen_symbol;
}

// Decides whether region integrals are offered. The closed flag is required in each case; a
// contour of a single fragment must also have a positive area, while with two or more fragments
// the area is not looked at.
bool closed_and_positive() {
    return (contour.flags & CONTOUR_CLOSED) &&
           (contour.count >= 2 || (contour.first && contour.first->area > 0));
}

// Any nonzero problem class counts. The result decides whether units get the "/m" suffix and
// whether row 1 of the characteristics is disabled.
bool axisymmetric() {
    return show_state.descriptor_header.problem_class != 0;
}

std::string number(double v, int width) {
    return format_double_in_width(v, width, -5);
}

// "cancelled" or "incomplete" in place of a number that was not computed.
std::string result_text(const integral_result &r, double v, int width) {
    // Cancelled wins when both marks are set. As v is ignored in either case, callers may pass
    // values derived from unfinished sums, such as a magnitude or a mean.
    if (r.cancelled) return "cancelled";
    if (r.incomplete) return "incomplete";
    return number(v, width);
}

// The attribute makes the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the parameter list of a definition.
std::string line(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char *format, ...) {
    // Longer text is cut to 159 characters plus the terminator, without an error.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Shows the lines in a box of the drawing window until a key.
void show_box(const std::vector<std::string> &lines) {
    const int cw = screen_params.cell_width, ch = screen_params.cell_height;
    int chars = 0;
    // Lines carry markup such as {-t}, so the width comes from markup_text_length and not from the
    // string size.
    for (const std::string &l : lines) chars = std::max(chars, markup_text_length(l.c_str()));
    window_record box{};
    // One spare cell on each side and half a cell above and below. With 8 by 16 cells, three lines
    // of at most 20 characters give a box of 176 by 64, with the text placed at heights 23, 39 and
    // 55.
    int w = (chars + 2) * cw, h = int(lines.size() + 1) * ch;
    init_window(&box, WINDOW_PLAIN, STYLE_SAVE_UNDER | STYLE_THIN_FRAME, &drawing_window, cw, ch, w,
                h);
    show_window(&box);
    // The text calls below draw in the selected window, so the box is selected first; the earlier
    // selection is put back before the box is destroyed.
    window_record *previous = select_window(&box);
    int colour = set_draw_colour(colour_slots[SLOT_TEXT]);
    for (size_t i = 0; i < lines.size(); i++) {
        win_moveto(cw, ch / 2 + int(i + 1) * ch - 1);
        draw_markup_text(lines[i].c_str());
        // Blank spacer lines are left out of the trace.
        if (!lines[i].empty()) trace_printf("integral", "%s", lines[i].c_str());
    }
    set_draw_colour(colour);
    status_printf("Press any key to continue");
    wait_event();
    select_window(previous);
    destroy_window(&box);
}

// After a region integral: the drawing window cleared and drawn again with
// the model edges and the contour. The side window keeps its contour, so the
// contour is drawn once in each window, as before the integral.
void redraw_after_region() {
    select_window(&drawing_window);
    clear_current_window();
    draw_model_edges();
    draw_contour(&drawing_window);
}

}  // namespace

// Builds the box text for one row of the current problem class. The entry is not checked: a blank
// row has kind 0, which is KIND_FORCE_MAGNETIC, and would run that contour integral, so callers
// must pass only rows the menu offers.
std::vector<std::string> characteristic_lines(int entry) {
    const characteristic_record &c = characteristic_table[show_state.class_index][entry];
    status_printf("Calculating integral value. Please wait");
    integral_result r = (c.flags & CHAR_REGION) ? integrate_over_contour_region(c.kind)
                                                : begin_contour_integral(c.kind);
    double x = r.x, y = r.y;
    // When nothing was integrated, by length for line rows and by area for region rows, the result
    // is shown as zero.
    if (((c.flags & CHAR_LINE) && r.length == 0) || ((c.flags & CHAR_REGION) && r.area == 0))
        x = y = 0;
    // The region integral delivers the sum of U over the area, so the mean is formed here: a sum
    // of 6 over an area of 2 gives 3. A zero area gives 0 and avoids the division.
    if (c.kind == KIND_MEAN_POTENTIAL) x = r.area != 0 ? x / r.area : 0;
    std::vector<std::string> lines;
    // Planar results are per metre of depth, so force reads "Force (N/m)" there and "Force (N)" in
    // axisymmetric problems.
    lines.push_back(line("%s (%s%s)", c.caption, c.unit, axisymmetric() ? "" : "/m"));
    lines.push_back("");
    // Vector rows show the magnitude first and then both components under the problem's coordinate
    // letters; components 3 and 4 give 5.
    if (c.flags & CHAR_VECTOR) {
        const char *letters = show_state.coordinate_letters;
        lines.push_back(line("%s  = %s", c.symbol, result_text(r, std::hypot(x, y), 10).c_str()));
        lines.push_back(line("%s{-%c} = %s", c.symbol, letters[0], result_text(r, x, 10).c_str()));
        lines.push_back(line("%s{-%c} = %s", c.symbol, letters[1], result_text(r, y, 10).c_str()));
    } else {
        lines.push_back(line("%s  = %s", c.symbol, result_text(r, x, 10).c_str()));
    }
    return lines;
}

// Runs one raw integral and lays out its formula with the value. An unlisted kind is still
// integrated but returns no lines.
std::vector<std::string> raw_integral_lines(int kind) {
    // Relies on the numbering of the kinds: line integrals run from 9 to 14 and raw region
    // integrals from 15 up. The energy kinds 5 and 6 and the mean potential also need a region but
    // lie below the limit, so they must go through characteristic_lines.
    bool region = kind >= KIND_U_DV;
    status_printf("Calculating integral value. Please wait");
    integral_result r = region ? integrate_over_contour_region(kind) : begin_contour_integral(kind);
    std::string v = result_text(r, r.x, 11);
    const char *p = symbol_p(), *f = symbol_f(), *b = symbol_b();
    std::vector<std::string> lines;
    switch (kind) {
        case KIND_U_DS:
            // The literal is split after \xF9 because a hex escape takes in every hex digit that
            // follows, and the d of "ds" is one. The same holds for the other formulas here and in
            // the menu.
            lines = {"",
                     line(" %s\xF9"
                          "ds = %s",
                          p, v.c_str()),
                     ""};
            break;
        case KIND_U2_DS:
            lines = {"",
                     line("%s{+2}\xF9"
                          "ds = %s",
                          p, v.c_str()),
                     ""};
            break;
        case KIND_FIELD_T:
            lines = {"",
                     line("%s{-t}\xF9"
                          "dl = %s",
                          f, v.c_str()),
                     ""};
            break;
        case KIND_FIELD_N:
            lines = {"",
                     line("%s{-n}\xF9"
                          "ds = %s",
                          f, v.c_str()),
                     ""};
            break;
        case KIND_FLUX_T:
            lines = {"",
                     line("%s{-t}\xF9"
                          "dl = %s",
                          b, v.c_str()),
                     ""};
            break;
        case KIND_FLUX_N:
            lines = {"",
                     line("%s{-n}\xF9"
                          "ds = %s",
                          b, v.c_str()),
                     ""};
            break;
        case KIND_U_DV:
            lines = {"",
                     line("%s\xF9"
                          "dv = %s",
                          p, v.c_str()),
                     ""};
            break;
        case KIND_U2_DV:
            lines = {"",
                     line("%s{+2}\xF9"
                          "dv = %s",
                          p, v.c_str()),
                     ""};
            break;
        case KIND_FIELD2_DV:
            lines = {"",
                     line("%s{+2}\xF9"
                          "dv = %s",
                          f, v.c_str()),
                     ""};
            break;
        case KIND_FLUX2_DV:
            lines = {"",
                     line("%s{+2}\xF9"
                          "dv = %s",
                          b, v.c_str()),
                     ""};
            break;
        case KIND_FIELD_FLUX_DV:
            lines = {"",
                     line("%s%s\xF9"
                          "dv = %s",
                          f, b, v.c_str()),
                     ""};
            break;
        case KIND_FIELD_DV:
        case KIND_FLUX_DV: {
            // These two kinds yield a vector, so the components are formatted one by one and v is
            // not used. The last line is the magnitude of the integrated vector, not the integral
            // of the magnitude: opposite contributions cancel before it is taken.
            const char *s = kind == KIND_FIELD_DV ? f : b;
            lines = {line("     V = %s\xF9"
                          "dv",
                          s),
                     "", line("V{-%s} = %s", "x", result_text(r, r.x, 11).c_str()),
                     line("V{-%s} = %s", "y", result_text(r, r.y, 11).c_str()),
                     line("V{-%s} = %s", " ", result_text(r, std::hypot(r.x, r.y), 11).c_str())};
            break;
        }
        default:
            break;
    }
    return lines;
}

// Runs until popup_menu returns a negative code. Leaving the loop any other way would skip the
// steps below it that undo the edge setting and the contour toggle.
void integrals_menu() {
    show_record &s = show_state;
    // Static storage keeps the label and help text in place while the menu items refer to it; the
    // buffers are refilled on each pass.
    static char labels[3][4][40], helps[4][96], line_labels[6][40], volume_labels[7][40];
    // Set before the edges are drawn, and reset before the normal picture is drawn on the way out.
    set_draw_all_edges(1);
    select_window(&drawing_window);
    clear_current_window();
    draw_model_edges();
    // A toggle, so it needs exactly one matching call at the end.
    toggle_contour_drawing();
    for (;;) {
        std::vector<menu_item> items;
        items.push_back({0, 0, "&Edit Contour", "Edit contour"});
        items.push_back({MENU_SEPARATOR, 0, nullptr, nullptr});
        // Read again on each pass, because contour editing may have changed the contour since the
        // last one.
        const bool any = contour.count != 0, closed = closed_and_positive();
        if (current_submenu == SUB_CHARACTERISTICS) {
            bool present = false;
            for (int k = 0; k < 4; k++) {
                const characteristic_record &c = characteristic_table[s.class_index][k];
                if (!(c.flags & CHAR_PRESENT)) continue;
                present = true;
                std::snprintf(labels[0][k], sizeof labels[0][k], "%s", c.short_name);
                std::snprintf(helps[k], sizeof helps[k], "%s calculation", c.name);
                // The conditional binds looser than ||, so rows flagged for a region or a closed
                // contour need a closed one, and the rest need only a nonempty contour.
                bool on = (c.flags & CHAR_REGION) || (c.flags & CHAR_CLOSED) ? closed : any;
                // Row 1 is the torque in the first two problem classes; the third class has a
                // blank row there.
                if (k == 1 && axisymmetric()) on = false;
                items.push_back(
                    {uint8_t(on ? 0 : MENU_DISABLED), uint8_t(2 + k), labels[0][k], helps[k]});
            }
            // Added only when at least one row precedes it, so that two separators never follow
            // each other.
            if (present) items.push_back({MENU_SEPARATOR, 0, nullptr, nullptr});
            items.push_back(
                {0, 7, "&Line/Surf.Int...", "Raw line and surface integrals calculation"});
            items.push_back({0, 8, "&Volume Int...", "Raw volume integrals calculation"});
        } else if (current_submenu == SUB_LINE) {
            // Entry k goes with syms[k] and line_kinds[k]. The visible digit is k + 1 but the item
            // code is k + 2, so the label numbered 1 returns code 2.
            static const char *const forms[6] = {
                "{-t}\xF9"
                "dl",
                "{-t}\xF9"
                "dl",
                "{-n}\xF9"
                "ds",
                "{-n}\xF9"
                "ds",
                "\xF9"
                "ds",
                "{+2}\xF9"
                "ds"};
            const char *syms[6] = {symbol_f(), symbol_b(), symbol_f(),
                                   symbol_b(), symbol_p(), symbol_p()};
            for (int k = 0; k < 6; k++) {
                std::snprintf(line_labels[k], sizeof line_labels[k], "&%1d  %s%s", k + 1, syms[k],
                              forms[k]);
                items.push_back({uint8_t(any ? 0 : MENU_DISABLED), uint8_t(2 + k), line_labels[k],
                                 "Calculates surface integral"});
            }
            items.push_back({MENU_SEPARATOR, 0, nullptr, nullptr});
            items.push_back(
                {0, 9, "&Phys. Values...", "Some integral characteristics calculation"});
            items.push_back({0, 10, "&Volume Int...", "Raw volume integrals calculation"});
        } else {
            static const char *const forms[7] = {
                "\xF9"
                "dv",
                "{+2}\xF9"
                "dv",
                "\xF9"
                "dv",
                "{+2}\xF9"
                "dv",
                "\xF9"
                "dv",
                "{+2}\xF9"
                "dv",
                "\xF9"
                "dv"};
            const char *syms[7] = {symbol_p(), symbol_p(), symbol_f(), symbol_f(),
                                   symbol_b(), symbol_b(), symbol_f()};
            for (int k = 0; k < 7; k++) {
                // The last entry is a product of two quantities, so symbol_b is appended to the
                // symbol_f taken from syms.
                std::snprintf(volume_labels[k], sizeof volume_labels[k], "&%1d  %s%s%s", k + 1,
                              syms[k], k == 6 ? symbol_b() : "", forms[k]);
                items.push_back({uint8_t(closed ? 0 : MENU_DISABLED), uint8_t(2 + k),
                                 volume_labels[k], "Calculates volume integral"});
            }
            items.push_back({MENU_SEPARATOR, 0, nullptr, nullptr});
            items.push_back(
                {0, 10, "&Phys. Values...", "Some integral characteristics calculation"});
            items.push_back(
                {0, 11, "&Line/Surf.Int...", "Raw line and surface integrals calculation"});
        }
        items.push_back({MENU_END, 0, nullptr, nullptr});
        int code = popup_menu(items.data(), last_choice[current_submenu]);
        if (code < 0) break;
        // Stored before current_submenu can change, so the code lands in the slot of the submenu
        // it came from. Codes that switch submenus are stored too: after choosing 7 in the
        // characteristics, that submenu next opens with 7 as its last choice.
        last_choice[current_submenu] = code;
        if (code == 0) {
            // Code 0 means the same in all three submenus and is handled before the codes are read
            // per submenu; below, 10 leads to the volume integrals from one submenu and to the
            // characteristics from another.
            contour_edit_menu(0);
            continue;
        }
        if (current_submenu == SUB_CHARACTERISTICS) {
            if (code == 7)
                current_submenu = SUB_LINE;
            else if (code == 8)
                current_submenu = SUB_VOLUME;
            else {
                int entry = code - 2;
                show_box(characteristic_lines(entry));
                // Only region rows need the redraw; after a line integral, closing the box is
                // enough.
                if (characteristic_table[s.class_index][entry].flags & CHAR_REGION)
                    redraw_after_region();
            }
        } else if (current_submenu == SUB_LINE) {
            if (code == 9)
                current_submenu = SUB_CHARACTERISTICS;
            else if (code == 10)
                current_submenu = SUB_VOLUME;
            else
                show_box(raw_integral_lines(line_kinds[code - 2]));
        } else {
            if (code == 10)
                current_submenu = SUB_CHARACTERISTICS;
            else if (code == 11)
                current_submenu = SUB_LINE;
            else {
                show_box(raw_integral_lines(volume_kinds[code - 2]));
                // Each volume kind is a region integral, so no flag is tested here.
                redraw_after_region();
            }
        }
    }
    // Undoes the entry steps: the contour toggle and the edge setting go back first, then the
    // window is cleared and the normal picture replaces the bare edges.
    toggle_contour_drawing();
    set_draw_all_edges(0);
    select_window(&drawing_window);
    clear_current_window();
    draw_picture();
}
