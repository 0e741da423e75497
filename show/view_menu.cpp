/*
 * Builds the View menu from fixed tables and the current class's quantity records, runs it, and
 * applies the choices to show_state. view_menu builds the items once, then before each popup
 * mark_view_items refreshes their check marks and greying. The items point into the static text
 * buffers here, so a later build overwrites the texts of an earlier menu. Layer choices toggle
 * bits, while a quantity choice replaces the display type and its scale slot.
 */
#include "show/view_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/screen_config.h"
#include "lib/text.h"
#include "lib/window.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_state.h"

namespace {

// A layer's texts in one class.
struct layer_record {
    // Zero leaves the layer out of the class's menu.
    uint8_t present;
    const char *help_part;
    const char *menu_part;
};

// Rows follow class_index and columns follow layer_bit_index. Menu parts are empty for the colour
// map and the mesh because their item texts are fixed; the mesh help is fixed too.
const layer_record layer_table[3][4] = {
    {{1, "%s/%s/%s", ""},
     {1, "lines of equal %s %s", "&Equilines"},
     {1, "%s vector %s", "&Vector %s"},
     {1, "", ""}},
    {{1, "%s/%s/%s", ""},
     {1, "magnetic field lines", "Fi&eld Lines"},
     {1, "%s vector %s", "&Vector %s"},
     {1, "", ""}},
    {{1, "%s/%s/%s", ""},
     {1, "equal %s lines", "Isoth&erms"},
     {1, "%s vector %s", "&Vector %s"},
     {1, "", ""}},
};

// Tells the builder whether an item needs a coordinate letter: none for a whole quantity, else the
// first or second one.
enum : uint8_t { COMPONENT_WHOLE = 0x10, COMPONENT_FIRST = 0x20, COMPONENT_SECOND = 0x40 };

struct view_item {
    // Also the menu code. A layer id is the shift that gives its bit (id 2 is bit 4), and a
    // quantity id less 100 is the display type.
    uint8_t id;
    uint8_t source;  // layer bit (ids < 100) or quantity record (ids >= 100)
    uint8_t component;
    const char *text;
    const char *help;
};

// Items 101 to 103 share record 1 and items 104 to 106 share record 2, so clearing in_menu in one
// of these records removes the whole quantity and both its components.
const view_item view_items[VIEW_ITEM_COUNT] = {
    {0, 1, COMPONENT_WHOLE, "&Color Map", "Draw color map of values: %s"},
    {1, 2, COMPONENT_WHOLE, "%s", "Draw %s"},
    {2, 4, COMPONENT_WHOLE, "%s", "Draw %s"},
    {3, 8, COMPONENT_WHOLE, "&Mesh", "Draw finite element mesh"},
    {100, 0, COMPONENT_WHOLE, "&%s %s ", "Select %s %s"},
    {101, 1, COMPONENT_WHOLE, "&%s %s", "Select %s %s"},
    {102, 1, COMPONENT_FIRST, "%s %s{-&%s}", "Select %s %s %s-component"},
    {103, 1, COMPONENT_SECOND, "%s %s{-&%s}", "Select %s %s %s-component"},
    {104, 2, COMPONENT_WHOLE, "&%s %s", "Select %s %s"},
    {105, 2, COMPONENT_FIRST, "%s %s{-&%s}", "Select %s %s %s-component"},
    {106, 2, COMPONENT_SECOND, "%s %s{-&%s}", "Select %s %s %s-component"},
    {107, 3, COMPONENT_WHOLE, "&%s %s", "Select %s %s"},
};

// The texts of the built items (the menu items point at them).
char view_texts[VIEW_ITEM_COUNT][64];
char view_helps[VIEW_ITEM_COUNT][128];

// The table's texts hold only "%s" conversions: each takes the next of the
// strings (missing ones are empty, extra ones unused), always within size.
void view_format(char *out, size_t size, const char *format,
                 std::initializer_list<const char *> args) {
    std::string text;
    auto arg = args.begin();
    for (const char *p = format; *p; p++) {
        // The increment here and the one in the loop together step over both characters; a percent
        // sign not followed by s is copied as it is.
        if (p[0] == '%' && p[1] == 's') {
            if (arg != args.end()) text += *arg++;
            p++;
        } else {
            text += *p;
        }
    }
    std::snprintf(out, size, "%s", text.c_str());
}

int layer_bit_index(int bit) {
    return bit == 1 ? 0 : bit == 2 ? 1 : bit == 4 ? 2 : 3;
}

// With fewer than 17 text lines in the side window the menu loses one
// quantity for the rest of the run.
void view_shorten() {
    show_record &s = show_state;
    // A side window 240 pixels high with 16-pixel cells has 15 lines, which is below the limit.
    // The max avoids a division by zero.
    int lines =
        (overview_window.y2 - overview_window.y1 + 1) / std::max<int>(1, screen_params.cell_height);
    if (lines >= 17) return;
    // The flag is cleared in the shared record and nothing here sets it again. Record 3 feeds item
    // 107 and record 0 feeds item 100; the heat class loses nothing.
    if (s.class_index == CLASS_ELECTRIC) s.quantities[3].in_menu = 0;
    if (s.class_index == CLASS_MAGNETIC) {
        if (s.descriptor_header.flags & PROBLEM_NONLINEAR)
            s.quantities[0].in_menu = 0;
        else
            s.quantities[3].in_menu = 0;
    }
}

}  // namespace

void title_case(char *text) {
    bool start = true;
    for (char *p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Skipping before start is updated lets the letter after a leading '&' still count as the
        // first, while the one in "Fi&eld" stays lower case.
        if (c == '&') continue;
        if (start && cp_isalpha(c)) *p = static_cast<char>(cp_toupper(c));
        start = c == ' ';
    }
}

