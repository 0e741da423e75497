/*
 * Keeps the View menu with its submenu, and builds the name, symbol, subscript and unit of each
 * display type. sv_select_class_tables has to run first, since it turns the loaded descriptor into
 * the coordinate letters that the menus and labels use. The menus copy constant templates into
 * writable texts, put the letters in the '$' places once, and keep texts and item flags in static
 * arrays until sv_view_menu_reset. sv_view_menu then loops over the popup: a choice changes
 * show_state or strview_state directly, and the next turn reads that state back to set the marks.
 */
#include "strview/sv_view_menu.h"

#include <cctype>
#include <cstring>

#include "show/scales.h"
#include "show/show_state.h"
#include "strview/sv_records.h"

namespace {

// Each code is also the item's index in view_items and its bit in the check mark word. Codes 0 to
// 5 therefore have to agree with the layer bits, and 7 to 9 are display types 0 to 2 plus 7. The
// gap at 6 is the separator.
enum view_code : uint8_t {
    VIEW_MAP = 0,
    VIEW_BOUNDARY = 1,
    VIEW_SHAPE = 2,
    VIEW_VECTOR = 3,
    VIEW_TENSORS = 4,
    VIEW_MESH = 5,
    VIEW_DISPLACEMENT = 7,
    VIEW_TRESCA = 8,
    VIEW_VON_MISES = 9,
    VIEW_OTHER = 10,
};

// The texts as written; the working copies below take the class's letters
// in their '$' places once.
const char item_templates[2][11][48] = {
    {"Color &Map", "&Boundary", "&Shape", "&Vector", "&Tensors", "M&esh", "", "&Displacement",
     "T&resca    \xC1{-e}", "von M&ises \xC1{-e}", "&Other..."},
    {"&Mohr    \xC1{-e}", "&Prager  \xC1{-e}", "Stress  \xC1{-&1}", "Stress  \xC1{-&2}",
     "Stress  \xC1{-&$}", "Stress  \xC1{-&$}", "Stress  \xC1{-&$}", "S&hear   \xC2{-$$}",
     "&Displacement \xB3{-$}", "D&isplacement \xB3{-$}", ""},
};
// Rows and columns match item_templates. An empty text in the submenu's row becomes a null help
// pointer in build_items.
const char help_templates[2][11][64] = {
    {"Color map of displacement/strain distribution", "Show deformed boundary",
     "Show deformed shape", "Draw displacement vector", "Draw stress tensors",
     "Select finite element mesh", "", "Select displacement modulus", "Select Tresca criterion",
     "Select von Mises criterion", "Select other values"},
    {"Select Mohr-Coulomb criterion", "Select Drucker-Prager criterion", "", "",
     "Select $-component of stress tensor", "Select $-component of stress tensor",
     "Select $-component of stress tensor", "Select $$-component of stress tensor",
     "Select $-component of displacement vector", "Select $-component of displacement vector", ""},
};

// The items point into these arrays, so letters written here after build_items show in the menus
// without building the items again.
char item_texts[2][11][48];
char help_texts[2][11][64];
menu_item view_items[12];
menu_item other_items[11];
bool replaced = false;
bool copied = false;

// Builds the items once per run (their flags then persist).
void build_items() {
    // Building again would wipe the letters already filled in and the flags set on the items.
    if (copied) return;
    std::memcpy(item_texts, item_templates, sizeof item_texts);
    std::memcpy(help_texts, help_templates, sizeof help_texts);
    copied = true;
    for (int i = 0; i < 11; i++) {
        // The separator still takes an index, which keeps the later items in step with their
        // codes; its null label is what sv_view_menu skips it by.
        if (i == 6)
            view_items[i] = menu_item{MENU_SEPARATOR, 0, nullptr, nullptr};
        else
            view_items[i] =
                menu_item{MENU_KEEP_OPEN, uint8_t(i), item_texts[0][i], help_texts[0][i]};
    }
    view_items[11] = menu_item{MENU_END, 0, nullptr, nullptr};
    for (int i = 0; i < 10; i++)
        other_items[i] = menu_item{0, uint8_t(i), item_texts[1][i],
                                   help_texts[1][i][0] ? help_texts[1][i] : nullptr};
    other_items[10] = menu_item{MENU_END, 0, nullptr, nullptr};
}

// Changes ASCII capitals only, whatever the locale; other bytes come back as they are.
char lower_letter(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Replaces the '$' characters of one text: with first and second for "$$",
// with the single letter otherwise.
void replace_dollars(char *text, char single, char first, char second) {
    // The pair is looked for first, because the loop below would put the same letter in both
    // places. With x and y, "{-$$}" becomes "{-xy}", while "{-$}" takes the single letter.
    char *p = std::strstr(text, "$$");
    if (p) {
        p[0] = first;
        p[1] = second;
        return;
    }
    for (p = text; *p; p++)
        if (*p == '$') *p = single;
}

// The one-time replacement of the '$' places by the class's letters.
void replace_letters() {
    // Needs the copied texts and the class's letters in place. Once done, the letters stay until
    // sv_view_menu_reset, even if the class tables are selected again.
    if (replaced) return;
    replaced = true;
    const show_record &s = show_state;
    char first = lower_letter(s.coordinate_letters[0]);
    char second = lower_letter(s.coordinate_letters[1]);
    char out_of_plane = strview_state.out_of_plane_screen[0];
    // Indexed by submenu item. Items 0 to 3 have no '$' and are not visited; item 7 has "$$" in
    // both of its texts, so its 0 is never written.
    const char singles[10] = {0, 0, 0, 0, out_of_plane, first, second, 0, first, second};
    for (int i = 4; i < 10; i++)
        for (char *t : {item_texts[1][i], help_texts[1][i]})
            replace_dollars(t, singles[i], first, second);
}

// A null subscript marks a row whose letters depend on the problem class; sv_select_class_tables
// supplies them.
struct label_row {
    const char *name, *screen_symbol, *plain_symbol, *screen_sub, *plain_sub;
    bool stress;
};
// The index is the display type, so the order has to follow the type numbers. From row 3 on it is
// also the submenu's order, shifted by 3.
const label_row label_rows[SV_DISPLAY_TYPES] = {
    {"Displacement", "\xB3", "U", "", "", false},
    {"Tresca Stress", "\xC1", "S", "Tr", "equ", true},
    {"von Mises Stress", "\xC1", "S", "Mi", "equ", true},
    {"Mohr-Coulomb Stress", "\xC1", "S", "Mo", "equ", true},
    {"Drucker-Prager Stress", "\xC1", "S", "Pr", "equ", true},
    {"Principal Stress", "\xC1", "S", "1", "1", true},
    {"Principal Stress", "\xC1", "S", "2", "2", true},
    {"Stress", "\xC1", "S", nullptr, nullptr, true},
    {"Stress", "\xC1", "S", nullptr, nullptr, true},
    {"Stress", "\xC1", "S", nullptr, nullptr, true},
    {"Stress", "\xC2", "S", nullptr, nullptr, true},
    {"Displacement", "\xB3", "U", nullptr, nullptr, false},
    {"Displacement", "\xB3", "U", nullptr, nullptr, false},
};

// Subscripts made of the class's letters.
char letter_subscripts[6][3];

}  // namespace

// Only the flags change here; the texts and items are rebuilt at the next call that needs them.
// Both must be cleared together: with replaced left set, the fresh copies would keep their '$'
// characters.
void sv_view_menu_reset() {
    copied = replaced = false;
}

void sv_select_class_tables() {
    show_record &s = show_state;
    strview_record &sv = strview_state;
    sv.axisymmetric = s.descriptor_header.problem_class == 1;
    // Bit 0 of the descriptor's flags counts only when the problem is not axisymmetric.
    sv.plane_strain = !sv.axisymmetric && (s.descriptor_header.flags & 1);
    const char *letters = sv.axisymmetric ? "zr" : "xy";
    // Three bytes take the terminating zero along with the two letters.
    std::memcpy(s.coordinate_letters, letters, 3);
    sv.out_of_plane_screen[0] = sv.axisymmetric ? '\xB7' : 'z';
    sv.out_of_plane_plain[0] = sv.axisymmetric ? 't' : 'z';
    sv.out_of_plane_screen[1] = sv.out_of_plane_plain[1] = 0;
    const char x[2] = {letters[0], 0}, y[2] = {letters[1], 0};
    std::memcpy(letter_subscripts[0], x, 2);
    std::memcpy(letter_subscripts[1], y, 2);
    letter_subscripts[2][0] = letters[0];
    letter_subscripts[2][1] = letters[1];
    letter_subscripts[2][2] = 0;
    // The labels store pointers, not copies, so the subscripts lie in static arrays or
    // strview_state and not in the local x and y. Calling this again for another class changes
    // those strings in place. In the axisymmetric class the SV_SIGMA_X row gets "z" and the
    // SV_SIGMA_Y row "r".
    for (int t = 0; t < SV_DISPLAY_TYPES; t++) {
        const label_row &r = label_rows[t];
        const char *screen = r.screen_sub, *plain = r.plain_sub;
        if (t == SV_SIGMA_Z) {
            screen = sv.out_of_plane_screen;
            plain = sv.out_of_plane_plain;
        } else if (t == SV_SIGMA_X || t == SV_UX) {
            screen = plain = letter_subscripts[0];
        } else if (t == SV_SIGMA_Y || t == SV_UY) {
            screen = plain = letter_subscripts[1];
        } else if (t == SV_TAU_XY) {
            screen = plain = letter_subscripts[2];
        }
        s.labels[t] = display_type_label{r.name,
                                         r.screen_symbol,
                                         r.plain_symbol,
                                         screen,
                                         plain,
                                         r.stress ? "N/m{+2}" : "m",
                                         r.stress ? "N/m2" : "m"};
    }
}

void set_check_marks(menu_item *items, uint32_t bits) {
    int i = 0;
    for (menu_item *it = items; !(it->flags & MENU_END); it++, i++) {
        // A shift by 32 or more would be undefined, so items past the 32nd keep the mark they
        // have.
        if (i >= 32) break;
        if (bits & (1u << i))
            it->flags |= MENU_CHECKED;
        else
            it->flags &= static_cast<uint8_t>(~MENU_CHECKED);
    }
}

const menu_item *sv_view_items() {
    build_items();
    // Has to follow build_items, which would otherwise copy the templates over the letters.
    replace_letters();
    return view_items;
}

const menu_item *sv_other_items() {
    build_items();
    replace_letters();
    return other_items;
}

int sv_view_menu(int quantity_only) {
    show_record &s = show_state;
    strview_record &sv = strview_state;
    // Kept from entry so that Esc can tell whether anything changed in the end; a layer switched
    // on and off again asks for no redraw.
    const int16_t layers = s.layers, display_type = s.display_type;
    build_items();
    replace_letters();
    // The codes below this one are not in the shortened list, so a remembered layer item cannot be
    // its starting choice.
    if (quantity_only && s.view_choice < VIEW_DISPLACEMENT) s.view_choice = VIEW_DISPLACEMENT;
    for (;;) {
        // A deformed shape is never shown without its boundary. Doing this on each turn also
        // covers layers that were set before the menu opened.
        if (s.layers & SV_LAYER_SHAPE) s.layers |= SV_LAYER_BOUNDARY;
        // Layers of 1 with display type 2 give 0x201, which marks items 0 and 9. Display type 5
        // sets bit 12, beyond the last item, so the next line marks Other in its place.
        uint32_t bits = uint32_t(s.layers) | (1u << (s.display_type + 7));
        if (s.display_type >= 3) bits |= 1u << VIEW_OTHER;
        set_check_marks(view_items, bits);
        // The quantity items can be chosen only while the color map is on, except in the short
        // form. It is worked out on each turn, so switching the map changes them at once.
        bool quantities = quantity_only || (s.layers & SV_LAYER_MAP);
        for (int i = 0; i < 11; i++) {
            menu_item &it = view_items[i];
            if (!it.label) continue;
            // Both forms of the menu share these static items, so the flags left by the last use
            // are cleared before they are set for this one.
            it.flags &= static_cast<uint8_t>(~(MENU_DISABLED | MENU_KEEP_OPEN));
            if (!quantity_only) it.flags |= MENU_KEEP_OPEN;
            if (i >= VIEW_DISPLACEMENT && !quantities) it.flags |= MENU_DISABLED;
        }
        // The X-Y plot's form offers the quantity items alone.
        int code =
            popup_menu(quantity_only ? view_items + VIEW_DISPLACEMENT : view_items, s.view_choice);
        if (code < 0) {
            if (quantity_only) return 0;
            return layers != s.layers || display_type != s.display_type ? 1 : 0;
        }
        s.view_choice = static_cast<int16_t>(code);
        switch (code) {
            case VIEW_MAP:
                s.layers ^= SV_LAYER_MAP;
                break;
            case VIEW_BOUNDARY:
                s.layers ^= SV_LAYER_BOUNDARY;
                // Shape has to go with the boundary, or the top of the loop would switch the
                // boundary straight back on.
                if (!(s.layers & SV_LAYER_BOUNDARY)) s.layers &= ~SV_LAYER_SHAPE;
                break;
            case VIEW_SHAPE:
                s.layers ^= SV_LAYER_SHAPE;
                if (s.layers & SV_LAYER_SHAPE) s.layers |= SV_LAYER_BOUNDARY;
                break;
            case VIEW_VECTOR:
                s.layers ^= SV_LAYER_VECTORS;
                break;
            case VIEW_TENSORS:
                s.layers ^= SV_LAYER_TENSORS;
                break;
            case VIEW_MESH:
                s.layers ^= SV_LAYER_MESH;
                break;
            case VIEW_DISPLACEMENT:
            case VIEW_TRESCA:
            case VIEW_VON_MISES:
                s.display_type = static_cast<int16_t>(code - VIEW_DISPLACEMENT);
                // The scale slot has the display type's number, so the two are changed together.
                select_scale_slot(s.display_type);
                break;
            case VIEW_OTHER: {
                // Display type 3 marks the first submenu entry and 12 the last; types 0 to 2 clear
                // every mark there.
                set_check_marks(other_items, s.display_type >= 3 ? 1u << (s.display_type - 3) : 0u);
                // The View menu's window stays open after a layer item; the
                // submenu gets a window of its own, as wide as its longest
                // item and as high as its entries, and the View menu opens
                // anew after it.
                popup_menu(nullptr, 0);
                int c = popup_menu(other_items, sv.other_choice);
                if (c >= 0) {
                    sv.other_choice = static_cast<int16_t>(c);
                    // The submenu's codes start at 0 and its display types at 3: the shear item,
                    // code 7, becomes type 10.
                    s.display_type = static_cast<int16_t>(c + 3);
                    select_scale_slot(s.display_type);
                } else if (quantity_only) {
                    // Esc in the submenu goes back to the quantity list; a break here would reach
                    // the return below and report a choice.
                    continue;
                }
                break;
            }
            default:
                break;
        }
        if (quantity_only) return 1;
    }
}
