// STRVIEW's View menu by script, its texts per problem class and the labels
// of the display types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/show_state.h"
#include "strview/strview_main.h"
#include "strview/sv_records.h"
#include "strview/sv_view_menu.h"
#include "sv_harness.h"

namespace {

// Sets up the state for one problem class without loading a model. The reset comes first, so
// anything a test wants different, such as layers or display type, must be set after this call.
void class_state(int problem_class, int flags = 0) {
    sv_harness_reset();
    show_state.descriptor_header.type = 4;
    show_state.descriptor_header.problem_class = int16_t(problem_class);
    show_state.descriptor_header.flags = int16_t(flags);
    // The letters and labels depend on the problem class, so the header has to be filled in before
    // the tables are selected.
    sv_select_class_tables();
    layout_main_windows(0, 0, 1, 1);
}

// Returns the first labelled item with the code, or null. The list must finish with an item
// flagged MENU_END, which is itself never matched.
const menu_item *find(const menu_item *items, int code) {
    for (const menu_item *it = items; !(it->flags & MENU_END); it++)
        if (it->label && it->code == code) return it;
    return nullptr;
}

}  // namespace

TEST(StrviewView, LettersOfEachClass) {
    harness_screen("");
    class_state(0);
    const menu_item *other = sv_other_items();
    // The & stands before the letter that picks the item: "S&hear" is chosen with h in the script
    // test below.
    EXPECT_STREQ(find(other, 4)->label, "Stress  \xC1{-&z}");
    EXPECT_STREQ(find(other, 5)->label, "Stress  \xC1{-&x}");
    EXPECT_STREQ(find(other, 7)->label, "S&hear   \xC2{-xy}");
    EXPECT_STREQ(find(other, 7)->help, "Select xy-component of stress tensor");
    EXPECT_STREQ(find(other, 9)->help, "Select y-component of displacement vector");
    // An item without help holds a null pointer here, not an empty text, hence the plain
    // comparison.
    EXPECT_EQ(find(other, 2)->help, nullptr);
    EXPECT_STREQ(show_state.labels[SV_SIGMA_Z].plain_subscript, "z");
    EXPECT_STREQ(show_state.labels[SV_TAU_XY].screen_subscript, "xy");
    EXPECT_STREQ(show_state.labels[SV_VON_MISES].screen_unit, "N/m{+2}");
    EXPECT_STREQ(show_state.labels[SV_UX].plain_unit, "m");

    class_state(1);
    // The items are fetched again after the class change, so the checks do not lean on the earlier
    // pointer.
    other = sv_other_items();
    EXPECT_STREQ(find(other, 4)->label, "Stress  \xC1{-&\xB7}");
    EXPECT_STREQ(find(other, 4)->help, "Select \xB7-component of stress tensor");
    EXPECT_STREQ(find(other, 6)->label, "Stress  \xC1{-&r}");
    EXPECT_STREQ(find(other, 7)->label, "S&hear   \xC2{-zr}");
    // Screen and plain subscripts can differ: here the screen form is the single byte 0xB7, while
    // the plain form is the ASCII letter t.
    EXPECT_STREQ(show_state.labels[SV_SIGMA_Z].screen_subscript, "\xB7");
    EXPECT_STREQ(show_state.labels[SV_SIGMA_Z].plain_subscript, "t");
    EXPECT_STREQ(show_state.coordinate_letters, "zr");
    EXPECT_STREQ(find(sv_view_items(), 8)->label, "T&resca    \xC1{-e}");
}