int build_view_menu(menu_item *items, int capacity, int quantity_only) {
    show_record &s = show_state;
    view_shorten();
    const layer_record *layers = layer_table[s.class_index];
    // The record that names the vector layer: 2 in heat transfer, 1 in the other classes.
    const quantity_record &vector_q = s.quantities[s.class_index == CLASS_HEAT ? 2 : 1];
    int n = 0;
    bool after_layer = false;
    // A pass adds at most a separator and an item, so this bound always leaves a place for the
    // MENU_END entry. The 15 entries of view_menu hold all 12 items, one separator and the end.
    for (int i = 0; i < VIEW_ITEM_COUNT && n + 2 < capacity; i++) {
        const view_item &v = view_items[i];
        char part[96];
        char letter[2] = {0, 0};
        if (v.component == COMPONENT_FIRST) letter[0] = s.coordinate_letters[0];
        if (v.component == COMPONENT_SECOND) letter[0] = s.coordinate_letters[1];
        if (v.id < VIEW_QUANTITY_ID) {
            if (quantity_only) continue;
            const layer_record &l = layers[layer_bit_index(v.source)];
            if (!l.present) continue;
            view_format(part, sizeof part, l.menu_part, {vector_q.screen_symbol});
            // The finished text must be stored before part is reused for the help.
            view_format(view_texts[i], sizeof view_texts[i], v.text, {part});
            switch (v.source) {
                case 1:
                    view_format(part, sizeof part, l.help_part,
                                {s.quantities[0].capital_name, s.quantities[1].capital_name,
                                 s.quantities[2].capital_name});
                    break;
                case 2:
                    view_format(part, sizeof part, l.help_part,
                                {s.quantities[0].long_name, s.quantities[0].screen_symbol});
                    break;
                case 4:
                    view_format(part, sizeof part, l.help_part,
                                {vector_q.long_name, vector_q.screen_symbol});
                    break;
                default:
                    part[0] = 0;
            }
            view_format(view_helps[i], sizeof view_helps[i], v.help, {part});
            after_layer = true;
        } else {
            const quantity_record &q = s.quantities[v.source];
            if (!q.in_menu) continue;
            // One separator goes before the first quantity shown after the layers; a menu of
            // quantities alone gets none.
            if (after_layer) {
                items[n++] = menu_item{MENU_SEPARATOR, 0, nullptr, nullptr};
                after_layer = false;
            }
            view_format(view_texts[i], sizeof view_texts[i], v.text,
                        {q.short_name, q.screen_symbol, letter});
            // Outside heat transfer the help for this item puts "relative" before the quantity's
            // name.
            if (v.id == 107) {
                if (s.class_index == CLASS_HEAT)
                    std::snprintf(view_helps[i], sizeof view_helps[i], "Select %s", q.long_name);
                else
                    view_format(view_helps[i], sizeof view_helps[i], v.help,
                                {"relative", q.long_name});
            } else {
                view_format(view_helps[i], sizeof view_helps[i], v.help,
                            {q.long_name, q.screen_symbol, letter});
            }
        }
        // Runs on the finished text, so names taken from the records are capitalised too; a
        // component letter inside "{-&" keeps its case because no blank precedes it.
        title_case(view_texts[i]);
        items[n++] = menu_item{quantity_only ? uint8_t(0) : uint8_t(MENU_KEEP_OPEN), v.id,
                               view_texts[i], view_helps[i]};
    }
    items[n] = menu_item{MENU_END, 0, nullptr, nullptr};
    return n;
}

void mark_view_items(menu_item *items, int quantity_only) {
    const show_record &s = show_state;
    // Quantities can be chosen only while the colour map layer is on, unless the menu offers them
    // alone.
    bool quantities = quantity_only || (s.layers & LAYER_COLOUR_MAP);
    for (menu_item *it = items; !(it->flags & MENU_END); it++) {
        if (!it->label) continue;
        // Old marks are cleared first so the same items can be marked again each round;
        // MENU_KEEP_OPEN is left as built.
        it->flags &= static_cast<uint8_t>(~(MENU_CHECKED | MENU_DISABLED));
        if (it->code < VIEW_QUANTITY_ID) {
            if (s.layers & (1 << it->code)) it->flags |= MENU_CHECKED;
        } else {
            if (it->code - VIEW_QUANTITY_ID == s.display_type) it->flags |= MENU_CHECKED;
            if (!quantities) it->flags |= MENU_DISABLED;
        }
    }
}

int view_menu(int quantity_only) {
    show_record &s = show_state;
    // Kept to compare on leaving: a layer switched on and off again counts as no change.
    int16_t layers = s.layers, display_type = s.display_type;
    menu_item items[VIEW_ITEM_COUNT + 3];
    build_view_menu(items, VIEW_ITEM_COUNT + 3, quantity_only);
    for (;;) {
        mark_view_items(items, quantity_only);
        int code = popup_menu(items, s.view_choice);
        if (code < 0) {
            if (quantity_only) return 0;
            return layers != s.layers || display_type != s.display_type ? 1 : 0;
        }
        s.view_choice = static_cast<int16_t>(code);
        if (code < VIEW_QUANTITY_ID) {
            // Code 2 flips bit 4, the vector layer; choosing it again turns it off.
            s.layers ^= static_cast<int16_t>(1 << code);
        } else {
            s.display_type = static_cast<int16_t>(code - VIEW_QUANTITY_ID);
            // The scale slot must follow the display type, so both change together.
            select_scale_slot(s.display_type);
        }
        // Picking the quantity already shown also counts as a choice here.
        if (quantity_only) return 1;
    }
}
