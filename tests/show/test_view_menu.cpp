// The View menu's items per class and its answers, run headless by script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/menu.h"
#include "lib/screen_config.h"
#include "lib/window.h"
#include "show/quantities.h"
#include "show/scales.h"
#include "show/show_main.h"
#include "show/show_state.h"
#include "show/view_menu.h"
#include "show_harness.h"

namespace {

// The state of a problem of the class, with the main windows laid out.
void class_state(int type, int problem_class = 0, int flags = 0) {
    // Each call starts from a fresh reset and lays the windows out anew, so any change a test
    // makes to the windows or to the layers must come after it.
    harness_reset();
    show_state.descriptor_header.type = int16_t(type);
    show_state.descriptor_header.problem_class = int16_t(problem_class);
    show_state.descriptor_header.flags = int16_t(flags);
    // The problem type is not itself the class: type 3, for example, gives CLASS_HEAT, as
    // ItemsOfEachClass checks.
    show_state.class_index = class_of_problem_type(int16_t(type));
    select_class_tables();
    // The layout sets the side window's own height, so it has to run before y1 is moved below.
    // Both end rows belong to the window, hence the + 1 there: with cells 16 pixels high and y2 =
    // 479, y1 becomes 208, and rows 208 to 479 are 272 pixels, exactly 17 lines.
    layout_main_windows(0, 0, 1, 1);
    // A side window of 17 text lines holds the whole menu (the shipped screen's
    // holds fewer: see ShortSideWindowDropsAQuantity).
    overview_window.y1 = int16_t(overview_window.y2 - 17 * screen_params.cell_height + 1);
}

// The item flagged MENU_END stops the walk and is not listed itself, so the array must hold one.
// An item without a label, the separator, comes out as "-".
std::vector<std::string> labels(const menu_item *items) {
    std::vector<std::string> out;
    for (const menu_item *it = items; !(it->flags & MENU_END); it++)
        out.push_back(it->label ? it->label : "-");
    return out;
}

// Separators are passed over whatever their code, and the first item with the code wins. The
// result is null when the menu has no such item, which the short window test uses to see what was
// dropped.
const menu_item *find(const menu_item *items, int code) {
    for (const menu_item *it = items; !(it->flags & MENU_END); it++)
        if (it->label && it->code == code) return it;
    return nullptr;
}

}  // namespace

// Codes 0 to 3 are the layers, and 100 + n is the quantity that display_type n selects. The codes
// stay fixed when a class lists fewer quantities: 107 is the material property in the full list of
// class 0 and in the shorter one of heat transfer.
TEST(ViewMenu, ItemsOfEachClass) {
    harness_screen("");
    // The longest list checked here has 13 entries, which with the end item takes 14 of the 16
    // places.
    menu_item items[16];
    class_state(0);
    build_view_menu(items, 16, 0);
    EXPECT_EQ(labels(items),
              (std::vector<std::string>{"&Color Map", "&Equilines", "&Vector E", "&Mesh", "-",
                                        "&Potential U ", "&Strength E", "Strength E{-&x}",
                                        "Strength E{-&y}", "&Displacement D", "Displacement D{-&x}",
                                        "Displacement D{-&y}", "&Permittivity \xB4"}));
    EXPECT_STREQ(find(items, 0)->help, "Draw color map of values: Potential/Strength/Displacement");
    EXPECT_STREQ(find(items, 1)->help, "Draw lines of equal electric potential U");
    EXPECT_STREQ(find(items, 2)->help, "Draw electric field strength vector E");
    EXPECT_STREQ(find(items, 3)->help, "Draw finite element mesh");
    EXPECT_STREQ(find(items, 102)->help, "Select electric field strength E x-component");
    EXPECT_STREQ(find(items, 107)->help, "Select relative dielectric permittivity");

    // With problem class 1 the components are named z and r in place of x and y.
    class_state(1, 1);
    build_view_menu(items, 16, 0);
    EXPECT_STREQ(find(items, 1)->label, "Fi&eld Lines");
    EXPECT_STREQ(find(items, 1)->help, "Draw magnetic field lines");
    EXPECT_STREQ(find(items, 105)->label, "Strength H{-&z}");
    EXPECT_STREQ(find(items, 106)->label, "Strength H{-&r}");
    EXPECT_STREQ(find(items, 101)->label, "&Flux Density B");

    // Heat transfer: no temperature gradient items; the vectors are the heat flux.
    class_state(2);
    build_view_menu(items, 16, 0);
    EXPECT_EQ(labels(items),
              (std::vector<std::string>{"&Color Map", "Isoth&erms", "&Vector \x94", "&Mesh", "-",
                                        "&Temperature T ", "&Heat Flux \x94", "Heat Flux \x94{-&x}",
                                        "Heat Flux \x94{-&y}", "&Conductivity \xBA"}));
    EXPECT_STREQ(find(items, 1)->help, "Draw equal temperature lines");
    EXPECT_STREQ(find(items, 2)->help, "Draw thermal flux vector \x94");
    EXPECT_STREQ(find(items, 107)->help, "Select thermal conductivity");
    // Types 3 and 4 use the heat tables.
    class_state(3);
    EXPECT_EQ(show_state.class_index, CLASS_HEAT);
    class_state(4);
    EXPECT_STREQ(show_state.quantities[0].long_name, "temperature");
}