// Each case starts from its own layers and display type 0, plays its keys through the menu and
// compares the state left behind. In these cases the result is 1 when layers or display type end
// up different from the start, and 0 otherwise: pressing t twice restores the mesh layer and gives
// 0.
TEST(StrviewView, LayersAndQuantitiesByScript) {
    struct {
        const char *events;
        int layers_before, layers_after, type_after, result;
    } cases[] = {
        {"key Esc\n", SV_LAYER_SHAPE, SV_LAYER_SHAPE | SV_LAYER_BOUNDARY, 0, 1},
        // Shape off leaves the boundary; boundary off takes the shape along.
        {"key s\nkey Esc\n", SV_LAYER_SHAPE | SV_LAYER_BOUNDARY, SV_LAYER_BOUNDARY, 0, 1},
        {"key b\nkey Esc\n", SV_LAYER_SHAPE | SV_LAYER_BOUNDARY, 0, 0, 1},
        {"key s\nkey Esc\n", 0, SV_LAYER_SHAPE | SV_LAYER_BOUNDARY, 0, 1},
        {"key t\nkey t\nkey Esc\n", SV_LAYER_MESH, SV_LAYER_MESH, 0, 0},
        // Quantities need the colour map: von Mises, then the Other submenu's shear.
        {"key i\nkey Esc\n", SV_LAYER_MESH, SV_LAYER_MESH, 0, 0},
        {"key i\nkey Esc\n", SV_LAYER_MAP, SV_LAYER_MAP, SV_VON_MISES, 1},
        {"key o\nkey h\nkey Esc\n", SV_LAYER_MAP, SV_LAYER_MAP, SV_TAU_XY, 1},
        {"key o\nkey p\nkey Esc\n", SV_LAYER_MAP, SV_LAYER_MAP, SV_DRUCKER_PRAGER, 1},
    };
    // The first case presses nothing but Esc and still gives 1, because a shape shown without its
    // boundary gains the boundary.
    for (auto &c : cases) {
        harness_screen(c.events);
        class_state(0);
        // Set after class_state, whose reset would otherwise come between these values and the
        // menu call.
        show_state.layers = int16_t(c.layers_before);
        show_state.display_type = 0;
        EXPECT_EQ(sv_view_menu(0), c.result) << c.events;
        EXPECT_EQ(show_state.layers, c.layers_after) << c.events;
        EXPECT_EQ(show_state.display_type, c.type_after) << c.events;
        // The scale index is expected to move together with the display type, also when the type
        // stays 0.
        EXPECT_EQ(show_state.scale_index, c.type_after) << c.events;
    }
    // Check marks: the layers, the display type's item and Other for types from 3.
    const menu_item *items = sv_view_items();
    // These checks read the state left by the last case, the colour map with SV_DRUCKER_PRAGER.
    // Adding or reordering cases so that another comes last changes what must be checked here.
    EXPECT_TRUE(find(items, 10)->flags & MENU_CHECKED);
    EXPECT_FALSE(find(items, 7)->flags & MENU_CHECKED);
    EXPECT_TRUE(find(items, 0)->flags & MENU_CHECKED);
    // The X-Y plot's form: one quantity choice, colour map or not.
    harness_screen("key r\n");
    // The script holds one key and no Esc, since in this form the choice itself ends the menu.
    // With no layers on, the same kind of choice in the ordinary form would leave the type alone.
    class_state(0);
    show_state.layers = 0;
    EXPECT_EQ(sv_view_menu(1), 1);
    EXPECT_EQ(show_state.display_type, SV_TRESCA);
}

TEST(StrviewView, CheckMarksIgnoreBitsBeyondTheItems) {
    menu_item items[3] = {
        {0, 0, "a", nullptr}, {0, 1, "b", nullptr}, {MENU_END, 0, nullptr, nullptr}};
    // Only bit 0 is clear, so the first item stays unmarked and the second is marked. The higher
    // bits have no item to go to, and the end item must keep exactly its MENU_END flag.
    set_check_marks(items, 0xFFFFFFFEu);
    EXPECT_FALSE(items[0].flags & MENU_CHECKED);
    EXPECT_TRUE(items[1].flags & MENU_CHECKED);
    EXPECT_EQ(items[2].flags, MENU_END);
}

TEST(StrviewMainMenu, NoIntegralsAndGreyedEntries) {
    sv_harness_reset();
    menu_item items[16];
    struct {
        int layers;
        bool scaling, legend;
    } cases[] = {{0, true, true}, {SV_LAYER_SHAPE, false, true}, {SV_LAYER_MAP, false, false}};
    // The menu is rebuilt for every case because greying follows the layers. Item 2 is greyed only
    // with no layers on, while item 5 is greyed in both cases without the colour map. The entry
    // count stays 10 throughout.
    for (auto &c : cases) {
        show_state.layers = int16_t(c.layers);
        int n = sv_build_main_menu(items, 16);
        EXPECT_EQ(n, 10);
        // The conversion to bool reduces the masked flag to true or false, so it can be compared
        // whatever bit MENU_DISABLED is.
        EXPECT_EQ(bool(find(items, 2)->flags & MENU_DISABLED), c.scaling) << c.layers;
        EXPECT_EQ(bool(find(items, 5)->flags & MENU_DISABLED), c.legend) << c.layers;
        EXPECT_STREQ(find(items, 5)->label, "&Legend");
        EXPECT_STREQ(find(items, 6)->label, "&Options...");
        for (const menu_item *it = items; !(it->flags & MENU_END); it++)
            if (it->label) {
                EXPECT_STRNE(it->label, "&Integrals");
            }
    }
}
