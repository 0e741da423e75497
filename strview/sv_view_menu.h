// STRVIEW's View menu (six layers and the thirteen display types, the rarer
// ones in an Other submenu) and the labels of the display types that the
// legend, the Scaling dialog, Values, the X-Y plot and the table use.
#pragma once

#include <cstdint>

#include "lib/menu.h"

// Fills the coordinate letters ("xy", "zr"), the out-of-plane letter (z, or
// theta on screen and "t" in plain text) and show_state.labels for the
// thirteen display types, from the loaded descriptor.
void sv_select_class_tables();

// Item i of the menu gets its check mark when bit i of bits is set, and loses
// it otherwise; bits beyond the menu's items are ignored.
void set_check_marks(menu_item *items, uint32_t bits);

// The View menu. Returns 1 when the picture must be redrawn. With
// quantity_only it starts at the quantity items, closes after one choice and
// returns 1 (0 for Esc).
int sv_view_menu(int quantity_only);

// Puts the menus' texts back as written (the '$' places unfilled).
void sv_view_menu_reset();

// The menus' items after the one-time '$' replacement, for tests.
const menu_item *sv_view_items();
const menu_item *sv_other_items();