// One line less than the full menu needs costs one quantity, and which one depends on the problem:
// the material property (107) normally, but the first quantity (100) when a problem of type 1 is
// nonlinear.
TEST(ViewMenu, ShortSideWindowDropsAQuantity) {
    harness_screen("");
    menu_item items[16];
    int ch = screen_params.cell_height;
    // Leaves 16 lines. class_state stretches the window back to 17, so this has to be called after
    // each class_state and before the menu is built.
    auto shorten = [&] { overview_window.y1 = int16_t(overview_window.y2 - 16 * ch + 1); };
    class_state(0);
    shorten();
    build_view_menu(items, 16, 0);
    EXPECT_EQ(find(items, 107), nullptr);
    EXPECT_NE(find(items, 100), nullptr);
    class_state(1, 0, PROBLEM_NONLINEAR);
    shorten();
    build_view_menu(items, 16, 0);
    EXPECT_EQ(find(items, 100), nullptr);
    EXPECT_NE(find(items, 107), nullptr);
    class_state(1, 0, 0);
    shorten();
    build_view_menu(items, 16, 0);
    EXPECT_NE(find(items, 100), nullptr);
    EXPECT_EQ(find(items, 107), nullptr);
    // 17 lines keep everything.
    class_state(0);
    build_view_menu(items, 16, 0);
    EXPECT_NE(find(items, 107), nullptr);
    // The shipped screen's side window is shorter than that.
    layout_main_windows(0, 0, 1, 1);
    // This is the height from the layout alone, without the stretching that class_state adds.
    EXPECT_LT((overview_window.y2 - overview_window.y1 + 1) / ch, 17);
}

// Marks follow show_state at the time of the call, so the same built items can be marked again
// after a change. The second argument is the form of the menu, 0 for the View menu and 1 for the
// X-Y plot.
TEST(ViewMenu, MarksAndGreyedQuantities) {
    harness_screen("");
    menu_item items[16];
    class_state(0);
    build_view_menu(items, 16, 0);
    show_state.layers = LAYER_EQUILINES | LAYER_MESH;
    show_state.display_type = 2;
    mark_view_items(items, 0);
    EXPECT_FALSE(find(items, 0)->flags & MENU_CHECKED);
    EXPECT_TRUE(find(items, 1)->flags & MENU_CHECKED);
    EXPECT_TRUE(find(items, 3)->flags & MENU_CHECKED);
    // The colour map is off, so form 0 greys the quantities; the chosen one, 100 + 2, keeps its
    // check mark all the same.
    EXPECT_TRUE(find(items, 100)->flags & MENU_DISABLED);
    EXPECT_TRUE(find(items, 102)->flags & MENU_CHECKED);
    // Form 1 does not need the colour map, and marking again must also clear the grey flag that
    // the call before left in the items.
    mark_view_items(items, 1);
    EXPECT_FALSE(find(items, 100)->flags & MENU_DISABLED);
    show_state.layers = LAYER_COLOUR_MAP;
    mark_view_items(items, 0);
    EXPECT_FALSE(find(items, 104)->flags & MENU_DISABLED);
}

