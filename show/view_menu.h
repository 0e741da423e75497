// The View menu: the drawing layers (colour map, equal-value lines, vectors,
// mesh) and the displayed quantity, built per problem class from the quantity
// records.
#pragma once

#include <cstdint>

#include "lib/menu.h"

enum : int {
    VIEW_ITEM_COUNT = 12,    // 4 layer items (ids 0-3) and 8 quantity items (ids 100-107)
    VIEW_QUANTITY_ID = 100,  // quantity item id = 100 + display type
};

// The View menu. Without quantity_only it stays open for further choices
// until Esc and returns 1 when layers or display type changed; with it (the
// X-Y plot's View) it offers the quantities alone, closes after one choice and
// returns 1 for a choice, 0 for Esc.
int view_menu(int quantity_only);

// The menu's items: texts and helps for the class, check marks and greyed
// entries for the current state. Fills items (ending with MENU_END) and
// returns the number of entries used.
int build_view_menu(menu_item *items, int capacity, int quantity_only);

// Upper-cases the first letter and every letter after a blank (code page 866
// letters too), skipping '&'.
void title_case(char *text);

// Sets check marks and greyed entries for the current layers and display type.
void mark_view_items(menu_item *items, int quantity_only);