// The first letter of each word is raised, past a leading &, while the x inside the braces stays
// small because it does not begin a word.
TEST(ViewMenu, TitleCase) {
    char a[] = "&potential u ";
    title_case(a);
    EXPECT_STREQ(a, "&Potential U ");
    char b[] = "heat flux \x94{-&x}";
    title_case(b);
    EXPECT_STREQ(b, "Heat Flux \x94{-&x}");
    // In this range the capital lies 0x20 below the small letter, so 0xA0 becomes 0x80 and 0xA2
    // becomes 0x82, while 0xA1 inside the word stays.
    char c[] = "\xA0\xA1 \xA2";  // Cyrillic small letters
    title_case(c);
    EXPECT_STREQ(c, "\x80\xA1 \x82");
}

// The menu itself by script: what it returns and what it changes.
TEST(ViewMenu, ReturnsWhetherThePictureChanged) {
    // The result tells whether the state at the end differs from that at the start, not whether a
    // key did something: one m gives 1, two give 0.
    struct {
        const char *events;
        int layers_before, layers_after, type_after, result;
    } cases[] = {
        {"key Esc\n", LAYER_EQUILINES, LAYER_EQUILINES, 0, 0},
        // Mesh on and off again, then Esc: no change.
        {"key m\nkey m\nkey Esc\n", LAYER_EQUILINES, LAYER_EQUILINES, 0, 0},
        {"key m\nkey Esc\n", LAYER_EQUILINES, LAYER_EQUILINES | LAYER_MESH, 0, 1},
        // Colour map on, then the displacement (hot key d), then Esc.
        {"key c\nkey d\nkey Esc\n", 0, LAYER_COLOUR_MAP, 4, 1},
        // With the colour map off the quantities cannot be chosen.
        {"key d\nkey Esc\n", 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        harness_screen(c.events);
        class_state(0);
        show_state.layers = int16_t(c.layers_before);
        show_state.display_type = 0;
        EXPECT_EQ(view_menu(0), c.result) << c.events;
        EXPECT_EQ(show_state.layers, c.layers_after) << c.events;
        EXPECT_EQ(show_state.display_type, c.type_after) << c.events;
        // The scale has to follow the quantity, so choosing type 4 also moves scale_index to 4.
        EXPECT_EQ(show_state.scale_index, c.type_after) << c.events;
    }
    // The X-Y plot's form: quantities even with the colour map off, one choice.
    harness_screen("key s\n");
    // The script has no Esc: in this form the first choice closes the menu, and s selects type 1.
    class_state(0);
    show_state.layers = 0;
    EXPECT_EQ(view_menu(1), 1);
    EXPECT_EQ(show_state.display_type, 1);
}

// Scaling (code 2) is greyed only when no layer is shown, the legend (code 6) whenever the colour
// map is off. Mesh alone therefore allows scaling but no legend. Item 3 stays available in each
// case.
TEST(MainMenu, ScalingAndLegendGreyed) {
    harness_reset();
    menu_item items[16];
    struct {
        int layers;
        bool scaling, legend;  // greyed
    } cases[] = {{0, true, true},
                 {LAYER_MESH, false, true},
                 {LAYER_COLOUR_MAP, false, false},
                 {LAYER_EQUILINES | LAYER_VECTORS, false, true}};
    for (auto &c : cases) {
        show_state.layers = int16_t(c.layers);
        build_main_menu(items, 16);
        EXPECT_EQ(bool(find(items, 2)->flags & MENU_DISABLED), c.scaling) << c.layers;
        EXPECT_EQ(bool(find(items, 6)->flags & MENU_DISABLED), c.legend) << c.layers;
        EXPECT_FALSE(find(items, 3)->flags & MENU_DISABLED);
        EXPECT_STREQ(find(items, 255)->label, "E&xit");
    }
}
